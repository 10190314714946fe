// Numbers of tool answers: single- and double-precision values written as
// JSON numbers, a value that is not finite as null, and the rectangles and
// colours made of them.
#pragma once

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

namespace vexa::automation::json {

// The value widened to double precision, or null when it is not finite.
inline nlohmann::json number_f32(float value) {
  return std::isfinite(value) ? nlohmann::json(static_cast<double>(value)) : nlohmann::json(nullptr);
}
inline nlohmann::json number_f64(double value) {
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

// [x0, y0, x1, y1].
inline nlohmann::json rect_f32(float x0, float y0, float x1, float y1) {
  return nlohmann::json::array({number_f32(x0), number_f32(y0), number_f32(x1), number_f32(y1)});
}
inline nlohmann::json rect_f32(const std::array<float, 4>& rect) {
  return rect_f32(rect[0], rect[1], rect[2], rect[3]);
}
inline nlohmann::json rect_f64(const std::array<double, 4>& rect) {
  return nlohmann::json::array(
      {number_f64(rect[0]), number_f64(rect[1]), number_f64(rect[2]), number_f64(rect[3])});
}

// [red, green, blue].
inline nlohmann::json rgb(float red, float green, float blue) {
  return nlohmann::json::array({number_f32(red), number_f32(green), number_f32(blue)});
}

}  // namespace vexa::automation::json
