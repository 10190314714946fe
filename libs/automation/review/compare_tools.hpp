// The comparison tools over two open documents, `doc` the newer and `other`
// the older: the changes as JSON, the report as a PDF file, and the changes
// marked as comments in the newer document.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <utility>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::documents {
// (newer id, older id) from `doc` and `other`: "doc must be positive" and
// "no open document with id {} (see doc_list)" for `doc`, "no open document
// {}" for `other`.
std::expected<std::pair<std::uint64_t, std::uint64_t>, ToolError> read_doc_pair(const engine::Session& session,
                                                                                const nlohmann::json& args);
}  // namespace vexa::automation::documents

namespace vexa::automation::a11y {

// The change list answered when `limit` is not given.
inline constexpr std::int64_t kDefaultChangeLimit = 500;
// The resolution of the visual check, dots per inch.
inline constexpr float kVisualCompareDpi = 72;

JsonAnswer doc_compare(engine::Session& session, const nlohmann::json& args);
JsonAnswer doc_compare_report(engine::Session& session, const nlohmann::json& args);
JsonAnswer doc_compare_mark(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::a11y
