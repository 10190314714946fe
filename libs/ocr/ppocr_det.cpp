/*
 * Turns a page's RGB pixels into text boxes, and boxes into words with positions. Detection runs
 * tile by tile: the pixels become a normalised tensor, the model's map becomes boxes in tile
 * coordinates, and these are shifted to page pixels and merged once the last tile is done.
 * Recognition is a separate pass over a list of boxes, which it clips to the page, reads and
 * splits into words. The functions share no state; a model failure ends detection with an error,
 * while a box that cannot be read is just left out.
 */
#include "ocr/ppocr_det.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vexa::ocr::ppocr_det {

std::vector<Tile> page_tiles(std::uint32_t width, std::uint32_t height) {
  std::vector<Tile> tiles;
  for (std::uint32_t ty = 0; ty < height; ty += kTileStep) {
    // A remainder under 32 would round down to a tile of size zero. At width 1700 the tiles start
    // at 0, 800 and 1600 and are 960, 896 and 96 wide; neighbours share up to 160 pixels, so a
    // line cut by one tile's edge can be seen further in by the next.
    if (height - ty < 32) continue;
    const std::uint32_t th = std::min(height - ty, kTileMax) / 32 * 32;
    for (std::uint32_t tx = 0; tx < width; tx += kTileStep) {
      if (width - tx < 32) continue;
      const std::uint32_t tw = std::min(width - tx, kTileMax) / 32 * 32;
      tiles.push_back({tx, ty, tw, th});
    }
  }
  return tiles;
}

// The pixels are read without a bounds check: `rgb` must hold three bytes per pixel for full rows
// of `width`, down to the tile's last row.
std::vector<float> tile_tensor(std::span<const std::uint8_t> rgb, std::uint32_t width, const Tile& tile) {
  static constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
  static constexpr float kStd[3] = {0.229f, 0.224f, 0.225f};
  const std::size_t plane = std::size_t{tile.width} * tile.height;
  std::vector<float> tensor(3 * plane);
  for (std::uint32_t y = 0; y < tile.height; ++y) {
    const std::size_t row = (std::size_t{tile.y} + y) * width + tile.x;
    for (std::uint32_t x = 0; x < tile.width; ++x) {
      // `at` indexes the page's interleaved bytes, `o` the same pixel within one plane of the
      // tile. A first-channel byte of 255 becomes (1 - 0.485) / 0.229, about 2.25.
      const std::size_t at = (row + x) * 3;
      const std::size_t o = std::size_t{y} * tile.width + x;
      for (int c = 0; c < 3; ++c)
        tensor[c * plane + o] = (static_cast<float>(rgb[at + c]) / 255.0f - kMean[c]) / kStd[c];
    }
  }
  return tensor;
}

