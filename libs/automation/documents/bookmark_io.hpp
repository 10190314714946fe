// The tools that move bookmark trees in and out of documents: listing a
// document's bookmarks page by page, exporting a tree (or one subtree) as
// JSON and to a file, importing such a tree inline or from a file, and
// copying a tree from one open document into another.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <vector>

#include "automation/handler.hpp"
#include "engine/session.hpp"
#include "organize/outline/outline.hpp"

namespace vexa::automation::bookmark_io {

// The bookmark at the 0-based path (the whole outline for the empty path)
// of the open document `id`, read from its object model, as the one top
// node with everything under it, and whether levels were left out. Fails
// with "document {} is not open, or its bookmarks can't be read for
// editing" and "there is no bookmark at [1, 2]" (the path 1-based).
std::expected<organize::outline::BookmarkTree, ToolError> read_subtree(const engine::Session& session,
                                                                       std::uint64_t id,
                                                                       const organize::BookmarkPath& path);

// Imports the nodes into `doc` under `parent` at `position` (or in place of
// the whole outline with `replace`) as one undoable step. Answers the
// editing answer with `unmapped`: the 1-based paths of the nodes whose page
// the document does not have (imported without a destination).
JsonAnswer import_nodes(engine::Session& session, const nlohmann::json& args,
                        const std::vector<organize::outline::BookmarkNode>& nodes);

// {bookmarks, next, truncated}: `limit` (1..1000, default 100) bookmarks in
// outline order from `offset` (default 0), as a nested tree.
JsonAnswer bookmark_list(engine::Session& session, const nlohmann::json& args);
// {bookmarks, truncated[, path]}: the tree or the subtree at `path` as
// exchange nodes, also written to the file `out` when given.
JsonAnswer bookmark_export(engine::Session& session, const nlohmann::json& args);
// `bookmarks` (exchange nodes) or `file` (an exported file): imported as
// import_nodes does, with `truncated` from the file.
JsonAnswer bookmark_import(engine::Session& session, const nlohmann::json& args);
// The tree or the subtree at `path` of the document `from`, imported into
// `doc` as import_nodes does, with `truncated`.
JsonAnswer bookmark_copy(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::bookmark_io
