#include "engine/edits/comment_threads.hpp"

#include <optional>

namespace vexa::engine {

namespace {

CommentKey key_of(const annot::CommentInfo& comment) { return {comment.page, comment.index}; }

CommentKey key_of(const annot::CommentPlace& place) { return {place.page, place.index}; }

// The position of every place in the list; a place listed twice keeps its
// first position.
std::map<CommentKey, std::size_t> positions(std::span<const annot::CommentInfo> comments) {
  std::map<CommentKey, std::size_t> at;
  for (std::size_t i = 0; i < comments.size(); ++i) at.emplace(key_of(comments[i]), i);
  return at;
}

}  // namespace

void comment_counts(std::vector<annot::CommentInfo>& comments) {
  const std::map<CommentKey, std::size_t> at = positions(comments);
  std::vector<std::optional<std::size_t>> parent(comments.size());
  for (std::size_t i = 0; i < comments.size(); ++i) {
    annot::CommentInfo& comment = comments[i];
    if (!comment.reply_to) continue;
    const auto found = at.find(key_of(*comment.reply_to));
    if (found == at.end() || key_of(*comment.reply_to) == key_of(comment)) {
      comment.reply_to.reset();
      continue;
    }
    parent[i] = found->second;
  }
  // In list order, a comment whose chain climbs past the limit loses its
  // link; the comments after it then see the shortened chain.
  for (std::size_t i = 0; i < comments.size(); ++i) {
    std::size_t depth = 0;
    std::optional<std::size_t> up = parent[i];
    while (up && depth <= kMaxReplyDepth) {
      ++depth;
      up = parent[*up];
    }
    if (depth > kMaxReplyDepth) {
      parent[i].reset();
      comments[i].reply_to.reset();
    }
  }
}

std::map<CommentKey, CommentKey> reply_roots(std::span<const annot::CommentInfo> comments) {
  const std::map<CommentKey, std::size_t> at = positions(comments);
  std::map<CommentKey, CommentKey> roots;
  for (const annot::CommentInfo& comment : comments) {
    if (!comment.reply_to) continue;
    CommentKey root = key_of(*comment.reply_to);
    for (std::size_t step = 0; step < kMaxReplyDepth; ++step) {
      const auto found = at.find(root);
      if (found == at.end()) break;
      const annot::CommentInfo& parent = comments[found->second];
      if (!parent.reply_to) break;
      root = key_of(*parent.reply_to);
    }
    roots.emplace(key_of(comment), root);
  }
  return roots;
}

}  // namespace vexa::engine
