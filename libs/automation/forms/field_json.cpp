/*
 * Turns the form model into the JSON that the form tools answer, without changing the form or the
 * document. field_json is the centre: it starts with keys that do not depend on the kind of field,
 * adds optional ones where the field has them, then those of its kind, and relies on the small
 * helpers above it for values, formats and export values. field_scripts_json gives a calculation
 * one shape, used in a field's object and as the formula in calculation_order_json. The value of a
 * password field is held back in two places, value_json and the display text, and both are needed
 * to keep it out of the answer.
 */
#include "automation/forms/field_json.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "automation/coordinates.hpp"
#include "automation/json_values.hpp"
#include "forms/af/date_names.hpp"
#include "forms/af/formats.hpp"
#include "forms/appearance/buttons.hpp"
#include "forms/author/redraw.hpp"

namespace vexa::automation::forms {

namespace fm = vexa::forms;
using nlohmann::json;

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// an operation is added. The return after it covers a value outside the enumeration.
std::string_view op_word(fm::af::CalcOp op) {
  switch (op) {
    case fm::af::CalcOp::Sum: return "sum";
    case fm::af::CalcOp::Product: return "product";
    case fm::af::CalcOp::Average: return "average";
    case fm::af::CalcOp::Min: return "min";
    case fm::af::CalcOp::Max: return "max";
  }
  return "sum";
}

// The export value a widget stands for: the /Opt entry at its index when
// /Opt has one entry per widget, else its on-state name.
std::optional<std::string> widget_export(const fm::Field& field, std::size_t index) {
  // `index` is not checked and must be below the number of widgets; the callers loop over the
  // widgets.
  const fm::Widget& widget = field.widgets[index];
  // Tested before /Opt, so a widget without an on-state exports nothing even when /Opt has an
  // entry at its index.
  if (!widget.on_state) return std::nullopt;
  // With 3 widgets and 3 options, widget 1 gives options[1].value; with 3 widgets and 2 options
  // the pairing is unknown and the on-state name is given.
  if (!field.options.empty() && field.options.size() == field.widgets.size()) return field.options[index].value;
  return widget.on_state;
}

// The JSON type follows the kind: a bool for a check box, an array for a multi-select list, and a
// string or null otherwise.
json value_json(const fm::Field& field) {
  // A password field's value is never answered.
  if (field.is_password()) return nullptr;
  switch (field.kind) {
    case fm::FieldKind::CheckBox:
      // A check box counts as checked when it has a stored value; the text of that value is not
      // compared with the on-states.
      return !field.values.empty();
    case fm::FieldKind::Radio: {
      if (field.values.empty()) return nullptr;
      const std::string& chosen = field.values.front();
      // The stored choice is an on-state name, so its widget is looked for and the /Opt entry at
      // the same index is answered. With on-states "0", "1" and options "Yes", "No", a stored "1"
      // gives "No". The first widget wins when two share an on-state.
      if (!field.options.empty() && field.options.size() == field.widgets.size()) {
        for (std::size_t i = 0; i < field.widgets.size(); ++i) {
          if (field.widgets[i].on_state == chosen) return field.options[i].value;
        }
      }
      // Without paired options, or when no widget has this on-state, the stored name is answered
      // as it is.
      return chosen;
    }
    case fm::FieldKind::List:
      // An array even for no item or one, so its length tells how many are chosen; a single-select
      // list falls through to the first value.
      if (field.flags & fm::flag::MultiSelect) return field.values;
      [[fallthrough]];
    default:
      if (field.values.empty()) return nullptr;
      return field.values.front();
  }
}

// std::visit needs an overload for each alternative of FormatSpec, so a new format does not
// compile until it has its JSON here.
json format_json(const fm::af::FormatSpec& format) {
  struct Show {
    json operator()(const fm::af::format::None&) const { return nullptr; }
    json operator()(const fm::af::format::Number& f) const {
      return json{{"type", "number"}, {"decimals", f.decimals}, {"currency", f.currency}};
    }
    json operator()(const fm::af::format::Percent& f) const {
      return json{{"type", "percent"}, {"decimals", f.decimals}};
    }
    json operator()(const fm::af::format::Date& f) const { return json{{"type", "date"}, {"pattern", f.picture}}; }
    json operator()(const fm::af::format::Time& f) const { return json{{"type", "time"}, {"pattern", f.picture}}; }
    json operator()(const fm::af::format::Special& f) const {
      static constexpr std::string_view kinds[] = {"zip", "zip4", "phone", "ssn"};
      // The index is capped at the last entry so that it cannot read past the array: 1 gives
      // "zip4", 7 gives "ssn".
      return json{{"type", kinds[std::min<std::size_t>(f.index, 3)]}};
    }
    json operator()(const fm::af::format::Mask& f) const { return json{{"type", "mask"}, {"mask", f.mask}}; }
  };
  return std::visit(Show{}, format);
}

// JSON has no infinity or NaN, so an absent bound and a non-finite one both become null, meaning
// open on that side.
json bound_json(const std::optional<double>& bound) {
  if (!bound || !std::isfinite(*bound)) return nullptr;
  return *bound;
}

}  // namespace

