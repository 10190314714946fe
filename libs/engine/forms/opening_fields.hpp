// The field objects the opening read to count the fields its form's list
// omits, kept with the open document for the form view's first read.
#pragma once

#include "cos/document.hpp"
#include "forms/fields/read.hpp"

namespace vexa::engine {

struct OpeningFields {
  // The model's state the objects are of.
  cos::Snapshot at;
  vexa::forms::KnownObjects objects;
};

}  // namespace vexa::engine
