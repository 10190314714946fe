// The actions a field's widgets run on mouse and focus events -- the
// widget's /A (mouse up) and the six annotation triggers of its /AA -- read
// as plain descriptions, and replaced from such descriptions. The field
// triggers K, F, V and C of /AA are left to the field scripts
// (javascript.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "forms/fields/model.hpp"
#include "forms/fields/read.hpp"

namespace vexa::forms {

// JavaScript streams are decoded within this many bytes per listing or
// replacement, shared by every stream the call reads.
inline constexpr std::uint64_t kActionDecodeAllowance = 67'108'864;
// The triggers of a widget, FieldTrigger 0 to 5.
inline constexpr std::uint8_t kWidgetTriggers = 6;

// One action as a plain description.
namespace desc {
struct JavaScript {
  std::string script;
  friend bool operator==(const JavaScript&, const JavaScript&) = default;
};
struct Uri {
  std::string target;
  friend bool operator==(const Uri&, const Uri&) = default;
};
struct ResetForm {
  std::vector<std::string> fields;  // empty: every field
  friend bool operator==(const ResetForm&, const ResetForm&) = default;
};
struct Named {
  std::string name;  // the menu item
  friend bool operator==(const Named&, const Named&) = default;
};
struct GoTo {
  std::uint64_t page = 0;  // 0-based
  friend bool operator==(const GoTo&, const GoTo&) = default;
};
struct Hide {
  std::vector<std::string> fields;
  bool hide = true;  // false shows the fields
  friend bool operator==(const Hide&, const Hide&) = default;
};
struct SubmitForm {
  std::string url;
  friend bool operator==(const SubmitForm&, const SubmitForm&) = default;
};
// An action of any other type, by its type name; it is listed, never
// written.
struct Other {
  std::string type;
  friend bool operator==(const Other&, const Other&) = default;
};
}  // namespace desc
using ActionDesc = std::variant<desc::JavaScript, desc::Uri, desc::ResetForm, desc::Named, desc::GoTo,
                                desc::Hide, desc::SubmitForm, desc::Other>;

// One action of a field with the trigger that runs it.
struct FieldAction {
  FieldTrigger trigger = FieldTrigger::MouseUp;
  ActionDesc action;
  friend bool operator==(const FieldAction&, const FieldAction&) = default;
};

// The actions of the first widget of the first field of this full name, at
// most one per trigger, in trigger order: mouse up from /A, or from /AA /U
// when there is no /A; the others from /AA. Actions that cannot be
// described are left out. NoSuchField when no field has the name.
std::expected<std::vector<FieldAction>, FormError> field_actions(const cos::Document& document,
                                                                 std::string_view name);

// The description of one action value; none when it resolves to no
// dictionary, its /S is no direct name, or it is a GoTo whose destination
// is not one of `pages` given by reference.
std::optional<ActionDesc> describe_action(const cos::Document& document, const cos::Object& action,
                                          std::span<const ObjRef> pages, cos::StreamBudget& allowance);

// The field names of a ResetForm's /Fields or a Hide's /T: a text string
// gives one name, an array the text strings among its items (field
// references are skipped); anything else none.
std::vector<std::string> action_field_names(const cos::Document& document, const cos::Object& value);

// Replaces the six triggers of every widget of the field by the list: the
// first pair of each trigger is its new action, a trigger without a pair
// loses its action, a pair of kind Other leaves the trigger as it is, and a
// pair equal to the action described now leaves it untouched. A new action
// keeps the /Next of the action it replaces, and keeps the other entries
// these descriptions do not hold (such as /Flags) when it is of the same
// type. Changes the document widget by widget and stops at the first error.
std::expected<void, FormError> set_field_actions(cos::Document& document, std::string_view name,
                                                 std::span<const FieldAction> actions);
// The same for a field the caller has read from the document as it is now.
std::expected<void, FormError> set_field_actions(cos::Document& document, const Field& field,
                                                 std::span<const FieldAction> actions);

}  // namespace vexa::forms
