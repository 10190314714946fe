/*
 * Sets, resets and changes field values in small in-memory forms, then reads the written
 * dictionary keys and appearance streams back. A value given to set_field_values is matched to the
 * kind of the field, may be judged or rewritten by keystroke and validate scripts, and is then
 * stored and drawn; a refusal returns a message. Changes that scripts ask for on other fields go
 * through the rules that the apply_field_changes test checks directly. Objects are addressed by
 * number: fill_form numbers its field strings from 10 in list order, so inserting one shifts the
 * numbers used in the checks after it.
 */
#include "forms/fill/fill.hpp"

#include <gtest/gtest.h>

#include "forms/fields/values.hpp"
#include "forms/fill/recalc.hpp"
#include "forms/tests/fill_fixture.hpp"

namespace vexa::forms {
namespace {

using testing::dict_at;
using testing::fill_form;
using testing::key_at;
using testing::script_aa;
using testing::TableHost;
using testing::values_of;
using testing::widget;

// One field of every kind, and a read-only text field (objects 10 to 22;
// the radio group 13 has the widgets 14 and 15).
cos::Document every_kind() {
  // The /Ff numbers choose the kind within a field type. For /Btn, 32768 makes a radio group and
  // 65536 a push button. For /Ch, 131072 makes a combo box, 393216 (131072 + 262144) a combo box
  // that also takes typed text, and 2097152 a list with multiple selection. 1 is read-only. Object
  // 13 has no widget entries of its own, so it is listed in /Fields, while its kids 14 and 15 are
  // listed in the page's /Annots.
  return fill_form(
      {
          widget("/FT /Tx /T (Name)"),
          widget("/FT /Tx /T (Short) /MaxLen 5"),
          widget("/FT /Btn /T (Agree) /AP << /N << /On << >> /Off << >> >> >> /AS /Off"),
          "<< /FT /Btn /T (Size) /Ff 32768 /Opt [(a) (b)] /Kids [14 0 R 15 0 R] >>",
          widget("/Parent 13 0 R /AP << /N << /0 << >> /Off << >> >> >> /AS /Off", "[50 600 70 620]"),
          widget("/Parent 13 0 R /AP << /N << /1 << >> /Off << >> >> >> /AS /Off", "[80 600 100 620]"),
          widget("/FT /Ch /T (Country) /Ff 131072 /Opt [[(US) (United States)] (FR)]"),
          widget("/FT /Ch /T (Pet) /Ff 393216 /Opt [(cat) (dog)]"),
          widget("/FT /Ch /T (Letters) /Ff 2097152 /Opt [(a) (b) (c)]", "[50 500 150 560]"),
          widget("/FT /Ch /T (One) /Opt [(a) (b) (c)]", "[50 400 150 460]"),
          widget("/FT /Btn /T (Go) /Ff 65536"),
          widget("/FT /Sig /T (Sig)"),
          widget("/FT /Tx /T (Locked) /Ff 1 /V (keep)"),
      },
      {10, 11, 12, 13, 16, 17, 18, 19, 20, 21, 22}, {10, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22});
}

struct KeyCheck {
  std::uint32_t object;
  std::string_view key;
  std::string_view written;
};

TEST(SetFieldValue, EachKindChecksAndStoresItsValue) {
  struct Case {
    std::string_view name;
    FieldValue value;
    std::string_view error;  // empty: the value is set
    std::vector<KeyCheck> keys;
  };
  // Choice fields store the export text and, in /I, the option's index: "United States" gives (US)
  // and [0]. /V keeps the given order while /I is sorted, so c, a gives [(c) (a)] and [0 2]. The
  // editable combo box Pet takes Mars without an option and so has no /I. For the radio group
  // Size, "b" is option 1 and selects the widget with state 1; a state name such as "0" works too,
  // and empty text turns the group off, though the word Off is refused.
  const Case cases[] = {
      {"Name", value::Text{"Alice"}, "", {{10, "V", "(Alice)"}, {10, "RV", "<none>"}}},
      {"Name",
       value::Check{true},
       "\"Name\" is a Text field and can't take Check(true)",
       {{10, "V", "<none>"}}},
      {"Short", value::Text{"h\xC3\xA9llo"}, "", {}},
      {"Short", value::Text{"hello!"}, "\"Short\" takes at most 5 characters", {{11, "V", "<none>"}}},
      {"Agree", value::Text{" Yes "}, "", {{12, "V", "/On"}, {12, "AS", "/On"}}},
      {"Agree", value::Check{false}, "", {{12, "V", "/Off"}, {12, "AS", "/Off"}}},
      {"Agree", value::Text{"maybe"}, "\"Agree\" is a check box: use true or false", {{12, "V", "<none>"}}},
      {"Agree", value::Choice{{"On"}}, "\"Agree\" is a check box: use true or false", {}},
      {"Size", value::Text{"b"}, "", {{13, "V", "/1"}, {14, "AS", "/Off"}, {15, "AS", "/1"}}},
      {"Size", value::Radio{"0"}, "", {{13, "V", "/0"}, {14, "AS", "/0"}, {15, "AS", "/Off"}}},
      {"Size", value::Text{""}, "", {{13, "V", "/Off"}, {14, "AS", "/Off"}, {15, "AS", "/Off"}}},
      {"Size", value::Text{"c"}, "\"Size\" has no option \"c\" (options: a, b)", {{13, "V", "<none>"}}},
      {"Size", value::Text{"Off"}, "\"Size\" has no option \"Off\" (options: a, b)", {}},
      {"Size", value::Check{true}, "\"Size\" is a radio group: choose one of its options", {}},
      {"Country", value::Text{"United States"}, "", {{16, "V", "(US)"}, {16, "I", "[0]"}}},
      {"Country", value::Text{"FR"}, "", {{16, "V", "(FR)"}, {16, "I", "[1]"}}},
      {"Country",
       value::Text{"Mars"},
       "\"Country\" has no option \"Mars\" (options: United States, FR)",
       {{16, "V", "<none>"}}},
      {"Pet", value::Text{"Mars"}, "", {{17, "V", "(Mars)"}, {17, "I", "<none>"}}},
      {"Letters", value::Choice{{"c", "a"}}, "", {{18, "V", "[(c) (a)]"}, {18, "I", "[0 2]"}}},
      // Two values naming one option: both kept as given, the option selected once.
      {"Letters", value::Choice{{"b", "b", "a"}}, "", {{18, "V", "[(b) (b) (a)]"}, {18, "I", "[0 1]"}}},
      {"Letters", value::Choice{}, "", {{18, "V", "<none>"}, {18, "I", "<none>"}}},
      {"One", value::Choice{{"a", "b"}}, "\"One\" takes a single value", {{19, "V", "<none>"}}},
      {"One", value::Radio{}, "\"One\" is a List field and can't take Radio(None)", {}},
      {"Go", value::Text{"x"}, "\"Go\" is a button; it has no value", {}},
      {"Sig", value::Text{"x"}, "\"Sig\" is a signature field; sign it with Fill & Sign or a digital ID", {}},
      {"Locked", value::Text{"x"}, "\"Locked\" is read-only", {{22, "V", "(keep)"}}},
      {"Nobody", value::Text{"x"}, "there is no field named \"Nobody\"", {}},
  };
  for (const Case& c : cases) {
    cos::Document doc = every_kind();
    NoScripts none;
    const auto result = set_field_values(doc, c.name, c.value, none);
    const std::string label = fmt::format("{} {}", c.name, value_text(c.value));
    if (c.error.empty()) {
      EXPECT_TRUE(result.has_value()) << label << ": " << result.error().fmt();
    } else {
      // A fatal check is needed here, since the next line reads the error and a result that
      // succeeded has none.
      ASSERT_FALSE(result.has_value()) << label;
      EXPECT_EQ(result.error().fmt(), c.error) << label;
    }
    // The keys are checked after refusals too: a refused value must leave /V as it was, "(keep)"
    // for the read-only field and absent for the others.
    for (const KeyCheck& k : c.keys)
      EXPECT_EQ(key_at(doc, k.object, k.key), k.written) << label << " " << k.key;
  }
}

TEST(SetFieldValue, PasswordsStayOutOfMessages) {
  // 8192 is the password flag of a text field.
  cos::Document doc = fill_form({widget("/FT /Tx /T (pin) /Ff 8192")});
  NoScripts none;
  const auto refused = set_field_values(doc, "pin", value::Choice{{"hunter2"}}, none);
  ASSERT_FALSE(refused);
  // The refused value is replaced by three asterisks although it has seven characters, so the
  // message doesn't give away its length either. The appearance below draws one asterisk per
  // character, seven in all.
  EXPECT_EQ(refused.error().fmt(), "\"pin\" is a Text field and can't take Choice([\"***\"])");
  ASSERT_TRUE(set_field_values(doc, "pin", value::Text{"hunter2"}, none));
  EXPECT_EQ(testing::normal_content(doc, 10).find("hunter2"), std::string::npos);
  EXPECT_NE(testing::normal_content(doc, 10).find("(*******) Tj"), std::string::npos);
}

TEST(SetFieldValue, TextValuesAreStoredAndDrawn) {
  cos::Document doc = every_kind();
  NoScripts none;
  // The value is six bytes in UTF-8 but five characters, so it just fits /MaxLen 5. Counting bytes
  // would refuse it.
  ASSERT_TRUE(set_field_values(doc, "Short", value::Text{"h\xC3\xA9llo"}, none));
  EXPECT_EQ(values_of(doc, "Short"), std::vector<std::string>{"h\xC3\xA9llo"});
  ASSERT_TRUE(set_field_values(doc, "Name", value::Text{"Alice"}, none));
  EXPECT_NE(testing::normal_content(doc, 10).find("(Alice) Tj"), std::string::npos);
  // /AS selects among the states of a button; filling a text field must not add one.
  EXPECT_EQ(key_at(doc, 10, "AS"), "<none>");
  // The combo box shows the display text of the option it stores.
  ASSERT_TRUE(set_field_values(doc, "Country", value::Text{"US"}, none));
  EXPECT_NE(testing::normal_content(doc, 16).find("(United States) Tj"), std::string::npos);
}

TEST(SetFieldValue, CheckBoxWords) {
  struct Case {
    std::string_view text;
    std::string_view state;  // empty: refused
  };
  // The words are compared without regard to case or to spaces around them. Empty text means off,
  // while other text, even a number such as 2, is refused rather than read as true.
  const Case cases[] = {{" Yes ", "/On"},      {"X", "/On"},  {"TRUE", "/On"}, {"checked", "/On"},
                        {"On", "/On"},         {"", "/Off"},  {"0", "/Off"},   {"Off", "/Off"},
                        {"Unchecked", "/Off"}, {"maybe", ""}, {"2", ""}};
  for (const Case& c : cases) {
    cos::Document doc = every_kind();
    NoScripts none;
    const auto result = set_field_values(doc, "Agree", value::Text{std::string(c.text)}, none);
    EXPECT_EQ(result.has_value(), !c.state.empty()) << c.text;
    // A refused word leaves /V absent; it must not fall back to /Off.
    EXPECT_EQ(key_at(doc, 12, "V"), c.state.empty() ? "<none>" : c.state) << c.text;
  }
}

TEST(SetFieldValue, ButtonsWithoutAppearanceOrOnState) {
  // A check box whose widget has no appearance: turned on with the state
  // Yes, drawn with an appearance of that state, and shown on.
  cos::Document doc = fill_form({widget("/FT /Btn /T (Bare)")});
  NoScripts none;
  ASSERT_TRUE(set_field_values(doc, "Bare", value::Check{true}, none));
  EXPECT_EQ(key_at(doc, 10, "V"), "/Yes");
  EXPECT_EQ(key_at(doc, 10, "AS"), "/Yes");
  // /AP and its /N may each be a reference, so both are resolved before the states are looked at.
  const cos::ObjectPtr ap = doc.resolve(*dict_at(doc, 10).get("AP"));
  const cos::ObjectPtr n = doc.resolve(*ap->as_dictionary()->get("N"));
  ASSERT_TRUE(n->as_dictionary());
  EXPECT_TRUE(n->as_dictionary()->contains("Yes"));
  EXPECT_TRUE(n->as_dictionary()->contains("Off"));

  // A radio group that must keep one option refuses off while it has a value.
  const std::string group = "<< /FT /Btn /T (Size) /Ff 49152 {} /Kids [11 0 R 12 0 R] >>";
  const std::string kid0 = widget("/Parent 10 0 R /AP << /N << /0 << >> /Off << >> >> >>");
  const std::string kid1 = widget("/Parent 10 0 R /AP << /N << /1 << >> /Off << >> >> >>");
  cos::Document chosen = fill_form({fmt::format(fmt::runtime(group), "/V /0"), kid0, kid1}, {10}, {11, 12});
  const auto refused = set_field_values(chosen, "Size", value::Text{""}, none);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().fmt(), "\"Size\" must keep one option selected");
  // Without a value there is no selection to keep, so turning the group off is accepted and writes
  // /Off to the group and to both widgets.
  cos::Document unset = fill_form({fmt::format(fmt::runtime(group), ""), kid0, kid1}, {10}, {11, 12});
  ASSERT_TRUE(set_field_values(unset, "Size", value::Text{""}, none));
  EXPECT_EQ(key_at(unset, 10, "V"), "/Off");
  EXPECT_EQ(key_at(unset, 11, "AS"), "/Off");
  EXPECT_EQ(key_at(unset, 12, "AS"), "/Off");
}

TEST(SetFieldValue, RadioExportValuesSelectTheirOwnWidget) {
  // /Opt [(1) (2)] over the states 0 and 1: "1" is the first option, whose
  // widget has the state 0, not the widget whose state is named 1.
  const std::vector<std::string> fields = {
      "<< /FT /Btn /T (r) /Ff 49152 /Opt [(1) (2)] /Kids [11 0 R 12 0 R] >>",
      widget("/Parent 10 0 R /AP << /N << /0 << >> /Off << >> >> >> /AS /Off", "[50 600 70 620]"),
      widget("/Parent 10 0 R /AP << /N << /1 << >> /Off << >> >> >> /AS /Off", "[80 600 100 620]")};
  struct Case {
    std::string_view value;
    std::string_view v, first, second;
  };
  // The value is looked up among the export values first. "2" is option 1, so widget 1 with the
  // state 1 goes on and /V becomes /1. No option exports "0", so it is taken as a state name and
  // selects widget 0.
  const Case cases[] = {{"1", "/0", "/0", "/Off"}, {"2", "/1", "/Off", "/1"}, {"0", "/0", "/0", "/Off"}};
  for (const Case& c : cases) {
    cos::Document doc = fill_form(fields, {10}, {11, 12});
    NoScripts none;
    ASSERT_TRUE(set_field_values(doc, "r", value::Radio{std::string(c.value)}, none)) << c.value;
    EXPECT_EQ(key_at(doc, 10, "V"), c.v) << c.value;
    EXPECT_EQ(key_at(doc, 11, "AS"), c.first) << c.value;
    EXPECT_EQ(key_at(doc, 12, "AS"), c.second) << c.value;
  }
}

// The faces of the states of a widget's /AP /N, as "state:kind" with the
// kind "stream" or "other".
std::vector<std::string> state_faces(const cos::Document& doc, std::uint32_t number) {
  // Anything missing on the way, or of the wrong type, gives an empty list instead of a failure,
  // so a test sees a difference in the lists. Faces come in the order of the dictionary's entries,
  // which the expected lists rely on.
  std::vector<std::string> faces;
  const cos::Dictionary widget_dict = dict_at(doc, number);
  const cos::Object* ap = widget_dict.get("AP");
  if (!ap) return faces;
  const cos::ObjectPtr ap_value = doc.resolve(*ap);
  const cos::Object* n = ap_value->as_dictionary() ? ap_value->as_dictionary()->get("N") : nullptr;
  const cos::ObjectPtr states = n ? doc.resolve(*n) : nullptr;
  if (!states || !states->as_dictionary()) return faces;
  for (const cos::Dictionary::Entry& entry : states->as_dictionary()->entries()) {
    // The entry is resolved first, so a face given by reference and one written in place are
    // judged alike.
    faces.push_back(
        fmt::format("{}:{}", entry.key, doc.resolve(entry.value)->as_stream() ? "stream" : "other"));
  }
  return faces;
}

TEST(SetFieldValue, BrokenButtonFacesAreDrawnAgain) {
  // The repaired widget must have a stream for both states. Turning the box on with only Yes drawn
  // would leave nothing to show once it is turned off.
  const std::vector<std::string> drawn = {"Yes:stream", "Off:stream"};
  struct Case {
    std::string_view name;
    std::string ap;
    std::vector<std::string> faces;
  };
  // Object 20 is a stream put in below, and no object 30 exists. So "a face that is a number" has
  // one usable face beside a broken one, and "a face that is missing" has a reference that leads
  // nowhere.
  const Case cases[] = {
      {"null faces", "/AP << /N << /Yes null /Off null >> >>", drawn},
      {"a face that is a number", "/AP << /N << /Yes 5 /Off 20 0 R >> >>", drawn},
      {"faces that are dictionaries", "/AP << /N << /Yes << >> /Off << >> >> >>", drawn},
      {"a face that is missing", "/AP << /N << /Yes 30 0 R /Off 20 0 R >> >>", drawn},
      {"an appearance that is null", "/AP null", drawn},
      {"faces that are streams", "/AP << /N << /Yes 20 0 R /Off 20 0 R >> >>", drawn},
  };
  for (const Case& c : cases) {
    cos::Document doc = fill_form({widget("/FT /Btn /T (b) /V /Off /AS /Off " + c.ap)});
    // The stream has no data and still counts as a usable face: what matters is that it is a
    // stream, not that it draws something.
    doc.set_object(20, 0, cos::Object::stream(cos::Stream::create(cos::Dictionary(), {})));
    // Taken before the value is set, to show that /AP is the same afterwards and wasn't merely
    // replaced by an equally usable one.
    const std::string before = key_at(doc, 10, "AP");
    NoScripts none;
    ASSERT_TRUE(set_field_values(doc, "b", value::Check{true}, none)) << c.name;
    EXPECT_EQ(key_at(doc, 10, "V"), "/Yes") << c.name;
    EXPECT_EQ(key_at(doc, 10, "AS"), "/Yes") << c.name;
    EXPECT_EQ(state_faces(doc, 10), c.faces) << c.name;
    // Usable faces are kept as they were.
    if (c.name == "faces that are streams") {
      EXPECT_EQ(key_at(doc, 10, "AP"), before);
    }
  }
}

TEST(SetFieldValue, RadioWidgetsWithoutAppearancesKeepTheirOwnStates) {
  // No widget has an appearance; three name their own state in /AS, the
  // fourth names none and is given none of theirs.
  const std::vector<std::string> fields = {
      "<< /FT /Btn /T (r1) /Ff 49152 /V /1 /DV /1 /Kids [11 0 R 12 0 R 13 0 R 14 0 R] >>",
      widget("/Parent 10 0 R /AS /1", "[0 0 10 10]"), widget("/Parent 10 0 R /AS /2", "[20 0 30 10]"),
      widget("/Parent 10 0 R /AS /3", "[40 0 50 10]"), widget("/Parent 10 0 R /AS /Off", "[60 0 70 10]")};
  cos::Document doc = fill_form(fields, {10}, {11, 12, 13, 14});
  NoScripts none;
  // Without appearances to name the states, /AS is the only source: widget 13 shows /3 and so owns
  // the state 3. It has to be read before the old selection is turned off, since /Off written over
  // /AS would lose the name.
  ASSERT_TRUE(set_field_values(doc, "r1", value::Radio{"3"}, none));
  EXPECT_EQ(key_at(doc, 10, "V"), "/3");
  const std::string_view shown[] = {"/Off", "/Off", "/3", "/Off"};
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(key_at(doc, 11 + i, "AS"), shown[i]) << i;
  // The widgets that go off get faces as well, each under its own state name, so a later choice
  // can still find them.
  EXPECT_EQ(state_faces(doc, 11), (std::vector<std::string>{"1:stream", "Off:stream"}));
  EXPECT_EQ(state_faces(doc, 12), (std::vector<std::string>{"2:stream", "Off:stream"}));
  EXPECT_EQ(state_faces(doc, 13), (std::vector<std::string>{"3:stream", "Off:stream"}));
  // /AS /Off names no on state, so widget 14 gets no appearance. Giving it the state 3 would turn
  // it on together with widget 13.
  EXPECT_EQ(key_at(doc, 14, "AP"), "<none>");

  // Reset returns the group to its default.
  const auto reset = reset_fields(doc, std::nullopt);
  ASSERT_TRUE(reset) << reset.error().fmt();
  // The count is of fields, not widgets: one group with four widgets counts once. The reset to /DV
  // /1 works only because widget 11 kept its state 1 in the faces drawn above.
  EXPECT_EQ(*reset, 1u);
  EXPECT_EQ(key_at(doc, 10, "V"), "/1");
  EXPECT_EQ(key_at(doc, 11, "AS"), "/1");
  EXPECT_EQ(key_at(doc, 13, "AS"), "/Off");
}

TEST(ResetFields, ARadioDefaultNoWidgetHasDoesNotStopTheReset) {
  // The default names a state none of the widgets has: the group takes it
  // as its value with every widget off, and the other fields are reset.
  cos::Document doc =
      fill_form({"<< /FT /Btn /T (r) /Ff 49152 /V /a /DV /gone /Kids [11 0 R] >>",
                 widget("/Parent 10 0 R /AS /a /AP << /N << /a 20 0 R /Off 20 0 R >> >>", "[0 0 10 10]"),
                 widget("/FT /Tx /T (t) /V (typed) /DV (start)", "[0 20 50 40]")},
                {10, 12}, {11, 12});
  doc.set_object(20, 0, cos::Object::stream(cos::Stream::create(cos::Dictionary(), {})));
  // std::nullopt names no particular field, so the whole form is reset; the count of 2 is the
  // radio group and the text field.
  const auto reset = reset_fields(doc, std::nullopt);
  ASSERT_TRUE(reset) << reset.error().fmt();
  EXPECT_EQ(*reset, 2u);
  EXPECT_EQ(key_at(doc, 10, "V"), "/gone");
  EXPECT_EQ(key_at(doc, 11, "AS"), "/Off");
  EXPECT_EQ(key_at(doc, 12, "V"), "(start)");
}

TEST(SetFieldValue, EmptyTextHidesAnInheritedValue) {
  struct Case {
    std::string_view parent_value;
    std::string_view written;
  };
  // Removing /V from the child would uncover the parent's value, so an empty string is written to
  // hide it. With nothing to inherit, the key is simply removed.
  const Case cases[] = {{"/V (inherited)", "()"}, {"", "<none>"}};
  for (const Case& c : cases) {
    cos::Document doc = fill_form({fmt::format("<< /T (P) {} /Kids [11 0 R] >>", c.parent_value),
                                   widget("/FT /Tx /T (c) /Parent 10 0 R /V (own) /RV (<b>own</b>)")},
                                  {10}, {11});
    NoScripts none;
    ASSERT_TRUE(set_field_values(doc, "P.c", value::Text{""}, none)) << c.parent_value;
    EXPECT_EQ(key_at(doc, 11, "V"), c.written) << c.parent_value;
    // /RV is the rich text form of the value. It must go in both cases, or it would still say
    // "own" beside an empty value.
    EXPECT_EQ(key_at(doc, 11, "RV"), "<none>") << c.parent_value;
  }
}

TEST(SetFieldValue, ListBoxKeepsTheSelectionInView) {
  // Five rows of 11.5 points fit in 60 points; "h" is the eighth option.
  const std::string options = "/Opt [(a) (b) (c) (d) (e) (f) (g) (h) (i) (j)] /DA (/Helv 10 Tf 0 g)";
  cos::Document doc =
      fill_form({fmt::format("<< /FT /Ch /T (L) {} /TI 0 /Kids [11 0 R 12 0 R] >>", options),
                 widget("/Parent 10 0 R /TI 0", "[0 0 100 60]"), widget("/Parent 10 0 R", "[0 100 100 160]")},
                {10}, {11, 12});
  NoScripts none;
  ASSERT_TRUE(set_field_values(doc, "L", value::Text{"h"}, none));
  // /TI is the index of the top row. Option h has index 7, and with five rows visible the smallest
  // scroll that shows it starts at 7 - 5 + 1 = 3, so rows 3 to 7 are in view.
  EXPECT_EQ(key_at(doc, 10, "TI"), "3");
  EXPECT_EQ(key_at(doc, 11, "TI"), "3");
  // /TI is updated on the group and on the widget that has its own, which would otherwise override
  // the group's with 0. A widget without one inherits it and isn't given a copy.
  EXPECT_EQ(key_at(doc, 12, "TI"), "<none>");
  EXPECT_EQ(key_at(doc, 10, "I"), "[7]");
}

TEST(SetFieldValue, OtherFieldsOfTheNameTakeTheStoredValue) {
  // Two text fields named A; a text field and a check box named B, the
  // text field first.
  cos::Document doc = fill_form({widget("/FT /Tx /T (A)"), widget("/FT /Tx /T (A) /RV (old)", "[0 0 50 20]"),
                                 widget("/FT /Tx /T (B)"),
                                 widget("/FT /Btn /T (B) /AP << /N << /On << >> /Off << >> >> >>")});
  NoScripts none;
  ASSERT_TRUE(set_field_values(doc, "A", value::Text{"same"}, none));
  // Both objects are stored and drawn, not only the first one found, so fields that share a name
  // can't show different texts.
  for (std::uint32_t n : {10u, 11u}) {
    EXPECT_EQ(key_at(doc, n, "V"), "(same)") << n;
    EXPECT_NE(testing::normal_content(doc, n).find("(same) Tj"), std::string::npos) << n;
  }
  EXPECT_EQ(key_at(doc, 11, "RV"), "<none>");
  // The name resolves to the first field, here the text field, so "on" is stored as text. The
  // check box of the same name is of another kind and is left alone: the string would be no valid
  // state for it.
  ASSERT_TRUE(set_field_values(doc, "B", value::Text{"on"}, none));
  EXPECT_EQ(key_at(doc, 12, "V"), "(on)");
  EXPECT_EQ(key_at(doc, 13, "V"), "<none>");

  // Only the first field's read-only flag counts.
  cos::Document locked = fill_form({widget("/FT /Tx /T (C) /Ff 1"), widget("/FT /Tx /T (C)", "[0 0 50 20]")});
  EXPECT_EQ(set_field_values(locked, "C", value::Text{"x"}, none).error().fmt(), "\"C\" is read-only");
  cos::Document open = fill_form({widget("/FT /Tx /T (C)"), widget("/FT /Tx /T (C) /Ff 1", "[0 0 50 20]")});
  ASSERT_TRUE(set_field_values(open, "C", value::Text{"x"}, none));
  EXPECT_EQ(key_at(open, 11, "V"), "(x)");
}

TEST(SetFieldValue, DirectFormFontsMoveUnlessSigned) {
  struct Case {
    std::string_view signature;
    bool moved;
  };
  // The second signature field has a /V and therefore counts as signed; the first is only an empty
  // place for a signature.
  const Case cases[] = {{"/FT /Sig /T (S)", true}, {"/FT /Sig /T (S) /V << /Type /Sig >>", false}};
  for (const Case& c : cases) {
    // Built without fill_form, which refers to Helv as object 9. Here the font dictionary stands
    // directly inside /DR, the situation under test.
    cos::Document doc = testing::form_document(
        fmt::format("/AcroForm << /Fields [10 0 R 11 0 R] /DR << /Font << /Helv {} >> >> >>",
                    testing::kHelvFont),
        {"10 0 R 11 0 R"}, {{10, widget("/FT /Tx /T (T)")}, {11, widget(c.signature)}});
    NoScripts none;
    ASSERT_TRUE(set_field_values(doc, "T", value::Text{"x"}, none));
    const cos::ObjectPtr catalog = doc.get_object(1, 0);
    const cos::Dictionary& form = *catalog->as_dictionary()->get("AcroForm")->as_dictionary();
    const cos::Object* helv = form.get("DR")->as_dictionary()->get("Font")->as_dictionary()->get("Helv");
    // In the unsigned form, drawing the text gives the font an object of its own and leaves a
    // reference in /DR. In the signed form the entry stays as it was. Either way it must still
    // resolve to a dictionary.
    EXPECT_EQ(helv->as_reference().has_value(), c.moved) << c.signature;
    EXPECT_TRUE(doc.resolve(*helv)->as_dictionary()) << c.signature;
  }
}

TEST(SetFieldValue, RangeRefusesNumbersOutOfBounds) {
  cos::Document doc = fill_form(
      {widget(fmt::format("/FT /Tx /T (Pct) {}", script_aa("V", "AFRange_Validate(true, 0, true, 100);")))});
  NoScripts none;
  // The range is judged although the host is NoScripts, so this call is recognized without running
  // a script. Both bounds are included: 101 is refused and 100 goes in.
  const auto refused = set_field_values(doc, "Pct", value::Text{"101"}, none);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().fmt(),
            "Invalid value: must be greater than or equal to 0 and less than or equal to 100.");
  EXPECT_TRUE(set_field_values(doc, "Pct", value::Text{"100"}, none));
  // Text that isn't a number is not compared with the bounds and passes.
  EXPECT_TRUE(set_field_values(doc, "Pct", value::Text{"abc"}, none));
  EXPECT_EQ(key_at(doc, 10, "V"), "(abc)");
}

