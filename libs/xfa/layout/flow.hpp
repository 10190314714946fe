// Pouring flowing containers (top-to-bottom and table subforms without a
// fixed height) into the pages: children placed one after another down the
// content areas, repeated instances, table rows with a repeated header,
// breaks, and the bordered sections that frame a container piece by piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "xfa/errors.hpp"
#include "xfa/layout/items.hpp"
#include "xfa/layout/state.hpp"
#include "xfa/model/template.hpp"

namespace vexa::xfa::layout {

// The x and width a parent gives a child container.
struct WidthConstraint {
  double x = 0;
  double width = 0;
};

// Whether the flow descends into the subform: a top-to-bottom or table
// subform without a fixed height. Every other node is placed as one unit.
bool is_flowing(const Subform& sub);

// A node that is not a subform flows nothing.
std::expected<void, XfaError> flow_subform(LayoutState& state, const FormNode& node,
                                           std::optional<WidthConstraint> constraint, const Style& parent,
                                           std::size_t depth, std::uint64_t index);
// The same for `sub`, with `node` standing for it where its instances are
// counted; when `sub` is not flowing, `node` must hold `sub` itself (it is
// measured and placed). This lets the driver flow the template's root
// without copying the form into a node.
std::expected<void, XfaError> flow_subform(LayoutState& state, const FormNode& node, const Subform& sub,
                                           std::optional<WidthConstraint> constraint, const Style& parent,
                                           std::size_t depth, std::uint64_t index);
std::expected<void, XfaError> flow_table(LayoutState& state, const Subform& table, const Style& style,
                                         std::size_t depth, double x, double width);
std::expected<void, XfaError> layout_row(LayoutState& state, const Subform& row,
                                         std::span<const double> widths, const Rect& box, const Style& parent,
                                         std::size_t depth, std::uint64_t index);

}  // namespace vexa::xfa::layout
