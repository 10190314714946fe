/*
 * Turns recognition errors into text for the user and guards the one way to obtain a page image.
 * Image::create runs Image::check before it calls the private constructor, so code that holds an
 * Image can rely on its buffer length matching its sides. A failed check hands back an Error that
 * carries only the fields its kind needs, and Error::message later formats those same fields.
 */
#include "ocr/records.hpp"

#include <cmath>

#include <fmt/format.h>

namespace vexa::ocr {

std::string Error::message() const {
  constexpr std::string_view kModelsMissing =
      "the text recognition models are not installed (reinstall VEXA, or set VEXA_MODELS to the folder that "
      "holds them)";
  switch (kind) {
    case Kind::ModelsMissing:
      return std::string(kModelsMissing);
    case Kind::LanguageMissing: {
      // Russian and Spanish are read with Tesseract's data of the language.
      const std::string_view name = what == "ru" ? "Russian" : what == "es" ? "Spanish" : "";
      // Both lookups stay empty for other codes: "de" gets neither a language name nor the install
      // hint, and its message ends after the installed list.
      const std::string_view data = what == "ru" ? "rus" : what == "es" ? "spa" : "";
      std::string out = fmt::format("no recogniser for language \"{}\"{} is installed (installed: {})", what,
                                    name.empty() ? std::string() : fmt::format(" ({})", name),
                                    detail.empty() ? std::string_view("none") : std::string_view(detail));
      if (!data.empty()) {
        out += fmt::format(": install Tesseract 5 and its {} data (Debian: libtesseract5, tesseract-ocr-{}), or set "
                           "TESSDATA_PREFIX to the folder that holds {}.traineddata",
                           name, data, data);
      }
      return out;
    }
    case Kind::Load:
      return fmt::format("loading {}: {}", what, detail);
    case Kind::Recognition:
      return fmt::format("text recognition failed: {}", detail);
    case Kind::EmptyImage:
      return "the image is empty";
    case Kind::ImageTooLarge:
      return fmt::format("the image is larger than the {}-pixel side or {}-pixel limit", kMaxImageSide,
                         kMaxImagePixels);
    case Kind::BufferMismatch:
      return fmt::format("the image buffer holds {} bytes, expected {} for {}x{} RGBA", actual, expected, width,
                         height);
    case Kind::RuntimeMissing:
      return fmt::format("the text recognition runtime {} could not be loaded: {}", what, detail);
  }
  // Reached only by a value outside the enumerators, since each kind returns above.
  return "text recognition failed";
}

std::expected<void, Error> Image::check(std::size_t bytes, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::unexpected(Error{Error::Kind::EmptyImage});
  // The pixel limit binds before both sides reach theirs: 8000x8000 is exactly 64,000,000 and
  // passes, 10000x10000 is refused.
  if (width > kMaxImageSide || height > kMaxImageSide ||
      std::uint64_t{width} * height > kMaxImagePixels)
    return std::unexpected(Error{Error::Kind::ImageTooLarge});
  const std::size_t expected = std::size_t{width} * height * 4;
  if (bytes != expected) {
    Error e{Error::Kind::BufferMismatch};
    e.actual = bytes;
    e.expected = expected;
    e.width = width;
    e.height = height;
    return std::unexpected(std::move(e));
  }
  return {};
}

std::expected<Image, Error> Image::create(std::vector<std::uint8_t> bytes, std::uint32_t width,
                                          std::uint32_t height) {
  // The size must be read before the buffer is moved into the image below.
  if (auto ok = check(bytes.size(), width, height); !ok) return std::unexpected(ok.error());
  return Image(std::move(bytes), width, height);
}

std::vector<std::uint8_t> Image::rgb() const {
  std::vector<std::uint8_t> out(std::size_t{width_} * height_ * 3);
  // Stays inside `out` because the buffer holds exactly four bytes a pixel: a 2x1 image has 8
  // bytes in and 6 out.
  for (std::size_t i = 0, o = 0; i < bytes_.size(); i += 4, o += 3) {
    out[o] = bytes_[i];
    out[o + 1] = bytes_[i + 1];
    out[o + 2] = bytes_[i + 2];
  }
  return out;
}

bool Word::usable_box() const {
  const float w = x1 - x0, h = y1 - y0;
  // Infinite or NaN corners give a non-finite difference, and a default word, all zeros, fails on
  // its zero width.
  return std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0;
}

}  // namespace vexa::ocr
