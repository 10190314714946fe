// Links and bookmarks that lead nowhere, and named destinations nothing
// refers to. Removed links and names are detached from the objects that
// held them; the engine's save leaves out what became unreachable.
#include "optimize/links.hpp"

#include <algorithm>
#include <utility>

#include "cos/utf8.hpp"
#include "optimize/internal.hpp"
#include "optimize/passes.hpp"

namespace vexa::optimize {
namespace {

using internal::dictionary_in;

using IdSet = std::unordered_set<cos::ObjectId, cos::ObjectIdHash>;

// The bytes of a string or a name.
std::optional<std::string> name_bytes(const cos::Object& value) {
  // Strings and names give the same kind of key, so name tree strings and /Dests keys can be
  // compared in one set.
  if (const auto* text = value.as_string()) return text->bytes;
  if (const auto name = value.as_name()) return std::string(*name);
  return std::nullopt;
}

bool is_goto(const cos::Dictionary& action) { return action.get_name("S") == "GoTo"; }

// Whether the item's action does more than go to its destination: any other
// kind of action, or a /GoTo with further actions chained in /Next. Such an
// item still does something when its destination is gone.
bool does_more_than_go(const cos::Document& document, const cos::Dictionary& item) {
  const cos::Object* action = item.get("A");
  if (action == nullptr) return false;
  const cos::ObjectPtr resolved = document.resolve(*action);
  const cos::Dictionary* dict = dictionary_in(*resolved);
  if (dict == nullptr) return false;
  // A plain /GoTo answers false; a /GoTo with /Next, or an action of another kind, answers true
  // and protects the item.
  return !is_goto(*dict) || dict->contains("Next");
}

// An item whose destination leads nowhere and that does nothing else.
bool leads_nowhere(const cos::Document& document, const cos::Dictionary& item, const LinkTargets& targets) {
  const auto destination = item_destination(document, item);
  // An item without a destination is not a broken link, so it stays as it is.
  if (!destination) return false;
  if (destination_is_valid(*destination, targets.pages, targets.page_count, targets.named)) return false;
  return !does_more_than_go(document, item);
}

// Replaces one object and turns a failure of the document into this module's error type, so
// callers can pass it on.
Result<void> store(cos::Document& document, cos::ObjectId id, cos::Object value) {
  if (auto stored = document.replace_object(id.number, id.generation, std::move(value)); !stored) {
    return std::unexpected(Error(stored.error()));
  }
  return {};
}

// The names of the catalog's /Dests dictionary and of its /Names /Dests tree.
NamedDestinations named_destinations(const cos::Document& document, const cos::Dictionary* catalog) {
  NamedDestinations named;
  if (catalog == nullptr) return named;
  if (const cos::Object* dests = catalog->get("Dests"); dests != nullptr && !dests->is_null()) {
    const cos::ObjectPtr resolved = document.resolve(*dests);
    if (const cos::Dictionary* dict = dictionary_in(*resolved)) {
      // The keys alone count; whether each value points to an existing page is not checked.
      for (const auto& entry : dict->entries()) named.names.insert(entry.key);
    } else {
      // A /Dests that is no dictionary may hide names, and the cleared flag makes
      // destination_is_valid accept every name.
      named.complete = false;
    }
  }
  if (const auto root = dests_name_tree(document, *catalog)) {
    NameTree tree = flatten_name_tree(document, *root);
    for (NameTreeEntry& entry : tree.entries) named.names.insert(std::move(entry.name));
    // Combined with the earlier flag, so that a readable tree cannot cover up an unreadable
    // /Dests.
    named.complete = named.complete && tree.complete;
  }
  return named;
}

// Appends a script's text, as UTF-8 when it is written in UTF-16 with a
// byte order mark, so that the names in it read as they are written.
void append_script(std::string& scripts, std::string_view text) {
  if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFE &&
      static_cast<unsigned char>(text[1]) == 0xFF) {
    scripts += cos::utf16be_to_utf8(text.substr(2));
  } else if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF &&
             static_cast<unsigned char>(text[1]) == 0xFE) {
    std::string swapped(text.substr(2));
    // Swaps each pair into big-endian order, so the bytes 41 00 become 00 41. An odd last byte
    // stays where it is.
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    scripts += cos::utf16be_to_utf8(swapped);
  } else {
    scripts += text;
  }
  // A separator no name can span.
  scripts.push_back('\0');
}

