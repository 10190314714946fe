// The images and Form artwork a page of an open document draws, and one of
// them written out as an image file (Save Image As).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "create/extract/image_export.hpp"
#include "edit/images/images.hpp"
#include "engine/session.hpp"

namespace vexa::engine {

// The page's placements in drawing order, images and Form artwork numbered
// together; empty without an editable object model. A page whose content
// can't be read (its budget ran out, say) is an error, never an empty page.
std::expected<std::vector<edit::ImagePlacement>, std::string> list_page_placements(
    const OpenDocument& document, std::uint64_t page);

// The file bytes of placement `image` (0-based) of page `page` (0-based):
// stored JPEG data as it is, anything else as PNG. Refuses Form artwork and
// images that are not indirect objects.
std::expected<create::extract::ImageFile, std::string> save_image_as(const OpenDocument& document,
                                                                     std::uint64_t page, std::uint64_t image);

}  // namespace vexa::engine