std::string_view field_type_word(fm::FieldKind kind) {
  switch (kind) {
    case fm::FieldKind::Text: return "text";
    case fm::FieldKind::CheckBox: return "checkbox";
    case fm::FieldKind::Radio: return "radio";
    case fm::FieldKind::PushButton: return "button";
    case fm::FieldKind::Combo: return "combo";
    case fm::FieldKind::List: return "list";
    case fm::FieldKind::Signature: return "signature";
  }
  return "text";
}

// The parsed forms are tried before the raw script, so a calculation known as a simple one or a
// notation is answered that way even when scripts.calculate is set too.
std::optional<json> field_scripts_json(const fm::Field& field) {
  if (const auto* simple = std::get_if<fm::af::calc::Simple>(&field.calculate)) {
    return json{{"op", op_word(simple->op)}, {"fields", simple->fields}};
  }
  if (const auto* notation = std::get_if<fm::af::calc::Notation>(&field.calculate)) {
    return json{{"notation", notation->text}};
  }
  if (field.scripts.calculate) return json{{"script", *field.scripts.calculate}};
  return std::nullopt;
}

json field_json(const FieldContext& context, const fm::Field& field) {
  // The first widget stands for the field's place. A field without widgets keeps null for page and
  // rect, and 0 for rotation.
  const fm::Widget* first = field.widgets.empty() ? nullptr : &field.widgets.front();
  json out{
      {"name", field.name},
      {"type", field_type_word(field.kind)},
      {"value", value_json(field)},
      {"page", nullptr},
      {"rect", nullptr},
      {"rotation", first ? first->rotation : 0},
      {"read_only", (field.flags & fm::flag::ReadOnly) != 0},
      {"required", (field.flags & fm::flag::Required) != 0},
  };
  if (first && first->page) {
    // The model counts pages from 0 and the answer from 1.
    out["page"] = *first->page + 1;
    // A page index past the list still gives a page number, but rect stays null because the
    // conversion needs that page's geometry.
    if (*first->page < context.pages.size()) {
      const coords::RectF32 user{static_cast<float>(first->rect[0]), static_cast<float>(first->rect[1]),
                                 static_cast<float>(first->rect[2]), static_cast<float>(first->rect[3])};
      out["rect"] = automation::json::rect_f64(coords::rect_to_display(context.pages[*first->page], user));
    }
  }

  if (field.tooltip) out["tooltip"] = *field.tooltip;
  if (context.model && context.form && context.names) {
    // The style of the first field of this name.
    if (const auto same = context.names->find(field.name); same != context.names->end()) {
      // Positions index form->fields, so `names` must have been built from this same form. This
      // `first` is a field and hides the widget pointer of that name inside the block.
      const fm::Field& first = context.form->fields[same->second.front()];
      if (first.kind == fm::FieldKind::CheckBox || first.kind == fm::FieldKind::Radio) {
        out["check_style"] = fm::appearance::check_style_name(fm::field_check_style(*context.model, first));
      }
    }
  }
  if (!std::holds_alternative<fm::af::format::None>(field.format)) {
    out["format"] = format_json(field.format);
    // Null when there is no value, or when the format cannot read it.
    std::optional<std::string> shown;
    // The formatted text would tell a password field's value, so display stays null for one.
    if (!field.values.empty() && !field.is_password())
      shown =
          fm::af::formatted_value(field.format, field.values.front(), fm::af::english_date_names());
    out["display"] = shown ? json(*shown) : json(nullptr);
  }
  if (field.validate) out["validate"] = json{{"min", bound_json(field.validate->min)}, {"max", bound_json(field.validate->max)}};
  if (auto calculate = field_scripts_json(field)) out["calculate"] = std::move(*calculate);
  if (!field.unsupported_scripts.empty()) out["unsupported_scripts"] = field.unsupported_scripts;

  const bool button_group = field.kind == fm::FieldKind::CheckBox || field.kind == fm::FieldKind::Radio;
  if (button_group) {
    // One entry per widget, null included, so that entry i belongs to widget i + 1.
    json exports = json::array();
    for (std::size_t i = 0; i < field.widgets.size(); ++i) {
      const std::optional<std::string> value = widget_export(field, i);
      exports.push_back(value ? json(*value) : json(nullptr));
    }
    out["export_values"] = std::move(exports);
  }
  switch (field.kind) {
    case fm::FieldKind::Text:
      out["multiline"] = (field.flags & fm::flag::Multiline) != 0;
      // Tells a hidden value (null) from an empty one.
      out["password"] = field.is_password();
      if (field.max_length) out["max_length"] = *field.max_length;
      break;
    case fm::FieldKind::Radio: {
      // Widgets without an on-state are skipped here, unlike in export_values, so positions in
      // `options` need not match the widgets.
      json options = json::array();
      for (std::size_t i = 0; i < field.widgets.size(); ++i) {
        if (auto value = widget_export(field, i)) options.push_back(*value);
      }
      out["options"] = std::move(options);
      break;
    }
    case fm::FieldKind::PushButton: {
      out["caption"] = first && first->caption ? *first->caption : std::string();
      json captions = json::array();
      for (std::size_t i = 0; i < field.widgets.size(); ++i) {
        // Widgets are numbered from 1, the numbering form_delete_field takes for `widget`.
        captions.push_back(json{{"widget", i + 1}, {"caption", field.widgets[i].caption.value_or("")}});
      }
      out["captions"] = std::move(captions);
      break;
    }
    case fm::FieldKind::Combo:
    case fm::FieldKind::List: {
      json options = json::array();
      for (const fm::FieldOption& option : field.options) {
        options.push_back(json{{"value", option.value}, {"label", option.label}});
      }
      out["options"] = std::move(options);
      out["multi_select"] = (field.flags & fm::flag::MultiSelect) != 0;
      out["editable"] = (field.flags & fm::flag::Edit) != 0;
      break;
    }
    default:
      break;
  }
  return out;
}

