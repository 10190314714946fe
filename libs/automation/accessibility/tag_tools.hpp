// The tools that show and change a document's structure tags: the tag
// listing, a tag's own marked content and the figures, and the edits of
// alternate text, decorative figures, tag order, tag properties and
// artifacts. Each edit is one undoable step of the session and answers the
// listing it changed (the figures, or the first page of the tags).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "automation/accessibility/a11y_json.hpp"
#include "automation/handler.hpp"
#include "engine/edit_op.hpp"
#include "engine/session.hpp"

namespace vexa::automation::accessibility_tools {

// Applies one tag edit to the document `doc` names as one undoable step and
// answers the document after it; the session's refusal is a failure with
// its text, and the document is then as it was.
std::expected<engine::OpenDocument*, ToolError> apply_tag_edit(engine::Session& session,
                                                               const nlohmann::json& args, engine::EditOp op);
// The first page of the unfiltered tag listing: what a tag edit answers.
nlohmann::json first_tag_page(const engine::OpenDocument& document);

// The tag listing of an open document: {count, next, tags}, the tags that
// pass the filters from `offset` on, at most `limit` of them. A document
// without an object model lists none.
nlohmann::json tag_listing(const engine::OpenDocument& document, const TagFilters& filters,
                           std::uint64_t offset, std::uint64_t limit);
// {count, figures} of an open document.
nlohmann::json figure_listing(const engine::OpenDocument& document);

// `offset`, `limit`, `types`, `pages`, `max_depth`.
JsonAnswer accessibility_tags(engine::Session& session, const nlohmann::json& args);
JsonAnswer accessibility_figures(engine::Session& session, const nlohmann::json& args);
// `object` and `generation` of one tag: {content, count}.
JsonAnswer accessibility_tag_content(engine::Session& session, const nlohmann::json& args);

// `figure` with `alt` (absent: removed) or `decorative`: the figures after.
JsonAnswer accessibility_set_alt(engine::Session& session, const nlohmann::json& args);
// `object`, `generation`, `anchor`, `anchor_generation`, `placement`.
JsonAnswer accessibility_move_tag(engine::Session& session, const nlohmann::json& args);
// `object`, `generation`, `property` and `value` (absent: cleared).
JsonAnswer accessibility_set_tag_property(engine::Session& session, const nlohmann::json& args);
// `object`, `generation` of a leaf tag.
JsonAnswer accessibility_mark_tag_artifact(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::accessibility_tools
