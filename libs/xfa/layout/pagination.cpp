// Moving the flow on: pages started on the chosen page area with its fixed
// content beneath the flowed content, the next content area, breaks that
// frame and restart the open bordered sections, and the placing of one unit
// with its fit test, its acceptance and, when it runs past its content
// area, the cutting of its items into pieces over the following areas.
#include "xfa/layout/pagination.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "xfa/layout/messages.hpp"
#include "xfa/layout/node_layout.hpp"
#include "xfa/layout/placing.hpp"
#include "xfa/model/som.hpp"

namespace vexa::xfa::layout {

namespace {

using Result = std::expected<void, XfaError>;

double non_negative(double v) { return v > 0 ? v : 0; }

std::size_t item_count(const LayoutState& state) {
  return state.pages.empty() ? 0 : state.pages.back().items.size();
}

double content_bottom(const LayoutState& state) {
  return state.has_page() ? state.content_box.y + state.content_box.h : kNoPageHeight;
}

// The y range a block or item keeps whole.
struct Span {
  double top = 0;
  double bottom = 0;
};

// Where an item goes at a cut: stays in this content area, goes on, or is
// split in two.
struct Sorted {
  std::vector<Item> here;
  std::vector<Item> on;
};

// The part of a fill or frame box above and below y = cut.
std::pair<Rect, Rect> split_box(const Rect& box, double cut) {
  return {Rect{box.x, box.y, box.w, cut - box.y}, Rect{box.x, cut, box.w, box.y + box.h - cut}};
}

void sort_fill(const FillItem& fill, double cut, Sorted& out) {
  const Rect& b = fill.box;
  if (b.y + b.h <= cut + kTolerance) {
    out.here.emplace_back(fill);
  } else if (b.y >= cut - kTolerance) {
    out.on.emplace_back(fill);
  } else {
    auto [upper, lower] = split_box(b, cut);
    FillItem a = fill;
    a.box = upper;
    FillItem c = fill;
    c.box = lower;
    out.here.emplace_back(a);
    out.on.emplace_back(c);
  }
}

// A frame cut in two keeps its top corners above and its bottom corners
// below; each piece loses the edge along the cut.
void sort_frame(const FrameItem& frame, double cut, Sorted& out) {
  const Rect& b = frame.box;
  if (b.y + b.h <= cut + kTolerance) {
    out.here.emplace_back(frame);
  } else if (b.y >= cut - kTolerance) {
    out.on.emplace_back(frame);
  } else {
    auto [upper_box, lower_box] = split_box(b, cut);
    FrameItem upper = frame;
    upper.box = upper_box;
    upper.radii[0] = std::min(frame.radii[0], upper_box.h);
    upper.radii[1] = std::min(frame.radii[1], upper_box.h);
    upper.radii[2] = 0;
    upper.radii[3] = 0;
    upper.open_bottom = true;
    FrameItem lower = frame;
    lower.box = lower_box;
    lower.radii[0] = 0;
    lower.radii[1] = 0;
    lower.radii[2] = std::min(frame.radii[2], lower_box.h);
    lower.radii[3] = std::min(frame.radii[3], lower_box.h);
    lower.open_top = true;
    out.here.emplace_back(std::move(upper));
    out.on.emplace_back(std::move(lower));
  }
}

void sort_line(const LineItem& line, double cut, Sorted& out) {
  const bool first_up = line.y1 <= line.y2;
  const double upper_y = first_up ? line.y1 : line.y2;
  const double lower_y = first_up ? line.y2 : line.y1;
  if (upper_y >= cut) {
    out.on.emplace_back(line);
  } else if (lower_y <= cut) {
    out.here.emplace_back(line);
  } else {
    // The point where the line crosses the cut, x interpolated.
    const double ux = first_up ? line.x1 : line.x2;
    const double lx = first_up ? line.x2 : line.x1;
    const double t = (cut - upper_y) / (lower_y - upper_y);
    const double cx = ux + (lx - ux) * t;
    LineItem upper = line;
    upper.x1 = ux;
    upper.y1 = upper_y;
    upper.x2 = cx;
    upper.y2 = cut;
    LineItem lower = line;
    lower.x1 = cx;
    lower.y1 = cut;
    lower.x2 = lx;
    lower.y2 = lower_y;
    out.here.emplace_back(upper);
    out.on.emplace_back(lower);
  }
}

// Whether the item stays above the cut; a kept block goes as a whole.
bool stays(const Item& item, const std::optional<Span>& block, double cut) {
  if (block) return block->top < cut - kTolerance;
  const std::optional<Extent> extent = item_extent(item);
  return extent && extent->top < cut - kTolerance;
}

// The highest cut at or above `limit` that no kept block or item with an
// extent straddles.
double find_cut(const std::vector<Item>& items, const std::vector<std::optional<Span>>& blocks,
                double limit) {
  std::vector<Span> spans;
  for (std::size_t i = 0; i < items.size(); ++i) {
    Span s;
    if (blocks[i]) {
      s = *blocks[i];
    } else if (const std::optional<Extent> e = item_extent(items[i])) {
      s = {e->top, e->bottom};
    } else {
      continue;
    }
    if (s.top < limit - kTolerance) spans.push_back(s);
  }
  std::ranges::stable_sort(spans, [](const Span& a, const Span& b) {
    return std::strong_order(a.top, b.top) == std::strong_ordering::greater;
  });
  double cut = limit;
  for (const Span& s : spans) {
    if (s.bottom > cut + kTolerance && s.top < cut - kTolerance) cut = s.top;
  }
  return cut;
}

// The lowest y an item reaches on its page, when it has a place.
std::optional<double> item_bottom(const Item& item) {
  if (const std::optional<Extent> extent = item_extent(item)) return extent->bottom;
  if (const FillItem* fill = item.fill()) return fill->box.y + fill->box.h;
  if (const FrameItem* frame = item.frame()) return frame->box.y + frame->box.h;
  if (const LineItem* line = item.line()) return std::max(line->y1, line->y2);
  return std::nullopt;
}

// Places the items a unit produced that did not fit where it stood, piece
// by piece over the following content areas. Content that cannot fit even
// an empty content area runs past its bottom, with a notice naming it.
Result cut_unit(LayoutState& state, std::size_t first, double top, double unit_bottom,
                std::string_view name) {
  std::vector<Item> rest;
  if (!state.pages.empty()) {
    std::vector<Item>& page = state.pages.back().items;
    const auto begin = page.begin() + static_cast<std::ptrdiff_t>(std::min(first, page.size()));
    rest.assign(std::make_move_iterator(begin), std::make_move_iterator(page.end()));
    page.erase(begin, page.end());
  }

  // Kept blocks no taller than a content area move as one.
  std::vector<std::optional<Span>> blocks(rest.size());
  const double block_limit = (state.has_page() ? state.content_box.h : kNoPageHeight) + kTolerance;
  for (const KeepMark& mark : state.marks) {
    if (mark.bottom - mark.top > block_limit) continue;
    if (mark.first < first || mark.end > first + rest.size() || mark.first >= mark.end) continue;
    for (std::size_t i = mark.first; i < mark.end; ++i) blocks[i - first] = Span{mark.top, mark.bottom};
  }
  state.marks.clear();

  double offset = 0;
  double dx = 0;
  double previous = top;
  bool first_piece = true;
  const double x0 = state.content_box.x;
  while (true) {
    const bool page = state.has_page();
    const Rect area = state.content_box;
    double cut = std::numeric_limits<double>::infinity();
    if (!page || area.h >= 1) {
      const double limit = page ? area.y + area.h + offset : offset + kNoPageHeight;
      cut = find_cut(rest, blocks, limit);
      if (cut <= previous + kTolerance) {
        const bool move_whole = first_piece && state.mode == 1 && previous > area.y + kTolerance;
        cut = move_whole ? previous : limit;
      }
    }

    Sorted sorted;
    std::vector<std::optional<Span>> on_blocks;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      const Item& item = rest[i];
      const std::size_t on_before = sorted.on.size();
      switch (item.kind()) {
        case ItemKind::Fill:
          if (blocks[i]) {
            (stays(item, blocks[i], cut) ? sorted.here : sorted.on).push_back(item);
          } else {
            sort_fill(*item.fill(), cut, sorted);
          }
          break;
        case ItemKind::Frame:
          if (blocks[i]) {
            (stays(item, blocks[i], cut) ? sorted.here : sorted.on).push_back(item);
          } else {
            sort_frame(*item.frame(), cut, sorted);
          }
          break;
        case ItemKind::Line:
          if (blocks[i]) {
            (stays(item, blocks[i], cut) ? sorted.here : sorted.on).push_back(item);
          } else {
            sort_line(*item.line(), cut, sorted);
          }
          break;
        default:
          (stays(item, blocks[i], cut) ? sorted.here : sorted.on).push_back(item);
          break;
      }
      if (sorted.on.size() > on_before) on_blocks.push_back(blocks[i]);
    }

    if (!state.pages.empty()) {
      std::vector<Item>& page_items = state.pages.back().items;
      // What runs past the area's bottom is named by its field, when it is
      // one, else by the unit.
      std::optional<std::string> past_bottom;
      for (Item& item : sorted.here) {
        page_items.push_back(shift_item(std::move(item), dx, -offset));
        const Item& placed = page_items.back();
        const std::optional<double> bottom = item_bottom(placed);
        if (!page || !bottom || !(*bottom > area.y + area.h + kTolerance)) continue;
        if (const FieldItem* field = placed.field()) {
          if (!past_bottom || *past_bottom == name) past_bottom = field->name;
        } else if (!past_bottom) {
          past_bottom = std::string(name);
        }
      }
      if (past_bottom) add_notice(state, msg::taller_than_area(*past_bottom));
    }

    if (sorted.on.empty()) {
      if (state.has_page()) {
        state.cursor_y = std::max(state.cursor_y, std::min(area.y + area.h, unit_bottom - offset));
        state.mode = 1;
      }
      const double bottom = state.has_page() ? area.y + area.h + kTolerance : kNoPageHeight + kTolerance;
      if (unit_bottom - offset > bottom) split_sections(state);
      return {};
    }

    // Every content area the unit moves on to is a step of the run.
    if (add_step(state)) return std::unexpected(XfaError::message(std::string(msg::kTooDeep)));
    if (auto r = next_content_area(state); !r) return r;
    dx = state.content_box.x - x0;
    offset = cut - state.content_box.y;
    previous = cut;
    first_piece = false;
    rest = std::move(sorted.on);
    blocks = std::move(on_blocks);
  }
}

}  // namespace

