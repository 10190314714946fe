// The tools that run the accessibility checker and answer its results.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>

#include "a11y/check.hpp"
#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::accessibility_tools {

// The check options of a call, read in this order: the defaults; `all`
// (true selects every rule); `rules` (ids, replacing the set); `categories`
// (narrowing it); `pages` (1-based, read with the document they name).
std::expected<vexa::a11y::CheckOptions, ToolError> check_options(engine::Session& session,
                                                                const nlohmann::json& args);

// Runs the checker with `options` on the open document `doc` names and
// answers check_results_json of its results; a document without an object
// model, or one the checker cannot read, fails with "the document can't be
// read for checking".
JsonAnswer checked_document(engine::Session& session, const nlohmann::json& args,
                            const vexa::a11y::CheckOptions& options);

// `rules`, `categories`, `all`, `pages`: the results of the checker.
JsonAnswer accessibility_check(engine::Session& session, const nlohmann::json& args);

// The same check, and the HTML report of its results written to `path`;
// the answer has the written file's resolved `path` too.
JsonAnswer accessibility_report(engine::Session& session, const nlohmann::json& args);

// `pages` (default all): the results of the rules that find untagged page
// content, annotations and form widgets.
JsonAnswer accessibility_find_untagged(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::accessibility_tools
