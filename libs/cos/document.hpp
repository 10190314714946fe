// An open PDF document: its trailer, its table of indirect objects read
// lazily from the file's bytes, and an overlay of the changes made to it.
//
// Objects are parsed from the file the first time somebody asks for them,
// kept in a shared cache and handed out as shared, immutable values. Every
// change goes into the overlay; the file bytes are never modified. Copying a
// Document is cheap: the copy shares the bytes, the index and the caches,
// and has its own trailer and overlay.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cos/error.hpp"
#include "cos/object.hpp"
#include "cos/object_table.hpp"
#include "cos/overlay.hpp"
#include "cos/parser.hpp"
#include "cos/stream_data.hpp"
#include "cos/xref.hpp"
#include "filters/ccitt.hpp"

namespace vexa::cos {

// One decoded object stream (/Type /ObjStm).
struct ObjectStream {
  struct Entry {
    // False when the pair was unusable; kept so that positions stay equal to
    // the indexes cross-reference streams give.
    bool present = false;
    std::uint32_t number = 0;
    // The pair's offset plus /First: a position in data.
    std::uint64_t offset = 0;
  };
  std::vector<Entry> entries;
  std::shared_ptr<const Bytes> data;
  // (number, position) of every present entry, ascending.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> by_number;

  // The entry at `index` when it is present and holds `number`; otherwise
  // the first present entry holding `number`; null when there is none.
  const Entry* find(std::uint32_t number, std::uint64_t index) const;
};

// One object header "number generation obj" found in a file.
struct ObjectHeader {
  std::uint64_t offset = 0;  // the first digit of the number
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  std::uint64_t end = 0;  // just after "obj"
  friend bool operator==(const ObjectHeader&, const ObjectHeader&) = default;
};

// Every object header in the data, in ascending offset order. A header
// starts at a digit at the start of the data or after white space or '>';
// the bytes of a matched header are not examined again.
std::vector<ObjectHeader> scan_object_headers(BytesView data);

// Where the scan of a damaged file found an object's header.
struct HeaderLocation {
  std::uint64_t offset = 0;
  std::uint16_t generation = 0;
  friend bool operator==(const HeaderLocation&, const HeaderLocation&) = default;
};
using HeaderMap = std::map<std::uint32_t, HeaderLocation>;

// The estimated heap size of a value, for the cache budgets. Bytes of the
// document's own file (`source`) are never counted; deeper than 256 levels
// the estimate is the largest value.
std::uint64_t heap_size(const Object& value, const SharedBytes::Buffer& source, std::size_t depth = 0);

// Objects loaded from the file, shared by a document and its clones.
class WarningList;

struct ObjectCache {
  using Entry = ObjectTable::Entry;
  std::mutex mutex;
  ObjectTable entries;
  std::uint64_t total = 0;  // saturating sum of the sizes
  // Past either limit the cache is emptied (but for the object just read);
  // 0 takes the document's defaults (kMaxCachedObjects, kMaxCachedBytes).
  std::size_t max_objects = 0;
  std::uint64_t max_bytes = 0;
};

// A number no other cache of the process had or will have.
inline std::uint64_t new_cache_serial() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Decoded object streams, keyed by the object stream's number.
struct StreamCache {
  using Entries = std::unordered_map<std::uint32_t, std::shared_ptr<const ObjectStream>>;

  std::mutex mutex;
  // Changed only through the members below (with the mutex held).
  Entries entries;
  // Past either limit the cache is emptied (but for the stream just read);
  // 0 takes the document's defaults (kMaxCachedStreams, kMaxCachedStreamBytes).
  std::size_t max_streams = 0;
  std::uint64_t max_bytes = 0;
  // Raised (under the mutex) by everything that lets entries go or replaces
  // one: a stream seen in the cache is still there while it stays the same.
  std::atomic<std::uint64_t> removals{0};
  const std::uint64_t serial = new_cache_serial();

