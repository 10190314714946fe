/*
 * Answers comment requests without reading the session or the comments passed in: the functions
 * that can fail return one shared error, and the others return an empty text, object or group set.
 */
#include "automation/comments.hpp"

namespace vexa::automation::comments {

namespace {
// The single source of the error, so that the failing functions all answer with the same message.
ToolError not_yet() { return ToolError::failed("comments are not available yet"); }
}  // namespace

std::expected<std::vector<annot::CommentInfo>, ToolError> document_comments(engine::Session&,
                                                                            const nlohmann::json&) {
  return std::unexpected(not_yet());
}

std::expected<CommentRef, ToolError> comment_ref(engine::Session&, const nlohmann::json&) {
  return std::unexpected(not_yet());
}

std::string color_hex(const std::array<float, 3>&) { return {}; }

nlohmann::json comment_json(const annot::CommentInfo&, std::span<const render::PageInfo>,
                            const cos::Document*) {
  return nlohmann::json::object();
}

nlohmann::json comment_json(const engine::OpenDocument&, const annot::CommentInfo&) {
  return nlohmann::json::object();
}

ThreadGroups thread_groups(std::span<const annot::CommentInfo>) { return {}; }

// Leaves the JSON argument exactly as the caller passed it.
void review_state_json(const ThreadGroups&, std::span<const annot::CommentInfo>, std::uint64_t, std::uint64_t,
                       nlohmann::json&) {}

JsonAnswer stamp_custom(engine::Session&, const nlohmann::json&) { return std::unexpected(not_yet()); }

}  // namespace vexa::automation::comments
