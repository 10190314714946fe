// Which of the runs a rewrite replaces the new text is drawn in place of,
// so that it is drawn under a clip that shows it: the rows of a paragraph
// may each be drawn inside a clipping rectangle of their own, and the new
// text drawn where the last row was is cut off by that row's clip where it
// lies elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "content/content.hpp"
#include "edit/text/page_text_runs.hpp"

namespace vexa::edit {

// Where `lines` rows of new text `width` wide, `pitch` apart, lie when set
// from the top left of the paragraph's `box` moved by (dx, dy).
content::Rect new_rows_area(const content::Rect& box, double dx, double dy, double width, std::size_t lines,
                            double pitch);

// The area of `area` (in the space of the runs' boxes) that `run`'s clip
// shows: all of it without a clip.
double clip_shown_area(const PageTextRun& run, const content::Rect& area);

// The run of `replaced` (an index into it) whose place the new text goes
// to, and whether it goes outside that run's clip.
struct ClipAnchor {
  std::size_t run = 0;
  bool outside = false;
};

// Where the new text lying over `area` goes, of the runs a rewrite
// replaces (`replaced`, in drawing order): in place of the last, unless
// its clip hides some of `area` that the clip of another run drawn with
// the same matrix shows; then of the one whose clip shows most of it, the
// latest of equals. When that clip still hides some of it and the runs
// were drawn inside clips of different boxes (each row inside a clip of
// its own), the new text is drawn outside it.
ClipAnchor clip_anchor(std::span<const PageTextRun* const> replaced, const content::Rect& area);

// The "q" that opens the clip `run` is drawn in, when only the clipping
// path stands between it and the run's text object: drawn in front of it,
// new text has the run's state without that clip.
std::optional<std::uint64_t> clip_opening(const PageTextRun& run, std::span<const content::Operation> operations);

}  // namespace vexa::edit
