/*
 * Appends finished items to the page begun last and charges them to budgets that run over the
 * whole layout, kept in the shared state. Pictures are charged for their bytes and fitted to their
 * box first, then take the same path as other items. Going over a budget comes back as an error
 * known by its message text, while notices gather separately and stop nothing.
 */
#include "xfa/layout/placing.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "xfa/images.hpp"
#include "xfa/layout/messages.hpp"

namespace vexa::xfa::layout {

std::expected<void, XfaError> push_item(LayoutState& state, Item item) {
  if (state.steps > kMaxSteps) return std::unexpected(XfaError::message(std::string(msg::kTooDeep)));
  // The count stops at the type's maximum instead of wrapping to zero, which would reopen the
  // budget. It is compared after counting, so item number kMaxItems still goes in.
  if (state.item_count < std::numeric_limits<std::uint64_t>::max()) ++state.item_count;
  if (state.item_count > kMaxItems)
    return std::unexpected(XfaError::message(std::string(msg::kTooManyObjects)));
  // Before the first page (a border drawn before any page was started) the
  // item counts but has nowhere to go.
  if (state.pages.empty()) return {};
  state.pages.back().items.push_back(std::move(item));
  return {};
}

std::expected<void, XfaError> image_item(LayoutState& state,
                                         std::shared_ptr<const std::vector<std::uint8_t>> data,
                                         std::string_view content_type, const Rect& box) {
  // Bytes are charged per placement, so one picture shown three times counts three times; null
  // data costs nothing.
  const std::uint64_t length = data ? data->size() : 0;
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - state.picture_bytes;
  state.picture_bytes =
      length > room ? std::numeric_limits<std::uint64_t>::max() : state.picture_bytes + length;
  if (state.picture_bytes > kMaxPictureBytes)
    return std::unexpected(XfaError::message(std::string(msg::kPicturesTooLarge)));

  // Without a usable pixel size the picture keeps the whole box.
  Rect placed = box;
  const std::optional<PixelSize> pixels =
      data ? image_size(std::span<const std::uint8_t>(*data)) : std::optional<PixelSize>();
  if (pixels && pixels->width > 0 && pixels->height > 0 && pixels->width <= kMaxFitSide &&
      pixels->height <= kMaxFitSide &&
      static_cast<std::uint64_t>(pixels->width) * pixels->height <= kMaxFitPixels && box.w > 0 && box.h > 0) {
    const double pw = pixels->width;
    const double ph = pixels->height;
    const double by_width = box.w / pw;
    const double by_height = box.h / ph;
    // The smaller ratio keeps the proportions: 200 by 100 pixels in a 100 by 100 box give min(0.5,
    // 1), so 100 by 50 at the box's top left.
    const double s = std::isnan(by_height) ? by_width : std::min(by_width, by_height);
    placed.w = pw * s;
    placed.h = std::max(ph * s, 0.0);
  }
  return push_item(state, ImageItem{std::string(content_type), std::move(data), placed});
}

// Matches whole texts, so an error whose message was reworded or prefixed on the way no longer
// counts as a budget stop.
bool is_budget_error(const XfaError& error) {
  if (error.kind != XfaError::Kind::Message) return false;
  const std::string& text = error.text;
  return text == msg::kTooDeep || text == msg::kTooManyObjects || text == msg::kPicturesTooLarge ||
         text == msg::too_many_pages(kMaxPages);
}

void add_notice(LayoutState& state, std::string_view text) {
  // Once the list is full nothing more is ever added, so nothing more needs
  // remembering either.
  if (state.notices.size() >= kMaxNotices) return;
  // A repeated text is listed once, at its first place in the order.
  auto [it, fresh] = state.seen_notices.emplace(text);
  if (fresh) state.notices.push_back(*it);
}

}  // namespace vexa::xfa::layout
