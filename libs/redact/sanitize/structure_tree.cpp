// Bringing the structure tree in line with rewritten content: elements that
// referred to changed or emptied marked content lose those kids and their
// descriptions (Alt, ActualText, T, E), as do their ancestors; elements
// that referred to removed objects lose those object references.
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string_view>

#include "redact/sanitize/structure_internal.hpp"

namespace vexa::redact::structure {

namespace {

// The test in has_description and the removal in remove_descriptions both run over this list, so a
// key added here is at once looked for and removed.
constexpr std::array<std::string_view, 4> kDescriptions = {"Alt", "ActualText", "T", "E"};

// A stream counts through its dictionary. The pointer leads into `value`, so the caller keeps the
// object or its holder alive for as long as it uses the result.
const cos::Dictionary* dictionary_of(const cos::Object& value) {
  if (const cos::Dictionary* d = value.as_dictionary()) return d;
  if (const cos::Stream* s = value.as_stream()) return &s->dict;
  return nullptr;
}

cos::Dictionary* dictionary_of(cos::Object& value) {
  if (cos::Dictionary* d = value.as_dictionary()) return d;
  if (cos::Stream* s = value.as_stream()) return &s->dict;
  return nullptr;
}

// The presence of /S alone decides, not /Type. An MCR that happens to carry /S therefore passes as
// an element too, which is the case marked_content_page reports as `walked_too`.
bool is_element(const cos::Dictionary& dict) { return dict.contains("S"); }

bool has_description(const cos::Dictionary& dict) {
  return std::ranges::any_of(kDescriptions, [&](std::string_view key) { return dict.contains(key); });
}

void remove_descriptions(cos::Dictionary& dict) {
  for (std::string_view key : kDescriptions) dict.remove(key);
}

bool is_type(const cos::Dictionary& dict, std::string_view type) {
  const cos::Object* value = dict.get("Type");
  return value != nullptr && value->is_name(type);
}

std::optional<cos::ObjectId> reference_at(const cos::Dictionary& dict, std::string_view key) {
  return dict.get_reference(key);
}

// `page` is the page found for the element above, handed down as a default. `link` names the
// nearest indirect element above and tells whether a description written in place lies between the
// two.
struct TreeWalkItem {
  cos::Object value;
  std::optional<cos::ObjectId> page;
  ParentLink link;
};

// The kids of an element, and whether its /K resolved to an array.
struct Kids {
  std::vector<cos::Object> items;
  bool array = false;
};

// A single kid is returned as it stands in /K, so a reference stays a reference, while an array is
// copied out even when /K refers to it indirectly. With /K 5 the result is {5} and false; with /K
// pointing at an array [0 1] it is {0, 1} and true. Without /K it is empty and false.
Kids element_kids(const cos::Document& document, const cos::Dictionary& element) {
  const cos::Object* k = element.get("K");
  if (k == nullptr) return {};
  const cos::ObjectPtr resolved = document.resolve(*k);
  if (const cos::Array* items = resolved->as_array()) return {*items, true};
  return {{*k}, false};
}

// Writes the remaining kids back as /K: a direct array when /K was one,
// else the single kid, or no /K when none remains.
void write_kids(cos::Dictionary& element, std::vector<cos::Object> kids, bool array) {
  // An array that lost its last kid is written back as an empty array, so the key stays.
  if (array) {
    element.set("K", cos::Object::array(std::move(kids)));
  } else if (!kids.empty()) {
    element.set("K", std::move(kids.front()));
  } else {
    element.remove("K");
  }
}

// The stack walk shared by both clean-ups: `on_element` handles every
// structure element met, written in place (id none) or indirect, and
// pushes what it wants walked below it.
class TreeWalk {
 public:
  using Handler = std::function<Result<void>(const cos::Dictionary& element, std::optional<cos::ObjectId> id,
                                             const TreeWalkItem& item)>;

  // `reads` belongs to the caller and must outlive the walk; visit adds one for each indirect
  // object it loads.
  TreeWalk(const cos::Document& document, std::uint64_t& reads) : document_(document), reads_(reads) {}

