/*
 * Checks both directions between scripts with AF calls and typed values. parse_call reads the
 * literal arguments of one named call, and parse_format, parse_range and parse_simple_calculate
 * give a format, a range or a calculation, or nothing when the script does not fit.
 * format_scripts, range_script and calculate_script write such values as scripts. The writing
 * tests feed the result back to the matching parser, so a change to what is written or accepted on
 * one side has to be matched on the other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "forms/af/calls.hpp"

namespace vexa::forms::af {
namespace {

using Args = std::vector<ScriptValue>;

ScriptValue num(double v) { return ScriptValue::of_number(v); }
ScriptValue str(std::string v) { return ScriptValue::of_string(std::move(v)); }
ScriptValue boolean(bool v) { return ScriptValue::of_bool(v); }
ScriptValue arr(Args v) { return ScriptValue::of_array(std::move(v)); }

std::string nested_arrays(int depth) {
  // A depth of 2 gives f([[1]]). The depth must not be negative, since it becomes an unsigned
  // length.
  return "f(" + std::string(depth, '[') + "1" + std::string(depth, ']') + ")";
}

TEST(AfCalls, ArgumentListsAreReadFromLiterals) {
  struct Case {
    std::string script;
    std::optional<Args> args;
  };
  // An empty Args means a call that was read and has no arguments; nullopt means that the call
  // could not be read. One argument that is no literal, or one operator, rejects the whole call,
  // so no partial list comes back. A sign belongs to its number, which is why -2.5 reads but 1-2
  // does not. Text after the closing bracket is not looked at. Between new and Array exactly one
  // blank is accepted, though a blank may stand before the bracket.
  const Case cases[] = {
      {"f()", Args{}},
      {"f( \t\n\r\f)", Args{}},
      {"f(1e5, -2.5, +3, .5)", Args{num(1e5), num(-2.5), num(3), num(0.5)}},
      {R"(f("a" , 'b'))", Args{str("a"), str("b")}},
      {"f(true,false)", Args{boolean(true), boolean(false)}},
      {"f(new Array(1, [2, 'a']), [ ])", Args{arr({num(1), arr({num(2), str("a")})}), arr({})}},
      {"f(new Array ( 'x' ))", Args{arr({str("x")})}},
      {"f(1, 2,)", Args{num(1), num(2)}},  // a trailing comma is accepted
      {"x = 1; f(1); trailing junk (", Args{num(1)}},
      {"f(1,,2)", std::nullopt},
      {"f(,)", std::nullopt},
      {"f(a)", std::nullopt},
      {"f(null)", std::nullopt},
      {"f(0x10)", std::nullopt},
      {"f(truex)", std::nullopt},
      {"f(1-2)", std::nullopt},
      {"f(1 + 2)", std::nullopt},
      {"f(new  Array(1))", std::nullopt},
      {"f(\v1)", std::nullopt},  // vertical tab is not white space here
      {"f(", std::nullopt},
      {"f(1", std::nullopt},
      {"f(1,", std::nullopt},
      {"f(1, ", std::nullopt},
      {"f('open)", std::nullopt},
      {"f (1)", std::nullopt},  // the name must be followed directly by "("
  };
  for (const Case& c : cases) EXPECT_EQ(parse_call(c.script, "f"), c.args) << c.script;
}

TEST(AfCalls, ArraysNestAtMostSixtyFourDeep) {
  auto args = parse_call(nested_arrays(64), "f");
  // Both checks must stop the test, because front() below needs a value and at least one argument.
  ASSERT_TRUE(args.has_value());
  ASSERT_EQ(args->size(), 1u);
  const ScriptValue* v = &args->front();
  // Goes down through arrays of one item and counts them, so v ends on the innermost number.
  int depth = 0;
  while (v->kind == ScriptValue::Kind::Array && v->items.size() == 1) v = &v->items[0], ++depth;
  EXPECT_EQ(depth, 64);
  EXPECT_EQ(*v, num(1));
  EXPECT_EQ(parse_call(nested_arrays(65), "f"), std::nullopt);
  // The depth counts nesting, not the number of arrays side by side.
  std::string wide = "f(";
  for (int i = 0; i < 100; ++i) wide += "[[1]],";
  // The last comma of the loop is the trailing one that argument lists accept. A failed read
  // becomes an empty list, so it shows as size 0 and not as an access to a missing value.
  EXPECT_EQ(parse_call(wide + ")", "f").value_or(Args{}).size(), 100u);
}

TEST(AfCalls, ACallInsideALongerNameIsNotRead) {
  struct Case {
    std::string_view script;
    bool read;
  };
  // The character before the name decides: a letter, digit or underscore makes it part of a longer
  // name, while a dollar sign, dot, blank or currency sign does not. The literals are split after
  // the hex escapes because the A of AFNumber would otherwise be read as a hex digit.
  const Case cases[] = {
      {"AFNumber_Format(2)", true},
      {"$AFNumber_Format(2)", true},
      {"util.AFNumber_Format(2)", true},
      {" \tAFNumber_Format(2)", true},
      {"myAFNumber_Format(2)", false},
      {"_AFNumber_Format(2)", false},
      {"1AFNumber_Format(2)", false},
      {"\xC3\xA9"
       "AFNumber_Format(2)",
       false},  // a letter of any script
      {"\xD9\xA3"
       "AFNumber_Format(2)",
       false},  // an Arabic-Indic digit
      {"\xE2\x82\xAC"
       "AFNumber_Format(2)",
       true},  // a currency sign joins no name
      // Only the first place is tried, even when a later one would read.
      {"xAFNumber_Format(1); AFNumber_Format(2);", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_call(c.script, "AFNumber_Format").has_value(), c.read) << c.script;
}

TEST(AfCalls, FormatScriptsGiveTheirFormat) {
  struct Case {
    std::string_view script;
    std::optional<FormatSpec> spec;
  };
  // The fields of Number stand in another order than the arguments: (2, 1, 2, 0, '$', false)
  // becomes {"$", false, 2, 1, 2}, and the fourth argument is stored nowhere. Missing arguments
  // become 0, an empty currency and true. Numbers are cut to whole ones and held within 0 to 255,
  // so 2.9 gives 2, 300 gives 255 and -1 gives 0. AFSpecial_Format also holds its index in range,
  // 7 becoming 3, but an index past the end of the date or time list gives no format.
  const Case cases[] = {
      {"var v = 1; AFNumber_Format(2, 0, 0, 0, '\xE2\x82\xAC', true);",
       format::Number{"\xE2\x82\xAC", true, 2, 0, 0}},
      {"AFNumber_Format(2, 1, 2, 0, '$', false)", format::Number{"$", false, 2, 1, 2}},
      {"AFNumber_Format(2, 0, 0, 0, '$', 'false')", format::Number{"$", true, 2, 0, 0}},
      {"AFNumber_Format(2, 0, 0, 0, '$')", format::Number{"$", true, 2, 0, 0}},
      {"AFNumber_Format(2, 0, 0, 0)", format::Number{"", true, 2, 0, 0}},
      {"AFNumber_Format(2, 0, 0, 0, 5, 0)", format::Number{"5", false, 2, 0, 0}},
      {"AFNumber_Format(2.9)", format::Number{"", true, 2, 0, 0}},
      {"AFNumber_Format(300)", format::Number{"", true, 255, 0, 0}},
      {"AFNumber_Format(-1)", format::Number{"", true, 0, 0, 0}},
      {"AFNumber_Format(' 3 ', true)", format::Number{"", true, 3, 1, 0}},
      {"AFNumber_Format('x')", format::Number{"", true, 0, 0, 0}},
      {"AFPercent_Format(1, 2)", format::Percent{1, 2}},
      {"AFDate_FormatEx('dd.mm.yyyy')", format::Date{"dd.mm.yyyy"}},
      {"AFDate_Format()", format::Date{"m/d"}},
      {"AFDate_Format('3')", format::Date{"mm/yy"}},
      {"AFDate_Format(13)", format::Date{"m/d/yy HH:MM"}},
      {"AFDate_Format(14)", std::nullopt},
      // A readable call that gives nothing ends the search.
      {"AFDate_FormatEx(); AFDate_Format(2);", std::nullopt},
      {"AFTime_FormatEx('HH:MM')", format::Time{"HH:MM"}},
      {"AFTime_Format(1)", format::Time{"h:MM tt"}},
      {"AFTime_Format(3)", format::Time{"h:MM:ss tt"}},
      {"AFTime_Format(4)", std::nullopt},
      {"AFSpecial_Format(2)", format::Special{2}},
      {"AFSpecial_Format(7)", format::Special{3}},
      {"AFSpecial_KeystrokeEx('999-AAA')", format::Mask{"999-AAA"}},
      {"AFSpecial_KeystrokeEx(true)", std::nullopt},
      // An unreadable call passes the search on to the next name.
      {"AFNumber_Format(x); AFPercent_Format(2, 0);", format::Percent{2, 0}},
      {"AFNumber_Keystroke(2, 0, 0, 0, '', true);", std::nullopt},
      {"event.value = 1;", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_format(c.script), c.spec) << c.script;
}

TEST(AfCalls, ValidateScriptsGiveTheirRange) {
  struct Case {
    std::string_view script;
    std::optional<Range> range;
  };
  // The arguments are two pairs of a switch and a bound. A bound is left out when its switch is
  // false, when it is missing, or when it is no number, and the other bound is still kept. Range{}
  // therefore means a readable call without limits, while nullopt means that no call was read. As
  // bounds, true and false count as 1 and 0.
  const Case cases[] = {
      {"AFRange_Validate(false, 0, true, 100);", Range{std::nullopt, 100}},
      {"AFRange_Validate(true, -5.5, true, 5)", Range{-5.5, 5}},
      {"AFRange_Validate()", Range{}},
      {"AFRange_Validate(false, 1, false, 2)", Range{}},
      {"AFRange_Validate(true, 'abc', true, 5)", Range{std::nullopt, 5}},
      {"AFRange_Validate(true, ' 2.5 ', false, 1)", Range{2.5, std::nullopt}},
      {"AFRange_Validate(true, true, true, false)", Range{1, 0}},
      {"AFRange_Validate(true, 1, true)", Range{1, std::nullopt}},
      {"AFRange_Validate('false', 1, 0, 2)", Range{1, std::nullopt}},  // a non-empty text is true
      {"AFRange_Validate(x)", std::nullopt},
      {"event.rc = true;", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_range(c.script), c.range) << c.script;
}

TEST(AfCalls, CalculateScriptsGiveTheirCalculation) {
  using calc::Notation;
  using calc::Simple;
  struct Case {
    std::string_view script;
    std::optional<Calculation> calculation;
  };
  // A list given as one text is split at commas, trimmed and rid of empty pieces, so 'a, ,b' names
  // a and b. An array is taken item by item: duplicates and empty names stay, 2 becomes the name
  // 2, and true is dropped. The operation's name is case-sensitive. Blanks around a notation are
  // dropped, those inside it are kept.
  const Case cases[] = {
      {R"(AFSimple_Calculate("SUM", new Array("a", "b.c"));)", Simple{CalcOp::Sum, {"a", "b.c"}}},
      {"AFSimple_Calculate('AVG', 'a, ,b')", Simple{CalcOp::Average, {"a", "b"}}},
      {"AFSimple_Calculate('MAX', new Array('a', 2, true))", Simple{CalcOp::Max, {"a", "2"}}},
      {"AFSimple_Calculate('PRD', ['x', 'x', ''])", Simple{CalcOp::Product, {"x", "x", ""}}},
      {"AFSimple_Calculate('MIN', [])", Simple{CalcOp::Min, {}}},
      {"AFSimple_Calculate('sum', 'a')", std::nullopt},
      {"AFSimple_Calculate('SUM')", std::nullopt},
      {"AFSimple_Calculate('SUM', 5)", std::nullopt},
      {"AFSimple_Calculate(1, 'a')", std::nullopt},
      {"/** BVCALC  a + b  EVCALC **/ event.value = 0;", Notation{"a + b"}},
      {"// BVCALC (Price*Qty) EVCALC\nevent.value = 0;", Notation{"(Price*Qty)"}},
      {"/* BVCALC EVCALC */", Notation{""}},
      // Markers count only inside a comment, both in the same one.
      {"var s = 'BVCALC a EVCALC'; AFSimple_Calculate('SUM', 'x');", Simple{CalcOp::Sum, {"x"}}},
      {"/* BVCALC a */ AFSimple_Calculate('SUM', 'q') /* EVCALC */", Simple{CalcOp::Sum, {"q"}}},
      {"event.value = 1;", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_simple_calculate(c.script), c.calculation) << c.script;
}

