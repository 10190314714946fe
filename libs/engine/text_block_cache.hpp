// The text blocks of the page an open document read last, kept while its
// object model stays as it was, so that listing a page's paragraphs again
// and then editing one of them groups the page's text once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "cos/document.hpp"
#include "edit/paragraphs/paragraphs.hpp"

namespace vexa::engine {

using SharedTextBlocks = std::shared_ptr<const std::vector<edit::TextBlock>>;

// Guarded by its lock. A copy or a move starts empty: a cache belongs to
// the one object model it was filled from.
struct TextBlockCache {
  std::mutex lock;
  // Set when a failure left the fields half-written; the cache is then
  // bypassed for good.
  bool poisoned = false;
  std::optional<cos::Snapshot> snapshot;
  std::uint64_t page = 0;
  SharedTextBlocks blocks;

  TextBlockCache() = default;
  TextBlockCache(const TextBlockCache&) {}
  TextBlockCache(TextBlockCache&&) noexcept {}
  TextBlockCache& operator=(const TextBlockCache& other) {
    if (this != &other) clear();
    return *this;
  }
  TextBlockCache& operator=(TextBlockCache&& other) noexcept {
    if (this != &other) clear();
    return *this;
  }

 private:
  void clear() noexcept {
    std::lock_guard guard(lock);
    snapshot.reset();
    page = 0;
    blocks.reset();
  }
};

}  // namespace vexa::engine
