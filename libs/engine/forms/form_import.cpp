// Putting the XFA data of a form into its AcroForm fields: at opening, and
// as the last step of an edit that changed the data as a whole (a data
// file imported, a picture written).
#include <fmt/format.h>

#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "cos/utf8.hpp"
#include "engine/forms/form_data.hpp"
#include "engine/xfa/xfa_field_values.hpp"
#include "engine/xfa/xfa_forms.hpp"
#include "engine/xfa/xfa_layout_state.hpp"
#include "forms/fields/read.hpp"
#include "forms/fill/recalc.hpp"
#include "forms/fill/script_host.hpp"
#include "forms/fields/values.hpp"
#include "xfa/data/values/binding.hpp"
#include "xfa/data/values/field_values.hpp"
#include "xfa/model/data_path.hpp"
#include "xfa/images.hpp"
#include "xfa/model/packets.hpp"
#include "xfa/model/som.hpp"

namespace vexa::engine {

std::string join_texts(std::span<const std::string> texts) {
  std::size_t size = texts.empty() ? 0 : texts.size() - 1;
  for (const std::string& text : texts) size += text.size();
  std::string joined;
  joined.reserve(size);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += texts[i];
  }
  return joined;
}

namespace forms {

std::string msg::layout_crashed(std::string_view what) {
  return fmt::format("laying the form out again failed unexpectedly ({})", what);
}

std::string msg::values_taken(std::uint64_t fields) {
  return fmt::format("{} field value(s) taken from the imported data", fields);
}

std::string msg::picture_kind_refused(std::string_view field) {
  return fmt::format("{}: an XFA form keeps a PNG, JPEG, GIF, BMP or TIFF picture; choose one of those",
                     field);
}

std::string msg::picture_not_written(std::string_view field) {
  return fmt::format("{}: the picture could not be written into the form's data", field);
}

namespace {

using vexa::forms::Field;
using vexa::forms::FieldKind;
using vexa::forms::FieldValue;
namespace value = vexa::forms::value;
namespace data = xfa::data;

using Update = std::pair<std::string, FieldValue>;

// The lines of a multiple-selection field's data text: split at line feeds
// (a carriage return before one goes with it, a last line feed adds no
// line), each trimmed, the empty ones dropped, each mapped to its export
// value.
std::vector<std::string> selection_lines(std::string_view text,
                                         std::span<const vexa::forms::FieldOption> options) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t cut = text.find('\n');
    std::string_view line = text.substr(0, cut);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = cos::trim_white_space(line);
    if (!line.empty()) lines.push_back(choice_export_value(options, line));
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
  return lines;
}

// The field's values one after another, each but the first after a line
// feed, compared with `text` without building the joined text.
bool joined_equals(const std::vector<std::string>& values, std::string_view text) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) {
      if (!text.starts_with('\n')) return false;
      text.remove_prefix(1);
    }
    if (!text.starts_with(values[i])) return false;
    text.remove_prefix(values[i].size());
  }
  return text.empty();
}

// The update a data value asks of the field, or none when the field
// already shows it.
std::optional<FieldValue> update_for(const cos::Document& model, const Field& field,
                                     const data::DataValue& found) {
  if (const auto* check = std::get_if<data::DataValue::Check>(&found.value)) {
    if (check->on == !field.values.empty()) return std::nullopt;
    return value::Check{check->on};
  }
  if (const auto* choice = std::get_if<data::DataValue::Choice>(&found.value)) {
    if (!choice->option) {
      if (field.values.empty()) return std::nullopt;
      return value::Radio{};
    }
    // The data names an option; the field holds the state of the widget
    // that option turns on.
    std::string state = radio_state(model, field, *choice->option);
    if (!field.values.empty() && field.values.front() == state) return std::nullopt;
    return value::Radio{std::move(state)};
  }
  const std::string& text = std::get<data::DataValue::Text>(found.value).text;
  if (field.kind == FieldKind::Combo || field.kind == FieldKind::List) {
    if ((field.flags & vexa::forms::flag::MultiSelect) != 0) {
      std::vector<std::string> items = selection_lines(text, field.options);
      if (items == field.values) return std::nullopt;
      return value::Choice{std::move(items)};
    }
    std::string item = choice_export_value(field.options, cos::trim_white_space(text));
    if (field.values.size() == 1 && field.values.front() == item) return std::nullopt;
    return value::Choice{{std::move(item)}};
  }
  if (joined_equals(field.values, text)) return std::nullopt;
  return value::Text{text};
}

