// A small XFA form for FormCalc tests, a request context over its node
// store, and a way to run script sources against it:
//
//   form (the store's root, node 0)
//     form1                      subform  form1[0]
//       page1                    subform  form1[0].page1[0]
//         a      = 1             numeric field
//         b      = 2             numeric field
//         total  (empty)         numeric field, the script's node by default
//         note   = "hello"       text field, formatted "Hello!"
//         item   (2 instances)   repeatable subform, 1 to 4 instances
//           qty  = 3 / 4         numeric field
//       label                    draw
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "js/formcalc/eval.hpp"
#include "js/formcalc/syntax.hpp"
#include "js/formcalc/value.hpp"
#include "js/xfa/node_store.hpp"
#include "js/xfa/script_node.hpp"

namespace vexa::js::formcalc::testing {

inline constexpr std::uint64_t kTestLoops = 1'000'000;
inline constexpr std::uint64_t kTestRecursion = 256;

inline xfa::ScriptNode model_node(std::string name, std::string som, xfa::NodeClass node_class,
                                  std::vector<xfa::ScriptNode> children = {}) {
  xfa::ScriptNode node;
  node.name = std::move(name);
  node.som = std::move(som);
  node.node_class = node_class;
  node.children = std::move(children);
  return node;
}

inline xfa::ScriptNode model_field(std::string name, std::string som, std::string value,
                                   bool numeric = true) {
  xfa::ScriptNode node = model_node(std::move(name), std::move(som), xfa::NodeClass::Field);
  node.value = std::move(value);
  node.numeric = numeric;
  return node;
}

// One instance of the repeating subform `item` under page1.
inline xfa::ScriptNode model_item(std::uint64_t index, std::string qty) {
  const std::string som = "form1[0].page1[0].item[" + std::to_string(index) + "]";
  xfa::ScriptNode item =
      model_node("item", som, xfa::NodeClass::Subform, {model_field("qty", som + ".qty[0]", std::move(qty))});
  item.repeatable = true;
  item.min_occur = 1;
  item.max_occur = 4;
  item.instance_index = index;
  return item;
}

inline xfa::ScriptNode sample_form() {
  xfa::ScriptNode note = model_field("note", "form1[0].page1[0].note[0]", "hello", false);
  note.formatted = "Hello!";
  xfa::ScriptNode page = model_node(
      "page1", "form1[0].page1[0]", xfa::NodeClass::Subform,
      {model_field("a", "form1[0].page1[0].a[0]", "1"), model_field("b", "form1[0].page1[0].b[0]", "2"),
       model_field("total", "form1[0].page1[0].total[0]", ""), std::move(note), model_item(0, "3"),
       model_item(1, "4")});
  return model_node("form1", "form1[0]", xfa::NodeClass::Subform,
                    {std::move(page), model_node("label", "form1[0].label[0]", xfa::NodeClass::Draw)});
}

inline constexpr std::string_view kTotalPath = "form1[0].page1[0].total[0]";

// A request's store and context; a script runs in it as the session runs
// one (lex, then eval with the final value resolved).
class Form {
 public:
  explicit Form(std::string_view node_path = kTotalPath, const xfa::ScriptNode& model = sample_form())
      : store(xfa::NodeStore::build(model, node_path, "Order form", 0, 3)), context(store) {
    context.loops_left = kTestLoops;
    context.max_depth = nesting_limit(kTestRecursion);
    context.event_name = "calculate";
  }
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  Result<Value> run(std::string_view source) {
    auto statements = lex(source);
    if (!statements) return std::unexpected(statements.error());
    return run_script(context, *statements);
  }

  // The node whose SOM text is `som`; fails the test when there is none.
  NodeId id(std::string_view som) const {
    for (NodeId i = 0; i < store.nodes.size(); ++i) {
      if (store.nodes[i].som == som && !store.nodes[i].removed) return i;
    }
    ADD_FAILURE() << "no node " << som;
    return 0;
  }
  const std::string& value_of(std::string_view som) const { return store.nodes[id(som)].value; }

