// Looking up named destinations: a direct search for the few names that
// copied links and bookmarks carry, and a table of the whole name tree for
// callers that resolve many destinations of one document.
#include "organize/named_destinations.hpp"

#include <utility>
#include <vector>

#include "organize/catalog.hpp"

namespace vexa::organize {

namespace {

// The catalog's dictionary when the trailer's /Root is a reference to a
// dictionary (or a stream).
cos::ObjectPtr catalog_of(const cos::Document& document) {
  const auto root = document.root_id();
  if (!root) return nullptr;
  cos::ObjectPtr catalog = document.get_object(root->number, root->generation);
  // A non-null result promises that dictionary_of succeeds on it; the lookups below dereference
  // that pointer without testing it again.
  return dictionary_of(*catalog) != nullptr ? catalog : nullptr;
}

// The bytes of a name-tree key: strings, and names when `names_too`.
std::optional<std::string_view> key_bytes(const cos::Object& key, bool names_too) {
  // The view points into the key object, so the caller has to keep that object alive while it uses
  // the bytes.
  if (const cos::StringValue* string = key.as_string()) return string->bytes;
  if (names_too) return key.as_name();
  return std::nullopt;
}

// The catalog's /Names /Dests tree, when there is one.
std::optional<cos::Object> dests_tree(const cos::Document& document, const cos::Dictionary& catalog) {
  const cos::Object* names = catalog.get("Names");
  if (names == nullptr) return std::nullopt;
  const Resolved names_dictionary(document, *names);
  const cos::Dictionary* trees = dictionary_of(*names_dictionary);
  if (trees == nullptr) return std::nullopt;
  const cos::Object* tree = trees->get("Dests");
  if (tree == nullptr) return std::nullopt;
  // Handed back as stored: when the tree is given by reference, the walk still sees the root's id
  // and can enter it in its visited set.
  return *tree;
}

// The keys below the name tree `tree` (strings, and names when
// `names_too`) with their values, the first of each key in document order,
// within the depth limit and once per node. Walked on a stack of its own.
std::unordered_map<std::string, cos::Object> tree_keys(const cos::Document& document, const cos::Object& tree,
                                                       bool names_too) {
  std::unordered_map<std::string, cos::Object> table;
  struct Node {
    cos::Object value;
    std::uint8_t depth;
  };
  std::vector<Node> stack;
  stack.push_back({tree.clone(), 0});
  std::unordered_set<cos::ObjectId, cos::ObjectIdHash> visited;
  while (!stack.empty()) {
    // The node is moved out before the pop because the pushes further down may reallocate the
    // stack, which would leave a reference into it dangling.
    const Node node = std::move(stack.back());
    stack.pop_back();
    if (node.depth > kMaxDestinationTreeDepth) continue;
    // Ids are marked when a node is popped, not when it is pushed. Kids are pushed in reverse, so
    // marking at the push would let the last mention of a shared node win instead of the first.
    if (const auto id = node.value.as_reference(); id && !visited.insert(*id).second) continue;
    const Resolved resolved(document, node.value);
    const cos::Dictionary* dictionary = dictionary_of(*resolved);
    if (dictionary == nullptr) continue;
    if (const cos::Object* names = dictionary->get("Names")) {
      const Resolved pairs(document, *names);
      if (const cos::Array* array = pairs->as_array()) {
        for (std::size_t i = 0; i + 1 < array->size(); i += 2) {
          const Resolved key(document, (*array)[i]);
          // try_emplace leaves an existing entry alone, which is what makes the first occurrence
          // of a key win.
          if (const auto bytes = key_bytes(*key, names_too)) table.try_emplace(std::string(*bytes), (*array)[i + 1]);
        }
      }
    }
    if (const cos::Object* kids = dictionary->get("Kids")) {
      const Resolved list(document, *kids);
      if (const cos::Array* array = list->as_array()) {
        // Pushing in reverse makes the first kid come off the stack first. For Kids [A, B], B is
        // pushed and then A; A is popped and its own kids land above B, so all of A's subtree is
        // read before B. This is the order in which find_in_name_tree recurses, and the two must
        // stay alike for both overloads of lookup_named_destination to agree on repeated keys.
        for (std::size_t i = array->size(); i-- > 0;) {
          stack.push_back({(*array)[i].clone(), static_cast<std::uint8_t>(node.depth + 1)});
        }
      }
    }
  }
  return table;
}

}  // namespace

// Only the name tree is kept in the table; the catalog's /Dests is read again at each call. The
// table does not record which document filled it, so one table must serve one document only.
std::optional<cos::Object> lookup_named_destination(NamedDestinationTable& table, const cos::Document& document,
                                                    std::string_view name) {
  const cos::ObjectPtr catalog = catalog_of(document);
  if (!catalog) return std::nullopt;
  const cos::Dictionary& dictionary = *dictionary_of(*catalog);
  if (const cos::Object* dests = dictionary.get("Dests")) {
    const Resolved dests_table(document, *dests);
    if (const cos::Dictionary* entries = dictionary_of(*dests_table)) {
      // A hit here ends the lookup before the tree is read, so a name found in both places takes
      // its value from the /Dests dictionary.
      if (const cos::Object* found = entries->get(name)) return document.resolve(*found)->clone();
    }
  }
  if (!table.tree) {
    const auto tree = dests_tree(document, dictionary);
    // A document without a tree stores an empty map rather than leaving the optional unset, so
    // later lookups do not look for the tree again. Passing false keeps name keys out, as
    // find_in_name_tree does.
    table.tree = tree ? tree_keys(document, *tree, false) : std::unordered_map<std::string, cos::Object>{};
  }
  const auto found = table.tree->find(std::string(name));
  if (found == table.tree->end()) return std::nullopt;
  // The table holds values as written, so the reference is followed here, at each lookup.
  return document.resolve(found->second)->clone();
}

std::optional<cos::Object> lookup_named_destination(const cos::Document& document, std::string_view name) {
  const cos::ObjectPtr catalog = catalog_of(document);
  if (!catalog) return std::nullopt;
  const cos::Dictionary& dictionary = *dictionary_of(*catalog);
  if (const cos::Object* dests = dictionary.get("Dests")) {
    const Resolved table(document, *dests);
    if (const cos::Dictionary* entries = dictionary_of(*table)) {
      if (const cos::Object* found = entries->get(name)) return document.resolve(*found)->clone();
    }
  }
  const std::optional<cos::Object> tree = dests_tree(document, dictionary);
  if (!tree) return std::nullopt;
  // Each lookup needs a fresh set: ids left over from an earlier search would hide the nodes that
  // search had passed through.
  std::unordered_set<cos::ObjectId, cos::ObjectIdHash> visited;
  return find_in_name_tree(document, *tree, name, 0, visited);
}

// Searches depth first: the node's own pairs, then each kid in array order, stopping at the first
// match. Start with depth 0 and an empty visited set. Ids are not taken out again on the way back,
// so a subtree that was searched without success is not searched a second time through another
// parent.
std::optional<cos::Object> find_in_name_tree(const cos::Document& document, const cos::Object& node,
                                             std::string_view name, std::uint8_t depth,
                                             std::unordered_set<cos::ObjectId, cos::ObjectIdHash>& visited) {
  if (depth > kMaxDestinationTreeDepth) return std::nullopt;
  if (const auto id = node.as_reference(); id && !visited.insert(*id).second) return std::nullopt;
  const Resolved resolved(document, node);
  const cos::Dictionary* dictionary = dictionary_of(*resolved);
  if (dictionary == nullptr) return std::nullopt;

  if (const cos::Object* names = dictionary->get("Names")) {
    const Resolved pairs(document, *names);
    if (const cos::Array* array = pairs->as_array()) {
      for (std::size_t i = 0; i + 1 < array->size(); i += 2) {
        const Resolved key(document, (*array)[i]);
        const auto bytes = key_bytes(*key, false);
        if (bytes && *bytes == name) return document.resolve((*array)[i + 1])->clone();
      }
    }
  }
  if (const cos::Object* kids = dictionary->get("Kids")) {
    const Resolved list(document, *kids);
    if (const cos::Array* array = list->as_array()) {
      for (const cos::Object& kid : *array) {
        if (auto found =
                find_in_name_tree(document, kid, name, static_cast<std::uint8_t>(depth + 1), visited)) {
          return found;
        }
      }
    }
  }
  return std::nullopt;
}

// Differs from lookup_named_destination in three ways: the tree is asked before /Dests, name keys
// count as well as strings, and the value comes back unresolved. A name present in both places can
// therefore get different answers from the two functions.
std::optional<cos::Object> lookup_named_destination_cached(NamedDestinationCache& cache,
                                                           const cos::Document& document,
                                                           std::string_view name) {
  if (!cache.table) {
    const cos::ObjectPtr catalog = catalog_of(document);
    const auto tree = catalog ? dests_tree(document, *dictionary_of(*catalog)) : std::nullopt;
    // With no catalog or no tree an empty map is stored, which marks the tree as read; each lookup
    // then goes on to /Dests.
    cache.table = tree ? tree_keys(document, *tree, true) : std::unordered_map<std::string, cos::Object>{};
  }

  if (auto found = cache.table->find(std::string(name)); found != cache.table->end()) {
    return found->second.clone();
  }
  // Only names missing from the tree get here. The /Dests dictionary is not cached, so it is
  // fetched again for each of them.
  const cos::ObjectPtr catalog = catalog_of(document);
  if (!catalog) return std::nullopt;
  const cos::Object* dests = dictionary_of(*catalog)->get("Dests");
  if (dests == nullptr) return std::nullopt;
  const Resolved table(document, *dests);
  if (const cos::Dictionary* entries = dictionary_of(*table)) {
    if (const cos::Object* found = entries->get(name)) return found->clone();
  }
  return std::nullopt;
}

}  // namespace vexa::organize
