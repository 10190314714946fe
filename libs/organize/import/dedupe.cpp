// Resource de-duplication: structurally equal fonts, images, colour spaces
// and the like are merged into the earliest of each group, in passes from
// the leaves upward, and every listed reference is re-pointed.
#include "organize/import/dedupe.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

namespace vexa::organize::dedupe {

// ---------------------------------------------------------------------------
// SipHash-1-3

namespace {

// The shift by 64 - b is defined only for b from 1 to 63; the rounds below pass 13, 16, 17, 21 and
// 32.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// One SipHash round. Each line feeds on the one before it, so neither the order nor the rotation
// counts can change without yielding a different hash.
void sip_round(std::array<std::uint64_t, 4>& v) {
  v[0] += v[1];
  v[1] = rotl(v[1], 13);
  v[1] ^= v[0];
  v[0] = rotl(v[0], 32);
  v[2] += v[3];
  v[3] = rotl(v[3], 16);
  v[3] ^= v[2];
  v[0] += v[3];
  v[3] = rotl(v[3], 21);
  v[3] ^= v[0];
  v[2] += v[1];
  v[1] = rotl(v[1], 17);
  v[1] ^= v[2];
  v[2] = rotl(v[2], 32);
}

}  // namespace

// The key is drawn once, on the first call, and then stays fixed for the life of the process.
// Hashes are therefore comparable within one process but differ from run to run, and must not be
// stored. Which objects merge does not depend on the key, because equal hashes are confirmed by a
// full comparison.
HashKey process_hash_key() {
  static const HashKey key = [] {
    std::random_device device;
    auto draw64 = [&device] {
      std::uint64_t value = 0;
      for (int i = 0; i < 2; ++i) value = (value << 32) | static_cast<std::uint32_t>(device());
      return value;
    };
    HashKey drawn;
    drawn.k0 = draw64();
    drawn.k1 = draw64();
    return drawn;
  }();
  return key;
}

SipHasher13::SipHasher13(HashKey key)
    : v_{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL, key.k0 ^ 0x6c7967656e657261ULL,
         key.k1 ^ 0x7465646279746573ULL} {}

// The "1" in SipHash-1-3: a single round per block, with the block mixed into v_[3] before it and
// into v_[0] after it.
void SipHasher13::compress(std::uint64_t block) {
  v_[3] ^= block;
  sip_round(v_);
  v_[0] ^= block;
}

// Gives the same hash however the input is cut into calls. Up to seven bytes wait in tail_, lowest
// byte first, until a block of eight is full. Writing 3 bytes and then 10 fills the first block
// with 5 of the 10, and leaves the other 5 in tail_ with length_ at 13.
void SipHasher13::write(std::span<const std::uint8_t> bytes) {
  length_ += bytes.size();
  std::size_t i = 0;
  // Complete a block begun by an earlier write.
  while (tail_size_ != 0 && i < bytes.size()) {
    tail_ |= std::uint64_t{bytes[i++]} << (8 * tail_size_);
    if (++tail_size_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_size_ = 0;
    }
  }
  // Here either the tail is empty or the input is used up, so whole blocks can bypass tail_.
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t block = 0;
    // Assembled from the highest byte down, so that the first byte of input lands in the lowest
    // bits on a machine of either byte order.
    for (int b = 7; b >= 0; --b) block = (block << 8) | bytes[i + static_cast<std::size_t>(b)];
    compress(block);
  }
  for (; i < bytes.size(); ++i) tail_ |= std::uint64_t{bytes[i]} << (8 * tail_size_++);
}

