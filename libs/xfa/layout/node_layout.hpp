// One node laid out in the box it was given, without looking at pages: a
// field, a draw with its value, an area, an exclusion group, or a subform
// with all its descendants in whatever layout it asks for. Positioned
// children go at their own x, y and anchor; a rotated draw becomes one
// group item.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>

#include "xfa/errors.hpp"
#include "xfa/layout/items.hpp"
#include "xfa/layout/state.hpp"
#include "xfa/model/template.hpp"

namespace vexa::xfa::layout {

std::expected<void, XfaError> layout_node(LayoutState& state, const FormNode& node, const Rect& box,
                                          const Style& parent, std::size_t depth, std::uint64_t index);

// A child of a positioned container placed inside the parent's box.
std::expected<void, XfaError> place_positioned(LayoutState& state, const FormNode& child,
                                               const Rect& parent_box, const Style& parent, std::size_t depth,
                                               std::uint64_t index);

std::expected<void, XfaError> layout_exclusion_group(LayoutState& state, const ExclGroup& group,
                                                     const Rect& box, const Style& parent, std::size_t depth,
                                                     std::uint64_t index);

}  // namespace vexa::xfa::layout
