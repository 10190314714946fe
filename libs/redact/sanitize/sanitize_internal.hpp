// Helpers shared by the sanitising report and the sanitising steps.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "cos/object.hpp"

namespace vexa::redact::sanitize {

// The keys that the report counts and sanitising strips, in this order.
inline constexpr std::array<std::string_view, 4> kReportKeys{"Metadata", "PieceInfo", "AF", "AA"};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);
// The dictionary of a resolved value: its own, or a stream's.
std::optional<cos::Dictionary> dictionary_of(const cos::Object* value);
// An annotation's /Subtype name; empty when missing or not a name.
std::string_view subtype_of(const cos::Dictionary& annotation);

}  // namespace vexa::redact::sanitize
