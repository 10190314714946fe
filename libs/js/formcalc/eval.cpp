// The FormCalc evaluator: statements, operators, loops and the budgets of a
// run. Object access lives in access.cpp and calls in methods.cpp.
#include "js/formcalc/eval.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include "js/formcalc/access.hpp"
#include "js/formcalc/interpreter.hpp"

namespace vexa::js::formcalc {

namespace {

using detail::fail;

// Runs a parsed FormCalc script by walking its statement and expression trees, which call back
// into each other through `eval` and `eval_expr`. Both visit a small functor that holds one
// operator per node type. Values come back as results, while a Flow beside each statement tells
// blocks and loops whether to go on. All state sits in the shared Context: scopes, functions,
// nesting depth, steps and loop passes left. Work is charged before it is done, and a failed check
// returns at once through each caller. The helpers near the end turn values into node lists
// without repeats and within the length limit.
constexpr std::string_view kCannotAssign = "cannot assign to that";
constexpr std::string_view kBadForBounds = "bad for loop bounds";
constexpr std::string_view kDivisionByZero = "division by zero";

// The clock and the cancel flag are read when the step counter enters a new
// block of this many steps.
constexpr std::uint64_t kClockBlockShift = 8;
// A string constant costs a step per this many bytes, as `weight` does.
constexpr std::uint64_t kBytesPerStep = 256;
// Each list element weighs this many bytes besides its contents.
constexpr std::uint64_t kListElementBytes = 16;
// Operator chains up to this length are gathered without the heap.
constexpr std::size_t kInlineChain = 32;

// Unsigned addition wraps, so a sum smaller than one operand means overflow and is pinned to the
// maximum. A wrapped total would look like a small cost and slip under the step limit.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t sum = a + b;
  return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// Takes one step off the nesting for every way out of eval and eval_expr.
struct DepthGuard {
  // Create the guard only after `enter` has succeeded: a refused `enter` leaves the depth as it
  // was, and a guard made before it would take off a level that was never added.
  Context& context;
  ~DepthGuard() { --context.depth; }
};

Result<void> enter(Context& context) {
  if (context.depth >= context.max_depth) return fail(kNestedTooDeeply);
  ++context.depth;
  return {};
}

// Nested loops draw on one shared counter. It is needed beside the step budget because a pass of a
// for or foreach loop with an empty body charges no steps at all, so nothing else would bound it.
Result<void> take_iteration(Context& context) {
  if (context.loops_left == 0) return fail(kLoopedTooMany);
  --context.loops_left;
  return {};
}

// The value of an expression evaluated for a statement: charged by its
// weight, nodes replaced by their values.
Result<Value> statement_value(Context& context, const Expr& expression) {
  VEXA_FC_TRY(value, eval_expr(context, expression));
  // The weight is taken before `resolve`, so the charge for a long text or list is made before its
  // contents are produced. Texts under 256 bytes weigh 0; one of 1,000 bytes costs 3 steps.
  VEXA_FC_CHECK(context.charge(weight(context.store, value)));
  return Value::resolve(context.store, std::move(value));
}

// Comparisons and logical operators give the numbers 1 and 0.
Value truth(bool b) { return Value::of_number(b ? 1 : 0); }

// Searches from the innermost scope outwards, so an inner variable hides an outer one of the same
// name. `value` is moved from only when the result is true; on false the caller still owns it
// intact, which `store_into` relies on.
bool assign_variable(Context& context, const std::string& name, Value& value) {
  for (auto scope = context.scopes.rbegin(); scope != context.scopes.rend(); ++scope) {
    if (auto found = scope->find(name); found != scope->end()) {
      found->second = std::move(value);
      return true;
    }
  }
  return false;
}

// ---- Operators ----------------------------------------------------------

enum class Order : std::uint8_t { Less, Equal, Greater, Unordered };

Order order_numbers(double x, double y) {
  if (std::isnan(x) || std::isnan(y)) return Order::Unordered;
  if (x < y) return Order::Less;
  if (x > y) return Order::Greater;
  return Order::Equal;
}

Order order_texts(std::string_view a, std::string_view b) {
  const int c = a.compare(b);  // byte by byte, as unsigned bytes
  return c < 0 ? Order::Less : c > 0 ? Order::Greater : Order::Equal;
}

// Picks between numeric and text comparison; both sides are expected to be resolved already, as
// `binary` does. Two texts compare as numbers only if both look numeric: "10" against "9" is
// Greater, while "10" against "abc" goes by bytes and is Less.
Order order_of(const xfa::NodeStore& store, const Value& a, const Value& b) {
  using Kind = Value::Kind;
  const auto numerically = [&] {
    return order_numbers(Value::to_number(store, a), Value::to_number(store, b));
  };
  // Null equals only null. This has to come before the text cases, which would otherwise send a
  // null on the left to a numeric comparison.
  if (a.is(Kind::Null)) return b.is(Kind::Null) ? Order::Equal : Order::Unordered;
  if (b.is(Kind::String)) {
    if (a.is(Kind::Number)) {
      return is_numeric_text(b.text) ? numerically() : order_texts(number_to_text(a.number), b.text);
    }
    if (a.is(Kind::String)) {
      return is_numeric_text(a.text) && is_numeric_text(b.text) ? numerically() : order_texts(a.text, b.text);
    }
    return numerically();
  }
  // The mirror of the number-against-text case above: a text that isn't numeric can't be
  // converted, so the number is written out as text instead.
  if (b.is(Kind::Number) && a.is(Kind::String) && !is_numeric_text(a.text)) {
    return order_texts(a.text, number_to_text(b.number));
  }
  if (b.is(Kind::Null)) return Order::Unordered;
  return numerically();
}

// ---- Expressions ----------------------------------------------------------

Result<Value> eval_chain(Context& context, const expr::Binary& root);

// Bases may overlap, for instance a node and one of its own descendants, so one shared `seen` set
// spans all searches and a node found twice is kept once, at its first place. `append_ids` also
// enforces the list limit, which `nodes_value` doesn't check.
Result<Value> eval_descendants(Context& context, const expr::Descendant& node) {
  VEXA_FC_TRY(base, eval_expr(context, *node.base));
  std::vector<NodeId> result;
  std::unordered_set<NodeId> seen;
  for (const NodeId id : distinct_nodes(context, base)) {
    const std::vector<NodeId> found = context.store.find_all(id, node.name);
    VEXA_FC_CHECK(detail::append_ids(context, result, seen, found));
  }
  return nodes_value(result, false);
}

struct ExprEval {
  Context& context;

