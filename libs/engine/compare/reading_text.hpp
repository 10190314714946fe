// The export's runs with the characters of the text command's reading.
//
// The page content model reads a page's runs through its own paragraphs,
// which give their styles, boxes and pieces but read the fonts' codes more
// plainly than the text command: legacy CJK encodings read as Latin-1,
// right-to-left lines in the order they are drawn. The text command's
// reading (the renderer's glyphs, in reading order with word spaces) holds
// the characters a reader sees; each run takes its characters from the
// glyphs that lie in its box, and the lines of right-to-left script that
// the paragraphs read as several runs become one run in reading order.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "export/layout/content.hpp"
#include "render/document.hpp"
#include "render/text/page_text.hpp"

namespace vexa::engine::compare {

// The run of glyphs [start, end) of one line of the reading: its text, the
// union of the glyph boxes turned to the displayed page's bottom-left
// origin, the middle glyph cell's height as its size, the first glyph's
// writing direction as its angle. None for a blank stretch.
std::optional<exporting::layout::TextRun> reading_line_run(const render::text::PageText& text,
                                                           std::size_t start, std::size_t end,
                                                           const render::PageInfo& page);

// What taking the reading's characters did to a page's runs.
struct ReadingMatch {
  std::size_t replaced = 0;  // runs whose text is now the reading's
  std::size_t merged = 0;    // runs joined into a right-to-left line
  std::size_t added = 0;     // runs made of glyphs that lay in no run
  std::size_t dropped = 0;   // second copies of glyphs another run took
  // Per run as it now stands, the place of its first glyph in the
  // reading's order; SIZE_MAX for a run that holds none of its glyphs.
  std::vector<std::size_t> places;
};

// Gives the runs the characters of the reading. Each glyph of the reading
// belongs to the smallest run box that holds its centre. Runs that share
// lines of the reading keep their own texts where, taken together, these
// say what the reading's glyphs in their boxes say but for one character
// in twenty (white space left out, NFKC: an accent set on its letter, a
// glyph of two overlapping boxes placed in the other). Otherwise a run
// whose text differs as much from its glyphs' takes their text, in reading
// order with the reading's word spaces, where the reading is to be
// trusted over the run's own: either is right-to-left, the reading holds
// letters of a script other than Latin and the run none, or symbols and
// full-width forms where the run holds Latin-1 letters (a legacy CJK
// encoding read as Latin-1), or the run holds codes read as no character
// and the reading more letters. A run whose box holds no glyph, or that
// reaches past the page's edges (the reading holds only what the page
// shows of it), keeps its text. The runs that one right-to-left line of
// the reading is drawn as become one run holding the line in reading
// order, where the layout would read them in another order or the line is
// turned. A run that took no glyph because another run of its box took
// them (glyphs drawn twice, one over the other, which the reading reads
// once) is left out where its text is one to doubt beside the reading's. With `add_unmatched`, the stretches of a line's glyphs that lie
// in no run's box and touch none, hold two letters or more of a script
// other than Latin and are at least half missing from the runs are added
// as runs of their own. Pages too large to match (over 50 million glyph
// and run pairs) are left as they are.
ReadingMatch take_reading_characters(const render::text::PageText& text, const render::PageInfo& page,
                                     bool add_unmatched, std::vector<exporting::layout::TextRun>& runs);

// The runs in the reading's order of their first glyphs (`places`, one per
// run, as take_reading_characters gives them): a page written at fixed
// positions is read in the order of its runs. A run the reading holds
// nothing of stays after the run before it. Nothing changes when the two
// lists differ in length.
void order_by_reading(std::vector<exporting::layout::TextRun>& runs, const std::vector<std::size_t>& places);

}  // namespace vexa::engine::compare
