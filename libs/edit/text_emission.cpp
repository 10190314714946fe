/*
 * Picks the Integer or Real form of a number operand.
 */
#include "edit/text_emission.hpp"

#include <cmath>
#include <cstdint>

namespace vexa::edit::text {

cos::Object number_operand(double value) {
  // The magnitude bound keeps the cast within std::int64_t.
  if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < kMaxWholeOperand)
    return cos::Object::integer(static_cast<std::int64_t>(value));
  return cos::Object::real(std::round(value * 10000) / 10000);
}

}  // namespace vexa::edit::text
