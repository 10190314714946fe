#include "cos/heap_settings.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <set>

namespace vexa::cos::heap {

namespace {

// The allocator's threshold before any setting, and its least: what a
// process that set none goes back to.
constexpr std::size_t kAllocatorThreshold = std::size_t{128} << 10;

struct Settings {
  std::mutex mutex;
  // The process's threshold outside every scope (0: none set).
  std::size_t outside = 0;
  // The sizes the live scopes ask for.
  std::multiset<std::size_t> scoped;
  // What is in force (0: nothing set yet).
  std::size_t now = 0;
};

Settings& settings() {
  static Settings kept;
  return kept;
}

void apply(Settings& s, std::size_t bytes) {
  if (bytes == s.now) return;
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(std::min<std::size_t>(bytes, INT_MAX)));
  s.now = bytes;
}

}  // namespace

void set_mmap_threshold(std::size_t bytes) {
  Settings& s = settings();
  std::lock_guard lock(s.mutex);
  s.outside = bytes;
  if (s.scoped.empty()) apply(s, bytes);
}

std::size_t mmap_threshold() {
  Settings& s = settings();
  std::lock_guard lock(s.mutex);
  return s.now;
}

MappedFrom::MappedFrom(std::size_t bytes) : bytes_(bytes) {
  Settings& s = settings();
  std::lock_guard lock(s.mutex);
  s.scoped.insert(bytes);
  apply(s, *s.scoped.begin());
}

MappedFrom::~MappedFrom() {
  Settings& s = settings();
  std::lock_guard lock(s.mutex);
  s.scoped.erase(s.scoped.find(bytes_));
  if (!s.scoped.empty()) {
    apply(s, *s.scoped.begin());
  } else {
    apply(s, s.outside != 0 ? s.outside : kAllocatorThreshold);
  }
}

std::size_t advise_large_pages(const void* data, std::size_t bytes) {
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t last = (start + bytes) & ~(kLargePage - 1);
  if (last <= first) return 0;
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  return last - first;
}

void keep_blocks_in_heap() {
  constexpr std::size_t kHeldBlocks = std::size_t{32} << 20;
  constexpr int kTrimAbove = 128 << 20;
  static std::once_flag once;
  std::call_once(once, [] {
    set_mmap_threshold(kHeldBlocks);
    ::mallopt(M_TRIM_THRESHOLD, kTrimAbove);
  });
}

std::size_t prefer_large_pages(std::size_t bytes) {
  // The most the heap is grown by in one block (blocks past the threshold
  // keep_blocks_in_heap sets would be mapped on their own).
  static constexpr std::size_t kMostBlock = std::size_t{16} << 20;
  static std::size_t reserved = 0;
  static std::once_flag once;
  std::call_once(once, [bytes] {
    // A trimmed heap grows again in small pages.
    keep_blocks_in_heap();
    // A block taken from the heap's top and given back at once: the heap
    // grows (when its top is short of room) by the block and `bytes` past
    // it, a range reserved, not touched, and the top then runs from the
    // block's start to the heap's end.
    const std::size_t block = std::min(bytes, kMostBlock);
    ::mallopt(M_TOP_PAD, static_cast<int>(std::min<std::size_t>(bytes, INT_MAX)));
    // Through a volatile pointer: a block allocated and freed unused may
    // otherwise be left out by the compiler.
    void* volatile taken = ::malloc(block);
    auto* const start = static_cast<char*>(taken);
    ::free(taken);
    ::mallopt(M_TOP_PAD, static_cast<int>(kLargePage));
    auto* const end = static_cast<char*>(::sbrk(0));
    if (start == nullptr || end == reinterpret_cast<char*>(-1) || end <= start) return;
    reserved = advise_large_pages(start, static_cast<std::size_t>(end - start));
  });
  return reserved;
}

}  // namespace vexa::cos::heap
