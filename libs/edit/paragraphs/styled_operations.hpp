// The content operations that draw the rows of styled replacement text: the
// move of the paragraph, the rows on their baselines with their alignment,
// each segment (a stretch of one styled run in one font) in its own text
// state, glyph-positioned shaped text (left-to-right shaped text, and
// right-to-left text with vowel marks or points, also in a span giving its
// text), and underlines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/content.hpp"
#include "content/matrix.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/error.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "edit/text/source_shaping.hpp"
#include "edit/paragraphs/styled_fonts.hpp"
#include "edit/paragraphs/styled_plan.hpp"
#include "edit/paragraphs/paragraph_marks.hpp"
#include "edit/paragraphs/styled_wrap.hpp"
#include "edit/text/text_request.hpp"

namespace vexa::edit::text_regions::styled {

namespace msg {
inline constexpr std::string_view kUneditableSpace =
    "the paragraph is drawn in a space it cannot be edited in";
inline constexpr std::string_view kSingularTransform = "the paragraph has a singular transform";
inline constexpr std::string_view kParagraphFontMissing = "the paragraph font is missing";
inline constexpr std::string_view kShapedFontMissing = "shaped font is missing";
inline constexpr std::string_view kShapedNoSize = "the shaped text has no size";
inline constexpr std::string_view kShapedGlyphLimit = "shaped glyph limit";
}  // namespace msg

// Most glyphs one shaped segment may draw, and most elements of one TJ
// array before it is written.
inline constexpr std::size_t kMaxShapedSegmentGlyphs = 65'535;
inline constexpr std::size_t kMaxTjElements = 4'096;

// The font size in text space ("Tf") of a styled run: its range's size, the
// request's, or the run's own, at least 0.1 point, over the run's text scale.
double run_font_size(const PageTextRun& run, const StyleRange* range, const TextEditRequest& request);

// The distance between the baselines of the last two lines of the paragraph
// that are apart (their first runs' origins); 1.5 × the first run's size
// when there are no such lines.
double last_line_pitch(const TextBlock& block, std::span<const PageTextRun> runs);

// The union of the boxes of the valid runs among `line`; none without one.
std::optional<content::Rect> runs_box(std::span<const std::uint64_t> line, std::span<const PageTextRun> runs);

// As runs_box, of the runs' drawn boxes (drawn_box): without the blanks
// that end them.
std::optional<content::Rect> drawn_runs_box(std::span<const std::uint64_t> line,
                                            std::span<const PageTextRun> runs);

// The line pitch the paragraph's edit area is measured with: the larger of
// the old pitch and the requested one when the request re-spaces the lines,
// and at least 1.2 × the largest size the paragraph or a range uses.
double edit_pitch(const TextBlock& block, std::span<const PageTextRun> runs, const TextEditRequest& request);

// What the operations are built from.
struct RowsInput {
  const cos::Document& document;
  const TextEditRequest& request;
  const TextBlock& block;
  // The page's runs, which the paragraph indexes.
  std::span<const PageTextRun> source_runs;
  // The source runs followed by the styled copies.
  std::span<const PageTextRun> styled_runs;
  const RunRanges& ranges;
  const RunUnderlines& underlines;
  // The frame: the move and the available width.
  double dx = 0;
  double dy = 0;
  double width = 0;
  // Where left-aligned and justified rows start, right of the paragraph's
  // left edge.
  text::rewrite::LineIndents indents;
  // A list item's marker whose gap the first row keeps: that row's text
  // after the marker starts where the old text did.
  std::optional<ListMarker> marker;
  // One per row: the row stays in the page as it is.
  const std::vector<bool>& kept;
  // The run whose matrix the new text is drawn under.
  const PageTextRun& governing;
  const WrappedRows& rows;
  std::span<const double> row_widths;
  const cos::Dictionary& fonts;
  const PageFonts& table;
  const RowShapes& shapes;
  const ShapedFonts& shaped_fonts;
  const FitFactors& factors;
  SpaceAdvances& spaces;
  // The horizontal middle of the page box.
  double page_middle = 0;
  // The graphics state in force where the operations are inserted (a
  // default one when they go on top of the page).
  StateSnapshot insertion_state;
};

// "q", the cover of an invisible paragraph, the move, the rows and "Q".
std::expected<std::vector<content::Operation>, Error> row_operations(RowsInput& input);

}  // namespace vexa::edit::text_regions::styled
