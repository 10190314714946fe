// Image XObjects of a PDF document taken out as image files: the stored
// JPEG data handed out as it is, or the image decoded to 8-bit RGB (RGBA
// when it has transparency) and written as PNG.
//
// Everything here only reads the document. All decoding of one operation
// (one export, one extraction, one Save Image As) draws on one budget made
// by cos::Document::decode_budget, so a hostile document can make an
// operation do only a bounded amount of work. Errors are plain English
// messages, reported per image.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::cos {
struct DecodeBudget;
}

namespace vexa::create::extract {

// One image XObject as a file: "jpg" (the stored JPEG data) or "png".
struct ImageFile {
  std::string_view extension;
  cos::Bytes bytes;
};

// ---- Entry points ----

// The colours of the PNG files made: RGB (RGBA with transparency) for
// every picture, or gray for a gray picture without transparency (a
// stencil mask among them), of one bit a pixel where every pixel is black
// or white. Both show the very same pixels; the gray file is the smaller
// and the faster made.
enum class PngColours : std::uint8_t { Rgb, GrayWhereGray };

// The image stream of a document as a file; the stream is only read.
std::expected<ImageFile, std::string> decode_image_xobject(const cos::Document& document,
                                                           const cos::Stream& image,
                                                           cos::DecodeBudget& budget,
                                                           PngColours colours = PngColours::Rgb);
// The object (number, generation) as a file when it is an image XObject;
// anything else is "not an image".
std::expected<ImageFile, std::string> image_bytes(const cos::Document& document, std::uint32_t number,
                                                  std::uint16_t generation, cos::DecodeBudget& budget,
                                                  PngColours colours = PngColours::Rgb);
// image_bytes with a budget of its own, for a single image.
std::expected<ImageFile, std::string> save_image_as(const cos::Document& document, std::uint32_t number,
                                                    std::uint16_t generation);

// ---- Limits ----

// Most pixels of an exported image or mask (before resampling).
inline constexpr std::uint64_t kMaxExportPixels = 100'000'000;
// Most bytes of decoded stream data or decoded pixels of one image.
inline constexpr std::uint64_t kMaxImageBytes = 1'073'741'824;
// Most bytes of an Indexed colour space's lookup table.
inline constexpr std::uint64_t kMaxLookupBytes = 65'536;
// Most bytes of an ICC profile read for colour conversion.
inline constexpr std::uint64_t kMaxProfileBytes = 67'108'864;

// ---- Stream basics ----

// The names of /Filter as stored: a name, or the names of a direct array;
// anything else (a reference included) gives none.
std::vector<std::string> filter_names(const cos::Dictionary& dict);
// /Width or /Height read directly: an Integer or an integral finite Real,
// else 0.
std::int64_t image_side(const cos::Dictionary& dict, std::string_view key);
// /Decode as (d_min, d_max) pairs, exactly 2 × components numbers, or none.
std::optional<std::vector<std::pair<double, double>>> read_decode_pairs(const cos::Document& document,
                                                                        const cos::Dictionary& dict,
                                                                        std::size_t components);
// Samples packed at 1, 2, 4, 8 or 16 bits to one byte each (16 bits keep
// their high byte, lower depths their raw value); none when the data holds
// fewer than `height` rows.
std::optional<cos::Bytes> unpack_samples(cos::BytesView data, std::uint64_t width, std::uint64_t height,
                                         std::uint64_t components, std::uint32_t bpc);
// The stream's data decoded through its filters under the budget, at most
// kMaxImageBytes; an error is the object layer's text.
std::expected<cos::Bytes, std::string> decode_image_data(const cos::Document& document,
                                                         const cos::Stream& image, cos::DecodeBudget& budget);
// The stream's stored bytes as a "jpg" file (empty when its range is bad).
ImageFile pass_through_jpeg(const cos::Stream& image);

// The coded data of an image whose last filter is DCTDecode or JPXDecode:
// the stored bytes when that filter is the only one, else the stored bytes
// decoded through the filters before it.
class CodedData {
 public:
  explicit CodedData(cos::BytesView stored) : stored_(stored) {}
  explicit CodedData(cos::Bytes unwrapped) : unwrapped_(std::move(unwrapped)), wrapped_(true) {}

