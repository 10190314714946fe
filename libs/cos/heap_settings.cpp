#include "cos/heap_settings.hpp"

#include <malloc.h>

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

}  // namespace vexa::cos::heap