// A text field "Name" with custom keystroke and validate scripts, and a
// text field "Other".
cos::Document scripted_form() {
  // The backslashes escape the parentheses inside the PDF string, so the host receives the scripts
  // as "check();" and "valid();".
  return fill_form({widget(fmt::format("/FT /Tx /T (Name) /AA << /K << /S /JavaScript /JS (check\\(\\);) >> "
                                       "/V << /S /JavaScript /JS (valid\\(\\);) >> >>")),
                    widget("/FT /Tx /T (Other)", "[0 0 50 20]")});
}

TEST(SetFieldValue, KeystrokeAndValidateScriptsSeeTheValue) {
  const auto upper = [](ScriptEventKind kind, std::string_view,
                        std::string_view value) -> std::optional<ScriptOutcome> {
    // No outcome from the rule makes TableHost answer with the value unchanged, so only the
    // keystroke step rewrites it.
    if (kind != ScriptEventKind::Keystroke) return std::nullopt;
    std::string text(value);
    for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    ScriptOutcome outcome = ScriptOutcome::unchanged(text);
    // The script also reports a value for another field; the flags and the display are left as
    // they are.
    outcome.changes.push_back(
        {"Other", std::vector<std::string>{"told"}, std::nullopt, FlagChange::Keep, FlagChange::Keep});
    return outcome;
  };
  cos::Document doc = scripted_form();
  TableHost host(upper);
  ASSERT_TRUE(set_field_values(doc, "Name", value::Text{"abc"}, host));
  // The order of the runs matters: keystroke comes first and turns abc into ABC, and validate must
  // see the rewritten value, which is also the one stored.
  EXPECT_EQ(host.runs, (std::vector<std::string>{"Keystroke:check();:abc", "Validate:valid();:ABC"}));
  EXPECT_EQ(key_at(doc, 10, "V"), "(ABC)");
  EXPECT_EQ(key_at(doc, 11, "V"), "(told)");

  // Without a script host the value passes unchanged.
  cos::Document plain = scripted_form();
  NoScripts none;
  ASSERT_TRUE(set_field_values(plain, "Name", value::Text{"abc"}, none));
  EXPECT_EQ(key_at(plain, 10, "V"), "(abc)");
}

