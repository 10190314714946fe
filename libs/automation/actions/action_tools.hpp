// The action tools: action_list lists the built-in actions and the step
// kinds; action_run runs a built-in action or a caller's own steps over PDF
// files, each in a session of its own, writing each result into a folder
// under the input's name. The caller's session and documents are untouched.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "automation/handler.hpp"
#include "engine/review/actions.hpp"
#include "engine/session.hpp"

namespace vexa::automation::documents {

// The step log and the saved bytes of one file's run.
struct ActionFileResult {
  std::vector<std::string> log;
  engine::SharedFile bytes;
};

// Opens the bytes under `name` as the only document of a new session, with
// JavaScript on whatever the caller's session says (an action is a preset
// that may hold script steps, and scripts run sandboxed: what they ask of
// the host is only recorded, and the run's session, with those records, is
// dropped), runs the steps in order and saves the result (incrementally
// when signed).
std::expected<ActionFileResult, std::string> run_action_file(const std::vector<engine::review::ActionStep>& steps,
                                                             std::string_view name, engine::SharedFile bytes);

// One element of `steps`: its `step` and `arg` (text, or empty), or "unknown
// step {}".
std::expected<engine::review::ActionStep, ToolError> action_step(const nlohmann::json& element);

}  // namespace vexa::automation::documents

namespace vexa::automation::action_tools {

// Inputs are read up to this size (512 MiB).
inline constexpr std::uint64_t kMaxActionInput = 536'870'912;

JsonAnswer action_list(engine::Session& session, const nlohmann::json& args);
JsonAnswer action_run(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::action_tools
