// The text of one page: its glyphs in reading order, in view space.
//
// View space is the page as displayed at scale 1: origin at the top-left
// corner, x to the right, y downward, one unit per point times UserUnit,
// the page's rotation applied. y0 is the top of a box and y1 its bottom.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cos/utf8.hpp"

namespace vexa::render::text {

struct Point {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// One glyph: its text (one or more characters, at least one printable, a
// Latin ligature written as its letters), its axis-aligned box, its cell
// (p0 -> p1 along the writing direction, p1 -> p2 across it), the unit
// vector of its writing direction, and whether it is drawn invisibly (text
// render mode 3, neither filled nor stroked: the text layer that OCR lays
// over a scanned picture).
struct Glyph {
  std::string text;
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
  std::array<Point, 4> quad{};
  Point direction{1, 0};
  bool invisible = false;
  // The axis-aligned box of the glyph's outline (its ink, which may reach
  // beyond the cell), when the font program gives one.
  bool has_ink = false;
  float ink_x0 = 0;
  float ink_y0 = 0;
  float ink_x1 = 0;
  float ink_y1 = 0;
  friend bool operator==(const Glyph&, const Glyph&) = default;
};

// The glyphs of a page in reading order, with a line id per glyph (never
// decreasing; a change starts a new line) and a space-before flag per glyph
// (1: a space precedes the glyph in the running text). Built once, then
// shared read-only.
struct PageText {
  std::vector<Glyph> glyphs;
  std::vector<std::uint32_t> line_ids;
  std::vector<std::uint8_t> space_before;
  // How many glyphs the page draws in fonts that give none of them a
  // character (a font that reads some of its glyphs may leave others to
  // the text another glyph's map carries).
  std::uint32_t unread_glyphs = 0;
  friend bool operator==(const PageText&, const PageText&) = default;
};

// A printable character: at or above U+0020 and not in U+007F..U+009F.
constexpr bool is_printable(char32_t c) { return c >= 0x20 && !(c >= 0x7F && c <= 0x9F); }

// Glyph texts hold the letters of a Latin typographic ligature
// (cos::ligature_letters), so that words set with a ligature read, count
// and match like any other; searches read a query's ligatures the same way.
using cos::ligature_letters;

}  // namespace vexa::render::text
