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
#include "engine/scan/signature_images.hpp"
#include "engine/session.hpp"
#include "render/session.hpp"

namespace vexa::engine::signature_scan {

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
  // The comment's opacity, 0 to 1, as the comment's properties hold it.
  double opacity = 1;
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
