// Which annotations of a page's /Annots list are comments, and which pop-up
// annotations belong to which annotation. Both are sequences the caller
// walks once with next().
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::organize::comments {

// The annotation subtypes that count as comments, in the order tested.
inline constexpr std::array<std::string_view, 16> kCommentSubtypes = {
    "Ink",     "Text",     "Line",     "Stamp",    "Caret",     "Sound",     "Square",    "Circle",
    "Polygon", "FreeText", "PolyLine", "Squiggly", "Highlight", "Underline", "StrikeOut", "FileAttachment"};

// Whether the name (compared byte for byte) is a comment subtype.
bool is_comment_subtype(std::string_view name);

// One comment: a copy of its dictionary (a stream's dictionary for a
// stream) and the value as it stood in the list.
struct Comment {
  cos::Dictionary dictionary;
  cos::Object value;
};

// The comments of a list of annotation values, in list order. The document
// and the list must outlive the sequence.
class AnnotationKinds {
 public:
  AnnotationKinds(const cos::Document& document, std::span<const cos::Object> annotations)
      : document_(&document), annotations_(annotations) {}
  // The next comment; none when the list is used up.
  std::optional<Comment> next();

 private:
  const cos::Document* document_;
  std::span<const cos::Object> annotations_;
  std::size_t position_ = 0;
};

// The pairs (pop-up id, its parent's id) of a list of annotation values.
// Only pop-ups listed by reference whose /Subtype and /Parent are stored
// directly are paired. The document and the list must outlive the sequence.
class PopupPairs {
 public:
  PopupPairs(const cos::Document& document, std::span<const cos::Object> annotations)
      : document_(&document), annotations_(annotations) {}
  std::optional<std::pair<cos::ObjectId, cos::ObjectId>> next();

 private:
  const cos::Document* document_;
  std::span<const cos::Object> annotations_;
  std::size_t position_ = 0;
};

inline AnnotationKinds annotation_kind(const cos::Document& document,
                                       std::span<const cos::Object> annotations) {
  return {document, annotations};
}
inline PopupPairs pair_popups(const cos::Document& document, std::span<const cos::Object> annotations) {
  return {document, annotations};
}

}  // namespace vexa::organize::comments
