#include "pages/tree_repair.hpp"

#include <fmt/format.h>

#include <unordered_set>

#include "pages/page_tree.hpp"

namespace vexa::pages {

namespace {

cos::Dictionary* dictionary_in(cos::Object& object) {
  if (cos::Dictionary* dict = object.as_dictionary()) return dict;
  if (cos::Stream* stream = object.as_stream()) return &stream->dict;
  return nullptr;
}

const cos::Dictionary* dictionary_in(const cos::Object& object) {
  if (const cos::Dictionary* dict = object.as_dictionary()) return dict;
  if (const cos::Stream* stream = object.as_stream()) return &stream->dict;
  return nullptr;
}

std::uint64_t key_of(cos::ObjectId id) { return (std::uint64_t{id.number} << 16) | id.generation; }

// Stores a value under an id the document holds, or sets it there.
void store(cos::Document& document, cos::ObjectId id, cos::Object value) {
  if (document.has_object(id.number, id.generation)) {
    (void)document.replace_object(id.number, id.generation, std::move(value));
  } else {
    document.set_object(id.number, id.generation, std::move(value));
  }
}

// The rewrite of repair_tree; with `every_object`, also for a sound tree,
// and the catalog, the root and every page are stored again even where
// they hold what they would get.
std::vector<std::string> rewrite(cos::Document& document, bool every_object) {
  const std::shared_ptr<const PageIndex> index = page_index(document);
  if ((!every_object && !index->faults.any()) || index->truncated) return {};
  const auto catalog_id = document.trailer.get_reference("Root");
  if (!catalog_id) return {};
  const cos::ObjectPtr catalog = document.get_object(catalog_id->number, catalog_id->generation);
  if (dictionary_in(*catalog) == nullptr) return {};

  const TreeFaults faults = index->faults;
  const std::size_t count = index->pages.size();
  // No tree and no page found: there is nothing to repair, and a tree made
  // here would show an unreadable file as an empty document.
  if (count == 0 && !index->root) return {};
  std::vector<std::string> warnings = fault_warnings(faults, count);

  const cos::ObjectId root =
      index->root ? *index->root : document.add_object(cos::Object::dictionary(cos::Dictionary()));
  const cos::Object parent = cos::Object::reference(root);
  cos::Array kids;
  kids.reserve(count);
  // Every entry is read before any page changes: a page named at two
  // places may inherit other values at each.
  std::vector<PageEntry> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) entries.push_back(index_entry(document, *index, i));
  std::unordered_set<std::uint64_t> placed;
  std::size_t copies = 0;
  std::size_t made_indirect = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const IndexedPage& page = index->pages[i];
    PageEntry& entry = entries[i];
    const bool direct = page.held && page.id.number == 0;
    if (direct || !placed.insert(key_of(page.id)).second) {
      // A place of its own: a new page object with the entry's values (a
      // repeat shares the first page's contents and resources).
      entry.dictionary.set("Parent", parent);
      kids.push_back(
          cos::Object::reference(document.add_object(cos::Object::dictionary(std::move(entry.dictionary)))));
      ++(direct ? made_indirect : copies);
      continue;
    }
    kids.push_back(cos::Object::reference(page.id));
    const cos::ObjectPtr current = document.get_object(page.id.number, page.id.generation);
    const cos::Dictionary* held = dictionary_in(*current);
    if (held == nullptr) continue;
    // A page that already names the root and holds what it inherits stays
    // as it is.
    const cos::Object* named = held->get("Parent");
    bool complete = !every_object && named != nullptr && *named == parent;
    for (const std::string_view key : kInheritedKeys) {
      if (complete && !held->contains(key) && entry.dictionary.contains(key)) complete = false;
    }
    if (complete) continue;
    cos::Object copy = current->clone();
    cos::Dictionary& dict = *dictionary_in(copy);
    for (const std::string_view key : kInheritedKeys) {
      if (dict.contains(key)) continue;
      if (const cos::Object* value = entry.dictionary.get(key)) dict.set(std::string(key), *value);
    }
    dict.set("Parent", parent);
    store(document, page.id, std::move(copy));
  }

  cos::Object node = index->root ? document.get_object(root.number, root.generation)->clone()
                                 : cos::Object::dictionary(cos::Dictionary());
  if (dictionary_in(node) == nullptr) node = cos::Object::dictionary(cos::Dictionary());
  cos::Dictionary& dict = *dictionary_in(node);
  dict.set("Type", cos::Object::name("Pages"));
  dict.set("Kids", cos::Object::array(std::move(kids)));
  dict.set("Count", cos::Object::integer(static_cast<std::int64_t>(count)));
  for (const std::string_view key : kInheritedKeys) dict.remove(key);
  dict.remove("Parent");
  store(document, root, std::move(node));

  const cos::Object* named = dictionary_in(*catalog)->get("Pages");
  if (every_object || named == nullptr || *named != parent) {
    cos::Object edited = catalog->clone();
    dictionary_in(edited)->set("Pages", parent);
    store(document, *catalog_id, std::move(edited));
  }

  std::vector<std::string> done;
  if (copies != 0)
    done.push_back(fmt::format("{} repeated page(s) became page objects of their own", copies));
  if (made_indirect != 0) {
    done.push_back(fmt::format("{} page(s) written inside /Kids became objects of their own", made_indirect));
  }
  warnings.push_back(
      fmt::format("the page tree was rewritten as one level of {} page(s) under object {} {}{}{}", count,
                  root.number, root.generation, done.empty() ? "" : ": ", fmt::join(done, "; ")));
  return warnings;
}

}  // namespace

std::vector<std::string> repair_tree(cos::Document& document) { return rewrite(document, false); }

std::vector<std::string> rewrite_tree(cos::Document& document) { return rewrite(document, true); }

}  // namespace vexa::pages