  Result<Value> operator()(const expr::Number& node) const { return Value::of_number(node.value); }
  Result<Value> operator()(const expr::String& node) const {
    VEXA_FC_CHECK(context.charge(node.text.size() / kBytesPerStep));
    return Value::of_string(node.text);
  }
  Result<Value> operator()(const expr::Null&) const { return Value::null(); }
  Result<Value> operator()(const expr::Name& node) const {
    VEXA_FC_TRY(value, detail::name_value(context, node.name));
    // Reading a variable costs its weight, so a script can't repeat a large text many times for
    // the price of one step each.
    VEXA_FC_CHECK(context.charge(weight(context.store, value)));
    return value;
  }
  Result<Value> operator()(const expr::Member& node) const {
    VEXA_FC_TRY(base, eval_expr(context, *node.base));
    return property(context, std::move(base), node.name);
  }
  Result<Value> operator()(const expr::Index& node) const {
    // The base goes over as an expression, not as a value; nothing is evaluated here.
    return index_nodes(context, *node.base, node.index);
  }
  Result<Value> operator()(const expr::Descendant& node) const { return eval_descendants(context, node); }
  Result<Value> operator()(const expr::Call& node) const {
    // Arguments are handed over unevaluated. Each is run when the callee asks for it, for example
    // through `arg_value` or `collect`.
    return call_method(context, *node.callee, Args(node.args));
  }
  Result<Value> operator()(const expr::Negate& node) const {
    VEXA_FC_TRY(value, eval_expr(context, *node.operand));
    // Tested on the value before it is resolved, so a node whose value is empty, or one no longer
    // live, negates to null and not to a number.
    if (is_null(context.store, value)) return Value::null();
    return Value::of_number(-Value::to_number(context.store, value));
  }
  // Unlike negation this has no null case, so the result is 1 or 0 whatever the operand.
  Result<Value> operator()(const expr::Not& node) const {
    VEXA_FC_TRY(value, eval_expr(context, *node.operand));
    return truth(!Value::to_bool(context.store, value));
  }
  Result<Value> operator()(const expr::Binary& node) const { return eval_chain(context, node); }
};

// A chain of operators down the left side, as the left-associative levels
// build it, runs as a loop: the leftmost operand first, then each operator
// from the innermost outwards. A chain of a thousand operators therefore
// nests no deeper than one.
Result<Value> eval_chain(Context& context, const expr::Binary& root) {
  std::size_t length = 1;
  const expr::Binary* inner = &root;
  // Only the left side is followed. For `a - b - c` the root is `(a - b) - c`, so the length is 2
  // and `inner` ends at `a - b`, whose left side `a` is the first operand to run.
  while (const auto* next = std::get_if<expr::Binary>(&inner->left->node)) {
    inner = next;
    ++length;
  }
  std::array<const expr::Binary*, kInlineChain> inline_chain{};
  std::vector<const expr::Binary*> long_chain;
  const expr::Binary** chain = inline_chain.data();
  if (length > kInlineChain) {
    long_chain.resize(length);
    chain = long_chain.data();
  }
  const expr::Binary* link = &root;
  // Walks down from the root again but fills the array from its end, so `chain[0]` is the
  // innermost operator and running it by rising index keeps left-to-right order. The link is not
  // followed past index 0, where the left side is no longer an operator.
  for (std::size_t i = length; i-- > 0;) {
    chain[i] = link;
    if (i > 0) link = std::get_if<expr::Binary>(&link->left->node);
  }

  const xfa::NodeStore& store = context.store;
  VEXA_FC_TRY(accumulator, eval_expr(context, *inner->left));
  for (std::size_t i = 0; i < length; ++i) {
    const expr::Binary& step = *chain[i];
    // The inner operators never pass through `eval_expr`, which charges other nodes, so each one
    // pays its step here.
    VEXA_FC_CHECK(context.charge(1));
    if (step.op == BinaryOp::Or || step.op == BinaryOp::And) {
      const bool left = Value::to_bool(store, accumulator);
      // Short circuit: a true left side settles `or`, a false one settles `and`, and the right
      // side is not evaluated, so its side effects don't happen. The chain still goes on: in `1 or
      // x or y` the 1 is carried to the second `or`, which skips `y` too.
      if (step.op == BinaryOp::Or ? left : !left) {
        accumulator = truth(left);
        continue;
      }
      VEXA_FC_TRY(right, eval_expr(context, *step.right));
      accumulator = truth(Value::to_bool(store, right));
      continue;
    }
    VEXA_FC_TRY(right, eval_expr(context, *step.right));
    // Charged before `binary` runs, since converting or comparing long operands takes time that
    // grows with their size.
    VEXA_FC_CHECK(context.charge(add_saturating(weight(store, accumulator), weight(store, right))));
    VEXA_FC_TRY(result, binary(context, step.op, std::move(accumulator), std::move(right)));
    accumulator = std::move(result);
  }
  return accumulator;
}

// ---- Statements -----------------------------------------------------------

// What a loop does after its body: nothing for Normal and Continue (the
// loop goes on); Break ends the loop normally; Return and Exit end the loop
// statement with that flow, handing its return value to the list.
std::optional<Flow> after_body(Completion& body, Completion& list) {
  switch (body.flow) {
    case Flow::Normal:
    case Flow::Continue:
      return std::nullopt;
    // Break turns into Normal so that it ends just the innermost loop; passed on unchanged it
    // would end the enclosing loop as well.
    case Flow::Break:
      return Flow::Normal;
    case Flow::Return:
    case Flow::Exit:
      list.return_value = std::move(body.return_value);
      return body.flow;
  }
  return std::nullopt;
}

// Chooses how to write by the form of the target. A bare name means a variable first; if there is
// none, it is looked up as an object and its `rawValue` is set. The new value has already been
// computed by then, so it can't see side effects of evaluating the target.
Result<void> store_into(Context& context, const Expr& target, Value value) {
  if (const auto* name = std::get_if<expr::Name>(&target.node)) {
    // The value moves into the variable only when one is found.
    if (assign_variable(context, name->name, value)) return {};
    VEXA_FC_TRY(object, detail::name_value(context, name->name));
    return set_property(context, std::move(object), "rawValue", std::move(value));
  }
  if (const auto* member = std::get_if<expr::Member>(&target.node)) {
    VEXA_FC_TRY(object, eval_expr(context, *member->base));
    return set_property(context, std::move(object), member->name, std::move(value));
  }
  if (std::holds_alternative<expr::Index>(target.node) ||
      std::holds_alternative<expr::Descendant>(target.node)) {
    VEXA_FC_TRY(object, eval_expr(context, target));
    return set_property(context, std::move(object), "rawValue", std::move(value));
  }
  return fail(kCannotAssign);
}

// Runs one statement of a list. A statement that yields a value writes it
// into the list's completion; it only ever does so with a Normal flow, so a
// value that comes with any other flow is dropped, as it must be.
struct StmtEval {
  Context& context;
  Completion& list;

