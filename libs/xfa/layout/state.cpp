/*
 * Prepares the state of a layout run, counts its steps, records blocks that stay together, and
 * takes a run back to an earlier point. mark_run copies sizes and plain values, not pages or
 * items, and rewind_run cuts the same state back to them, so the two must agree on which members
 * they cover. Notices, handed-out field names and the caches are outside the mark and keep what
 * the abandoned work added.
 */
#include "xfa/layout/state.hpp"

#include <bit>
#include <functional>
#include <limits>

namespace vexa::xfa::layout {

// area_uses is declared before page_set, so the count is read from page_set_ before the move
// empties it; the order of those members matters. A null page set gives no counters, and null data
// leaves data_index null.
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

RunMark mark_run(const LayoutState& state) {
  RunMark mark;
  mark.pages = state.pages.size();
  mark.items = state.pages.empty() ? 0 : state.pages.back().items.size();
  mark.marks = state.marks.size();
  mark.area_uses = state.area_uses;
  mark.sections.reserve(state.sections.size());
  // Border, x, width and margin are not saved, so a rewind leaves them as they are then.
  for (const Section& s : state.sections) {
    mark.sections.push_back(
        {s.segments.size(), s.start_pages, s.start_area, s.start_content, s.start_y, s.start_item, s.split});
  }
  mark.area_index = state.area_index;
  mark.content_index = state.content_index;
  mark.content_box = state.content_box;
  mark.cursor_y = state.cursor_y;
  mark.mode = state.mode;
  mark.steps = state.steps;
  mark.item_count = state.item_count;
  mark.picture_bytes = state.picture_bytes;
  mark.field_count = state.field_count;
  return mark;
}

void rewind_run(LayoutState& state, const RunMark& mark) {
  // Pages go first, so that back() is again the page whose items were counted. Marked at 3 pages
  // with 10 items on the third and stopped on page 5, the run returns to page 3 and then to 10
  // items.
  if (state.pages.size() > mark.pages)
    state.pages.erase(state.pages.begin() + static_cast<std::ptrdiff_t>(mark.pages), state.pages.end());
  if (!state.pages.empty() && state.pages.back().items.size() > mark.items) {
    std::vector<Item>& items = state.pages.back().items;
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(mark.items), items.end());
  }
  if (state.marks.size() > mark.marks)
    state.marks.erase(state.marks.begin() + static_cast<std::ptrdiff_t>(mark.marks), state.marks.end());
  state.area_uses = mark.area_uses;
  // Sections opened since the mark were left open by the failure.
  if (state.sections.size() > mark.sections.size()) {
    state.sections.erase(state.sections.begin() + static_cast<std::ptrdiff_t>(mark.sections.size()),
                         state.sections.end());
  }
  // Sections are paired by position, which relies on those open at the mark still being open in
  // the same order.
  for (std::size_t i = 0; i < state.sections.size(); ++i) {
    Section& s = state.sections[i];
    const RunMark::SectionStart& m = mark.sections[i];
    if (s.segments.size() > m.segments) {
      s.segments.erase(s.segments.begin() + static_cast<std::ptrdiff_t>(m.segments), s.segments.end());
    }
    s.start_pages = m.start_pages;
    s.start_area = m.start_area;
    s.start_content = m.start_content;
    s.start_y = m.start_y;
    s.start_item = m.start_item;
    s.split = m.split;
  }
  state.area_index = mark.area_index;
  state.content_index = mark.content_index;
  state.content_box = mark.content_box;
  state.cursor_y = mark.cursor_y;
  state.mode = mark.mode;
  // The abandoned work is refunded, so later content meets the budgets as if it had not run.
  state.steps = mark.steps;
  state.item_count = mark.item_count;
  state.picture_bytes = mark.picture_bytes;
  state.field_count = mark.field_count;
}

bool add_step(LayoutState& state) {
  // Saturating keeps the counter from wrapping to 0 and reopening the budget. The 2,000,000th step
  // is still within it; the next is not.
  if (state.steps < std::numeric_limits<std::uint64_t>::max()) ++state.steps;
  return state.steps > kMaxSteps;
}

Extent mark_block(LayoutState& state, std::size_t first, double top, double height) {
  const Extent extent{top, top + height};
  if (!state.pages.empty()) {
    const std::size_t end = state.pages.back().items.size();
    // The index `first` must have been taken on the page that is last now, as both ends of the
    // mark refer to that page.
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
