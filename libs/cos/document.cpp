// The object table of a document: lookups, lazy loading with per-thread
// cycle detection, object streams, the fall-back searches for objects whose
// cross-reference entry is wrong, and the caches with their budgets.
#include "cos/document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "cos/derived_store.hpp"
#include "cos/document_scan.hpp"
#include "cos/read_recorder.hpp"
#include "cos/saturating.hpp"
#include "cos/warning_list.hpp"
#include "cos/xref_reader.hpp"

namespace vexa::cos {

namespace {

// The entries that lookups in a Sections-form index found, decoded into one
// word per object number, so that a number read again (an existence check
// and then the read, a page tree checked and then walked, a page read for
// its count and then for its form) is not looked up in the file's table
// again. A word is 0 until its number is looked up; words are written and
// read without a lock, since every thread that fills one writes the same
// value. A table belongs to one index, which it keeps alive, so no other
// index can come to stand at its address. An index of one table whose rows
// are kept needs no words: those rows are read in place of them; nor does an
// index of one stream of one subsection, whose decoded rows are read directly.
class EntryTable {
 public:
  // Numbers past this get no word: their entries are looked up each time.
  static constexpr std::size_t kMaxNumbers = std::size_t{1} << 22;

  // The entry of `number` in `xref` over `file` (always the same bytes for
  // one table set: the document's own).
  std::optional<XrefEntry> lookup(const std::shared_ptr<const Xref>& xref, BytesView file,
                                  std::uint32_t number) {
    const Table* table = current_.load(std::memory_order_acquire);
    if (table != nullptr && table->xref == xref && table->stream_rows != nullptr) [[likely]] {
      return table->stream_row(number);
    }
    return lookup_in(xref, file, number);
  }

 private:
  struct Table;

  // lookup past its most common case.
  [[gnu::noinline]] std::optional<XrefEntry> lookup_in(const std::shared_ptr<const Xref>& xref,
                                                       BytesView file, std::uint32_t number) {
    Table* table = current_.load(std::memory_order_acquire);
    if (table == nullptr || table->xref != xref) table = table_for(xref);
    if (table != nullptr && table->stream_rows != nullptr) return table->stream_row(number);
    if (table != nullptr && table->rows != nullptr) {
      if (table->kept != nullptr) {
        // The rows of the part's one subsection, each placed within the file.
        if (number < table->kept_first || number - table->kept_first >= table->kept_count)
          return std::nullopt;
        return document::reader::kept_entry(table->kept[number - table->kept_first]);
      }
      return table->rows->lookup(number, file);
    }
    if (table == nullptr || number >= table->size) return xref->lookup(number, file);
    std::atomic_ref<std::uint64_t> word(table->words[number]);
    if (const std::uint64_t known = word.load(std::memory_order_relaxed); known != 0) return decode(known);
    const auto entry = xref->lookup(number, file);
    if (const std::uint64_t packed = encode(entry); packed != 0)
      word.store(packed, std::memory_order_relaxed);
    return entry;
  }

  struct FreeWords {
    void operator()(std::uint64_t* words) const { std::free(words); }
  };
  struct Table {
    std::shared_ptr<const Xref> xref;
    std::unique_ptr<std::uint64_t[], FreeWords> words;
    std::size_t size = 0;
    // The only part of the index, a table whose rows are kept: it answers
    // every lookup, and there are no words.
    const XrefPart* rows = nullptr;
    // Where that table has one subsection: its kept rows; and the numbers
    // they (or the stream rows below) are for.
    const std::uint64_t* kept = nullptr;
    std::uint32_t kept_first = 0;
    std::uint64_t kept_count = 0;
    // The decoded rows of the only part of the index, a stream of one
    // subsection whose rows are all placed without overflow: every lookup
    // reads its row there, and there are no words.
    const std::uint8_t* stream_rows = nullptr;
    std::uint64_t stream_size = 0;
    std::uint64_t first_row = 0;
    std::uint64_t row_width = 0;
    std::uint64_t width = 0;  // of the fields together
    std::array<std::uint64_t, 3> widths{};
    // Where every field is 1 to 8 bytes wide: the shifts that leave a
    // field of an eight-byte load, and where rows stop having eight bytes
    // after the start of their last field.
    bool loads = false;
    std::array<int, 3> shifts{};
    std::uint64_t loads_end = 0;

    // As XrefPart::lookup reads the row of `number`.
    std::optional<XrefEntry> stream_row(std::uint32_t number) const {
      if (number < kept_first || number - kept_first >= kept_count) return std::nullopt;
      const std::uint64_t position = first_row + (number - kept_first) * row_width;
      if (position > stream_size || width > stream_size - position) return std::nullopt;
      const std::uint8_t* row = stream_rows + position;
      if (loads && position < loads_end) [[likely]] {
        using document::reader::detail::load_big_endian;
        return document::reader::row_entry(
            {load_big_endian<std::uint64_t>(row) >> shifts[0],
             load_big_endian<std::uint64_t>(row + widths[0]) >> shifts[1],
             load_big_endian<std::uint64_t>(row + widths[0] + widths[1]) >> shifts[2]});
      }
      return document::reader::row_entry(document::reader::row_fields(BytesView(row, width), widths));
    }
  };

  // The part of an index of one section, a stream of one subsection, with
  // no other part beside it: its lookup is the index's.
  static const XrefPart* only_stream(const Xref::Sections& sections) {
    if (sections.sections.size() != 1 || sections.sections.front().hybrid) return nullptr;
    const XrefPart& part = sections.sections.front().primary;
    return part.is_stream() && part.subsections.size() == 1 ? &part : nullptr;
  }

  // The table that reads the rows of that stream, when none of them is
  // placed past what a position holds; null otherwise.
  static std::unique_ptr<Table> stream_table(const std::shared_ptr<const Xref>& xref, const XrefPart& part) {
    const XrefSubsection& sub = part.subsections.front();
    std::uint64_t last = 0;
    if (sub.count == 0 || __builtin_mul_overflow(std::uint64_t{sub.count} - 1, sub.row_width, &last) ||
        __builtin_add_overflow(sub.first_row, last, &last)) {
      return nullptr;
    }
    auto table = std::make_unique<Table>(Table{xref});
    table->kept_first = sub.first_number;
    table->kept_count = sub.count;
    table->stream_rows = part.data->data();
    table->stream_size = part.data->size();
    table->first_row = sub.first_row;
    table->row_width = sub.row_width;
    table->width = part.widths[0] + part.widths[1] + part.widths[2];
    table->widths = part.widths;
    constexpr std::uint64_t kLoad = 8;
    table->loads = std::ranges::all_of(part.widths, [](std::uint64_t w) { return w - 1 < kLoad; });
    if (table->loads) {
      for (std::size_t i = 0; i < 3; ++i)
        table->shifts[i] = static_cast<int>(kLoad * (kLoad - part.widths[i]));
      // A row at position p is read up to p + w0 + w1 + 8.
      const std::uint64_t reach = part.widths[0] + part.widths[1] + kLoad;
      table->loads_end = table->stream_size >= reach ? table->stream_size - reach + 1 : 0;
    }
    return table;
  }

