// The texts of the script host: run failures, limits, and the errors that
// the host's native functions throw into scripts, in one place.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vexa::js::msg {

// Sources refused before any engine work.
inline std::string script_too_long(std::uint64_t kib, std::uint64_t limit_kib) {
  return fmt::format("the script is too long ({} KiB; the limit is {} KiB)", kib, limit_kib);
}
inline constexpr std::string_view kNestedTooDeeply = "the script is nested too deeply to run safely";

// The run itself.
inline std::string engine_could_not_start(std::string_view reason) {
  return fmt::format("the script engine could not start: {}", reason);
}
inline constexpr std::string_view kInternalError = "the script stopped with an internal error";
inline std::string document_script_error(std::uint64_t number, std::string_view text) {
  return fmt::format("document script {}: {}", number, text);
}
inline std::string left_out_notice(std::uint64_t dropped) {
  return fmt::format(
      "the script's messages, console lines and requests passed their limits; {} more were left out",
      dropped);
}

// Why the engine could not start.
inline constexpr std::string_view kEngineInit = "the engine could not be initialised";
inline constexpr std::string_view kNoContext = "no engine context could be made";
inline constexpr std::string_view kNoGlobal = "no global object could be made";
inline constexpr std::string_view kNoWatchdog = "the run's watchdog thread could not be started";

// Limits that stop a run; a script cannot catch them.
inline constexpr std::string_view kRunCancelled = "the script was given up and stopped";
inline std::string ran_past_deadline(std::uint64_t ms) {
  return fmt::format("the script ran longer than {} ms and was stopped", ms);
}
inline std::string ran_past_step_budget(std::uint64_t loop_limit) {
  return fmt::format("the script ran past its budget of {} loop iterations and was stopped", loop_limit);
}
inline std::string used_too_much_memory(std::uint64_t mib) {
  return fmt::format("the script used more than {} MiB of memory and was stopped", mib);
}
inline constexpr std::string_view kStoppedByEngine = "the script was stopped by the engine";
inline constexpr std::string_view kUnshowableException = "the script threw a value that can't be shown";

// Errors thrown into scripts.
inline constexpr std::string_view kHostNotSetUp = "the script host is not set up";
inline std::string no_field_named(std::string_view name) { return fmt::format("no field named {}", name); }
inline std::string array_length_exceeds(std::uint64_t limit) {
  return fmt::format("array length exceeds {}", limit);
}
inline std::string field_has_no_item(std::string_view name, std::uint64_t index) {
  return fmt::format("{} has no item {}", name, index);
}
inline std::string field_has_no_widget(std::string_view name, std::uint64_t index) {
  return fmt::format("{} has no widget {}", name, index);
}
inline constexpr std::string_view kNoCodeFromStrings =
    "scripts can't compile code from strings (eval, Function)";
inline constexpr std::string_view kCodeTooLong = "the code is too long to compile";
inline std::string af_arguments_too_long(std::string_view function, std::uint64_t limit) {
  return fmt::format("the arguments of {} are longer than {} bytes", function, limit);
}

// Errors thrown into the scripts of an XFA run.
inline constexpr std::string_view kXfaHostNotSetUp = "the XFA script host is not set up";
// An instance a script asked for past the instances one request may add
// (or past the nodes its store may hold).
inline std::string too_many_instances(std::uint64_t limit) {
  return fmt::format("a script may add at most {} instances", limit);
}

// A script object of the script's scope that did not load; the scripts
// then run without it.
inline std::string script_object_failed(std::string_view name, std::string_view reason) {
  return fmt::format("the script object {} could not be loaded: {}", name, reason);
}
inline constexpr std::string_view kNotAnXfaNode = "not an XFA node";
// Console notices of the members a run answers without doing what a
// viewer does: {} the member as called, then the node's SOM expression.
inline std::string xfa_not_done(std::string_view member, std::string_view som) {
  return fmt::format("{} of {}: not done here (the form is left as it is)", member,
                     som.empty() ? std::string_view("the form") : som);
}
// A script that stopped at a member of the XFA object model the host does
// not serve: {} the member, then the engine's error.
inline std::string xfa_host_gap(std::string_view member, std::string_view error) {
  return fmt::format(
      "the script stopped at {}, which the script host does not serve ({}); this is not "
      "counted against the value",
      member, error);
}
inline constexpr std::string_view kXfaExportNotDone =
    "xfa.host.exportData: not done here (nothing is exported)";

}  // namespace vexa::js::msg
