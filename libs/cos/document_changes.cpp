// Changing a document's objects: numbering new objects, storing, replacing
// and deleting them in the overlay, detaching foreign stream bytes, and the
// two operations that compare or transfer document states (snapshot, diff).
#include <algorithm>
#include <limits>
#include <set>

#include "cos/document.hpp"

namespace vexa::cos {
namespace {

// Every change lands in overlay_, one slot per object number, while the parsed file behind xref_
// and source_ stays as it was read. Values pass through adopt_object before they are stored, and
// next_number is moved past numbers as they are handed out or set. A snapshot pairs the overlay
// and trailer with the document's identity, so matching one later is a slot-by-slot comparison.
// diff first works out which numbers differ, then frees, stores and finally takes over the
// trailer.
constexpr std::uint32_t kMaxNumber = std::numeric_limits<std::uint32_t>::max();
// The highest number handed out; after it numbering wraps to 1.
constexpr std::uint32_t kLastUsableNumber = kMaxNumber - 1;
constexpr std::uint16_t kMaxGeneration = std::numeric_limits<std::uint16_t>::max();

// Stays at 65535 instead of wrapping to 0, which would make a freed number look never used.
std::uint16_t next_generation(std::uint16_t g) {
  return g == kMaxGeneration ? g : static_cast<std::uint16_t>(g + 1);
}

std::uint32_t past(std::uint32_t n) { return n == kMaxNumber ? n : n + 1; }

}  // namespace

// Starts at next_number and skips numbers known to the overlay or the xref; a deleted object's
// free slot counts too, so its number is not handed out again. After 4294967294 is given out,
// next_number stays at 4294967295 and each later call searches from 1.
std::uint32_t Document::next_object_number() {
  std::uint32_t candidate = next_number;
  if (candidate == 0 || candidate == kMaxNumber) candidate = 1;
  // Every usable number is tried at most once, so the search ends even in
  // the (impossible in practice) case that all of them are taken.
  for (std::uint32_t tried = 0; tried < kLastUsableNumber; ++tried) {
    if (!overlay_.contains(candidate) && !xref_->lookup(candidate, *source_)) break;
    candidate = candidate == kLastUsableNumber ? 1 : candidate + 1;
  }
  next_number = std::max(next_number, past(candidate));
  return candidate;
}

ObjectId Document::add_object(Object value) {
  const std::uint32_t number = next_object_number();
  overlay_.set(number, Slot::object(0, std::make_shared<const Object>(adopt_object(std::move(value)))));
  return {number, 0};
}

void Document::set_object(std::uint32_t number, std::uint16_t generation, Object value) {
  overlay_.set(number,
               Slot::object(generation, std::make_shared<const Object>(adopt_object(std::move(value)))));
  // Setting object 10 while next_number is 5 moves it to 11; if it is already 20 it stays there.
  next_number = std::max(next_number, past(number));
}

std::expected<void, Error> Document::replace_object(std::uint32_t number, std::uint16_t generation,
                                                    Object value) {
  if (!has_object(number, generation)) return std::unexpected(Error::missing(number));
  // An object that answers to two generations keeps both; set_object would leave it only one.
  if (auto second = object_generation(number, generation)) {
    overlay_.set(number,
                 Slot::with_alternate(generation, *second,
                                      std::make_shared<const Object>(adopt_object(std::move(value)))));
    return {};
  }
  set_object(number, generation, std::move(value));
  return {};
}

void Document::delete_object(std::uint32_t number, std::uint16_t generation) {
  // A free slot is stored, not erased, because without it a lookup could fall back to the file's
  // own entry.
  overlay_.set(number, Slot::free(next_generation(generation)));
}

Object Document::adopt_object(Object value) const {
  Stream* stream = value.as_stream();
  if (!stream) return value;
  const SharedBytes& data = stream->data;
  const auto& buffer = data.buffer();
  if (!buffer || buffer == source_) return value;
  // The check keeps the unsigned subtraction from wrapping when the end lies before the start.
  const std::size_t length = data.end() < data.start() ? 0 : data.end() - data.start();
  // A stream that spans its whole buffer gains nothing from a copy; 200 bytes out of a 5 MB file
  // do.
  if (length >= buffer->size()) return value;
  // Keep only the range, not the other document's whole file.
  stream->data = SharedBytes::copy_of(data.bytes());
  return value;
}

Snapshot Document::snapshot() const { return Snapshot{trailer, identity_, overlay_}; }

bool Document::matches_snapshot(const Snapshot& s) const {
  if (s.identity.lock() != identity_) return false;
  const auto& a = trailer.entries();
  const auto& b = s.trailer.entries();
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].key != b[i].key || !Object::equals(a[i].value, b[i].value)) return false;
  }
  if (overlay_.size() != s.overlay.size()) return false;
  for (auto x = overlay_.begin(), y = s.overlay.begin(); x != overlay_.end(); ++x, ++y) {
    const Slot& p = x->second;
    const Slot& q = y->second;
    if (x->first != y->first || p.kind != q.kind || p.generation != q.generation) return false;
    if (p.kind == Slot::Kind::ObjectWithAlternate && p.second_generation != q.second_generation) return false;
    // Stored values are compared by pointer, so storing an equal object again counts as a change.
    if (p.kind != Slot::Kind::Free && p.value != q.value) return false;
  }
  return true;
}

