#include "edit/objects/selection.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <variant>

#include "edit/added/added_items.hpp"
#include "edit/added/added_locate.hpp"
#include "edit/objects/selection_read.hpp"
#include "edit/page_content.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/text/text_grouping.hpp"

namespace vexa::edit {
namespace {

using StreamSet = std::set<cos::ObjectId>;

// The page's /Contents entries as stored (references stay references).
std::vector<cos::Object> contents_entries(const cos::Document& document, const pages::PageEntry& page) {
  const cos::Object* contents = page.dictionary.get("Contents");
  if (contents == nullptr) return {};
  const cos::ObjectPtr resolved = document.resolve(*contents);
  if (const cos::Array* items = resolved->as_array()) return {items->begin(), items->end()};
  return {*contents};
}

// Whether the /Contents entry at `stream` is one of the added items' streams.
bool from_added_stream(const std::vector<cos::Object>& entries, std::size_t stream, const StreamSet& added) {
  if (stream >= entries.size()) return false;
  const std::optional<cos::ObjectId> id = entries[stream].as_reference();
  return id && added.contains(*id);
}

// The paragraphs of the page's existing text, numbered in grouping order,
// except those with a run shown from an added item's stream (the added
// item is listed instead); a left-out paragraph keeps its number.
std::expected<void, Error> add_paragraphs(const cos::Document& document, const pages::PageEntry& page,
                                          std::size_t page_index, const StreamSet& added,
                                          std::vector<SelectedObject>& out) {
  const std::vector<cos::Object> entries = contents_entries(document, page);
  auto runs = page_text_runs(document, page_index);
  if (!runs) return std::unexpected(std::move(runs.error()));
  const auto regions = text_regions::grouping::group_runs(std::span<const PageTextRun>(*runs), true);
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const text_regions::TextRegion& region = regions[i];
    const bool from_added = std::ranges::any_of(region.runs, [&](std::size_t run) {
      return run < runs->size() && from_added_stream(entries, (*runs)[run].stream, added);
    });
    if (from_added) continue;
    out.push_back(SelectedObject{region.text, i, ObjectKind::Text, "text", region.bbox});
  }
  return {};
}

// The placements that show on the page and are not drawn by an added item.
std::expected<void, Error> add_placements(const cos::Document& document, const pages::PageEntry& page,
                                          const StreamSet& added, std::vector<SelectedObject>& out) {
  const std::vector<cos::Object> entries = contents_entries(document, page);
  auto placements = images::list_page_images(document, page);
  if (!placements) return std::unexpected(std::move(placements.error()));
  for (std::size_t i = 0; i < placements->size(); ++i) {
    const ImagePlacement& placement = (*placements)[i];
    if (from_added_stream(entries, placement.stream, added) || !placement.visible) continue;
    out.push_back(SelectedObject{std::nullopt, i, ObjectKind::Image, placement.is_form ? "form" : "image",
                                 *placement.visible});
  }
  return {};
}

// A paragraph shown at size 0 or with no horizontal scale still has a place
// on the page but no width or height; it is listed with that empty box (it
// can still be moved where its text allows) rather than refusing the page.
bool valid_geometry(const SelectedObject& object) {
  const Rect& r = object.rect;
  for (double v : r) {
    if (!std::isfinite(v) || std::abs(v) > kMaxSelectionCoordinate) return false;
  }
  if (object.kind == ObjectKind::Text) return r[0] <= r[2] && r[1] <= r[3];
  return r[0] < r[2] && r[1] < r[3];
}

}  // namespace

std::string_view object_kind_name(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Added:
      return "added";
    case ObjectKind::Text:
      return "text";
    case ObjectKind::Image:
      return "image";
  }
  return "image";
}

std::expected<std::vector<SelectedObject>, Error> select_objects(const cos::Document& document,
                                                                 std::size_t page_index) {
  const std::vector<pages::PageEntry> pages = pages::list(document);
  if (page_index >= pages.size()) return std::unexpected(Error::page_does_not_exist(page_index));
  return select_objects(document, pages[page_index], page_index);
}

std::expected<std::vector<SelectedObject>, Error> select_objects(const cos::Document& document,
                                                                 const pages::PageEntry& page,
                                                                 std::size_t page_index) {
  if (auto checked = read_selection_streams(document, page); !checked) {
    return std::unexpected(std::move(checked.error()));
  }

  std::vector<AddedItem> items;
  for (AddedItem& item : page_added_items(document, page, page_index)) {
    if (items.size() == kMaxSelectedObjects)
      return std::unexpected(Error::message(std::string(msg::kTooManyObjects)));
    items.push_back(std::move(item));
  }
  StreamSet added;
  for (const AddedItem& item : items) added.insert(item.id);

  auto located = locate_added_items(document, page, page_index);
  if (!located) return std::unexpected(std::move(located.error()));

  std::vector<SelectedObject> out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i >= located->placements.size()) {
      return std::unexpected(Error::message(std::string(msg::kAddedNoPlacement)));
    }
    SelectedObject object{std::nullopt, i, ObjectKind::Added, "image", located->placements[i].box};
    if (const auto* text = std::get_if<AddedText>(&items[i].body)) {
      object.text = text->text;
      object.type = "text";
    }
    out.push_back(std::move(object));
  }

  if (auto paragraphs = add_paragraphs(document, page, page_index, added, out); !paragraphs) {
    return std::unexpected(std::move(paragraphs.error()));
  }
  if (auto placements = add_placements(document, page, added, out); !placements) {
    return std::unexpected(std::move(placements.error()));
  }

  if (out.size() > kMaxSelectedObjects)
    return std::unexpected(Error::message(std::string(msg::kTooManyObjects)));
  for (const SelectedObject& object : out) {
    if (!valid_geometry(object)) {
      return std::unexpected(Error::message(std::string(msg::kInvalidObjectGeometry)));
    }
  }
  return out;
}

}  // namespace vexa::edit
