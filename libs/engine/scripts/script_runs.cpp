#include "engine/scripts/script_runs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/edit_op.hpp"
#include "engine/forms/form_script_host.hpp"
#include "engine/forms/form_scripts.hpp"
#include "engine/scripts/script_fields.hpp"
#include "engine/scripts/script_messages.hpp"
#include "engine/xfa/xfa_forms.hpp"
#include "forms/fields/read.hpp"
#include "js/run.hpp"
#include "xfa/model/packets.hpp"
#include "xfa/model/script_model.hpp"
#include "xfa/model/template.hpp"
#include "xfa/overrides.hpp"

namespace vexa::engine::scripts {

namespace {

namespace fm = vexa::forms;

constexpr std::string_view kClickEvent = "click";

// The full names of the form's fields that a reset request names, in form
// order and each once: a field of a requested name, or a descendant of one
// (a name followed by "."). None when the request names no field: every
// field is cleared.
std::optional<std::vector<std::string>> names_to_clear(const fm::Form& form,
                                                       const std::vector<std::string>& requested) {
  if (requested.empty()) return std::nullopt;
  std::vector<std::string> names;
  std::set<std::string_view> taken;
  for (const fm::Field& field : form.fields) {
    const bool named = std::ranges::any_of(requested, [&](const std::string& name) {
      return field.name == name || (field.name.size() > name.size() && field.name.starts_with(name) &&
                                    field.name[name.size()] == '.');
    });
    if (named && taken.insert(field.name).second) names.push_back(field.name);
  }
  return names;
}

// The SOM path of the named field of a laid-out XFA form when its node has
// a click script; none sends the run down the JavaScript path.
std::optional<std::string> click_script_path(const OpenDocument& document, const cos::Document& copy,
                                             std::string_view name) {
  if (!document.scripted_template) return std::nullopt;
  const std::shared_ptr<const fm::Form> form = document.form();
  if (!form) return std::nullopt;
  const auto field = std::ranges::find(form->fields, name, &fm::Field::name);
  if (field == form->fields.end()) return std::nullopt;
  std::optional<std::string> path = forms::field_som(copy, field->object.id());
  if (!path) return std::nullopt;
  const std::optional<xfa::DataTree> data = xfa::read_data(copy);
  const xfa::ScriptModel model =
      xfa::script_model(document.scripted_template->root, data ? &*data : nullptr, xfa::read_overrides(copy));
  const bool has_click = std::ranges::any_of(model.scripts, [&](const xfa::ScriptEntry& entry) {
    return entry.som_path == *path && entry.activity == kClickEvent;
  });
  if (!has_click) return std::nullopt;
  return path;
}

// Runs the button's click script as an edit and answers what the XFA run
// left on the document: its boxes, console lines and requests, and its first
// notice as the error. The other notices and the once-only notices taken
// with them are dropped.
std::expected<js::ScriptOutcome, Error> run_click_script(Session& session, std::uint64_t id,
                                                         std::string path) {
  if (auto applied = session.apply_edit(id, EditOp::RunFormScript{std::move(path), std::string(kClickEvent)});
      !applied) {
    return std::unexpected(applied.error());
  }
  FormEffects taken = take_script_output(session, id);
  js::ScriptOutcome outcome;
  outcome.messages = std::move(taken.messages);
  outcome.console = std::move(taken.console);
  outcome.requests = std::move(taken.host_requests);
  if (!taken.notices.empty()) outcome.error = std::move(taken.notices.front());
  return outcome;
}

}  // namespace

std::expected<js::ScriptOutcome, Error> run_javascript(Session& session, std::uint64_t id,
                                                       std::string_view script,
                                                       std::optional<std::string_view> field) {
  if (session.javascript_off) return std::unexpected(Error::failed(std::string(msg::kJavaScriptOff)));
  const OpenDocument* document = session.find(id);
  if (!document) return std::unexpected(Error::no_such_document());
  if (!document->object_model) {
    return std::unexpected(Error::not_editable(document->read_only_reason.value_or("")));
  }
  // Every read works on a copy; the document changes only through the
  // session's edit afterwards.
  const cos::Document copy = *document->object_model;
  // A laid-out XFA form's button runs its own click script instead.
  if (field) {
    if (std::optional<std::string> path = click_script_path(*document, copy, *field))
      return run_click_script(session, id, std::move(*path));
  }
  const ScriptHook hook = forms::form_facts(copy, document->display_name);
  const fm::Form form = fm::read_form(copy);
  // A field's run is a button's Mouse Up: a name that is no field, or a
  // field that is no button, is refused rather than run as something else.
  if (field) {
    const auto named = std::ranges::find(form.fields, *field, &fm::Field::name);
    if (named == form.fields.end())
      return std::unexpected(
          Error::wrapped(Error::Kind::Forms, fm::FormError::no_such_field(fm::quoted(*field)).fmt()));
    if (named->kind != fm::FieldKind::PushButton)
      return std::unexpected(Error::failed(fmt::format(msg::kNotAButton, fm::quoted(*field))));
  }
  std::vector<js::FieldSnapshot> snapshots;
  snapshots.reserve(form.fields.size());
  for (const fm::Field& f : form.fields) {
    js::FieldSnapshot snapshot = field_snapshot(f, field_display(copy, f.widgets));
    // The caller's script reads a password field as holding nothing, as
    // form_fields answers it: its value would reach the answer through the
    // result, the console or an alert. A value the script writes is still
    // set. The form's own scripts, run by the session's script host, see
    // the value.
    if (f.is_password()) {
      snapshot.value.clear();
      snapshot.default_value.clear();
    }
    snapshots.push_back(std::move(snapshot));
  }

  // A run on request commits no value: a button's Mouse Up as well as the
  // console's event.
  js::ScriptEvent event;
  if (field) {
    event = js::ScriptEvent::make("Mouse Up", std::string(*field), "");
    event.will_commit = false;
  } else {
    event.name = "Console";
    event.type = "Doc";
  }
  js::ScriptOutcome outcome =
      js::run::run_with_fields(script, event, hook.document_info(), snapshots, hook.document_scripts,
                               kScriptLoopLimit, kScriptRecursionLimit);

  // Reset requests are carried out here, not handed back.
  std::vector<js::HostRequest> resets;
  std::vector<js::HostRequest> others;
  for (js::HostRequest& request : outcome.requests) {
    (request.kind == js::HostRequestKind::ResetForm ? resets : others).push_back(std::move(request));
  }
  outcome.requests = std::move(others);
  // A run that failed or was stopped changes no field, its resets included.
  if (outcome.error) return outcome;

  std::vector<EditOp> ops;
  std::vector<fm::FieldChange> changes = field_changes(snapshots, outcome.changed_fields);
  if (!changes.empty()) ops.emplace_back(EditOp::ApplyScriptChanges{std::move(changes)});
  // A form without fields has nothing a reset could clear (and clearing
  // it would fail for want of fields).
  if (!form.fields.empty()) {
    for (const js::HostRequest& reset : resets)
      ops.emplace_back(EditOp::ClearForm{names_to_clear(form, reset.names)});
  }
  if (!ops.empty()) {
    if (auto applied =
            session.apply_edit(id, EditOp::Batch{std::string(msg::kRunJavaScript), std::move(ops)});
        !applied) {
      return std::unexpected(applied.error());
    }
  }
  return outcome;
}

}  // namespace vexa::engine::scripts
