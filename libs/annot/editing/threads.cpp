/*
 * Collects a comment thread in two passes. The first pass turns the page's entries into a map from
 * a target id to the ids that point at it, and the second walks that map from the root with a
 * stack, adding pop-ups as it meets them. The resulting set of ids is what thread_members later
 * tests entries against. The link helpers keep no state and look at one entry or destination at a
 * time.
 */
#include "annot/editing/threads.hpp"

#include <algorithm>
#include <unordered_map>

#include "annot/pages.hpp"

namespace vexa::annot {
namespace {

bool is_member_reference(const cos::Dictionary& dict, std::string_view key, const Thread& thread) {
  const std::optional<cos::ObjectId> id = dict.get_reference(key);
  return id && thread.contains(*id);
}

}  // namespace

Thread comment_links(const cos::Document& document, std::span<const cos::Object> annots, cos::ObjectId root) {
  // Who points at whom on this page: target id -> the entries whose /IRT or
  // /Parent names it, in /Annots order.
  std::unordered_map<cos::ObjectId, std::vector<cos::ObjectId>, cos::ObjectIdHash> pointed_at;
  for (const cos::Object& entry : annots) {
    const cos::ObjectPtr resolved = document.resolve(entry);
    const cos::Dictionary* dict = resolved ? dictionary_of(*resolved) : nullptr;
    if (!dict) continue;
    // A direct dictionary has no id of its own; its pop-up stands for it.
    std::optional<cos::ObjectId> member = entry.as_reference();
    if (!member) member = dict->get_reference("Popup");
    // Without a pop-up reference a direct dictionary has no id to put in the map. It can still be
    // matched by thread_members, which reads its /IRT and /Parent itself.
    if (!member) continue;
    for (const char* key : {"IRT", "Parent"}) {
      if (const std::optional<cos::ObjectId> target = dict->get_reference(key)) {
        // An entry whose /IRT and /Parent name the same target is listed twice here; the insert
        // test in the walk drops the repeat.
        pointed_at[*target].push_back(*member);
      }
    }
  }

  Thread thread;
  std::vector<cos::ObjectId> stack{root};
  // With root 10, a reply 12 whose /IRT is 10 and a pop-up 13 whose /Parent is 12, the walk visits
  // 10, 12 and 13. The size is tested before an insertion, so the set stops at kMaxThreadMembers
  // even when ids are left on the stack.
  while (!stack.empty() && thread.size() < kMaxThreadMembers) {
    const cos::ObjectId id = stack.back();
    stack.pop_back();
    // An id can be pushed several times before its first visit, because the tests at the pushes
    // look at visited ids and not at the stack.
    if (!thread.insert(id).second) continue;
    if (auto found = pointed_at.find(id); found != pointed_at.end()) {
      for (const cos::ObjectId& member : found->second) {
        if (!thread.contains(member)) stack.push_back(member);
      }
    }
    const cos::ObjectPtr object = document.get_object(id.number, id.generation);
    const cos::Dictionary* dict = object ? dictionary_of(*object) : nullptr;
    if (const std::optional<cos::ObjectId> popup = dict ? dict->get_reference("Popup") : std::nullopt) {
      if (!thread.contains(*popup)) stack.push_back(*popup);
    }
  }
  return thread;
}

bool thread_members(const cos::Object& entry, const Thread& thread) {
  if (const std::optional<cos::ObjectId> id = entry.as_reference()) return thread.contains(*id);
  const cos::Dictionary* dict = dictionary_of(entry);
  return dict && (is_member_reference(*dict, "IRT", thread) || is_member_reference(*dict, "Parent", thread));
}

namespace links {

bool is_link(const cos::Document& document, const cos::Object& entry) {
  const cos::ObjectPtr resolved = document.resolve(entry);
  const cos::Dictionary* dict = resolved ? dictionary_of(*resolved) : nullptr;
  const cos::Object* subtype = dict ? dict->get("Subtype") : nullptr;
  return subtype && subtype->is_name("Link");
}

std::vector<cos::Object> without_links(const cos::Document& document, std::span<const cos::Object> annots) {
  std::vector<cos::Object> kept;
  kept.reserve(annots.size());
  for (const cos::Object& entry : annots) {
    if (!is_link(document, entry)) kept.push_back(entry);
  }
  return kept;
}

std::optional<std::uint64_t> dest_page(const cos::Document& document, std::span<const cos::ObjectId> pages,
                                       const cos::Object& destination) {
  const cos::ObjectPtr resolved = document.resolve(destination);
  const cos::Array* array = resolved ? resolved->as_array() : nullptr;
  if (!array || array->empty()) return std::nullopt;
  const cos::Object& first = array->front();
  // The element is read as stored, since resolving it would lose the id that is compared with the
  // pages.
  if (const std::optional<cos::ObjectId> page = first.as_reference()) {
    const auto found = std::find(pages.begin(), pages.end(), *page);
    if (found == pages.end()) return std::nullopt;
    return static_cast<std::uint64_t>(found - pages.begin());
  }
  // A first element of 3 gives page 3, while -1 gives none.
  if (const std::optional<std::int64_t> number = first.as_integer(); number && *number >= 0) {
    return static_cast<std::uint64_t>(*number);
  }
  return std::nullopt;
}

}  // namespace links
}  // namespace vexa::annot
