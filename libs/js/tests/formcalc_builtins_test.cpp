/*
 * Runs short FormCalc scripts against a small form and compares each outcome, value or error, with
 * the one expected. Source text goes through lex and then run_script on a Context over the
 * fixture's node store, and describe turns both outcomes into text so that one comparison serves
 * values and errors alike. Cases given to expect_cases each get a new Context, so variables and
 * budgets start afresh, while the store stays the same for the whole test. Tests that look at
 * variables, step counts or unresolved nodes build a Context themselves and call run_in or
 * eval_expr.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "js/formcalc/access.hpp"
#include "js/formcalc/builtins.hpp"
#include "js/formcalc/eval.hpp"
#include "js/formcalc/syntax.hpp"
#include "js/xfa/node_store.hpp"

namespace vexa::js::formcalc {
namespace {

using Kind = Value::Kind;

// The som path and the index are taken as given and not checked against each other, so a caller
// must keep them in step: the item at "Item[1]" is passed index 1.
xfa::ScriptNode node(std::string name, std::string som, xfa::NodeClass node_class, std::string value = {},
                     std::uint64_t index = 0) {
  // Neither numeric nor children is set here; model() fills them in on the returned node where a
  // test needs them.
  xfa::ScriptNode n;
  n.name = std::move(name);
  n.som = std::move(som);
  n.node_class = node_class;
  n.value = std::move(value);
  n.instance_index = index;
  return n;
}

// form1: a numeric field holding 12, an empty field, an empty exclusion
// group, a subform of three items (the middle one empty), an empty draw and
// a removed field.
xfa::ScriptNode model() {
  using C = xfa::NodeClass;
  xfa::ScriptNode root = node("form1", "form1[0]", C::Subform);
  xfa::ScriptNode field1 = node("Field1", "form1[0].Field1[0]", C::Field, "12");
  // This has to come before the push_back, which moves field1 away. Tests expect the field to read
  // as the number 12, not as the text "12".
  field1.numeric = true;
  root.children.push_back(std::move(field1));
  root.children.push_back(node("Empty", "form1[0].Empty[0]", C::Field));
  root.children.push_back(node("Radio", "form1[0].Radio[0]", C::ExclGroup));
  xfa::ScriptNode group = node("Group", "form1[0].Group[0]", C::Subform);
  // The three items share one name and differ in their zero-based index, so Group.Item[2] is "c",
  // Group.Item[7] names nothing and Group.Item[*] gathers all three. Tests rely on the middle one
  // being empty: Count over the list gives 2, yet Ref over it gives 3 nodes.
  group.children.push_back(node("Item", "form1[0].Group[0].Item[0]", C::Field, "a", 0));
  group.children.push_back(node("Item", "form1[0].Group[0].Item[1]", C::Field, "", 1));
  group.children.push_back(node("Item", "form1[0].Group[0].Item[2]", C::Field, "c", 2));
  root.children.push_back(std::move(group));
  root.children.push_back(node("Label", "form1[0].Label[0]", C::Draw));
  // Built like any other field, value included. It counts as removed only after SetUp has marked
  // it in the store.
  root.children.push_back(node("Gone", "form1[0].Gone[0]", C::Field, "x"));
  return root;
}

Value num(double x) { return Value::of_number(x); }
Value str(std::string_view s) { return Value::of_string(std::string(s)); }
// Gives the error side of a Result, so a case can expect a failure in the same place as a value.
// The whole message has to match, not just a part of it.
Result<Value> fails(std::string_view text) { return std::unexpected(std::string(text)); }

// Comparing by text makes two NaNs equal, which == on doubles would not, and keeps 0 and -0 apart
// as "0" and "-0". fmt writes the shortest digits that read back to the same double, so the
// comparison of numbers is exact and has no tolerance.
std::string describe(const Result<Value>& result) {
  // The error has to be handled first, since reading result->kind needs a value to be there.
  if (!result) return fmt::format("error '{}'", result.error());
  switch (result->kind) {
    case Kind::Null:
      return "null";
    case Kind::Number:
      return fmt::format("number {}", result->number);
    case Kind::String:
      return fmt::format("string '{}'", result->text);
    case Kind::Node:
      return fmt::format("node {}", result->node);
    case Kind::List:
      // Lists are told apart by length alone. A test that cares about the elements must look at
      // them itself, as RefKeepsTheNode does.
      return fmt::format("list of {}", result->list.size());
    default:
      // Any other kind prints its number, so an unexpected kind fails with a readable message
      // instead of matching one of the texts above.
      return fmt::format("kind {}", static_cast<int>(result->kind));
  }
}

// One script and its outcome. The source is a view, so it must point at text that outlives the
// case; the tables use string literals.
struct Case {
  std::string_view source;
  Result<Value> expected;
};

class FormcalcBuiltins : public testing::Test {
 protected:
  void SetUp() override {
    const auto gone = std::ranges::find(store.nodes, std::string("Gone"), &xfa::Node::name);
    // Checked before the iterator is dereferenced. A fatal failure in SetUp also keeps the test
    // body from running, so no test goes on with the field still present.
    ASSERT_NE(gone, store.nodes.end());
    gone->removed = true;
  }

  // Runs a script in a fresh context over the fixture's store.
  Result<Value> run(std::string_view source, std::uint64_t loops = 100'000) {
    // The context ends with this call, so a variable set by one script is unknown to the next.
    // Tests that read state after a run use run_in instead.
    Context context(store);
    // Tests of the limits pass their own number: 10 to reach the loop limit quickly, 20,000,000 to
    // let another limit come first.
    context.loops_left = loops;
    return run_in(context, source);
  }
  // The caller owns the context and can set its budgets before the run and read its scopes and
  // steps afterwards.
  static Result<Value> run_in(Context& context, std::string_view source) {
    auto statements = lex(source);
    // A text that does not compile ends here with the lexer's message and no statement run, so
    // compile errors and run errors reach the tests in the same form.
    if (!statements) return std::unexpected(statements.error());
    return run_script(context, *statements);
  }
  void expect_cases(std::span<const Case> cases) {
    for (const Case& c : cases) {
      // EXPECT lets the remaining cases run after a mismatch, and the source is printed because
      // the two descriptions alone would not say which case failed.
      EXPECT_EQ(describe(run(c.source)), describe(c.expected)) << c.source;
    }
  }
  // A node's id is its position in store.nodes. The first node of that name is taken, so a
  // repeated name such as Item gives the first of them, and an unknown name gives the position one
  // past the end.
  NodeId id_of(std::string_view name) const {
    return static_cast<NodeId>(std::ranges::find(store.nodes, name, &xfa::Node::name) - store.nodes.begin());
  }

  // googletest creates a new fixture object for each test, so each test starts with a newly built
  // store and no writes left over from another.
  xfa::NodeStore store = xfa::NodeStore::build(model(), "form1[0]", "", 0, 1);
};

TEST_F(FormcalcBuiltins, NamesMatchWithoutRegardToAsciiCase) {
  // Only ASCII letters are folded: "Süm" and "SÜM" both stay unknown, and each error repeats the
  // spelling used in the script. "Summe" shows that beginning like a known name is not enough.
  const Case cases[] = {
      {"SUM(1, 2)", num(3)},
      {"sum(1, 2)", num(3)},
      {"Sum(1, 2)", num(3)},
      {"hAsVaLuE(1)", num(1)},
      {"Süm(1)", fails("unknown function Süm")},
      {"SÜM(1)", fails("unknown function SÜM")},
      {"Summe(1)", fails("unknown function Summe")},
      {"NoSuchFunctionAtAll()", fails("unknown function NoSuchFunctionAtAll")},
  };
  expect_cases(cases);
}

// Every name of the table reaches its function in any case: none of them
// is unknown, called with no arguments or with one.
TEST_F(FormcalcBuiltins, EveryNameOfTheTableIsKnown) {
  constexpr std::string_view kNames[] = {
      "Abs",       "Ceil",       "Floor",    "Mod",         "Round",       "Avg",          "Count",
      "Max",       "Min",        "Sum",      "Choose",      "Eval",        "Exists",       "HasValue",
      "Oneof",     "Ref",        "Within",   "At",          "Concat",      "Decode",       "Encode",
      "Format",    "Left",       "Len",      "Lower",       "Ltrim",       "Parse",        "Replace",
      "Right",     "Rtrim",      "Space",    "Str",         "Stuff",       "Substr",       "Upper",
      "Uuid",      "Get",        "Post",     "Put",         "Apr",         "CTerm",        "FV",
      "IPmt",      "NPV",        "Pmt",      "PPmt",        "PV",          "Rate",         "Term",
      "Date",      "Date2Num",   "DateFmt",  "IsoDate2Num", "IsoTime2Num", "LocalDateFmt", "LocalTimeFmt",
      "Num2Date",  "Num2GMTime", "Num2Time", "Time",        "Time2Num",    "TimeFmt",      "UnitType",
      "UnitValue", "WordNum",
  };
  // Catches a name dropped from or added to the list by accident. It counts entries and would not
  // notice the same name listed twice.
  static_assert(std::size(kNames) == 65);
  for (const std::string_view name : kNames) {
    std::string upper(name);
    // Letters are raised by hand so that the locale plays no part. Digits pass unchanged, so
    // Date2Num becomes DATE2NUM.
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    // Each name is tried twice, for example as "ABS()" and as "Abs(1)", which covers both the
    // spelling and the number of arguments.
    for (const std::string& call : {fmt::format("{}()", upper), fmt::format("{}(1)", name)}) {
      const auto result = run(call);
      // Any other error is accepted, since it can only come from a function that was found:
      // Post(1) fails with its network message and still passes.
      if (!result) {
        EXPECT_FALSE(result.error().starts_with("unknown function")) << call;
      }
    }
  }
}

TEST_F(FormcalcBuiltins, Arithmetic) {
  // Text gives its leading number, so "2.1abc" counts as 2.1 and Ceil makes it 3. Halves round
  // away from zero: 2.5 to 3 and -2.5 to -3. In doubles 1.45 * 10 is 14.5 and rounds up to 1.5,
  // while 1.005 * 100 is 100.49999999999999 and rounds down to 1. Decimal places are cut to a
  // whole number, 2.7 to 2, and -1 acts as 0. Scaling 1e300 by 12 places would overflow, so the
  // value must come back unchanged. Mod takes the sign of its first argument.
  const Case cases[] = {
      {"Abs(null)", num(0)},
      {"Abs(-3.5)", num(3.5)},
      {"Abs(\"-2x\")", num(2)},
      {"Ceil(\"2.1abc\")", num(3)},
      {"Ceil(-2.5)", num(-2)},
      {"Floor(-2.5)", num(-3)},
      {"Floor(Field1)", num(12)},
      {"Round(1.45, 1)", num(1.5)},
      {"Round(123.456, 40)", num(123.456)},
      {"Round(1e300, 12)", num(1e300)},
      {"Round(2.5)", num(3)},
      {"Round(-2.5)", num(-3)},
      {"Round(1.005, 2)", num(1)},
      {"Round(3.14159, 2.7)", num(3.14)},
      {"Round(3.7, -1)", num(4)},
      {"Round(null, null)", num(0)},
      {"Mod(5, 0)", fails("division by zero")},
      {"Mod(5, -0)", fails("division by zero")},
      {"Mod(5, null)", fails("division by zero")},
      {"Mod(5.5, 2)", num(1.5)},
      {"Mod(-7, 2)", num(-1)},
      {"Mod(7, -2)", num(1)},
  };
  expect_cases(cases);
}

TEST_F(FormcalcBuiltins, Aggregates) {
  // Null is left out, while text without a number takes part as 0: Avg("x", 4) is (0 + 4) / 2 = 2,
  // but Avg(null) has nothing to average and gives null. Sum("3", 4.5, null, Field1) is 3 + 4.5 +
  // 12 = 19.5. Count differs from the others in giving 0, not null, when nothing is counted. The
  // literal 1e400 overflows to infinity, and infinity minus infinity is the NaN these cases need.
  const Case cases[] = {
      {"Sum()", Value::null()},
      {"Avg(null)", Value::null()},
      {"Max(null, null)", Value::null()},
      {"Min(Empty)", Value::null()},
      {"Count()", num(0)},
      {"Avg(\"x\", 4)", num(2)},
      {"Sum(\"3\", 4.5, null, Field1)", num(19.5)},
      {"Avg(1, 2, 3, 4)", num(2.5)},
      {"Max(1, 5, 2)", num(5)},
      {"Min(3, -1, 2)", num(-1)},
      {"Max(1e400 - 1e400, 3)", num(3)},  // a NaN is passed over
      {"Min(1e400 - 1e400)", num(std::numeric_limits<double>::quiet_NaN())},
      {"Sum(Group.Item[*])", num(0)},   // texts without a number add as 0
      {"Max(\"9\", \"10\")", num(10)},  // compared as numbers, not texts
      {"Count(Field1, Empty, Radio, Group, Label, 0, \"\")", num(5)},
      {"Count(Group.Item[*])", num(2)},  // the empty item is not counted
      {"Count(null, null)", num(0)},
  };
  expect_cases(cases);
}

TEST_F(FormcalcBuiltins, LogicalAndReference) {
  // Choose cuts its index to a whole number, so 2.9 picks the second choice, and an index outside
  // the choices gives null. Within includes both ends. "10" lies between "9" and "11" only as a
  // number; as text it sorts before "9". Exists(Gone) depends on the mark made in SetUp, and
  // HasValue treats the wide space U+3000 as blank just like an ordinary one.
  const Case cases[] = {
      {"Choose(0, \"a\")", Value::null()},
      {"Choose(3, \"a\", \"b\")", Value::null()},
      {"Choose(1, \"a\", Get(\"x\"))", str("a")},
      {"Choose(2.9, \"a\", \"b\")", str("b")},
      {"Choose(\"2\", \"a\", Field1)", num(12)},
      {"Choose(-1, \"a\")", Value::null()},
      {"Choose(1e300, \"a\")", Value::null()},
      {"Exists(NoSuchField)", num(0)},
      {"Exists(Field1)", num(1)},
      {"Exists(Group.Item[2])", num(1)},
      {"Exists(Group.Item[7])", num(0)},
      {"Exists(Gone)", num(0)},
      {"Exists()", num(0)},
      {"HasValue(\"  \")", num(0)},
      {"HasValue(\"\u3000\")", num(0)},
      {"HasValue(0)", num(1)},
      {"HasValue(null)", num(0)},
      {"HasValue(Empty)", num(0)},
      {"HasValue(Field1)", num(1)},
      {"HasValue(Group.Item[*])", num(1)},
      {"Oneof(3, 1, 2, 3)", num(1)},
      {"Oneof(\"b\", \"a\", \"c\")", num(0)},
      {"Oneof(2, \"2.0\")", num(1)},
      {"Oneof(\"c\", Group.Item[*])", num(1)},
      {"Oneof(null, 1, null)", num(0)},  // the null is not gathered
      {"Oneof(1)", num(0)},
      {"Within(5, 1, 10)", num(1)},
      {"Within(10, 1, 10)", num(1)},
      {"Within(11, 1, 10)", num(0)},
      {"Within(\"b\", \"a\", \"c\")", num(1)},
      {"Within(\"10\", \"9\", \"11\")", num(1)},  // numeric texts compare as numbers
      {"Within(null, 1, 2)", num(0)},
      {"Ref()", Value::null()},
      {"Ref(Field1)", num(12)},  // the script's value resolves the node
  };
  expect_cases(cases);
}

TEST_F(FormcalcBuiltins, TextFunctions) {
  // Positions start at 1 and count characters, not bytes: "é" takes two bytes in UTF-8, yet "!" is
  // found at 2. Stuff("abcdef", 3, 2, "XY") drops "cd" and puts "XY" in its place. Str pads to 10
  // characters by default, so 42 gets eight spaces, and a number wider than its field becomes as
  // many stars as the field is wide. Decode works in one pass: "&amp;lt;" becomes "&lt;" and is
  // not decoded again.
  const Case cases[] = {
      {"At(\"abcabc\", \"c\")", num(3)},
      {"At(\"abc\", \"\")", num(0)},
      {"At(\"é!\", \"!\")", num(2)},
      {"At(Field1, 2)", num(2)},
      {"Concat()", str("")},
      {"Concat(\"a\", 1, null, \"b\", Field1)", str("a1b12")},
      {"Left(\"abc\", -1)", str("")},
      {"Left(\"abc\", 2)", str("ab")},
      {"Left(\"abc\", 9)", str("abc")},
      {"Right(\"abcé\", 2)", str("cé")},
      {"Len(\"日本\")", num(2)},
      {"Len(null)", num(0)},
      {"Len(12.50)", num(4)},  // the number written as 12.5
      {"Lower(\"ΑΣ ABC\")", str("ας abc")},
      {"Upper(\"straße\")", str("STRASSE")},
      {"Ltrim(\"  a \")", str("a ")},
      {"Rtrim(\"  a \")", str("  a")},
      {"Space(3)", str("   ")},
      {"Space(-1)", str("")},
      {"Space(2.9)", str("  ")},
      {"Substr(\"abcdef\", 0, 2)", str("ab")},
      {"Substr(\"abc\", 5, 2)", str("")},
      {"Substr(\"abcdef\", 3, 10)", str("cdef")},
      {"Substr(\"abc\", 2)", str("")},
      {"Stuff(\"abcdef\", 3, 2, \"XY\")", str("abXYef")},
      {"Stuff(\"abc\", 10, 1, \"Z\")", str("abcZ")},
      {"Stuff(\"abcdef\", 2, 3)", str("aef")},
      {"Replace(\"aaa\", \"a\", \"\")", str("")},
      {"Replace(\"abc\", \"\", \"x\")", str("abc")},
      {"Replace(\"a-b-c\", \"-\")", str("abc")},
      {"Replace(\"a-b\", \"-\", \"--\")", str("a--b")},
      {"Str(3.14159, 6, 2)", str("  3.14")},
      {"Str(123456, 3)", str("***")},
      {"Str(-0.001, 5, 2)", str(" 0.00")},
      {"Str(42)", str("        42")},
      {"Str(2.5, 0)", str("")},
      {"Str(1, 3, 99)", str("***")},  // 20 decimals at most still overflow
      {"Encode(\"<a & b>\", \"xml\")", str("&lt;a &amp; b&gt;")},
      {"Encode(\"x<\", \"XML\")", str("x&lt;")},
      {"Encode(\"<\", \"base64\")", str("%3C")},
      {"Encode(\"a b/é\")", str("a%20b%2F%C3%A9")},
      {"Decode(\"&amp;lt;\", \"html\")", str("&lt;")},
      {"Decode(\"%41%zz%\")", str("A%zz%")},
      {"Decode(\"%FF\")", str("\uFFFD")},
      {"Decode(\"a+b\", \"url\")", str("a+b")},
      {"Format(\"9,999.99\", -1234.5)", str("-1,234.50")},
      {"Format(\"9.9\", -0.01)", str("0.0")},
      {"Format(\"ZZZ,ZZ9.99\", 1234.5)", str("1,234.50")},
      {"Format(\"999\", 5)", str("005")},
      {"Format(\"$9.99\", -2)", str("-$2.00")},
      {"Format(\"999\", \"12abc\")", str("012")},
      {"Format(\"YYYY\", \"2024-03-05\")", str("2024")},
      {"Format(\"DD.MM.YYYY\", 1)", str("01.01.1900")},
      {"Format(\"yyyy/mm/dd\", \" 2.9 \")", str("1900/01/02")},
      {"Format(\"YYYY\", \"not a date\")", str("not a date")},
      {"Parse(\"9.99\", \"abc\")", Value::null()},
      {"Parse(\"MM/DD\", \"03/05\")", num(305)},
      {"Parse(\"$9,999.99\", \"$1,234.56\")", num(1234.56)},
      {"Parse(\"999\", \"(12)\")", num(12)},
      {"Parse(\"9\", \"-7 €\")", num(-7)},
      {"Parse(\"DD.MM.YYYY\", \"05.03.2024\")", str("2024-03-05")},
      {"Parse(\"yyyy\", \"abc\")", Value::null()},
  };
  expect_cases(cases);
}

TEST_F(FormcalcBuiltins, NetworkFunctionsRefuseByTheNameAsWritten) {
  // Post() with no arguments gives the same refusal as the others, so a wrong number of arguments
  // is not reported ahead of it. The prefix follows the script's spelling, hence "PUT:" in the
  // last case.
  const Case cases[] = {
      {"Get(\"http://example.org\")", fails("Get: network access is not available to form scripts")},
      {"Post()", fails("Post: network access is not available to form scripts")},
      {"PUT(1, 2, 3)", fails("PUT: network access is not available to form scripts")},
  };
  expect_cases(cases);
}

// A built-in evaluates only the arguments it reads, in its order, and stops
// at the first error.
TEST_F(FormcalcBuiltins, ArgumentsAreReadOnlyWhenNeededAndInOrder) {
  // m adds its argument to t and hands it back, so after a call t spells which arguments were
  // evaluated and in what order.
  constexpr std::string_view kTrace = R"(
var t = ""
func m(x) do
  t = Concat(t, x)
  return x
endfunc
)";
  // The network calls serve as tripwires, because evaluating one fails the script. Abs(1,
  // Get("x")) can give 1 only if the second argument is left alone, and in the Concat case Put's
  // error shows that Get was not reached first.
  const Case cases[] = {
      {"Abs(1, Get(\"x\"))", num(1)},
      {"Choose(2, Get(\"a\"), \"b\", Get(\"c\"))", str("b")},
      {"Replace(\"abc\", \"b\", \"x\", Get(\"d\"))", str("axc")},
      {"Abs(Get(\"x\"))", fails("Get: network access is not available to form scripts")},
      {"Concat(\"a\", Put(), Get())", fails("Put: network access is not available to form scripts")},
  };
  expect_cases(cases);
  struct Traced {
    std::string_view call;
    std::string_view trace;
  };
  // Within reads its upper bound even though 1 is already below 2, but not the fourth argument.
  // Oneof reads its whole list even though the first entry matches, hence "112".
  const Traced traced[] = {
      {"Within(m(1), m(2), m(3), m(4))", "123"},
      {"Stuff(m(\"s\"), m(1), m(0))", "s10"},
      {"Mod(m(7), m(2), m(3))", "72"},
      {"Oneof(m(1), m(1), m(2))", "112"},
      {"Str(m(1))", "1"},
      {"Encode(m(\"a\"))", "a"},
  };
  for (const Traced& t : traced) {
    // The final line makes t the result of the script. For the Mod call it is "72": 7, then 2, and
    // no 3.
    const std::string source = fmt::format("{}\n{}\nt", kTrace, t.call);
    EXPECT_EQ(describe(run(source)), describe(str(t.trace))) << t.call;
  }
}

// Ref gives the node itself, so a method or property can be reached
// through it; an argument read as a value gives the node's value.
TEST_F(FormcalcBuiltins, RefKeepsTheNode) {
  auto statements = lex("Ref(Field1)");
  ASSERT_TRUE(statements) << statements.error();
  // This is a reference into statements, which must stay alive until eval_expr is done. The test
  // goes to the expression directly because run resolves a node to its value, and Ref(Field1)
  // would then show as the number 12.
  const auto& call = std::get<stmt::Expression>((*statements)[0].node).expr;
  Context context(store);
  const auto value = eval_expr(context, *call);
  ASSERT_TRUE(value) << value.error();
  ASSERT_EQ(value->kind, Kind::Node);
  EXPECT_EQ(value->node, id_of("Field1"));

  // The lexed statements are a temporary that lasts to the end of this full expression, long
  // enough for eval_expr to walk the tree.
  const auto list =
      eval_expr(context, *std::get<stmt::Expression>((*lex("Ref(Group.Item[*])"))[0].node).expr);
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->kind, Kind::List);
  // The empty middle item is part of the list too, since the nodes are gathered without looking at
  // their values.
  EXPECT_EQ(list->list.size(), 3u);
  EXPECT_EQ(list->list[0].kind, Kind::Node);

  // Reading a property after the call works only because Ref hands on the node; the number 12 by
  // itself has no rawValue.
  EXPECT_EQ(describe(run("Ref(Field1).rawValue")), describe(num(12)));
}

// Exists answers 0 for a path that names nothing, but the run's limits still
// end the script.
TEST_F(FormcalcBuiltins, ExistsPassesOnTheRunsLimits) {
  // An ordinary failure inside the argument, here a division by zero, is turned into 0.
  EXPECT_EQ(describe(run("Exists(1 / 0)")), describe(num(0)));
  // The loop has no end of its own, so the budget of 10 stops it. If Exists turned that error into
  // 0 as well, a script could carry on after using up its budget.
  const auto looped = run("func f() do while (1) do endwhile endfunc\nExists(f())", 10);
  EXPECT_EQ(describe(looped), describe(fails(kLoopedTooMany)));
}

TEST_F(FormcalcBuiltins, BuiltTextsStopAtTheStringLimit) {
  // Two texts of 600,000 characters make 1,200,000, which is over the limit of 1,048,576.
  EXPECT_EQ(describe(run("Concat(Space(600000), Space(600000))")), describe(fails(kStringTooLong)));
  // 524,288 twice is exactly 1,048,576, so a text at the limit is still allowed.
  EXPECT_EQ(describe(run("Len(Concat(Space(524288), Space(524288)))")), describe(num(1'048'576)));
  // Space shortens an oversized request to the limit instead of failing, unlike the functions that
  // join texts.
  EXPECT_EQ(describe(run("Len(Space(5000000))")), describe(num(1'048'576)));
  // Nothing is deleted and one character is inserted into a text already at the limit, so the
  // result is one character too long.
  EXPECT_EQ(describe(run("Stuff(Space(1048576), 1, 0, \"x\")")), describe(fails(kStringTooLong)));
  // Each of the 600,000 spaces turns into two characters, so the source is within the limit and
  // the result, at 1,200,000, is not.
  EXPECT_EQ(describe(run("Replace(Space(600000), \" \", \"ab\")")), describe(fails(kStringTooLong)));
}

// Eval runs its text in the caller's context: the same variables and node
// store, and the same budgets of steps, deadline, loops and nesting.
TEST_F(FormcalcBuiltins, EvalSharesTheCallersContextAndBudgets) {
  // A quote inside a FormCalc string is written twice, so the quotes double at each level: one,
  // two, then four around the 7. A function defined inside Eval can be called after it, and an
  // error thrown inside ends the outer script, so the trailing 1 is not its result.
  const Case cases[] = {
      {"Eval(\"1 + 2\")", num(3)},
      {"Eval(\"\")", Value::null()},
      {"Eval()", Value::null()},
      {"var a = 1\nEval(\"a = a + 41\")\na", num(42)},
      {"Eval(\"Field1\") + 1", num(13)},
      {"Eval(\"func g(x) do x * 2 endfunc\")\ng(4)", num(8)},
      {"Eval(\"Eval(\"\"Eval(\"\"\"\"7\"\"\"\")\"\")\")", num(7)},
      {"Eval(\"throw \"\"no\"\"\")\n1", fails("no")},
  };
  expect_cases(cases);

  // The expected message is taken from the lexer itself, so the test does not depend on its
  // wording.
  const auto compile_error = lex("1 +");
  ASSERT_FALSE(compile_error);
  Context context(store);
  context.loops_left = 10;
  // The assignments come before the broken part, yet neither may take effect, because the whole
  // text is compiled before any of it runs. The next two checks confirm it: a is still 1 and the
  // store has recorded no effects.
  EXPECT_EQ(describe(run_in(context, "var a = 1\nEval(\"a = 2 Field1 = 3 1 +\")")),
            describe(fails(compile_error.error())));
  // A missing variable would show as "null" and fail the comparison, so this also proves that a
  // exists.
  EXPECT_EQ(describe(lookup_variable(context.scopes, "a").value_or(Value::null())), describe(num(1)));
  EXPECT_TRUE(store.effects.empty());

  // The loop budget is shared: five iterations outside, five inside.
  EXPECT_EQ(
      describe(run("var i = 0 while (i < 5) do i = i + 1 endwhile Eval(\"while (1) do endwhile\")", 10)),
      describe(fails(kLoopedTooMany)));
  // With so large a loop budget another limit has to end the run, which the different error shows.
  EXPECT_EQ(describe(run("Eval(\"while (1) do endwhile\")", 20'000'000)), describe(fails(kRanTooLong)));
  // f reaches itself only through Eval, so this ends properly only if nesting is counted across
  // Eval calls.
  EXPECT_EQ(describe(run("func f() do Eval(\"f()\") endfunc\nf()")), describe(fails(kNestedTooDeeply)));

  Context late(store);
  late.loops_left = 20'000'000;
  // The deadline has passed before the script starts, so the run must stop at an early check of
  // the clock.
  late.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_EQ(describe(run_in(late, "Eval(\"var i = 0 while (i < 100000) do i = i + 1 endwhile\")")),
            describe(fails(kRanTooLong)));
  // The error alone does not show how soon the run ended. A low step count proves that the loop
  // inside Eval was cut off long before its 100,000 turns.
  EXPECT_LT(late.steps, 1'000u);
}

// The worked examples of every built-in family: arithmetic, aggregates,
// logic, texts, codings, pictures, dates and times, units, number words and
// loans. The loan functions take an annual rate and walk monthly periods.
TEST_F(FormcalcBuiltins, WorkedExamples) {
  // Day 1 is 1900-01-01, which makes 2024-03-05 day 45355. WordNum(0.995, 2) rounds to whole cents
  // first and so gives one dollar. For a loan of 1000 at 0.01, the first payment of 100 holds 1000
  // * 0.01 = 10 interest and 90 principal; the rounded pair 624.88 and 261.62 adds up to three
  // payments of 295.50. NPV skips a null without counting a period: 150 / 1.5 = 100. Its empty sum
  // is -0, and the sign matters because describe prints it.
  const Case cases[] = {
      {"SUM(1, 2)", num(3)},
      {"sum(1, 2)", num(3)},
      {"Sum(1, 2)", num(3)},
      {"Süm(1)", fails("unknown function Süm")},
      {"Sum()", Value::null()},
      {"Avg(null)", Value::null()},
      {"Max(null, null)", Value::null()},
      {"Count()", num(0)},
      {"Avg(\"x\", 4)", num(2)},
      {"Abs(null)", num(0)},
      {"Ceil(\"2.1abc\")", num(3)},
      {"Round(1.45, 1)", num(1.5)},
      {"Round(123.456, 40)", num(123.456)},
      {"Round(1e300, 12)", num(1e300)},
      {"Round(2.5)", num(3)},
      {"Round(-2.5)", num(-3)},
      {"Round(1.005, 2)", num(1)},
      {"Mod(5, 0)", fails("division by zero")},
      {"Mod(5.5, 2)", num(1.5)},
      {"Mod(-7, 2)", num(-1)},
      {"Mod(7, -2)", num(1)},
      {"Choose(0, \"a\")", Value::null()},
      {"Choose(3, \"a\", \"b\")", Value::null()},
      {"Choose(1, \"a\", Get(\"x\"))", str("a")},
      {"Choose(2.9, \"a\", \"b\")", str("b")},
      {"At(\"abcabc\", \"c\")", num(3)},
      {"At(\"abc\", \"\")", num(0)},
      {"At(\"é!\", \"!\")", num(2)},
      {"Substr(\"abcdef\", 0, 2)", str("ab")},
      {"Substr(\"abc\", 5, 2)", str("")},
      {"Left(\"abc\", -1)", str("")},
      {"Stuff(\"abcdef\", 3, 2, \"XY\")", str("abXYef")},
      {"Stuff(\"abc\", 10, 1, \"Z\")", str("abcZ")},
      {"Replace(\"aaa\", \"a\", \"\")", str("")},
      {"Replace(\"abc\", \"\", \"x\")", str("abc")},
      {"Str(3.14159, 6, 2)", str("  3.14")},
      {"Str(123456, 3)", str("***")},
      {"Str(-0.001, 5, 2)", str(" 0.00")},
      {"Encode(\"<a & b>\", \"xml\")", str("&lt;a &amp; b&gt;")},
      {"Decode(\"&amp;lt;\", \"html\")", str("&lt;")},
      {"Encode(\"x<\", \"XML\")", str("x&lt;")},
      {"Encode(\"a b/é\")", str("a%20b%2F%C3%A9")},
      {"Decode(\"%41%zz%\")", str("A%zz%")},
      {"Decode(\"%FF\")", str("\xEF\xBF\xBD")},
      {"Format(\"9,999.99\", -1234.5)", str("-1,234.50")},
      {"Format(\"9.9\", -0.01)", str("0.0")},
      {"Format(\"ZZZ,ZZ9.99\", 1234.5)", str("1,234.50")},
      {"Format(\"999\", 5)", str("005")},
      {"Format(\"$9.99\", -2)", str("-$2.00")},
      {"Format(\"YYYY\", \"2024-03-05\")", str("2024")},
      {"Format(\"DD.MM.YY\", 45355)", str("05.03.24")},
      {"Format(\"YYYY\", \"no date\")", str("no date")},
      {"Parse(\"9.99\", \"abc\")", Value::null()},
      {"Parse(\"MM/DD\", \"03/05\")", num(305)},
      {"Parse(\"$9,999.99\", \"$1,234.56\")", num(1234.56)},
      {"Parse(\"99\", \"(12)\")", num(12)},
      {"HasValue(\"  \")", num(0)},
      {"HasValue(0)", num(1)},
      {"Exists(NoSuchField)", num(0)},
      {"Concat(Space(600000), Space(600000))", fails(kStringTooLong)},
      {"Eval(\"1 +\")", fails(lex("1 +").error())},
      {"Post(1)", fails("Post: network access is not available to form scripts")},
      {"Date2Num(\"2024-03-05\")", num(45355)},
      {"Date2Num(\"Mar 15, 1996\")", num(0)},
      {"Date2Num(\"Mar 15, 1996\", \"MMM D, YYYY\")", num(35138)},
      {"Num2Date(45355)", str("Mar 5, 2024")},
      {"Num2Date(45355, \"EEEE, MMMM D, YYYY\")", str("Tuesday, March 5, 2024")},
      {"Num2Date(1)", str("Jan 1, 1900")},
      {"Num2Date(0)", str("Dec 31, 1899")},
      {"Num2Date(1e8)", Value::null()},
      {"Num2Date(-1)", str("Dec 30, 1899")},
      {"Date2Num(\"20240305\")", num(45355)},
      {"Date2Num(\"2024-02-30\")", num(0)},
      {"Date2Num(\"1900-01-01\")", num(1)},
      {"Date2Num(\"March 5, 2024\", \"MMMM D, YYYY\")", num(45355)},
      {"Date2Num(\"mar 5, 2024\", \"MMM D, YYYY\")", num(45355)},
      {"Date2Num(\"Tue, Mar 5, 2024\", \"EEE, MMM D, YYYY\")", num(0)},
      {"Date2Num(\"05/03/24\", \"DD/MM/YY\")", num(45355)},
      {"Date2Num(\"3/5/99\", \"M/D/YY\")", num(36223)},
      {"Date2Num(\"2024-03-05 trailing\", \"YYYY-MM-DD\")", num(45355)},
      {"IsoDate2Num(\"2024-03-05\")", num(45355)},
      {"Num2Time(45015500)", str("12:30:15")},
      {"Num2Time(-1)", Value::null()},
      {"Num2Time(90000000)", str("01:00:00")},
      {"Time2Num(\"12:30\")", num(45000000)},
      {"Time2Num(\"T12:30:15.5Z\")", num(45015500)},
      {"Time2Num(\"noon\")", num(0)},
      {"Time2Num(\"25:00\")", num(90000000)},
      {"DateFmt(1)", str("M/D/YY")},
      {"DateFmt(0)", str("MMM D, YYYY")},
      {"DateFmt()", str("MMM D, YYYY")},
      {"TimeFmt(3)", str("HH:MM:SS")},
      {"UnitType(\"12 Millimeters\")", str("mm")},
      {"UnitType(\"3 furlongs\")", str("in")},
      {"UnitValue(\"2.54cm\", \"in\")", num(1)},
      {"UnitValue(\"1in\")", num(1)},
      {"UnitValue(\"1in\", \"cm\")", num(2.54)},
      {"UnitValue(\"72pt\", \"in\")", num(1)},
      {"UnitValue(\"10\", \"mm\")", num(254)},
      {"WordNum(123.45)", str("One Hundred Twenty-Three")},
      {"WordNum(123.45, 2)", str("One Hundred Twenty-Three Dollars And 45 Cents")},
      {"WordNum(123.54, 2)", str("One Hundred Twenty-Three Dollars And 54 Cents")},
      {"WordNum(1.01, 2)", str("One Dollar And 01 Cent")},
      {"WordNum(0)", str("Zero")},
      {"WordNum(1000000)", str("One Million")},
      {"WordNum(2000001)", str("Two Million One")},
      {"WordNum(-1)", str("")},
      {"WordNum(1e12)", str("")},
      {"WordNum(0.995, 2)", str("One Dollar And 00 Cents")},
      {"WordNum(5, 1)", str("Five")},
      {"Pmt(1000, 0, 10)", num(100)},
      {"Pmt(1000, 0.01, 0)", fails("Pmt needs a positive number of periods")},
      {"FV(100, 0, 12)", num(1200)},
      {"PV(100, 0, 12)", num(1200)},
      {"FV(100, 0.1, 0)", num(0)},
      {"PV(100, -1, 2)", num(std::numeric_limits<double>::infinity())},
      {"Rate(2, 1, 1)", num(1)},
      {"Rate(0, 1, 1)", fails("Rate needs positive arguments")},
      {"NPV(0.1)", num(-0.0)},
      {"NPV(0.5, 150)", num(100)},
      {"NPV(0.5, null, 150)", num(100)},
      // IPmt and PPmt take the rate per period, as the other functions do.
      {"IPmt(1000, 0.01, 100, 1, 1)", num(10)},
      {"PPmt(1000, 0.01, 100, 1, 1)", num(90)},
      {"Round(IPmt(30000, 0.085 / 12, 295.50, 7, 3), 2)", num(624.88)},
      {"Round(PPmt(30000, 0.085 / 12, 295.50, 7, 3), 2)", num(261.62)},
      {"Round(IPmt(1200, 0.01, 110, 1, 1), 2)", num(12)},
      {"Round(PPmt(1200, 0.01, 110, 1, 1), 2)", num(98)},
      {"IPmt(1000, 0.01, 100, 20000, 1)", num(0)},
  };
  expect_cases(cases);

  // These results have no short exact form, so they are checked within a tolerance instead of as
  // text. For example, CTerm(0.1, 2, 1) is ln 2 / ln 1.1, about 7.27. Ten payments of 100 just
  // repay 1000, so the last rate is 0 but for the error of the search.
  const struct {
    std::string_view source;
    double expected;
    double within;
  } near[] = {
      {"Pmt(1000, 0.01, 12)", 88.85, 0.005},  {"CTerm(0.1, 2, 1)", 7.27, 0.005},
      {"Term(100, 0.01, 1000)", 9.58, 0.005}, {"Apr(1000, 110, 10)", 0.2126, 0.00005},
      {"Apr(1000, 100, 10)", 0, 1e-6},
  };
  for (const auto& c : near) {
    const Result<Value> result = run(c.source);
    // The number is read below, so both a value and the right kind must be certain first; describe
    // prints an error or another kind if not.
    ASSERT_TRUE(result && result->is(Kind::Number)) << c.source << ": " << describe(result);
    EXPECT_NEAR(result->number, c.expected, c.within) << c.source;
  }
}

// Uuid gives random version-4 identifiers: two calls, or two runs at the
// same step count, never give the same text.
TEST_F(FormcalcBuiltins, UuidIsRandomVersionFour) {
  // Each run has a new context and the same script, so identifiers derived from the run's own
  // state would repeat and the set would stay small.
  std::set<std::string> seen;
  for (int i = 0; i < 500; ++i) {
    const auto result = run("Uuid()");
    ASSERT_TRUE(result && result->is(Kind::String)) << describe(result);
    const std::string& id = result->text;
    // The identifier is written as 32 hexadecimal digits without hyphens, so the positions below
    // count digits alone.
    ASSERT_EQ(id.size(), 32u) << id;
    EXPECT_TRUE(std::ranges::all_of(id, [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    })) << id;
    // In the grouped form 8-4-4-4-12 the version is the first digit of the third group, which is
    // index 8 + 4 = 12.
    EXPECT_EQ(id[12], '4') << id;
    // The first digit of the fourth group, index 16, starts with the bits 10, which leaves 8, 9, a
    // or b.
    EXPECT_NE(std::string_view("89ab").find(id[16]), std::string_view::npos) << id;
    seen.insert(id);
  }
  // A set drops duplicates, so reaching 500 means that no two runs gave the same text.
  EXPECT_EQ(seen.size(), 500u);
  // Both calls belong to one script here, which covers repeats within a single context.
  EXPECT_EQ(describe(run("Uuid() == Uuid()")), describe(num(0)));
}

}  // namespace
}  // namespace vexa::js::formcalc