std::size_t choose_page_area(const LayoutState& state) {
  const std::vector<PageArea>& areas = *state.page_set;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const std::optional<std::uint64_t>& max = areas[i].occur.max;
    if (!max || (i < state.area_uses.size() && state.area_uses[i] < *max)) return i;
  }
  return areas.empty() ? 0 : areas.size() - 1;
}

Result start_page(LayoutState& state, std::size_t area) {
  if (state.pages.size() >= kMaxPages)
    return std::unexpected(XfaError::message(msg::too_many_pages(kMaxPages)));
  if (!state.page_set || area >= state.page_set->size())
    return std::unexpected(XfaError::template_error(std::string(msg::kNoPageArea)));
  const PageArea& page_area = (*state.page_set)[area];
  if (area < state.area_uses.size() && state.area_uses[area] < std::numeric_limits<std::uint64_t>::max())
    ++state.area_uses[area];

  LayoutPage page;
  page.width = page_area.width;
  page.height = page_area.height;
  state.pages.push_back(std::move(page));

  state.area_index = area;
  state.content_index = 0;
  if (!page_area.content_areas.empty()) {
    const ContentArea& c = page_area.content_areas.front();
    state.content_box = {c.x, c.y, c.w, c.h};
  } else {
    state.content_box = {0, 0, page_area.width, non_negative(page_area.height)};
  }
  state.cursor_y = state.content_box.y;
  state.mode = 0;

  // The page area's own content lies beneath everything flowed onto it.
  Style style;
  style.typeface = "Courier";
  style.size = 10;
  style.horizontal_scale = 1;
  if (page_area.name && !page_area.name->empty()) style.path = *page_area.name + "[0]";
  const Rect medium{0, 0, page_area.width, non_negative(page_area.height)};
  const std::vector<std::uint64_t> indexes = sibling_indexes(page_area.children);
  for (std::size_t i = 0; i < page_area.children.size(); ++i) {
    if (auto r = place_positioned(state, page_area.children[i], medium, style, 1, indexes[i]); !r) return r;
  }
  return {};
}

