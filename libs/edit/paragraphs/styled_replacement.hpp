// The styled replacement of a paragraph: new text whose byte ranges carry
// their own formatting, each character keeping the look of the source run it
// replaces unless a range says otherwise.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "edit/error.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "edit/paragraphs/styled_fonts.hpp"
#include "edit/text/text_request.hpp"
#include "pages/page_tree.hpp"

namespace vexa::edit::text_regions::styled {

namespace msg {
inline constexpr std::string_view kNoSourceRuns = "the paragraph has no source runs";
inline constexpr std::string_view kTextTooLarge = "the replacement text is too large";
inline constexpr std::string_view kFormattingNotFinite = "the paragraph's formatting must use finite numbers";
inline constexpr std::string_view kFrameNotFinite = "the paragraph's position and width must be finite";
inline constexpr std::string_view kMixedContextualRow =
    "contextual/bidi text across font or style boundaries needs a uniform full-face row; mixed contextual "
    "runs "
    "are not yet supported";
}  // namespace msg

// The largest replacement text accepted, in bytes.
inline constexpr std::size_t kMaxReplacementBytes = 4'000'000;
// The narrowest and widest frame a paragraph is wrapped in, in points.
inline constexpr double kMinFrameWidth = 1;
inline constexpr double kMaxFrameWidth = 14'400;

// Replaces the paragraph `block` of page `page` (0-based) with `text` (its
// own line text when absent) formatted as `request` asks. `runs` are the
// page's text runs the block's indexes refer to. Answers the font name the
// new text was set in, or none (also when nothing had to change). On
// failure the document is left as it was. `warnings`, when given,
// receives a note of the characters a run's font lacks and the face that
// draws them.
std::expected<std::optional<std::string>, Error> apply_styled_text(cos::Document& document,
                                                                   std::uint64_t page, const TextBlock& block,
                                                                   std::span<const PageTextRun> runs,
                                                                   std::optional<std::string_view> text,
                                                                   const TextEditRequest& request,
                                                                   std::vector<std::string>* warnings = nullptr);

// The move and the wrapping width of the new text.
struct Frame {
  double dx = 0;
  double dy = 0;
  double width = 0;
};

// The request's move, and its width or the paragraph's own, kept within
// kMinFrameWidth .. kMaxFrameWidth: new text (`text_changed`) wraps inside
// the paragraph's box. A one-line or invisible paragraph that keeps its
// text may grow to 36 points from the page's right edge,
// and, when it is not moved, no further than `column_end`, where the text
// beside it begins; a one-line paragraph between rows of a column, whose
// right ends are at `row_edge` (rows_around_edge), grows no further than
// them. Fails on a request number or a move that is not finite.
std::expected<Frame, Error> paragraph_frame(const cos::Document& document, const pages::PageEntry& page,
                                            const TextBlock& block, const TextEditRequest& request,
                                            double column_end = std::numeric_limits<double>::infinity(),
                                            double row_edge = -std::numeric_limits<double>::infinity(),
                                            bool text_changed = false);

// Refuses a row (not kept; rows past `kept` are not checked) that holds a
// character needing shaping together with more than one styled run or font.
std::expected<void, Error> check_contextual_rows(std::span<const std::vector<CharFont>> rows,
                                                 const std::vector<bool>& kept);

}  // namespace vexa::edit::text_regions::styled
