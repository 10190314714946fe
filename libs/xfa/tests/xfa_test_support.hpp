#pragma once
// Values and helpers that several of the XFA tests use alike.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cos/object.hpp"
#include "xfa/data/tree.hpp"

namespace vexa::xfa {

inline constexpr std::string_view kTemplateNs = "http://www.xfa.org/schema/xfa-template/3.3/";

// The dictionary's keys in its order.
inline std::vector<std::string> keys_of(const cos::Dictionary& dict) {
  std::vector<std::string> keys;
  for (const auto& entry : dict.entries()) keys.push_back(entry.key);
  return keys;
}

}  // namespace vexa::xfa

namespace vexa::xfa::layout {

// Tolerances of sizes measured from font metrics and of exact arithmetic.
inline constexpr double kEps = 0.01;
inline constexpr double kTightEps = 1e-9;

inline DataNode node(std::string name, std::string text, std::vector<DataNode> children = {}) {
  return DataNode{std::move(name), std::move(text), std::move(children)};
}

}  // namespace vexa::xfa::layout
