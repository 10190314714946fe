#include "forms/fields/form_pages.hpp"

#include <algorithm>
#include <memory>
#include <span>
#include <string_view>

#include "cos/read_recorder.hpp"
#include "forms/fields/object_access.hpp"
#include "forms/fields/read.hpp"
#include "pages/page_lookup.hpp"

namespace vexa::forms {
namespace {

using detail::dict_of;
using detail::follow;
using detail::object_at;

const std::size_t kFormPagesKey = cos::Document::new_derived_key();
// The keys of a page tree node the walk and a page's entry read (and the
// count of the tree's root, which sizes the page list).
constexpr std::string_view kNodeKeyNames[] = {"Type", "Kids", "Annots", "Tabs", "Count"};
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
  std::shared_ptr<FormPageTree> tree = std::make_shared<FormPageTree>();
  std::vector<cos::Object> objects;
};

// The most pages a root's /Count makes room for before the walk: a count
// is a hint that a damaged or hostile file may overstate.
constexpr std::int64_t kMaxReservedPages = 100'000;

// The pages a root's /Count announces; none where it announces none.
std::optional<std::int64_t> announced_pages(const cos::Dictionary& root) {
  const cos::Object* count = root.get("Count");
  const std::optional<std::int64_t> pages = count ? count->as_integral() : std::nullopt;
  if (!pages || *pages <= 0) return std::nullopt;
  return pages;
}

// Room for the pages the root's /Count announces (at most
// kMaxReservedPages): a hint only, the walk takes what it finds.
void reserve_pages(TreeWalk& walk, const cos::Dictionary& root, bool objects = true) {
  const std::optional<std::int64_t> pages = announced_pages(root);
  if (!pages) return;
  const auto room = static_cast<std::size_t>(std::min(*pages, kMaxReservedPages));
  walk.tree->pages.reserve(room);
  if (objects) walk.objects.reserve(room);
}

// What a page's entry read looked up besides the page: the numbers of the
// references it followed, in reading order, where it can tell them itself.
// A reference to a reference (a chain, which the document follows further)
// leaves it to the recorder around the read.
struct EntryLookups {
  std::vector<std::uint32_t>& numbers;
  bool told = true;
  // Where the field widgets go as they are read, when the caller keeps them.
  KnownObjects* widgets = nullptr;
  // Whether the annotations are read past the object cache (see
  // annotation_at).
  bool past_cache = false;
};

// `value` followed as follow follows it, with the number looked up noted.
const cos::Object* follow_noted(const cos::Document& document, const cos::Object* value,
                                cos::ObjectPtr& holder, EntryLookups& lookups) {
  const std::optional<cos::ObjectId> id = value ? value->as_reference() : std::nullopt;
  if (!id) return value;
  lookups.numbers.push_back(id->number);
  holder = document.get_object(id->number, id->generation);
  if (holder->as_reference()) {
    lookups.told = false;
    holder = document.resolve(*value);
  }
  return holder.get();
}

// The entries of an annotation that tell a field widget, found in one pass
// over its dictionary (each key is held once, so each slot is what the
// lookup of its key gives): a page walk looks at every annotation.
struct WidgetEntries {
  const cos::Object* subtype = nullptr;
  const cos::Object* parent = nullptr;
  bool names_field = false;  // FT or T

  explicit WidgetEntries(const cos::Dictionary& dict) {
    for (const cos::Dictionary::Entry& entry : dict.entries()) {
      const std::string_view key = entry.key;
      if (key == "Subtype") {
        if (!subtype) subtype = &entry.value;
      } else if (key == "Parent") {
        if (!parent) parent = &entry.value;
      } else if (key == "FT" || key == "T") {
        names_field = true;
      }
    }
  }
};

// A page's /Annots and /Tabs, found in one pass over its dictionary.
struct PageEntries {
  const cos::Object* annots = nullptr;
  const cos::Object* tabs = nullptr;

