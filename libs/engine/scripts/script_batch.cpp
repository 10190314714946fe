// Opening a batch of XFA scripts over a copy of the document, keeping its
// script model current, finding a field's scripts for an event and logging
// the changes scripts make to the XFA data.
#include "engine/scripts/script_batch.hpp"

#include <utility>

#include "engine/scripts/script_messages.hpp"
#include "xfa/model/packets.hpp"

namespace vexa::engine::scripts {

ScriptContext script_context(EditContext& edit) {
  ScriptContext context;
  context.change = std::move(edit.form_effects);
  edit.form_effects = FormEffects{};
  context.page_count = edit.page_count;
  context.writer_state = edit.xfa_writer_state;
  context.seconds = edit.script_seconds;
  return context;
}

void return_context(EditContext& edit, ScriptContext&& context) {
  edit.form_effects = std::move(context.change);
  edit.xfa_writer_state = context.writer_state;
  if (context.ran_too_long) edit.script_ran_too_long = true;
}

ScriptBatch open_batch(cos::Document document, std::shared_ptr<const xfa::Template> form,
                       ScriptContext& context, std::uint64_t limit_ms) {
  ScriptBatch batch{
      .data = xfa::read_data(document),
      .limit_ms = limit_ms,
      .started = std::chrono::steady_clock::now(),
      .document = std::move(document),
      .form = std::move(form),
      .context = &context,
  };
  batch.overrides = xfa::read_overrides(batch.document);
  return batch;
}

const xfa::ScriptModel& ensure_script_state(ScriptBatch& batch) {
  if (batch.model) return *batch.model;
  batch.session_model.reset();
  // A batch without a template has nothing for scripts to see.
  batch.model =
      batch.form ? xfa::script_model(batch.form->root, batch.data ? &*batch.data : nullptr, batch.overrides)
                 : xfa::ScriptModel{};
  if (batch.model->truncated && !batch.truncation_noted) {
    batch.truncation_noted = true;
    std::vector<std::string>& notices = batch.context->change.notices;
    if (notices.size() < kMaxNotices)
      notices.push_back(msg::model_truncated(xfa::kMaxModelNodes));
    else
      ++batch.dropped;
  }
  return *batch.model;
}

std::vector<xfa::ScriptEntry> find_field_scripts(ScriptBatch& batch, std::string_view path,
                                                 std::string_view event) {
  std::vector<xfa::ScriptEntry> found;
  for (const xfa::ScriptEntry& entry : ensure_script_state(batch).scripts)
    if (entry.som_path == path && entry.activity == event) found.push_back(entry);
  return found;
}

void record_data_change(ScriptBatch& batch, DataChange change) {
  if (!batch.data) batch.data.emplace();
  xfa::data::apply_data_edit(*batch.data, change);
  batch.data_changes.push_back(std::move(change));
  batch.model.reset();
}

}  // namespace vexa::engine::scripts