  // The part of an index of one section, a table that keeps its rows, with
  // no stream beside it: its lookup is the index's.
  static const XrefPart* only_kept_table(const Xref::Sections& sections) {
    if (sections.sections.size() != 1 || sections.sections.front().hybrid) return nullptr;
    const XrefPart& part = sections.sections.front().primary;
    return !part.is_stream() && part.kept_rows ? &part : nullptr;
  }

  // The table over the part: its one subsection's rows are read in place of
  // part.lookup where each is kept and its position within reach (as the
  // lookup places a row, none of them overflowing).
  static std::unique_ptr<Table> kept_table(const std::shared_ptr<const Xref>& xref, const XrefPart& part) {
    auto table = std::make_unique<Table>(Table{xref, nullptr, 0, &part});
    if (part.subsections.size() != 1) return table;
    const XrefSubsection& sub = part.subsections.front();
    table->kept = document::reader::kept_rows_of(part, sub);
    if (table->kept == nullptr) return table;
    table->kept_first = sub.first_number;
    table->kept_count = sub.count;
    return table;
  }

  // Word tags: no entry, a free entry, one in the file, one in an object stream.
  static constexpr std::uint64_t kNone = 1;
  static constexpr std::uint64_t kFree = 2;
  static constexpr std::uint64_t kInFile = 3;
  static constexpr std::uint64_t kInStream = 4;
  static constexpr int kTagBits = 3;
  static constexpr int kGenerationBits = 16;
  static constexpr int kStreamBits = 32;

  // The word of an entry; 0 (not kept) for one whose fields do not fit.
  static std::uint64_t encode(const std::optional<XrefEntry>& entry) {
    std::uint64_t word = kNone;
    if (entry) {
      const std::uint64_t generation = entry->generation;
      switch (entry->kind) {
        case XrefEntry::kFree:
          word = kFree | generation << kTagBits;
          break;
        case XrefEntry::kInFile:
          word = kInFile | generation << kTagBits | entry->position << (kTagBits + kGenerationBits);
          break;
        case XrefEntry::kInStream:
          word = kInStream | std::uint64_t{entry->stream} << kTagBits |
                 entry->position << (kTagBits + kStreamBits);
          break;
        default:
          return 0;
      }
    }
    // Kept only when it gives the entry back exactly.
    return decode(word) == entry ? word : 0;
  }

  static std::optional<XrefEntry> decode(std::uint64_t word) {
    const std::uint64_t fields = word >> kTagBits;
    const auto generation = static_cast<std::uint16_t>(fields & 0xFFFF);
    switch (word & ((std::uint64_t{1} << kTagBits) - 1)) {
      case kFree:
        return XrefEntry::free(generation);
      case kInFile:
        return XrefEntry::in_file(fields >> kGenerationBits, generation);
      case kInStream:
        return XrefEntry::in_stream(static_cast<std::uint32_t>(fields & 0xFFFFFFFF), fields >> kStreamBits);
      default:
        return std::nullopt;
    }
  }

  // The table of `xref`, made on first use; none for a Map-form index or
  // when no room can be had.
  Table* table_for(const std::shared_ptr<const Xref>& xref) {
    const Xref::Sections* sections = xref->sections();
    if (sections == nullptr) return nullptr;
    std::lock_guard lock(mutex_);
    for (const auto& table : tables_) {
      if (table->xref == xref) {
        current_.store(table.get(), std::memory_order_release);
        return table.get();
      }
    }
    if (const XrefPart* rows = only_kept_table(*sections)) {
      tables_.push_back(kept_table(xref, *rows));
      current_.store(tables_.back().get(), std::memory_order_release);
      return tables_.back().get();
    }
    if (const XrefPart* stream = only_stream(*sections)) {
      if (auto table = stream_table(xref, *stream)) {
        tables_.push_back(std::move(table));
        current_.store(tables_.back().get(), std::memory_order_release);
        return tables_.back().get();
      }
    }
    const std::size_t size = std::min<std::size_t>(std::size_t{sections->highest_number} + 1, kMaxNumbers);
    // Zeroed by calloc, which takes a large table as pages the system maps on
    // first touch: the words of numbers never read cost next to nothing.
    auto* words = static_cast<std::uint64_t*>(std::calloc(size, sizeof(std::uint64_t)));
    if (words == nullptr) return nullptr;
    auto table =
        std::make_unique<Table>(Table{xref, std::unique_ptr<std::uint64_t[], FreeWords>(words), size});
    current_.store(table.get(), std::memory_order_release);
    tables_.push_back(std::move(table));
    return tables_.back().get();
  }

  std::atomic<Table*> current_{nullptr};
  std::mutex mutex_;
  std::vector<std::unique_ptr<Table>> tables_;
};

}  // namespace

// Indexes over the file's bytes, each built once on first use and shared by
// every clone of the document.
struct Document::Shared {
  // The entries looked up so far.
  EntryTable entries;

  // Built the first time a stream's /Length proves wrong.
  parser::EndstreamIndex endstream;

