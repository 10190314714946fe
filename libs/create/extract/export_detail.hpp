// Helpers the image export's sources share. Internal to the creation module.
#pragma once

#include <cmath>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "create/extract/image_export.hpp"

namespace vexa::create::extract::detail {

// The budget's own refusal text (the filters layer's ImageBudget text).
std::string budget_message();

// Charges `units` to the budget: false (and the budget spent, one more
// refusal counted) when it cannot cover them.
bool charge(cos::DecodeBudget& budget, std::uint64_t units);

// a × b and a + b saturating at the largest 64-bit value.
std::uint64_t mul_sat(std::uint64_t a, std::uint64_t b);
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b);

// W × H when both are at least 1 and the product is at most `cap`.
std::optional<std::uint64_t> valid_area(std::int64_t width, std::int64_t height, std::uint64_t cap);

// Halves away from zero, clamped to 0..255.
inline std::uint8_t to_byte(double value) {
  if (!(value > 0)) return 0;
  if (value >= 255) return 255;
  return static_cast<std::uint8_t>(std::round(value));
}

// /BitsPerComponent read directly: 1, 2, 4, 8 or 16 (8 when absent); the
// value as read when it is anything else.
std::expected<std::uint32_t, std::int64_t> bits_per_component(const cos::Dictionary& dict);

// The last /Filter name, when there is one.
std::optional<std::string> last_filter(const std::vector<std::string>& names);
inline bool is_dct(std::string_view name) { return name == "DCT" || name == "DCTDecode"; }

// A JPEG decoded for export: 8-bit samples of a colour kind.
struct DecodedSamples {
  ColourKind kind = ColourKind::Gray;
  cos::Bytes samples;
};

// A JPEG 2000 image decoded for export: 8-bit colour samples, the kind they
// are in and the image's own alpha channel, if any.
struct JpxImage {
  ExportColour colour;
  cos::Bytes samples;
  std::optional<cos::Bytes> alpha;
};

// Decodes a JPEG 2000 image of width × height for export. `colour` is the
// dictionary's colour space when it could be read (an error message
// otherwise), `stencil` whether the image is a stencil mask.
std::expected<JpxImage, std::string> decode_jpx(cos::BytesView data, std::uint64_t width,
                                                std::uint64_t height,
                                                const std::expected<ExportColour, std::string>& colour,
                                                bool has_colour_space, bool stencil,
                                                cos::DecodeBudget& budget);

// What the markers of JPEG data say about handing the data out as a file.
struct JpegTraits {
  // Baseline, extended or progressive Huffman coding at 8 bits per sample,
  // which every reader of JPEG files reads.
  bool plain = false;
  // An Adobe marker is present: readers take CMYK samples as inverted.
  bool adobe = false;
};
JpegTraits jpeg_traits(cos::BytesView data);

// 8-bit RGB (or RGBA) rows to a PNG file.
// Row `y` of a picture (its row bytes as the layout packs them): written
// at `scratch`, which then holds it until the row after next is asked for,
// or held by the source until the encoder returns.
using PngRowSource = std::function<const std::uint8_t*(std::uint32_t y, std::uint8_t* scratch)>;
// The samples of a PNG's rows: 8-bit RGB or RGBA, 8-bit gray, or gray of
// one bit a pixel (the leftmost pixel in the high bit, 1 white).
enum class PngLayout : std::uint8_t { Rgb, Rgba, Gray, Bilevel };
std::expected<cos::Bytes, std::string> encode_png_rows(std::uint32_t width, std::uint32_t height, PngLayout layout,
                                                       const std::optional<cos::Bytes>& icc,
                                                       const PngRowSource& rows);
std::expected<cos::Bytes, std::string> encode_png_rows(std::uint32_t width, std::uint32_t height, bool alpha,
                                                       const std::optional<cos::Bytes>& icc,
                                                       const PngRowSource& rows);
std::expected<cos::Bytes, std::string> encode_png(cos::BytesView pixels, std::uint32_t width,
                                                  std::uint32_t height, bool alpha,
                                                  const std::optional<cos::Bytes>& icc);
// A PNG file whose image data are `stream`, a zlib stream of rows that
// already carry their PNG filter bytes; none when memory runs out.
std::optional<cos::Bytes> png_of_zlib_rows(cos::BytesView stream, std::uint32_t width, std::uint32_t height,
                                           std::uint8_t bit_depth, std::uint8_t colour_type);

// CMYK samples (4 bytes a pixel) to RGB through an ICC profile; false when
// the profile cannot be used, `rgb` left alone then.
bool cmyk_to_rgb_icc(cos::BytesView cmyk, cos::BytesView profile, cos::Bytes& rgb);
// Whether the profile is a usable RGB profile (to be carried into a PNG).
bool rgb_profile(cos::BytesView profile);

}  // namespace vexa::create::extract::detail
