// The tools that move form data and comments between documents and data
// files: exporting a document's comments and field values, importing a data
// file (or another PDF's comments) as one undoable step, and merging the
// field values of many data files into one CSV table.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::forms {

// doc_export_data: {bytes, path}; the format from the path's extension,
// `what` all (default), comments or fields. The document is not changed.
JsonAnswer export_data_tool(engine::Session& session, const nlohmann::json& args);

// doc_import_data: the editing answer with `comments` (comments added) and
// `filled_fields` (fields holding a value afterwards).
JsonAnswer import_data_tool(engine::Session& session, const nlohmann::json& args);

// form_merge_data: {columns, path, rows}; one CSV row per file of `paths`,
// written to `path` only when every file was read.
JsonAnswer merge_data_tool(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::forms
