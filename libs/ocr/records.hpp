// The records every part of text recognition passes around: the checked
// page image, a recognised word and line, and the recognition error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vexa::ocr {

// The largest image recognition works on: a side and the pixel count.
inline constexpr std::uint32_t kMaxImageSide = 10'000;
inline constexpr std::uint64_t kMaxImagePixels = 64'000'000;

// The recognition error. Each kind has one message (Error::message).
struct Error {
  enum class Kind : std::uint8_t {
    ModelsMissing,  // no model pair in any model folder
    Load,           // a model file or the engine could not be loaded: what, detail
    Recognition,    // detail: the runtime's or the engine's text
    EmptyImage,
    ImageTooLarge,
    BufferMismatch,   // actual, expected, width, height
    RuntimeMissing,   // the inference runtime library: what (the file looked for), detail
    LanguageMissing,  // what: the language asked for, detail: the installed ones ("en, ru")
  };
  Kind kind = Kind::ModelsMissing;
  std::string what;
  std::string detail;
  std::size_t actual = 0;
  std::size_t expected = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  static Error models_missing() { return {Kind::ModelsMissing}; }
  static Error load(std::string what, std::string detail) {
    return {Kind::Load, std::move(what), std::move(detail)};
  }
  static Error recognition(std::string detail) { return {Kind::Recognition, {}, std::move(detail)}; }
  static Error runtime_missing(std::string what, std::string detail) {
    return {Kind::RuntimeMissing, std::move(what), std::move(detail)};
  }
  static Error language_missing(std::string language, std::string installed) {
    return {Kind::LanguageMissing, std::move(language), std::move(installed)};
  }
  std::string message() const;
};

// A validated RGBA image: 4 bytes a pixel (R, G, B, A), rows top to bottom,
// no padding; both sides 1..kMaxImageSide, at most kMaxImagePixels.
class Image {
 public:
  // Takes the bytes over; checks, in this order: an empty side, the size
  // limits, the buffer length.
  static std::expected<Image, Error> create(std::vector<std::uint8_t> bytes, std::uint32_t width,
                                            std::uint32_t height);
  // The same three checks without a buffer (for callers that check a size
  // before they allocate one).
  static std::expected<void, Error> check(std::size_t bytes, std::uint32_t width, std::uint32_t height);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> take_bytes() && { return std::move(bytes_); }
  // The pixels without alpha: 3 bytes a pixel.
  std::vector<std::uint8_t> rgb() const;

 private:
  Image(std::vector<std::uint8_t> bytes, std::uint32_t w, std::uint32_t h)
      : bytes_(std::move(bytes)), width_(w), height_(h) {}
  std::vector<std::uint8_t> bytes_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

// One recognised word: its text (no separating spaces), the label of the
// recogniser that read it, a confidence in percent where the recogniser
// gives one, and its box in pixels of the image given to the recogniser
// (origin top-left, y down).
struct Word {
  std::string text;
  std::string engine;
  std::optional<float> confidence;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool usable_box() const;  // positive, finite width and height
  friend bool operator==(const Word&, const Word&) = default;
};

// The words of one text line, in text order.
using Line = std::vector<Word>;

// Options of one page recognition: the language code ("ru" and "es" have
// recognisers of their own) and whether the PP-OCRv5 detector is wanted.
struct RecognizeOptions {
  std::string language = "en";
  bool ppocr_det = false;
  // False when no language was named and the default was taken: the words
  // Tesseract reads then keep one script a line (keep_one_script).
  bool language_named = true;
  // The page image's resolution (0: unknown, taken as 300 dpi), for a
  // recogniser that lays the page out itself.
  float dpi = 0;
};

}  // namespace vexa::ocr
