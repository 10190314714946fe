// What every comment tool shares: naming one comment of an open document
// (by its id, or by its page and index as comment_list reports them), the
// JSON description of a comment, the reply threads and review states that
// the listing shows, and the custom stamp tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "annot/reading.hpp"
#include "automation/handler.hpp"
#include "automation/tool_error.hpp"
#include "cos/document.hpp"
#include "engine/session.hpp"
#include "render/document.hpp"

namespace vexa::automation::comments {

// The author of what a comment tool makes (comments, replies, status
// replies, checkmarks) when the caller names none.
inline constexpr std::string_view kDefaultAuthor = "VEXA";

// ---- Naming a comment ----

// One comment as the engine's comment operations take it: its 0-based page
// and its 0-based index in that page's /Annots.
struct CommentRef {
  std::uint64_t page = 0;
  std::uint64_t index = 0;
  friend bool operator==(const CommentRef&, const CommentRef&) = default;
};

// The comment list of the document named by `doc` ("doc must be positive",
// "no open document with id {} (see doc_list)"), without its pop-ups; the
// others keep their page and index.
std::expected<std::vector<annot::CommentInfo>, ToolError> document_comments(engine::Session& session,
                                                                            const nlohmann::json& args);

// The comment named by `id`, or else by `page` and `index` (1-based; values
// below 1 count as 1), among document_comments. An id shared by several
// comments is refused, since it names none of them for sure.
std::expected<CommentRef, ToolError> comment_ref(engine::Session& session, const nlohmann::json& args);

// ---- Describing a comment ----

// "#RRGGBB" in upper-case hexadecimal: each component limited to 0..1 (a
// component that is not a number counts as 0), times 255, rounded.
std::string color_hex(const std::array<float, 3>& colour);

// The description of one comment: author, color, contents, id, index and
// page (1-based), intent, modified, rect (tool coordinates), type; for a
// text box with an oval or circle border border_shape; for a comment that
// is not a reply, when `model` is given, opacity and where they apply
// fill_opacity and text_opacity; points when the comment has any. `pages`
// is the document's page list; a comment on a page outside it keeps its
// user-space numbers.
nlohmann::json comment_json(const annot::CommentInfo& comment, std::span<const render::PageInfo> pages,
                            const cos::Document* model);
// The same for a comment of an open document.
nlohmann::json comment_json(const engine::OpenDocument& document, const annot::CommentInfo& comment);

// ---- Threads and review states ----

struct CommentKeyHash {
  std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& key) const noexcept {
    return std::hash<std::uint64_t>{}(key.first * 0x9E3779B97F4A7C15ull ^ key.second);
  }
};

// For each comment that has members, the positions (in the list given) of
// the entries grouped under it, in list order: a reply goes to the comment
// its thread starts from, a state reply to the comment it answers.
using ThreadGroups =
    std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::size_t>, CommentKeyHash>;

ThreadGroups thread_groups(std::span<const annot::CommentInfo> comments);

// Sets `status` (the newest review state among the comment's state replies
// other than "Marked" and "Unmarked"; null without one) and `marked` (true
// when the newest "Marked" or "Unmarked" state is "Marked") on a comment's
// description. The newest state reply is the one added last: the highest
// (page, index) among them.
void review_state_json(const ThreadGroups& groups, std::span<const annot::CommentInfo> comments,
                       std::uint64_t page, std::uint64_t index, nlohmann::json& description);

// ---- Tools ----

// `doc`, `page`, `rect` or `at`, `path`, `file_page`, `name`, `author`:
// stamps a picture (a page of a PDF file, or an image file) as one
// undoable edit.
JsonAnswer stamp_custom(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::comments
