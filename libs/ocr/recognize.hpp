// The steps of page recognition between the default engine's results and
// the recognised lines: words read one by one with a line recogniser, and
// the engine's own recognised lines split into words.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ocr/backend.hpp"
#include "ocr/records.hpp"
#include "ocr/text_engine.hpp"

namespace vexa::ocr {

// Reads each word rectangle of one detected line (its axis-aligned bounding
// box) with the recogniser; words that yield nothing are dropped.
Line recognize_engine_words(const LineRecognizer& recognizer, std::span<const std::uint8_t> rgb,
                            std::uint32_t width, std::uint32_t height, const std::vector<RotatedRect>& line);

// The words of one recognised line: its characters split at U+0020, each
// word boxed by the union of its characters' rectangles, labelled with the
// default engine's label; words of white space only are dropped.
Line engine_line_words(const TextLine& line);
// The engine's recognised lines as lines of words; absent lines and lines
// without words are dropped.
std::vector<Line> engine_lines(const std::vector<std::optional<TextLine>>& lines);

// Narrows a word's box (pixels of the image: RGB, or grey where channels
// is 1) to the columns and rows that hold its ink; a box without ink stays
// as it was.
void trim_word_to_ink(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, Word& word,
                      std::uint32_t channels = 3);

}  // namespace vexa::ocr
