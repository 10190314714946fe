/*
 * Applies add, replace and paste edits of added pictures and text items to a document, and reads
 * such items back. An edit first settles which image object to use, then hands an item naming that
 * object to the edit layer. Replace and paste compare picture bytes with images already in the
 * document and store a new one only when no match is found, whereas a plain add stores its picture
 * each time. Failures from the edit and create layers come back as the engine's own Error, so
 * callers handle one type.
 */
#include "engine/edits/added_items.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "create/image_pdf.hpp"
#include "edit/added/added_edit.hpp"
#include "edit/added/added_items.hpp"
#include "engine/export/image_files.hpp"
#include "pages/geometry.hpp"
#include "pages/page_tree.hpp"

namespace vexa::engine {
namespace {

Error edit_error(const edit::Error& error) { return Error::wrapped(Error::Kind::Edit, error.fmt()); }
Error edit_message(std::string text) { return Error::wrapped(Error::Kind::Edit, std::move(text)); }

// Drops the number that add_item_indexed returns on success, since the edits here report only
// success or failure.
std::expected<void, Error> added(std::expected<std::size_t, edit::Error> result) {
  if (!result) return std::unexpected(edit_error(result.error()));
  return {};
}

// Null bytes are passed on as an empty view, so image_to_pdf is what decides how a missing picture
// is answered.
std::expected<create::PlacedImage, Error> store_picture(cos::Document& document, std::string_view name,
                                                        const SharedFile& bytes) {
  auto placed = create::image_to_pdf(document, name, bytes ? bytes->view() : cos::BytesView{});
  if (!placed) return std::unexpected(Error::create(placed.error().fmt()));
  return *placed;
}

edit::AddedItem image_item(const Rect& rect, cos::ObjectId image) {
  edit::AddedImage body;
  body.rect = rect;
  body.image = image;
  return edit::AddedItem{0, {}, body};
}

}  // namespace

// The factor k starts at 1 and can only shrink, so a small picture keeps its size. For a 600 x 800
// page and a 1200 x 400 picture the quotients are 0.4 and 1.6, so k is 0.4, the drawn size 480 x
// 160 and the result {60, 320, 540, 480}.
Rect centred_picture_rect(double pw, double ph, double w, double h) {
  double k = 1;
  for (const double quotient : {0.8 * pw / w, 0.8 * ph / h}) {
    // A zero page side over a zero picture side gives NaN, which must not become the scale. A zero
    // picture side alone gives infinity, which min ignores.
    if (!std::isnan(quotient)) k = std::min(k, quotient);
  }
  return {(pw - k * w) / 2, (ph - k * h) / 2, (pw + k * w) / 2, (ph + k * h) / 2};
}

std::optional<cos::ObjectId> find_same_added_image(const cos::Document& document, cos::BytesView picture) {
  std::unordered_set<cos::ObjectId, cos::ObjectIdHash> seen;
  for (const auto& item : edit::added_items(document)) {
    const auto* image = std::get_if<edit::AddedImage>(&item.body);
    // Several items can share one image object, so the set spares comparing the same bytes again;
    // text items are passed over.
    if (image == nullptr || !seen.insert(image->image).second) continue;
    if (image_xobject_matches(document, image->image.number, image->image.generation, picture))
      return image->image;
  }
  return std::nullopt;
}

// The first image XObject of the page's own resources that holds exactly
// these picture bytes, each object examined once.
std::optional<cos::ObjectId> find_same_page_image(const cos::Document& document, std::uint64_t page,
                                                  cos::BytesView picture) {
  // A missing page, resource dictionary or XObject dictionary counts as no match, not as an error,
  // so replace_added_image goes on to store the picture.
  const std::optional<pages::PageEntry> entry = pages::entry_at(document, page);
  if (!entry) return std::nullopt;
  const std::optional<cos::Dictionary> resources =
      export_::resources_of(document, entry->id.number, entry->id.generation);
  if (!resources) return std::nullopt;
  const cos::Object* listed = resources->get("XObject");
  if (listed == nullptr) return std::nullopt;
  const std::optional<cos::Dictionary> xobjects = document.resolve_dictionary(*listed);
  if (!xobjects) return std::nullopt;
  std::unordered_set<cos::ObjectId, cos::ObjectIdHash> seen;
  for (const auto& item : xobjects->entries()) {
    // Entries that are not references are skipped, because an item names its image by object id.
    const std::optional<cos::ObjectId> id = item.value.as_reference();
    if (!id || !seen.insert(*id).second) continue;
    if (image_xobject_matches(document, id->number, id->generation, picture)) return id;
  }
  return std::nullopt;
}

std::expected<void, Error> add_added_image(cos::Document& document, const EditOp::AddImage& op) {
  // Only the page the picture goes on is looked up.
  std::optional<pages::PageEntry> entry;
  // This lookup comes before store_picture so that a wrong page number returns before a picture is
  // put into the document. With a rectangle given, the page's geometry isn't needed.
  if (!op.rect) {
    entry = pages::entry_at(document, op.page);
    if (!entry) return std::unexpected(edit_error(edit::Error::page_does_not_exist(op.page)));
  }
  auto picture = store_picture(document, op.name, op.bytes);
  if (!picture) return std::unexpected(picture.error());
  Rect rect{};
  if (op.rect) {
    rect = *op.rect;
  } else {
    const auto& page = entry->dictionary;
    const auto shown = pages::display_geometry_scaled(page, document);
    rect = centred_picture_rect(shown.width, shown.height, picture->width, picture->height);
    // The item's rectangle is in units of the page's user space: on a page
    // with a larger user unit the centred points are fewer units.
    const double unit = pages::user_unit(page, document);
    // With a user unit of 2 and a displayed size of 1200 x 1600, a 300 x 200 picture is centred at
    // {450, 700, 750, 900} and becomes {225, 350, 375, 450}.
    for (double& v : rect) v /= unit;
  }
  return added(edit::add_item_indexed(document, op.page, image_item(rect, picture->id)));
}

std::expected<void, Error> replace_added_image(cos::Document& document, const EditOp::ReplaceAddedImage& op) {
  std::optional<edit::AddedItem> target;
  // An index past the end leaves target empty, and so gives the same error as an item that is
  // text.
  if (auto items = edit::page_added_items(document, op.page); op.index < items.size()) {
    target = std::move(items[op.index]);
  }
  if (!target || !target->is_image()) return std::unexpected(edit_message("that item is not an image"));
  if (op.item) {
    if (!op.item->is_image()) return std::unexpected(edit_message("that item is not an image"));
    // Only the body is taken from the op; the other fields of the existing item stay. The image id
    // in the new body is then the first candidate for reuse below.
    target->body = op.item->body;
  }
  // The item's own image, or another image of the page, that already holds
  // the picture is used again rather than stored twice.
  cos::ObjectId& image = std::get<edit::AddedImage>(target->body).image;
  const cos::BytesView bytes = op.bytes ? op.bytes->view() : cos::BytesView{};
  if (!image_xobject_matches(document, image.number, image.generation, bytes)) {
    if (const std::optional<cos::ObjectId> same = find_same_page_image(document, op.page, bytes)) {
      // The reference points into target, so this assignment changes the item that is written back
      // at the end.
      image = *same;
    } else {
      auto picture = store_picture(document, op.name, op.bytes);
      if (!picture) return std::unexpected(picture.error());
      image = picture->id;
    }
  }
  // Writing back comes last, so a picture that can't be stored leaves the existing item as it was.
  if (auto updated = edit::update_added_item(document, op.page, op.index, *target); !updated) {
    return std::unexpected(edit_error(updated.error()));
  }
  return {};
}

std::expected<void, Error> paste_added_item(cos::Document& document, const EditOp::Paste& op) {
  if (const auto* text = std::get_if<edit::AddedItem>(&op.content)) {
    return added(edit::add_item_indexed(document, op.page, *text));
  }
  const auto& pasted = std::get<EditOp::PastedPicture>(op.content);
  // The later view() call and the std::get on the placement's body both rely on these checks.
  if (!pasted.bytes || pasted.bytes->empty() || !pasted.placement.is_image()) {
    return std::unexpected(edit_message("a pasted image needs its picture"));
  }
  const cos::BytesView bytes = pasted.bytes->view();
  std::optional<cos::ObjectId> image;
  // The source id is only a hint and is used when its object in this document holds the same
  // bytes. Otherwise the images of all added items are searched, not just those on the target
  // page.
  if (image_xobject_matches(document, pasted.source.number, pasted.source.generation, bytes)) {
    image = pasted.source;
  } else {
    image = find_same_added_image(document, bytes);
  }
  if (!image) {
    auto picture = store_picture(document, pasted.name.value_or(""), pasted.bytes);
    if (!picture) return std::unexpected(picture.error());
    image = picture->id;
  }
  // The op is const, so the placement is copied before its image id is overwritten with the one
  // settled above.
  auto item = pasted.placement;
  std::get<edit::AddedImage>(item.body).image = *image;
  return added(edit::add_item_indexed(document, op.page, item));
}

std::vector<edit::AddedItem> page_added_items(const OpenDocument& document, std::uint64_t page) {
  if (!document.object_model) return {};
  return edit::page_added_items(*document.object_model, page);
}

std::expected<create::extract::ImageFile, std::string> added_image_bytes(OpenDocument& document,
                                                                         std::uint64_t page,
                                                                         std::uint64_t index) {
  if (!document.object_model) return std::unexpected(std::string("the document can't be read"));
  const auto items = page_added_items(document, page);
  if (index < items.size()) {
    if (const auto* image = std::get_if<edit::AddedImage>(&items[index].body)) {
      return export_::image_xobject_bytes(*document.object_model, image->image.number,
                                          image->image.generation);
    }
  }
  // Reached both for an index out of range and for a text item. Indexes count from 0 but the
  // message from 1: index 0 on page 2 reads "item 1 on page 3".
  return std::unexpected(fmt::format("item {} on page {} is not an added image", index + 1, page + 1));
}

}  // namespace vexa::engine
