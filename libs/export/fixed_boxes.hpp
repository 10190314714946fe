// How long a text box of a fixed page must be so that a reader never breaks
// a word inside it. The box stands where the source's glyphs stand, but a
// reader sets its text in a face of its own (the document names none), and
// that face is often wider than the source's.
#pragma once

#include <string_view>

#include "export/layout/content.hpp"

namespace vexa::exporting {

// Whether the run is one line of text: its box, across its text, no
// thicker than one line of its size (a paragraph's first and last line
// boxes may be the same row). A box of one line is written not to wrap.
bool holds_one_line(const layout::TextRun& run);

// The length of a UTF-8 text at `size` points in a wide face: Helvetica
// Bold's advances where it has the character, an em for wide and
// full-width East Asian characters, none for combining marks, three
// quarters of an em for any other, with a tenth more for the faces wider
// still. Readers' usual faces set the text shorter than this.
double wide_text_length(std::string_view text, double size);

// wide_text_length of the text's longest word (white space apart).
double widest_word_length(std::string_view text, double size);

// The length of a UTF-8 text at `size` points in a usual face: Helvetica's
// advances (Helvetica Bold's for bold text) where it has the character, an
// em for wide and full-width East Asian characters, none for combining
// marks, 0.6 em for any other.
double usual_text_length(std::string_view text, double size, bool bold);

// How a run's text is set in its box.
struct BoxFit {
  // The box's length along the text: the source's, or the text's in a wide
  // face (of the longest word for a run of several lines) where that is
  // longer. Never less than the source's.
  double length = 0.0;
  // The width of the letters in percent: below 100 for a line that the
  // source sets in a face narrower than usual faces (a drawing's condensed
  // lettering), so that the line keeps the source's length.
  int scale = 100;
};
BoxFit fit_box(const layout::TextRun& run, double length);

}  // namespace vexa::exporting
