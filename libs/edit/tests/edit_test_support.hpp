#pragma once
// Values and helpers that several of the edit tests use alike.

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "content/content.hpp"
#include "content/matrix.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::edit {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr content::Matrix kIdentityMatrix = {1, 0, 0, 1, 0, 0};

// Each operation written out as its operands and operator, space-separated.
inline std::vector<std::string> written(const std::vector<content::Operation>& ops) {
  std::vector<std::string> out;
  for (const auto& op : ops) {
    std::string text;
    for (const auto& operand : op.operands) text += testing::objects::written(operand) + " ";
    out.push_back(text + op.op);
  }
  return out;
}

// A stream object of the dictionary text `dict` holding `data`.
inline cos::Object stream_of(std::string_view dict, std::string_view data) {
  return cos::Object::stream(
      cos::Stream::create(testing::objects::parse_dict(dict), cos::Bytes(data.begin(), data.end())));
}

}  // namespace vexa::edit