std::vector<std::string> copy_data_values(cos::Document& model) {
  const vexa::forms::Form form = vexa::forms::read_form(model);
  if (form.fields.empty()) return {};
  // The first field of each name is the one compared; the write reaches
  // every field of that name.
  std::unordered_map<std::string_view, const Field*> first_of;
  first_of.reserve(form.fields.size());
  for (const Field& field : form.fields) first_of.try_emplace(field.name, &field);

  const std::vector<FieldValueRecord> records = field_values(form);
  const std::vector<data::BoundValue> bound = data::apply_to_form(model, nullptr, records);
  std::vector<Update> updates;
  // Fields sharing a name each find the same data; the name is written once.
  std::unordered_set<std::string_view> seen;
  for (const data::BoundValue& found : bound) {
    const auto field = first_of.find(found.name);
    if (field == first_of.end() || !seen.insert(field->first).second) continue;
    if (auto update = update_for(model, *field->second, found.value))
      updates.emplace_back(found.name, std::move(*update));
  }
  if (updates.empty()) return {};

  // A write that fails as a whole leaves the fields as they were. Fields
  // the form marks read-only show the data's value too; their flag stays.
  cos::Document copy = model;
  auto written = vexa::forms::import_values(copy, updates, vexa::forms::ReadOnlyFields::Fill);
  if (!written) return {};
  std::vector<std::string> names;
  for (std::size_t i = 0; i < written->size() && i < updates.size(); ++i) {
    if ((*written)[i]) names.push_back(std::move(updates[i].first));
  }
  model = std::move(copy);
  return names;
}

// Lays a scripted form out again from its changed data, calculates it after
// an import and closes the batch; the laid-out copy replaces the model only
// when every step succeeded. The notice of a step that failed, if any.
std::optional<std::string> lay_out_again(cos::Document& model, scripts::ScriptContext& context,
                                         const std::shared_ptr<const xfa::Template>& scripted_template,
                                         bool after_import) {
  const std::optional<cos::ObjectId> writer_before = context.writer_state;
  std::optional<std::string> notice;
  try {
    scripts::ScriptBatch batch = scripts::open_batch(
        model, scripted_template, context, std::uint64_t{kImportLayoutMsPerSecond} * context.seconds);
    std::expected<void, std::string> step = scripts::relayout_after_scripts(batch);
    if (step && after_import) step = scripts::run_calculations(batch);
    if (step) {
      auto finished = scripts::finish_scripts(std::move(batch));
      if (finished) {
        model = std::move(batch.document);
      } else {
        notice = std::move(finished.error());
      }
    } else {
      notice = std::move(step.error());
    }
  } catch (...) {
    notice = msg::layout_crashed(current_fault_text());
  }
  // The copy the batch wrote into is gone, and with it the datasets object
  // the writer carried.
  if (notice) context.writer_state = writer_before;
  return notice;
}

}  // namespace

std::vector<std::string> apply_data_values(cos::Document& model) {
  try {
    return copy_data_values(model);
  } catch (...) {
    // An unexpected failure of the binding or the writer: the fields stay
    // as they were (the write works on a copy).
    return {};
  }
}

namespace {

// The value that empties a field of its kind; none for a push button or a
// signature, which an import leaves alone.
std::optional<FieldValue> empty_value(FieldKind kind) {
  switch (kind) {
    case FieldKind::Text:
      return value::Text{};
    case FieldKind::CheckBox:
      return value::Check{false};
    case FieldKind::Radio:
      return value::Radio{};
    case FieldKind::Combo:
    case FieldKind::List:
      return value::Choice{};
    case FieldKind::PushButton:
    case FieldKind::Signature:
      break;
  }
  return std::nullopt;
}

// After data replaced a form's data, the fields it no longer fills hold
// nothing either: each filled field whose name no data value binds is
// emptied, in form order; one that cannot be emptied is named in a notice.
void empty_fields_without_data(cos::Document& model, scripts::ScriptContext& context) {
  const vexa::forms::Form form = vexa::forms::read_form(model);
  const std::vector<data::BoundValue> bound = data::apply_to_form(model, nullptr, field_values(form));
  std::unordered_set<std::string> named;
  for (const data::BoundValue& found : bound) named.insert(found.name);
  std::vector<Update> empties;
  // A name is emptied once: the write reaches every field of that name.
  std::unordered_set<std::string_view> listed;
  for (const Field& field : form.fields) {
    if (field.values.empty() || named.contains(field.name) || !listed.insert(field.name).second) continue;
    if (std::optional<FieldValue> empty = empty_value(field.kind)) empties.emplace_back(field.name, std::move(*empty));
  }
  if (empties.empty()) return;
  // The form is read once and recalculated once for all of them.
  vexa::forms::NoScripts host;
  const auto emptied = vexa::forms::set_each_field_value(model, empties, host, &form);
  if (!emptied) {
    context.change.notices.push_back(fmt::format("the fields the data no longer fills were not all emptied ({})",
                                                 emptied.error().fmt()));
    return;
  }
  for (const auto& [name, error] : *emptied)
    context.change.notices.push_back(fmt::format("{}: not emptied by the import: {}", name, error.fmt()));
}

}  // namespace

