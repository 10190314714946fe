// Resources shared through the page tree and forms around a redaction:
// giving the redacted pages resources of their own, then taking what the
// redaction removed out of every other resource dictionary that no longer
// draws it. Shared indirect dictionaries are never changed in place: each
// owner gets a direct copy.
#include <unordered_map>
#include <utility>
#include <vector>

#include "pages/page_tree.hpp"
#include "redact/budgets.hpp"
#include "redact/content/resource_internal.hpp"
#include "redact/content/resources.hpp"
#include "redact/content/type3.hpp"

namespace vexa::redact {
namespace {

// Counts distinct nodes, not entries of /Kids. Both walks of the page tree refuse when the node
// numbered 1,000,001 is met.
constexpr std::size_t kTreeNodes = 1'000'000;
// Counts the distinct XObject references met below the shared resources. Images count too, because
// the check comes before the subtype is read.
constexpr std::size_t kSharedFormsMet = 1'000'000;

// A copy of the object stored as `id` with its dictionary changed.
template <class Change>
std::expected<void, cos::Error> store_changed(cos::Document& document, cos::ObjectId id, Change&& change) {
  // Works on a copy, so the stored object stays as it was until replace_object. An object that is
  // neither a dictionary nor a stream is refused before `change` runs. `change` therefore runs at
  // most once, which lets callers move captured values inside it.
  cos::Object object = *document.get_object(id.number, id.generation);
  cos::Dictionary* dict = object.as_dictionary();
  if (!dict) {
    cos::Stream* stream = object.as_stream();
    if (!stream) return std::unexpected(cos::Error::not_dictionary(id));
    dict = &stream->dict;
  }
  change(*dict);
  return replace_object(document, id, std::move(object));
}

// Answers a copy, whether /Resources is direct or a reference. Changes to it reach the document
// only when the caller stores it back through store_changed.
std::optional<cos::Dictionary> resolved_resources(const cos::Document& document,
                                                  const cos::Dictionary& owner) {
  const cos::Object* stored = owner.get("Resources");
  if (!stored) return std::nullopt;
  return document.resolve_dictionary(*stored);
}

struct TreeHolders {
  // Nodes with /Resources in the order found, with the pages under each.
  std::vector<cos::ObjectId> holders;
  // Runs parallel to `holders`: pages[h] lists the pages whose nearest node with /Resources is
  // holders[h]. A page with its own /Resources is a holder too and stands in its own list. A list
  // stays empty when every page below the node has a nearer holder.
  std::vector<std::vector<cos::ObjectId>> pages;
  bool pages_met = false;
};

// The depth-first walk of the page tree from /Pages, each node once. A tree
// larger than the walk may go through is refused, so that no page is left
// out of the decision.
Result<TreeHolders> tree_holders(const cos::Document& document, cos::ObjectId pages_id) {
  struct Item {
    cos::ObjectId node;
    // Index into tree.holders of the nearest node above with /Resources, none when there is none.
    // An index stays valid while the vector grows.
    std::optional<std::size_t> holder;
  };
  TreeHolders tree;
  std::vector<Item> work{{pages_id, std::nullopt}};
  IdSet seen;
  while (!work.empty()) {
    const Item item = work.back();
    work.pop_back();
    // A node reached a second time is dropped, which ends cycles. A page listed under two parents
    // counts only for the holder through which it was met first.
    if (!seen.insert(item.node).second) continue;
    if (seen.size() > kTreeNodes) return std::unexpected(refusal(msg::kPageTreeTooLarge));
    const auto object = document.get_object(item.node.number, item.node.generation);
    const cos::Dictionary* dict = detail::dict_of(*object);
    if (!dict) continue;
    // A node's own /Resources replaces what it would inherit. With /Resources on the root (holder
    // 0) and on an inner node (holder 1), a page below the inner node goes to pages[1] and not to
    // pages[0].
    std::optional<std::size_t> holder = item.holder;
    if (dict->contains("Resources")) {
      tree.holders.push_back(item.node);
      tree.pages.emplace_back();
      holder = tree.holders.size() - 1;
    }
    const cos::Object* type = dict->get("Type");
    const bool pages_type = type && type->is_name("Pages");
    // A node of type Pages is an inner node. Any other is a leaf when it has no /Kids or is of
    // type Page, so a node with /Kids and a missing or odd /Type is still descended into.
    if (!pages_type && (!dict->contains("Kids") || (type && type->is_name("Page")))) {
      if (holder) tree.pages[*holder].push_back(item.node);
      continue;
    }
    const cos::Object* stored_kids = dict->get("Kids");
    if (!stored_kids) continue;
    const auto kids = document.resolve(*stored_kids);
    if (const cos::Array* items = kids->as_array()) {
      // Pushed in reverse, because the stack hands out the last one first: kids A, B, C are
      // visited as A, B, C. Kids that are not references have no id to store under and are passed
      // over.
      for (auto it = items->rbegin(); it != items->rend(); ++it) {
        if (auto id = it->as_reference()) work.push_back({*id, holder});
      }
    }
  }
  return tree;
}

std::optional<cos::ObjectId> pages_root(const cos::Document& document) {
  const auto root = document.root_id();
  if (!root) return std::nullopt;
  const auto catalog = document.get_object(root->number, root->generation);
  const cos::Dictionary* dict = detail::dict_of(*catalog);
  return dict ? dict->get_reference("Pages") : std::nullopt;
}

// Matches by value and not by object id, as removed property lists may be direct dictionaries. The
// break keeps a key from being listed twice when two of the values are equal.
std::vector<std::string> equal_names(const cos::Dictionary& dictionary, std::span<const cos::Object> values) {
  std::vector<std::string> names;
  for (const auto& entry : dictionary.entries()) {
    for (const cos::Object& value : values) {
      if (objects_equal(entry.value, value)) {
        names.push_back(entry.key);
        break;
      }
    }
  }
  return names;
}

}  // namespace

// Looks at the page first, then climbs /Parent. None means that the chain ended without
// /Resources, or that the page is no dictionary. Failed means that the chain could not be
// followed: a repeated ancestor, one that is no dictionary, or more than kHolderAncestors of them.
// Callers must not take Failed for None.
Holder resources_holder(const cos::Document& document, cos::ObjectId page) {
  const auto object = document.get_object(page.number, page.generation);
  const cos::Dictionary* dict = detail::dict_of(*object);
  if (!dict) return {};
  if (dict->contains("Resources")) return {HolderState::Found, page};
  auto parent = dict->get_reference("Parent");
  if (!parent) return {};
  IdSet visited;
  while (true) {
    if (!visited.insert(*parent).second || visited.size() > kHolderAncestors)
      return {HolderState::Failed, {}};
    const auto ancestor = document.get_object(parent->number, parent->generation);
    const cos::Dictionary* node = detail::dict_of(*ancestor);
    if (!node) return {HolderState::Failed, {}};
    if (node->contains("Resources")) return {HolderState::Found, *parent};
    parent = node->get_reference("Parent");
    if (!parent) return {};
  }
}

// Works in three passes: give the chosen pages an entry of their own, find which former holders
// other pages still inherit from, then change the holders. The holders must come last, since the
// first two passes find them by their /Resources. The entry may be a reference that several pages
// share; later pruning stores direct copies.
std::expected<void, cos::Error> own_page_resources(cos::Document& document,
                                                   std::span<const std::size_t> pages) {
  const auto index = pages::page_index(document);
  struct Remembered {
    cos::ObjectId holder;
    cos::Object value;
    // Set when the holder's value was a direct dictionary and has been added to the document as a
    // new object, to which `value` then refers.
    bool moved = false;
    // Set when a page outside the chosen ones may still inherit from this holder.
    bool needed = false;
  };
  std::vector<Remembered> remembered;
  const auto find_remembered = [&](cos::ObjectId holder) -> Remembered* {
    for (Remembered& r : remembered) {
      if (r.holder == holder) return &r;
    }
    return nullptr;
  };
  IdSet chosen;
  for (std::size_t position : pages) {
    if (position >= index->pages.size()) continue;
    const pages::PageEntry entry = pages::index_entry(document, *index, position);
    const cos::Object* inherited = entry.dictionary.get("Resources");
    if (!inherited || entry.id == cos::ObjectId{}) continue;
    const auto object = document.get_object(entry.id.number, entry.id.generation);
    const cos::Dictionary* own = detail::dict_of(*object);
    // A page that already has its own entry needs nothing. This also covers a position listed
    // twice in `pages`: the second time, the entry stored the first time is found.
    if (!own || own->contains("Resources")) continue;
    chosen.insert(entry.id);
    const Holder holder = resources_holder(document, entry.id);
    cos::Object value;
    const cos::Object* holder_value = nullptr;
    // Keeps the holder's object alive while holder_value points into it, also across the
    // add_object calls below.
    std::shared_ptr<const cos::Object> holder_object;
    if (holder.state == HolderState::Found) {
      holder_object = document.get_object(holder.id.number, holder.id.generation);
      if (const cos::Dictionary* dict = detail::dict_of(*holder_object))
        holder_value = dict->get("Resources");
    }
    // The holder's value is used only when it equals what the page index says the page inherits.
    // Otherwise the index's value is given to the page, and the holder is not remembered and so
    // stays unchanged.
    if (holder_value && objects_equal(*holder_value, *inherited)) {
      Remembered* known = find_remembered(holder.id);
      if (!known) {
        Remembered fresh{holder.id, *holder_value};
        // A direct dictionary is made an object once per holder. When two chosen pages inherit
        // from the same node, the first adds the object and the second finds it remembered, so
        // both refer to one object.
        if (!holder_value->as_reference()) {
          fresh.value = cos::Object::reference(add_object(document, *holder_value), 0);
          fresh.moved = true;
        }
        remembered.push_back(std::move(fresh));
        // Taken after the push_back, which may move the elements. The value is copied out right
        // below, before the vector can grow again.
        known = &remembered.back();
      }
      value = known->value;
    } else if (inherited->as_reference()) {
      value = *inherited;
    } else {
      value = cos::Object::reference(add_object(document, *inherited), 0);
    }
    if (auto stored = store_changed(document, entry.id,
                                    [&](cos::Dictionary& dict) { dict.set("Resources", std::move(value)); });
        !stored) {
      return stored;
    }
  }
  // No remembered holder means none to change, so the pass over all pages is spared.
  if (remembered.empty()) return {};
  for (std::size_t position = 0; position < index->pages.size(); ++position) {
    const cos::ObjectId id = index->pages[position].id;
    // Chosen pages have their own entry by now and no longer depend on a holder.
    if (chosen.contains(id)) continue;
    const pages::PageEntry entry = pages::index_entry(document, *index, position);
    if (!entry.dictionary.contains("Resources")) continue;
    const auto object = document.get_object(id.number, id.generation);
    const cos::Dictionary* own = detail::dict_of(*object);
    if (own && own->contains("Resources")) continue;
    const Holder holder = resources_holder(document, id);
    if (holder.state == HolderState::Found) {
      if (Remembered* known = find_remembered(holder.id)) known->needed = true;
    } else {
      // It is unknown where this page's resources come from, so every remembered holder keeps an
      // entry.
      for (Remembered& r : remembered) r.needed = true;
    }
  }
  for (const Remembered& r : remembered) {
    // A needed holder whose value was already a reference stays as it is. A needed holder whose
    // dictionary was moved gets the reference to the new object, and one no longer needed loses
    // its /Resources.
    if (r.needed && !r.moved) continue;
    auto stored = store_changed(document, r.holder, [&](cos::Dictionary& dict) {
      if (r.needed) {
        dict.set("Resources", r.value);
      } else {
        dict.remove("Resources");
      }
    });
    if (!stored) return stored;
  }
  return {};
}

std::vector<std::string> names_referring(const cos::Dictionary& dictionary, const IdSet& ids) {
  std::vector<std::string> names;
  for (const auto& entry : dictionary.entries()) {
    if (auto id = entry.value.as_reference(); id && ids.contains(*id)) names.push_back(entry.key);
  }
  return names;
}

// Objects without a readable /Resources are left out, so the result can be shorter than `objects`;
// match by the id, not by position.
std::vector<std::pair<cos::ObjectId, cos::Dictionary>> node_resources(
    const cos::Document& document, std::span<const cos::ObjectId> objects) {
  std::vector<std::pair<cos::ObjectId, cos::Dictionary>> found;
  for (const cos::ObjectId& id : objects) {
    const auto object = document.get_object(id.number, id.generation);
    const cos::Dictionary* dict = detail::dict_of(*object);
    if (!dict) continue;
    if (auto resources = resolved_resources(document, *dict)) found.emplace_back(id, std::move(*resources));
  }
  return found;
}

std::expected<bool, cos::Error> prune_properties(const cos::Document& document, cos::Dictionary& resources,
                                                 std::span<const std::string> names,
                                                 std::span<const std::vector<cos::Bytes>> contents,
                                                 PruneBudget& budget) {
  if (names.empty()) return false;
  // Collected over all contents before anything is removed: one content naming a property list is
  // enough to keep it. If a content cannot be inspected, the error returns with `resources`
  // unchanged.
  std::unordered_set<std::string> used;
  for (const std::vector<cos::Bytes>& content : contents) {
    auto operations = inspect_resources(document, resources, content, budget);
    if (!operations) return std::unexpected(std::move(operations.error()));
    for (const content::Operation& operation : *operations) {
      // Both operators take a tag and then the properties. `/Span /P1 BDC` marks P1 as used, while
      // `/Span <<...>> BDC` carries its dictionary inline and names nothing in the resources.
      if ((operation.op == "DP" || operation.op == "BDC") && operation.operands.size() >= 2) {
        if (auto name = operation.operands[1].as_name()) used.emplace(*name);
      }
    }
  }
  cos::Dictionary properties = dict_entry(document, resources, "Properties");
  bool removed = false;
  for (const std::string& name : names) {
    if (!used.contains(name) && properties.remove(name)) removed = true;
  }
  // Nothing was taken out of the copy, so `resources` is left alone and the caller need not store
  // it.
  if (!removed) return false;
  // An emptied dictionary is dropped with its key. One with entries left is written back as a
  // direct dictionary, even if it was a reference before.
  if (properties.empty()) {
    resources.remove("Properties");
  } else {
    resources.set("Properties", cos::Object::dictionary(std::move(properties)));
  }
  return true;
}

// Goes through the holders of the page tree first, then through the forms reachable from their
// XObjects. Candidates are XObjects referring to a removed id and property lists equal to a
// removed value. A failure midway returns at once, with holders and forms already stored staying
// changed.
Result<void> prune_shared_resources(cos::Document& document, std::span<const cos::ObjectId> removed,
                                    std::span<const cos::Object> removed_values, PruneBudget& budget) {
  // Runs before the check for empty lists, so it is done even when the redaction removed nothing.
  if (auto cleaned = clean_resources(document, budget); !cleaned) return cleaned;
  if (removed.empty() && removed_values.empty()) return {};
  const auto pages_id = pages_root(document);
  if (!pages_id) return {};
  auto tree = tree_holders(document, *pages_id);
  if (!tree) return std::unexpected(std::move(tree.error()));
  const IdSet removed_ids(removed.begin(), removed.end());

  // Page numbers for the unreadable-content error.
  const auto index = pages::page_index(document);
  // try_emplace keeps the first position of a page that the index holds more than once.
  std::unordered_map<cos::ObjectId, std::size_t, cos::ObjectIdHash> position_of;
  for (std::size_t i = 0; i < index->pages.size(); ++i) position_of.try_emplace(index->pages[i].id, i);

  for (std::size_t h = 0; h < tree->holders.size(); ++h) {
    const cos::ObjectId holder = tree->holders[h];
    const auto object = document.get_object(holder.number, holder.generation);
    const cos::Dictionary* holder_dict = detail::dict_of(*object);
    if (!holder_dict) continue;
    auto copy = resolved_resources(document, *holder_dict);
    if (!copy) continue;
    cos::Dictionary xobjects = dict_entry(document, *copy, "XObject");
    const std::vector<std::string> xobject_names = names_referring(xobjects, removed_ids);
    const std::vector<std::string> property_names =
        equal_names(dict_entry(document, *copy, "Properties"), removed_values);
    // Checked before any page is read, so that holders without candidates cost no decoding.
    if (xobject_names.empty() && property_names.empty()) continue;
    // The contents of the pages that take their resources from this holder. A page that cannot be
    // read ends the pruning with an error, because a name it draws could otherwise be taken away.
    std::vector<std::vector<cos::Bytes>> contents;
    for (const cos::ObjectId& page : tree->pages[h]) {
      const auto page_object = document.get_object(page.number, page.generation);
      const cos::Dictionary* page_dict = detail::dict_of(*page_object);
      const auto found = position_of.find(page);
      const std::size_t position = found == position_of.end() ? 0 : found->second;
      if (!page_dict) return std::unexpected(RedactError::unreadable_content(position + 1));
      // A new allowance for each page read, while the draw checks below all charge the caller's
      // budget.
      ContentBudget allowance;
      auto read = page_contents(document, *page_dict, position, allowance);
      if (!read) return std::unexpected(std::move(read.error()));
      contents.push_back(std::move(read->bytes));
    }
    bool changed = false;
    for (const std::string& name : xobject_names) {
      // One page drawing the name keeps it: with No for the first page and Yes for the second, it
      // stays. A holder without pages has no contents, so its candidates are all removed.
      // Undecided is an error, as neither keeping nor removing could be justified.
      bool drawn = false;
      for (const std::vector<cos::Bytes>& content : contents) {
        // `visited` belongs to one search, so each pair of content and name starts with an empty
        // set.
        IdSet visited;
        const Draws answer = content_draws(document, content, xobjects, name, 0, visited, budget);
        if (answer == Draws::Undecided) return std::unexpected(RedactError::not_verified(1));
        if (answer == Draws::Yes) {
          drawn = true;
          break;
        }
      }
      if (!drawn) {
        xobjects.remove(name);
        changed = true;
      }
    }
    // Set before prune_properties, which inspects the contents with `copy` as their resources.
    // Unlike Properties, an emptied XObject dictionary stays as an empty one.
    if (changed) copy->set("XObject", cos::Object::dictionary(xobjects));
    auto pruned = prune_properties(document, *copy, property_names, contents, budget);
    if (!pruned) return std::unexpected(RedactError(std::move(pruned.error())));
    if (changed || *pruned) {
      if (auto stored = store_changed(document, holder,
                                      [&](cos::Dictionary& dict) {
                                        dict.set("Resources", cos::Object::dictionary(std::move(*copy)));
                                      });
          !stored) {
        return std::unexpected(RedactError(std::move(stored.error())));
      }
    }
  }

  std::vector<cos::Dictionary> work;
  // Read again from the document after the loop above, so that XObjects just removed from a holder
  // are not followed.
  for (auto& [id, resources] : node_resources(document, tree->holders)) work.push_back(std::move(resources));
  IdSet met;
  while (!work.empty()) {
    const cos::Dictionary resources = std::move(work.back());
    work.pop_back();
    const cos::Dictionary xobjects = dict_entry(document, resources, "XObject");
    for (const auto& entry : xobjects.entries()) {
      const auto id = entry.value.as_reference();
      // One set for the whole walk: a form shared by many holders is handled once, and forms that
      // refer to each other cannot loop. Direct values are no references and are skipped.
      if (!id || !met.insert(*id).second) continue;
      if (met.size() > kSharedFormsMet) return std::unexpected(refusal(msg::kSharedFormsNotInspected));
      const auto object = document.get_object(id->number, id->generation);
      const cos::Stream* form = object->as_stream();
      if (!form) continue;
      const cos::Object* subtype = form->dict.get("Subtype");
      if (!subtype || !subtype->is_name("Form")) continue;
      auto copy = resolved_resources(document, form->dict);
      // A form without /Resources has no dictionary to prune and adds none to the walk.
      if (!copy) continue;
      cos::Dictionary form_xobjects = dict_entry(document, *copy, "XObject");
      const std::vector<std::string> xobject_names = names_referring(form_xobjects, removed_ids);
      const std::vector<std::string> property_names =
          equal_names(dict_entry(document, *copy, "Properties"), removed_values);
      if (!xobject_names.empty() || !property_names.empty()) {
        // Decoded only when there are candidates. A form that cannot be decoded ends the pruning
        // with an error instead of keeping the removed object reachable.
        auto bytes = decode_for_pruning(document, *form, budget);
        if (!bytes) return std::unexpected(RedactError(std::move(bytes.error())));
        // prune_properties takes a list of contents; a form is a list of one.
        std::vector<std::vector<cos::Bytes>> contents(1);
        contents[0].push_back(std::move(*bytes));
        bool changed = false;
        for (const std::string& name : xobject_names) {
          IdSet visited;
          const Draws answer = content_draws(document, contents[0], form_xobjects, name, 0, visited, budget);
          if (answer == Draws::Undecided) return std::unexpected(refusal(msg::kSharedFormsNotInspected));
          if (answer == Draws::No) {
            form_xobjects.remove(name);
            changed = true;
          }
        }
        if (changed) copy->set("XObject", cos::Object::dictionary(form_xobjects));
        auto pruned = prune_properties(document, *copy, property_names, contents, budget);
        if (!pruned) return std::unexpected(RedactError(std::move(pruned.error())));
        if (changed || *pruned) {
          // The dictionary is copied here and not moved, since `copy` is still needed for the work
          // list below.
          if (auto stored = store_changed(
                  document, *id,
                  [&](cos::Dictionary& dict) { dict.set("Resources", cos::Object::dictionary(*copy)); });
              !stored) {
            return std::unexpected(RedactError(std::move(stored.error())));
          }
        }
      }
      // The pruned copy goes on the list, so nested forms are reached only through XObjects that
      // remain. This happens for unchanged forms too, as candidates may lie deeper.
      work.push_back(std::move(*copy));
    }
  }
  return {};
}

// Takes the removed patterns only out of nodes whose /Resources no page uses, such as a root whose
// pages all have their own. Other holders are left alone here. The whole tree is walked before the
// first change, so giving up on a malformed tree leaves the document untouched.
Result<void> prune_tree_patterns(cos::Document& document, std::span<const cos::ObjectId> removed_patterns) {
  if (removed_patterns.empty()) return {};
  const auto pages_id = pages_root(document);
  if (!pages_id) return {};
  const IdSet removed(removed_patterns.begin(), removed_patterns.end());
  struct Item {
    cos::ObjectId node;
    // The node whose /Kids led here, none for the root. It must equal the node's own /Parent.
    std::optional<cos::ObjectId> from;
    std::optional<std::size_t> holder;
  };
  std::vector<cos::ObjectId> holders;
  // Runs parallel to `holders`: whether at least one page has that node as its nearest holder.
  std::vector<bool> used;
  std::vector<Item> work{{*pages_id, std::nullopt, std::nullopt}};
  IdSet seen;
  while (!work.empty()) {
    const Item item = work.back();
    work.pop_back();
    // A malformed tree: give up without changing anything.
    if (!seen.insert(item.node).second) return {};
    // Too large to tell which holders pages still use: refused, so that no
    // removed pattern stays reachable.
    if (seen.size() > kTreeNodes) return std::unexpected(refusal(msg::kPageTreeTooLarge));
    const auto object = document.get_object(item.node.number, item.node.generation);
    const cos::Dictionary* dict = detail::dict_of(*object);
    if (!dict) continue;
    const auto parent = dict->get_reference("Parent");
    // The root must have no /Parent, and every other node must name the node it was reached from.
    // Where the two directions disagree, inheritance by /Parent could differ from this walk, and a
    // holder could wrongly seem unused.
    if (item.from ? parent != item.from : dict->contains("Parent")) return {};
    std::optional<std::size_t> holder = item.holder;
    if (dict->contains("Resources")) {
      holders.push_back(item.node);
      used.push_back(false);
      holder = holders.size() - 1;
    }
    const cos::Object* type = dict->get("Type");
    if (!(type && type->is_name("Pages")) && (!dict->contains("Kids") || (type && type->is_name("Page")))) {
      // Marks only the nearest holder. With /Resources on both the root and the page, the page's
      // entry is used and the root's is not.
      if (holder) used[*holder] = true;
      continue;
    }
    const cos::Object* stored_kids = dict->get("Kids");
    if (!stored_kids) continue;
    const auto kids = document.resolve(*stored_kids);
    if (const cos::Array* items = kids->as_array()) {
      for (auto it = items->rbegin(); it != items->rend(); ++it) {
        if (auto id = it->as_reference()) work.push_back({*id, item.node, holder});
      }
    }
  }
  for (std::size_t h = 0; h < holders.size(); ++h) {
    if (used[h]) continue;
    const auto object = document.get_object(holders[h].number, holders[h].generation);
    const cos::Dictionary* dict = detail::dict_of(*object);
    if (!dict) continue;
    auto copy = resolved_resources(document, *dict);
    if (!copy) continue;
    cos::Dictionary patterns = dict_entry(document, *copy, "Pattern");
    const std::vector<std::string> names = names_referring(patterns, removed);
    // Only patterns stored as references to a removed object match. Without one the holder is not
    // rewritten.
    if (names.empty()) continue;
    for (const std::string& name : names) patterns.remove(name);
    if (patterns.empty()) {
      copy->remove("Pattern");
    } else {
      copy->set("Pattern", cos::Object::dictionary(std::move(patterns)));
    }
    if (auto stored = store_changed(
            document, holders[h],
            [&](cos::Dictionary& d) { d.set("Resources", cos::Object::dictionary(std::move(*copy))); });
        !stored) {
      return std::unexpected(RedactError(std::move(stored.error())));
    }
  }
  return {};
}

}  // namespace vexa::redact
