/*
 * Produces a picture of an image signature or initials, with facts about how it sits on its page.
 * The comment is identified first and `scan::preview` prepares its picture; then either the
 * picture's own PNG is returned or the background is rendered at the wanted resolution. The answer
 * holds two items, the facts and then the PNG. `dpi` is checked for both layers but changes only
 * the background.
 */
#include "automation/comments/comment_preview.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <utility>
#include <variant>

#include "automation/arguments.hpp"
#include "automation/comments/comments.hpp"
#include "automation/documents/documents.hpp"
#include "automation/json_values.hpp"
#include "automation/pages/render_tools.hpp"
#include "engine/scan/signature_preview.hpp"

namespace vexa::automation::comments {

using nlohmann::json;
namespace answer = vexa::automation::json;
namespace scan = vexa::engine::signature_scan;

namespace {

// `dpi`: absent or null gives the default; a finite number from 1 to 600.
args::Read<double> dpi_arg(const json& args) {
  const json* value = args::member(args, "dpi");
  if (!value) return PREVIEW_DEFAULT_DPI;
  // NaN would slip through the range test below, because it compares false with both limits.
  if (!value->is_number() || !std::isfinite(value->get<double>()))
    return std::unexpected(args::type_error("dpi", args::A_NUMBER));
  const double dpi = value->get<double>();
  if (dpi < PREVIEW_MIN_DPI || dpi > PREVIEW_MAX_DPI)
    return std::unexpected(
        ToolError::invalid(fmt::format("dpi must be between {} and {}", PREVIEW_MIN_DPI, PREVIEW_MAX_DPI)));
  return dpi;
}

// `layer`: absent or null gives "background"; otherwise exactly
// "background" or "image".
args::Read<std::string> layer_arg(const json& args) {
  const json* value = args::member(args, "layer");
  if (!value) return std::string("background");
  if (!value->is_string()) return std::unexpected(args::type_error("layer", args::A_STRING));
  const std::string& word = value->get_ref<const std::string&>();
  if (word != "background" && word != "image")
    return std::unexpected(ToolError::invalid("layer must be background or image"));
  return word;
}

}  // namespace

OutputAnswer comment_image_preview(engine::Session& session, const json& args) {
  auto ref = comment_ref(session, args);
  if (!ref) return std::unexpected(std::move(ref.error()));
  auto dpi = dpi_arg(args);
  if (!dpi) return std::unexpected(std::move(dpi.error()));
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(std::move(document.error()));
  const engine::OpenDocument& open = **document;

  // Three outcomes: the comment isn't a picture, making the preview failed with a message, or the
  // preview is ready. `ready` refers into `made`, which has to outlive it.
  scan::SignaturePreview made = scan::preview(open, ref->page, ref->index);
  if (std::holds_alternative<scan::NotPicture>(made))
    return std::unexpected(ToolError::failed("choose an image signature or initials"));
  if (auto* failed = std::get_if<scan::PreviewFailed>(&made))
    return std::unexpected(ToolError::failed_owned(std::move(failed->message)));
  const scan::PreviewReady& ready = std::get<scan::PreviewReady>(made);

  // The preview was made from page and index alone; the entry itself is needed later for its
  // rectangle.
  const annot::CommentInfo* comment = nullptr;
  for (const annot::CommentInfo& entry : open.comments()) {
    if (entry.page == ref->page && entry.index == ref->index) {
      comment = &entry;
      break;
    }
  }
  if (!comment) return std::unexpected(ToolError::failed("no such comment"));
  if (ref->page >= open.pages().size()) return std::unexpected(ToolError::failed("no such page"));
  const render::PageInfo& page = open.pages()[ref->page];

  auto layer = layer_arg(args);
  if (!layer) return std::unexpected(std::move(layer.error()));
  PngImage png;
  if (*layer == "image") {
    // The stored PNG is copied as it is, at its own pixel size, with no scaling or turning.
    png = PngImage{*ready.image.png, ready.image.width, ready.image.height};
  } else {
    // There are 72 points to an inch, so 144 dpi gives a scale of 2.
    auto raster = scan::render_background(ready, static_cast<float>(*dpi / 72.0));
    if (!raster) return std::unexpected(ToolError::failed_owned(std::move(raster.error())));
    auto bytes = pages::png_bytes(raster->width, raster->height, raster->pixels);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    png = PngImage{std::move(*bytes), raster->width, raster->height};
  }

  const int rotation = page.rotation;
  json facts = json::object();
  facts["dpi"] = *dpi;
  // The remainder of a negative number is negative in C++, so 360 is added and the remainder taken
  // again. A page at 0 and a preview at 90 give -90 and then 270; the result stays within 0 to
  // 359.
  facts["image_rotation"] = ((rotation - ready.rotation) % 360 + 360) % 360;
  facts["index"] = ref->index + 1;
  facts["layer"] = *layer;
  facts["opacity"] = answer::number_f64(ready.opacity);
  facts["page"] = ref->page + 1;
  // Taken from the comment's usual JSON, so the rectangle has the same form as in `comment_list`.
  facts["rect"] = comment_json(open, *comment)["rect"];
  facts["rotation"] = rotation;

  ToolOutput output;
  output.items.emplace_back(std::move(facts));
  output.items.emplace_back(std::move(png));
  return output;
}

}  // namespace vexa::automation::comments
