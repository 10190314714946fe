// JPXDecode (JPEG 2000 files and bare codestreams) decoding through
// OpenJPEG to 8-bit samples: the colour channels interleaved, the first
// alpha channel apart, and the colour space the data declare. A JP2 file
// whose enumerated colour space the decoder does not know is read again
// with the space its component count implies.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "filters/error.hpp"

namespace vexa::filters::jpx {

// The texts of JPXDecode's errors (kept here rather than beside the other
// filters' so that adding them does not rebuild every user of the error).
namespace msg {
inline constexpr std::string_view kFilter = "JPXDecode";
inline constexpr std::string_view kDamaged = "damaged JPEG 2000 data";
inline constexpr std::string_view kSizeDiffers = "JPEG 2000 data whose size differs from the image's";
inline constexpr std::string_view kShort = "JPEG 2000 components that do not cover the image";
// The pixel cap the caller set.
std::string too_large(std::uint64_t max_pixels);
}  // namespace msg

// The most pixels decoded unless the caller sets its own cap.
inline constexpr std::uint64_t kMaxPixels = 67'108'864;

// The colour space the data declare, read against their colour channels.
enum class Space : std::uint8_t { Gray, Rgb, Cmyk };

struct Params {
  // The image's size: the data must be this size.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Whether the image dictionary gives a colour space of its own: a
  // palette in the data is then left unapplied (the samples are indices
  // into the dictionary's space).
  bool dictionary_space = false;
  // The most pixels decoded.
  std::uint64_t max_pixels = kMaxPixels;
  // The most bytes of samples, colour and alpha together.
  std::uint64_t max_bytes = kMaxPixels * 4;
};

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Colour channels, alpha excluded.
  std::uint32_t components = 0;
  // Bits of every sample here; the data's own precision is scaled to it.
  std::uint32_t bits = 8;
  // The precision of the first colour channel as stored.
  std::uint32_t stored_bits = 8;
  // What the data say of their colours, when that fits the channels (an
  // ICC profile counts by its channels); sYCC samples come as RGB.
  std::optional<Space> space;
  // Rows of width * components bytes, top row first.
  std::vector<std::uint8_t> samples;
  // The first alpha channel, width bytes a row, when the data have one.
  std::optional<std::vector<std::uint8_t>> alpha;
};

// Decodes the data. `budget` is the operation's work counter, charged for
// the samples the header promises before anything is decoded and set to 0
// whenever the result is ImageBudget. Errors: Corrupt (kDamaged,
// kSizeDiffers, kShort), LimitExceeded (max_bytes), Unsupported (past the
// pixel cap), ImageBudget.
std::expected<Image, Error> decode(std::span<const std::uint8_t> data, const Params& params,
                                   std::uint64_t& budget);

}  // namespace vexa::filters::jpx