  Result<Flow> operator()(const stmt::Var& node) const {
    if (!node.init) {
      declare(context, node.name, Value::null());
      list.value = Value::null();
      return Flow::Normal;
    }
    VEXA_FC_TRY(value, statement_value(context, *node.init));
    declare(context, node.name, value);
    list.value = std::move(value);
    return Flow::Normal;
  }
  Result<Flow> operator()(const stmt::Assign& node) const {
    VEXA_FC_TRY(value, statement_value(context, *node.value));
    // Passes a copy, because the assigned value also becomes the value of the statement list.
    VEXA_FC_CHECK(store_into(context, *node.target, value));
    list.value = std::move(value);
    return Flow::Normal;
  }
  Result<Flow> operator()(const stmt::Expression& node) const {
    VEXA_FC_TRY(value, statement_value(context, *node.expr));
    list.value = std::move(value);
    return Flow::Normal;
  }
  // Runs a branch of an `if`. Break and Continue are returned as they are, so they travel through
  // the `if` to the loop around it.
  Result<Flow> run_body(const Block& body) const {
    VEXA_FC_TRY(done, eval(context, body));
    if (done.flow == Flow::Normal) list.value = std::move(done.value);
    if (done.flow == Flow::Return) list.return_value = std::move(done.return_value);
    return done.flow;
  }
  Result<Flow> operator()(const stmt::If& node) const {
    for (const auto& [condition, body] : node.branches) {
      VEXA_FC_TRY(test, eval_expr(context, *condition));
      if (Value::to_bool(context.store, test)) return run_body(body);
    }
    if (node.else_body) return run_body(*node.else_body);
    // With no branch taken, the list keeps the value of the statement before the `if`.
    return Flow::Normal;
  }
  // One pass of a loop: stops at a script already ended (a function in the
  // loop's head may have ended it, and an empty body would never look),
  // takes one iteration of the loop budget, sets the loop variable when
  // there is one, and runs the body. Nothing while the loop goes on, else
  // the flow the loop statement ends with.
  Result<std::optional<Flow>> loop_pass(const Block& body, const std::string* variable, Value* value) const {
    if (context.exit_requested) return Flow::Exit;
    VEXA_FC_CHECK(take_iteration(context));
    // Moves the value into the variable, so the caller has to supply a fresh one for each pass.
    // The assignment goes to the innermost variable of that name, which is the one the loop
    // declared.
    if (variable) assign_variable(context, *variable, *value);
    VEXA_FC_TRY(done, eval(context, body));
    // The body's own value is not copied to the list, so a loop leaves the list's value as it
    // found it.
    return after_body(done, list);
  }
  Result<Flow> operator()(const stmt::While& node) const {
    while (true) {
      VEXA_FC_TRY(test, eval_expr(context, *node.condition));
      // A function called by the condition may have ended the script; an
      // empty body would never look.
      if (context.exit_requested) return Flow::Exit;
      if (!Value::to_bool(context.store, test)) return Flow::Normal;
      VEXA_FC_TRY(ended, loop_pass(node.body, nullptr, nullptr));
      if (ended) return *ended;
    }
  }
  Result<Flow> operator()(const stmt::For& node) const {
    const xfa::NodeStore& store = context.store;
    VEXA_FC_TRY(start_value, eval_expr(context, *node.start));
    // Converted to a number before the end expression runs, so side effects there can't move the
    // start.
    const double start = Value::to_number(store, start_value);
    VEXA_FC_TRY(end_value, eval_expr(context, *node.end));
    const double end = Value::to_number(store, end_value);
    double step = 1;
    if (node.step) {
      VEXA_FC_TRY(step_value, eval_expr(context, *node.step));
      const double written = Value::to_number(store, step_value);
      if (written == 0 || std::isnan(written)) return fail(kBadForBounds);
      // The sign of a written step is dropped; the loop's direction comes from `node.upward`
      // alone. Zero and NaN were refused above because neither would ever carry the counter to the
      // end.
      step = std::fabs(written);
    }
    if (!std::isfinite(start) || !std::isfinite(end)) return fail(kBadForBounds);
    // Declared before the range is tested, so the variable exists with the start value even if the
    // body never runs.
    declare(context, node.name, Value::of_number(start));
    if (node.upward ? start > end : start < end) return Flow::Normal;
    if (!node.upward) step = -step;
    // The loop keeps its own counter, a running sum: the body may change the
    // variable without changing the next value.
    double current = start;
    do {
      Value counter = Value::of_number(current);
      VEXA_FC_TRY(ended, loop_pass(node.body, &node.name, &counter));
      if (ended) return *ended;
      // Both ends are included: counting down from 5 to 1 by 2 gives 5, 3 and 1, then stops at -1.
      // Fractional steps gather rounding error: from 0 to 1 by 0.1 the eleventh pass sees
      // 0.9999999999999999.
      current += step;
    } while (node.upward ? current <= end : current >= end);
    return Flow::Normal;
  }
  Result<Flow> operator()(const stmt::Foreach& node) const {
    // The whole list is built before the first pass, with nulls left out and nodes kept as nodes,
    // so the body can write to them. The loop variable is declared afterwards, so the item
    // expressions can still read an outer variable of the same name.
    VEXA_FC_TRY(items, collect(context, Args(node.items), true));
    declare(context, node.name, Value::null());
    for (Value& item : items) {
      VEXA_FC_TRY(ended, loop_pass(node.body, &node.name, &item));
      if (ended) return *ended;
    }
    return Flow::Normal;
  }
  Result<Flow> operator()(const stmt::Func& node) const {
    // Keyed by the name in ASCII lower case, so a later definition replaces an earlier one that
    // differs only in case.
    context.functions.insert_or_assign(detail::ascii_lower(node.name), node.def);
    return Flow::Normal;
  }
  Result<Flow> operator()(const stmt::Return& node) const {
    if (node.value) {
      VEXA_FC_TRY(value, statement_value(context, *node.value));
      list.return_value = std::move(value);
    }
    return Flow::Return;
  }
  Result<Flow> operator()(const stmt::Break&) const { return Flow::Break; }
  Result<Flow> operator()(const stmt::Continue&) const { return Flow::Continue; }
  Result<Flow> operator()(const stmt::Exit&) const { return Flow::Exit; }
  Result<Flow> operator()(const stmt::Throw& node) const {
    VEXA_FC_TRY(value, eval_expr(context, *node.value));
    VEXA_FC_CHECK(context.charge(weight(context.store, value)));
    return fail(xfa::clip_text(Value::to_string(context.store, value)));
  }
};

}  // namespace

// ---- Budgets ----------------------------------------------------------------

bool is_limit_message(std::string_view text) {
  // Matches the whole text exactly, so a new limit message must be added here as well. Division by
  // zero and bad loop bounds are ordinary errors and give false.
  static constexpr std::array<std::string_view, 6> kLimits = {
      kListTooLong, kStringTooLong, kRanTooLong, kNestedTooDeeply, kFunctionsTooDeep, kLoopedTooMany};
  return std::find(kLimits.begin(), kLimits.end(), text) != kLimits.end();
}

Result<void> Context::charge(std::uint64_t cost) {
  const std::uint64_t before = steps;
  // The total is stored even when it goes over, so later charges, even of 0, keep failing.
  // Reaching `kMaxSteps` exactly is still allowed.
  steps = add_saturating(before, cost);
  if (steps > kMaxSteps) return fail(kRanTooLong);
  // Compares block numbers, not a remainder, so a large charge can't jump over the check: going
  // from 250 to 260 moves from block 0 to block 1 and reads the clock, while 256 to 257 doesn't.
  if ((before >> kClockBlockShift) != (steps >> kClockBlockShift)) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return fail(kRanTooLong);
    if (deadline && std::chrono::steady_clock::now() > *deadline) return fail(kRanTooLong);
  }
  return {};
}

