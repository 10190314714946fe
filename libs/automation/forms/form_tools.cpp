/*
 * Carries out the form tools: listing, filling, resetting, deleting and adding fields, and reading
 * or changing the tab and calculation orders. A tool that edits turns its JSON arguments into an
 * engine::EditOp and hands it to documents::apply_edit_tool, whose JSON is the answer or the base
 * of it. Refusals found here are returned before that call, so they leave the document as it was.
 * Where an answer describes the result, the document is resolved again after the edit, because a
 * form read earlier shows the state before it. Refusals travel as the error of a std::expected
 * from the argument readers up to the tool's return.
 */
#include "automation/forms/form_tools.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/coordinates.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "automation/file_access.hpp"
#include "automation/forms/field_args.hpp"
#include "automation/forms/field_json.hpp"
#include "automation/pages/page_args.hpp"
#include "engine/edit_op.hpp"
#include "engine/forms/field_tables.hpp"
#include "engine/forms/form_review.hpp"
#include "forms/author/field_table.hpp"
#include "forms/author/new_field.hpp"
#include "forms/fill/calc_order.hpp"
#include "forms/fill/tab_order.hpp"

namespace vexa::automation::form_tools {

using nlohmann::json;
namespace fm = vexa::forms;

namespace {

// The words answered in page_tabs; tab_order_of takes each of them back, so an answered order can
// be given as `order`.
std::string_view tab_word(fm::tab_order::TabOrder order) {
  switch (order) {
    case fm::tab_order::TabOrder::Row: return "row";
    case fm::tab_order::TabOrder::Column: return "column";
    case fm::tab_order::TabOrder::Structure: return "structure";
    case fm::tab_order::TabOrder::Annotations: return "annotations";
  }
  return "annotations";
}

// Accepts a few other spellings besides the words tab_word gives. The match is exact, so "Row" is
// not known, and none makes the caller refuse the word.
std::optional<fm::tab_order::TabOrder> tab_order_of(std::string_view word) {
  if (word == "row" || word == "rows") return fm::tab_order::TabOrder::Row;
  if (word == "column" || word == "columns") return fm::tab_order::TabOrder::Column;
  if (word == "structure") return fm::tab_order::TabOrder::Structure;
  if (word == "annotations" || word == "unspecified") return fm::tab_order::TabOrder::Annotations;
  return std::nullopt;
}

// `move`: absent or null is earlier; true for earlier. It moves `field`, so
// it is refused without one.
std::expected<bool, ToolError> move_earlier(const json& args, bool with_field) {
  const json* found = args::member(args, "move");
  // Returned before the check of with_field, so a call with neither `move` nor `field` passes; the
  // callers ignore the result when there is no field.
  if (!found) return true;
  if (!found->is_string()) return std::unexpected(ToolError::invalid("move must be a string"));
  const std::string& word = found->get_ref<const std::string&>();
  if (word != "earlier" && word != "later") {
    return std::unexpected(
        ToolError::invalid(fmt::format("move must be earlier or later, not {}", cut_for_message(word))));
  }
  // Comes after the check of the word, so a wrong word is refused for itself even when the field
  // is missing too.
  if (!with_field) return std::unexpected(ToolError::invalid("move needs field, the field to move"));
  return word == "earlier";
}

// `field`: none when absent or null.
std::expected<std::optional<std::string>, ToolError> field_name(const json& args) {
  const json* found = args::member(args, "field");
  // The outer expected carries a refusal and the inner optional says whether a name was given, so
  // callers have to test both.
  if (!found) return std::optional<std::string>();
  if (!found->is_string()) return std::unexpected(ToolError::invalid("field must be a string"));
  return std::optional<std::string>(found->get<std::string>());
}

// Without an object model there is nothing to read the orders from, and the array stays empty.
json page_tabs_json(const engine::OpenDocument& document) {
  json tabs = json::array();
  if (!document.object_model) return tabs;
  for (fm::tab_order::TabOrder order : fm::tab_order::page_tab_orders(*document.object_model)) {
    tabs.push_back(tab_word(order));
  }
  return tabs;
}

// Adds the tab-order keys, read after any change, to the answer.
JsonAnswer tab_order_answer(engine::Session& session, const json& args, json answer) {
  // Looked up again rather than taken from the caller, whose document was resolved before the
  // edit.
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  answer["page_tabs"] = page_tabs_json(**document);
  // The pointer form() returns lives until the end of this statement, which is enough because
  // tab_order_names copies the names into its JSON.
  answer["tab_order"] = automation::forms::tab_order_names(*(*document)->form());
  return answer;
}

// Makes a new report instead of taking the caller's, so that the order, the issues and `fixable`
// describe the document after a change.
JsonAnswer calculation_answer(engine::Session& session, const json& args, json answer) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  const fm::calc_order::Report report = engine::review::calculation_order(**document);
  const std::shared_ptr<const fm::Form> form = (*document)->form();
  json names = json::array();
  for (const fm::calc_order::Entry& entry : report.entries) names.push_back(entry.name);
  answer["calculation_order"] = std::move(names);
  answer["extra"] = report.extra;
  answer["fields"] = automation::forms::calculation_order_json(report, *form);
  answer["fixable"] = fm::calc_order::fixable(report);
  return answer;
}

// A message box of the form's scripts as a warning of the fill.
std::string form_message_text(const js::Message& message) {
  // An empty title is treated like an absent one, which avoids a message with empty parentheses.
  if (message.title && !message.title->empty())
    return fmt::format("the form's script showed a message ({}): {}", *message.title, message.text);
  return fmt::format("the form's script showed a message: {}", message.text);
}

// "name" in double quotes with backslash escapes, as messages quote names.
std::string quoted_name(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // The backslash is escaped as well as the quote, so that a name ending in a backslash does not
    // seem to escape the closing quote.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string no_such_field(std::string_view name) {
  return fmt::format("there is no field named {} (see form_fields)", quoted_name(name));
}

// The JSON value of one form_fill entry: a string is a text, true or false
// a check, an array a choice, and a number the text it is written as; the
// field's kind then judges it (a radio group takes a text as its option and
// the empty text as none, a list box one text as one item). Null clears a
// radio group.
std::expected<fm::FieldValue, ToolError> field_value_of(const fm::Field& field, const json& value) {
  if (value.is_boolean()) return fm::value::Check{value.get<bool>()};
  // dump() writes the number as JSON does: 5 becomes "5", 2.5 becomes "2.5" and 5.0 becomes "5.0".
  if (value.is_number()) return fm::value::Text{value.dump()};
  if (value.is_string()) return fm::value::Text{value.get<std::string>()};
  if (value.is_array()) {
    fm::value::Choice items;
    for (const json& item : value) {
      auto text = automation::forms::list_values(item, field.name);
      // One unusable item refuses the whole array; no partial choice is returned.
      if (!text) return std::unexpected(text.error());
      items.items.emplace_back(*text);
    }
    return items;
  }
  // Null for another kind of field, and an object for any kind, end in the refusal below.
  if (value.is_null() && field.kind == fm::FieldKind::Radio) return fm::value::Radio{};
  return std::unexpected(ToolError::invalid(fmt::format(
      "{}: use a string (text, radio option, choice), true/false (check box) or an array (multi-select list)",
      field.name)));
}

// `type` with the options of that type, read in the order the type lists
// them; options of other types are not read.
std::expected<fm::author::NewFieldKind, ToolError> new_field_kind(const json& args) {
  namespace kind = fm::author::kind;
  auto type = args::require_str(args, "type");
  if (!type) return std::unexpected(type.error());
  // An absent flag is false, while a refusal from opt_bool is passed on and not taken as false.
  const auto flag = [&](std::string_view name) -> std::expected<bool, ToolError> {
    auto value = args::opt_bool(args, name);
    if (!value) return std::unexpected(value.error());
    return value->value_or(false);
  };
  if (*type == "text") {
    auto multiline = flag("multiline");
    if (!multiline) return std::unexpected(multiline.error());
    return kind::Text{*multiline};
  }
  if (*type == "date") return kind::Date{};
  if (*type == "list" || *type == "combo") {
    auto options = automation::forms::add_field_options(args);
    if (!options) return std::unexpected(options.error());
    // The two types share their options and differ in the flag: a list reads `multi_select` and a
    // combo `editable`, and the flag of the other type is not looked at.
    auto chosen = flag(*type == "list" ? "multi_select" : "editable");
    if (!chosen) return std::unexpected(chosen.error());
    if (*type == "list") return kind::List{std::move(*options), *chosen};
    return kind::Combo{std::move(*options), *chosen};
  }
  if (*type == "radio") {
    auto group = args::opt_str(args, "group");
    if (!group) return std::unexpected(group.error());
    auto export_value = args::opt_str(args, "export");
    if (!export_value) return std::unexpected(export_value.error());
    kind::Radio radio;
    // Absent arguments leave the members as kind::Radio sets them.
    if (*export_value) radio.export_value = std::string(**export_value);
    if (*group) radio.group = std::string(**group);
    return radio;
  }
  if (*type == "image") return kind::Image{};
  if (*type == "button") {
    auto caption = args::opt_str(args, "caption");
    if (!caption) return std::unexpected(caption.error());
    return kind::Button{std::string(caption->value_or(""))};
  }
  if (*type == "checkbox") return kind::CheckBox{};
  if (*type == "signature") return kind::Signature{};
  return std::unexpected(ToolError::invalid(fmt::format("unknown field type {}", fm::quoted(*type))));
}

// `rect`: an array holding exactly four numbers (other elements skipped).
std::expected<std::array<double, 4>, ToolError> rect_arg(const json& args) {
  // Two layers come back: a refusal of the argument, then none, which is turned into a refusal
  // here because a rectangle is required.
  auto rect = args::rect4(args, "rect");
  if (!rect) return std::unexpected(rect.error());
  if (!*rect) return std::unexpected(ToolError::invalid("rect must be 4 numbers"));
  return **rect;
}

// The views point into the form's own names, so the form must stay alive and unchanged for as long
// as the result is used.
std::vector<std::string_view> names_of(const fm::Form& form) {
  std::vector<std::string_view> names;
  names.reserve(form.fields.size());
  for (const fm::Field& field : form.fields) names.push_back(field.name);
  return names;
}

}  // namespace

