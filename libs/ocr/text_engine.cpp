#include "ocr/text_engine.hpp"

#include <sched.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <numeric>
#include <thread>
#include <utility>

#include "ocr/line_height.hpp"
#include "ocr/line_recognizer.hpp"

namespace vexa::ocr {

std::array<std::array<float, 2>, 4> RotatedRect::corners() const {
  const float hw = width / 2, hh = height / 2;
  // v is the width direction turned a quarter towards y down.
  const float vx = -uy, vy = ux;
  return {{{cx - ux * hw - vx * hh, cy - uy * hw - vy * hh},
           {cx + ux * hw - vx * hh, cy + uy * hw - vy * hh},
           {cx + ux * hw + vx * hh, cy + uy * hw + vy * hh},
           {cx - ux * hw + vx * hh, cy - uy * hw + vy * hh}}};
}

namespace text_engine_steps {

namespace {

float te_cross(const Point& o, const Point& a, const Point& b) {
  return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// Andrew's monotone chain; counter-clockwise in a y-up frame, no repeated points.
std::vector<Point> te_convex_hull(std::vector<Point> points) {
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  if (points.size() < 3) return points;
  std::vector<Point> hull(2 * points.size());
  std::size_t k = 0;
  for (const Point& p : points) {
    while (k >= 2 && te_cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && te_cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  hull.resize(k - 1);
  return hull;
}

RotatedRect te_axis_rect(float x0, float y0, float x1, float y1) {
  RotatedRect r;
  r.cx = (x0 + x1) / 2;
  r.cy = (y0 + y1) / 2;
  r.width = x1 - x0;
  r.height = y1 - y0;
  return r;
}

struct TeExtent {
  float x0, y0, x1, y1;
};

TeExtent te_extent(const RotatedRect& r) {
  TeExtent e{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
             std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()};
  for (const auto& c : r.corners()) {
    e.x0 = std::min(e.x0, c[0]);
    e.y0 = std::min(e.y0, c[1]);
    e.x1 = std::max(e.x1, c[0]);
    e.y1 = std::max(e.y1, c[1]);
  }
  return e;
}

}  // namespace

RotatedRect min_area_rect(std::vector<Point> points) {
  if (points.empty()) return {};
  float ax0 = points[0][0], ay0 = points[0][1], ax1 = ax0, ay1 = ay0;
  for (const Point& p : points) {
    ax0 = std::min(ax0, p[0]);
    ay0 = std::min(ay0, p[1]);
    ax1 = std::max(ax1, p[0]);
    ay1 = std::max(ay1, p[1]);
  }
  const RotatedRect axis = te_axis_rect(ax0, ay0, ax1, ay1);
  const std::vector<Point> hull = te_convex_hull(std::move(points));
  if (hull.size() < 3) return axis;
  double best_area = std::numeric_limits<double>::max();
  RotatedRect best = axis;
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const Point& a = hull[i];
    const Point& b = hull[(i + 1) % hull.size()];
    const double dx = b[0] - a[0], dy = b[1] - a[1];
    const double len = std::hypot(dx, dy);
    if (len <= 0) continue;
    const double ex = dx / len, ey = dy / len, nx = -ey, ny = ex;
    double e0 = std::numeric_limits<double>::max(), e1 = std::numeric_limits<double>::lowest();
    double n0 = e0, n1 = e1;
    for (const Point& p : hull) {
      const double pe = p[0] * ex + p[1] * ey, pn = p[0] * nx + p[1] * ny;
      e0 = std::min(e0, pe);
      e1 = std::max(e1, pe);
      n0 = std::min(n0, pn);
      n1 = std::max(n1, pn);
    }
    const double area = (e1 - e0) * (n1 - n0);
    if (area >= best_area) continue;
    best_area = area;
    const double me = (e0 + e1) / 2, mn = (n0 + n1) / 2;
    RotatedRect r;
    r.cx = static_cast<float>(ex * me + nx * mn);
    r.cy = static_cast<float>(ey * me + ny * mn);
    // The width runs along whichever of the four directions points most nearly along +x.
    const double cand[4][2] = {{ex, ey}, {-ex, -ey}, {nx, ny}, {-nx, -ny}};
    int pick = 0;
    for (int c = 1; c < 4; ++c)
      if (cand[c][0] > cand[pick][0]) pick = c;
    r.ux = static_cast<float>(cand[pick][0]);
    r.uy = static_cast<float>(cand[pick][1]);
    r.width = static_cast<float>(pick < 2 ? e1 - e0 : n1 - n0);
    r.height = static_cast<float>(pick < 2 ? n1 - n0 : e1 - e0);
    best = r;
  }
  // Pixel steps make a level line look slightly turned; keep it level then.
  if (static_cast<double>(axis.width) * axis.height <= best_area * 1.03) return axis;
  // A squarish blob has no direction of its own (a dot, a digit): level too.
  if (std::abs(best.uy) > 0.26f && std::max(best.width, best.height) < 2 * std::min(best.width, best.height))
    return axis;
  return best;
}

std::vector<RotatedRect> map_rects(std::span<const float> map, std::uint32_t width, std::uint32_t height,
                                   const TextEngineSettings& settings) {
  std::vector<RotatedRect> rects;
  const std::size_t count = std::size_t{width} * height;
  if (map.size() < count || count == 0) return rects;
  std::vector<std::uint8_t> seen(count, 0);
  std::vector<std::uint32_t> stack, pixels;
  std::vector<std::int32_t> row_min, row_max;
  for (std::size_t start = 0; start < count; ++start) {
    if (seen[start] || !(map[start] >= settings.text_threshold)) continue;
    seen[start] = 1;
    stack.assign(1, static_cast<std::uint32_t>(start));
    pixels.clear();
    double sum = 0;
    std::uint32_t miny = height, maxy = 0;
    while (!stack.empty()) {
      const std::uint32_t at = stack.back();
      stack.pop_back();
      pixels.push_back(at);
      sum += map[at];
      const std::uint32_t x = at % width, y = at / width;
      miny = std::min(miny, y);
      maxy = std::max(maxy, y);
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const std::int64_t nx = std::int64_t{x} + dx, ny = std::int64_t{y} + dy;
          if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
          const std::size_t n = static_cast<std::size_t>(ny) * width + static_cast<std::size_t>(nx);
          if (!seen[n] && map[n] >= settings.text_threshold) {
            seen[n] = 1;
            stack.push_back(static_cast<std::uint32_t>(n));
          }
        }
      }
    }
    if (pixels.size() < 6) continue;
    if (sum / static_cast<double>(pixels.size()) < settings.box_threshold) continue;
    const std::uint32_t rows = maxy - miny + 1;
    row_min.assign(rows, std::numeric_limits<std::int32_t>::max());
    row_max.assign(rows, -1);
    for (std::uint32_t at : pixels) {
      const std::uint32_t r = at / width - miny;
      const auto x = static_cast<std::int32_t>(at % width);
      row_min[r] = std::min(row_min[r], x);
      row_max[r] = std::max(row_max[r], x);
    }
    std::vector<Point> outline;
    outline.reserve(rows * 4);
    for (std::uint32_t r = 0; r < rows; ++r) {
      if (row_max[r] < 0) continue;
      const float y = static_cast<float>(miny + r);
      const float xa = static_cast<float>(row_min[r]), xb = static_cast<float>(row_max[r] + 1);
      outline.push_back({xa, y});
      outline.push_back({xb, y});
      outline.push_back({xa, y + 1});
      outline.push_back({xb, y + 1});
    }
    RotatedRect rect = min_area_rect(std::move(outline));
    if (std::min(rect.width, rect.height) < 3) continue;
    const float grow = rect.width * rect.height * settings.unclip_ratio / (2 * (rect.width + rect.height));
    rect.width += 2 * grow;
    rect.height += 2 * grow;
    if (std::min(rect.width, rect.height) < 5) continue;
    rects.push_back(rect);
  }
  return rects;
}

namespace {

float te_median(std::vector<float> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Splits ids (sorted along one axis) into groups separated by gaps of at
// least min_gap that no extent bridges.
std::vector<std::vector<std::size_t>> te_split(const std::vector<TeExtent>& ext, std::vector<std::size_t> ids,
                                               bool across, float min_gap) {
  std::sort(ids.begin(), ids.end(), [&](std::size_t a, std::size_t b) {
    return across ? ext[a].x0 < ext[b].x0 : ext[a].y0 < ext[b].y0;
  });
  std::vector<std::vector<std::size_t>> groups;
  float reach = std::numeric_limits<float>::lowest();
  for (std::size_t id : ids) {
    const float lo = across ? ext[id].x0 : ext[id].y0, hi = across ? ext[id].x1 : ext[id].y1;
    if (groups.empty() || lo - reach >= min_gap) groups.emplace_back();
    groups.back().push_back(id);
    reach = std::max(reach, hi);
  }
  return groups;
}

// Cuts the pieces into blocks in reading order: at a gutter (a vertical
// gap no piece crosses, with at least two blocks of several pieces beside
// it: columns, not the gaps of one line), else at a tall horizontal gap;
// recursively.
void te_blocks(const std::vector<TeExtent>& ext, std::vector<std::size_t> ids, float line_height, int depth,
               std::vector<std::vector<std::size_t>>& out) {
  if (ids.size() > 1 && depth < 16) {
    // Gutters are looked for between the pieces at least a line height
    // wide; the small ones (a dot, a page number) then join the column
    // whose span holds their centre, or the nearest.
    std::vector<std::size_t> wide, small;
    for (std::size_t id : ids) (ext[id].x1 - ext[id].x0 >= line_height ? wide : small).push_back(id);
    auto columns = te_split(ext, wide, true, 0.25f * line_height);
    const auto tall =
        std::count_if(columns.begin(), columns.end(), [](const auto& c) { return c.size() > 1; });
    if (columns.size() > 1 && tall >= 2) {
      for (std::size_t id : small) {
        const float centre = (ext[id].x0 + ext[id].x1) / 2;
        std::size_t best = 0;
        float best_distance = std::numeric_limits<float>::max();
        for (std::size_t c = 0; c < columns.size(); ++c) {
          float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
          for (std::size_t m : columns[c]) {
            lo = std::min(lo, ext[m].x0);
            hi = std::max(hi, ext[m].x1);
          }
          const float distance = centre < lo ? lo - centre : centre > hi ? centre - hi : 0;
          if (distance < best_distance) {
            best_distance = distance;
            best = c;
          }
        }
        columns[best].push_back(id);
      }
      for (auto& c : columns) te_blocks(ext, std::move(c), line_height, depth + 1, out);
      return;
    }
    auto bands = te_split(ext, ids, false, 0.5f * line_height);
    if (bands.size() > 1) {
      for (auto& b : bands) te_blocks(ext, std::move(b), line_height, depth + 1, out);
      return;
    }
  }
  out.push_back(std::move(ids));
}

}  // namespace

std::vector<std::vector<RotatedRect>> group_lines(const std::vector<RotatedRect>& rects) {
  // Extents are taken in the page's own frame: turned back by the median
  // direction of the long pieces, so that a skewed page's columns stand upright.
  std::vector<float> angles;
  for (const auto& r : rects)
    if (r.width >= 2 * r.height) angles.push_back(std::atan2(r.uy, r.ux));
  const float skew = te_median(angles);
  const float cs = std::cos(skew), sn = std::sin(skew);
  std::vector<TeExtent> extents;
  extents.reserve(rects.size());
  std::vector<float> heights;
  for (const auto& r : rects) {
    RotatedRect upright = r;
    upright.cx = r.cx * cs + r.cy * sn;
    upright.cy = -r.cx * sn + r.cy * cs;
    upright.ux = r.ux * cs + r.uy * sn;
    upright.uy = -r.ux * sn + r.uy * cs;
    extents.push_back(te_extent(upright));
    heights.push_back(r.height);
  }
  const float line_height = std::max(te_median(heights), 1.0f);
  std::vector<std::size_t> all(rects.size());
  std::iota(all.begin(), all.end(), 0);
  // The blocks are cut by the text's own extents: the detector's rectangles
  // reach past the ink by a share of their height on every side.
  std::vector<TeExtent> inner = extents;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const float in = std::min(0.15f * rects[i].height, (extents[i].x1 - extents[i].x0) / 4);
    inner[i].x0 += in;
    inner[i].x1 -= in;
  }
  std::vector<std::vector<std::size_t>> blocks;
  te_blocks(inner, std::move(all), line_height, 0, blocks);

