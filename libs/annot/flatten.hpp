// Flattening: annotations turned into page content.
//
// For every selected annotation on the selected pages, the annotation's
// normal appearance stream is painted into the page as a Form XObject at
// the place and size the annotation occupies, and the annotation is taken
// off the page. Popups and replies of a flattened comment go with it, and
// the interactive form's field tree is pruned of the fields whose widgets
// were flattened. The painted appearances of a page form one Flattened mark
// placed on top of the page's content.
//
// The operation belongs to the page-content editing layer (its errors are
// edit::Error and it places its content through edit::place), but it draws
// missing comment appearances and reads the comment and fill-and-sign
// tests of the annotation layer, which sits above the editing layer; so it
// is built here, in the lowest library that can see both.
//
// The structure tree of a tagged document loses its object references to
// the annotations taken off, so that nothing keeps them reachable, and a
// document that had something flattened is marked as needing a full save,
// so that the flattened annotations and fields do not survive in an
// earlier revision of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/error.hpp"

namespace vexa::edit::flatten {

// Which annotations other than widgets are selected.
enum class CommentSelection : std::uint8_t {
  // None.
  None = 0,
  // Every annotation whose /Subtype is a comment subtype (a missing or
  // non-name /Subtype counts as an empty name, which is one).
  All = 1,
  // Every fill-and-sign item that is not a Link, Popup or Widget. Never
  // selects widgets, whatever the fields flag says.
  FillAndSign = 2,
};

// Annotation flags (/F) that flattening reads.
inline constexpr std::int64_t kHiddenFlag = 2;
inline constexpr std::int64_t kPrintFlag = 4;
inline constexpr std::int64_t kNoRotateFlag = 16;
inline constexpr std::int64_t kNoViewFlag = 32;

// The prefix of the XObject names the painted appearances get.
inline constexpr std::string_view kResourcePrefix = "SVFl";
// A transformed appearance box narrower or lower than this is not painted.
inline constexpr double kMinExtent = 1e-9;
// The field tree walk answers "keep" below this depth.
inline constexpr std::size_t kMaxFieldDepth = 64;
// The search for a widget's field value examines at most this many
// ancestors of the widget.
inline constexpr std::size_t kMaxValueAncestors = 63;

using IdSet = std::unordered_set<cos::ObjectId, cos::ObjectIdHash>;

// Flattens the selected annotations of the given pages (0-based, each
// named once, processed in the order given) on a copy of the document; the
// copy takes the document's place only when everything succeeded, so a
// failure leaves the document as it was. Returns the number of annotations
// painted into page content.
std::expected<std::size_t, Error> flatten(cos::Document& document, std::span<const std::size_t> pages,
                                          CommentSelection selection, bool fields);

// The work of flatten, in place on the document it is given.
std::expected<std::size_t, Error> flatten_annotations(cos::Document& document,
                                                      std::span<const std::size_t> pages,
                                                      CommentSelection selection, bool fields);

// Whether the annotation falls under the selection: a Widget when `fields`
// is set and the selection is not FillAndSign; another annotation by the
// selection's rule.
bool is_selected(const cos::Document& document, const cos::Dictionary& annotation, CommentSelection selection,
                 bool fields);

// The annotation's normal appearance stream: /AP /N when it refers to a
// stream; otherwise the entry named by /AS in the /N state dictionary when
// that refers to a stream; else none (a widget without /AS has none).
std::optional<cos::ObjectId> appearance_stream(const cos::Document& document,
                                               const cos::Dictionary& annotation);

// The value resolved as an array whose elements all resolve to numbers;
// none for anything else.
std::optional<std::vector<double>> number_array(const cos::Document& document, const cos::Object* value);

// What the field tree walk answers for one field: whether it stays, and
// whether the depth bound limited the answer somewhere below it.
struct FieldAnswer {
  bool keep = true;
  bool cut_short = false;
  friend bool operator==(const FieldAnswer&, const FieldAnswer&) = default;
};

// The walk's memory of fields already answered, with the depth at which
// each answer was computed.
struct FieldMemoEntry {
  FieldAnswer answer;
  std::size_t depth = 0;
};
using FieldMemo = std::unordered_map<cos::ObjectId, FieldMemoEntry, cos::ObjectIdHash>;

// Whether the field `field` stays in the field tree. A flattened widget
// goes; a field with /Kids stays when one of its kids stays, and loses the
// kids that go (its /Kids rewritten); a leaf stays when it is among the
// `remaining` annotations, or always without that set. Cycles answer keep;
// below kMaxFieldDepth the answer is keep, cut short.
FieldAnswer prune_field(cos::Document& document, cos::ObjectId field, const IdSet& flattened_widgets,
                        const IdSet* remaining, FieldMemo& memo, std::size_t depth);

// The elements of a page's /Annots that were not flattened, in order:
// an element at one of `flattened_positions`, or a reference to one of
// `flattened_ids`, is left out.
std::vector<cos::Object> remaining_annotations(std::span<const cos::Object> annots,
                                               const IdSet& flattened_ids,
                                               const std::unordered_set<std::size_t>& flattened_positions);

}  // namespace vexa::edit::flatten
