#include "engine/script_runs.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/edit_op.hpp"
#include "engine/form_script_host.hpp"
#include "engine/script_fields.hpp"
#include "engine/script_messages.hpp"
#include "forms/read.hpp"
#include "js/run.hpp"

namespace vexa::engine::scripts {

namespace {

namespace fm = vexa::forms;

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
  // session's edit afterwards. (A laid-out XFA form's buttons would run
  // their XFA click scripts here; the engine runs every script as
  // JavaScript on the AcroForm fields.)
  const cos::Document copy = *document->object_model;
  const ScriptHook hook = forms::form_facts(copy, document->display_name);
  const fm::Form form = fm::read_form(copy);
  std::vector<js::FieldSnapshot> snapshots;
  snapshots.reserve(form.fields.size());
  for (const fm::Field& f : form.fields)
    snapshots.push_back(field_snapshot(f, field_display(copy, f.widgets)));

  js::ScriptEvent event;
  if (field) {
    event = js::ScriptEvent::make("Mouse Up", std::string(*field), "");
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
