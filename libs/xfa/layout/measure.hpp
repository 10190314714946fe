// The inherited style of the layout and the measuring of nodes: how much
// room a subform, area, field, draw or exclusion group wants at the width it
// is offered, under every layout a template can ask for. Measuring places
// nothing; the placing code repeats the same geometry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "xfa/layout/state.hpp"
#include "xfa/layout/text.hpp"
#include "xfa/model/template.hpp"

namespace vexa::xfa::layout {

struct Size {
  double w = 0;
  double h = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// One child placed by the line or row measuring: its position in its
// container's list, the instance number (lines only), its box relative to
// the content box (width and height never below 0).
struct Placement {
  std::size_t child = 0;
  std::uint64_t instance = 0;
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

struct Placements {
  std::vector<Placement> items;
  double height = 0;
};

// The parent style with every font and para member the node specifies put
// over it; the path stays the parent's.
Style inherit_style(const Style& parent, const Font& font, const Para& para);
Style inherit_style(const Style& parent, const NodeCommon& node);
// inherit_style, and the path extended by "name[index]" for a named node.
Style child_style(const Style& parent, const NodeCommon& node, std::uint64_t index);

// A node's width and height at the offered width; `parent` is the style of
// its container, `depth` the nesting of the measuring, `index` the node's
// index among its same-named siblings (an instance of a repeated subform
// is measured with its own data).
Size measure(LayoutState& state, const FormNode& node, const Style& parent, std::size_t depth, double width,
             std::uint64_t index = 0);
// The same for a field of an exclusion group.
Size measure_field(LayoutState& state, const Field& field, const Style& parent, std::size_t depth,
                   double width);

// Supporting measures; `style` is the container's own style (its children
// are measured under it), `depth` the container's depth (its children are
// measured one level deeper), `width` the container's inner width.
struct PositionedExtent {
  double right = 0;
  double bottom = 0;
};
// Each child is offered the width less its own x (at least 1).
PositionedExtent positioned_extent(LayoutState& state, const std::vector<FormNode>& children,
                                   const Style& style, std::size_t depth, double width);
// The same over the fields of an exclusion group.
PositionedExtent positioned_extent(LayoutState& state, const std::vector<Field>& fields, const Style& style,
                                   std::size_t depth, double width);
double stacked_height(LayoutState& state, const std::vector<FormNode>& children, const Style& style,
                      std::size_t depth, double width);
Placements measure_lines(LayoutState& state, const std::vector<FormNode>& children, const Style& style,
                         std::size_t depth, double width);
Placements measure_lines_compact(LayoutState& state, const std::vector<Field>& fields, const Style& style,
                                 std::size_t depth, double width);
// A row's cells (x offsets and widths; y 0) and height at the column widths;
// `style` is the row's own style, `width` the row's width.
Placements measure_row(LayoutState& state, const Subform& row, std::span<const double> widths,
                       const Style& style, std::size_t depth, double width);
double row_height(LayoutState& state, const Subform& row, std::span<const double> widths, const Style& style,
                  std::size_t depth, double width);
double table_height(LayoutState& state, const Subform& table, std::span<const double> widths,
                    const Style& style, std::size_t depth, double width);

// Natural widths.
double check_width(LayoutState& state, const Field& field, const Style& style);
// 0 when the value gives no width (not measurable).
double draw_width(LayoutState& state, const Value& value, const TextFont& font, const Style& style);
double caption_width(LayoutState& state, const Caption& caption, const Style& style);
double button_caption_width(LayoutState& state, const Caption& caption, const Style& style);

}  // namespace vexa::xfa::layout
