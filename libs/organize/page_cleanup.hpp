// The clean-up after pages were removed from the page tree: form widgets of
// the removed pages are unlinked from the field tree, and named
// destinations, bookmark and link destinations, go-to actions and the open
// action that lead to removed pages lose the entry that points there.
// Nothing is deleted: objects that no longer hang in a tree stay unreferenced.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "organize/error.hpp"
#include "organize/page_list.hpp"

namespace vexa::organize {

// The ids of the removed pages, in page order, with a set for lookups.
class DeletedPages {
 public:
  explicit DeletedPages(std::vector<cos::ObjectId> ids);
  const std::vector<cos::ObjectId>& ids() const { return ids_; }
  // Number and generation both equal.
  bool contains(cos::ObjectId id) const;

 private:
  std::vector<cos::ObjectId> ids_;
  std::unordered_set<std::uint64_t> keys_;
};

// The names (bytes) of the named destinations removed, in the order removed.
class RemovedNames {
 public:
  void add(std::string name);
  bool contains(std::string_view name) const;
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<std::string> names_;
  std::unordered_set<std::string> set_;
};

// Whether the destination's page is a removed one: the value resolved, a
// dictionary's (stream's) /D resolved in its place, must be an array whose
// first element is a reference to a removed page.
bool destination_page_in(const cos::Document& document, const cos::Object& destination,
                         const DeletedPages& deleted);

// Whether a destination (absent: null) leads to a removed page: a name or
// string by its bytes among the removed names, anything else by the page test.
bool leads_to_deleted_page(const cos::Document& document, const cos::Object* destination,
                           const DeletedPages& deleted, const RemovedNames& removed);

// Removes each deleted page's widgets from their parent's /Kids, or from the
// form's /Fields when they have no parent; a parent left without kids is
// removed from its own parent in turn.
std::expected<void, Error> unlink_widgets(cos::Document& document, const DeletedPages& deleted);

// Removes the named destinations that lead to removed pages, then the /Dest
// and go-to /A of bookmarks and of links on the remaining pages, and the
// catalog's /OpenAction, that lead to removed pages or removed names.
std::expected<void, Error> remove_dead_destinations(cos::Document& document, const DeletedPages& deleted,
                                                    const std::vector<PageRef>& remaining);

// A copy of the array without its references to `id`, when the value is an
// array that holds at least one; otherwise nothing.
std::optional<cos::Array> array_without_reference(const cos::Object& value, cos::ObjectId id);

// Removes the entries of a /Dests dictionary that fail the page test, adding
// their keys to `removed`; tells whether it removed any.
bool prune_dests_dictionary(const cos::Document& document, cos::Dictionary& dests,
                            const DeletedPages& deleted, RemovedNames& removed);

// Prunes the /Dests name tree of a /Names dictionary; answers the pruned root
// when the root was written directly and changed, else nothing.
std::expected<std::optional<cos::Dictionary>, Error> prune_dests_name_tree(cos::Document& document,
                                                                           const cos::Object& dests,
                                                                           const DeletedPages& deleted,
                                                                           RemovedNames& removed);

// Prunes one name tree node's /Names pairs and appends the references of its
// /Kids to the work list (reversed, so that popping takes them in order);
// tells whether it changed the node.
bool prune_name_tree_node(const cos::Document& document, cos::Dictionary& node, const DeletedPages& deleted,
                          RemovedNames& removed, std::vector<cos::ObjectId>& work);

}  // namespace vexa::organize
