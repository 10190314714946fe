// The tools that run the accessibility checker and answer its results.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>

#include "a11y/check.hpp"
#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::a11y {

// Runs the checker with `options` on the open document `doc` names and
// answers check_results_json of its results; a document without an object
// model, or one the checker cannot read, fails with "the document can't be
// read for checking".
JsonAnswer checked_document(engine::Session& session, const nlohmann::json& args,
                            const vexa::a11y::CheckOptions& options);

// `pages` (default all): the results of the rules that find untagged page
// content, annotations and form widgets.
JsonAnswer accessibility_find_untagged(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::a11y
