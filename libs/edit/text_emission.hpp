// The operations that draw new text in place of replaced text, and the form
// every number they carry takes.
#pragma once

#include <vector>

#include "content/content.hpp"
#include "content/matrix.hpp"
#include "cos/object.hpp"
#include "edit/page_text_runs.hpp"

namespace vexa::edit::text {

// Whole numbers below this magnitude are written as Integers.
inline constexpr double kMaxWholeOperand = 1e15;

// A number operand of new content: an Integer when the value is whole and
// below 1e15 in magnitude, else a Real rounded to four decimals (halves away
// from zero), so 0.123456 becomes 0.1235 and 3.0 becomes 3.
cos::Object number_operand(double value);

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

}  // namespace vexa::edit::text
