// Merging structurally equal resources (fonts, images, colour spaces, ...)
// of one document so that each is stored once.
//
// Objects are grouped by a 64-bit structural hash and then compared with
// objects_equal, so a hash collision costs a comparison, never a wrong
// merge. The hash is keyed with a random key drawn once per process, so a
// file cannot be crafted to make every object collide.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::organize::dedupe {

// Most passes of one run; each pass merges what the previous ones made equal.
inline constexpr int kMaxPasses = 16;

// Merged-away id -> the equal id that stays. Every target lies earlier in
// the candidate order, so following targets always ends.
using ReplacementMap = std::unordered_map<cos::ObjectId, cos::ObjectId, cos::ObjectIdHash>;
using IdSet = std::unordered_set<cos::ObjectId, cos::ObjectIdHash>;

// Where the structural form of a value is fed.
class HashSink {
 public:
  virtual ~HashSink() = default;
  virtual void write(std::span<const std::uint8_t> bytes) = 0;
};

// The two 64-bit halves of a SipHash key.
struct HashKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// The key of every structural hash of this process: drawn once from the
// system's random source on first use.
HashKey process_hash_key();

// Incremental SipHash-1-3 (one compression round per 8-byte block, three
// finalisation rounds), 64-bit output.
class SipHasher13 final : public HashSink {
 public:
  explicit SipHasher13(HashKey key);
  void write(std::span<const std::uint8_t> bytes) override;
  // The hash of everything written so far; the hasher is left unchanged.
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t block);

  std::array<std::uint64_t, 4> v_{};
  std::uint64_t tail_ = 0;     // the bytes of an unfinished block, little-endian
  std::size_t tail_size_ = 0;  // how many of them (0..7)
  std::uint64_t length_ = 0;   // all bytes written
};

// The end of an id's chain in the map (the id itself when it is no key).
cos::ObjectId replaced_id(const ReplacementMap& map, cos::ObjectId id);

// Feeds the structural form of a value: one kind byte and the kind's data.
// Dictionaries are fed as an order-independent sum of per-entry hashes; a
// reference is fed as the scalar it leads to, or else as its id mapped
// through the map. References to containers are never followed.
void hash_object(const cos::Object& value, const cos::Document& document, const ReplacementMap& map,
                 HashSink& hasher);

// Structural equality modulo the merges in the map; agrees with hash_object.
bool objects_equal(const cos::Object& a, const cos::Object& b, const cos::Document& document,
                   const ReplacementMap& map);

// Adds to the set the ids that resource dictionaries (/Resources entries
// found in the value, without following references) name in their
// ExtGState, ColorSpace, Pattern, Shading, XObject and Font sub-dictionaries,
// and the resource dictionaries' own ids.
void collect_resource_refs(const cos::Document& document, const cos::Object& value, IdSet& set);

// A copy of the value with every reference re-pointed at the end of its chain.
cos::Object rewrite_references(const cos::Object& value, const ReplacementMap& map);

// Whether the value holds a reference to a key of the map (inside arrays,
// dictionary values or a stream's dictionary).
bool refers_to_replaced(const cos::Object& value, const ReplacementMap& map);

// Merges the listed objects that equal an earlier candidate; with
// `include_existing`, every other object of the document is a candidate to
// keep but is never merged away or rewritten. Returns how many objects were
// merged away (their numbers become free). Never fails.
std::size_t dedupe_resources(cos::Document& document, std::span<const cos::ObjectId> ids,
                             bool include_existing);

}  // namespace vexa::organize::dedupe