std::uint32_t nesting_limit(std::uint64_t recursion_limit) {
  // Clamped while still 64 bits wide. Narrowing first would turn 4,294,967,296 into 0.
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(recursion_limit, kMinNesting, kMaxNesting));
}

// Measures contents without copying them, in steps of 256 bytes rounded down. A list of 100
// numbers counts 1,600 bytes and weighs 6. Nodes count the text they hold, or nothing once they
// are no longer live.
std::uint64_t weight(const xfa::NodeStore& store, const Value& value) {
  using Kind = Value::Kind;
  std::uint64_t bytes = 0;
  // Lists still to walk, so nested lists need no recursion.
  std::vector<const std::vector<Value>*> pending;
  const auto add = [&](const Value& v) {
    switch (v.kind) {
      case Kind::String:
        bytes = add_saturating(bytes, v.text.size());
        break;
      case Kind::Node:
        if (store.live(v.node)) bytes = add_saturating(bytes, store.nodes[v.node].value.size());
        break;
      case Kind::List:
        bytes = add_saturating(bytes, kListElementBytes * v.list.size());
        if (!v.list.empty()) pending.push_back(&v.list);
        break;
      default:
        break;
    }
  };
  add(value);
  while (!pending.empty()) {
    const std::vector<Value>* list = pending.back();
    pending.pop_back();
    for (const Value& element : *list) add(element);
  }
  return bytes / kBytesPerStep;
}

