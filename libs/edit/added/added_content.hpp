// The content stream of one added item and the page resources it uses.
//
// Every item draws in its own space, which the stream's opening cm maps onto
// the page: "q <display matrix> cm", the body of its kind, "Q".
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/added/added_items.hpp"
#include "edit/added/added_layout.hpp"
#include "edit/error.hpp"
#include "edit/fonts/shaped_text_font.hpp"
#include "pages/geometry.hpp"

namespace vexa::edit {

namespace msg {
inline constexpr std::string_view kNotAnImage = "not an image";
}  // namespace msg

struct AddedContent {
  // Uncompressed content bytes.
  cos::Bytes content;
  // Resource category (Font, XObject) → the entries to set in it.
  cos::Dictionary resources;
};

// Writes the item's content for a page whose display matrix is `display` and
// whose font entries are `page_fonts`. Writes nothing into the document but
// the objects of an embedded font program.
std::expected<AddedContent, Error> write_added_content(cos::Document& document, const AddedItem& item,
                                                       const pages::Matrix& display,
                                                       const cos::Dictionary& page_fonts, bool replacing);

// The texts of the item's laid-out lines.
std::vector<std::string> added_text_lines(const AddedText& text);

// Each laid-out line shaped in its paragraph's direction, its shaped pieces
// cut into the clusters the shaper formed; the first failure is the result.
std::expected<std::vector<ShapedLine>, Error> shape_added_lines(const std::vector<AddedTextLine>& lines,
                                                                const AddedText& style);

// The shaped glyphs as clusters in display order: a cluster is a glyph that
// carries text with the glyphs after it that carry none, each glyph placed
// from the cluster's origin by the advances before it and its own offset.
std::vector<ShapedCluster> shaped_clusters(const ShapedGlyphs& glyphs);

}  // namespace vexa::edit
