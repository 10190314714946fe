// Image files read into images ready to become image XObjects: JPEG and
// JPEG 2000 data passed through, PNG, TIFF, GIF, BMP and PCX decoded to
// 8-bit samples (1-bit for bilevel TIFF pages), alpha split into a soft
// mask, resolution and ICC profiles carried over.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "cos/object.hpp"
#include "create/create.hpp"

namespace vexa::create {

// One decoded image.
struct DecodedImage {
  // Image dictionary entries chosen by the decoder, in insertion order: any
  // of Decode, ColorSpace, BitsPerComponent, Filter.
  cos::Dictionary dictionary;
  // Raw samples (rows top to bottom, components interleaved, 1-bit rows
  // byte-aligned) or, when `encoded`, the encoded bytes stored unchanged.
  cos::Bytes data;
  // A complete soft-mask image for the alpha channel: its dictionary and one
  // 8-bit alpha sample per pixel.
  std::optional<std::pair<cos::Dictionary, cos::Bytes>> soft_mask;
  std::optional<cos::Bytes> icc_profile;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Dots per inch; 72 when the file gives none.
  double dpi_x = 72;
  double dpi_y = 72;
  // `data` are already in the encoding named by /Filter.
  bool encoded = false;
};

// The largest buffer of decoded samples one image may need (PNG frames,
// TIFF pages, BMP, GIF and JPEG 2000 pixels), checked before allocating.
inline constexpr std::uint64_t kMaxImageBytes = std::uint64_t{1} << 31;

// Decodes one image file, recognised by its content: one image for most
// kinds, one per page for TIFF, at most `limit` images when one is given.
// Errors carry the name: "{name}: {reason}".
std::expected<std::vector<DecodedImage>, CreateError> decode_image_file(std::string_view name,
                                                                        cos::BytesView bytes,
                                                                        std::optional<std::size_t> limit);

// Takes each image of a file as soon as it is decoded; an error ends the
// decoding and is passed on.
using ImageSink = std::function<std::expected<void, CreateError>(DecodedImage)>;

// decode_image_file handing the images to `sink` one by one instead of
// collecting them: a TIFF page is decoded only after the one before it has
// been taken, so the samples held at once are those of one page, however
// many pages the file has.
std::expected<void, CreateError> decode_image_file_each(std::string_view name, cos::BytesView bytes,
                                                        std::optional<std::size_t> limit,
                                                        const ImageSink& sink);

// An image from 8-bit RGBA pixels: grey when every pixel has equal red,
// green and blue, with a soft mask unless every alpha is 255.
DecodedImage image_from_rgba(cos::BytesView rgba, std::uint32_t width, std::uint32_t height, double dpi_x,
                             double dpi_y);

// The soft-mask image of alpha samples: /Type /XObject /Subtype /Image,
// /Width, /Height, /ColorSpace /DeviceGray, /BitsPerComponent 8.
std::pair<cos::Dictionary, cos::Bytes> soft_mask_image(cos::BytesView alpha, std::uint32_t width,
                                                       std::uint32_t height);

// The error of one file: "{name}: {message}".
CreateError file_error(std::string_view name, std::string_view message);

enum class ImageDecoderKind : std::uint8_t { Gif, Bmp };

// GIF (first frame) or BMP decoded to RGBA and made an image at 72 dpi.
std::expected<DecodedImage, CreateError> decode_with_image_decoder(std::string_view name,
                                                                   cos::BytesView bytes,
                                                                   ImageDecoderKind kind);

// A BMP file with its pixel-data offset corrected when it leaves out the
// colour table or the bit masks; otherwise the bytes unchanged.
cos::Bytes bmp_header(cos::BytesView bytes);

// JPEG: passed through (re-encoded only to apply an Exif orientation).
std::expected<DecodedImage, CreateError> decode_jpeg(std::string_view name, cos::BytesView bytes);

// One APP2 ICC_PROFILE chunk of a JPEG, in file order.
struct IccChunk {
  std::uint8_t sequence = 0;
  std::uint8_t count = 0;
  cos::Bytes bytes;
};

// The profile the chunks make when they are complete and in sequence.
std::optional<cos::Bytes> assemble_icc_chunks(const std::vector<IccChunk>& chunks);

// JPEG 2000 (a JP2 file or a bare codestream), passed through as JPXDecode.
std::expected<DecodedImage, CreateError> read_jpeg2000_header(std::string_view name, cos::BytesView bytes);

// One JPEG 2000 box: its four-byte type and its contents.
struct Jp2Box {
  std::array<std::uint8_t, 4> type{};
  cos::BytesView contents;
};
std::vector<Jp2Box> jp2_boxes(cos::BytesView range);

// PCX: run-length encoded, 24-bit, 256-colour or planar 1-bit, to RGB.
std::expected<DecodedImage, CreateError> decode_pcx(std::string_view name, cos::BytesView bytes);

enum class PcxMode : std::uint8_t { Rgb24, Palette256, Planar };

// A PCX file's palette (red, green, blue triples, possibly empty) and the
// offset where its body ends.
std::pair<cos::Bytes, std::size_t> pcx_palette(cos::BytesView bytes, PcxMode mode, std::uint32_t planes);

// The run-length body expanded to exactly rows × line_length bytes, or
// nothing when it is damaged.
std::optional<cos::Bytes> pcx_rle_decode(cos::BytesView body, std::uint32_t rows, std::uint64_t line_length);

}  // namespace vexa::create
