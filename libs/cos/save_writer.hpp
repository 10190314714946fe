// Saving a document as a file: the full save (a complete rewrite of the
// objects reachable from the trailer, renumbered densely, with a classic
// cross-reference table or with object streams and a cross-reference
// stream) and the incremental save (an update appended to the bytes the
// document was opened from).
//
// A save returns the whole file or an error; it never changes the caller's
// document, and gives the same bytes for the same document and options (a
// fresh file identifier without an instance identifier excepted).
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cos/document.hpp"
#include "cos/error.hpp"
#include "cos/object.hpp"
#include "cos/save_options.hpp"
#include "cos/writer.hpp"
#include "cos/xref.hpp"

namespace vexa::cos::writer {

// A save of documents opened with a smaller decode limit is refused.
inline constexpr std::uint64_t kMinSaveDecodeLimit = kMaxDecodedBytes;
// Object numbers a save can hand out: 1 ..= kMaxSavedNumber.
inline constexpr std::uint32_t kMaxSavedNumber = 4'294'967'294;
// The walk of a full save keeps loaded objects up to this many bytes, and
// the object streams it decodes up to these limits.
inline constexpr std::uint64_t kSaveHeldObjectBytes = 134'217'728;
inline constexpr std::size_t kSaveObjectStreams = 4096;
inline constexpr std::uint64_t kSaveObjectStreamBytes = 67'108'864;
// Object stream limits: objects per stream, and the body size at which a
// stream is closed (an object that would push the body past the size less
// one starts a new stream).
inline constexpr std::uint32_t kMaxObjectsPerStream = 100;
inline constexpr std::size_t kObjectStreamBodyLimit = 0x800000;

// "too many objects to save"
Error too_many_objects();

// The objects a full save writes, found by walking from the trailer.
struct Reachable final : ReferenceMap {
  struct Entry {
    std::uint32_t number = 0;
    std::uint16_t generation = 0;
    bool is_stream = false;
  };
  // One entry per object, in discovery order; the entry at position i gets
  // the new number i + 1.
  std::vector<Entry> list;
  // (number, generation) as a reference wrote it, and as the object's own
  // generation, to the new number.
  std::unordered_map<std::uint64_t, std::uint32_t> map;
  // When the walk was asked to keep them: the object of each entry of
  // `list` as the walk loaded it, or null where the budget ran out.
  std::vector<ObjectPtr> held;

  static std::uint64_t key(std::uint32_t number, std::uint16_t generation) {
    return std::uint64_t{number} << 16 | generation;
  }
  // The new number of a reference, or 0 when the object is not written.
  std::uint32_t find(std::uint32_t number, std::uint16_t generation) const override;
};

// The object stream being filled by a full save.
struct ObjectStreamBuilder {
  std::string header;  // "number offset " pairs
  Bytes body;
  std::uint32_t count = 0;
};

// ---- Full save ----

std::expected<Bytes, Error> save_full(const Document& document, const SaveOptions& options);

// The reachability walk of a full save: breadth first from the trailer's
// /Root, /Info, /Encrypt and other non-reserved entries. With a budget the
// walk keeps the objects it loads in `held` while their sizes (heap_size)
// add up to no more than it, so that the save need not read them again.
std::expected<Reachable, Error> collect_reachable(BulkReader& reader, const Dictionary& trailer,
                                                  std::uint64_t hold_budget = 0);

// Puts options.mod_date into the document information dictionary (a new one
// when /Info is not a reference); nothing happens without a date.
void set_mod_date(Document& document, const SaveOptions& options);

// Sets /ID to two equal identifiers hashed from the seed and a sample of the
// source bytes, unless /ID already is an array of exactly two elements.
void set_file_id(Dictionary& trailer, std::uint64_t id_seed, BytesView source);

// Appends the references found in a value, in order: an array's elements, a
// dictionary's or stream dictionary's values, depth first; stream data are
// not looked at.
void collect_references(const Object& value, std::vector<ObjectId>& out);

// Keys of the trailer that belong to a cross-reference section or are set
// by the writer itself.
bool is_reserved_trailer_key(std::string_view key);

// Loads an object for writing; fails when it is null or its stream-ness is
// not what the walk recorded.
std::expected<ObjectPtr, Error> read_for_save(BulkReader& reader, std::uint32_t number,
                                              std::uint16_t generation, bool expect_stream);

// A deep copy with every reference replaced by its new one (generation 0),
// or by null when its object is not written. Stream data are shared.
Object renumber(const Object& value, const Reachable& reachable);

// Writes the builder's objects as one compressed object stream numbered
// `next_free` (at `flate_level` as SaveOptions reads it), records it in
// `entries`, advances `next_free` and empties the builder. Nothing happens
// for an empty builder.
std::expected<void, Error> flush_object_stream(ObjectStreamBuilder& builder, Bytes& out,
                                               std::map<std::uint32_t, XrefEntry>& entries,
                                               std::uint32_t& next_free, int flate_level = 0);

// ---- Incremental save ----

// The source bytes followed by an update holding the overlay's objects and a
// cross-reference section chained to the newest one with /Prev. Falls back
// to save_full when an update cannot express the document's state.
std::expected<Bytes, Error> save_incremental(const Document& document, const SaveOptions& options);

// The same save in two pieces, for a reader that takes the file as the
// source bytes followed by the update without joining them: `head` is the
// document's own source (shared, not copied) and `tail` what follows it; a
// document saved in full has no head and all of it in `tail`.
struct SavedPieces {
  SharedBuffer head;
  Bytes tail;
};
std::expected<SavedPieces, Error> save_incremental_pieces(const Document& document, const SaveOptions& options);

// Whether only a full save may store the document: its `needs_full_save`
// field is set (so that removed data does not survive in an earlier
// revision), or an overlay slot holds an object under two generations.
bool needs_full_save(const Document& document);

}  // namespace vexa::cos::writer