// ---- Variables --------------------------------------------------------------

void declare(Context& context, const std::string& name, Value value) {
  // With no scope open the declaration is silently dropped. Otherwise it goes to the innermost
  // scope and replaces a variable of the same name there, leaving outer ones alone.
  if (context.scopes.empty()) return;
  context.scopes.back().insert_or_assign(name, std::move(value));
}

bool assign_existing(Context& context, std::string_view name, Value value) {
  return assign_variable(context, std::string(name), value);
}

// ---- Evaluation -------------------------------------------------------------

Result<Completion> eval(Context& context, const Block& statements) {
  VEXA_FC_CHECK(enter(context));
  DepthGuard guard{context};
  Completion done;
  for (const Stmt& statement : statements) {
    VEXA_FC_CHECK(context.charge(1));
    VEXA_FC_TRY(flow, std::visit(StmtEval{context, done}, statement.node));
    if (flow != Flow::Normal) {
      done.flow = flow;
      return done;
    }
    // A function called inside an ordinary statement can ask for the script to end while the
    // statement itself finishes normally, so the flag is looked at after each one.
    if (context.exit_requested) {
      done.flow = Flow::Exit;
      return done;
    }
  }
  return done;
}

Result<Value> eval_expr(Context& context, const Expr& expression) {
  VEXA_FC_CHECK(context.charge(1));
  VEXA_FC_CHECK(enter(context));
  DepthGuard guard{context};
  return std::visit(ExprEval{context}, expression.node);
}

