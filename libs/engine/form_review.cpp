/*
 * Runs two checks on a document's form: the order of its calculations, and whether a named text
 * field's value fits its widgets.
 */
#include "engine/form_review.hpp"

namespace vexa::engine::review {

vexa::forms::calc_order::Report calculation_order(const OpenDocument& document) {
  if (!document.object_model) return {};
  return vexa::forms::calc_order::analyse(*document.object_model, document.form()->fields);
}

}  // namespace vexa::engine::review

namespace vexa::engine::forms {

std::optional<FitProblem> field_fit_problem(const OpenDocument& document, std::string_view name) {
  if (!document.object_model) return std::nullopt;
  const std::shared_ptr<const vexa::forms::Form> form = document.form();
  for (const vexa::forms::Field& field : form->fields) {
    // The first field of this name settles the answer; a later one with the same name is not
    // looked at, even when the first is no text field.
    if (field.name != name) continue;
    if (field.kind != vexa::forms::FieldKind::Text) return std::nullopt;
    for (const vexa::forms::Widget& widget : field.widgets) {
      if (auto error = vexa::forms::appearance::text_field_fit(*document.object_model, field, widget)) {
        return FitProblem{widget.page, *error};
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vexa::engine::forms
