// The entry of every document and field JavaScript run: the source
// pre-check, the run's own thread, and the run itself. Plain C++: the
// ECMAScript engine stays inside this module's sources.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "js/records.hpp"

namespace vexa::js::run {

// A source longer than this many bytes is refused before it reaches the
// engine's parser.
inline constexpr std::size_t kMaxSourceBytes = 262'144;
// Bracket depth and length of a run of prefix operators the pre-check admits.
inline constexpr std::size_t kMaxSourceNesting = 64;
inline constexpr std::size_t kMaxPrefixRun = 64;
// Question marks (conditional operators) in a whole source.
inline constexpr std::size_t kMaxQuestionMarks = 4'096;

// The stack reserved for a run's thread: room for the engine's own
// recursion, which the run's stack quota bounds well below it.
inline constexpr std::size_t kRunThreadStack = 1'073'741'824;

// Guards of a run beside the two limits the caller passes. The engine cannot
// count loop iterations or frames itself, so a run is bounded by: a
// wall-clock deadline; a budget of the run thread's processor time granted
// from the loop limit at kLoopIterationsPerMs; a native stack quota scaled
// from the recursion limit; and a cap on the memory it allocates. Every
// stop is final: the script cannot catch it.
inline constexpr std::chrono::milliseconds kDefaultDeadline{2'000};
inline constexpr std::uint64_t kLoopIterationsPerMs = 1'000;
inline constexpr std::uint64_t kDefaultMemoryCap = 256ull << 20;

struct RunOptions {
  std::chrono::milliseconds deadline = kDefaultDeadline;
  std::uint64_t memory_cap = kDefaultMemoryCap;  // bytes
  // Set by whoever gave up on the run (an abandoned XFA session): the run
  // stops at its next guard check.
  std::shared_ptr<const std::atomic<bool>> cancel;
};

// Nothing when the source may run, else the refusal text. One pass over the
// bytes, without allocating: refuses more than kMaxSourceBytes, and brackets,
// prefix-operator runs and conditional operators that would make the
// engine's parser recurse too deeply.
std::optional<std::string> precheck_source(std::string_view source);

// Pre-checks the script and the document scripts, then runs them on a
// thread "vexa-js" with a 1 GiB stack and waits for it: an idle one kept
// from an earlier run, or a new one. Never fails as a
// call: every failure ends in the outcome's `error`.
ScriptOutcome start_session(std::string_view script, const ScriptEvent& event, const DocumentInfo& info,
                            SharedFields fields, const std::vector<std::string>& document_scripts,
                            std::uint64_t loop_limit, std::uint64_t recursion_limit,
                            const RunOptions& options = {});

// Hands `task` to a run thread as start_session does (an idle kept one, or
// a new one) without waiting for it; the thread keeps its engine runtime
// for later runs once the task is done. For a caller that runs many scripts
// in turn on one thread of its own (an XFA form's script session). The
// system's error text when no thread can take the task.
std::optional<std::string> start_on_run_thread(std::function<void()> task);

// Lets the run threads kept between runs end (each once its run is done),
// and makes every later run's thread end after its run. Called at exit,
// before the engine shuts down.
void stop_run_threads();

// start_session with the field snapshots copied into a new shared list.
ScriptOutcome run_with_fields(std::string_view script, const ScriptEvent& event, const DocumentInfo& info,
                              std::span<const FieldSnapshot> fields,
                              const std::vector<std::string>& document_scripts, std::uint64_t loop_limit,
                              std::uint64_t recursion_limit, const RunOptions& options = {});

// A document script with its 0-based position in the document's list.
using PositionedScript = std::pair<std::size_t, std::string>;

// The body of a run, on the calling thread: one engine context for this
// run alone, the host state and the scripting objects, the document scripts
// in order, then the script. `refused` holds the document scripts the
// pre-check turned away, with their refusal texts. Never fails as a call.
ScriptOutcome run_script(std::string_view script, const ScriptEvent& event, const DocumentInfo& info,
                         SharedFields fields, const std::vector<PositionedScript>& to_run,
                         const std::vector<PositionedScript>& refused, std::uint64_t loop_limit,
                         std::uint64_t recursion_limit, const RunOptions& options = {});

}  // namespace vexa::js::run
