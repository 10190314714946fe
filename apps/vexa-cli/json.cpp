/*
 * Builds JSON text by walking a value recursively and appending each piece to one shared string.
 * Objects and arrays recurse one level deeper for each child, so stack use grows with nesting.
 * Strings and keys are escaped by the JSON library, while numbers are formatted here.
 */
#include "json.hpp"

#include <fmt/format.h>

#include <cmath>

namespace vexa::cli {
namespace {

// The shortest text that reads back as the same double, with a fraction
// part: "612.0", "1.0e+20".
std::string float_text(double value) {
  std::string text = fmt::format("{}", value);
  if (text.find_first_of(".") != std::string::npos) return text;
  // The fraction must go before the exponent: "1e+20" has its "e" at index 1 and becomes
  // "1.0e+20".
  const auto exponent = text.find_first_of("eE");
  if (exponent == std::string::npos) return text + ".0";
  return text.insert(exponent, ".0");
}

std::string string_text(const std::string& text) {
  // The replace handler matters because the library's default one throws on invalid UTF-8.
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void write(const Json& value, JsonForm form, int depth, std::string& out) {
  const bool indented = form == JsonForm::Indented;
  // Children pass depth + 1 and the closing bracket passes depth, so an object at depth 1 indents
  // its members by four spaces and its brace by two.
  auto newline = [&](int level) {
    if (!indented) return;
    out.push_back('\n');
    out.append(static_cast<std::size_t>(level) * 2, ' ');
  };
  switch (value.type()) {
    case Json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        newline(depth + 1);
        out += string_text(key);
        out += indented ? ": " : ":";
        write(member, form, depth + 1, out);
      }
      newline(depth);
      out.push_back('}');
      return;
    }
    case Json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out.push_back('[');
      bool first = true;
      for (const Json& element : value) {
        if (!first) out.push_back(',');
        first = false;
        newline(depth + 1);
        write(element, form, depth + 1, out);
      }
      newline(depth);
      out.push_back(']');
      return;
    }
    case Json::value_t::number_float: {
      const double number = value.get<double>();
      // Infinity and NaN have no JSON form, and float_text would turn "inf" into "inf.0".
      out += std::isfinite(number) ? float_text(number) : "null";
      return;
    }
    case Json::value_t::number_integer:
      out += fmt::format("{}", value.get<std::int64_t>());
      return;
    // Kept apart from the signed case, since 18446744073709551615 read as int64 would print as -1.
    case Json::value_t::number_unsigned:
      out += fmt::format("{}", value.get<std::uint64_t>());
      return;
    case Json::value_t::string:
      out += string_text(value.get_ref<const std::string&>());
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::null:
    case Json::value_t::binary:
    case Json::value_t::discarded:
      out += "null";
      return;
  }
}

}  // namespace

std::string json_text(const Json& value, JsonForm form) {
  std::string out;
  write(value, form, 0, out);
  return out;
}

Json json_string_array(std::span<const std::string> texts) {
  // Starting from an explicit array makes an empty span give [] and not null.
  Json array = Json::array();
  for (const std::string& text : texts) array.push_back(text);
  return array;
}

}  // namespace vexa::cli