  // A readable account of a value: null, numbers and texts as written,
  // nodes by their SOM text ("form" for the root), lists in brackets,
  // errors as "error: {text}".
  std::string describe(const Value& value) const {
    switch (value.kind) {
      case Value::Kind::Null:
        return "null";
      case Value::Kind::Number:
        return number_to_text(value.number);
      case Value::Kind::String:
        return "'" + value.text + "'";
      case Value::Kind::Node: {
        const xfa::Node* node = store.find(value.node);
        if (node == nullptr) return "node ?";
        return "<" + (node->som.empty() ? std::string("form") : node->som) + ">";
      }
      case Value::Kind::List: {
        std::string text = "[";
        for (const Value& element : value.list) text += (text.size() > 1 ? ", " : "") + describe(element);
        return text + "]";
      }
      case Value::Kind::InstanceManager:
        return "manager " + value.text;
      case Value::Kind::Opaque:
        return "opaque";
      default:
        return Value::to_string(store, value);
    }
  }
  std::string describe(const Result<Value>& result) const {
    return result ? describe(*result) : "error: " + result.error();
  }

  // The recorded effects, one per line: "value {som}={text}", "presence
  // {som}={text}", "access {som}={text}", "added {som}", "removed {som}",
  // "message {text}|{title}|{icon}|{buttons}", "reset {names,...}",
  // "url {text}", "focus {text}", or the kind's name.
  std::string effects() const {
    std::string text;
    for (const xfa::Effect& effect : store.effects) {
      if (!text.empty()) text += "\n";
      std::visit(
          [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, xfa::effect::ValueChanged>) {
              text += "value " + e.som + "=" + e.value;
            } else if constexpr (std::is_same_v<E, xfa::effect::PresenceChanged>) {
              text += "presence " + e.som + "=" + e.presence;
            } else if constexpr (std::is_same_v<E, xfa::effect::AccessChanged>) {
              text += "access " + e.som + "=" + e.access;
            } else if constexpr (std::is_same_v<E, xfa::effect::InstanceAdded>) {
              text += "added " + e.som;
            } else if constexpr (std::is_same_v<E, xfa::effect::InstanceRemoved>) {
              text += "removed " + e.som;
            } else if constexpr (std::is_same_v<E, xfa::effect::ShowMessage>) {
              text += "message " + e.message.text + "|" + e.message.title.value_or("(none)") + "|" +
                      std::to_string(e.message.icon) + "|" + std::to_string(e.message.buttons);
            } else if constexpr (std::is_same_v<E, xfa::effect::ResetData>) {
              text += "reset";
              for (std::size_t i = 0; i < e.names.size(); ++i) text += (i == 0 ? " " : ",") + e.names[i];
            } else if constexpr (std::is_same_v<E, xfa::effect::LaunchUrl>) {
              text += "url " + e.url;
            } else if constexpr (std::is_same_v<E, xfa::effect::SetFocus>) {
              text += "focus " + e.target;
            } else if constexpr (std::is_same_v<E, xfa::effect::Print>) {
              text += "print";
            } else if constexpr (std::is_same_v<E, xfa::effect::Beep>) {
              text += "beep";
            } else if constexpr (std::is_same_v<E, xfa::effect::Recalculate>) {
              text += "recalculate";
            } else if constexpr (std::is_same_v<E, xfa::effect::Relayout>) {
              text += "relayout";
            } else {
              text += "other";
            }
          },
          effect);
    }
    return text;
  }

  // The live children of page1 named item.
  std::size_t items() const {
    const NodeId page = id("form1[0].page1[0]");
    return store.children_named(page, "item").size();
  }

  // Runs a source and describes what it gives.
  std::string outcome(std::string_view source) { return describe(run(source)); }

  // Evaluates one expression without resolving its nodes, as a name or a
  // path gives it.
  std::string reference(std::string_view source) {
    auto statements = lex(source);
    if (!statements) return "error: " + statements.error();
    const auto* statement =
        statements->empty() ? nullptr : std::get_if<stmt::Expression>(&statements->front().node);
    if (statement == nullptr) return "error: not an expression";
    return describe(eval_expr(context, *statement->expr));
  }

  xfa::NodeStore store;
  Context context;
};

}  // namespace vexa::js::formcalc::testing