  std::vector<std::vector<RotatedRect>> out;
  for (auto& block : blocks) {
    // Within a block, each piece (left to right) joins the line whose last
    // piece it follows best: to its right, not far, of a similar height, on
    // the line that piece's direction continues.
    std::stable_sort(block.begin(), block.end(),
                     [&](std::size_t a, std::size_t b) { return extents[a].x0 < extents[b].x0; });
    std::vector<std::vector<std::size_t>> lines;
    for (std::size_t i : block) {
      const RotatedRect& b = rects[i];
      const TeExtent& eb = extents[i];
      std::size_t pick = lines.size();
      float pick_dy = std::numeric_limits<float>::max();
      for (std::size_t l = 0; l < lines.size(); ++l) {
        const RotatedRect& a = rects[lines[l].back()];
        const TeExtent& ea = extents[lines[l].back()];
        const float hmin = std::min(a.height, b.height), hmax = std::max(a.height, b.height);
        if (hmin <= 0 || hmax > 1.6f * hmin) continue;
        if (ea.x1 > eb.x0 + 0.3f * hmin) continue;
        if (eb.x0 - ea.x1 > 3.0f * hmax) continue;
        const float slope = a.ux > 0 ? a.uy / a.ux : 0;
        const float dy = std::abs(b.cy - (a.cy + (b.cx - a.cx) * slope));
        if (dy > 0.4f * hmin || dy >= pick_dy) continue;
        pick = l;
        pick_dy = dy;
      }
      if (pick == lines.size()) lines.emplace_back();
      lines[pick].push_back(i);
    }
    // Lines top to bottom by where they start; level ones left to right.
    const auto start_y = [&](const std::vector<std::size_t>& l) {
      return (extents[l.front()].y0 + extents[l.front()].y1) / 2;
    };
    std::stable_sort(lines.begin(), lines.end(), [&](const auto& a, const auto& b) {
      if (std::abs(start_y(a) - start_y(b)) > 0.3f * line_height) return start_y(a) < start_y(b);
      return extents[a.front()].x0 < extents[b.front()].x0;
    });
    for (const auto& l : lines) {
      std::vector<RotatedRect> pieces;
      for (std::size_t i : l) pieces.push_back(rects[i]);
      out.push_back(std::move(pieces));
    }
  }
  return out;
}

std::vector<RotatedRect> split_at_gutters(const std::vector<RotatedRect>& rects,
                                          std::span<const std::uint8_t> gray, std::uint32_t width,
                                          std::uint32_t height) {
  // A blank run of one rectangle: along its width (from its left end), and
  // where that is across the page (x on the rectangle's middle line).
  struct Gap {
    float a0, a1;
    float x0, x1;
  };
  std::vector<std::vector<Gap>> gaps(rects.size());
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const RotatedRect& r = rects[i];
    if (r.height < 4 || r.width < 4 || std::abs(r.uy) > 0.2f) continue;
    const float vx = -r.uy, vy = r.ux;
    const float ox = r.cx - r.ux * r.width / 2, oy = r.cy - r.uy * r.width / 2;
    const auto along = static_cast<std::size_t>(r.width);
    const int rows = std::max(1, static_cast<int>(0.6f * r.height));
    // A column of the middle rows is inked when enough of it is dark: lone
    // specks of noise do not close a gap. Dark is below 80, or below the middle
    // of the rectangle's darkest and lightest grey where that lies higher: the faint brown ink of an old book's scan, drawn
    // smoothly at a higher resolution, seldom reaches 80, and its lines
    // would be cut at every letter.
    const int needed = std::max(2, rows / 12);
    std::vector<std::uint8_t> samples(along * static_cast<std::size_t>(rows), 255);
    std::uint8_t lo = 255, hi = 0;
    for (std::size_t k = 0; k < along; ++k) {
      for (int j = 0; j < rows; ++j) {
        const float b =
            (static_cast<float>(j) + 0.5f) / static_cast<float>(rows) * 0.6f * r.height - 0.3f * r.height;
        const float px = ox + r.ux * (static_cast<float>(k) + 0.5f) + vx * b;
        const float py = oy + r.uy * (static_cast<float>(k) + 0.5f) + vy * b;
        if (px < 0 || py < 0 || px >= static_cast<float>(width) || py >= static_cast<float>(height)) continue;
        const std::uint8_t g = gray[static_cast<std::size_t>(py) * width + static_cast<std::size_t>(px)];
        samples[k * static_cast<std::size_t>(rows) + static_cast<std::size_t>(j)] = g;
        lo = std::min(lo, g);
        hi = std::max(hi, g);
      }
    }
    const int dark_below = hi > lo ? std::max(80, (lo + hi) / 2) : 80;
    std::vector<std::uint8_t> ink(along, 0);
    for (std::size_t k = 0; k < along; ++k) {
      int dark = 0;
      for (int j = 0; j < rows; ++j)
        if (samples[k * static_cast<std::size_t>(rows) + static_cast<std::size_t>(j)] < dark_below) ++dark;
      ink[k] = dark >= needed;
    }
    std::ptrdiff_t run = -1;  // start of the current blank run after the first ink
    bool inked = false;
    for (std::size_t k = 0; k < along; ++k) {
      if (!ink[k]) {
        if (inked && run < 0) run = static_cast<std::ptrdiff_t>(k);
        continue;
      }
      const auto end = static_cast<std::ptrdiff_t>(k);
      if (run >= 0 && static_cast<float>(end - run) >= 0.5f * r.height) {
        const float a0 = static_cast<float>(run), a1 = static_cast<float>(end);
        gaps[i].push_back({a0, a1, ox + r.ux * a0, ox + r.ux * a1});
      }
      run = -1;
      inked = true;
    }
  }
  std::vector<RotatedRect> out;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const RotatedRect& r = rects[i];
    std::vector<Gap> cuts;
    for (const Gap& g : gaps[i]) {
      int support = 0;
      // Neighbours that stop short of the gap's middle on either side: the
      // columns beside a gutter that the detector joined across in this
      // line alone.
      bool left_side = false, right_side = false;
      const float middle = (g.x0 + g.x1) / 2;
      for (std::size_t j = 0; j < rects.size() && support < 2; ++j) {
        // Only the lines just above and below count: a gutter runs down
        // through neighbouring lines, the spaces of justified text do not.
        if (j == i || std::abs(rects[j].cy - r.cy) > 3.5f * std::max(r.height, rects[j].height)) continue;
        for (const Gap& o : gaps[j])
          if (std::min(g.x1, o.x1) - std::max(g.x0, o.x0) >= 0.5f * std::min(g.x1 - g.x0, o.x1 - o.x0)) {
            ++support;
            break;
          }
        const RotatedRect& n = rects[j];
        if (std::abs(n.uy) > 0.2f || n.width < 2 * n.height) continue;
        const float nx0 = n.cx - n.ux * n.width / 2, nx1 = n.cx + n.ux * n.width / 2;
        if (nx1 <= middle && nx1 >= g.x0 - 2 * r.height) left_side = true;
        if (nx0 >= middle && nx0 <= g.x1 + 2 * r.height) right_side = true;
      }
      if (support >= 2 || (left_side && right_side)) cuts.push_back(g);
    }
    if (cuts.empty()) {
      out.push_back(r);
      continue;
    }
    const float pad = 0.03f * r.height;
    float left = 0;
    cuts.push_back({r.width + pad, r.width + pad, 0, 0});
    for (const Gap& g : cuts) {
      const float end = std::min(g.a0 + pad, r.width);
      if (end - left >= 2) {
        RotatedRect piece = r;
        const float mid = (left + end) / 2 - r.width / 2;
        piece.cx = r.cx + r.ux * mid;
        piece.cy = r.cy + r.uy * mid;
        piece.width = end - left;
        out.push_back(piece);
      }
      left = g.a1 - pad;
    }
  }
  return out;
}

