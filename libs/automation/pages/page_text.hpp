// Page texts for tools: extraction of a list of pages of an open document,
// page-parallel on short-lived workers, through the session's cache of page
// texts, and the bookkeeping of that cache.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "automation/tool_error.hpp"
#include "engine/session.hpp"
#include "render/session.hpp"
#include "render/text/page_text.hpp"

namespace vexa::automation {

namespace util {

// Removes the entry of (document, page) if there is one: its tick leaves the
// order and its size the total.
void cache_remove(engine::PageTextCache& cache, std::uint64_t document, std::uint64_t page);
// Removes every entry of the document.
void cache_remove_document(engine::PageTextCache& cache, std::uint64_t document);
// Takes the next tick; when the counter is already at its largest value the
// cache is emptied first and the counter restarts, so the answer is 1.
std::uint64_t map_clear(engine::PageTextCache& cache);

// The parts of a page text's estimated size: a fixed part, and per element
// of the glyph list and of the line-id list.
inline constexpr std::uint64_t kPageTextBaseBytes = 88;
inline constexpr std::uint64_t kGlyphBytes = 80;
inline constexpr std::uint64_t kLineIdBytes = 4;

// The estimated size of a page text from the capacities of its lists and
// glyph texts; stops at the largest value instead of wrapping.
std::uint64_t page_text_size(const render::text::PageText& text);

// Stores the text of (document, page), extracted from `bytes`, as the most
// recently used entry, evicting the least recently used ones for room and
// count. A text whose estimate exceeds the cache's budget is not stored.
void cache_store(engine::PageTextCache& cache, std::uint64_t document, std::uint64_t page,
                 const cos::SharedBuffer& bytes, std::shared_ptr<const render::text::PageText> text);

}  // namespace util

namespace pages {

// A page's text, shared, or the reason it could not be had.
using PageTextResult = std::expected<std::shared_ptr<const render::text::PageText>, std::string>;

// Extraction runs on worker threads only from this many uncached pages on,
// and on at most this many threads.
inline constexpr std::size_t kParallelFromPages = 8;
inline constexpr std::size_t kMaxTextWorkers = 8;

// How many worker threads extract this many uncached pages given the
// available parallelism (0 when unknown): none, when the calling thread
// does the work alone.
std::size_t worker_count(std::size_t uncached_pages, unsigned parallelism);

// The texts of the 0-based pages, one result per requested index in the
// order given (repeats included). Fails with "no such document".
std::expected<std::vector<PageTextResult>, ToolError> text_workers(engine::Session& session, std::uint64_t id,
                                                                   std::span<const std::uint64_t> indexes);

// One text-only page job at scale 1 on the render session.
PageTextResult extract_page_text(render::RenderSession& renderer, std::uint64_t page);

// text_workers with the first failed page (in the order given) as the
// failure "page {}: {}".
std::expected<std::vector<std::shared_ptr<const render::text::PageText>>, ToolError> page_texts(
    engine::Session& session, std::uint64_t id, std::span<const std::uint64_t> indexes);

// The texts of the 0-based pages with the glyphs drawn wholly outside the
// visible page kept (TextExclusions::include_off_page), in the order given:
// extracted afresh, page-parallel as text_workers, never from or into the
// cache, which holds the texts as shown. Fails as page_texts.
std::expected<std::vector<std::shared_ptr<const render::text::PageText>>, ToolError> texts_with_off_page(
    engine::Session& session, std::uint64_t id, std::span<const std::uint64_t> indexes);

}  // namespace pages
}  // namespace vexa::automation
