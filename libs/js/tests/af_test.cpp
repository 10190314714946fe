// The AF functions of scripts give what form filling gives for the same
// calls natively: each case runs both ways.
#include <gtest/gtest.h>

#include <expected>

#include "forms/af/calls.hpp"
#include "forms/af/date_names.hpp"
#include "forms/af/evaluate.hpp"
#include "forms/af/formats.hpp"
#include "js/tests/support.hpp"

namespace vexa::js {
namespace {

namespace af = vexa::forms::af;
using testing::fields_of;
using testing::text_field;

// The target is always "Total", the name the expected refusal texts carry. The event counts as
// committed, so a test of typing must clear will_commit itself.
ScriptEvent field_event(std::string name, std::string value) {
  return ScriptEvent::make(std::move(name), "Total", std::move(value));
}

// Runs without document scripts; tests whose functions look up fields pass a list.
ScriptOutcome run_for(std::string_view script, const ScriptEvent& event, SharedFields fields = nullptr) {
  return testing::run(script, {}, {}, event, std::move(fields));
}

// The script's result is held against the table first, then the native formatter against the
// script's result, so an agreeing pair that is wrong still fails.
TEST(AfFunctions, FormatsShowWhatFillingShows) {
  struct Case {
    std::string_view script;
    std::string_view value;
    std::string_view shown;
  };
  // The third argument picks the negative style: -1234.5 shows as -$1,234.50 with 0 and as
  // ($1,234.50) with 2. A fractional count of decimals is cut, so 2.9 gives 7.00. A percentage is
  // scaled by 100, so 0.125 gives 12.5%. Values that do not fit, such as abc or a four-digit 1234,
  // come back unchanged.
  const Case cases[] = {
      {R"(AFNumber_Format(2, 0, 0, 0, "$", true);)", "-1234.5", "-$1,234.50"},
      {R"(AFNumber_Format(2, 0, 2, 0, "$", true);)", "-1234.5", "($1,234.50)"},
      {R"(AFNumber_Format(2, 2, 0, 0, " €", false);)", "1234.5", "1.234,50 €"},
      {R"(AFNumber_Format(2.9, 0, 0, 0, "", "false");)", "7", "7.00"},
      {R"(AFNumber_Format(0, 0, 0, 0, "");)", "abc", "abc"},
      {"AFPercent_Format(1, 0);", "0.125", "12.5%"},
      {R"(AFDate_FormatEx("mmmm d, yyyy");)", "3/5/24", "March 5, 2024"},
      {"AFDate_Format(1);", "March 5 2024", "3/5/24"},
      {"AFTime_Format(0);", "14:05:09", "14:05"},
      {R"(AFTime_FormatEx("h:MM tt");)", "1:05p", "1:05 pm"},
      {"AFSpecial_Format(2);", "5551234567", "(555) 123-4567"},
      {"AFSpecial_Format(0);", "1234", "1234"},
      // Arguments that are no literals leave the value alone, as natively.
      {"AFNumber_Format(2, 0, 0, 0, undefined);", "5", "5"},
      {"AFDate_Format(14);", "3/5/24", "3/5/24"},
      // Arguments computed by the script count as their values.
      {"var n = 1; AFNumber_Format(n + 1, [0][0], 0, 0, '', true);", "3", "3.00"},
  };
  for (const Case& c : cases) {
    const ScriptOutcome outcome = run_for(c.script, field_event("Format", std::string(c.value)));
    EXPECT_EQ(outcome.error, std::nullopt) << c.script;
    EXPECT_EQ(outcome.value, c.shown) << c.script;
    // Scripts the native parser does not read as a format call are checked on the script side
    // alone.
    if (const auto format = af::parse_format(c.script)) {
      EXPECT_EQ(af::format_value(*format, c.value, af::english_date_names()), outcome.value) << c.script;
    }
  }
}

// A refusal is no script error: the run completes, rc turns false and one message is shown. An
// accepted value leaves rc true and may be rewritten.
TEST(AfFunctions, KeystrokesCheckTheCommittedValueAsFillingDoes) {
  const std::string mismatch = "The value entered does not match the format of the field [ Total ]";
  struct Case {
    std::string_view script;
    std::string_view format;  // the format call filling reads for it
    std::string_view typed;
    // The value kept after the commit, or the text of the refusal.
    std::expected<std::string, std::string> stored;
  };
  // Accepted numbers lose their decoration, so $1,234.50 is stored as 1234.5, and 50% is stored as
  // 50, not 0.5. Dates must exist: 2/29/23 is refused because 2023 is no leap year, while 2/29/24
  // passes with its spaces trimmed. Times keep their seconds even where the format shows none. The
  // mask AA-99 wants a letter first, so 1b12 fails.
  const Case cases[] = {
      {R"(AFNumber_Keystroke(2, 0, 0, 0, "$", true);)", R"(AFNumber_Format(2, 0, 0, 0, "$", true);)",
       "$1,234.50", "1234.5"},
      {R"(AFNumber_Keystroke(2, 0, 0, 0, "$", true);)", R"(AFNumber_Format(2, 0, 0, 0, "$", true);)", "12abc",
       std::unexpected(mismatch)},
      {"AFPercent_Keystroke(1, 0);", "AFPercent_Format(1, 0);", "50%", "50"},
      {R"(AFDate_KeystrokeEx("m/d/yy");)", R"(AFDate_FormatEx("m/d/yy");)", "2/29/23",
       std::unexpected(
           std::string("Invalid date/time: please ensure that the date/time exists. Field [ Total ] "
                       "should match format m/d/yy"))},
      {"AFDate_Keystroke(1);", "AFDate_Format(1);", " 2/29/24 ", "2/29/24"},
      {"AFTime_Keystroke(0);", "AFTime_Format(0);", "14:05:09", "14:05:09"},
      {"AFSpecial_Keystroke(2);", "AFSpecial_Format(2);", "555-123-4567", "555-123-4567"},
      {R"(AFSpecial_KeystrokeEx("AA-99");)", R"(AFSpecial_KeystrokeEx("AA-99");)", "1b12",
       std::unexpected(mismatch)},
  };
  for (const Case& c : cases) {
    const ScriptOutcome outcome = run_for(c.script, field_event("Keystroke", std::string(c.typed)));
    EXPECT_EQ(outcome.error, std::nullopt) << c.script;
    if (c.stored) {
      EXPECT_TRUE(outcome.rc) << c.script;
      EXPECT_EQ(outcome.value, *c.stored) << c.script;
      EXPECT_TRUE(outcome.messages.empty()) << c.script;
    } else {
      EXPECT_FALSE(outcome.rc) << c.script;
      // ASSERT, since the next line indexes the list; a failure here leaves the whole test, not
      // just this case.
      ASSERT_EQ(outcome.messages.size(), 1u) << c.script;
      EXPECT_EQ(outcome.messages[0].text, c.stored.error()) << c.script;
    }
    const auto spec = af::parse_format(c.format);
    ASSERT_TRUE(spec) << c.format;
    const auto native = af::check_value(*spec, "Total", c.typed);
    // The only check that reports one side accepting what the other refuses, as the two
    // comparisons below need both sides to agree.
    EXPECT_EQ(native.has_value(), c.stored.has_value()) << c.script;
    if (native && c.stored) {
      EXPECT_EQ(*native, *c.stored) << c.script;
    }
    if (!native && !c.stored) {
      EXPECT_EQ(native.error().message, c.stored.error()) << c.script;
    }
  }
  // Keys typed before the commit are let through.
  ScriptEvent typing = field_event("Keystroke", "12abc");
  // The same text is refused in the table above when committed.
  typing.will_commit = false;
  const ScriptOutcome outcome = run_for("AFNumber_Keystroke(2, 0, 0, 0, '', true);", typing);
  EXPECT_TRUE(outcome.rc);
  EXPECT_EQ(outcome.value, "12abc");
}

// Like a keystroke refusal, a value out of range clears rc and shows one message without failing
// the run.
TEST(AfFunctions, RangesRefuseAsFillingDoes) {
  struct Case {
    std::string_view script;
    std::string_view value;
    std::optional<std::string> refusal;
  };
  // Each bound follows the flag that switches it on. Bounds are inclusive, so 100 passes and 101
  // does not; a text that is no number passes too. With the lower bound off, the refusal of 3
  // names only the upper one.
  const Case cases[] = {
      {"AFRange_Validate(true, 0, true, 100);", "101",
       "Invalid value: must be greater than or equal to 0 and less than or equal to 100."},
      {"AFRange_Validate(true, 0, true, 100);", "100", std::nullopt},
      {"AFRange_Validate(true, 0, true, 100);", "abc", std::nullopt},
      {"AFRange_Validate(false, 0, true, 2.5);", "3", "Invalid value: must be less than or equal to 2.5."},
  };
  for (const Case& c : cases) {
    const ScriptOutcome outcome = run_for(c.script, field_event("Validate", std::string(c.value)));
    EXPECT_EQ(outcome.error, std::nullopt) << c.script;
    EXPECT_EQ(outcome.rc, !c.refusal) << c.script << " " << c.value;
    if (c.refusal) {
      ASSERT_EQ(outcome.messages.size(), 1u);
      EXPECT_EQ(outcome.messages[0].text, *c.refusal);
    }
    // The native check returns its refusal or nothing, reduced here to the message so that both
    // outcomes compare in one step.
    const auto native = af::check_range(af::parse_range(c.script), c.value);
    EXPECT_EQ(native ? std::optional(native->message) : std::nullopt, c.refusal) << c.script;
  }
}

// The event starts with the value "old", so a result of "old" shows that the calculation wrote
// nothing.
TEST(AfFunctions, CalculationsGiveWhatRecalculationGives) {
  // L is a multi-select list holding two values: each of them counts.
  FieldSnapshot list = text_field("L", "2");
  list.value.push_back("3");
  // No field is called Item itself; the name stands for Item.0 and Item.1 below it, hence 4 + 6 =
  // 10.
  const SharedFields fields =
      fields_of({text_field("a", "1"), text_field("b", "2.5"), text_field("c", "abc"),
                 text_field("Item.0", "4"), text_field("Item.1", "6"), text_field("empty", ""), list});
  struct Case {
    std::string_view script;
    std::string_view result;
  };
  // Empty fields count as 0 and still enter the divisor: (1 + 2.5 + 0) / 3 = 1.1666666666666667. A
  // name listed twice counts twice, so "L, L" gives 10, and each value of a list is an entry of
  // its own: AVG of a and L is (1 + 2 + 3) / 3 = 2. A product over no fields is 1.
  const Case cases[] = {
      {R"(AFSimple_Calculate("SUM", new Array("a", "b", "empty"));)", "3.5"},
      {R"(AFSimple_Calculate("AVG", "a, b, empty");)", "1.1666666666666667"},
      {R"(AFSimple_Calculate("SUM", ["a", "c"]);)", "1"},  // a text that is no number counts as 0
      {R"(AFSimple_Calculate("PRD", []);)", "1"},
      {R"(AFSimple_Calculate("SUM", ["Item"]);)", "10"},
      {R"(AFSimple_Calculate("MAX", ["a", "Item.1", "missing"]);)", "6"},
      {R"(AFSimple_Calculate("SUM", "L");)", "5"},
      {R"(AFSimple_Calculate("SUM", "L, L");)", "10"},
      {R"(AFSimple_Calculate("AVG", ["a", "L"]);)", "2"},
      {R"(AFSimple_Calculate("MIN", ["Item", "L"]);)", "2"},
      {R"(AFSimple_Calculate("sum", ["a"]);)", "old"},  // not an operation: nothing is computed
      // Notations, in the script form that filling writes for them.
      {R"(/** BVCALC a + b * 2 EVCALC **/ event.value = AFMakeNumber(this.getField("a").value) + )"
       R"(AFMakeNumber(this.getField("b").value) * 2;)",
       "6"},
      {R"(/** BVCALC (a + empty) / 2 + 1 EVCALC **/ event.value = (AFMakeNumber(this.getField("a").value) + )"
       R"(AFMakeNumber(this.getField("empty").value)) / 2 + 1;)",
       "1.5"},
  };
  for (const Case& c : cases) {
    const ScriptOutcome outcome = run_for(c.script, field_event("Calculate", "old"), fields);
    EXPECT_EQ(outcome.error, std::nullopt) << c.script;
    EXPECT_EQ(outcome.value, c.result) << c.script;
    if (const auto calculation = af::parse_simple_calculate(c.script)) {
      const auto native = af::evaluate_calculation(*calculation, [&](std::string_view name) {
        std::vector<std::string> values;
        for (const FieldSnapshot& field : *fields) {
          const bool below = field.name.starts_with(std::string(name) + ".");
          // Takes the field itself and everything below it. The dot in the prefix keeps Item from
          // also matching a name such as Items.0.
          if (field.name == name || below) values.insert(values.end(), field.value.begin(), field.value.end());
        }
        return values;
      });
      // A native calculation without a result leaves the field alone, which "old" stands for here.
      EXPECT_EQ(native.value_or("old"), c.result) << c.script;
    }
  }
}

TEST(AfFunctions, MakeNumberReadsTypedNumbers) {
  // String is mapped over the array before the join because join writes null as an empty text,
  // which would hide the difference between null and ''.
  const ScriptOutcome outcome = testing::run(
      "[AFMakeNumber('1,234.5'), AFMakeNumber('(12)'), AFMakeNumber(''), AFMakeNumber('x'), AFMakeNumber(3),"
      " AFMakeNumber(null), AFMakeNumber('$ 7')].map(String).join(' ')");
  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_EQ(outcome.result, "1234.5 -12 null null 3 null 7");
}

// The long texts are built while the script runs, so the short sources pass the pre-check and the
// limit on arguments is what stops them.
TEST(AfFunctions, ArgumentsAreAsLongAsAFieldScriptAtMost) {
  const std::string limit = "262144";
  // An empty error means that the run must complete.
  const struct {
    std::string_view script;
    std::string error;
  } cases[] = {
      {"var s = 'x'.repeat(100000); AFSimple_Calculate('SUM', [s, s, s]);",
       "RangeError: the arguments of AFSimple_Calculate are longer than " + limit + " bytes"},
      {"var s = 'x'.repeat(300000); AFDate_KeystrokeEx(s);",
       "RangeError: the arguments of AFDate_KeystrokeEx are longer than " + limit + " bytes"},
      {"var a = [1]; for (var i = 0; i < 20; ++i) a = [a, a]; AFRange_Validate(a);",
       "RangeError: the arguments of AFRange_Validate are longer than " + limit + " bytes"},
      {"var s = 'x'.repeat(200000); AFDate_FormatEx(s); 'done'", ""},
  };
  // The first case exceeds the limit only in sum: three texts of 100,000 bytes make 300,000. In
  // the third, twenty doublings of a one-element array give 2^20 = 1,048,576 elements from few
  // objects, so shared arrays must count each time they are reached.
  for (const auto& c : cases) {
    const ScriptOutcome outcome = run_for(c.script, field_event("Format", "1"));
    EXPECT_EQ(outcome.error.value_or(""), c.error) << c.script;
  }
}

// Document scripts run before the field script in the same context, so their global functions are
// in place when it calls them.
TEST(AfFunctions, DocumentScriptsMayReplaceThem) {
  const ScriptOutcome outcome =
      testing::run("AFMakeNumber('5')", {"function AFMakeNumber(x) { return 'own ' + x; }"});
  // A declaration that could not replace the built-in function would throw and be listed here, not
  // in error.
  EXPECT_EQ(outcome.script_errors, std::vector<std::string>{});
  EXPECT_EQ(outcome.result, "own 5");
}

}  // namespace
}  // namespace vexa::js