namespace {

// The best class of one step, its probability and its margins: over the
// best other non-blank class and over the blank. The two highest scores of
// the non-blank classes are found with eight running pairs, which the
// processor keeps apart, in the same pass that adds the scores up and finds
// the lowest: a step that already holds probabilities (a model ending in
// softmax) is its own normaliser, so the chosen class's probability is its
// score over that sum and the step is read once; logits need the sum of
// exp(score - best), a second pass over that step only. The margins need no
// normaliser: each is a difference of two logits, or of two probabilities'
// logarithms, so it does not change with the number of classes the scores
// are spread over. The class is the first with the highest score (as
// std::max_element finds it, for scores without NaN).
struct TeStepBest {
  std::size_t at = 0;
  float probability = 0;
  float margin = 0;
  float blank_margin = 0;
};

// The top two of a running pair after one more score (no branch: the
// processor keeps the lanes in registers).
inline void te_take(float v, float& top, float& second) {
  const float under = v < top ? v : top;
  second = under > second ? under : second;
  top = v > top ? v : top;
}

// ln(a / b) of two probabilities, infinite where b is 0.
float te_log_ratio(float a, float b) {
  return b > 0 ? std::log(a) - std::log(b) : std::numeric_limits<float>::infinity();
}

TeStepBest te_step_best(const float* row, std::size_t classes) {
  constexpr float kNone = -std::numeric_limits<float>::infinity();
  float top[8], second[8], low[8], sum[8];
  std::size_t c = 1;
  std::fill(top, top + 8, kNone);
  std::fill(second, second + 8, kNone);
  std::fill(low, low + 8, row[0]);
  std::fill(sum, sum + 8, 0.0f);
  for (; c + 8 <= classes; c += 8)
    for (std::size_t k = 0; k < 8; ++k) {
      const float v = row[c + k];
      te_take(v, top[k], second[k]);
      low[k] = v < low[k] ? v : low[k];
      sum[k] += v;
    }
  // The lanes' pairs merged: the best lane's top, then the best of every
  // other score kept.
  const std::size_t lane = static_cast<std::size_t>(std::max_element(top, top + 8) - top);
  float letter = top[lane];
  float rival = kNone;
  for (std::size_t k = 0; k < 8; ++k) {
    rival = second[k] > rival ? second[k] : rival;
    if (k != lane) rival = top[k] > rival ? top[k] : rival;
  }
  const float blank = row[0];
  float lowest = *std::min_element(low, low + 8);
  float total = blank;
  for (float v : sum) total += v;
  for (; c < classes; ++c) {
    te_take(row[c], letter, rival);
    lowest = row[c] < lowest ? row[c] : lowest;
    total += row[c];
  }
  const float best = letter > blank ? letter : blank;
  std::size_t at = 0;
  while (at + 1 < classes && !(row[at] == best)) ++at;
  TeStepBest out{at};
  if (lowest >= 0 && std::abs(total - 1.0f) <= 1e-2f) {
    out.probability = best / total;
    out.margin = te_log_ratio(letter, rival);
    out.blank_margin = te_log_ratio(letter, blank);
  } else if (std::isfinite(best)) {
    float normaliser = 0;
    for (std::size_t k = 0; k < classes; ++k) normaliser += std::exp(row[k] - best);
    out.probability = normaliser > 0 ? 1.0f / normaliser : 0.0f;
    out.margin = letter - rival;  // infinite when no other class scores
    out.blank_margin = letter - blank;
  }
  out.probability = std::isnan(out.probability) ? 0.0f : std::clamp(out.probability, 0.0f, 1.0f);
  if (std::isnan(out.margin)) out.margin = 0;
  if (std::isnan(out.blank_margin)) out.blank_margin = 0;
  return out;
}

}  // namespace

std::vector<StepChar> decode_steps(std::span<const float> scores, std::size_t steps, std::size_t classes,
                                   const std::vector<std::string>& alphabet) {
  std::vector<StepChar> chars;
  if (classes == 0 || scores.size() < steps * classes) return chars;
  std::size_t previous = 0, run_begin = 0;
  for (std::size_t t = 0; t < steps; ++t) {
    const float* row = scores.data() + t * classes;
    const TeStepBest step = te_step_best(row, classes);
    const std::size_t best = step.at;
    if (best != 0 && best == previous) {
      for (std::size_t k = run_begin; k < chars.size(); ++k) {
        chars[k].last = t;
        chars[k].probability = std::max(chars[k].probability, step.probability);
        chars[k].margin = std::max(chars[k].margin, step.margin);
        chars[k].blank_margin = std::max(chars[k].blank_margin, step.blank_margin);
      }
      continue;
    }
    previous = best;
    run_begin = chars.size();
    if (best == 0 || best > alphabet.size()) continue;
    for (char32_t c : utf8_to_scalars(alphabet[best - 1]))
      chars.push_back({c, t, t, step.probability, step.margin, step.blank_margin});
  }
  return chars;
}