// Report entries identify fields by object, so the form is indexed by object once instead of being
// searched for each entry. The index points into form.fields and must not outlive the form.
json calculation_order_json(const fm::calc_order::Report& report, const fm::Form& form) {
  std::unordered_map<fm::ObjRef, const fm::Field*, fm::ObjRefHash> by_object;
  by_object.reserve(form.fields.size());
  // try_emplace keeps the first field when two have the same object.
  for (const fm::Field& field : form.fields) by_object.try_emplace(field.object, &field);
  struct Show {
    json operator()(const fm::calc_order::issue::MissingField& i) const {
      return json{{"issue", "missing_field"}, {"field", i.name}};
    }
    json operator()(const fm::calc_order::issue::RunsTooEarly& i) const {
      return json{{"issue", "runs_too_early"}, {"field", i.name}};
    }
    json operator()(const fm::calc_order::issue::Cycle& i) const {
      return json{{"issue", "cycle"}, {"fields", i.names}};
    }
    json operator()(const fm::calc_order::issue::NotInOrder&) const { return json{{"issue", "not_in_order"}}; }
    json operator()(const fm::calc_order::issue::BuiltNames&) const { return json{{"issue", "built_names"}}; }
  };
  json entries = json::array();
  for (const fm::calc_order::Entry& entry : report.entries) {
    json formula = nullptr;
    if (const auto found = by_object.find(entry.field); found != by_object.end()) {
      // The formula also stays null when the field is found but field_scripts_json has nothing to
      // give for it.
      if (auto written = field_scripts_json(*found->second)) formula = std::move(*written);
    }
    json issues = json::array();
    for (const fm::calc_order::Issue& issue : entry.issues) issues.push_back(std::visit(Show{}, issue));
    entries.push_back(json{{"name", entry.name},
                           {"formula", std::move(formula)},
                           {"reads", entry.reads},
                           {"listed", entry.listed},
                           {"issues", std::move(issues)}});
  }
  return entries;
}

// Sorts one entry per widget on a page, then drops neighbours of the same name. A at 1 and 2 with
// B at 3 gives A, B; A at 1 and 3 with B at 2 gives A, B, A.
json tab_order_names(const fm::Form& form) {
  // The names are pointed to, not copied, which holds because the form is not changed during the
  // call.
  std::vector<std::pair<std::uint64_t, const std::string*>> order;
  for (const fm::Field& field : form.fields) {
    for (const fm::Widget& widget : field.widgets) {
      if (widget.page) order.emplace_back(widget.tab_index, &field.name);
    }
  }
  std::ranges::sort(order, [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    // Compares the texts: comparing the pointers would order ties by memory address.
    return *a.second < *b.second;
  });
  json names = json::array();
  const std::string* last = nullptr;
  for (const auto& [index, name] : order) {
    if (last && *last == *name) continue;
    names.push_back(*name);
    last = name;
  }
  return names;
}

}  // namespace vexa::automation::forms