JsonAnswer form_fields(engine::Session& session, const json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  const engine::OpenDocument& doc = **document;
  const std::shared_ptr<const fm::Form> form = doc.form();
  // The index is built once for the whole loop. The context holds plain pointers to it and to the
  // form, so both stay in local variables until the loop is done.
  const fm::NamePositions names = fm::name_positions(*form);
  const automation::forms::FieldContext context{doc.pages(), doc.object_model ? &*doc.object_model : nullptr,
                                                form.get(), &names};
  json fields = json::array();
  for (const fm::Field& field : form->fields) fields.push_back(automation::forms::field_json(context, field));
  return json{{"count", form->fields.size()}, {"fields", std::move(fields)}};
}

// Does one of three things: with `field` it moves that field, otherwise with `order` it sets the
// tab order of the pages, and with neither it just reports. When `field` is given, `order` is not
// read, though a bad `pages` is still refused.
JsonAnswer form_tab_order(engine::Session& session, const json& args) {
  // `page` holds the resolved document here, not a page.
  auto page = documents::resolve_doc(session, args);
  if (!page) return std::unexpected(page.error());
  auto page_list = args::opt_int_list(args, "pages");
  if (!page_list) return std::unexpected(page_list.error());
  std::vector<std::uint64_t> indexes;
  // opt_int_list serves to tell whether a list was given; the indexes themselves come from
  // pages_arg.
  if (*page_list) {
    auto checked = pages::pages_arg(session, args);
    if (!checked) return std::unexpected(checked.error());
    indexes = std::move(*checked);
  } else {
    indexes.resize((*page)->pages().size());
    // No list means the whole document: 3 pages give indexes 0, 1 and 2.
    for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = i;
  }

  auto field = field_name(args);
  if (!field) return std::unexpected(field.error());
  auto earlier = move_earlier(args, field->has_value());
  if (!earlier) return std::unexpected(earlier.error());
  if (*field) {
    // The edit takes the opposite sense of move_earlier: "later" is passed as true, "earlier" and
    // an absent `move` as false.
    auto applied = documents::apply_edit_tool(session, args, engine::EditOp::MoveFieldInTabOrder{**field, !*earlier});
    if (!applied) return std::unexpected(applied.error());
    return tab_order_answer(session, args, std::move(*applied));
  }

  auto order = args::opt_str(args, "order");
  if (!order) return std::unexpected(order.error());
  // Nothing to change, so the keys are added to an empty object instead of to an edit's answer.
  if (!*order) return tab_order_answer(session, args, json::object());
  const std::optional<fm::tab_order::TabOrder> kind = tab_order_of(**order);
  if (!kind) {
    return std::unexpected(ToolError::invalid(
        fmt::format("unknown order {} (row, column, structure, annotations)", cut_for_message(**order))));
  }
  auto applied = documents::apply_edit_tool(session, args, engine::EditOp::SetPageTabOrder{std::move(indexes), *kind});
  if (!applied) return std::unexpected(applied.error());
  return tab_order_answer(session, args, std::move(*applied));
}

