// The page operations. Each lists the pages once, checks its arguments,
// works on the list and writes the tree back once, so that its work grows
// with the number of pages, whatever the number of pages listed.
#include "organize/page_ops.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "organize/catalog.hpp"
#include "organize/import/import.hpp"
#include "organize/labels.hpp"
#include "organize/page_cleanup.hpp"
#include "organize/page_list.hpp"
#include "pages/page_lookup.hpp"

namespace vexa::organize {

namespace {

PageIndexes sorted_unique(PageIndexes indexes) {
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  return indexes;
}

std::int64_t quarter_of(std::int64_t degrees) { return ((degrees % 360) + 360) % 360; }

// A stored /Rotate: an integer, or a finite real without fraction; anything
// else counts as 0. Reduced to 0..359.
std::int64_t turn_of(const cos::Document& document, const cos::Object* rotate) {
  if (rotate == nullptr) return 0;
  const cos::ObjectPtr value = document.resolve(*rotate);
  return quarter_of(value->as_integral().value_or(0));
}

// Shifts the label ranges down past the deleted positions (sorted, unique);
// a range that started on a deleted page starts on the next remaining one,
// and of two ranges that come to one start the later wins.
std::expected<void, Error> shift_labels(cos::Document& document, const PageIndexes& deleted) {
  auto ranges = current_page_labels(document);
  if (!ranges) {
    document.push_warning(fmt::format("the page labels could not be read, so they were left unshifted: {}",
                                      ranges.error().fmt()));
    return {};
  }
  std::vector<LabelRange> shifted;
  shifted.reserve(ranges->size());
  for (LabelRange range : *ranges) {
    const auto below = std::lower_bound(deleted.begin(), deleted.end(), range.start) - deleted.begin();
    range.start -= static_cast<std::uint64_t>(below);
    if (!shifted.empty() && shifted.back().start == range.start) {
      shifted.back() = std::move(range);
    } else {
      shifted.push_back(std::move(range));
    }
  }
  if (shifted == *ranges) return {};
  return write_page_labels(document, std::move(shifted));
}

// The most pages looked up one by one by the tree's counts (each lookup
// reads the nodes on its way down); more are listed by the page index.
constexpr std::size_t kMaxCountedLookups = 16;

// The pages at the indexes, after the indexes are checked against the
// page count.
std::expected<std::vector<pages::PageEntry>, Error> few_counted_pages(const cos::Document& document,
                                                                      const PageIndexes& indexes) {
  std::vector<pages::PageEntry> found;
  found.reserve(indexes.size());
  if (indexes.size() <= kMaxCountedLookups && !pages::kept_page_index(document)) {
    if (const std::optional<std::size_t> count = pages::counted_pages(document)) {
      if (auto checked = check_indexes(indexes, *count); !checked) return std::unexpected(checked.error());
      for (const std::uint64_t index : indexes) {
        std::optional<pages::PageEntry> page = pages::sound_tree_page(document, index);
        if (!page) break;
        found.push_back(std::move(*page));
      }
      if (found.size() == indexes.size()) return found;
      found.clear();
    }
  }
  const std::shared_ptr<const pages::PageIndex> list = pages::page_index(document);
  if (auto checked = check_indexes(indexes, list->pages.size()); !checked) return std::unexpected(checked.error());
  for (const std::uint64_t index : indexes) found.push_back(pages::index_entry(document, *list, index));
  return found;
}

}  // namespace

std::expected<void, Error> check_indexes(const PageIndexes& indexes, std::size_t count) {
  for (const std::uint64_t index : indexes) {
    if (index < count) continue;
    if (count == 0)
      return std::unexpected(Error::other("the document's page tree lists no pages: the file is damaged"));
    return std::unexpected(Error::page_does_not_exist(index));
  }
  return {};
}

std::expected<void, Error> rotate_pages(cos::Document& document, const PageIndexes& indexes,
                                        std::int64_t degrees) {
  if (degrees % 90 != 0) return std::unexpected(Error::other("rotation must be a multiple of 90 degrees"));
  if (auto root = page_tree_root(document); !root) return std::unexpected(root.error());
  // Only the pages turned are read: the page index is kept with the
  // document while its tree is unchanged, and a few pages of a tree sound
  // by its nodes' counts are found by those counts, without the index.
  auto found = few_counted_pages(document, indexes);
  if (!found) return std::unexpected(found.error());
  const std::int64_t turn = quarter_of(degrees);
  for (const pages::PageEntry& page : *found) {
    auto object = editable_object(document, page.id);
    if (!object) return std::unexpected(object.error());
    cos::Dictionary& dict = *dictionary_of(*object);
    const cos::Object* own = dict.get("Rotate");
    const std::int64_t current = turn_of(document, own != nullptr ? own : page.dictionary.get("Rotate"));
    dict.set("Rotate", cos::Object::integer(quarter_of(current + turn)));
    if (auto stored = store_object(document, page.id, std::move(*object)); !stored) return stored;
  }
  return {};
}

std::expected<std::int64_t, Error> page_rotation(const cos::Document& document, std::uint64_t index) {
  if (auto root = page_tree_root(document); !root) return std::unexpected(root.error());
  const std::shared_ptr<const pages::PageIndex> list = pages::page_index(document);
  if (index >= list->pages.size()) return std::unexpected(Error::page_does_not_exist(index));
  return turn_of(document, pages::index_entry(document, *list, index).dictionary.get("Rotate"));
}

std::expected<void, Error> delete_pages(cos::Document& document, const PageIndexes& indexes) {
  auto list = pages_to_rewrite(document);
  if (!list) return std::unexpected(list.error());
  if (auto checked = check_indexes(indexes, list->size()); !checked) return checked;

  std::vector<bool> doomed(list->size(), false);
  for (const std::uint64_t index : indexes) doomed[index] = true;
  std::vector<PageRef> remaining;
  std::vector<cos::ObjectId> removed_ids;
  remaining.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    if (doomed[i]) {
      removed_ids.push_back((*list)[i].id);
    } else {
      remaining.push_back((*list)[i]);
    }
  }
  if (remaining.empty()) return std::unexpected(Error::must_keep_one_page());