  // Adds the stream, or puts it in the place of the one held.
  void put(std::uint32_t number, std::shared_ptr<const ObjectStream> stream);
  // Lets go of every entry for which `drop(entry)` is true.
  template <class Drop>
  void drop_if(Drop&& drop) {
    std::erase_if(entries, drop);
    removals.fetch_add(1, std::memory_order_relaxed);
    recount();
  }
  void clear() {
    drop_if([](const auto&) { return true; });
  }
  // The size the budget counts: for each stream 24 bytes per entry it has
  // room for and the room of its data (saturating).
  std::uint64_t bytes() const;

 private:
  void recount();
  // The sum of the sizes, which no number of streams can overflow.
  unsigned __int128 bytes_ = 0;
};

struct BulkReader;
struct DerivedStore;

// A record of a document's state: whether the document changed since can be
// asked with Document::matches_snapshot.
struct Snapshot {
  Dictionary trailer;
  std::weak_ptr<const void> identity;
  Overlay overlay;
};

class Document {
 public:
  // The largest decode limit; open keeps the smaller of this and the given one.
  static constexpr std::uint64_t kMaxDecodeLimit = kMaxDecodedBytes;
  // Object cache budget.
  static constexpr std::size_t kMaxCachedObjects = 1024;
  static constexpr std::uint64_t kMaxCachedBytes = 33'554'432;
  // Object-stream cache budget; each entry of a stream counts this many bytes.
  static constexpr std::size_t kMaxCachedStreams = 256;
  static constexpr std::uint64_t kMaxCachedStreamBytes = 33'554'432;
  static constexpr std::uint64_t kStreamEntryCost = 24;
  // Most references resolve() follows after the first.
  static constexpr int kMaxReferenceChain = 32;
  // Most pairs read from one object stream.
  static constexpr std::int64_t kMaxObjectStreamPairs = 1'000'000;
  // Most object streams per outermost load whose /DecodeParms are resolved.
  static constexpr std::uint32_t kMaxResolvedStreamParams = 32;

  // What a document is assembled from (opening fills these; tests and tools
  // may assemble documents over an index they built themselves).
  struct Parts {
    SharedBuffer source;
    Xref xref = Xref::empty();
    Dictionary trailer;
    std::string version = "1.7";
    std::uint64_t header_offset = 0;
    std::vector<XrefRevision> revisions;
    std::vector<RejectedEntry> rejected;
    HeaderMap header_objects;
    std::vector<std::string> warnings;
    std::uint64_t decode_limit = kMaxDecodeLimit;
    std::uint32_t next_number = 1;
  };
  static Document assemble(Parts parts);

  // ---- Opening and creating ----

  // Opens a PDF file, repairing what it can; see document_open.cpp.
  static std::expected<Document, Error> open(SharedBuffer bytes, std::uint64_t limit = kMaxDecodeLimit);
  // Opens the file of an incremental update of `earlier`: the same document
  // open() gives, with its warnings. Where `bytes` begin with the bytes
  // `earlier` was opened from, its sections are those that follow, and its
  // opening found every entry's generation agreeing with its object header,
  // only the sections the update added are checked again.
  static std::expected<Document, Error> open_update(SharedBuffer bytes, const Document& earlier,
                                                    std::uint64_t limit = kMaxDecodeLimit);
  // Whether the opening checked the generation of every entry of the file's
  // sections against its object header and found them all agreeing (waits
  // for a check still running).
  bool generations_agree() const;
  // The warnings of that check, in the place warnings() gives them; none
  // when the opening made none.
  const std::vector<std::string>& generation_disagreements() const;
  // The empty document new files start from: a page tree root (1 0 R), a
  // catalog (2 0 R) and the trailer /Root 2 0 R.
  static Document create();

  // Scores a trailer candidate of a rebuild: 2 unusable, 1 when /Root leads
  // to a catalog (or a dictionary with /Pages), 0 for another dictionary.
  // The position is passed through.
  static std::pair<int, std::uint64_t> score_trailer(const Document& document, std::uint64_t position,
                                                     const Dictionary& dict);
  // Refuses an encrypted file; removes an /Encrypt entry that names nothing
  // usable, with a warning.
  static std::expected<void, Error> check_encrypt(Document& document, const Object& encrypt,
                                                  std::vector<std::string>& warnings);

