// Running a piece of JavaScript on an open document, as its console or as
// the mouse-up script of one of its fields, and applying what the script
// changed as one undoable step.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "engine/session.hpp"
#include "js/records.hpp"

namespace vexa::engine::scripts {

// Runs the script on a private copy of the document, with every field
// shown to it and the document-level scripts run first: as the event
// "Console" of type "Doc" without a field, else as "Mouse Up" on the
// named push button. The fields it changed, and the
// fields its reset requests name (a parent name clears its descendants,
// no name clears every field), are then applied through the session as
// one step labelled "Run JavaScript"; a run that changes nothing adds no
// step, and a run that failed applies nothing. The answer is the run's
// outcome without its reset requests: its messages, console lines, other
// requests and errors go to the caller, not into the document.
//
// On a laid-out XFA form whose named field stands for a node with a click
// script, that script runs instead (JavaScript or FormCalc), as the edit
// "Run form script"; the answer is then what the form's scripts left on
// the document, taken off it: its message boxes, console lines and
// requests, and its first notice as the error (no result, no document
// script errors).
//
// Refused while the session has JavaScript off ("JavaScript is turned off
// (Preferences ▸ JavaScript)"), for an unknown id, for a document that
// can't be edited, for a field name no field has (Forms: "there is no
// field named \"{name}\"") and for a field that is not a push button
// (without an XFA click script); the session's error when the step cannot
// be applied.
std::expected<js::ScriptOutcome, Error> run_javascript(Session& session, std::uint64_t id,
                                                       std::string_view script,
                                                       std::optional<std::string_view> field);

}  // namespace vexa::engine::scripts