Result next_content_area(LayoutState& state) {
  if (state.has_page() && state.page_set && state.area_index < state.page_set->size()) {
    const std::vector<ContentArea>& areas = (*state.page_set)[state.area_index].content_areas;
    if (state.content_index + 1 < areas.size()) {
      ++state.content_index;
      const ContentArea& c = areas[state.content_index];
      state.content_box = {c.x, c.y, c.w, c.h};
      state.cursor_y = c.y;
      state.mode = 0;
      return {};
    }
  }
  return start_page(state, choose_page_area(state));
}

Result break_area(LayoutState& state, bool new_page, double needed) {
  const bool page = state.has_page();
  const double bottom = content_bottom(state);
  double y = page ? state.cursor_y : 0;

  // Frame what the open sections hold in this content area, innermost first.
  for (auto it = state.sections.rbegin(); it != state.sections.rend(); ++it) {
    Section& s = *it;
    const double below = y + non_negative(s.margin.bottom);
    y = std::isnan(bottom) ? below : std::min(below, bottom);
    const bool started_here = page && s.start_pages == state.pages.size() &&
                              s.start_area == state.area_index && s.start_content == state.content_index;
    if (!started_here) {
      s.split = true;
    } else if (state.pages.back().items.size() > s.start_item && y - s.start_y >= kTolerance) {
      s.segments.push_back({state.pages.size() - 1, s.start_item, s.x, s.start_y, s.width, y - s.start_y});
    }
  }

  if (new_page) {
    if (auto r = start_page(state, choose_page_area(state)); !r) return r;
  } else if (auto r = next_content_area(state); !r) {
    return r;
  }

  // Restart the sections here and keep room for their top margins.
  double room = non_negative(content_bottom(state) - (state.has_page() ? state.cursor_y : 0) - needed);
  for (Section& s : state.sections) {
    s.start_pages = state.pages.size();
    s.start_area = state.area_index;
    s.start_content = state.content_index;
    s.start_y = state.cursor_y;
    s.start_item = item_count(state);
    const double m = std::min(non_negative(s.margin.top), room);
    state.cursor_y += m;
    room = non_negative(room - m);
  }
  return {};
}

