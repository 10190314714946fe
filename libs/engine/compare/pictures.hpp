// The pictures of an exported page: every image the page places, as the
// image's own PNG or JPEG file shared by all its placements in the export,
// and every stamp, as a PNG cut out of a rendering of the stamps alone.
// All picture files of one export stay within one byte budget.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/images/images.hpp"
#include "export/layout/content.hpp"
#include "render/document.hpp"
#include "render/inspect.hpp"

namespace vexa::engine {
struct OpenDocument;
}

namespace vexa::engine::compare {

// The bytes all picture files of one export may take together (512 MiB).
inline constexpr std::uint64_t kPictureByteBudget = 536'870'912;
// The most RGBA bytes one stamp cut-out may take (32 MiB).
inline constexpr std::uint64_t kMaxStampPixelBytes = 33'554'432;
// Stamps are rendered so that the page's longer side gets about this many
// pixels, at a scale between these bounds.
inline constexpr double kStampTargetPixels = 1600.0;
inline constexpr double kMinStampScale = 0.4;
inline constexpr double kMaxStampScale = 2.0;

// One stamp of the page: its index in the page's /Annots and its box on the
// displayed page.
struct StampMark {
  std::uint64_t index = 0;
  exporting::layout::Box box;
};

// An image XObject as one export converted it: its file (none when it could
// not be made) and whether a budget left it out.
struct CachedPicture {
  std::optional<std::string_view> format;  // "png" or "jpg"
  bool left_out = false;
  exporting::layout::PictureData data;
};
using PictureCache = std::unordered_map<cos::ObjectId, CachedPicture, cos::ObjectIdHash>;

// The budgets and the cache that one export lends to every page.
struct PictureBudgets {
  PictureCache cache;
  std::uint64_t bytes_left = kPictureByteBudget;
  cos::DecodeBudget decoding;
};

// The page frame of the box rule for a page of the page list.
exporting::layout::PageFrame page_frame(const render::PageInfo& page);

// The displayed width over the crop box width (the displayed height for a
// quarter-turned page); 1 when that is not finite or the box has no width.
double display_scale(const render::PageInfo& page);

// Whether a displayed box (x0, y0, x1, y1) lies wholly outside the
// displayed page, the crop box: nothing of it is shown. A box that is not
// finite counts as shown.
bool off_the_page(double x0, double y0, double x1, double y1, const render::PageInfo& page);

// One picture per image placement, in placement order, made once per
// export for each image (failures too). A placement without an object,
// or one wholly outside the crop box, gives none. `left_out` is set when
// a budget refused an image the page places (also on every later page
// placing it).
std::vector<exporting::layout::Picture> placed_pictures(std::span<const edit::ImagePlacement> placements,
                                                        const cos::Document& document, PictureBudgets& budgets,
                                                        const render::PageInfo& page, double scale,
                                                        bool& left_out);

// A scan stored as many images, bands of rows or tiles side by side (as
// printers' and scanners' page formats store a page), is one picture: when
// at least kScanPieces upright images tile a box that covers half the page
// or more, the page is rendered over that box without its text and
// comments (at the pieces' own resolution, at most kJoinedScanDpi) and
// given as one JPEG. None otherwise, or when rendering fails or the
// export's byte budget has no room for it.
inline constexpr std::size_t kScanPieces = 8;
inline constexpr double kJoinedScanDpi = 300.0;
inline constexpr std::uint8_t kJoinedScanQuality = 90;
std::optional<exporting::layout::Picture> joined_scan_picture(std::span<const edit::ImagePlacement> placements,
                                                              const OpenDocument& document, std::uint64_t page_index,
                                                              const render::PageInfo& page, double scale,
                                                              PictureBudgets& budgets);

// The geometry of every placement the crop box shows as a picture without
// bytes, for deciding the page's layout without making any file.
std::vector<exporting::layout::Picture> provisional_pictures(std::span<const edit::ImagePlacement> placements,
                                                             const render::PageInfo& page, double scale);

// The page's stamps and fill-and-sign marks, in report order.
std::vector<StampMark> page_stamps(std::span<const render::inspect::AnnotationEntry> annotations,
                                   std::uint64_t page_index, const render::PageInfo& page);

// One PNG picture per stamp that could be cut out of a rendering of the
// page showing its stamps alone, in stamp order; none at all when preparing
// or rendering that page fails in any way.
std::vector<exporting::layout::Picture> stamp_pictures(std::span<const StampMark> stamps,
                                                       const OpenDocument& document, std::uint64_t page_index,
                                                       PictureBudgets& budgets);

}  // namespace vexa::engine::compare
