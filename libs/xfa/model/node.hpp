// What every node of the template begins with, and the pieces that
// containers share: layout kinds, occurrence counts and event scripts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "xfa/border.hpp"
#include "xfa/box.hpp"
#include "xfa/style.hpp"

namespace vexa::xfa {

// Which point of a node's box its x and y name: horizontally 0 left, 0.5
// centre, 1 right; vertically 0 top, 0.5 middle, 1 bottom.
struct Anchor {
  double horizontal = 0;
  double vertical = 0;
  friend bool operator==(const Anchor&, const Anchor&) = default;
};

struct NodeCommon {
  std::optional<double> x, y, w, h;
  std::optional<double> min_w, max_w, min_h, max_h;
  Font font;
  Para para;
  OptionalBox<Border> border;
  // Absent for an empty name attribute: the node is unnamed.
  std::optional<std::string> name;
  // An empty id attribute gives an empty id.
  std::optional<std::string> id;
  // The node's index among the nodes of its name in its naming scope (the
  // nearest named container, looking through unnamed subforms and areas),
  // once assign_scope_indexes has run over the form; none before.
  std::optional<std::uint64_t> scope_index;
  Anchor anchor;
  Margin margin;
  // Always 1 to 64.
  std::uint64_t col_span = 1;
  Presence presence = Presence::Visible;
  // Quarter turns, 0 to 3.
  std::uint8_t rotate = 0;
  friend bool operator==(const NodeCommon&, const NodeCommon&) = default;
};

enum class LayoutKind : std::uint8_t { Position = 0, Tb = 1, LrTb = 2, RlTb = 3, Table = 4, Row = 5 };

// How many instances of a subform or a page area exist. After parsing, min
// is at most 1000; max, when bounded, is between min and 1000; a subform's
// initial is between min and 1000 and at most max. Page areas have no
// initial count (it stays 0).
struct Occur {
  std::optional<std::uint64_t> max = 1;  // none: unbounded
  std::uint64_t min = 1;
  std::uint64_t initial = 1;
  friend bool operator==(const Occur&, const Occur&) = default;
};

// One script attached to an event.
struct Event {
  std::string activity;
  std::string script;
  bool formcalc = true;  // else JavaScript
  friend bool operator==(const Event&, const Event&) = default;
};

// A named script of a subform's variables: a library of functions and
// variables that the scripts in the subform's scope reach by its name.
struct ScriptObject {
  std::string name;
  std::string script;    // for a plain value, its text
  bool formcalc = true;  // else JavaScript
  // A plain value of the variables (text, integer, date ...) rather than
  // a script: the scripts read and write it as `name.value`.
  bool plain_value = false;
  friend bool operator==(const ScriptObject&, const ScriptObject&) = default;
};

}  // namespace vexa::xfa
