// Values that static text shows in place of field references while the
// form is laid out: the page number, the page count (a placeholder until
// the run ends) and the values written in the template.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xfa/layout/state.hpp"
#include "xfa/model/template.hpp"

namespace vexa::xfa::data {
// Fills `values` with field id → template value over the nodes and their
// descendants (page areas after a subform's own children), at most
// layout::kMaxDepth levels; a later field with the same id wins.
void page_values(const std::vector<FormNode>& nodes, std::unordered_map<std::string, std::string>& values,
                 std::size_t depth);
}  // namespace vexa::xfa::data

namespace vexa::xfa::layout {
// The text shown for a reference to the field `id` on the current page,
// cut to `max_bytes` at a character boundary (page numbers and the count
// placeholder are never cut).
std::string page_value(const LayoutState& state, std::string_view id, std::size_t max_bytes);
}  // namespace vexa::xfa::layout
