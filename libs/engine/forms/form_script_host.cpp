#include "engine/forms/form_script_host.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <memory>

#include "cos/utf8.hpp"
#include "engine/scripts/script_fields.hpp"
#include "engine/scripts/script_messages.hpp"
#include "engine/session.hpp"
#include "engine/xfa/xfa_layout_state.hpp"
#include "forms/fill/javascript.hpp"
#include "forms/fill/recalc.hpp"
#include "js/run.hpp"
#include "pages/page_lookup.hpp"
#include "pages/page_tree.hpp"
#include "xfa/model/packets.hpp"

namespace vexa::engine {

namespace {

namespace fm = vexa::forms;

// The snapshots of every field, each with its display value: taken from the
// hook's cache by first widget, computed over the hook's model the first
// time a widget is asked about.
std::vector<js::FieldSnapshot> snapshots(scripts::ScriptHook& hook, std::span<const fm::Field> fields) {
  std::vector<js::FieldSnapshot> list;
  list.reserve(fields.size());
  for (const fm::Field& field : fields) {
    std::uint32_t display = static_cast<std::uint32_t>(js::FieldDisplay::Visible);
    if (!field.widgets.empty()) {
      const fm::ObjRef key = field.widgets.front().object;
      auto cached = hook.display_cache.find(key);
      if (cached == hook.display_cache.end()) {
        cached = hook.display_cache.emplace(key, scripts::field_display(hook.document, field.widgets)).first;
      }
      display = cached->second;
    }
    list.push_back(scripts::field_snapshot(field, display));
  }
  return list;
}

// Keeps what a field script's run left in the hook's lists. A field script
// may not open Save As or a side panel: those requests become console lines.
// `failure` is the notice of a failed run (naming the field and the event,
// since the field then keeps its value, a calculated field its old result).
void fold_output(scripts::ScriptHook& hook, const js::ScriptOutcome& outcome,
                 const std::optional<std::string>& failure) {
  hook.message_boxes.insert(hook.message_boxes.end(), outcome.messages.begin(), outcome.messages.end());
  hook.console.insert(hook.console.end(), outcome.console.begin(), outcome.console.end());
  for (const js::HostRequest& request : outcome.requests) {
    if (request.kind == js::HostRequestKind::SaveAs) {
      hook.console.emplace_back(scripts::msg::kFieldScriptSaveAs);
    } else if (request.kind == js::HostRequestKind::ShowPanel) {
      hook.console.emplace_back(scripts::msg::kFieldScriptSidePanel);
    } else {
      hook.host_requests.push_back(request);
    }
  }
  if (failure) hook.errors.push_back(*failure);
  for (const std::string& error : outcome.script_errors) {
    if (std::ranges::find(hook.reported_errors, error) != hook.reported_errors.end()) continue;
    hook.reported_errors.push_back(error);
    hook.errors.push_back(error);
  }
}

// The dictionary a value resolves to (a stream's own dictionary too).
std::optional<cos::Dictionary> dictionary_at(const cos::Document& model, const cos::Object* value) {
  if (!value) return std::nullopt;
  return model.resolve_dictionary(*value);
}

// The string entries of the document information dictionary, in order.
std::vector<std::pair<std::string, std::string>> info_entries(const cos::Document& model) {
  std::vector<std::pair<std::string, std::string>> entries;
  const std::optional<cos::Dictionary> info = dictionary_at(model, model.trailer.get("Info"));
  if (!info) return entries;
  for (const cos::Dictionary::Entry& entry : info->entries()) {
    const cos::ObjectPtr value = model.resolve(entry.value);
    const cos::StringValue* text = value ? value->as_string() : nullptr;
    if (!text) continue;
    entries.emplace_back(cos::utf8_lossy(entry.key), cos::decode_text_string(text->bytes));
  }
  return entries;
}

}  // namespace

namespace scripts {

js::DocumentInfo ScriptHook::document_info() const {
  return js::DocumentInfo{name, info, page_count, current_page, is_xfa};
}

fm::ScriptOutcome ScriptHook::run_value(fm::ScriptEventKind kind, std::string_view script,
                                        const fm::Field& field, std::string_view value,
                                        std::span<const fm::Field> fields) {
  std::optional<fm::ScriptOutcome> outcome =
      run_field_script(*this, kind, script, field.name, value, fields, true);
  if (!outcome) return fm::ScriptOutcome::unchanged(value);
  return std::move(*outcome);
}

std::optional<fm::ScriptOutcome> ScriptHook::run_event(fm::ScriptEventKind kind, std::string_view script,
                                                       const fm::Field& field, std::string_view value,
                                                       std::span<const fm::Field> fields) {
  // The script host formats dates with its own month and day names in
  // every run, so this second run differs from run_value only in keeping
  // nothing of its output.
  std::optional<fm::ScriptOutcome> outcome =
      run_field_script(*this, kind, script, field.name, value, fields, false);
  if (!outcome || outcome->failure) return std::nullopt;
  return outcome;
}

void ScriptHook::move_output(FormEffects& effects) {
  for (js::Message& message : message_boxes) effects.messages.push_back(std::move(message));
  for (std::string& line : console) effects.console.push_back(std::move(line));
  for (js::HostRequest& request : host_requests) effects.host_requests.push_back(std::move(request));
  for (std::string& error : errors) effects.notices.push_back(std::move(error));
  for (std::string& error : reported_errors) effects.once_keys.push_back(std::move(error));
  message_boxes.clear();
  console.clear();
  host_requests.clear();
  errors.clear();
  reported_errors.clear();
}

std::optional<fm::ScriptOutcome> run_field_script(ScriptHook& hook, fm::ScriptEventKind kind,
                                                  std::string_view script, std::string_view field_name,
                                                  std::string_view value, std::span<const fm::Field> fields,
                                                  bool fold) {
  if (hook.ran_too_long) return std::nullopt;
  const js::SharedFields before =
      std::make_shared<const std::vector<js::FieldSnapshot>>(snapshots(hook, fields));
  const js::ScriptEvent event =
      js::ScriptEvent::make(std::string(fm::event_name(kind)), std::string(field_name), std::string(value));
  const js::ScriptOutcome outcome =
      js::run::start_session(script, event, hook.document_info(), before, hook.document_scripts,
                             kScriptLoopLimit, kScriptRecursionLimit);
  std::optional<std::string> failure;
  if (outcome.error)
    failure = fmt::format(scripts::msg::kScriptNotice, field_name, event.name, *outcome.error);
  if (fold) fold_output(hook, outcome, failure);
  if (failure) {
    // A guard's stop is known from the run itself, however slow the
    // machine is: no clock is read here.
    if (outcome.stopped) hook.ran_too_long = true;
    return fm::ScriptOutcome::failed(value, std::move(*failure));
  }

  fm::ScriptOutcome answer;
  answer.value = outcome.value;
  answer.changes = field_changes(*before, outcome.changed_fields);
  if (!outcome.rc && !outcome.messages.empty()) answer.message = outcome.messages.back().text;
  answer.accepted = outcome.rc;
  return answer;
}

std::string request_text(const js::HostRequest& request) {
  switch (request.kind) {
    case js::HostRequestKind::ResetForm:
      if (request.names.empty()) return "reset form";
      return fmt::format("reset form: {}", fmt::join(request.names, ", "));
    case js::HostRequestKind::Print:
      return "print";
    case js::HostRequestKind::GoToPage:
      return fmt::format("go to page {}", request.page + 1);
    case js::HostRequestKind::LaunchUrl:
      return fmt::format("open URL {}", request.text);
    case js::HostRequestKind::SubmitForm:
      return fmt::format("submit form to {}", request.text);
    case js::HostRequestKind::SetFocus:
      return fmt::format("set focus to {}", request.text);
    case js::HostRequestKind::Beep:
      return "beep";
    case js::HostRequestKind::SaveAs:
      return "save as";
    case js::HostRequestKind::ShowPanel:
      return fmt::format("show the {} panel", js::panel_name(request.panel));
    case js::HostRequestKind::MailDoc:
      if (request.text.empty()) return "mail the document";
      return fmt::format("mail the document to {}", request.text);
    case js::HostRequestKind::MenuItem:
      return fmt::format("menu item {}", request.text);
  }
  return "print";
}

}  // namespace scripts

namespace forms {

scripts::ScriptHook form_facts(const cos::Document& model, std::string_view display_name) {
  scripts::ScriptHook hook(model);
  hook.is_xfa = xfa_presence(model).has_value();
  hook.name = std::string(display_name);
  // A tree sound by its nodes' counts is counted without walking its pages
  // (the count is kept with the document), as the session counts it.
  hook.page_count = pages::counted_or_walked_pages(model);
  hook.info = info_entries(model);
  // The program's own layout of an XFA form replaces the document's
  // container scripts, which were written for the form's original viewer.
  const std::optional<vexa::xfa::FoundAcroForm> acroform =
      hook.is_xfa ? vexa::xfa::find_acroform(model) : std::nullopt;
  const bool laid_out = acroform && dictionary_at(model, acroform->dictionary.get("SVXfaLayout")).has_value();
  if (!laid_out) {
    for (vexa::forms::DocumentScript& entry : vexa::forms::document_scripts(model)) {
      hook.document_scripts.push_back(std::move(entry.script));
    }
  }
  return hook;
}

std::expected<void, vexa::forms::FormError> set_values_with_scripts(scripts::ScriptHook* facts,
                                                                    std::string_view name,
                                                                    cos::Document& model,
                                                                    const vexa::forms::FieldValue& value,
                                                                    const vexa::forms::Form* current) {
  if (facts) return vexa::forms::set_field_values(model, name, value, *facts, current);
  vexa::forms::NoScripts none;
  return vexa::forms::set_field_values(model, name, value, none, current);
}

std::string change_summary(std::uint64_t fields, std::uint64_t rows, std::uint64_t objects) {
  struct Count {
    std::uint64_t count;
    std::string_view singular;
    std::string_view plural;
  };
  const Count counts[] = {{fields, scripts::msg::kFieldValue, scripts::msg::kFieldValues},
                          {rows, scripts::msg::kChangedRow, scripts::msg::kChangedRows},
                          {objects, scripts::msg::kChangedObject, scripts::msg::kChangedObjects}};
  std::string summary;
  for (const Count& c : counts) {
    if (c.count == 0) continue;
    if (!summary.empty()) summary += ", ";
    summary += fmt::format("{} {}", c.count, c.count == 1 ? c.singular : c.plural);
  }
  return summary;
}

}  // namespace forms
}  // namespace vexa::engine
