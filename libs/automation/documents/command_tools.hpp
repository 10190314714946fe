// The application command tools: the list of the desktop editor's commands
// with the tool that automates each, running a command (or a batch of them)
// by its command id through that tool, and the state of the open documents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::conventions {

// The most steps one command_batch runs.
inline constexpr std::size_t MAX_BATCH_STEPS = 1000;

// `doc`, `filter`, `enabled_only`: {commands: [{enabled, id, label, menu,
// params, shortcut, tool}]} in catalogue order.
JsonAnswer command_list(engine::Session& session, const nlohmann::json& args);

// One step {id, params}: runs the catalogue tool that serves the command id
// with the parameters that tool accepts. Parameters it does not accept are
// dropped with a warning added to the answer; the tool's failure is the
// call's failure.
OutputAnswer command_run(engine::Session& session, const nlohmann::json& step);

// `steps` (each checked before any runs) and `stop_on_error` (default
// true): {completed, failed, results: [{ok, result | error}]}. Failed steps
// are reported in the answer, not as the call's failure.
JsonAnswer command_batch(engine::Session& session, const nlohmann::json& args);

// doc_inspect without `doc` shows this many entries of each list per
// document.
inline constexpr std::uint64_t kInspectAllListLimit = 100;

// With `doc`: that document's information object (lists as doc_info shows
// them by default); without it {documents: [information, ...]} in session
// order, kInspectAllListLimit entries of each list apiece.
JsonAnswer doc_inspect(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::conventions