  // What the deleted pages showed must not stay readable in an earlier
  // revision of the file, which an incremental save would keep.
  document.needs_full_save = true;
  if (auto rebuilt = rebuild_page_tree(document, remaining); !rebuilt) return rebuilt;
  if (auto labels = shift_labels(document, sorted_unique(indexes)); !labels) return labels;

  const DeletedPages deleted(std::move(removed_ids));
  if (auto unlinked = unlink_widgets(document, deleted); !unlinked) return unlinked;
  if (auto cleaned = remove_dead_destinations(document, deleted, remaining); !cleaned) return cleaned;
  for (const cos::ObjectId id : deleted.ids()) document.delete_object(id.number, id.generation);
  return {};
}

std::expected<void, Error> move_pages(cos::Document& document, const PageIndexes& indexes,
                                      std::uint64_t target) {
  auto list = pages_to_rewrite(document);
  if (!list) return std::unexpected(list.error());
  if (auto checked = check_indexes(indexes, list->size()); !checked) return checked;

  std::vector<bool> moving(list->size(), false);
  for (const std::uint64_t index : indexes) moving[index] = true;
  std::vector<PageRef> moved;
  std::vector<PageRef> others;
  others.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i)
    (moving[i] ? moved : others).push_back(std::move((*list)[i]));
  const auto at = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(target, others.size()));
  others.insert(others.begin() + at, std::make_move_iterator(moved.begin()),
                std::make_move_iterator(moved.end()));
  return rebuild_page_tree(document, others);
}

std::expected<void, Error> reverse_pages(cos::Document& document, const PageIndexes& indexes) {
  auto list = pages_to_rewrite(document);
  if (!list) return std::unexpected(list.error());
  if (auto checked = check_indexes(indexes, list->size()); !checked) return checked;
  const PageIndexes positions = sorted_unique(indexes);
  if (positions.size() < 2) return std::unexpected(Error::other("reversing needs at least two pages"));
  for (std::size_t i = 0, j = positions.size() - 1; i < j; ++i, --j) {
    std::swap((*list)[positions[i]], (*list)[positions[j]]);
  }
  return rebuild_page_tree(document, *list);
}

