/*
 * Supplies the event names and the host that runs nothing. NoScripts hands back the given value
 * from run and no outcome from try_run, so a caller can tell a kept value from a second run that
 * never happened.
 */
#include "forms/fill/script_host.hpp"

namespace vexa::forms {

std::string_view event_name(ScriptEventKind kind) {
  switch (kind) {
    case ScriptEventKind::Keystroke:
      return "Keystroke";
    case ScriptEventKind::Validate:
      return "Validate";
    case ScriptEventKind::Calculate:
      return "Calculate";
    case ScriptEventKind::Format:
      return "Format";
  }
  // Reached only by a value outside the four enumerators.
  return "Keystroke";
}

ScriptOutcome NoScripts::run(ScriptEventKind, std::string_view, const Field&, std::string_view value,
                             std::span<const Field>) {
  return ScriptOutcome::unchanged(value);
}

std::optional<ScriptOutcome> NoScripts::try_run(ScriptEventKind, std::string_view, const Field&,
                                                std::string_view, std::span<const Field>) {
  return std::nullopt;
}

}  // namespace vexa::forms
