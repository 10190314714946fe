// What the form tools read of a document's field actions and JavaScript,
// and the output that form scripts left on a document while edits were
// applied.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/session.hpp"
#include "forms/fill/actions.hpp"
#include "forms/fill/javascript.hpp"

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

// Moves the document's pending script output out of its form effects:
// the message boxes, console lines, requests to the viewer, notices and
// once-only notices, leaving all five lists empty. An unknown id gives
// empty lists.
FormEffects take_script_output(Session& session, std::uint64_t id);

}  // namespace scripts
}  // namespace vexa::engine
