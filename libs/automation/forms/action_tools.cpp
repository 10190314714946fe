/*
 * Converts field actions between the engine's types and JSON, in both directions. Reading finds
 * the document, checks that its form has the named field, and turns each action the engine reports
 * into an object. Writing parses the whole `actions` array before anything is edited, sends the
 * list as a single field-properties change, then runs the read path on the same arguments, so its
 * answer comes from the document and not from the request.
 */
#include "automation/forms/action_tools.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "automation/forms/form_words.hpp"
#include "engine/edit_op.hpp"
#include "engine/forms/form_scripts.hpp"
#include "forms/fill/actions.hpp"

namespace vexa::automation::form_tools {

using nlohmann::json;
namespace fm = vexa::forms;

namespace {

std::string_view trigger_word(fm::FieldTrigger trigger) {
  switch (trigger) {
    case fm::FieldTrigger::MouseUp:
      return "mouse_up";
    case fm::FieldTrigger::MouseDown:
      return "mouse_down";
    case fm::FieldTrigger::MouseEnter:
      return "mouse_enter";
    case fm::FieldTrigger::MouseExit:
      return "mouse_exit";
    case fm::FieldTrigger::OnFocus:
      return "on_focus";
    case fm::FieldTrigger::OnBlur:
      return "on_blur";
  }
  // The switch has no default, so a compiler can warn when a trigger is added without a case;
  // until it gets one, it would be shown as mouse_up.
  return "mouse_up";
}

// The action's kind key and payload; the answer shows pages 1-based.
json action_json(const fm::FieldAction& action) {
  // One overload per alternative of the action variant: std::visit does not compile if an
  // alternative has no overload that accepts it. It writes through a reference, so it must not
  // outlive `out`.
  struct Payload {
    json& out;
    void operator()(const fm::desc::JavaScript& a) const { out["javascript"] = a.script; }
    void operator()(const fm::desc::Uri& a) const { out["url"] = a.target; }
    void operator()(const fm::desc::ResetForm& a) const { out["reset"] = a.fields; }
    void operator()(const fm::desc::Named& a) const { out["menu"] = a.name; }
    void operator()(const fm::desc::GoTo& a) const { out["page"] = a.page + 1; }
    // Show and hide are one type told apart by its flag, so the key carries the flag and action_of
    // rebuilds it from the key.
    void operator()(const fm::desc::Hide& a) const { out[a.hide ? "hide" : "show"] = a.fields; }
    void operator()(const fm::desc::SubmitForm& a) const { out["submit"] = a.url; }
    // This key is output only: action_of has no branch for it, so an item whose only action key is
    // `other` is refused.
    void operator()(const fm::desc::Other& a) const { out["other"] = a.type; }
  };
  json out = json::object();
  std::visit(Payload{out}, action.action);
  out["trigger"] = trigger_word(action.trigger);
  return out;
}

bool is_string(const json& item, std::string_view key) {
  const auto found = item.find(key);
  return found != item.end() && found->is_string();
}

// One item of the new list: its trigger, then the first kind of action
// whose key holds a value of that kind's type, in the order of the
// message's list; a member of another type lets the next kind be tried.
std::expected<fm::FieldAction, ToolError> action_of(const json& item) {
  std::string trigger_text;
  // A trigger that is missing or not a string leaves the text empty, and the name lookup then
  // decides on it.
  if (item.is_object() && is_string(item, "trigger")) trigger_text = item["trigger"].get<std::string>();
  const std::optional<fm::FieldTrigger> trigger = fm::trigger_from_name(trigger_text);
  if (!trigger) {
    return std::unexpected(
        ToolError::invalid(fmt::format("unknown trigger {}", automation::quoted(trigger_text))));
  }
  // `item` is const, so indexing it with an absent key is undefined rather than an insertion. Call
  // these two helpers only after the key has been found, as the branches below do.
  const auto text = [&](std::string_view key) { return item[std::string(key)].get<std::string>(); };
  const auto names = [&](std::string_view key) {
    return automation::forms::text_list(item[std::string(key)]);
  };
  std::optional<std::int64_t> page;
  if (const auto found = item.find("page"); found != item.end()) page = args::as_integer(*found);

  fm::ActionDesc action;
  if (is_string(item, "javascript")) {
    action = fm::desc::JavaScript{text("javascript")};
  } else if (is_string(item, "url")) {
    action = fm::desc::Uri{text("url")};
  } else if (item.contains("reset")) {
    // Only the key's presence was tested, as for `show` and `hide`, so `reset` wins over the later
    // kinds whatever value it holds.
    action = fm::desc::ResetForm{names("reset")};
  } else if (is_string(item, "menu")) {
    action = fm::desc::Named{text("menu")};
  } else if (page && *page >= 1) {
    // Pages count from 1; page 0 names no page, so it is refused like any
    // other number below 1 rather than taken for the first page.
    action = fm::desc::GoTo{static_cast<std::uint64_t>(*page - 1)};
  } else if (item.contains("show")) {
    action = fm::desc::Hide{names("show"), false};
  } else if (item.contains("hide")) {
    action = fm::desc::Hide{names("hide"), true};
  } else if (is_string(item, "submit")) {
    action = fm::desc::SubmitForm{text("submit")};
  } else {
    return std::unexpected(ToolError::invalid(fmt::format(
        "{}: give one action (javascript, url, reset, menu, page, show, hide or submit)", trigger_text)));
  }
  return fm::FieldAction{*trigger, std::move(action)};
}

}  // namespace

JsonAnswer form_actions(engine::Session& session, const json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  auto field = args::require_str(args, "field");
  if (!field) return std::unexpected(field.error());
  // A name no field has is refused, as form_set_actions refuses it, not
  // answered with an empty list.
  const std::shared_ptr<const fm::Form> form = (*document)->form();
  // The null test must come first, because the search reads form->fields. A document without a
  // form gets the same refusal as an unknown name.
  if (!form || std::ranges::find(form->fields, *field, &fm::Field::name) == form->fields.end())
    return std::unexpected(ToolError::failed_owned(fm::FormError::no_such_field(fm::quoted(*field)).fmt()));
  json actions = json::array();
  for (const fm::FieldAction& action : engine::forms::field_actions(**document, *field)) {
    actions.push_back(action_json(action));
  }
  return json{{"actions", std::move(actions)}, {"field", *field}};
}

JsonAnswer form_set_actions(engine::Session& session, const json& args) {
  const json* list = args.is_object() ? args::member(args, "actions") : nullptr;
  // An empty array passes and is sent on as an empty list of actions.
  if (!list || !list->is_array()) return std::unexpected(ToolError::invalid("actions must be an array"));
  std::vector<fm::FieldAction> actions;
  actions.reserve(list->size());
  for (const json& item : *list) {
    auto action = action_of(item);
    // The first bad item ends the call before any edit is applied, so the field's earlier actions
    // stay untouched.
    if (!action) return std::unexpected(action.error());
    actions.push_back(std::move(*action));
  }
  auto field = args::require_str(args, "field");
  if (!field) return std::unexpected(field.error());

  engine::EditOp::SetFieldProperties change{std::string(*field), {}};
  change.changes.actions = std::move(actions);
  auto applied = documents::apply_edit_tool(session, args, std::move(change));
  if (!applied) return std::unexpected(applied.error());
  return form_actions(session, args);
}

}  // namespace vexa::automation::form_tools