TEST(SetFieldValue, ScriptRefusals) {
  struct Case {
    ScriptEventKind refusing;
    std::optional<std::string> message;
    std::string_view error;
  };
  // A refusal without a message gets a standard text that depends on the event; a message from the
  // script takes its place entirely.
  const Case cases[] = {
      {ScriptEventKind::Keystroke, std::nullopt,
       "The value entered does not match the format of the field [ Name ]"},
      {ScriptEventKind::Validate, std::nullopt, "The value entered is not valid for the field [ Name ]"},
      {ScriptEventKind::Validate, "Too big", "Too big"},
  };
  for (const Case& c : cases) {
    // The rule holds c by reference, which works because the host lives no longer than this round
    // of the loop.
    cos::Document doc = scripted_form();
    TableHost host(
        [&](ScriptEventKind kind, std::string_view, std::string_view value) -> std::optional<ScriptOutcome> {
          if (kind != c.refusing) return std::nullopt;
          // The change a refusing script reports stays applied.
          return ScriptOutcome{
              std::string(value),
              {{"Other", std::vector<std::string>{"seen"}, std::nullopt, FlagChange::Keep, FlagChange::Keep}},
              c.message,
              false};
        });
    const auto result = set_field_values(doc, "Name", value::Text{"abc"}, host);
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error().fmt(), c.error);
    // The two fields are treated differently: the refused value never reaches Name, while the
    // change for Other is written all the same.
    EXPECT_EQ(key_at(doc, 10, "V"), "<none>") << c.error;
    EXPECT_EQ(key_at(doc, 11, "V"), "(seen)") << c.error;
  }
}

