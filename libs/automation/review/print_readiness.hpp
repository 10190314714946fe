// print_readiness: the print readiness check of an open document, answered
// whole as JSON together with its text report. Never changes the document.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/review/print_readiness.hpp"
#include "engine/session.hpp"

namespace vexa::automation::review_tools {

nlohmann::json print_readiness_json(const engine::review::PrintReadiness& result);

JsonAnswer print_readiness(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::review_tools
