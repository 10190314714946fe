/*
 * Makes the print-ready PDF along one of two paths, chosen by the as_image setting. The vector
 * path copies the object model, or opens the saved bytes when there is none, draws missing field
 * appearances, writes in the layer visibility and imposes the result. The picture path has
 * render_print_pages turn each distinct page into an image, opens the PDF built from those images
 * and imposes that. Both paths end in print::impose and pass every failure up as an error.
 */
#include "engine/export/print_preparation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "cos/save_writer.hpp"
#include "create/image_pdf.hpp"
#include "engine/export/export_jobs.hpp"
#include "engine/export/export_raster.hpp"
#include "engine/review/review.hpp"
#include "forms/appearance/missing.hpp"
#include "print/annotations.hpp"
#include "print/impose.hpp"
#include "render/session.hpp"

namespace vexa::engine::files {

namespace {

constexpr std::uint64_t kOpenLimit = 1ull << 30;
// Tells the renderer to leave out the view's reading colours.
constexpr std::uint64_t kPrintRenderOption = 1ull << 60;

// The id seed is a fixed constant, not one drawn per save. Object streams are on for the final
// full save; render_print_pages switches them off for its intermediate one.
cos::SaveOptions print_save_options() {
  cos::SaveOptions options;
  options.id_seed = cos::SaveOptions::kDefaultIdSeed;
  options.object_streams = true;
  return options;
}

// Writes the visibility the view shows into the copy's default
// optional-content configuration.
void bake_layer_visibility(cos::Document& copy, const std::vector<render::inspect::LayerEntry>& layers) {
  // Here and in the checks below, a document without layers or without a usable /OCProperties
  // keeps its catalog untouched.
  if (layers.empty()) return;
  const auto root = copy.root_id();
  if (!root) return;
  const auto catalog = copy.resolve_dictionary(cos::Object::reference(*root));
  if (!catalog) return;
  const cos::Object* oc_value = catalog->get("OCProperties");
  if (!oc_value) return;
  auto properties = copy.resolve_dictionary(*oc_value);
  if (!properties || !copy.resolve(*oc_value)->as_dictionary()) return;
  cos::Dictionary defaults;
  // An existing /D is the starting point, so its keys other than /BaseState, /ON and /OFF survive.
  if (const cos::Object* d = properties->get("D")) {
    const cos::ObjectPtr resolved = copy.resolve(*d);
    if (const auto* dict = resolved->as_dictionary()) defaults = *dict;
  }
  cos::Array on, off;
  // Each layer lands in exactly one of the two lists. With the base state ON, a group that the
  // view does not list prints as visible.
  for (const auto& layer : layers) (layer.visible ? on : off).push_back(cos::Object::reference(layer.id));
  defaults.set("BaseState", cos::Object::name("ON"));
  defaults.set("ON", cos::Object::array(std::move(on)));
  defaults.set("OFF", cos::Object::array(std::move(off)));
  properties->set("D", cos::Object::dictionary(std::move(defaults)));
  // The catalog is replaced under its own number and generation, so references to it still hold.
  // The changed properties go in as a direct dictionary even where /OCProperties was a reference
  // before.
  cos::Dictionary changed = *catalog;
  changed.set("OCProperties", cos::Object::dictionary(std::move(*properties)));
  copy.set_object(root->number, root->generation, cos::Object::dictionary(std::move(changed)));
}

}  // namespace

std::expected<cos::Bytes, std::string> render_print_pages(const OpenDocument& document,
                                                          std::span<const std::uint64_t> pages, double dpi,
                                                          bool grayscale, print::CommentsForms comments_forms) {
  // NaN needs its own branch, as std::clamp would hand it back unchanged. 1200 becomes 600, and 30
  // becomes 72.
  const double clamped = std::isnan(dpi) ? kMinPrintDpi : std::clamp(dpi, kMinPrintDpi, kMaxPrintDpi);
  JobSnapshot snapshot = job_snapshot(document);
  // What the view hides still prints: the switches are cleared in the snapshot, not in the open
  // document.
  snapshot.source.hide_comments = false;
  snapshot.source.hide_images = false;
  snapshot.source.hide_text = false;
  auto opened = cos::Document::open(snapshot.bytes, kOpenLimit);
  if (!opened) return std::unexpected(opened.error().fmt());
  // Has to happen before the save, because the session below renders from the saved bytes and not
  // from this model.
  print::printable_annotations(*opened, comments_forms);
  cos::SaveOptions options = print_save_options();
  options.object_streams = false;
  auto saved = cos::writer::save_incremental(*opened, options);
  if (!saved) return std::unexpected(saved.error().fmt());
  render::RenderSession session(cos::ByteBuffer::adopt(std::move(*saved)), snapshot.source);

  std::vector<cos::Bytes> images;
  // images_to_pdf takes one resolution for all images, so the lowest that any page got is kept,
  // starting from the requested one.
  double lowest = clamped;
  for (const std::uint64_t page : pages) {
    // Indexes are 0-based, but messages count from 1. One page that fails ends the whole job
    // without a partial result.
    if (page >= snapshot.page_count) return std::unexpected(fmt::format("page {} does not exist", page + 1));
    const double effective = export_::effective_dpi(snapshot, page, clamped);
    lowest = std::min(lowest, effective);
    render::PageRequest request;
    request.page = page;
    request.option = kPrintRenderOption;
    // PDF units are 1/72 inch, so 300 dpi gives a scale of about 4.17.
    request.scale = static_cast<float>(effective / 72);
    render::PageResult result = session.render(request);
    if (result.failed()) return std::unexpected(fmt::format("page {}: {}", page + 1, *result.error));
    if (!result.raster) return std::unexpected(fmt::format("page {}: the renderer returned no raster", page + 1));
    render::Raster& raster = *result.raster;
    for (std::size_t i = 0; i + 3 < raster.pixels.size(); i += 4) {
      std::uint8_t* px = &raster.pixels[i];
      // Lays the pixel over white paper, taking its colour as premultiplied by alpha. Red 100 at
      // alpha 155 gets a fill of 100 and becomes 200; a fully transparent pixel becomes white. The
      // cap at 255 keeps a channel larger than its alpha from wrapping.
      const unsigned fill = 255u - px[3];
      const unsigned r = std::min(255u, px[0] + fill);
      const unsigned g = std::min(255u, px[1] + fill);
      const unsigned b = std::min(255u, px[2] + fill);
      if (grayscale) {
        // The weights add up to 1000, so the result stays within 0 to 255: pure red gives 76245 /
        // 1000 = 76.
        const auto y = static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b) / 1000);
        px[0] = px[1] = px[2] = y;
      } else {
        px[0] = static_cast<std::uint8_t>(r), px[1] = static_cast<std::uint8_t>(g), px[2] = static_cast<std::uint8_t>(b);
      }
      px[3] = 255;
    }
    auto png = export_::encode_png(raster.width, raster.height, raster.pixels);
    if (!png) return std::unexpected(std::move(png.error()));
    images.push_back(std::move(*png));
  }
  std::vector<create::ImageFile> files;
  for (std::size_t i = 0; i < images.size(); ++i) {
    // images[i] belongs to pages[i], since every turn of the loop above either adds one image or
    // returns.
    files.push_back({fmt::format("page-{}.png", pages[i] + 1), images[i]});
  }
  auto built = create::images_to_pdf(files, lowest);
  if (!built) return std::unexpected(built.error().fmt());
  auto bytes = cos::writer::save_full(*built, print_save_options());
  if (!bytes) return std::unexpected(bytes.error().fmt());
  return std::move(*bytes);
}

