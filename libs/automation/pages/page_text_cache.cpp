// The bookkeeping of the session's page-text cache.
#include <limits>

#include "automation/pages/page_text.hpp"

namespace vexa::automation::util {

// Does nothing for a pair that has no entry. Otherwise entries, order and total change together,
// since each entry's tick and size are counted in the other two.
void cache_remove(engine::PageTextCache& cache, std::uint64_t document, std::uint64_t page) {
  auto it = cache.entries.find({document, page});
  if (it == cache.entries.end()) return;
  // The tick is read through the iterator, so this must come before the entry is erased.
  cache.order.erase(it->second.tick);
  cache.total -= it->second.size;
  cache.entries.erase(it);
}

void cache_remove_document(engine::PageTextCache& cache, std::uint64_t document) {
  cache.sessions.erase(document);
  for (auto it = cache.entries.begin(); it != cache.entries.end();) {
    if (it->first.first != document) {
      ++it;
      continue;
    }
    cache.order.erase(it->second.tick);
    cache.total -= it->second.size;
    it = cache.entries.erase(it);
  }
}

std::uint64_t map_clear(engine::PageTextCache& cache) {
  if (cache.tick == std::numeric_limits<std::uint64_t>::max()) {
    // Entries kept across the restart would hold higher ticks than any new one and so rank as more
    // recent.
    cache.entries.clear();
    cache.order.clear();
    cache.total = 0;
    cache.tick = 0;
  }
  return ++cache.tick;
}

}  // namespace vexa::automation::util
