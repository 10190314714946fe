// The operations that draw new text in place of replaced text, and the form
// every number they carry takes.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "content/content.hpp"
#include "content/matrix.hpp"
#include "cos/object.hpp"
#include "edit/error.hpp"
#include "edit/text/line_emission.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/paragraphs/paragraph_layout.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "edit/text/text_request.hpp"

namespace vexa::edit::text {

// Whole numbers below this magnitude are written as Integers.
inline constexpr double kMaxWholeOperand = 1e15;

// A number operand of new content: an Integer when the value is whole and
// below 1e15 in magnitude, else a Real rounded to four decimals (halves away
// from zero), so 0.123456 becomes 0.1235 and 3.0 becomes 3.
cos::Object number_operand(double value);

// What a quote operator that is removed did besides showing text, which
// the text after it in the same text object still relies on: for " its
// word and character spacing ("Tw", "Tc") and its move to the next line
// ("T*"), for ' the move; nothing for other operators.
std::vector<content::Operation> quote_lead_in(const content::Operation& removed);

// "Tf" selecting the font resource `resource` at `size`.
content::Operation select_font(std::string_view resource, double size);

// A string operand holding `bytes` as they are (codes of a show).
cos::Object string_operand(std::string bytes);
cos::Object string_operand(const cos::Bytes& bytes);

// The text state of `snapshot`: "Tf" when it names a font, then "Tc", "Tw",
// "Tz" (the scale in percent), "TL" and "Ts", always written even at their
// defaults, then a copy of its fill-colour operations.
std::vector<content::Operation> apply_text_state(const StateSnapshot& snapshot);

// The operations that bring the graphics state `current`, in force where
// the CTM is `ctm`, to the parts of `source` that drawing text depends on:
// the ExtGStates `source` applied beyond those both share (one with a
// recorded CTM re-applied under that CTM), the stroke colour (0 "G" when
// `source` has none), the line width (always after an ExtGState, which may
// have changed it) and a fill, stroke or fill-and-stroke render mode.
// Invisible and clipping render modes are never carried over.
std::vector<content::Operation> sync_graphics_state(const StateSnapshot& source, const StateSnapshot& current,
                                                    const content::Matrix& ctm);

namespace rewrite {

// Where and how the new text of a paragraph is drawn. The caller owns what
// the references name for the length of the emission.
struct TextPlacement {
  // The move (dx, dy) of the new text in the reference run's coordinates.
  std::optional<std::array<double, 2>> shift;
  // The state the replaced text was drawn with.
  StateSnapshot source_state;
  // The paragraph and the page's runs it indexes, for the cover.
  const TextBlock& block;
  std::span<const PageTextRun> page_runs;
  // Read here: `color` of the new text and `cover_color`.
  const TextEditRequest& request;
  // The run whose CTM is in force where the unit is inserted.
  const PageTextRun& reference_run;
  // The state in force at the insertion point; only what differs from it
  // is written.
  StateSnapshot insertion_state;
  // The text matrix of the first line.
  content::Matrix text_matrix = {1, 0, 0, 1, 0, 0};
  // The "Tf" size, also the underline's.
  double font_size = 0;
  bool underline = false;
};

// The self-contained unit that draws a paragraph's new lines, wrapped in
// "q" ... "Q": the cover of an invisible paragraph, the move, the graphics
// state the text depends on, the text object with the source's text state
// set in `font` (word spacing 0, fill colour replaced by a requested
// colour) and the lines, then an underline under each line in the text's
// fill colour. Fails with the cover's or a line's error.
std::expected<std::vector<content::Operation>, Error> emit_paragraph_text(const TextPlacement& placement,
                                                                          const LineLayout& layout,
                                                                          std::span<const LayoutLine> lines,
                                                                          std::string font);

}  // namespace rewrite
}  // namespace vexa::edit::text