// Works out the wanted order as a full list of names in `next`, whichever way it was asked for,
// and applies it as one edit. When `next` stays empty the call is a plain read.
JsonAnswer form_calculation_order(engine::Session& session, const json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  // Describes the order before the change: it supplies the names to rearrange and tells whether a
  // fix is possible. calculation_answer makes its own report afterwards.
  const fm::calc_order::Report report = engine::review::calculation_order(**document);

  bool fix = false;
  if (const json* found = args::member(args, "fix")) {
    if (!found->is_boolean()) return std::unexpected(ToolError::invalid("fix must be true or false"));
    fix = found->get<bool>();
  }
  auto field = field_name(args);
  if (!field) return std::unexpected(field.error());
  auto earlier = move_earlier(args, field->has_value());
  if (!earlier) return std::unexpected(earlier.error());
  std::optional<std::vector<std::string>> order;
  if (args::member(args, "order")) {
    auto names = args::require_str_list(args, "order");
    if (!names) return std::unexpected(names.error());
    order.emplace(names->begin(), names->end());
  }
  // Counts the changes asked for. `order` with `fix` true makes 2 and is refused; `fix` false
  // counts as 0 and may stand beside another change.
  if (int(order.has_value()) + int(field->has_value()) + int(fix) > 1) {
    return std::unexpected(ToolError::invalid("give one change at a time: order, field with move, or fix"));
  }

  std::optional<std::vector<std::string>> next;
  if (order) {
    next = std::move(order);
  } else if (*field) {
    std::vector<std::string> names;
    for (const fm::calc_order::Entry& entry : report.entries) names.push_back(entry.name);
    // The position is looked up among the report's entries, so a field that exists but is not in
    // the report is refused as well.
    const auto at = std::ranges::find(names, **field);
    if (at == names.end()) {
      return std::unexpected(ToolError::invalid(fmt::format("{} is not a calculated field", **field)));
    }
    const std::size_t i = static_cast<std::size_t>(at - names.begin());
    // Swaps the field with its neighbour: in A, B, C, moving C earlier gives A, C, B. Moving A
    // earlier or C later leaves `next` empty, so no edit is made and the call still succeeds. The
    // test of i also keeps i - 1 from wrapping below zero.
    if (*earlier && i > 0) {
      std::swap(names[i], names[i - 1]);
      next = std::move(names);
    } else if (!*earlier && i + 1 < names.size()) {
      std::swap(names[i], names[i + 1]);
      next = std::move(names);
    }
  } else if (fix && fm::calc_order::fixable(report)) {
    // A fix asked for when the report is not fixable is no error: this is skipped and the present
    // order is answered.
    next = fm::calc_order::report_names(report);
  }

  json answer = json::object();
  if (next) {
    // The moved names are gone from `next` after this; the answer takes its order from the
    // document.
    auto applied = documents::apply_edit_tool(session, args, engine::EditOp::SetCalculationOrder{std::move(*next)});
    if (!applied) return std::unexpected(applied.error());
    answer = std::move(*applied);
  }
  return calculation_answer(session, args, std::move(answer));
}


