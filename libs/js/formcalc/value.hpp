// FormCalc values and their conversions to numbers, texts and truth
// values; how texts are read as numbers and numbers written as texts; what
// value an XFA node gives. None of these fails or costs steps.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "js/xfa/node_store.hpp"

namespace vexa::js::formcalc {

using NodeId = xfa::NodeId;

struct Value {
  enum class Kind : std::uint8_t {
    Null,
    Number,
    String,
    Node,
    List,
    Host,
    Layout,
    Event,
    Xfa,
    InstanceManager,
    Opaque,
    ScriptObject,  // `node` is its place in the context's script objects, `text` its name
  };
  Kind kind = Kind::Null;
  double number = 0;         // Number
  std::string text;          // String; the instance name of an InstanceManager
  NodeId node = 0;           // Node; the container of an InstanceManager
  std::vector<Value> list;   // List

  static Value null() { return {}; }
  static Value of_number(double n);
  static Value of_string(std::string s);
  static Value of_node(NodeId id);
  static Value of_list(std::vector<Value> values);
  static Value of_kind(Kind kind);  // Host, Layout, Event, Xfa, Opaque
  static Value instance_manager(std::string name, NodeId container);

  bool is(Kind k) const { return kind == k; }

  // Every Node, inside lists too, replaced by its node value.
  static Value resolve(const xfa::NodeStore& store, Value value);
  static double to_number(const xfa::NodeStore& store, const Value& value);
  static std::string to_string(const xfa::NodeStore& store, const Value& value);
  static bool to_bool(const xfa::NodeStore& store, const Value& value);

  friend bool operator==(const Value&, const Value&) = default;
};

// Null, Number or String: what a node holds.
Value node_value(const xfa::NodeStore& store, NodeId id);

// The leading number of a text (after trimming Unicode white space).
std::optional<double> parse_number(std::string_view text);
// Whether the trimmed text reads as a whole as a finite decimal number.
bool is_numeric_text(std::string_view text);
// The general writing of a number (at most 15 significant digits, 12
// decimals, never an exponent).
std::string number_to_text(double x);
// Exactly `decimals` decimals (0 to 20), halves away from zero.
std::string number_to_fixed(double x, int decimals);

// Removes Unicode White_Space from both ends.
std::string_view trim_space(std::string_view text);

// The raw value of a node as the JavaScript node objects give it.
struct NodeText {
  enum class Kind : std::uint8_t { Null, Number, String } kind = Kind::Null;
  double number = 0;
  std::string text;
  friend bool operator==(const NodeText&, const NodeText&) = default;
};
NodeText node_text(const xfa::Node* node);

}  // namespace vexa::js::formcalc
