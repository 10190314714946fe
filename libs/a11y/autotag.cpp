// Automatic tagging of text-only documents and of form widgets.
#include "a11y/tags.hpp"

namespace vexa::a11y {

TagResult<AutotagOutcome> autotag(cos::Document&) {
  return std::unexpected(TagEditError(TagEditError::Kind::Other, "automatic tagging is not available"));
}
TagResult<void> tag_form_fields(cos::Document&) {
  return std::unexpected(TagEditError(TagEditError::Kind::Other, "form field tagging is not available"));
}

}  // namespace vexa::a11y
