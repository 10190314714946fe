#include "engine/scan/signature_preview.hpp"

#include <fmt/format.h>

#include "engine/review/editor_previews.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "annot/appearance/missing.hpp"
#include "annot/appearance/properties.hpp"
#include "annot/editing/comment_edits.hpp"
#include "annot/lookup.hpp"
#include "annot/pages.hpp"
#include "cos/save_writer.hpp"
#include "create/extract/image_export.hpp"

namespace vexa::engine::signature_scan {

namespace {

// The advice shown when a stored picture is too large to preview.
std::string too_large_to_preview() { return image_error_message({ImageError::Kind::TooLargeToPreview, {}}); }

// /Width or /Height of the picture, as the extraction reads them: an
// integer, or a real that is a finite whole number; 0 for anything else.
std::int64_t side(const cos::Dictionary& dict, std::string_view key) {
  return create::extract::image_side(dict, key);
}

SignaturePreview make_preview(const OpenDocument& document, std::uint64_t page, std::uint64_t comment) {
  if (!document.object_model) return PreviewFailed{"the document can't be read"};
  const cos::Document& model = *document.object_model;

  auto picture = annot::picture_stamp_image(model, page, comment);
  if (!picture) return PreviewFailed{picture.error().fmt()};
  if (!*picture) {
    // A picture stamp whose picture reference is missing is damaged, not
    // some other comment.
    auto pages = annot::page_ids(model);
    if (!pages || page >= pages->size()) return NotPicture{};
    const std::vector<cos::Object> annots = annot::page_annots(model, (*pages)[page]);
    const cos::ObjectPtr entry = comment < annots.size() ? model.resolve(annots[comment]) : nullptr;
    const cos::Dictionary* dict = entry ? annot::dictionary_of(*entry) : nullptr;
    if (!dict || dict->get_name("Subtype") != "Stamp") return NotPicture{};
    const std::optional<std::string_view> name = dict->get_name("Name");
    const cos::Object* raster = dict->get("SVPictureImage");
    if ((name != "SVCustomSignature" && name != "SVCustomInitials") || !raster || raster->as_bool() != true)
      return NotPicture{};
    return PreviewFailed{"the signature image is damaged"};
  }

  const cos::ObjectId id = **picture;
  const cos::ObjectPtr object = model.get_object(id.number, id.generation);
  const cos::Stream* stream = object ? object->as_stream() : nullptr;
  if (!stream) return PreviewFailed{"the signature image is damaged"};

  // The size the dictionary states decides before anything is decoded.
  const std::int64_t width = side(stream->dict, "Width");
  const std::int64_t height = side(stream->dict, "Height");
  if (width < 1 || height < 1 || width > kMaxKeptSide || height > kMaxKeptSide ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxKeptPixels) {
    return PreviewFailed{too_large_to_preview()};
  }

  cos::DecodeBudget budget = model.decode_budget();
  budget.remaining = std::min(budget.remaining, kMaxPreviewDecodeBytes);
  auto file = create::extract::image_bytes(model, id.number, id.generation, budget);
  if (!file) return PreviewFailed{std::move(file.error())};
  auto image = load_image(file->bytes);
  if (!image) return PreviewFailed{image_error_message(image.error())};

  double opacity = 1;
  if (const auto properties = annot::comment_properties(model, page, comment);
      properties && std::isfinite(properties->opacity)) {
    opacity = std::clamp(properties->opacity, 0.0, 1.0);
  }

  auto rotation = annot::picture_stamp_rotation(model, page, comment);
  if (!rotation) return PreviewFailed{rotation.error().fmt()};

  // The copy without the signature, written as the views write the model.
  cos::Document copy = model;
  if (auto removed = annot::remove_comment_thread(copy, page, comment); !removed)
    return PreviewFailed{removed.error().fmt()};
  annot::AppearanceCache cache;
  if (std::optional<cos::Document> drawn = annot::draw_missing_appearances(copy, cache))
    copy = std::move(*drawn);
  cos::SaveOptions options;  // no modification date: a preview changes nothing
  options.object_streams = true;
  copy.needs_full_save = false;
  auto written = cos::writer::save_incremental(copy, options);
  if (!written) return PreviewFailed{written.error().fmt()};

  PreviewReady ready;
  ready.bytes = cos::ByteBuffer::make(std::move(*written));
  ready.source = document.render_source;
  ready.page = page;
  ready.image = std::move(*image);
  ready.rotation = *rotation;
  ready.opacity = opacity;
  return ready;
}

}  // namespace

SignaturePreview preview(const OpenDocument& document, std::uint64_t page, std::uint64_t comment) {
  // Whatever goes wrong inside becomes a failed preview; the open document
  // is only read, so it is never left changed.
  try {
    return make_preview(document, page, comment);
  } catch (const std::exception& error) {
    const std::string_view text = error.what();
    return PreviewFailed{text.empty() ? std::string("unknown error") : std::string(text)};
  } catch (...) {
    return PreviewFailed{"unknown error"};
  }
}

std::expected<render::Raster, std::string> render_background(const PreviewReady& preview, float scale) {
  auto result = render_preview(PreviewSource{preview.source, preview.bytes, preview.page}, scale);
  if (!result) return std::unexpected(std::move(result.error()));
  return std::move(*result->raster);
}

}  // namespace vexa::engine::signature_scan