std::expected<print::Imposed, Error> prepare_print(const Session& session, std::uint64_t id,
                                                   const print::PrintSettings& settings) {
  const OpenDocument* document = session.find(id);
  if (!document) return std::unexpected(Error::no_such_document());

  if (settings.as_image == print::kAsPdf) {
    // Everything below works on this copy, which is why drawing fields and setting layers leave
    // the open document alone.
    std::optional<cos::Document> copy;
    if (document->object_model) {
      copy = *document->object_model;
    } else {
      auto opened = cos::Document::open(document->saved_bytes, kOpenLimit);
      if (!opened) {
        return std::unexpected(Error::failed(
            fmt::format("the edited document could not be written: {}", opened.error().fmt())));
      }
      copy = std::move(*opened);
    }
    // Fields print as viewers show them: appearances the form lacks, or
    // asks viewers to draw afresh, are drawn into the copy.
    vexa::forms::appearance::AppearanceCache cache;
    // No result means that there was nothing to draw, and the copy stays as it is.
    if (std::optional<cos::Document> drawn = vexa::forms::appearance::draw_missing(*copy, cache)) {
      copy = std::move(*drawn);
    }
    // Must precede the imposition, which reads the layer configuration from the copy.
    bake_layer_visibility(*copy, document->report().layers);
    auto imposed = print::impose(*copy, settings);
    if (!imposed) return std::unexpected(Error::failed(imposed.error().fmt()));
    return std::move(*imposed);
  }

  // A page asked for several times is rendered once. Pages 4, 2, 4 give `distinct` 4, 2 and
  // positions 4 to 0 and 2 to 1; the size is read before the push, so it is the index of the new
  // entry.
  std::vector<std::uint64_t> distinct;
  std::unordered_map<std::uint64_t, std::uint64_t> position;
  for (const std::uint64_t page : settings.pages) {
    if (position.try_emplace(page, distinct.size()).second) distinct.push_back(page);
  }
  auto rendered = render_print_pages(*document, distinct, settings.dpi, settings.as_image == print::kAsGreyImages,
                                     settings.comments_forms);
  if (!rendered) return std::unexpected(Error::failed(std::move(rendered.error())));
  auto images = cos::Document::open(cos::ByteBuffer::adopt(std::move(*rendered)), kOpenLimit);
  if (!images) return std::unexpected(Error::failed(images.error().fmt()));
  print::PrintSettings pictures = settings;
  pictures.pages.clear();
  // Translates document pages into pages of the picture PDF, keeping order and repeats: 4, 2, 4
  // becomes 0, 1, 0. Every lookup finds an entry, because the loop above saw the same list.
  for (const std::uint64_t page : settings.pages) pictures.pages.push_back(position[page]);
  // The pages are pictures already, with the chosen annotations drawn in, so the imposition gets
  // the plain PDF mode and the comments choice is not applied a second time.
  pictures.as_image = print::kAsPdf;
  pictures.comments_forms = print::CommentsForms::Document;
  auto imposed = print::impose(*images, pictures);
  if (!imposed) return std::unexpected(Error::failed(imposed.error().fmt()));
  return std::move(*imposed);
}

}  // namespace vexa::engine::files
