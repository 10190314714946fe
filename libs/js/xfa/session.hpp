// The script session of one XFA form: a long-lived thread that runs the
// form's event scripts (JavaScript or FormCalc) one request at a time, each
// over a fresh node store built from the script model the request carries,
// under a start timeout and the request's deadline. A request that passes
// its deadline is abandoned: the session is cancelled, its thread stops at
// its next budget check, and every later request is refused.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "js/xfa/node_store.hpp"
#include "js/xfa/script_node.hpp"

namespace vexa::js::xfa {

// A duration as the requests carry it.
struct Duration {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;
  // None when it cannot be represented (wait without a limit).
  std::optional<std::chrono::nanoseconds> chrono() const;
  // Seconds as a decimal number.
  double as_seconds() const { return double(seconds) + double(nanos) / 1e9; }
  friend bool operator==(const Duration&, const Duration&) = default;
};

struct SessionRequest {
  // The form's nodes as the script sees them; shared, since many requests
  // of one batch run over the same unchanged model. None is an empty form.
  std::shared_ptr<const ScriptNode> model;
  std::string source;
  std::string event;
  std::string node_path;
  std::string new_text;
  std::string prev_text;
  Duration deadline;
  std::uint64_t loop_limit = 100'000;
  std::uint64_t recursion_limit = 64;
  std::uint8_t language = 0;  // 0 JavaScript; anything else FormCalc
};

struct SessionAnswer {
  std::vector<Effect> effects;
  std::vector<std::string> console;
  std::vector<std::string> notices;
  std::optional<std::string> error;
  std::optional<std::string> result;  // at most 65,536 characters
  bool abandoned = false;
  std::optional<bool> result_bool;
  // A change script's new text for the change when it replaced it (the
  // empty text rejects the typed text); none when it left it alone.
  std::optional<std::string> change;
  // One of the run's limits stopped the script (its steps, time, loops,
  // nesting or memory, or the instances one request may add): `error` says
  // which, and the engine undoes what the script did.
  bool stopped_by_limit = false;
  // The node values a JavaScript run that ended well read before writing
  // them, when nothing else went into its answer: the same script over a
  // model of the same shape whose nodes hold these values answers the
  // same. None for FormCalc, and for a run that reached the clock, chance
  // or another class that may answer differently another time.
  std::optional<std::vector<ValueRead>> inputs;
  friend bool operator==(const SessionAnswer&, const SessionAnswer&) = default;
};

// Set once a session gives up; the session thread's scripts stop at their
// next budget check (engine interrupt or FormCalc step charge).
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// The two channels between the engine and a session thread (session.cpp).
struct SessionChannel;
// The engine's end: dropping it closes the request channel, which ends the
// thread once it is idle.
struct SessionLink;

class Session {
 public:
  Session();
  ~Session();
  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;

  // The limit notices of a store's counters, in the fixed order.
  static std::vector<std::string> summarise_limits(const NodeStore& store);

  std::unique_ptr<SessionLink> channels;  // none until the thread has started
  std::string title;
  std::uint64_t current_page = 0;
  std::uint64_t page_count = 0;
  std::optional<std::string> failure;
  Duration start_timeout;
  // Shared with the running thread; set when a request is abandoned.
  CancelFlag cancel;
};

// Sends one request and waits for its answer; starts the thread on first
// use. Never fails as a call.
SessionAnswer start_session(Session& session, SessionRequest request);

// The body of a session thread; returns when the request channel closes.
void session_loop(std::shared_ptr<SessionChannel> channel, std::string title, std::uint64_t current_page,
                  std::uint64_t page_count, CancelFlag cancel);

// The per-request inputs of a JavaScript run.
struct JavaScriptRun {
  std::string_view source;
  std::string_view event;
  std::string_view node_path;
  std::string_view new_text;
  std::string_view prev_text;
  const ScriptNode* model = nullptr;
  std::uint64_t loop_limit = 100'000;
  std::uint64_t recursion_limit = 64;
  std::string_view title;
  std::uint64_t current_page = 0;
  std::uint64_t page_count = 0;
  // The request's deadline, as a guard of the engine context (none: the
  // engine's default).
  std::optional<std::chrono::nanoseconds> deadline;
  CancelFlag cancel;
  // Called once, right before the script is evaluated.
  std::function<void()> on_start;
};

// Runs one JavaScript request (xfa/run.cpp). Never fails as a call.
SessionAnswer run_javascript(const JavaScriptRun& run);

// Whether the nodes of `model` that `reads` name (by their place in a store
// built from it) hold the values read; false for a place the model lacks.
bool inputs_unchanged(const ScriptNode& model, const std::vector<ValueRead>& reads);
// The same over the model's store_order, for callers that check many.
bool inputs_unchanged(const std::vector<const ScriptNode*>& order, const std::vector<ValueRead>& reads);

// Cuts the answer's result to 65,536 characters, with its notice.
void finish_result(SessionAnswer& answer);

// Whether a node name may become a global of a JavaScript run.
bool is_global_name(std::string_view name);

// The script objects of one language in the scope of the store's script
// node, nearest first: those of its node, then of its parent, and so on up
// to the root; of several of one name the nearest is taken, and names that
// could not be named in a script are left out.
std::vector<ScriptObjectSource> scope_script_objects(const NodeStore& store, bool javascript);
// The FormCalc source of a plain value of the variables: `var value = "…"`.
std::string plain_value_source(std::string_view text);

// The text xfa.event.change starts with: in a change event the text being
// entered, in every other event the empty text.
std::string_view initial_change(std::string_view event, std::string_view new_text);

}  // namespace vexa::js::xfa
