// Review services for moving page objects together: the selectable objects
// of a page, and a move given in displayed points turned into user space.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "edit/objects/selection.hpp"
#include "engine/session.hpp"

namespace vexa::engine::review {

// The page's added items, paragraphs and placements as the group selection
// lists them; the error's text when it refuses the page.
std::expected<std::vector<edit::SelectedObject>, std::string> list_objects(const OpenDocument& document,
                                                                           std::uint64_t page);

// The move [dx, dy] in displayed points (x right, y down) of the 0-based
// page, in user space. A zero move passes; the move edit refuses it.
std::expected<std::array<double, 2>, std::string> object_move_offset(const OpenDocument& document,
                                                                     std::uint64_t page, double dx,
                                                                     double dy);

}  // namespace vexa::engine::review