// Makes this document's objects and trailer equal to the target's. Both number lists must be
// ascending, as set_difference and binary_search rely on it.
std::expected<void, Error> Document::diff(const Document& target) {
  const auto base_numbers = object_numbers();
  const auto target_numbers = target.object_numbers();
  std::vector<std::uint32_t> removed;
  std::set_difference(base_numbers.begin(), base_numbers.end(), target_numbers.begin(), target_numbers.end(),
                      std::back_inserter(removed));

  // Which numbers differ, before anything is stored.
  std::vector<std::uint32_t> changed;
  {
    BulkReader base_reader = clone_shared();
    BulkReader target_reader = target.clone_shared();
    for (std::uint32_t n : target_numbers) {
      const std::uint16_t g = target.overlay_generation(n);
      // A new number or a different generation settles the matter without loading either object.
      bool differs = !std::binary_search(base_numbers.begin(), base_numbers.end(), n) ||
                     overlay_generation(n) != g || object_generation(n, g) != target.object_generation(n, g);
      if (!differs) {
        auto mine = base_reader.load(n, g);
        // A failure in this pass returns with overlay and trailer untouched.
        if (!mine) return std::unexpected(std::move(mine.error()));
        auto theirs = target_reader.load(n, g);
        if (!theirs) return std::unexpected(std::move(theirs.error()));
        differs = !Object::equals(**mine, **theirs);
      }
      if (differs) changed.push_back(n);
    }
  }
  // Objects kept inside an object stream that is removed or rewritten must
  // be written anew too.
  {
    std::set<std::uint32_t> gone(removed.begin(), removed.end());
    gone.insert(changed.begin(), changed.end());
    const std::set<std::uint32_t> already(changed.begin(), changed.end());
    for (std::uint32_t n : target_numbers) {
      if (already.contains(n)) continue;
      const auto entry = xref_->lookup(n, *source_);
      // If object 12 sits in object stream 40 and 40 is in gone, 12 is stored again even though
      // its value is equal. One pass is enough, since a stream cannot itself lie in an object
      // stream.
      if (entry && entry->kind == XrefEntry::kInStream && gone.contains(entry->stream)) changed.push_back(n);
    }
  }

  for (std::uint32_t n : removed) overlay_.set(n, Slot::free(next_generation(overlay_generation(n))));

  BulkReader reader = target.clone_shared();
  for (std::uint32_t n : changed) {
    const std::uint16_t g = target.overlay_generation(n);
    auto value = reader.load(n, g);
    if (!value) return std::unexpected(std::move(value.error()));
    if (auto second = target.object_generation(n, g)) {
      overlay_.set(n, Slot::with_alternate(g, *second,
                                           std::make_shared<const Object>(adopt_object((*value)->clone()))));
      // This branch bypasses set_object, so it must advance the numbering itself.
      next_number = std::max(next_number, past(n));
    } else {
      set_object(n, g, (*value)->clone());
    }
  }
  trailer = target.trailer.clone();
  return {};
}

}  // namespace vexa::cos