std::vector<StepChar> add_gap_spaces(const std::vector<StepChar>& chars, const std::vector<float>& centres,
                                     const std::vector<std::uint8_t>& ink, float min_gap) {
  std::vector<StepChar> out;
  out.reserve(chars.size() + chars.size() / 4);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    out.push_back(chars[i]);
    if (i + 1 >= chars.size() || i + 1 >= centres.size()) continue;
    if (chars[i].ch == U' ' || chars[i + 1].ch == U' ') continue;
    const auto from = static_cast<std::ptrdiff_t>(std::ceil(std::max(centres[i], 0.0f)));
    const auto to =
        std::min(static_cast<std::ptrdiff_t>(centres[i + 1]), static_cast<std::ptrdiff_t>(ink.size()) - 1);
    std::ptrdiff_t run = 0, longest = 0;
    for (std::ptrdiff_t c = from; c <= to; ++c) {
      run = ink[static_cast<std::size_t>(c)] ? 0 : run + 1;
      longest = std::max(longest, run);
    }
    if (static_cast<float>(longest) >= min_gap) out.push_back({U' ', chars[i].last, chars[i + 1].first});
  }
  return out;
}

DetectWindows detect_windows(std::uint32_t size, std::uint32_t longest, std::uint32_t overlap) {
  if (size <= longest) return {size, {DetectWindow{0, 0, size}}};
  overlap = std::min(overlap, longest / 2);
  const std::uint32_t count = (size - overlap + (longest - overlap) - 1) / (longest - overlap);
  const std::uint32_t needed = (size + (count - 1) * overlap + count - 1) / count;
  const std::uint32_t length = std::min((needed + 31) / 32 * 32, longest);
  std::vector<DetectWindow> windows(count);
  for (std::uint32_t i = 0; i < count; ++i)
    windows[i].start = static_cast<std::uint32_t>(std::uint64_t{size - length} * i / (count - 1));
  for (std::uint32_t i = 0; i < count; ++i) {
    windows[i].own_from = i == 0 ? 0 : windows[i - 1].own_to;
    windows[i].own_to = i + 1 == count ? size : (windows[i + 1].start + windows[i].start + length) / 2;
  }
  return {length, windows};
}

float letter_margin(const StepChar& c) { return std::min(c.margin, kBlankMarginWeight * c.blank_margin); }

}  // namespace text_engine_steps

using namespace text_engine_steps;

float margin_confidence(float margin) {
  if (!(margin > 0)) return 0.0f;
  return 100.0f * std::min(margin / kSureMargin, 1.0f);
}

struct TextEngine::Input {
  std::vector<std::uint8_t> rgb;  // empty for a grey image, read from `gray`
  std::vector<std::uint8_t> gray;
  std::uint32_t width = 0, height = 0;
};

struct TextEngine::Impl {
  std::shared_ptr<Model> detection;
  std::shared_ptr<Model> recognition;
  std::vector<std::string> alphabet;
  TextEngineSettings settings;
};

TextEngine::TextEngine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TextEngine::~TextEngine() = default;

std::expected<std::shared_ptr<TextEngine>, std::string> TextEngine::create(
    std::shared_ptr<Model> detection, std::shared_ptr<Model> recognition, std::vector<std::string> alphabet) {
  return create(std::move(detection), std::move(recognition), std::move(alphabet), TextEngineSettings{});
}

std::expected<std::shared_ptr<TextEngine>, std::string> TextEngine::create(
    std::shared_ptr<Model> detection, std::shared_ptr<Model> recognition, std::vector<std::string> alphabet,
    const TextEngineSettings& settings) {
  if (!detection || !recognition) return std::unexpected(std::string("a model is missing"));
  if (alphabet.empty()) return std::unexpected(std::string("the alphabet is empty"));
  const std::vector<std::int64_t> shape = recognition->output_shape();
  if (!shape.empty() && shape.back() > 0 && static_cast<std::size_t>(shape.back()) != alphabet.size() + 1)
    return std::unexpected(
        fmt::format("the recognition model has {} classes, its alphabet {} entries + blank", shape.back(),
                    alphabet.size()));
  TextEngineSettings s = settings;
  s.detect_tile = std::max<std::uint32_t>(s.detect_tile / 32 * 32, 64);
  s.detect_rows = std::max<std::uint32_t>(s.detect_rows / 32 * 32, 64);
  s.detect_overlap = std::min({s.detect_overlap / 32 * 32, s.detect_tile / 2, s.detect_rows / 2});
  s.max_line_columns = std::max<std::uint32_t>(s.max_line_columns, 16);
  auto impl =
      std::make_unique<Impl>(Impl{std::move(detection), std::move(recognition), std::move(alphabet), s});
  return std::make_shared<TextEngine>(std::move(impl));
}

namespace {

// The pixels of a width by height image of `channels` bytes a pixel, or why
// `bytes` cannot hold one.
std::expected<std::size_t, std::string> pixel_count(std::size_t bytes, std::uint32_t width, std::uint32_t height,
                                                    std::size_t channels) {
  if (width == 0 || height == 0) return std::unexpected(std::string("the image is empty"));
  const std::size_t pixels = std::size_t{width} * height;
  if (bytes != pixels * channels)
    return std::unexpected(fmt::format("the image holds {} bytes, expected {}", bytes, pixels * channels));
  return pixels;
}

}  // namespace

std::expected<std::shared_ptr<const TextEngine::Input>, std::string> TextEngine::prepare_input(
    std::vector<std::uint8_t> rgb_in, std::uint32_t width, std::uint32_t height) const {
  const auto counted = pixel_count(rgb_in.size(), width, height, 3);
  if (!counted) return std::unexpected(counted.error());
  const std::size_t pixels = *counted;
  auto input = std::make_shared<Input>();
  input->rgb = std::move(rgb_in);
  const std::vector<std::uint8_t>& rgb = input->rgb;
  input->width = width;
  input->height = height;
  input->gray.resize(pixels);
  for (std::size_t i = 0; i < pixels; ++i)
    input->gray[i] =
        static_cast<std::uint8_t>((rgb[3 * i] * 77u + rgb[3 * i + 1] * 150u + rgb[3 * i + 2] * 29u) >> 8);
  return std::shared_ptr<const Input>(std::move(input));
}

std::expected<std::shared_ptr<const TextEngine::Input>, std::string> TextEngine::prepare_rgba(
    std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) const {
  const auto counted = pixel_count(rgba.size(), width, height, 4);
  if (!counted) return std::unexpected(counted.error());
  const std::size_t pixels = *counted;
  auto input = std::make_shared<Input>();
  input->width = width;
  input->height = height;
  input->gray.resize(pixels);
  bool grey = true;
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = rgba.data() + 4 * i;
    input->gray[i] = static_cast<std::uint8_t>((p[0] * 77u + p[1] * 150u + p[2] * 29u) >> 8);
    grey = grey && p[0] == p[1] && p[1] == p[2];
  }
  if (!grey) {
    input->rgb.resize(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i) std::copy_n(rgba.data() + 4 * i, 3, input->rgb.data() + 3 * i);
  }
  // The RGBA image is freed here, before the engine reads the page.
  std::vector<std::uint8_t>().swap(rgba);
  return std::shared_ptr<const Input>(std::move(input));
}

TextEngine::Pixels TextEngine::input_pixels(const Input& input) {
  if (input.rgb.empty()) return {input.gray, input.width, input.height, 1};
  return {input.rgb, input.width, input.height, 3};
}