TEST(AfCalls, ArgumentValuesConvertToNumbersAndTexts) {
  EXPECT_EQ(value_to_number(str(" 3 ")), 3);
  // White space beyond ASCII is trimmed too, here a no-break space in front and an ideographic
  // space behind.
  EXPECT_EQ(value_to_number(str("\xC2\xA0"
                                "2.5e1\xE3\x80\x80")),
            25);
  EXPECT_EQ(value_to_number(boolean(true)), 1);
  EXPECT_EQ(value_to_number(boolean(false)), 0);
  EXPECT_EQ(value_to_number(num(-4)), -4);
  EXPECT_EQ(value_to_number(str("abc")), std::nullopt);
  // Empty text is no number here, whereas JavaScript's own conversion would give 0.
  EXPECT_EQ(value_to_number(str("")), std::nullopt);
  EXPECT_EQ(value_to_number(str("1,5")), std::nullopt);
  EXPECT_EQ(value_to_number(arr({num(1)})), std::nullopt);
  EXPECT_EQ(value_to_number(str("-Infinity")), -std::numeric_limits<double>::infinity());

  EXPECT_EQ(value_to_string(num(3.0)), "3");
  EXPECT_EQ(value_to_string(num(0.25)), "0.25");
  EXPECT_EQ(value_to_string(str("x")), "x");
  // Booleans have a number but no text, so callers must be ready for nullopt here.
  EXPECT_EQ(value_to_string(boolean(false)), std::nullopt);
  EXPECT_EQ(value_to_string(arr({})), std::nullopt);
}