std::expected<cos::ObjectId, Error> insert_blank_page(cos::Document& document, std::uint64_t position,
                                                      double width, double height) {
  auto fits = [](double side) { return std::isfinite(side) && side >= kMinPageSide && side <= kMaxPageSide; };
  if (!fits(width) || !fits(height)) {
    return std::unexpected(Error::other(
        fmt::format("a page must be {} to {} points wide and high; {} x {} points is outside that range",
                    kMinPageSide, kMaxPageSide, width, height)));
  }
  auto list = pages_to_rewrite(document);
  if (!list) return std::unexpected(list.error());
  auto root = page_tree_root(document);
  if (!root) return std::unexpected(root.error());

  cos::Dictionary page;
  page.set("Type", cos::Object::name("Page"));
  page.set("Parent", cos::Object::reference(*root));
  page.set("MediaBox", cos::Object::array({cos::Object::integer(0), cos::Object::integer(0),
                                           cos::Object::real(width), cos::Object::real(height)}));
  page.set("Resources", cos::Object::dictionary(cos::Dictionary()));
  const cos::ObjectId id = document.add_object(cos::Object::dictionary(std::move(page)));

  const auto at = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(position, list->size()));
  list->insert(list->begin() + at, PageRef{id, {}});
  if (auto rebuilt = rebuild_page_tree(document, *list); !rebuilt) return std::unexpected(rebuilt.error());
  return id;
}

std::expected<void, Error> duplicate_pages(cos::Document& document, const PageIndexes& indexes,
                                           std::optional<std::uint64_t> position) {
  auto listing = list_pages(document);
  if (!listing) return std::unexpected(listing.error());
  if (indexes.empty()) return {};
  auto list = pages_to_rewrite(std::move(*listing));
  if (!list) return std::unexpected(list.error());
  if (auto checked = check_indexes(indexes, list->size()); !checked) return checked;
  const std::uint64_t at = position.value_or(*std::max_element(indexes.begin(), indexes.end()) + 1);
  const PageIndexes copied = sorted_unique(indexes);
  // The copies are made from the document as it is now; widgets among
  // them join form fields of their own, named apart from the originals.
  const cos::Document source = document;
  auto imported = import::import_pages(document, source, copied, at, true);
  if (!imported) return std::unexpected(imported.error());
  return {};
}

std::expected<void, Error> replace_pages(cos::Document& document, const PageIndexes& targets,
                                         const cos::Document& source, const PageIndexes& sources) {
  auto list = pages_to_rewrite(document);
  if (!list) return std::unexpected(list.error());
  if (auto checked = check_indexes(targets, list->size()); !checked) return checked;
  if (sources.size() != targets.size() || sources.empty()) {
    return std::unexpected(
        Error::other(fmt::format("{} pages can't replace {}", sources.size(), targets.size())));
  }

  // The source pages are imported at the end, lend what they show to the
  // targets, and are deleted again.
  const std::uint64_t count = list->size();
  auto imported = import::import_pages(document, source, sources, count, true);
  if (!imported) return std::unexpected(imported.error());
  auto fresh = pages(document);
  if (!fresh) return std::unexpected(fresh.error());
  std::unordered_map<cos::ObjectId, const cos::Dictionary*, cos::ObjectIdHash> inherited;
  inherited.reserve(fresh->size());
  for (const PageRef& page : *fresh) inherited.emplace(page.id, &page.inherited);

  // The keys that make up what a page shows; a key the new page lacks (own
  // or inherited) is removed from the target.
  static constexpr std::array<std::string_view, 8> kShownKeys = {
      "Contents", "Resources", "MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox", "Rotate"};
  const std::size_t pairs = std::min(imported->pages.size(), targets.size());
  for (std::size_t k = 0; k < pairs; ++k) {
    const cos::ObjectId from = imported->pages[k];
    const cos::ObjectPtr new_page = document.get_object(from.number, from.generation);
    const cos::Dictionary own =
        dictionary_of(*new_page) != nullptr ? *dictionary_of(*new_page) : cos::Dictionary();
    const auto listed = inherited.find(from);
    const cos::Dictionary* from_inherited = listed != inherited.end() ? listed->second : nullptr;
    const cos::ObjectId to = (*fresh)[targets[k]].id;
    auto object = editable_object(document, to);
    if (!object) return std::unexpected(object.error());
    cos::Dictionary& dict = *dictionary_of(*object);
    for (const std::string_view key : kShownKeys) {
      const cos::Object* value = own.get(key);
      if (value == nullptr && from_inherited != nullptr) value = from_inherited->get(key);
      if (value == nullptr) {
        dict.remove(key);
      } else {
        dict.set(std::string(key), *value);
      }
    }
    if (auto stored = store_object(document, to, std::move(*object)); !stored) return stored;
  }

  PageIndexes appended(imported->pages.size());
  for (std::size_t k = 0; k < appended.size(); ++k) appended[k] = count + k;
  return delete_pages(document, appended);
}

}  // namespace vexa::organize
