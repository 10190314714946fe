/*
 * Lists what a page draws and exports one entry of that list as an image file. The export lists
 * the page again and uses the caller's number as an index into the result, so numbers must come
 * from the same unfiltered list, Form artwork included.
 */
#include "engine/edits/placements.hpp"

#include <fmt/format.h>

namespace vexa::engine {

std::expected<std::vector<edit::ImagePlacement>, std::string> list_page_placements(
    const OpenDocument& document, std::uint64_t page) {
  if (!document.object_model) return std::vector<edit::ImagePlacement>{};
  auto listed = edit::images::list_page_images(*document.object_model, static_cast<std::size_t>(page));
  if (!listed) return std::unexpected(listed.error().fmt());
  return std::move(*listed);
}

std::expected<create::extract::ImageFile, std::string> save_image_as(const OpenDocument& document,
                                                                     std::uint64_t page,
                                                                     std::uint64_t image) {
  // Checked before listing, because the list is simply empty without a model and the caller would
  // be told that the image does not exist.
  if (!document.object_model) return std::unexpected("the document can't be read");
  const auto listed = list_page_placements(document, page);
  if (!listed) return std::unexpected(listed.error());
  const std::vector<edit::ImagePlacement>& placements = *listed;
  // Indexes count from 0 and the message from 1: index 4 on page 0 reads "page 1 has no image 5".
  if (image >= placements.size())
    return std::unexpected(fmt::format("page {} has no image {}", page + 1, image + 1));
  const edit::ImagePlacement& placement = placements[image];
  if (placement.is_form)
    return std::unexpected(
        "grouped Form artwork is not a bitmap; Save Image As is only available for raster images");
  // The export finds the image by object number and generation, so a placement without an object
  // cannot be addressed.
  if (!placement.object) return std::unexpected("the image has no object");
  return create::extract::save_image_as(*document.object_model, placement.object->number,
                                        placement.object->generation);
}

}  // namespace vexa::engine
