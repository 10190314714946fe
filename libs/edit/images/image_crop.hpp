// Cropping placed images: a clipping path tagged with a marked-content
// point, written in front of the image inside its own q...Q group, hides
// what lies outside a rectangle; the image's pixels, matrix and XObject stay
// as they are. Removing a crop deletes only the tagged clipping paths, so
// the document's own clipping stays.
//
// In content a crop reads: /VEXAImageCrop MP, a rectangle (x y w h re) or a
// closed four-point polygon (m l l l h) in the space in effect there, W, n.
// Crops tagged ScrivaneImageCrop are replaced and removed in the same way.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "content/content.hpp"
#include "cos/document.hpp"
#include "edit/error.hpp"
#include "edit/images/images.hpp"
#include "edit/page_content.hpp"

namespace vexa::edit::images {

// The tag written in front of a crop's clipping path.
inline constexpr std::string_view kCropTag = "VEXAImageCrop";

// One earlier crop in the operation list: its MP and the index just past
// its n.
struct CropRange {
  std::size_t begin = 0;
  std::size_t end = 0;

  friend bool operator==(const CropRange&, const CropRange&) = default;
};

// Clips the placement to `rect` (page space, corners in any order),
// replacing the image's earlier crops. `pieces` is the page's content as
// read; the placement's `operation` must be its `Do`.
std::expected<void, Error> crop_image(cos::Document& document, cos::ObjectId page, const PageContent& pieces,
                                      const ImagePlacement& placement, const Rect& rect);

// Removes the crops of the image whose `Do` is operation `image`.
std::expected<void, Error> remove_crop(cos::Document& document, cos::ObjectId page, const PageContent& pieces,
                                       std::size_t image);

// The MP operation that tags a crop.
content::Operation crop_marker();

// The crops among the operations from `first` up to the image's `Do`.
std::vector<CropRange> find_crop_ranges(std::span<const content::Operation> operations, std::size_t first,
                                        std::size_t image);

}  // namespace vexa::edit::images
