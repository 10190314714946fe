/*
 * Builds small forms whose fields carry calculate actions and checks the values and drawings that
 * recalculation leaves behind. A calculation may be started directly, by filling one or many
 * fields, or by applying a list of changes; in each case the results are read back from the widget
 * objects, numbered from 10 in the order given. Simple formulas and the AFSimple_Calculate calls
 * work with NoScripts, while free scripts need a host, played here by TableHost. The order of the
 * fields in /CO matters, since a field reads whatever value its sources hold at that moment.
 */
#include "forms/fill/recalc.hpp"

#include <gtest/gtest.h>

#include "forms/fields/read.hpp"
#include "forms/tests/fill_fixture.hpp"

namespace vexa::forms {
namespace {

using testing::fill_form;
using testing::key_at;
using testing::script_aa;
using testing::TableHost;
using testing::widget;

std::string notation(std::string_view text) {
  // The formula stands in the comment between the two markers, while the script body would set 0.
  // Tests that get 6 from "C * 2" with NoScripts thus prove that the formula was read from the
  // comment and the body was not run.
  return script_aa("C", fmt::format("/** BVCALC {} EVCALC **/ event.value = 0;", text));
}

// C (10) holds 3; B (11) is C * 2 and A (12) is B + 1, in the order /CO gives.
cos::Document chain(std::string_view co, std::string_view b_value) {
  // b_value is spliced into B's dictionary as text: "/V (1)" gives B a value to start from, and an
  // empty string leaves it without one.
  return fill_form({widget("/FT /Tx /T (C) /V (3)"),
                    widget(fmt::format("/FT /Tx /T (B) {} {}", b_value, notation("C * 2")), "[0 0 50 20]"),
                    widget(fmt::format("/FT /Tx /T (A) {}", notation("B + 1")), "[0 30 50 50]")},
                   {}, {}, fmt::format("/CO {}", co));
}

TEST(Recalculate, RunsOnceInCalculationOrder) {
  struct Case {
    std::string_view co;
    std::string_view b_value;
    std::string_view b;
    std::string_view a;
    std::uint64_t changed;
    bool b_drawn;
  };
  // With C at 3, B becomes 3 * 2 = 6 and A then 6 + 1 = 7. If A runs first it still sees the old B
  // and gets 1 + 1 = 2; it is not run a second time after B changes. The count covers the fields
  // whose value changed, so a B that already holds 6 leaves 1.
  const Case cases[] = {
      {"[11 0 R 12 0 R]", "/V (1)", "(6)", "(7)", 2, true},
      {"[12 0 R 11 0 R]", "/V (1)", "(6)", "(2)", 2, true},   // A reads B before B runs
      {"[11 0 R 12 0 R]", "/V (6)", "(6)", "(7)", 1, false},  // B's value stands: not stored nor drawn
      {"[]", "/V (1)", "(6)", "(7)", 2, true},                // /CO leaves both out: form order
      {"[12 0 R]", "/V (1)", "(6)", "(2)", 2, true},          // the listed field runs first
  };
  for (const Case& c : cases) {
    cos::Document doc = chain(c.co, c.b_value);
    NoScripts none;
    const auto changed = recalculate(doc, none);
    ASSERT_TRUE(changed) << c.co;
    EXPECT_EQ(*changed, c.changed) << c.co << " " << c.b_value;
    EXPECT_EQ(key_at(doc, 11, "V"), c.b) << c.co << " " << c.b_value;
    EXPECT_EQ(key_at(doc, 12, "V"), c.a) << c.co << " " << c.b_value;
    // The forms start without any /AP, so its presence afterwards tells whether B was drawn.
    EXPECT_EQ(key_at(doc, 11, "AP") != "<none>", c.b_drawn) << c.co << " " << c.b_value;
  }
}

TEST(Recalculate, FillingRecalculatesTheTotals) {
  cos::Document doc = chain("[11 0 R 12 0 R]", "");
  NoScripts none;
  // Only C is set by hand: 10 gives B = 20 and A = 21, and A's drawing must follow its value.
  ASSERT_TRUE(set_field_values(doc, "C", value::Text{"10"}, none));
  EXPECT_EQ(key_at(doc, 11, "V"), "(20)");
  EXPECT_EQ(key_at(doc, 12, "V"), "(21)");
  EXPECT_NE(testing::normal_content(doc, 12).find("(21) Tj"), std::string::npos);
}

// Filling many values at once gives what filling them one by one gives,
// and stops at the first refusal, whether the fill reads the form itself
// or is handed the form read for the document beforehand.
TEST(Recalculate, ManyValuesAtOnceEqualOneByOne) {
  // A depends on B and on D, so both entries reach it: C = 5 gives B = 10, and D = 7 then gives A
  // = 10 + 7 = 17.
  const auto form = [] {
    return fill_form({widget("/FT /Tx /T (C) /V (3)"),
                      widget(fmt::format("/FT /Tx /T (B) {}", notation("C * 2")), "[0 0 50 20]"),
                      widget(fmt::format("/FT /Tx /T (A) {}", notation("B + D")), "[0 30 50 50]"),
                      widget("/FT /Tx /T (D) /V (1)", "[0 60 50 80]")},
                     {}, {}, "/CO [11 0 R 12 0 R]");
  };
  const std::vector<std::pair<std::string, FieldValue>> entries{{"C", value::Text{"5"}}, {"D", value::Text{"7"}}};
  cos::Document one_by_one = form();
  NoScripts none;
  for (const auto& [name, value] : entries) ASSERT_TRUE(set_field_values(one_by_one, name, value, none));
  // The first entry is a valid one, so the error has to come from the second, whose name no field
  // has.
  const std::vector<std::pair<std::string, FieldValue>> refused{{"C", value::Text{"9"}}, {"nobody", value::Text{"1"}}};
  for (const bool handed : {false, true}) {
    cos::Document at_once = form();
    // The form handed over has to be read from the very document that is filled, so each document
    // here gets a reading of its own.
    const Form read = read_form(at_once);
    ASSERT_TRUE(set_many_field_values(at_once, entries, none, handed ? &read : nullptr)) << handed;
    for (std::uint32_t object : {10u, 11u, 12u, 13u}) {
      EXPECT_EQ(key_at(at_once, object, "V"), key_at(one_by_one, object, "V")) << object << " " << handed;
      EXPECT_EQ(testing::normal_content(at_once, object), testing::normal_content(one_by_one, object))
          << object << " " << handed;
    }
    EXPECT_EQ(key_at(at_once, 12, "V"), "(17)") << handed;

    // A fresh document is needed, since at_once already holds the values of the successful fill.
    cos::Document failed = form();
    const Form failed_read = read_form(failed);
    const auto set = set_many_field_values(failed, refused, none, handed ? &failed_read : nullptr);
    ASSERT_FALSE(set) << handed;
    EXPECT_EQ(set.error().kind(), FormError::Kind::NoSuchField) << handed;
  }
}

// One fill shares the fonts it loads, while the fonts held directly in
// /DR move into objects of their own after its first field: every widget
// draws as a fill of its name alone draws it, with the resource /DR holds
// at that moment.
TEST(Recalculate, ManyValuesShareFontsYetDrawAsOneByOne) {
  const auto form = [] {
    // Both fonts are written directly inside /DR, which is the starting point this test needs.
    // /Abc has widths for the codes 65 to 67 alone, the letters A to C, and the values for A and B
    // stay within them.
    return testing::form_document(
        "/AcroForm << /Fields [10 0 R 11 0 R 12 0 R] /DR << /Font << /Helv << /Type /Font /Subtype /Type1 "
        "/BaseFont /Helvetica /Encoding /WinAnsiEncoding >> /Abc << /Type /Font /Subtype /TrueType /BaseFont "
        "/Abc /FirstChar 65 /LastChar 67 /Widths [500 600 700] /Encoding /WinAnsiEncoding >> >> >> >>",
        {"10 0 R 11 0 R 12 0 R"},
        {{10, widget("/FT /Tx /T (A) /DA (/Abc 10 Tf 0 g)")},
         {11, widget("/FT /Tx /T (B) /DA (/Abc 0 Tf 0 g)", "[0 0 50 20]")},
         {12, widget("/FT /Tx /T (C) /DA (/Abc 10 Tf 0 g)", "[0 30 50 50]")}});
  };
  // C's value is one the font cannot show: it is drawn with Helv.
  const std::vector<std::pair<std::string, FieldValue>> entries{
      {"A", value::Text{"AB"}}, {"B", value::Text{"CAB"}}, {"C", value::Text{"A\u03a9"}}};
  cos::Document one_by_one = form();
  cos::Document at_once = form();
  NoScripts none;
  for (const auto& [name, value] : entries) ASSERT_TRUE(set_field_values(one_by_one, name, value, none));
  ASSERT_TRUE(set_many_field_values(at_once, entries, none));
  // Follows the widget's /AP and /N to the appearance stream and gives its /Resources as text. A
  // missing step gives a marker instead, so a comparison fails with a readable message and no null
  // pointer is followed.
  const auto resources = [](const cos::Document& doc, std::uint32_t widget_number) {
    const cos::Dictionary widget_dict = testing::dict_at(doc, widget_number);
    const cos::Object* ap = widget_dict.get("AP");
    if (!ap) return std::string("<no AP>");
    const cos::ObjectPtr ap_value = doc.resolve(*ap);
    const cos::Dictionary* ap_dict = ap_value->as_dictionary();
    const std::optional<cos::ObjectId> normal = ap_dict ? ap_dict->get_reference("N") : std::nullopt;
    if (!normal) return std::string("<no N>");
    return key_at(doc, normal->number, "Resources");
  };
  for (std::uint32_t object : {10u, 11u, 12u}) {
    EXPECT_EQ(resources(at_once, object), resources(one_by_one, object)) << object;
    EXPECT_EQ(testing::normal_content(at_once, object), testing::normal_content(one_by_one, object)) << object;
  }
  // The first field drew with the direct font, the later ones with the
  // font's new object.
  EXPECT_NE(resources(at_once, 10).find("/Abc <</Type /Font"), std::string::npos) << resources(at_once, 10);
  // The name /Abc together with a reference shows that B's drawing names the font object and does
  // not carry a copy of the font.
  EXPECT_NE(resources(at_once, 11).find("/Abc "), std::string::npos);
  EXPECT_NE(resources(at_once, 11).find(" 0 R"), std::string::npos) << resources(at_once, 11);
  EXPECT_NE(resources(at_once, 12).find("/Helv "), std::string::npos) << resources(at_once, 12);
}

TEST(Recalculate, ValuesThatAreNoNumbersCountAsZero) {
  // The call is worked out without a host that runs scripts. "abc" adds nothing, so the total is 2
  // + 0 = 2, and once b holds 3 it is 5.
  const std::string sum = script_aa("C", "AFSimple_Calculate(\"SUM\", new Array(\"a\", \"b\"));");
  cos::Document doc =
      fill_form({widget("/FT /Tx /T (a) /V (2)"), widget("/FT /Tx /T (b) /V (abc)", "[0 0 50 20]"),
                 widget("/FT /Tx /T (Total) " + sum, "[0 30 50 50]")});
  NoScripts none;
  const auto changed = recalculate(doc, none);
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 1u);
  EXPECT_EQ(key_at(doc, 12, "V"), "(2)");
  ASSERT_TRUE(set_field_values(doc, "b", value::Text{"3"}, none));
  EXPECT_EQ(key_at(doc, 12, "V"), "(5)");
}

// A multi-select list holding 2 and 3 and a text field holding 4: every
// value of the list takes part, and a name given twice gives them twice.
TEST(Recalculate, AFieldWithSeveralValuesContributesEach) {
  struct Case {
    std::string_view op;
    std::string_view names;
    std::string_view total;
  };
  // With 2 and 3 from the list and 4 from the text field, PRD gives 2 * 3 * 4 = 24. AVG divides by
  // the number of values and not of fields: 9 / 3 = 3.
  const Case cases[] = {
      {"SUM", "L", "(5)"},  {"SUM", "L, L", "(10)"}, {"SUM", "L, t", "(9)"}, {"PRD", "L, t", "(24)"},
      {"AVG", "L, t", "(3)"}, {"MIN", "t, L", "(2)"},  {"MAX", "L", "(3)"},
  };
  for (const Case& c : cases) {
    const std::string total = script_aa("C", fmt::format("AFSimple_Calculate(\"{}\", \"{}\");", c.op, c.names));
    // /Ff 2097152 is the multi-select flag, and /I counts the options from zero, so [1 2] points
    // at (2) and (3).
    cos::Document doc = fill_form({widget("/FT /Ch /Ff 2097152 /T (L) /Opt [(1) (2) (3)] /V [(2) (3)] /I [1 2]"),
                                   widget("/FT /Tx /T (t) /V (4)", "[0 0 50 20]"),
                                   widget("/FT /Tx /T (Total) " + total, "[0 30 50 50]")});
    NoScripts none;
    ASSERT_TRUE(recalculate(doc, none)) << c.op << " " << c.names;
    EXPECT_EQ(key_at(doc, 12, "V"), c.total) << c.op << " " << c.names;
  }
}

TEST(Recalculate, OnlyTextFieldsAndComboBoxesTakeResults) {
  const std::string sum = script_aa("C", "AFSimple_Calculate(\"SUM\", \"a\");");
  // The button, the list and the combo box (/Ff 131072) carry the same calculation, so the field
  // kind alone decides which one stores the sum.
  cos::Document doc = fill_form({widget("/FT /Tx /T (a) /V (2)"),
                                 widget("/FT /Btn /T (box) /AP << /N << /On << >> /Off << >> >> >> " + sum),
                                 widget("/FT /Ch /T (list) /Opt [(2)] " + sum),
                                 widget("/FT /Ch /Ff 131072 /T (combo) " + sum)});
  NoScripts none;
  const auto changed = recalculate(doc, none);
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 1u);
  EXPECT_EQ(key_at(doc, 11, "V"), "<none>");
  EXPECT_EQ(key_at(doc, 12, "V"), "<none>");
  EXPECT_EQ(key_at(doc, 13, "V"), "(2)");
}

