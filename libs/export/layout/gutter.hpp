// The gutter between two columns of a page: a strip of white space that
// runs down through a tall band of the page's text with text on both sides
// over most of that height, or with a right column that stops short of the
// left one (the last page of an index). The page's lines on either side may stand on
// the same baselines (a symbol list set in two columns, each a symbol and
// its description per line), so the lines alone do not tell the columns
// apart; the white space does. The table search keeps its tables on one
// side of it and the page is read above the band, then the left column,
// then the right one, then below the band.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "export/layout/content.hpp"

namespace vexa::exporting::layout {

struct Gutter {
  double x0 = 0.0;  // the white space between the columns, left and right edge
  double x1 = 0.0;
  double top = 0.0;  // the band of the page it runs through
  double bottom = 0.0;
};

// A gutter is at least this many body sizes wide...
inline constexpr double kGutterEms = 0.6;
// ...and runs through at least this share of the height of the page's text
// and this many lines of body text.
inline constexpr double kGutterBandShare = 0.4;
inline constexpr double kGutterBandLines = 6.0;
// Lines at the band's top or bottom that stand apart from the rest, where
// both sides are free of text over this many body sizes at the same height,
// and are fewer than kGutterEndLines lines high are no part of the band (a
// running head, a page number).
inline constexpr double kGutterCutEms = 1.0;
inline constexpr double kGutterEndLines = 3.0;
// Text on each side covers at least this share of the band's height...
inline constexpr double kGutterSideCover = 0.5;
// ...each side is at least this share of the band's width...
inline constexpr double kGutterSideShare = 0.3;
// ...and at least this share of each side's rows, and two of them, stand
// on baselines of their own, with no text across the gutter on them: the
// headings and wrapped lines of a column. The cells of a table's rows, and
// the terms and descriptions of a list in one column, stand beside each
// other.
inline constexpr double kGutterOwnRows = 0.15;
// Pages with more runs than this are not searched, and the search gives up
// (finding no gutter) after this many comparisons of boxes.
inline constexpr std::size_t kGutterMaxRuns = 20000;
inline constexpr std::size_t kGutterMaxSteps = 20'000'000;

// The gutter of the page whose band is the highest, if any. Runs and
// pictures are obstacles; only the runs count as text.
std::optional<Gutter> find_gutter(std::span<const TextRun> runs, std::span<const Picture> pictures,
                                  double body_size);

enum class PagePart { Above, Left, Right, Below };

// The part of the page a box belongs to, by its centre: above or below the
// band, or in it left or right of the gutter's middle.
PagePart part_of(const Gutter& gutter, double x0, double y0, double x1, double y1);

}  // namespace vexa::exporting::layout
