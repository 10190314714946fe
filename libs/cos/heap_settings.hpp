// The allocator's settings that the program changes, held in one place: a
// part that changes one for a while hands back what was set before it, not
// a value it assumes another part set.
#pragma once

#include <cstddef>

namespace vexa::cos::heap {

// Sets the size from which the allocator maps blocks on their own
// (M_MMAP_THRESHOLD) for the whole process. While a MappedFrom scope lives
// the value is kept, and in force once the last scope has ended.
void set_mmap_threshold(std::size_t bytes);

// The threshold the program holds in force now; 0 while it has set none
// (the allocator's own, which it adjusts as it goes).
std::size_t mmap_threshold();

// While at least one scope lives, on any thread, blocks from the smallest
// size the live scopes ask for are mapped on their own, so that what is
// freed goes back to the system at once. When the last one ends, the
// process's setting (set_mmap_threshold) is in force again; where the
// program set none, the allocator's least threshold.
class MappedFrom {
 public:
  explicit MappedFrom(std::size_t bytes);
  ~MappedFrom();
  MappedFrom(const MappedFrom&) = delete;
  MappedFrom& operator=(const MappedFrom&) = delete;

 private:
  std::size_t bytes_;
};

}  // namespace vexa::cos::heap