  std::once_flag headers_once;
  scan::HeaderIndex headers;
  // Set once `headers` is built: from then on object values are read no
  // further than the next header.
  std::atomic<bool> headers_ready{false};
  // Where the whole-file search found each object: the end of its header.
  std::mutex found_mutex;
  std::unordered_map<std::uint32_t, std::uint64_t> found;
};

namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

ObjectPtr new_null() { return std::make_shared<const Object>(); }

// Empties the cache but for the entry of `keep` (the caller holds its lock).
void keep_only(ObjectCache& cache, std::uint32_t keep) {
  cache.entries.keep_only(keep);
  const ObjectCache::Entry* kept = cache.entries.find(keep);
  cache.total = kept != nullptr ? kept->size : 0;
}

// A double as a signed 64-bit integer: truncated, saturated, NaN as 0.
std::int64_t saturate_to_i64(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (x <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

// An object stream's pairs of numbers, each read directly when the general
// reading is sure to give two integers: each of at most 18 digits and
// followed by white space, and the next pair's first number followed by
// white space and a digit, so that neither number can be read as a
// reference. Anything else (a comment, a sign, the stream's last pair) is
// left to the general reading. The next pair's first number, read for that
// check, is kept and not read again.
class PlainPairs {
 public:
  explicit PlainPairs(parser::Lexer& lx) : lx_(lx) {}

  std::optional<std::pair<std::int64_t, std::int64_t>> next() {
    std::int64_t object = 0;
    std::int64_t offset = 0;
    std::size_t p = lx_.position;
    if (ahead_ && ahead_from_ == p) {
      object = ahead_value_;
      p = ahead_end_;
    } else if (!number(p, object)) {
      ahead_ = false;
      return std::nullopt;
    }
    ahead_ = false;
    if (!number(p, offset)) return std::nullopt;
    const std::size_t end = p;
    std::int64_t following = 0;
    if (!number(p, following)) return std::nullopt;
    const std::size_t following_end = p;
    while (p < lx_.length && parser::is_space(lx_.data[p])) ++p;
    if (p == lx_.length || !parser::is_digit(lx_.data[p])) return std::nullopt;
    lx_.position = end;
    ahead_ = true;
    ahead_from_ = end;
    ahead_value_ = following;
    ahead_end_ = following_end;
    return std::pair{object, offset};
  }

 private:
  static constexpr std::size_t kMaxDigits = 18;  // cannot overflow 64 bits

  // The number after white space at `p`; true when it has a digit and is
  // followed by white space. `p` is left after its digits.
  [[gnu::always_inline]] bool number(std::size_t& p, std::int64_t& value) const {
    const std::uint8_t* d = lx_.data;
    const std::size_t n = lx_.length;
    while (p < n && parser::is_space(d[p])) ++p;
    const std::size_t first = p;
    if (n - p >= 8) {
      // Up to seven digits read from one load, each byte turned into its
      // digit's value: a byte not a digit sets its top bit in `other`.
      std::uint64_t word = 0;
      std::memcpy(&word, d + p, sizeof word);
      if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
      constexpr std::uint64_t kBytes = 0x0101010101010101;
      const std::uint64_t digits = word ^ 0x30 * kBytes;
      const std::uint64_t other = (((digits & 0x7F * kBytes) + 0x76 * kBytes) | digits) & 0x80 * kBytes;
      if (other != 0) {
        const int count = std::countr_zero(other) / 8;
        if (count == 0) {
          value = 0;
          return false;
        }
        // The digits moved to the top, most significant first from the
        // lowest byte, and combined in pairs, fours and eights.
        std::uint64_t v = digits << (8 * (8 - count));
        v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FF;
        v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFF;
        v = (v * 10000 + (v >> 32)) & 0xFFFFFFFF;
        value = static_cast<std::int64_t>(v);
        p += static_cast<std::size_t>(count);
        return parser::is_space(d[p]);
      }
    }
    const std::size_t stop = std::min(n, first + kMaxDigits);
    std::int64_t v = 0;
    while (p < stop && parser::is_digit(d[p])) v = v * 10 + (d[p++] - '0');
    value = v;
    return p > first && p < n && parser::is_space(d[p]);
  }

  parser::Lexer& lx_;
  bool ahead_ = false;          // the number at ahead_from_ was read
  std::size_t ahead_from_ = 0;  // where its reading began
  std::int64_t ahead_value_ = 0;
  std::size_t ahead_end_ = 0;  // after its digits
};

}  // namespace

// ---------------------------------------------------------------------------
// Per-thread loading state

namespace document::state {
namespace {

// Most objects one thread loads nested inside each other.
constexpr std::size_t kMaxLoading = 32;

struct LoadingState {
  std::vector<std::uint32_t> loading;  // outermost first
  std::uint32_t depth = 0;             // active load_object and object_stream calls
  std::uint32_t stream_params_resolved = 0;
  // (number << 16 | generation) -> (is an integer, value)
  std::unordered_map<std::uint64_t, std::pair<bool, std::int64_t>> length_memo;
};

LoadingState& current() {
  thread_local LoadingState state;
  return state;
}

// One load_object on the loading stack.
class LoadScope {
 public:
  LoadScope(LoadingState& s, std::uint32_t number) : s_(s) {
    s_.loading.push_back(number);
    if (s_.depth == 0) s_.stream_params_resolved = 0;
    if (s_.depth != std::numeric_limits<std::uint32_t>::max()) ++s_.depth;
  }
  ~LoadScope() {
    if (s_.depth > 0) --s_.depth;
    s_.loading.pop_back();
    // clear() wipes every bucket, even of an empty memo.
    if (s_.loading.empty() && !s_.length_memo.empty()) s_.length_memo.clear();
  }
  LoadScope(const LoadScope&) = delete;
  LoadScope& operator=(const LoadScope&) = delete;

 private:
  LoadingState& s_;
};

// One object_stream call: raises depth and says whether this stream's decode
// parameters are to be resolved.
class StreamScope {
 public:
  explicit StreamScope(LoadingState& s) : s_(s) {
    if (s_.depth == 0) {
      s_.stream_params_resolved = 1;
      resolve_params_ = true;
    } else if (s_.stream_params_resolved < Document::kMaxResolvedStreamParams) {
      ++s_.stream_params_resolved;
      resolve_params_ = true;
    }
    if (s_.depth != std::numeric_limits<std::uint32_t>::max()) ++s_.depth;
  }
  ~StreamScope() {
    if (s_.depth > 0) --s_.depth;
  }
  StreamScope(const StreamScope&) = delete;
  StreamScope& operator=(const StreamScope&) = delete;
  bool resolve_params() const { return resolve_params_; }

 private:
  LoadingState& s_;
  bool resolve_params_ = false;
};

}  // namespace

std::pair<bool, std::int64_t> resolve_length(const Document& document, std::uint32_t number,
                                             std::uint16_t generation) {
  LoadingState& s = current();
  const std::uint64_t key = std::uint64_t{number} << 16 | generation;
  if (auto it = s.length_memo.find(key); it != s.length_memo.end()) return it->second;
  std::pair<bool, std::int64_t> answer{false, 0};
  if (document.has_object(number, generation)) {
    if (auto value = document.load_object(number)) {
      if (auto i = (*value)->as_integer()) {
        answer = {true, *i};
      } else if (auto r = (*value)->as_real()) {
        answer = {std::isfinite(*r) && *r == std::trunc(*r), saturate_to_i64(*r)};
      }
    }
  }
  // The memo lives only as long as the outermost load, so an answer never
  // leaks into a later load (of another document) on this thread.
  if (!s.loading.empty()) s.length_memo.emplace(key, answer);
  return answer;
}

std::vector<std::uint32_t> loading_numbers() { return current().loading; }

}  // namespace document::state

// ---------------------------------------------------------------------------
// Construction

Document::Document() = default;

Document Document::assemble(Parts parts) {
  Document d;
  d.source_ = parts.source ? std::move(parts.source) : ByteBuffer::make();
  d.shared_ = std::make_shared<Shared>();
  d.shared_->endstream = parser::EndstreamIndex::on_first_use(*d.source_);
  d.identity_ = std::make_shared<const int>(0);
  d.xref_ = std::make_shared<const Xref>(std::move(parts.xref));
  d.revisions_ = std::make_shared<const std::vector<XrefRevision>>(std::move(parts.revisions));
  d.rejected_ = std::make_shared<const std::vector<RejectedEntry>>(std::move(parts.rejected));
  d.header_objects_ = std::make_shared<const HeaderMap>(std::move(parts.header_objects));
  d.warnings_ = std::make_shared<const WarningList>(std::move(parts.warnings));
  d.object_cache_ = std::make_shared<ObjectCache>();
  d.stream_cache_ = std::make_shared<StreamCache>();
  d.missing_numbers_ = std::make_shared<MissingNumbers>();
  d.jbig2_globals_cache_ = std::make_shared<Jbig2Cache>();
  d.derived_ = std::make_shared<DerivedStore>();
  d.trailer = std::move(parts.trailer);
  d.version = std::move(parts.version);
  d.decode_limit = parts.decode_limit;
  d.header_offset = parts.header_offset;
  d.next_number = parts.next_number;
  return d;
}

const parser::EndstreamIndex& Document::endstream_index() const { return shared_->endstream; }

void Document::push_warning(std::string text) {
  std::vector<std::string> list = warnings_->list();
  list.push_back(std::move(text));
  warnings_ = std::make_shared<const WarningList>(std::move(list));
}

const std::vector<std::string>& Document::warnings() const { return warnings_->list(); }

// ---------------------------------------------------------------------------
// Reading

ObjectPtr Document::get_object(std::uint32_t number, std::uint16_t generation) const {
  // has_object notes the number in the reading recorder, found or not.
  if (!has_object(number, generation)) return new_null();
  auto value = load_noted(number);
  return value ? std::move(*value) : new_null();
}

std::expected<ObjectPtr, Error> Document::load_existing(std::uint32_t number,
                                                        std::uint16_t generation) const {
  if (!has_object(number, generation)) return new_null();
  return load_object(number);
}

ObjectPtr Document::resolve(const Object& value) const {
  auto id = value.as_reference();
  if (!id) return std::make_shared<const Object>(value.clone());
  auto load = [this](ObjectId ref) {
    auto v = load_existing(ref.number, ref.generation);
    return v ? *v : new_null();
  };
  ObjectPtr current = load(*id);
  for (int i = 0; i < kMaxReferenceChain; ++i) {
    auto next = current->as_reference();
    if (!next) break;
    current = load(*next);
  }
  return current;
}

std::expected<ObjectPtr, Error> Document::load_object(std::uint32_t number) const {
  ReadRecorder::note(number);
  return load_noted(number);
}

std::expected<ObjectPtr, Error> Document::load_noted(std::uint32_t number) const {
  if (auto held = held_object(number)) return *held;
  auto value = read_object_value(number);
  if (!value) return std::unexpected(std::move(value.error()));
  return cache_and_trim(number, std::move(*value));
}

Object Document::read_object_once(std::uint32_t number, std::uint16_t generation) const {
  ReadRecorder::note(number);
  if (!has_object(number, generation)) return Object();
  if (auto held = held_object(number)) return (*held)->clone();
  auto value = read_object_value(number);
  return value ? std::move(*value) : Object();
}

namespace {

// The entries of `keys` of a dictionary, copied or moved.
template <class Source>
Dictionary only_keys(Source&& dict, std::span<const std::string_view> keys) {
  std::vector<Dictionary::Entry> entries;
  for (std::size_t i = 0; i < dict.size(); ++i) {
    const std::string& key = dict.entries()[i].key;
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) continue;
    if constexpr (std::is_const_v<std::remove_reference_t<Source>>) {
      entries.push_back({key, dict.value_at(i)});
    } else {
      entries.push_back({key, std::move(dict.value_at(i))});
    }
  }
  return Dictionary::from_entries(std::move(entries));
}

// The value with, of a dictionary (or a stream's dictionary), only the
// entries of `keys`; other values are returned as they are (copied when
// `value` is const).
template <class Value>
Object with_only(Value&& value, std::span<const std::string_view> keys) {
  if (auto* dict = value.as_dictionary()) return Object::dictionary(only_keys(*dict, keys));
  if (auto* stream = value.as_stream())
    return Object::stream(Stream{only_keys(stream->dict, keys), stream->data});
  return Object(std::forward<Value>(value));
}

}  // namespace

Object Document::read_object_once(std::uint32_t number, std::uint16_t generation,
                                  std::span<const std::string_view> keys) const {
  // has_object, held_object and read_object_value in one, the entry looked
  // up once.
  ReadRecorder::note(number);
  if (auto it = overlay_.find(number); it != overlay_.end()) {
    const Slot& slot = it->second;
    if (!slot_holds(slot, generation) || !slot.value) return Object();
    return with_only(static_cast<const Object&>(*slot.value), keys);
  }
  const auto entry = shared_->entries.lookup(xref_, *source_, number);
  if (!entry_holds(number, entry, generation)) return Object();
  if (auto cached = cached_object(number)) return with_only(static_cast<const Object&>(**cached), keys);
  auto value = read_object_value(number, &keys, &entry);
  return value ? std::move(*value) : Object();
}

std::optional<ObjectPtr> Document::held_object(std::uint32_t number) const {
  if (auto it = overlay_.find(number); it != overlay_.end()) {
    if (it->second.kind == Slot::Kind::Free || !it->second.value) return new_null();
    return it->second.value;
  }
  return cached_object(number);
}

std::optional<ObjectPtr> Document::cached_object(std::uint32_t number) const {
  if (!object_cache_->entries.may_contain(number)) return std::nullopt;
  std::lock_guard lock(object_cache_->mutex);
  if (const ObjectCache::Entry* entry = object_cache_->entries.find(number)) return entry->object;
  return std::nullopt;
}

std::expected<Object, Error> Document::read_object_value(std::uint32_t number,
                                                         const std::span<const std::string_view>* keys,
                                                         const std::optional<XrefEntry>* known) const {
  auto& state = document::state::current();
  if (state.loading.size() >= document::state::kMaxLoading ||
      std::find(state.loading.begin(), state.loading.end(), number) != state.loading.end()) {
    return std::unexpected(Error::syntax(fmt::format("reference cycle while loading object {}", number), 0));
  }
  document::state::LoadScope scope(state, number);

  const auto entry = known != nullptr ? *known : shared_->entries.lookup(xref_, *source_, number);
  if (entry && entry->kind == XrefEntry::kInFile && keys != nullptr) {
    // An object written plainly where its entry says is read for the keys
    // alone; any other goes the way of every object, with its repairs.
    auto plain = parser::read_plain_object_keeping(*source_, entry->position, *keys, value_window());
    if (plain && plain->number == number) return std::move(plain->value);
  }
  if (entry && entry->kind == XrefEntry::kInFile) {
    auto found = find_in_file(number, entry->position);
    if (!found) return std::unexpected(Error::missing(number));
    if (keys) return with_only(std::move(*found), *keys);
    return std::move(*found);
  }
  if (entry && entry->kind == XrefEntry::kInStream) {
    return read_from_object_stream(number, entry->stream, entry->position, keys);
  }
  return Object();
}

std::expected<ObjectPtr, Error> Document::cache_and_trim(std::uint32_t number, Object value) const {
  auto object = std::make_shared<const Object>(std::move(value));
  const std::uint64_t size = heap_size(*object, source_, 0);
  // Inserted and trimmed under one hold of the lock.
  std::lock_guard lock(object_cache_->mutex);
  ObjectCache& cache = *object_cache_;
  cache_insert(cache, number, object, size);
  if (over_budget(cache)) keep_only(cache, number);
  return object;
}

std::optional<Object> Document::read_at(std::uint64_t offset, std::uint32_t number) const {
  const parser::LengthResolver resolver = [this](ObjectId id) -> std::optional<std::int64_t> {
    auto [is_integer, value] = document::state::resolve_length(*this, id.number, id.generation);
    if (!is_integer) return std::nullopt;
    return value;
  };
  auto read =
      parser::read_indirect_object(*source_, &source_, offset, resolver, &endstream_index(), value_window());
  if (!read || read->number != number) return std::nullopt;
  return std::move(read->value);
}

void Document::index_headers() const {
  std::call_once(shared_->headers_once, [this] {
    shared_->headers = scan::HeaderIndex::build(*source_);
    shared_->headers_ready.store(true, std::memory_order_release);
  });
}

parser::ValueWindow Document::value_window() const {
  // Before the headers are indexed value_end answers kNoValueEnd for every
  // value, so no window need be asked.
  if (!shared_->headers_ready.load(std::memory_order_acquire)) return {};
  return [this](std::size_t body_start) { return value_end(body_start); };
}

std::size_t Document::value_end(std::uint64_t from) const {
  if (!shared_->headers_ready.load(std::memory_order_acquire)) return parser::kNoValueEnd;
  const std::uint64_t end = shared_->headers.next_start(from);
  return end >= parser::kNoValueEnd ? parser::kNoValueEnd : static_cast<std::size_t>(end);
}

std::optional<Object> Document::find_in_file(std::uint32_t number, std::uint64_t offset) const {
  std::uint64_t tried[3];
  std::size_t count = 0;
  auto attempt = [&](std::uint64_t at) -> std::optional<Object> {
    if (std::find(tried, tried + count, at) != tried + count) return std::nullopt;  // same read again
    tried[count++] = at;
    return read_at(at, number);
  };
  if (auto v = attempt(offset)) return v;
  if (header_offset != 0) {
    if (auto v = attempt(saturating_add(offset, header_offset))) return v;
  }
  if (auto it = header_objects_->find(number); it != header_objects_->end()) {
    if (auto v = attempt(it->second.offset)) return v;
  }
  return scan_for_object(number);
}

std::optional<Object> Document::scan_for_object(std::uint32_t number) const {
  {
    std::lock_guard lock(missing_numbers_->mutex);
    if (missing_numbers_->numbers.contains(number)) return std::nullopt;
  }
  // Reads the body after a header without resolving an indirect /Length:
  // the stream's extent comes from "endstream".
  auto read = [this](std::uint64_t end) -> std::optional<Object> {
    auto r = parser::read_object_body(*source_, &source_, static_cast<std::size_t>(end), {},
                                      &endstream_index(), value_end(end));
    if (!r) return std::nullopt;
    return std::move(*r);
  };
  std::optional<std::uint64_t> known;
  {
    std::lock_guard lock(shared_->found_mutex);
    if (auto it = shared_->found.find(number); it != shared_->found.end()) known = it->second;
  }
  if (known) {
    if (auto v = read(*known)) return v;
  }

  // The headers of the whole file are indexed once, on the first search, so
  // that a file with many wrong offsets costs one pass, not one per object.
  index_headers();
  const auto headers = shared_->headers.headers(number);
  // The last definition in the file that reads back wins.
  for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
    if (auto v = read(it->end)) {
      std::lock_guard lock(shared_->found_mutex);
      shared_->found[number] = it->end;
      return v;
    }
  }
  std::lock_guard lock(missing_numbers_->mutex);
  missing_numbers_->numbers.insert(number);
  return std::nullopt;
}