// Reads the script held in a /JS value into `found`.
void read_script(const cos::Document& document, ReferencedNames& found, const cos::Object& js) {
  // Once every name is kept, more script text cannot change the answer.
  if (found.keep_all) return;
  // A script behind a reference is read once however many actions share it; a direct value has no
  // id and is read each time it is met.
  if (const auto id = js.as_reference(); id && !found.scripts_read.insert(*id).second) return;
  const cos::ObjectPtr value = document.resolve(js);
  // The inner minimum keeps the subtraction from wrapping: separators and the conversion to UTF-8
  // can carry the text past the limit, and the room is then 0.
  const std::uint64_t room = kMaxScriptBytes - std::min<std::uint64_t>(kMaxScriptBytes, found.scripts.size());
  if (const auto* text = value->as_string()) {
    // Reading only part of a script could miss a name in it, so a script that does not fit keeps
    // every name.
    if (text->bytes.size() > room) {
      found.keep_all = true;
      return;
    }
    append_script(found.scripts, text->bytes);
  } else if (const auto* stream = value->as_stream()) {
    // The decoder gets the remaining room as its budget. A stream that fails to decode within it
    // counts as unread, and every name is kept.
    const cos::DecodeResult decoded = document.resolve_stream_params(*stream).decode_budgeted_strict(room);
    if (!decoded.result) {
      found.keep_all = true;
      return;
    }
    append_script(found.scripts, cos::as_chars(*decoded.result));
  }
}

}  // namespace

std::optional<cos::Object> item_destination(const cos::Document& document, const cos::Dictionary& item) {
  // /Dest wins over /A: when it is present the action is not looked at, even if /Dest resolves to
  // something unusable.
  if (const cos::Object* dest = item.get("Dest")) return document.resolve(*dest)->clone();
  const cos::Object* action = item.get("A");
  if (action == nullptr) return std::nullopt;
  const cos::ObjectPtr resolved = document.resolve(*action);
  const cos::Dictionary* dict = dictionary_in(*resolved);
  // Only a /GoTo yields a destination here; other actions give none, so leads_nowhere leaves their
  // items alone.
  if (dict == nullptr || !is_goto(*dict)) return std::nullopt;
  const cos::Object* target = dict->get("D");
  if (target == nullptr) return std::nullopt;
  return document.resolve(*target)->clone();
}

bool destination_is_valid(const cos::Object& destination, const IdSet& pages, std::uint64_t page_count,
                          const NamedDestinations& named) {
  if (const auto* items = destination.as_array()) {
    // An empty array names no page and is invalid.
    if (items->empty()) return false;
    const cos::Object& first = items->front();
    // A page reference must be one of the document's pages; an object that exists but is not in
    // that set does not count.
    if (const auto page = first.as_reference()) return pages.contains(*page);
    // A page index counts from zero: with 5 pages, 4 is valid while 5 and -1 are not. The sign is
    // tested before the cast to unsigned.
    if (const auto index = first.as_integer())
      return *index >= 0 && static_cast<std::uint64_t>(*index) < page_count;
    return false;
  }
  // A name is called invalid only when all names were read. With an incomplete list the missing
  // name may be among the unread ones.
  if (const auto name = name_bytes(destination)) return !named.complete || named.names.contains(*name);
  return false;
}

std::optional<cos::Object> dests_name_tree(const cos::Document& document, const cos::Dictionary& catalog) {
  const cos::Object* names = catalog.get("Names");
  if (names == nullptr) return std::nullopt;
  const cos::ObjectPtr resolved = document.resolve(*names);
  const cos::Dictionary* dict = dictionary_in(*resolved);
  if (dict == nullptr) return std::nullopt;
  const cos::Object* dests = dict->get("Dests");
  if (dests == nullptr || dests->is_null()) return std::nullopt;
  // The value is returned unresolved, so that a reference keeps its id and flatten_name_tree can
  // recognise the root if a child leads back to it.
  return dests->clone();
}

