// The flow of top-to-bottom and table subforms down the content areas:
// breaks before and after, the instances the data asks for, one bordered
// section per instance whose border pieces are inserted beneath its content
// when it closes, and tables whose rows move on whole with the header row
// repeated at the top of every later content area.
#include "xfa/layout/flow.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "xfa/layout/field_layout.hpp"
#include "xfa/layout/instances.hpp"
#include "xfa/layout/measure.hpp"
#include "xfa/layout/messages.hpp"
#include "xfa/layout/node_layout.hpp"
#include "xfa/layout/pagination.hpp"
#include "xfa/layout/placing.hpp"
#include "xfa/model/som.hpp"

namespace vexa::xfa::layout {

namespace {

using Result = std::expected<void, XfaError>;

// Reports a spent step budget as an error. Nesting past kMaxDepth is handled differently:
// flow_subform and layout_row return success there and lay out nothing.
Result too_deep() { return std::unexpected(XfaError::message(std::string(msg::kTooDeep))); }

// A NaN fails the comparison and becomes 0 too, so it cannot spread into the cursor through this.
double non_negative(double v) { return v > 0 ? v : 0; }

// Invisible content still takes its room, so it is flowed like visible content; any other presence
// is skipped without moving the cursor.
bool takes_part(Presence p) { return p == Presence::Visible || p == Presence::Invisible; }

// Also the index that the next item pushed on the last page will get, which is how sections and
// the border insertion use it.
std::size_t item_count(const LayoutState& state) {
  return state.pages.empty() ? 0 : state.pages.back().items.size();
}

double content_bottom(const LayoutState& state) {
  return state.has_page() ? state.content_box.y + state.content_box.h : kNoPageHeight;
}

// Whether a border would draw anything at all.
bool draws_something(const Border& border) {
  if (border.presence != Presence::Visible) return false;
  if (border.fill) return true;
  return std::ranges::any_of(
      border.edges, [](const Edge& e) { return e.presence == Presence::Visible && e.thickness > 0; });
}

// Ends the innermost section: records its last piece and draws every piece
// beneath the content it frames, or gives up the border when the section
// was split.
Result close_section(LayoutState& state) {
  // Taken off the stack before the early returns below, so the stack stays in step with the
  // nesting even when there is no border to draw.
  Section section = std::move(state.sections.back());
  state.sections.pop_back();
  if (!section.border || !draws_something(*section.border)) return {};

  // The cursor already includes the bottom margin. The margin may be cut off at the content
  // bottom, but the frame never ends above the content itself. With the bottom at 700 and a margin
  // of 20, a cursor at 710 gives max(700, 690) = 700, and a cursor at 725 gives max(700, 705) =
  // 705.
  const double y = std::max(std::min(state.cursor_y, content_bottom(state)),
                            state.cursor_y - non_negative(section.margin.bottom));
  // The recorded start only makes sense in the content area it was taken in: start_y and
  // start_item mean nothing against the cursor and items of another one.
  const bool same_area = state.has_page() && section.start_pages == state.pages.size() &&
                         section.start_area == state.area_index &&
                         section.start_content == state.content_index;
  if (!same_area) {
    section.split = true;
  } else if (state.pages.back().items.size() > section.start_item && y - section.start_y >= kTolerance) {
    // Reached only when something was pushed since the section's start and the piece is at least
    // kTolerance high, so an empty stretch gets no frame.
    section.segments.push_back({state.pages.size() - 1, section.start_item, section.x, section.start_y,
                                section.width, y - section.start_y});
  }
  // A split section loses its whole border, including pieces recorded earlier; only a notice
  // remains.
  if (section.split) {
    add_notice(state, msg::kSectionWithoutBorder);
    return {};
  }

  // Last piece first, because each insertion shifts the items after it. With pieces at items 4 and
  // 9 of one page, inserting at 9 leaves 4 valid, while the other order would put the second
  // border too low in the list.
  for (auto it = section.segments.rbegin(); it != section.segments.rend(); ++it) {
    const BorderSegment& seg = *it;
    if (seg.page >= state.pages.size()) continue;
    // border_items pushes on the last page even when the piece lies on an earlier one. The items
    // from this index on are therefore the new border, which is cut off the tail and moved to the
    // piece's own page.
    const std::size_t before = item_count(state);
    if (auto r = border_items(state, *section.border, Rect{seg.x, seg.y, seg.w, seg.h}); !r) return r;
    std::vector<Item>& current = state.pages.back().items;
    std::vector<Item> border(std::make_move_iterator(current.begin() + static_cast<std::ptrdiff_t>(before)),
                             std::make_move_iterator(current.end()));
    // The emptied tail has to go before the insertion, since target may be this same vector.
    current.erase(current.begin() + static_cast<std::ptrdiff_t>(before), current.end());
    std::vector<Item>& target = state.pages[seg.page].items;
    // The clamp turns an index past the end into an append instead of an invalid iterator.
    const auto at = target.begin() + static_cast<std::ptrdiff_t>(std::min(seg.first, target.size()));
    target.insert(at, std::make_move_iterator(border.begin()), std::make_move_iterator(border.end()));
  }
  return {};
}

// After a placement that advanced the flow: the area holds content, and
// content past its bottom leaves the open sections without a border.
void advanced(LayoutState& state) {
  if (!state.has_page()) return;
  // Mode 1 marks the area as used. breaks_before and the row check in flow_table read it to decide
  // whether moving on would leave an untouched area behind.
  state.mode = 1;
  if (state.cursor_y > content_bottom(state) + kTolerance) split_sections(state);
}

// Whether a break before the subform starts a new page: never from the
// untouched first content area of a page.
bool breaks_before(const LayoutState& state, const Subform& sub) {
  // An untouched area after the first of a page still breaks, because content_index is then above
  // 0.
  return sub.break_before && state.has_page() && (state.mode == 1 || state.content_index > 0);
}

// One child of a top-to-bottom flow or of a table. A flowing subform is
// flowed; every other child is measured and placed as a unit, a fixed
// subform once per instance the data asks for, with its breaks.
Result flow_child(LayoutState& state, const FormNode& child, const Style& style, std::size_t depth,
                  std::uint64_t index, double x, double width) {
  const Subform* sub = child.subform();
  // flow_subform does its own breaks, instance count and notices, so returning here keeps them
  // from being applied twice.
  if (sub && is_flowing(*sub))
    return flow_subform(state, child, WidthConstraint{x, width}, style, depth, index);
  if (!sub) {
    const auto placed = lay_out_instance(state, 0, [&] {
      const Size size = measure(state, child, style, depth, width);
      return place_unit(state, child, style, depth, index, x, size.w, size.h);
    });
    if (!placed) return std::unexpected(placed.error());
    // False means the unit was left out without an error: a notice records it and the flow goes on
    // to the next child.
    if (!*placed) note_left_out(state, child, style.path, 1, 0);
    return {};
  }
  if (depth > kMaxDepth) return {};
  if (breaks_before(state, *sub)) {
    if (auto r = break_area(state, true, 0); !r) return r;
  }
  const std::uint64_t n = instance_count(state, child, style.path);
  std::uint64_t laid_out = 0;
  for (std::uint64_t j = 0; j < n; ++j) {
    const auto placed = lay_out_instance(state, j, [&]() -> Result {
      if (add_step(state)) return too_deep();
      // Measured anew for each instance, because index + j differs and the height may differ with
      // it.
      const Size size = measure(state, child, style, depth, width, index + j);
      return place_unit(state, child, style, depth, index + j, x, size.w, size.h);
    });
    if (!placed) return std::unexpected(placed.error());
    // The first instance left out ends the run. If the third of five is refused, laid_out stays 2
    // and the notice below works from that.
    if (!*placed) break;
    ++laid_out;
  }
  // Called even when all n were laid out, since the occurrence's maximum may have kept n below the
  // number of data rows.
  note_left_out(state, child, style.path, n, laid_out);
  // One break follows the whole run of instances, not one after each.
  if (sub->break_after) return break_area(state, true, 0);
  return {};
}

}  // namespace

bool is_flowing(const Subform& sub) {
  return (sub.layout == LayoutKind::Tb || sub.layout == LayoutKind::Table) && !sub.common.h;
}

Result flow_subform(LayoutState& state, const FormNode& node, std::optional<WidthConstraint> constraint,
                    const Style& parent, std::size_t depth, std::uint64_t index) {
  if (depth > kMaxDepth || !node.subform()) return {};
  return flow_subform(state, node, *node.subform(), constraint, parent, depth, index);
}

Result flow_subform(LayoutState& state, const FormNode& node, const Subform& sub,
                    std::optional<WidthConstraint> constraint, const Style& parent, std::size_t depth,
                    std::uint64_t index) {
  if (depth > kMaxDepth) return {};
  // Checked before the break, so a run over its budget starts no further page.
  if (state.steps > kMaxSteps) return too_deep();

  // A break before never leaves the untouched first content area of a page
  // blank.
  if (breaks_before(state, sub)) {
    if (auto r = break_area(state, true, 0); !r) return r;
  }

  const std::uint64_t n = instance_count(state, node, parent.path);
  const bool flowing = is_flowing(sub);
  // Shared by all instances, as they have the same children. A fixed subform leaves it empty and
  // returns before reading it.
  const std::vector<std::uint64_t> indexes =
      flowing ? sibling_indexes(sub.children) : std::vector<std::uint64_t>{};

  // One instance: a fixed subform placed as a unit, a flowing one poured in
  // as one bordered section.
  const auto instance = [&](std::uint64_t j) -> Result {
    if (add_step(state)) return too_deep();
    const Style style = child_style(parent, sub.common, index + j);
    WidthConstraint available{0, 612};
    if (constraint) {
      available = *constraint;
    } else if (state.has_page()) {
      available = {state.content_box.x, state.content_box.w};
    }
    // The order matters: the maximum is applied after the minimum and wins over it, a maximum of 0
    // or less is ignored, and the available width caps the result. With 400 available, a width of
    // 500 and a minimum of 450 still end at 400.
    double width = sub.common.w.value_or(available.width);
    if (sub.common.min_w) width = std::max(width, *sub.common.min_w);
    if (sub.common.max_w && *sub.common.max_w > 0) width = std::min(width, *sub.common.max_w);
    width = std::min(non_negative(width), std::max(available.width, 1.0));

    if (!flowing) {
      const Size size = measure(state, node, parent, depth, width, index + j);
      return place_unit(state, node, parent, depth, index + j, available.x, width, size.h);
    }

    const Margin& margin = sub.common.margin;
    // Decided once, so that the push here and the close after the children agree. close_section
    // takes the innermost section without checking, so a close without a push would end an outer
    // section or read an empty stack.
    const bool sectioned = state.has_page();
    if (sectioned) {
      Section section;
      if (sub.common.border) section.border = *sub.common.border;
      section.x = available.x;
      section.width = width;
      section.margin = margin;
      section.start_pages = state.pages.size();
      section.start_area = state.area_index;
      section.start_content = state.content_index;
      // Start and item index are taken before the top margin and the children, so the frame
      // encloses the margin and its items can go beneath the content.
      section.start_y = state.cursor_y;
      section.start_item = item_count(state);
      state.sections.push_back(std::move(section));
      state.cursor_y += non_negative(margin.top);
    }
    const double inner_x = available.x + margin.left;
    // Negative side margins widen the content, unlike negative top and bottom margins, which count
    // as 0 in the cursor. Margins wider than the subform leave a width of 1.
    const double inner_width = std::max(width - (margin.left + margin.right), 1.0);

    if (sub.layout == LayoutKind::Table) {
      if (auto r = flow_table(state, sub, style, depth, inner_x, inner_width); !r) return r;
    } else {
      for (std::size_t i = 0; i < sub.children.size(); ++i) {
        const FormNode& child = sub.children[i];
        if (!takes_part(child.common().presence)) continue;
        if (auto r = flow_child(state, child, style, depth + 1, indexes[i], inner_x, inner_width); !r)
          return r;
      }
    }

    if (sectioned) {
      // Added before closing, because close_section subtracts it again to find where the content
      // ended.
      if (state.has_page()) state.cursor_y += non_negative(margin.bottom);
      if (auto r = close_section(state); !r) return r;
    }
    return {};
  };

  std::uint64_t laid_out = 0;
  for (std::uint64_t j = 0; j < n; ++j) {
    const auto placed = lay_out_instance(state, j, [&] { return instance(j); });
    if (!placed) return std::unexpected(placed.error());
    if (!*placed) break;
    ++laid_out;
  }
  note_left_out(state, node, parent.path, n, laid_out);

  if (sub.break_after) return break_area(state, true, 0);
  return {};
}

Result flow_table(LayoutState& state, const Subform& table, const Style& style, std::size_t depth, double x,
                  double width) {
  const std::vector<double> widths = column_widths(table, width);
  const std::vector<std::uint64_t> indexes = sibling_indexes(table.children);

  // The header row repeated at the top of every later content area.
  const Subform* header = nullptr;
  std::uint64_t header_index = 0;
  double header_height = 0;
  if (table.overflow_leader) {
    for (std::size_t i = 0; i < table.children.size(); ++i) {
      const Subform* row = table.children[i].subform();
      // The first row with the leader's name is the header; if no row has it, header stays null
      // and nothing is repeated.
      if (row && row->layout == LayoutKind::Row && row->common.name == *table.overflow_leader) {
        header = row;
        header_index = indexes[i];
        // Measured once, under the header's first index, and reused for every copy.
        header_height =
            row_height(state, *row, widths, child_style(style, row->common, header_index), depth + 1, width);
        break;
      }
    }
  }

  for (std::size_t i = 0; i < table.children.size(); ++i) {
    const FormNode& child = table.children[i];
    if (!takes_part(child.common().presence)) continue;
    const Subform* row = child.subform();
    if (!row || row->layout != LayoutKind::Row) {
      // Anything but a row flows over the full table width and ignores the columns.
      if (auto r = flow_child(state, child, style, depth + 1, indexes[i], x, width); !r) return r;
      continue;
    }

    const std::uint64_t n = instance_count(state, child, style.path);
    // The header row gets no copy of itself when it moves on, or it would appear twice.
    const bool repeats_header = header && header != row;
    const auto instance = [&](std::uint64_t k) -> Result {
      const double h =
          row_height(state, *row, widths, child_style(style, row->common, indexes[i] + k), depth + 1, width);
      // Only a used area is left. A row too tall for any area is laid out in an untouched one
      // instead of moving on forever.
      if (state.has_page() && state.mode == 1 && state.cursor_y + h > content_bottom(state) + kTolerance) {
        if (h <= state.content_box.h + kTolerance) {
          // The height asked for includes the header copy that goes first: a row of 60 under a
          // header of 20 asks for 80.
          if (auto r = break_area(state, false, h + (repeats_header ? header_height : 0)); !r) return r;
        } else if (auto r = next_content_area(state); !r) {
          return r;
        }
        if (repeats_header) {
          const Rect box{x, state.cursor_y, width, non_negative(header_height)};
          if (auto r = layout_row(state, *header, widths, box, style, depth + 1, header_index); !r) return r;
          state.cursor_y += non_negative(header_height);
          advanced(state);
        }
      }
      // Built only now, since a break and a header copy may have moved the cursor. The row is not
      // checked against the bottom again; if it runs past, advanced() splits the open sections.
      const Rect box{x, state.cursor_y, width, non_negative(h)};
      if (auto r = layout_row(state, *row, widths, box, style, depth + 1, indexes[i] + k); !r) return r;
      // Rows are never cut, so their fields' keep marks are not needed.
      state.marks.clear();
      state.cursor_y += non_negative(h);
      advanced(state);
      return {};
    };
    std::uint64_t laid_out = 0;
    for (std::uint64_t k = 0; k < n; ++k) {
      const auto placed = lay_out_instance(state, k, [&] { return instance(k); });
      if (!placed) return std::unexpected(placed.error());
      if (!*placed) break;
      ++laid_out;
    }
    note_left_out(state, child, style.path, n, laid_out);
  }
  return {};
}

Result layout_row(LayoutState& state, const Subform& row, std::span<const double> widths, const Rect& box,
                  const Style& parent, std::size_t depth, std::uint64_t index) {
  // An invisible row keeps its room but draws nothing, like any other node.
  if (depth > kMaxDepth || row.common.presence != Presence::Visible) return {};
  // Pushed before the cells, so it lies beneath them.
  if (row.common.border) {
    if (auto r = border_items(state, *row.common.border, box); !r) return r;
  }
  const Style style = child_style(parent, row.common, index);
  const Margin& m = row.common.margin;
  const double inner_x = box.x + m.left;
  const double inner_y = box.y + m.top;
  const double inner_w = non_negative(box.w - (m.left + m.right));
  // Cells share the full inner height of the row, whatever their own content needs: a box of 40
  // with margins of 5 and 5 gives each cell 30.
  const double cell_h = non_negative(box.h - (m.top + m.bottom));
  const Placements cells = measure_row(state, row, widths, style, depth, inner_w);
  const std::vector<std::uint64_t> indexes = sibling_indexes(row.children);
  for (const Placement& cell : cells.items) {
    // The placement names its child by index, which is checked before it is used on both children
    // and indexes.
    if (cell.child >= row.children.size()) continue;
    const Rect cell_box{inner_x + cell.x, inner_y, non_negative(cell.w), cell_h};
    if (auto r =
            layout_node(state, row.children[cell.child], cell_box, style, depth + 1, indexes[cell.child]);
        !r)
      return r;
  }
  return {};
}

}  // namespace vexa::xfa::layout
