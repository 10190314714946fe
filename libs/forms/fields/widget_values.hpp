// Bringing every field's value onto the objects that show it: the value a
// field holds or inherits is written onto the terminal field object and
// onto each of its widgets that is an object of its own, and the widgets
// whose drawing may not show the value (none, one made for another value,
// or one whose strings read as another text than a plain text field's
// value) are drawn again from it, without running any script; a drawing
// the file's author made for the field's value is kept. Used before a
// document is rewritten as a whole, so that a reader that looks for the
// value on the widget finds the same one.
#pragma once

#include <expected>

#include "cos/document.hpp"
#include "forms/fields/model.hpp"

namespace vexa::forms {

// Push buttons and signature fields carry no value to copy and are left
// alone, as are fields without a value. A document without a form is
// unchanged. The first failure to store ends the call.
std::expected<void, FormError> set_widget_values(cos::Document& document);

}  // namespace vexa::forms
