// Where a line's new text goes so that the page around it stays as it was:
// it begins where the old line's first glyph began, it is set no wider than
// the old line (as tight as the old line was set, at most), and a line whose
// last word runs on into the next show on its row (a word drawn in two
// pieces) ends where it ended, so that the word stays whole.
#pragma once

#include <functional>
#include <limits>
#include <span>

#include "edit/content_emitters.hpp"
#include "edit/text/page_text_runs.hpp"

namespace vexa::edit::text {

// What the old line gives the fit, along the page's x axis.
struct LineFrame {
  // The pen where the line's first show begins, its first glyph's left
  // edge and its last glyph's right edge, in page space.
  double pen_start = 0;
  double first_glyph = 0;
  double visible_end = 0;
  // Page units per unit of text space before the horizontal scale: the
  // text matrix's and CTM's x axis times Tz.
  double scale = 1;
  // The line's last glyph touches the first glyph of another show on its
  // baseline: one word drawn by two shows.
  bool runs_on = false;
  // The line is a full row of a justified paragraph: it keeps both ends,
  // its word spacing taking up the difference.
  bool keeps_end = false;
  // The line is set centred (a title, a row of centred text): it keeps its
  // middle and grows or shrinks on both sides.
  bool centred = false;
  // The line is set flush right: it keeps its right end and grows or
  // shrinks to the left.
  bool keeps_right = false;
  // Where the rows around the line end (page space), or for a line with no
  // row next to it the page's right margin: a longer line may run on to
  // there; -infinity when neither is known.
  double row_edge = -std::numeric_limits<double>::infinity();
};

// The frame of a line that runs left to right along the page's x axis at a
// positive size and scale and draws a glyph; none otherwise. `dropped` holds the operations the edit
// removes (the line's and its copies'), whose shows are no neighbours.
std::optional<LineFrame> line_frame(const PageTextRun& line, std::span<const PageTextRun> runs,
                                    const DroppedOperations& dropped);

// The width of a text in the font it is drawn with, in text space before
// the horizontal scale, under a character and word spacing.
using SpacedWidth = std::function<double(double char_spacing, double word_spacing)>;

// How the new text is set: a move of the pen before it (text space before
// the horizontal scale) and the spacings to draw it with.
struct LineFit {
  double start_move = 0;
  double char_spacing = 0;
  double word_spacing = 0;
  // Text space added after each blank inside the text by a move of its
  // own, where the font's blank is no code that word spacing moves.
  double gap_move = 0;
  // The share of the line's own horizontal scale the text is drawn at (a
  // line kept to its end drawn a little narrower as a whole).
  double expansion = 1;
};

// The old text's first glyph and run-on end are kept within this many
// points; closer than that the text is left as it is.
inline constexpr double kLineFitSlack = 0.05;

// The fit of the new text (`new_width`: its width without the blanks it
// ends with, and without those it begins with unless `begins_with_blank`)
// in the frame of the old line (`old_width`: the old
// text measured the same way in the same font), drawn with the line's own
// spacings `char_spacing` and `word_spacing`. A new text that begins with a
// blank starts at the pen, as the old one did. Without the widths (text the
// fit cannot measure) only the start is kept.
// A line that keeps its end (`keeps_end`) takes the difference in its word
// spacing, and a line that would run past the end of the old one and of
// the rows around it (`row_edge`) is set with narrower gaps, down to `least_word_spacing` (below it words would touch), or,
// where word spacing moves none of its `gaps` blanks (a font whose blank is
// no one-byte code 32), in moves after them; what is still too wide is then
// drawn closer as above, but never so close that a word whose codes
// advance `narrowest_code` on average (text space, the narrowest of the
// text's words) draws more than kWordSqueeze narrower; a line that must
// keep its end or stay short of the rows around it and still does not fit
// is drawn narrower as a whole, by kExpansion at most (`expansion`), with
// the glyph spacing taking what is left within kWordSqueeze.
LineFit fit_line(const LineFrame& frame, const SpacedWidth& new_width, const SpacedWidth& old_width,
                 double char_spacing, double word_spacing, bool begins_with_blank,
                 double least_word_spacing = -std::numeric_limits<double>::infinity(), std::size_t gaps = 0,
                 double narrowest_code = std::numeric_limits<double>::infinity());

// The share of its width a word of the line may be drawn narrower when its
// glyphs are drawn closer for the line to keep its end: less than the eye
// takes for another width.
inline constexpr double kWordSqueeze = 0.025;

// The share a line's horizontal scale may be drawn narrower for it to keep
// its end: as much as typesetters let a justified line's glyphs give.
inline constexpr double kExpansion = 0.02;

}  // namespace vexa::edit::text