// Walks the tree breadth first and gathers its key and value pairs in one list. Anything skipped
// or malformed clears `complete` while the rest is still read, so callers can tell a partial list
// from a whole one.
NameTree flatten_name_tree(const cos::Document& document, const cos::Object& root) {
  NameTree tree;
  std::vector<std::pair<cos::Object, std::size_t>> queue;
  queue.emplace_back(root.clone(), 0);
  IdSet seen;
  std::size_t nodes = 0;
  // The index is used instead of an iterator because kids are appended to the queue during the
  // walk.
  for (std::size_t head = 0; head < queue.size(); ++head) {
    // Moved out of the queue, since appending kids may reallocate it and leave a reference into it
    // dangling.
    const cos::Object value = std::move(queue[head].first);
    const std::size_t depth = queue[head].second;
    if (depth > kMaxNameTreeDepth) {
      tree.complete = false;
      continue;
    }
    // A node reached twice through references is read once, which ends cycles and avoids duplicate
    // entries. It does not make the tree incomplete.
    if (const auto id = value.as_reference(); id && !seen.insert(*id).second) continue;
    if (++nodes > kMaxNameTreeNodes) {
      tree.complete = false;
      break;
    }
    const cos::ObjectPtr node = document.resolve(value);
    const cos::Dictionary* dict = dictionary_in(*node);
    if (dict == nullptr) {
      tree.complete = false;
      continue;
    }
    if (const cos::Object* names = dict->get("Names")) {
      const cos::ObjectPtr list = document.resolve(*names);
      if (const auto* items = list->as_array()) {
        // With 5 items the pairs at 0 and 2 are still read, and the last key, which has no value,
        // marks the tree incomplete.
        if (items->size() % 2 != 0) tree.complete = false;
        for (std::size_t i = 0; i + 1 < items->size(); i += 2) {
          const cos::ObjectPtr key = document.resolve((*items)[i]);
          const auto* text = key->as_string();
          if (text == nullptr) {
            tree.complete = false;
            continue;
          }
          if (tree.entries.size() >= kMaxNameTreeEntries) {
            tree.complete = false;
            return tree;
          }
          // The value is stored as found, so a reference to a destination stays a reference when
          // the tree is rebuilt.
          tree.entries.push_back({text->bytes, (*items)[i + 1]});
        }
      } else {
        tree.complete = false;
      }
    }
    // Tested separately from /Names, so a node that holds both has both read.
    if (const cos::Object* kids = dict->get("Kids")) {
      const cos::ObjectPtr list = document.resolve(*kids);
      if (const auto* items = list->as_array()) {
        for (const cos::Object& kid : *items) queue.emplace_back(kid, depth + 1);
      } else {
        tree.complete = false;
      }
    }
  }
  return tree;
}

// Gathers names from one object and everything nested directly in it. References to other objects
// are not walked; remove_unreferenced_dests passes in each object in turn instead.
void collect_dest_names(const cos::Document& document, ReferencedNames& found, const cos::Object& value) {
  // An explicit stack keeps deeply nested values from using up the call stack. Its pointers lead
  // into `value`, which must stay unchanged during the walk.
  std::vector<const cos::Object*> stack{&value};
  while (!stack.empty()) {
    const cos::Object* current = stack.back();
    stack.pop_back();
    if (const auto* items = current->as_array()) {
      for (const cos::Object& item : *items) stack.push_back(&item);
      continue;
    }
    const cos::Dictionary* dict = dictionary_in(*current);
    if (dict == nullptr) continue;
    // Any dictionary with a /Dest counts, whatever its type. Counting too much only keeps a name
    // that could have gone.
    if (const cos::Object* dest = dict->get("Dest")) {
      if (auto name = name_bytes(*document.resolve(*dest))) found.names.insert(std::move(*name));
    }
    if (is_goto(*dict)) {
      if (const cos::Object* target = dict->get("D")) {
        if (auto name = name_bytes(*document.resolve(*target))) found.names.insert(std::move(*name));
      }
    }
    if (const cos::Object* js = dict->get("JS")) read_script(document, found, *js);
    for (const auto& entry : dict->entries()) stack.push_back(&entry.value);
  }
}

