// Image XObjects under redaction marks: kept, removed, or replaced by a
// copy whose covered pixels are blanked (bilevel images re-encoded with the
// smaller of CCITT G4, JBIG2 and Flate, JPEG and JPEG 2000 images stored
// with Flate so that no other pixel changes), and JBIG2 symbol data that a
// redacted image shared with others.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "cos/document.hpp"
#include "redact/error.hpp"
#include "redact/content/objects.hpp"

namespace vexa::redact {

// The number of colour components of an image's colour space (DeviceN:
// one per colorant); none when it cannot be known.
std::optional<std::uint8_t> image_facts(const cos::Document& document, const cos::Dictionary& image);

namespace images {

struct Keep {};
struct Remove {};
// A mask of the image, blanked with it, to be stored under `key` (SMask
// or Mask) of the new image.
struct RedactedMask {
  std::string key;
  cos::Stream stream;
};
struct Redacted {
  cos::Stream image;
  std::vector<RedactedMask> masks;
};
using ImageRedaction = std::variant<Keep, Remove, Redacted>;

// `ctm` maps the image's unit square to page space. The covered pixels of
// the image and of its soft or stencil mask are blanked: the picture's to
// 0 (or, under a colour-key mask, to a colour the key does not take out),
// the masks' to opaque, an image mask's to unpainted.
ImageRedaction redact_image(const cos::Document& document, const cos::Stream& image, const Matrix& ctm,
                            std::span<const Rect> marks, cos::DecodeBudget& budget);
// For the verification: the pixels under the marks, the image's and its
// masks', that are not blank; an image or mask that cannot be decoded
// within the budget counts 1.
std::uint64_t pixels_left_under_marks(const cos::Document& document, const cos::Stream& image,
                                      const Matrix& ctm, std::span<const Rect> marks,
                                      cos::DecodeBudget& budget);
cos::Stream encode_image(cos::Dictionary dictionary, cos::BytesView samples, std::uint64_t width,
                         std::uint64_t height, bool one_bit, bool from_jbig2);
// The written size of a stream: its dictionary and data.
std::uint64_t encoded_size(const cos::Stream& stream);

}  // namespace images

// Stores the JBIG2 images that shared symbol data with a removed or
// redacted image without that data; answers how many were stored.
Result<std::uint64_t> unshare_jbig2_globals(cos::Document& document, std::span<const cos::ObjectId> redacted,
                                            cos::DecodeBudget& budget);

}  // namespace vexa::redact
