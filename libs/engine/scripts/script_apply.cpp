// Bringing what XFA scripts set to the three places that show it: the
// AcroForm fields bound to a node, the form's XFA data and the batch's
// script model. Values wait in the batch until a commit writes the data,
// the field values (with the native recalculation) and the presence and
// access overrides into the batch's document.
#include <algorithm>
#include <utility>

#include "engine/scripts/script_batch.hpp"
#include "forms/fill/fill.hpp"
#include "forms/fields/read.hpp"
#include "forms/fill/recalc.hpp"
#include "forms/fill/script_host.hpp"
#include "xfa/data/values/binding.hpp"
#include "xfa/model/data_path.hpp"
#include "xfa/model/packets.hpp"
#include "xfa/words.hpp"

namespace vexa::engine::scripts {
namespace {

// The root the SOM paths of the batch are resolved against; a batch without
// a template resolves every path to its plain segments.
const xfa::Subform& form_root(const ScriptBatch& batch) {
  static const xfa::Subform kNoForm{};
  return batch.form ? batch.form->root : kNoForm;
}

// The lines of a multi-selection: split at line feeds, each trimmed (which
// takes the carriage return before a line feed too), blank ones dropped.
std::vector<std::string> selected_lines(std::string_view value) {
  std::vector<std::string> lines;
  while (true) {
    const std::size_t end = value.find('\n');
    const std::string_view line = xfa::trim(value.substr(0, end));
    if (!line.empty()) lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    value.remove_prefix(end + 1);
  }
  return lines;
}

std::string joined_lines(const std::vector<std::string>& values) {
  std::string text;
  for (const std::string& value : values) {
    if (&value != values.data()) text += '\n';
    text += value;
  }
  return text;
}

// The value list a field of these facts takes for the value text; none for
// the kinds scripts do not set (push buttons, signatures).
std::optional<std::vector<std::string>> new_values(const FieldFacts& facts, std::string_view value) {
  using vexa::forms::FieldKind;
  switch (facts.kind) {
    case FieldKind::CheckBox: {
      const bool on = xfa::data::is_on(value, facts.on_value) || value == facts.on_value;
      return on ? std::vector<std::string>{facts.on_value} : std::vector<std::string>{};
    }
    case FieldKind::Radio: {
      const std::string_view trimmed = xfa::trim(value);
      return trimmed.empty() ? std::vector<std::string>{} : std::vector<std::string>{std::string(trimmed)};
    }
    case FieldKind::PushButton:
    case FieldKind::Signature:
      return std::nullopt;
    case FieldKind::List:
      if (facts.multi_select) return selected_lines(value);
      break;
    case FieldKind::Text:
    case FieldKind::Combo:
      break;
  }
  return std::vector<std::string>{std::string(value)};
}

// Whether the new values leave the field as its current values show it.
bool unchanged(const FieldFacts& facts, const std::vector<std::string>& next, std::string_view value) {
  const std::vector<std::string>& current = facts.values;
  using vexa::forms::FieldKind;
  switch (facts.kind) {
    case FieldKind::CheckBox:
      return current.empty() == next.empty();
    case FieldKind::Radio:
      return current.empty() ? next.empty() : !next.empty() && current.front() == next.front();
    default:
      break;
  }
  if (facts.kind == FieldKind::List && facts.multi_select) return current == next;
  return current.empty() ? value.empty() : current.front() == value;
}

}  // namespace

const xfa::FieldSomMap& som_field_index(ScriptBatch& batch) {
  if (batch.som_index) return *batch.som_index;
  xfa::FieldSomMap map = xfa::field_som_map(batch.document);
  NodeFields nodes;
  xfa::som::DataPathIndex paths(form_root(batch));
  for (const auto& [som_path, name] : map) nodes[paths.data_path(som_path)].push_back(name);
  for (auto& [path, names] : nodes) std::sort(names.begin(), names.end());
  batch.node_fields = std::move(nodes);
  batch.som_index = std::move(map);
  return *batch.som_index;
}

const std::unordered_map<std::string, FieldFacts>& field_list(ScriptBatch& batch) {
  if (batch.field_list) return *batch.field_list;
  const vexa::forms::Form form = vexa::forms::read_form(batch.document);
  std::unordered_map<std::string, FieldFacts> facts;
  facts.reserve(form.fields.size());
  for (const vexa::forms::Field& field : form.fields) {
    FieldFacts entry{.values = field.values, .kind = field.kind};
    if (!field.widgets.empty() && field.widgets.front().on_state)
      entry.on_value = *field.widgets.front().on_state;
    entry.multi_select =
        field.kind == vexa::forms::FieldKind::List && (field.flags & vexa::forms::flag::MultiSelect) != 0;
    facts.insert_or_assign(field.name, std::move(entry));
  }
  batch.field_list = std::move(facts);
  return *batch.field_list;
}

void apply_values(ScriptBatch& batch, std::string_view som_path, std::string_view value) {
  const xfa::som::Path path = xfa::som::data_path(form_root(batch), som_path);
  const xfa::FieldSomMap& index = som_field_index(batch);
  static const std::vector<std::string> kNoFields;
  const auto bound = batch.node_fields->find(path);
  const std::vector<std::string>& names = bound == batch.node_fields->end() ? kNoFields : bound->second;

  std::optional<std::string_view> primary;
  if (const auto own = index.find(std::string(som_path)); own != index.end())
    primary = own->second;
  else if (!names.empty())
    primary = names.front();

  std::string data_text(value);
  field_list(batch);
  for (const std::string& name : names) {
    const auto found = batch.field_list->find(name);
    if (found == batch.field_list->end()) continue;
    FieldFacts& facts = found->second;
    std::optional<std::vector<std::string>> next = new_values(facts, value);
    if (!next) continue;
    if (primary == name) {
      if (facts.kind == vexa::forms::FieldKind::CheckBox)
        data_text = next->empty() ? std::string() : facts.on_value;
      else
        data_text = joined_lines(*next);
    }
    if (unchanged(facts, *next, value)) continue;
    facts.values = *next;
    batch.pending_fields.insert_or_assign(name, std::move(*next));
  }

  // A path that names no node has no data to change.
  if (path.empty()) return;
  // The value as the data holds it: a node of "value" children reads as
  // its lines joined with line feeds, as a multi-selection's data text is
  // made, so that an unchanged selection logs no change.
  const std::string current =
      batch.data ? xfa::value_text(*batch.data, path).value_or(std::string()) : std::string();
  if (current == data_text) return;
  if (!batch.data) batch.data.emplace();
  DataChange change = xfa::data::SetValue{path, std::move(data_text)};
  xfa::data::apply_data_edit(*batch.data, change);
  batch.data_changes.push_back(std::move(change));
  if (batch.model && batch.form) {
    const xfa::NodeUpdate update = xfa::set_node_value(batch.model->root, batch.form->root, &*batch.data, som_path);
    if (update == xfa::NodeUpdate::NotInModel) batch.model.reset();
    if (update != xfa::NodeUpdate::Unchanged) batch.session_model.reset();
  }
}

std::expected<void, std::string> commit_changes(ScriptBatch& batch) {
  bool wrote_data = false;
  if (!batch.data_changes.empty()) {
    const std::vector<DataChange> changes = std::exchange(batch.data_changes, {});
    auto written = xfa::data::instances(batch.document, changes, batch.context->writer_state);
    if (!written) return std::unexpected(written.error().fmt());
    if (written->datasets_object) batch.context->writer_state = written->datasets_object;
    std::vector<std::string>& console = batch.context->change.console;
    for (std::string& notice : written->notices) {
      if (console.size() < kMaxConsoleLines)
        console.push_back(std::move(notice));
      else
        ++batch.dropped;
    }
    wrote_data = true;
  }

  if (!batch.pending_fields.empty()) {
    std::vector<vexa::forms::FieldChange> changes;
    changes.reserve(batch.pending_fields.size());
    for (auto& [name, values] : std::exchange(batch.pending_fields, {}))
      changes.push_back({.name = name, .value = std::move(values)});
    if (auto applied = vexa::forms::apply_field_changes(batch.document, changes, {}); !applied)
      return std::unexpected(applied.error().fmt());
    // Only the calculations evaluated natively follow the new values.
    vexa::forms::NoScripts no_scripts;
    if (auto recalculated = vexa::forms::recalculate(batch.document, no_scripts); !recalculated)
      return std::unexpected(recalculated.error().fmt());
    batch.field_list.reset();
  }

  if (batch.overrides_changed) {
    if (auto stored = xfa::write_overrides(batch.document, batch.overrides); !stored)
      return std::unexpected(xfa::XfaError::from_pdf(stored.error()).fmt());
    batch.overrides_changed = false;
  }

  if (wrote_data) {
    batch.data = xfa::read_data(batch.document);
    batch.model.reset();
  }
  return {};
}

}  // namespace vexa::engine::scripts
