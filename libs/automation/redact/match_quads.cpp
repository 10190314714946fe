// Marking one match: its runs' quadrilaterals in page space.
#include "automation/redact/match_quads.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace vexa::automation::redact {

namespace {

using render::text::Glyph;
using render::text::PageText;

// A writing direction both of whose components exceed this is slanted.
constexpr float kSlantedComponent = 1e-3f;
// A glyph's cell reaches this share of its height below the baseline.
constexpr double kCellDescent = 0.2;
// Unit directions whose dot product exceeds this are the same direction.
constexpr double kSameDirection = 0.999;
// Boxes that meet within this share of the font size touch.
constexpr double kTouching = 0.01;
// Two cells overlapping across the text by more than this share of the
// lower one are on one line.
constexpr double kSameLine = 0.5;

bool is_slanted(const Glyph& glyph) {
  return std::abs(glyph.direction.x) > kSlantedComponent && std::abs(glyph.direction.y) > kSlantedComponent;
}

std::uint32_t line_at(const PageText& text, std::size_t i) {
  return i < text.line_ids.size() ? text.line_ids[i] : 0;
}

bool only_white_space(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// The unit vector along a writing direction, and the one up from it (view
// y grows downward).
struct TextFrame {
  double ax = 1, ay = 0, ux = 0, uy = -1;
};

TextFrame frame_of(const Glyph& glyph) {
  const double dx = glyph.direction.x, dy = glyph.direction.y;
  const double length = std::hypot(dx, dy);
  if (!(length > 0) || !std::isfinite(length)) return {};
  const double ax = dx / length, ay = dy / length;
  return {ax, ay, ay, -ax};
}

// A glyph cell's extent along the frame (s) and up from it (t).
struct CellExtent {
  double s0 = std::numeric_limits<double>::infinity();
  double s1 = -std::numeric_limits<double>::infinity();
  double t0 = std::numeric_limits<double>::infinity();
  double t1 = -std::numeric_limits<double>::infinity();
};

CellExtent extent_of(const Glyph& glyph, const TextFrame& f) {
  CellExtent e;
  for (const auto& p : glyph.quad) {
    const double s = p.x * f.ax + p.y * f.ay, t = p.x * f.ux + p.y * f.uy;
    e.s0 = std::min(e.s0, s), e.s1 = std::max(e.s1, s);
    e.t0 = std::min(e.t0, t), e.t1 = std::max(e.t1, t);
  }
  return e;
}

// The run grown over a scan's drawing of the word, stopped at the cells of
// the glyphs around it (those of the match aside) that follow the same
// direction.
CellExtent grown_over_scan(const PageText& text, const render::text::GlyphRange& range, const TextFrame& f,
                       const CellExtent& run, double size, std::size_t glyphs) {
  const double baseline = run.t0 + kCellDescent * size;
  const double advance = glyphs > 0 ? (run.s1 - run.s0) / static_cast<double>(glyphs) : 0;
  CellExtent grown{run.s0 - kScanMargin * size, run.s1 + advance + kScanMargin * size,
               std::min(run.t0, baseline - kScanDescent * size), std::max(run.t1, baseline + kScanAscent * size)};
  const double touching = kTouching * size;
  for (std::size_t j = 0; j < text.glyphs.size(); ++j) {
    if (j >= range.start && j < range.end) continue;
    const Glyph& other = text.glyphs[j];
    if (only_white_space(other.text)) continue;
    const TextFrame g = frame_of(other);
    if (g.ax * f.ax + g.ay * f.ay < kSameDirection) continue;
    const CellExtent e = extent_of(other, f);
    // On the run's line when the two overlap across it by more than half
    // the lower one; else above or below it.
    const double across = std::min(e.t1, run.t1) - std::max(e.t0, run.t0);
    if (across > kSameLine * std::min(e.t1 - e.t0, run.t1 - run.t0)) {
      if (e.s1 <= run.s0 + touching) grown.s0 = std::max(grown.s0, std::min(e.s1, run.s0));
      if (e.s0 >= run.s1 - touching) grown.s1 = std::min(grown.s1, std::max(e.s0, run.s1));
    } else if (e.s0 < grown.s1 && e.s1 > grown.s0) {
      if (e.t0 + e.t1 > run.t0 + run.t1) {
        grown.t1 = std::min(grown.t1, std::max(e.t0, run.t1));
      } else {
        grown.t0 = std::max(grown.t0, std::min(e.t1, run.t0));
      }
    }
  }
  return grown;
}

annot::Point page_point(const render::PageInfo& info, const TextFrame& f, double s, double t) {
  const float x = static_cast<float>(s * f.ax + t * f.ux), y = static_cast<float>(s * f.ay + t * f.uy);
  const render::text::PageQuad q = render::text::view_rect_to_page(info, {x, y, x, y});
  return annot::Point{q[0], q[1]};
}

// Glyphs [start, stop) of one line along the first one's direction.
annot::Quad run_quad(const PageText& text, const render::PageInfo& info, const render::text::GlyphRange& range,
                     std::size_t start, std::size_t stop) {
  const TextFrame f = frame_of(text.glyphs[start]);
  CellExtent run;
  double size = 0;
  bool invisible = true;
  std::size_t glyphs = 0;
  CellExtent ink = run;
  for (std::size_t i = start; i < stop; ++i) {
    const Glyph& glyph = text.glyphs[i];
    const CellExtent e = extent_of(glyph, f);
    run.s0 = std::min(run.s0, e.s0), run.s1 = std::max(run.s1, e.s1);
    run.t0 = std::min(run.t0, e.t0), run.t1 = std::max(run.t1, e.t1);
    size = std::max(size, e.t1 - e.t0);
    invisible = invisible && glyph.invisible;
    if (!only_white_space(glyph.text)) ++glyphs;
    // The ink box is upright: it says where slanted ink lies only roughly,
    // and grown over it the mark would reach the words beside the match.
    if (!glyph.has_ink || is_slanted(glyph)) continue;
    for (const auto& [x, y] : {std::pair{glyph.ink_x0, glyph.ink_y0},
                               {glyph.ink_x1, glyph.ink_y0},
                               {glyph.ink_x1, glyph.ink_y1},
                               {glyph.ink_x0, glyph.ink_y1}}) {
      const double s = x * f.ax + y * f.ay, t = x * f.ux + y * f.uy;
      ink.s0 = std::min(ink.s0, s), ink.s1 = std::max(ink.s1, s);
      ink.t0 = std::min(ink.t0, t), ink.t1 = std::max(ink.t1, t);
    }
  }
  CellExtent box = invisible && size > 0 ? grown_over_scan(text, range, f, run, size, glyphs) : run;
  // The mark hides the glyphs' ink wherever it reaches, as the apply
  // removes them whole.
  box.s0 = std::min(box.s0, ink.s0), box.s1 = std::max(box.s1, ink.s1);
  box.t0 = std::min(box.t0, ink.t0), box.t1 = std::max(box.t1, ink.t1);
  return annot::Quad{page_point(info, f, box.s0, box.t1), page_point(info, f, box.s1, box.t1),
                     page_point(info, f, box.s0, box.t0), page_point(info, f, box.s1, box.t0)};
}

// A view-space box, x0 <= x1 and y0 <= y1 (y grows downward).
struct InkArea {
  double x0 = std::numeric_limits<double>::infinity();
  double y0 = std::numeric_limits<double>::infinity();
  double x1 = -std::numeric_limits<double>::infinity();
  double y1 = -std::numeric_limits<double>::infinity();
  bool empty() const { return !(x1 >= x0 && y1 >= y0); }
  double area() const { return empty() ? 0 : (x1 - x0) * (y1 - y0); }
  void add(double ax0, double ay0, double ax1, double ay1) {
    x0 = std::min(x0, ax0), y0 = std::min(y0, ay0), x1 = std::max(x1, ax1), y1 = std::max(y1, ay1);
  }
};

InkArea ink_of(const Glyph& g) {
  InkArea a;
  if (g.has_ink) a.add(g.ink_x0, g.ink_y0, g.ink_x1, g.ink_y1);
  return a;
}

// Overlap on both axes by more than the apply's tolerance of a touch.
constexpr double kInkTouch = 0.005;
bool ink_meets(const InkArea& a, const InkArea& b) {
  return std::min(a.x1, b.x1) - std::max(a.x0, b.x0) > kInkTouch &&
         std::min(a.y1, b.y1) - std::max(a.y0, b.y0) > kInkTouch;
}

// The line rectangles of glyphs [start, stop), one line each, grown over
// the ink of their glyphs: the apply removes a glyph whole, so its mark
// hides all of it. Where the rectangle then reaches the ink of a glyph
// outside the match (a descender of the line above, a mark of punctuation
// kerned close), it is cut back to that ink, though never into the
// match's own ink: the apply takes every glyph whose ink meets a mark, and
// those glyphs are not the match.
std::vector<render::text::ViewRect> with_ink(const PageText& text, const render::text::GlyphRange& range,
                                             std::vector<render::text::ViewRect> rects, std::size_t start,
                                             std::size_t stop) {
  std::vector<InkArea> own(rects.size());
  std::size_t line = 0;
  for (std::size_t i = start; i < stop; ++i) {
    if (i > start && line_at(text, i) != line_at(text, i - 1)) ++line;
    if (line >= rects.size()) break;
    const Glyph& g = text.glyphs[i];
    if (g.has_ink) own[line].add(g.ink_x0, g.ink_y0, g.ink_x1, g.ink_y1);
  }
  for (std::size_t k = 0; k < rects.size(); ++k) {
    const auto& r = rects[k];
    InkArea box;
    box.add(std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1));
    const InkArea& mine = own[k];
    if (!mine.empty()) box.add(mine.x0, mine.y0, mine.x1, mine.y1);
    for (std::size_t j = 0; j < text.glyphs.size() && !mine.empty(); ++j) {
      if (j >= range.start && j < range.end) continue;
      const InkArea other = ink_of(text.glyphs[j]);
      if (other.empty() || !ink_meets(box, other) || ink_meets(mine, other)) continue;
      // Of the cuts that free the other glyph's ink and keep the match's,
      // the one that keeps the most of the rectangle.
      InkArea best;
      const auto consider = [&](InkArea cut) {
        if (!cut.empty() && cut.area() > best.area()) best = cut;
      };
      if (other.x1 <= mine.x0 + kInkTouch) consider({std::max(box.x0, other.x1), box.y0, box.x1, box.y1});
      if (other.x0 >= mine.x1 - kInkTouch) consider({box.x0, box.y0, std::min(box.x1, other.x0), box.y1});
      if (other.y1 <= mine.y0 + kInkTouch) consider({box.x0, std::max(box.y0, other.y1), box.x1, box.y1});
      if (other.y0 >= mine.y1 - kInkTouch) consider({box.x0, box.y0, box.x1, std::min(box.y1, other.y0)});
      if (!best.empty()) box = best;
    }
    rects[k] = {static_cast<float>(box.x0), static_cast<float>(box.y0), static_cast<float>(box.x1),
                static_cast<float>(box.y1)};
  }
  return rects;
}

annot::Quad page_quad_of(const render::text::PageQuad& q) {
  return annot::Quad{annot::Point{q[0], q[1]}, annot::Point{q[2], q[3]}, annot::Point{q[4], q[5]},
                     annot::Point{q[6], q[7]}};
}

}  // namespace

