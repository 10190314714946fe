// The JSON the form tools answer for fields: one field's object, the
// calculation as the tools write it, and the names of a document's fields
// in tab order. They only read.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <span>

#include "cos/document.hpp"
#include "forms/fill/calc_order.hpp"
#include "forms/fields/field_names.hpp"
#include "forms/fields/model.hpp"
#include "render/document.hpp"

namespace vexa::automation::forms {

// What a field's object is built from besides the field: the document's
// pages, its object model (absent for a document that cannot be edited),
// the form the field was read with and the positions of its fields by name
// (built once for all the fields a call describes).
struct FieldContext {
  std::span<const render::PageInfo> pages;
  const cos::Document* model = nullptr;
  const vexa::forms::Form* form = nullptr;
  const vexa::forms::NamePositions* names = nullptr;
};

// "text", "checkbox", "radio", "button", "combo", "list", "signature".
std::string_view field_type_word(vexa::forms::FieldKind kind);

// The object of one field: name, type, value, page, rect (tool
// coordinates), rotation, read_only, required, and the keys of its kind.
nlohmann::json field_json(const FieldContext& context, const vexa::forms::Field& field);

// {"op": "sum", "fields": [...]}, {"notation": ...} or {"script": ...};
// none when the field calculates nothing.
std::optional<nlohmann::json> field_scripts_json(const vexa::forms::Field& field);

// One object per calculated field of the report, in calculation order:
// name, formula (null when the field is not found again by its object),
// reads, listed and issues.
nlohmann::json calculation_order_json(const vexa::forms::calc_order::Report& report,
                                      const vexa::forms::Form& form);

// The field names in widget tab order (ties by name), adjacent repeats
// dropped; widgets on no page are left out.
nlohmann::json tab_order_names(const vexa::forms::Form& form);

}  // namespace vexa::automation::forms