namespace {

// Bilinear sample of the three channels of an RGB image, added to acc;
// outside the image reads white. The four neighbours are found once for
// all three channels.
void te_sample_rgb(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t h, float x, float y,
                   float acc[3]) {
  x -= 0.5f;
  y -= 0.5f;
  const float fx = std::floor(x), fy = std::floor(y);
  const auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy);
  const float ax = x - fx, ay = y - fy;
  static constexpr std::uint8_t kWhite[3] = {255, 255, 255};
  const auto at = [&](std::int64_t xx, std::int64_t yy) -> const std::uint8_t* {
    if (xx < 0 || yy < 0 || xx >= w || yy >= h) return kWhite;
    return px.data() + (static_cast<std::size_t>(yy) * w + static_cast<std::size_t>(xx)) * 3;
  };
  const std::uint8_t *p00 = at(ix, iy), *p10 = at(ix + 1, iy), *p01 = at(ix, iy + 1), *p11 = at(ix + 1, iy + 1);
  for (int c = 0; c < 3; ++c)
    acc[c] += (static_cast<float>(p00[c]) * (1 - ax) + static_cast<float>(p10[c]) * ax) * (1 - ay) +
              (static_cast<float>(p01[c]) * (1 - ax) + static_cast<float>(p11[c]) * ax) * ay;
}

// The same for a grey image: the one channel added to all three.
void te_sample_gray(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t h, float x, float y,
                    float acc[3]) {
  x -= 0.5f;
  y -= 0.5f;
  const float fx = std::floor(x), fy = std::floor(y);
  const auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy);
  const float ax = x - fx, ay = y - fy;
  const auto at = [&](std::int64_t xx, std::int64_t yy) -> float {
    if (xx < 0 || yy < 0 || xx >= w || yy >= h) return 255.0f;
    return static_cast<float>(px[static_cast<std::size_t>(yy) * w + static_cast<std::size_t>(xx)]);
  };
  const float v = (at(ix, iy) * (1 - ax) + at(ix + 1, iy) * ax) * (1 - ay) +
                  (at(ix, iy + 1) * (1 - ax) + at(ix + 1, iy + 1) * ax) * ay;
  for (int c = 0; c < 3; ++c) acc[c] += v;
}

// The grey page scaled to sw x sh by area averaging (each output pixel the
// mean of the input pixels it covers, with fractional edges), one pass per axis.
std::vector<std::uint8_t> te_scaled_gray(const TextEngine::Input& in, std::uint32_t sw, std::uint32_t sh) {
  if (sw == in.width && sh == in.height) return in.gray;
  struct Tap {
    std::uint32_t first = 0;
    std::vector<float> weights;
  };
  const auto taps = [](std::uint32_t from, std::uint32_t to) {
    std::vector<Tap> out(to);
    const double step = static_cast<double>(from) / to;
    for (std::uint32_t o = 0; o < to; ++o) {
      const double a = o * step, b = std::min((o + 1) * step, static_cast<double>(from));
      Tap& t = out[o];
      t.first = static_cast<std::uint32_t>(a);
      for (std::uint32_t i = t.first; i < from && i < b; ++i) {
        const double cover = std::min<double>(i + 1, b) - std::max<double>(i, a);
        t.weights.push_back(static_cast<float>(cover / (b - a)));
      }
      if (t.weights.empty()) t.weights.push_back(1.0f);
    }
    return out;
  };
  const std::vector<Tap> tx = taps(in.width, sw), ty = taps(in.height, sh);
  std::vector<float> rows(std::size_t{sw} * in.height);
  for (std::uint32_t y = 0; y < in.height; ++y) {
    const std::uint8_t* src = in.gray.data() + std::size_t{y} * in.width;
    float* dst = rows.data() + std::size_t{y} * sw;
    for (std::uint32_t x = 0; x < sw; ++x) {
      float acc = 0;
      for (std::size_t k = 0; k < tx[x].weights.size(); ++k) acc += tx[x].weights[k] * src[tx[x].first + k];
      dst[x] = acc;
    }
  }
  std::vector<std::uint8_t> out(std::size_t{sw} * sh);
  std::vector<float> acc(sw);
  for (std::uint32_t y = 0; y < sh; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (std::size_t k = 0; k < ty[y].weights.size(); ++k) {
      const float w = ty[y].weights[k];
      const float* src = rows.data() + std::size_t{ty[y].first + k} * sw;
      for (std::uint32_t x = 0; x < sw; ++x) acc[x] += w * src[x];
    }
    for (std::uint32_t x = 0; x < sw; ++x)
      out[std::size_t{y} * sw + x] = static_cast<std::uint8_t>(std::clamp(acc[x] + 0.5f, 0.0f, 255.0f));
  }
  return out;
}


// An upright crop of a rotated rectangle, 48 rows high: its columns and
// which of them hold ink. Its pixels go straight into the recogniser's
// input (TeCropOut).
struct TeCrop {
  std::vector<std::uint8_t> ink;  // one flag a column
  std::uint32_t columns = 0;
};

// Where a crop's pixels go: planes B, G, R of values v / 127.5 - 1, each
// plane `plane` floats after the one before, each row `row` floats after
// the one before (a batch's widest crop: the columns past this crop's own
// are left for the caller).
struct TeCropOut {
  float* values = nullptr;
  std::size_t row = 0;
  std::size_t plane = 0;
};

constexpr std::uint32_t kTeRows = 48;

// One axis of a bilinear sample at v (pixel centres at .5): the pixel
// before it, the weight of the one after, and whether each lies inside
// the image's `size` pixels.
struct TeTap {
  std::int64_t at = 0;
  float weight = 0;
  bool first_in = false, second_in = false;
};

TeTap te_tap(float v, std::uint32_t size) {
  v -= 0.5f;
  const float f = std::floor(v);
  TeTap t;
  t.at = static_cast<std::int64_t>(f);
  t.weight = v - f;
  t.first_in = t.at >= 0 && t.at < size;
  t.second_in = t.at + 1 >= 0 && t.at + 1 < size;
  return t;
}

// te_sample_gray's value at the taps of x and y: outside the image reads white.
float te_tap_gray(const TextEngine::Input& in, const TeTap& x, const TeTap& y) {
  const auto at = [&](std::int64_t xx, bool x_in, std::int64_t yy, bool y_in) -> float {
    if (!x_in || !y_in) return 255.0f;
    return static_cast<float>(in.gray[static_cast<std::size_t>(yy) * in.width + static_cast<std::size_t>(xx)]);
  };
  const float ax = x.weight, ay = y.weight;
  return (at(x.at, x.first_in, y.at, y.first_in) * (1 - ax) + at(x.at + 1, x.second_in, y.at, y.first_in) * ax) *
             (1 - ay) +
         (at(x.at, x.first_in, y.at + 1, y.second_in) * (1 - ax) +
          at(x.at + 1, x.second_in, y.at + 1, y.second_in) * ax) *
             ay;
}

// The columns a rotated rectangle's crop is read as.
std::uint32_t te_crop_columns(const RotatedRect& r, std::uint32_t max_columns) {
  const double ratio = static_cast<double>(r.width) / std::max(r.height, 1.0f);
  return static_cast<std::uint32_t>(std::clamp(std::lround(ratio * kTeRows), 16L, static_cast<long>(max_columns)));
}

// The samples of an upright crop of a grey page, each pixel's value (the
// mean of its k x k bilinear samples) given to put(row, col, value). Where
// every tap of a pixel lies inside the page (nearly all of a crop), its
// samples are read without the tests for the page's edge, from the
// horizontal blends of each page row the crop reads, made once for each
// column tap: neighbouring rows' samples share page rows. The sums are
// te_tap_gray's, in its order, so the values are the same.
template <typename Put>
void te_crop_upright_gray(const TextEngine::Input& in, const std::vector<TeTap>& xs, const std::vector<TeTap>& ys,
                          int k, std::uint32_t cols, const Put& put) {
  const auto inside = [](const TeTap& t) { return t.first_in && t.second_in; };
  const std::size_t taps = xs.size();
  std::vector<std::uint8_t> col_inside(cols);
  for (std::uint32_t col = 0; col < cols; ++col)
    col_inside[col] = std::all_of(xs.begin() + col * k, xs.begin() + (col + 1) * k, inside);
  // The page rows the inside row taps read, and their blends.
  std::int64_t first = std::numeric_limits<std::int64_t>::max(), last = -1;
  for (const TeTap& y : ys)
    if (inside(y)) {
      first = std::min(first, y.at);
      last = std::max(last, y.at + 1);
    }
  thread_local std::vector<float> blends;
  if (last >= first) {
    blends.resize(static_cast<std::size_t>(last - first + 1) * taps);
    for (std::int64_t row = first; row <= last; ++row) {
      const std::uint8_t* line = in.gray.data() + static_cast<std::size_t>(row) * in.width;
      float* out = blends.data() + static_cast<std::size_t>(row - first) * taps;
      for (std::size_t t = 0; t < taps; ++t) {
        if (!inside(xs[t])) continue;
        const float ax = xs[t].weight;
        const std::uint8_t* p = line + static_cast<std::size_t>(xs[t].at);
        out[t] = static_cast<float>(p[0]) * (1 - ax) + static_cast<float>(p[1]) * ax;
      }
    }
  }
  const float n = static_cast<float>(k * k);
  for (std::uint32_t row = 0; row < kTeRows; ++row) {
    const bool row_inside = std::all_of(ys.begin() + row * k, ys.begin() + (row + 1) * k, inside);
    for (std::uint32_t col = 0; col < cols; ++col) {
      float acc = 0;
      if (row_inside && col_inside[col]) {
        for (int j = 0; j < k; ++j) {
          const TeTap& y = ys[row * k + j];
          const float* top = blends.data() + static_cast<std::size_t>(y.at - first) * taps + col * k;
          const float* bottom = top + taps;
          const float ay = y.weight;
          for (int i = 0; i < k; ++i) acc += top[i] * (1 - ay) + bottom[i] * ay;
        }
      } else {
        for (int j = 0; j < k; ++j)
          for (int i = 0; i < k; ++i) acc += te_tap_gray(in, xs[col * k + i], ys[row * k + j]);
      }
      put(row, col, acc / n);
    }
  }
}