bool name_is_referenced(const ReferencedNames& found, std::string_view name) {
  if (found.keep_all) return true;
  if (found.names.contains(std::string(name))) return true;
  // A plain substring search, which can keep too much but does not miss a name written out in a
  // script: ch1 is also found inside ch10.
  return !found.scripts.empty() && found.scripts.find(name) != std::string::npos;
}

// Gives the index of the next annotation to keep, starting at `from`, or none at the end. The
// caller resumes one past the result, and the indexes skipped are the dead links.
std::optional<std::size_t> next_kept_annotation(const cos::Document& document, const cos::Array& annots,
                                                std::size_t from, const LinkTargets& targets) {
  for (std::size_t i = from; i < annots.size(); ++i) {
    const cos::ObjectPtr annot = document.resolve(annots[i]);
    const cos::Dictionary* dict = dictionary_in(*annot);
    // Only a readable /Link whose destination leads nowhere is passed over; values that are no
    // dictionary and other annotation kinds are kept.
    if (dict == nullptr || dict->get_name("Subtype") != "Link" || !leads_nowhere(document, *dict, targets)) {
      return i;
    }
  }
  return std::nullopt;
}

// Steps through the entries as next_kept_annotation does through annotations: the caller resumes
// one past each result, and skipped entries are the unreferenced ones.
std::optional<std::size_t> next_referenced_entry(const std::vector<NameTreeEntry>& entries, std::size_t from,
                                                 const ReferencedNames& found) {
  for (std::size_t i = from; i < entries.size(); ++i) {
    if (name_is_referenced(found, entries[i].name)) return i;
  }
  return std::nullopt;
}

// ---- The driver's entry points ----

Result<std::pair<std::uint64_t, std::uint64_t>> remove_invalid_links(cos::Document& document,
                                                                     std::span<const cos::ObjectId> pages) {
  LinkTargets targets;
  targets.pages.reserve(pages.size());
  targets.pages.insert(pages.begin(), pages.end());
  targets.page_count = pages.size();

  const auto root = document.root_id();
  const cos::ObjectPtr catalog =
      root ? document.get_object(root->number, root->generation) : std::make_shared<const cos::Object>();
  const cos::Dictionary* catalog_dict = dictionary_in(*catalog);
  // The names are gathered once, before any change, and serve both the page links and the
  // bookmarks.
  targets.named = named_destinations(document, catalog_dict);

  std::uint64_t links = 0;
  for (const cos::ObjectId& page : pages) {
    const cos::ObjectPtr object = document.get_object(page.number, page.generation);
    const cos::Dictionary* dict = dictionary_in(*object);
    if (dict == nullptr) continue;
    const cos::Object* annots = dict->get("Annots");
    if (annots == nullptr) continue;
    const cos::ObjectPtr list = document.resolve(*annots);
    const auto* items = list->as_array();
    if (items == nullptr) continue;
    cos::Array kept;
    for (auto at = next_kept_annotation(document, *items, 0, targets); at;
         at = next_kept_annotation(document, *items, *at + 1, targets)) {
      kept.push_back((*items)[*at]);
    }
    // Equal counts mean nothing was dropped, and the page is not rewritten.
    if (kept.size() == items->size()) continue;
    const std::uint64_t dropped = items->size() - kept.size();
    cos::Object copy = object->clone();
    // The kept annotations become a direct array in the page. An array that was a separate object
    // is left unchanged, so another page sharing it is not affected.
    dictionary_in(copy)->set("Annots", cos::Object::array(std::move(kept)));
    if (auto stored = store(document, page, std::move(copy)); !stored) return std::unexpected(stored.error());
    links += dropped;
  }

  std::uint64_t bookmarks = 0;
  const cos::Object* outlines = catalog_dict != nullptr ? catalog_dict->get("Outlines") : nullptr;
  const cos::ObjectPtr outline_root = outlines != nullptr ? document.resolve(*outlines) : nullptr;
  const cos::Dictionary* outline_dict = outline_root ? dictionary_in(*outline_root) : nullptr;
  const auto first = outline_dict != nullptr ? outline_dict->get_reference("First") : std::nullopt;
  if (first) {
    std::vector<cos::ObjectId> stack{*first};
    IdSet visited;
    while (!stack.empty()) {
      const cos::ObjectId id = stack.back();
      stack.pop_back();
      // The set stops loops in the outline. Past the limit, items are taken off the stack without
      // adding their neighbours, so the walk runs out.
      if (!visited.insert(id).second || visited.size() > kMaxBookmarks) continue;
      const cos::ObjectPtr item = document.get_object(id.number, id.generation);
      const cos::Dictionary* dict = dictionary_in(*item);
      if (dict == nullptr) continue;
      // Children are examined before the following siblings.
      if (const auto next = dict->get_reference("Next")) stack.push_back(*next);
      if (const auto child = dict->get_reference("First")) stack.push_back(*child);
      // The sibling and child were pushed first, so the walk goes on whether or not this item is
      // changed.
      if (!leads_nowhere(document, *dict, targets)) continue;
      cos::Object copy = item->clone();
      // The bookmark itself stays, with its title and children; only its dead target goes.
      // leads_nowhere has already ruled out an action that does something more.
      dictionary_in(copy)->remove("Dest");
      dictionary_in(copy)->remove("A");
      if (auto stored = store(document, id, std::move(copy)); !stored) return std::unexpected(stored.error());
      ++bookmarks;
    }
  }
  return std::pair{links, bookmarks};
}

