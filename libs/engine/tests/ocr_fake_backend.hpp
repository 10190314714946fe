// A recognition back end for tests: it answers fixed lines (or a fixed
// error) for every page and notes the size of each image it was given, so
// that the whole page recognition runs without models.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ocr/backend.hpp"

namespace vexa::engine::test {

class FakeOcrBackend final : public ::vexa::ocr::Backend {
 public:
  std::vector<::vexa::ocr::Line> lines;
  // The lines answered when English is asked for, where they differ.
  std::optional<std::vector<::vexa::ocr::Line>> english_lines;
  std::optional<std::string> failure;
  // A language whose recogniser is "not installed".
  std::optional<std::string> missing_language;
  mutable std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;  // width, height per call
  mutable std::vector<std::string> languages_asked;

  std::string name() const override { return "fake"; }
  bool available() const override { return true; }
  std::vector<std::pair<std::string, std::string>> languages() const override { return {{"en", "English"}}; }
  std::expected<std::vector<::vexa::ocr::Line>, ::vexa::ocr::Error> recognize_page(
      const ::vexa::ocr::Image& image, const ::vexa::ocr::RecognizeOptions& options) const override {
    seen.emplace_back(image.width(), image.height());
    languages_asked.push_back(options.language);
    if (failure) return std::unexpected(::vexa::ocr::Error::recognition(*failure));
    if (missing_language == options.language) return std::unexpected(::vexa::ocr::Error::models_missing());
    if (english_lines && options.language == "en") return *english_lines;
    return lines;
  }
  std::optional<std::pair<std::string, float>> recognize_region(const ::vexa::ocr::Image&, float, float, float,
                                                                float,
                                                                const ::vexa::ocr::RecognizeOptions&) const override {
    return std::nullopt;
  }
};

// A word of the fake back end: its text and its box in prepared pixels.
inline ::vexa::ocr::Word fake_word(std::string text, float x0, float y0, float x1, float y1,
                                   std::optional<float> confidence = std::nullopt) {
  ::vexa::ocr::Word word;
  word.text = std::move(text);
  word.engine = "fake";
  word.confidence = confidence;
  word.x0 = x0;
  word.y0 = y0;
  word.x1 = x1;
  word.y1 = y1;
  return word;
}

}  // namespace vexa::engine::test
