// The tools that select a page's existing paragraphs, images and added
// content and move them together: object_list and object_move.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::object_tools {

// The largest magnitude of a move, in displayed points.
inline constexpr double kMaxMoveOffset = 1e9;

// `doc`, `page`: {count, generation, objects, page}; each object {index
// (from 1), kind, rect (displayed points), text, type}.
JsonAnswer object_list(engine::Session& session, const nlohmann::json& args);

// `doc`, `page`, `objects` ([{kind, index}] from object_list), `offset`
// ([dx, dy] in displayed points, right and down), optional `generation`:
// moves the objects as one undoable edit; the edit answer with `moved`.
JsonAnswer object_move(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::object_tools
