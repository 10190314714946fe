// The comment tools that leave the document as it is: listing comments with
// their replies, review states, checkmarks and locks; copying chosen
// comments as XFDF text; and hiding every comment on screen.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::comments {

// `doc`, `page` (1-based, values below 1 mean page 1; absent: all pages):
// {comments: [...], count}.
JsonAnswer comment_list(engine::Session& session, const nlohmann::json& args);

// `doc`, `comments` ([[page, index], ...], 1-based): {comments: the number
// of pairs, xfdf: the text of those comments with their replies}.
JsonAnswer comments_copy(engine::Session& session, const nlohmann::json& args);

// `doc`, `hidden` (default true): {hidden}. A view setting: no undo step,
// nothing saved.
JsonAnswer comments_hide(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::comments
