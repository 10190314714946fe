// What the export of a page to office formats needs from its content:
// every image the page shows, also inside Form XObjects, placed in page
// space; and the colour of a background that the page paints first over
// its whole area.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "content/content.hpp"
#include "cos/document.hpp"
#include "edit/error.hpp"
#include "edit/form_xobject.hpp"
#include "edit/images/images.hpp"

namespace vexa::edit::images {

// One listing with forms: the forms being drawn, what may still be read,
// and what was found.
struct XObjectWalk {
  std::vector<cos::ObjectId> forms;
  ContentBudget budget;
  std::vector<ImagePlacement> placements;
  // Clips and layer names copied into the placements so far.
  std::size_t listed_entries = 0;
};

// The /Contents index that a placement found at an operation reports.
using StreamOfOperation = std::function<std::size_t(const content::Operation&)>;

// The images a page draws, forms entered, in drawing order. Only images
// whose /XObject entry is a reference are listed; `matrix` and `ctm` are
// both the matrix at the `Do` in page space; inside a form `stream` is that
// of the page-level `Do` and `operation` indexes the form's own operations.
std::expected<std::vector<ImagePlacement>, Error> list_xobject_placements(const cos::Document& document,
                                                                          std::size_t page_index);

// Walks one content's operations with its resources, appending to
// `walk.placements`; calls itself for the forms it enters.
std::expected<void, Error> walk_xobject_placements(const cos::Document& document,
                                                   std::span<const content::Operation> operations,
                                                   const cos::Dictionary& resources, WalkState& state,
                                                   const StreamOfOperation& stream_of, XObjectWalk& walk);

// Red, green and blue from 0 to 1.
using Colour = std::array<double, 3>;

// Saved states and clip rectangles the background walk follows.
inline constexpr std::size_t kMaxBackgroundStates = 64;
inline constexpr std::size_t kMaxBackgroundClips = 64;

// The fill state of the background walk.
struct BackgroundState {
  enum class Space : std::uint8_t { Gray, Rgb, Cmyk, Other };
  Matrix ctm = kIdentity;
  Colour fill{0, 0, 0};
  bool fill_known = true;
  Space space = Space::Gray;
  double alpha = 1;
  // No soft mask and a blend mode of Normal or Compatible.
  bool plain = true;
  // Quadrilaterals that must each hold the page; none when undetermined.
  std::optional<std::vector<std::array<Point, 4>>> clip = std::vector<std::array<Point, 4>>{};
};

// The colour of the page's first painting operation when it fills the
// whole page box with one opaque colour under plain compositing; none when
// the page starts otherwise, or the walk cannot tell.
std::expected<std::optional<Colour>, Error> page_background_colour(const cos::Document& document,
                                                                   std::size_t page_index);

// Applies an ExtGState's fill alpha, soft mask and blend mode.
void apply_ext_gstate_to_background(const cos::Document& document, const cos::Dictionary& ext_gstate,
                                    BackgroundState& state);

// The corners of a rectangle under a matrix, in order around it.
std::array<Point, 4> rect_corners(const Rect& rect, const Matrix& m);

// Whether the rectangle, shrunk by 0.5% of its width and height on each
// side, lies inside the quadrilateral.
bool rect_inside_quad(const std::array<Point, 4>& quad, const Rect& rect);

}  // namespace vexa::edit::images