// Applies one operator to two finished values. `eval_chain` handles `or` and `and` itself to skip
// the right side; here both operands exist already, so nothing is skipped.
Result<Value> binary(Context& context, BinaryOp op, Value left, Value right) {
  const xfa::NodeStore& store = context.store;
  const Value a = Value::resolve(store, std::move(left));
  const Value b = Value::resolve(store, std::move(right));
  switch (op) {
    case BinaryOp::Add:
    case BinaryOp::Sub:
    case BinaryOp::Mul:
    case BinaryOp::Div: {
      // Arithmetic gives null only when both sides are null, and this comes before the zero test,
      // so null divided by null is null and not an error.
      if (is_null(store, a) && is_null(store, b)) return Value::null();
      const double x = Value::to_number(store, a);
      const double y = Value::to_number(store, b);
      switch (op) {
        case BinaryOp::Add:
          return Value::of_number(x + y);
        case BinaryOp::Sub:
          return Value::of_number(x - y);
        case BinaryOp::Mul:
          return Value::of_number(x * y);
        default:
          if (y == 0) return fail(kDivisionByZero);
          return Value::of_number(x / y);
      }
    }
    case BinaryOp::Or:
      return truth(Value::to_bool(store, a) || Value::to_bool(store, b));
    case BinaryOp::And:
      return truth(Value::to_bool(store, a) && Value::to_bool(store, b));
    default:
      break;
  }
  // The remaining operators are comparisons, all read off one Order. With null against 5 the order
  // is Unordered: `Ne` gives 1, and `Le` and `Ge` give 0.
  const Order order = order_of(store, a, b);
  switch (op) {
    case BinaryOp::Eq:
      return truth(order == Order::Equal);
    case BinaryOp::Ne:
      return truth(order != Order::Equal);
    case BinaryOp::Lt:
      return truth(order == Order::Less);
    case BinaryOp::Le:
      return truth(order == Order::Less || order == Order::Equal);
    case BinaryOp::Gt:
      return truth(order == Order::Greater);
    default:
      return truth(order == Order::Greater || order == Order::Equal);
  }
}

