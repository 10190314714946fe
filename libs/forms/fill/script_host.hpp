// The interface through which form filling hands the field scripts it does
// not evaluate itself (custom calculate and format scripts) to whoever can
// run them, the records that pass through it, and the host that runs
// nothing. The form code has no script engine of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "forms/fields/model.hpp"

namespace vexa::forms {

// The event a field script runs for; form filling passes only Calculate and
// Format, a host accepts all four.
enum class ScriptEventKind : std::uint8_t { Keystroke = 0, Validate = 1, Calculate = 2, Format = 3 };

// "Keystroke", "Validate", "Calculate", "Format": the event name a host
// gives the script.
std::string_view event_name(ScriptEventKind kind);

// What a script asks of one of a field's flags.
enum class FlagChange : std::uint8_t { Clear = 0, Set = 1, Keep = 2 };

// One field whose state a script changed.
struct FieldChange {
  std::string name;  // fully qualified
  // The new value, only when it changed: one text, or one per selected item.
  std::optional<std::vector<std::string>> value;
  // The new display, only when it changed: 0 visible, 1 hidden, 2 shown but
  // not printed, 3 printed but not shown.
  std::optional<std::uint32_t> display;
  FlagChange read_only = FlagChange::Keep;
  FlagChange required = FlagChange::Keep;
  friend bool operator==(const FieldChange&, const FieldChange&) = default;
};

// What a script run leaves.
struct ScriptOutcome {
  // The event's value after the run: a computed value, or the text to show.
  std::string value;
  std::vector<FieldChange> changes;
  // The last alert shown, only when the script rejected the event.
  std::optional<std::string> message;
  // Whether the script let the event stand.
  bool accepted = true;
  // Why the run failed or was stopped (the host's notice of it); the
  // outcome is then otherwise unchanged(value). A keystroke or validate
  // script that failed refuses the value it judged.
  std::optional<std::string> failure;

  // The outcome of a run that changed nothing: the value as it was.
  static ScriptOutcome unchanged(std::string_view value) {
    return {std::string(value), {}, std::nullopt, true, std::nullopt};
  }
  // The outcome of a run that failed: unchanged, with the reason.
  static ScriptOutcome failed(std::string_view value, std::string reason) {
    return {std::string(value), {}, std::nullopt, true, std::move(reason)};
  }
  friend bool operator==(const ScriptOutcome&, const ScriptOutcome&) = default;
};

// Runs field scripts for form filling, synchronously on the caller's
// thread. Both calls take the event, the script's source, the field whose
// event runs, the value the event starts from and the form's fields in form
// order.
class ScriptHost {
 public:
  virtual ~ScriptHost() = default;

  // Always an outcome: a host that cannot run the script gives
  // ScriptOutcome::unchanged(value), one whose run fails or is stopped
  // ScriptOutcome::failed(value, reason).
  virtual ScriptOutcome run(ScriptEventKind kind, std::string_view script, const Field& field,
                            std::string_view value, std::span<const Field> fields) = 0;

  // An outcome, or none when the host runs no scripts or the run fails. The
  // host keeps nothing of the run (messages, console lines, requests).
  virtual std::optional<ScriptOutcome> try_run(ScriptEventKind kind, std::string_view script,
                                               const Field& field, std::string_view value,
                                               std::span<const Field> fields) = 0;

 protected:
  ScriptHost() = default;
  ScriptHost(const ScriptHost&) = default;
  ScriptHost& operator=(const ScriptHost&) = default;
};

// The host that runs nothing: values stay as they are. Stateless, so one
// instance serves any number of calls on any thread.
class NoScripts final : public ScriptHost {
 public:
  ScriptOutcome run(ScriptEventKind kind, std::string_view script, const Field& field, std::string_view value,
                    std::span<const Field> fields) override;
  std::optional<ScriptOutcome> try_run(ScriptEventKind kind, std::string_view script, const Field& field,
                                       std::string_view value, std::span<const Field> fields) override;
};

}  // namespace vexa::forms
