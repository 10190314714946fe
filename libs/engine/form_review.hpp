// Review services over a document's form: the analysis of its calculation
// order.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/session.hpp"
#include "forms/appearance/text_field.hpp"
#include "forms/calc_order.hpp"

namespace vexa::engine::review {

// The calculation order of the document's form with its issues; an empty
// report for a document without an object model.
vexa::forms::calc_order::Report calculation_order(const OpenDocument& document);

}  // namespace vexa::engine::review

namespace vexa::engine::forms {

// A text field whose value its widget's box cannot show whole: the widget's
// page (none when it is on no page) and why.
struct FitProblem {
  std::optional<std::uint64_t> page;
  vexa::forms::appearance::FitError error;
};

// The first widget of the first field of this name that cannot show the
// field's value; none without an object model, without such a field, or
// for a field other than a text field.
std::optional<FitProblem> field_fit_problem(const OpenDocument& document, std::string_view name);

}  // namespace vexa::engine::forms
