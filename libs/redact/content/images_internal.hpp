// Internals of image redaction shared by its files: reading an image's
// size and sample layout, and the limits.
#pragma once

#include <cstdint>
#include <optional>

#include "cos/document.hpp"

namespace vexa::redact::images {

// The most pixels an image may have to be decoded and redacted.
inline constexpr std::uint64_t kMaxPixels = 67'108'864;
// The slack added to every decode limit.
inline constexpr std::uint64_t kDecodeSlack = 4'096;

// An Integer /Width or /Height, or a Real with a finite whole value,
// greater than 0.
std::optional<std::uint64_t> image_dimension(const cos::Document& document, const cos::Dictionary& image,
                                             std::string_view key);
// Width and height both positive, with at most kMaxPixels pixels.
struct Size {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};
std::optional<Size> image_size(const cos::Document& document, const cos::Dictionary& image);
bool is_image_mask(const cos::Document& document, const cos::Dictionary& image);

}  // namespace vexa::redact::images