  // ---- Reading ----

  // Never fails: a missing, free or unreadable object is a new Null.
  ObjectPtr get_object(std::uint32_t number, std::uint16_t generation) const;
  // Follows references (at most 32 after the first); other values are copied.
  ObjectPtr resolve(const Object& value) const;
  // Overlay, cache, then the file; the generation is not checked.
  std::expected<ObjectPtr, Error> load_object(std::uint32_t number) const;
  // load_object when has_object, else a new Null.
  std::expected<ObjectPtr, Error> load_existing(std::uint32_t number, std::uint16_t generation) const;
  // The value get_object gives, as the caller's own copy: read from the
  // file without entering the object cache when it is not there already.
  // For a walk that visits each object once and keeps what it needs of it.
  Object read_object_once(std::uint32_t number, std::uint16_t generation) const;
  // read_object_once for a reader that looks at only some keys: of a
  // dictionary (or a stream's dictionary) only the entries of `keys` are
  // kept, and where the object is read from an object stream the values of
  // the others are not even built.
  Object read_object_once(std::uint32_t number, std::uint16_t generation,
                          std::span<const std::string_view> keys) const;
  bool has_object(std::uint32_t number, std::uint16_t generation) const;
  // The other generation under which the object is also found, when it has two.
  std::optional<std::uint16_t> object_generation(std::uint32_t number, std::uint16_t generation) const;
  // The current generation of a number (0 when unknown).
  std::uint16_t overlay_generation(std::uint32_t number) const;
  bool is_in_overlay(std::uint32_t number) const { return overlay_.contains(number); }
  // Every number in use, ascending.
  std::vector<std::uint32_t> object_numbers() const;
  // The trailer's /Root when it is a reference.
  std::optional<ObjectId> root_id() const;
  // A copy of the resolved dictionary (or a stream's dictionary).
  std::optional<Dictionary> resolve_dictionary(const Object& value) const;
  // The byte position just past each revision's "%%EOF", ascending.
  std::vector<std::uint64_t> revision_ends() const;
  // The (old) numbers of the objects a full save would write: those
  // reachable from the trailer (defined beside the full save).
  std::expected<std::set<std::uint32_t>, Error> reachable_objects() const;

  // The decoded object stream with this number (cached).
  std::expected<std::shared_ptr<const ObjectStream>, Error> object_stream(std::uint32_t number) const;
  // The stream with its /DecodeParms resolved through this document; the
  // stream itself when no reference was met.
  Stream resolve_stream_params(const Stream& stream) const;
  // Last resort: the last definition of the object in the whole file.
  std::optional<Object> scan_for_object(std::uint32_t number) const;
  // The generation in an object header of this number at (or within 128
  // bytes after) the offset.
  std::optional<std::uint16_t> object_header_at(std::uint64_t offset, std::uint32_t number) const;

  // Decodes stream data within a caller's budget (see cos::stream_bytes).
  static std::expected<Bytes, Error> stream_bytes(StreamBudget& budget, const Stream& stream,
                                                  std::uint64_t cap, const Decoder& decoder) {
    return cos::stream_bytes(budget, stream, cap, decoder);
  }

  // ---- Caches ----

  BulkReader clone_shared() const;
  // The reader's load; an error gives a new Null.
  static ObjectPtr get_object_checked(BulkReader& reader, std::uint32_t number, std::uint16_t generation);
  // Empties the object cache except `keep` when it is over budget.
  std::expected<void, Error> trim_cache(std::uint32_t keep) const;
  // Whether the cache holds more than its budget allows. The caller holds
  // cache.mutex.
  static bool over_budget(const ObjectCache& cache);
  std::expected<void, Error> trim_stream_cache(std::uint32_t keep) const;
  // The caller holds cache.mutex.
  static void clear_object_cache(ObjectCache& cache);
  static void cache_insert(ObjectCache& cache, std::uint32_t number, ObjectPtr object, std::uint64_t size);
  // Decoded JBIG2 globals, keyed by the globals stream's number.
  std::shared_ptr<const Bytes> jbig2_globals(std::uint32_t number) const;
  void store_jbig2_globals(std::uint32_t number, std::shared_ptr<const Bytes> bytes) const;

