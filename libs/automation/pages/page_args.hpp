// The readers of page numbers and insertion positions that every page tool
// shares: 1-based in arguments, 0-based in what they answer. Each resolves
// `doc` as documents::resolve_doc does.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "automation/tool_error.hpp"
#include "engine/session.hpp"

namespace vexa::automation::pages {

// `page`: "page {} is out of range: the document has {} pages" outside
// 1..page count.
std::expected<std::uint64_t, ToolError> page_arg(const engine::Session& session, const nlohmann::json& args);

// `pages` (required here): every number at least 1 ("page numbers start at
// 1 (got {})"), not empty ("pages must list at least one page"), each within
// the page count; order and repeats kept.
std::expected<std::vector<std::uint64_t>, ToolError> pages_arg(const engine::Session& session,
                                                               const nlohmann::json& args);

// The insertion position `name` (1..page count + 1), none when absent.
std::expected<std::optional<std::uint64_t>, ToolError> position_arg(const engine::Session& session,
                                                                    const nlohmann::json& args,
                                                                    std::string_view name);

// position_arg with `to`, which must be given.
std::expected<std::uint64_t, ToolError> required_position_arg(const engine::Session& session,
                                                              const nlohmann::json& args);

}  // namespace vexa::automation::pages
