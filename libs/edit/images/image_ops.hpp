// Editing one image placement of a page (move, turn, flip, transform, crop,
// replace, delete, restack), and the mechanisms these edits share: the
// image's context in the page's operations (which q...Q groups belong to it
// alone), the span of operations an edit wraps or rewrites, and content
// rewriting.
//
// Content is rewritten by splicing the page's joined content text: the new
// operations are written in place of, or in front of, existing ones, and
// everything an edit does not touch keeps its bytes, comments and layout.
// Every content stream of the page keeps its place; only the streams whose
// bytes changed are stored anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "content/content.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/error.hpp"
#include "edit/images/images.hpp"
#include "edit/page_content.hpp"
#include "pages/page_tree.hpp"

namespace vexa::edit {

// One change of joined content text: the bytes [start, end) become `bytes`.
// An empty range inserts, empty bytes delete.
struct ContentSplice {
  std::size_t start = 0;
  std::size_t end = 0;
  cos::Bytes bytes;

  friend bool operator==(const ContentSplice&, const ContentSplice&) = default;
};

// Applies splices (ordered by start, not overlapping) to the joined text and
// returns one byte string per joined stream, separators dropped. A splice
// goes into the stream where it starts: one starting exactly where a stream
// begins into that stream, one starting on a separator at the end of the
// stream before it, one past the end into the last stream.
std::vector<cos::Bytes> content_rebuild(const JoinedContent& joined, std::span<const ContentSplice> splices);

// What a rewrite does at one operation index: the operations written there
// (in front of the operation when it stays, in its place when it does not).
struct RewriteStep {
  std::vector<content::Operation> operations;
  bool keep = true;
};

// Called for every operation index and once more for the index equal to the
// number of operations (whose operations are appended at the end).
using RewriteDecision = std::function<RewriteStep(std::size_t index)>;

// The splices that carry out a decision over the parsed operations of the
// joined content, in operation order.
std::vector<ContentSplice> rewrite_splices(const JoinedContent& joined,
                                           std::span<const content::Operation> operations,
                                           const RewriteDecision& decide);

// rewrite_splices, then content_rebuild: one byte string per stream read.
std::vector<cos::Bytes> rewrite_operations(const JoinedContent& joined,
                                           std::span<const content::Operation> operations,
                                           const RewriteDecision& decide);

// Sets /Contents of the page object, its entries that are not content
// streams left out (content_streams_only), and, when given, /Resources (as
// a direct dictionary), and stores the page object.
std::expected<void, Error> set_page_contents_and_resources(cos::Document& document, cos::ObjectId page,
                                                           cos::Object contents,
                                                           std::optional<cos::Dictionary> resources);

namespace images {

// Page-space numbers of an image edit must be finite and at most this large.
inline constexpr double kMaxEditValue = 1e12;
// Most q...Q groups open at once that the image context follows.
inline constexpr std::size_t kMaxOpenGroups = 256;

// An operation with these numbers as Real operands (the content writer
// writes whole ones as integers and the others in their shortest exact
// form, so that a matrix or a crop in an image's unit square loses nothing;
// values within a relative 1e-12 of a whole number are written whole).
content::Operation number_operation(std::string_view op, std::span<const double> values);

// One image edit; the variants in this order carry the edit's one-byte tag.
struct ImageOperation {
  // A page-space matrix applied after the current placement.
  struct Transform {
    Matrix matrix = kIdentity;
  };
  // A rectangle in page space, corners in any order.
  struct Crop {
    Rect rect{0, 0, 0, 0};
  };
  // An image XObject already stored in the document.
  struct Replace {
    cos::ObjectId image;
  };
  struct Delete {};
  // The restacking move (see image_arrange.hpp).
  struct Arrange {
    std::uint8_t arrangement = 0;
  };
  struct RemoveCrop {};

  std::variant<Transform, Crop, Replace, Delete, Arrange, RemoveCrop> value;
};
using ImageEdit = ImageOperation;

// A q...Q group around an image: the indexes of its q and its Q, and the
// current matrix at its q.
struct ImageGroup {
  std::size_t open = 0;
  std::size_t close = 0;
  Matrix ctm = kIdentity;

  friend bool operator==(const ImageGroup&, const ImageGroup&) = default;
};

// What one pass over a page's operations finds about an image's `Do`.
struct ImageContext {
  // The innermost group that encloses the image, draws nothing else and was
  // opened while no clipping path was in effect.
  std::optional<ImageGroup> own_group;
  // The outermost group that encloses the image and draws nothing else.
  std::optional<ImageGroup> outer_group;
  Matrix ctm_at_image = kIdentity;
  // A clipping path set in the content is in effect at the `Do`.
  bool clipped_at_image = false;

  friend bool operator==(const ImageContext&, const ImageContext&) = default;
};

// The context of the `Do` at `target`. `verb` completes "an image inside a
// text object cannot be {}" ("cropped", "transformed", "moved", "arranged").
std::expected<ImageContext, Error> image_context(std::span<const content::Operation> operations,
                                                 std::size_t target, std::string_view verb);

// The contexts of several `Do` operations in one pass; `targets` strictly
// ascending. Each context is the one image_context gives.
std::expected<std::vector<ImageContext>, Error> image_contexts(std::span<const content::Operation> operations,
                                                               std::span<const std::size_t> targets,
                                                               std::string_view verb);

// The span of operations an edit of the image wraps or rewrites, and the
// current matrix at its start.
struct ImageUnit {
  std::size_t first = 0;
  std::size_t last = 0;
  Matrix matrix = kIdentity;

  friend bool operator==(const ImageUnit&, const ImageUnit&) = default;
};

// The image's own group when a clipping path is in effect at it (the
// innermost opened without a clip, else the outermost), else the `Do` alone.
ImageUnit image_unit(const ImageContext& context, const ImagePlacement& placement, std::size_t target);

// Performs one edit on the image numbered `image_index` (its position in
// list_page_images) of the page. Every check comes before the document is
// changed; a failed edit leaves the document as it was.
// A page's content read once for an image edit, under one decoding budget:
// its entry, its streams, their joined text, its operations and the images
// listed from those operations.
struct PageForImageEdit {
  pages::PageEntry page;
  PageContent pieces;
  JoinedContent joined;
  content::Content parsed;
  std::vector<ImagePlacement> placements;
};
std::expected<PageForImageEdit, Error> read_page_for_image_edit(const cos::Document& document,
                                                                std::size_t page_index);

std::expected<void, Error> edit_image(cos::Document& document, std::size_t page_index,
                                      std::size_t image_index, const ImageOperation& operation);

}  // namespace images
}  // namespace vexa::edit