  explicit PageEntries(const cos::Dictionary& dict) {
    for (const cos::Dictionary::Entry& entry : dict.entries()) {
      if (entry.key == "Annots") {
        if (!annots) annots = &entry.value;
      } else if (entry.key == "Tabs") {
        if (!tabs) tabs = &entry.value;
      }
    }
  }
};

// An annotation a page's /Annots lists. A walk that keeps the field
// widgets it reads (the opening's, for the form's first read) over more
// pages than the object cache usually holds reads each annotation past the
// cache: the kept list holds the widgets, and a cache entry for each would
// only be let go again at the opening's end. A shorter walk caches them,
// for the other views the opening builds.
cos::ObjectPtr annotation_at(const cos::Document& document, ObjRef ref, const EntryLookups& lookups) {
  if (!lookups.past_cache || !lookups.widgets || lookups.widgets->size() >= kMaxKnownObjects)
    return object_at(document, ref);
  return std::make_shared<const cos::Object>(document.read_object_once(ref.num, ref.generation));
}

// The annotation references of one page object; none when there are none.
std::optional<PageAnnots> read_page_annots(const cos::Document& document, const cos::Object& page,
                                           EntryLookups& lookups) {
  const cos::Dictionary* dict = dict_of(&page);
  if (!dict) return std::nullopt;
  const PageEntries own(*dict);
  cos::ObjectPtr holder;
  const cos::Object* value = follow_noted(document, own.annots, holder, lookups);
  const cos::Array* items = value ? value->as_array() : nullptr;
  if (!items) return std::nullopt;
  std::optional<PageAnnots> entry(std::in_place);
  entry->items.reserve(items->size());
  for (std::uint64_t position = 0; position < items->size(); ++position) {
    const std::optional<ObjRef> ref = ref_of((*items)[position]);
    if (!ref) continue;
    PageAnnot annot{*ref, position, false, std::nullopt};
    lookups.numbers.push_back(ref->num);
    const cos::ObjectPtr object = annotation_at(document, *ref, lookups);
    if (const cos::Dictionary* annotation = dict_of(object)) {
      const WidgetEntries entries(*annotation);
      cos::ObjectPtr subtype_holder;
      const cos::Object* subtype = follow_noted(document, entries.subtype, subtype_holder, lookups);
      annot.field_widget =
          subtype && subtype->is_name("Widget") && (entries.names_field || entries.parent != nullptr);
      if (annot.field_widget) {
        if (const std::optional<cos::ObjectId> parent =
                entries.parent ? entries.parent->as_reference() : std::nullopt)
          annot.parent = ObjRef::of(*parent);
        if (lookups.widgets && lookups.widgets->size() < kMaxKnownObjects) lookups.widgets->add(*ref, object);
      }
    }
    entry->items.push_back(annot);
  }
  if (entry->items.empty()) return std::nullopt;
  cos::ObjectPtr tabs_holder;
  entry->tabs = tab_order::tabs_value(follow_noted(document, own.tabs, tabs_holder, lookups));
  return entry;
}

using Reader = std::pair<std::uint32_t, std::uint32_t>;
using Entry = std::pair<std::uint32_t, std::shared_ptr<const PageAnnots>>;

// What the reads of many page entries share: room for the numbers each one
// looked up, and blocks that hold the entries themselves, so that a long
// list of pages with annotations allocates no entry of its own for each.
struct EntryRoom {
  static constexpr std::size_t kEntriesPerBlock = 256;
  std::vector<std::uint32_t> numbers;
  std::shared_ptr<std::vector<PageAnnots>> block;
  // Where the field widgets the entries read go, when the caller keeps them.
  KnownObjects* widgets = nullptr;
  // Entries a block makes room for; with 1, each entry is of its own (the
  // few pages an edit reads again).
  std::size_t per_block = kEntriesPerBlock;
  // Whether the entries read their annotations past the object cache.
  bool past_cache = false;