  cos::BytesView bytes() const { return wrapped_ ? cos::BytesView(unwrapped_) : stored_; }
  // The data as a "jpg" file.
  ImageFile jpeg_file() && {
    if (wrapped_) return ImageFile{"jpg", std::move(unwrapped_)};
    return ImageFile{"jpg", cos::Bytes(stored_.begin(), stored_.end())};
  }

 private:
  cos::BytesView stored_;
  cos::Bytes unwrapped_;
  bool wrapped_ = false;
};

// The coded data of a JPEG or JPEG 2000 image stream, with any filters
// before the image filter undone under the budget (at most kMaxImageBytes);
// an error is the object layer's text, or the budget's refusal.
std::expected<CodedData, std::string> coded_image_data(const cos::Document& document,
                                                       const cos::Stream& image, cos::DecodeBudget& budget);

// ---- Colour spaces ----

enum class ColourKind : std::uint8_t { Gray, Rgb, Cmyk, Indexed };

// Samples per pixel of a kind: 1, 3, 4, 1.
std::size_t components_of(ColourKind kind);

// What an image's /ColorSpace reduces to for export.
struct ExportColour {
  ColourKind kind = ColourKind::Gray;
  // Indexed: the lookup table as read, the base kind (never Indexed) and
  // the highest index.
  cos::Bytes lookup;
  ColourKind base = ColourKind::Gray;
  std::uint8_t hival = 0;
  // The ICC profile of an ICCBased space (or an Indexed space over one),
  // when it could be read: used to convert CMYK and carried into the PNG.
  std::optional<cos::Bytes> icc;

  std::size_t components() const { return components_of(kind); }
};

// /ColorSpace (null when absent) reduced to a kind, or why it can't be.
std::expected<ExportColour, std::string> read_colour_space(const cos::Document& document,
                                                           const cos::Object* value);

// ---- JPEG and JPEG 2000 ----

// A JPEG decoded in its own layout: 1 (gray), 3 (RGB) or 4 (CMYK, YCCK
// already turned into CMYK) samples per pixel.
struct JpegPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t components = 0;
  // The file's own colour transform was CMYK or YCCK.
  bool cmyk = false;
  // An Adobe marker is present (its CMYK samples are stored inverted).
  bool adobe = false;
  cos::Bytes pixels;
};

// Decodes a JPEG whose header says width × height; none when it differs,
// when the pixels would pass kMaxImageBytes, or when decoding fails.
std::optional<JpegPixels> decode_jpeg_sized(cos::BytesView data, std::uint64_t width, std::uint64_t height);

// ---- Alpha planes ----

// A mask stream (soft mask or stencil mask) decoded to an alpha plane of
// width × height bytes; none when it can't be used.
std::optional<cos::Bytes> decode_mask(const cos::Document& document, const cos::Stream& mask,
                                      std::uint64_t width, std::uint64_t height, cos::DecodeBudget& budget);
// A w × h plane resampled to tw × th with a triangle filter.
cos::Bytes resize_mask(cos::BytesView plane, std::uint64_t w, std::uint64_t h, std::uint64_t tw,
                       std::uint64_t th);
// Colour-key transparency: 0 where every component lies in its (min, max)
// range, else 255; none when the ranges do not match the component count.
// The samples are one byte each (raw values of 1 to 8 bits), or for 16
// bits the stored two-byte big-endian samples, compared at full precision.
std::optional<cos::Bytes> colour_key_alpha(
    cos::BytesView samples, std::size_t components, std::uint32_t bpc,
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges);
// Undoes premultiplication against the matte colour, in place.
void unmatte(cos::Bytes& rgb, cos::BytesView alpha, const std::array<std::uint8_t, 3>& matte);

}  // namespace vexa::create::extract
