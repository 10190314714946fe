// Script model trees for the XFA tests: nodes made by class, and SOM texts
// numbered as the engine writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "js/xfa/node_store.hpp"
#include "js/xfa/script_node.hpp"

namespace vexa::js::xfa::testing {

inline ScriptNode model_node(NodeClass node_class, std::string name, std::vector<ScriptNode> children = {}) {
  ScriptNode node;
  node.node_class = node_class;
  node.name = std::move(name);
  node.children = std::move(children);
  return node;
}

inline ScriptNode field(std::string name, std::string value = {}, bool numeric = false) {
  ScriptNode node = model_node(NodeClass::Field, std::move(name));
  node.value = std::move(value);
  node.numeric = numeric;
  return node;
}

inline ScriptNode subform(std::string name, std::vector<ScriptNode> children = {}) {
  return model_node(NodeClass::Subform, std::move(name), std::move(children));
}

// `count` instances of a repeating subform, numbered from 0.
inline std::vector<ScriptNode> instances(const ScriptNode& first, std::size_t count,
                                         std::uint64_t min_occur = 1,
                                         std::optional<std::uint64_t> max_occur = std::nullopt) {
  std::vector<ScriptNode> list(count, first);
  for (std::size_t i = 0; i < count; ++i) {
    list[i].repeatable = true;
    list[i].instance_index = i;
    list[i].min_occur = min_occur;
    list[i].max_occur = max_occur;
  }
  return list;
}

// Fills in every SOM text below `node` from the names and instance indexes.
inline void number_soms(ScriptNode& node, const std::string& parent_som = {}) {
  node.som = child_som(parent_som, node.name, node.instance_index);
  for (ScriptNode& child : node.children) number_soms(child, node.som);
}

template <class... Parts>
std::vector<ScriptNode> nodes_of(Parts&&... parts) {
  std::vector<ScriptNode> all;
  auto add = [&all](auto&& part) {
    if constexpr (std::is_same_v<std::decay_t<decltype(part)>, ScriptNode>) {
      all.push_back(std::forward<decltype(part)>(part));
    } else {
      for (auto& node : part) all.push_back(node);
    }
  };
  (add(std::forward<Parts>(parts)), ...);
  return all;
}

}  // namespace vexa::js::xfa::testing
