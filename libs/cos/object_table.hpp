// The objects a document keeps read, by number: a table of open addressing
// whose entries take no allocation of their own, so that a form's objects
// read by the ten thousand are kept and let go cheaply.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vexa::cos {

class Object;

class ObjectTable {
 public:
  struct Entry {
    std::shared_ptr<const Object> object;
    std::uint64_t size = 0;
  };

  // The entry of `number`, or null.
  Entry* find(std::uint32_t number);
  const Entry* find(std::uint32_t number) const;
  bool contains(std::uint32_t number) const { return find(number) != nullptr; }
  // False when the table is sure not to hold `number`. Unlike every other
  // member, it may be called while another thread changes the table (under
  // the lock that guards it): an entry added before is seen by the thread
  // that added it, and by any thread that took that lock after it.
  bool may_contain(std::uint32_t number) const {
    return (filter_[(number >> 6) % kFilterWords].load(std::memory_order_relaxed) >> (number & 63) & 1) != 0;
  }
  // The entry of `number` and whether it is new (then empty).
  std::pair<Entry*, bool> try_emplace(std::uint32_t number);
  // Lets the entry of `number` go; false when there is none.
  bool erase(std::uint32_t number);
  std::size_t size() const { return size_; }
  void clear();
  // Lets every entry go but that of `number`.
  void keep_only(std::uint32_t number);

  // Calls visit(number, entry) for every entry.
  template <class Visit>
  void each(Visit&& visit) const {
    for (const Slot& slot : slots_) {
      if (slot.used) visit(slot.number, slot.entry);
    }
  }

 private:
  struct Slot {
    std::uint32_t number = 0;
    bool used = false;
    Entry entry;
  };
  std::size_t home(std::uint32_t number) const;
  // The slot that holds `number`, else the free slot where its search
  // ends (the table has slots, and a free one among them).
  std::size_t probe(std::uint32_t number) const;
  void grow();

  // One bit for each number modulo the bits there are, set for every
  // number the table holds (and for some it no longer holds).
  static constexpr std::size_t kFilterWords = 64;

  std::vector<Slot> slots_;  // a power of two of them, or none
  std::size_t size_ = 0;
  std::array<std::atomic<std::uint64_t>, kFilterWords> filter_{};
};

}  // namespace vexa::cos
