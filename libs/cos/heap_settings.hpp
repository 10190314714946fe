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

namespace vexa::cos::heap {

// The size of the large pages the system may back memory with.
inline constexpr std::size_t kLargePage = std::size_t{2} << 20;

// Asks that the whole large pages inside [data, data + bytes) be backed by
// large pages where the system grants them on request (a hint: nothing
// changes where it does not). Answers the bytes of those whole pages.
std::size_t advise_large_pages(const void* data, std::size_t bytes);

// Has the allocator keep blocks of up to 32 MiB in its heaps, and trim a
// heap's top only past 128 MiB, for the whole process: memory freed and
// taken again is then not faulted in anew a page at a time.
void keep_blocks_in_heap();

// Asks that the main heap's next `bytes` be backed by large pages
// (advise_large_pages), with blocks kept in the heap (keep_blocks_in_heap).
// Called once, before the work of a command: building the objects of a
// large document touches tens of megabytes of fresh heap, and a fault per
// 4 KiB page of it cost more than the reading. Answers the bytes of the
// heap's top so advised (those of the first call on every call; 0 where the
// heap could not grow).
std::size_t prefer_large_pages(std::size_t bytes);

}  // namespace vexa::cos::heap
