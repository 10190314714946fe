// Moving the flow on when a content area is full: starting pages on a
// chosen page area with its fixed content, the next content area, breaks,
// and placing one indivisible unit at the flow position (moved on when it
// does not fit, cut into pieces when it is taller than a content area).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>

#include "xfa/errors.hpp"
#include "xfa/layout/state.hpp"
#include "xfa/model/template.hpp"

namespace vexa::xfa::layout {

// The page area a new page is started on: the first without a maximum or
// below it, else the last.
std::size_t choose_page_area(const LayoutState& state);

std::expected<void, XfaError> start_page(LayoutState& state, std::size_t area);
std::expected<void, XfaError> next_content_area(LayoutState& state);
std::expected<void, XfaError> break_area(LayoutState& state, bool new_page, double needed);
std::expected<void, XfaError> place_unit(LayoutState& state, const FormNode& node, const Style& parent,
                                         std::size_t depth, std::uint64_t index, double x, double width,
                                         double height);

// Marks every open section split: its border is not drawn.
void split_sections(LayoutState& state);

}  // namespace vexa::xfa::layout
