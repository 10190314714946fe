// The changed objects of a document, by object number: a sorted map whose
// entries are kept in chunks of 256 consecutive numbers shared between
// copies. Copying an overlay copies only the chunk handles, and a write
// copies the one chunk it changes when another overlay still shares it, so
// the all-or-nothing edits (which change a copy of the document and keep it
// only on success) cost the chunks they touch, not the whole overlay.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "cos/object.hpp"
#include "cos/object_ptr.hpp"

namespace vexa::cos {

// One entry of a document's overlay.
struct Slot {
  enum class Kind : std::uint16_t {
    // The object, found only under `generation`.
    Object = 0,
    // The object, found under `generation` and under `second_generation`
    // (the cross-reference entry and the object header disagreed).
    ObjectWithAlternate = 1,
    // The number was deleted; `generation` is what a reuse must carry.
    Free = 2,
  };

  Kind kind = Kind::Free;
  std::uint16_t generation = 0;
  std::uint16_t second_generation = 0;
  ObjectPtr value;  // kinds Object and ObjectWithAlternate

  static Slot object(std::uint16_t generation, ObjectPtr value) {
    return {Kind::Object, generation, 0, std::move(value)};
  }
  static Slot with_alternate(std::uint16_t generation, std::uint16_t second, ObjectPtr value) {
    return {Kind::ObjectWithAlternate, generation, second, std::move(value)};
  }
  static Slot free(std::uint16_t generation) { return {Kind::Free, generation, 0, nullptr}; }
};

class Overlay {
  using Chunk = std::map<std::uint32_t, Slot>;
  using Chunks = std::vector<std::pair<std::uint32_t, std::shared_ptr<Chunk>>>;

 public:
  using value_type = Chunk::value_type;

  // Entries in ascending number order.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Overlay::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;

    const_iterator() = default;
    reference operator*() const { return *entry_; }
    pointer operator->() const { return &*entry_; }
    const_iterator& operator++() {
      if (++entry_ == (*chunks_)[chunk_].second->end()) {
        ++chunk_;
        if (chunk_ < chunks_->size()) entry_ = (*chunks_)[chunk_].second->begin();
      }
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      if (a.chunk_ != b.chunk_) return false;
      return a.chunks_ == nullptr || a.chunk_ >= a.chunks_->size() || a.entry_ == b.entry_;
    }

   private:
    friend class Overlay;
    const_iterator(const Chunks* chunks, std::size_t chunk, Chunk::const_iterator entry)
        : chunks_(chunks), chunk_(chunk), entry_(entry) {}
    const Chunks* chunks_ = nullptr;
    std::size_t chunk_ = 0;
    Chunk::const_iterator entry_{};
  };
  using iterator = const_iterator;

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

  const_iterator begin() const {
    if (chunks_.empty()) return end();
    return {&chunks_, 0, chunks_.front().second->begin()};
  }
  const_iterator end() const { return {&chunks_, chunks_.size(), {}}; }

  const_iterator find(std::uint32_t number) const {
    const std::size_t at = chunk_index(number);
    if (at == chunks_.size() || chunks_[at].first != key(number)) return end();
    const Chunk& chunk = *chunks_[at].second;
    const auto entry = chunk.find(number);
    if (entry == chunk.end()) return end();
    return {&chunks_, at, entry};
  }
  bool contains(std::uint32_t number) const { return find(number) != end(); }

  // The slot of a number that is in the overlay (as std::map::at; callers
  // check first).
  const Slot& at(std::uint32_t number) const {
    const std::size_t index = chunk_index(number);
    return chunks_.at(index < chunks_.size() && chunks_[index].first == key(number) ? index : chunks_.size())
        .second->at(number);
  }

  // The largest number in the overlay.
  std::optional<std::uint32_t> last_number() const {
    if (chunks_.empty()) return std::nullopt;
    return chunks_.back().second->rbegin()->first;
  }

  // Stores the slot under the number, replacing what was there.
  void set(std::uint32_t number, Slot slot) {
    std::size_t at = chunk_index(number);
    if (at == chunks_.size() || chunks_[at].first != key(number)) {
      chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(at),
                     {key(number), std::make_shared<Chunk>()});
    } else if (chunks_[at].second.use_count() > 1) {
      chunks_[at].second = std::make_shared<Chunk>(*chunks_[at].second);
    }
    Chunk& chunk = *chunks_[at].second;
    const auto [entry, added] = chunk.insert_or_assign(number, std::move(slot));
    (void)entry;
    if (added) ++size_;
  }

  // Appends, ascending, every number whose slot differs between this overlay
  // and `other` (present in one only, or another kind, generation or value
  // object). Chunks the two still share are skipped unread, so the work
  // follows what changed between them, not what either holds. Stops and
  // answers false as soon as more than `limit` numbers were found: a caller
  // that only wants the nearest of several states, or whether nothing
  // changed, need not list every change since an old one.
  bool differences(const Overlay& other, std::vector<std::uint32_t>& out,
                   std::size_t limit = static_cast<std::size_t>(-1)) const {
    std::size_t i = 0;
    std::size_t j = 0;
    auto all_of = [&out, limit](const Chunk& chunk) {
      for (const auto& entry : chunk) {
        out.push_back(entry.first);
        if (out.size() > limit) return false;
      }
      return true;
    };
    while (i < chunks_.size() || j < other.chunks_.size()) {
      if (j == other.chunks_.size() || (i < chunks_.size() && chunks_[i].first < other.chunks_[j].first)) {
        if (!all_of(*chunks_[i++].second)) return false;
        continue;
      }
      if (i == chunks_.size() || other.chunks_[j].first < chunks_[i].first) {
        if (!all_of(*other.chunks_[j++].second)) return false;
        continue;
      }
      const Chunk& a = *chunks_[i++].second;
      const Chunk& b = *other.chunks_[j++].second;
      if (&a == &b) continue;
      auto x = a.begin();
      auto y = b.begin();
      while (x != a.end() || y != b.end()) {
        if (y == b.end() || (x != a.end() && x->first < y->first)) {
          out.push_back((x++)->first);
        } else if (x == a.end() || y->first < x->first) {
          out.push_back((y++)->first);
        } else {
          const Slot& p = x->second;
          const Slot& q = y->second;
          if (p.kind != q.kind || p.generation != q.generation ||
              p.second_generation != q.second_generation || p.value != q.value) {
            out.push_back(x->first);
          }
          ++x;
          ++y;
        }
        if (out.size() > limit) return false;
      }
    }
    return true;
  }

 private:
  static std::uint32_t key(std::uint32_t number) { return number >> 8; }

  // The position of the chunk that holds (or would hold) the number.
  std::size_t chunk_index(std::uint32_t number) const {
    const auto found = std::lower_bound(chunks_.begin(), chunks_.end(), key(number),
                                        [](const auto& chunk, std::uint32_t k) { return chunk.first < k; });
    return static_cast<std::size_t>(found - chunks_.begin());
  }

  Chunks chunks_;
  std::size_t size_ = 0;
};

}  // namespace vexa::cos
