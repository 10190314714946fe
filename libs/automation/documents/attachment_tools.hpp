// The tools of a document's file attachments (the document-level list, not
// comments on pages): attaching a file and removing an attachment by name.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::attachment_tools {

// Attaches the file at `path` under `name` (default: the path's last
// component) with an optional `description`; the MIME type follows the
// name's extension. Answers {name: the key the attachment got (empty when
// the list did not grow), document: the editing answer}.
JsonAnswer attachment_add(engine::Session& session, const nlohmann::json& args);
// Removes the attachment listed under `name`.
JsonAnswer attachment_delete(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::attachment_tools
