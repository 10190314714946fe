// The tools that keep the evidence of an accessibility review in files
// beside a document, changing no PDF: the record and HTML page comparing
// the checker's outcomes on an original and an edited copy, and the sidecar
// of a reviewer's decisions, saved and loaded for one exact revision.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::accessibility_tools {

// The review record comparing the checks of the documents `before` and
// `after` name (`all` adds the rules that are off by default): after,
// before, changed, date, note, review_required, rules, schema.
JsonAnswer compare_checks(engine::Session& session, const nlohmann::json& args);

// The self-contained HTML page of a review record; every text taken from
// the record is escaped. A record that lacks one of the texts or counts the
// page shows fails with "review record is missing {}" naming the member.
std::expected<std::string, ToolError> review_html(const nlohmann::json& record);

// `before`, `after`, `path`, `all`: writes the record as JSON; {path, record}.
JsonAnswer accessibility_review_record(engine::Session& session, const nlohmann::json& args);
// The same written as the HTML page; {path, record}.
JsonAnswer accessibility_review_html(engine::Session& session, const nlohmann::json& args);
// `doc`, `path`, `decisions`, `replace`: writes the sidecar; {path, review}.
JsonAnswer accessibility_review_save(engine::Session& session, const nlohmann::json& args);
// `doc`, `path`: the sidecar as read, when it belongs to the document's
// current bytes; {path, review}.
JsonAnswer accessibility_review_load(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::accessibility_tools
