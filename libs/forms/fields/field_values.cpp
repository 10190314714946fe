#include "forms/fields/field_values.hpp"

#include "forms/fields/name_text.hpp"
#include "forms/fields/object_access.hpp"

namespace vexa::forms {
namespace {

bool is_button(FieldKind kind) { return kind == FieldKind::CheckBox || kind == FieldKind::Radio; }

// Whether /Opt gives one export value per widget.
bool exports_per_widget(const Field& field) {
  return is_button(field.kind) && field.options.size() == field.widgets.size();
}

}  // namespace

std::vector<std::string> Field::value_texts() const {
  if (!is_button(kind)) return values;
  std::vector<std::string> texts;
  texts.reserve(values.size());
  const bool exported = exports_per_widget(*this);
  for (const std::string& value : values) {
    std::string text = value;
    if (exported) {
      for (std::size_t j = 0; j < widgets.size(); ++j) {
        if (widgets[j].on_state == value) {
          text = options[j].value;
          break;
        }
      }
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

std::optional<std::string_view> Field::state_for_value(std::string_view value) const {
  // With one export value per widget the value names an option first: the
  // state names are often the option indices ("0", "1", ...), so an export
  // value "1" may equal the state of another widget than its own.
  if (exports_per_widget(*this)) {
    for (std::size_t j = 0; j < widgets.size(); ++j) {
      if (widgets[j].on_state && options[j].value == value) return std::string_view(*widgets[j].on_state);
    }
  }
  for (const Widget& w : widgets) {
    if (w.on_state && *w.on_state == value) return std::string_view(*w.on_state);
  }
  return std::nullopt;
}

std::vector<std::string> values_under_name(std::span<const Field> fields, std::string_view name) {
  std::vector<std::string> out;
  for (const Field& f : fields) {
    const bool under = f.name == name || (f.name.size() > name.size() && f.name.starts_with(name) &&
                                          f.name[name.size()] == '.');
    if (under && !f.values.empty()) out.push_back(f.values.front());
  }
  return out;
}

bool has_stream_value(const cos::Document& document, const Field& field, std::string_view key, bool skip) {
  if (skip) return false;
  ObjRef current = field.object;
  for (std::size_t examined = 1; examined <= kMaxValueAncestors; ++examined) {
    const cos::ObjectPtr object = detail::object_at(document, current);
    const cos::Dictionary* dict = detail::dict_of(object);
    if (!dict) return false;
    if (const cos::Object* value = dict->get(key)) {
      const cos::ObjectPtr resolved = document.resolve(*value);
      const cos::Stream* stream = resolved->as_stream();
      return stream && !stream->data.empty();
    }
    const std::optional<cos::ObjectId> parent = dict->get_reference("Parent");
    if (!parent) return false;
    current = ObjRef::of(*parent);
  }
  return false;
}

bool default_state_orphaned(const cos::Document& document, const cos::Dictionary& field,
                            std::span<const Widget> widgets, std::size_t k, std::string_view state) {
  const cos::Object* dv = field.get("DV");
  if (!dv) return false;
  const cos::ObjectPtr resolved = document.resolve(*dv);
  const std::optional<std::string_view> name = resolved->as_name();
  if (!name || encode_name(*name) != state) return false;
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    if (i != k && widgets[i].on_state == state) return false;
  }
  return true;
}

}  // namespace vexa::forms