TEST(Recalculate, CustomScriptsRunThroughTheHost) {
  struct Case {
    std::string_view label;
    ScriptOutcome outcome;
    std::string_view total;
    std::string_view other;
  };
  // A change a script makes to another field besides giving its own result.
  const FieldChange tell{"other", std::vector<std::string>{"told"}, std::nullopt, FlagChange::Keep,
                         FlagChange::Keep};
  // A refused result leaves the old 5 in place, yet the script's changes to other fields are still
  // applied. An accepted empty result is stored as an empty string; the /V key is not removed.
  const Case cases[] = {
      {"accepted", {"42", {}, std::nullopt, true}, "(42)", "<none>"},
      {"refused, changes kept", {"42", {tell}, std::nullopt, false}, "(5)", "(told)"},
      {"empty result", {"", {tell}, std::nullopt, true}, "()", "(told)"},
  };
  for (const Case& c : cases) {
    cos::Document doc = fill_form({widget("/FT /Tx /T (total) /V (5) " + script_aa("C", "compute();")),
                                   widget("/FT /Tx /T (other)", "[0 0 50 20]")});
    TableHost host(
        [&](ScriptEventKind kind, std::string_view, std::string_view) -> std::optional<ScriptOutcome> {
          // Answering nothing for other events keeps the outcome of the calculation out of them.
          if (kind != ScriptEventKind::Calculate) return std::nullopt;
          return c.outcome;
        });
    ASSERT_TRUE(recalculate(doc, host)) << c.label;
    // A run is recorded as kind, script and the value passed in. Comparing the whole list also
    // shows that the script ran once, although it changed another field.
    EXPECT_EQ(host.runs, std::vector<std::string>{"Calculate:compute();:5"}) << c.label;
    EXPECT_EQ(key_at(doc, 10, "V"), c.total) << c.label;
    EXPECT_EQ(key_at(doc, 11, "V"), c.other) << c.label;
  }
  // Without a host that runs scripts the value stays.
  cos::Document doc = fill_form({widget("/FT /Tx /T (total) /V (5) " + script_aa("C", "compute();"))});
  NoScripts none;
  EXPECT_EQ(recalculate(doc, none), 0u);
  EXPECT_EQ(key_at(doc, 10, "V"), "(5)");
}