std::optional<std::uint16_t> Document::object_header_at(std::uint64_t offset, std::uint32_t number) const {
  return parser::read_object_header(*source_, offset, number);
}

std::optional<std::uint16_t> Document::header_generation(std::uint64_t offset, std::uint32_t number) const {
  if (auto g = object_header_at(offset, number)) return g;
  if (header_offset != 0 && offset <= kMaxU64 - header_offset) {
    return object_header_at(offset + header_offset, number);
  }
  return std::nullopt;
}

bool Document::has_object(std::uint32_t number, std::uint16_t generation) const {
  // A number asked for and missing is read too: a value derived while it
  // was missing changes when it appears.
  ReadRecorder::note(number);
  if (auto it = overlay_.find(number); it != overlay_.end()) return slot_holds(it->second, generation);
  return entry_holds(number, shared_->entries.lookup(xref_, *source_, number), generation);
}

bool Document::slot_holds(const Slot& slot, std::uint16_t generation) {
  switch (slot.kind) {
    case Slot::Kind::Object:
      return generation == slot.generation;
    case Slot::Kind::ObjectWithAlternate:
      return generation == slot.generation || generation == slot.second_generation;
    case Slot::Kind::Free:
      return false;
  }
  return false;
}

bool Document::entry_holds(std::uint32_t number, const std::optional<XrefEntry>& entry,
                           std::uint16_t generation) const {
  if (!entry) return false;
  switch (entry->kind) {
    case XrefEntry::kInFile: {
      if (entry->generation == generation) return true;
      const auto header = header_generation(entry->position, number);
      return header == generation;
    }
    case XrefEntry::kInStream:
      return generation == 0;
    default:
      return false;
  }
}