// Converts the values before applying anything, so an unknown name or an unusable value refuses
// the whole fill. After the edit it adds to the edit's own warnings, in this order: script
// notices, script messages, values no script judged, and texts that do not fit their box.
JsonAnswer form_fill(engine::Session& session, const json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  const json* found = args::member(args, "values");
  if (!found || !found->is_object()) {
    return std::unexpected(ToolError::invalid("values must be an object of field name → value"));
  }
  if (found->empty()) return std::unexpected(ToolError::invalid("values is empty"));
  // Not a const pointer, because it is released further down, before the overflow check.
  std::shared_ptr<const fm::Form> form = (*document)->form();
  // Tested before the names are looked up; otherwise a document without fields would be refused
  // for the first name instead.
  if (form->fields.empty()) return std::unexpected(ToolError::failed_owned(fm::FormError::no_fields().fmt()));
  std::vector<std::string> names;
  names.reserve(found->size());
  // An nlohmann object holds a key once, so the list has no repeats and its size can be answered
  // as `filled`.
  for (const auto& item : found->items()) names.push_back(item.key());
  // Only the names filled in are looked up: a fill of one field of a long
  // form indexes no other.
  const fm::NamePositions positions = fm::name_positions(*form, names);
  std::vector<engine::EditOp> ops;
  for (const auto& [name, value] : found->items()) {
    const auto field = positions.find(name);
    if (field == positions.end()) return std::unexpected(ToolError::failed_owned(no_such_field(name)));
    // When several fields share the name, the first one decides how the value is converted.
    auto converted = field_value_of(form->fields[field->second.front()], value);
    if (!converted) return std::unexpected(converted.error());
    ops.push_back(engine::EditOp::FillField{name, std::move(*converted)});
  }
  // The notices form scripts leave on the document (a calculation that
  // failed, so that its field keeps its old value) are pending until a
  // script tool takes them; those of this fill are reported with it.
  const std::size_t notices_before = (*document)->form_effects.notices.size();
  // New messages are recognised by position, so the length has to be taken before the edit.
  const std::size_t messages_before = (*document)->form_effects.messages.size();
  // Read before the edit, so that a fill whose own scripts get switched off on the way does not
  // claim that they were off from the start.
  const bool was_scripts_off = (*document)->scripts_off;
  // One value goes in as a plain fill, several as one batch with a title. `ops` is moved from in
  // either case, so the count answered below comes from `names`.
  std::expected<json, ToolError> applied =
      ops.size() == 1 ? documents::apply_edit_tool(session, args, std::move(ops.front()))
                      : documents::apply_edit_tool(session, args, engine::EditOp::Batch{"Fill in form", std::move(ops)});
  if (!applied) return std::unexpected(applied.error());
  json answer = std::move(*applied);
  answer["filled"] = names.size();
  auto after = documents::resolve_doc(session, args);
  if (!after) return std::unexpected(after.error());
  // Starts with the warnings the edit gave, so that writing the key back at the end keeps them.
  json warnings = answer.contains("warnings") ? answer["warnings"] : json::array();
  // With 2 notices before and 5 now, entries 2, 3 and 4 are looked at; with 2 before and 1 now,
  // the loop starts at entry 0.
  const std::vector<std::string>& notices = (*after)->form_effects.notices;
  // Only the notices this fill added; all of them when the list was taken
  // meanwhile and is shorter now. The edit may already have told one (the
  // data is written before the fill's scripts and again after them): each
  // is told once.
  for (std::size_t i = notices_before <= notices.size() ? notices_before : 0; i < notices.size(); ++i) {
    if (std::ranges::find(warnings, json(notices[i])) == warnings.end()) warnings.push_back(notices[i]);
  }
  // A form tells of a value it does not like in a message box as often as
  // by refusing it: the messages this fill's scripts showed are reported.
  const std::vector<js::Message>& messages = (*after)->form_effects.messages;
  // Messages are not compared with the warnings already there, so a box shown twice is told twice.
  for (std::size_t i = messages_before <= messages.size() ? messages_before : 0; i < messages.size(); ++i)
    warnings.push_back(form_message_text(messages[i]));
  // Once a script of the form ran too long, its scripts stay off: a value
  // its keystroke or validate script would have judged goes in unjudged,
  // and the fill says so.
  if (was_scripts_off && !session.javascript_off) {
    // Skipped when JavaScript is off for the whole session, since reopening the document, which
    // the warning advises, is meant for scripts stopped in this document.
    std::vector<std::string> unjudged;
    for (const std::string& name : names) {
      // The lookup cannot miss, because the loop that built the edits returned on an unknown name.
      // The positions belong to the form read before the fill, so this has to run before that form
      // is released.
      const auto field = positions.find(name);
      const fm::FieldScripts& scripts = form->fields[field->second.front()].scripts;
      if (scripts.keystroke || scripts.validate) unjudged.push_back(quoted_name(name));
    }
    if (!unjudged.empty()) {
      warnings.push_back(
          fmt::format("the form's scripts are off for this document since one ran too long, so the "
                      "keystroke and validate scripts of {} did not judge the value (reopen the document to "
                      "run them again)",
                      fmt::join(unjudged, ", ")));
    }
  }
  // The form as read before the fill is no longer needed: the document's
  // view, brought up to the fill, is then its only holder.
  form.reset();
  // The answer is read in step with `names`: entry i tells about names[i] and is empty when its
  // text fits.
  const std::vector<std::optional<engine::forms::FitProblem>> problems = engine::forms::text_overflows(**after, names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& problem = problems[i];
    if (!problem) continue;
    // The page is counted from 1 in the message and left out when the problem has none.
    warnings.push_back(fmt::format("form field {}{}: {}, so the box shows only part of it (the whole value is saved)",
                                   quoted_name(names[i]), problem->page ? fmt::format(" (page {})", *problem->page + 1) : "",
                                   problem->error.fmt()));
  }
  // The key is written just when there is something to tell, so callers must not expect an empty
  // array.
  if (!warnings.empty()) answer["warnings"] = std::move(warnings);
  return answer;
}

