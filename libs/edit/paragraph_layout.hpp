// Setting replacement text in lines: what the rewritten text keeps of the
// text it replaces, such as the font size in force where it goes.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "content/content.hpp"

namespace vexa::edit::text::rewrite {

// The size of the nearest "Tf" before operation `index` (at most `count`,
// the number of operations), or none when there is none, or when that "Tf"
// has fewer than two operands or a size that is not a number.
std::optional<double> font_size_before(std::span<const content::Operation> operations, std::size_t count,
                                       std::size_t index);

}  // namespace vexa::edit::text::rewrite
