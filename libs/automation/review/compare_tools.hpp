// The comparison tools over two open documents, `doc` the newer and `other`
// the older: the changes as JSON, the report as a PDF file, and the changes
// marked as comments in the newer document.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "automation/handler.hpp"
#include "compare/compare.hpp"
#include "engine/session.hpp"

namespace vexa::automation::documents {
// (newer id, older id) from `doc` and `other`: "doc must be positive" and
// "no open document with id {} (see doc_list)" for `doc`, "no open document
// {}" for `other`.
std::expected<std::pair<std::uint64_t, std::uint64_t>, ToolError> read_doc_pair(const engine::Session& session,
                                                                                const nlohmann::json& args);
}  // namespace vexa::automation::documents

namespace vexa::automation::review_tools {

// The change list answered when `limit` is not given.
inline constexpr std::int64_t kDefaultChangeLimit = 500;
// The changes of one answer stop at this many bytes of JSON (the answer
// then says `truncated` and gives the `next` start), so that the default
// call always answers within what one MCP answer may hold.
inline constexpr std::size_t kChangeAnswerBudget = 4'194'304;
// A side of a change shows at most this many bytes of its text and this many
// of its boxes (the side then says `cut`), so that one change fits.
inline constexpr std::size_t kMaxSideTextBytes = 65'536;
inline constexpr std::size_t kMaxSideRects = 2'000;
// The most visually differing regions one answer lists (`visual_truncated`
// past them).
inline constexpr std::size_t kMaxVisualRegions = 10'000;
// The resolution of the visual check, dots per inch.
inline constexpr float kVisualCompareDpi = 72;

// The changes from `start` that one doc_compare answer lists: at most
// `limit`, and no more than kChangeAnswerBudget bytes of them (always at
// least one); `next` is the index of the first change left out, when any is.
struct ListedChanges {
  nlohmann::json list = nlohmann::json::array();
  std::optional<std::uint64_t> next;
};
ListedChanges list_changes(const std::vector<compare::Change>& changes, std::uint64_t start, std::uint64_t limit);

JsonAnswer doc_compare(engine::Session& session, const nlohmann::json& args);
JsonAnswer doc_compare_report(engine::Session& session, const nlohmann::json& args);
JsonAnswer doc_compare_mark(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::review_tools
