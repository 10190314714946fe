// One node laid out in its box: areas and positioned subforms place their
// children at their own x, y and anchor; stacked, table, row and line
// subforms repeat the measuring's geometry; draws put their border and
// value; exclusion groups lay their check buttons out as one radio group.
// Everything goes onto the last page in the order it is made.
#include "xfa/layout/node_layout.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "xfa/layout/field_layout.hpp"
#include "xfa/layout/flow.hpp"
#include "xfa/layout/instances.hpp"
#include "xfa/layout/measure.hpp"
#include "xfa/layout/messages.hpp"
#include "xfa/layout/placing.hpp"
#include "xfa/layout/static_text.hpp"
#include "xfa/model/som.hpp"
#include "xfa/words.hpp"

namespace vexa::xfa::layout {

namespace {

using Result = std::expected<void, XfaError>;

Result too_deep() { return std::unexpected(XfaError::message(std::string(msg::kTooDeep))); }

// NaN and negative sizes count as 0.
double non_negative(double v) { return v > 0 ? v : 0; }

// An invisible node still gets a box and pushes its following siblings on; layout_node then draws
// nothing for it. Nodes of any other presence are skipped before they are measured and take no
// room.
bool takes_part(Presence p) { return p == Presence::Visible || p == Presence::Invisible; }

// Taken before a node is drawn, the count is the index of the node's first item on the last page,
// so the items from there to the end are the node's own. It holds as long as drawing the node
// starts no new page.
std::size_t item_count(const LayoutState& state) {
  return state.pages.empty() ? 0 : state.pages.back().items.size();
}

// The box less the node's margins, width and height not below 0.
Rect inner_box(const Rect& box, const Margin& m) {
  // The corner moves by the full left and top margin even when the margins are wider than the box:
  // a box 10 wide with margins of 8 and 6 gives an inner box 8 further right with width 0.
  return {box.x + m.left, box.y + m.top, non_negative(box.w - (m.left + m.right)),
          non_negative(box.h - (m.top + m.bottom))};
}

// The stroke widths of arcs, as of every other drawn edge.
constexpr double kMinArcStroke = 0.1;
// The line case of layout_draw clamps to the same 0.1 and 20 written as literals; keep the two in
// step.
constexpr double kMaxArcStroke = 20;

// An arc in its box: a circle in the middle of the box when circular, the
// path moved in or out by half the edge's width when the edge lies on one
// side of it.
Result arc_item(LayoutState& state, const Value::Arc& arc, const Rect& box) {
  // A thickness of 0 or NaN counts as no stroke. An arc with neither stroke nor fill adds no item
  // and is no error.
  const bool stroked = arc.edge.presence == Presence::Visible && arc.edge.thickness > 0;
  if (!stroked && !arc.fill) return {};
  ArcItem item;
  item.box = box;
  if (arc.circular) {
    // A box 100 by 60 gives a circle 60 across, moved 20 to the right and 0 down.
    const double side = std::min(box.w, box.h);
    item.box = {box.x + (box.w - side) / 2, box.y + (box.h - side) / 2, side, side};
  }
  // The start angle wraps and keeps its sign: 450 becomes 90 and -90 stays -90. The sweep is
  // clamped instead, because wrapping would turn a full 360 into 0 and the arc would vanish.
  item.start = std::fmod(arc.start_angle, 360.0);
  item.sweep = std::clamp(arc.sweep_angle, -360.0, 360.0);
  if (stroked) {
    item.width = std::clamp(arc.edge.thickness, kMinArcStroke, kMaxArcStroke);
    item.stroke = arc.edge.color;
    item.dash = arc.edge.stroke == Stroke::Dashed || arc.edge.stroke == Stroke::Dotted ? 1 : 0;
    // A positive shift grows the box and a negative one shrinks it. With an edge 2 wide, a right
    // hand gives a shift of 1: the box starts 1 further left and up and is 2 wider and higher. A
    // left hand does the reverse, and any other hand leaves the path in the middle of the stroke.
    const double shift = arc.hand == Hand::Left    ? -item.width / 2
                         : arc.hand == Hand::Right ? item.width / 2
                                                   : 0;
    item.box = {item.box.x - shift, item.box.y - shift, non_negative(item.box.w + 2 * shift),
                non_negative(item.box.h + 2 * shift)};
  } else {
    // In an arc item, dash 2 stands for no stroke, 1 for a dashed or dotted one and 0 for any
    // other.
    item.dash = 2;
  }
  if (arc.fill) {
    item.has_fill = true;
    item.fill = *arc.fill;
  }
  // Tested last, because the left-hand shift can shrink a small box to nothing. The negated
  // comparisons also catch NaN.
  if (!(item.box.w > 0) || !(item.box.h > 0) || item.sweep == 0) return {};
  return push_item(state, Item(item));
}

// The border goes in before the value, so the value lies over it. The index of the first item is
// taken before both, so a keep mark covers the border together with the value.
Result layout_draw(LayoutState& state, const Draw& draw, const Rect& box, const Style& parent) {
  const std::size_t first = item_count(state);
  if (draw.common.border) {
    if (auto r = border_items(state, *draw.common.border, box); !r) return r;
  }
  // The path stays the container's: a draw adds no step of its own to it, unlike areas, subforms
  // and exclusion groups, which go through child_style.
  const Style style = inherit_style(parent, draw.common);
  const Rect value_box = inner_box(box, draw.common.margin);
  const Value& value = draw.value;
  // Set for pictures, arcs and text. Lines, rectangles and draws without a value get no mark.
  bool keep = false;
  switch (value.kind()) {
    case ValueKind::None:
      break;
    case ValueKind::Image: {
      const Value::Image& image = *value.image();
      // The picture's bytes are copied out of the template into a shared buffer, so what is made
      // from them does not depend on the template's own copy.
      auto data = std::make_shared<const std::vector<std::uint8_t>>(image.data);
      if (auto r = image_item(state, std::move(data), image.content_type, value_box); !r) return r;
      keep = true;
      break;
    }
    case ValueKind::Line: {
      const Value::Line& line = *value.line();
      if (line.edge.presence != Presence::Visible || !(line.edge.thickness > 0)) break;
      LineItem item;
      item.x1 = value_box.x;
      item.x2 = value_box.x + value_box.w;
      // y grows downwards. In a value box at y 10 with height 30, a line sloping up runs from 40
      // on the left to 10 on the right, and any other line from 10 to 40.
      item.y1 = line.slope_up ? value_box.y + value_box.h : value_box.y;
      item.y2 = line.slope_up ? value_box.y : value_box.y + value_box.h;
      item.width = std::clamp(line.edge.thickness, 0.1, 20.0);
      item.color = line.edge.color;
      item.dashed = line.edge.stroke == Stroke::Dashed;
      if (auto r = push_item(state, item); !r) return r;
      break;
    }
    case ValueKind::Rectangle:
      if (auto r = border_items(state, *value.rectangle()->border, value_box); !r) return r;
      break;
    case ValueKind::Arc:
      if (auto r = arc_item(state, *value.arc(), value_box); !r) return r;
      keep = true;
      break;
    case ValueKind::Text:
    case ValueKind::Rich:
      if (auto r = draw_value(state, value, value_box, text_font(draw.common.font, style), style); !r)
        return r;
      keep = true;
      break;
  }
  if (keep) mark_block(state, first, box.y, box.h);
  return {};
}

// Children stacked from the inner top, each instance at its measured size.
Result layout_stacked(LayoutState& state, const Subform& sub, const Rect& inner, const Style& style,
                      std::size_t depth) {
  // A child's own index is where its instances start counting: instance j is laid out under index
  // indexes[i] + j, which picks the data it is bound to.
  const std::vector<std::uint64_t> indexes = sibling_indexes(sub.children);
  double y = inner.y;
  for (std::size_t i = 0; i < sub.children.size(); ++i) {
    const FormNode& child = sub.children[i];
    if (!takes_part(child.common().presence)) continue;
    const Size size = measure(state, child, style, depth + 1, inner.w);
    const std::uint64_t n = instance_count(state, child, style.path);
    std::uint64_t laid_out = 0;
    for (std::uint64_t j = 0; j < n; ++j) {
      const Rect box{inner.x, y, non_negative(size.w), non_negative(size.h)};
      // There are three outcomes: an error ends the whole layout, false means this instance was
      // not laid out and no further one of this child is tried, and true counts it and moves y on.
      // The loop over the following children goes on after a false.
      const auto placed = lay_out_instance(
          state, j, [&] { return layout_node(state, child, box, style, depth + 1, indexes[i] + j); });
      if (!placed) return std::unexpected(placed.error());
      if (!*placed) break;
      ++laid_out;
      y += size.h;
    }
    // If the third of 5 instances is refused, the notice is given 5 asked and 2 laid out.
    if (laid_out < n) note_left_out(state, child, style.path, n, laid_out);
  }
  return {};
}

// Rows and other children of a table laid out once each, top to bottom.
Result layout_fixed_table(LayoutState& state, const Subform& sub, const Rect& inner, const Style& style,
                          std::size_t depth) {
  // Worked out once for the whole table, so that all its rows share the same columns.
  const std::vector<double> widths = column_widths(sub, inner.w);
  const std::vector<std::uint64_t> indexes = sibling_indexes(sub.children);
  double y = inner.y;
  for (std::size_t i = 0; i < sub.children.size(); ++i) {
    const FormNode& child = sub.children[i];
    if (!takes_part(child.common().presence)) continue;
    const Subform* row = child.subform();
    if (row && row->layout == LayoutKind::Row) {
      // row_height wants the row's own style, so the path is extended here. layout_row below is
      // given the table's style and the index instead; handing it the extended style would not
      // match its other caller, layout_subform.
      const double h =
          row_height(state, *row, widths, child_style(style, row->common, indexes[i]), depth + 1, inner.w);
      const Rect box{inner.x, y, inner.w, non_negative(h)};
      if (auto r = layout_row(state, *row, widths, box, style, depth + 1, indexes[i]); !r) return r;
      y += h;
    } else {
      const Size size = measure(state, child, style, depth + 1, inner.w);
      const Rect box{inner.x, y, non_negative(size.w), non_negative(size.h)};
      if (auto r = layout_node(state, child, box, style, depth + 1, indexes[i]); !r) return r;
      y += size.h;
    }
  }
  return {};
}

// Children placed in wrapped lines; right to left mirrors every box.
Result layout_lines(LayoutState& state, const Subform& sub, const Rect& inner, const Style& style,
                    std::size_t depth, bool mirrored) {
  const std::vector<std::uint64_t> indexes = sibling_indexes(sub.children);
  // The container's own depth is passed, since measure_lines goes one level deeper for the
  // children by itself. The width must be the one the subform was measured with, or the lines
  // would break elsewhere.
  const Placements lines = measure_lines(state, sub.children, style, depth, inner.w);
  // The instances laid out of each child, and whether a budget stopped it.
  std::vector<std::uint64_t> laid_out(sub.children.size(), 0);
  std::vector<bool> stopped(sub.children.size(), false);
  for (const Placement& p : lines.items) {
    // Once one instance of a child is refused, its later placements are passed over, while other
    // children in the same lines are still tried.
    if (p.child >= sub.children.size() || stopped[p.child]) continue;
    // In an inner box 200 wide, a child at offset 10 with width 50 lands at 140 when mirrored, so
    // the gap of 10 is then on the right.
    const double x = mirrored ? inner.x + inner.w - p.x - p.w : inner.x + p.x;
    const Rect box{x, inner.y + p.y, non_negative(p.w), non_negative(p.h)};
    const auto placed = lay_out_instance(state, p.instance, [&] {
      return layout_node(state, sub.children[p.child], box, style, depth + 1, indexes[p.child] + p.instance);
    });
    if (!placed) return std::unexpected(placed.error());
    if (*placed) {
      ++laid_out[p.child];
    } else {
      stopped[p.child] = true;
    }
  }
  for (std::size_t i = 0; i < sub.children.size(); ++i) {
    if (stopped[i]) note_left_out(state, sub.children[i], style.path, laid_out[i] + 1, laid_out[i]);
  }
  return {};
}

Result layout_subform(LayoutState& state, const Subform& sub, const Rect& box, const Style& parent,
                      std::size_t depth, std::uint64_t index) {
  // A true answer ends the whole layout with an error. This differs from the depth test in
  // layout_node, which leaves the node out and reports success.
  if (add_step(state)) return too_deep();
  // The border is pushed before any child so that it lies under them. A row's border is not drawn
  // here; its case below hands layout_row the outer box.
  if (sub.layout != LayoutKind::Row && sub.common.border) {
    if (auto r = border_items(state, *sub.common.border, box); !r) return r;
  }
  const Style style = child_style(parent, sub.common, index);
  const Rect inner = inner_box(box, sub.common.margin);
  switch (sub.layout) {
    case LayoutKind::Position: {
      const std::vector<std::uint64_t> indexes = sibling_indexes(sub.children);
      for (std::size_t i = 0; i < sub.children.size(); ++i) {
        if (auto r = place_positioned(state, sub.children[i], inner, style, depth + 1, indexes[i]); !r)
          return r;
      }
      return {};
    }
    case LayoutKind::Tb:
      return layout_stacked(state, sub, inner, style, depth);
    case LayoutKind::Table:
      return layout_fixed_table(state, sub, inner, style, depth);
    case LayoutKind::Row:
      // A row reached this way, not through layout_fixed_table, has no table to take column widths
      // from, so they come from the row itself and its inner width. The box, style and index
      // passed on are the ones this function was given, not the inner box and extended style.
      return layout_row(state, sub, column_widths(sub, inner.w), box, parent, depth, index);
    case LayoutKind::LrTb:
      return layout_lines(state, sub, inner, style, depth, false);
    case LayoutKind::RlTb:
      return layout_lines(state, sub, inner, style, depth, true);
  }
  return {};
}

// The value an exclusion group's data gives it: the trimmed text of the
// node its data path reaches, when not empty.
std::optional<std::string> group_value(LayoutState& state, const Style& style) {
  // No value means that no member of the group is switched on. That is the result without data,
  // when the path reaches no node, and when the node holds nothing but blanks.
  if (!state.data) return std::nullopt;
  const som::Path path = state.data_path(style.path);
  // The index is used when there is one; otherwise the tree is searched for the same path.
  const DataNode* node = state.data_index ? state.data_index->find(path) : find_node(*state.data, path);
  if (!node) return std::nullopt;
  const std::string_view text = trim(node->text);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// The SOM index of each field among the group's fields.
std::vector<std::uint64_t> field_indexes(const std::vector<Field>& fields) {
  // Fields named a, b, a get 0, 0, 1. Unnamed fields keep 0 and don't count towards any name.
  std::vector<std::uint64_t> out(fields.size(), 0);
  std::unordered_map<std::string_view, std::uint64_t> seen;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!fields[i].common.name) continue;
    out[i] = seen[*fields[i].common.name]++;
  }
  return out;
}

}  // namespace

