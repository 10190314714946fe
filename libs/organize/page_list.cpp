// The page list (a walk over the page tree that keeps, for each page, only
// the four inheritable attributes that apply to it) and the two writers of a
// page tree: the flat rebuild and the repair of a tree that lists no pages.
#include "organize/page_list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

#include "organize/catalog.hpp"

namespace vexa::organize {

namespace {

using pages::kInheritedKeys;

// The four inheritable attributes of a page entry, in their fixed order.
cos::Dictionary inherited_of(cos::Dictionary& page) {
  cos::Dictionary inherited;
  for (const std::string_view key : kInheritedKeys) {
    if (cos::Object* value = page.get(key)) inherited.set(std::string(key), std::move(*value));
  }
  return inherited;
}

}  // namespace

std::expected<cos::ObjectId, Error> page_tree_root(const cos::Document& document) {
  auto catalog = catalog_copy(document);
  if (!catalog) return std::unexpected(catalog.error());
  const auto root = catalog->second.get_reference("Pages");
  if (!root) return std::unexpected(Error::no_page_tree());
  return *root;
}

std::expected<PageListing, Error> list_pages(const cos::Document& document, const pages::WalkLimits& limits) {
  auto root = page_tree_root(document);
  if (!root) return std::unexpected(root.error());
  // The walk gives each page's own dictionary with the inherited keys it
  // lacked appended, so a key present there holds the nearest node's value.
  pages::PageList walked = pages::walk(document, limits);
  PageListing listing;
  listing.pages.reserve(walked.pages.size());
  for (pages::PageEntry& entry : walked.pages) {
    listing.pages.push_back(PageRef{entry.id, inherited_of(entry.dictionary)});
  }
  listing.truncated = walked.truncated;
  if (walked.truncated && !walked.warnings.empty()) listing.reason = walked.warnings.front();
  if (walked.faults.repeated_pages != 0 || walked.faults.direct_pages != 0) {
    pages::TreeFaults shape;
    shape.repeated_pages = walked.faults.repeated_pages;
    shape.first_repeat = walked.faults.first_repeat;
    shape.direct_pages = walked.faults.direct_pages;
    shape.first_direct = walked.faults.first_direct;
    listing.unsound = fmt::format("{}", fmt::join(pages::fault_warnings(shape, walked.pages.size()), "; "));
  }
  return listing;
}

std::expected<std::vector<PageRef>, Error> pages(const cos::Document& document) {
  auto listing = list_pages(document);
  if (!listing) return std::unexpected(listing.error());
  return std::move(listing->pages);
}

std::expected<std::size_t, Error> page_count(const cos::Document& document) {
  auto root = page_tree_root(document);
  if (!root) return std::unexpected(root.error());
  return pages::page_count(document);
}

std::expected<std::vector<PageRef>, Error> pages_to_rewrite(const cos::Document& document,
                                                            const pages::WalkLimits& limits) {
  auto listing = list_pages(document, limits);
  if (!listing) return std::unexpected(listing.error());
  return pages_to_rewrite(std::move(*listing));
}

std::expected<std::vector<PageRef>, Error> pages_to_rewrite(PageListing listing) {
  if (listing.truncated) {
    return std::unexpected(Error::other(fmt::format(
        "the page tree could not be rewritten without losing pages ({}); the pages were not changed",
        listing.reason)));
  }
  if (!listing.unsound.empty()) {
    return std::unexpected(Error::other(
        fmt::format("the pages were not changed, as the page tree is unsound: {}", listing.unsound)));
  }
  return std::move(listing.pages);
}

std::expected<void, Error> rebuild_page_tree(cos::Document& document, const std::vector<PageRef>& pages) {
  auto root = page_tree_root(document);
  if (!root) return std::unexpected(root.error());

  cos::Array kids;
  kids.reserve(pages.size());
  const cos::Object parent = cos::Object::reference(*root);
  for (const PageRef& page : pages) {
    // A page that already names the root as its parent and holds every
    // value it inherits is left as it is: rewriting the tree then costs
    // only the pages that change, and unchanged pages stay shared with the
    // document's earlier states.
    const cos::ObjectPtr current = document.get_object(page.id.number, page.id.generation);
    if (const cos::Dictionary* held = dictionary_of(*current)) {
      const cos::Object* named = held->get("Parent");
      bool complete = named && *named == parent;
      for (const std::string_view key : kInheritedKeys) {
        if (complete && !held->contains(key) && page.inherited.contains(key)) complete = false;
      }
      if (complete) {
        kids.push_back(cos::Object::reference(page.id));
        continue;
      }
    }
    auto object = editable_object(document, page.id);
    if (!object) return std::unexpected(object.error());
    cos::Dictionary& dict = *dictionary_of(*object);
    for (const std::string_view key : kInheritedKeys) {
      if (dict.contains(key)) continue;
      if (const cos::Object* value = page.inherited.get(key)) dict.set(std::string(key), *value);
    }
    dict.set("Parent", parent);
    if (auto stored = store_object(document, page.id, std::move(*object)); !stored) return stored;
    kids.push_back(cos::Object::reference(page.id));
  }

  auto node = editable_object(document, *root);
  if (!node) return std::unexpected(node.error());
  cos::Dictionary& dict = *dictionary_of(*node);
  dict.set("Type", cos::Object::name("Pages"));
  dict.set("Kids", cos::Object::array(std::move(kids)));
  dict.set("Count", cos::Object::integer(static_cast<std::int64_t>(pages.size())));
  for (const std::string_view key : kInheritedKeys) dict.remove(key);
  dict.remove("Parent");
  return store_object(document, *root, std::move(*node));
}

namespace {

// Where an object lies in the file: (position, index within its object
// stream, number, generation); objects without a place sort last.
using FilePlace = std::tuple<std::uint64_t, std::uint64_t, std::uint32_t, std::uint16_t>;

FilePlace file_place(const cos::Document& document, cos::ObjectId id) {
  constexpr std::uint64_t kNowhere = std::numeric_limits<std::uint64_t>::max();
  const cos::BytesView file = document.source().view();
  const auto entry = document.xref().lookup(id.number, file);
  if (entry && entry->kind == cos::XrefEntry::kInFile) return {entry->position, 0, id.number, id.generation};
  if (entry && entry->kind == cos::XrefEntry::kInStream) {
    const auto holder = document.xref().lookup(entry->stream, file);
    if (holder && holder->kind == cos::XrefEntry::kInFile) {
      return {holder->position, entry->position, id.number, id.generation};
    }
  }
  return {kNowhere, 0, id.number, id.generation};
}

}  // namespace

std::expected<std::size_t, Error> repair_page_tree(cos::Document& document) {
  if (auto listed = pages(document); listed && !listed->empty()) return 0;
  const auto catalog_id = document.trailer.get_reference("Root");
  if (!catalog_id) return std::unexpected(Error::no_page_tree());

  // The scan reads every object once, through its own cache, so that it does
  // not push the document's working set out of the document's cache.
  std::vector<std::pair<FilePlace, cos::ObjectId>> found;
  {
    cos::BulkReader reader = document.clone_shared();
    for (const std::uint32_t number : document.object_numbers()) {
      const cos::ObjectId id{number, document.overlay_generation(number)};
      const cos::ObjectPtr object = cos::Document::get_object_checked(reader, id.number, id.generation);
      const cos::Dictionary* dict = dictionary_of(*object);
      if (dict == nullptr) continue;
      const cos::Object* type = dict->get("Type");
      if (type == nullptr || !type->is_name("Page")) continue;
      found.emplace_back(file_place(document, id), id);
    }
  }
  if (found.empty()) return 0;
  std::sort(found.begin(), found.end());

  const cos::ObjectId root = document.add_object(cos::Object::dictionary(cos::Dictionary()));
  auto catalog = editable_object(document, *catalog_id);
  if (!catalog) return std::unexpected(catalog.error());
  dictionary_of(*catalog)->set("Pages", cos::Object::reference(root));
  if (auto stored = store_object(document, *catalog_id, std::move(*catalog)); !stored) {
    return std::unexpected(stored.error());
  }

  std::vector<PageRef> placed;
  placed.reserve(found.size());
  for (const auto& [place, id] : found) placed.push_back(PageRef{id, {}});
  if (auto rebuilt = rebuild_page_tree(document, placed); !rebuilt) return std::unexpected(rebuilt.error());
  return placed.size();
}

}  // namespace vexa::organize
