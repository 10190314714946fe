/*
 * Takes a page's content streams apart for editing and puts them back. Reading gives one piece per
 * /Contents entry; the pieces can be joined into one byte run, edited by ranges and cut back into
 * one byte string per piece. Writing pairs those strings with the pieces by position, adds new
 * stream objects for the changed ones and points the page at the result. That pairing is why an
 * unreadable entry keeps an empty piece while reading, and why entries that are not streams are
 * dropped only when the new /Contents is built.
 */
#include "edit/page_content.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "cos/stream_data.hpp"
#include "filters/filter.hpp"

namespace vexa::edit {

std::expected<pages::PageEntry, Error> page_entry(const cos::Document& document, std::size_t page_index) {
  // Only the pages up to this one are walked: readers that go through a
  // document page by page would otherwise walk the whole tree per page.
  auto entry = pages::entry_at(document, page_index);
  if (!entry) return std::unexpected(Error::page_does_not_exist(page_index));
  return std::move(*entry);
}

std::expected<PageSelection, Error> PageSelection::of(const cos::Document& document,
                                                      std::span<const std::size_t> indexes) {
  const std::shared_ptr<const pages::PageIndex> index = pages::page_index(document);
  PageSelection selection;
  selection.count_ = index->pages.size();
  // All indexes are checked before any entry is built. count_ is the number of pages in the
  // document, not of those selected.
  for (const std::size_t i : indexes) {
    if (i >= selection.count_) return std::unexpected(Error::page_does_not_exist(i));
  }
  std::vector<std::size_t> wanted(indexes.begin(), indexes.end());
  // Sorted without duplicates because operator[] finds entries by binary search; {4, 1, 4} is
  // stored as 1, 4.
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  selection.entries_.reserve(wanted.size());
  for (const std::size_t i : wanted)
    selection.entries_.emplace_back(i, pages::index_entry(document, *index, i));
  return selection;
}

// The index must be one of those given to of(): the search result is used without comparing the
// key.
const pages::PageEntry& PageSelection::operator[](std::size_t index) const {
  const auto found = std::lower_bound(entries_.begin(), entries_.end(), index,
                                      [](const auto& entry, std::size_t key) { return entry.first < key; });
  return found->second;
}

std::expected<PageContent, Error> read_page_content(const cos::Document& document,
                                                    const cos::Dictionary& page, cos::StreamBudget& budget) {
  PageContent pieces;
  const cos::Object* contents = page.get("Contents");
  if (contents == nullptr) return pieces;

  const cos::ObjectPtr resolved = document.resolve(*contents);
  if (const cos::Array* items = resolved->as_array()) {
    pieces.reserve(items->size());
    for (const cos::Object& item : *items) pieces.push_back({item, {}});
  } else {
    pieces.push_back({*contents, {}});
  }

  // Lenient decoding, as the other readers of page content do, noting
  // whether a stage met corrupt data and gave only what it had decoded.
  bool damaged = false;
  const cos::Decoder decoder = [&damaged](const cos::Stream& stream,
                                          std::uint64_t limit) -> cos::DecodeResult {
    // A stream without a usable filter chain goes through its own budgeted decoding and leaves
    // damaged as it was, which is why the loop clears the flag before each stream.
    auto chain = stream.filter_chain();
    if (!chain || chain->empty()) return stream.decode_budgeted(limit);
    limit = filters::cap_limit(limit);
    filters::DecodeOutcome outcome = filters::decode(*chain, stream.data.bytes(), limit, true, limit, false);
    damaged = outcome.damaged;
    return {std::move(outcome.result), outcome.produced};
  };
  for (ContentPiece& piece : pieces) {
    const cos::ObjectPtr value = document.resolve(piece.source);
    const cos::Stream* stream = value->as_stream();
    if (stream == nullptr) continue;
    damaged = false;
    auto decoded = cos::stream_bytes(budget, *stream, cos::kNoCap, decoder);
    // Corrupt data can still give bytes, so having a result is not enough; check_rewritable relies
    // on this flag to refuse edits of a partly decoded stream.
    piece.whole = decoded.has_value() && !damaged;
    if (decoded) {
      piece.data = std::move(*decoded);
    } else if (budget.remaining == 0) {
      // The budget ran out: later positions could not be trusted to match
      // what the page draws, so the read as a whole is refused.
      return std::unexpected(Error::message(msg::content_too_large(decoded.error().fmt())));
    }
    // Any other failure (an unsupported or malformed filter chain) leaves
    // the piece empty in its place.
  }
  return pieces;
}

// Each slice is followed by one space, so the last token of one stream can't run into the first of
// the next. An end is the position after that space: "q" and "Q" give "q Q " with ends 2 and 4. An
// empty slice still gets its space and its end.
JoinedContent join_slices(std::span<const cos::BytesView> slices) {
  JoinedContent out;
  out.ends.reserve(slices.size());
  for (const cos::BytesView slice : slices) {
    out.bytes.insert(out.bytes.end(), slice.begin(), slice.end());
    out.bytes.push_back(' ');
    out.ends.push_back(out.bytes.size());
  }
  return out;
}

JoinedContent join_streams(std::span<const cos::Bytes> streams) {
  std::vector<cos::BytesView> slices(streams.begin(), streams.end());
  return join_slices(slices);
}

JoinedContent join_pieces(const PageContent& pieces) {
  std::vector<cos::BytesView> slices;
  slices.reserve(pieces.size());
  for (const ContentPiece& piece : pieces) slices.emplace_back(piece.data);
  return join_slices(slices);
}

// Applies the replacements to the joined bytes and cuts the result at the stream ends, giving one
// string per end. A range that spans streams puts its new bytes in the stream where it starts and
// only removes bytes from the later ones: in "q Q " with ends 2 and 4, replacing 0 to 3 by "X"
// gives "X" and an empty stream.
std::vector<cos::Bytes> replace_content_ranges(cos::BytesView joined, std::span<const std::size_t> ends,
                                               std::span<const ContentReplacement> replacements) {
  std::vector<const ContentReplacement*> ordered;
  ordered.reserve(replacements.size());
  for (const ContentReplacement& r : replacements) ordered.push_back(&r);
  // Stable, so several insertions at the same position come out in the order given.
  std::stable_sort(
      ordered.begin(), ordered.end(),
      [](const ContentReplacement* a, const ContentReplacement* b) { return a->start < b->start; });
  std::vector<cos::Bytes> out;
  out.reserve(ends.size());
  std::size_t begin = 0;
  for (const std::size_t end : ends) {
    // The stream's own bytes, its separator left out.
    const std::size_t stop = std::min(end == 0 ? 0 : end - 1, joined.size());
    // Keeps the copied range from running backwards when an end lies beyond the joined bytes; that
    // stream comes out empty.
    begin = std::min(begin, stop);
    cos::Bytes bytes;
    std::size_t pos = begin;
    for (const ContentReplacement* r : ordered) {
      if (r->end <= begin && r->start < begin) continue;
      // An insertion exactly at the end of a stream's own bytes still belongs to that stream,
      // although its position is that of the separator.
      if (r->start >= stop && !(r->start == stop && r->end == stop)) continue;
      if (r->start >= begin) {
        // Never goes back before pos, so where ranges overlap, bytes already copied or removed are
        // not copied again.
        const std::size_t from = std::max(pos, std::min(r->start, stop));
        bytes.insert(bytes.end(), joined.begin() + static_cast<std::ptrdiff_t>(pos),
                     joined.begin() + static_cast<std::ptrdiff_t>(from));
        bytes.insert(bytes.end(), r->bytes.begin(), r->bytes.end());
        pos = from;
      }
      pos = std::max(pos, std::min(r->end, stop));
    }
    bytes.insert(bytes.end(), joined.begin() + static_cast<std::ptrdiff_t>(pos),
                 joined.begin() + static_cast<std::ptrdiff_t>(stop));
    out.push_back(std::move(bytes));
    begin = end;
  }
  return out;
}

// Drops the entries that don't resolve to a stream, with a warning for each, and closes the gaps
// in order. `first` is the position of the first entry in the page's full list and serves only to
// number the warnings.
std::vector<cos::Object> keep_content_streams(cos::Document& document, cos::ObjectId page,
                                              std::vector<cos::Object> entries, std::size_t first) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const cos::ObjectPtr value = document.resolve(entries[i]);
    if (value->as_stream() == nullptr) {
      const std::optional<cos::ObjectId> target = entries[i].as_reference();
      document.push_warning(
          msg::contents_entry_left_out(page, first + i, target, target && value->is_null()));
      continue;
    }
    if (kept != i) entries[kept] = std::move(entries[i]);
    ++kept;
  }
  entries.resize(kept);
  return entries;
}

