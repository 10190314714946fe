// Pattern inspection of the pages being redacted (their resources, their
// annotations' appearances and, on request, what the page tree lets them
// inherit) and of listed objects taken as pattern content.
#include <set>
#include <unordered_set>
#include <vector>

#include "pages/page_tree.hpp"
#include "redact/marks.hpp"
#include "redact/content/pattern_internal.hpp"
#include "redact/content/pattern_walk.hpp"
#include "redact/content/resource_internal.hpp"

namespace vexa::redact {
namespace detail {
namespace {

// The chain failure of a value, or the value.
std::expected<cos::Object, PatternProblem> chain_value(const cos::Document& document,
                                                       const cos::Object* value) {
  // Running out of loads is reported as OverBudget and a failed load as NotReadable. An absent key
  // comes back as Null rather than as a failure, so callers test is_null for absence.
  auto resolved = resolve_chain(document, value);
  if (!resolved) {
    return std::unexpected(resolved.error() == ChainError::TooLong ? PatternProblem::OverBudget
                                                                   : PatternProblem::NotReadable);
  }
  return std::move(*resolved);
}

}  // namespace

PatternVerdict plain_form_verdict(const cos::Document& document, const cos::Dictionary& xobject) {
  auto subtype = chain_value(document, xobject.get("Subtype"));
  if (!subtype) return subtype.error();
  // A missing /Subtype arrives as Null and is refused here too.
  if (!subtype->is_name("Form")) return PatternProblem::NotReadable;
  // In PDF these keys mark a form that stands for something besides its own content stream:
  // PostScript for /Subtype2, a page of another file for /Ref. Any value that is not null
  // therefore refuses the form.
  for (std::string_view key : {"Subtype2", "Ref"}) {
    auto value = chain_value(document, xobject.get(key));
    if (!value) return value.error();
    if (!value->is_null()) return PatternProblem::NotReadable;
  }
  return std::nullopt;
}

PatternVerdict property_text_verdict(const cos::Document& document, const cos::Dictionary& properties) {
  // The keys are tried in this order and the first failure or value decides. An unreadable
  // /ActualText is reported even when /Alt holds text.
  for (std::string_view key : {"ActualText", "Alt", "E"}) {
    auto value = chain_value(document, properties.get(key));
    if (!value) return value.error();
    if (!value->is_null()) return PatternProblem::CarriesContent;
  }
  return std::nullopt;
}

PatternVerdict visit_page_node(IdSet& seen, const cos::Document& document, const cos::Dictionary& node,
                               bool is_page, std::vector<cos::ObjectId>& work,
                               std::vector<cos::Dictionary>& parents, std::vector<cos::Object>& resources) {
  // The walk goes up as well as down, so an ancestor that no /Kids array lists still has its
  // resources collected.
  if (const cos::Object* parent = node.get("Parent")) {
    if (const cos::Dictionary* direct = parent->as_dictionary()) {
      if (parents.size() >= kParentStack) return PatternProblem::OverBudget;
      // A direct parent has no object id to queue or to record in `seen`, so the dictionary itself
      // is copied onto a stack of its own.
      parents.push_back(*direct);
    } else if (auto id = parent->as_reference()) {
      // The id is recorded when it is queued, not when it is visited. A kid whose /Parent names
      // the node it came from therefore adds no work, and cycles end.
      if (seen.insert(*id).second) work.push_back(*id);
    }
  }
  // Only inner nodes pass resources down. A page's own are walked by inspect_page_patterns, for
  // the pages it is given.
  if (!is_page) {
    if (const cos::Object* own = node.get("Resources")) {
      if (resources.size() >= kTreeResources) return PatternProblem::OverBudget;
      resources.push_back(*own);
    }
  }
  const cos::Object* type = node.get("Type");
  const cos::Object* kids = node.get("Kids");
  // A node is descended when its type is Pages, or when it has /Kids and its type is not Page. An
  // untyped node with /Kids is thus followed, while a node typed Page is not.
  if ((type && type->is_name("Pages")) || (kids && !(type && type->is_name("Page")))) {
    if (kids) {
      cos::Object loaded = *kids;
      if (auto id = kids->as_reference()) {
        auto object = document.load_object(id->number);
        // An unreadable /Kids could hide inner nodes with resources, so it refuses instead of
        // being passed over.
        if (!object) return PatternProblem::NotReadable;
        loaded = **object;
      }
      if (const cos::Array* items = loaded.as_array()) {
        for (const cos::Object& kid : *items) {
          if (auto id = kid.as_reference(); id && seen.insert(*id).second) work.push_back(*id);
        }
      }
    }
  }
  // Checked once per visit, after the parent and kids were added, so a single wide node can take
  // the set past the limit before it is noticed.
  if (seen.size() > kTreeIds) return PatternProblem::OverBudget;
  return std::nullopt;
}

}  // namespace detail

namespace {

// What the page tree lets pages inherit: every inner node's resources,
// each walked with a state of its own.
PatternVerdict page_tree_pass(const cos::Document& document, const pages::PageIndex& index,
                              PatternScope scope) {
  // Without a root, a catalog dictionary or a /Pages reference there is no tree to inherit from,
  // and the pass ends with no verdict.
  const auto root = document.root_id();
  if (!root) return std::nullopt;
  const auto catalog = document.get_object(root->number, root->generation);
  const cos::Dictionary* catalog_dict = detail::dict_of(*catalog);
  const auto pages_id = catalog_dict ? catalog_dict->get_reference("Pages") : std::nullopt;
  if (!pages_id) return std::nullopt;
  // Whether a node is a page is decided by the page index, not by the node's /Type.
  IdSet page_ids(index.sorted_ids.begin(), index.sorted_ids.end());
  // The tree's root is marked as seen at the start, so a /Parent leading back to it does not queue
  // it twice.
  IdSet seen{*pages_id};
  std::vector<cos::ObjectId> work{*pages_id};
  std::vector<cos::Dictionary> parents;
  std::vector<cos::Object> resources;
  // Queued ids go first and direct parents wait until none are left. Visiting a parent can queue
  // ids again, so both lists must be empty to finish.
  while (!work.empty() || !parents.empty()) {
    if (!work.empty()) {
      const cos::ObjectId id = work.back();
      work.pop_back();
      auto loaded = document.load_object(id.number);
      if (!loaded) return PatternProblem::NotReadable;
      const cos::Dictionary* node = detail::dict_of(**loaded);
      if (!node) continue;
      if (auto verdict = detail::visit_page_node(seen, document, *node, page_ids.contains(id), work, parents,
                                                 resources)) {
        return verdict;
      }
    } else {
      // Moved out before the visit, because visit_page_node can push onto `parents` and a
      // reference into the vector could then dangle.
      const cos::Dictionary node = std::move(parents.back());
      parents.pop_back();
      if (auto verdict = detail::visit_page_node(seen, document, node, false, work, parents, resources)) {
        return verdict;
      }
    }
  }
  for (const cos::Object& value : resources) {
    WalkState state;
    state.scope = scope;
    if (auto verdict = walk_resources(state, document, value, false, 0)) return verdict;
  }
  return std::nullopt;
}

}  // namespace

Result<void> inspect_page_patterns(const cos::Document& document, std::span<const std::size_t> pages,
                                   bool whole_tree, PatternScope scope) {
  if (pages.empty()) return {};
  const auto index = pages::page_index(document);
  if (whole_tree) {
    if (auto verdict = page_tree_pass(document, *index, scope)) {
      // A problem in the tree belongs to no single page, so it is reported under the first one
      // listed. Page numbers in errors count from 1.
      return std::unexpected(RedactError::unsafe_pattern(pages.front() + 1, *verdict));
    }
  }
  for (std::size_t page : pages) {
    // Indexes count from 0: with three pages, index 3 is refused and reported as page 4.
    if (page >= index->pages.size()) return std::unexpected(RedactError::unreadable_content(page + 1));
    const pages::PageEntry entry = pages::index_entry(document, *index, page);
    const auto refuse = [&](PatternProblem problem) {
      return std::unexpected(RedactError::unsafe_pattern(page + 1, problem));
    };
    // One state serves a page's resources and all its annotations, and the next page starts
    // afresh.
    WalkState state;
    state.scope = scope;
    if (const cos::Object* resources = entry.dictionary.get("Resources")) {
      if (auto verdict = walk_resources(state, document, *resources, false, 0)) return refuse(*verdict);
    }
    for (const cos::Object& annotation : annots_of(document, entry.dictionary)) {
      auto value = resolve_chain(document, &annotation);
      if (!value) {
        return refuse(value.error() == ChainError::TooLong ? PatternProblem::OverBudget
                                                           : PatternProblem::NotReadable);
      }
      const cos::Dictionary* dict = detail::dict_of(*value);
      // An annotation without a dictionary or without /AP has no appearance to walk, so it is
      // passed over, not refused.
      if (!dict) continue;
      const cos::Object* appearance = dict->get("AP");
      if (!appearance) continue;
      state.unfollowed = true;
      const PatternVerdict verdict = walk_value(state, document, *appearance, false, 0);
      // Cleared before the verdict is tested, so the flag is set only while an appearance is being
      // walked.
      state.unfollowed = false;
      if (verdict) return refuse(*verdict);
    }
  }
  return {};
}

Result<void> inspect_object_patterns(const cos::Document& document, std::span<const cos::ObjectId> objects,
                                     std::uint64_t page1) {
  if (objects.empty()) return {};
  auto reachable = document.reachable_objects();
  if (!reachable) return std::unexpected(RedactError(std::move(reachable.error())));
  WalkState state;
  std::unordered_set<std::uint32_t> handled;
  for (const cos::ObjectId& id : objects) {
    // Objects that cannot be reached from the document are ignored. Duplicates are told by number
    // alone, so two ids that differ only in generation are walked once.
    if (!reachable->contains(id.number) || !handled.insert(id.number).second) continue;
    if (auto verdict = walk_value(state, document, cos::Object::reference(id), true, 0)) {
      return std::unexpected(RedactError::unsafe_pattern(page1, *verdict));
    }
  }
  return {};
}

Result<void> inspect_marked_patterns(const cos::Document& document, std::span<const cos::Object> patterns,
                                     std::uint64_t page1) {
  std::vector<cos::ObjectId> ids;
  WalkState state;
  for (const cos::Object& value : patterns) {
    if (auto id = value.as_reference()) {
      // References are collected and handed over together, so the reachability and duplicate rules
      // of inspect_object_patterns apply to them. Direct values have no number to check and are
      // walked at once, which means their problems are reported before those of any reference,
      // whatever the order of the list.
      ids.push_back(*id);
    } else if (auto verdict = walk_value(state, document, value, true, 0)) {
      return std::unexpected(RedactError::unsafe_pattern(page1, *verdict));
    }
  }
  return inspect_object_patterns(document, ids, page1);
}

}  // namespace vexa::redact
