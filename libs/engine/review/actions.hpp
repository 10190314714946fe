// Actions: named lists of steps that turn a document into a prepared copy
// (recognise scans, make the file smaller, remove hidden information,
// flatten, stamp, number pages, set the title, detect fields, run a script).
// The vocabulary of the twelve steps, the built-in actions, and the running
// of one step on an open document of a session, which appends to a log.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/session.hpp"

namespace vexa::engine::review {

enum class ActionKind : std::uint8_t {
  RecognizeText,
  ReduceFileSize,
  RemoveHiddenInformation,
  Sanitize,
  FlattenComments,
  FlattenFields,
  AddWatermark,
  AddFooter,
  AddHeader,
  SetTitle,
  DetectFormFields,
  RunJavascript,
};

struct ActionKindInfo {
  ActionKind kind;
  std::string_view id;
  std::string_view label;
  bool takes_arg;
};

// The twelve kinds in their fixed order.
extern const std::array<ActionKindInfo, 12> kActionKinds;

const ActionKindInfo& action_kind_info(ActionKind kind);

struct ActionStep {
  ActionKind kind = ActionKind::RecognizeText;
  std::string arg;  // empty for the kinds without one
  std::string_view label() const { return action_kind_info(kind).label; }
};

struct ActionPreset {
  std::string name;
  std::string description;
  std::vector<ActionStep> steps;
  bool built_in = false;
};

// The five built-in actions, built anew on every call.
std::vector<ActionPreset> action_presets();

// The step of that id (exact match), carrying `arg` for the kinds that take
// one; none for any other id.
std::optional<ActionStep> action_step_from_id(std::string_view id, std::string_view arg);

// Runs one step on the document. Answers the id of the document that
// replaced it (only reduce_file_size replaces one), or nothing.
std::expected<std::optional<std::uint64_t>, Error> run_action_steps(Session& session, std::uint64_t id,
                                                                    const ActionStep& step,
                                                                    std::vector<std::string>& log);

}  // namespace vexa::engine::review
