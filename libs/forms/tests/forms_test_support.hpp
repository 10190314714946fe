#pragma once
// Values and helpers that several of the form tests use alike.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <string>

#include "cos/document.hpp"
#include "forms/fields/model.hpp"

namespace vexa::forms {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// "<ok>", or the failure's text.
inline std::string error_text(const std::expected<void, FormError>& result) {
  return result ? std::string("<ok>") : result.error().fmt();
}

// The dictionary of object `number` (generation 0), empty when it is none.
inline cos::Dictionary dictionary_at(const cos::Document& doc, std::uint32_t number) {
  const cos::ObjectPtr object = doc.get_object(number, 0);
  return object->as_dictionary() ? *object->as_dictionary() : cos::Dictionary();
}

}  // namespace vexa::forms

namespace vexa::forms::appearance {

// A widget 10 0 R over `rect`, turned by `rotation`.
inline Widget widget_at(std::array<double, 4> rect, int rotation = 0) {
  Widget widget;
  widget.object = {10, 0};
  widget.rect = rect;
  widget.rotation = rotation;
  return widget;
}

// The decoded data of an appearance stream.
inline std::string content_of(const cos::Stream& stream) {
  auto bytes = stream.decode(1 << 20);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? std::string(cos::as_chars(*bytes)) : std::string();
}

}  // namespace vexa::forms::appearance