std::optional<std::uint16_t> Document::object_generation(std::uint32_t number,
                                                         std::uint16_t generation) const {
  if (auto it = overlay_.find(number); it != overlay_.end()) {
    const Slot& slot = it->second;
    if (slot.kind != Slot::Kind::ObjectWithAlternate) return std::nullopt;
    return generation == slot.generation ? slot.second_generation : slot.generation;
  }
  const auto entry = shared_->entries.lookup(xref_, *source_, number);
  if (!entry || entry->kind != XrefEntry::kInFile) return std::nullopt;
  const auto header = header_generation(entry->position, number);
  if (!header || *header == entry->generation) return std::nullopt;
  return generation == entry->generation ? *header : entry->generation;
}

std::uint16_t Document::overlay_generation(std::uint32_t number) const {
  if (auto it = overlay_.find(number); it != overlay_.end()) return it->second.generation;
  const auto entry = shared_->entries.lookup(xref_, *source_, number);
  if (entry && (entry->kind == XrefEntry::kFree || entry->kind == XrefEntry::kInFile))
    return entry->generation;
  return 0;
}

std::vector<std::uint32_t> Document::object_numbers() const {
  const auto listed = xref_->in_use_numbers(*source_);
  std::vector<std::uint32_t> out;
  out.reserve(listed.size() + overlay_.size());
  auto slot = overlay_.begin();
  for (std::uint32_t n : listed) {
    for (; slot != overlay_.end() && slot->first < n; ++slot) {
      if (slot->second.kind != Slot::Kind::Free) out.push_back(slot->first);
    }
    if (slot != overlay_.end() && slot->first == n) {
      if (slot->second.kind != Slot::Kind::Free) out.push_back(n);
      ++slot;
    } else {
      out.push_back(n);
    }
  }
  for (; slot != overlay_.end(); ++slot) {
    if (slot->second.kind != Slot::Kind::Free) out.push_back(slot->first);
  }
  return out;
}

std::optional<ObjectId> Document::root_id() const { return trailer.get_reference("Root"); }

