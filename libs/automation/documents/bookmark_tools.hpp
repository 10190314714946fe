// The tools that edit single bookmarks of an open document: adding one,
// renaming, deleting, moving, re-targeting and restyling one, and making a
// bookmark tree from the document's tagged headings. Each is one undoable
// step. Bookmarks are named by `path`, their 1-based positions from the top.
// bookmark_from_text_styles makes a bookmark tree from the lines set in
// chosen text styles instead.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/handler.hpp"
#include "engine/edits/text_styles.hpp"
#include "engine/session.hpp"

namespace vexa::automation::args {

// The most bookmark levels one call may style.
inline constexpr std::size_t kMaxBookmarkLevels = 9;

// `levels`: one style per bookmark level from the top, each an object with
// `font` (a name text_styles listed), `size` and the optional flags `bold`
// and `italic`.
Read<std::vector<engine::StyleLevel>> bookmark_levels(const nlohmann::json& args);

}  // namespace vexa::automation::args

namespace vexa::automation::bookmark_tools {

// `page`, `title`, optional `parent`, `position` (1-based; default last)
// and `left`, `top` (points of the displayed page) of the destination.
JsonAnswer bookmark_add(engine::Session& session, const nlohmann::json& args);
// `path` and the new `title`.
JsonAnswer bookmark_rename(engine::Session& session, const nlohmann::json& args);
// `path`: the bookmark goes with everything under it.
JsonAnswer bookmark_delete(engine::Session& session, const nlohmann::json& args);
// `path`, the new `parent` (default the top level) and `position`.
JsonAnswer bookmark_move(engine::Session& session, const nlohmann::json& args);
// `path` and the new target `page`.
JsonAnswer bookmark_set_page(engine::Session& session, const nlohmann::json& args);
// `path` and at least one of `color`, `bold`, `italic`; colour and style
// together are one step labelled "Style".
JsonAnswer bookmark_set_style(engine::Session& session, const nlohmann::json& args);
// Bookmarks from the tagged headings; the answer adds the first page of
// bookmark_list (`bookmarks`, `next`).
JsonAnswer bookmark_from_structure(engine::Session& session, const nlohmann::json& args);
// Bookmarks from the lines set in one chosen style per level (`levels`);
// the answer adds the first page of bookmark_list (`bookmarks`, `next`).
JsonAnswer bookmark_from_text_styles(engine::Session& session, const nlohmann::json& args);

// The answer of an edit that generated bookmarks, with the bookmark list's
// first page copied in as `bookmarks` and `next`. A failure of the listing
// fails the call although the bookmarks stay made.
JsonAnswer with_bookmark_listing(engine::Session& session, const nlohmann::json& args, JsonAnswer answer);

}  // namespace vexa::automation::bookmark_tools
