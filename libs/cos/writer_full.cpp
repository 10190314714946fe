// The full save: every object reachable from the trailer, renumbered densely
// from 1 in discovery order (generation 0), then one cross-reference
// section: a classic table, or, with object streams, a cross-reference
// stream after the object streams holding all non-stream objects. Also the
// pieces the incremental save shares: the modification date, the file
// identifier and the reachability walk.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cctype>
#include <deque>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cos/save_writer.hpp"
#include "cos/writer.hpp"

namespace vexa::cos {

namespace {

constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325;
constexpr std::uint64_t kFnvPrime = 0x100000001b3;
// Multiplier that spreads the second half of the identifier in set_file_id.
constexpr std::uint64_t kGoldenRatio64 = 0x9e3779b97f4a7c15;
// The file identifier samples about this many source bytes, plus the tail.
constexpr std::uint64_t kIdSamples = 4096;
// The sampling steps over most bytes of a large source, so the last ones, where appended changes
// end up, are hashed in full.
constexpr std::size_t kIdTailBytes = 64;
// The walk fails once its list holds this many objects.
constexpr std::size_t kMaxWalkEntries = 4'294'967'295;
// Room a full save's output starts with beyond the source's size and an
// eighth.
constexpr std::size_t kOutputSlack = 65'536;
// The header version when the document's is not of the form digit.digit.
constexpr std::string_view kDefaultVersion = "1.7";
constexpr std::string_view kObjectStreamVersion = "1.5";
// The four bytes above 127 on the second line tell transfer programs that
// the file is binary.
constexpr std::string_view kBinaryMarker = "%\xE2\xE3\xCF\xD3\n";

constexpr std::int64_t kSecondsPerDay = 86'400;
// Bounds that keep the year of a PDF date at exactly four digits.
constexpr std::int64_t kMinDateYear = 0;
constexpr std::int64_t kMaxDateYear = 9999;

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// "N 0 obj\n", as write_indirect_object begins an object.
void append_decimal_header(Bytes& out, std::uint32_t number) {
  // A 32-bit number has at most 10 digits, so the buffer is large enough.
  char buf[16];
  auto result = std::to_chars(buf, buf + sizeof buf, number);
  out.insert(out.end(), buf, result.ptr);
  append(out, " 0 obj\n");
}

// Takes the running hash and returns the next one, so calls can be chained over several pieces as
// if their bytes were joined.
std::uint64_t fnv1a(std::uint64_t h, BytesView bytes) {
  for (std::uint8_t b : bytes) h = (h ^ b) * kFnvPrime;
  return h;
}

// Feeds all eight bytes, highest first, so the result does not depend on the machine's byte order
// and small values still count as eight bytes.
std::uint64_t fnv1a_u64(std::uint64_t h, std::uint64_t value) {
  for (int shift = 56; shift >= 0; shift -= 8) h = (h ^ ((value >> shift) & 0xFF)) * kFnvPrime;
  return h;
}

void put_big_endian(std::string& out, std::uint64_t value) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// /ID: two equal hexadecimal strings.
Object id_array(const std::string& bytes) {
  return Object::array({Object::string(bytes, true), Object::string(bytes, true)});
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The header version: the first three characters of the document's version
// when they read digit.digit (anything else would break the header line),
// raised to 1.5 when object streams are written.
std::string header_version(std::string_view version, bool object_streams) {
  // "1.4" stays, or becomes "1.5" with object streams; "2.0" stays either way; "17" falls back to
  // the default. The size test comes first so that the three characters can be indexed. Comparing
  // as text is enough, since both sides have the form digit.digit.
  std::string v(version.substr(0, 3));
  if (v.size() != 3 || !is_digit(v[0]) || v[1] != '.' || !is_digit(v[2])) v = kDefaultVersion;
  if (object_streams && v < kObjectStreamVersion) v = kObjectStreamVersion;
  return v;
}

bool contains_reference(const Object& value) {
  std::vector<ObjectId> found;
  writer::collect_references(value, found);
  return !found.empty();
}

// The fresh identifier of a document that asks for one: hashed from the
// instance identifier (or a random value), the seed and the output so far.
std::string fresh_identifier(const SaveOptions& options, const Bytes& written) {
  // With an instance identifier the result depends only on the inputs, so the same save gives the
  // same identifier; without one, 64 random bits make each save differ.
  std::uint64_t r = 0;
  if (options.instance_id) {
    r = fnv1a(kFnvOffsetBasis, *options.instance_id);
  } else {
    std::random_device device;
    r = std::uint64_t{device()} << 32 | device();
  }
  // Both halves hash the same material; the marker byte, mixed in early, is what makes them
  // differ. Together they give 16 bytes.
  auto half = [&](std::uint8_t marker) {
    std::uint64_t h = fnv1a_u64(kFnvOffsetBasis, r);
    h = (h ^ marker) * kFnvPrime;
    h = fnv1a_u64(h, options.id_seed);
    h = fnv1a_u64(h, written.size());
    return fnv1a(h, written);
  };
  std::string id;
  put_big_endian(id, half(0x00));
  put_big_endian(id, half(0x01));
  return id;
}

// The trailer of the saved file, from the working copy's trailer.
Dictionary new_trailer(const Document& document, const Dictionary& old, const writer::Reachable& reachable) {
  Dictionary trailer;
  // References get their new number. A /Root or /Info whose object was not reached is left out,
  // and a direct dictionary is accepted for /Encrypt only.
  for (std::string_view key : {"Root", "Info", "Encrypt"}) {
    const Object* value = old.get(key);
    if (!value) continue;
    if (auto id = value->as_reference()) {
      if (std::uint32_t n = reachable.find(id->number, id->generation)) {
        trailer.set(std::string(key), Object::reference(n, 0));
      }
    } else if (key == "Encrypt" && value->as_dictionary()) {
      trailer.set(std::string(key), writer::renumber(*value, reachable));
    }
  }
  if (const Object* id = old.get("ID")) {
    // An array without references can be kept as it is. The walk does not follow /ID, so objects
    // it refers to may have no new number and their values must be copied in.
    if (id->as_array() && !contains_reference(*id)) {
      trailer.set("ID", *id);
    } else {
      const ObjectPtr resolved = document.resolve(*id);
      Array items;
      if (const Array* array = resolved->as_array()) {
        // At most two elements are taken, and one that is no string becomes an empty string so
        // that the positions hold. If /ID is no array the result is empty, and set_file_id then
        // replaces it.
        for (std::size_t i = 0; i < std::min<std::size_t>(2, array->size()); ++i) {
          const ObjectPtr element = document.resolve((*array)[i]);
          items.push_back(element->as_string() ? *element : Object::string({}, true));
        }
      }
      trailer.set("ID", Object::array(std::move(items)));
    }
  }
  // The skipped keys were handled above or describe the old cross-reference section; a /Prev
  // carried over would point into the old file.
  for (const auto& entry : old.entries()) {
    if (writer::is_reserved_trailer_key(entry.key)) continue;
    trailer.set(entry.key, writer::renumber(entry.value, reachable));
  }
  return trailer;
}

// Calls renumber for each value, which calls back here for nested dictionaries, keeping the order
// of the entries.
Dictionary renumber_dictionary(const Dictionary& dict, const writer::Reachable& reachable) {
  Dictionary out;
  for (const auto& entry : dict.entries()) out.set(entry.key, writer::renumber(entry.value, reachable));
  return out;
}

}  // namespace

// Turns days since 1970-01-01 into year, month and day. Years are counted from March so that the
// leap day falls at the end of one. Day 0 gives z 719468, era 4, doe 135080, yoe 369, doy 306 and
// mp 10, hence day 1, month 1 and year 369 + 1600 + 1 = 1970.
std::array<std::int64_t, 3> civil_from_days(std::int64_t d) {
  // Eras of 400 years, counted from 0000-03-01.
  const std::int64_t z = d + 719'468;
  // Division rounds towards zero, so negative values are shifted first to round down: z = -1 gives
  // era -1 and doe 146096, the last day of the era before.
  const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const std::int64_t doe = z - era * 146'097;
  // The three corrections take out the leap days, so that dividing by 365 gives a year from 0 to
  // 399.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months counted from March as 0 have lengths that repeat 153 days every five months, which this
  // formula and the next one rely on.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year that began the calendar year before, hence
  // the added 1.
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

std::string pdf_date(std::int64_t unix_seconds) {
  std::int64_t days = unix_seconds / kSecondsPerDay;
  std::int64_t time = unix_seconds % kSecondsPerDay;
  // The remainder of a negative time is negative. For -1 it is -1 on day 0, which becomes second
  // 86399 of day -1: D:19691231235959Z.
  if (time < 0) {
    time += kSecondsPerDay;
    days -= 1;
  }
  auto date = civil_from_days(days);
  // A year that does not fit four digits is replaced by 1970-01-01; the time of day is kept.
  if (date[0] < kMinDateYear || date[0] > kMaxDateYear) date = civil_from_days(0);
  return fmt::format("D:{:04}{:02}{:02}{:02}{:02}{:02}Z", date[0], date[1], date[2], time / 3600,
                     time / 60 % 60, time % 60);
}

std::expected<std::set<std::uint32_t>, Error> Document::reachable_objects() const {
  // The walk needs a reader it can change, so it runs on a shared clone. The result holds the
  // document's own object numbers, not the new ones the walk assigns, and an object reached under
  // two generations appears once.
  BulkReader reader = clone_shared();
  const Dictionary trailer = reader.document.trailer;
  auto reachable = writer::collect_reachable(reader, trailer);
  if (!reachable) return std::unexpected(std::move(reachable.error()));
  std::set<std::uint32_t> numbers;
  for (const auto& entry : reachable->list) numbers.insert(entry.number);
  return numbers;
}

namespace writer {

Error too_many_objects() { return Error::syntax("too many objects to save", 0); }

std::uint32_t Reachable::find(std::uint32_t number, std::uint16_t generation) const {
  // 0 can stand for "not reached" because the walk numbers from 1. MappedReferences and renumber
  // both turn that 0 into null.
  auto it = map.find(key(number, generation));
  return it == map.end() ? 0 : it->second;
}

bool is_reserved_trailer_key(std::string_view key) {
  // "Encrypt" is absent from this list, so callers that skip reserved keys still process it in
  // their general loop.
  static constexpr std::string_view kReserved[] = {"W",      "ID",     "Info",    "Prev",
                                                   "Root",   "Size",   "Type",    "Index",
                                                   "Length", "Filter", "XRefStm", "DecodeParms"};
  return std::find(std::begin(kReserved), std::end(kReserved), key) != std::end(kReserved);
}

void collect_references(const Object& value, std::vector<ObjectId>& out) {
  // Depth first in order, with a stack of its own so that deep values cost
  // no call depth.
  std::vector<const Object*> stack{&value};
  // Pushed back to front because the stack pops from its end: for [a b], b goes in first and a
  // comes out first. That order decides the new object numbers.
  auto push_dictionary = [&stack](const Dictionary& dict) {
    const auto& entries = dict.entries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) stack.push_back(&it->value);
  };
  // References are collected but not followed, and repeats are kept; the caller sorts out
  // duplicates. The stack points into the value, which must stay unchanged meanwhile.
  while (!stack.empty()) {
    const Object* v = stack.back();
    stack.pop_back();
    switch (v->kind()) {
      case Kind::Reference:
        out.push_back(*v->as_reference());
        break;
      case Kind::Array: {
        const Array& items = *v->as_array();
        for (auto it = items.rbegin(); it != items.rend(); ++it) stack.push_back(&*it);
        break;
      }
      case Kind::Dictionary:
        push_dictionary(*v->as_dictionary());
        break;
      case Kind::Stream:
        push_dictionary(v->as_stream()->dict);
        break;
      default:
        break;
    }
  }
}

// A breadth-first walk from the trailer. An object's new number is its place in the list plus one,
// so the list order is the numbering, and the map leads from each number and generation met to
// that new number. Checking the map before loading is what ends cycles.
std::expected<Reachable, Error> collect_reachable(BulkReader& reader, const Dictionary& trailer,
                                                  std::uint64_t hold_budget) {
  Reachable reachable;
  std::uint64_t held_bytes = 0;
  const SharedBuffer& source = reader.document.shared_source();
  std::deque<ObjectId> queue;
  std::vector<ObjectId> found;
  auto enqueue_found = [&] {
    queue.insert(queue.end(), found.begin(), found.end());
    found.clear();
  };

  for (std::string_view key : {"Root", "Info", "Encrypt"}) {
    if (const Object* value = trailer.get(key)) {
      if (auto id = value->as_reference()) queue.push_back(*id);
    }
  }
  if (const Object* encrypt = trailer.get("Encrypt"); encrypt && encrypt->as_dictionary()) {
    collect_references(*encrypt, found);
    enqueue_found();
  }
  for (const auto& entry : trailer.entries()) {
    if (is_reserved_trailer_key(entry.key)) continue;
    collect_references(entry.value, found);
    enqueue_found();
  }

  while (!queue.empty()) {
    const ObjectId id = queue.front();
    queue.pop_front();
    if (reachable.map.contains(Reachable::key(id.number, id.generation))) continue;
    const ObjectPtr object = Document::get_object_checked(reader, id.number, id.generation);
    // A missing object gets no number and no map entry, so references to it are later written as
    // null.
    if (object->is_null()) continue;
    const std::uint16_t own = reader.document.overlay_generation(id.number);
    // The same object may be referred to under different generations. If references 5 0 and 5 2
    // both lead to an object whose own generation is 2, the second one met is only added to the
    // map as another key for the same new number.
    if (std::uint32_t n = reachable.find(id.number, own)) {
      reachable.map.emplace(Reachable::key(id.number, id.generation), n);
      continue;
    }
    if (reachable.list.size() >= kMaxWalkEntries) return std::unexpected(too_many_objects());
    // The limit tested above keeps the list below 4294967295 entries, so adding one still fits 32
    // bits.
    const auto n = static_cast<std::uint32_t>(reachable.list.size() + 1);
    reachable.map.emplace(Reachable::key(id.number, id.generation), n);
    reachable.map.emplace(Reachable::key(id.number, own), n);
    reachable.list.push_back({id.number, own, object->kind() == Kind::Stream});
    // With a budget, `held` gets one element per list entry, null where the object was not kept,
    // so the same index serves both.
    if (hold_budget > 0) {
      const std::uint64_t size = held_bytes < hold_budget ? heap_size(*object, source) : 0;
      // The first test guards the subtraction from going below zero. With a budget of 100 and 90
      // held, an object of 20 is passed over but a later one of 10 is still kept; after that,
      // sizes are no longer computed.
      const bool keep = held_bytes < hold_budget && size <= hold_budget - held_bytes;
      if (keep) held_bytes += size;
      reachable.held.push_back(keep ? object : nullptr);
    }
    collect_references(*object, found);
    enqueue_found();
  }
  return reachable;
}

// Must run before the trailer is copied and the walk begins, or a newly added /Info object would
// be missed. If the referenced object is absent, fails to load or is neither dictionary nor
// stream, the document is left as it was.
void set_mod_date(Document& document, const SaveOptions& options) {
  if (!options.mod_date) return;
  Object date = Object::string(*options.mod_date);
  const Object* info = document.trailer.get("Info");
  if (auto id = info ? info->as_reference() : std::nullopt) {
    if (!document.has_object(id->number, id->generation)) return;
    auto loaded = document.load_object(id->number);
    if (!loaded) return;
    // The loaded object is shared, so the change is made on a clone and stored afterwards.
    Object value = (*loaded)->clone();
    Dictionary* dict = value.as_dictionary();
    if (!dict) {
      Stream* stream = value.as_stream();
      if (!stream) return;
      dict = &stream->dict;
    }
    dict->set("ModDate", std::move(date));
    // Stores under the reference's generation, and under the object
    // header's too when the two disagree; the object exists, so this
    // cannot fail.
    (void)document.replace_object(id->number, id->generation, std::move(value));
    return;
  }
  // Reached when /Info is missing or is no reference: a new object holding only the date takes its
  // place.
  Dictionary fresh;
  fresh.set("ModDate", std::move(date));
  const ObjectId id = document.add_dictionary(std::move(fresh));
  document.trailer.set("Info", Object::reference(id));
}

void set_file_id(Dictionary& trailer, std::uint64_t id_seed, BytesView source) {
  // An identifier of two elements is kept, so a document that has one carries it through a save.
  if (const Object* id = trailer.get("ID"); id && id->as_array() && id->as_array()->size() == 2) return;
  std::uint64_t h = id_seed ^ kFnvOffsetBasis;
  const std::uint64_t length = source.size();
  // At least 1, or a source shorter than 4096 bytes would loop forever. A million bytes give a
  // step of 244 and 4099 samples; below 8192 bytes every byte is read. An empty source leaves a
  // hash of the seed alone.
  const std::uint64_t step = std::max<std::uint64_t>(1, length / kIdSamples);
  for (std::uint64_t at = 0; at < length; at += step) h = (h ^ source[at]) * kFnvPrime;
  const std::size_t tail = std::min<std::size_t>(kIdTailBytes, source.size());
  for (std::size_t i = 0; i < tail; ++i) h = (h ^ source[source.size() - 1 - i]) * kFnvPrime;
  std::string bytes;
  put_big_endian(bytes, h);
  // The second half is computed from the first, so it lengthens the identifier to 16 bytes without
  // adding information.
  put_big_endian(bytes, std::rotl(h, 29) * kGoldenRatio64);
  trailer.set("ID", id_array(bytes));
}

std::expected<ObjectPtr, Error> read_for_save(BulkReader& reader, std::uint32_t number,
                                              std::uint16_t generation, bool expect_stream) {
  auto loaded = reader.load(number, generation);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  const Object& value = **loaded;
  // The walk numbered this object as non-null and noted whether it is a stream, and the save chose
  // its place in the file by that. A second read that disagrees would make those choices false, so
  // the save fails instead.
  if (value.is_null() || (value.kind() == Kind::Stream) != expect_stream) {
    return std::unexpected(Error::syntax(
        fmt::format("object {} read differently while saving; nothing was written", number), 0));
  }
  return *loaded;
}

Object renumber(const Object& value, const Reachable& reachable) {
  switch (value.kind()) {
    case Kind::Reference: {
      const ObjectId id = *value.as_reference();
      const std::uint32_t n = reachable.find(id.number, id.generation);
      // The same rule as MappedReferences applies, so writing a renumbered copy and writing
      // through the map give equal bytes.
      return n ? Object::reference(n, 0) : Object::null();
    }
    case Kind::Array: {
      const Array& items = *value.as_array();
      Array out;
      out.reserve(items.size());
      for (const Object& item : items) out.push_back(renumber(item, reachable));
      return Object::array(std::move(out));
    }
    case Kind::Dictionary:
      return Object::dictionary(renumber_dictionary(*value.as_dictionary(), reachable));
    case Kind::Stream: {
      const Stream& stream = *value.as_stream();
      return Object::stream(Stream{renumber_dictionary(stream.dict, reachable), stream.data});
    }
    default:
      return value;
  }
}

// Writes the collected objects as one object stream numbered `next_free`, then advances the number
// and empties the builder. The caller has already entered those objects as living in `next_free`,
// so the number must not change between adding them and this call.
std::expected<void, Error> flush_object_stream(ObjectStreamBuilder& builder, Bytes& out,
                                               std::map<std::uint32_t, XrefEntry>& entries,
                                               std::uint32_t& next_free, int flate_level) {
  if (builder.count == 0) return {};
  if (next_free == std::numeric_limits<std::uint32_t>::max()) return std::unexpected(too_many_objects());
  Bytes data(builder.header.begin(), builder.header.end());
  data.insert(data.end(), builder.body.begin(), builder.body.end());
  Dictionary dict;
  dict.set("Type", Object::name("ObjStm"));
  dict.set("N", Object::integer(builder.count));
  // The offsets in the header count from the start of the body, and /First tells where that is.
  dict.set("First", Object::integer(static_cast<std::int64_t>(builder.header.size())));
  Stream stream = flate_stream(std::move(dict), data, flate_level);
  // The offset is recorded before the object is appended; afterwards out.size() would point past
  // it.
  entries[next_free] = XrefEntry::in_file(out.size(), 0);
  write_indirect_object(next_free, 0, Object::stream(std::move(stream)), out);
  ++next_free;
  builder = ObjectStreamBuilder{};
  return {};
}

std::expected<Bytes, Error> save_full(const Document& document, const SaveOptions& options) {
  if (document.decode_limit < kMinSaveDecodeLimit) return std::unexpected(Error::read_only());

  // All changes, the modification date included, go into this working copy; the caller's document
  // stays as it was.
  BulkReader reader = document.clone_shared();
  reader.keep_object_streams(kSaveObjectStreams, kSaveObjectStreamBytes);
  set_mod_date(reader.document, options);
  // Copied after set_mod_date, so that an /Info object added there is found by the walk.
  const Dictionary old_trailer = reader.document.trailer;
  auto walked = collect_reachable(reader, old_trailer, kSaveHeldObjectBytes);
  if (!walked) return std::unexpected(std::move(walked.error()));
  Reachable& reachable = *walked;
  if (reachable.list.size() > kMaxSavedNumber) return std::unexpected(too_many_objects());

  Bytes out;
  // A rewrite is about as long as the file it was read from: room for that
  // at once spares copying the output each time it would outgrow its
  // buffer (untouched room costs no memory).
  out.reserve(reader.document.source().size() + reader.document.source().size() / 8 + kOutputSlack);
  append(out, fmt::format("%PDF-{}\n", header_version(document.version, options.object_streams)));
  append(out, kBinaryMarker);

  std::map<std::uint32_t, XrefEntry> entries;
  struct Pending {
    std::uint32_t new_number;
    std::uint32_t index;  // in the walk's list
    std::uint16_t generation;
  };
  // With object streams, all stream objects are written first and the others wait here, since
  // streams may not be placed inside an object stream.
  std::vector<Pending> pending;
  // The walk's own copy of an object where it kept one, else a fresh read.
  auto object_of = [&](std::size_t i) -> std::expected<ObjectPtr, Error> {
    if (i < reachable.held.size() && reachable.held[i]) return reachable.held[i];
    const Reachable::Entry& entry = reachable.list[i];
    return read_for_save(reader, entry.number, entry.generation, entry.is_stream);
  };
  for (std::size_t i = 0; i < reachable.list.size(); ++i) {
    const Reachable::Entry& entry = reachable.list[i];
    // Equals the number the walk gave this entry, which references written through the map rely
    // on.
    const auto n = static_cast<std::uint32_t>(i + 1);
    if (options.object_streams && !entry.is_stream) {
      pending.push_back({n, static_cast<std::uint32_t>(i), entry.generation});
      continue;
    }
    auto object = object_of(i);
    if (!object) return std::unexpected(std::move(object.error()));
    entries[n] = XrefEntry::in_file(out.size(), 0);
    append_decimal_header(out, n);
    // References are renumbered while writing, so no changed copy of the object is made.
    write_object(**object, reachable, out);
    append(out, "\nendobj\n");
    // Each object is written once; it need not stay in memory.
    if (i < reachable.held.size()) reachable.held[i].reset();
  }
  // The first number after all the walked objects; object streams and the cross-reference stream
  // take theirs from here.
  auto next_free = static_cast<std::uint32_t>(reachable.list.size() + 1);

  if (options.object_streams) {
    ObjectStreamBuilder builder;
    Bytes text;
    for (const Pending& p : pending) {
      auto object = object_of(p.index);
      if (!object) return std::unexpected(std::move(object.error()));
      text.clear();
      write_object(**object, reachable, text);
      if (p.index < reachable.held.size()) reachable.held[p.index].reset();
      // The one byte kept back is for the line feed after the text. The count test lets an object
      // larger than the limit go into an empty builder, where it fills a stream by itself.
      if (builder.count > 0 && builder.body.size() + text.size() > kObjectStreamBodyLimit - 1) {
        if (auto flushed = flush_object_stream(builder, out, entries, next_free, options.flate_level); !flushed) {
          return std::unexpected(std::move(flushed.error()));
        }
      }
      // The offset is the body's size before the text is added. If object 3 takes 10 bytes and
      // object 4 follows, the header reads "3 0 4 11 ", counting the line feed.
      builder.header += fmt::format("{} {} ", p.new_number, builder.body.size());
      builder.body.insert(builder.body.end(), text.begin(), text.end());
      builder.body.push_back('\n');
      // Records the container's number and the index within it. The check for a full body must
      // come before this, because a flush changes both.
      entries[p.new_number] = XrefEntry::in_stream(next_free, builder.count);
      ++builder.count;
      if (builder.count >= kMaxObjectsPerStream || builder.body.size() >= kObjectStreamBodyLimit) {
        if (auto flushed = flush_object_stream(builder, out, entries, next_free, options.flate_level); !flushed) {
          return std::unexpected(std::move(flushed.error()));
        }
      }
    }
    // Writes the last, partly filled stream; with nothing collected it does nothing.
    if (auto flushed = flush_object_stream(builder, out, entries, next_free, options.flate_level); !flushed) {
      return std::unexpected(std::move(flushed.error()));
    }
  }

  Dictionary trailer = new_trailer(reader.document, old_trailer, reachable);
  set_file_id(trailer, options.id_seed, reader.document.source());
  // Replaces whatever identifier was set above. It hashes the output as it stands here, with all
  // objects written but no cross-reference section yet.
  if (document.fresh_id) trailer.set("ID", id_array(fresh_identifier(options, out)));

  if (options.object_streams) {
    // The stream takes the next number; 4294967295 is no usable number.
    if (next_free == std::numeric_limits<std::uint32_t>::max()) return std::unexpected(too_many_objects());
    // The output starts at the beginning of the file, hence base 0. This call sets /Size itself
    // and adds the free entry 0, since the new trailer has no /Prev.
    write_xref_stream(out, 0, trailer, entries, next_free, options.flate_level);
    return out;
  }
  // The highest number plus one: 12 objects give a /Size of 13, which counts entry 0.
  trailer.set("Size", Object::integer(next_free));
  std::map<std::uint32_t, TableEntry> table;
  // Without object streams every entry lies directly in the file, so its position is a byte
  // offset.
  for (const auto& [n, entry] : entries) table[n] = TableEntry{entry.position, 0, true};
  // Taken before the table is appended, since startxref must give the place of the word "xref".
  const std::uint64_t xref_at = out.size();
  write_xref_table(out, table, true);
  append(out, "trailer\n");
  write_dictionary(trailer, out);
  append(out, fmt::format("\nstartxref\n{}\n%%EOF\n", xref_at));
  return out;
}

}  // namespace writer
}  // namespace vexa::cos