  // ---- Image decoding under an operation budget ----

  // The fresh budget of one operation: 16 GiB of work plus 8192 units per
  // byte of the file and of every changed stream's data.
  DecodeBudget decode_budget() const;
  // Decodes an image XObject's data completely, fax and JBIG2 data included,
  // within min(limit, 1 GiB) bytes, charging `budget`.
  std::expected<Bytes, Error> decode_image_stream(DecodeBudget& budget, const Stream& stream,
                                                  std::uint64_t limit) const;
  // Decodes the general filters of a stream (its image filter, if any, is an
  // error), charging `budget` as decode_image_stream does.
  std::expected<Bytes, Error> decode_stream_partial(DecodeBudget& budget, const Stream& stream,
                                                    std::uint64_t limit) const;
  // The decode parameters of the last filter that is not Crypt; empty when
  // there are none.
  Dictionary last_decode_parms(const Dictionary& dict) const;
  // The decoded /JBIG2Globals data of a JBIG2 image's dictionary (cached per
  // document when it is an unchanged object); none when there is none.
  std::expected<std::shared_ptr<const Bytes>, Error> load_jbig2_globals(const Dictionary& dict,
                                                                        DecodeBudget& budget) const;
  // The /JBIG2Globals reference of a JBIG2 image, not resolved.
  std::optional<ObjectId> jbig2_globals(const Stream& stream) const;
  // Every number of the overlay, Free slots included, ascending.
  std::vector<std::uint32_t> overlay_numbers() const;

  // The most bytes of JBIG2 globals the document keeps decoded.
  static constexpr std::uint64_t kMaxCachedGlobalsBytes = 67'108'864;
  // The most bytes one JBIG2 globals stream decodes to.
  static constexpr std::uint64_t kMaxGlobalsBytes = 33'554'432;

  // The object cache's budget, shared by this document and its copies. A
  // job that reads most objects of a large document several times over
  // raises it for its duration and sets it back with (0, 0), the defaults;
  // a cache then over its budget is emptied at once, but for the object
  // `keep` (one the reads that follow will want) when given.
  void set_object_cache_budget(std::size_t objects, std::uint64_t bytes,
                               std::optional<std::uint32_t> keep = std::nullopt) const;

  // Counts for tests and diagnostics.
  std::size_t cached_object_count() const;
  std::size_t cached_stream_count() const;

  // ---- Changes ----

  // An unused number (never 0 or 4294967295); advances next_number.
  std::uint32_t next_object_number();
  ObjectId add_object(Object value);
  ObjectId add_dictionary(Dictionary dict) { return add_object(Object::dictionary(std::move(dict))); }
  void set_object(std::uint32_t number, std::uint16_t generation, Object value);
  // Missing(number) when (number, generation) does not exist.
  std::expected<void, Error> replace_object(std::uint32_t number, std::uint16_t generation, Object value);
  void delete_object(std::uint32_t number, std::uint16_t generation);
  // Detaches stream bytes that lie in another document's file.
  Object adopt_object(Object value) const;
  Snapshot snapshot() const;
  bool matches_snapshot(const Snapshot& snapshot) const;
  // The numbers (ascending) whose objects differ between the snapshot's
  // state and this document; none when the two cannot be compared object by
  // object: another file, or another trailer; none too when more than
  // `limit` objects differ.
  std::optional<std::vector<std::uint32_t>> changed_since(
      const Snapshot& snapshot, std::size_t limit = static_cast<std::size_t>(-1)) const;
  // Writes into this document's overlay and trailer only the differences
  // that bring it to the target's content.
  std::expected<void, Error> diff(const Document& target);

  // ---- Values derived from the objects ----

