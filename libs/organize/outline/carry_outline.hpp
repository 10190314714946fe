// Bookmarks carried along with copied pages: a source outline read into
// plain records whose destinations lead to the copied pages, trimmed to the
// bookmarks that still lead somewhere, and written as outline items of the
// target; and the outline of a combined document, one closed top-level
// bookmark per source with the source's own bookmarks beneath it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "organize/error.hpp"
#include "organize/import/import.hpp"

namespace vexa::organize {

// Reading a source outline stops after this many items over the whole
// outline, and does not enter levels deeper than kMaxCarriedOutlineDepth
// (levels 0 to 32 are read).
inline constexpr std::size_t kMaxCarriedOutlineItems = 10'000;
inline constexpr std::uint8_t kMaxCarriedOutlineDepth = 32;

// One bookmark carried from a source. Every value holds target references
// only (or none at all).
struct OutlineItem {
  std::vector<OutlineItem> children;
  std::optional<cos::Object> title;
  std::optional<cos::Object> colour;
  std::optional<cos::Object> style;
  // An explicit destination whose first element is a page of the target;
  // none when the bookmark does not lead to a copied page.
  std::optional<cos::Object> destination;
  // An action that leads to no page of the document (a web address, a
  // launch, a named action, another file), copied whole; such a bookmark
  // leads nowhere that was left out, so it is carried with any pages.
  std::optional<cos::Object> action;
  bool open = false;
};

// One top-level entry of a combined outline.
struct SourceOutline {
  // The source's name, the bookmark's title.
  std::string title;
  std::vector<OutlineItem> items;
  // The first page copied from the source.
  cos::ObjectId first_page;
};

// The source's outline with destinations re-pointed through the page map
// (source page to copied page). Never fails: missing or damaged parts end
// the reading where they are met.
std::vector<OutlineItem> read_outline_items(const cos::Document& source, const import::IdMap& page_map);

// One chain of siblings from `first` (with their descendants) at `depth`;
// `budget` is the number of items the whole reading may still take.
std::vector<OutlineItem> read_outline_chain(const import::CopyContext& context,
                                            std::optional<cos::ObjectId> first, std::uint8_t depth,
                                            std::size_t& budget);

// Keeps the items that have a destination or a kept child, in order.
std::vector<OutlineItem> prune_outline_items(std::vector<OutlineItem> items);

// The items written at one level.
struct WrittenOutlineLevel {
  cos::ObjectId first;
  cos::ObjectId last;
  std::size_t count = 0;
};

// Writes the items (with their children) as outline items under `parent`,
// linked to each other by /Prev and /Next; the parent itself is not
// changed. None for an empty list.
std::expected<std::optional<WrittenOutlineLevel>, Error> write_outline_items(
    cos::Document& target, cos::ObjectId parent, const std::vector<OutlineItem>& items);

// Replaces the target's outline with one closed bookmark per entry, going to
// the entry's first page, with the entry's items beneath it, and makes the
// document open with the outline shown. Nothing for an empty list.
std::expected<void, Error> write_combined_outline(cos::Document& target,
                                                  const std::vector<SourceOutline>& entries);

}  // namespace vexa::organize
