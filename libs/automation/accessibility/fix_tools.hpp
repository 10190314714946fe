// The tool that applies the accessibility checker's automatic fix of one
// rule as one undoable edit and answers the rule's status after it.
#pragma once

#include <nlohmann/json.hpp>

#include "a11y/check.hpp"
#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::accessibility_tools {

// Check options of exactly that rule, every page.
vexa::a11y::CheckOptions single_rule_options(vexa::a11y::Rule rule);

// `doc`, `rule` (a rule id), `value` (the language or the title): {rule,
// status}. The fix stays applied when the check after it fails.
JsonAnswer accessibility_fix(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::accessibility_tools