MatchQuads match_quads(const PageText& text, const render::PageInfo& info, const render::text::GlyphRange& range) {
  MatchQuads out;
  const std::size_t end = std::min(range.end, text.glyphs.size());
  if (range.start >= end) return out;
  out.off_page = true;
  out.invisible = true;
  for (std::size_t i = range.start; i < end; ++i) {
    const Glyph& g = text.glyphs[i];
    if (g.x1 > 0 && g.x0 < info.width && g.y1 > 0 && g.y0 < info.height) out.off_page = false;
    if (!g.invisible) out.invisible = false;
  }
  for (std::size_t start = range.start; start < end;) {
    const bool slanted = is_slanted(text.glyphs[start]);
    const bool invisible = text.glyphs[start].invisible;
    std::size_t stop = start + 1;
    while (stop < end && line_at(text, stop) == line_at(text, start) && is_slanted(text.glyphs[stop]) == slanted &&
           text.glyphs[stop].invisible == invisible)
      ++stop;
    if (slanted || invisible) {
      out.quads.push_back(run_quad(text, info, range, start, stop));
    } else {
      for (const auto& rect : with_ink(text, range, render::text::line_rects(text, start, stop), start, stop))
        out.quads.push_back(page_quad_of(render::text::view_rect_to_page(info, rect)));
    }
    start = stop;
  }
  return out;
}

}  // namespace vexa::automation::redact
