/*
 * Answers every edit of an existing comment with the same "not available yet" error and leaves the
 * document as it was. The edit functions leave their parameters unnamed because they use none of
 * them, and each returns through not_ready, so callers get one uniform refusal and no partly done
 * change.
 */
#include "annot/comment_edits.hpp"

namespace vexa::annot {
namespace {
// Kept local to these functions so that the wording stays in one place.
Error not_ready() { return Error::invalid("comment edits are not available yet"); }
}  // namespace

// Outside the unnamed namespace, so other code can return the same refusal for a locked comment.
Error comment_locked() { return Error::invalid("the comment is locked"); }

std::expected<void, Error> set_note_icon(cos::Document&, std::uint64_t, std::uint64_t,
                                         const std::optional<std::string>&, const std::optional<std::string>&,
                                         std::uint8_t, const EditStamp&) {
  return std::unexpected(not_ready());
}
std::expected<void, Error> set_locked(cos::Document&, std::uint64_t, std::uint64_t, bool) {
  return std::unexpected(not_ready());
}
std::expected<std::uint64_t, Error> set_marked(cos::Document&, std::uint64_t, std::uint64_t, bool,
                                               const std::string&, const EditStamp&) {
  return std::unexpected(not_ready());
}
std::expected<void, Error> move_points(cos::Document&, std::uint64_t, std::uint64_t, std::span<const Point>,
                                       const EditStamp&) {
  return std::unexpected(not_ready());
}
std::expected<void, Error> move_comment(cos::Document&, std::uint64_t, std::uint64_t, const EditStamp&,
                                        double, double) {
  return std::unexpected(not_ready());
}
std::expected<void, Error> rotate_picture_stamp(cos::Document&, std::uint64_t, std::uint64_t, int) {
  return std::unexpected(not_ready());
}
std::expected<void, Error> remove_comment_thread(cos::Document&, std::uint64_t, std::uint64_t) {
  return std::unexpected(not_ready());
}

}  // namespace vexa::annot