// Deletes the whole field, or one of its widgets when `widget` is given. The field is looked up
// first in both cases, so an unknown name is refused here with a hint at form_fields.
JsonAnswer form_delete_field(engine::Session& session, const json& args) {
  auto name = args::require_str(args, "field");
  if (!name) return std::unexpected(name.error());
  const std::string field(*name);
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  const std::shared_ptr<const fm::Form> form = (*document)->form();
  // Finds the first field of that name; the widget number is checked against the widgets of this
  // one.
  const auto first = std::ranges::find(form->fields, field, &fm::Field::name);
  if (first == form->fields.end()) return std::unexpected(ToolError::failed_owned(no_such_field(field)));

  auto widget = args::opt_int(args, "widget");
  if (!widget) return std::unexpected(widget.error());
  if (!*widget) return documents::apply_edit_tool(session, args, engine::EditOp::DeleteField{field});

  // The widget is numbered from 1 here and from 0 in the edit.
  const std::size_t count = first->widgets.size();
  const std::int64_t number = **widget;
  // The sign is tested before the cast, which would turn a negative number into a huge one. With 3
  // widgets, 1 to 3 pass and become 0 to 2; for a field without widgets any number is refused.
  if (number < 1 || static_cast<std::uint64_t>(number) > count) {
    return std::unexpected(ToolError::invalid(fmt::format("widget must be 1 to {}: {} has {}", count, field, count)));
  }
  return documents::apply_edit_tool(
      session, args, engine::EditOp::DeleteWidget{field, static_cast<std::uint64_t>(number - 1)});
}

