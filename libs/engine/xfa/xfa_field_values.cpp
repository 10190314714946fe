#include "engine/xfa/xfa_field_values.hpp"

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
        record.checked = !field.values.empty();
        break;
      case FieldKind::Radio:
        record.kind = SlotKind::Radio;
        if (!field.values.empty()) record.value = field.values.front();
        break;
      case FieldKind::PushButton:
      case FieldKind::Signature:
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
  const auto* text = std::get_if<vexa::forms::value::Text>(&value);
  if (text == nullptr) return std::nullopt;
  // When several paths name the field, the map's order picks one.
  const xfa::FieldSomMap paths = xfa::field_som_map(model);
  const std::string* path = nullptr;
  for (const auto& [som, field] : paths) {
    if (field == name) {
      path = &som;
      break;
    }
  }
  if (path == nullptr) return std::nullopt;
  if (scripted_template != nullptr) return xfa::format_date_field(*scripted_template, *path, text->text);
  auto form = xfa::read_template(model);
  if (!form) return std::nullopt;
  return xfa::format_date_field(*form, *path, text->text);
}

}  // namespace vexa::engine::forms
