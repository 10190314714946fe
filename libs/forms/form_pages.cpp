#include "forms/form_pages.hpp"

#include <algorithm>
#include <span>
#include <string_view>

#include "cos/read_recorder.hpp"
#include "forms/object_access.hpp"
#include "forms/read.hpp"

namespace vexa::forms {
namespace {

using detail::dict_of;
using detail::follow;
using detail::follow_key;
using detail::object_at;

const std::size_t kFormPagesKey = cos::Document::new_derived_key();
// The keys of a page tree node the walk and a page's entry read.
constexpr std::string_view kNodeKeyNames[] = {"Type", "Kids", "Annots"};
constexpr std::span<const std::string_view> kNodeKeys(kNodeKeyNames);
const std::vector<PageAnnot> kNoItems;

std::optional<ObjRef> ref_of(const cos::Object& value) {
  if (auto id = value.as_reference()) return ObjRef::of(*id);
  return std::nullopt;
}

// Whether a page tree node reads as a page: no Kids, or Type Page.
bool reads_as_page(const cos::Dictionary& node) {
  return !node.get("Kids") || node.get_name("Type") == std::optional<std::string_view>("Page");
}

// One walk over the page tree, with the page objects as it read them.
struct TreeWalk {
  std::vector<ObjRef> pages;
  std::vector<cos::ObjectPtr> objects;
  std::optional<cos::ObjectId> catalog;
  std::optional<cos::ObjectId> tree;
  bool catalog_in_tree = false;
};

TreeWalk walk_tree(const cos::Document& document) {
  TreeWalk walk;
  const std::optional<cos::ObjectId> root = document.trailer.get_reference("Root");
  if (!root) return walk;
  walk.catalog = root;
  const cos::ObjectPtr catalog_holder = document.get_object(root->number, root->generation);
  const cos::Dictionary* catalog = dict_of(catalog_holder);
  if (!catalog) return walk;
  const std::optional<cos::ObjectId> tree = catalog->get_reference("Pages");
  if (!tree) return walk;
  walk.tree = tree;

  // Each level holds the Kids array it walks (kept alive by its holder)
  // and the position of the next item.
  struct Level {
    cos::ObjectPtr holder;
    const cos::Array* items = nullptr;
    std::size_t next = 0;
  };
  const cos::Array top = {cos::Object::reference(*tree)};
  std::vector<Level> stack;
  stack.push_back({nullptr, &top, 0});
  RefSet visited;
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next >= level.items->size()) {
      stack.pop_back();
      continue;
    }
    const std::optional<ObjRef> ref = ref_of((*level.items)[level.next++]);
    if (!ref) continue;
    if (visited.size() >= kMaxPageNodes) break;
    if (!visited.insert(*ref).second) continue;
    if (ref->num == root->number) walk.catalog_in_tree = true;
    // Only the keys the walk and the page entries look at are read, and the
    // object cache is left to others: a long page list is read once.
    cos::ReadRecorder::note(ref->num);
    cos::ObjectPtr object =
        std::make_shared<const cos::Object>(document.read_object_once(ref->num, ref->generation, kNodeKeys));
    const cos::Dictionary* node = dict_of(object);
    if (!node) continue;
    if (reads_as_page(*node)) {
      walk.pages.push_back(*ref);
      walk.objects.push_back(std::move(object));
      continue;
    }
    Level child;
    const cos::Object* resolved = follow(document, node->get("Kids"), child.holder);
    if (!child.holder) child.holder = object;  // a direct Kids array lives in the node
    child.items = resolved ? resolved->as_array() : nullptr;
    if (child.items) stack.push_back(std::move(child));
  }
  return walk;
}

// The annotation references of one page object; null when there are none.
std::shared_ptr<const PageAnnots> read_page_annots(const cos::Document& document,
                                                   const cos::ObjectPtr& page) {
  const cos::Dictionary* dict = dict_of(page);
  if (!dict) return nullptr;
  cos::ObjectPtr holder;
  const cos::Object* value = follow_key(document, *dict, "Annots", holder);
  const cos::Array* items = value ? value->as_array() : nullptr;
  if (!items) return nullptr;
  auto entry = std::make_shared<PageAnnots>();
  for (std::uint64_t position = 0; position < items->size(); ++position) {
    const std::optional<ObjRef> ref = ref_of((*items)[position]);
    if (!ref) continue;
    PageAnnot annot{*ref, position, false};
    const cos::ObjectPtr object = object_at(document, *ref);
    if (const cos::Dictionary* annotation = dict_of(object)) {
      cos::ObjectPtr subtype_holder;
      const cos::Object* subtype = follow_key(document, *annotation, "Subtype", subtype_holder);
      annot.field_widget =
          subtype && subtype->is_name("Widget") &&
          (annotation->contains("FT") || annotation->contains("T") || annotation->contains("Parent"));
    }
    entry->items.push_back(annot);
  }
  if (entry->items.empty()) return nullptr;
  return entry;
}

// Reads the entry of page `index` from its object, noting in `readers`
// every number the entry read (the page's own among them).
void build_entry(const cos::Document& document, FormPages& pages, std::uint32_t index,
                 const cos::ObjectPtr& page, std::vector<std::pair<std::uint32_t, std::uint32_t>>& readers) {
  std::vector<std::uint32_t> numbers;
  {
    cos::ReadRecorder recorder;
    pages.annots[index] = read_page_annots(document, page);
    numbers = recorder.numbers();
  }
  readers.emplace_back(pages.pages[index].num, index);
  for (const std::uint32_t number : numbers) readers.emplace_back(number, index);
}

