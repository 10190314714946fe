// Measurement viewports and page coordinates: the scale that applies at a
// point of a page (the page's /VP viewports, the last one containing the
// point winning, or an inch scale), adding a viewport, and the conversions
// between the displayed page (top-left origin, y down, rotation and visible
// box applied) and PDF user space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "cos/document.hpp"
#include "measure/error.hpp"
#include "measure/scale.hpp"
#include "pages/page_tree.hpp"

namespace vexa::measure {

// The most viewports a page holds, and the most scale_at examines.
inline constexpr std::size_t kMaxViewports = 1024;
inline constexpr std::size_t kMaxViewportNameBytes = 256;

// The default scale of the measurement callers: inches.
inline constexpr std::string_view kDefaultUnit = "in";
inline constexpr double kDefaultFactor = 1.0 / 72.0;

// The page at a 0-based index, or "measurement page does not exist".
std::expected<pages::PageEntry, Error> page_of(const cos::Document& document, std::uint64_t page);

// A displayed-page point in user space.
std::expected<Point, Error> view_to_user(const cos::Document& document, std::uint64_t page, Point point);
// A user-space point on the displayed page.
std::expected<Point, Error> user_to_view(const cos::Document& document, std::uint64_t page, Point point);

// The scale at a user-space point: that of the last viewport whose box
// holds the point, else `default_factor` times the page's user unit in
// `default_unit`.
std::expected<Scale, Error> scale_at(const cos::Document& document, std::uint64_t page, Point point,
                                     std::string_view default_unit, double default_factor);

// Appends a viewport with the box (in user space), name and scale to the
// page's /VP. Nothing changes on failure.
std::expected<void, Error> add_viewport(cos::Document& document, std::uint64_t page, double x0, double y0,
                                        double x1, double y1, std::string_view name, const Scale& scale);

}  // namespace vexa::measure