  // The entry kept in the present block (a new one when it is full): the
  // block lives while any of its entries does.
  std::shared_ptr<const PageAnnots> keep(PageAnnots&& entry) {
    if (per_block <= 1) return std::make_shared<const PageAnnots>(std::move(entry));
    if (!block || block->size() == block->capacity()) {
      block = std::make_shared<std::vector<PageAnnots>>();
      block->reserve(per_block);
    }
    block->push_back(std::move(entry));
    return std::shared_ptr<const PageAnnots>(block, &block->back());
  }
};

// The entry of page `index` (numbered `own`) read from its object, with the
// other numbers it read noted in `readers` alone (the page's own is found
// through the tree): what the walk around it reads stays the walk's.
std::shared_ptr<const PageAnnots> read_entry(const cos::Document& document, std::uint32_t own,
                                             std::uint32_t index, const cos::Object& page,
                                             std::vector<Reader>& readers, EntryRoom& room) {
  cos::ReadRecorder recorder(cos::ReadRecorder::Nesting::kKeep);
  std::vector<std::uint32_t>& scratch = room.numbers;
  scratch.clear();
  EntryLookups lookups{scratch, true, room.widgets, room.past_cache};
  std::optional<PageAnnots> entry = read_page_annots(document, page, lookups);
  if (!lookups.told) {
    scratch = recorder.numbers();
  } else if (scratch.size() > 1) {
    if (!std::ranges::is_sorted(scratch)) std::ranges::sort(scratch);
    scratch.erase(std::unique(scratch.begin(), scratch.end()), scratch.end());
  }
  for (const std::uint32_t number : scratch) {
    if (number != own) readers.emplace_back(number, index);
  }
  if (!entry) return nullptr;
  return room.keep(std::move(*entry));
}

// Adds the entry of page `index`, when it has one, to `pages`.
void add_entry(const cos::Document& document, FormPages& pages, std::uint32_t own, std::uint32_t index,
               const cos::Object& page, EntryRoom& room) {
  if (auto entry = read_entry(document, own, index, page, pages.readers, room)) {
    pages.annotated.emplace_back(index, std::move(entry));
  }
}

// Fills `sorted` from `pages`.
void sort_pages(FormPageTree& tree) {
  tree.sorted.reserve(tree.pages.size());
  for (std::uint32_t i = 0; i < tree.pages.size(); ++i) tree.sorted.emplace_back(tree.pages[i], i);
  // Pages are mostly numbered in page order already.
  if (!std::ranges::is_sorted(tree.sorted)) std::ranges::sort(tree.sorted);
}

// The walk of a tree sound by its nodes' counts, which lists what the walk
// below lists: the pages as the count's check reads them, each once, with
// the count kept for the document's page count, so that no page is read
// twice. Each page's entry goes to `pages` as the page is read, so that no
// page object outlives its entry. None for any other tree (with what the
// check read noted, and `pages` left without entries), which the walk
// below reads, and for one of more nodes than that walk takes. The field
// widgets the entries read go to `widgets` when given.
std::optional<TreeWalk> counted_walk(const cos::Document& document, FormPages& pages, KnownObjects* widgets) {
  const std::optional<cos::ObjectId> root = document.trailer.get_reference("Root");
  if (!root) return std::nullopt;
  const cos::ObjectPtr catalog_holder = document.get_object(root->number, root->generation);
  const cos::Dictionary* catalog = dict_of(catalog_holder);
  const std::optional<cos::ObjectId> named = catalog ? catalog->get_reference("Pages") : std::nullopt;
  if (!named) return std::nullopt;
  TreeWalk walk;
  FormPageTree& tree = *walk.tree;
  tree.catalog = root;
  tree.named = named;
  // The check reads the root first (and keeps it cached): its count sizes
  // the lists.
  const cos::ObjectPtr top = document.get_object(named->number, named->generation);
  EntryRoom room;
  room.widgets = widgets;
  if (const cos::Dictionary* node = dict_of(top)) {
    reserve_pages(walk, *node, false);
    const std::optional<std::int64_t> announced = announced_pages(*node);
    room.past_cache = announced && static_cast<std::uint64_t>(*announced) > cos::Document::kMaxCachedObjects;
  }
  const pages::CountedReading counted =
      pages::counted_pages_reading(document, kNodeKeys, [&](cos::ObjectId id, cos::Object&& page) {
        if (id.number == root->number) tree.catalog_in_tree = true;
        const auto index = static_cast<std::uint32_t>(tree.pages.size());
        tree.pages.push_back(ObjRef::of(id));
        add_entry(document, pages, id.number, index, page, room);
      });
  // The walk below takes the root and at most kMaxPageNodes - 1 kids.
  if (!counted.count || counted.kids >= kMaxPageNodes) {
    pages.annotated.clear();
    pages.readers.clear();
    if (widgets) *widgets = KnownObjects();
    return std::nullopt;
  }
  return walk;
}

// The pages in page order with their objects as the walk read them.
TreeWalk walk_tree(const cos::Document& document) {
  TreeWalk walk;
  FormPageTree& tree = *walk.tree;
  const std::optional<cos::ObjectId> root = document.trailer.get_reference("Root");
  if (!root) return walk;
  tree.catalog = root;
  const cos::ObjectPtr catalog_holder = document.get_object(root->number, root->generation);
  const cos::Dictionary* catalog = dict_of(catalog_holder);
  if (!catalog) return walk;
  const std::optional<cos::ObjectId> named = catalog->get_reference("Pages");
  if (!named) return walk;
  tree.named = named;

  // Each level holds the Kids array it walks (kept alive by its holder)
  // and the position of the next item.
  struct Level {
    cos::ObjectPtr holder;
    const cos::Array* items = nullptr;
    std::size_t next = 0;
  };
  const cos::Array top = {cos::Object::reference(*named)};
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
    if (ref->num == root->number) tree.catalog_in_tree = true;
    // Only the keys the walk and the page entries look at are read, and the
    // object cache is left to others: a long page list is read once. (The
    // read notes the number, present or not.)
    cos::Object object = document.read_object_once(ref->num, ref->generation, kNodeKeys);
    const cos::Dictionary* node = dict_of(&object);
    if (!node) continue;
    if (reads_as_page(*node)) {
      tree.pages.push_back(*ref);
      walk.objects.push_back(std::move(object));
      continue;
    }
    if (*ref == ObjRef::of(*named)) reserve_pages(walk, *node);
    Level child;
    const cos::Object* resolved = follow(document, node->get("Kids"), child.holder);
    if (resolved && !child.holder) {
      // A direct Kids array lives in the node, which the level then holds.
      child.holder = std::make_shared<const cos::Object>(std::move(object));
      resolved = dict_of(child.holder)->get("Kids");
    }
    child.items = resolved ? resolved->as_array() : nullptr;
    if (child.items) stack.push_back(std::move(child));
  }
  return walk;
}

