/*
 * Lists the objects that can be selected on a page and converts a move on the displayed page into
 * an offset in user space. The move becomes fractions of the displayed size, is turned back by the
 * page's rotation, and is scaled by the page box.
 */
#include "engine/review/object_review.hpp"

#include <algorithm>
#include <cmath>

namespace vexa::engine::review {

// The smallest displayed extent a move is divided by.
constexpr double kMinDisplayedExtent = 0.001;

std::expected<std::vector<edit::SelectedObject>, std::string> list_objects(const OpenDocument& document,
                                                                           std::uint64_t page) {
  if (!document.object_model) return std::unexpected(std::string("the document can't be read"));
  auto objects = edit::select_objects(*document.object_model, page);
  if (!objects) return std::unexpected(objects.error().fmt());
  return std::move(*objects);
}

std::expected<std::array<double, 2>, std::string> object_move_offset(const OpenDocument& document,
                                                                     std::uint64_t page, double dx,
                                                                     double dy) {
  if (page >= document.pages().size()) return std::unexpected(std::string("the page no longer exists"));
  const render::PageInfo& info = document.pages()[page];
  // The lower bound keeps a page of zero width or height from causing a division by zero.
  const double ex = dx / std::max<double>(info.width, kMinDisplayedExtent);
  const double ey = dy / std::max<double>(info.height, kMinDisplayedExtent);
  double ux = ex;
  double uy = ey;
  // At 90 degrees, with a display of 800 by 600 and a box 600 wide and 800 high, dx = 80 and dy =
  // 0 give ex = 0.1 and uy = -0.1, so the offset is 0 across and 80 up.
  switch (info.rotation) {
    case 90:
      ux = ey;
      uy = -ex;
      break;
    case 180:
      ux = -ex;
      uy = -ey;
      break;
    case 270:
      ux = -ey;
      uy = ex;
      break;
    default:
      break;
  }
  // The vertical part is negated because displayed y grows downwards and user-space y upwards.
  const std::array<double, 2> out{ux * (static_cast<double>(info.x1) - info.x0),
                                  -(uy * (static_cast<double>(info.y1) - info.y0))};
  if (!std::isfinite(out[0]) || !std::isfinite(out[1])) {
    return std::unexpected(std::string("the move must be finite and non-zero"));
  }
  return out;
}

}  // namespace vexa::engine::review
