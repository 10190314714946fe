// Previewing a picture signature or initials that is already on a page: the
// stamp's stored picture read back as an RGBA image with its PNG file, and
// a copy of the document without that stamp, so that a caller can show the
// page with and without the signature layer (to preview moving or resizing
// it). Nothing here changes the open document.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "cos/object.hpp"
#include "engine/session.hpp"
#include "render/session.hpp"

namespace vexa::engine::signature_scan {

// ---- Limits ----

// The most bytes of a signature picture file.
inline constexpr std::uint64_t kMaxImageFileBytes = 4'194'304;
// What a decoder may be asked to open: pixels per side and in all.
inline constexpr std::uint32_t kMaxDecodeSide = 8192;
inline constexpr std::uint64_t kMaxDecodePixels = 33'554'432;
// What a kept signature picture may be: pixels per side and in all.
inline constexpr std::uint32_t kMaxKeptSide = 4096;
inline constexpr std::uint64_t kMaxKeptPixels = 4'194'304;
// The most decoded bytes the extraction of a stored picture may produce.
inline constexpr std::uint64_t kMaxPreviewDecodeBytes = 268'435'456;

// ---- Pictures ----

// A signature picture: 8-bit RGBA pixels (R, G, B, A, rows top to bottom,
// colour not premultiplied) and the same picture as a PNG file. Both
// buffers are shared and never changed, so copies are cheap.
struct SignatureImage {
  std::shared_ptr<const std::vector<std::uint8_t>> png;
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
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

// The advice text of an error: "Couldn't decode the signature image: {}",
// "Choose a PNG or JPEG image.", "Choose an image smaller than 4 MiB and 32
// megapixels (at most 8192 pixels per side).", "This signature image is
// larger than 4 megapixels (or 4096 pixels per side), so it can't be
// previewed." or "Couldn't read the signature image: {}".
std::string image_error_message(const ImageError& error);

// Decodes a PNG or JPEG file (recognised by its first bytes) into a
// signature picture. Refuses files over kMaxImageFileBytes, any other
// format, pictures over kMaxDecodeSide or kMaxDecodePixels (TooLarge) and,
// since only pictures of the kept size are previewed, pictures over
// kMaxKeptSide or kMaxKeptPixels (TooLargeToPreview); the sizes are read
// from the file's header before any pixel is decoded. Pixels are taken as
// stored: a picture inside a PDF is shown without regard to orientation
// tags, and so is its preview.
std::expected<SignatureImage, ImageError> load_image(cos::BytesView bytes);

// ---- Preview ----

// The comment is not a picture signature or initials.
struct NotPicture {};

// The preview could not be made: the reason, in English.
struct PreviewFailed {
  std::string message;
};

// What the preview of a picture signature holds.
struct PreviewReady {
  // The document without this signature (and its pop-up and replies),
  // written as an incremental update, missing comment appearances drawn as
  // the views draw them.
  SharedFile bytes;
  // The open document's view options, so that the bytes are rendered as the
  // document is.
  render::RenderSource source;
  std::uint64_t page = 0;
  SignatureImage image;
  // The quarter turn the picture is drawn at (0, 90, 180 or 270).
  int rotation = 0;
  // The comment's opacity, 0 to 1.
  float opacity = 1;
};

using SignaturePreview = std::variant<NotPicture, PreviewFailed, PreviewReady>;

// The preview of comment `comment` (0-based position in the page's /Annots)
// on page `page` (0-based). Fails with "the document can't be read" without
// an editable object model, the annotation layer's text for a missing page
// or comment, "the signature image is damaged" when the picture is not a
// stream, the 4-megapixel advice when /Width or /Height (read before
// anything is decoded) is not a whole number from 1 to 4096 or their
// product passes 4,194,304, the extraction's message, or the picture's
// ImageError text. Reads the object model and never changes it.
SignaturePreview preview(const OpenDocument& document, std::uint64_t page, std::uint64_t comment);

// Renders the previewed page without the signature at `scale` device pixels
// per point, on the caller's thread: an RGBA raster with premultiplied
// colour. Fails with "preview scale must be finite and positive" or the
// renderer's text.
std::expected<render::Raster, std::string> render_background(const PreviewReady& preview, float scale);

}  // namespace vexa::engine::signature_scan