// Calls `visit(page, index)` for the pages numbered `number`.
template <class Visit>
void pages_numbered(const FormPageTree& tree, std::uint32_t number, Visit&& visit) {
  auto at = std::ranges::lower_bound(tree.sorted, std::pair<ObjRef, std::uint32_t>{ObjRef{number, 0}, 0});
  for (; at != tree.sorted.end() && at->first.num == number; ++at) visit(at->first, at->second);
}

// Orders `readers`, takes out repeats and fills `entry_reads` from them.
void finish_readers(FormPages& pages, bool ordered) {
  // A form made in page order lists its widgets in that order: the
  // readers come ordered then.
  if (!ordered && !std::ranges::is_sorted(pages.readers)) std::ranges::sort(pages.readers);
  pages.readers.erase(std::unique(pages.readers.begin(), pages.readers.end()), pages.readers.end());
  pages.entry_reads.clear();
  for (const auto& [number, page] : pages.readers) {
    if (pages.entry_reads.empty() || pages.entry_reads.back() != number) pages.entry_reads.push_back(number);
  }
}

// The state read afresh; with `counted_only`, none for a tree that is not
// sound by its nodes' counts (and the field widgets of the counted walk to
// `widgets` when given).
std::shared_ptr<FormPages> build(const cos::Document& document, bool counted_only = false,
                                 KnownObjects* widgets = nullptr) {
  auto pages = std::make_shared<FormPages>();
  std::optional<TreeWalk> walked;
  {
    cos::ReadRecorder recorder;
    walked = counted_walk(document, *pages, widgets);
    if (!walked && counted_only) return nullptr;
    if (!walked) walked = walk_tree(document);
    walked->tree->reads = recorder.numbers();
  }
  TreeWalk& walk = *walked;
  sort_pages(*walk.tree);
  pages->tree = walk.tree;
  // The walk without the counts hands over the page objects it read.
  EntryRoom room;
  for (std::uint32_t i = 0; i < walk.objects.size(); ++i) {
    add_entry(document, *pages, walk.tree->pages[i].num, i, walk.objects[i], room);
    walk.objects[i] = cos::Object();
  }
  finish_readers(*pages, false);
  return pages;
}

