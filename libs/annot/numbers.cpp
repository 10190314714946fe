#include "annot/numbers.hpp"

#include <fmt/format.h>

#include <cmath>

namespace vexa::annot {

std::string fmt_number(double value) {
  if (!std::isfinite(value) || std::fabs(value) < 0.0005) return "0";
  std::string text = fmt::format("{:.3f}", value);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  if (text == "-0") return "0";
  return text;
}

cos::Object clone_object(const cos::Object& value) { return value.clone(); }
cos::Dictionary clone_dict(const cos::Dictionary& dict) { return dict.clone(); }
cos::Array clone_objects(std::span<const cos::Object> values) {
  return cos::Array(values.begin(), values.end());
}
cos::Document clone_document(const cos::Document& document) { return document; }

}  // namespace vexa::annot
