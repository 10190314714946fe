// A generated XFA form for the script tests: script model trees made from a
// few builders, their SOM texts and instance indexes filled in, and a
// JavaScript run over them with default inputs.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "js/xfa/session.hpp"

namespace vexa::js::testing {

using xfa::NodeClass;
using xfa::ScriptNode;

inline ScriptNode model_node(std::string name, NodeClass node_class, std::vector<ScriptNode> children = {}) {
  ScriptNode node;
  node.name = std::move(name);
  node.node_class = node_class;
  node.children = std::move(children);
  return node;
}

inline ScriptNode subform(std::string name, std::vector<ScriptNode> children = {}) {
  return model_node(std::move(name), NodeClass::Subform, std::move(children));
}

inline ScriptNode field(std::string name, std::string value = "", bool numeric = false) {
  ScriptNode node = model_node(std::move(name), NodeClass::Field);
  node.value = std::move(value);
  node.numeric = numeric;
  return node;
}

// A repeating subform's instance.
inline ScriptNode instance(std::string name, std::vector<ScriptNode> children, std::uint64_t min_occur,
                           std::optional<std::uint64_t> max_occur) {
  ScriptNode node = subform(std::move(name), std::move(children));
  node.repeatable = true;
  node.min_occur = min_occur;
  node.max_occur = max_occur;
  return node;
}

// Fills in every node's instance index (among the siblings of its name) and
// its SOM text, as the form's model gives them.
inline void number_tree(ScriptNode& node) {
  std::vector<std::pair<std::string, std::uint64_t>> seen;
  for (ScriptNode& child : node.children) {
    std::uint64_t index = 0;
    auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == child.name; });
    if (it == seen.end()) {
      seen.emplace_back(child.name, 1);
    } else {
      index = it->second++;
    }
    child.instance_index = index;
    child.som = xfa::child_som(node.som, child.name, index);
    number_tree(child);
  }
}

inline ScriptNode numbered(ScriptNode root) {
  root.som = xfa::child_som("", root.name, 0);
  number_tree(root);
  return root;
}

// form1 > page1 > name, total (numeric), label (draw), choice (exclGroup),
// three instances of item (qty numeric, note; at least 1, at most 5), and
// the subforms sub1 and sub2, each with a field named amount.
inline ScriptNode sample_form() {
  std::vector<ScriptNode> page;
  page.push_back(field("name", "Ada"));
  page.push_back(field("total", "12.50", true));
  page.push_back(model_node("label", NodeClass::Draw));
  ScriptNode choice = model_node("choice", NodeClass::ExclGroup);
  choice.value = "b";
  page.push_back(choice);
  for (int i = 1; i <= 3; ++i)
    page.push_back(instance("item", {field("qty", std::to_string(i), true), field("note")}, 1, 5));
  page.push_back(subform("sub1", {field("amount", "10", true)}));
  page.push_back(subform("sub2", {field("amount", "20", true)}));
  return numbered(subform("form1", {subform("page1", std::move(page))}));
}

inline constexpr std::string_view kPage = "form1[0].page1[0]";

// A run of `source` over `model` as the script of the node at `node_path`.
inline xfa::SessionAnswer run_xfa(std::string_view source, const ScriptNode& model = sample_form(),
                                  std::string_view node_path = kPage) {
  xfa::JavaScriptRun run;
  run.source = source;
  run.event = "click";
  run.node_path = node_path;
  run.new_text = "new";
  run.prev_text = "old";
  run.model = &model;
  run.loop_limit = 1'000'000;
  run.recursion_limit = 256;
  run.title = "Order form";
  run.current_page = 0;
  run.page_count = 3;
  return xfa::run_javascript(run);
}

// The effects as short texts, for readable comparisons: "value som=text",
// "presence som=text", "access som=text", "added som", "removed som",
// "message text|title|icon|buttons", "reset a,b", "panel n", "print",
// "save", "url text", "focus text", "beep", "recalculate", "relayout",
// "menu name".
inline std::string effect_text(const xfa::Effect& effect) {
  namespace e = xfa::effect;
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, e::ValueChanged>) return "value " + v.som + "=" + v.value;
        if constexpr (std::is_same_v<T, e::PresenceChanged>) return "presence " + v.som + "=" + v.presence;
        if constexpr (std::is_same_v<T, e::AccessChanged>) return "access " + v.som + "=" + v.access;
        if constexpr (std::is_same_v<T, e::InstanceAdded>) return "added " + v.som;
        if constexpr (std::is_same_v<T, e::InstanceRemoved>) return "removed " + v.som;
        if constexpr (std::is_same_v<T, e::ShowMessage>)
          return "message " + v.message.text + "|" + v.message.title.value_or("<none>") + "|" +
                 std::to_string(v.message.icon) + "|" + std::to_string(v.message.buttons);
        if constexpr (std::is_same_v<T, e::ResetData>) {
          std::string names;
          for (const std::string& name : v.names) names += (names.empty() ? "" : ",") + name;
          return "reset " + names;
        }
        if constexpr (std::is_same_v<T, e::ShowPanel>) return "panel " + std::to_string(int(v.panel));
        if constexpr (std::is_same_v<T, e::Print>) return "print";
        if constexpr (std::is_same_v<T, e::SaveAs>) return "save";
        if constexpr (std::is_same_v<T, e::LaunchUrl>) return "url " + v.url;
        if constexpr (std::is_same_v<T, e::SetFocus>) return "focus " + v.target;
        if constexpr (std::is_same_v<T, e::Beep>) return "beep";
        if constexpr (std::is_same_v<T, e::Recalculate>) return "recalculate";
        if constexpr (std::is_same_v<T, e::Relayout>) return "relayout";
        if constexpr (std::is_same_v<T, e::MenuItem>) return "menu " + v.name;
        return "?";
      },
      effect);
}

inline std::vector<std::string> effect_texts(const std::vector<xfa::Effect>& effects) {
  std::vector<std::string> texts;
  for (const xfa::Effect& effect : effects) texts.push_back(effect_text(effect));
  return texts;
}

using Texts = std::vector<std::string>;

}  // namespace vexa::js::testing
