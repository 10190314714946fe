// Pasting comments: the XFDF text that comments_copy answered added to a
// page of an open document as new comments, optionally centred on a point,
// as one undoable edit.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::comments {

// `doc`, `page` (1-based), `xfdf` (the copied text) and `at` ([x, y] in
// tool coordinates: the centre of the pasted top-level comments' box goes
// there). Answers the edit answer with `comments`: how many comments the
// document gained, replies counted, pop-ups not.
JsonAnswer comments_paste(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::comments