// Without `fields` the edit gets no list, which is kept distinct from a list of names. The names
// are passed on without being looked up here.
JsonAnswer form_reset(engine::Session& session, const json& args) {
  std::optional<std::vector<std::string>> names;
  if (args::member(args, "fields")) {
    auto list = args::require_str_list(args, "fields");
    if (!list) return std::unexpected(list.error());
    names.emplace(list->begin(), list->end());
  }
  return documents::apply_edit_tool(session, args, engine::EditOp::ClearForm{std::move(names)});
}

// The file is read before the edit is made, so a path that is refused or cannot be read leaves the
// document unchanged. Whether the field exists is not checked here.
JsonAnswer form_set_image(engine::Session& session, const json& args) {
  auto field = args::require_str(args, "field");
  if (!field) return std::unexpected(field.error());
  auto path = args::require_str(args, "path");
  if (!path) return std::unexpected(path.error());
  // Goes through the session's path policy instead of opening the path directly, so the policy
  // applies to images too.
  auto bytes = access::read_input(PathPolicy::of(session), *path);
  if (!bytes) return std::unexpected(bytes.error());
  return documents::apply_edit_tool(
      session, args, engine::EditOp::SetFieldImage{std::string(*field), cos::ByteBuffer::adopt(std::move(*bytes))});
}

JsonAnswer xfa_to_static(engine::Session& session, const json& args) {
  return documents::apply_edit_tool(session, args, engine::EditOp::ConvertXfaToStatic{});
}