Result place_unit(LayoutState& state, const FormNode& node, const Style& parent, std::size_t depth,
                  std::uint64_t index, double x, double width, double height) {
  const double h = height;
  double bottom = content_bottom(state) + kTolerance;
  if (state.has_page() && h <= state.content_box.h + kTolerance && state.cursor_y + h > bottom &&
      state.mode == 1) {
    if (auto r = break_area(state, false, h); !r) return r;
    bottom = content_bottom(state) + kTolerance;
  }

  const std::size_t first = item_count(state);
  state.marks.clear();
  const double top = state.cursor_y;
  const Rect box{x, top, non_negative(width), non_negative(h)};
  if (auto r = layout_node(state, node, box, parent, depth, index); !r) return r;

  const double unit_bottom = top + h;
  double lowest = unit_bottom;
  if (!state.pages.empty()) {
    const std::vector<Item>& items = state.pages.back().items;
    for (std::size_t i = first; i < items.size(); ++i) {
      if (const std::optional<Extent> e = item_extent(items[i])) lowest = std::max(lowest, e->bottom);
    }
  }
  const double page_height = state.pages.empty() ? kNoPageHeight : state.pages.back().height;
  if (unit_bottom <= bottom && lowest <= page_height + kTolerance) {
    state.marks.clear();
    if (state.has_page()) {
      state.cursor_y += non_negative(h);
      state.mode = 1;
      if (state.cursor_y > bottom) split_sections(state);
    }
    return {};
  }
  const std::optional<std::string>& name = node.common().name;
  return cut_unit(state, first, top, unit_bottom, name ? std::string_view(*name) : msg::kUnnamedContent);
}

void split_sections(LayoutState& state) {
  for (Section& s : state.sections) s.split = true;
}

}  // namespace vexa::xfa::layout
