// Opening a PDF file: the header, the cross-reference chain, completing an
// index that leaves objects out, the catalog check, the rebuild from object
// headers with the choice of a trailer, and the empty document.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <iterator>
#include <limits>
#include <set>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "cos/generation_check.hpp"
#include "cos/document.hpp"
#include "cos/file_bytes.hpp"
#include "cos/saturating.hpp"
#include "cos/side_thread.hpp"
#include "cos/utf8.hpp"
#include "cos/warning_list.hpp"
#include "cos/xref_reader.hpp"

namespace vexa::cos {
namespace {

// "%PDF-" must begin within this many bytes of the start.
constexpr std::size_t kHeaderWindow = 1024;
// Without a header, " obj" must occur within this many bytes.
constexpr std::size_t kObjWindow = 4096;
// Bytes of the version after "%PDF-".
constexpr std::size_t kVersionLength = 3;
// How far after an object header "/XRef" marks a probable cross-reference stream.
constexpr std::size_t kXrefProbe = 1024;
// Bytes the parses of trailer candidates may cover together: this many
// times the file size, plus the slack.
constexpr std::uint64_t kCandidateParseFactor = 4;
constexpr std::uint64_t kCandidateParseSlack = 1 << 20;
constexpr std::uint32_t kMaxNumber = std::numeric_limits<std::uint32_t>::max();
// The generation check lets go of the pages of a mapped file after this many
// header reads (at most 64 KiB mapped around each), from this far before the
// first header read to this far after the last (past the pages the system
// maps around a read). Each letting go interrupts the threads reading the
// file, so it is not done too often.
constexpr std::size_t kHeadersPerRelease = 256;
constexpr std::uint64_t kReleaseMargin = 256 * 1024;
// Files whose cross-reference data hold at least this many entries have the
// check run on a thread of its own (a header read costs about a microsecond).
constexpr std::uint64_t kBackgroundCheckEntries = 4096;

constexpr std::string_view kPdfHeader = "%PDF-";
constexpr std::string_view kTrailer = "trailer";
// Keys of a section's trailer or stream dictionary that a rebuilt trailer drops.
constexpr std::string_view kSectionKeys[] = {"Prev",  "XRefStm", "Type",        "W",
                                             "Index", "Filter",  "DecodeParms", "Length"};

std::string missing_header_warning() { return "the %PDF- header is missing; reading the file as PDF 1.4"; }
std::string unreadable_warning(const Error& e) {
  return fmt::format("cross-reference data unreadable ({}); rebuilding from object headers", e.fmt());
}
std::string left_out_warning(std::size_t count) {
  return fmt::format(
      "the cross-reference data leaves out {} objects the file contains; located them by their object "
      "headers",
      count);
}
std::string unreached_warning(std::size_t count) {
  return fmt::format(
      "the cross-reference chain stopped before its older sections; located {} objects it did not reach by "
      "their object headers",
      count);
}
std::string no_encrypt_warning() {
  return "the trailer names an /Encrypt dictionary that does not exist; reading the file as unencrypted";
}
std::string damaged_encrypt_warning(bool unreadable) {
  return fmt::format(
      "the trailer's /Encrypt names {} instead of an encryption dictionary, and the file's streams read as "
      "plain data; reading the file as unencrypted",
      unreadable ? "an object that cannot be read" : "a stream");
}
std::string invalid_catalog_warning() {
  return "cross-reference data does not lead to a valid catalog; rebuilding from object headers";
}
std::string rebuilt_warning(std::size_t count) {
  return fmt::format("rebuilt cross-reference index from {} object headers", count);
}
std::string exhausted_number_warning() { return "skipped exhausted xref object number 4294967295"; }
std::string exhausted_size_warning() {
  return "exhausted trailer /Size; new objects use unused object numbers";
}

std::string_view prefix(BytesView bytes, std::size_t length) {
  return as_chars(bytes).substr(0, std::min(length, bytes.size()));
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The version text: UTF-8 with invalid sequences replaced, white space trimmed.
std::string version_text(std::string_view raw) {
  const std::string text = utf8_lossy(raw);
  std::size_t first = text.size();
  std::size_t last = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    bool valid = false;
    const std::size_t length = decode_utf8(text, i, cp, valid);
    if (!is_unicode_space(cp)) {
      first = std::min(first, i);
      last = i + length;
    }
    i += length;
  }
  return first < last ? text.substr(first, last - first) : std::string();
}

// An unsigned decimal with an optional leading '+'.
std::optional<std::uint64_t> unsigned_decimal(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned digit = c - '0';
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool is_catalog(const Dictionary& d) { return d.get_name("Type") == "Catalog"; }

// The object count N of a table section at pos whose single subsection is
// "0 N" and whose first entry is in use at a nonzero offset.
std::optional<std::uint32_t> table_declaring_object_zero(BytesView file, std::uint64_t pos) {
  parser::Lexer lx(file, static_cast<std::size_t>(std::min<std::uint64_t>(pos, file.size())));
  if (!parser::accept_keyword(lx, "xref")) return std::nullopt;
  lx.values = 0;
  auto first = parser::parse_object(lx, 0);
  if (!first || first->as_integer() != 0) return std::nullopt;
  lx.values = 0;
  auto count = parser::parse_object(lx, 0);
  if (!count || !count->as_integer()) return std::nullopt;
  const std::int64_t n = *count->as_integer();
  parser::skip_space(lx);
  const auto offset = unsigned_decimal(parser::read_token(lx));
  parser::skip_space(lx);
  (void)parser::read_token(lx);
  parser::skip_space(lx);
  const std::string_view type = parser::read_token(lx);
  if (!offset || *offset == 0 || type != "n" || n < 1 || n > kMaxNumber) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

// The entries the index gives, for every number any part declares.
XrefMap index_entries(const Xref& xref, BytesView file) {
  if (const Xref::Map* map = xref.map()) return *map->entries;
  XrefMap entries;
  std::vector<std::uint32_t> numbers;
  auto add_part = [&](const XrefPart& part) {
    numbers.clear();
    part.object_numbers(numbers);
    for (std::uint32_t n : numbers) {
      if (entries.contains(n)) continue;
      if (auto e = xref.lookup(n, file)) entries.emplace(n, *e);
    }
  };
  for (const XrefSection& section : xref.sections()->sections) {
    add_part(section.primary);
    if (section.hybrid) add_part(*section.hybrid);
  }
  return entries;
}

// Calls visit(number, entry) for every number the part declares, in the
// order object_numbers gives them, with the entry the part's lookup gives
// (nothing where it gives nothing); false as soon as a call answers false.
// The rows are read in turn where they can be.
template <typename Visit>
bool each_entry(const XrefPart& part, BytesView file, std::vector<std::uint32_t>& numbers, Visit&& visit) {
  if (const std::optional<bool> read = document::reader::each_row_in_turn(part, visit)) return *read;
  if (const std::optional<bool> read = document::reader::each_table_row_in_turn(part, file, visit))
    return *read;
  numbers.clear();
  part.object_numbers(numbers);
  for (std::uint32_t n : numbers) {
    if (!visit(n, part.lookup(n, file))) return false;
  }
  return true;
}

// The warnings of the in-file entries whose generation disagrees with their
// object header's.
std::vector<std::string> generation_warnings(const SharedBuffer& source, std::uint64_t header_offset,
                                             const Xref::Sections& index, std::size_t checked) {
  const BytesView file = *source;
  std::vector<std::string> warnings;
  std::set<std::uint32_t> reported;
  std::vector<std::uint32_t> numbers;
  auto each_section = [&](auto&& check_part) {
    for (std::size_t i = 0; i < std::min(checked, index.sections.size()); ++i) {
      const XrefSection& section = index.sections[i];
      if (!check_part(section.primary) || (section.hybrid && !check_part(*section.hybrid))) break;
    }
  };
  // A mapped file's headers are read from the file, a batch at a time,
  // rather than through the mapping.
  if (const FileReader reader = FileReader::take(source)) {
    GenerationBatch batch(file, header_offset, reader, reported, warnings);
    const auto check = [&](std::uint32_t n, const std::optional<XrefEntry>& entry) {
      return !entry || batch.add(n, *entry);
    };
    // Only the in-file entries have a header to check (the batch takes
    // no other); of a stream's rows, only those are handed to it.
    each_section([&](const XrefPart& part) {
      if (const std::optional<bool> read = document::reader::each_kept_in_file_row(part, check)) return *read;
      if (const std::optional<bool> read = document::reader::each_in_file_row_in_turn(part, check)) return *read;
      return each_entry(part, file, numbers, check);
    });
    batch.finish();
    return warnings;
  }
  // Each header read brings the page of a mapped file that holds it into
  // memory, and the system maps the pages around it too: a file of many
  // objects would be held whole for a check that reads a few bytes of
  // each. The pages read are let go after every kHeadersPerRelease reads.
  std::uint64_t low = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t high = 0;
  std::size_t reads = 0;
  auto release = [&] {
    if (reads == 0) return;
    const std::uint64_t from = low > kReleaseMargin ? low - kReleaseMargin : 0;
    const std::uint64_t to = saturating_add(saturating_add(high, header_offset), kReleaseMargin);
    release_file_pages(source, static_cast<std::size_t>(from), static_cast<std::size_t>(to));
    low = std::numeric_limits<std::uint64_t>::max();
    high = 0;
    reads = 0;
  };
  auto check_part = [&](const XrefPart& part) {
    const auto check = [&](std::uint32_t n, const std::optional<XrefEntry>& entry) {
      if (!entry) return true;
      if (entry->kind == XrefEntry::kInFile) {
        low = std::min(low, entry->position);
        high = std::max(high, entry->position);
        if (++reads == kHeadersPerRelease) release();
      }
      return document::reader::check_generation(file, header_offset, n, *entry, reported, warnings);
    };
    // Of a table's kept rows only the in-file entries have a header to check.
    if (const std::optional<bool> read = document::reader::each_kept_in_file_row(part, check)) return *read;
    return each_entry(part, file, numbers, check);
  };
  each_section(check_part);
  release();
  return warnings;
}

// Whether a file begins with the bytes of an earlier one: bytes appended
// where the earlier ones end share them.
bool begins_with(const ByteBuffer& file, const ByteBuffer& earlier) {
  if (earlier.size() > file.size()) return false;
  return earlier.empty() || earlier.data() == file.data() ||
         std::memcmp(earlier.data(), file.data(), earlier.size()) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The steps of an open that need the document's private fields.

struct Document::Opener {
  Document& doc;
  std::vector<std::string>& warnings;
  // The file begins with the bytes of the document it is an update of.
  bool extends_earlier = false;

  BytesView file() const { return *doc.source_; }

  void clear_caches() {
    {
      std::lock_guard lock(doc.object_cache_->mutex);
      clear_object_cache(*doc.object_cache_);
    }
    // Object streams decoded through the old index may not be the objects
    // the new index names.
    std::lock_guard lock(doc.stream_cache_->mutex);
    doc.stream_cache_->clear();
  }

  // Takes over from the object cache of `earlier`, whose file this one's
  // begins with, the objects this file's index places where the earlier
  // index did: the same bytes, read the same way, give the same value, so
  // that an object every state of an edited document reads (a form's field
  // list) is not parsed again after each incremental save. Streams, whose
  // /Length an update may change, are left out; so is everything when a
  // read of either file may have searched it for an object's header (or
  // the reads of the two would keep to different windows). No more is
  // taken than the cache's budget holds.
  void carry_cached_objects(const Document& earlier) {
    if (!extends_earlier || earlier.header_offset != doc.header_offset ||
        earlier.object_cache_ == doc.object_cache_) {
      return;
    }
    if (!doc.xref_->sections() || !earlier.xref_->sections() || !earlier.header_objects_->empty()) return;
    if (earlier.value_window() || doc.value_window()) return;
    std::vector<std::pair<std::uint32_t, ObjectCache::Entry>> kept;
    {
      std::lock_guard lock(earlier.object_cache_->mutex);
      kept.reserve(earlier.object_cache_->entries.size());
      earlier.object_cache_->entries.each([&](std::uint32_t number, const ObjectCache::Entry& entry) {
        if (entry.object && entry.object->as_stream() == nullptr) kept.emplace_back(number, entry);
      });
    }
    const BytesView before = *earlier.source_;
    ObjectCache& cache = *doc.object_cache_;
    std::lock_guard lock(cache.mutex);
    const std::size_t max_objects = cache.max_objects != 0 ? cache.max_objects : kMaxCachedObjects;
    const std::uint64_t max_bytes = cache.max_bytes != 0 ? cache.max_bytes : kMaxCachedBytes;
    for (auto& [number, entry] : kept) {
      if (cache.entries.size() >= max_objects) break;
      if (saturating_add(cache.total, entry.size) > max_bytes || cache.entries.contains(number)) continue;
      const std::optional<XrefEntry> here = doc.xref_->lookup(number, file());
      if (!here || here->kind != XrefEntry::kInFile || here->position >= before.size()) continue;
      if (earlier.xref_->lookup(number, before) != here) continue;
      cache_insert(cache, number, std::move(entry.object), entry.size);
    }
  }

  // Adds the objects the index leaves out but the file holds, when the
  // index's own data show that it is incomplete.
  void complete_from_headers(bool zero_in_file) {
    HeaderMap headers;
    for (const ObjectHeader& h : scan_object_headers(file())) headers[h.number] = {h.offset, h.generation};
    XrefMap entries = index_entries(*doc.xref_, file());

    std::unordered_set<std::uint32_t> declared;  // S1
    if (zero_in_file) {
      for (const XrefRevision& r : *doc.revisions_) {
        if (r.is_stream) continue;
        const std::uint64_t pos =
            r.relative_to_header ? saturating_add(r.offset, doc.header_offset) : r.offset;
        if (auto n = table_declaring_object_zero(file(), pos)) declared.insert(*n);
      }
    }
    std::unordered_set<std::uint32_t> rejected;  // S2
    for (const RejectedEntry& r : *doc.rejected_) rejected.insert(r.number);

    std::size_t added = 0;
    for (const auto& [number, at] : headers) {
      if (number == 0 || entries.contains(number)) continue;
      if (declared.contains(number) || rejected.contains(number)) {
        entries[number] = XrefEntry::in_file(at.offset, at.generation);
        ++added;
      }
    }
    if (added > 0) {
      warnings.push_back(left_out_warning(added));
      doc.xref_ = std::make_shared<const Xref>(Xref::from_map(std::move(entries)));
    }
    doc.header_objects_ = std::make_shared<const HeaderMap>(std::move(headers));
  }

  // When object `number` is an object stream: an entry for each member
  // that `entries` lacks. Returns how many were added.
  std::size_t add_stream_members(std::uint32_t number, XrefMap& entries) {
    auto loaded = doc.load_object(number);
    if (!loaded) return 0;
    const Stream* stream = (*loaded)->as_stream();
    if (!stream || stream->dict.get_name("Type") != "ObjStm") return 0;
    auto held = doc.object_stream(number);
    if (!held) return 0;
    std::size_t added = 0;
    const auto& members = (*held)->entries;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i].present &&
          entries.try_emplace(members[i].number, XrefEntry::in_stream(number, i)).second) {
        ++added;
      }
    }
    return added;
  }

  // After a chain that looped: every object the file holds that the index
  // lacks, located by its header (the last one in the file for a number),
  // and the objects inside the object streams so found. The entries of the
  // sections that were read stand.
  void complete_unreached() {
    HeaderMap headers;
    for (const ObjectHeader& h : scan_object_headers(file())) headers[h.number] = {h.offset, h.generation};
    XrefMap entries = index_entries(*doc.xref_, file());
    std::vector<std::uint32_t> added;
    for (const auto& [number, at] : headers) {
      if (number == 0 || entries.contains(number)) continue;
      entries[number] = XrefEntry::in_file(at.offset, at.generation);
      added.push_back(number);
    }
    doc.header_objects_ = std::make_shared<const HeaderMap>(std::move(headers));
    if (added.empty()) return;
    // Other readers stop where the chain loops, so an update appended to
    // it would not be read: only a full save stores the document.
    doc.revisions_ = std::make_shared<const std::vector<XrefRevision>>();
    doc.needs_full_save = true;
    doc.xref_ = std::make_shared<const Xref>(Xref::from_map(entries));
    clear_caches();
    std::size_t count = added.size();
    for (const std::uint32_t number : added) count += add_stream_members(number, entries);
    doc.xref_ = std::make_shared<const Xref>(Xref::from_map(std::move(entries)));
    clear_caches();
    warnings.push_back(unreached_warning(count));
  }

  bool root_is_catalog() {
    const auto root = doc.trailer.get_reference("Root");
    if (!root || !doc.has_object(root->number, root->generation)) return false;
    auto loaded = doc.load_object(root->number);
    if (!loaded) return false;
    const Dictionary* d = (*loaded)->as_dictionary();
    return d && (is_catalog(*d) || d->contains("Pages"));
  }

  std::expected<void, Error> rebuild() {
    const Xref& old = *doc.xref_;
    const bool usable = old.is_map() ? !old.map()->entries->empty() : old.sections()->any_usable;
    if (usable) warnings.push_back(invalid_catalog_warning());

    const BytesView bytes = file();
    XrefMap rebuilt;                      // R
    std::vector<std::uint32_t> order;     // L
    std::vector<ObjectHeader> xref_like;  // X
    for (const ObjectHeader& h : scan_object_headers(bytes)) {
      rebuilt[h.number] = XrefEntry::in_file(h.offset, h.generation);
      order.push_back(h.number);
      const std::size_t end = std::min<std::uint64_t>(h.end, bytes.size());
      const std::string_view after = as_chars(bytes).substr(end, std::min(kXrefProbe, bytes.size() - end));
      if (after.find("/XRef") != std::string_view::npos) xref_like.push_back(h);
    }
    if (rebuilt.empty()) return std::unexpected(Error::syntax("no objects found", 0));
    doc.xref_ = std::make_shared<const Xref>(Xref::from_map(rebuilt));
    clear_caches();

    // Objects inside object streams, where no header of their own exists.
    // Every header is about to be read: index them first, so that each value
    // is read no further than the next header.
    doc.index_headers();
    for (std::uint32_t s : order) add_stream_members(s, rebuilt);
    const std::size_t count = rebuilt.size();
    doc.xref_ = std::make_shared<const Xref>(Xref::from_map(std::move(rebuilt)));
    {
      std::lock_guard lock(doc.object_cache_->mutex);
      clear_object_cache(*doc.object_cache_);
    }

    std::optional<Dictionary> best = choose_trailer(xref_like);
    if (best) {
      for (std::string_view key : kSectionKeys) best->remove(key);
      doc.trailer = std::move(*best);
    } else {
      std::optional<ObjectId> root;
      for (std::uint32_t n : doc.xref_->in_use_numbers(bytes)) {
        auto loaded = doc.load_object(n);
        if (!loaded) continue;
        const Dictionary* d = (*loaded)->as_dictionary();
        if (!d || !is_catalog(*d)) continue;
        const auto entry = doc.xref_->lookup(n, bytes);
        root = ObjectId{n, entry && entry->kind == XrefEntry::kInFile ? entry->generation : std::uint16_t{0}};
        break;
      }
      if (!root) return std::unexpected(Error::syntax("no document catalog found", 0));
      Dictionary trailer;
      trailer.set("Root", Object::reference(*root));
      doc.trailer = std::move(trailer);
    }
    doc.revisions_ = std::make_shared<const std::vector<XrefRevision>>();
    warnings.push_back(rebuilt_warning(count));
    return {};
  }

  // The best trailer candidate: a higher score wins, then a later position.
  // Candidates are the dictionaries after each "trailer" and the
  // dictionaries of cross-reference streams. They are tried from the end of
  // the file backwards, so the first one that leads to a catalog is the
  // answer; and the bytes their parses cover are budgeted, since on hostile
  // text (say "trailer<<" repeated) every parse could run to the end of the
  // file.
  std::optional<Dictionary> choose_trailer(const std::vector<ObjectHeader>& xref_like) {
    const BytesView bytes = file();
    struct Probe {
      std::uint64_t position;
      const ObjectHeader* header;  // null for a "trailer" keyword
    };
    std::vector<Probe> probes;
    const std::string_view text = as_chars(bytes);
    for (std::size_t p = text.find(kTrailer); p != std::string_view::npos;
         p = text.find(kTrailer, p + kTrailer.size())) {
      probes.push_back({p, nullptr});
    }
    for (const ObjectHeader& h : xref_like) probes.push_back({h.offset, &h});
    std::sort(probes.begin(), probes.end(),
              [](const Probe& a, const Probe& b) { return a.position > b.position; });

    std::uint64_t budget =
        saturating_add(kCandidateParseSlack, kCandidateParseFactor * std::uint64_t{bytes.size()});
    std::optional<Dictionary> best;  // of score 0 so far
    for (const Probe& probe : probes) {
      if (budget == 0) break;
      const std::size_t start = probe.header ? probe.header->end : probe.position + kTrailer.size();
      parser::Lexer lx(bytes, std::min(start, bytes.size()));
      lx.values = 0;
      auto value = parser::parse_object(lx, 0);
      const std::uint64_t reached = std::max<std::uint64_t>(lx.position, value ? 0 : value.error().offset);
      budget -= std::min(budget, reached > start ? reached - start : 0);
      if (!value || !value->as_dictionary()) continue;

      Dictionary dict;
      if (!probe.header) {
        dict = std::move(*value->as_dictionary());
      } else {
        // Only a dictionary of /Type /XRef can become a stream that counts:
        // only then is the whole object read.
        if (value->as_dictionary()->get_name("Type") != "XRef") continue;
        auto read =
            parser::read_indirect_object(bytes, &doc.source_, probe.position, {}, &doc.endstream_index());
        if (!read) continue;
        Stream* stream = read->value.as_stream();
        if (!stream || stream->dict.get_name("Type") != "XRef") continue;
        dict = std::move(stream->dict);
      }
      const int score = score_trailer(doc, probe.position, dict).first;
      if (score == 1) return dict;
      if (score == 0 && !best) best = std::move(dict);
    }
    return best;
  }

  // How many of the newest sections the generation check reads: all of
  // them, or, for the file of an update of `earlier` whose own opening found
  // every generation agreeing, those the update added. The sections that
  // follow them are `earlier`'s, over the same bytes: they agree again.
  std::size_t sections_to_check(const Document* earlier) const {
    const std::size_t all = doc.xref_->sections()->sections.size();
    if (earlier == nullptr || !earlier->xref_->sections() || !earlier->generations_agree()) return all;
    const std::vector<XrefRevision>& before = *earlier->revisions_;
    const std::vector<XrefRevision>& now = *doc.revisions_;
    if (earlier->header_offset != doc.header_offset || before.size() >= now.size() ||
        earlier->xref_->sections()->sections.size() != before.size() || all != now.size() ||
        !std::equal(before.begin(), before.end(), now.begin())) {
      return all;
    }
    if (!extends_earlier) return all;
    return all - before.size();
  }

  // The generation warnings: found here, or, for a file of many entries,
  // by a task beside the reads that follow the opening, whose result the
  // document's warnings wait for. Nothing for an index without sections
  // (its messages are appended here) or a caller that checks what it reads.
  std::shared_future<std::vector<std::string>> check_generations(const Document* earlier) {
    if (const Xref::Map* map = doc.xref_->map()) {
      warnings.insert(warnings.end(), map->messages->begin(), map->messages->end());
      return {};
    }
    // A caller that checks the objects it reads (GenerationsOnRead).
    if (GenerationsOnRead::active()) return {};
    const std::size_t checked = sections_to_check(earlier);
    std::uint64_t entries = 0;
    const std::vector<XrefSection>& sections = doc.xref_->sections()->sections;
    for (std::size_t i = 0; i < checked; ++i) {
      entries = saturating_add(entries, sections[i].primary.entry_total);
      if (sections[i].hybrid) entries = saturating_add(entries, sections[i].hybrid->entry_total);
    }
    if (entries >= kBackgroundCheckEntries) {
      try {
        return std::async(std::launch::async, [source = doc.source_, xref = doc.xref_, at = doc.header_offset,
                                               checked, reader = current_processor()] {
                 leave_processor(reader);
                 return generation_warnings(source, at, *xref->sections(), checked);
               })
            .share();
      } catch (const std::system_error&) {
        // No thread to be had: the check runs here.
      }
    }
    std::promise<std::vector<std::string>> found;
    found.set_value(generation_warnings(doc.source_, doc.header_offset, *doc.xref_->sections(), checked));
    return found.get_future().share();
  }
};

std::expected<Document, Error> Document::open(SharedBuffer bytes, std::uint64_t limit) {
  return open_after(std::move(bytes), limit, nullptr);
}

std::expected<Document, Error> Document::open_update(SharedBuffer bytes, const Document& earlier,
                                                     std::uint64_t limit) {
  return open_after(std::move(bytes), limit, &earlier);
}

bool Document::generations_agree() const {
  return generation_check_.valid() && generation_check_.get().empty();
}

const std::vector<std::string>& Document::generation_disagreements() const {
  static const std::vector<std::string> kNone;
  return generation_check_.valid() ? generation_check_.get() : kNone;
}

std::expected<Document, Error> Document::open_after(SharedBuffer bytes, std::uint64_t limit,
                                                    const Document* earlier) {
  if (!bytes) bytes = ByteBuffer::make();
  const ByteBuffer& file = *bytes;
  std::vector<std::string> warnings;

  // 1. The header, or at least the text of an object near the start.
  Parts parts;
  const std::size_t found = file.size() >= kPdfHeader.size() ? prefix(file, kHeaderWindow).find(kPdfHeader)
                                                             : std::string_view::npos;
  if (found != std::string_view::npos) {
    parts.header_offset = found;
    const std::size_t start = found + kPdfHeader.size();
    parts.version = version_text(as_chars(file).substr(start, std::min(kVersionLength, file.size() - start)));
  } else if (prefix(file, kObjWindow).find(" obj") != std::string_view::npos) {
    parts.version = "1.4";
    warnings.push_back(missing_header_warning());
  } else {
    return std::unexpected(Error::not_pdf());
  }

  // 2. The skeleton.
  parts.source = bytes;
  parts.decode_limit = std::min(limit, kMaxDecodeLimit);
  Document doc = assemble(std::move(parts));
  Opener opener{doc, warnings, earlier != nullptr && begins_with(file, *earlier->source_)};

  // 3. The cross-reference chain; an update's takes over the sections of
  // the earlier file's chain that it reaches.
  std::optional<document::reader::EarlierChain> before;
  if (const Xref::Sections* sections = earlier ? earlier->xref_->sections() : nullptr;
      opener.extends_earlier && sections && earlier->revisions_ && earlier->header_offset == doc.header_offset) {
    before.emplace(document::reader::EarlierChain{*sections, *earlier->revisions_});
  }
  bool rebuild = false;
  auto chain = document::reader::read_chain(file, doc.header_offset, doc.decode_limit, warnings,
                                            before ? &*before : nullptr);
  if (!chain) {
    warnings.push_back(unreadable_warning(chain.error()));
    rebuild = true;
  } else {
    doc.trailer = std::move(chain->trailer);
    doc.revisions_ = std::make_shared<const std::vector<XrefRevision>>(std::move(chain->revisions));
    doc.xref_ = std::make_shared<const Xref>(std::move(chain->xref));
    doc.rejected_ = std::make_shared<const std::vector<RejectedEntry>>(std::move(chain->rejected));
  }

  if (!rebuild) {
    // 4. and 5. Complete the index when its own data show it leaves objects out.
    const auto zero = doc.xref_->lookup(0, file);
    const bool zero_in_file = zero && zero->kind == XrefEntry::kInFile;
    const bool rejected_unlisted =
        std::any_of(doc.rejected_->begin(), doc.rejected_->end(),
                    [&](const auto& r) { return !doc.xref_->lookup(r.number, file).has_value(); });
    if (chain->looped) {
      opener.complete_unreached();
    } else if (zero_in_file || rejected_unlisted) {
      opener.complete_from_headers(zero_in_file);
    }

    // 6. Encryption, then the catalog.
    if (const Object* encrypt = doc.trailer.get("Encrypt")) {
      if (auto checked = check_encrypt(doc, encrypt->clone(), warnings); !checked) {
        return std::unexpected(std::move(checked.error()));
      }
    }
    rebuild = !opener.root_is_catalog();
  }

  // 7. The rebuild from object headers.
  if (rebuild) {
    if (auto rebuilt = opener.rebuild(); !rebuilt) return std::unexpected(std::move(rebuilt.error()));
  }

  // 8. Finish. The warnings that follow the generation check's are kept
  // apart while it may still be running.
  std::shared_future<std::vector<std::string>> generations = opener.check_generations(earlier);
  doc.generation_check_ = generations;
  std::vector<std::string> after;
  if (const Object* encrypt = doc.trailer.get("Encrypt")) {
    if (auto checked = check_encrypt(doc, encrypt->clone(), after); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
  }

  std::uint32_t highest = 0;
  if (const Xref::Map* map = doc.xref_->map()) {
    if (map->entries->contains(kMaxNumber)) {
      XrefMap entries = *map->entries;
      entries.erase(kMaxNumber);
      doc.xref_ = std::make_shared<const Xref>(Xref::from_map(std::move(entries), *map->messages));
      {
        // A copy loaded while the index still listed it must not outlive it.
        std::lock_guard lock(doc.object_cache_->mutex);
        if (const ObjectCache::Entry* cached = doc.object_cache_->entries.find(kMaxNumber)) {
          doc.object_cache_->total -= std::min(doc.object_cache_->total, cached->size);
          doc.object_cache_->entries.erase(kMaxNumber);
        }
      }
      after.push_back(exhausted_number_warning());
    }
    const auto& entries = *doc.xref_->map()->entries;
    if (!entries.empty()) highest = entries.rbegin()->first;
  } else {
    highest = doc.xref_->sections()->highest_number;
  }

  std::uint32_t size = 0;
  if (auto declared = doc.trailer.get_integer("Size"); declared && *declared > 0) {
    if (*declared >= kMaxNumber) {
      size = kMaxNumber;
      after.push_back(exhausted_size_warning());
    } else {
      size = static_cast<std::uint32_t>(*declared);
    }
  }
  doc.next_number = std::max(size, highest == kMaxNumber ? kMaxNumber : highest + 1);
  if (earlier != nullptr) opener.carry_cached_objects(*earlier);
  if (generations.valid()) {
    doc.warnings_ =
        std::make_shared<const WarningList>(std::move(warnings), std::move(generations), std::move(after));
  } else {
    warnings.insert(warnings.end(), std::make_move_iterator(after.begin()),
                    std::make_move_iterator(after.end()));
    doc.warnings_ = std::make_shared<const WarningList>(std::move(warnings));
  }
  return doc;
}

std::pair<int, std::uint64_t> Document::score_trailer(const Document& document, std::uint64_t position,
                                                      const Dictionary& dict) {
  const auto root = dict.get_reference("Root");
  if (!root || !document.has_object(root->number, root->generation)) return {2, position};
  auto loaded = document.load_object(root->number);
  if (!loaded) return {2, position};
  const Dictionary* d = (*loaded)->as_dictionary();
  if (!d) return {2, position};
  return {is_catalog(*d) || d->contains("Pages") ? 1 : 0, position};
}

namespace {

// Objects looked at, and filtered streams tried, to tell whether a file's
// streams are ciphertext.
constexpr std::size_t kMaxProbedObjects = 256;
constexpr std::size_t kMaxProbedStreams = 8;
// Bytes each tried stream is decoded to at most.
constexpr std::uint64_t kProbeDecodeBytes = 65536;

// Whether the file's streams are ciphertext: of the first streams whose
// first filter checks its data (Flate, LZW, ASCIIHex, ASCII85), none
// decodes. Cross-reference streams, which are never encrypted, the
// metadata, which may be left unencrypted, and `skip` are not tried. A file
// without such a stream gives no sign of encryption.
bool streams_look_encrypted(const Document& document, std::uint32_t skip) {
  std::size_t tried = 0;
  std::size_t looked = 0;
  for (const std::uint32_t number : document.object_numbers()) {
    if (looked++ == kMaxProbedObjects || tried == kMaxProbedStreams) break;
    if (number == skip) continue;
    auto loaded = document.load_object(number);
    if (!loaded) continue;
    const Stream* stream = (*loaded)->as_stream();
    if (stream == nullptr) continue;
    const auto type = stream->dict.get_name("Type");
    if (type == "XRef" || type == "Metadata") continue;
    auto chain = stream->filter_chain();
    if (!chain || chain->empty()) continue;
    using Tag = filters::FilterKind::Tag;
    const Tag tag = chain->front().kind.tag;
    if (tag != Tag::FlateDecode && tag != Tag::LZWDecode && tag != Tag::ASCIIHexDecode &&
        tag != Tag::ASCII85Decode) {
      continue;
    }
    ++tried;
    const auto decoded = filters::decode_strict(std::span<const filters::Filter>(*chain).first(1),
                                                stream->data.bytes(), kProbeDecodeBytes);
    // Data that decodes as far as the probe reads is plain.
    if (decoded || decoded.error().kind() == filters::Error::Kind::LimitExceeded) return false;
  }
  return tried != 0;
}

}  // namespace

std::expected<void, Error> Document::check_encrypt(Document& document, const Object& encrypt,
                                                   std::vector<std::string>& warnings) {
  if (encrypt.as_dictionary()) return std::unexpected(Error::encrypted());
  if (auto id = encrypt.as_reference(); id && document.has_object(id->number, id->generation)) {
    auto loaded = document.load_object(id->number);
    if (loaded && (*loaded)->as_dictionary()) return std::unexpected(Error::encrypted());
    // A stream, or an object that cannot be read, where the encryption
    // dictionary should be is damage when the file's streams are plain
    // (other readers then read the file as it is), and a sign of encryption
    // when they are not: then the file is refused rather than misread.
    if (!loaded || (*loaded)->as_stream()) {
      if (streams_look_encrypted(document, id->number)) return std::unexpected(Error::encrypted());
      warnings.push_back(damaged_encrypt_warning(!loaded));
      document.trailer.remove("Encrypt");
      // The renderer takes a stream there for an encryption dictionary: it
      // reads the file as the object layer does only from a trailer
      // without the entry, which a full save writes.
      document.needs_full_save = true;
      return {};
    }
  }
  warnings.push_back(no_encrypt_warning());
  document.trailer.remove("Encrypt");
  return {};
}

Document Document::create() {
  Document doc = assemble(Parts{});
  Dictionary pages;
  pages.set("Type", Object::name("Pages"));
  pages.set("Kids", Object::array({}));
  pages.set("Count", Object::integer(0));
  const ObjectId pages_id = doc.add_dictionary(std::move(pages));
  Dictionary catalog;
  catalog.set("Type", Object::name("Catalog"));
  catalog.set("Pages", Object::reference(pages_id));
  const ObjectId root = doc.add_dictionary(std::move(catalog));
  doc.trailer.set("Root", Object::reference(root));
  return doc;
}

}  // namespace vexa::cos
