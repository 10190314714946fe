/*
 * Tests glyph texts for printable characters and folds the glyphs of a replacement span into one.
 * merge_glyphs measures the cells in axes laid along and across the first glyph's writing
 * direction, takes the extremes and maps that rectangle back to view space. It relies on unit
 * direction vectors, and on same_way to refuse lists whose directions differ. The device uses
 * has_printable to decide which glyphs and replacement texts to keep.
 */
#include "render/text/capture.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cos/utf8.hpp"

namespace vexa::render::text::device {

bool has_printable(std::string_view text) {
  // Decode UTF-8 leniently: a byte that starts no valid sequence counts as
  // the character of its own value (it is never printable below 0x20 or in
  // 0x7F..0x9F).
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Unless a lead byte has enough bytes after it, the byte stands for itself and one byte is
    // consumed. E2 82 AC gives 0x2000 + 0x80 + 0x2C = 0x20AC and consumes three.
    char32_t c = byte;
    std::size_t length = 1;
    if (byte >= 0xF0 && i + 3 < text.size()) {
      c = ((byte & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) |
          (text[i + 3] & 0x3Fu);
      length = 4;
    } else if (byte >= 0xE0 && i + 2 < text.size()) {
      c = ((byte & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
      length = 3;
    } else if (byte >= 0xC0 && i + 1 < text.size()) {
      c = ((byte & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu);
      length = 2;
    }
    if (is_printable(c)) return true;
    i += length;
  }
  return false;
}

std::string ligatures_as_letters(std::string text) { return cos::readable_text(text); }

namespace {

// Glyphs point the same way: less than about 8.6 degrees apart.
bool same_way(double ax, double ay, double bx, double by) {
  // For unit vectors the cross product is the sine of the angle, and asin 0.15 is about 8.6
  // degrees. Opposite directions also have a cross product of 0, so the dot product must be
  // positive.
  const double dot = ax * bx + ay * by;
  const double cross = ax * by - ay * bx;
  return dot > 0 && std::abs(cross) <= 0.15;
}

}  // namespace

std::optional<CapturedGlyph> merge_glyphs(const std::vector<CapturedGlyph>& glyphs, std::string text) {
  if (glyphs.empty()) return std::nullopt;
  const CapturedGlyph& first = glyphs.front();
  const double dx = first.dx;
  const double dy = first.dy;
  for (const CapturedGlyph& g : glyphs) {
    if (!same_way(dx, dy, g.dx, g.dy)) return std::nullopt;
  }
  // n is d turned by a quarter.
  const double nx = -dy;
  const double ny = dx;
  auto along = [&](const Point& p) { return p.x * dx + p.y * dy; };
  auto across = [&](const Point& p) { return p.x * nx + p.y * ny; };
  double a0 = std::numeric_limits<double>::infinity();
  double a1 = -a0;
  double c0 = a0;
  double c1 = -a0;
  for (const CapturedGlyph& g : glyphs) {
    for (const Point& p : g.glyph.quad) {
      a0 = std::min(a0, along(p));
      a1 = std::max(a1, along(p));
      c0 = std::min(c0, across(p));
      c1 = std::max(c1, across(p));
    }
  }
  // The signed height of the first cell. Its sign tells on which side of the writing direction
  // corner 0 lies; cp is that side, so the merged quad keeps the first glyph's corner order.
  const double r = across(first.glyph.quad[0]) - across(first.glyph.quad[3]);
  if (!std::isfinite(a0) || !std::isfinite(a1) || !std::isfinite(c0) || !std::isfinite(c1))
    return std::nullopt;
  // With a first cell 10 high, a spread of 20 passes and 21 does not. The negated form also
  // refuses a NaN height.
  if (!(2 * std::abs(r) >= c1 - c0)) return std::nullopt;
  const double cp = r >= 0 ? c1 : c0;
  const double cq = r >= 0 ? c0 : c1;
  auto point = [&](double a, double c) {
    return Point{static_cast<float>(a * dx + c * nx), static_cast<float>(a * dy + c * ny)};
  };
  CapturedGlyph merged;
  merged.dx = dx;
  merged.dy = dy;
  merged.direction_code = first.direction_code;
  merged.glyph.text = std::move(text);
  merged.glyph.quad = {point(a0, cp), point(a1, cp), point(a1, cq), point(a0, cq)};
  merged.glyph.direction = first.glyph.direction;
  float x0 = std::numeric_limits<float>::infinity();
  float y0 = x0;
  float x1 = -x0;
  float y1 = -x0;
  for (const Point& p : merged.glyph.quad) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  merged.glyph.x0 = x0;
  merged.glyph.y0 = y0;
  merged.glyph.x1 = x1;
  merged.glyph.y1 = y1;
  for (const CapturedGlyph& g : glyphs) {
    if (!g.glyph.has_ink) continue;
    const Glyph& from = g.glyph;
    Glyph& to = merged.glyph;
    // The first inked glyph sets the box outright, so the union takes in no values that no glyph
    // supplied.
    if (!to.has_ink) {
      to.has_ink = true;
      to.ink_x0 = from.ink_x0, to.ink_y0 = from.ink_y0, to.ink_x1 = from.ink_x1, to.ink_y1 = from.ink_y1;
      continue;
    }
    to.ink_x0 = std::min(to.ink_x0, from.ink_x0), to.ink_y0 = std::min(to.ink_y0, from.ink_y0);
    to.ink_x1 = std::max(to.ink_x1, from.ink_x1), to.ink_y1 = std::max(to.ink_y1, from.ink_y1);
  }
  return merged;
}

}  // namespace vexa::render::text::device