// Works on a copy of the state, so the hasher itself is left unchanged. The tail holds at most
// seven bytes, which leaves the top byte free for the length modulo 256; that length tells apart
// inputs that differ only in trailing zero bytes.
std::uint64_t SipHasher13::finish() const {
  std::array<std::uint64_t, 4> v = v_;
  const std::uint64_t last = tail_ | ((length_ & 0xff) << 56);
  v[3] ^= last;
  sip_round(v);
  v[0] ^= last;
  v[2] ^= 0xff;
  for (int i = 0; i < 3; ++i) sip_round(v);
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

// ---------------------------------------------------------------------------
// Structural hash and equality

namespace {

// Null is left out on purpose of the rules below: a reference to a null object is hashed and
// compared by its id, not by its value.
bool is_scalar(const cos::Object& value) {
  switch (value.kind()) {
    case cos::Kind::Boolean:
    case cos::Kind::Integer:
    case cos::Kind::Real:
    case cos::Kind::String:
    case cos::Kind::Name:
      return true;
    default:
      return false;
  }
}

// The document's objects as one run sees them. A run never changes the
// document while it hashes and compares, so fetched objects are kept for
// the run instead of going back to the document (whose cache may not hold
// a large document's objects) for every reference.
class Objects {
 public:
  explicit Objects(const cos::Document& document) : document_(document) {}

  // The returned reference stays valid while further objects are fetched, since an unordered_map
  // does not move its elements when it grows. Side relies on this when it keeps a bare pointer
  // into a held object.
  const cos::ObjectPtr& get(cos::ObjectId id) const {
    auto it = held_.find(id);
    if (it == held_.end()) it = held_.emplace(id, document_.get_object(id.number, id.generation)).first;
    return it->second;
  }
  // Does nothing when the id is held already; the first value stays.
  void hold(cos::ObjectId id, cos::ObjectPtr value) const { held_.emplace(id, std::move(value)); }

 private:
  const cos::Document& document_;
  mutable std::unordered_map<cos::ObjectId, cos::ObjectPtr, cos::ObjectIdHash> held_;
};

// The map is held by reference, so a merge recorded in the middle of a pass is seen at once by the
// hashes and comparisons that follow it.
struct Context {
  const Objects& objects;
  const ReplacementMap& map;
  HashKey key;
};

// Writes the lowest byte first whatever the machine's byte order: a 16-bit 0x0102 is fed as 02,
// 01. T should be an unsigned type, as in the calls here, so that the shifts bring in zeros.
template <class T>
void feed_le(HashSink& hasher, T value) {
  std::array<std::uint8_t, sizeof(T)> bytes{};
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  hasher.write(bytes);
}

void feed_byte(HashSink& hasher, std::uint8_t byte) { hasher.write(std::span<const std::uint8_t>(&byte, 1)); }

// The length goes first so that the end of one string cannot be read as the start of what follows
// it.
void feed_bytes(HashSink& hasher, std::string_view bytes) {
  feed_le<std::uint64_t>(hasher, bytes.size());
  hasher.write(cos::as_bytes(bytes));
}

void hash_value(const cos::Object& value, const Context& context, HashSink& hasher);

void hash_dictionary(const cos::Dictionary& dict, const Context& context, HashSink& hasher) {
  feed_byte(hasher, 7);
  feed_le<std::uint64_t>(hasher, dict.size());
  // A sum of per-entry hashes does not depend on the order of the entries.
  std::uint64_t sum = 0;
  for (const cos::Dictionary::Entry& entry : dict.entries()) {
    SipHasher13 entry_hasher(context.key);
    feed_bytes(entry_hasher, entry.key);
    hash_value(entry.value, context, entry_hasher);
    // Wraps modulo 2^64, which keeps the sum independent of order. Each key is hashed together
    // with its value, so swapping the values of two keys changes the sum.
    sum += entry_hasher.finish();
  }
  feed_le<std::uint64_t>(hasher, sum);
}

// Must agree with equal_values: whatever that function calls equal has to hash alike under the
// same map, or equal objects land in different groups and are never compared. Each kind starts
// with its own tag byte, so integer 1 and real 1.0 hash differently. A change to either function
// needs its counterpart in the other.
void hash_value(const cos::Object& value, const Context& context, HashSink& hasher) {
  switch (value.kind()) {
    case cos::Kind::Null:
      feed_byte(hasher, 0);
      return;
    case cos::Kind::Boolean:
      feed_byte(hasher, 1);
      feed_byte(hasher, *value.as_bool() ? 1 : 0);
      return;
    case cos::Kind::Integer:
      feed_byte(hasher, 2);
      feed_le<std::uint64_t>(hasher, static_cast<std::uint64_t>(*value.as_integer()));
      return;
    case cos::Kind::Real:
      feed_byte(hasher, 3);
      // The bit pattern is used here and in equal_values alike, so 0.0 and -0.0 count as
      // different, while a NaN equals another with the same bits.
      feed_le<std::uint64_t>(hasher, std::bit_cast<std::uint64_t>(*value.as_real()));
      return;
    case cos::Kind::String:
      feed_byte(hasher, 4);
      feed_bytes(hasher, value.as_string()->bytes);
      return;
    case cos::Kind::Name:
      feed_byte(hasher, 5);
      feed_bytes(hasher, *value.as_name());
      return;
    case cos::Kind::Array: {
      const cos::Array& items = *value.as_array();
      feed_byte(hasher, 6);
      feed_le<std::uint64_t>(hasher, items.size());
      for (const cos::Object& item : items) hash_value(item, context, hasher);
      return;
    }
    case cos::Kind::Dictionary:
      hash_dictionary(*value.as_dictionary(), context, hasher);
      return;
    case cos::Kind::Stream: {
      const cos::Stream& stream = *value.as_stream();
      feed_byte(hasher, 8);
      hash_dictionary(stream.dict, context, hasher);
      const cos::BytesView data = stream.data.bytes();
      feed_le<std::uint64_t>(hasher, data.size());
      hasher.write(data);
      return;
    }
    // A reference to a scalar hashes as the scalar itself: if object 12 holds 40, a reference to
    // 12 and a direct 40 give the same hash. A reference to anything else contributes only its
    // mapped id. Not following it keeps cycles between objects from recursing forever, and is why
    // merging has to proceed from the leaves in several passes.
    case cos::Kind::Reference: {
      const cos::ObjectId id = replaced_id(context.map, *value.as_reference());
      const cos::ObjectPtr& target = context.objects.get(id);
      if (is_scalar(*target)) {
        hash_value(*target, context, hasher);
        return;
      }
      feed_byte(hasher, 9);
      feed_le<std::uint32_t>(hasher, id.number);
      feed_le<std::uint16_t>(hasher, id.generation);
      return;
    }
  }
}

bool equal_values(const cos::Object& a, const cos::Object& b, const Context& context);

// With the sizes equal, finding each key of a in b is enough; b need not be walked, and the order
// of entries does not matter.
bool equal_dictionaries(const cos::Dictionary& a, const cos::Dictionary& b, const Context& context) {
  if (a.size() != b.size()) return false;
  for (const cos::Dictionary::Entry& entry : a.entries()) {
    const cos::Object* other = b.get(entry.key);
    if (other == nullptr || !equal_values(entry.value, *other, context)) return false;
  }
  return true;
}

// A side of a comparison: the value itself, or for a reference the scalar
// it leads to, or else the reference with its id mapped through the map.
struct Side {
  const cos::Object* value = nullptr;
  std::optional<cos::ObjectId> id;  // a reference that was not replaced by a scalar
};

// The counterpart of the Reference case in hash_value. The pointer it returns belongs either to
// the caller's value or to the objects held in the context, so a Side must not outlive them.
Side substitute(const cos::Object& value, const Context& context) {
  const auto reference = value.as_reference();
  if (!reference) return {&value, std::nullopt};
  const cos::ObjectId id = replaced_id(context.map, *reference);
  const cos::ObjectPtr& target = context.objects.get(id);
  if (is_scalar(*target)) return {target.get(), std::nullopt};
  return {&value, id};
}

bool equal_values(const cos::Object& a_value, const cos::Object& b_value, const Context& context) {
  const Side a = substitute(a_value, context);
  const Side b = substitute(b_value, context);
  // When just one side is still a reference the two are unequal, even if the object behind it
  // looks exactly like the direct value on the other side.
  if (a.id || b.id) return a.id && b.id && *a.id == *b.id;
  const cos::Object& x = *a.value;
  const cos::Object& y = *b.value;
  if (x.kind() != y.kind()) return false;
  switch (x.kind()) {
    case cos::Kind::Real:
      return std::bit_cast<std::uint64_t>(*x.as_real()) == std::bit_cast<std::uint64_t>(*y.as_real());
    case cos::Kind::String:
      return x.as_string()->bytes == y.as_string()->bytes;
    case cos::Kind::Array: {
      const cos::Array& xs = *x.as_array();
      const cos::Array& ys = *y.as_array();
      if (xs.size() != ys.size()) return false;
      for (std::size_t i = 0; i < xs.size(); ++i) {
        if (!equal_values(xs[i], ys[i], context)) return false;
      }
      return true;
    }
    case cos::Kind::Dictionary:
      return equal_dictionaries(*x.as_dictionary(), *y.as_dictionary(), context);
    case cos::Kind::Stream: {
      const cos::Stream& xs = *x.as_stream();
      const cos::Stream& ys = *y.as_stream();
      // Streams that share the same range of data skip the byte comparison; their dictionaries
      // must still match.
      if (!xs.data.same_range(ys.data)) {
        const cos::BytesView xd = xs.data.bytes();
        const cos::BytesView yd = ys.data.bytes();
        if (xd.size() != yd.size() || !std::equal(xd.begin(), xd.end(), yd.begin())) return false;
      }
      return equal_dictionaries(xs.dict, ys.dict, context);
    }
    default:
      // Reached by null, booleans, integers and names. No reference gets here, because substitute
      // has turned it into a scalar or an id.
      return cos::Object::equals(x, y);
  }
}

}  // namespace

// Follows merges to the object finally kept: with 9 mapped to 5 and 5 to 2, id 9 gives 2. An id
// that is not in the map comes back unchanged. A chain without a cycle makes at most map.size()
// hops, so the one extra step is the lookup that finds its end.
cos::ObjectId replaced_id(const ReplacementMap& map, cos::ObjectId id) {
  // Every target lies earlier in the candidate order, so chains end; the
  // bound only guards against a map built by someone else with a cycle.
  for (std::size_t steps = 0; steps <= map.size(); ++steps) {
    const auto it = map.find(id);
    if (it == map.end()) return id;
    id = it->second;
  }
  return id;
}

// Objects fetched for this call are dropped when it returns, so a later call sees changes made to
// the document in between. The same holds for objects_equal.
void hash_object(const cos::Object& value, const cos::Document& document, const ReplacementMap& map,
                 HashSink& hasher) {
  const Objects objects(document);
  hash_value(value, Context{objects, map, process_hash_key()}, hasher);
}

bool objects_equal(const cos::Object& a, const cos::Object& b, const cos::Document& document,
                   const ReplacementMap& map) {
  const Objects objects(document);
  return equal_values(a, b, Context{objects, map, process_hash_key()});
}

// ---------------------------------------------------------------------------
// Resource set, rewriting

namespace {

constexpr std::string_view kResourceCategories[] = {"ExtGState", "ColorSpace", "Pattern",
                                                    "Shading",   "XObject",    "Font"};

void collect_in_dictionary(const cos::Document& document, const cos::Dictionary& dict, IdSet& set);

// Walks only what is nested directly inside the value. References are not followed, which bounds
// the walk to one object; dedupe_resources calls it for each object it gathers instead.
void collect_in(const cos::Document& document, const cos::Object& value, IdSet& set) {
  if (const cos::Array* items = value.as_array()) {
    for (const cos::Object& item : *items) collect_in(document, item, set);
  } else if (const cos::Dictionary* dict = value.as_dictionary()) {
    collect_in_dictionary(document, *dict, set);
  } else if (const cos::Stream* stream = value.as_stream()) {
    collect_in_dictionary(document, stream->dict, set);
  }
}

// Adds the resource dictionary itself, if indirect, and each object named under the listed
// categories. Entries that are direct values have no id and are passed over, as are other
// categories such as Properties.
void collect_resources(const cos::Document& document, const cos::Object& resources, IdSet& set) {
  if (const auto id = resources.as_reference()) set.insert(*id);
  const cos::ObjectPtr resolved = document.resolve(resources);
  const cos::Dictionary* dict = resolved->as_dictionary();
  if (dict == nullptr && resolved->as_stream() != nullptr) dict = &resolved->as_stream()->dict;
  if (dict == nullptr) return;
  for (std::string_view category : kResourceCategories) {
    const cos::Object* entry = dict->get(category);
    if (entry == nullptr) continue;
    const cos::ObjectPtr named = document.resolve(*entry);
    const cos::Dictionary* names = named->as_dictionary();
    if (names == nullptr) continue;
    for (const cos::Dictionary::Entry& item : names->entries()) {
      if (const auto id = item.value.as_reference()) set.insert(*id);
    }
  }
}

void collect_in_dictionary(const cos::Document& document, const cos::Dictionary& dict, IdSet& set) {
  for (const cos::Dictionary::Entry& entry : dict.entries()) {
    if (entry.key == "Resources") {
      collect_resources(document, entry.value, set);
    } else if (entry.value.as_array() != nullptr || entry.value.as_dictionary() != nullptr) {
      collect_in(document, entry.value, set);
    }
  }
}

cos::Dictionary rewrite_dictionary(const cos::Dictionary& dict, const ReplacementMap& map) {
  cos::Dictionary out;
  out.reserve(dict.size());
  for (const cos::Dictionary::Entry& entry : dict.entries()) {
    out.set(entry.key, rewrite_references(entry.value, map));
  }
  return out;
}

bool dictionary_refers_to_replaced(const cos::Dictionary& dict, const ReplacementMap& map) {
  return std::any_of(
      dict.entries().begin(), dict.entries().end(),
      [&map](const cos::Dictionary::Entry& entry) { return refers_to_replaced(entry.value, map); });
}

}  // namespace

void collect_resource_refs(const cos::Document& document, const cos::Object& value, IdSet& set) {
  collect_in(document, value, set);
}

// Builds a new value and leaves the given one untouched. References go straight to the end of
// their chain, so the result names no merged object.
cos::Object rewrite_references(const cos::Object& value, const ReplacementMap& map) {
  switch (value.kind()) {
    case cos::Kind::Reference:
      return cos::Object::reference(replaced_id(map, *value.as_reference()));
    case cos::Kind::Array: {
      cos::Array items;
      items.reserve(value.as_array()->size());
      for (const cos::Object& item : *value.as_array()) items.push_back(rewrite_references(item, map));
      return cos::Object::array(std::move(items));
    }
    case cos::Kind::Dictionary:
      return cos::Object::dictionary(rewrite_dictionary(*value.as_dictionary(), map));
    case cos::Kind::Stream: {
      const cos::Stream& stream = *value.as_stream();
      // The data stay shared; only the dictionary is rebuilt.
      return cos::Object::stream(cos::Stream{rewrite_dictionary(stream.dict, map), stream.data});
    }
    default:
      return value.clone();
  }
}

// A lookup in the map is enough without following the chain: replaced_id changes an id exactly
// when the map contains it. Lets the run avoid rewriting objects that would come out the same.
bool refers_to_replaced(const cos::Object& value, const ReplacementMap& map) {
  switch (value.kind()) {
    case cos::Kind::Reference:
      return map.contains(*value.as_reference());
    case cos::Kind::Array:
      return std::any_of(value.as_array()->begin(), value.as_array()->end(),
                         [&map](const cos::Object& item) { return refers_to_replaced(item, map); });
    case cos::Kind::Dictionary:
      return dictionary_refers_to_replaced(*value.as_dictionary(), map);
    case cos::Kind::Stream:
      return dictionary_refers_to_replaced(value.as_stream()->dict, map);
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// The run

namespace {

struct Candidate {
  cos::ObjectId id;
  cos::ObjectPtr value;
  // Only a listed object may be merged away. An unlisted one can be the object that others merge
  // into, but is itself kept.
  bool listed = false;
};

constexpr std::string_view kResourceTypes[] = {"Font",     "CMap",      "Pattern",       "Encoding",
                                               "Halftone", "ExtGState", "FontDescriptor"};
constexpr std::string_view kColourSpaceFamilies[] = {"Lab",     "CalRGB",  "Indexed",  "DeviceN",
                                                     "CalGray", "Pattern", "ICCBased", "Separation"};

bool is_one_of(std::optional<std::string_view> name, std::span<const std::string_view> names) {
  return name && std::find(names.begin(), names.end(), *name) != names.end();
}

// Decides what may take part in merging. Every stream does, except object and cross-reference
// streams; dictionaries and arrays qualify by their type, their function or shading key, or their
// colour space family. Anything else, a scalar included, must be named in some object's resources.
// Page dictionaries and the like are thus kept apart even when two are identical.
bool resource_like(const Candidate& candidate, const IdSet& resource_set) {
  const cos::Object& value = *candidate.value;
  if (const cos::Stream* stream = value.as_stream()) {
    const auto type = stream->dict.get_name("Type");
    return !(type && (*type == "ObjStm" || *type == "XRef"));
  }
  if (const cos::Dictionary* dict = value.as_dictionary()) {
    if (is_one_of(dict->get_name("Type"), kResourceTypes)) return true;
    if (dict->contains("ShadingType") || dict->contains("FunctionType")) return true;
  }
  if (const cos::Array* items = value.as_array(); items != nullptr && !items->empty()) {
    if (is_one_of(items->front().as_name(), kColourSpaceFamilies)) return true;
  }
  return !value.is_null() && resource_set.contains(candidate.id);
}

// Generation breaks ties, so equal ids end up side by side for std::unique, and the lowest number
// in a group of equal listed objects is the one kept.
bool by_number(const cos::ObjectId& a, const cos::ObjectId& b) {
  return a.number != b.number ? a.number < b.number : a.generation < b.generation;
}

}  // namespace

// Returns the number of objects merged away and deleted. Only listed objects are rewritten, so the
// caller must list every object that may refer to another listed one; a reference held elsewhere
// is not re-pointed. With include_existing, the document's other objects also serve as merge
// targets.
std::size_t dedupe_resources(cos::Document& document, std::span<const cos::ObjectId> ids,
                             bool include_existing) {
  if (ids.empty()) return 0;
  // A repeated id is one object; listing it twice must not let it merge
  // into itself.
  std::vector<cos::ObjectId> listed_ids(ids.begin(), ids.end());
  std::sort(listed_ids.begin(), listed_ids.end(), by_number);
  listed_ids.erase(std::unique(listed_ids.begin(), listed_ids.end()), listed_ids.end());
  const IdSet listed(listed_ids.begin(), listed_ids.end());

  const Objects objects(document);
  std::vector<Candidate> all;
  // Existing objects are placed before the listed ones, so that a listed duplicate finds the
  // existing object already in its group and merges into it.
  if (include_existing) {
    for (std::uint32_t number : document.object_numbers()) {
      const cos::ObjectId id{number, document.overlay_generation(number)};
      // Each object may appear once only: a second entry would equal the first, map the id to
      // itself and get the object deleted.
      if (listed.contains(id)) continue;
      all.push_back({id, document.get_object(id.number, id.generation), false});
    }
  }
  for (const cos::ObjectId& id : listed_ids) {
    all.push_back({id, document.get_object(id.number, id.generation), true});
  }

  // The set has to be complete before resource_like consults it, since an object late in the list
  // may name an earlier one as its resource.
  IdSet resource_set;
  for (const Candidate& candidate : all) {
    collect_resource_refs(document, *candidate.value, resource_set);
    // Shares the value already fetched, so following a reference to this object needs no second
    // fetch. This must come before the candidates are moved below.
    objects.hold(candidate.id, candidate.value);
  }
  std::vector<Candidate> candidates;
  candidates.reserve(all.size());
  for (Candidate& candidate : all) {
    if (resource_like(candidate, resource_set)) candidates.push_back(std::move(candidate));
  }

  ReplacementMap map;
  const Context context{objects, map, process_hash_key()};
  // Suppose font 10 uses descriptor 11, and font 20 uses an identical descriptor 21. In the first
  // pass the fonts differ, as they name different ids, and 21 merges into 11. In the second pass
  // the reference to 21 counts as 11, so 20 merges into 10. A pass that merges nothing ends the
  // loop early, because another would see the same map and find the same result.
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    // Built afresh for each pass, since hashes taken before the map grew no longer hold.
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> groups;
    groups.reserve(candidates.size());
    std::size_t merged = 0;
    for (std::size_t position = 0; position < candidates.size(); ++position) {
      const Candidate& candidate = candidates[position];
      if (map.contains(candidate.id)) continue;
      SipHasher13 hasher(context.key);
      hash_value(*candidate.value, context, hasher);
      std::vector<std::size_t>& group = groups[hasher.finish()];
      // Sharing a hash is only a hint; two different values can collide, so a merge needs full
      // equality. A group may therefore hold several unequal objects.
      const auto equal = std::find_if(group.begin(), group.end(), [&](std::size_t other) {
        return equal_values(*candidate.value, *candidates[other].value, context);
      });
      if (equal != group.end() && candidate.listed) {
        // The target was met earlier in this pass, so each mapping points backwards in the
        // candidate order and no cycle can form. The target may itself merge in a later pass,
        // which makes a chain.
        map.emplace(candidate.id, candidates[*equal].id);
        ++merged;
      } else {
        group.push_back(position);
      }
    }
    if (merged == 0) break;
  }
  if (map.empty()) return 0;

  // Done once, after the last pass, when the map is final. Objects that were merged away are
  // skipped, as they are about to be deleted.
  for (const cos::ObjectId& id : listed_ids) {
    if (map.contains(id)) continue;
    // The value held since the start of the run, with its original references; rewrite_references
    // applies the whole map to it in one go.
    const cos::ObjectPtr& value = objects.get(id);
    if (refers_to_replaced(*value, map)) {
      document.set_object(id.number, id.generation, rewrite_references(*value, map));
    }
  }
  // Deletion comes last, when the listed objects that remain no longer refer to the ones being
  // removed.
  for (const auto& [id, kept] : map) document.delete_object(id.number, id.generation);
  return map.size();
}

}  // namespace vexa::organize::dedupe
