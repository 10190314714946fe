// Camera pages: a page that holds a photo of a paper document is rendered,
// the sheet inside four corners is warped to an upright rectangle, cleaned
// up, and made the page's new content as one undoable edit labelled
// "Enhance camera image". The corners can be found automatically.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/scan/camera_clean.hpp"
#include "engine/scan/perspective.hpp"
#include "engine/session.hpp"

namespace vexa::engine::camera {

// Four corners, x1, y1 .. x4, y4, in the page's user space.
using Corners = geom::perspective::Quad;

struct Straightened {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes a pixel
};

// The sheet inside the corners (raster pixels, any order) of an RGBA raster
// (colour premultiplied) resampled upright over white; the message for the
// user otherwise.
std::expected<Straightened, std::string> check_corners(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                       std::uint32_t height,
                                                       const geom::perspective::Quad& corners);

// The corners of the photographed sheet on a 0-based page, in user space;
// none when there is no such document or page, the render fails or no sheet
// stands out. Changes nothing.
std::optional<Corners> detect_page_edges(Session& session, std::uint64_t doc, std::uint64_t page);

// Straightens and cleans the 0-based page inside the corners (user space)
// and replaces the page's content by the result, as one edit.
std::expected<void, Error> enhance_page(Session& session, std::uint64_t doc, std::uint64_t page,
                                        const Corners& corners, camera_clean::CameraLook look,
                                        std::uint8_t level);

// The render scale (pixels per point) of the enhancement for a page of the
// displayed size whose pictures have this density (pixels per point).
float enhance_scale(float density, float width, float height);

// The density of the page's densest picture (pixels per point), 300 dpi
// when no picture qualifies.
float picture_density(const cos::Document& document, std::uint64_t page);

}  // namespace vexa::engine::camera
