// The page without one paragraph, for an editor that draws a draft of new
// text over it: each text-showing operation of the paragraph is replaced by
// operations that move the text position by the same amount without
// painting, so everything else on the page stays where it was. And the
// copies of a paragraph's text drawn again at the same place (a fake bold,
// a shadow, an invisible recognised-text layer), which every change of the
// paragraph has to take along.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <unordered_set>

#include "cos/document.hpp"
#include "edit/error.hpp"
#include "edit/text/page_text_runs.hpp"

namespace vexa::edit {

namespace msg {
inline constexpr std::string_view kParagraphGone = "the paragraph no longer exists";
inline constexpr std::string_view kPreviewClipText =
    "text used as a clipping path cannot be previewed for editing";
inline constexpr std::string_view kPreviewAdvance = "the paragraph's text advance cannot be previewed";
}  // namespace msg

// Operation indexes into the page's parsed content (all streams joined).
using OperationSet = std::unordered_set<std::uint64_t>;

// The operations of every page run that shows the same text as one of the
// paragraph's runs (or is invisible where exactly one of the two is) at the
// same place, in the same direction, at a similar size and on the same
// baseline. A paragraph run normally finds itself.
OperationSet duplicate_text_operations(std::span<const PageTextRun> runs,
                                       std::span<const PageTextRun* const> paragraph);

// Takes paragraph `index` (0-based, grouped for editing) of page `page`
// (0-based) out of the page's content in `document`, together with its
// duplicates, leaving every other operation and the text position after
// each hidden operation as they were. The page is written only when every
// check passed.
std::expected<void, Error> preview_paragraph(cos::Document& document, std::uint64_t page,
                                             std::uint64_t index);

}  // namespace vexa::edit
