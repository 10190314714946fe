// The reply structure of a document's comment list: checking the reply
// links the annotation layer read, and finding the comment each reply's
// thread starts from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "annot/reading.hpp"

namespace vexa::engine {

// A comment's place: its page and its index in the page's /Annots.
using CommentKey = std::pair<std::uint64_t, std::uint64_t>;

// The most comments a reply chain climbs through.
inline constexpr std::size_t kMaxReplyDepth = 64;

// Completes a comment list in place: a reply link that names no comment of
// the list, or the comment itself, is emptied, and so is the link of a
// comment that would get more than kMaxReplyDepth ancestors (a circle of
// replies is broken at its first comment in list order).
void comment_counts(std::vector<annot::CommentInfo>& comments);

// For every reply of the list, the place of the comment its thread starts
// from: from the reply's parent, the parent's own parent is taken while the
// parent is itself a reply in the list, at most kMaxReplyDepth steps (a
// longer or circular chain ends where the steps run out). Comments that
// are not replies have no entry.
std::map<CommentKey, CommentKey> reply_roots(std::span<const annot::CommentInfo> comments);

}  // namespace vexa::engine
