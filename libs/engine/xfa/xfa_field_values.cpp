/*
 * Reads a form's fields into records for the XFA data binding, and rewrites typed dates through
 * the form's XFA template. Records are built from the form model alone. Dates need two lookups
 * first, from field name to SOM path and from path to the template's field, which are set up once
 * per batch; the single-value call is a batch of one.
 */
#include "engine/xfa/xfa_field_values.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <variant>

#include "forms/fields/read.hpp"
#include "xfa/date_entry.hpp"
#include "xfa/model/field_map.hpp"
#include "xfa/model/packets.hpp"

namespace vexa::engine::forms {

namespace {

using vexa::forms::FieldKind;
using xfa::data::SlotKind;

// The values one after another, each but the first after a line feed.
std::string joined_lines(const std::vector<std::string>& values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The index decides on the separator, not whether `out` is empty, so an empty first value
    // keeps its line: "" and "a" give "\na".
    if (i > 0) out += '\n';
    out += values[i];
  }
  return out;
}

}  // namespace

std::vector<FieldValueRecord> field_values(const vexa::forms::Form& form) {
  std::vector<FieldValueRecord> records;
  records.reserve(form.fields.size());
  for (const vexa::forms::Field& field : form.fields) {
    FieldValueRecord record;
    record.name = field.name;
    record.object = field.object.id();
    switch (field.kind) {
      case FieldKind::Text:
      case FieldKind::Combo:
      case FieldKind::List:
        record.kind = SlotKind::Text;
        record.value = joined_lines(field.values);
        break;
      case FieldKind::CheckBox:
        record.kind = SlotKind::Check;
        // A check box counts as on when it has any value at all; which one does not matter here.
        record.checked = !field.values.empty();
        break;
      case FieldKind::Radio:
        record.kind = SlotKind::Radio;
        if (!field.values.empty()) record.value = field.values.front();
        break;
      case FieldKind::PushButton:
      case FieldKind::Signature:
        // Skipped kinds still get a record, so record i always belongs to field i of the form.
        record.kind = SlotKind::Skip;
        break;
    }
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<FieldValueRecord> field_values(const cos::Document& model) {
  return field_values(vexa::forms::read_form(model));
}

std::optional<std::string> xfa_date_text(const cos::Document& model, const xfa::Template* scripted_template,
                                         std::string_view name, const vexa::forms::FieldValue& value) {
  const std::pair<std::string, vexa::forms::FieldValue> entry{std::string(name), value};
  // The batch answers with one slot per entry, so front() exists even when no date was rewritten.
  return std::move(xfa_date_texts(model, scripted_template, std::span(&entry, 1)).front());
}

std::vector<std::optional<std::string>> xfa_date_texts(
    const cos::Document& model, const xfa::Template* scripted_template,
    std::span<const std::pair<std::string, vexa::forms::FieldValue>> entries) {
  // Every slot starts as none, and each `continue` below leaves it so, which keeps results at
  // their entries' positions.
  std::vector<std::optional<std::string>> texts(entries.size());
  const auto is_text = [](const auto& entry) {
    return std::holds_alternative<vexa::forms::value::Text>(entry.second);
  };
  // Without a text value nothing can be rewritten, so the SOM paths and template are not read.
  if (std::ranges::none_of(entries, is_text)) return texts;
  // The SOM path of each field name; when several paths name the field,
  // the map's order picks one.
  std::unordered_map<std::string_view, std::string_view> path_of;
  const xfa::FieldSomMap paths = xfa::field_som_map(model);
  // The keys and values are views into `paths`, which therefore has to outlive this map.
  // try_emplace keeps the first path met for a name.
  for (const auto& [som, field] : paths) path_of.try_emplace(field, som);
  std::optional<xfa::Template> read;
  // Kept apart from `read` so that a template that fails to parse is tried once, not again for
  // each entry.
  bool read_tried = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!is_text(entries[i])) continue;
    const auto path = path_of.find(entries[i].first);
    if (path == path_of.end()) continue;
    const xfa::Template* form = scripted_template;
    if (form == nullptr) {
      if (!read_tried) {
        read_tried = true;
        if (auto parsed = xfa::read_template(model)) read = std::move(*parsed);
      }
      if (!read) continue;
      // `read` is declared outside the loop, so the parsed template serves later entries too.
      form = &*read;
    }
    const auto& text = std::get<vexa::forms::value::Text>(entries[i].second);
    texts[i] = xfa::format_date_field(*form, path->second, text.text);
  }
  return texts;
}

}  // namespace vexa::engine::forms
