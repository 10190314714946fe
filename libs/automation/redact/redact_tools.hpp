// The redaction tools: placing, applying and clearing redaction marks, and
// counting and removing hidden information. Thin layers over the engine's
// redaction edits.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::redact {

// Marks by rect (with page), find, words, pattern or whole pages, as one
// undoable step; answers the document state with `marked`,
// `pages_marked`, `marks_pending` and, with words, `matched_words`.
JsonAnswer redact_mark(engine::Session& session, const nlohmann::json& args);
// Applies the marks of `pages` (every page when absent); answers `applied`
// and `marks_pending`.
JsonAnswer redact_apply(engine::Session& session, const nlohmann::json& args);
// Removes every mark.
JsonAnswer redact_clear(engine::Session& session, const nlohmann::json& args);
// {"categories": [{category, label, count}], "total"}.
JsonAnswer doc_hidden_info(engine::Session& session, const nlohmann::json& args);
// Removes the listed categories; answers `removed`.
JsonAnswer doc_remove_hidden(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::redact
