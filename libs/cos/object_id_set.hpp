// A set of object references for walks over many objects: a bit per object
// number for those of generation 0 (nearly every file's), a hash set for
// the others, so that a walk over many objects makes no allocation per
// object for it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "cos/object.hpp"

namespace vexa::cos {

class ObjectIdSet {
 public:
  // False when the reference was there already.
  bool insert(ObjectId id) {
    if (id.generation == 0 && id.number < kMaxBitNumber) {
      if (id.number >= bits_.size()) bits_.resize(std::max<std::size_t>(id.number + 1, 2 * bits_.size()));
      if (bits_[id.number]) return false;
      bits_[id.number] = true;
    } else if (!others_.insert(id).second) {
      return false;
    }
    ++size_;
    return true;
  }
  bool contains(ObjectId id) const {
    if (id.generation == 0 && id.number < kMaxBitNumber) return id.number < bits_.size() && bits_[id.number];
    return others_.contains(id);
  }
  std::size_t size() const { return size_; }

 private:
  // Numbers below this have a bit (2 MiB of them at most).
  static constexpr std::uint32_t kMaxBitNumber = 1u << 24;
  std::vector<bool> bits_;
  std::unordered_set<ObjectId, ObjectIdHash> others_;
  std::size_t size_ = 0;
};

}  // namespace vexa::cos
