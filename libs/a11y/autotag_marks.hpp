// The marked content automatic tagging writes into one page: every
// paragraph of text wrapped as /P <</MCID n>> BDC ... EMC, every image as
// /Figure <</MCID n>> BDC ... EMC, the paths and shadings the page draws as
// /Artifact BMC ... EMC, all only where the marks nest with the page's q/Q,
// BT/ET and marked-content levels, so that nothing drawn changes. An image
// is never hidden as an artifact: one whose marks cannot nest stays
// unmarked, for the checker to report.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "a11y/tags.hpp"
#include "cos/document.hpp"
#include "pages/page_tree.hpp"

namespace vexa::a11y::autotag_marks {

// Decoded content of one page that automatic tagging reads and rewrites.
inline constexpr std::uint64_t kMaxPageContentBytes = 64ull << 20;
// Form XObjects nested inside each other that are read for text.
inline constexpr std::size_t kMaxFormDepth = 8;

// What a form XObject draws of text (forms are read once per edit).
struct FormText {
  bool has_text = false;
  bool has_image = false;  // draws an image, itself or through a nested form
  std::string text;        // decoded, shows separated by blanks
};
using FormTexts = std::map<cos::ObjectId, FormText>;

struct PageMarks {
  // The page's content with the marks inserted (all streams joined).
  cos::Bytes content;
  // The structure type of each marked item, MCID 0 first, in content
  // order: "P" for a paragraph, "Figure" for an image (which needs its
  // alternate text written by a person).
  std::vector<std::string> roles;
  // Text shows and text-drawing forms found, tagged or not.
  std::uint64_t text_items = 0;
  // Text tagged in content order that may not be in reading order, and
  // text that could not be wrapped at all.
  std::vector<std::string> unplaced;
  // The page has content streams at all.
  bool has_content = false;
  // Some mark was inserted.
  bool changed = false;
};

// Plans the page's marks; the document is not changed.
std::expected<PageMarks, TagEditError> mark_page(const cos::Document& document, const pages::PageEntry& page,
                                                 FormTexts& forms);

}  // namespace vexa::a11y::autotag_marks