// A keystroke or validate script that failed or was stopped judged
// nothing: the value is refused with the host's notice, except a blank
// value, which always goes in.
TEST(SetFieldValue, AFailedJudgingScriptRefusesTheValue) {
  struct Case {
    ScriptEventKind failing;
    std::string_view text;
    std::string_view error;  // empty: the value goes in
  };
  // The host's notice, "stopped", is added in parentheses to the standard refusal text. The last
  // value is a space and a tab, so blank means only white space, not just empty.
  const Case cases[] = {
      {ScriptEventKind::Keystroke, "abc",
       "The value entered does not match the format of the field [ Name ] (its script failed: stopped)"},
      {ScriptEventKind::Validate, "abc",
       "The value entered is not valid for the field [ Name ] (its script failed: stopped)"},
      {ScriptEventKind::Validate, " \t", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    cos::Document doc = scripted_form();
    TableHost host([&](ScriptEventKind kind, std::string_view, std::string_view value) {
      return kind == c.failing ? std::optional(ScriptOutcome::failed(value, "stopped")) : std::nullopt;
    });
    const auto result = set_field_values(doc, "Name", value::Text{std::string(c.text)}, host);
    if (c.error.empty()) {
      EXPECT_TRUE(result);
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().fmt(), c.error);
    EXPECT_EQ(key_at(doc, 10, "V"), "<none>");
  }
}

TEST(ApplyFieldChanges, ValuesFlagsAndDisplay) {
  // 10 a text field holding "old" with two widgets; 13 a read-only text
  // field; 14 a push button; 15 a radio group that must keep one option.
  const auto form = [] {
    // /F 4 is the print flag of a widget. Widget 12 has no /F, so the display cases also show what
    // happens when flags start from nothing.
    return fill_form(
        {"<< /FT /Tx /T (T) /V (old) /Kids [11 0 R 12 0 R] >>", widget("/Parent 10 0 R /F 4"),
         widget("/Parent 10 0 R", "[0 0 50 20]"), widget("/FT /Tx /T (R) /Ff 1", "[0 30 50 50]"),
         widget("/FT /Btn /T (P) /Ff 65536 /F 4", "[0 60 50 80]"),
         "<< /FT /Btn /T (G) /Ff 49152 /V /a /Kids [16 0 R] >>",
         widget("/Parent 15 0 R /AP << /N << /a << >> /Off << >> >> >> /AS /a", "[0 90 20 110]")},
        {10, 13, 14, 15}, {11, 12, 13, 14, 16});
  };
  using Values = std::optional<std::vector<std::string>>;
  // The field named by running takes no value from its own script's change, though its flags still
  // change. An empty name means that no field is running.
  struct Case {
    std::string_view label;
    FieldChange change;
    std::string_view running;
    std::vector<KeyCheck> keys;
  };
  // The display numbers are 0 visible, 1 hidden, 2 no print and 3 no view. They change bits of /F:
  // hidden gives 4 + 2 = 6, no view 4 + 32 = 36, and no print clears 4, leaving 0, or no key where
  // there was none. Setting the value a field already has draws nothing, so /AP stays absent.
  // Read-only doesn't stop a script's value, a push button ignores the whole change, and an empty
  // value list turns a radio group off even though the user couldn't.
  const Case cases[] = {
      {"display hidden",
       {"T", std::nullopt, 1u, FlagChange::Keep, FlagChange::Keep},
       "",
       {{11, "F", "6"}, {12, "F", "6"}}},
      {"display no print",
       {"T", std::nullopt, 2u, FlagChange::Keep, FlagChange::Keep},
       "",
       {{11, "F", "0"}, {12, "F", "<none>"}}},
      {"display no view",
       {"T", std::nullopt, 3u, FlagChange::Keep, FlagChange::Keep},
       "",
       {{11, "F", "36"}, {12, "F", "36"}}},
      {"display visible",
       {"T", std::nullopt, 0u, FlagChange::Keep, FlagChange::Keep},
       "",
       {{11, "F", "4"}, {12, "F", "4"}}},
      {"read-only and required",
       {"T", std::nullopt, std::nullopt, FlagChange::Set, FlagChange::Set},
       "",
       {{10, "Ff", "3"}}},
      {"new value",
       {"T", Values{{"new"}}, std::nullopt, FlagChange::Keep, FlagChange::Keep},
       "",
       {{10, "V", "(new)"}, {10, "Ff", "<none>"}}},
      {"same value",
       {"T", Values{{"old"}}, std::nullopt, FlagChange::Set, FlagChange::Keep},
       "",
       {{10, "V", "(old)"}, {11, "AP", "<none>"}, {10, "Ff", "1"}}},
      {"the running field",
       {"T", Values{{"new"}}, std::nullopt, FlagChange::Set, FlagChange::Keep},
       "T",
       {{10, "V", "(old)"}, {10, "Ff", "1"}}},
      {"a read-only field",
       {"R", Values{{"set"}}, std::nullopt, FlagChange::Keep, FlagChange::Keep},
       "",
       {{13, "V", "(set)"}}},
      {"read-only cleared",
       {"R", std::nullopt, std::nullopt, FlagChange::Clear, FlagChange::Keep},
       "",
       {{13, "Ff", "0"}}},
      {"a push button",
       {"P", Values{{"x"}}, 1u, FlagChange::Set, FlagChange::Keep},
       "",
       {{14, "F", "4"}, {14, "Ff", "65536"}}},
      {"a radio group turned off",
       {"G", Values{std::vector<std::string>{}}, std::nullopt, FlagChange::Keep, FlagChange::Keep},
       "",
       {{15, "V", "/Off"}, {16, "AS", "/Off"}}},
      {"an unknown field",
       {"X", Values{{"x"}}, 1u, FlagChange::Set, FlagChange::Keep},
       "",
       {{10, "V", "(old)"}}},
  };
  for (const Case& c : cases) {
    cos::Document doc = form();
    const std::vector<FieldChange> changes = {c.change};
    // The call succeeds in all the cases, including the unknown field and the push button: a
    // change that can't be used is passed over, not reported as an error.
    ASSERT_TRUE(apply_field_changes(doc, changes, c.running)) << c.label;
    for (const KeyCheck& k : c.keys)
      EXPECT_EQ(key_at(doc, k.object, k.key), k.written) << c.label << " " << k.key;
  }
}

TEST(ParentHasKey, LooksAboveTheObjectOnly) {
  cos::Document doc =
      fill_form({"<< /T (P) /V (x) /Kids [11 0 R] >>", "<< /T (Q) /Parent 10 0 R /Kids [12 0 R] >>",
                 widget("/FT /Tx /T (c) /Parent 11 0 R /MaxLen 3")},
                {10}, {12});
  // /V is two levels up, on 10, so the walk must not stop at the direct parent 11. /MaxLen is on
  // 12 itself and /V on 10 itself; a key on the starting object doesn't count.
  EXPECT_TRUE(parent_has_key(doc, {12, 0}, "V"));
  EXPECT_FALSE(parent_has_key(doc, {12, 0}, "MaxLen"));
  EXPECT_FALSE(parent_has_key(doc, {10, 0}, "V"));
  // A /Parent cycle ends the walk.
  doc.set_object(20, 0, vexa::testing::objects::parse("<< /Parent 21 0 R >>"));
  // 20 and 21 name each other as parent and neither has /V, so without a stop the search would go
  // round forever.
  doc.set_object(21, 0, vexa::testing::objects::parse("<< /Parent 20 0 R >>"));
  EXPECT_FALSE(parent_has_key(doc, {20, 0}, "V"));
}

}  // namespace
}  // namespace vexa::forms