// Flood-fills connected pixels of at least 0.3 and boxes the regions that pass the size and score
// tests. Map positions are used as tile pixels without scaling, so the map has to be as large as
// the tile.
std::vector<Box> map_boxes(std::span<const float> map, std::uint32_t map_width, std::uint32_t map_height,
                           std::uint32_t tile_width, std::uint32_t tile_height) {
  std::vector<Box> boxes;
  const std::size_t count = std::min(map.size(), std::size_t{map_width} * map_height);
  if (map_width == 0 || count == 0) return boxes;
  // Only whole rows are scanned: 25 values at width 10 give 2 rows, and the last 5 values are
  // ignored.
  const std::uint32_t rows = static_cast<std::uint32_t>(count / map_width);
  const auto text = [&](std::size_t i) { return map[i] >= 0.3f; };
  std::vector<std::uint8_t> visited(std::size_t{map_width} * rows, 0);
  std::vector<std::uint32_t> stack;
  for (std::uint32_t y0 = 0; y0 < rows; ++y0) {
    for (std::uint32_t x0 = 0; x0 < map_width; ++x0) {
      const std::size_t start = std::size_t{y0} * map_width + x0;
      if (visited[start] || !text(start)) continue;
      visited[start] = 1;
      stack.assign(1, static_cast<std::uint32_t>(start));
      std::size_t pixels = 0;
      double sum = 0;
      std::uint32_t minx = x0, maxx = x0, miny = y0, maxy = y0;
      while (!stack.empty()) {
        const std::uint32_t at = stack.back();
        stack.pop_back();
        const std::uint32_t x = at % map_width, y = at / map_width;
        ++pixels;
        sum += map[at];
        minx = std::min(minx, x);
        maxx = std::max(maxx, x);
        miny = std::min(miny, y);
        maxy = std::max(maxy, y);
        // A pixel is marked when pushed, not when popped; otherwise several neighbours could push
        // it and it would count repeatedly in `pixels` and `sum`.
        const auto visit = [&](std::size_t n) {
          if (!visited[n] && text(n)) {
            visited[n] = 1;
            stack.push_back(static_cast<std::uint32_t>(n));
          }
        };
        if (x > 0) visit(at - 1);
        if (x + 1 < map_width) visit(at + 1);
        if (y > 0) visit(at - map_width);
        if (y + 1 < rows) visit(at + map_width);
      }
      // The bounds are inclusive, so a difference of 5 means a region 6 pixels across, the
      // smallest that passes.
      if (maxx - minx < 5 || maxy - miny < 5) continue;
      if (sum / static_cast<double>(pixels) < 0.55) continue;
      const float h = static_cast<float>(maxy - miny + 1), w = static_cast<float>(maxx - minx + 1);
      if (h < 6 || w < 8 || h > 0.4f * static_cast<float>(tile_height) || w / h > 30) continue;
      // The box is grown in proportion to its height, and the + 1 below turns the inclusive
      // maximum into an outer edge. A region over x 100 to 199 and y 50 to 69 has h 20, padx 5 and
      // pady 3.6, giving 95 to 205 by 46.4 to 73.6 before the tile's bounds apply.
      const float padx = std::max(0.25f * h, 2.0f), pady = std::max(0.18f * h, 1.0f);
      boxes.push_back({std::max(static_cast<float>(minx) - padx, 0.0f),
                       std::max(static_cast<float>(miny) - pady, 0.0f),
                       std::min(static_cast<float>(maxx) + 1 + padx, static_cast<float>(tile_width)),
                       std::min(static_cast<float>(maxy) + 1 + pady, static_cast<float>(tile_height))});
    }
  }
  return boxes;
}

namespace {

// Sides are held at zero so that a box inverted both ways does not get a positive area.
float ppocr_box_area(const Box& b) { return std::max(b.x1 - b.x0, 0.0f) * std::max(b.y1 - b.y0, 0.0f); }

// Not symmetric: the vertical tolerance is half the height of `b`, the candidate. Widths must also
// be alike, so a 100 wide box inside a 400 wide one is no duplicate: they differ by 300, and the
// limit is 50.
bool ppocr_duplicates(const Box& b, const Box& k) {
  const float wb = b.x1 - b.x0, wk = k.x1 - k.x0;
  const float hb = std::max(b.y1 - b.y0, 1.0f);
  const float mw = std::max(std::min(wb, wk), 1.0f);
  const float overlap = std::max(std::min(b.x1, k.x1) - std::max(b.x0, k.x0), 0.0f);
  return overlap / mw >= 0.5f && std::abs((b.y0 + b.y1) / 2 - (k.y0 + k.y1) / 2) <= 0.5f * hb &&
         std::abs(wb - wk) <= 0.5f * mw;
}

}  // namespace

std::vector<Box> merge_boxes(std::vector<Box> boxes) {
  // Going from large to small means the larger box of a duplicate pair survives; the stable sort
  // keeps equal areas in detection order, so the result is repeatable.
  std::stable_sort(boxes.begin(), boxes.end(),
                   [](const Box& a, const Box& b) { return ppocr_box_area(a) > ppocr_box_area(b); });
  std::vector<Box> kept;
  for (const Box& b : boxes) {
    const bool duplicate =
        std::any_of(kept.begin(), kept.end(), [&](const Box& k) { return ppocr_duplicates(b, k); });
    if (!duplicate) kept.push_back(b);
  }
  return kept;
}

