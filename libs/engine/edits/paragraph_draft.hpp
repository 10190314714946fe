// Where a draft text of a paragraph would lie once the paragraph is
// rewritten with it, measured on a copy: the open document is not changed.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "content/matrix.hpp"
#include "edit/fonts/page_fonts.hpp"
#include "edit/text/text_request.hpp"
#include "engine/session.hpp"

namespace vexa::engine {

struct DraftMeasurement {
  // A draft box was found.
  bool measured = false;
  // The paragraph's own box and, when measured, where the draft lies.
  content::Rect source_rect = {0, 0, 0, 0};
  content::Rect draft_rect = {0, 0, 0, 0};
  // The draft sticks out of the paragraph's box.
  bool overflow = false;
  // The page's fonts the draft could be set in.
  std::vector<edit::PageFont> fonts;
};

// Measures `text` as paragraph `paragraph` (0-based) of page `page` (0-based)
// set with `options`, the way the paragraph edit would lay it out. Fails
// with the edit's error text, or "the document can't be read" for a
// document without an editable object model.
std::expected<DraftMeasurement, std::string> measure_paragraph_draft(const OpenDocument& document,
                                                                     std::uint64_t page,
                                                                     std::uint64_t paragraph,
                                                                     std::string_view text,
                                                                     const edit::TextEditRequest& options);

}  // namespace vexa::engine
