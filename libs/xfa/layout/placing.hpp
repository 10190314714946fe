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

// Whether the error is one of the run's budgets running out: steps, items,
// picture bytes or pages.
bool is_budget_error(const XfaError& error);

// Lays out instance `instance` of a repeating subform, or a piece of
// content (instance 0), with `lay_out`; whether it was laid out. The first
// instance of a subform is laid out or fails, until a budget has stopped
// the run once: a later instance that a budget stops is taken back whole,
// so that the run ends within its budgets with what fitted, and from then
// on no later instance is begun and any content that still runs into a
// budget is taken back and left out as well.
template <class LayOut>
std::expected<bool, XfaError> lay_out_instance(LayoutState& state, std::uint64_t instance, LayOut&& lay_out) {
  if (instance > 0 && state.instances_stopped) return false;
  if (instance == 0 && !state.instances_stopped) {
    if (auto r = lay_out(); !r) return std::unexpected(std::move(r.error()));
    return true;
  }
  const RunMark mark = mark_run(state);
  auto r = lay_out();
  if (r) return true;
  if (!is_budget_error(r.error())) return std::unexpected(std::move(r.error()));
  rewind_run(state, mark);
  if (!state.instances_stopped) state.stop_reason = r.error().text;
  state.instances_stopped = true;
  return false;
}

}  // namespace vexa::xfa::layout
