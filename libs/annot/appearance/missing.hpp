// A display copy of a document in which the comments that arrived without
// a normal appearance have one. The document itself is never changed; a
// cache per open document keeps what was drawn so that the next render
// draws it no more.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::annot {

// The appearances drawn for one open document. An entry is used only for
// the same object AND the same fingerprint of everything its drawing read
// (the annotation's dictionary as stored, and the /Matrix a picture stamp
// carries over): a comment changed since, or another object reusing the
// number, is drawn again.
struct AppearanceCache {
  // Most entries kept; an insertion that finds this many empties the map.
  static constexpr std::size_t kMaxEntries = 1'000'000;
  // Most stream bytes kept; a stream that would pass this is used but not
  // kept.
  static constexpr std::uint64_t kMaxBytes = 64ull << 20;

  struct Entry {
    // Two independent 64-bit hashes of what the appearance was drawn from.
    std::array<std::uint64_t, 2> fingerprint{};
    cos::Stream stream;
  };

  std::unordered_map<cos::ObjectId, Entry, cos::ObjectIdHash> entries;
  // Total length of the stream data the entries hold.
  std::uint64_t bytes = 0;
  // Annotations answered from the map.
  std::uint64_t hits = 0;
  // Appearances drawn and offered to the map.
  std::uint64_t builds = 0;
};

// A copy of the document in which every annotation listed by reference in a
// page's /Annots that is a comment without a normal appearance (/AP without
// /N) has one drawn, or none when none needed one or the page tree cannot
// be read. Comments that cannot be drawn stay as they are; a failed
// install is passed over. Popups, links and widgets are never drawn.
std::optional<cos::Document> draw_missing_appearances(const cos::Document& document, AppearanceCache& cache);

// The annotations of one page that draw_missing_appearances draws: those
// its /Annots lists by reference that are comments without a normal
// appearance, in /Annots order. A caller that keeps these lists per page
// reads again only the pages an edit touched.
std::vector<cos::ObjectId> appearance_candidates(const cos::Document& document, cos::ObjectId page);

// draw_missing_appearances over candidates gathered from the pages in page
// order (an annotation listed twice is drawn once).
std::optional<cos::Document> draw_candidate_appearances(const cos::Document& document,
                                                        std::span<const cos::ObjectId> candidates,
                                                        AppearanceCache& cache);

}  // namespace vexa::annot

namespace vexa::annot::appearance {

// The appearance of a stamp from other software: its /Name (or /IT) as a
// coloured label for the well-known stamp names, a grey crossed box for any
// other. None for the program's own stamps (SVStamp, SVPicture, SVOutline),
// for other subtypes, and for a /Rect under 1 point wide or high.
std::optional<cos::Stream> foreign_stamp(const cos::Dictionary& dict);

}  // namespace vexa::annot::appearance
