// Placing items on the current page under the layout's limits (steps,
// items, picture bytes), fitting pictures into their boxes, and the notices
// a layout collects.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>
#include <vector>

#include "xfa/errors.hpp"
#include "xfa/layout/items.hpp"
#include "xfa/layout/state.hpp"

namespace vexa::xfa::layout {

// A picture is fitted into its box only when each side is at most this many
// pixels and it has at most kMaxFitPixels in all; otherwise it is stretched.
inline constexpr std::uint64_t kMaxFitSide = 65'535;
inline constexpr std::uint64_t kMaxFitPixels = 20'000'000;

// Appends the item to the current page; counted (and dropped) when there is
// no page yet.
std::expected<void, XfaError> push_item(LayoutState& state, Item item);

// Places a picture, fitted into the box keeping its proportions and the
// box's top-left corner when its pixel size is known.
std::expected<void, XfaError> image_item(LayoutState& state,
                                         std::shared_ptr<const std::vector<std::uint8_t>> data,
                                         std::string_view content_type, const Rect& box);

// Keeps a notice the first time it is offered, while fewer than
// kMaxNotices are held.
void add_notice(LayoutState& state, std::string_view text);

}  // namespace vexa::xfa::layout