std::expected<std::vector<Box>, Error> detect_text_boxes_with(std::span<const std::uint8_t> rgb,
                                                              std::uint32_t width, std::uint32_t height,
                                                              const RunModel& run, std::size_t input_count) {
  std::vector<Box> boxes;
  const std::vector<Tile> tiles = page_tiles(width, height);
  // A page with a side under 32 has no tiles and yields an empty success, even if the model
  // declares no input.
  if (tiles.empty()) return boxes;
  if (input_count == 0) return std::unexpected(Error::recognition("the detection model has no input"));
  for (const Tile& tile : tiles) {
    const std::vector<float> tensor = tile_tensor(rgb, width, tile);
    const std::int64_t shape[] = {1, 3, tile.height, tile.width};
    auto outputs = run(tensor, shape);
    if (!outputs) return std::unexpected(Error::recognition(outputs.error()));
    if (outputs->empty()) return std::unexpected(Error::recognition("the detection model returned nothing"));
    const Tensor& map = outputs->front();
    if (map.type != ElementType::Float)
      return std::unexpected(Error::recognition("the detection map is not f32"));
    // Negative sizes are refused before the casts below, which would turn them into huge unsigned
    // ones.
    if (map.shape.size() != 4 || map.shape[2] < 0 || map.shape[3] < 0)
      return std::unexpected(Error::recognition("unexpected detection map shape"));
    const auto mh = static_cast<std::uint32_t>(map.shape[2]), mw = static_cast<std::uint32_t>(map.shape[3]);
    for (Box b : map_boxes(map.values, mw, mh, tile.width, tile.height)) {
      // Shifted to page pixels before merging, since boxes from different tiles can only be
      // compared there: x 95 in the tile at 800 becomes 895.
      b.x0 += static_cast<float>(tile.x);
      b.x1 += static_cast<float>(tile.x);
      b.y0 += static_cast<float>(tile.y);
      b.y1 += static_cast<float>(tile.y);
      boxes.push_back(b);
    }
  }
  return merge_boxes(std::move(boxes));
}

std::expected<std::vector<Box>, Error> detect_text_boxes(std::span<const std::uint8_t> rgb,
                                                         std::uint32_t width, std::uint32_t height,
                                                         const Model& detector) {
  const RunModel run = [&detector](std::span<const float> input, std::span<const std::int64_t> shape) {
    return detector.run(input, shape);
  };
  return detect_text_boxes_with(rgb, width, height, run, detector.input_count());
}

std::optional<Line> line_words(const std::string& text, float confidence, const Box& box) {
  std::vector<std::u32string> words;
  std::u32string current;
  for (char32_t c : utf8_to_scalars(text)) {
    if (is_unicode_space(c)) {
      // A moved-from string has an unspecified value, so it is cleared before the next word
      // starts.
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  if (words.empty()) return std::nullopt;
  std::size_t total = 0;
  for (const auto& w : words) total += w.size();
  const float all = static_cast<float>(std::max<std::size_t>(total, 1));
  const float bw = box.x1 - box.x0;
  std::optional<float> conf;
  // A NaN confidence leaves the words with none instead of passing through the clamp.
  if (!std::isnan(confidence)) conf = std::clamp(confidence, 0.0f, 100.0f);
  Line line;
  std::size_t before = 0;
  for (const auto& w : words) {
    Word word;
    for (char32_t c : w) append_utf8(word.text, c);
    word.engine = kPpocrLabel;
    word.confidence = conf;
    // Shares count code points, not bytes, and leave out the spaces, so neighbouring words touch:
    // "ab cde" in a box from 0 to 100 gives 0 to 40 and 40 to 100.
    word.x0 = box.x0 + static_cast<float>(before) / all * bw;
    word.x1 = box.x0 + static_cast<float>(before + w.size()) / all * bw;
    word.y0 = box.y0;
    word.y1 = box.y1;
    before += w.size();
    line.push_back(std::move(word));
  }
  return line;
}

// The result can be shorter than `boxes`, so a line's index does not identify its box.
std::vector<Line> recognize_boxes(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                  std::uint32_t height, const std::vector<Box>& boxes,
                                  const LineRecognizer& recognizer) {
  std::vector<Line> lines;
  for (const Box& raw : boxes) {
    Box b = raw;
    b.x0 = std::max(b.x0, 0.0f);
    b.y0 = std::max(b.y0, 0.0f);
    b.x1 = std::max(std::min(b.x1, static_cast<float>(width)), 0.0f);
    b.y1 = std::max(std::min(b.y1, static_cast<float>(height)), 0.0f);
    // Also drops boxes lying wholly off the page, whose clipped width or height is zero or
    // negative.
    if (b.x1 - b.x0 <= 1 || b.y1 - b.y0 <= 1) continue;
    auto read = recognize_line(recognizer, rgb, width, height, b.x0, b.y0, b.x1, b.y1);
    if (!read) continue;
    if (auto line = line_words(read->first, read->second, b)) lines.push_back(std::move(*line));
  }
  return lines;
}

}  // namespace vexa::ocr::ppocr_det