// Adds one field and answers its name. The name is found by comparing the form before and after
// the edit, which also covers calls that give no `name`.
JsonAnswer form_add_field(engine::Session& session, const json& args) {
  auto page = pages::page_arg(session, args);
  if (!page) return std::unexpected(page.error());
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  auto kind = new_field_kind(args);
  if (!kind) return std::unexpected(kind.error());
  auto corners = rect_arg(args);
  if (!corners) return std::unexpected(corners.error());

  const render::PageInfo& info = (*document)->pages().at(*page);
  const auto& [x0, y0, x1, y1] = *corners;
  // The two corners may be given in any order, and the conversion to user space can turn the axes
  // round, so the smaller and larger values are taken after it. Converted x values of 300 and 100
  // give a rectangle from 100 to 300.
  const coords::PointF32 a = coords::point_to_user(info, static_cast<float>(x0), static_cast<float>(y0));
  const coords::PointF32 b = coords::point_to_user(info, static_cast<float>(x1), static_cast<float>(y1));
  const engine::Rect rect{std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[0], b[0]),
                          std::max(a[1], b[1])};
  // Also refuses a rectangle with a coordinate that is not a number.
  if (!(rect[2] - rect[0] >= 1.0) || !(rect[3] - rect[1] >= 1.0)) {
    // A side shorter than 1 in user space counts as empty; a side of exactly 1 passes.
    return std::unexpected(ToolError::invalid("rect is empty"));
  }

  // Holds copies of the names, not views, because the set is used after the edit, when the form
  // may have been read anew.
  std::unordered_set<std::string> before;
  for (const std::string_view name : names_of(*(*document)->form())) before.emplace(name);
  auto name = args::opt_str(args, "name");
  if (!name) return std::unexpected(name.error());
  // Stays empty when no name was given, so the edit can tell that from a name.
  std::optional<std::string> given;
  if (*name) given = std::string(**name);

  auto applied = documents::apply_edit_tool(
      session, args, engine::EditOp::AddField{*page, rect, std::move(*kind), std::move(given)});
  if (!applied) return std::unexpected(applied.error());
  json answer = std::move(*applied);

  auto after = documents::resolve_doc(session, args);
  if (!after) return std::unexpected(after.error());
  const std::shared_ptr<const fm::Form> form = (*after)->form();
  json field = nullptr;
  // The first field whose name was not there before is taken as the new one.
  for (const fm::Field& f : form->fields) {
    if (!before.contains(f.name)) {
      field = f.name;
      break;
    }
  }
  // No new name appeared, so the field may have gone into an existing one. `group` is answered
  // when the form has a field of that name; otherwise `field` stays null in the answer.
  if (field.is_null()) {
    // A radio button that joined a group of the form.
    if (const json* group = args::member(args, "group"); group && group->is_string()) {
      const std::string& wanted = group->get_ref<const std::string&>();
      const auto named = [&](const fm::Field& f) { return f.name == wanted; };
      if (std::ranges::any_of(form->fields, named)) field = wanted;
    }
  }
  answer["field"] = std::move(field);
  return answer;
}

