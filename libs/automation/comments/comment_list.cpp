/*
 * Answers listing, copying and hiding requests without editing any comment. Listing and copying
 * both start from `document_comments`, so a page and index pair reported by one is checked against
 * the same kind of list by the other. Pages and indexes count from 1 in arguments and answers and
 * from 0 inside, and each function converts at its edge. Hiding only sets a view option on the
 * open document and drops its kept render sessions.
 */
#include "automation/comments/comment_list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "automation/arguments.hpp"
#include "engine/view_options.hpp"
#include "automation/comments/comments.hpp"
#include "automation/documents/documents.hpp"
#include "engine/forms/form_data.hpp"
#include "xfdf/xfdf.hpp"

namespace vexa::automation::comments {

using nlohmann::json;

namespace {

constexpr std::string_view kPairsShape = "comments: [[page, index], …] (1-based, as comment_list reports)";

// A 1-based [page, index] pair given to comments_copy, both whole numbers of
// at least 1.
std::optional<CommentRef> pair_of(const json& element) {
  // The result still counts from 1; `comments_copy` subtracts. Refusing values below 1 here keeps
  // the unsigned casts and that subtraction from wrapping round.
  if (!element.is_array() || element.size() != 2) return std::nullopt;
  const std::optional<std::int64_t> page = args::as_integer(element[0]);
  const std::optional<std::int64_t> index = args::as_integer(element[1]);
  if (!page || !index || *page < 1 || *index < 1) return std::nullopt;
  return CommentRef{static_cast<std::uint64_t>(*page), static_cast<std::uint64_t>(*index)};
}

}  // namespace

JsonAnswer comment_list(engine::Session& session, const json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  std::optional<std::uint64_t> page;
  if (const json* value = args::member(args, "page")) {
    const std::optional<std::int64_t> number = args::as_integer(*value);
    if (!number) return std::unexpected(args::type_error("page", args::AN_INTEGER));
    // Page 5 becomes 4, while 1, 0 and -3 all become 0. Testing before subtracting also avoids
    // overflow at the lowest integer. A page past the end isn't an error: nothing matches and the
    // list is empty.
    page = *number < 2 ? 0 : static_cast<std::uint64_t>(*number - 1);
  }
  auto comments = document_comments(session, args);
  if (!comments) return std::unexpected(comments.error());

  // The groups hold positions in `*comments`, so that vector must not be reordered or shortened
  // while they are in use.
  const ThreadGroups groups = thread_groups(*comments);
  json entries = json::array();
  for (const annot::CommentInfo& comment : *comments) {
    // Replies and state entries get no entry of their own at the top level; replies are added
    // below, under the comment they are grouped with.
    if (comment.reply_to || comment.state) continue;
    if (page && comment.page != *page) continue;
    json entry = comment_json(**document, comment);
    review_state_json(groups, *comments, comment.page, comment.index, entry);
    entry["locked"] = comment.locked;
    json replies = json::array();
    if (const auto group = groups.find({comment.page, comment.index}); group != groups.end()) {
      for (const std::size_t position : group->second) {
        const annot::CommentInfo& reply = (*comments)[position];
        // A group also contains the entries that set a state. They aren't listed as replies, but
        // `review_state_json` is given the whole groups.
        if (reply.state) continue;
        json description = comment_json(**document, reply);
        review_state_json(groups, *comments, reply.page, reply.index, description);
        replies.push_back(std::move(description));
      }
    }
    entry["replies"] = std::move(replies);
    entries.push_back(std::move(entry));
  }
  // Taken before `entries` is moved away. Replies aren't counted.
  const std::size_t count = entries.size();
  return json{{"comments", std::move(entries)}, {"count", count}};
}

JsonAnswer comments_copy(engine::Session& session, const json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  auto comments = document_comments(session, args);
  if (!comments) return std::unexpected(comments.error());

  const json* list = args::member(args, "comments");
  // An empty array passes this test and goes on to the copy with no slots.
  if (!list || !list->is_array()) return std::unexpected(ToolError::invalid(kPairsShape));
  std::vector<CommentRef> chosen;
  chosen.reserve(list->size());
  for (const json& element : *list) {
    const std::optional<CommentRef> pair = pair_of(element);
    if (!pair) return std::unexpected(ToolError::invalid(kPairsShape));
    const CommentRef ref{pair->page - 1, pair->index - 1};
    // The pair must name a comment the document holds now. The first one that doesn't fails the
    // whole call before any copying is done.
    const bool listed =
        std::any_of(comments->begin(), comments->end(), [&](const annot::CommentInfo& comment) {
          return comment.page == ref.page && comment.index == ref.index;
        });
    if (!listed) {
      return std::unexpected(ToolError::failed_owned(
          fmt::format("there is no comment {} on page {} (see comment_list)", pair->index, pair->page)));
    }
    // Duplicates are kept, so the same pair given twice counts as 2 in the answer.
    chosen.push_back(ref);
  }

  std::vector<xfdf::CommentSlot> slots;
  slots.reserve(chosen.size());
  for (const CommentRef& ref : chosen) slots.emplace_back(ref.page, ref.index);
  auto text = engine::forms::copy_comments(session, (*document)->id, slots);
  if (!text) return std::unexpected(ToolError::failed_owned(text.error().fmt()));
  return json{{"comments", chosen.size()}, {"xfdf", std::move(*text)}};
}

JsonAnswer comments_hide(engine::Session& session, const json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  auto hidden = args::opt_bool(args, "hidden");
  if (!hidden) return std::unexpected(hidden.error());
  // Leaving `hidden` out hides the comments; showing them again takes an explicit false.
  const bool value = hidden->value_or(true);
  engine::OpenDocument& open = **document;
  // The render pool's workers draw with the new setting; render sessions
  // kept for the document drew with the old one.
  if (engine::review::set_view_option(open, engine::review::HideComments{value}))
    session.render_sessions.erase(open.id);
  return json{{"hidden", value}};
}

}  // namespace vexa::automation::comments
