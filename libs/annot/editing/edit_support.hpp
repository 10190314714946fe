// What the comment edits share in their own sources: loading an annotation
// object to change its dictionary, storing it back, and running an edit so
// that a failure leaves the document exactly as it was.
#pragma once

#include <expected>
#include <utility>

#include "annot/error.hpp"
#include "annot/numbers.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::annot::edit_support {

// Runs `edit` and, when it fails, puts the document back as it was before:
// objects it stored, replaced or added are all undone. Copying a document
// shares its source bytes, so the copy costs the table of changed objects.
template <class Edit>
auto transaction(cos::Document& document, Edit&& edit) -> decltype(edit()) {
  cos::Document before = document;
  auto result = std::forward<Edit>(edit)();
  if (!result) document = std::move(before);
  return result;
}

// The dictionary of a loaded annotation object (a stream's dictionary for a
// stream); the object must be one of the two.
inline cos::Dictionary& dict_of(cos::Object& object) {
  if (cos::Stream* stream = object.as_stream()) return stream->dict;
  return *object.as_dictionary();
}

// A copy of the object to change, or the object layer's not-a-dictionary
// error when it is neither a dictionary nor a stream.
inline std::expected<cos::Object, Error> load_object_dict(const cos::Document& document, cos::ObjectId id) {
  const cos::ObjectPtr stored = document.get_object(id.number, id.generation);
  if (!stored || (!stored->as_dictionary() && !stored->as_stream())) {
    return std::unexpected(Error::cos(cos::Error::not_dictionary(id)));
  }
  return clone_object(*stored);
}

// Stores the object back under its id.
inline std::expected<void, Error> store_object(cos::Document& document, cos::ObjectId id,
                                               cos::Object object) {
  if (auto replaced = document.replace_object(id.number, id.generation, std::move(object)); !replaced) {
    return std::unexpected(Error::cos(replaced.error()));
  }
  return {};
}

}  // namespace vexa::annot::edit_support