// Whether the changed numbers among those the tree walk read leave the
// walk as it was: each is a page that still reads as one, or the catalog,
// apart from the tree, still naming the same Pages.
bool same_tree(const cos::Document& document, const FormPageTree& tree,
               const std::vector<std::uint32_t>& changed) {
  for (const std::uint32_t number : changed) {
    if (tree.catalog && number == tree.catalog->number) {
      // A catalog that the walk also met as a node or page could change the
      // tree through its own entries.
      if (tree.catalog_in_tree) return false;
      const cos::ObjectPtr catalog = document.get_object(number, tree.catalog->generation);
      const cos::Dictionary* dict = dict_of(catalog);
      if (!dict || dict->get_reference("Pages") != tree.named) return false;
      continue;
    }
    bool page = false;
    bool still = true;
    pages_numbered(tree, number, [&](ObjRef ref, std::uint32_t) {
      page = true;
      const cos::ObjectPtr object = object_at(document, ref);
      const cos::Dictionary* dict = dict_of(object);
      if (!dict || !reads_as_page(*dict)) still = false;
    });
    if (!page || !still) return false;
  }
  return true;
}

// Whether the entries read again (`fresh`, ordered by page) are those of
// `before` for the pages `again`: none where there was none, the same
// references, kinds and tab order where there was one.
bool same_entries(const FormPages& before, const std::vector<std::uint32_t>& again,
                  const std::vector<Entry>& fresh) {
  auto next = fresh.begin();
  for (const std::uint32_t index : again) {
    const auto at = std::ranges::lower_bound(before.annotated, index, {}, &Entry::first);
    const bool had = at != before.annotated.end() && at->first == index;
    const bool has = next != fresh.end() && next->first == index;
    if (had != has) return false;
    if (has && !(*at->second == *next->second)) return false;
    if (has) ++next;
  }
  return true;
}

// Whether the pages read again read the same objects as before: `fresh`
// (ordered) against the readers of `before` of the pages `read_again` picks.
template <class Picks>
bool same_readers(const FormPages& before, Picks&& read_again, const std::vector<Reader>& fresh) {
  auto next = fresh.begin();
  for (const Reader& reader : before.readers) {
    if (!read_again(reader.second)) continue;
    if (next == fresh.end() || *next != reader) return false;
    ++next;
  }
  return next == fresh.end();
}

// The state after a change that kept the tree: the entries of the pages
// that read a changed number read again, the rest shared with `before`
// (itself when no page read one, or those read again came out as before).
std::shared_ptr<const FormPages> update(const cos::Document& document,
                                        const std::shared_ptr<const FormPages>& before,
                                        const std::vector<std::uint32_t>& changed) {
  const FormPageTree& tree = *before->tree;
  std::vector<std::uint32_t> again;
  for (const std::uint32_t number : changed) {
    pages_numbered(tree, number, [&](ObjRef, std::uint32_t index) { again.push_back(index); });
    auto at = std::ranges::lower_bound(before->readers, Reader{number, 0});
    for (; at != before->readers.end() && at->first == number; ++at) again.push_back(at->second);
  }
  if (again.empty()) return before;
  std::ranges::sort(again);
  again.erase(std::unique(again.begin(), again.end()), again.end());
  const auto read_again = [&](std::uint32_t index) { return std::ranges::binary_search(again, index); };

  auto pages = std::make_shared<FormPages>();
  pages->tree = before->tree;
  std::vector<Entry> fresh;
  std::vector<Reader> fresh_readers;
  EntryRoom room;
  room.per_block = 1;
  for (const std::uint32_t index : again) {
    const cos::ObjectPtr page = object_at(document, tree.pages[index]);
    if (auto entry = read_entry(document, tree.pages[index].num, index, *page, fresh_readers, room))
      fresh.emplace_back(index, std::move(entry));
  }
  std::ranges::sort(fresh_readers);
  // Pages that list what they listed, through the same objects, leave the
  // state as it was (a page turned or its contents edited): the views that
  // follow the listing by identity stay as they are.
  if (same_entries(*before, again, fresh) && same_readers(*before, read_again, fresh_readers)) return before;
  // The entries and readers kept, merged with the few read again; both
  // stay ordered.
  pages->annotated.reserve(before->annotated.size() + fresh.size());
  auto next = fresh.begin();
  for (const Entry& entry : before->annotated) {
    for (; next != fresh.end() && next->first < entry.first; ++next) pages->annotated.push_back(*next);
    if (!read_again(entry.first)) pages->annotated.push_back(entry);
  }
  pages->annotated.insert(pages->annotated.end(), next, fresh.end());
  pages->readers.reserve(before->readers.size() + fresh_readers.size());
  for (const Reader& reader : before->readers) {
    if (!read_again(reader.second)) pages->readers.push_back(reader);
  }
  const auto middle = static_cast<std::ptrdiff_t>(pages->readers.size());
  pages->readers.insert(pages->readers.end(), fresh_readers.begin(), fresh_readers.end());
  std::inplace_merge(pages->readers.begin(), pages->readers.begin() + middle, pages->readers.end());
  finish_readers(*pages, true);
  return pages;
}

}  // namespace

