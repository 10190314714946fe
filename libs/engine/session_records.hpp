// The records the automation layer keeps beside each open document of a
// session, keyed by document id: the render sessions its tools render on,
// the cache of extracted page texts, the paragraph listings of pages and
// the recognitions kept for review.
//
// They live in the session so that they last from one tool call to the
// next; the automation layer owns what is done with them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/objects/page_items.hpp"
#include "engine/ocr/records.hpp"
#include "pages/page_tree.hpp"
#include "render/session.hpp"
#include "render/text/page_text.hpp"

namespace vexa::engine {

// A document's render session with the shared bytes it shows; the bytes'
// identity tells whether the session still shows the document.
struct RenderSessionEntry {
  render::RenderBytes bytes;
  std::unique_ptr<render::RenderSession> session;
  // The objects the bytes were written from (see OpenDocument::render_state);
  // the session follows the next state by the objects that differ.
  std::shared_ptr<const cos::Document> model;
};

// Extracted page texts shared between tool calls, least recently used first
// out, bounded by an estimate of their size and by their number.
struct PageTextCache {
  static constexpr std::uint64_t kDefaultBudget = 64ull << 20;
  static constexpr std::size_t kMaxEntries = 4096;

  // (document id, 0-based page index)
  using Key = std::pair<std::uint64_t, std::uint64_t>;
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept {
      return std::hash<std::uint64_t>{}(key.first * 0x9E3779B97F4A7C15ull ^ key.second);
    }
  };
  struct Entry {
    // The document bytes the text was extracted from; expired or different
    // from the document's current bytes means the entry is stale.
    std::weak_ptr<const cos::ByteBuffer> bytes;
    std::shared_ptr<const render::text::PageText> text;
    std::uint64_t size = 0;
    std::uint64_t tick = 0;
    // For a document with an object model, what the text was read from:
    // the state, the page's place in the page index and every object the
    // page's drawing may read (ascending). A later state that changed none
    // of these objects and keeps the page in its place shows the same text,
    // and the entry moves to its bytes. None: any other bytes are stale.
    std::optional<cos::Snapshot> at;
    std::optional<vexa::pages::IndexedPage> place;
    std::vector<std::uint32_t> reads;
  };

  std::unordered_map<Key, Entry, KeyHash> entries;
  // Per document, the render session its pages' texts are extracted with on
  // the caller's thread, kept between calls and brought to each new state by
  // the objects that changed: a page read after an edit costs that page, not
  // a parse of the whole file.
  std::unordered_map<std::uint64_t, RenderSessionEntry> sessions;
  std::map<std::uint64_t, Key> order;  // tick -> key, least recently used first
  std::uint64_t tick = 0;
  std::uint64_t total = 0;
  std::uint64_t budget = kDefaultBudget;
};

// One paragraph as text_paragraphs listed it: its text and its box.
using ListedParagraph = edit::ListedParagraph;

// What text_paragraphs last listed per (document id, 0-based page index).
using ParagraphListings = std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<ListedParagraph>>;

// A recognition kept for review until it is applied or discarded: its
// handle (unique within the session), the state of the document it was read
// from, its page results in job order, and whether the pages were read
// afresh (a forced read replaces earlier recognition layers when applied).
struct RetainedOcrReview {
  std::uint64_t handle = 0;
  ocr::ReviewStamp stamp;
  std::vector<ocr::PageOutcome> pages;
  bool force_ocr = false;
};

// The kept recognitions by document id, one per document.
using OcrReviews = std::unordered_map<std::uint64_t, RetainedOcrReview>;

}  // namespace vexa::engine