// Runs an object's source in a context of its own: one fresh scope and no functions, so it neither
// sees nor changes the script's. Whatever it declares there becomes the object's state. Lexing
// comes first, so a syntax error leaves the context untouched.
Result<void> load_script_object(Context& context, std::string name, std::string_view source) {
  VEXA_FC_TRY(statements, lex(source));
  std::vector<Scope> script_scopes = std::exchange(context.scopes, std::vector<Scope>(1));
  auto script_functions = std::exchange(context.functions, {});
  // The result is held and not checked yet, because the script's scopes and functions must be put
  // back even when the object's code failed.
  Result<Completion> ran = eval(context, statements);
  ScriptObjectState object{std::move(name), std::move(context.scopes.front()), std::move(context.functions)};
  context.scopes = std::move(script_scopes);
  context.functions = std::move(script_functions);
  // An exit in the object's own code ends that code, not the script.
  context.exit_requested = false;
  if (!ran) return std::unexpected(std::move(ran.error()));
  context.script_objects.push_back(std::move(object));
  return {};
}

Result<Value> run_script(Context& context, const Block& statements) {
  VEXA_FC_TRY(done, eval(context, statements));
  return Value::resolve(context.store, std::move(done.value));
}

// ---- Arguments and lists ----------------------------------------------------

Result<Value> arg_value(Context& context, Args args, std::size_t i) {
  // A missing argument reads as null. Each call evaluates the expression again, side effects
  // included, so a built-in should fetch an argument once and keep it.
  if (i >= args.size()) return Value::null();
  return statement_value(context, *args[i]);
}

Result<double> arg_number(Context& context, Args args, std::size_t i) {
  VEXA_FC_TRY(value, arg_value(context, args, i));
  return Value::to_number(context.store, value);
}

Result<std::string> arg_text(Context& context, Args args, std::size_t i) {
  VEXA_FC_TRY(value, arg_value(context, args, i));
  if (value.is(Value::Kind::String)) return std::move(value.text);
  return Value::to_string(context.store, value);
}

// Flattens arguments into one list, one level deep: a list inside a list argument stays a single
// element. Nulls are dropped, both as arguments and as elements.
Result<std::vector<Value>> collect(Context& context, Args args, bool keep_nodes) {
  std::vector<Value> values;
  for (const ExprPtr& arg : args) {
    VEXA_FC_TRY(value, eval_expr(context, *arg));
    if (!keep_nodes) {
      VEXA_FC_CHECK(context.charge(weight(context.store, value)));
      value = Value::resolve(context.store, std::move(value));
    }
    if (value.is(Value::Kind::Null)) continue;
    if (!value.is(Value::Kind::List)) {
      if (values.size() >= kMaxListValues) return fail(kListTooLong);
      values.push_back(std::move(value));
      continue;
    }
    const auto present = static_cast<std::size_t>(std::count_if(
        value.list.begin(), value.list.end(), [](const Value& v) { return !v.is(Value::Kind::Null); }));
    // Counted before anything is added and written as a subtraction, which can't wrap because
    // `values` never grows past the limit.
    if (present > kMaxListValues - values.size()) return fail(kListTooLong);
    for (Value& element : value.list) {
      if (!element.is(Value::Kind::Null)) values.push_back(std::move(element));
    }
  }
  return values;
}

// Counts an empty list, an empty node and a node no longer live as null, but not an empty text.
bool is_null(const xfa::NodeStore& store, const Value& value) {
  switch (value.kind) {
    case Value::Kind::Null:
      return true;
    case Value::Kind::List:
      return value.list.empty();
    case Value::Kind::Node:
      return !store.live(value.node) || store.nodes[value.node].value.empty();
    default:
      return false;
  }
}

namespace {

// Calls `take` with every node id of the value, lists walked in order at any
// depth without recursion.
template <class Take>
void for_each_node(const Value& value, Take&& take) {
  if (value.is(Value::Kind::Node)) {
    take(value.node);
    return;
  }
  if (!value.is(Value::Kind::List)) return;
  std::vector<std::pair<const std::vector<Value>*, std::size_t>> stack;
  stack.emplace_back(&value.list, 0);
  while (!stack.empty()) {
    auto& [list, next] = stack.back();
    if (next == list->size()) {
      stack.pop_back();
      continue;
    }
    // `next` must advance before the push below: growing the stack may move its entries and leave
    // `list` and `next` dangling. `element` lives in the value itself and stays valid. For `[a,
    // [b, c], d]` the order is a, b, c, d.
    const Value& element = (*list)[next++];
    if (element.is(Value::Kind::Node)) {
      take(element.node);
    } else if (element.is(Value::Kind::List)) {
      stack.emplace_back(&element.list, 0);
    }
  }
}

// Lists up to this length are freed of repeats without a hash set.
constexpr std::size_t kLinearDistinct = 16;

}  // namespace