TeCrop te_crop(const TextEngine::Input& in, const RotatedRect& r, std::uint32_t max_columns, const TeCropOut& to) {
  TeCrop crop;
  crop.columns = te_crop_columns(r, max_columns);
  const std::uint32_t cols = crop.columns;
  const std::size_t plane = std::size_t{kTeRows} * cols;
  std::vector<std::uint8_t> gray(plane);
  const float sx = r.width / static_cast<float>(cols), sy = r.height / static_cast<float>(kTeRows);
  const int k = std::clamp(static_cast<int>(std::ceil(std::max(sx, sy))), 1, 3);
  const float vx = -r.uy, vy = r.ux;
  const float ox = r.cx - r.ux * r.width / 2 - vx * r.height / 2;
  const float oy = r.cy - r.uy * r.width / 2 - vy * r.height / 2;
  const float n = static_cast<float>(k * k);
  const auto put = [&](std::uint32_t row, std::uint32_t col, float red, float green, float blue) {
    float* at = to.values + row * to.row + col;
    at[0] = blue / 127.5f - 1.0f;
    at[to.plane] = green / 127.5f - 1.0f;
    at[2 * to.plane] = red / 127.5f - 1.0f;
    gray[std::size_t{row} * cols + col] =
        static_cast<std::uint8_t>(std::clamp(0.299f * red + 0.587f * green + 0.114f * blue, 0.0f, 255.0f));
  };
  // The same for a grey value: its one scaled value in all three planes.
  const auto put_gray = [&](std::uint32_t row, std::uint32_t col, float v) {
    float* at = to.values + row * to.row + col;
    const float scaled = v / 127.5f - 1.0f;
    at[0] = scaled;
    at[to.plane] = scaled;
    at[2 * to.plane] = scaled;
    gray[std::size_t{row} * cols + col] =
        static_cast<std::uint8_t>(std::clamp(0.299f * v + 0.587f * v + 0.114f * v, 0.0f, 255.0f));
  };
  if (in.rgb.empty() && r.ux == 1.0f && r.uy == 0.0f) {
    // Upright on a grey page: a sample's column follows from its x alone
    // and its row from its y alone, so each axis's taps are found once
    // (the sums of te_sample_gray, in its order, for the same values).
    std::vector<TeTap> xs(std::size_t{cols} * static_cast<std::size_t>(k));
    std::vector<TeTap> ys(std::size_t{kTeRows} * static_cast<std::size_t>(k));
    for (std::uint32_t col = 0; col < cols; ++col)
      for (int i = 0; i < k; ++i) xs[col * k + i] = te_tap(ox + (col + (i + 0.5f) / k) * sx, in.width);
    for (std::uint32_t row = 0; row < kTeRows; ++row)
      for (int j = 0; j < k; ++j) ys[row * k + j] = te_tap(oy + (row + (j + 0.5f) / k) * sy, in.height);
    te_crop_upright_gray(in, xs, ys, k, cols, put_gray);
  } else {
    for (std::uint32_t row = 0; row < kTeRows; ++row) {
      for (std::uint32_t col = 0; col < cols; ++col) {
        float acc[3] = {0, 0, 0};
        for (int j = 0; j < k; ++j) {
          for (int i = 0; i < k; ++i) {
            const float a = (col + (i + 0.5f) / k) * sx, b = (row + (j + 0.5f) / k) * sy;
            const float px = ox + r.ux * a + vx * b, py = oy + r.uy * a + vy * b;
            if (in.rgb.empty()) {
              te_sample_gray(in.gray, in.width, in.height, px, py, acc);
            } else {
              te_sample_rgb(in.rgb, in.width, in.height, px, py, acc);
            }
          }
        }
        put(row, col, acc[0] / n, acc[1] / n, acc[2] / n);
      }
    }
  }
  // Ink: darker than halfway between the crop's darkest and lightest grey,
  // looked for in the middle rows (neighbouring lines reach into the edges).
  std::uint8_t lo = 255, hi = 0;
  for (std::uint8_t g : gray) {
    lo = std::min(lo, g);
    hi = std::max(hi, g);
  }
  crop.ink.assign(cols, 0);
  if (hi - lo >= 40) {
    const int threshold = (lo + hi) / 2;
    for (std::uint32_t row = 6; row < kTeRows - 6; ++row)
      for (std::uint32_t col = 0; col < cols; ++col)
        if (gray[std::size_t{row} * cols + col] < threshold) crop.ink[col] = 1;
  }
  return crop;
}

// The page rectangle (integers, end exclusive) of crop columns a..b of a
// rotated rectangle read as `columns` columns.
TextChar te_char_rect(const RotatedRect& r, std::uint32_t columns, float a, float b, char32_t ch) {
  const float scale = r.width / static_cast<float>(columns);
  const float vx = -r.uy, vy = r.ux;
  const float ox = r.cx - r.ux * r.width / 2 - vx * r.height / 2;
  const float oy = r.cy - r.uy * r.width / 2 - vy * r.height / 2;
  float x0 = std::numeric_limits<float>::max(), y0 = x0, x1 = std::numeric_limits<float>::lowest(), y1 = x1;
  for (float along : {a * scale, b * scale}) {
    for (float across : {0.0f, r.height}) {
      const float px = ox + r.ux * along + vx * across, py = oy + r.uy * along + vy * across;
      x0 = std::min(x0, px);
      y0 = std::min(y0, py);
      x1 = std::max(x1, px);
      y1 = std::max(y1, py);
    }
  }
  TextChar c;
  c.ch = ch;
  c.left = static_cast<std::int32_t>(std::floor(x0));
  c.top = static_cast<std::int32_t>(std::floor(y0));
  c.right = std::max(static_cast<std::int32_t>(std::ceil(x1)), c.left + 1);
  c.bottom = std::max(static_cast<std::int32_t>(std::ceil(y1)), c.top + 1);
  return c;
}

}  // namespace

namespace {

std::atomic<unsigned> g_te_engine_threads{0};

std::size_t te_workers(const TextEngineSettings& s) {
  if (s.recognize_threads) return s.recognize_threads;
  return engine_threads();
}

// Runs task(0..count-1) on up to `workers` threads; the first failure stops
// the tasks not yet started and is the answer.
std::expected<void, std::string> te_parallel(
    std::size_t count, std::size_t workers,
    const std::function<std::optional<std::string>(std::size_t)>& task) {
  std::atomic<std::size_t> next{0};
  std::mutex failure_lock;
  std::optional<std::string> failure;
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) {
      if (auto e = task(i)) {
        std::lock_guard lock(failure_lock);
        if (!failure) failure = std::move(e);
        next = count;
        return;
      }
    }
  };
  workers = std::min(workers, count);
  if (workers <= 1) {
    work();
  } else {
    std::vector<std::thread> pool;
    pool.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) pool.emplace_back(work);
    for (auto& t : pool) t.join();
  }
  if (failure) return std::unexpected(*failure);
  return {};
}