// Fills `reads` from `readers` (ordered by number) and the tree walk's reads.
void collect_reads(FormPages& pages) {
  std::vector<std::uint32_t> numbers;
  numbers.reserve(pages.readers.size());
  for (const auto& [number, page] : pages.readers) {
    if (numbers.empty() || numbers.back() != number) numbers.push_back(number);
  }
  pages.reads.clear();
  pages.reads.reserve(numbers.size() + pages.tree_reads.size());
  std::ranges::set_union(numbers, pages.tree_reads, std::back_inserter(pages.reads));
}

std::shared_ptr<FormPages> build(const cos::Document& document) {
  auto pages = std::make_shared<FormPages>();
  TreeWalk walk;
  {
    cos::ReadRecorder recorder;
    walk = walk_tree(document);
    pages->tree_reads = recorder.numbers();
  }
  pages->pages = std::move(walk.pages);
  pages->catalog = walk.catalog;
  pages->tree = walk.tree;
  pages->catalog_in_tree = walk.catalog_in_tree;
  pages->sorted_pages = pages->pages;
  std::ranges::sort(pages->sorted_pages);
  pages->annots.resize(pages->pages.size());
  pages->readers.reserve(pages->pages.size());
  for (std::uint32_t i = 0; i < pages->pages.size(); ++i) {
    build_entry(document, *pages, i, walk.objects[i], pages->readers);
    walk.objects[i].reset();
  }
  std::ranges::sort(pages->readers);
  pages->readers.erase(std::unique(pages->readers.begin(), pages->readers.end()), pages->readers.end());
  collect_reads(*pages);
  return pages;
}

// Whether the changed numbers among those the tree walk read leave the
// walk as it was: each is a page that still reads as one, or the catalog,
// apart from the tree, still naming the same Pages.
bool same_tree(const cos::Document& document, const FormPages& pages,
               const std::vector<std::uint32_t>& changed) {
  for (const std::uint32_t number : changed) {
    if (!std::ranges::binary_search(pages.tree_reads, number)) continue;
    if (pages.catalog && number == pages.catalog->number) {
      // A catalog that the walk also met as a node or page could change the
      // tree through its own entries.
      if (pages.catalog_in_tree) return false;
      const cos::ObjectPtr catalog = document.get_object(number, pages.catalog->generation);
      const cos::Dictionary* dict = dict_of(catalog);
      if (!dict || dict->get_reference("Pages") != pages.tree) return false;
      continue;
    }
    const auto first = std::ranges::lower_bound(pages.sorted_pages, ObjRef{number, 0});
    if (first == pages.sorted_pages.end() || first->num != number) return false;
    for (auto at = first; at != pages.sorted_pages.end() && at->num == number; ++at) {
      const cos::ObjectPtr page = object_at(document, *at);
      const cos::Dictionary* dict = dict_of(page);
      if (!dict || !reads_as_page(*dict)) return false;
    }
  }
  return true;
}

// A copy of `before` with the entries of the pages that read a changed
// number read again.
// `before` itself when no page read a changed number.
std::shared_ptr<const FormPages> update(const cos::Document& document,
                                        const std::shared_ptr<const FormPages>& before,
                                        const std::vector<std::uint32_t>& changed) {
  std::vector<std::uint32_t> again;
  for (const std::uint32_t number : changed) {
    auto at = std::ranges::lower_bound(before->readers, std::pair<std::uint32_t, std::uint32_t>{number, 0});
    for (; at != before->readers.end() && at->first == number; ++at) again.push_back(at->second);
  }
  if (again.empty()) return before;
  std::ranges::sort(again);
  again.erase(std::unique(again.begin(), again.end()), again.end());
  auto pages = std::make_shared<FormPages>(*before);
  std::erase_if(pages->readers,
                [&](const auto& reader) { return std::ranges::binary_search(again, reader.second); });
  std::vector<std::pair<std::uint32_t, std::uint32_t>> fresh;
  for (const std::uint32_t index : again) {
    build_entry(document, *pages, index, object_at(document, pages->pages[index]), fresh);
  }
  // The few pairs read again are merged into the ordered rest.
  std::ranges::sort(fresh);
  fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());
  const auto middle = static_cast<std::ptrdiff_t>(pages->readers.size());
  pages->readers.insert(pages->readers.end(), fresh.begin(), fresh.end());
  std::inplace_merge(pages->readers.begin(), pages->readers.begin() + middle, pages->readers.end());
  collect_reads(*pages);
  return pages;
}

}  // namespace

const std::vector<PageAnnot>& FormPages::items(std::size_t index) const {
  if (index >= annots.size() || !annots[index]) return kNoItems;
  return annots[index]->items;
}

bool FormPages::lists(std::size_t index, ObjRef ref) const {
  return std::ranges::any_of(items(index), [&](const PageAnnot& annot) { return annot.ref == ref; });
}

std::shared_ptr<const FormPages> form_pages(const cos::Document& document) {
  std::shared_ptr<const FormPages> pages;
  if (std::optional<cos::Document::Derived> kept = document.derived(kFormPagesKey)) {
    auto before = std::static_pointer_cast<const FormPages>(kept->value);
    const std::vector<std::uint32_t> changed = cos::common_numbers(kept->changed, before->reads);
    if (changed.empty()) {
      if (!kept->changed.empty()) document.keep_derived(kFormPagesKey, before);
      pages = std::move(before);
    } else if (same_tree(document, *before, changed)) {
      std::shared_ptr<const FormPages> next = update(document, before, changed);
      document.keep_derived(kFormPagesKey, next);
      pages = std::move(next);
    }
  }
  if (!pages) {
    std::shared_ptr<const FormPages> next = build(document);
    document.keep_derived(kFormPagesKey, next);
    pages = std::move(next);
  }
  cos::ReadRecorder::note_all(pages->reads);
  return pages;
}

}  // namespace vexa::forms
