/*
 * Checks the operations that change many field values at once: resetting to defaults, finding and
 * clearing password values, and importing name and value pairs. fill_form numbers the given
 * objects from 10 upwards, the operation runs on that document, and key_at reads the raw entries
 * back. Many tests also look at what follows from a change, such as appearance states, redrawn
 * content and recalculated totals. The password tests cover both a search of the whole form and
 * one limited to the objects an update writes.
 */
#include "forms/fields/values.hpp"

#include <gtest/gtest.h>

#include "cos/read_recorder.hpp"
#include "forms/tests/fill_fixture.hpp"

namespace vexa::forms {
namespace {

using testing::dict_at;
using testing::fill_form;
using testing::key_at;
using testing::normal_content;
using testing::script_aa;
using testing::widget;

// The on state is called On, so a ticked box has /On as both its value and its /AS.
constexpr std::string_view kOnOff = "/AP << /N << /On << >> /Off << >> >> >>";

// Fields with values and defaults: 10 a read-only text field, 11 and 12
// check boxes, 13 a radio group that must keep an option (widget 14), 15
// a text field at its default, 16 a text field without default, 17 a push
// button, 18 the sum of 16.
cos::Document defaults_form() {
  // The radio group's 49152 is 16384 + 32768: the flag that keeps one option chosen, and the radio
  // flag. Object 14 is a widget of 13 and no field of its own, so it appears in the second number
  // list but not in the first.
  return fill_form(
      {widget("/FT /Tx /T (T) /Ff 1 /V (typed) /DV (default)"),
       widget(fmt::format("/FT /Btn /T (C1) /V /On /AS /On /DV /Off {}", kOnOff), "[0 0 20 20]"),
       widget(fmt::format("/FT /Btn /T (C2) /V /Off /AS /Off /DV /On {}", kOnOff), "[30 0 50 20]"),
       "<< /FT /Btn /T (R) /Ff 49152 /V /a /Kids [14 0 R] >>",
       widget("/Parent 13 0 R /AS /a /AP << /N << /a << >> /Off << >> >> >>", "[60 0 80 20]"),
       widget("/FT /Tx /T (Same) /V (x) /DV (x)", "[0 30 50 50]"),
       widget("/FT /Tx /T (Free) /V (y)", "[0 60 50 80]"),
       widget("/FT /Btn /T (Go) /Ff 65536", "[0 90 50 110]"),
       widget("/FT /Tx /T (Total) " + script_aa("C", "AFSimple_Calculate(\"SUM\", \"Free\");"),
              "[0 120 50 140]")},
      {10, 11, 12, 13, 15, 16, 17, 18}, {10, 11, 12, 14, 15, 16, 17, 18});
}

TEST(ResetFields, EveryFieldReturnsToItsDefault) {
  cos::Document doc = defaults_form();
  const auto reset = reset_fields(doc, std::nullopt);
  ASSERT_TRUE(reset) << reset.error().fmt();
  // Five fields change: T, C1, C2, R and Free. Same already holds its default, the push button has
  // no value to reset, and Total is changed by the recalculation, which is not counted.
  EXPECT_EQ(*reset, 5u);
  // Without /DV a text field loses its /V, and a radio group goes to /Off even though its flags
  // demand a choice. The read-only T is reset too. Total becomes 0 because the only field it sums
  // is now empty.
  const std::pair<std::uint32_t, std::string_view> expected[] = {
      {10, "(default)"}, {11, "/Off"}, {12, "/On"}, {13, "/Off"}, {15, "(x)"}, {16, "<none>"}, {18, "(0)"}};
  for (const auto& [object, value] : expected) EXPECT_EQ(key_at(doc, object, "V"), value) << object;
  EXPECT_EQ(key_at(doc, 11, "AS"), "/Off");
  EXPECT_EQ(key_at(doc, 12, "AS"), "/On");
  EXPECT_EQ(key_at(doc, 14, "AS"), "/Off");
  EXPECT_NE(normal_content(doc, 10).find("(default) Tj"), std::string::npos);
}

TEST(ResetFields, ByName) {
  struct Case {
    std::vector<std::string> names;
    std::string_view error;
    std::uint64_t reset;
    std::string_view t_value;
    std::string_view c1_value;
  };
  // An unknown name fails the whole call before anything changes, so T keeps its typed value
  // although it was named first. An empty list resets nothing, unlike nullopt, which resets every
  // field. A name given twice counts once, and a field already at its default does not count.
  const Case cases[] = {
      {{"T", "nobody"}, "there is no field named \"nobody\"", 0, "(typed)", "/On"},
      {{}, "", 0, "(typed)", "/On"},
      {{"C1", "C1"}, "", 1, "(typed)", "/Off"},
      {{"Same", "T"}, "", 1, "(default)", "/On"},
  };
  for (const Case& c : cases) {
    cos::Document doc = defaults_form();
    const auto reset = reset_fields(doc, std::span<const std::string>(c.names));
    if (c.error.empty()) {
      ASSERT_TRUE(reset) << reset.error().fmt();
      EXPECT_EQ(*reset, c.reset);
    } else {
      ASSERT_FALSE(reset);
      EXPECT_EQ(reset.error().fmt(), c.error);
    }
    EXPECT_EQ(key_at(doc, 10, "V"), c.t_value);
    EXPECT_EQ(key_at(doc, 11, "V"), c.c1_value);
  }
  cos::Document empty = fill_form({});
  EXPECT_EQ(reset_fields(empty, std::nullopt).error(), FormError::no_fields());
}

TEST(PasswordValues, OnlyValuesASavedFileWouldCarry) {
  struct Case {
    std::string_view label;
    std::vector<std::string> fields;
    std::vector<std::uint32_t> roots;
    std::vector<std::uint32_t> annots;
    // The number of fields found can exceed the number of values returned: a value held by a
    // separate widget makes its field listed, yet password_field_values does not return it.
    std::size_t listed;
    std::vector<std::pair<std::string, std::string>> values;
  };
  // A value equal to /DV is not listed. /Ff must be a whole number within 32 bits: 8192.0 passes,
  // while 4294975488, which is 2^32 + 8192, must not wrap round to the password flag, and -8192
  // must not match through its bit pattern. Root 99 does not exist, so that row's field can be
  // reached through the page's annotations alone.
  const Case cases[] = {
      {"the default value", {widget("/FT /Tx /T (pin) /Ff 8192 /V (same) /DV (same)")}, {}, {}, 0, {}},
      {"a typed value",
       {widget("/FT /Tx /T (pin) /Ff 8192 /V (typed) /DV (def)")},
       {},
       {},
       1,
       {{"pin", "typed"}}},
      {"no value", {widget("/FT /Tx /T (pin) /Ff 8192")}, {}, {}, 0, {}},
      {"a widget's own value",
       {"<< /FT /Tx /T (pin) /Ff 8192 /Kids [11 0 R] >>", widget("/Parent 10 0 R /V (leak)")},
       {10},
       {11},
       1,
       {}},
      {"a flag as a whole real",
       {widget("/FT /Tx /T (pin) /Ff 8192.0 /V (typed)")},
       {},
       {},
       1,
       {{"pin", "typed"}}},
      {"a fractional flag", {widget("/FT /Tx /T (pin) /Ff 8192.5 /V (typed)")}, {}, {}, 0, {}},
      {"a negative flag", {widget("/FT /Tx /T (pin) /Ff -8192 /V (typed)")}, {}, {}, 0, {}},
      {"a flag past 32 bits", {widget("/FT /Tx /T (pin) /Ff 4294975488 /V (typed)")}, {}, {}, 0, {}},
      {"a field only the page lists",
       {widget("/FT /Tx /T (pin) /Ff 8192 /V (typed)")},
       {99},
       {10},
       1,
       {{"pin", "typed"}}},
      {"not a text field", {widget("/FT /Ch /T (pick) /Ff 8192 /V (typed)")}, {}, {}, 0, {}},
  };
  for (const Case& c : cases) {
    const cos::Document doc = fill_form(c.fields, c.roots, c.annots);
    EXPECT_EQ(password_fields_with_values(doc).size(), c.listed) << c.label;
    EXPECT_EQ(password_field_values(doc), c.values) << c.label;
  }
}

TEST(PasswordValues, TheScanKeptWithTheDocumentSeesTheFlagsLaterChangesBring) {
  // Two plain text fields, scanned once; each change is then judged from
  // the scan kept with the document.
  struct Case {
    std::string_view label;
    std::vector<vexa::testing::objects::Obj> changes;
    std::size_t listed;
  };
  const Case cases[] = {
      {"a value typed", {{10, widget("/FT /Tx /T (a) /V (typed)")}}, 0},
      {"the flag set on a field", {{11, widget("/FT /Tx /T (b) /Ff 8192 /V (typed)")}}, 1},
      {"a kid with the flag",
       {{11, "<< /FT /Tx /T (b) /Kids [12 0 R] >>"}, {12, widget("/Parent 11 0 R /T (c) /Ff 8192 /V (typed)")}},
       1},
  };
  for (const Case& c : cases) {
    cos::Document doc = fill_form({widget("/FT /Tx /T (a)"), widget("/FT /Tx /T (b)", "[50 600 250 620]")});
    // This call is part of the setup as well as a check: it makes the first scan, before the
    // changes. If it were dropped, the later call would scan the changed document afresh and the
    // test would prove nothing about the kept result.
    ASSERT_TRUE(password_fields_with_values(doc).empty()) << c.label;
    for (const auto& change : c.changes) doc.set_object(change.number, 0, vexa::testing::objects::parse(change.text));
    EXPECT_EQ(password_fields_with_values(doc).size(), c.listed) << c.label;
  }
}

TEST(PasswordValues, ClearingKeepsThemOutOfTheFile) {
  // A typed value over a default: the default comes back, drawn masked.
  cos::Document typed = fill_form({widget("/FT /Tx /T (pin) /Ff 8192 /V (typed) /DV (def)")});
  ASSERT_EQ(clear_password_values(typed), 1u);
  EXPECT_EQ(key_at(typed, 10, "V"), "(def)");
  EXPECT_NE(normal_content(typed, 10).find("(***) Tj"), std::string::npos);
  // A restored default is no longer listed, so clearing leaves the field with a value but nothing
  // to report.
  EXPECT_TRUE(password_fields_with_values(typed).empty());

  // A separate widget's own value goes.
  cos::Document leaking = fill_form(
      {"<< /FT /Tx /T (pin) /Ff 8192 /Kids [11 0 R] >>", widget("/Parent 10 0 R /V (leak)")}, {10}, {11});
  ASSERT_EQ(clear_password_values(leaking), 1u);
  EXPECT_EQ(key_at(leaking, 11, "V"), "<none>");
  EXPECT_EQ(key_at(leaking, 10, "V"), "<none>");

  // A parent value the password field shares with an ordinary field stays;
  // the password field stops inheriting it. A parent only the password
  // field has loses its value.
  cos::Document shared = fill_form(
      {"<< /T (P) /V (shared) /Kids [11 0 R 12 0 R] >>", widget("/FT /Tx /T (pin) /Parent 10 0 R /Ff 8192"),
       widget("/FT /Tx /T (plain) /Parent 10 0 R", "[0 0 50 20]"), "<< /T (Q) /V (own) /Kids [14 0 R] >>",
       widget("/FT /Tx /T (code) /Parent 13 0 R /Ff 8192", "[0 30 50 50]")},
      {10, 13}, {11, 12, 14});
  // The two are pin and code; the ordinary field plain is not counted.
  ASSERT_EQ(clear_password_values(shared), 2u);
  EXPECT_EQ(key_at(shared, 10, "V"), "(shared)");
  // An empty string of its own stops the field from inheriting the parent's value. Removing /V
  // here would change nothing, since the field never had one and would go on taking "shared" from
  // object 10.
  EXPECT_EQ(key_at(shared, 11, "V"), "()");
  EXPECT_EQ(key_at(shared, 13, "V"), "<none>");
  EXPECT_EQ(key_at(shared, 14, "V"), "<none>");
  EXPECT_EQ(testing::values_of(shared, "P.plain"), std::vector<std::string>{"shared"});

  cos::Document none = fill_form({widget("/FT /Tx /T (t) /V (v)")});
  EXPECT_EQ(clear_password_values(none), 0u);
}

TEST(PasswordValues, AnUpdateClearsOnlyWhatItWritesOfAPasswordField) {
  // 10 a password field that holds a value, 11 an ordinary one, 12 a
  // parent whose value its password kid 13 takes, 14 a password parent
  // whose widget 15 holds the value.
  const auto form = [] {
    return fill_form({widget("/FT /Tx /T (pin) /Ff 8192 /V (typed)"), widget("/FT /Tx /T (t) /V (v)", "[0 30 50 50]"),
                      "<< /T (P) /V (given) /Kids [13 0 R] >>",
                      widget("/FT /Tx /T (code) /Parent 12 0 R /Ff 8192", "[0 60 50 80]"),
                      "<< /FT /Tx /T (Q) /Ff 8192 /Kids [15 0 R] >>",
                      widget("/Parent 14 0 R /V (leak)", "[0 90 50 110]")},
                     {10, 11, 12, 14}, {10, 11, 13, 15});
  };
  struct Case {
    const char* label;
    std::vector<std::uint32_t> written;
    bool cleared;
  };
  // The written numbers need not include the password field itself: it is enough to write a parent
  // that hands down a value or a widget that holds one.
  const std::vector<Case> cases{
      {"nothing written", {}, false},
      {"an ordinary field", {11}, false},
      {"an object of no field", {4, 99}, false},
      {"the password field", {10}, true},
      {"a parent value a password kid takes", {12}, true},
      {"a widget below a password parent", {15}, true},
  };
  for (const Case& c : cases) {
    cos::Document doc = form();
    const auto cleared = clear_password_values(doc, c.written);
    ASSERT_TRUE(cleared) << c.label;
    EXPECT_EQ(*cleared != 0, c.cleared) << c.label;
    // Object 10 loses its value in every row that clears something, also where just 12 or 15 is
    // written. One written object that carries a password value is therefore enough to clear the
    // other password fields too.
    EXPECT_EQ(key_at(doc, 10, "V") == "(typed)", !c.cleared) << c.label;
  }

  // A field an edit made a password field is cleared when the update writes it.
  cos::Document made = fill_form({widget("/FT /Tx /T (t) /V (now secret)")});
  cos::Dictionary dict = dict_at(made, 10);
  dict.set("Ff", cos::Object::integer(8192));
  made.set_object(10, 0, cos::Object::dictionary(std::move(dict)));
  // The flag is judged as it stands now, after the edit, not as it was when the form was built.
  // With no /DV to return to, the value is removed.
  ASSERT_EQ(clear_password_values(made, std::vector<std::uint32_t>{10}), 1u);
  EXPECT_EQ(key_at(made, 10, "V"), "<none>");

  // What the scan of an update reads: the written objects, not the fields
  // it does not write.
  cos::Document doc = form();
  std::vector<std::uint32_t> reads;
  {
    // The recorder lives just for this block, so it sees the reads of this one call and not those
    // made while building the form or checking results.
    cos::ReadRecorder recorder;
    ASSERT_EQ(clear_password_values(doc, std::vector<std::uint32_t>{11}), 0u);
    reads = recorder.numbers();
  }
  for (const std::uint32_t other : {10u, 12u, 13u, 14u, 15u}) {
    // binary_search needs the recorded numbers in ascending order. Finding one of these objects
    // would mean that a small update pays for reading fields it leaves alone.
    EXPECT_FALSE(std::ranges::binary_search(reads, other)) << other;
  }
}

TEST(ParentChain, StopsAtCyclesAndItsLength) {
  cos::Document doc = fill_form({});
  doc.set_object(20, 0, vexa::testing::objects::parse("<< /Parent 21 0 R >>"));
  doc.set_object(21, 0, vexa::testing::objects::parse("<< /Parent 22 0 R >>"));
  doc.set_object(22, 0, vexa::testing::objects::parse("<< /Parent 21 0 R >>"));
  // The chain starts with the object itself and ends before the first repeat: 22 points back to
  // 21, which is already listed.
  EXPECT_EQ(parent_chain(doc, {20, 0}), (std::vector<ObjRef>{{20, 0}, {21, 0}, {22, 0}}));
  for (std::uint32_t n = 100; n < 200; ++n) {
    doc.set_object(n, 0, vexa::testing::objects::parse(fmt::format("<< /Parent {} 0 R >>", n + 1)));
  }
  // Objects 100 to 199 each name the next one as parent, so there is no cycle here and the length
  // limit alone cuts the chain.
  EXPECT_EQ(parent_chain(doc, {100, 0}).size(), kMaxParentChainLength);
  doc.set_object(30, 0, vexa::testing::objects::parse("<< /Parent 31 >>"));
  // A /Parent that is a plain number is no reference and ends the chain at the starting object.
  EXPECT_EQ(parent_chain(doc, {30, 0}), (std::vector<ObjRef>{{30, 0}}));
}

TEST(ImportValues, OneResultPerPairAndOneRecalculation) {
  const std::string sum = script_aa("C", "AFSimple_Calculate(\"SUM\", new Array(\"a\", \"b\"));");
  cos::Document doc = fill_form({widget("/FT /Tx /T (a)"), widget("/FT /Tx /T (b) /Ff 1", "[0 0 50 20]"),
                                 widget("/FT /Tx /T (Total) " + sum, "[0 30 50 50]")});
  const std::vector<std::pair<std::string, FieldValue>> pairs = {{"a", value::Text{"1"}},
                                                                 {"nobody", value::Text{"x"}},
                                                                 {"b", value::Text{"5"}},
                                                                 {"a", value::Text{"2"}}};
  // A pair that fails does not stop the ones after it, and results keep the order of the pairs.
  // The name a appears twice and both succeed, so the later value 2 stands.
  const auto results = import_values(doc, pairs);
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), 4u);
  EXPECT_TRUE((*results)[0]);
  EXPECT_EQ((*results)[1].error().fmt(), "there is no field named \"nobody\"");
  EXPECT_EQ((*results)[2].error().fmt(), "\"b\" is read-only");
  EXPECT_TRUE((*results)[3]);
  EXPECT_EQ(key_at(doc, 10, "V"), "(2)");
  // The total is 2 + 0, because the read-only b refused its 5 and stayed empty.
  EXPECT_EQ(key_at(doc, 12, "V"), "(2)");

