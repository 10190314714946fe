#include "forms/fields/widget_values.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "forms/appearance/font.hpp"
#include "forms/fill/fill.hpp"
#include "forms/fields/object_access.hpp"
#include "forms/fields/read.hpp"
#include "forms/fill/refresh.hpp"
#include "forms/fill/script_host.hpp"
#include "forms/writers.hpp"

namespace vexa::forms {

namespace {

// Stores the value as the object's own /V unless it holds an equal one
// already.
std::expected<void, FormError> store_value(cos::Document& document, ObjRef target, const cos::Object& value) {
  const cos::ObjectPtr object = detail::object_at(document, target);
  const cos::Dictionary* dict = detail::dict_of(object);
  if (dict) {
    if (const cos::Object* held = dict->get("V"); held && *held == value) return {};
  }
  const WriteResult stored = edit_dictionary(document, target.num, target.generation,
                                             [&](cos::Dictionary& d) { dict_set(d, "V", value); });
  if (!stored) return std::unexpected(FormError::object(stored.error()));
  return {};
}

// Whether a widget's drawing may not show the value: it has no normal
// appearance, or it held a value of its own other than the field's. A
// widget that held no value of its own and has an appearance shows the
// field's value as the file's author drew it, and keeps that drawing.
bool needs_drawing(const cos::Document& document, ObjRef widget, const cos::Object& value) {
  const cos::ObjectPtr object = detail::object_at(document, widget);
  const cos::Dictionary* dict = detail::dict_of(object);
  if (dict == nullptr) return false;
  if (const cos::Object* held = dict->get("V"); held && !(*held == value)) return true;
  const cos::Object* ap = dict->get("AP");
  const cos::ObjectPtr resolved = ap ? document.resolve(*ap) : nullptr;
  const cos::Dictionary* appearances = resolved ? resolved->as_dictionary() : nullptr;
  return appearances == nullptr || appearances->get("N") == nullptr;
}

bool shows_value_text(FieldKind kind) {
  return kind == FieldKind::Text || kind == FieldKind::Combo || kind == FieldKind::List;
}

}  // namespace

std::expected<void, FormError> set_widget_values(cos::Document& document) {
  if (!has_acroform(document)) return {};
  const Form form = read_form(document);
  NoScripts host;
  appearance::LoadedFonts fonts;
  for (const Field& field : form.fields) {
    if (field.kind == FieldKind::PushButton || field.kind == FieldKind::Signature) continue;
    const std::optional<cos::Object> value = inherited_entry(document, field.object, "V");
    if (!value) continue;
    const bool redraw = std::ranges::any_of(
        field.widgets, [&](const Widget& widget) { return needs_drawing(document, widget.object, *value); });
    auto wrote = store_value(document, field.object, *value);
    if (!wrote) return std::unexpected(wrote.error());
    for (const Widget& widget : field.widgets) {
      if (widget.object == field.object) continue;
      auto on_widget = store_value(document, widget.object, *value);
      if (!on_widget) return std::unexpected(on_widget.error());
    }
    // Check boxes and radio buttons show their state through /AS, which
    // the value does not change; text and choice widgets are drawn again.
    if (redraw && shows_value_text(field.kind) && !field.values.empty()) {
      if (auto drawn = refresh_field_appearance(document, field, field.values, host, &fonts); !drawn) {
        return std::unexpected(drawn.error());
      }
    }
  }
  return {};
}

}  // namespace vexa::forms