void apply_imported_data(cos::Document& model, scripts::ScriptContext& context,
                         const std::shared_ptr<const xfa::Template>& scripted_template, bool after_import) {
  if (scripted_template) {
    if (auto notice = lay_out_again(model, context, scripted_template, after_import))
      context.change.notices.push_back(std::move(*notice));
  }
  const std::vector<std::string> written = apply_data_values(model);
  if (!written.empty()) context.change.console.push_back(msg::values_taken(written.size()));
  if (after_import && !scripted_template) {
    try {
      empty_fields_without_data(model, context);
    } catch (...) {
      // The fields emptied before the fault stay empty.
      context.change.notices.push_back(
          fmt::format("the fields the data no longer fills were not all emptied ({})", current_fault_text()));
    }
  }
}

std::string choice_export_value(std::span<const vexa::forms::FieldOption> options, std::string_view text) {
  for (const vexa::forms::FieldOption& option : options) {
    if (option.value == text || option.label == text) return option.value;
  }
  return std::string(text);
}

std::optional<std::string_view> picture_mime_type(std::string_view bytes) {
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  switch (xfa::image_kind(data)) {
    case xfa::ImageKind::Jpeg:
      return "image/jpeg";
    case xfa::ImageKind::Png:
      return "image/png";
    case xfa::ImageKind::Gif:
      return "image/gif";
    case xfa::ImageKind::Bmp:
      return "image/bmp";
    case xfa::ImageKind::Tiff:
      return "image/tiff";
    case xfa::ImageKind::Unknown:
      break;
  }
  return std::nullopt;
}

namespace {

const Field* field_named(const vexa::forms::Form& form, std::string_view name) {
  for (const Field& field : form.fields) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

bool has_xfa_packets(const cos::Document& model) {
  // A form whose packets cannot be read is treated as one without XFA.
  auto packets = xfa::collect_packets(model);
  return packets && packets->has_value();
}

}  // namespace

std::expected<std::optional<std::string_view>, Error> xfa_picture_type(const cos::Document& model,
                                                                       std::string_view name,
                                                                       std::string_view bytes) {
  if (!has_xfa_packets(model) || field_named(vexa::forms::read_form(model), name) == nullptr)
    return std::optional<std::string_view>();
  const std::optional<std::string_view> type = picture_mime_type(bytes);
  if (!type) return std::unexpected(Error::failed(msg::picture_kind_refused(name)));
  return type;
}

std::expected<void, Error> keep_picture_in_data(cos::Document& model, std::string_view name,
                                                std::string_view content_type, cos::BytesView bytes,
                                                EditContext& context) {
  const vexa::forms::Form form = vexa::forms::read_form(model);
  const Field* field = field_named(form, name);
  if (field == nullptr) return std::unexpected(Error::write_failed(msg::picture_not_written(name)));
  const std::string som = field_som(model, field->object.id()).value_or(std::string(name));
  // The data path leaves out the areas the template path passes through;
  // without a template the path's segments are the data path.
  std::shared_ptr<const xfa::Template> form_template = context.xfa_form;
  if (!form_template) {
    if (auto read = xfa::read_template(model))
      form_template = std::make_shared<const xfa::Template>(std::move(*read));
  }
  const xfa::som::Path path =
      form_template ? xfa::som::data_path(form_template->root, som) : xfa::som::split_path(som);
  auto stored = data::set_picture(model, path, content_type, bytes, context.xfa_writer_state);
  if (!stored) return std::unexpected(Error::write_failed(stored.error().fmt()));
  if (!stored->written) return std::unexpected(Error::write_failed(msg::picture_not_written(name)));
  context.xfa_writer_state = stored->datasets_object;
  for (std::string& notice : stored->notices) context.form_effects.notices.push_back(std::move(notice));
  scripts::ScriptContext scripts_context = scripts::script_context(context);
  apply_imported_data(model, scripts_context, context.xfa_form, false);
  scripts::return_context(context, std::move(scripts_context));
  return {};
}

}  // namespace forms
}  // namespace vexa::engine
