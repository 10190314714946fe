/*
 * Serves the tools for undo, redo, saved revisions and document information. Undo and redo share
 * step, which moves the session through its history and answers the resulting state. Setting an
 * information entry goes through apply_edit_tool like other edits, while opening a revision
 * creates a second document and answers the state of that one.
 */
#include "automation/editing/edit_tools.hpp"

#include <fmt/format.h>

#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "engine/edit_op.hpp"
#include "engine/files.hpp"

namespace vexa::automation::edit_tools {

using engine::EditOp;
using nlohmann::json;

namespace {

// One step through the history: back (undo) or forward (redo).
JsonAnswer step(engine::Session& session, const json& args, bool forward) {
  auto id = documents::resolve_doc_id(session, args);
  if (!id) return std::unexpected(id.error());
  auto label = forward ? session.redo(*id) : session.undo(*id);
  if (!label) return std::unexpected(ToolError::failed_owned(label.error().fmt()));
  // The record is looked up by id after the step, so the answer shows the state the undo or redo
  // left behind.
  const engine::OpenDocument* document = session.find(*id);
  if (!document) return std::unexpected(ToolError::failed("the document vanished"));
  return json{{forward ? "redone" : "undone", label->text},
              {"document", automation::json::document_state(*document)}};
}

}  // namespace

JsonAnswer edit_undo(engine::Session& session, const json& args) { return step(session, args, false); }

JsonAnswer edit_redo(engine::Session& session, const json& args) { return step(session, args, true); }

JsonAnswer doc_set_info(engine::Session& session, const json& args) {
  auto key = args::require_str(args, "key");
  if (!key) return std::unexpected(key.error());
  auto value = args::require_str(args, "value");
  if (!value) return std::unexpected(value.error());
  // The operation gets its own copies of both strings, because it is moved into the session.
  return documents::apply_edit_tool(session, args, EditOp::SetInfo{std::string(*key), std::string(*value)});
}

// Derives the size of each revision from the end offsets alone: ends of 1000 and 1500 give
// revision 1 with 1000 bytes and revision 2 with 500. With no ends the list is empty.
JsonAnswer doc_revisions(engine::Session& session, const json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  const std::vector<std::uint64_t> ends = engine::files::revision_ends(**document);
  json revisions = json::array();
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    revisions.push_back(json{
        {"bytes", ends[i] - previous}, {"end", ends[i]}, {"revision", i + 1}, {"signed_by", json::array()}});
    previous = ends[i];
  }
  return json{{"revisions", std::move(revisions)}, {"unsaved_changes", (*document)->dirty}};
}

JsonAnswer doc_open_revision(engine::Session& session, const json& args) {
  auto id = documents::resolve_doc_id(session, args);
  if (!id) return std::unexpected(id.error());
  auto revision = args::opt_int(args, "revision");
  if (!revision) return std::unexpected(revision.error());
  // An absent number passes opt_int as an empty optional, so it needs its own refusal here.
  if (!*revision) return std::unexpected(ToolError::invalid("revision is required"));
  // Below 1 there is no revision; the engine refuses 0 with its own text.
  const std::uint64_t number = **revision < 1 ? 0 : static_cast<std::uint64_t>(**revision);
  auto opened = engine::files::open_revision(session, *id, number);
  if (!opened) return std::unexpected(ToolError::failed_owned(std::move(opened.error())));
  // From here on the id is that of the newly opened document, not of the one named in `doc`.
  const engine::OpenDocument* document = session.find(*opened);
  if (!document) return std::unexpected(ToolError::failed("the document vanished"));
  return automation::json::document_state(*document);
}

}  // namespace vexa::automation::edit_tools
