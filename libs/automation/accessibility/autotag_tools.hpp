// The tools that tag a document automatically: the preview of paragraph and
// heading tags for one page, the tagging of an untagged text-only document,
// and the tagging of an untagged form's widgets. The two that tag are one
// undoable step each.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::accessibility_tools {

// `page`: the proposed tags of its visible text blocks; changes nothing.
JsonAnswer accessibility_autotag_preview(engine::Session& session, const nlohmann::json& args);
// {count, note, tags, unplaced}: the tags made (the listing's first page)
// and the texts that could not be placed in the reading order.
JsonAnswer accessibility_autotag_apply(engine::Session& session, const nlohmann::json& args);
// {note, remaining_findings, status} of the form-field rule after tagging.
JsonAnswer accessibility_autotag_form_fields(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::accessibility_tools
