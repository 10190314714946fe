// The comment tools that change one comment's thread or state, each as one
// undoable edit: replying, setting the review status, marking with a
// checkmark, locking and deleting. Each names the comment as comment_ref
// reads it and answers the document state with its warnings.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::comments {

// `text` (required), `author` (default "VEXA").
JsonAnswer comment_reply(engine::Session& session, const nlohmann::json& args);
// `status`: none, accepted, rejected, cancelled or completed in any letter
// case; `author` (default "VEXA").
JsonAnswer comment_set_status(engine::Session& session, const nlohmann::json& args);
// `marked` (default true), `author` (default "VEXA").
JsonAnswer comment_mark(engine::Session& session, const nlohmann::json& args);
// `locked` (default true).
JsonAnswer comment_lock(engine::Session& session, const nlohmann::json& args);
// Deletes the comment with its pop-up and replies (for a reply: the reply
// with its pop-up and the replies to it).
JsonAnswer comment_delete(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::comments