  void push(cos::Object value, std::optional<cos::ObjectId> page, ParentLink link) {
    stack_.push_back({std::move(value), page, link});
  }
  // Pushes the values so that they are taken in their order.
  void push_all(std::span<const cos::Object> values, std::optional<cos::ObjectId> page,
                const ParentLink& link) {
    // The stack gives back the last value first, so the values go on in reverse: A, B, C are
    // pushed as C, B, A. What A's handler pushes lands above B, so all of A's subtree is walked
    // before B.
    for (auto it = values.rbegin(); it != values.rend(); ++it) push(*it, page, link);
  }

  const ParentLinks& links() const { return links_; }
  // Leaves the walk's own map moved from, so it is taken after run has ended.
  ParentLinks take_links() { return std::move(links_); }

  // Walks from the structure tree root; false when the document has none.
  Result<bool> run(const Handler& on_element) {
    const cos::Dictionary* root = nullptr;
    // These two holders keep the loaded objects alive while `catalog` and `root` point into them.
    cos::ObjectPtr catalog_holder;
    cos::ObjectPtr root_holder;
    const cos::Object* root_ref = document_.trailer.get("Root");
    if (root_ref == nullptr || !root_ref->as_reference()) return false;
    const cos::ObjectId catalog_id = *root_ref->as_reference();
    catalog_holder = document_.get_object(catalog_id.number, catalog_id.generation);
    const cos::Dictionary* catalog = dictionary_of(*catalog_holder);
    if (catalog == nullptr) return false;
    const cos::Object* tree = catalog->get("StructTreeRoot");
    if (tree == nullptr) return false;
    root_holder = document_.resolve(*tree);
    root = dictionary_of(*root_holder);
    if (root == nullptr) return false;

    // Pushed in this order, /K is popped first, then ParentTree, then IDTree. An indirect element
    // is handled on its first arrival only, so coming down through /K first gives it the page
    // inherited from its parents; arriving through the lookup trees first would leave it without
    // that page.
    for (std::string_view key : {"IDTree", "ParentTree", "K"}) {
      if (const cos::Object* value = root->get(key)) push(*value, std::nullopt, {});
    }
    while (!stack_.empty()) {
      // The item is moved out before visit, because the handler pushes onto the same vector and a
      // reallocation would leave a reference into it dangling.
      TreeWalkItem item = std::move(stack_.back());
      stack_.pop_back();
      if (auto result = visit(item, on_element); !result) return std::unexpected(std::move(result.error()));
    }
    return true;
  }

 private:
  // A dictionary that is not an element is treated as a number or name tree node. The keys and
  // numbers that stand beside the references in these arrays are dropped later by visit, and a
  // dictionary with none of the three entries, such as a plain MCR, ends the descent.
  void push_tree_children(const cos::Dictionary& node, const TreeWalkItem& item) {
    // Taken in this order: Nums, Names, Kids.
    for (std::string_view key : {"Kids", "Names", "Nums"}) {
      if (const cos::Object* value = node.get(key)) push(*value, item.page, item.link);
    }
  }

  Result<void> visit(const TreeWalkItem& item, const Handler& on_element) {
    if (const cos::Array* items = item.value.as_array()) {
      push_all(*items, item.page, item.link);
      return {};
    }
    if (const cos::Dictionary* dict = item.value.as_dictionary()) {
      if (is_element(*dict)) return on_element(*dict, std::nullopt, item);
      push_tree_children(*dict, item);
      return {};
    }
    const std::optional<cos::ObjectId> id = item.value.as_reference();
    // Plain values such as integer kids end here; the handler has already seen them as part of
    // their element's kids.
    if (!id) return {};
    // The link is recorded before the check for a repeat. If element 9 hangs below both 4 and 7,
    // the second arrival stops at the next line but has still left the link to 7, so
    // strip_ancestor_text can climb to both parents.
    push_link(links_, *id, item.link);
    // Ends cycles through references and keeps the handler to one call per indirect element.
    if (!visited_.insert(*id).second) return {};
    if (visited_.size() > kMaxTreeObjects) return std::unexpected(RedactError::tags_not_cleanable());
    ++reads_;
    const cos::ObjectPtr object = document_.get_object(id->number, id->generation);
    if (const cos::Array* items = object->as_array()) {
      push_all(*items, item.page, item.link);
      return {};
    }
    const cos::Dictionary* dict = dictionary_of(*object);
    if (dict == nullptr) return {};
    if (is_element(*dict)) return on_element(*dict, id, item);
    push_tree_children(*dict, item);
    return {};
  }