// Works in three steps: gather every name the objects and scripts mention, rebuild the name tree
// with the referenced entries, then do the same for the catalog's /Dests dictionary. Doubt during
// the gathering returns 0 before the document is touched.
Result<std::uint64_t> remove_unreferenced_dests(cos::Document& document) {
  const auto root = document.root_id();
  if (!root) return 0;
  const cos::ObjectPtr catalog_object = document.get_object(root->number, root->generation);
  const cos::Dictionary* found_catalog = dictionary_in(*catalog_object);
  // A copy, because the catalog may be replaced below while `dests_value` still points into this
  // one.
  const cos::Dictionary catalog = found_catalog != nullptr ? found_catalog->clone() : cos::Dictionary();

  ReferencedNames referenced;
  for (std::uint32_t number : document.object_numbers()) {
    auto object = document.load_existing(number, document.overlay_generation(number));
    // An object that cannot be read may be what refers to a name.
    if (!object) return 0;
    collect_dest_names(document, referenced, **object);
    // A script that could not be read in full may use any name, so nothing is removed.
    if (referenced.keep_all) return 0;
  }

  // The name tree, read whole or not rebuilt at all.
  std::optional<NameTree> tree;
  if (const auto tree_root = dests_name_tree(document, catalog)) {
    tree = flatten_name_tree(document, *tree_root);
    // Rebuilding from a partial list would lose the entries that were not read. The /Dests
    // dictionary can still be pruned.
    if (!tree->complete) tree.reset();
  }
  const cos::Object* dests_value = catalog.get("Dests");
  const cos::ObjectPtr dests_object = dests_value != nullptr ? document.resolve(*dests_value) : nullptr;
  const cos::Dictionary* dests = dests_object ? dictionary_in(*dests_object) : nullptr;

  // Looking for names in script text costs candidates times script bytes.
  if (!referenced.scripts.empty()) {
    // Counts the names that only a script search can settle; those already in the set are found
    // without it.
    std::uint64_t candidates = 0;
    if (tree) {
      for (const NameTreeEntry& entry : tree->entries) candidates += !referenced.names.contains(entry.name);
    }
    if (dests != nullptr) {
      for (const auto& entry : dests->entries()) candidates += !referenced.names.contains(entry.key);
    }
    // Dividing avoids an overflowing product, and the script text is not empty here. With a limit
    // of 1000 and 300 script bytes, 3 candidates pass and 4 give up.
    if (candidates > kMaxScriptMatchWork / referenced.scripts.size()) return 0;
  }

  std::uint64_t removed = 0;
  if (tree) {
    std::vector<NameTreeEntry> kept;
    for (auto at = next_referenced_entry(tree->entries, 0, referenced); at;
         at = next_referenced_entry(tree->entries, *at + 1, referenced)) {
      // Moving the entry out is fine because the search goes on behind it, and the vector's size,
      // used for the count below, does not change.
      kept.push_back(std::move(tree->entries[*at]));
    }
    const std::uint64_t dropped = tree->entries.size() - kept.size();
    if (dropped > 0) {
      // Readers search a name tree by order, so the keys are sorted by their bytes. The stable
      // sort leaves equal names in the order they were found.
      std::stable_sort(kept.begin(), kept.end(),
                       [](const NameTreeEntry& a, const NameTreeEntry& b) { return a.name < b.name; });
      cos::Array names;
      names.reserve(kept.size() * 2);
      for (NameTreeEntry& entry : kept) {
        names.push_back(cos::Object::string(std::move(entry.name)));
        names.push_back(std::move(entry.value));
      }
      cos::Dictionary node;
      // The new tree is a single root node with all pairs in /Names, so it needs neither /Kids nor
      // /Limits.
      node.set("Names", cos::Object::array(std::move(names)));

      // The object that will hold the new tree, checked before it is made.
      const auto names_id = catalog.get_reference("Names");
      // A /Names behind a reference is edited in its own object; a direct one is part of the
      // catalog, so the whole catalog is copied and stored again.
      cos::Object holder = names_id ? document.get_object(names_id->number, names_id->generation)->clone()
                                    : document.get_object(root->number, root->generation)->clone();
      cos::Dictionary* holder_dict = dictionary_in(holder);
      // Failing here, before add_object, leaves no unused tree node in the document.
      if (holder_dict == nullptr)
        return std::unexpected(Error(cos::Error::not_dictionary(names_id.value_or(*root))));
      cos::Dictionary* names_dict = holder_dict;
      if (!names_id) {
        cos::Object* inner = holder_dict->get("Names");
        // If the inner value is not a direct dictionary, the old tree stays and its entries are
        // not counted as removed.
        names_dict = inner != nullptr ? inner->as_dictionary() : nullptr;
      }
      if (names_dict != nullptr) {
        const cos::ObjectId node_id = document.add_object(cos::Object::dictionary(std::move(node)));
        names_dict->set("Dests", cos::Object::reference(node_id));
        if (auto stored = store(document, names_id.value_or(*root), std::move(holder)); !stored) {
          return std::unexpected(stored.error());
        }
        // Counted only after the store succeeded, so the total covers changes really made.
        removed += dropped;
      }
    }
  }

  if (dests != nullptr) {
    cos::Dictionary kept;
    for (const auto& entry : dests->entries()) {
      if (name_is_referenced(referenced, entry.key)) kept.set(entry.key, entry.value);
    }
    const std::uint64_t dropped = dests->size() - kept.size();
    if (dropped > 0) {
      // With a reference, the dictionary's own object is replaced and the catalog needs no change.
      if (const auto id = dests_value->as_reference()) {
        document.set_object(id->number, id->generation, cos::Object::dictionary(std::move(kept)));
      } else {
        // The catalog is fetched again instead of using the earlier copy, because the tree step
        // may have stored a new one. Writing the old copy back would undo that step.
        cos::Object copy = document.get_object(root->number, root->generation)->clone();
        cos::Dictionary* dict = dictionary_in(copy);
        if (dict == nullptr) return std::unexpected(Error(cos::Error::not_dictionary(*root)));
        dict->set("Dests", cos::Object::dictionary(std::move(kept)));
        if (auto stored = store(document, *root, std::move(copy)); !stored)
          return std::unexpected(stored.error());
      }
      removed += dropped;
    }
  }
  return removed;
}

}  // namespace vexa::optimize