// The buffers a thread reads the detector's tiles of a page with.
struct TeTileBuffers {
  std::vector<float> input;
  std::vector<Tensor> outputs;
};

TeTileBuffers& te_tile_buffers() {
  thread_local TeTileBuffers buffers;
  return buffers;
}

// A model's arena, grown by the runs of a page, given back once the page
// is read: a run on a small white input of `rows` x `columns` that asks for
// it, whose outcome does not matter. The next page grows it again in a few
// runs.
void te_release_run_memory(const Model& model, std::int64_t rows, std::int64_t columns) {
  if (!model.can_release_memory()) return;
  const std::int64_t shape[] = {1, 3, rows, columns};
  const std::vector<float> white(static_cast<std::size_t>(3 * rows * columns), 1.0f);
  (void)model.run(white, shape, RunMemory::Release);
}

}  // namespace

std::expected<std::vector<RotatedRect>, std::string> TextEngine::detect_words(const Input& input) const {
  const TextEngineSettings& s = impl_->settings;
  const float longer = static_cast<float>(std::max(input.width, input.height));
  const float scale = std::min(1.0f, static_cast<float>(s.detect_max_side) / longer);
  const auto sw = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(input.width * scale)));
  const auto sh = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(input.height * scale)));
  // The detector reads the grey page: text found by its contrast, whatever its colour.
  const std::vector<std::uint8_t> scaled = te_scaled_gray(input, sw, sh);
  const std::uint32_t pw = (sw + 31) / 32 * 32, ph = (sh + 31) / 32 * 32;
  const auto [tw, columns] = detect_windows(pw, s.detect_tile, s.detect_overlap);
  const auto [th, rows] = detect_windows(ph, s.detect_rows, s.detect_overlap);
  std::vector<std::pair<DetectWindow, DetectWindow>> tiles;
  for (const DetectWindow& row : rows)
    for (const DetectWindow& column : columns) tiles.emplace_back(column, row);
  // A tile's tensors are large: the arena keeps them from one tile of the
  // page to the next, which are all of one size, and gives them back once
  // the page's tiles are read rather than hold them for the rest of the
  // process (given back after every tile, each one faulted its pages in
  // again: 650,000 page faults on a 10-page scan against 290,000, and a
  // quarter of the detector's processor time, for the same peak).
  const RunMemory memory = tiles.size() > 1 ? RunMemory::Keep : RunMemory::Release;
  std::vector<float> map(std::size_t{sw} * sh, 0.0f);
  // The detector's input value of each grey level in each channel, and of
  // the white outside the page.
  static constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
  static constexpr float kStd[3] = {0.229f, 0.224f, 0.225f};
  std::array<std::array<float, 256>, 3> level{};
  std::array<float, 3> white{};
  for (int c = 0; c < 3; ++c) {
    for (int g = 0; g < 256; ++g) level[c][g] = (static_cast<float>(g) / 255.0f - kMean[c]) / kStd[c];
    white[c] = (1.0f - kMean[c]) / kStd[c];
  }
  auto ran = te_parallel(tiles.size(), te_workers(s), [&](std::size_t i) -> std::optional<std::string> {
    const auto& [column, row] = tiles[i];
    const std::uint32_t tx = column.start, ty = row.start;
    const std::size_t plane = std::size_t{tw} * th;
    // One input and one set of outputs a thread, reused from tile to tile
    // (each tile's would otherwise be mapped and faulted in afresh).
    std::vector<float>& tensor = te_tile_buffers().input;
    std::vector<Tensor>& outputs = te_tile_buffers().outputs;
    tensor.resize(3 * plane);
    for (std::uint32_t y = 0; y < th; ++y) {
      for (std::uint32_t x = 0; x < tw; ++x) {
        const std::uint32_t gx = tx + x, gy = ty + y;
        const std::size_t o = std::size_t{y} * tw + x;
        if (gx < sw && gy < sh) {
          const std::uint8_t g = scaled[std::size_t{gy} * sw + gx];
          for (int c = 0; c < 3; ++c) tensor[c * plane + o] = level[c][g];
        } else {
          for (int c = 0; c < 3; ++c) tensor[c * plane + o] = white[c];
        }
      }
    }
    const std::int64_t shape[] = {1, 3, th, tw};
    if (auto ran = impl_->detection->run_into(tensor, shape, outputs, memory); !ran) return ran.error();
    if (outputs.empty() || outputs.front().type != ElementType::Float)
      return std::string("the detection model gave no probability map");
    const Tensor& out = outputs.front();
    if (out.shape.size() != 4 || out.shape[2] != th || out.shape[3] != tw || out.values.size() < plane)
      return std::string("the detection map has an unexpected shape");
    // Each tile writes the part of the map it owns, which no other tile writes.
    for (std::uint32_t y = row.own_from; y < std::min(row.own_to, sh); ++y) {
      float* line = map.data() + std::size_t{y} * sw;
      const float* from = out.values.data() + std::size_t{y - ty} * tw;
      for (std::uint32_t x = column.own_from; x < std::min(column.own_to, sw); ++x) line[x] = from[x - tx];
    }
    return std::nullopt;
  });
  // The calling thread's buffers go with the page (those of the other
  // threads went when they ended).
  te_tile_buffers() = TeTileBuffers{};
  if (memory == RunMemory::Keep) te_release_run_memory(*impl_->detection, 32, 32);
  if (!ran) return std::unexpected(ran.error());
  std::vector<RotatedRect> rects = map_rects(map, sw, sh, s);
  const float back = 1.0f / scale;
  for (RotatedRect& r : rects) {
    r.cx *= back;
    r.cy *= back;
    r.width *= back;
    r.height *= back;
  }
  // At the detector's scale, narrow gutters between columns close up.
  return split_at_gutters(rects, input.gray, input.width, input.height);
}

std::vector<std::vector<RotatedRect>> TextEngine::find_text_lines(
    const Input& input, const std::vector<RotatedRect>& words) const {
  (void)input;
  return group_lines(words);
}

namespace {

// One line piece read by the recogniser: its characters (with the spaces
// the gaps between them call for) and what places them in the crop.
struct TePieceRead {
  bool read = false;
  std::vector<StepChar> chars;
  float step_width = 0;
  std::vector<std::uint8_t> ink;
  std::uint32_t columns = 0;
};

// Appends one read piece of a line to the line: its characters (spaces
// trimmed at its ends and in runs), each with its rectangle on the page,
// after a space over the gap from the line's previous piece.
void te_append_piece(TextLine& line, const RotatedRect& piece, const TePieceRead& r) {
  const auto centre_of = [&](const StepChar& c) {
    return (static_cast<float>(c.first + c.last) + 1.0f) / 2.0f * r.step_width;
  };
  // Trim spaces at either end and runs of them.
  std::vector<StepChar> kept;
  for (const auto& c : r.chars) {
    if (c.ch == U' ' && (kept.empty() || kept.back().ch == U' ')) continue;
    kept.push_back(c);
  }
  while (!kept.empty() && kept.back().ch == U' ') kept.pop_back();
  if (kept.empty()) return;
  std::vector<float> centres;
  for (const auto& c : kept) centres.push_back(centre_of(c));
  // The usual distance between neighbouring characters, for the outer
  // edges of a word's first and last character.
  std::vector<float> pitches;
  for (std::size_t i = 1; i < kept.size(); ++i)
    if (kept[i].ch != U' ' && kept[i - 1].ch != U' ') pitches.push_back(centres[i] - centres[i - 1]);
  const float pitch = pitches.empty() ? 0.5f * kTeRows : std::max(te_median(pitches), 4.0f);
  const auto inked = [&](float from, float to, bool forward) {
    // The first (or last) inked column in [from, to), else the bound itself.
    const auto lo = static_cast<std::ptrdiff_t>(std::max(from, 0.0f));
    const auto hi =
        std::min(static_cast<std::ptrdiff_t>(std::ceil(to)), static_cast<std::ptrdiff_t>(r.columns));
    if (forward) {
      for (std::ptrdiff_t c = lo; c < hi; ++c)
        if (r.ink[static_cast<std::size_t>(c)]) return static_cast<float>(c);
      return from;
    }
    for (std::ptrdiff_t c = hi - 1; c >= lo; --c)
      if (r.ink[static_cast<std::size_t>(c)]) return static_cast<float>(c + 1);
    return to;
  };
  if (!line.chars.empty()) {
    // A space between two pieces of one line, over the gap between them.
    const TextChar& prev = line.chars.back();
    const TextChar first = te_char_rect(piece, r.columns, 0, 1, U' ');
    TextChar gap{U' ', prev.right, std::min(prev.top, first.top), std::max(first.left, prev.right + 1),
                 std::max(prev.bottom, first.bottom)};
    line.chars.push_back(gap);
  }
  std::vector<std::pair<float, float>> spans(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].ch == U' ') continue;
    const bool starts = i == 0 || kept[i - 1].ch == U' ';
    const bool ends = i + 1 == kept.size() || kept[i + 1].ch == U' ';
    float a = starts ? centres[i] - 0.5f * pitch : (centres[i - 1] + centres[i]) / 2;
    float b = ends ? centres[i] + 0.5f * pitch : (centres[i] + centres[i + 1]) / 2;
    if (starts) a = inked(std::max(a - 0.5f * pitch, 0.0f), centres[i], true);
    if (ends) b = inked(centres[i], std::min(b + 0.5f * pitch, static_cast<float>(r.columns)), false);
    spans[i] = {std::max(a, 0.0f), std::min(std::max(b, a + 1), static_cast<float>(r.columns))};
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].ch == U' ') {
      const float a = i > 0 ? spans[i - 1].second : 0.0f;
      const float b = i + 1 < kept.size() ? spans[i + 1].first : a + 1;
      line.chars.push_back(te_char_rect(piece, r.columns, a, std::max(b, a + 1), U' '));
    } else {
      line.chars.push_back(te_char_rect(piece, r.columns, spans[i].first, spans[i].second, kept[i].ch));
      line.chars.back().probability = kept[i].probability;
      line.chars.back().margin = letter_margin(kept[i]);
    }
  }
}

}  // namespace

