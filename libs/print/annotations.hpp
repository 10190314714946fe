// Which annotations print: by their own flags and kind, and by the request's
// choice of comments and form fields.
#pragma once

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "print/settings.hpp"

namespace vexa::print {

// Whether the annotation dictionary prints under the choice.
bool annotation_prints(const cos::Document& document, const cos::Dictionary& annotation, CommentsForms choice);

// Leaves on every page only the annotations that print under the choice;
// with FormFieldsOnly the pages lose their content too.
void printable_annotations(cos::Document& document, CommentsForms choice);

}  // namespace vexa::print