std::vector<cos::Object> store_page_entries(cos::Document& document, const PageContent& pieces,
                                            std::span<const cos::Bytes> streams) {
  const std::size_t count = std::min(pieces.size(), streams.size());
  std::vector<cos::Object> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const ContentPiece& piece = pieces[i];
    const cos::Bytes& bytes = streams[i];
    // Unchanged bytes keep their original entry, so an untouched stream is not encoded again and a
    // damaged one is not replaced by its partial data.
    if (bytes == piece.data) {
      entries.push_back(piece.source);
      continue;
    }
    cos::Dictionary dict;
    const cos::ObjectPtr old = document.resolve(piece.source);
    if (const cos::Stream* stream = old->as_stream()) dict = stream->dict;
    // The rest of the old dictionary is carried over, but its length described the old data. The
    // result becomes a new object, so whatever else refers to the old stream still finds its old
    // content.
    dict.remove("Length");
    const cos::ObjectId id =
        document.add_object(cos::Object::stream(cos::Stream::flate(std::move(dict), bytes)));
    entries.push_back(cos::Object::reference(id));
  }
  return entries;
}

cos::Object contents_value(cos::Document& document, cos::ObjectId page, std::vector<cos::Object> entries) {
  std::vector<cos::Object> kept = keep_content_streams(document, page, std::move(entries));
  // One stream is stored as the value itself; none gives an empty array.
  if (kept.size() == 1) return std::move(kept.front());
  return cos::Object::array(std::move(kept));
}

