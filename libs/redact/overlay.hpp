// The overlay boxes and texts that applied marks leave in their place: one
// content stream per page, within one appearance budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "redact/error.hpp"
#include "redact/marks.hpp"

namespace vexa::redact {

inline constexpr std::uint64_t kAppearanceBudget = 8'388'608;
struct AppearanceBudget {
  std::uint64_t remaining = kAppearanceBudget;
};

// The marks of one page (0-based) being applied.
struct PageGroup {
  std::size_t page = 0;
  std::vector<RedactionMark> marks;
};

// A number with at most 3 decimals, no trailing zeros; tiny negatives are
// written "-0".
std::string format_number(double value);
// Appends `piece` when the budget allows it; AppearanceRefused otherwise.
Result<void> append_within_budget(std::string& content, std::string_view piece, AppearanceBudget& budget);
// (page, overlay content) of every group that draws anything, in order.
Result<std::vector<std::pair<std::size_t, std::string>>> draw_overlay(std::span<const PageGroup> groups,
                                                                      AppearanceBudget& budget);

}  // namespace vexa::redact
