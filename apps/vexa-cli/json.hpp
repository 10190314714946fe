// JSON as the front end writes it: object members in ascending byte order
// of their keys, floating-point numbers in the shortest form that reads back
// as the same double and always with a fraction part, non-finite numbers as
// null.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>

namespace vexa::cli {

// The JSON value type of the front end: its objects keep their members
// sorted by key.
using Json = nlohmann::json;

enum class JsonForm {
  Indented,  // two spaces per level, one member or element per line
  Compact,   // no spaces
};

// The text of the value. Invalid UTF-8 in a string is replaced by U+FFFD.
std::string json_text(const Json& value, JsonForm form);

// One JSON string per text, in order.
Json json_string_array(std::span<const std::string> texts);

}  // namespace vexa::cli
