// Restacking an image among the content of its page: bringing it to the
// front, sending it to the back, or one step forward or backward.
//
// The page's operations are cut into top-level spans, content units (a q...Q
// group, a marked-content sequence, a text object, one `Do`, `BI` or `sh`,
// or a run of other operations up to its path end). The image's drawing is
// taken out of its unit and a self-contained block that re-creates its
// state is written on the far side of the destination unit, so that it
// paints in front of or behind that unit while it keeps its position, size,
// clipping, colours and transparency. Whatever cannot be guaranteed to draw
// the same is refused, and the document is then left unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "content/content.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/error.hpp"
#include "edit/images/images.hpp"
#include "edit/page_content.hpp"
#include "pages/page_tree.hpp"

namespace vexa::edit {

// One top-level span of a page's operations: indexes [start, end).
struct ContentUnit {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const ContentUnit&, const ContentUnit&) = default;
};

// The joined text with [start, end) replaced by `bytes`, split back into one
// byte string per piece (separators dropped; the bytes go into the piece
// where the range starts).
std::vector<cos::Bytes> splice_joined_content(const JoinedContent& joined, std::size_t start, std::size_t end,
                                              cos::BytesView bytes);

// Sets /Contents of the page object to an array of these items (those that
// are content streams, as set_page_contents keeps them) and stores the page
// object.
std::expected<void, Error> set_page_contents_array(cos::Document& document, cos::ObjectId page,
                                                   std::vector<cos::Object> items);

namespace images {

// The four moves; odd values go behind the destination, even values in
// front of it.
enum class Arrangement : std::uint8_t { ToFront = 0, ToBack = 1, Forward = 2, Backward = 3 };

// The move a request byte names; none for an unknown byte.
std::optional<Arrangement> arrangement_from_byte(std::uint8_t value);

// The part of the image's unit that moves with the image.
struct ImageScope {
  // Byte offsets in the joined text: from the first operation's start to
  // the last one's end.
  std::size_t span_start = 0;
  std::size_t span_end = 0;
  // Where the image's own state is read from.
  std::size_t inner_start = 0;
  // Operation indexes [first, end).
  std::size_t first = 0;
  std::size_t end = 0;
};

// Just past the closer that matches the opener at `open` (every opener in
// the list nests), or `range_end` when there is none.
std::size_t group_end(std::span<const content::Operation> operations, std::size_t open, std::size_t range_end,
                      std::initializer_list<std::string_view> openers, std::string_view closer);

// The range is not empty, lies within the list and holds a drawing
// operation.
bool draws_something(std::span<const content::Operation> operations, std::size_t start, std::size_t end);

// No Q without an open q, no EMC without an open BDC or BMC, and nothing
// left open at the end. An empty range is balanced; one that ends before
// it starts or past the list is not.
bool is_balanced(std::span<const content::Operation> operations, std::size_t start, std::size_t end);

bool is_marked_content_start(std::string_view op);

// The page's units that draw something, in page order.
std::vector<ContentUnit> content_units(std::span<const content::Operation> operations);

// The scope of the image whose `Do` is at `do_index` within `unit`.
std::expected<ImageScope, Error> image_scope(std::span<const content::Operation> operations,
                                             std::size_t do_index, const ContentUnit& unit,
                                             bool holds_other_drawing, bool marked_content_unit);

// The piece exists and its source is the stream of an added item.
bool stream_is_added_item(std::size_t piece, const PageContent& pieces, const cos::Document& document);

// Restacks the image of `placement`; on success the page's /Contents is
// replaced, on failure nothing changes.
std::expected<void, Error> arrange_image(cos::Document& document, const pages::PageEntry& page,
                                         const PageContent& pieces, const ImagePlacement& placement,
                                         Arrangement arrangement);

}  // namespace images
}  // namespace vexa::edit
