/*
 * Turns the arguments of a tool call into one engine edit on an existing comment. Each tool first
 * has comment_ref find the comment's 0-based page and index, then reads its own arguments, and
 * last hands an EditOp to documents::apply_edit_tool. A failed read returns before that last call,
 * so a refused call starts no edit. The session and the arguments are passed on unchanged, so the
 * lookup and the edit work from the same `doc`.
 */
#include "automation/comments/comment_threads.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>

#include "annot/kinds.hpp"
#include "automation/arguments.hpp"
#include "automation/comments/comments.hpp"
#include "automation/editing/edit_apply.hpp"
#include "engine/edit_op.hpp"

namespace vexa::automation::comments {

using nlohmann::json;

namespace {

// `author`: absent or null gives the default; any string, even an empty
// one, is kept.
args::Read<std::string> author_arg(const json& args) {
  // The result has two layers: the outer one holds a read error, the inner one tells whether an
  // author was given. Only a missing inner value falls back to kDefaultAuthor.
  auto author = args::opt_str(args, "author");
  if (!author) return std::unexpected(author.error());
  return *author ? std::string(**author) : std::string(kDefaultAuthor);
}

// An optional switch that defaults to true.
args::Read<bool> switch_arg(const json& args, std::string_view name) {
  auto value = args::opt_bool(args, name);
  if (!value) return std::unexpected(value.error());
  // An explicit false survives value_or, which is how a caller removes a checkmark or unlocks a
  // comment.
  return value->value_or(true);
}

}  // namespace

JsonAnswer comment_reply(engine::Session& session, const json& args) {
  auto ref = comment_ref(session, args);
  if (!ref) return std::unexpected(ref.error());
  auto author = author_arg(args);
  if (!author) return std::unexpected(author.error());
  auto text = args::require_str(args, "text");
  if (!text) return std::unexpected(text.error());
  // The operation names the comment by position, not by id, so the reference must come from the
  // list as it stands now and not be kept across other edits.
  return documents::apply_edit_tool(
      session, args,
      engine::EditOp::ReplyToComment{ref->page, ref->index, std::string(*text), std::move(*author)});
}

JsonAnswer comment_set_status(engine::Session& session, const json& args) {
  auto ref = comment_ref(session, args);
  if (!ref) return std::unexpected(ref.error());
  auto word = args::require_str(args, "status");
  if (!word) return std::unexpected(word.error());
  const std::optional<annot::ReviewStatus> status = annot::parse_review_status(*word);
  // An unknown word is refused here, before the author is read; the operation itself carries the
  // parsed enum value.
  if (!status)
    return std::unexpected(ToolError::invalid(fmt::format("unknown status {}", cut_for_message(*word))));
  auto author = author_arg(args);
  if (!author) return std::unexpected(author.error());
  return documents::apply_edit_tool(
      session, args, engine::EditOp::SetReviewStatus{ref->page, ref->index, *status, std::move(*author)});
}

JsonAnswer comment_mark(engine::Session& session, const json& args) {
  auto ref = comment_ref(session, args);
  if (!ref) return std::unexpected(ref.error());
  auto marked = switch_arg(args, "marked");
  if (!marked) return std::unexpected(marked.error());
  auto author = author_arg(args);
  if (!author) return std::unexpected(author.error());
  return documents::apply_edit_tool(
      session, args, engine::EditOp::SetCommentMarked{ref->page, ref->index, *marked, std::move(*author)});
}

JsonAnswer comment_lock(engine::Session& session, const json& args) {
  auto ref = comment_ref(session, args);
  if (!ref) return std::unexpected(ref.error());
  auto locked = switch_arg(args, "locked");
  if (!locked) return std::unexpected(locked.error());
  return documents::apply_edit_tool(session, args,
                                    engine::EditOp::SetCommentLocked{ref->page, ref->index, *locked});
}

JsonAnswer comment_delete(engine::Session& session, const json& args) {
  auto ref = comment_ref(session, args);
  if (!ref) return std::unexpected(ref.error());
  return documents::apply_edit_tool(session, args, engine::EditOp::DeleteComment{ref->page, ref->index});
}

}  // namespace vexa::automation::comments
