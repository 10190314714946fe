// Moving whole paragraphs of a page's existing text by an offset in page
// space without laying them out again: every text-showing operation of the
// paragraphs is wrapped so that its glyphs alone shift (a TJ number along
// the line, a changed text rise across it, both undone after the
// operation), so everything drawn after it stays where it was. Copies of the
// text drawn again at the same place (an invisible recognised-text layer, a
// fake bold) move along, so the text never stays behind twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <set>
#include <span>
#include <string_view>

#include "cos/document.hpp"
#include "edit/error.hpp"
#include "edit/text/text_interp.hpp"

namespace vexa::edit {

namespace msg {
inline constexpr std::string_view kSelectedParagraphGone = "a selected paragraph no longer exists";
inline constexpr std::string_view kTextLineGone = "a selected text line no longer exists";
inline constexpr std::string_view kMoveClipText = "text used as a clipping path cannot be moved in a group";
inline constexpr std::string_view kMoveNoFont = "a selected paragraph has no font";
inline constexpr std::string_view kMoveVertical = "vertical text cannot be moved in a group";
inline constexpr std::string_view kMoveNoArea = "a selected paragraph has no area";
inline constexpr std::string_view kMoveNoAdvance = "a selected paragraph has no horizontal advance";
inline constexpr std::string_view kParagraphMoveTooLarge = "the paragraph move is too large";
inline constexpr std::string_view kTextOperationMissing = "a selected text operation is missing";
inline constexpr std::string_view kTextSpacingInvalid = "a text operation has invalid spacing";
inline constexpr std::string_view kTextNoString = "a text operation has no string";
inline constexpr std::string_view kTextNotMovable = "a selected text operation cannot be moved";
}  // namespace msg

// Largest magnitude of a written TJ number, rise or text-space offset.
inline constexpr double kMaxTextShift = 1e12;

// Operation indexes in ascending order.
using SelectedOperations = std::set<std::uint64_t>;

// The next run at or after `position` whose operation is selected, with
// `position` moved just past it; none at the end.
const TextRun* next_selected_piece(std::span<const TextRun> runs, std::size_t& position,
                                   const SelectedOperations& selected);

// Moves paragraphs (0-based, grouped for editing) of page `page` (0-based)
// by (dx, dy) in page space, together with the copies of their text drawn
// again at the same place. An empty list changes nothing; on failure the
// document is unchanged.
std::expected<void, Error> move_text(cos::Document& document, std::uint64_t page,
                                     std::span<const std::uint64_t> paragraphs, double dx, double dy);

// Moves the glyphs of the selected text-showing operations of page `page`
// by (dx, dy) in page space, each as move_text moves a paragraph's. An
// empty selection changes nothing; on failure the document is unchanged.
std::expected<void, Error> move_operations(cos::Document& document, std::uint64_t page,
                                           const SelectedOperations& selected, double dx, double dy);

}  // namespace vexa::edit
