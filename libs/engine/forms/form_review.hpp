// Review services over a document's form: the analysis of its calculation
// order, and small read-only lookups of one field: the text that its box
// cannot show whole, and the XFA path of a value the form model changed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "engine/session.hpp"
#include "forms/appearance/text_field.hpp"
#include "forms/fill/calc_order.hpp"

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
std::optional<FitProblem> text_overflow(const OpenDocument& document, std::string_view name);
// text_overflow of each name, in order, over one read of the form: the
// fields are found by name, so a fill of every field checks them all in
// time linear in the form.
std::vector<std::optional<FitProblem>> text_overflows(const OpenDocument& document,
                                                      std::span<const std::string> names);

// The /SVSom path of a field whose value in the form model is no longer the
// /V text string its dictionary stores (a missing or unreadable /V counts
// as empty, a field without values as the empty text); none when the two
// agree, the field object is no dictionary or it holds no /SVSom string.
std::optional<std::string> field_som(const cos::Document& document, const vexa::forms::Field& field);

}  // namespace vexa::engine::forms