  const cos::Document& document_;
  // The caller's counter, not a copy, so the count also stands after a refused walk.
  std::uint64_t& reads_;
  std::vector<TreeWalkItem> stack_;
  IdSet visited_;
  // Keyed by the child: every recorded way by which an indirect object was reached.
  ParentLinks links_;
};

// The link under an element written in place: the enclosing indirect
// element stays the parent, and its descriptions mark the way.
ParentLink in_place_link(const ParentLink& link, const cos::Dictionary& element) {
  // Once set, the flag stays set through further elements written in place. Take indirect element
  // 4, below it an in-place element with Alt, below that an in-place one without, and then
  // indirect 9: the link of 9 is {4, true}, and a climb from 9 is refused.
  return {link.parent, link.alt_in_place || has_description(element)};
}

// What one clean_tree call cleans.
struct Target {
  cos::ObjectId page;
  const CleanedStream* stream;
  bool form() const { return std::holds_alternative<FormXObject>(*stream); }
  // std::get throws for another alternative, so form() is asked first.
  const FormXObject& forms() const { return std::get<FormXObject>(*stream); }
};

// Gives the MCID when the kid names marked content of exactly this target, else nothing. An MCR's
// own /Pg overrides the page passed in; its /Stm must name the old form when a form is cleaned and
// be absent when page content is. A bare integer cannot name a form: kid 7 on the target's page
// gives 7 for page content and nothing for a form.
std::optional<std::int64_t> kid_mcid(const cos::Document& document, const cos::Object& kid,
                                     std::optional<cos::ObjectId> page, const Target& target) {
  const cos::ObjectPtr resolved = document.resolve(kid);
  if (const cos::Dictionary* dict = dictionary_of(*resolved)) {
    if (!is_type(*dict, "MCR")) return std::nullopt;
    if (auto own = reference_at(*dict, "Pg")) page = own;
    if (!page || *page != target.page) return std::nullopt;
    const std::optional<cos::ObjectId> stm = reference_at(*dict, "Stm");
    const bool belongs = target.form() ? stm == target.forms().old_form : !stm.has_value();
    if (!belongs) return std::nullopt;
    return dict->get_integer("MCID");
  }
  if (auto mcid = resolved->as_integer()) {
    if (page && *page == target.page && !target.form()) return mcid;
  }
  return std::nullopt;
}

// The kid may be the OBJR itself or a reference to it, as both are resolved first. What counts is
// the object that /Obj refers to, not the id of the OBJR.
bool is_removed_objr(const cos::Document& document, const cos::Object& kid, const IdSet& removed) {
  const cos::ObjectPtr resolved = document.resolve(kid);
  const cos::Dictionary* dict = dictionary_of(*resolved);
  if (dict == nullptr || !is_type(*dict, "OBJR")) return false;
  const std::optional<cos::ObjectId> object = reference_at(*dict, "Obj");
  return object && removed.contains(*object);
}

// Points an MCR's /Stm (and an /StmOwn naming the old form) at the new form.
void retarget_mcr(cos::Dictionary& mcr, const FormXObject& form) {
  mcr.set("Stm", cos::Object::reference(form.new_form));
  // An /StmOwn that names something else than the old form is left as it is.
  if (reference_at(mcr, "StmOwn") == form.old_form) mcr.set("StmOwn", cos::Object::reference(form.new_form));
}

// The element stored as `id` as the caller's copy; NotDictionary otherwise.
Result<cos::Object> element_copy(const cos::Document& document, cos::ObjectId id) {
  // Rewrites work on this copy and go back through store, so the loaded object is not edited under
  // others who hold it. MCRs stored as objects of their own take the same way.
  cos::Object copy = *document.get_object(id.number, id.generation);
  if (dictionary_of(copy) == nullptr) return std::unexpected(RedactError(cos::Error::not_dictionary(id)));
  return copy;
}

// Wraps the document layer's error in a RedactError, which lets callers pass it straight on.
Result<void> store(cos::Document& document, cos::ObjectId id, cos::Object value) {
  if (auto stored = replace_object(document, id, std::move(value)); !stored) {
    return std::unexpected(RedactError(std::move(stored.error())));
  }
  return {};
}

// Whether the element as stored now differs from `before`.
bool element_differs(const cos::Document& document, cos::ObjectId id, const cos::Dictionary& before) {
  const cos::ObjectPtr now = document.get_object(id.number, id.generation);
  const cos::Dictionary* after = dictionary_of(*now);
  if (after == nullptr || after->size() != before.size()) return true;
  // Entries are compared position by position, so equal entries in another order count as a
  // difference.
  for (std::size_t i = 0; i < before.size(); ++i) {
    const auto& a = before.entries()[i];
    const auto& b = after->entries()[i];
    if (a.key != b.key || !cos::Object::equals(a.value, b.value)) return true;
  }
  return false;
}

// `dictionary` is the element as it was when recorded; it supplies the kids to filter and the
// state that element_differs compares with. It is a copy because the walk lends the element to its
// handler just for the call.
struct AffectedElement {
  cos::Dictionary dictionary;
  cos::ObjectId id;
  std::optional<cos::ObjectId> page;
  bool changed = false;
};

// The element's own /Pg wins, then the page handed down by the walk. The climb through /P comes
// last, as it may load further objects and may end in a refusal.
Result<std::optional<cos::ObjectId>> element_page(const cos::Document& document,
                                                  const cos::Dictionary& element, const TreeWalkItem& item,
                                                  PageCache& pages) {
  if (auto own = reference_at(element, "Pg")) return own;
  if (item.page) return item.page;
  return find_page(document, element, pages);
}

// The record of an indirect element that one stream's clean-up rewrites:
// one whose kid names changed marked content, or, for a form, any of the
// form's marked content on the page.
std::optional<AffectedElement> affected_element(const cos::Document& document, const cos::Dictionary& element,
                                                cos::ObjectId id, std::optional<cos::ObjectId> page,
                                                const Kids& kids, const Target& target,
                                                const McidSet& changed) {
  bool is_changed = false;
  bool has_mcid = false;
  for (const cos::Object& kid : kids.items) {
    const std::optional<std::int64_t> mcid = kid_mcid(document, kid, page, target);
    has_mcid = has_mcid || mcid.has_value();
    is_changed = is_changed || (mcid && changed.contains(*mcid));
  }
  // For page content a kid in `changed` is needed. For a form one MCID of that form is enough,
  // since its MCRs must be pointed at the new form. With form kids 0 and 2 and `changed` {5}, the
  // element is recorded with `changed` false: it is rewritten but keeps its descriptions.
  if (!is_changed && !(target.form() && has_mcid)) return std::nullopt;
  return AffectedElement{element, id, page, is_changed};
}

// The page whose marked content a kid may name, for any stream: that of an
// integer kid or of an MCR (its own /Pg first); none for other kids.
// `walked_too` is set for an MCR that the tree walk would also take as an
// element or a tree node with children.
std::optional<cos::ObjectId> marked_content_page(const cos::Document& document, const cos::Object& kid,
                                                 std::optional<cos::ObjectId> page, bool& walked_too) {
  // Wider than kid_mcid on purpose of the index: /Stm and the MCID are not looked at, so one
  // listing serves page content and forms alike, and kid_mcid settles the match per stream.
  const cos::ObjectPtr resolved = document.resolve(kid);
  if (const cos::Dictionary* dict = dictionary_of(*resolved)) {
    if (!is_type(*dict, "MCR")) return std::nullopt;
    // Set for MCRs alone; for other kids the caller's value is left, so the caller starts it at
    // false.
    walked_too =
        is_element(*dict) || dict->contains("Nums") || dict->contains("Names") || dict->contains("Kids");
    if (auto own = reference_at(*dict, "Pg")) return own;
    return page;
  }
  if (resolved->as_integer()) return page;
  return std::nullopt;
}

}  // namespace

void push_link(ParentLinks& links, cos::ObjectId id, const ParentLink& link) {
  // Items directly below the root carry an empty link, which would give a climb nothing to follow.
  // A link without a parent but with the flag is kept, because it must still cause a refusal.
  if (!link.parent && !link.alt_in_place) return;
  links[id].push_back(link);
}

Result<std::optional<cos::ObjectId>> find_page(const cos::Document& document, const cos::Dictionary& element,
                                               PageCache& cache) {
  // The climb starts at the parent, as element_page has already looked at the element's own /Pg.
  std::optional<cos::ObjectId> current = reference_at(element, "P");
  if (!current) return std::optional<cos::ObjectId>{};
  std::vector<cos::ObjectId> chain;
  std::optional<cos::ObjectId> page;
  while (current) {
    // A cached entry may hold no page; that too is an answer and ends the climb.
    if (auto cached = cache.find(*current); cached != cache.end()) {
      page = cached->second;
      break;
    }
    // Stops a /P loop as well as an overlong chain. The linear search stays short because the
    // chain's length is capped.
    if (chain.size() >= kMaxParentChain || std::ranges::find(chain, *current) != chain.end()) {
      return std::unexpected(RedactError::tags_not_cleanable());
    }
    chain.push_back(*current);
    const cos::ObjectPtr object = document.get_object(current->number, current->generation);
    const cos::Dictionary* dict = dictionary_of(*object);
    if (dict == nullptr) break;
    if (auto own = reference_at(*dict, "Pg")) {
      page = own;
      break;
    }
    current = reference_at(*dict, "P");
  }
  // Every ancestor passed gets the result. If the climb went 8, then 5, and 5 has /Pg 3, both 8
  // and 5 now map to 3, and a sibling under 8 is answered without loading anything.
  for (cos::ObjectId id : chain) cache[id] = page;
  return page;
}

// Climbs from `start` and answers how many ancestors lost a description. The start elements count
// as visited from the outset, so they are neither stripped nor counted here; the callers do that
// themselves. Both /P and the walk's links are followed, since the two can name different parents.
// Ancestors stored before a refusal stay stored.
Result<std::uint64_t> strip_ancestor_text(cos::Document& document, std::span<const cos::ObjectId> start,
                                          const ParentLinks& links) {
  std::vector<cos::ObjectId> stack(start.begin(), start.end());
  IdSet visited(start.begin(), start.end());
  std::uint64_t count = 0;
  while (!stack.empty()) {
    const cos::ObjectId id = stack.back();
    stack.pop_back();
    std::vector<cos::ObjectId> candidates;
    {
      const cos::ObjectPtr object = document.get_object(id.number, id.generation);
      if (const cos::Dictionary* dict = dictionary_of(*object)) {
        if (auto parent = reference_at(*dict, "P")) candidates.push_back(*parent);
      }
    }
    if (auto found = links.find(id); found != links.end()) {
      for (const ParentLink& link : found->second) {
        // The description sits in an element without an id of its own, while this climb rewrites
        // elements by their id, so it gives up instead of leaving the text in place.
        if (link.alt_in_place) return std::unexpected(RedactError::tags_not_cleanable());
        if (link.parent) candidates.push_back(*link.parent);
      }
    }
    for (cos::ObjectId candidate : candidates) {
      if (!visited.insert(candidate).second) continue;
      if (visited.size() > kMaxTreeObjects) return std::unexpected(RedactError::tags_not_cleanable());
      const cos::ObjectPtr object = document.get_object(candidate.number, candidate.generation);
      const cos::Dictionary* dict = dictionary_of(*object);
      // The structure tree root has no /S, so the climb normally ends there.
      if (dict == nullptr || !is_element(*dict)) continue;
      // An ancestor without descriptions is not stored again, but it is still pushed below, as
      // those above it may have some.
      if (has_description(*dict)) {
        auto copy = element_copy(document, candidate);
        if (!copy) return std::unexpected(std::move(copy.error()));
        remove_descriptions(*dictionary_of(*copy));
        if (auto stored = store(document, candidate, std::move(*copy)); !stored) {
          return std::unexpected(std::move(stored.error()));
        }
        ++count;
      }
      stack.push_back(candidate);
    }
  }
  return count;
}

namespace {

// The elements one stream's clean-up rewrites, found by walking the whole
// tree as it is now; the walk's links are left in `walk`.
Result<std::vector<AffectedElement>> walk_affected(const cos::Document& document, TreeWalk& walk,
                                                   const Target& target, const McidSet& changed,
                                                   const McidSet& emptied, bool& tree) {
  PageCache pages;
  std::vector<AffectedElement> affected;
  // Used for elements written in place, where an emptied MCID matters as much as a changed one.
  auto in_sets = [&](std::int64_t mcid) { return changed.contains(mcid) || emptied.contains(mcid); };

  auto walked = walk.run([&](const cos::Dictionary& element, std::optional<cos::ObjectId> id,
                             const TreeWalkItem& item) -> Result<void> {
    auto found = element_page(document, element, item, pages);
    if (!found) return std::unexpected(std::move(found.error()));
    const std::optional<cos::ObjectId> element_page_id = *found;
    const Kids kids = element_kids(document, element);
    // An element written in place has no id to store it under, so cleaning one of its kids is
    // refused. For a form each matching kid leads to that, as its /Stm would have to change.
    if (!id) {
      for (const cos::Object& kid : kids.items) {
        const std::optional<std::int64_t> mcid = kid_mcid(document, kid, element_page_id, target);
        if (mcid && (target.form() || in_sets(*mcid)))
          return std::unexpected(RedactError::tags_not_cleanable());
      }
      walk.push_all(kids.items, element_page_id, in_place_link(item.link, element));
      return {};
    }
    if (auto recorded = affected_element(document, element, *id, element_page_id, kids, target, changed))
      affected.push_back(std::move(*recorded));
    // The flag starts afresh at an indirect element: its own descriptions can be removed through
    // its id, so they do not block a climb.
    walk.push_all(kids.items, element_page_id, ParentLink{*id, false});
    return {};
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  // Tells a document without a structure tree from one in which nothing is affected.
  tree = *walked;
  return affected;
}

// Rewrites the affected elements of one stream in their order, then strips
// the descriptions of the changed ones' ancestors; answers the count.
Result<std::uint64_t> rewrite_affected(cos::Document& document, const Target& target,
                                       std::span<const AffectedElement> affected, const McidSet& emptied,
                                       const ParentLinks& links) {
  std::uint64_t count = 0;
  std::vector<cos::ObjectId> changed_ids;
  for (const AffectedElement& element : affected) {
    Kids kids = element_kids(document, element.dictionary);
    std::vector<cos::Object> kept;
    kept.reserve(kids.items.size());
    for (cos::Object& kid : kids.items) {
      const std::optional<std::int64_t> mcid = kid_mcid(document, kid, element.page, target);
      // Dropped before the form step, so an MCR that goes away is not repointed first. For page
      // kids [0 1 2] with `changed` {1, 2} and `emptied` {2}, the element keeps [0 1] and loses
      // its descriptions.
      if (mcid && emptied.contains(*mcid)) continue;
      if (target.form() && mcid) {
        if (cos::Dictionary* direct = kid.as_dictionary()) {
          retarget_mcr(*direct, target.forms());
        } else if (auto kid_id = kid.as_reference()) {
          // An MCR stored as its own object is rewritten under its id while the kid stays a
          // reference. If a second element shares it and the form's id has changed, kid_mcid no
          // longer matches there and the kid is kept as it is.
          auto copy = element_copy(document, *kid_id);
          if (!copy) return std::unexpected(std::move(copy.error()));
          retarget_mcr(*dictionary_of(*copy), target.forms());
          if (auto stored = store(document, *kid_id, std::move(*copy)); !stored) {
            return std::unexpected(std::move(stored.error()));
          }
        }
      }
      kept.push_back(std::move(kid));
    }
    auto copy = element_copy(document, element.id);
    if (!copy) return std::unexpected(std::move(copy.error()));
    cos::Dictionary& dict = *dictionary_of(*copy);
    if (element.changed) remove_descriptions(dict);
    write_kids(dict, std::move(kept), kids.array);
    if (auto stored = store(document, element.id, std::move(*copy)); !stored) {
      return std::unexpected(std::move(stored.error()));
    }
    if (element.changed) {
      // An element that had no description and lost no kid comes out equal and is not counted, yet
      // it still joins `changed_ids`, because its ancestors' descriptions may cover the changed
      // content.
      if (element_differs(document, element.id, element.dictionary)) ++count;
      changed_ids.push_back(element.id);
    }
  }
  // Run once with all changed elements as the start, so one that is also the ancestor of another
  // is not counted twice.
  auto ancestors = strip_ancestor_text(document, changed_ids, links);
  if (!ancestors) return std::unexpected(std::move(ancestors.error()));
  return count + *ancestors;
}

// An element that may refer to marked content of some page: where it was
// met, with the page it was found to have. The kids of an element written
// in place are kept as the walk met them: nothing rewrites such an element
// (its marked content being cleaned is a refusal).
struct IndexedElement {
  // None for an element written in place. For an indirect one `in_place_kids` stays empty, as
  // clean reads its kids from the document again.
  std::optional<cos::ObjectId> id;
  std::optional<cos::ObjectId> page;
  std::vector<cos::Object> in_place_kids;
};

// clean_tree with a walk of the whole tree, adding the objects it read to
// `reads`.
Result<std::uint64_t> clean_by_walk(cos::Document& document, const Target& target, const McidSet& changed,
                                    const McidSet& emptied, std::uint64_t& reads) {
  // Must live until the rewrite is done, which borrows the links from it.
  TreeWalk walk(document, reads);
  bool tree = false;
  auto affected = walk_affected(document, walk, target, changed, emptied, tree);
  if (!affected) return std::unexpected(std::move(affected.error()));
  if (!tree) return 0;
  return rewrite_affected(document, target, *affected, emptied, walk.links());
}

}  // namespace

Result<std::uint64_t> clean_tree(cos::Document& document, cos::ObjectId page, const CleanedStream& stream,
                                 const McidSet& changed, const McidSet& emptied) {
  const Target target{page, &stream};
  // A form goes on even with nothing changed, since its MCRs still have to name the new form.
  if (changed.empty() && !target.form()) return 0;
  std::uint64_t reads = 0;
  return clean_by_walk(document, target, changed, emptied, reads);
}

struct TreeCleaner::Index {
  // The walk's refusal, which every stream that needs the tree is given.
  std::optional<RedactError> refusal;
  bool tree = false;
  // A marked-content reference that the walk also takes as an element or a
  // tree node: dropping it would change the walk, so each stream walks the
  // whole tree instead.
  bool walk_each_stream = false;
  // In walk order, the elements that have a kid naming marked content.
  std::vector<IndexedElement> elements;
  // Per page, the positions in `elements` (ascending) of those with a kid
  // that names marked content of that page.
  std::unordered_map<cos::ObjectId, std::vector<std::size_t>, cos::ObjectIdHash> by_page;
  // Made once for all streams. The rewrites drop integer and MCR kids, not elements, so the links
  // between elements still hold for the next stream.
  ParentLinks links;
};

// These members are defined after Index because the unique_ptr needs the complete type to destroy
// it.
TreeCleaner::TreeCleaner() = default;
TreeCleaner::~TreeCleaner() = default;
TreeCleaner::TreeCleaner(TreeCleaner&&) noexcept = default;
TreeCleaner& TreeCleaner::operator=(TreeCleaner&&) noexcept = default;

void TreeCleaner::build(const cos::Document& document) {
  // Set before the walk, so that a refusal is remembered in it and later calls to clean do not
  // walk again.
  index_ = std::make_unique<Index>();
  Index& index = *index_;
  TreeWalk walk(document, reads_);
  PageCache pages;
  auto walked = walk.run([&](const cos::Dictionary& element, std::optional<cos::ObjectId> id,
                             const TreeWalkItem& item) -> Result<void> {
    auto found = element_page(document, element, item, pages);
    if (!found) return std::unexpected(std::move(found.error()));
    const std::optional<cos::ObjectId> page = *found;
    Kids kids = element_kids(document, element);
    // The place this element will have if it is listed; nothing else is appended before the
    // handler ends.
    const std::size_t position = index.elements.size();
    bool listed = false;
    for (const cos::Object& kid : kids.items) {
      ++reads_;
      bool walked_too = false;
      const std::optional<cos::ObjectId> kid_page = marked_content_page(document, kid, page, walked_too);
      index.walk_each_stream = index.walk_each_stream || walked_too;
      if (!kid_page) continue;
      std::vector<std::size_t>& listing = index.by_page[*kid_page];
      // Positions only grow, so looking at the last entry is enough to avoid repeats: an element
      // at position 4 with three kids on one page is listed there once.
      if (listing.empty() || listing.back() != position) listing.push_back(position);
      listed = true;
    }
    const ParentLink below = id ? ParentLink{*id, false} : in_place_link(item.link, element);
    // The kids are pushed before the next statement, which may move them into the index.
    walk.push_all(kids.items, page, below);
    if (listed) index.elements.push_back({id, page, id ? std::vector<cos::Object>{} : std::move(kids.items)});
    return {};
  });
  if (!walked) {
    index.refusal = std::move(walked.error());
    return;
  }
  index.tree = *walked;
  index.links = walk.take_links();
}

Result<std::uint64_t> TreeCleaner::clean(cos::Document& document, cos::ObjectId page,
                                         const CleanedStream& stream, const McidSet& changed,
                                         const McidSet& emptied) {
  const Target target{page, &stream};
  if (changed.empty() && !target.form()) return 0;
  // Built by the first stream that needs the tree; streams that return above cost no walk.
  if (!index_) build(document);
  const Index& index = *index_;
  if (index.refusal) return std::unexpected(*index.refusal);
  if (!index.tree) return 0;
  if (index.walk_each_stream) return clean_by_walk(document, target, changed, emptied, reads_);

  const auto listing = index.by_page.find(page);
  if (listing == index.by_page.end()) return 0;
  std::vector<AffectedElement> affected;
  // Ascending positions keep the walk's order, so the elements are rewritten in the same order as
  // after a full walk.
  for (const std::size_t position : listing->second) {
    const IndexedElement& entry = index.elements[position];
    if (!entry.id) {
      reads_ += entry.in_place_kids.size();
      for (const cos::Object& kid : entry.in_place_kids) {
        const std::optional<std::int64_t> mcid = kid_mcid(document, kid, entry.page, target);
        if (mcid && (target.form() || changed.contains(*mcid) || emptied.contains(*mcid)))
          return std::unexpected(RedactError::tags_not_cleanable());
      }
      continue;
    }
    ++reads_;
    // Loaded anew, since the cleaning of an earlier stream may have dropped or repointed kids of
    // this element. Just the page is taken from the index.
    const cos::ObjectPtr object = document.get_object(entry.id->number, entry.id->generation);
    const cos::Dictionary* element = dictionary_of(*object);
    if (element == nullptr || !is_element(*element)) continue;
    const Kids kids = element_kids(document, *element);
    reads_ += kids.items.size();
    if (auto recorded = affected_element(document, *element, *entry.id, entry.page, kids, target, changed))
      affected.push_back(std::move(*recorded));
  }
  return rewrite_affected(document, target, affected, emptied, index.links);
}

Result<std::uint64_t> clean_parent_tree(cos::Document& document, const IdSet& removed) {
  if (removed.empty()) return 0;
  std::uint64_t reads = 0;
  TreeWalk walk(document, reads);
  std::vector<cos::ObjectId> recorded;
  IdSet recorded_set;
  auto walked = walk.run([&](const cos::Dictionary& element, std::optional<cos::ObjectId> id,
                             const TreeWalkItem& item) -> Result<void> {
    const Kids kids = element_kids(document, element);
    const bool refers = std::ranges::any_of(
        kids.items, [&](const cos::Object& kid) { return is_removed_objr(document, kid, removed); });
    if (!id) {
      if (refers) return std::unexpected(RedactError::tags_not_cleanable());
      // No page is handed down, because matching an OBJR does not depend on one.
      walk.push_all(kids.items, std::nullopt, in_place_link(item.link, element));
      return {};
    }
    if (refers && recorded_set.insert(*id).second) recorded.push_back(*id);
    walk.push_all(kids.items, std::nullopt, ParentLink{*id, false});
    return {};
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  if (!*walked) return 0;

  std::uint64_t dropped = 0;
  for (cos::ObjectId id : recorded) {
    const cos::ObjectPtr object = document.get_object(id.number, id.generation);
    const cos::Dictionary* dict = dictionary_of(*object);
    if (dict == nullptr) continue;
    Kids kids = element_kids(document, *dict);
    std::vector<cos::Object> kept;
    for (cos::Object& kid : kids.items) {
      // With `removed` holding 12 and kids [4, OBJR of 12, OBJR of 15], the kids 4 and OBJR of 15
      // stay and `dropped` grows by one.
      if (is_removed_objr(document, kid, removed)) {
        ++dropped;
      } else {
        kept.push_back(std::move(kid));
      }
    }
    auto copy = element_copy(document, id);
    if (!copy) return std::unexpected(std::move(copy.error()));
    cos::Dictionary& element = *dictionary_of(*copy);
    write_kids(element, std::move(kept), kids.array);
    remove_descriptions(element);
    if (auto stored = store(document, id, std::move(*copy)); !stored) {
      return std::unexpected(std::move(stored.error()));
    }
  }
  auto ancestors = strip_ancestor_text(document, recorded, walk.links());
  if (!ancestors) return std::unexpected(std::move(ancestors.error()));
  // Counts dropped references, not rewritten elements; the ancestors' count is used for its error
  // alone.
  return dropped;
}

}  // namespace vexa::redact::structure