// Reads the table's description, has engine::forms::add_field_table plan it as a batch of AddField
// edits, and applies that batch as one edit. The number of columns may come from `columns`,
// `names` or `widths`, and those given must agree.
JsonAnswer form_add_field_table(engine::Session& session, const json& args) {
  namespace fa = fm::author;
  auto page = pages::page_arg(session, args);
  if (!page) return std::unexpected(page.error());
  auto corners = rect_arg(args);
  if (!corners) return std::unexpected(corners.error());

  std::vector<std::string> names;
  // Tells a list that was given from one that was not, which the size cannot: an empty list would
  // count as 0 columns, not as absent.
  bool names_given = false;
  if (args::member(args, "names")) {
    auto list = args::require_str_list(args, "names");
    if (!list) return std::unexpected(list.error());
    names.assign(list->begin(), list->end());
    names_given = true;
  }
  std::vector<double> widths;
  bool widths_given = false;
  if (const json* value = args::member(args, "widths")) {
    auto list = args::f64_list(*value);
    if (!list) return std::unexpected(ToolError::invalid("widths must be an array of numbers"));
    widths = std::move(*list);
    widths_given = true;
  }
  auto columns = args::opt_int(args, "columns");
  if (!columns) return std::unexpected(columns.error());

  std::optional<std::uint64_t> count;
  // Keeps the first number it is given and compares later ones with it. `columns` 3 with two names
  // sets 3, then finds 2 and refuses the call.
  const auto agree = [&](std::uint64_t n) {
    if (count && *count != n) return false;
    count = n;
    return true;
  };
  // An argument that was not given skips its call of agree and so has no say. A negative `columns`
  // is raised to 0 before the cast, which would make it a huge number; the range check below then
  // refuses it.
  const bool agreed =
      (!*columns || agree(static_cast<std::uint64_t>(std::max<std::int64_t>(**columns, 0)))) &&
      (!names_given || agree(names.size())) && (!widths_given || agree(widths.size()));
  if (!agreed) {
    return std::unexpected(
        ToolError::invalid("columns, names and widths must agree on the number of columns"));
  }
  // With none of the three arguments the table has one column.
  const std::uint64_t column_count = count.value_or(1);
  if (column_count < 1 || column_count > fa::kMaxTableColumns) {
    return std::unexpected(
        ToolError::invalid(fm::FieldTableError(fm::FieldTableError::Kind::Columns).message()));
  }

  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  // Kept in a variable to the end of the call: `existing` holds views into its names, and the
  // planner reads its fields.
  const std::shared_ptr<const fm::Form> form = (*document)->form();
  const std::vector<std::string_view> existing = names_of(*form);
  // Used in the default name patterns of table_columns, for columns that `names` gives no pattern
  // for.
  const std::string base = automation::forms::first_free_table_name(existing);

  fa::FieldTableSpec spec;
  // The corners go in as the caller gave them, without the conversion form_add_field makes; the
  // planner gets the page's information together with them.
  spec.x0 = (*corners)[0];
  spec.y0 = (*corners)[1];
  spec.x1 = (*corners)[2];
  spec.y1 = (*corners)[3];
  auto rows = args::require_int(args, "rows");
  if (!rows) return std::unexpected(rows.error());
  // A negative number becomes 0 instead of wrapping to a huge one, and 0 is left for the planner
  // to judge.
  spec.rows = static_cast<std::uint64_t>(std::max<std::int64_t>(*rows, 0));
  spec.columns = automation::forms::table_columns(column_count, names, widths, base);

  auto row_gap = args::opt_number(args, "row_gap");
  if (!row_gap) return std::unexpected(row_gap.error());
  auto column_gap = args::opt_number(args, "column_gap");
  if (!column_gap) return std::unexpected(column_gap.error());
  auto first_row = args::opt_int(args, "first_row");
  if (!first_row) return std::unexpected(first_row.error());
  spec.row_gap = row_gap->value_or(0);
  spec.column_gap = column_gap->value_or(0);
  // A negative first row is passed as the largest number, which the
  // planner refuses.
  spec.first_row = !*first_row       ? 1
                   : **first_row < 0 ? std::numeric_limits<std::uint64_t>::max()
                                     : static_cast<std::uint64_t>(**first_row);

  const std::vector<render::PageInfo>& page_list = (*document)->pages();
  // operator[] does not check its index, so this has to come before page_list[*page].
  if (*page >= page_list.size()) {
    return std::unexpected(ToolError::invalid(fmt::format("page {} does not exist", *page + 1)));
  }
  // Gives a plan and changes nothing yet, so a table the planner refuses ends here, before an edit
  // is applied.
  auto op = engine::forms::add_field_table(spec, *page, page_list[*page], form->fields);
  if (!op) return std::unexpected(ToolError::invalid(op.error().message()));

  // The names are copied out of the plan before it is moved into the edit; afterwards `op` no
  // longer holds them.
  json added = json::array();
  for (const engine::EditOp& inner : op->as<engine::EditOp::Batch>()->ops) {
    // Relies on the planner answering a Batch of AddField edits that have their names set; another
    // kind of edit, or one without a name, would be dereferenced as null or empty here.
    added.push_back(*inner.as<engine::EditOp::AddField>()->name);
  }
  auto applied = documents::apply_edit_tool(session, args, std::move(*op));
  if (!applied) return std::unexpected(applied.error());
  json answer = std::move(*applied);
  // Lists the planned names in the order of the batch. The form is not read again for them, unlike
  // in form_add_field.
  answer["fields"] = std::move(added);
  return answer;
}

}  // namespace vexa::automation::form_tools