  // A value that a higher layer derived from the objects of one state of a
  // document (its page list, say), and the numbers whose objects changed
  // between that state and this document. The caller decides from them
  // whether the value still holds, or what of it to derive again.
  struct Derived {
    std::shared_ptr<const void> value;
    std::vector<std::uint32_t> changed;
  };
  // A key of its own for one kind of derived value; taken once per kind.
  // A derived value reads no trailer entry but /Root and /Encrypt, so that
  // it is carried over an update that gives the file /Info or another one.
  static std::size_t new_derived_key();
  // The value kept under the key by this document or a clone that shares
  // its file, from the kept state closest to this one; none when no kept
  // state can be compared with this one.
  std::optional<Derived> derived(std::size_t key) const;
  // Keeps a value derived from this document's present state, for this
  // document and its clones (a few states per key, the oldest dropped).
  void keep_derived(std::size_t key, std::shared_ptr<const void> value) const;
  // The most states kept per key.
  static constexpr std::size_t kMaxDerivedStates = 4;

  // For a document opened from bytes that hold `earlier`'s file with one
  // update appended (an incremental save of `earlier`): the state `at` of
  // `earlier`'s file as a state of this document, which differs from this
  // document's present state in at most the objects that state's own
  // changes touched and those the update lists. None when `at` is of
  // another file, when this document's newest section cannot list its
  // objects, or when the update names another /Root or /Encrypt, or, for
  // a state that `reads_info` (what was derived at it read the trailer's
  // /Info), another /Info.
  std::optional<Snapshot> carried_snapshot(const Snapshot& at, const Document& earlier,
                                           bool reads_info = true) const;
  // Takes over, through carried_snapshot, the derived values `earlier` and
  // its clones kept, so that what an incremental save left as it was is
  // not derived again; none of them read /Info (see new_derived_key).
  void adopt_derived(const Document& earlier) const;

  // ---- Fields ----

  void push_warning(std::string text);
  // Waits for a generation check still running beside the reads that
  // followed the opening.
  const std::vector<std::string>& warnings() const;
  const ByteBuffer& source() const { return *source_; }
  const SharedBuffer& shared_source() const { return source_; }
  const Xref& xref() const { return *xref_; }
  const std::vector<XrefRevision>& revisions() const { return *revisions_; }
  const std::vector<RejectedEntry>& rejected() const { return *rejected_; }
  const HeaderMap& header_objects() const { return *header_objects_; }
  const Overlay& overlay() const { return overlay_; }
  // The "endstream" positions of the file, built on first use.
  const parser::EndstreamIndex& endstream_index() const;

  Dictionary trailer;
  std::string version;
  std::uint64_t decode_limit = kMaxDecodeLimit;
  std::uint64_t header_offset = 0;
  std::uint32_t next_number = 1;
  bool needs_full_save = false;
  bool fresh_id = false;

 private:
  struct Shared;  // once-built indexes over the file, shared by clones
  struct Opener;  // the steps of open
  struct MissingNumbers {
    std::mutex mutex;
    std::unordered_set<std::uint32_t> numbers;
  };
  struct Jbig2Cache {
    std::mutex mutex;
    std::unordered_map<std::uint32_t, std::shared_ptr<const Bytes>> entries;
  };

  Document();
  friend struct BulkReader;

  std::optional<Object> find_in_file(std::uint32_t number, std::uint64_t offset) const;
  std::optional<Object> read_at(std::uint64_t offset, std::uint32_t number) const;
  // Indexes the object headers of the file (once per file, shared by clones).
  void index_headers() const;
  // Where an object value that begins at `from` must end: the next header
  // once the headers are indexed, else nowhere.
  std::size_t value_end(std::uint64_t from) const;
  // value_end as a parser's window, once the headers are indexed; before
  // that no value has an end to keep to, and none is given.
  parser::ValueWindow value_window() const;
  std::optional<std::uint16_t> header_generation(std::uint64_t offset, std::uint32_t number) const;
  // `keys`, when given, as read_object_once takes them.
  std::expected<Object, Error> read_from_object_stream(
      std::uint32_t number, std::uint32_t stream, std::uint64_t index,
      const std::span<const std::string_view>* keys = nullptr) const;
  std::expected<ObjectPtr, Error> cache_and_trim(std::uint32_t number, Object value) const;
  // The object when the overlay or the cache holds it.
  std::optional<ObjectPtr> held_object(std::uint32_t number) const;
  // The object when the cache holds it.
  std::optional<ObjectPtr> cached_object(std::uint32_t number) const;
  // has_object for a number with an overlay slot, and for one without
  // whose cross-reference entry is `entry`.
  static bool slot_holds(const Slot& slot, std::uint16_t generation);
  bool entry_holds(std::uint32_t number, const std::optional<XrefEntry>& entry,
                   std::uint16_t generation) const;
  // load_object without noting the number (its caller has).
  std::expected<ObjectPtr, Error> load_noted(std::uint32_t number) const;
  // The object read from the file (or its object stream), not cached;
  // `known`, when given, is the number's cross-reference entry.
  std::expected<Object, Error> read_object_value(std::uint32_t number,
                                                 const std::span<const std::string_view>* keys = nullptr,
                                                 const std::optional<XrefEntry>* known = nullptr) const;