std::optional<Dictionary> Document::resolve_dictionary(const Object& value) const {
  auto resolved = resolve(value);
  if (auto* d = resolved->as_dictionary()) return *d;
  if (auto* s = resolved->as_stream()) return s->dict;
  return std::nullopt;
}

std::vector<std::uint64_t> Document::revision_ends() const {
  static constexpr std::string_view kEof = "%%EOF";
  const std::string_view file = as_chars(*source_);
  std::vector<std::uint64_t> starts;
  for (const XrefRevision& revision : *revisions_) {
    starts.push_back(std::min<std::uint64_t>(saturating_add(header_offset, revision.offset), file.size()));
  }
  // The first "%%EOF" at or after each start, found in one forward sweep
  // over the starts in ascending order, so that many revisions never search
  // the same bytes twice.
  std::vector<std::uint64_t> sorted = starts;
  std::sort(sorted.begin(), sorted.end());
  std::unordered_map<std::uint64_t, std::size_t> eof_after;
  std::size_t found = 0;
  bool searched = false;
  for (std::uint64_t start : sorted) {
    if (!searched || (found != std::string_view::npos && found < start)) {
      found = file.find(kEof, static_cast<std::size_t>(start));
      searched = true;
    }
    eof_after[start] = found;
  }

  std::vector<std::uint64_t> ends;
  for (std::uint64_t start : starts) {
    if (file.size() - start < kEof.size()) continue;
    const std::size_t at = eof_after[start];
    if (at == std::string_view::npos) continue;
    std::size_t end = at + kEof.size();
    for (int k = 0; k < 2 && end < file.size() && (file[end] == '\r' || file[end] == '\n'); ++k) ++end;
    if (ends.empty() || end > ends.back()) ends.push_back(end);
  }
  return ends;
}

// ---------------------------------------------------------------------------
// Object streams

const ObjectStream::Entry* ObjectStream::find(std::uint32_t number, std::uint64_t index) const {
  if (index < entries.size() && entries[index].present && entries[index].number == number) {
    return &entries[index];
  }
  auto it = std::lower_bound(by_number.begin(), by_number.end(),
                             std::pair<std::uint32_t, std::uint32_t>{number, 0});
  if (it == by_number.end() || it->first != number) return nullptr;
  return &entries[it->second];
}

std::expected<Object, Error> Document::read_from_object_stream(
    std::uint32_t number, std::uint32_t stream, std::uint64_t index,
    const std::span<const std::string_view>* keys) const {
  auto os = object_stream(stream);
  if (!os) return std::unexpected(std::move(os.error()));
  const ObjectStream::Entry* entry = (*os)->find(number, index);
  if (!entry) return std::unexpected(Error::missing(number));
  const Bytes& data = *(*os)->data;
  parser::Lexer lx(data, static_cast<std::size_t>(std::min<std::uint64_t>(entry->offset, data.size())));
  lx.values = 0;
  return keys ? parser::parse_object_keeping(lx, *keys) : parser::parse_object(lx, 0);
}

namespace {

// The object stream this thread last found in (or put into) a stream cache,
// for the objects read one after another from one stream: while nothing
// left that cache since, the stream is still what the cache holds.
struct LastStream {
  std::uint64_t cache = 0;  // its serial; 0 for none
  std::uint64_t removals = 0;
  std::uint32_t number = 0;
  std::weak_ptr<const ObjectStream> stream;
};

LastStream& last_stream() {
  thread_local LastStream last;
  return last;
}

// Notes the stream as the thread's last; the caller holds the cache's lock.
void note_last_stream(const StreamCache& cache, std::uint32_t number,
                      const std::shared_ptr<const ObjectStream>& stream) {
  LastStream& last = last_stream();
  last.cache = cache.serial;
  last.removals = cache.removals.load(std::memory_order_relaxed);
  last.number = number;
  last.stream = stream;
}

}  // namespace

std::expected<std::shared_ptr<const ObjectStream>, Error> Document::object_stream(
    std::uint32_t number) const {
  StreamCache& cache = *stream_cache_;
  if (const LastStream& last = last_stream();
      last.cache == cache.serial && last.number == number &&
      last.removals == cache.removals.load(std::memory_order_acquire)) {
    if (auto held = last.stream.lock()) return held;
  }
  {
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.entries.find(number); it != cache.entries.end()) {
      note_last_stream(cache, number, it->second);
      return it->second;
    }
  }

  auto loaded = load_object(number);
  const Stream* stream = loaded ? (*loaded)->as_stream() : nullptr;
  std::optional<Object> scanned;
  if (!stream) {
    const auto entry = shared_->entries.lookup(xref_, *source_, number);
    if (overlay_.contains(number) || (entry && entry->kind == XrefEntry::kFree)) {
      return std::unexpected(Error::missing(number));
    }
    scanned = scan_for_object(number);
    if (!scanned || !scanned->as_stream()) return std::unexpected(Error::missing(number));
    stream = scanned->as_stream();
  }

  const std::int64_t declared = stream->dict.get_integer("N").value_or(0);
  const std::int64_t pairs = std::clamp<std::int64_t>(declared, 0, kMaxObjectStreamPairs);
  const std::int64_t first = std::max<std::int64_t>(stream->dict.get_integer("First").value_or(0), 0);

  document::state::StreamScope scope(document::state::current());
  auto decoded = scope.resolve_params() ? resolve_stream_params(*stream).decode(decode_limit)
                                        : stream->decode(decode_limit);
  if (!decoded) return std::unexpected(std::move(decoded.error()));

  auto result = std::make_shared<ObjectStream>();
  result->data = std::make_shared<const Bytes>(std::move(*decoded));
  const Bytes& data = *result->data;
  parser::Lexer lx(data);
  PlainPairs plain_pairs(lx);
  result->entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(pairs, data.size() / 4 + 1)));
  for (std::int64_t i = 0; i < pairs; ++i) {
    std::int64_t object = 0;
    std::int64_t offset = 0;
    if (const auto plain = plain_pairs.next()) {
      std::tie(object, offset) = *plain;
    } else {
      lx.values = 0;
      auto a = parser::parse_object(lx, 0);
      if (!a || !a->as_integer()) break;
      lx.values = 0;
      auto b = parser::parse_object(lx, 0);
      if (!b || !b->as_integer()) break;
      object = *a->as_integer();
      offset = *b->as_integer();
    }
    ObjectStream::Entry entry;
    if (object >= 0 && object <= std::numeric_limits<std::uint32_t>::max() && offset >= 0 &&
        static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(first) < data.size()) {
      entry.present = true;
      entry.number = static_cast<std::uint32_t>(object);
      entry.offset = static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(first);
    }
    result->entries.push_back(entry);
  }
  // For entries whose cross-reference index is wrong: the first present
  // entry of each number, found by bisection.
  result->by_number.reserve(result->entries.size());
  for (std::size_t i = 0; i < result->entries.size(); ++i) {
    if (result->entries[i].present) result->by_number.emplace_back(result->entries[i].number, i);
  }
  // Usually written in ascending order already.
  if (!std::is_sorted(result->by_number.begin(), result->by_number.end())) {
    std::sort(result->by_number.begin(), result->by_number.end());
  }

  std::shared_ptr<const ObjectStream> shared = std::move(result);
  {
    std::lock_guard lock(cache.mutex);
    cache.put(number, shared);
    note_last_stream(cache, number, shared);
  }
  if (auto trimmed = trim_stream_cache(number); !trimmed) return std::unexpected(std::move(trimmed.error()));
  return shared;
}

