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

  // The objects that `model` still holds as they were read (those changed
  // since are let go); null when its state cannot be compared with theirs
  // (a model read again).
  const vexa::forms::KnownObjects* still_held(const cos::Document& model) {
    const auto changed = model.changed_since(at);
    if (!changed) return nullptr;
    objects.forget(*changed);
    return &objects;
  }
};

}  // namespace vexa::engine
