// Extracting pages into a new document, with what belongs to them, and the
// page ranges of a split.
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "organize/catalog.hpp"
#include "organize/import/assemble.hpp"
#include "organize/import/prune.hpp"
#include "organize/info.hpp"
#include "organize/outline/outline.hpp"
#include "organize/page_list.hpp"
#include "organize/xmp.hpp"

namespace vexa::organize {
namespace {

// The document information an extract carries; the conformance entries are
// written anew from the source's profile.
constexpr std::array<std::string_view, 4> kCarriedInfoKeys = {"Title", "Author", "Subject", "Keywords"};

// Writes the kept bookmarks beneath the target's outline root (created when
// missing) and links them there.
std::expected<void, Error> write_extracted_outline(cos::Document& target,
                                                   const std::vector<OutlineItem>& items) {
  auto root = outline::resolve_parent(target, {});
  if (!root) return std::unexpected(root.error().to_string());
  auto written = write_outline_items(target, *root, items);
  if (!written) return std::unexpected(std::move(written.error()));
  // An empty result means no bookmark was written, so the root stays without /First and /Last and
  // the call still succeeds.
  if (!*written) return {};
  auto object = editable_object(target, *root);
  if (!object) return std::unexpected(std::move(object.error()));
  cos::Dictionary* dict = dictionary_of(*object);
  dict->set("First", cos::Object::reference((*written)->first));
  dict->set("Last", cos::Object::reference((*written)->last));
  // The root goes back into the target before the relinking, because children_of looks it up there
  // by id and not in the local copy edited above.
  if (auto stored = store_object(target, *root, std::move(*object)); !stored) return stored;
  if (auto linked = outline::relink_and_recount(target, *root, outline::children_of(target, *root));
      !linked) {
    return std::unexpected(linked.error().to_string());
  }
  return {};
}

}  // namespace

std::expected<cos::Document, Error> extract_pages(const cos::Document& source,
                                                  const std::vector<std::uint64_t>& pages) {
  auto source_pages = organize::pages(source);
  if (!source_pages) return std::unexpected(std::move(source_pages.error()));
  return extract_pages(source, *source_pages, pages);
}

// Builds the extract in a fresh local document and hands it over only when every step has
// succeeded; the source is only read. The import comes first because its page map steers the
// bookmarks and its object map the output intents.
std::expected<cos::Document, Error> extract_pages(const cos::Document& source,
                                                  const std::vector<PageRef>& source_pages,
                                                  const std::vector<std::uint64_t>& pages) {
  cos::Document target = cos::Document::create();
  // Field names can be kept because the new document holds no fields they could clash with.
  auto imported = import::import_page(target, source, source_pages, pages, 0, true);
  if (!imported) return std::unexpected(std::move(imported.error()));

  // For a page listed twice the page map holds its first copy, so bookmarks lead there. When none
  // survive the pruning, no outline root is created.
  const std::vector<OutlineItem> items = prune_outline_items(read_outline_items(source, imported->page_map));
  if (!items.empty()) {
    if (auto written = write_extracted_outline(target, items); !written) {
      return std::unexpected(std::move(written.error()));
    }
  }

  for (const std::string_view key : kCarriedInfoKeys) {
    const auto value = read_metadata(source, key);
    if (!value) continue;
    if (auto set = set_info(target, key, *value); !set) return std::unexpected(std::move(set.error()));
  }

  const ConformanceProfile profile = read_conformance_profile(source);
  if (auto merged = merge_output_intents(target, &source, profile, imported->object_map); !merged) {
    return std::unexpected(std::move(merged.error()));
  }

  if (auto pruned = prune_xobject_dictionaries(target); !pruned)
    return std::unexpected(std::move(pruned.error()));
  return target;
}

// Returns consecutive ranges, start included and end excluded, that together cover all pages. Ten
// pages cut before {5, 2, 2, 0, 12} give cuts 2 and 5, hence (0,2), (2,5) and (5,10). No pages
// give no ranges.
std::vector<PageRange> split_ranges(std::size_t page_count, const SplitPlan& plan) {
  std::vector<std::size_t> cuts;
  if (const auto* every = std::get_if<SplitEvery>(&plan)) {
    // A count of 0 is raised to 1, as the loop below would never advance with a step of 0.
    const std::size_t step = std::max<std::size_t>(every->count, 1);
    // Cut points step, 2·step, ... below the count, without overflowing.
    for (std::size_t point = step; point < page_count; point += step) {
      cuts.push_back(point);
      // The subtraction cannot wrap, since the loop is entered only when step is below page_count.
      // With 10 pages and step 4, point 8 exceeds 6 and ends the loop before another addition.
      if (point > page_count - step) break;
    }
  } else {
    for (const std::size_t point : std::get<SplitBefore>(plan).pages) {
      // A cut at 0 would make an empty first range, and one at or past the count has no page to
      // start with.
      if (point != 0 && point < page_count) cuts.push_back(point);
    }
    // Sorting comes first because std::unique drops only neighbouring duplicates.
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  }
  std::vector<PageRange> ranges;
  ranges.reserve(cuts.size() + 1);
  std::size_t start = 0;
  for (const std::size_t point : cuts) {
    if (point <= start) continue;
    ranges.emplace_back(start, point);
    start = point;
  }
  if (start < page_count) ranges.emplace_back(start, page_count);
  return ranges;
}

}  // namespace vexa::organize
