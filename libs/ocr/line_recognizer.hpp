// Reading one rectangle of a page image as a single text line with a PP-OCR
// line recogniser: the crop scaled to a 48-row tensor, the model run, the
// class scores decoded greedily (CTC) with the recogniser's alphabet and a
// confidence taken from the weakest character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ocr/backend.hpp"
#include "ocr/runtime.hpp"

namespace vexa::ocr {

// Runs a model on one float tensor of the given shape (Model::run, or a
// stand-in where no model is loaded).
using RunModel = std::function<std::expected<std::vector<Tensor>, std::string>(
    std::span<const float> input, std::span<const std::int64_t> shape)>;

// The crop of a box: one pixel of margin on every side, clamped to the
// image, and the tensor width it is scaled to (16..320 columns, 48 rows).
struct LineCrop {
  float left = 0, top = 0, width = 0, height = 0;
  std::int64_t columns = 0;
};
inline constexpr std::int64_t kLineRows = 48;
inline constexpr std::int64_t kLineMinColumns = 16;
inline constexpr std::int64_t kLineMaxColumns = 320;

// Nothing when the clamped crop has no area.
std::optional<LineCrop> line_crop(std::uint32_t width, std::uint32_t height, float x0, float y0, float x1,
                                  float y1);
// The [1, 3, 48, columns] tensor of a crop: planes B, G, R, values v / 127.5 - 1,
// nearest-pixel sampling; a sample whose bytes fall outside the buffer stays 0.
std::vector<float> line_tensor(std::span<const std::uint8_t> rgb, std::uint32_t width, const LineCrop& crop);

// The greedy CTC label sequence of T x C scores: the best class of each step,
// repeats collapsed, blanks (class 0) dropped.
std::vector<std::size_t> greedy_labels(std::span<const float> scores, std::size_t steps, std::size_t classes);
// The text of a label sequence: class k (1..N) is alphabet entry k, class
// N + 1 a space, others nothing; DIVISION SLASH becomes "/", white space at
// either end is trimmed.
std::string decode_line(std::span<const std::size_t> labels, const std::vector<std::string>& alphabet);
// 100 x the smallest top probability over the non-blank steps; 0 when none.
float line_confidence(std::span<const float> scores, std::size_t steps, std::size_t classes);

// Reads the box (pixels of the RGB image, 3 bytes a pixel) as one line:
// nothing when the crop is empty, the run fails or its output does not fit
// the alphabet; otherwise the text (possibly empty) and its confidence.
std::optional<std::pair<std::string, float>> recognize_line(const LineRecognizer& recognizer,
                                                            std::span<const std::uint8_t> rgb,
                                                            std::uint32_t width, std::uint32_t height,
                                                            float x0, float y0, float x1, float y1);
std::optional<std::pair<std::string, float>> recognize_line_with(const RunModel& run,
                                                                 const std::vector<std::string>& alphabet,
                                                                 std::span<const std::uint8_t> rgb,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 float x0, float y0, float x1, float y1);

// Unicode white space (the White_Space property).
bool is_unicode_space(char32_t c);
// The scalar values of UTF-8 text (a broken sequence counts as U+FFFD).
std::u32string utf8_to_scalars(std::string_view text);
void append_utf8(std::string& out, char32_t c);

}  // namespace vexa::ocr
