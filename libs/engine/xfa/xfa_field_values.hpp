// The AcroForm fields of a laid-out XFA form as its XFA side sees them:
// every field with its present value in the shape the data binding reads
// and writes, and the date text a field's XFA date picture makes of a
// value typed in another of its patterns.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "forms/fields/model.hpp"
#include "xfa/data/values/binding.hpp"
#include "xfa/model/template.hpp"

namespace vexa::engine::forms {

// One field with its present value: name, kind (text, check, radio, or
// none for push buttons and signatures), whether a check box is on, the
// value text (a text kind's values joined with "\n", a radio group's
// first value) and the field's object.
using FieldValueRecord = xfa::data::FieldSlot;

// The form's fields in form order, each as a record; a document without a
// form gives none.
std::vector<FieldValueRecord> field_values(const cos::Document& model);
// The same for a form already read.
std::vector<FieldValueRecord> field_values(const vexa::forms::Form& form);

// The text the XFA date picture of the field named `name` makes of a text
// value typed in another of its patterns; none for other values, a field
// without a SOM path, a form whose template does not read, or a value the
// field's date patterns do not rewrite. `scripted_template` is the
// template the edit holds; without one the document's is read.
std::optional<std::string> xfa_date_text(const cos::Document& model, const xfa::Template* scripted_template,
                                         std::string_view name, const vexa::forms::FieldValue& value);

// xfa_date_text of each (field name, value) of a fill of several fields, in
// their order, with one reading of the form's SOM paths and template.
std::vector<std::optional<std::string>> xfa_date_texts(
    const cos::Document& model, const xfa::Template* scripted_template,
    std::span<const std::pair<std::string, vexa::forms::FieldValue>> entries);

}  // namespace vexa::engine::forms