TEST(AfCalls, FormatScriptsAreWrittenAsAfCalls) {
  struct Case {
    FormatSpec spec;
    std::optional<FormatScripts> scripts;
  };
  // Each format gives a pair, the script that formats and the one that checks keystrokes, with the
  // same arguments. The fourth argument of the number calls is written as 0. Quotes and non-ASCII
  // characters are escaped, and a format of None gives no pair at all.
  const Case cases[] = {
      {format::Number{"$", true, 2, 0, 2}, FormatScripts{R"(AFNumber_Format(2, 0, 2, 0, "$", true);)",
                                                         R"(AFNumber_Keystroke(2, 0, 2, 0, "$", true);)"}},
      {format::Number{"\xE2\x82\xAC \"x\"", false, 255, 4, 3},
       FormatScripts{R"(AFNumber_Format(255, 4, 3, 0, "\u20AC \"x\"", false);)",
                     R"(AFNumber_Keystroke(255, 4, 3, 0, "\u20AC \"x\"", false);)"}},
      {format::Percent{1, 2}, FormatScripts{"AFPercent_Format(1, 2);", "AFPercent_Keystroke(1, 2);"}},
      {format::Date{"mm/dd/yyyy"},
       FormatScripts{R"(AFDate_FormatEx("mm/dd/yyyy");)", R"(AFDate_KeystrokeEx("mm/dd/yyyy");)"}},
      {format::Time{"h:MM tt"},
       FormatScripts{R"(AFTime_FormatEx("h:MM tt");)", R"(AFTime_KeystrokeEx("h:MM tt");)"}},
      {format::Special{2}, FormatScripts{"AFSpecial_Format(2);", "AFSpecial_Keystroke(2);"}},
      {format::Mask{"AA-99"}, FormatScripts{"", R"(AFSpecial_KeystrokeEx("AA-99");)"}},
      {format::None{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(author::format_scripts(c.spec), c.scripts) << c.spec.index();
}

TEST(AfCalls, WrittenFormatScriptsReadBackAsTheirFormat) {
  // The texts are chosen to strain the escaping: quotes of both kinds, a backslash, a tab, a line
  // break, and a character too large for a single four-digit escape. The numbers stay within the
  // limits the parser enforces, as a larger one would come back changed.
  const FormatSpec specs[] = {
      format::Number{"", true, 0, 0, 0},
      format::Number{"$", true, 2, 0, 2},
      format::Number{" \xE2\x82\xAC", false, 2, 2, 1},
      format::Number{"\\ \"'\t\n", false, 255, 255, 255},
      format::Number{"\xF0\x9F\x98\x80", true, 3, 4, 3},
      format::Percent{0, 0},
      format::Percent{2, 3},
      format::Date{"m/d/yy"},
      format::Date{"dddd, d. mmmm yyyy '\xC3\xA9'"},
      format::Time{"HH:MM:ss"},
      format::Time{"h \"tt\""},
      format::Special{0},
      format::Special{1},
      format::Special{2},
      format::Special{3},
      format::Mask{"AA-99"},
      format::Mask{"(999) \\9"},
  };
  for (const FormatSpec& spec : specs) {
    const auto scripts = author::format_scripts(spec);
    ASSERT_TRUE(scripts.has_value()) << spec.index();
    // A mask lives in the keystroke script alone.
    const std::string& script =
        std::holds_alternative<format::Mask>(spec) ? scripts->keystroke : scripts->format;
    EXPECT_EQ(parse_format(script), spec) << script;
  }
}

TEST(AfCalls, RangesAreWrittenAsValidateCalls) {
  struct Case {
    std::optional<Range> range;
    std::optional<std::string_view> script;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // A missing bound is written as false with 0 in its place, so the call keeps its four arguments.
  // Numbers are written out without an exponent, 1e-7 as 0.0000001.
  const Case cases[] = {
      {Range{0.5, std::nullopt}, "AFRange_Validate(true, 0.5, false, 0);"},
      {Range{0, 100}, "AFRange_Validate(true, 0, true, 100);"},
      {Range{std::nullopt, -2.25}, "AFRange_Validate(false, 0, true, -2.25);"},
      {Range{-1e20, 1e-7}, "AFRange_Validate(true, -100000000000000000000, true, 0.0000001);"},
      {Range{}, "AFRange_Validate(false, 0, false, 0);"},
      {Range{-inf, std::nan("")}, "AFRange_Validate(false, 0, false, 0);"},  // no bound that is no number
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto script = range_script(c.range);
    EXPECT_EQ(script, c.script);
    // The row with infinity and NaN is not read back: its bounds are left out of the script, so it
    // would return as Range{}. A missing bound counts as 0 here and thus as finite, which keeps
    // the rows with one bound or none in the check.
    if (c.range && script && std::isfinite(c.range->min.value_or(0)) &&
        std::isfinite(c.range->max.value_or(0))) {
      EXPECT_EQ(parse_range(*script), c.range) << *script;
    }
  }
}

TEST(AfCalls, CalculationsAreWrittenAsCalculateScripts) {
  using calc::Notation;
  using calc::Simple;
  struct Case {
    Calculation calculation;
    std::optional<std::string_view> script;
  };
  const Case cases[] = {
      {Simple{CalcOp::Sum, {"a", "b.c"}}, R"(AFSimple_Calculate("SUM", new Array("a", "b.c"));)"},
      {Simple{CalcOp::Product, {}}, R"(AFSimple_Calculate("PRD", new Array());)"},
      {Simple{CalcOp::Average, {"x, y", "q\""}}, R"(AFSimple_Calculate("AVG", new Array("x, y", "q\""));)"},
      {Simple{CalcOp::Min, {"x", "x"}}, R"(AFSimple_Calculate("MIN", new Array("x", "x"));)"},
      {Simple{CalcOp::Max, {"\xC3\xA9t\xC3\xA9"}},
       R"(AFSimple_Calculate("MAX", new Array("\u00E9t\u00E9"));)"},
      {Notation{"Price * Qty"},
       R"(/** BVCALC Price * Qty EVCALC **/ event.value = AFMakeNumber(this.getField("Price").value) * AFMakeNumber(this.getField("Qty").value);)"},
      {Notation{"(a\\ b + 2) / 3"},
       R"(/** BVCALC (a\ b + 2) / 3 EVCALC **/ event.value = (AFMakeNumber(this.getField("a b").value) + 2) / 3;)"},
      {calc::None{}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto script = calculate_script(c.calculation);
    EXPECT_EQ(script, c.script);
    // None gives no script, so there is nothing to read back.
    if (script) {
      EXPECT_EQ(parse_simple_calculate(*script), c.calculation) << *script;
    }
  }
}

TEST(AfCalls, NotationsThatSurviveTheirScriptAreStorable) {
  struct Case {
    std::string_view notation;
    bool storable;
  };
  // A notation is stored inside a comment between two markers, so it may hold neither EVCALC nor
  // the end of a comment, which would cut it short. A backslash at its end would escape the blank
  // written before EVCALC. One that is empty or all blanks is refused, although the parser reads
  // an empty one from a script.
  const Case cases[] = {
      {"Price * Qty", true}, {"  a+b  ", true}, {"(a\\ b + 2) / 3", true},
      {"-x / \\2nd", true},  {"", false},       {"   ", false},
      {"a EVCALC b", false}, {"a */ b", false}, {"a + b\\", false},
  };
  for (const Case& c : cases) EXPECT_EQ(notation_storable(c.notation), c.storable) << c.notation;
}

}  // namespace
}  // namespace vexa::forms::af
