// The HTML writer of the office export: one self-contained HTML5 page with
// headings, paragraphs with bold, italic and coloured text, tables with
// column spans, pictures embedded as data URIs and a rule between pages.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "export/layout/content.hpp"
#include "export/layout/layout.hpp"

namespace vexa::exporting {

// The whole page, laid out together. `simple` leaves out the style sheet
// and every text colour; headings, emphasis, tables and pictures are the
// same in both modes. Never fails.
std::string write_html(std::span<const layout::PageContent> pages, std::string_view title, bool simple);

// The page of blocks already laid out.
std::string html_from_layout(const layout::PageLayout& layout, std::string_view title, bool simple);

}  // namespace vexa::exporting
