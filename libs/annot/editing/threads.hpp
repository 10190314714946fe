// Comment threads (a comment, the replies that point at it and the pop-ups
// that show their texts), the link filter over /Annots and the page a
// destination names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::annot {

// The members of a thread; the order of the set carries no meaning.
using Thread = std::unordered_set<cos::ObjectId, cos::ObjectIdHash>;

// The most annotations one thread collects. Replies and pop-ups chained
// through a damaged or hostile file end the walk here instead of growing
// without bound.
inline constexpr std::size_t kMaxThreadMembers = 100'000;

// The thread of `root` among one page's /Annots entries (as stored): the
// root itself (even when no such object exists), every entry of the page
// that replies to a member (/IRT) or names a member as its /Parent,
// repeated through replies of replies, and every member's own /Popup,
// wherever it is listed. A direct dictionary in /Annots takes part through
// its /Popup reference. Each member is visited once, so cycles end the walk.
Thread comment_links(const cos::Document& document, std::span<const cos::Object> annots, cos::ObjectId root);

// Whether an /Annots entry belongs to a thread: a reference when its id is
// a member, a direct dictionary when its /IRT or /Parent is a reference to a
// member.
bool thread_members(const cos::Object& entry, const Thread& thread);

namespace links {

// Whether an /Annots entry is a link annotation: resolved, a dictionary (or
// a stream's dictionary) whose /Subtype is the name Link. Anything that
// cannot be resolved to a dictionary is not a link.
bool is_link(const cos::Document& document, const cos::Object& entry);

// The entries that are not links, in their order and exactly as stored.
std::vector<cos::Object> without_links(const cos::Document& document, std::span<const cos::Object> annots);

// The 0-based page a destination names (a /Dest, or the /D of a go-to
// action): for an array, its first element as stored is a reference to one
// of `pages` or a page number of 0 or more (kept even when the document has
// fewer pages). Named destinations, empty arrays and anything else give
// none.
std::optional<std::uint64_t> dest_page(const cos::Document& document, std::span<const cos::ObjectId> pages,
                                       const cos::Object& destination);

}  // namespace links
}  // namespace vexa::annot