const std::vector<PageAnnot>& FormPages::items(std::size_t index) const {
  const auto at = std::ranges::lower_bound(annotated, index, {}, &Entry::first);
  if (at == annotated.end() || at->first != index) return kNoItems;
  return at->second->items;
}

tab_order::TabOrder FormPages::tabs(const cos::Document& document, std::size_t index) const {
  const auto at = std::ranges::lower_bound(annotated, index, {}, &Entry::first);
  if (at != annotated.end() && at->first == index) return at->second->tabs;
  return index < pages().size() ? tab_order::page_tabs(document, pages()[index])
                                : tab_order::TabOrder::Annotations;
}

std::optional<std::pair<std::uint32_t, std::uint64_t>> FormPages::first_listing(ObjRef ref) const {
  // A page's entry reads every reference its /Annots lists, so the pages
  // that list `ref` are among those that read its number: the readers of
  // the number, and a page that is that object itself (whose own number
  // its entry does not record).
  std::optional<std::uint32_t> best;
  std::optional<std::uint64_t> best_position;
  const auto consider = [&](std::uint32_t index) {
    if (best && *best <= index) return;
    for (const PageAnnot& annot : items(index)) {
      if (annot.ref != ref) continue;
      best = index;
      best_position = annot.position;
      return;
    }
  };
  for (auto at = std::ranges::lower_bound(readers, Reader{ref.num, 0});
       at != readers.end() && at->first == ref.num; ++at) {
    consider(at->second);
    if (best) break;  // the readers of a number are in page order
  }
  pages_numbered(*tree, ref.num, [&](ObjRef, std::uint32_t index) { consider(index); });
  if (!best) return std::nullopt;
  return std::pair{*best, *best_position};
}

std::shared_ptr<const FormPages> counted_form_pages(const cos::Document& document, KnownObjects* widgets) {
  std::shared_ptr<const FormPages> pages = build(document, true, widgets);
  if (widgets) widgets->finish();
  if (!pages) return nullptr;
  document.keep_derived(kFormPagesKey, pages);
  cos::ReadRecorder::note_all(pages->tree->reads);
  cos::ReadRecorder::note_all(pages->entry_reads);
  return pages;
}

std::shared_ptr<const FormPages> form_pages(const cos::Document& document) {
  std::shared_ptr<const FormPages> pages;
  if (std::optional<cos::Document::Derived> kept = document.derived(kFormPagesKey)) {
    auto before = std::static_pointer_cast<const FormPages>(kept->value);
    const std::vector<std::uint32_t> in_tree = cos::common_numbers(kept->changed, before->tree->reads);
    const std::vector<std::uint32_t> in_entries = cos::common_numbers(kept->changed, before->entry_reads);
    if (in_tree.empty() && in_entries.empty()) {
      if (!kept->changed.empty()) document.keep_derived(kFormPagesKey, before);
      pages = std::move(before);
    } else if (same_tree(document, *before->tree, in_tree)) {
      std::vector<std::uint32_t> changed;
      std::ranges::set_union(in_tree, in_entries, std::back_inserter(changed));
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
  cos::ReadRecorder::note_all(pages->tree->reads);
  cos::ReadRecorder::note_all(pages->entry_reads);
  return pages;
}

}  // namespace vexa::forms