Stream Document::resolve_stream_params(const Stream& stream) const {
  static constexpr std::string_view kKeys[] = {
      "Predictor",     "Colors",    "BitsPerComponent", "Columns",    "EarlyChange", "K",
      "Rows",          "EndOfLine", "EncodedByteAlign", "EndOfBlock", "BlackIs1",    "DamagedRowsBeforeError",
      "ColorTransform"};
  const Object* params = stream.dict.get("DecodeParms");
  if (!params) return stream;

  std::vector<bool> crypt;
  if (const Object* filter = stream.dict.get("Filter")) {
    if (const Array* items = filter->as_array()) {
      for (const Object& item : *items) crypt.push_back(item.is_name("Crypt"));
    } else {
      crypt.push_back(filter->is_name("Crypt"));
    }
  }
  const auto others = std::count(crypt.begin(), crypt.end(), false);
  if (static_cast<std::size_t>(others) > filters::kMaxChainLength) return stream;

  bool met_reference = false;
  auto resolved = [&](const Object& value) -> ObjectPtr {
    if (value.as_reference()) met_reference = true;
    return resolve(value);
  };
  auto rebuild = [&](const Object& element) -> Object {
    ObjectPtr value = resolved(element);
    const Dictionary* dict = value->as_dictionary();
    if (!dict) return Object::null();
    Dictionary out;
    for (std::string_view key : kKeys) {
      const Object* v = dict->get(key);
      if (!v) continue;
      ObjectPtr r = resolved(*v);
      const Kind k = r->kind();
      if (k == Kind::Boolean || k == Kind::Integer || k == Kind::Real) out.set(std::string(key), *r);
    }
    if (const Object* g = dict->get("JBIG2Globals"); g && g->as_reference()) out.set("JBIG2Globals", *g);
    return Object::dictionary(std::move(out));
  };

  ObjectPtr top = resolved(*params);
  Object rebuilt;
  if (const Array* items = top->as_array()) {
    Array out;
    const std::size_t n = std::min(items->size(), crypt.size());
    for (std::size_t i = 0; i < n; ++i) out.push_back(crypt[i] ? Object::null() : rebuild((*items)[i]));
    rebuilt = Object::array(std::move(out));
  } else {
    rebuilt = rebuild(*top);
  }
  if (!met_reference) return stream;
  Stream result{stream.dict, stream.data};
  result.dict.set("DecodeParms", std::move(rebuilt));
  return result;
}

// ---------------------------------------------------------------------------
// The object table

std::size_t ObjectTable::home(std::uint32_t number) const {
  // The top bits of a Fibonacci product spread runs of numbers apart.
  const std::uint64_t product = std::uint64_t{number} * 0x9E3779B97F4A7C15ULL;
  return static_cast<std::size_t>(product >> 32) & (slots_.size() - 1);
}

ObjectTable::Entry* ObjectTable::find(std::uint32_t number) {
  return const_cast<Entry*>(std::as_const(*this).find(number));
}

std::size_t ObjectTable::probe(std::uint32_t number) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = home(number);
  while (slots_[i].used && slots_[i].number != number) i = (i + 1) & mask;
  return i;
}

const ObjectTable::Entry* ObjectTable::find(std::uint32_t number) const {
  if (slots_.empty()) return nullptr;
  const Slot& slot = slots_[probe(number)];
  return slot.used ? &slot.entry : nullptr;
}

std::pair<ObjectTable::Entry*, bool> ObjectTable::try_emplace(std::uint32_t number) {
  // At most half the slots are used, so that a search ends soon.
  if ((size_ + 1) * 2 > slots_.size()) grow();
  Slot& slot = slots_[probe(number)];
  if (slot.used) return {&slot.entry, false};
  std::atomic<std::uint64_t>& word = filter_[(number >> 6) % kFilterWords];
  word.store(word.load(std::memory_order_relaxed) | std::uint64_t{1} << (number & 63),
             std::memory_order_relaxed);
  slot.used = true;
  slot.number = number;
  ++size_;
  return {&slot.entry, true};
}

bool ObjectTable::erase(std::uint32_t number) {
  if (slots_.empty()) return false;
  const std::size_t mask = slots_.size() - 1;
  std::size_t hole = probe(number);
  if (!slots_[hole].used) return false;
  // The entries after the hole that a search would no longer reach past it
  // move back into it, so that no search stops short.
  for (std::size_t i = (hole + 1) & mask; slots_[i].used; i = (i + 1) & mask) {
    const std::size_t from_home = (i - home(slots_[i].number)) & mask;
    if (from_home >= ((i - hole) & mask)) {
      slots_[hole] = std::move(slots_[i]);
      hole = i;
    }
  }
  slots_[hole] = Slot{};
  --size_;
  return true;
}

void ObjectTable::grow() {
  constexpr std::size_t kFirstSlots = 16;
  std::vector<Slot> old(std::max(kFirstSlots, slots_.size() * 2));
  old.swap(slots_);
  for (Slot& slot : old) {
    if (slot.used) slots_[probe(slot.number)] = std::move(slot);
  }
}

void ObjectTable::clear() {
  std::vector<Slot>().swap(slots_);
  size_ = 0;
  for (auto& word : filter_) word.store(0, std::memory_order_relaxed);
}

void ObjectTable::keep_only(std::uint32_t number) {
  Entry* kept = find(number);
  if (kept == nullptr) return clear();
  Entry entry = std::move(*kept);
  clear();
  *try_emplace(number).first = std::move(entry);
}

// ---------------------------------------------------------------------------
// Caches

namespace {

constexpr std::uint64_t kValueCost = 56;
constexpr std::uint64_t kEntryCost = 96;
constexpr std::size_t kMaxSizeDepth = 256;

// heap_size of a value that holds no other value (every kind but arrays,
// dictionaries and streams), within the depth limit.
std::uint64_t leaf_size(const Object& value) {
  switch (value.kind()) {
    case Kind::String:
      return saturating_add(kValueCost, value.as_string()->bytes.size());
    case Kind::Name:
      return saturating_add(kValueCost, value.as_name()->size());
    default:
      return kValueCost;
  }
}

bool is_container(Kind kind) { return kind == Kind::Array || kind == Kind::Dictionary || kind == Kind::Stream; }

// heap_size of an element or entry value one level below `depth`: the
// common scalar without a call of its own.
std::uint64_t item_size(const Object& item, const SharedBytes::Buffer& source, std::size_t depth) {
  if (depth < kMaxSizeDepth && !is_container(item.kind())) return leaf_size(item);
  return heap_size(item, source, depth + 1);
}

}  // namespace

