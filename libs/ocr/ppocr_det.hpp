// Text line detection with a PP-OCRv5 detector: the page cut into
// overlapping tiles, each tile's probability map turned into axis-aligned
// line boxes, the boxes of all tiles merged with the overlap's duplicates
// dropped; then each box read as one line and its text split into words.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ocr/backend.hpp"
#include "ocr/line_recognizer.hpp"
#include "ocr/records.hpp"
#include "ocr/runtime.hpp"

namespace vexa::ocr::ppocr_det {

struct Box {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const Box&, const Box&) = default;
};

// A tile of the page: origin and size, sides multiples of 32 up to 960.
struct Tile {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Tile&, const Tile&) = default;
};
inline constexpr std::uint32_t kTileStep = 800;
inline constexpr std::uint32_t kTileMax = 960;

// The tiles of a page, row by row.
std::vector<Tile> page_tiles(std::uint32_t width, std::uint32_t height);
// The normalised [1, 3, h, w] tensor of a tile (planes R, G, B).
std::vector<float> tile_tensor(std::span<const std::uint8_t> rgb, std::uint32_t width, const Tile& tile);
// The boxes of one probability map (map_width x map_height values, row by
// row) in tile coordinates; the tile's size bounds the boxes and the
// largest text height.
std::vector<Box> map_boxes(std::span<const float> map, std::uint32_t map_width, std::uint32_t map_height,
                           std::uint32_t tile_width, std::uint32_t tile_height);
// Sorted by area, largest first (stable), then the duplicates of an earlier
// kept box dropped.
std::vector<Box> merge_boxes(std::vector<Box> boxes);

// The de-duplicated line boxes of the page in page pixels, largest first.
std::expected<std::vector<Box>, Error> detect_text_boxes(std::span<const std::uint8_t> rgb,
                                                         std::uint32_t width, std::uint32_t height,
                                                         const Model& detector);
// The same with the detector as a function and its declared input count.
std::expected<std::vector<Box>, Error> detect_text_boxes_with(std::span<const std::uint8_t> rgb,
                                                              std::uint32_t width, std::uint32_t height,
                                                              const RunModel& run, std::size_t input_count);

// The words of one read line: the text split at runs of white space, each
// word given the share of the box's width its characters have, the box's
// height, the engine label "ppocr" and the line's confidence. Nothing when
// the text has no words.
std::optional<Line> line_words(const std::string& text, float confidence, const Box& box);

// One line per box that yields a word, in box order.
std::vector<Line> recognize_boxes(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                  std::uint32_t height, const std::vector<Box>& boxes,
                                  const LineRecognizer& recognizer);

}  // namespace vexa::ocr::ppocr_det