cos::Object store_page_content(cos::Document& document, cos::ObjectId page, const PageContent& pieces,
                               std::span<const cos::Bytes> streams) {
  return contents_value(document, page, store_page_entries(document, pieces, streams));
}

// A direct array is filtered entry by entry. A reference to an array is kept as it is, its entries
// unchecked. A value that leads to neither a stream nor an array ends as an empty array with a
// warning.
cos::Object content_streams_only(cos::Document& document, cos::ObjectId page, cos::Object contents) {
  if (cos::Array* items = contents.as_array()) {
    return cos::Object::array(keep_content_streams(document, page, std::move(*items)));
  }
  if (contents.as_stream() != nullptr) return contents;
  const cos::ObjectPtr value = document.resolve(contents);
  if (value->as_stream() != nullptr || value->as_array() != nullptr) return contents;
  std::vector<cos::Object> single;
  single.push_back(std::move(contents));
  return cos::Object::array(keep_content_streams(document, page, std::move(single)));
}

namespace {

// The pointer leads into the given object, so edits through it change that object and it must not
// outlive it.
cos::Dictionary* object_dictionary(cos::Object& object) {
  if (cos::Dictionary* dict = object.as_dictionary()) return dict;
  if (cos::Stream* stream = object.as_stream()) return &stream->dict;
  return nullptr;
}

}  // namespace

std::expected<void, Error> set_page_contents(cos::Document& document, cos::ObjectId page,
                                             cos::Object contents) {
  // Works on a copy of the page object; the document's page changes only when the copy is stored
  // at the end.
  cos::Object object = *document.get_object(page.number, page.generation);
  cos::Dictionary* dict = object_dictionary(object);
  if (dict == nullptr) return std::unexpected(Error::cos(cos::Error::not_dictionary(page)));
  dict->set("Contents", content_streams_only(document, page, std::move(contents)));
  if (auto stored = document.replace_object(page.number, page.generation, std::move(object)); !stored) {
    return std::unexpected(Error::cos(stored.error()));
  }
  return {};
}

// Refuses a changed stream that was not fully decoded, since writing it back would lose the part
// that could not be read. Unchanged ones pass, because store_page_entries keeps their entry.
std::expected<void, Error> check_rewritable(const PageContent& pieces, std::span<const cos::Bytes> streams) {
  const std::size_t count = std::min(pieces.size(), streams.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (!pieces[i].whole && streams[i] != pieces[i].data) {
      return std::unexpected(Error::message(msg::content_stream_unreadable(i)));
    }
  }
  return {};
}

std::expected<void, Error> write_page_content(cos::Document& document, cos::ObjectId page,
                                              const PageContent& pieces,
                                              std::span<const cos::Bytes> streams) {
  // Comes first because store_page_content adds objects to the document, and a refusal after that
  // would leave them behind.
  if (auto checked = check_rewritable(pieces, streams); !checked) return checked;
  // The page object is checked before any stream is added, so that a page
  // that can't take the new content leaves the document as it was.
  cos::Object object = *document.get_object(page.number, page.generation);
  if (object_dictionary(object) == nullptr)
    return std::unexpected(Error::cos(cos::Error::not_dictionary(page)));
  return set_page_contents(document, page, store_page_content(document, page, pieces, streams));
}

// Reads six finite numbers as a matrix, looking through references inside the array. The value
// itself is not resolved, so a reference to an array gives none.
std::optional<content::Matrix> array_matrix(const cos::Document& document, const cos::Object& value) {
  const cos::Array* items = value.as_array();
  if (items == nullptr) return std::nullopt;
  content::Matrix m{};
  std::size_t count = 0;
  for (const cos::Object& item : *items) {
    const cos::ObjectPtr resolved = document.resolve(item);
    const std::optional<double> number = resolved->as_number();
    // Items that are not numbers are skipped rather than refused; only the numbers are counted,
    // and fewer or more than six give none.
    if (!number) continue;
    if (count == m.size()) return std::nullopt;
    m[count++] = *number;
  }
  if (count != m.size()) return std::nullopt;
  for (double v : m) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  return m;
}

// Multiplies form by ctm, so a point goes through the form's matrix first. A form shifted by 10
// under a ctm that doubles sizes gives [2 0 0 2 20 0]; the opposite order would shift by only 10.
content::Matrix apply_form_matrix(const std::optional<content::Matrix>& form, const content::Matrix& ctm) {
  if (!form) return ctm;
  const content::Matrix& p = *form;
  const content::Matrix& q = ctm;
  return {p[0] * q[0] + p[1] * q[2], p[0] * q[1] + p[1] * q[3],        p[2] * q[0] + p[3] * q[2],
          p[2] * q[1] + p[3] * q[3], p[4] * q[0] + p[5] * q[2] + q[4], p[4] * q[1] + p[5] * q[3] + q[5]};
}

}  // namespace vexa::edit
