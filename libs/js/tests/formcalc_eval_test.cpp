// The FormCalc evaluator: statement values, operators, loops, declared
// functions and the budgets of a run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <numeric>
#include <string>

#include "js/formcalc/eval.hpp"
#include "js/tests/formcalc_fixture.hpp"

namespace vexa::js::formcalc {
namespace {

using testing::Form;

// Both members are views, so the text must outlive the call; the tables that use this type hold
// string literals. The expected text is either the printed script value or "error: " followed by
// the message.
struct Case {
  std::string_view source;
  std::string_view expected;
};

// A fresh Form per case keeps assignments to form fields or variables in one script from reaching
// the next. EXPECT lets the remaining cases run after a failure, and the streamed source tells
// which one failed.
void expect_outcomes(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    Form form;
    EXPECT_EQ(form.outcome(c.source), c.expected) << c.source;
  }
}

// A statement that yields nothing leaves the earlier value in place: after 5, a loop that does not
// run or an if whose branch is not taken still gives 5. A taken branch with an empty body does
// replace it, with null. At the top level return, break, continue and exit all end the script and
// keep the value before them, so "return 7" after 1 gives 1.
TEST(FormCalcEval, ScriptValueIsTheLastStatementValue) {
  expect_outcomes({
      {"", "null"},
      {"func f() do 1 endfunc", "null"},
      {"5\nwhile 0 do 1 endwhile", "5"},
      {"5\nif 1 then endif", "null"},
      {"5\nif 0 then 6 endif", "5"},
      {"if 0 then 1 elseif 1 then 2 else 3 endif", "2"},
      {"if 0 then 1 else 3 endif", "3"},
      {"do 4 end", "4"},
      {"1\nreturn 7\n8", "1"},
      {"1\nbreak\n8", "1"},
      {"1\ncontinue\n8", "1"},
      {"1\nexit\n8", "1"},
      {"var a", "null"},
      {"var a = 1", "1"},
      {"var a = 1\na = a + 1", "2"},
      {"a", "1"},
      {"note", "'hello'"},
      {"zz = 1", "error: unknown name zz"},
      {"1 = 2", "error: cannot assign to that"},
      {"func f() do 1 endfunc\nf() = 1", "error: cannot assign to that"},
      {"throw \"stop\"\n1", "error: stop"},
  });
}

// A null operand counts as 0 in arithmetic unless both are null, so null + 1 is 1 but null + null
// stays null. Ordering does not treat null that way: null < 1 is 0. Text with a leading number
// uses that prefix, so "2x" * 3 is 6.
TEST(FormCalcEval, Operators) {
  // Two texts that both read as numbers compare as numbers, hence "10" > "9"; otherwise the
  // comparison is by text, as in "x" > 1. The row 1 < 2 == 1 must group as (1 < 2) == 1, since 1 <
  // (2 == 1) would give 0. In the last rows f throws when called, so a plain 1 or 0 proves that
  // the right operand was skipped.
  expect_outcomes({
      {"1 + 2 * 3", "7"},
      {"(1 + 2) * 3", "9"},
      {"7 - 2 - 1", "4"},
      {"8 / 2 / 2", "2"},
      {"1 / 0", "error: division by zero"},
      {"1 / -0", "error: division by zero"},
      {"1 / nan", "NaN"},
      {"null + null", "null"},
      {"null + 1", "1"},
      {"\"abc\" + 1", "1"},
      {"\"2x\" * 3", "6"},
      {"-null", "null"},
      {"-a", "-1"},
      {"-total", "null"},
      {"not null", "1"},
      {"not 2", "0"},
      {"a + b", "3"},
      {"null == null", "1"},
      {"null == 0", "0"},
      {"null <> 0", "1"},
      {"0 == null", "0"},
      {"null < 1", "0"},
      {"\"10\" > \"9\"", "1"},
      {"\"abc\" < \"abd\"", "1"},
      {"\"b\" > \"abc\"", "1"},
      {"\"ab\" < \"abc\"", "1"},
      {"1 == \"1.0\"", "1"},
      {"1 == \" 1 \"", "1"},
      {"1 == \"x\"", "0"},
      {"\"x\" > 1", "1"},
      {"nan == nan", "0"},
      {"nan <> nan", "1"},
      {"2 >= 2", "1"},
      {"2 <= 1", "0"},
      {"1 < 2 == 1", "1"},
      {"2 & 3", "1"},
      {"0 | 0", "0"},
      {"func f() do throw \"called\" endfunc\n1 | f()", "1"},
      {"func f() do throw \"called\" endfunc\n0 & f()", "0"},
      {"func f() do throw \"called\" endfunc\n1 & f()", "error: called"},
  });
}

// Building s as s * 10 + i records both the values and their order: 1, then 12, then 123. The sign
// of a step is ignored because upto and downto set the direction, while a zero, NaN or infinite
// bound or step is an error before the body runs.
TEST(FormCalcEval, Loops) {
  // The foreach row shows that null entries are dropped and node lists are flattened: a visited
  // null would have added a digit 0, but the result is 1234. With break at 4 the sum is 1 + 2 + 3
  // = 6; with continue at 2 it is 1 + 3 + 4 = 8.
  expect_outcomes({
      {"var s = 0\nfor i = 1 upto 3 do s = s * 10 + i endfor\ns", "123"},
      {"var s = 0\nfor i = 3 downto 1 do s = s * 10 + i endfor\ns", "321"},
      {"var s = 0\nfor i = 1 upto 3 step -1 do s = s * 10 + i endfor\ns", "123"},
      {"var s = 0\nfor i = 1 upto 6 step 2 do s = s * 10 + i endfor\ns", "135"},
      {"var n = 0\nfor i = 3 upto 1 do n = n + 1 endfor\nn", "0"},
      {"var n = 0\nfor i = 1 downto 3 do n = n + 1 endfor\nn", "0"},
      {"var n = 0\nfor i = 0 upto 1 step 0.1 do n = n + 1 endfor\nn", "11"},
      // The loop keeps its own counter.
      {"var s = 0\nfor i = 1 upto 3 do s = s + i\ni = 10 endfor\ns", "6"},
      {"for i = 1 upto 3 step 0 do endfor", "error: bad for loop bounds"},
      {"for i = 1 upto 3 step nan do endfor", "error: bad for loop bounds"},
      {"for i = 1 upto infinity do endfor", "error: bad for loop bounds"},
      {"for i = nan downto 1 do endfor", "error: bad for loop bounds"},
      {"var s = 0\nfor i = 1 upto 9 do if i == 4 then break endif\ns = s + i endfor\ns", "6"},
      {"var s = 0\nfor i = 1 upto 4 do if i == 2 then continue endif\ns = s + i endfor\ns", "8"},
      {"var n = 0\nwhile n < 5 do n = n + 1 endwhile\nn", "5"},
      {"var s = 0\nforeach v in (1, null, 2, item[*].qty) do s = s * 10 + v endfor\ns", "1234"},
      // A var in a loop body declares into the enclosing scope.
      {"for i = 1 upto 2 do var inner = i endfor\ninner", "2"},
      {"func f() do while 1 do return 7 endwhile\n8 endfunc\nf()", "7"},
  });
}

// Missing arguments are null, extra ones are ignored, and with a repeated parameter name the last
// argument wins. Function names ignore case, and a declared Sum takes precedence over the built-in
// one. Unlike at the top level, return hands its value to the caller.
TEST(FormCalcEval, DeclaredFunctions) {
  // A body sees script variables as they are at the call, even those declared after the function,
  // but a parameter hides one of the same name: f(5) * 10 + x is 9 * 10 + 1 = 91, with the outer x
  // untouched. Redeclaring f affects later calls only, so the first result 1 and the second 2
  // combine to 12.
  expect_outcomes({
      {"func f(x) do x * 2 endfunc\nf(4)", "8"},
      {"func f() do 1\nreturn 2\n3 endfunc\nf()", "2"},
      {"func f() do 4\nbreak\n5 endfunc\nf()", "4"},
      {"func f() do return\nendfunc\nf()", "null"},
      {"func f(a, b) do b endfunc\nf(1)", "null"},
      {"func f(a, a) do a endfunc\nf(1, 2)", "2"},
      {"func f() do x endfunc\nvar x = 3\nf()", "3"},
      {"func f(x) do x = 9\nx endfunc\nvar x = 1\nf(5) * 10 + x", "91"},
      {"func Sum(a) do 42 endfunc\nSUM(1, 2)", "42"},
      {"func f() do 1 endfunc\nvar a = f()\nfunc f() do 2 endfunc\na * 10 + f()", "12"},
      // A function that replaces itself while it runs finishes its own body.
      {"func f() do func F() do 2 endfunc\n1 endfunc\nf() * 10 + f()", "12"},
      // Arguments are resolved: the parameter holds the value, not the node.
      {"func f(x) do a = 7\nx endfunc\nf(a)", "1"},
  });
}

TEST(FormCalcEval, ExitInsideAFunctionStopsTheWholeScript) {
  Form form;
  // The result is still the 0 of the var statement: the interrupted loop contributes no value, and
  // the final 8 is not reached.
  EXPECT_EQ(form.outcome("var n = 0\n"
                         "func f() do total = 5\nexit\ntotal = 6 endfunc\n"
                         "while 1 do n = n + 1\nf()\ntotal = 7 endwhile\n"
                         "8"),
            "0");
  // The write before exit stays in the form; 5 rather than 6 or 7 shows that neither the rest of
  // the function nor the rest of the loop body ran.
  EXPECT_EQ(form.value_of("form1[0].page1[0].total[0]"), "5");
  EXPECT_TRUE(form.context.exit_requested);
  // Exactly one iteration was charged, so the loop ended during its first pass.
  EXPECT_EQ(form.context.loops_left, testing::kTestLoops - 1);
}

TEST(FormCalcEval, ExitFromALoopConditionStopsTheLoop) {
  // The loops' bodies are empty, so only the loop itself can see the exit.
  for (const std::string_view loop : {"while f() do endwhile", "for i = f() upto 1000000 do endfor",
                                      "foreach v in (f(), 1, 2, 3) do endfor"}) {
    Form form;
    // The 1 before exit would serve as a true condition, a valid start or a list entry, so the
    // value itself gives the loops no reason to stop. The 9 would be the outcome if the script
    // went on.
    EXPECT_EQ(form.outcome("func f() do 1\nexit endfunc\n" + std::string(loop) + "\n9"), "null") << loop;
    // At most one iteration may be charged, which leaves open whether a loop charges before or
    // after it notices the exit.
    EXPECT_GE(form.context.loops_left, testing::kTestLoops - 1) << loop;
  }
}

TEST(FormCalcEval, ThrowCutsItsText) {
  Form form;
  const std::string text(10'000, 'x');
  // The cut keeps 4,096 characters of the thrown text and adds the ellipsis on top of them. The
  // "error: " prefix does not count towards the cut.
  EXPECT_EQ(form.outcome("throw \"" + text + "\""), "error: " + std::string(4'096, 'x') + "…");
}

TEST(FormCalcEval, LimitMessages) {
  for (const std::string_view text :
       {kListTooLong, kStringTooLong, kRanTooLong, kNestedTooDeeply, kFunctionsTooDeep, kLoopedTooMany}) {
    EXPECT_TRUE(is_limit_message(text)) << text;
  }
  // The match is on the whole message, exactly: a trailing space or a different capital is enough
  // to make it an ordinary error.
  for (const std::string_view text :
       {"", "division by zero", "the script ran too long ", "A list is too long"}) {
    EXPECT_FALSE(is_limit_message(text)) << text;
  }
}

TEST(FormCalcBudget, StepBudgetCountsEveryStepAndSaturates) {
  Form form;
  // The budget is inclusive: spending exactly kMaxSteps succeeds and the next single step fails.
  ASSERT_TRUE(form.context.charge(kMaxSteps));
  EXPECT_EQ(form.context.charge(1).error(), kRanTooLong);

  Form huge;
  EXPECT_EQ(huge.context.charge(std::numeric_limits<std::uint64_t>::max()).error(), kRanTooLong);
  // Plain addition here would wrap the counter round to 4 and make the budget look almost unspent.
  // The count has to stick at the maximum so that a run that is over budget stays over.
  EXPECT_EQ(huge.context.charge(5).error(), kRanTooLong);
  EXPECT_EQ(huge.context.steps, std::numeric_limits<std::uint64_t>::max());
}

TEST(FormCalcBudget, StepCostsOfSmallScripts) {
  const struct {
    // An owning string is needed because one source is built by concatenation; a view of that
    // temporary would dangle once the array is initialised.
    std::string source;
    std::uint64_t steps;
  } cases[] = {
      {"", 0},
      // A statement, then its expression.
      {"1", 2},
      // The chain's operands and operators, but not its inner links.
      {"1 + 2", 5},
      {"1 + 2 + 3", 7},
      {"var x = 1\nx", 4},
      // A 512-byte text costs 2 as a constant and 2 more as a statement value.
      {"\"" + std::string(512, 'y') + "\"", 6},
      // A name costs its node's value.
      {"a", 2},
  };
  // Each extra link in a chain adds two steps, its operator and its operand, which takes 5 to 7.
  // The long text costs 512 / 256 = 2 each time it is weighed, so 2 + 2 + 2 = 6. These are exact
  // counts, so a change to what the evaluator charges for must update them.
  for (const auto& c : cases) {
    Form form;
    ASSERT_TRUE(form.run(c.source)) << c.source;
    EXPECT_EQ(form.context.steps, c.steps) << c.source;
  }
}

TEST(FormCalcBudget, EndlessLoopsStop) {
  // The loop budget runs out first with the sessions' loop limits...
  Form form;
  EXPECT_EQ(form.outcome("while 1 do endwhile"), "error: the script looped too many times");
  EXPECT_EQ(form.context.loops_left, 0u);

  // ... the step budget with a larger one ...
  Form steps;
  // Lifting the loop budget out of the way lets the step budget be the one that ends the run.
  steps.context.loops_left = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(steps.outcome("while 1 do endwhile"), "error: the script ran too long");
  // The step that crosses the limit is counted before it is refused, so the counter ends one past
  // the budget.
  EXPECT_EQ(steps.context.steps, kMaxSteps + 1);

  // ... and a passed deadline or a cancelled session within one block of
  // 256 steps.
  Form late;
  late.context.loops_left = std::numeric_limits<std::uint64_t>::max();
  late.context.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_EQ(late.outcome("while 1 do endwhile"), "error: the script ran too long");
  // A charge of more than one step can jump from 255 over 256, so the bound allows 257.
  EXPECT_LE(late.context.steps, 257u);

  Form cancelled;
  std::atomic<bool> flag{true};
  cancelled.context.loops_left = std::numeric_limits<std::uint64_t>::max();
  // The context holds a pointer to the flag, so the flag has to stay alive for the whole run.
  cancelled.context.cancel = &flag;
  EXPECT_EQ(cancelled.outcome("while 1 do endwhile"), "error: the script ran too long");
  EXPECT_LE(cancelled.context.steps, 257u);
}

TEST(FormCalcBudget, ClockAndCancelFlagAreReadOnEnteringANewBlock) {
  for (const bool use_deadline : {true, false}) {
    Form form;
    std::atomic<bool> flag{true};
    if (use_deadline) {
      form.context.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    } else {
      form.context.cancel = &flag;
    }
    // Steps 0 to 255 form the first block, so an expired deadline or a set flag goes unnoticed
    // here. The next step reaches 256, enters a new block and triggers the check.
    EXPECT_TRUE(form.context.charge(255));
    EXPECT_EQ(form.context.charge(1).error(), kRanTooLong);
  }
  Form form;
  std::atomic<bool> flag{false};
  form.context.cancel = &flag;
  form.context.deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
  // With the flag clear and the deadline an hour away, crossing into later blocks must not fail by
  // itself.
  EXPECT_TRUE(form.context.charge(10'000));
}

TEST(FormCalcBudget, LoopBudgetIsSharedByEveryLoop) {
  const std::string source =
      "for i = 1 upto 2 do for j = 1 upto 2 do endfor endfor\n"
      "foreach v in (1, 2) do endfor\n"
      "var n = 0\nwhile n < 2 do n = n + 1 endwhile\n"
      "n";
  // Two outer and four inner iterations, two of foreach, two of while.
  Form enough;
  // Ten is exactly 2 + 4 + 2 + 2. Reaching zero is not an error; the run fails when a further
  // iteration is needed, and the last check of the while condition costs nothing.
  enough.context.loops_left = 10;
  EXPECT_EQ(enough.outcome(source), "2");
  EXPECT_EQ(enough.context.loops_left, 0u);

  Form short_by_one;
  short_by_one.context.loops_left = 9;
  EXPECT_EQ(short_by_one.outcome(source), "error: the script looped too many times");
}

TEST(FormCalcBudget, Nesting) {
  // The limit follows the recursion setting but is held between 8 and 128, so 0 and 4 both give 8,
  // and 256 gives 128. The largest 64-bit value guards against narrowing to 32 bits before the
  // clamp.
  for (const auto& [recursion, limit] : std::initializer_list<std::pair<std::uint64_t, std::uint32_t>>{
           {0, 8},
           {4, 8},
           {8, 8},
           {64, 64},
           {128, 128},
           {256, 128},
           {std::numeric_limits<std::uint64_t>::max(), 128}}) {
    EXPECT_EQ(nesting_limit(recursion), limit) << recursion;
  }
  // The statement list, then one level per negation and the number.
  Form six;
  // One level for the list, six for the negations and one for the number make exactly 8. A seventh
  // negation needs 9 and fails.
  six.context.max_depth = 8;
  EXPECT_EQ(six.outcome("- - - - - - 1"), "1");
  Form seven;
  seven.context.max_depth = 8;
  EXPECT_EQ(seven.outcome("- - - - - - - 1"), "error: the script is nested too deeply");
  // The depth must return to zero even when the run ends in an error, or a later run on the same
  // context would start with fewer levels.
  EXPECT_EQ(seven.context.depth, 0u);

  // A long operator chain runs as a loop, not a recursion.
  Form chain;
  // If each of the 1,000 additions took a level, a limit of 8 would fail at once.
  chain.context.max_depth = 8;
  std::string sum = "1";
  for (int i = 0; i < 1'000; ++i) sum += " + 1";
  EXPECT_EQ(chain.outcome(sum), "1001");
}

TEST(FormCalcBudget, EndlessRecursionStopsAndLeavesNoScopes) {
  for (const std::uint32_t limit : {8u, 128u}) {
    Form form;
    form.context.max_depth = limit;
    EXPECT_EQ(form.outcome("func f(n) do f(n + 1) endfunc\nf(0)"), "error: the script is nested too deeply");
    // Each call opens a scope of its own, and the error has to unwind all of them, leaving the
    // script's outermost scope.
    EXPECT_EQ(form.context.scopes.size(), 1u);
    EXPECT_EQ(form.context.depth, 0u);
  }
}

// Weight is the size in bytes divided by 256 and rounded down, so 255 bytes weigh 0 and 256 weigh
// 1. A list counts 16 bytes per entry plus its contents, so sixteen numbers weigh 1. A node counts
// the text it holds, and an id past the end of the store weighs nothing.
TEST(FormCalcBudget, WeightOfValues) {
  Form form;
  xfa::NodeStore& store = form.store;
  const NodeId note = form.id("form1[0].page1[0].note[0]");
  store.nodes[note].value = std::string(600, 'n');
  std::vector<Value> sixteen(16, Value::of_number(1));
  std::vector<Value> nested = {
      Value::of_string(std::string(200, 's')),
      Value::of_list({Value::of_string(std::string(40, 't')), Value::of_node(note)})};
  // The nested list comes to 32 + 200 + 32 + 40 + 600 = 904 bytes, and 904 / 256 rounds down to 3.
  const struct {
    Value value;
    std::uint64_t weight;
  } cases[] = {
      {Value::of_number(1e300), 0},
      {Value::of_string(std::string(255, 'x')), 0},
      {Value::of_string(std::string(256, 'x')), 1},
      {Value::of_node(note), 2},
      {Value::of_node(store.nodes.size()), 0},
      {Value::of_list(sixteen), 1},
      // 2 * 16 + 200 + 2 * 16 + 40 + 600 bytes.
      {Value::of_list(nested), 3},
      {Value::of_kind(Value::Kind::Host), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(weight(store, c.value), c.weight) << form.describe(c.value);
  // The text is still stored, but a removed node no longer counts for it.
  store.nodes[note].removed = true;
  EXPECT_EQ(weight(store, Value::of_node(note)), 0u);
}

TEST(FormCalcBudget, LargeValuesCostInProportion) {
  // Copying a 1 MiB text over and over runs out of steps.
  Form form;
  const std::string source =
      "var s = \"" + std::string(1'048'576, 'z') + "\"\nvar t\nwhile 1 do t = s endwhile";
  EXPECT_EQ(form.outcome(source), "error: the script ran too long");
  EXPECT_LT(form.context.loops_left, testing::kTestLoops);
  // One weighing of the text costs 1,048,576 / 256 = 4,096 steps, so the budget is gone within
  // 1,000 iterations. If copies were free, the loop could go round far more often.
  EXPECT_GT(form.context.loops_left, testing::kTestLoops - 1'000);
}

TEST(FormCalcVariables, DeclareAndAssign) {
  Form form;
  Context& context = form.context;
  declare(context, "x", Value::of_number(1));
  context.scopes.emplace_back();
  declare(context, "y", Value::of_number(2));
  // The assignment has to search outwards: x lives in the outer scope and is changed there,
  // without a copy appearing in the inner one.
  EXPECT_TRUE(assign_existing(context, "x", Value::of_number(3)));
  // Variable names are case-sensitive, unlike function names. A failed assignment reports false
  // and creates nothing.
  EXPECT_FALSE(assign_existing(context, "X", Value::of_number(4)));
  EXPECT_FALSE(assign_existing(context, "z", Value::of_number(4)));
  EXPECT_EQ(context.scopes.front().at("x"), Value::of_number(3));
  EXPECT_FALSE(context.scopes.back().contains("x"));
  EXPECT_FALSE(context.scopes.back().contains("z"));

  // With no scope at all, declaring is silently ignored and assigning finds nothing; neither may
  // create a scope.
  context.scopes.clear();
  declare(context, "x", Value::of_number(1));
  EXPECT_FALSE(assign_existing(context, "x", Value::of_number(1)));
  EXPECT_TRUE(context.scopes.empty());
}

TEST(FormCalcLists, NodeListsAndUniqueAppends) {
  Form form;
  Context& context = form.context;
  const Value nested =
      Value::of_list({Value::of_node(3), Value::of_string("x"),
                      Value::of_list({Value::of_node(5), Value::of_node(3)}), Value::of_node(4)});
  // Nested lists are flattened in reading order and values that are not nodes are skipped. Repeats
  // stay here, while distinct_nodes keeps the first occurrence of each.
  EXPECT_EQ(node_ids(nested), (std::vector<NodeId>{3, 5, 3, 4}));
  EXPECT_EQ(distinct_nodes(context, nested), (std::vector<NodeId>{3, 5, 4}));
  EXPECT_EQ(node_ids(Value::of_string("3")), std::vector<NodeId>{});

  // The flag asks for a list whatever the count. Without it, no nodes become null and a single
  // node stands alone.
  EXPECT_EQ(nodes_value({}, false), Value::null());
  EXPECT_EQ(nodes_value({7}, false), Value::of_node(7));
  EXPECT_EQ(nodes_value({7}, true), Value::of_list({Value::of_node(7)}));
  EXPECT_EQ(nodes_value({}, true), Value::of_list({}));

  std::vector<Value> list;
  std::unordered_set<NodeId> seen;
  const std::uint64_t before = context.steps;
  ASSERT_TRUE(push_unique(context, list, seen, Value::of_node(2)));
  ASSERT_TRUE(push_unique(context, list, seen, Value::of_node(2)));
  ASSERT_TRUE(push_unique(context, list, seen, Value::of_number(1)));
  ASSERT_TRUE(push_unique(context, list, seen, Value::of_number(1)));
  // Only nodes are checked for repeats, so the second node 2 is dropped but both numbers stay. The
  // dropped one costs no step, which makes three steps for four calls.
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(context.steps - before, 3u);

  std::vector<NodeId> ids;
  std::unordered_set<NodeId> seen_ids;
  ASSERT_TRUE(append_unique(context, ids, seen_ids, {1, 2, 1}));
  ASSERT_TRUE(append_unique(context, ids, seen_ids, {2}));
  EXPECT_EQ(ids, (std::vector<NodeId>{1, 2}));
  // Two new ids add two steps to the earlier three; the repeated 1 and 2 are free.
  EXPECT_EQ(context.steps - before, 5u);
}

TEST(FormCalcLists, ListLimitHoldsBeforeTheListGrows) {
  Form form;
  Context& context = form.context;
  std::vector<Value> list(kMaxListValues - 1, Value::of_number(0));
  std::unordered_set<NodeId> seen;
  // One slot is left, and this value fills it. The next append must fail and leave the size
  // unchanged.
  ASSERT_TRUE(push_unique(context, list, seen, Value::of_number(1)));
  EXPECT_EQ(push_unique(context, list, seen, Value::of_number(1)).error(), kListTooLong);
  EXPECT_EQ(list.size(), kMaxListValues);

  std::vector<NodeId> ids(kMaxListValues);
  std::iota(ids.begin(), ids.end(), NodeId{0});
  // The set has to mirror the list, because it decides whether an id is new. Ids run from 0 to
  // kMaxListValues - 1, so kMaxListValues is the first new one.
  std::unordered_set<NodeId> seen_ids(ids.begin(), ids.end());
  // Ids already present add nothing and never fail.
  ASSERT_TRUE(append_unique(context, ids, seen_ids, {0, 1}));
  EXPECT_EQ(append_unique(context, ids, seen_ids, {kMaxListValues}).error(), kListTooLong);
  EXPECT_EQ(ids.size(), kMaxListValues);
}

// A form whose subform `big` holds `count` fields named f.
xfa::ScriptNode wide_form(std::size_t count) {
  xfa::ScriptNode big = testing::model_node("big", "form1[0].big[0]", xfa::NodeClass::Subform);
  big.children.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    big.children.push_back(testing::model_field("f", "", "1"));
    // The fields share one name, so the index is what tells them apart in a path such as f[99999].
    big.children.back().instance_index = i;
  }
  // The wide subform is added to the usual sample form, so the path of the current field still
  // resolves.
  xfa::ScriptNode form = testing::sample_form();
  form.children.push_back(std::move(big));
  return form;
}

TEST(FormCalcLists, ScriptListsStopAtTheLimit) {
  Form at_limit(testing::kTotalPath, wide_form(kMaxListValues));
  Form over(testing::kTotalPath, wide_form(kMaxListValues + 1));
  const struct {
    // The cases refer to two shared forms, since building one with some 100,000 fields for every
    // case would be slow.
    Form& form;
    std::string_view source;
    std::string_view outcome;
  } cases[] = {
      {at_limit, "var n = 0\nforeach v in (big.f[*]) do n = n + 1 endfor\nn", "100000"},
      {at_limit, "foreach v in (big.f[*], 1) do endfor", "error: a list is too long"},
      {at_limit, "var n = 0\nforeach v in (big.nodes) do n = n + v endfor\nn", "100000"},
      {at_limit, "big.f[99999].rawValue", "1"},
      {over, "foreach v in (big.f[*]) do endfor", "error: a list is too long"},
      {over, "foreach v in (big.f) do endfor", "error: a list is too long"},
      {over, "foreach v in ($form..f) do endfor", "error: a list is too long"},
      {over, "foreach v in (big.nodes) do endfor", "error: a list is too long"},
      {over, "big.resolveNodes(\"f[*]\")", "error: a list is too long"},
      // An index picks from the path's nodes, which are gathered first.
      {over, "big.f[1].rawValue", "error: a list is too long"},
  };
  for (const auto& c : cases) {
    // Each case runs as a request of its own would, with fresh budgets.
    c.form.context.steps = 0;
    // Without these resets, steps and iterations spent by earlier cases would add up on the shared
    // form, and a variable such as n would still be declared in the next script.
    c.form.context.loops_left = testing::kTestLoops;
    c.form.context.scopes.assign(1, Scope{});
    EXPECT_EQ(c.form.outcome(c.source), c.outcome) << c.source;
  }
}

TEST(FormCalcLists, IsNull) {
  Form form;
  const xfa::NodeStore& store = form.store;
  const NodeId a = form.id("form1[0].page1[0].a[0]");
  const NodeId total = form.id("form1[0].page1[0].total[0]");
  EXPECT_TRUE(is_null(store, Value::null()));
  EXPECT_TRUE(is_null(store, Value::of_list({})));
  // A node is null when it has no value, and an id past the end of the store is treated the same
  // way. An empty text literal is not null, nor is a list that holds a null; only the empty list
  // is.
  EXPECT_TRUE(is_null(store, Value::of_node(total)));
  EXPECT_TRUE(is_null(store, Value::of_node(store.nodes.size())));
  EXPECT_FALSE(is_null(store, Value::of_node(a)));
  EXPECT_FALSE(is_null(store, Value::of_string("")));
  EXPECT_FALSE(is_null(store, Value::of_list({Value::null()})));
  EXPECT_FALSE(is_null(store, Value::of_number(0)));
}

}  // namespace
}  // namespace vexa::js::formcalc
