// The default recognition engine: a DB text detector and a CTC line
// recogniser (PP-OCR models) run through the inference runtime. It finds
// text as rotated rectangles, groups them into lines and reads each line
// into characters with their pixel rectangles.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ocr/runtime.hpp"

namespace vexa::ocr {

// A rotated rectangle: centre, unit direction of its width, width, height.
struct RotatedRect {
  float cx = 0, cy = 0;
  float ux = 1, uy = 0;
  float width = 0, height = 0;
  // The four corners: top-left, top-right, bottom-right, bottom-left.
  std::array<std::array<float, 2>, 4> corners() const;
};

// One recognised character and its rectangle (integers, end exclusive).
struct TextChar {
  char32_t ch = 0;
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct TextLine {
  std::vector<TextChar> chars;
};

class TextEngine {
 public:
  // The detection model, the recognition model and the recogniser's
  // alphabet (its output classes after the blank, in order). Fails with the
  // engine's text when the recognition model's class count does not fit the
  // alphabet.
  static std::expected<std::shared_ptr<TextEngine>, std::string> create(
      std::shared_ptr<Model> detection, std::shared_ptr<Model> recognition,
      std::vector<std::string> alphabet);

  // The engine's input made from an RGB image (3 bytes a pixel).
  struct Input;
  std::expected<std::shared_ptr<const Input>, std::string> prepare_input(
      const std::vector<std::uint8_t>& rgb, std::uint32_t width, std::uint32_t height) const;
  std::expected<std::vector<RotatedRect>, std::string> detect_words(const Input& input) const;
  // Groups word rectangles into lines, in reading order; words within a line left to right.
  std::vector<std::vector<RotatedRect>> find_text_lines(const Input& input,
                                                        const std::vector<RotatedRect>& words) const;
  // One entry per line, absent where the line could not be read.
  std::expected<std::vector<std::optional<TextLine>>, std::string> recognize_text_lines(
      const Input& input, const std::vector<std::vector<RotatedRect>>& lines) const;

  struct Impl;
  explicit TextEngine(std::unique_ptr<Impl> impl);
  ~TextEngine();

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vexa::ocr
