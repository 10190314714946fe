/*
 * Describes the images and forms placed on a page as JSON and finds which of them a point hits.
 * Item numbers are not stored anywhere: they come from a placement's place in the list, so a
 * number means the same item only while the list has the same content and order. The listing tool
 * checks the page, fetches the placements from the engine and has the JSON helpers build the
 * items.
 */
#include "automation/pages/page_listings.hpp"

#include <cmath>

#include "automation/coordinates.hpp"
#include "automation/json_values.hpp"
#include "automation/documents/documents.hpp"
#include "automation/pages/page_args.hpp"
#include "edit/objects/page_items.hpp"
#include "engine/edits/placements.hpp"

namespace vexa::automation {

namespace json {

// Converts first and rounds last, so the rounding happens once, on the final display values:
// 10.126 becomes 10.13.
nlohmann::json listing_rect(const render::PageInfo& page, const edit::Rect& box) {
  return rect_f64(coords::hundredths(coords::rect_to_display_unrounded(page, box)));
}

std::vector<nlohmann::json> page_images_json(std::span<const edit::ImagePlacement> placements,
                                             const render::PageInfo& page, std::size_t start) {
  std::vector<nlohmann::json> items;
  items.reserve(placements.size());
  std::size_t number = start;
  for (const edit::ImagePlacement& placement : placements) {
    bool cropped = false;
    // One crop clip is enough to set the flag; clips of other kinds leave it as it is.
    for (const edit::images::Clip& clip : placement.clips) cropped = cropped || clip.is_crop;
    items.push_back(nlohmann::json{
        {"has_editor_crop", cropped},
        {"image", ++number},
        {"kind", placement.is_form ? "form" : "image"},
        {"name", placement.name},
        {"pixels", nlohmann::json::array({placement.width, placement.height})},
        {"rect", listing_rect(page, placement.bounds)},
        {"visible_rect",
         placement.visible ? listing_rect(page, *placement.visible) : nlohmann::json(nullptr)},
    });
  }
  return items;
}

// Overlapping placements are all reported, and a point that hits nothing gives an empty list. The
// numbers match page_images_json when that is called with a `start` of 0.
std::vector<std::size_t> image_hits_json(std::span<const edit::ImagePlacement> placements,
                                         const edit::images::Point& point) {
  std::vector<std::size_t> hits;
  for (std::size_t i = 0; i < placements.size(); ++i) {
    if (edit::images::placement_contains_point(placements[i], point)) hits.push_back(i + 1);
  }
  return hits;
}

}  // namespace json

namespace listings {

JsonAnswer page_images(engine::Session& session, const nlohmann::json& args) {
  // Checks the page against the page count, which is what allows *page to index pages() below.
  auto page = pages::page_arg(session, args);
  if (!page) return std::unexpected(page.error());
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  const auto placements = engine::list_page_placements(**document, *page);
  if (!placements) return std::unexpected(ToolError::failed(placements.error()));
  std::vector<nlohmann::json> items = json::page_images_json(*placements, (*document)->pages()[*page], 0);
  // The braces evaluate from left to right, so the count is read before the items are moved away.
  // The page goes back to its 1-based number.
  return nlohmann::json{{"count", items.size()}, {"images", std::move(items)}, {"page", *page + 1}};
}

}  // namespace listings

}  // namespace vexa::automation
