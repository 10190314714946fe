#include "ocr/text_engine.hpp"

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

struct TeLine {
  std::vector<RotatedRect> pieces;
  TeExtent box;
};

float te_median(std::vector<float> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Splits lines into columns at wide vertical gaps and into blocks at tall
// horizontal gaps, recursively, and appends them in reading order.
void te_order_lines(std::vector<TeLine>& lines, std::vector<std::size_t> ids, float line_height, int depth,
                    std::vector<std::size_t>& out) {
  const auto split = [&](bool vertical, float min_gap) -> std::vector<std::vector<std::size_t>> {
    std::sort(ids.begin(), ids.end(), [&](std::size_t a, std::size_t b) {
      return vertical ? lines[a].box.x0 < lines[b].box.x0 : lines[a].box.y0 < lines[b].box.y0;
    });
    std::vector<std::vector<std::size_t>> groups;
    float reach = std::numeric_limits<float>::lowest();
    for (std::size_t id : ids) {
      const TeExtent& e = lines[id].box;
      const float lo = vertical ? e.x0 : e.y0, hi = vertical ? e.x1 : e.y1;
      if (groups.empty() || lo - reach >= min_gap) groups.emplace_back();
      groups.back().push_back(id);
      reach = std::max(reach, hi);
    }
    return groups;
  };
  if (ids.size() > 1 && depth < 12) {
    auto columns = split(true, 1.5f * line_height);
    if (columns.size() > 1) {
      for (auto& c : columns) te_order_lines(lines, std::move(c), line_height, depth + 1, out);
      return;
    }
    auto blocks = split(false, 0.5f * line_height);
    if (blocks.size() > 1) {
      for (auto& b : blocks) te_order_lines(lines, std::move(b), line_height, depth + 1, out);
      return;
    }
  }
  std::sort(ids.begin(), ids.end(), [&](std::size_t a, std::size_t b) {
    const TeExtent &ea = lines[a].box, &eb = lines[b].box;
    const float ca = (ea.y0 + ea.y1) / 2, cb = (eb.y0 + eb.y1) / 2;
    if (std::abs(ca - cb) > 0.3f * line_height) return ca < cb;
    return ea.x0 < eb.x0;
  });
  out.insert(out.end(), ids.begin(), ids.end());
}

}  // namespace

std::vector<std::vector<RotatedRect>> group_lines(const std::vector<RotatedRect>& rects) {
  std::vector<std::size_t> order(rects.size());
  std::iota(order.begin(), order.end(), 0);
  std::vector<TeExtent> extents;
  extents.reserve(rects.size());
  for (const auto& r : rects) extents.push_back(te_extent(r));
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return extents[a].x0 < extents[b].x0; });
  std::vector<TeLine> lines;
  std::vector<std::size_t> last;  // the index of each line's rightmost piece
  for (std::size_t i : order) {
    const RotatedRect& b = rects[i];
    const TeExtent& eb = extents[i];
    std::size_t pick = lines.size();
    float pick_dy = std::numeric_limits<float>::max();
    for (std::size_t l = 0; l < lines.size(); ++l) {
      const RotatedRect& a = rects[last[l]];
      const TeExtent& ea = extents[last[l]];
      const float hmin = std::min(a.height, b.height), hmax = std::max(a.height, b.height);
      if (hmin <= 0 || hmax > 1.6f * hmin) continue;
      if (ea.x1 > eb.x0 + 0.3f * hmin) continue;  // not to the right of the line's end
      if (eb.x0 - ea.x1 > 2.0f * hmax) continue;  // too far: another column
      const float slope = a.ux > 0 ? a.uy / a.ux : 0;
      const float dy = std::abs(b.cy - (a.cy + (b.cx - a.cx) * slope));
      if (dy > 0.4f * hmin || dy >= pick_dy) continue;
      pick = l;
      pick_dy = dy;
    }
    if (pick == lines.size()) {
      lines.push_back({{b}, eb});
      last.push_back(i);
    } else {
      TeLine& line = lines[pick];
      line.pieces.push_back(b);
      line.box = {std::min(line.box.x0, eb.x0), std::min(line.box.y0, eb.y0), std::max(line.box.x1, eb.x1),
                  std::max(line.box.y1, eb.y1)};
      last[pick] = i;
    }
  }
  std::vector<float> heights;
  for (const auto& r : rects) heights.push_back(r.height);
  const float line_height = std::max(te_median(heights), 1.0f);
  std::vector<std::size_t> ids(lines.size()), ordered;
  std::iota(ids.begin(), ids.end(), 0);
  te_order_lines(lines, std::move(ids), line_height, 0, ordered);
  std::vector<std::vector<RotatedRect>> out;
  out.reserve(lines.size());
  for (std::size_t id : ordered) out.push_back(std::move(lines[id].pieces));
  return out;
}

