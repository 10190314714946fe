// The black-and-white path of image recompression: a 1-bit bitmap taken
// from the image (its own 1-bit samples, or 8-bit or indexed samples that
// hold only two values), shrunk to the black-and-white target resolution by
// an area-coverage resampler that refuses to damage halftones, and encoded
// as CCITT Group 4, JBIG2 or Flate, keeping the smallest.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "filters/ccitt.hpp"
#include "optimize/images.hpp"
#include "optimize/optimize.hpp"

namespace vexa::optimize {

// The pixel classifiers of the conversion to one bit: 0 clears, the other
// value sets, anything else aborts.
PixelClass grey_pixel_class(const std::uint8_t* pixel);   // one byte: 0 or 255
PixelClass rgb_pixel_class(const std::uint8_t* pixel);    // three bytes: all 0 or all 255
PixelClass index_pixel_class(const std::uint8_t* pixel);  // one sample: 0 or 1

// Images at least this wide are never resized.
inline constexpr std::uint64_t kMaxMonoResizeWidth = 1'048'577;

// What image recompression knows of an image before either path runs.
struct ImageFacts {
  double ppi = std::numeric_limits<double>::infinity();  // effective resolution, +infinity when unknown
  std::optional<std::int64_t> bits_per_component;
  bool uncertain = false;
  bool has_smask = false;
  std::optional<filters::ccitt::Params> ccitt;  // when the last filter is CCITTFaxDecode
  bool last_is_jbig2 = false;
  std::size_t chain_length = 0;
};

struct MonoResult {
  cos::Stream stream;
  std::uint64_t stored = 0;  // its stored size
  bool resampled = false;
  // The source had two or more bits per sample and was converted to one
  // bit: the result competes with the colour and grey path.
  bool converted = false;
  // Won as JBIG2 under the jbig2 setting: the final bitmap and its size
  // follow, for the shared-symbol group.
  bool jbig2_winner = false;
  cos::Bytes bitmap;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The black-and-white replacement of `image`, strictly smaller by stored
// size than the image as it stands; none when the image is not for this
// path or nothing smaller was found. Draws its decoding on `budget`.
std::optional<MonoResult> monochrome_path(const cos::Document& document, const cos::Stream& image,
                                          const ImageFacts& facts, const ImageSettings& mono,
                                          WorkBudget& budget);

// A 1-bit bitmap of width × height shrunk to new_width × new_height by area
// coverage (ties take the black sample value `black`); none when the
// result would turn a halftone into grey mush (a 2 × 2 block of mixed
// output pixels, or more than half of them mixed) or when the sizes do not
// fit the bitmap.
std::optional<cos::Bytes> shrink_bitmap(cos::BytesView bitmap, std::uint32_t width, std::uint32_t height,
                                        std::uint32_t new_width, std::uint32_t new_height,
                                        std::uint8_t black);

// width × scale rounded half away from zero, within 1 .. 2^32 - 1.
std::uint32_t scaled_size(std::uint64_t size, double scale);

}  // namespace vexa::optimize