std::uint64_t heap_size(const Object& value, const SharedBytes::Buffer& source, std::size_t depth) {
  if (depth > kMaxSizeDepth) return kMaxU64;
  auto dict_size = [&](const Dictionary& d) {
    std::uint64_t total = kValueCost;
    for (const auto& e : d.entries()) {
      total = saturating_add(total, saturating_add(kEntryCost + e.key.size(), item_size(e.value, source, depth)));
    }
    return total;
  };
  switch (value.kind()) {
    case Kind::Array: {
      std::uint64_t total = kValueCost;
      for (const Object& item : *value.as_array()) total = saturating_add(total, item_size(item, source, depth));
      return total;
    }
    case Kind::Dictionary:
      return dict_size(*value.as_dictionary());
    case Kind::Stream: {
      const Stream& s = *value.as_stream();
      std::uint64_t total = dict_size(s.dict);
      const auto& buffer = s.data.buffer();
      if (buffer && buffer != source && s.data.start() <= s.data.end() && s.data.end() <= buffer->size()) {
        total = saturating_add(total, s.data.end() - s.data.start());
      }
      return total;
    }
    default:
      return leaf_size(value);
  }
}

void Document::cache_insert(ObjectCache& cache, std::uint32_t number, ObjectPtr object, std::uint64_t size) {
  auto [entry, inserted] = cache.entries.try_emplace(number);
  if (!inserted) cache.total -= std::min(cache.total, entry->size);
  *entry = ObjectCache::Entry{std::move(object), size};
  cache.total = saturating_add(cache.total, size);
}

void Document::clear_object_cache(ObjectCache& cache) {
  cache.entries.clear();
  cache.total = 0;
}

bool Document::over_budget(const ObjectCache& cache) {
  const std::size_t objects = cache.max_objects != 0 ? cache.max_objects : kMaxCachedObjects;
  const std::uint64_t bytes = cache.max_bytes != 0 ? cache.max_bytes : kMaxCachedBytes;
  return cache.entries.size() > objects || cache.total > bytes;
}

void Document::set_object_cache_budget(std::size_t objects, std::uint64_t bytes,
                                       std::optional<std::uint32_t> keep) const {
  std::lock_guard lock(object_cache_->mutex);
  ObjectCache& cache = *object_cache_;
  cache.max_objects = objects;
  cache.max_bytes = bytes;
  if (!over_budget(cache)) return;
  if (keep) {
    keep_only(cache, *keep);
  } else {
    clear_object_cache(cache);
  }
}

std::expected<void, Error> Document::trim_cache(std::uint32_t keep) const {
  std::lock_guard lock(object_cache_->mutex);
  ObjectCache& cache = *object_cache_;
  if (over_budget(cache)) keep_only(cache, keep);
  return {};
}

namespace {

// What one object stream counts in the budget.
std::uint64_t stream_bytes_of(const ObjectStream& os) {
  return saturating_add(Document::kStreamEntryCost * os.entries.capacity(), os.data->capacity());
}

}  // namespace

void StreamCache::put(std::uint32_t number, std::shared_ptr<const ObjectStream> stream) {
  const std::uint64_t size = stream_bytes_of(*stream);
  auto [it, inserted] = entries.try_emplace(number, std::move(stream));
  if (!inserted) {
    bytes_ -= stream_bytes_of(*it->second);
    it->second = std::move(stream);
    removals.fetch_add(1, std::memory_order_relaxed);
  }
  bytes_ += size;
}

void StreamCache::recount() {
  bytes_ = 0;
  for (const auto& [number, os] : entries) bytes_ += stream_bytes_of(*os);
}

std::uint64_t StreamCache::bytes() const {
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  return bytes_ > kMost ? kMost : static_cast<std::uint64_t>(bytes_);
}

std::expected<void, Error> Document::trim_stream_cache(std::uint32_t keep) const {
  std::lock_guard lock(stream_cache_->mutex);
  StreamCache& cache = *stream_cache_;
  const std::size_t max_streams = cache.max_streams ? cache.max_streams : kMaxCachedStreams;
  const std::uint64_t max_bytes = cache.max_bytes ? cache.max_bytes : kMaxCachedStreamBytes;
  if (cache.entries.size() <= max_streams && cache.bytes() <= max_bytes) return {};
  cache.drop_if([keep](const auto& e) { return e.first != keep; });
  return {};
}

std::shared_ptr<const Bytes> Document::jbig2_globals(std::uint32_t number) const {
  std::lock_guard lock(jbig2_globals_cache_->mutex);
  auto it = jbig2_globals_cache_->entries.find(number);
  return it == jbig2_globals_cache_->entries.end() ? nullptr : it->second;
}

void Document::store_jbig2_globals(std::uint32_t number, std::shared_ptr<const Bytes> bytes) const {
  std::lock_guard lock(jbig2_globals_cache_->mutex);
  jbig2_globals_cache_->entries[number] = std::move(bytes);
}

std::size_t Document::cached_object_count() const {
  std::lock_guard lock(object_cache_->mutex);
  return object_cache_->entries.size();
}

std::size_t Document::cached_stream_count() const {
  std::lock_guard lock(stream_cache_->mutex);
  return stream_cache_->entries.size();
}

BulkReader Document::clone_shared() const {
  Document copy = *this;
  copy.object_cache_ = std::make_shared<ObjectCache>();
  copy.stream_cache_ = std::make_shared<StreamCache>();
  return BulkReader{std::move(copy), 0};
}

ObjectPtr Document::get_object_checked(BulkReader& reader, std::uint32_t number, std::uint16_t generation) {
  auto value = reader.load(number, generation);
  return value ? *value : new_null();
}

void BulkReader::keep_object_streams(std::size_t streams, std::uint64_t bytes) {
  max_streams = streams;
  max_stream_bytes = bytes;
  StreamCache& cache = *document.stream_cache_;
  std::lock_guard lock(cache.mutex);
  cache.max_streams = streams;
  cache.max_bytes = bytes;
}

std::expected<ObjectPtr, Error> BulkReader::load(std::uint32_t number, std::uint16_t generation) {
  auto value = document.has_object(number, generation) ? document.load_object(number)
                                                       : std::expected<ObjectPtr, Error>(new_null());
  {
    StreamCache& cache = *document.stream_cache_;
    std::lock_guard lock(cache.mutex);
    if (cache.entries.size() != stream_entries_seen) {
      if (cache.entries.size() > max_streams || cache.bytes() > max_stream_bytes) {
        const auto entry = document.shared_->entries.lookup(document.xref_, *document.source_, number);
        const bool in_stream = entry && entry->kind == XrefEntry::kInStream;
        cache.drop_if([&](const auto& e) { return !in_stream || e.first != entry->stream; });
      }
      stream_entries_seen = cache.entries.size();
    }
  }
  {
    ObjectCache& cache = *document.object_cache_;
    std::lock_guard lock(cache.mutex);
    if (cache.entries.size() > kMaxObjects || cache.total > kMaxBytes) Document::clear_object_cache(cache);
  }
  return value;
}

}  // namespace vexa::cos