  // open() and open_update(): an update's file is opened after `earlier`.
  static std::expected<Document, Error> open_after(SharedBuffer bytes, std::uint64_t limit, const Document* earlier);

  SharedBuffer source_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<const void> identity_;
  std::shared_ptr<const Xref> xref_;
  std::shared_ptr<const std::vector<XrefRevision>> revisions_;
  std::shared_ptr<const std::vector<RejectedEntry>> rejected_;
  std::shared_ptr<const HeaderMap> header_objects_;
  std::shared_ptr<const WarningList> warnings_;
  // What the opening's check of every entry's generation found, when it
  // made one.
  std::shared_future<std::vector<std::string>> generation_check_;
  std::shared_ptr<ObjectCache> object_cache_;
  std::shared_ptr<StreamCache> stream_cache_;
  std::shared_ptr<MissingNumbers> missing_numbers_;
  std::shared_ptr<Jbig2Cache> jbig2_globals_cache_;
  std::shared_ptr<DerivedStore> derived_;
  Overlay overlay_;

 public:
  // The decoded content streams of a page's /Contents value (a stream or an
  // array of them, references followed), one entry per stream in order, each
  // decoded under the shared budget; other values give no entries.
  std::vector<std::expected<Bytes, Error>> content_bytes(StreamBudget& budget, const Object& contents) const;
};

// A document clone with caches of its own, for jobs that read many objects
// once (saving, reachability, decode budgets, diff). It neither fills nor
// empties the caches of the document it was made from.
struct BulkReader {
  // Cache budgets of a bulk reader.
  static constexpr std::size_t kMaxObjects = 127;
  static constexpr std::size_t kMaxStreams = 127;
  static constexpr std::uint64_t kMaxBytes = 8'388'608;

  Document document;
  std::uint64_t stream_entries_seen = 0;
  // The object streams kept decoded between loads: past either limit only
  // the stream of the object just loaded stays.
  std::size_t max_streams = kMaxStreams;
  std::uint64_t max_stream_bytes = kMaxBytes;

  // Raises the object-stream limits of this reader's own caches (a reader
  // that visits objects out of their streams' order, such as a save's
  // walk, then decodes each stream about once).
  void keep_object_streams(std::size_t streams, std::uint64_t bytes);

  std::expected<ObjectPtr, Error> load(std::uint32_t number, std::uint16_t generation);
};

// The CCITTFaxDecode parameters of a stream whose last filter is
// CCITTFaxDecode; none for other streams.
std::optional<filters::ccitt::Params> ccitt_params(const Document& document, const Stream& stream);

// Charges a fully decoded image by its pixel count (at most 8 units per
// decoded byte); JBIG2 images and streams this program cannot decode are
// not charged. When the budget cannot cover it, the bytes are dropped.
std::expected<Bytes, Error> charge_image_decode(DecodeBudget& budget, const Stream& stream, Bytes bytes);

namespace document::state {

// The indirect-/Length answer of loads: (is an integer, value).
std::pair<bool, std::int64_t> resolve_length(const Document& document, std::uint32_t number,
                                             std::uint16_t generation);

// Numbers this thread is loading right now (outermost first), for tests.
std::vector<std::uint32_t> loading_numbers();

}  // namespace document::state
}  // namespace vexa::cos
