/*
 * Turns the images and stamps of a page into picture records, whose file bytes are all charged to
 * the one PictureBudgets passed in. Image placements get their geometry from picture_of_placement,
 * lose those outside the page, and then become cached image files, one rendered JPEG for a tiled
 * scan, or records without bytes. Stamps take two calls: page_stamps finds the marks, and
 * stamp_pictures cuts them out of a rendering of a changed copy of the document. Boxes are in
 * displayed points with y growing upwards, so both places that address raster rows count them down
 * from the page height. Failures show up as fewer pictures or none.
 */
#include "engine/compare/pictures.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <utility>

#include "annot/appearance/missing.hpp"
#include "annot/lookup.hpp"
#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "create/extract/image_export.hpp"
#include "engine/export/export_raster.hpp"
#include "engine/session.hpp"
#include "render/session.hpp"

namespace vexa::engine::compare {
namespace {

namespace layout = exporting::layout;

// 180 / pi, for turning the radians of atan2 into degrees.
constexpr double kPlacementDegreesPerRadian = 57.29577951308232;

// A picture placed over the box, in the box's displayed points.
layout::Picture picture_over(const layout::Box& box) {
  // The width, height and angle are not set here; callers fill in what their kind of picture
  // needs.
  layout::Picture picture;
  picture.x0 = box.x0;
  picture.y0 = box.y0;
  picture.x1 = box.x1;
  picture.y1 = box.y1;
  return picture;
}

// The box is the upright frame around the image, while width and height are the lengths of the
// image's own edges, so the two differ for a slanted image. With matrix a=0, b=200, c=-100, d=0
// and scale 1 the edges are 200 and 100 and the angle is 90; on a page turned by 90 the result is
// angle 0.
layout::Picture picture_of_placement(const edit::ImagePlacement& placement, const render::PageInfo& page,
                                     double scale) {
  const auto& m = placement.matrix;
  const auto& b = placement.bounds;
  layout::Box box = layout::displayed_box(page_frame(page), static_cast<float>(b[0]), static_cast<float>(b[1]),
                                          static_cast<float>(b[2]), static_cast<float>(b[3]));
  layout::Picture picture = picture_over(box);
  picture.width = std::hypot(m[0], m[1]) * scale;
  picture.height = std::hypot(m[2], m[3]) * scale;
  // The angle is not brought into one turn: -90 on a page turned by 270 gives -360. Code that
  // compares angles has to allow for whole turns.
  picture.angle = std::atan2(m[1], m[0]) * kPlacementDegreesPerRadian - static_cast<double>(page.rotation);
  return picture;
}

// Converts the image once for the whole export and remembers the outcome.
const CachedPicture& cached_picture(const cos::Document& document, cos::ObjectId id, PictureBudgets& budgets) {
  // The key is the object id alone, so one PictureBudgets must serve a single document. Failures
  // are stored too, which keeps a broken image from being decoded again for each placement.
  auto found = budgets.cache.find(id);
  if (found != budgets.cache.end()) return found->second;
  CachedPicture entry;
  // image_bytes gives no result both for a spent decoding budget and for other failures. Only a
  // rise of this counter during the call marks the image as left out by a budget.
  const std::uint64_t refused_before = budgets.decoding.skipped;
  // A gray picture is written gray: the same pixels at a third of the data
  // (an eighth where they are black and white).
  auto file = create::extract::image_bytes(document, id.number, id.generation, budgets.decoding,
                                           create::extract::PngColours::GrayWhereGray);
  if (!file) {
    entry.left_out = budgets.decoding.skipped > refused_before;
  } else if (file->bytes.size() > budgets.bytes_left) {
    entry.left_out = true;
  } else {
    // Charged once per image, when the file is made; further placements share the same bytes
    // through the cache at no cost.
    budgets.bytes_left -= file->bytes.size();
    entry.format = file->extension == "jpg" ? std::string_view("jpg") : std::string_view("png");
    entry.data = std::make_shared<const std::vector<std::uint8_t>>(std::move(file->bytes));
  }
  // References to elements of an unordered_map survive later insertions, so the returned entry
  // stays valid while the cache grows.
  return budgets.cache.emplace(id, std::move(entry)).first->second;
}

// Runs `work`, turning anything it throws into no result.
template <class F>
auto stamp_guarded(F&& work) -> decltype(work()) {
  // `work` has to return an optional, since nullopt is converted to its return type. The catch
  // covers every exception, including failed allocations.
  try {
    return work();
  } catch (...) {
    return std::nullopt;
  }
}

// The bytes of a copy of the document whose page shows its stamps alone,
// missing appearances drawn; none when none of them has an appearance.
std::optional<cos::SharedBuffer> stamps_only_bytes(const OpenDocument& document, std::uint64_t page_index,
                                                   const std::vector<std::uint64_t>& indexes) {
  return stamp_guarded([&]() -> std::optional<cos::SharedBuffer> {
    if (!document.object_model) return std::nullopt;
    // The drawing and filtering work on a copy, so the open document keeps its comments as they
    // are. When no copy with drawn appearances comes back, a plain copy takes its place.
    std::optional<cos::Document> copy =
        annot::draw_missing_appearances(*document.object_model, document.appearance_cache);
    if (!copy) copy = *document.object_model;
    auto kept = annot::comment_appearances(*copy, page_index, indexes);
    // Two ways to stop: the call failed, or its result is zero or false, in which case there is
    // nothing to render.
    if (!kept || !*kept) return std::nullopt;
    copy->needs_full_save = false;
    cos::SaveOptions options;
    options.object_streams = true;
    auto saved = cos::writer::save_incremental(*copy, options);
    if (!saved) return std::nullopt;
    return cos::ByteBuffer::adopt(std::move(*saved));
  });
}

// The page of those bytes rendered at `scale` on a transparent background.
std::optional<render::Raster> render_stamps(const cos::SharedBuffer& bytes, std::uint64_t page_index, float scale) {
  return stamp_guarded([&]() -> std::optional<render::Raster> {
    render::RenderSource source;
    // The cut-outs are written as PNG from these pixels, so the area around a stamp's drawing
    // stays see-through instead of covering the page content with white.
    source.transparent_background = true;
    render::RenderSession session(render::RenderBytes(bytes), source);
    if (!session.parsed()) return std::nullopt;
    render::PageRequest request;
    request.page = page_index;
    request.scale = scale;
    render::PageResult result = session.render(request);
    if (result.failed() || !result.raster) return std::nullopt;
    return std::move(*result.raster);
  });
}

// round(value) halves away from zero, as an unsigned pixel count.
std::uint32_t stamp_pixel(double value) { return static_cast<std::uint32_t>(std::llround(value)); }

}  // namespace

layout::PageFrame page_frame(const render::PageInfo& page) {
  return {page.x0, page.y0, page.x1, page.y1, page.width, page.height, static_cast<int>(page.rotation)};
}

// On a quarter-turned page the crop box width runs along the displayed height. A box 595 wide on a
// page turned by 90 and displayed 1190 high gives 2.
double display_scale(const render::PageInfo& page) {
  const double box_width = static_cast<double>(page.x1) - static_cast<double>(page.x0);
  const double shown = page.rotation % 180 == 0 ? page.width : page.height;
  if (!std::isfinite(box_width) || !std::isfinite(shown) || !(box_width > 0)) return 1.0;
  const double scale = shown / box_width;
  return std::isfinite(scale) ? scale : 1.0;
}

// Expects displayed coordinates, with the page running from 0 to its width and height. A box that
// only touches an edge, such as one with x1 equal to 0, counts as outside.
bool off_the_page(double x0, double y0, double x1, double y1, const render::PageInfo& page) {
  const double width = page.width;
  const double height = page.height;
  return x1 <= 0.0 || y1 <= 0.0 || x0 >= width || y0 >= height;
}

std::vector<layout::Picture> placed_pictures(std::span<const edit::ImagePlacement> placements,
                                             const cos::Document& document, PictureBudgets& budgets,
                                             const render::PageInfo& page, double scale, bool& left_out) {
  std::vector<layout::Picture> pictures;
  for (const edit::ImagePlacement& placement : placements) {
    if (!placement.object) continue;
    layout::Picture picture = picture_of_placement(placement, page, scale);
    // Tested before the conversion, so an image that is not visible costs neither decoding nor
    // bytes of the budget.
    if (off_the_page(picture.x0, picture.y0, picture.x1, picture.y1, page)) continue;
    const CachedPicture& cached = cached_picture(document, *placement.object, budgets);
    if (!cached.format) {
      // An image that failed for another reason is dropped without setting the flag. The flag is
      // never cleared here, so the caller sets its starting value.
      if (cached.left_out) left_out = true;
      continue;
    }
    picture.format = *cached.format;
    picture.data = cached.data;
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

std::optional<layout::Picture> joined_scan_picture(std::span<const edit::ImagePlacement> placements,
                                                   const OpenDocument& document, std::uint64_t page_index,
                                                   const render::PageInfo& page, double scale,
                                                   PictureBudgets& budgets) {
  const double page_width = page.width;
  const double page_height = page.height;
  if (!(page_width > 0) || !(page_height > 0)) return std::nullopt;
  std::size_t pieces = 0;
  double area = 0;
  double pixels_per_point = 0;
  // Starts inside out, with the minimum at the far corner and the maximum at 0, so that the first
  // piece replaces all four sides.
  layout::Box join{page_width, page_height, 0, 0};
  for (const edit::ImagePlacement& placement : placements) {
    if (placement.is_form || !placement.object || placement.width == 0 || placement.height == 0) continue;
    const layout::Picture piece = picture_of_placement(placement, page, scale);
    if (off_the_page(piece.x0, piece.y0, piece.x1, piece.y1, page)) continue;
    // A piece turned other than by quarters is a picture of its own.
    if (!std::isfinite(piece.angle) || std::fabs(std::remainder(piece.angle, 90.0)) > 0.01) return std::nullopt;
    // Only the visible part of a piece counts towards the area and the joined box. This also keeps
    // the pixel region further down free of negative origins.
    const double x0 = std::max(piece.x0, 0.0), y0 = std::max(piece.y0, 0.0);
    const double x1 = std::min(piece.x1, page_width), y1 = std::min(piece.y1, page_height);
    if (!(x1 > x0) || !(y1 > y0)) continue;
    ++pieces;
    area += (x1 - x0) * (y1 - y0);
    join = {std::min(join.x0, x0), std::min(join.y0, y0), std::max(join.x1, x1), std::max(join.y1, y1)};
    // The whole piece is measured, not its clipped part, because the pixel count covers the whole
    // image too. Comparing longer side with longer side makes quarter turns irrelevant: a band of
    // 2480 by 100 pixels shown 595 points wide gives about 4.17 pixels per point.
    const double across = std::max(piece.x1 - piece.x0, piece.y1 - piece.y0);
    const double pixels = std::max(placement.width, placement.height);
    if (across > 0) pixels_per_point = std::max(pixels_per_point, pixels / across);
  }
  if (pieces < kScanPieces) return std::nullopt;
  const double joined_area = (join.x1 - join.x0) * (join.y1 - join.y0);
  // The pieces tile the box (neither gaps nor layers of pictures over one
  // another), and the box is most of a page.
  if (!(joined_area >= 0.5 * page_width * page_height) || area < 0.9 * joined_area || area > 1.1 * joined_area)
    return std::nullopt;

  const double width = join.x1 - join.x0, height = join.y1 - join.y0;
  // The finest piece sets the scale, between 72 dpi and kJoinedScanDpi; 4.17 is cut to 300 / 72 =
  // 4.1667. The raster limits come afterwards and may push it below 1 on a huge page: the full
  // page may fill half of kMaxRasterPixels, and its longer side nine tenths of kMaxRasterSide.
  double render_scale = std::clamp(pixels_per_point, 1.0, kJoinedScanDpi / 72.0);
  render_scale = std::min({render_scale, std::sqrt(0.5 * static_cast<double>(render::kMaxRasterPixels) / (page_width * page_height)),
                           0.9 * render::kMaxRasterSide / std::max(page_width, page_height)});
  std::optional<render::Raster> raster = stamp_guarded([&]() -> std::optional<render::Raster> {
    auto bytes = document.render_pieces();
    if (!bytes) return std::nullopt;
    // A copy, so the two hide flags apply to this rendering only.
    render::RenderSource source = document.render_source;
    source.hide_text = true;
    source.hide_comments = true;
    render::RenderSession session(std::move(*bytes), std::move(source));
    if (!session.parsed()) return std::nullopt;
    render::PageRequest request;
    request.page = page_index;
    request.option = render::kOptionNoReadingColours;
    request.scale = static_cast<float>(render_scale);
    // Rows count from the top while the box counts from the bottom. On a page 842 high at scale 2,
    // a box from y 42 to 800 starts at row (842 - 800) * 2 = 84 and is 1516 rows high.
    request.region = render::PixelRegion{static_cast<std::uint32_t>(std::floor(join.x0 * render_scale)),
                                         static_cast<std::uint32_t>(std::floor((page_height - join.y1) * render_scale)),
                                         static_cast<std::uint32_t>(std::ceil(width * render_scale)),
                                         static_cast<std::uint32_t>(std::ceil(height * render_scale))};
    render::PageResult result = session.render(request);
    if (result.failed() || !result.raster) return std::nullopt;
    return std::move(*result.raster);
  });
  if (!raster || raster->width == 0 || raster->height == 0) return std::nullopt;
  export_::Encoded jpeg =
      export_::encode_jpeg(raster->width, raster->height, raster->pixels, kJoinedScanQuality, render_scale * 72.0);
  // The budget is charged only once the JPEG is known to fit, so a refusal leaves it untouched.
  if (!jpeg || jpeg->size() > budgets.bytes_left) return std::nullopt;
  budgets.bytes_left -= jpeg->size();
  layout::Picture picture = picture_over(join);
  picture.format = "jpg";
  picture.data = std::make_shared<const std::vector<std::uint8_t>>(std::move(*jpeg));
  picture.width = width;
  picture.height = height;
  return picture;
}

// Unlike placed_pictures, this keeps placements without an object and images whose conversion may
// fail, so it can return more pictures than are finally placed.
std::vector<layout::Picture> provisional_pictures(std::span<const edit::ImagePlacement> placements,
                                                  const render::PageInfo& page, double scale) {
  std::vector<layout::Picture> pictures;
  pictures.reserve(placements.size());
  for (const edit::ImagePlacement& placement : placements) {
    layout::Picture picture = picture_of_placement(placement, page, scale);
    if (!off_the_page(picture.x0, picture.y0, picture.x1, picture.y1, page))
      pictures.push_back(std::move(picture));
  }
  return pictures;
}

std::vector<StampMark> page_stamps(std::span<const render::inspect::AnnotationEntry> annotations,
                                   std::uint64_t page_index, const render::PageInfo& page) {
  std::vector<StampMark> stamps;
  const layout::PageFrame frame = page_frame(page);
  for (const render::inspect::AnnotationEntry& entry : annotations) {
    // Marks flagged as fill_sign are taken whatever their subtype is.
    if (entry.page != page_index || (entry.subtype != "Stamp" && !entry.fill_sign)) continue;
    const auto [x_min, y_min, x_max, y_max] = entry.rect;
    float ax = x_min, ay = y_min, bx = x_max, by = y_max;
    if (entry.no_rotate) {
      // The note keeps its upper-left corner and stays upright on the
      // displayed page, so in user space it turns against the page.
      const float width = x_max - x_min;
      const float height = y_max - y_min;
      // Each turn keeps the corner (x_min, y_max) in place. For a rectangle from (100, 100) to
      // (150, 120) on a page turned by 90, the result runs from (100, 120) to (120, 170): 20 by 50
      // in user space, hence 50 by 20 once displayed.
      switch (page.rotation) {
        case 90: ax = x_min, ay = y_max, bx = x_min + height, by = y_max + width; break;
        case 180: ax = x_min - width, ay = y_max, bx = x_min, by = y_max + height; break;
        case 270: ax = x_min - height, ay = y_max - width, bx = x_min, by = y_max; break;
        default: break;
      }
    }
    stamps.push_back({entry.index, layout::displayed_box(frame, ax, ay, bx, by)});
  }
  return stamps;
}

std::vector<layout::Picture> stamp_pictures(std::span<const StampMark> stamps, const OpenDocument& document,
                                            std::uint64_t page_index, PictureBudgets& budgets) {
  std::vector<layout::Picture> pictures;
  const std::vector<render::PageInfo>& pages = document.pages();
  if (stamps.empty() || page_index >= pages.size()) return pictures;
  const render::PageInfo& page = pages[page_index];

  std::vector<std::uint64_t> indexes;
  for (const StampMark& stamp : stamps) indexes.push_back(stamp.index);
  // fmax ignores a side that is NaN if the other is a number. The clamp keeps the division below
  // away from zero.
  double longest = std::fmax(static_cast<double>(page.width), static_cast<double>(page.height));
  longest = std::isfinite(longest) ? std::clamp(longest, 1.0, 1'000'000.0) : 1.0;
  // A longer side of 842 points gives 1600 / 842, about 1.9. One of 200 points would give 8 and is
  // held at 2; one of 10000 would give 0.16 and is raised to 0.4.
  const float scale =
      static_cast<float>(std::min(kMaxStampScale, std::max(kMinStampScale, kStampTargetPixels / longest)));

  std::optional<cos::SharedBuffer> bytes = stamps_only_bytes(document, page_index, indexes);
  if (!bytes) return pictures;
  std::optional<render::Raster> raster = render_stamps(*bytes, page_index, scale);
  if (!raster) return pictures;

  const double w = raster->width;
  const double h = raster->height;
  const double page_height = page.height;
  for (const StampMark& stamp : stamps) {
    const layout::Box& box = stamp.box;
    // A NaN would pass through the min and max calls below and reach llround, whose result is then
    // unspecified.
    if (!std::isfinite(box.x0) || !std::isfinite(box.y0) || !std::isfinite(box.x1) || !std::isfinite(box.y1))
      continue;
    const std::uint32_t px0 = stamp_pixel(std::min(std::max(box.x0 * scale, 0.0), w));
    const std::uint32_t px1 = stamp_pixel(std::min(std::max(box.x1 * scale, 0.0), w));
    // The upper edge of the box becomes the first row. On a page 800 high at scale 2, a box from y
    // 700 to 750 covers rows 100 to 200.
    const std::uint32_t py0 = stamp_pixel(std::min(std::max(std::max(page_height - box.y1, 0.0) * scale, 0.0), h));
    const std::uint32_t py1 = stamp_pixel(std::min(std::max(std::max(page_height - box.y0, 0.0) * scale, 0.0), h));
    // Leaves out stamps beyond the raster and those so thin that both edges round to the same
    // pixel.
    if (px1 <= px0 || py1 <= py0) continue;
    const std::uint64_t cut_width = px1 - px0;
    const std::uint64_t cut_height = py1 - py0;
    // Checked before the buffer is allocated. Only this stamp is skipped; the following ones still
    // get their turn.
    if (cut_width * cut_height * 4 > kMaxStampPixelBytes) continue;
    std::vector<std::uint8_t> cut(cut_width * cut_height * 4);
    for (std::uint64_t row = 0; row < cut_height; ++row) {
      // Pixels are four bytes each in rows without padding, both in the raster and in the cut.
      const std::uint8_t* from = raster->pixels.data() + ((py0 + row) * raster->width + px0) * 4;
      std::copy(from, from + cut_width * 4, cut.data() + row * cut_width * 4);
    }
    export_::Encoded png =
        export_::encode_png(static_cast<std::uint32_t>(cut_width), static_cast<std::uint32_t>(cut_height), cut);
    if (!png) continue;
    // Ends the loop rather than skipping one stamp: the pictures made so far are returned and
    // later stamps are not tried, even smaller ones.
    if (png->size() > budgets.bytes_left) break;
    budgets.bytes_left -= png->size();
    layout::Picture picture = picture_over(box);
    picture.format = "png";
    picture.data = std::make_shared<const std::vector<std::uint8_t>>(std::move(*png));
    picture.width = std::max(box.x1 - box.x0, 0.0);
    picture.height = std::max(box.y1 - box.y0, 0.0);
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

}  // namespace vexa::engine::compare
