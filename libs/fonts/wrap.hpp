// Lines of text measured and broken to a width for appearances drawn in the
// standard fonts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexa::fonts {

// The lines of a UTF-8 text set in Helvetica at a font size and broken to a
// maximum width in points. A carriage return and line feed pair is one break,
// and every other line feed or carriage return ends a line, so that an empty
// line gives an empty entry and an empty text one empty line. Words are
// separated at spaces (a run of spaces separates like one; spaces at the
// ends of a line are dropped) and packed, one space between words, while the
// line's width stays within the maximum; widths are those of the WinAnsi
// bytes in the Helvetica table, × size / 1000. A word wider than the maximum
// starts a line of its own and is broken between characters, each piece as
// many characters as fit and at least one. It never fails.
//
// With Spaces::Keep the spaces are kept as written inside a line and in
// front of the first word of a line of text (its indent), and measured so;
// only the spaces where a line is broken, and those at its end, are dropped.
enum class Spaces { Collapse, Keep };
std::vector<std::string> wrap_helvetica_lines(std::string_view text, double size, double max_width,
                                              Spaces spaces = Spaces::Collapse);

// An estimate of a UTF-8 text's width in points for faces whose metrics are
// unknown: wide and full-width East Asian characters count one em, every
// other character half an em, × size.
double estimate_text_width(std::string_view text, double size);

}  // namespace vexa::fonts
