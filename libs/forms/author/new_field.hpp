// The kind of a new form field with its options, as the tools that create
// fields give it.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vexa::forms::author {

namespace kind {
struct Text {
  bool multiline = false;
  friend bool operator==(const Text&, const Text&) = default;
};
struct Date {
  friend bool operator==(const Date&, const Date&) = default;
};
struct CheckBox {
  friend bool operator==(const CheckBox&, const CheckBox&) = default;
};
struct Radio {
  // None: the first of Choice1, Choice2, ... that no button of the group
  // the button joins has as its on state.
  std::optional<std::string> export_value;
  std::optional<std::string> group;
  friend bool operator==(const Radio&, const Radio&) = default;
};
struct Combo {
  std::vector<std::string> options;
  bool editable = false;
  friend bool operator==(const Combo&, const Combo&) = default;
};
struct List {
  std::vector<std::string> options;
  bool multi_select = false;
  friend bool operator==(const List&, const List&) = default;
};
struct Button {
  std::string caption;
  friend bool operator==(const Button&, const Button&) = default;
};
struct Image {
  friend bool operator==(const Image&, const Image&) = default;
};
struct Signature {
  friend bool operator==(const Signature&, const Signature&) = default;
};
}  // namespace kind

using NewFieldKind = std::variant<kind::Text, kind::Date, kind::CheckBox, kind::Radio, kind::Combo, kind::List,
                                  kind::Button, kind::Image, kind::Signature>;

}  // namespace vexa::forms::author
