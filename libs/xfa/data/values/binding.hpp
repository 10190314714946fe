// Binding the XFA data to the AcroForm fields of a laid-out form: each
// field's node is found in the data tree and its text becomes the value the
// field shows (a text, with dates rewritten into the field's display format;
// a check state; a radio group's chosen option). Nothing here changes the
// document.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cos/document.hpp"
#include "xfa/model/template.hpp"

namespace vexa::xfa {

// The text of `key` in a dictionary when it resolves to a string, decoded as
// a PDF text string.
std::optional<std::string> dict_text(const cos::Document& document, const cos::Dictionary& dictionary,
                                     std::string_view key);

// Whether a node of the form, or one below it (at most 64 levels; the root's
// children are at depth 1), carries a script whose text is not blank.
bool has_scripts(std::size_t depth, const FormNode& node);

}  // namespace vexa::xfa

namespace vexa::xfa::data {

// How an AcroForm field's value is bound.
enum class SlotKind : std::uint8_t {
  // Text fields, combo boxes and list boxes (several values joined with "\n").
  Text = 0,
  Check = 1,
  Radio = 2,
  // Push buttons and signature fields: never bound.
  Skip = 3,
};

// One AcroForm field as the engine describes it.
struct FieldSlot {
  // The fully qualified name.
  std::string name;
  SlotKind kind = SlotKind::Text;
  // A check box: whether it is checked now.
  bool checked = false;
  // The text of a text field, the chosen state of a radio group.
  std::optional<std::string> value;
  // The field's dictionary.
  cos::ObjectId object;
};

struct DataValue {
  struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct Check {
    bool on = false;
    friend bool operator==(const Check&, const Check&) = default;
  };
  struct Choice {
    // None: no option chosen.
    std::optional<std::string> option;
    friend bool operator==(const Choice&, const Choice&) = default;
  };
  std::variant<Text, Check, Choice> value;
  friend bool operator==(const DataValue&, const DataValue&) = default;
};

struct BoundValue {
  std::string name;
  DataValue value;
  friend bool operator==(const BoundValue&, const BoundValue&) = default;
};

// The values the data holds for the slots that find a data node, in slot
// order. Without a template the document's template is read; one that does
// not read counts as none.
std::vector<BoundValue> apply_to_form(const cos::Document& document, const Template* form,
                                      std::span<const FieldSlot> slots);

// apply_to_form once the template question is settled.
std::vector<BoundValue> bind_values(const cos::Document& document, std::span<const FieldSlot> slots,
                                    const Template* form);

// The key a slot is looked up by: the field's SVSom, else its name.
std::string field_som_key(const cos::Document& document, const FieldSlot& slot);

// A check box's on and off texts from its SVItems; "1" and "" without them.
std::pair<std::string, std::string> check_items(const cos::Document& document, cos::ObjectId object);

// Whether a data value means "on" for a check box whose on value is `on`;
// the two are compared without the white space around either.
bool is_on(std::string_view value, std::string_view on);

// The date picture of the field's AFDate_FormatEx format script, or none.
std::optional<std::string> field_date_picture(const cos::Document& document, cos::ObjectId object);

}  // namespace vexa::xfa::data