  cos::Document empty = fill_form({});
  const auto none = import_values(empty, pairs);
  ASSERT_TRUE(none);
  // Without any fields the call as a whole still succeeds, and the failure is reported for each
  // pair instead.
  for (const ImportResult& r : *none) EXPECT_EQ(r.error(), FormError::no_fields());
}

TEST(ImportValues, FillsReadOnlyFieldsAndLeavesTheirFlagsAlone) {
  // 10 a read-only text field, 11 a check box marked read-only, 12 a parent
  // whose read-only flag its text kid 13 inherits.
  cos::Document doc = fill_form(
      {widget("/FT /Tx /T (a) /Ff 1"),
       widget(fmt::format("/FT /Btn /T (c) /Ff 1 /V /Off /AS /Off {}", kOnOff), "[0 0 20 20]"),
       "<< /T (P) /FT /Tx /Ff 1 /Kids [13 0 R] >>", widget("/Parent 12 0 R /T (kid)", "[0 30 50 50]")},
      {10, 11, 12}, {10, 11, 13});
  const std::vector<std::pair<std::string, FieldValue>> pairs = {
      {"a", value::Text{"filled"}}, {"c", value::Check{true}}, {"P.kid", value::Text{"inner"}}};

  const auto refused = import_values(doc, pairs);
  ASSERT_TRUE(refused);
  for (const ImportResult& r : *refused) EXPECT_EQ(r.error().kind(), FormError::Kind::ReadOnly);

  // Fill lifts the refusal for this call alone; the same pairs without it are turned down before
  // and after. The kid counts as read-only through its parent's flag, so the inherited case is
  // covered as well.
  const auto filled = import_values(doc, pairs, ReadOnlyFields::Fill);
  ASSERT_TRUE(filled);
  for (const ImportResult& r : *filled) EXPECT_TRUE(r) << r.error().fmt();
  EXPECT_EQ(key_at(doc, 10, "V"), "(filled)");
  EXPECT_EQ(key_at(doc, 11, "V"), "/On");
  EXPECT_EQ(key_at(doc, 13, "V"), "(inner)");
  // The flags are as they were: never cleared, never copied down to a kid.
  EXPECT_EQ(key_at(doc, 10, "Ff"), "1");
  EXPECT_EQ(key_at(doc, 11, "Ff"), "1");
  EXPECT_EQ(key_at(doc, 12, "Ff"), "1");
  EXPECT_EQ(key_at(doc, 13, "Ff"), "<none>");
  const auto again = import_values(doc, pairs);
  ASSERT_TRUE(again);
  for (const ImportResult& r : *again) EXPECT_EQ(r.error().kind(), FormError::Kind::ReadOnly);
}

}  // namespace
}  // namespace vexa::forms
