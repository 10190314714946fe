// Which annotations of a page's /Annots list are comments, and which pop-up
// annotations belong to which annotation (both sequences the caller walks
// once with next()), and the import of another document's comments.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "organize/error.hpp"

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

// ---- Importing comments ----

// A reply chain (/IRT) longer than this is treated as not leading to a
// comment, like a chain that ends at something other than a comment.
inline constexpr std::size_t kMaxReplyChain = 1024;

using IdSet = std::unordered_set<cos::ObjectId, cos::ObjectIdHash>;

// The new /Annots of one target page while comments are imported onto it.
struct AnnotsBuilder {
  // The new /Annots array.
  std::vector<cos::Object> items;
  // The annotations listed in `items` now.
  IdSet present;
  // The page's annotations by their /NM text.
  std::unordered_map<std::string, std::vector<cos::ObjectId>> by_nm;
  // The page's pop-ups by the annotation their /Parent names.
  std::unordered_map<cos::ObjectId, std::vector<cos::ObjectId>, cos::ObjectIdHash> popups_by_parent;
  // Taken out of `present`; removed from `items` when the page is written.
  IdSet dropped;
  // The page's annotations an imported comment has already taken over.
  IdSet replaced;
  // The /NM texts of the comments imported onto the page so far.
  std::unordered_set<std::string> used_nm;
};

// Lists the annotation in the builder's items: appended when it is not
// listed, kept in its place when it is. A dropped annotation comes back at
// the end.
void append_annotation(AnnotsBuilder& builder, cos::ObjectId id);

// Copies the comments of every source page onto the target page with the
// same index, with their replies and pop-ups. A comment whose /NM names an
// unlocked comment of the target page takes its place, so that importing a
// file again updates its comments. Answers the number of comments imported
// (pop-ups not counted). On failure what was done stays in the target.
std::expected<std::size_t, Error> import_comments(cos::Document& target, const cos::Document& source);

}  // namespace vexa::organize::comments
