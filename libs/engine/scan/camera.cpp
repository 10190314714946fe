/*
 * Renders a page, warps the quadrilateral inside four corners to an upright picture, cleans and
 * encodes that, and puts a one-page document made from it in the page's place. Corners pass
 * through two mappings that must stay inverse to each other: detection goes from raster pixels to
 * user space, enhancement from user space to raster pixels, both by way of fractions of the page
 * and its rotation. The resolution follows the densest picture on the page within a pixel budget.
 * The target page is edited only in the last step, so a failure before it leaves the page as it
 * was.
 */
#include "engine/scan/camera.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "edit/images/images.hpp"
#include "engine/assemble.hpp"
#include "engine/edit_op.hpp"
#include "engine/scan/camera_edges.hpp"
#include "engine/scan/picture_files.hpp"
#include "render/session.hpp"

namespace vexa::engine::camera {
namespace {

// The straightened picture keeps at most about this many pixels, and so
// does the enhancement's render.
constexpr double kMaxPixels = 40'000'000;
// Scales are pixels per point, 72 points to the inch: 600 dpi is 8.33 and 300 dpi is 4.17.
constexpr float kMaxScale = 600.0f / 72.0f;
constexpr float kDefaultDensity = 300.0f / 72.0f;
// Detection renders the page's longer side at this many pixels.
constexpr float kDetectPixels = 1200.0f;
constexpr std::uint8_t kJpegQuality = 90;
constexpr std::string_view kLabel = "Enhance camera image";

// Opens a renderer for this one call. A reported failure and a missing raster both come back as
// text, so a caller that gets a value has pixels to work on.
std::expected<render::Raster, std::string> render_for_camera(const OpenDocument& document, std::uint64_t page,
                                                       float scale) {
  auto bytes = document.view_bytes();
  if (!bytes) return std::unexpected(bytes.error().fmt());
  render::RenderSession renderer(*bytes, render::RenderSource{});
  render::PageRequest request;
  request.page = page;
  request.with_text = false;
  request.text_only = false;
  request.scale = scale;
  render::PageResult result = renderer.render(request);
  if (result.failed()) return std::unexpected(*result.error);
  if (!result.raster) return std::unexpected(std::string("the renderer returned no raster"));
  return std::move(*result.raster);
}

// Whatever is not a quarter turn counts as upright, which lets the two corner mappings get by with
// the same three cases.
std::uint16_t rotation_of(const render::PageInfo& info) {
  const std::uint16_t r = info.rotation;
  return r == 90 || r == 180 || r == 270 ? r : 0;
}

}  // namespace

// Works backwards from the result: the transform leads from the upright rectangle to the
// quadrilateral, and each output pixel fetches its colour from the source. Going forwards would
// leave holes wherever the sheet is stretched.
std::expected<Straightened, std::string> check_corners(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                       std::uint32_t height,
                                                       const geom::perspective::Quad& corners) {
  // The product is taken in 128 bits, because two large 32-bit sides times 4 can wrap in 64 bits
  // and match a buffer that is too small.
  if (width == 0 || height == 0 || static_cast<unsigned __int128>(width) * height * 4 != rgba.size())
    return std::unexpected(std::string("the page could not be read as a picture"));
  auto ordered = geom::perspective::order_corners(corners);
  if (!ordered) return std::unexpected(std::string("the four corners must enclose an area (a convex quadrilateral)"));
  const auto& p = *ordered;
  const auto side = [&](std::size_t a, std::size_t b) {
    return std::hypot(p[2 * b] - p[2 * a], p[2 * b + 1] - p[2 * a + 1]);
  };
  // The longer of two opposite sides sets the size, so the edge that perspective shortens does not
  // cost detail: a top of 1000 and a bottom of 1200 pixels give a width of 1200.
  const double wide = std::fmax(side(0, 1), side(3, 2));
  const double tall = std::fmax(side(0, 3), side(1, 2));
  // One factor for both sides keeps the proportions and never enlarges. For 8000 x 10000 it is
  // sqrt(0.5), which gives 5656 x 7071, just under the 40 million pixels.
  const double k = std::min(1.0, std::sqrt(kMaxPixels / std::max(wide * tall, 1.0)));
  const double fw = std::max(std::floor(wide * k), 1.0);
  const double fh = std::max(std::floor(tall * k), 1.0);
  // Must come before the casts below: converting a NaN or an infinite value to an integer is
  // undefined.
  if (!std::isfinite(fw) || !std::isfinite(fh)) return std::unexpected(std::string("the corners are out of range"));
  constexpr double kMaxSide = std::numeric_limits<std::uint32_t>::max();
  const auto W = static_cast<std::uint32_t>(std::clamp(fw, 0.0, kMaxSide));
  const auto H = static_cast<std::uint32_t>(std::clamp(fh, 0.0, kMaxSide));
  const double dw = W, dh = H;
  auto transform = geom::perspective::from_quad({0, 0, dw, 0, dw, dh, 0, dh}, p);
  if (!transform) return std::unexpected(std::string("the four corners must not be in a line"));
  const auto& h = transform->h;

  // Starting from white matters: the pixels that the loop skips, because they fall outside the
  // raster or have no usable source point, keep this value.
  Straightened out{W, H, std::vector<std::uint8_t>(std::size_t{W} * H * 3, 255)};
  const double rw = width, rh = height;
  // Neighbours beyond the border are pulled back onto it, so the outermost pixels are repeated
  // there rather than read out of bounds.
  const auto ix = [&](double v, std::uint32_t n) {
    return static_cast<std::size_t>(std::clamp(v, 0.0, static_cast<double>(n - 1)));
  };
  for (std::uint32_t r = 0; r < H; ++r) {
    // Positions are pixel centres, and the 0.5 is taken off again before sampling. With a
    // transform that changes nothing, column 3 maps to 3.5, then u = 3 and dx = 0, which is
    // exactly source pixel 3.
    const double y = r + 0.5;
    std::uint8_t* row = out.rgb.data() + std::size_t{r} * W * 3;
    for (std::uint32_t j = 0; j < W; ++j) {
      const double x = j + 0.5;
      const double w = h[6] * x + h[7] * y + h[8];
      // The perspective divisor vanishes along the horizon line of the transform; dividing there
      // would give meaningless positions.
      if (!std::isfinite(w) || std::abs(w) < 1e-12) continue;
      const double sx = (h[0] * x + h[1] * y + h[2]) / w;
      const double sy = (h[3] * x + h[4] * y + h[5]) / w;
      if (!std::isfinite(sx) || !std::isfinite(sy)) continue;
      const double u = sx - 0.5, v = sy - 0.5;
      if (!(u > -1 && u < rw && v > -1 && v < rh)) continue;
      const double fu = std::floor(u), fv = std::floor(v);
      const std::size_t x0 = ix(fu, width), x1 = ix(fu + 1, width);
      const std::size_t y0 = ix(fv, height), y1 = ix(fv + 1, height);
      const double dx = u - fu, dy = v - fv;
      const std::uint8_t* a = rgba.data() + (y0 * width + x0) * 4;
      const std::uint8_t* b = rgba.data() + (y0 * width + x1) * 4;
      const std::uint8_t* c = rgba.data() + (y1 * width + x0) * 4;
      const std::uint8_t* d = rgba.data() + (y1 * width + x1) * 4;
      std::array<double, 4> value{};
      for (std::size_t ch = 0; ch < 4; ++ch) {
        const double top = a[ch] * (1 - dx) + b[ch] * dx;
        const double bottom = c[ch] * (1 - dx) + d[ch] * dx;
        value[ch] = top * (1 - dy) + bottom * dy;
      }
      // The colour is premultiplied, so laying it over white only adds the part that alpha leaves
      // open: black at alpha 128 becomes 0 + 255 - 128 = 127.
      for (std::size_t ch = 0; ch < 3; ++ch)
        row[j * 3 + ch] = static_cast<std::uint8_t>(std::clamp(std::round(value[ch] + 255 - value[3]), 0.0, 255.0));
    }
  }
  return out;
}

// The density is held between 72 and 600 dpi first, then the pixel budget may lower it further. A
// 2000 x 2000 point page allows sqrt(10) = 3.16, so a density of 4.17 is cut to 3.16; huge pages
// can go below 1, down to 0.01.
float enhance_scale(float density, float width, float height) {
  const float clamped = std::min(kMaxScale, std::max(1.0f, density));
  const double limit = std::sqrt(kMaxPixels / (static_cast<double>(std::max(width, 1.0f)) * std::max(height, 1.0f)));
  const float capped = std::isnan(limit) ? clamped : std::min(clamped, static_cast<float>(limit));
  return std::max(0.01f, capped);
}

float picture_density(const cos::Document& document, std::uint64_t page) {
  auto listed = edit::images::list_page_images(document, page);
  if (!listed) return kDefaultDensity;
  std::optional<float> densest;
  for (const edit::ImagePlacement& placement : *listed) {
    // Forms have no pixels of their own to count, and pictures one pixel wide or high would give a
    // density that says nothing about a photo.
    if (placement.is_form || placement.width <= 1 || placement.height <= 1) continue;
    const auto& m = placement.matrix;
    // The lengths of the matrix's two axis vectors are the drawn sides in points, also for a
    // turned picture. 2550 pixels drawn 612 points wide give 4.17, or 300 dpi. The denser
    // direction counts, so neither loses detail.
    const double across = placement.width / std::max(std::hypot(m[0], m[1]), 0.000001);
    const double down = placement.height / std::max(std::hypot(m[2], m[3]), 0.000001);
    const auto value = static_cast<float>(std::fmax(across, down));
    if (!std::isfinite(value)) continue;
    densest = std::max(densest.value_or(value), value);
  }
  return densest.value_or(kDefaultDensity);
}

std::optional<Corners> detect_page_edges(Session& session, std::uint64_t doc, std::uint64_t page) {
  const OpenDocument* document = session.find(doc);
  if (!document || page >= document->page_count()) return std::nullopt;
  const render::PageInfo info = document->pages()[page];
  const float longer = std::max(1.0f, std::max(info.width, info.height));
  // A page 792 points long is rendered at 1200 / 792 = 1.52. Small pages stop at 600 dpi, so their
  // raster stays below 1200 pixels.
  const float scale = std::min(kMaxScale, std::max(0.05f, kDetectPixels / longer));
  auto raster = render_for_camera(*document, page, scale);
  if (!raster) return std::nullopt;
  auto found = camera_edges::find_edges(raster->pixels, raster->width, raster->height);
  if (!found) return std::nullopt;
  const double W = std::max(info.width, 0.001f);
  const double H = std::max(info.height, 0.001f);
  // Taken from the raster's real width rather than the requested scale, since a raster has whole
  // pixels and the two can differ slightly.
  const double s = raster->width / W;
  Corners out{};
  for (std::size_t k = 0; k < 4; ++k) {
    const double u = ((*found)[k].first / s) / W;
    const double v = ((*found)[k].second / s) / H;
    double fx = u, fy = v;
    // Turns fractions of the displayed page (right, down) into fractions of the unrotated one. At
    // 90 degrees the displayed top left (0, 0) becomes (0, 1), the unrotated bottom left. A change
    // here needs its inverse in enhance_page.
    switch (rotation_of(info)) {
      case 90: fx = v; fy = 1 - u; break;
      case 180: fx = 1 - u; fy = 1 - v; break;
      case 270: fx = 1 - v; fy = u; break;
      default: break;
    }
    out[2 * k] = static_cast<float>(info.x0 + fx * (info.x1 - info.x0));
    // Fractions count downwards but user space counts upwards, hence the subtraction from the top
    // edge.
    out[2 * k + 1] = static_cast<float>(info.y1 - fy * (info.y1 - info.y0));
  }
  return out;
}

std::expected<void, Error> enhance_page(Session& session, std::uint64_t doc, std::uint64_t page,
                                        const Corners& corners, camera_clean::CameraLook look,
                                        std::uint8_t level) {
  const OpenDocument* document = session.find(doc);
  if (!document) return std::unexpected(Error::no_such_document());
  if (document->read_only_reason) return std::unexpected(Error::not_editable(*document->read_only_reason));
  if (page >= document->page_count()) return std::unexpected(Error::failed(fmt::format("there is no page {}", page + 1)));
  const render::PageInfo info = document->pages()[page];

  // Without an object model the pictures cannot be listed, so the 300 dpi default applies.
  const float density = document->object_model ? picture_density(*document->object_model, page) : kDefaultDensity;
  const float scale = enhance_scale(density, info.width, info.height);
  auto raster = render_for_camera(*document, page, scale);
  if (!raster)
    return std::unexpected(Error::failed(fmt::format("page {} could not be rendered: {}", page + 1, raster.error())));

  const float W = info.width, H = info.height;
  const double s = raster->width / std::max(static_cast<double>(W), 0.001);
  geom::perspective::Quad pixels{};
  for (std::size_t k = 0; k < 4; ++k) {
    const auto x = static_cast<float>(corners[2 * k]);
    const auto y = static_cast<float>(corners[2 * k + 1]);
    const float fx = (x - info.x0) / std::max(info.x1 - info.x0, 0.001f);
    const float fy = (info.y1 - y) / std::max(info.y1 - info.y0, 0.001f);
    float u = fx, v = fy;
    // The inverse of the switch in detect_page_edges: at 90 degrees the unrotated bottom left (0,
    // 1) goes back to the displayed top left (0, 0).
    switch (rotation_of(info)) {
      case 90: u = 1 - fy; v = fx; break;
      case 180: u = 1 - fx; v = 1 - fy; break;
      case 270: u = fy; v = 1 - fx; break;
      default: break;
    }
    pixels[2 * k] = static_cast<double>(u * W) * s;
    pixels[2 * k + 1] = static_cast<double>(v * H) * s;
  }
  auto straight = check_corners(raster->pixels, raster->width, raster->height, pixels);
  if (!straight) return std::unexpected(Error::failed(std::move(straight.error())));
  // Assigning an error destroys the raster, which holds 4 bytes a pixel, before the cleaning
  // allocates its own buffers. Its pixels must not be read from here on.
  raster = std::unexpected(std::string());
  auto cleaned = camera_clean::clean_photo(straight->rgb, straight->width, straight->height, look, level);
  if (!cleaned) return std::unexpected(Error::failed("the straightened page could not be cleaned up"));
  straight->rgb = {};

  std::expected<std::vector<std::uint8_t>, std::string> encoded;
  std::string name = "camera.jpg";
  if (cleaned->colour) {
    encoded = scan::encode_jpeg(cleaned->pixels, 3, cleaned->width, cleaned->height, kJpegQuality);
  } else if (look == camera_clean::CameraLook::Bw) {
    // Pure black and white goes out as PNG, which is lossless; JPEG would put grey fringes around
    // the hard edges.
    name = "camera.png";
    encoded = scan::encode_png(cleaned->pixels, 1, cleaned->width, cleaned->height);
  } else {
    encoded = scan::encode_jpeg(cleaned->pixels, 1, cleaned->width, cleaned->height, kJpegQuality);
  }
  if (!encoded)
    return std::unexpected(Error::failed(fmt::format("the straightened page could not be encoded: {}", encoded.error())));
  cleaned.reset();

  // Pixels per point times 72 gives dots per inch: at a scale of 4.17 that is 300 dpi, and 2550
  // pixels span 612 points again.
  const double dpi = std::min(1200.0, std::max(1.0, 72 * s));
  auto made = files::create_from_images(session, {files::ImageInput{name, cos::ByteBuffer::adopt(std::move(*encoded))}}, dpi);
  if (!made) return std::unexpected(made.error());
  std::vector<EditOp> ops;
  // The page is replaced by page 0 of the new document. The batch of one operation is there to
  // carry the label.
  ops.emplace_back(EditOp::ReplacePages{{page}, "camera.pdf", {0}, *made});
  return session.apply_edit(doc, EditOp::Batch{std::string(kLabel), std::move(ops)});
}

}  // namespace vexa::engine::camera
