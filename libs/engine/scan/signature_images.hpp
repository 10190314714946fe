// Signature pictures and photos as they reach Fill & Sign: PNG or JPEG files
// (recognised by their first bytes) decoded within fixed limits, turned
// upright by their orientation tag and kept as one stored form. Owns the
// advice texts of every failure, which reach the user unchanged.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vexa::engine::signature_scan {

// ---- Limits ----

// The most bytes of a signature picture or photo file.
inline constexpr std::uint64_t kMaxImageFileBytes = 4'194'304;
// What a decoder may be asked to open: pixels per side and in all, and the
// bytes it may allocate.
inline constexpr std::uint32_t kMaxDecodeSide = 8192;
inline constexpr std::uint64_t kMaxDecodePixels = 33'554'432;
inline constexpr std::uint64_t kMaxDecodeBytes = 134'217'728;
// What a kept signature picture may be: pixels per side and in all.
inline constexpr std::uint32_t kMaxKeptSide = 4096;
inline constexpr std::uint64_t kMaxKeptPixels = 4'194'304;
// The most decoded bytes the extraction of a stored picture may produce.
inline constexpr std::uint64_t kMaxPreviewDecodeBytes = 268'435'456;

// A signature picture: 8-bit RGBA pixels (R, G, B, A, rows top to bottom,
// colour not premultiplied) and the same picture as a PNG file. Both
// buffers are shared and never changed, so copies are cheap.
struct SignatureImage {
  std::shared_ptr<const std::vector<std::uint8_t>> png;
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A photo of a signature on paper: shared 8-bit RGB pixels.
struct Photo {
  std::shared_ptr<const std::vector<std::uint8_t>> rgb;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Why a signature picture cannot be used.
struct ImageError {
  enum class Kind : std::uint8_t { Decode, NotPngOrJpeg, TooLarge, TooLargeToPreview, Read };
  Kind kind = Kind::Decode;
  // The codec's or the system's own text, for Decode and Read.
  std::string detail;

  friend bool operator==(const ImageError&, const ImageError&) = default;
};

// Why a signature photo cannot be used.
struct PhotoError {
  enum class Kind : std::uint8_t { NotPngOrJpeg, TooLarge, NoSignature, Read, Decode, Image };
  Kind kind = Kind::Decode;
  std::string detail;        // for Read and Decode
  ImageError image;          // for Image

  friend bool operator==(const PhotoError&, const PhotoError&) = default;
};

// "Couldn't decode the signature image: {}", "Choose a PNG or JPEG image.",
// "Choose an image smaller than 4 MiB and 32 megapixels (at most 8192
// pixels per side).", "This signature image is larger than 4 megapixels (or
// 4096 pixels per side), so it can't be previewed." or "Couldn't read the
// signature image: {}".
std::string image_error_text(const ImageError& error);
std::string image_error_message(const ImageError& error);
// "Choose a PNG or JPEG photo.", "Choose a photo smaller than 4 MiB and 32
// megapixels (at most 8192 pixels per side).", "No signature was found in
// the frame. Move the frame over the signature or raise the ink
// sensitivity.", "Couldn't read the photo: {}", "Couldn't decode the photo:
// {}", or the wrapped picture error's text.
std::string photo_error_text(const PhotoError& error);

// A decoded picture, upright, at most kMaxKeptSide a side and
// kMaxKeptPixels in all: 8-bit RGBA.
struct DecodedPicture {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The shared decoding of both loaders: size, format by content, decoder
// limits, orientation, reduction to the kept size.
std::expected<DecodedPicture, ImageError> decode_image(std::span<const std::uint8_t> bytes);

std::expected<SignatureImage, ImageError> load_image(std::span<const std::uint8_t> bytes);
std::expected<Photo, PhotoError> load_photo(std::span<const std::uint8_t> bytes);

// An RGBA picture as a PNG file (fast compression, adaptive filters).
std::expected<std::vector<std::uint8_t>, std::string> encode_rgba_png(std::span<const std::uint8_t> rgba,
                                                                      std::uint32_t width, std::uint32_t height);

// The EXIF orientation (1..8) a PNG or JPEG file records; 1 when none.
int file_orientation(std::span<const std::uint8_t> bytes);

}  // namespace vexa::engine::signature_scan