std::expected<std::vector<std::optional<TextLine>>, std::string> TextEngine::recognize_text_lines(
    const Input& input, const std::vector<std::vector<RotatedRect>>& lines) const {
  const TextEngineSettings& s = impl_->settings;
  const std::size_t classes = impl_->alphabet.size() + 1;

  // Every piece of every line is read on its own, several at a time.
  std::vector<std::pair<std::size_t, std::size_t>> jobs;
  for (std::size_t l = 0; l < lines.size(); ++l)
    for (std::size_t p = 0; p < lines[l].size(); ++p) jobs.emplace_back(l, p);
  std::vector<TePieceRead> reads(jobs.size());
  // Pieces of similar width are read in one run, padded with white to the
  // widest of them.
  std::vector<TeCrop> crops(jobs.size());
  std::vector<std::size_t> by_width;
  // Each piece is read at its text's height (fit_text_height), and placed
  // on the page by its own rectangle, of the same width and ends.
  std::vector<RotatedRect> fitted(jobs.size());
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    const RotatedRect& piece = lines[jobs[j].first][jobs[j].second];
    if (!(piece.width >= 2) || !(piece.height >= 2)) continue;
    fitted[j] = fit_text_height(piece, input.gray, input.width, input.height);
    by_width.push_back(j);
  }
  const auto columns_of = [&](std::size_t j) { return te_crop_columns(fitted[j], s.max_line_columns); };
  std::stable_sort(by_width.begin(), by_width.end(),
                   [&](std::size_t a, std::size_t b) { return columns_of(a) < columns_of(b); });
  std::vector<std::vector<std::size_t>> batches;
  for (std::size_t j : by_width) {
    if (batches.empty() || batches.back().size() >= std::max<std::uint32_t>(s.recognize_batch, 1) ||
        static_cast<double>(columns_of(j)) > 1.2 * static_cast<double>(columns_of(batches.back().front())))
      batches.emplace_back();
    batches.back().push_back(j);
  }
  // The widest batches are taken first: on several threads the last ones
  // to start are then short, and no thread is left alone with a long line.
  auto ran = te_parallel(batches.size(), te_workers(s), [&](std::size_t b) -> std::optional<std::string> {
    {
      const std::vector<std::size_t>& batch = batches[batches.size() - 1 - b];
      std::uint32_t widest = 0;
      for (std::size_t j : batch) widest = std::max(widest, columns_of(j));
      const std::size_t plane = std::size_t{kTeRows} * widest;
      // One input and one set of outputs a thread, reused from line to line.
      // Each crop is sampled straight into its place in the input; only the
      // columns past a narrower crop's own are padded with white.
      thread_local std::vector<float> tensor;
      thread_local std::vector<Tensor> outputs_kept;
      tensor.resize(batch.size() * 3 * plane);
      for (std::size_t i = 0; i < batch.size(); ++i) {
        const std::size_t j = batch[i];
        float* values = tensor.data() + i * 3 * plane;
        crops[j] = te_crop(input, fitted[j], s.max_line_columns,
                           TeCropOut{values, widest, plane});
        if (crops[j].columns < widest)
          for (std::size_t row = 0; row < 3 * kTeRows; ++row)
            std::fill(values + row * widest + crops[j].columns, values + (row + 1) * widest, 1.0f);
      }
      const std::int64_t shape[] = {static_cast<std::int64_t>(batch.size()), 3, kTeRows, widest};
      if (auto ran = impl_->recognition->run_into(tensor, shape, outputs_kept); !ran) return ran.error();
      const std::vector<Tensor>* outputs = &outputs_kept;
      if (outputs->empty()) return std::nullopt;
      const Tensor& t = outputs->front();
      if (t.type != ElementType::Float || t.shape.size() < 3 ||
          t.shape[0] != static_cast<std::int64_t>(batch.size()) || t.shape[1] <= 0 ||
          static_cast<std::size_t>(t.shape[2]) != classes)
        return std::nullopt;
      const auto steps = static_cast<std::size_t>(t.shape[1]);
      if (t.values.size() < batch.size() * steps * classes) return std::nullopt;
      for (std::size_t i = 0; i < batch.size(); ++i) {
        TeCrop& crop = crops[batch[i]];
        TePieceRead& r = reads[batch[i]];
        r.read = true;
        r.columns = crop.columns;
        r.step_width = static_cast<float>(widest) / static_cast<float>(steps);
        const std::span<const float> scores(t.values.data() + i * steps * classes, steps * classes);
        std::vector<StepChar> chars;
        std::vector<float> centres;
        for (const StepChar& c : decode_steps(scores, steps, classes, impl_->alphabet)) {
          const float centre = (static_cast<float>(c.first + c.last) + 1.0f) / 2.0f * r.step_width;
          if (centre >= static_cast<float>(crop.columns)) continue;  // read in the padding
          chars.push_back(c);
          centres.push_back(centre);
        }
        // Word gaps are measured in the crop's own columns: at the text's
        // height where the piece was refitted.
        r.chars = add_gap_spaces(chars, centres, crop.ink, s.space_gap * kTeRows);
        r.ink = std::move(crop.ink);
        crop = TeCrop{};
      }
    }
    return std::nullopt;
  });
  if (!ran) return std::unexpected(ran.error());
  te_release_run_memory(*impl_->recognition, kTeRows, 16);

  std::vector<std::optional<TextLine>> out;
  out.reserve(lines.size());
  std::size_t job = 0;
  for (const auto& pieces : lines) {
    TextLine line;
    bool read_any = false;
    for (const RotatedRect& piece : pieces) {
      TePieceRead& r = reads[job++];
      if (!r.read) continue;
      read_any = true;
      te_append_piece(line, piece, r);
    }
    if (read_any)
      out.emplace_back(std::move(line));
    else
      out.emplace_back(std::nullopt);
  }
  return out;
}

void set_engine_threads(unsigned threads) { g_te_engine_threads.store(threads); }

unsigned engine_threads() {
  if (const unsigned chosen = g_te_engine_threads.load()) return chosen;
  // The processors this process may run on (taskset, a container's share),
  // not every core of the machine: more readers than processors only hold
  // more crops and runs in memory at once, for no speed.
  unsigned processors = std::thread::hardware_concurrency();
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) processors = static_cast<unsigned>(CPU_COUNT(&allowed));
  return std::min(std::max(1u, processors), 8u);
}

}  // namespace vexa::ocr
