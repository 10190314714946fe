// The Markdown writer of the office export: headings with "#", paragraphs
// with bold and italic emphasis, pipe tables and a thematic break between
// pages. Pictures are left out. Everything taken from the document is
// escaped so that it reads back as the same text.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "export/layout/content.hpp"
#include "export/layout/layout.hpp"

namespace vexa::exporting {

// The whole Markdown text of the pages, laid out together. Never fails.
std::string write_markdown(std::span<const layout::PageContent> pages);

// The Markdown text of blocks already laid out.
std::string markdown_from_layout(const layout::PageLayout& layout);

// The text with Markdown's metacharacters behind a backslash, tab and line
// breaks as spaces, and control characters, noncharacters and invalid
// UTF-8 sequences left out.
std::string md_escape(std::string_view text);

// Whether an emphasis delimiter may stand between a text whose character
// next to it is `inner` and the neighbouring character `outer` (nothing:
// the start or end of the text).
bool md_delimiter_ok(std::optional<char32_t> inner, std::optional<char32_t> outer);

// The escaped `text` with its emphasis: asterisks where both sides allow
// delimiters, otherwise the HTML elements; white space at either end stays
// outside the markers.
std::string md_emphasis(std::string_view text, bool bold, bool italic, bool left_ok, bool right_ok);

}  // namespace vexa::exporting
