// The background tools: filling page backgrounds with a colour or a
// picture behind the content (one undoable step), and listing the pages
// that paint their own backdrop, which would hide such a background.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>

#include "automation/handler.hpp"
#include "edit/marks/backdrop.hpp"
#include "engine/session.hpp"

namespace vexa::automation {

namespace documents {

JsonAnswer doc_background(engine::Session& session, const nlohmann::json& args);
JsonAnswer doc_backdrops(engine::Session& session, const nlohmann::json& args);

}  // namespace documents

namespace json {

// One row per page that has a backdrop, in the order given (pages and
// kinds pair up by position): `backdrop` ("fill" or "image") and `page`
// (1-based). Pages without one are left out.
nlohmann::json backdrop_rows(std::span<const std::uint64_t> pages, std::span<const edit::BackdropKind> kinds);

}  // namespace json

}  // namespace vexa::automation
