// Bookmarks as JSON: the exchange nodes that bookmark_export writes and
// bookmark_import reads back (checked completely before anything is
// imported), and the nested tree of one page of a bookmark listing.
#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/tool_error.hpp"
#include "organize/outline/outline.hpp"
#include "render/document.hpp"
#include "render/inspect.hpp"

namespace vexa::automation {

namespace bookmark_io {

// A node's position in the tree being read: 1-based positions from the top.
using NodePath = std::vector<std::size_t>;

// "[2, 1]": the positions in brackets, separated by a comma and a space.
std::string node_path_text(const NodePath& path);

// The list under the node at `owner` (empty at the top), parsed into the
// outline's records. `count` is the running number of nodes of the whole
// import. Every refusal is InvalidArgument: "bookmark [2, 1]: needs a
// title", "bookmarks: children must be a list of bookmarks", or the count
// limit's message without a path.
std::expected<std::vector<organize::outline::BookmarkNode>, ToolError> parse_bookmarks(
    const nlohmann::json& list, const NodePath& owner, std::size_t& count);

// The whole list of a call: parse_bookmarks from the top with a count of 0.
std::expected<std::vector<organize::outline::BookmarkNode>, ToolError> parse_bookmarks(
    const nlohmann::json& list);

// A boolean member of one node: absent or null gives nothing.
std::expected<std::optional<bool>, ToolError> node_flag(const nlohmann::json& node, std::string_view name,
                                                        const NodePath& path);

// The nodes as exchange JSON: keys in byte order, `title`, `open` and `page`
// (1-based or null) always, the others only when set.
nlohmann::json export_nodes(std::span<const organize::outline::BookmarkNode> nodes);

}  // namespace bookmark_io

namespace json {

// The listed bookmarks (in outline order, a contiguous part of it) as a
// nested tree: each with its 1-based `path`, `title`, `page`, `open` and
// `children` (the listed bookmarks under it), and `color`, `bold`, `italic`
// and `destination` only when set. `pages` gives the destinations' pages.
nlohmann::json bookmark_tree(std::span<const render::inspect::BookmarkNode* const> listed,
                             std::span<const render::PageInfo> pages);

}  // namespace json
}  // namespace vexa::automation
