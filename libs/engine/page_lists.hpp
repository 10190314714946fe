// The read-only lists the text tools ask of a page of an open document: its
// usable fonts, its text runs and its text blocks (paragraphs), the last
// through a cache of the page read last. None of them changes the document.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "edit/fonts/page_fonts.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "engine/session.hpp"
#include "engine/text_block_cache.hpp"

namespace vexa::engine {

// The lists below are empty when the document has no editable object model.
// A page whose content can't be read (its reading budget ran out, say) is an
// error with the reader's text, never an empty page.
template <class T>
using PageListing = std::expected<std::vector<T>, std::string>;

// The page's fonts that text edits can use (edit::list_page_fonts).
PageListing<edit::PageFont> list_page_fonts(const OpenDocument& document, std::uint64_t page);
// The page's text runs (edit::page_text_runs).
PageListing<edit::PageTextRun> list_page_text_runs(const OpenDocument& document, std::uint64_t page);
// The page's text blocks, copied from the cache.
PageListing<edit::TextBlock> list_page_text_blocks(const OpenDocument& document, std::uint64_t page);

// The page's text blocks (edit::page_paragraphs) of the model, shared with
// the cache: the cached list while the cache holds this page and the model
// still matches its snapshot, else a new list that replaces the cached one.
// A failure is returned and leaves the cache as it was.
std::expected<SharedTextBlocks, Error> cached_text_blocks(TextBlockCache& cache, const cos::Document& model,
                                                          std::uint64_t page);
// The same over the document's own model and cache; a document without an
// editable model is refused as not editable.
std::expected<SharedTextBlocks, Error> cached_text_blocks(const OpenDocument& document, std::uint64_t page);

}  // namespace vexa::engine
