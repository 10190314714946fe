// The FormCalc evaluator: the evaluation context of one request, statement
// and operator meanings, declared functions, and the budgets that bound a
// run (steps with the deadline, loop iterations, nesting, list sizes).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "js/formcalc/syntax.hpp"
#include "js/formcalc/value.hpp"
#include "js/xfa/node_store.hpp"

namespace vexa::js::formcalc {

inline constexpr std::uint64_t kMaxSteps = 5'000'000;
inline constexpr std::size_t kMaxListValues = 100'000;
inline constexpr std::uint32_t kMinNesting = 8;
inline constexpr std::uint32_t kMaxNesting = 128;

// The six limit messages.
inline constexpr std::string_view kListTooLong = "a list is too long";
inline constexpr std::string_view kStringTooLong = "a string is too long";
inline constexpr std::string_view kRanTooLong = "the script ran too long";
inline constexpr std::string_view kNestedTooDeeply = "the script is nested too deeply";
inline constexpr std::string_view kFunctionsTooDeep = "functions are nested too deeply";
inline constexpr std::string_view kLoopedTooMany = "the script looped too many times";
bool is_limit_message(std::string_view text);

using Scope = std::unordered_map<std::string, Value>;

// A script object of the script's scope, loaded before the script runs: the
// variables and functions its own top level declared.
struct ScriptObjectState {
  std::string name;
  Scope variables;
  std::unordered_map<std::string, std::shared_ptr<const FuncDef>> functions;  // lower-cased names
};

struct Context {
  explicit Context(xfa::NodeStore& node_store) : store(node_store) { scopes.emplace_back(); }

  std::vector<Scope> scopes;  // innermost last
  std::string event_name;
  std::string new_text;
  std::string prev_text;
  // xfa.event.change: starts as the session's initial change text; a
  // script may replace it.
  std::string change;
  std::string node_path;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  xfa::NodeStore& store;
  std::unordered_map<std::string, std::shared_ptr<const FuncDef>> functions;  // lower-cased names
  // Nearest first; a name is looked up among them after the variables.
  std::vector<ScriptObjectState> script_objects;
  std::uint64_t steps = 0;  // saturating
  std::uint64_t loops_left = 0;
  std::uint32_t depth = 0;
  std::uint32_t max_depth = kMaxNesting;
  bool exit_requested = false;
  // The session's cancel flag: a set flag stops the run at its next clock
  // check, as a passed deadline does.
  const std::atomic<bool>* cancel = nullptr;

  // Adds `cost` steps; "the script ran too long" past the budget, the
  // deadline or a cancellation (checked once per 256 steps).
  Result<void> charge(std::uint64_t cost);
};

// Runs a script object's source apart from the script's own variables and
// functions, under the context's budgets, and adds what its top level
// declared as the script object `name`; the source's error when it fails.
Result<void> load_script_object(Context& context, std::string name, std::string_view source);

// The nesting limit of a recursion budget: clamped to 8..128.
std::uint32_t nesting_limit(std::uint64_t recursion_limit);

enum class Flow : std::uint8_t { Normal, Break, Continue, Return, Exit };

struct Completion {
  Flow flow = Flow::Normal;
  Value value;         // the list's last value
  Value return_value;  // of a Return flow
};

Result<Completion> eval(Context& context, const Block& statements);
Result<Value> eval_expr(Context& context, const Expr& expression);
Result<Value> binary(Context& context, BinaryOp op, Value left, Value right);

// The step cost of holding a value: its bytes (16 per list element) / 256.
std::uint64_t weight(const xfa::NodeStore& store, const Value& value);
void declare(Context& context, const std::string& name, Value value);
bool assign_existing(Context& context, std::string_view name, Value value);

// Argument operations (index from 0).
using Args = std::span<const ExprPtr>;
Result<Value> arg_value(Context& context, Args args, std::size_t i);
Result<double> arg_number(Context& context, Args args, std::size_t i);
Result<std::string> arg_text(Context& context, Args args, std::size_t i);
Result<std::vector<Value>> collect(Context& context, Args args, bool keep_nodes);
bool is_null(const xfa::NodeStore& store, const Value& value);
std::vector<NodeId> node_ids(const Value& value);
std::vector<NodeId> distinct_nodes(const Context& context, const Value& value);
Value nodes_value(const std::vector<NodeId>& ids, bool as_list);
Result<void> push_unique(Context& context, std::vector<Value>& list, std::unordered_set<NodeId>& seen,
                         Value value);
Result<void> append_unique(Context& context, std::vector<NodeId>& result, std::unordered_set<NodeId>& seen,
                           const std::vector<NodeId>& new_ids);

// The whole run of a request's script: its statements in a context, the
// final value with nodes replaced by their values.
Result<Value> run_script(Context& context, const Block& statements);

}  // namespace vexa::js::formcalc
