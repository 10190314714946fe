// Image classification, decoding to 8-bit samples, resampling and
// re-encoding, as every image operation of the optimiser uses them.
//
// Decoded samples: 8 bits per component, interleaved, rows top to bottom
// without padding, width × height × components bytes, components 1 (grey)
// or 3 (RGB). 1-bit bitmaps: rows of ceil(width / 8) bytes, most significant
// bit first, one bit per pixel holding the sample value.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "optimize/optimize.hpp"

namespace vexa::optimize {

// Images above this many pixels are never decoded.
inline constexpr std::uint64_t kMaxDecodedPixels = 80'000'000;

enum class FilterKind : std::uint8_t { General, Dct, Unsupported };
enum class ColourTransform : std::uint8_t { None, YCbCr, Ambiguous };

// 1 (grey) or 3 (RGB), or none when the colour space is neither.
std::optional<std::uint8_t> colour_components(const cos::Document& document, const cos::Object& colour_space);
bool is_single_channel(const cos::Document& document, const cos::Object& colour_space);
bool is_identity_decode(const cos::Document& document, const cos::Object& decode, std::uint32_t components);
FilterKind filter_kind(const cos::Dictionary& image);
ColourTransform jpeg_colour_transform(const cos::Document& document, const cos::Stream& image);

// The image's samples with `components` components, drawing on `budget`;
// none when it cannot be decoded fully.
std::optional<cos::Bytes> decode_samples(const cos::Document& document, const cos::Stream& image,
                                         std::uint32_t components, WorkBudget& budget);
std::optional<cos::Bytes> decode_jpeg(cos::BytesView jpeg, std::uint32_t width, std::uint32_t height,
                                      std::uint32_t components, bool convert);

// 2: colour space absent or not grey or RGB; 0: cannot be decoded here;
// 1: can be decoded.
int can_decode_samples(const cos::Document& document, const cos::Stream& image);
bool is_grey_or_mask(const cos::Dictionary& image);
// The sample value that shows black (paints, for a stencil mask) in a 1-bit
// image: 0 or 1, or none when unknown.
std::optional<std::uint8_t> black_sample(const cos::Document& document, const cos::Dictionary& image);
std::optional<std::int64_t> palette_luminance(const cos::Document& document, const cos::Array& indexed,
                                              std::uint64_t index);

// Samples resized with the Catmull-Rom cubic filter; none when a size is 0
// or too large. `components` 1 is grey, anything else RGB.
std::optional<cos::Bytes> resample(cos::BytesView samples, std::uint32_t components, std::uint32_t width,
                                   std::uint32_t height, std::uint32_t new_width, std::uint32_t new_height);

// The class a pixel falls in when packing to one bit.
enum class PixelClass : std::uint8_t { Clear = 0, Set = 1, Abort = 2 };
struct BitonalClassifier {
  std::uint32_t components = 1;  // c bytes per pixel when bits is 8
  std::uint32_t bits = 8;        // bits per component
  std::function<PixelClass(const std::uint8_t* pixel)> classify;
};
std::optional<cos::Bytes> pack_bitonal(cos::BytesView samples, std::uint64_t row_stride, std::uint32_t width,
                                       std::uint32_t height, const BitonalClassifier& classifier);

// Baseline JFIF, quality-scaled example tables, no chroma subsampling.
std::optional<cos::Bytes> encode_jpeg(cos::BytesView samples, std::uint32_t components, std::uint32_t width,
                                      std::uint32_t height, std::uint8_t quality);

// A stream to replace an image with: the image's dictionary adjusted to the
// new size and compression (kJpeg, kZip or kRetain); none when no
// replacement can be made.
std::optional<cos::Stream> replacement_image_stream(const cos::Dictionary& image, cos::BytesView samples,
                                                    std::uint32_t components, std::uint32_t width,
                                                    std::uint32_t height, std::uint8_t compression,
                                                    std::uint8_t quality, bool source_is_dct);

}  // namespace vexa::optimize
