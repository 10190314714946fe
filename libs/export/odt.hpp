// The ODT writer of the office export: an OpenDocument text package
// (ODF 1.2). A page that reflows becomes paragraphs of styled spans, tables
// and pictures; a page that must keep its look becomes one paragraph of
// frames anchored to that page, one per text run and per picture. Pages
// after the first start with a page break; sticky notes become annotations,
// each with a bookmark of its name. The page size is the first page's.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "export/layout/content.hpp"
#include "export/zip.hpp"

namespace vexa::exporting {

// The four values that decide a span's look.
struct TextStyle {
  double size = 11.0;
  layout::Rgb color;
  bool bold = false;
  bool italic = false;
  // The width of the letters in percent of their own.
  int scale = 100;
};

// The whole package. Never fails: pictures and comments past the limits are
// left out.
zip::Bytes write_odt(std::span<const layout::PageContent> pages, std::string_view title);

// The attributes of a text:span: font size to half points (2..327.5),
// weight, slant, colour (none for black) and a width scale below 100;
// empty when none applies.
std::string odt_text_properties(const TextStyle& style);

// The attributes that place a frame x, y points from the left and top
// edges of the page its paragraph stands on. The frame goes with that
// paragraph (the page's own first one), not with a page number: a page
// of flowing text before it that the reader sets longer than one page
// moves every later page on, and a frame tied to a page number would
// land on the wrong page, over its text.
std::string odt_page_anchor(double x, double y);

// One draw:frame holding the picture Pictures/`file`, turned by `angle`
// degrees when that is more than 0.1.
std::string odt_picture_frame(std::string_view name, std::string_view file, std::string_view extra, double width,
                              double height, double angle);

// One office:annotation named "vexa-comment-{id}".
std::string odt_annotation(std::uint64_t id, const layout::Comment& comment);

}  // namespace vexa::exporting