TEST(Recalculate, FormsWithoutCalculations) {
  cos::Document doc = fill_form({widget("/FT /Tx /T (a) /V (2)")});
  const auto before = doc.get_object(10, 0);
  NoScripts none;
  // Having nothing to calculate is a success with a count of 0, not an error, and the widget
  // object stays as it was.
  EXPECT_EQ(recalculate(doc, none), 0u);
  EXPECT_EQ(doc.get_object(10, 0), before);
}

TEST(SetValuesByName, PassesOverUnknownAndReadOnlyNames) {
  cos::Document doc =
      fill_form({widget("/FT /Tx /T (locked) /Ff 1"), widget("/FT /Tx /T (open)", "[0 0 50 20]")});
  // /Ff 1 marks "locked" as read-only. Neither it nor the unknown name stops the pairs after them.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"unknown", "x"}, {"locked", "y"}, {"open", "z"}};
  ASSERT_TRUE(set_values_by_name(doc, pairs));
  EXPECT_EQ(key_at(doc, 10, "V"), "<none>");
  EXPECT_EQ(key_at(doc, 11, "V"), "(z)");

  // A form without any field is refused, although names that match no field are merely passed
  // over.
  cos::Document empty = fill_form({});
  const auto failed = set_values_by_name(empty, pairs);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), FormError::no_fields());
}

TEST(ApplyChangesAndRecalculate, ChangesFeedTheCalculations) {
  cos::Document doc = chain("[11 0 R 12 0 R]", "");
  // The change gives C the value 4, from which B = 8 and A = 9 follow in the same call.
  const std::vector<FieldChange> changes = {
      {"C", std::vector<std::string>{"4"}, std::nullopt, FlagChange::Keep, FlagChange::Keep}};
  NoScripts none;
  ASSERT_TRUE(apply_changes_and_recalculate(doc, changes, none));
  EXPECT_EQ(key_at(doc, 10, "V"), "(4)");
  EXPECT_EQ(key_at(doc, 11, "V"), "(8)");
  EXPECT_EQ(key_at(doc, 12, "V"), "(9)");
}

}  // namespace
}  // namespace vexa::forms