// Draws one node into a box its caller has already measured and placed; the box is not measured
// again here. An error from any node inside is passed straight up.
Result layout_node(LayoutState& state, const FormNode& node, const Rect& box, const Style& parent,
                   std::size_t depth, std::uint64_t index) {
  // Invisible nodes keep the room their callers gave them but draw nothing.
  if (depth > kMaxDepth || node.common().presence != Presence::Visible) return {};
  switch (node.kind()) {
    case FormKind::Area: {
      const Area& area = *node.area();
      // An area has neither border nor margin handled here, so its children are placed against the
      // box itself, under a path extended by the area's name.
      const Style style = child_style(parent, area.common, index);
      const std::vector<std::uint64_t> indexes = sibling_indexes(area.children);
      for (std::size_t i = 0; i < area.children.size(); ++i) {
        if (auto r = place_positioned(state, area.children[i], box, style, depth + 1, indexes[i]); !r)
          return r;
      }
      return {};
    }
    case FormKind::Field: {
      // The mark ties together all items the field produced, over the full height of its box.
      // Fields of an exclusion group go straight to layout_field and don't pass through here.
      const std::size_t first = item_count(state);
      if (auto r = layout_field(state, *node.field(), box, parent, nullptr, index); !r) return r;
      mark_block(state, first, box.y, box.h);
      return {};
    }
    case FormKind::Draw:
      return layout_draw(state, *node.draw(), box, parent);
    case FormKind::ExclGroup:
      return layout_exclusion_group(state, *node.excl_group(), box, parent, depth, index);
    case FormKind::Subform:
      return layout_subform(state, *node.subform(), box, parent, depth, index);
  }
  return {};
}

