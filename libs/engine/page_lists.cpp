/*
 * Answers what fonts, text runs and text blocks a page has, turning failures of the edit calls
 * into text for the listings. Block requests go through a cache with room for one page: it is
 * looked up under its lock, the page is grouped without the lock, and the result is stored under
 * the lock again.
 */
#include "engine/page_lists.hpp"

#include <utility>

namespace vexa::engine {

PageListing<edit::PageFont> list_page_fonts(const OpenDocument& document, std::uint64_t page) {
  if (!document.object_model) return std::vector<edit::PageFont>{};
  auto listed = edit::list_page_fonts(*document.object_model, page);
  if (!listed) return std::unexpected(listed.error().fmt());
  return std::move(*listed);
}

PageListing<edit::PageTextRun> list_page_text_runs(const OpenDocument& document, std::uint64_t page) {
  if (!document.object_model) return std::vector<edit::PageTextRun>{};
  auto runs = edit::page_text_runs(*document.object_model, page);
  if (!runs) return std::unexpected(runs.error().fmt());
  return std::move(*runs);
}

PageListing<edit::TextBlock> list_page_text_blocks(const OpenDocument& document, std::uint64_t page) {
  if (!document.object_model) return std::vector<edit::TextBlock>{};
  auto blocks = cached_text_blocks(document, page);
  if (!blocks) return std::unexpected(blocks.error().fmt());
  // The cached list is shared and const, so the caller gets its own copy; a null list reads as no
  // blocks.
  if (!*blocks) return std::vector<edit::TextBlock>{};
  return **blocks;
}

std::expected<SharedTextBlocks, Error> cached_text_blocks(TextBlockCache& cache, const cos::Document& model,
                                                          std::uint64_t page) {
  {
    std::unique_lock guard(cache.lock);
    if (!cache.poisoned && cache.snapshot && cache.page == page && cache.blocks) {
      try {
        // The comparison runs under the lock because another thread may be replacing the snapshot.
        // The returned shared pointer keeps the list alive after a later store drops it from the
        // cache.
        if (model.matches_snapshot(*cache.snapshot)) return cache.blocks;
      } catch (...) {
        // Once set, this flag makes both the lookup and the store skip the cache, so calls still
        // work but group the page each time.
        cache.poisoned = true;
      }
    }
  }

  // Grouped without the lock; two callers that miss at once both group the
  // page and the later store wins.
  cos::Snapshot snapshot = model.snapshot();
  auto blocks = edit::page_paragraphs(model, page);
  if (!blocks) return std::unexpected(Error::wrapped(Error::Kind::Edit, blocks.error().fmt()));
  SharedTextBlocks shared = std::make_shared<const std::vector<edit::TextBlock>>(std::move(*blocks));

  std::unique_lock guard(cache.lock);
  if (!cache.poisoned) {
    try {
      cache.snapshot = std::move(snapshot);
      cache.page = page;
      cache.blocks = shared;
    } catch (...) {
      // A throw between the three assignments could leave a snapshot beside another page's blocks,
      // so the entry is given up.
      cache.poisoned = true;
    }
  }
  return shared;
}

std::expected<SharedTextBlocks, Error> cached_text_blocks(const OpenDocument& document, std::uint64_t page) {
  // Unlike the listing functions, which answer an empty list here, this one reports an error.
  if (!document.object_model)
    return std::unexpected(Error::not_editable(document.read_only_reason.value_or("")));
  return cached_text_blocks(document.text_block_cache, *document.object_model, page);
}

}  // namespace vexa::engine
