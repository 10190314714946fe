// The matching behind the compact mode's `tool_search`: which catalogue rows
// answer a query and a category, and the short summary of each.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/catalogue.hpp"

namespace vexa::automation::mcp {

// The words of a query: lower-cased (full Unicode lower-casing) and split at
// Unicode white space, empty pieces dropped.
// Full Unicode lower-casing (context-dependent mappings such as the final
// sigma included); bytes that are not UTF-8 become U+FFFD.
std::string lower(std::string_view text);

std::vector<std::string> search_words(std::string_view query);

// The category filter of a `category` argument: trailing '_' removed, then
// lower-cased; nothing when that leaves an empty text.
std::optional<std::string> category_filter(std::string_view category);

// The first sentence of a description: cut after the first full stop that a
// space follows, except where the three characters before it are "e.g" or
// "i.e" (ASCII case ignored); the whole description when there is none.
std::string_view first_sentence(std::string_view description);

// The summary of one row: {"category", "description" (first sentence),
// "name", "read_only"}.
nlohmann::json tool_summary(const ToolEntry& entry);

// The summaries of the rows that match, in catalogue order: the row's
// category equals the filter (when given) and every word occurs in the
// lower-cased text "{name} {title} {description}".
std::vector<nlohmann::json> match_tools(std::span<const ToolEntry> rows, std::span<const std::string> words,
                                        const std::optional<std::string>& category);

}  // namespace vexa::automation::mcp
