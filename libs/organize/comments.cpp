// Comment subtypes and the pairing of pop-ups with their parents.
#include "organize/comments.hpp"

#include <algorithm>

#include "organize/catalog.hpp"

namespace vexa::organize::comments {

// Filters a page's annotation list step by step. Both sequences advance a position in the caller's
// list, so next() resumes after the previous match, and entries that don't fit are skipped without
// ending the walk. AnnotationKinds admits what this function accepts, while PopupPairs looks for
// Popup.
bool is_comment_subtype(std::string_view name) {
  return std::find(kCommentSubtypes.begin(), kCommentSubtypes.end(), name) != kCommentSubtypes.end();
}

std::optional<Comment> AnnotationKinds::next() {
  while (position_ < annotations_.size()) {
    const cos::Object& value = annotations_[position_++];
    const cos::ObjectPtr resolved = document_->resolve(value);
    const cos::Dictionary* dict = dictionary_of(*resolved);
    if (dict == nullptr) continue;
    const cos::Object* subtype = dict->get("Subtype");
    if (subtype == nullptr) continue;
    // The resolved value owns the name's bytes, so it is kept while they are read.
    const cos::ObjectPtr subtype_value = document_->resolve(*subtype);
    const auto name = subtype_value->as_name();
    // The dictionary is copied because `resolved` is released on return; `value` keeps the list's
    // own form, reference or direct.
    if (name && is_comment_subtype(*name)) return Comment{*dict, value};
  }
  return std::nullopt;
}

std::optional<std::pair<cos::ObjectId, cos::ObjectId>> PopupPairs::next() {
  while (position_ < annotations_.size()) {
    const auto id = annotations_[position_++].as_reference();
    if (!id) continue;
    const cos::ObjectPtr object = document_->get_object(id->number, id->generation);
    const cos::Dictionary* dict = dictionary_of(*object);
    if (dict == nullptr) continue;
    const cos::Object* subtype = dict->get("Subtype");
    if (subtype == nullptr || !subtype->is_name("Popup")) continue;
    // A pop-up without a /Parent reference falls through to the next annotation.
    if (const auto parent = dict->get_reference("Parent")) return std::pair{*id, *parent};
  }
  return std::nullopt;
}

}  // namespace vexa::organize::comments
