// Small helpers the optimiser's passes share: overflow-checked arithmetic
// on sizes and the dictionary of a dictionary or stream value.
#pragma once

#include <cstdint>
#include <optional>

#include "cos/object.hpp"
#include "cos/saturating.hpp"

namespace vexa::optimize::internal {

inline std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

inline std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

using cos::saturating_add;
using cos::saturating_mul;

// The dictionary of a dictionary or of a stream; null for other values.
inline const cos::Dictionary* dictionary_in(const cos::Object& value) {
  if (const auto* dict = value.as_dictionary()) return dict;
  if (const auto* stream = value.as_stream()) return &stream->dict;
  return nullptr;
}
inline cos::Dictionary* dictionary_in(cos::Object& value) {
  if (auto* dict = value.as_dictionary()) return dict;
  if (auto* stream = value.as_stream()) return &stream->dict;
  return nullptr;
}

}  // namespace vexa::optimize::internal
