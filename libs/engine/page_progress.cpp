/*
 * Keeps a per-thread pointer to the current sink, which scopes swap in and put back.
 */
#include "engine/page_progress.hpp"

#include <utility>

namespace vexa::engine::progress {

namespace {

thread_local const PageSink* page_sink = nullptr;

}  // namespace

// previous_ is read before the body overwrites page_sink, so scopes can nest if they end in
// reverse order.
PageScope::PageScope(PageSink sink) : sink_(std::move(sink)), previous_(page_sink) { page_sink = &sink_; }

PageScope::~PageScope() { page_sink = previous_; }

void page_done(std::uint64_t done, std::uint64_t total) {
  if (page_sink != nullptr && *page_sink) (*page_sink)(PageStep{done, total});
}

}  // namespace vexa::engine::progress