std::vector<NodeId> node_ids(const Value& value) {
  std::vector<NodeId> ids;
  for_each_node(value, [&](NodeId id) { ids.push_back(id); });
  return ids;
}

// Keeps the first occurrence of each id, in order. Up to 16 ids are searched directly; the next
// one copies them into the hash set, and from then on a filled `seen` marks the hashed mode.
std::vector<NodeId> distinct_nodes(const Context&, const Value& value) {
  std::vector<NodeId> ids;
  std::unordered_set<NodeId> seen;
  for_each_node(value, [&](NodeId id) {
    if (ids.size() < kLinearDistinct && seen.empty()) {
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
      return;
    }
    if (seen.empty()) seen.insert(ids.begin(), ids.end());
    if (seen.insert(id).second) ids.push_back(id);
  });
  return ids;
}

Value nodes_value(const std::vector<NodeId>& ids, bool as_list) {
  if (!as_list && ids.empty()) return Value::null();
  if (!as_list && ids.size() == 1) return Value::of_node(ids.front());
  std::vector<Value> list;
  list.reserve(ids.size());
  for (const NodeId id : ids) list.push_back(Value::of_node(id));
  return Value::of_list(std::move(list));
}

// Only nodes are checked for repeats; other values are added each time. A repeat is dropped before
// the limit is tested, so it is harmless even on a full list.
Result<void> push_unique(Context& context, std::vector<Value>& list, std::unordered_set<NodeId>& seen,
                         Value value) {
  const bool node = value.is(Value::Kind::Node);
  if (node && seen.contains(value.node)) return {};
  if (list.size() >= kMaxListValues) return fail(kListTooLong);
  if (node) seen.insert(value.node);
  list.push_back(std::move(value));
  return context.charge(1);
}

Result<void> append_unique(Context& context, std::vector<NodeId>& result, std::unordered_set<NodeId>& seen,
                           const std::vector<NodeId>& new_ids) {
  return detail::append_ids(context, result, seen, new_ids);
}

namespace detail {

// `result` and `seen` must be kept together across calls, since `seen` alone decides what is a
// repeat. The charge is one step per call, however many ids come in. On failure the ids added so
// far remain.
Result<void> append_ids(Context& context, std::vector<NodeId>& result, std::unordered_set<NodeId>& seen,
                        std::span<const NodeId> new_ids) {
  for (const NodeId id : new_ids) {
    if (seen.contains(id)) continue;
    if (result.size() >= kMaxListValues) return fail(kListTooLong);
    seen.insert(id);
    result.push_back(id);
  }
  return context.charge(1);
}

// Like `nodes_value`, but refuses too many ids before building anything. Unless a list is asked
// for, no ids give null and a single id gives the bare node.
Result<Value> node_list(std::span<const NodeId> ids, bool as_list) {
  if (ids.size() > kMaxListValues) return fail(kListTooLong);
  if (!as_list && ids.empty()) return Value::null();
  if (!as_list && ids.size() == 1) return Value::of_node(ids.front());
  std::vector<Value> list;
  list.reserve(ids.size());
  for (const NodeId id : ids) list.push_back(Value::of_node(id));
  return Value::of_list(std::move(list));
}

std::uint64_t whole_count(double number) {
  constexpr double kBeyond = 18446744073709551616.0;  // 2^64
  // Written as a negation so that NaN, which fails every comparison, gives 0 along with the
  // negatives. The upper test is needed because casting a double outside the target's range is
  // undefined. In between, the fraction is cut off: 3.9 gives 3.
  if (!(number >= 0)) return 0;
  if (number >= kBeyond) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(number);
}

// Changes only A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through unchanged.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Folds only `text`; `lower` must already be in lower case, or a capital in it will never match.
bool ascii_iequals(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Searches in the same order as `assign_variable`, so reads and writes agree on which variable a
// name means. The pointer refers into the scope and must not outlive it.
const Value* find_variable(const std::vector<Scope>& scopes, const std::string& name) {
  for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
    if (auto found = scope->find(name); found != scope->end()) return &found->second;
  }
  return nullptr;
}

}  // namespace detail

}  // namespace vexa::js::formcalc