// The child's x and y say where its anchor point lies, not its corner. The size has to be known
// first, because the corner is found by stepping back from that point by a share of the size.
Result place_positioned(LayoutState& state, const FormNode& child, const Rect& parent_box,
                        const Style& parent, std::size_t depth, std::uint64_t index) {
  const NodeCommon& common = child.common();
  if (!takes_part(common.presence)) return {};
  const double cx = common.x.value_or(0);
  const double cy = common.y.value_or(0);
  // In a parent 200 wide, a child at x 150 is offered 50. One at x 250 is offered 1, so the width
  // is never 0 or negative. positioned_extent offers the same width, which keeps measuring and
  // placing in agreement.
  const double available = std::max(parent_box.w - cx, 1.0);
  const Size size = measure(state, child, parent, depth + 1, available);
  const double w = non_negative(size.w);
  const double h = non_negative(size.h);
  // The anchor is a fraction of the size: with x 100, width 40 and a horizontal anchor of 0.5, the
  // box starts at 80.
  const Rect box{parent_box.x + cx - w * common.anchor.horizontal,
                 parent_box.y + cy - h * common.anchor.vertical, w, h};
  const std::size_t first = item_count(state);
  if (auto r = layout_node(state, child, box, parent, depth + 1, index); !r) return r;

  // A turned draw becomes one group turned about its anchor point.
  const std::uint8_t turns = common.rotate;
  // Draws that added no item are left alone too, so no empty group is made.
  if (child.kind() != FormKind::Draw || turns < 1 || turns > 3 || item_count(state) <= first) return {};
  std::vector<Item>& items = state.pages.back().items;
  GroupItem group;
  // The draw's items are the tail of the page from first on. They are moved into the group and the
  // emptied tail is erased before the group is pushed, so the group takes their place in the
  // drawing order.
  group.items.assign(std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(first)),
                     std::make_move_iterator(items.end()));
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(first), items.end());
  group.origin_x = parent_box.x + cx;
  group.origin_y = parent_box.y + cy;
  group.turns = turns;
  const double ax = common.anchor.horizontal;
  const double ay = common.anchor.vertical;
  // Top and bottom are the extent on the page after the turn. On a quarter turn the width becomes
  // the height: with the anchor at the left edge, origin y 100 and width 50, one turn covers 50 to
  // 100 and three turns 100 to 150. A half turn keeps the height and swaps the parts above and
  // below the anchor.
  if (turns == 1) {
    group.top = group.origin_y - (1 - ax) * w;
    group.bottom = group.top + w;
  } else if (turns == 2) {
    group.top = group.origin_y - (1 - ay) * h;
    group.bottom = group.top + h;
  } else {
    group.top = group.origin_y - ax * w;
    group.bottom = group.top + w;
  }
  // The draw's keep mark covered the items the group now holds.
  if (!state.marks.empty() && state.marks.back().first == first) state.marks.pop_back();
  return push_item(state, std::move(group));
}

