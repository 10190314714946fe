#include "xfa/layout/state.hpp"

#include <bit>
#include <functional>
#include <limits>

namespace vexa::xfa::layout {

LayoutState::LayoutState(const Template& form_, std::shared_ptr<const std::vector<PageArea>> page_set_,
                         const DataTree* data_)
    : area_uses(page_set_ ? page_set_->size() : 0, 0),
      mode(2),
      form(&form_),
      page_set(std::move(page_set_)),
      data(data_),
      path_index(std::make_unique<som::DataPathIndex>(form_.root)),
      data_index(data_ != nullptr ? std::make_unique<DataIndex>(*data_) : nullptr) {}

som::Path LayoutState::data_path(std::string_view path) { return path_index->data_path(path); }

bool add_step(LayoutState& state) {
  if (state.steps < std::numeric_limits<std::uint64_t>::max()) ++state.steps;
  return state.steps > kMaxSteps;
}

Extent mark_block(LayoutState& state, std::size_t first, double top, double height) {
  const Extent extent{top, top + height};
  if (!state.pages.empty()) {
    const std::size_t end = state.pages.back().items.size();
    if (end > first) state.marks.push_back(KeepMark{first, end, extent.top, extent.bottom});
  }
  return extent;
}

std::size_t MeasureKeyHash::operator()(const MeasureKey& k) const noexcept {
  // Widths that compare equal hash alike: 0 and -0 share one bit pattern.
  const double width = k.width == 0 ? 0.0 : k.width;
  std::size_t h = std::hash<const void*>{}(k.node);
  const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(width)));
  mix(std::hash<std::size_t>{}(k.depth));
  return h;
}

}  // namespace vexa::xfa::layout