std::vector<StepChar> decode_steps(std::span<const float> scores, std::size_t steps, std::size_t classes,
                                   const std::vector<std::string>& alphabet) {
  std::vector<StepChar> chars;
  if (classes == 0 || scores.size() < steps * classes) return chars;
  std::size_t previous = 0, run_begin = 0;
  for (std::size_t t = 0; t < steps; ++t) {
    const float* row = scores.data() + t * classes;
    const std::size_t best = static_cast<std::size_t>(std::max_element(row, row + classes) - row);
    if (best != 0 && best == previous) {
      for (std::size_t k = run_begin; k < chars.size(); ++k) chars[k].last = t;
      continue;
    }
    previous = best;
    run_begin = chars.size();
    if (best == 0 || best > alphabet.size()) continue;
    for (char32_t c : utf8_to_scalars(alphabet[best - 1])) chars.push_back({c, t, t});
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

}  // namespace text_engine_steps

using namespace text_engine_steps;

struct TextEngine::Input {
  std::vector<std::uint8_t> rgb;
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
  s.detect_overlap = std::min(s.detect_overlap / 32 * 32, s.detect_tile / 2);
  s.max_line_columns = std::max<std::uint32_t>(s.max_line_columns, 16);
  auto impl =
      std::make_unique<Impl>(Impl{std::move(detection), std::move(recognition), std::move(alphabet), s});
  return std::make_shared<TextEngine>(std::move(impl));
}

std::expected<std::shared_ptr<const TextEngine::Input>, std::string> TextEngine::prepare_input(
    const std::vector<std::uint8_t>& rgb, std::uint32_t width, std::uint32_t height) const {
  if (width == 0 || height == 0) return std::unexpected(std::string("the image is empty"));
  const std::size_t pixels = std::size_t{width} * height;
  if (rgb.size() != pixels * 3)
    return std::unexpected(fmt::format("the image holds {} bytes, expected {}", rgb.size(), pixels * 3));
  auto input = std::make_shared<Input>();
  input->rgb = rgb;
  input->width = width;
  input->height = height;
  input->gray.resize(pixels);
  for (std::size_t i = 0; i < pixels; ++i)
    input->gray[i] =
        static_cast<std::uint8_t>((rgb[3 * i] * 77u + rgb[3 * i + 1] * 150u + rgb[3 * i + 2] * 29u) >> 8);
  return std::shared_ptr<const Input>(std::move(input));
}

namespace {

// Bilinear sample of one channel (c of 3, or the grey plane when planes is 1);
// outside the image reads white.
float te_sample(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t h, int planes, int c,
                float x, float y) {
  x -= 0.5f;
  y -= 0.5f;
  const float fx = std::floor(x), fy = std::floor(y);
  const auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy);
  const float ax = x - fx, ay = y - fy;
  const auto at = [&](std::int64_t xx, std::int64_t yy) -> float {
    if (xx < 0 || yy < 0 || xx >= w || yy >= h) return 255.0f;
    return px[(static_cast<std::size_t>(yy) * w + static_cast<std::size_t>(xx)) * planes + c];
  };
  return (at(ix, iy) * (1 - ax) + at(ix + 1, iy) * ax) * (1 - ay) +
         (at(ix, iy + 1) * (1 - ax) + at(ix + 1, iy + 1) * ax) * ay;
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

std::vector<std::uint32_t> te_tile_starts(std::uint32_t size, std::uint32_t tile, std::uint32_t overlap) {
  if (size <= tile) return {0};
  std::vector<std::uint32_t> starts;
  const std::uint32_t stride = tile - overlap;
  for (std::uint32_t s = 0;; s += stride) {
    if (s + tile >= size) {
      starts.push_back(size - tile);
      break;
    }
    starts.push_back(s);
  }
  return starts;
}

// An upright crop of a rotated rectangle, 48 rows high.
struct TeCrop {
  std::vector<float> tensor;      // planes B, G, R, values v / 127.5 - 1
  std::vector<std::uint8_t> ink;  // one flag a column
  std::uint32_t columns = 0;
};

constexpr std::uint32_t kTeRows = 48;

TeCrop te_crop(const TextEngine::Input& in, const RotatedRect& r, std::uint32_t max_columns, float squeeze) {
  TeCrop crop;
  const double ratio = static_cast<double>(r.width) / std::max(r.height, 1.0f) * squeeze;
  crop.columns = static_cast<std::uint32_t>(
      std::clamp(std::lround(ratio * kTeRows), 16L, static_cast<long>(max_columns)));
  const std::uint32_t cols = crop.columns;
  const std::size_t plane = std::size_t{kTeRows} * cols;
  crop.tensor.assign(3 * plane, 0.0f);
  std::vector<std::uint8_t> gray(plane);
  const float sx = r.width / static_cast<float>(cols), sy = r.height / static_cast<float>(kTeRows);
  const int k = std::clamp(static_cast<int>(std::ceil(std::max(sx, sy))), 1, 3);
  const float vx = -r.uy, vy = r.ux;
  const float ox = r.cx - r.ux * r.width / 2 - vx * r.height / 2;
  const float oy = r.cy - r.uy * r.width / 2 - vy * r.height / 2;
  for (std::uint32_t row = 0; row < kTeRows; ++row) {
    for (std::uint32_t col = 0; col < cols; ++col) {
      float acc[3] = {0, 0, 0};
      for (int j = 0; j < k; ++j) {
        for (int i = 0; i < k; ++i) {
          const float a = (col + (i + 0.5f) / k) * sx, b = (row + (j + 0.5f) / k) * sy;
          const float px = ox + r.ux * a + vx * b, py = oy + r.uy * a + vy * b;
          for (int c = 0; c < 3; ++c) acc[c] += te_sample(in.rgb, in.width, in.height, 3, c, px, py);
        }
      }
      const std::size_t o = std::size_t{row} * cols + col;
      const float n = static_cast<float>(k * k);
      const float red = acc[0] / n, green = acc[1] / n, blue = acc[2] / n;
      crop.tensor[o] = blue / 127.5f - 1.0f;
      crop.tensor[plane + o] = green / 127.5f - 1.0f;
      crop.tensor[2 * plane + o] = red / 127.5f - 1.0f;
      gray[o] =
          static_cast<std::uint8_t>(std::clamp(0.299f * red + 0.587f * green + 0.114f * blue, 0.0f, 255.0f));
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

std::size_t te_workers(const TextEngineSettings& s) {
  if (s.recognize_threads) return s.recognize_threads;
  return std::min(std::max(1u, std::thread::hardware_concurrency()), 4u);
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
  const std::uint32_t tw = std::min(pw, s.detect_tile), th = std::min(ph, s.detect_tile);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> tiles;
  for (std::uint32_t ty : te_tile_starts(ph, th, s.detect_overlap))
    for (std::uint32_t tx : te_tile_starts(pw, tw, s.detect_overlap)) tiles.emplace_back(tx, ty);
  std::vector<float> map(std::size_t{sw} * sh, 0.0f);
  std::mutex map_lock;
  auto ran = te_parallel(tiles.size(), te_workers(s), [&](std::size_t i) -> std::optional<std::string> {
    static constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
    static constexpr float kStd[3] = {0.229f, 0.224f, 0.225f};
    const auto [tx, ty] = tiles[i];
    const std::size_t plane = std::size_t{tw} * th;
    std::vector<float> tensor(3 * plane);
    for (std::uint32_t y = 0; y < th; ++y) {
      for (std::uint32_t x = 0; x < tw; ++x) {
        const std::uint32_t gx = tx + x, gy = ty + y;
        const std::size_t o = std::size_t{y} * tw + x;
        const float v = (gx < sw && gy < sh) ? scaled[std::size_t{gy} * sw + gx] / 255.0f : 1.0f;
        for (int c = 0; c < 3; ++c) tensor[c * plane + o] = (v - kMean[c]) / kStd[c];
      }
    }
    const std::int64_t shape[] = {1, 3, th, tw};
    auto outputs = impl_->detection->run(tensor, shape);
    if (!outputs) return outputs.error();
    if (outputs->empty() || outputs->front().type != ElementType::Float)
      return std::string("the detection model gave no probability map");
    const Tensor& out = outputs->front();
    if (out.shape.size() != 4 || out.shape[2] != th || out.shape[3] != tw || out.values.size() < plane)
      return std::string("the detection map has an unexpected shape");
    std::lock_guard lock(map_lock);
    for (std::uint32_t y = 0; y < th && ty + y < sh; ++y) {
      float* row = map.data() + std::size_t{ty + y} * sw;
      for (std::uint32_t x = 0; x < tw && tx + x < sw; ++x)
        row[tx + x] = std::max(row[tx + x], out.values[std::size_t{y} * tw + x]);
    }
    return std::nullopt;
  });
  if (!ran) return std::unexpected(ran.error());
  std::vector<RotatedRect> rects = map_rects(map, sw, sh, s);
  const float back = 1.0f / scale;
  for (RotatedRect& r : rects) {
    r.cx *= back;
    r.cy *= back;
    r.width *= back;
    r.height *= back;
  }
  return rects;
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
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    const RotatedRect& piece = lines[jobs[j].first][jobs[j].second];
    if (!(piece.width >= 2) || !(piece.height >= 2)) continue;
    by_width.push_back(j);
  }
  const auto columns_of = [&](std::size_t j) {
    const RotatedRect& piece = lines[jobs[j].first][jobs[j].second];
    const double ratio = static_cast<double>(piece.width) / std::max(piece.height, 1.0f) * s.line_squeeze;
    return std::clamp<long>(std::lround(ratio * kTeRows), 16L, static_cast<long>(s.max_line_columns));
  };
  std::stable_sort(by_width.begin(), by_width.end(),
                   [&](std::size_t a, std::size_t b) { return columns_of(a) < columns_of(b); });
  std::vector<std::vector<std::size_t>> batches;
  for (std::size_t j : by_width) {
    if (batches.empty() || batches.back().size() >= std::max<std::uint32_t>(s.recognize_batch, 1) ||
        static_cast<double>(columns_of(j)) > 1.2 * static_cast<double>(columns_of(batches.back().front())))
      batches.emplace_back();
    batches.back().push_back(j);
  }
  auto ran = te_parallel(batches.size(), te_workers(s), [&](std::size_t b) -> std::optional<std::string> {
    {
      const std::vector<std::size_t>& batch = batches[b];
      std::uint32_t widest = 0;
      for (std::size_t j : batch) {
        crops[j] = te_crop(input, lines[jobs[j].first][jobs[j].second], s.max_line_columns, s.line_squeeze);
        widest = std::max(widest, crops[j].columns);
      }
      const std::size_t plane = std::size_t{kTeRows} * widest;
      std::vector<float> tensor(batch.size() * 3 * plane, 1.0f);
      for (std::size_t i = 0; i < batch.size(); ++i) {
        const TeCrop& c = crops[batch[i]];
        for (std::size_t ch = 0; ch < 3; ++ch)
          for (std::size_t row = 0; row < kTeRows; ++row)
            std::copy_n(c.tensor.begin() + static_cast<std::ptrdiff_t>((ch * kTeRows + row) * c.columns),
                        c.columns,
                        tensor.begin() + static_cast<std::ptrdiff_t>((i * 3 + ch) * plane + row * widest));
      }
      const std::int64_t shape[] = {static_cast<std::int64_t>(batch.size()), 3, kTeRows, widest};
      auto outputs = impl_->recognition->run(tensor, shape);
      if (!outputs) return outputs.error();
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
        r.chars = add_gap_spaces(chars, centres, crop.ink, s.space_gap * kTeRows);
        r.ink = std::move(crop.ink);
        crop = TeCrop{};
      }
    }
    return std::nullopt;
  });
  if (!ran) return std::unexpected(ran.error());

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
      const auto centre_of = [&](const StepChar& c) {
        return (static_cast<float>(c.first + c.last) + 1.0f) / 2.0f * r.step_width;
      };
      struct {
        std::uint32_t columns;
        const std::vector<std::uint8_t>& ink;
      } crop{r.columns, r.ink};
      // Trim spaces at either end and runs of them.
      std::vector<StepChar> kept;
      for (const auto& c : r.chars) {
        if (c.ch == U' ' && (kept.empty() || kept.back().ch == U' ')) continue;
        kept.push_back(c);
      }
      while (!kept.empty() && kept.back().ch == U' ') kept.pop_back();
      if (kept.empty()) continue;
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
            std::min(static_cast<std::ptrdiff_t>(std::ceil(to)), static_cast<std::ptrdiff_t>(crop.columns));
        if (forward) {
          for (std::ptrdiff_t c = lo; c < hi; ++c)
            if (crop.ink[static_cast<std::size_t>(c)]) return static_cast<float>(c);
          return from;
        }
        for (std::ptrdiff_t c = hi - 1; c >= lo; --c)
          if (crop.ink[static_cast<std::size_t>(c)]) return static_cast<float>(c + 1);
        return to;
      };
      if (!line.chars.empty()) {
        // A space between two pieces of one line, over the gap between them.
        const TextChar& prev = line.chars.back();
        const TextChar first = te_char_rect(piece, crop.columns, 0, 1, U' ');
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
        if (ends) b = inked(centres[i], std::min(b + 0.5f * pitch, static_cast<float>(crop.columns)), false);
        spans[i] = {std::max(a, 0.0f), std::min(std::max(b, a + 1), static_cast<float>(crop.columns))};
      }
      for (std::size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].ch == U' ') {
          const float a = i > 0 ? spans[i - 1].second : 0.0f;
          const float b = i + 1 < kept.size() ? spans[i + 1].first : a + 1;
          line.chars.push_back(te_char_rect(piece, crop.columns, a, std::max(b, a + 1), U' '));
        } else {
          line.chars.push_back(
              te_char_rect(piece, crop.columns, spans[i].first, spans[i].second, kept[i].ch));
        }
      }
    }
    if (read_any)
      out.emplace_back(std::move(line));
    else
      out.emplace_back(std::nullopt);
  }
  return out;
}

}  // namespace vexa::ocr
