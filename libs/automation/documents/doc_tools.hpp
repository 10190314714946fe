// The tools that give a document its life in the session: doc_open,
// doc_save, doc_close and doc_list.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::doc_tools {

JsonAnswer doc_open(engine::Session& session, const nlohmann::json& args);
JsonAnswer doc_save(engine::Session& session, const nlohmann::json& args);
JsonAnswer doc_close(engine::Session& session, const nlohmann::json& args);
JsonAnswer doc_list(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::doc_tools
