// What the form tools read of a document's field actions and JavaScript,
// and the output that form scripts left on a document while edits were
// applied.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/session.hpp"
#include "forms/actions.hpp"
#include "forms/javascript.hpp"

namespace vexa::engine {

namespace forms {

// The actions of the named field (vexa::forms::field_actions); empty for a
// document without an object model, an unknown field and any reading error.
std::vector<vexa::forms::FieldAction> field_actions(const OpenDocument& document, std::string_view name);

// The scripts of the document's JavaScript name tree; empty for a document
// without an object model.
std::vector<vexa::forms::DocumentScript> document_scripts(const OpenDocument& document);

}  // namespace forms

namespace scripts {

// What form scripts left on a document: their messages (validation
// refusals and script errors), console lines and requests to the viewer.
struct ScriptOutput {
  std::vector<std::string> messages;
  std::vector<std::string> console;
  std::vector<std::string> host_requests;
  friend bool operator==(const ScriptOutput&, const ScriptOutput&) = default;
};

// Moves the document's script output out of its form effects and leaves
// those lists empty; the notices stay. An unknown id gives empty lists.
ScriptOutput take_script_output(Session& session, std::uint64_t id);

}  // namespace scripts
}  // namespace vexa::engine
