// A page's content as the editing operations read it: the entries of the
// page's /Contents with their decoded bytes, and those bytes joined into one
// text for parsing, with the place where each stream ends so that every
// parsed operation can be traced back to its stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "content/matrix.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/error.hpp"
#include "pages/page_tree.hpp"

namespace vexa::edit {

// What one editing read of a page may decode, all streams together.
inline constexpr std::uint64_t kContentBudget = 268'435'456;

// One entry of a page's /Contents.
struct ContentPiece {
  // The entry as the page stores it (normally a reference), not resolved.
  cos::Object source;
  // The decoded content; empty when the entry is not a stream or when its
  // filters could not decode it.
  cos::Bytes data;
  // The data is the entry's whole content. False for a stream that could
  // not be decoded, or only in part (damaged data read leniently): an edit
  // must not store such a stream back, since the unread rest would be lost.
  bool whole = true;
};

// The entries of a page's /Contents in order, one piece per entry (also for
// entries that are not streams); empty for a page without /Contents.
using PageContent = std::vector<ContentPiece>;

// Several pieces joined for parsing.
struct JoinedContent {
  // Each piece's data followed by one space, the last one too.
  cos::Bytes bytes;
  // For each piece, the offset just past the space that follows it.
  std::vector<std::size_t> ends;
};

// The page's entry of the page list; PageDoesNotExist past the last page.
std::expected<pages::PageEntry, Error> page_entry(const cos::Document& document, std::size_t page_index);

// Some pages of a document, found by their 0-based indexes in the page
// index the document keeps, with the document's page count: what an edit
// of a few pages needs of the page list, at the cost of those pages rather
// than of an entry for every page.
class PageSelection {
 public:
  // The pages of `indexes` (repeats allowed); PageDoesNotExist for the
  // first index past the last page.
  static std::expected<PageSelection, Error> of(const cos::Document& document,
                                                std::span<const std::size_t> indexes);
  // The entry of a selected page, as pages::list gives it.
  const pages::PageEntry& operator[](std::size_t index) const;
  // The number of pages of the document.
  std::size_t size() const { return count_; }

 private:
  std::vector<std::pair<std::size_t, pages::PageEntry>> entries_;  // by index
  std::size_t count_ = 0;
};

// A fresh budget for one editing read of a page.
inline cos::StreamBudget content_budget() { return cos::StreamBudget(kContentBudget); }

// Reads and decodes the entries of the page dictionary's /Contents, drawing
// on `budget`. A stream that cannot be decoded reads as empty, unless it
// failed because the budget ran out: then the whole read fails with
// "the page content is too large to read: {}".
std::expected<PageContent, Error> read_page_content(const cos::Document& document,
                                                    const cos::Dictionary& page, cos::StreamBudget& budget);

// Joins byte slices, or owned byte strings, for the content parser.
JoinedContent join_slices(std::span<const cos::BytesView> slices);
JoinedContent join_streams(std::span<const cos::Bytes> streams);
// The pieces' data joined in order.
JoinedContent join_pieces(const PageContent& pieces);

// A change of joined content: the bytes from start to end (offsets in the
// joined content) become `bytes`.
struct ContentReplacement {
  std::size_t start = 0;
  std::size_t end = 0;
  cos::Bytes bytes;
};

// Each joined stream's bytes (without its separator) after the
// replacements, in stream order. A replacement inside one stream changes
// only that stream; one that runs over a stream's end puts its bytes into
// the stream where it begins and drops the rest of its range. Overlapping
// replacements are applied in order of their start, each from where the
// previous one ended.
std::vector<cos::Bytes> replace_content_ranges(cos::BytesView joined, std::span<const std::size_t> ends,
                                               std::span<const ContentReplacement> replacements);

// The entries that are content streams, in order. An entry that names a
// missing or freed object, or that holds or names anything but a stream, is
// left out with a warning on the document naming the page and the entry:
// readers skip such an entry or give up the page's whole content, and a
// reference to a missing object would be saved as null. `first` is the
// position in the page's /Contents of the first of `entries`, for the
// warning's entry number.
std::vector<cos::Object> keep_content_streams(cos::Document& document, cos::ObjectId page,
                                              std::vector<cos::Object> entries, std::size_t first = 0);

// The entries of edited content, one per piece in order: `streams` holds
// the new bytes of each piece (pieces and byte strings are taken pairwise; a
// surplus on either side is ignored). A piece whose bytes did not change
// keeps its entry as it was (the stream object untouched), also when it is
// not a stream; any other becomes a reference to a new Flate stream that
// keeps the old stream's dictionary keys except /Length, /Filter and
// /DecodeParms. Old streams are never changed, so a stream shared with other
// pages stays as it is. For a caller that still finds entries by piece
// before they are stored (store_page_content does both steps).
std::vector<cos::Object> store_page_entries(cos::Document& document, const PageContent& pieces,
                                            std::span<const cos::Bytes> streams);

// The /Contents value of a page's entries: those that are content streams
// (keep_content_streams, warnings naming `page`), the single one itself or
// an array (also of no entries).
cos::Object contents_value(cos::Document& document, cos::ObjectId page, std::vector<cos::Object> entries);

// Stores edited content (store_page_entries) and returns the new /Contents
// value of page object `page` (contents_value): an entry left unchanged that
// is not a content stream is left out with a warning.
cos::Object store_page_content(cos::Document& document, cos::ObjectId page, const PageContent& pieces,
                               std::span<const cos::Bytes> streams);

// A /Contents value as the page stores it: a direct array keeps only its
// content streams (keep_content_streams); a single value that names or is
// neither a stream nor an array becomes an empty array, with the warning; a
// stream, or a reference to one or to an array object (which may be shared,
// and is never changed), stays as it is.
cos::Object content_streams_only(cos::Document& document, cos::ObjectId page, cos::Object contents);

// Puts `contents` under /Contents of the page object (a dictionary, or a
// stream's dictionary), its entries that are not content streams left out
// (content_streams_only), and stores the page object.
std::expected<void, Error> set_page_contents(cos::Document& document, cos::ObjectId page,
                                             cos::Object contents);

// Refuses new bytes for a piece that was not read whole (see
// ContentPiece::whole); pieces left unchanged are fine.
std::expected<void, Error> check_rewritable(const PageContent& pieces, std::span<const cos::Bytes> streams);

// The usual end of an edit: check_rewritable, store_page_content and
// set_page_contents. Nothing is added to the document when the check fails.
std::expected<void, Error> write_page_content(cos::Document& document, cos::ObjectId page,
                                              const PageContent& pieces, std::span<const cos::Bytes> streams);

// The six numbers of an array (the value already resolved; items are
// resolved and non-numbers skipped) when exactly six finite numbers remain.
std::optional<content::Matrix> array_matrix(const cos::Document& document, const cos::Object& value);

// The form's matrix applied before `ctm`, or `ctm` when the form has none.
content::Matrix apply_form_matrix(const std::optional<content::Matrix>& form, const content::Matrix& ctm);

}  // namespace vexa::edit