// Works in two passes: first the boxes of the members are worked out by the group's layout, then
// the fields are drawn into them in one loop that is the same for every layout.
Result layout_exclusion_group(LayoutState& state, const ExclGroup& group, const Rect& box,
                              const Style& parent, std::size_t depth, std::uint64_t index) {
  if (group.common.border) {
    if (auto r = border_items(state, *group.common.border, box); !r) return r;
  }
  const Style style = child_style(parent, group.common, index);
  const std::optional<std::string> value = group_value(state, style);
  const Rect inner = inner_box(box, group.common.margin);
  // Taken once, before the loop, because all members must carry the same name to form one radio
  // group; asking again for each member could give them different names.
  const std::string name = unique_field_name(state, group.common.name ? *group.common.name : "group");

  // The members' boxes relative to the inner box, in field order.
  std::vector<Placement> boxes;
  if (group.layout == LayoutKind::Position) {
    for (std::size_t i = 0; i < group.fields.size(); ++i) {
      const NodeCommon& c = group.fields[i].common;
      if (!takes_part(c.presence)) continue;
      const double x = c.x.value_or(0);
      const double y = c.y.value_or(0);
      // The offered width follows the same rule as in place_positioned, and the anchor is applied
      // the same way below.
      const Size size = measure_field(state, group.fields[i], style, depth + 1, std::max(inner.w - x, 1.0));
      boxes.push_back(
          {i, 0, x - size.w * c.anchor.horizontal, y - size.h * c.anchor.vertical, size.w, size.h});
    }
  } else if (group.layout == LayoutKind::Tb) {
    double y = 0;
    for (std::size_t i = 0; i < group.fields.size(); ++i) {
      if (!takes_part(group.fields[i].common.presence)) continue;
      const Size size = measure_field(state, group.fields[i], style, depth + 1, inner.w);
      boxes.push_back({i, 0, 0, y, size.w, size.h});
      y += size.h;
    }
  } else {
    boxes = measure_lines_compact(state, group.fields, style, depth, inner.w).items;
  }

  // Counted over all fields, hidden ones included, so a field's path does not change when a
  // sibling is hidden.
  const std::vector<std::uint64_t> indexes = field_indexes(group.fields);
  for (const Placement& p : boxes) {
    if (p.child >= group.fields.size()) continue;
    const Field& field = group.fields[p.child];
    GroupMember member;
    member.group = name;
    // The on value is the field's first display item, kept with its blanks. When that is missing
    // or blank, the field's place in the group counted from 1 is used, hidden fields included: if
    // the first of two fields is hidden, the second still gets "2".
    if (!field.items_display.empty() && !trim(field.items_display.front()).empty()) {
      member.on_value = field.items_display.front();
    } else {
      member.on_value = std::to_string(p.child + 1);
    }
    // The group's value comes trimmed, so it is held against the on value
    // without its blanks (an item " a " is named by the value a).
    member.on = value && *value == trim(member.on_value);
    // The field's own tool tip wins over the group's. An empty one counts as none, so it does not
    // hide the group's.
    if (field.tool_tip && !field.tool_tip->empty()) {
      member.tool_tip = field.tool_tip;
    } else if (group.tool_tip && !group.tool_tip->empty()) {
      member.tool_tip = group.tool_tip;
    }
    const Rect field_box{inner.x + p.x, inner.y + p.y, p.w, non_negative(p.h)};
    if (auto r = layout_field(state, field, field_box, style, &member, indexes[p.child]); !r) return r;
  }
  return {};
}

}  // namespace vexa::xfa::layout
