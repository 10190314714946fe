// Listings of what a page draws, for the tools that edit page content: the
// images and Form artwork of a page (`page_images`), numbered as the image
// tools number them, with their boxes in tool coordinates.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <span>

#include "automation/handler.hpp"
#include "edit/images/images.hpp"
#include "engine/session.hpp"
#include "render/document.hpp"

namespace vexa::automation {

namespace json {

// One item per placement, numbered from `start` + 1: image, kind ("image"
// or "form"), name, pixels, rect, visible_rect (null when fully hidden) and
// has_editor_crop.
std::vector<nlohmann::json> page_images_json(std::span<const edit::ImagePlacement> placements,
                                             const render::PageInfo& page, std::size_t start);

// The numbers (from 1, in listing order) of the placements that a point in
// user space hits (edit::images::placement_contains_point).
std::vector<std::size_t> image_hits_json(std::span<const edit::ImagePlacement> placements,
                                         const edit::images::Point& point);

// A user-space box as a tool rectangle, each value rounded to hundredths in
// double precision; a value that is not finite is null.
nlohmann::json listing_rect(const render::PageInfo& page, const edit::Rect& box);

}  // namespace json

namespace listings {

// `doc`, `page`: {count, images, page}.
JsonAnswer page_images(engine::Session& session, const nlohmann::json& args);

}  // namespace listings

}  // namespace vexa::automation
