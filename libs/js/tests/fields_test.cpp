/*
 * Runs short scripts against form fields and compares what they return, change or throw with
 * tables of expected texts. A case goes through run_on, which runs one script on a set of field
 * snapshots; shown then folds the outcome into one text, and changed_value picks out the stored
 * value when exactly one field changed. The snapshots are built anew for each run, so no case
 * depends on what another one wrote. Many expected texts, and a few indexes into the list, rest on
 * the contents and order of form_fields, so an edit there reaches far beyond one test.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "js/document.hpp"
#include "js/tests/support.hpp"

namespace vexa::js::document {
namespace {

using testing::console_event;
using testing::fields_of;
using testing::kLoops;
using testing::kRecursion;
using testing::two_pages;

using Items = std::vector<std::pair<std::string, std::string>>;
using Texts = std::vector<std::string>;

// Sets just these four members; the others keep the defaults of FieldSnapshot, and a test that
// needs more sets them on the returned snapshot.
FieldSnapshot field(std::string name, FieldKind kind, Texts value, Items items = {}) {
  FieldSnapshot snapshot;
  snapshot.name = std::move(name);
  snapshot.kind = std::uint8_t(kind);
  snapshot.value = std::move(value);
  snapshot.items = std::move(items);
  return snapshot;
}

// One field of every kind; `notes` sets every member that the others leave
// at its default.
std::vector<FieldSnapshot> form_fields() {
  // The current value differs from the default value, so a read that mixed up the two would show.
  // The default has two texts because defaultValue gives a script only the first one, "Hello".
  FieldSnapshot notes = field("notes", FieldKind::Text, {"Line"});
  notes.default_value = {"Hello", "second"};
  // A write test stores a text longer than this to show that the limit does not cut or refuse it.
  notes.char_limit = 40;
  notes.text_color = Texts{"RGB", "1", "0", "0.5"};
  // "x" is no number, so a script reads this colour as ["G",0]; the snapshot itself keeps the
  // text.
  notes.fill_color = Texts{"G", "x"};
  // 2 is neither the default 0 nor the 1 that counts as hidden, so `hidden` reads false here
  // although the display state is set.
  notes.display = 2;
  notes.read_only = true;
  notes.required = true;
  FieldSnapshot size =
      field("size", FieldKind::ComboBox, {"m"}, {{"s", "Small"}, {"m", "Medium"}, {"l", "Large"}});
  size.default_value = {"s"};
  // The order is part of the fixture: tests take `name`, `notes`, `agree` and `size` by the
  // indexes 0, 1, 2 and 5, and changed fields are expected back in this order. Add new fields at
  // the end.
  return {
      field("name", FieldKind::Text, {"Ada"}),
      notes,
      field("agree", FieldKind::CheckBox, {}, {{"Yes", "Yes"}}),
      field("choice", FieldKind::RadioButton, {"B"}, {{"A", "A"}, {"B", "B"}, {"C", "C"}}),
      field("colors", FieldKind::ListBox, {"r", "b"}, {{"r", "Red"}, {"g", "Green"}, {"b", "Blue"}}),
      size,
      field("go", FieldKind::Button, {}),
      field("sig", FieldKind::Signature, {}),
  };
}

// The snapshots are handed on to the run. A caller that wants to compare them afterwards keeps its
// own SharedFields and passes a copy of it, as the test of the final records does.
ScriptOutcome run_on(std::string_view script, SharedFields fields,
                     const ScriptEvent& event = console_event()) {
  return run::start_session(script, event, two_pages(), std::move(fields), {}, kLoops, kRecursion);
}

// The result of a run, or its error text: one text for tables of cases.
std::string shown(const ScriptOutcome& outcome) {
  // An error wins over a result, so a script that should succeed but throws shows its message in
  // the failed comparison. A run with neither gives "<undefined>", which can't be mistaken for an
  // empty string result.
  if (outcome.error) return *outcome.error;
  return outcome.result.value_or("<undefined>");
}

// Each call builds its own form, so a script that writes to a field leaves the next case
// untouched.
std::string shown(std::string_view script) { return shown(run_on(script, fields_of(form_fields()))); }

struct Case {
  std::string script;
  std::string expected;
};

// EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the script is
// printed because the cases have no names.
void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(shown(c.script), c.expected) << c.script;
}

// The value list of the one field a run changed.
std::optional<Texts> changed_value(const ScriptOutcome& outcome) {
  // No value means that the run failed or did not change exactly one field. A single changed field
  // that was emptied gives an empty list instead, so an expected {} passes only if the write was
  // really reported.
  if (outcome.error || outcome.changed_fields.size() != 1) return std::nullopt;
  return outcome.changed_fields.front().value;
}

// ---- Reading ---------------------------------------------------------------

TEST(FieldObjects, ReadEveryMember) {
  // The '%' stands for the field name and must stay the only one in the text, since for_field
  // replaces the first it finds. The expected arrays below follow the order of members in this
  // list.
  const std::string members =
      "var f = getField('%'); JSON.stringify([f.value, f.valueAsString, f.defaultValue, f.type, f.name,"
      " f.readonly, f.required, f.display, f.hidden, f.numItems, f.charLimit, f.exportValues,"
      " f.currentValueIndices, f.textColor, f.fillColor])";
  const auto for_field = [&members](std::string name) {
    std::string script = members;
    // Without a '%' in the text, find would give npos and replace would throw std::out_of_range.
    script.replace(script.find('%'), 1, name);
    return script;
  };
  // The forms to watch are those that depend on the number of values. `colors` holds two, so value
  // is an array, valueAsString is "r,b" and the indices are [0,2]; `choice` holds one, so its
  // index is the plain number 1; `agree` holds none, so it reads "Off" with the indices [].
  expect_cases({
      {for_field("name"), R"(["Ada","Ada","","text","name",false,false,0,false,0,0,[],[],["T"],["T"]])"},
      {for_field("notes"),
       R"(["Line","Line","Hello","text","notes",true,true,2,false,0,40,[],[],["RGB",1,0,0.5],["G",0]])"},
      {for_field("agree"),
       R"(["Off","Off","","checkbox","agree",false,false,0,false,1,0,["Yes"],[],["T"],["T"]])"},
      {for_field("choice"),
       R"(["B","B","","radiobutton","choice",false,false,0,false,3,0,["A","B","C"],1,["T"],["T"]])"},
      {for_field("colors"),
       R"([["r","b"],"r,b","","listbox","colors",false,false,0,false,3,0,["r","g","b"],[0,2],["T"],["T"]])"},
      {for_field("size"),
       R"(["m","m","s","combobox","size",false,false,0,false,3,0,["s","m","l"],1,["T"],["T"]])"},
      {for_field("go"), R"(["","","","button","go",false,false,0,false,0,0,[],[],["T"],["T"]])"},
      {for_field("sig"), R"(["","","","signature","sig",false,false,0,false,0,0,[],[],["T"],["T"]])"},
  });
}

// A text becomes a number only if all of it, without the white space around it, is a plain
// decimal. A zero followed by another digit keeps it a text, so "007" does not lose its zeros. A
// number too large for a double stays a text ("1e999"), while one too small becomes 0 ("1e-999").
TEST(FieldObjects, ReadValuesAsNumbersOrTexts) {
  struct ValueCase {
    FieldKind kind;
    Texts value;
    std::string shown;  // typeof, then the value; -0 shown as such
  };
  const std::vector<ValueCase> cases = {
      {FieldKind::Text, {"12"}, "number 12"},
      {FieldKind::Text, {"  12\t"}, "number 12"},
      {FieldKind::Text, {"\u00A012\u3000"}, "number 12"},
      {FieldKind::Text, {"007"}, "string 007"},
      {FieldKind::Text, {"00.5"}, "string 00.5"},
      {FieldKind::Text, {"0x1F"}, "string 0x1F"},
      {FieldKind::Text, {"0"}, "number 0"},
      {FieldKind::Text, {"0.25"}, "number 0.25"},
      {FieldKind::Text, {"0."}, "number 0"},
      {FieldKind::Text, {".5"}, "number 0.5"},
      {FieldKind::Text, {"5."}, "number 5"},
      {FieldKind::Text, {"+5"}, "string +5"},
      {FieldKind::Text, {"-5.5"}, "number -5.5"},
      {FieldKind::Text, {"-0"}, "number -0"},
      {FieldKind::Text, {"1e3"}, "number 1000"},
      {FieldKind::Text, {"1E-2"}, "number 0.01"},
      {FieldKind::Text, {"1e-999"}, "number 0"},
      {FieldKind::Text, {"1e999"}, "string 1e999"},
      {FieldKind::Text, {"Infinity"}, "string Infinity"},
      {FieldKind::Text, {"inf"}, "string inf"},
      {FieldKind::Text, {"NaN"}, "string NaN"},
      {FieldKind::Text, {"1e"}, "string 1e"},
      {FieldKind::Text, {"1,5"}, "string 1,5"},
      {FieldKind::Text, {"12abc"}, "string 12abc"},
      {FieldKind::Text, {"1 2"}, "string 1 2"},
      // A text that stays a text keeps its white space.
      {FieldKind::Text, {" x "}, "string  x "},
      {FieldKind::Text, {"   "}, "string    "},
      {FieldKind::Text, {}, "string "},
      {FieldKind::ComboBox, {"3"}, "number 3"},
      {FieldKind::ListBox, {"3"}, "number 3"},
      {FieldKind::ListBox, {"3", "4"}, "object 3,4"},
      {FieldKind::ListBox, {}, "string "},
      // Check boxes and radio buttons hold export values, never numbers.
      {FieldKind::CheckBox, {"1"}, "string 1"},
      {FieldKind::RadioButton, {}, "string Off"},
  };
  for (const ValueCase& c : cases) {
    // typeof comes first because the number 12 and the text "12" would otherwise print alike.
    // Object.is is needed for the same reason: String(-0) is "0". An array prints as "object" and
    // its elements joined by commas, as in "object 3,4".
    const ScriptOutcome outcome =
        run_on("var v = getField('f').value; typeof v + ' ' + (Object.is(v, -0) ? '-0' : String(v))",
               fields_of({field("f", c.kind, c.value)}));
    // front() on an empty list is undefined behaviour, so cases without a value are labelled
    // "(none)".
    EXPECT_EQ(shown(outcome), c.shown) << (c.value.empty() ? "(none)" : c.value.front());
  }
  // Several list values are strings, whatever they look like.
  EXPECT_EQ(shown(run_on("getField('f').value.map(function (v) { return typeof v; }).join()",
                         fields_of({field("f", FieldKind::ListBox, {"1", "2"})}))),
            "string,string");
}

// The key list pins both the set of accessors and their order, and the methods are missing from it
// because they are not enumerable. Getters, setters and methods are tied to their field and not to
// `this`, which is why calling them with null or {} still works.
TEST(FieldObjects, ListTheirAccessorsAndHideTheirMethods) {
  expect_cases({
      {"Object.keys(getField('name')).join()",
       "value,valueAsString,defaultValue,type,name,readonly,required,display,hidden,numItems,charLimit,"
       "exportValues,currentValueIndices,textColor,fillColor"},
      {"var f = getField('name'); [f.getItemAt.length, f.isBoxChecked.length, f.checkThisBox.length,"
       " f.setFocus.length].join()",
       "2,1,2,0"},
      {"var d = Object.getOwnPropertyDescriptor(getField('name'), 'setFocus');"
       " [d.writable, d.enumerable, d.configurable].join()",
       "false,false,false"},
      {"var d = Object.getOwnPropertyDescriptor(getField('name'), 'value');"
       " [typeof d.get, typeof d.set, d.enumerable, d.configurable].join()",
       "function,function,true,false"},
      {"typeof Object.getOwnPropertyDescriptor(getField('name'), 'type').set", "undefined"},
      {"Object.getPrototypeOf(getField('name')) === Object.prototype", "true"},
      // A new object on every call, acting on the same field.
      {"var a = getField('name'), b = getField('name'); a.value = 'x'; [a === b, b.value].join()", "false,x"},
      // Members taken off their object still act on its field.
      {"var get = getField('colors').getItemAt; get.call(null, 1, false)", "Green"},
      {"var d = Object.getOwnPropertyDescriptor(getField('name'), 'value'); d.set.call({}, 'y');"
       " getField('name').value",
       "y"},
      // Assigning a member without a setter changes nothing.
      {"var f = getField('name'); f.type = 'x'; f.name = 'y'; f.numItems = 4; [f.type, f.name, "
       "f.numItems].join()",
       "text,name,0"},
      {"'use strict'; getField('name').type = 'x'", "TypeError: setting getter-only property \"type\""},
  });
}

// ---- Writing -----------------------------------------------------------------

TEST(FieldObjects, WriteValuesByTheKindRules) {
  struct WriteCase {
    std::string field;
    std::string assigned;
    Texts stored;
  };
  // A text or combo box field keeps the first element of an array, a list box keeps them all. For
  // check boxes and radio buttons the texts "" and "Off" are dropped first, so ['Off', '', 'Yes']
  // stores "Yes"; the match is exact, so "off" stays. null, undefined and [] store no value, but
  // [null] stores one empty text.
  const std::vector<WriteCase> cases = {
      {"name", "'x'", {"x"}},
      {"name", "''", {""}},
      {"name", "12.5", {"12.5"}},
      {"name", "['x', 'y']", {"x"}},
      {"name", "[]", {}},
      {"name", "null", {}},
      {"name", "undefined", {}},
      {"name", "[null]", {""}},
      {"name", "({ toString() { return 'made'; } })", {"made"}},
      // Neither the read-only flag nor the character limit stops a write.
      {"notes",
       "'a text longer than forty characters, well past the limit'",
       {"a text longer than forty characters, well past the limit"}},
      {"size", "['l', 'm']", {"l"}},
      {"size", "'not an item'", {"not an item"}},
      {"colors", "['g', 'b', '']", {"g", "b", ""}},
      {"colors", "'g'", {"g"}},
      {"colors", "[]", {}},
      {"agree", "'Yes'", {"Yes"}},
      {"agree", "'Off'", {}},
      {"agree", "''", {}},
      {"agree", "['Off', '', 'Yes']", {"Yes"}},
      {"agree", "['', 'Off']", {}},
      {"agree", "'off'", {"off"}},
      {"choice", "['C', 'A']", {"C"}},
      {"choice", "null", {}},
  };
  for (const WriteCase& c : cases) {
    const std::string script = "getField('" + c.field + "').value = " + c.assigned;
    const ScriptOutcome outcome = run_on(script, fields_of(form_fields()));
    // `agree` starts without a value, so writing 'Off' stores the same empty list again. It must
    // still be reported as changed, or changed_value would give no value and the comparison with
    // {} would fail.
    EXPECT_EQ(changed_value(outcome), c.stored) << script << ": " << shown(outcome);
  }
  // A check box written empty reads Off again.
  EXPECT_EQ(shown("var f = getField('choice'); f.value = 'Off'; [f.value, f.valueAsString].join()"),
            "Off,Off");
}

TEST(FieldObjects, WriteFlagsDisplayAndColours) {
  struct FlagCase {
    std::string script;  // on the field `notes` (read-only, required, display 2)
    std::string read_back;
  };
  // Flags follow JavaScript truthiness, so 'no' is true. A display number loses its fraction and
  // is then held within 0 to 3: 1.9 gives 1, 7 gives 3, and 1e12 gives 3 instead of wrapping
  // around. NaN counts as 0. In a colour, 'x' reads as 0, while a NaN stays NaN, which JSON prints
  // as null.
  const std::vector<FlagCase> cases = {
      {"f.readonly = 0", "false"},
      {"f.readonly = 'no'", "true"},
      {"f.required = ''", "false"},
      {"f.required = {}", "true"},
      {"f.display = 7", "3"},
      {"f.display = -2", "0"},
      {"f.display = 1.9", "1"},
      {"f.display = '1'", "1"},
      {"f.display = NaN", "0"},
      {"f.display = 1e12", "3"},
      {"f.display = -1e12", "0"},
      {"f.display = null", "0"},
      {"f.hidden = 'yes'", "1"},
      {"f.hidden = 0", "0"},
      {"f.textColor = ['RGB', 0, 1, 0]", "[\"RGB\",0,1,0]"},
      {"f.textColor = null", "[]"},
      {"f.textColor = 'G'", "[\"G\"]"},
      {"f.fillColor = ['CMYK', '0.5', 'x', 1e21, NaN]", "[\"CMYK\",0.5,0,1e+21,null]"},
      {"f.fillColor = []", "[]"},
  };
  for (const FlagCase& c : cases) {
    // The member that the assignment names is read back.
    const std::size_t dot = c.script.find('.');
    // For "f.readonly = 0" the dot is at 1 and the first space at 10, so 8 characters are taken:
    // "readonly". The cases therefore need a space right after the member name.
    const std::string member = c.script.substr(dot + 1, c.script.find(' ') - dot - 1);
    // `hidden` is stored as a display state, so reading display shows which number was written: 1
    // for a true value and 0 for a false one, even though `notes` starts at 2.
    const std::string read = member == "hidden" ? "f.display" : "f." + member;
    const std::string script = "var f = getField('notes'); " + c.script + "; JSON.stringify(" + read + ")";
    const ScriptOutcome outcome = run_on(script, fields_of(form_fields()));
    EXPECT_EQ(shown(outcome), c.read_back) << script;
    // Assigning counts as a change even if the flag keeps its state, as with f.readonly = 'no' on
    // a field that is read-only already.
    EXPECT_EQ(outcome.changed_fields.size(), 1u) << script;
  }
  // The comma expression sets display to 1 before hidden is read the second time: state 2 is not
  // hidden, state 1 is.
  EXPECT_EQ(shown("var f = getField('notes'); [f.hidden, (f.display = 1, f.hidden)].join()"), "false,true");

  // What the record holds: the texts as given, the states as numbers.
  const ScriptOutcome outcome = run_on(
      "var f = getField('notes'); f.textColor = ['RGB', 1, 0.5, 0]; f.fillColor = null; f.readonly = false;"
      " f.required = false; f.hidden = true",
      fields_of(form_fields()));
  // ASSERT, because front() below needs an element.
  ASSERT_EQ(outcome.changed_fields.size(), 1u) << shown(outcome);
  // Starting from the full record of `notes` also checks that the members the script did not touch
  // come back as they were.
  FieldSnapshot expected = form_fields()[1];
  expected.text_color = Texts{"RGB", "1", "0.5", "0"};
  // null stores an empty list, which reads back as []. That differs from a colour that was never
  // set, which reads as ["T"].
  expected.fill_color = Texts{};
  expected.read_only = false;
  expected.required = false;
  expected.display = 1;
  EXPECT_EQ(outcome.changed_fields.front(), expected);
}

// ---- Items and widgets -------------------------------------------------------

TEST(FieldObjects, GetItemsByIndex) {
  // Leaving out the second argument gives the export value, but an explicit undefined counts as
  // false and gives the label. A negative index means the last item, and the sign is looked at
  // before the fraction is dropped: -0.5 gives "b", not "r". An index too large for 64 bits stops
  // at the highest value, as the message for 1e30 shows. With no items, -1 is refused as item 0.
  expect_cases({
      {"getField('colors').getItemAt(0)", "r"},
      {"getField('colors').getItemAt(0, false)", "Red"},
      {"getField('colors').getItemAt(0, undefined)", "Red"},
      {"getField('colors').getItemAt(0, 'yes')", "r"},
      {"getField('colors').getItemAt(1.7, false)", "Green"},
      {"getField('colors').getItemAt(-1, false)", "Blue"},
      {"getField('colors').getItemAt(-0.5)", "b"},
      {"getField('colors').getItemAt(NaN)", "r"},
      {"getField('colors').getItemAt('2')", "b"},
      {"getField('colors').getItemAt()", "r"},
      {"getField('colors').getItemAt(3)", "TypeError: colors has no item 3"},
      {"getField('colors').getItemAt(1e30)", "TypeError: colors has no item 18446744073709551615"},
      {"getField('name').getItemAt(-1)", "TypeError: name has no item 0"},
      {"getField('name').getItemAt(0)", "TypeError: name has no item 0"},
      {"getField('choice').getItemAt(2, false)", "C"},
  });
}

TEST(FieldObjects, FindTheSelectedItems) {
  struct IndexCase {
    Texts value;
    std::string shown;
  };
  // Indices follow the order of the items, not of the values: {"c", "a"} gives [0,2]. The form
  // depends on how many items match: one gives a plain number, none or several an array. {"b",
  // "b"} matches a single item and so gives 1, and an unknown value matches nothing.
  const std::vector<IndexCase> cases = {
      {{"c"}, "2"}, {{"x"}, "[]"}, {{}, "[]"}, {{"c", "a"}, "[0,2]"}, {{"b", "b"}, "1"},
  };
  const Items items = {{"a", "A"}, {"b", "B"}, {"c", "C"}};
  for (const IndexCase& c : cases) {
    const ScriptOutcome outcome = run_on("JSON.stringify(getField('f').currentValueIndices)",
                                         fields_of({field("f", FieldKind::ListBox, c.value, items)}));
    EXPECT_EQ(shown(outcome), c.shown);
  }
  // A new array on every read.
  EXPECT_EQ(shown("var f = getField('name'); f.currentValueIndices === f.currentValueIndices"), "false");
}

TEST(FieldObjects, TellAndSetCheckedWidgets) {
  // An index past the end, or a field without widgets, answers false here, while checkThisBox
  // below throws for the same index.
  expect_cases({
      {"getField('choice').isBoxChecked(1)", "true"},
      {"getField('choice').isBoxChecked(0)", "false"},
      {"getField('choice').isBoxChecked(-1)", "false"},
      {"getField('choice').isBoxChecked(1.9)", "true"},
      {"getField('choice').isBoxChecked(9)", "false"},
      {"getField('agree').isBoxChecked(0)", "false"},
      {"getField('name').isBoxChecked(0)", "false"},
  });

  struct CheckCase {
    std::string call;
    Texts stored;  // every call marks the field as changed
  };
  // `choice` starts with "B", the value of widget 1. Checking another widget replaces that value,
  // and a negative index acts on widget 0. A missing second argument means check, but an explicit
  // undefined means uncheck, as the last case shows.
  const std::vector<CheckCase> cases = {
      {"checkThisBox(0)", {"A"}},
      {"checkThisBox(2, true)", {"C"}},
      {"checkThisBox(-3)", {"A"}},
      {"checkThisBox(1, false)", {}},
      {"checkThisBox(1, 0)", {}},
      // Unchecking a widget that is not on leaves the value alone.
      {"checkThisBox(0, false)", {"B"}},
      {"checkThisBox(1, undefined)", {}},
  };
  for (const CheckCase& c : cases) {
    const std::string script = "getField('choice')." + c.call;
    const ScriptOutcome outcome = run_on(script, fields_of(form_fields()));
    EXPECT_EQ(changed_value(outcome), c.stored) << script << ": " << shown(outcome);
  }
  // On a choice field the widgets are the options.
  EXPECT_EQ(changed_value(run_on("getField('colors').checkThisBox(1)", fields_of(form_fields()))),
            Texts{"g"});
  // Three separate objects are used on purpose: the write through the first must be seen by the
  // reads through the other two.
  EXPECT_EQ(
      shown("getField('agree').checkThisBox(0); [getField('agree').value, getField('agree').isBoxChecked(0)]"
            ".join()"),
      "Yes,true");
  // The index is tested before the state, so even unchecking is refused if the widget does not
  // exist.
  expect_cases({
      {"getField('choice').checkThisBox(3)", "TypeError: choice has no widget 3"},
      {"getField('name').checkThisBox(0, false)", "TypeError: name has no widget 0"},
  });
}

// ---- Failures ------------------------------------------------------------------

TEST(FieldObjects, RefuseEveryMemberButSetFocusForAMissingField) {
  // event.target is built for the target's name whether the field exists or not.
  const ScriptEvent event = ScriptEvent::make("Mouse Up", "ghost", "");
  // Setters are listed beside getters because each has to look up the field for itself. A new
  // member of the field object that needs an existing field belongs in this list too.
  const std::vector<std::string> uses = {
      "f.value",
      "f.value = 1",
      "f.valueAsString",
      "f.defaultValue",
      "f.type",
      "f.name",
      "f.readonly",
      "f.readonly = true",
      "f.required",
      "f.required = true",
      "f.display",
      "f.display = 1",
      "f.hidden",
      "f.hidden = true",
      "f.numItems",
      "f.charLimit",
      "f.exportValues",
      "f.currentValueIndices",
      "f.textColor",
      "f.textColor = ['G', 0]",
      "f.fillColor",
      "f.fillColor = null",
      "f.getItemAt(0)",
      "f.isBoxChecked(0)",
      "f.checkThisBox(0)",
  };
  for (const std::string& use : uses) {
    const ScriptOutcome outcome = run_on("var f = event.target; " + use, fields_of(form_fields()), event);
    EXPECT_EQ(outcome.error, "TypeError: no field named ghost") << use;
    // This holds for setters as well: a refused write must not create a record for the missing
    // name.
    EXPECT_TRUE(outcome.changed_fields.empty()) << use;
  }
  // The names are compared exactly.
  EXPECT_EQ(shown(run_on("event.target.value", fields_of(form_fields()),
                         ScriptEvent::make("Mouse Up", "Name", ""))),
            "TypeError: no field named Name");

  // setFocus only records a request and does not look up the name, so "ghost" is passed on like a
  // real field.
  const ScriptOutcome outcome =
      run_on("event.target.setFocus(); getField('name').setFocus(); 'done'", fields_of(form_fields()), event);
  EXPECT_EQ(shown(outcome), "done");
  // Requests come back in the order of the calls, and moving the focus does not mark a field as
  // changed.
  EXPECT_EQ(outcome.requests,
            (std::vector<HostRequest>{HostRequest::set_focus("ghost"), HostRequest::set_focus("name")}));
  EXPECT_TRUE(outcome.changed_fields.empty());
}

TEST(FieldObjects, LetConversionErrorsThroughAndChangeNothing) {
  // Both conversions throw, so the case works whether a member asks for a number or a text first.
  // The check below accepts either message by comparing just the start, "Error: from ".
  const std::string thrower =
      "({ valueOf() { throw new Error('from valueOf'); },"
      " toString() { throw new Error('from toString'); } })";
  // In the two array cases the first element converts and the second throws, which shows that
  // nothing is stored until the whole array has been converted.
  const std::vector<std::string> uses = {
      "f.value = " + thrower,
      "f.value = ['a', " + thrower + "]",
      "f.display = " + thrower,
      "f.textColor = " + thrower,
      "f.fillColor = ['G', " + thrower + "]",
      "f.getItemAt(" + thrower + ")",
      "f.isBoxChecked(" + thrower + ")",
      "f.checkThisBox(" + thrower + ")",
  };
  for (const std::string& use : uses) {
    // The script catches the error so that the run itself succeeds. A failed run reports no
    // changes in any case, so without the catch the check for an empty list would prove nothing.
    const ScriptOutcome outcome = run_on(
        "var f = getField('colors'); try { " + use + " } catch (e) { String(e) }", fields_of(form_fields()));
    EXPECT_TRUE(shown(outcome).starts_with("Error: from ")) << use << ": " << shown(outcome);
    EXPECT_TRUE(outcome.changed_fields.empty()) << use;
  }
  // Arrays past the list limit are refused before anything changes.
  for (const std::string member : {"value", "textColor", "fillColor"}) {
    // Setting length to 1048577, one past the limit of 1048576, makes an array without elements.
    // It costs almost no memory, and the refusal comes from the length alone.
    const std::string script = "var a = []; a.length = 1048577; var f = getField('name'); try { f." + member +
                               " = a } catch (e) { String(e) }";
    const ScriptOutcome outcome = run_on(script, fields_of(form_fields()));
    EXPECT_EQ(shown(outcome), "TypeError: array length exceeds 1048576") << member;
    EXPECT_TRUE(outcome.changed_fields.empty()) << member;
  }
}

// ---- Changes in the outcome ----------------------------------------------------

TEST(FieldObjects, ReturnTheFinalRecordOfEveryChangedField) {
  // Kept in a variable so that the same snapshots can be compared with a new form after the run.
  const SharedFields fields = fields_of(form_fields());
  const ScriptOutcome outcome = run_on(
      "getField('size').value = 'l'; getField('name').value = 'Bea'; getField('size').value = 's';"
      " getField('notes').value; getField('colors').exportValues; getField('agree').checkThisBox(0);"
      " [getField('name').value, getField('size').value].join()",
      fields);
  EXPECT_EQ(shown(outcome), "Bea,s");
  // Changed fields come in the order of the form, not of the writes: `size` is written first but
  // listed last. Its two writes give one record with the final value "s", and `notes` and
  // `colors`, which are only read, are left out.
  std::vector<FieldSnapshot> expected = {form_fields()[0], form_fields()[2], form_fields()[5]};
  expected[0].value = {"Bea"};
  expected[1].value = {"Yes"};
  expected[2].value = {"s"};
  EXPECT_EQ(outcome.changed_fields, expected);
  // The caller's snapshots are untouched.
  EXPECT_EQ(*fields, form_fields());
}

TEST(FieldObjects, ReportNoChangeFromAFailedRun) {
  // Each script first makes a write that succeeds and then fails in a different way, so an empty
  // list of changes means that the earlier write was dropped with the run.
  const std::vector<Case> cases = {
      {"getField('name').value = 'x'; throw new Error('late')", "Error: late"},
      {"getField('name').value = 'x'; getField('colors').getItemAt(7)", "TypeError: colors has no item 7"},
      {"getField('name').value = 'x'; getField('choice').checkThisBox(5)",
       "TypeError: choice has no widget 5"},
      {"getField('name').value = 'x'; event.target.value", "TypeError: no field named ghost"},
  };
  for (const Case& c : cases) {
    const ScriptOutcome outcome =
        run_on(c.script, fields_of(form_fields()), ScriptEvent::make("Calculate", "ghost", ""));
    EXPECT_EQ(outcome.error, c.expected) << c.script;
    EXPECT_TRUE(outcome.changed_fields.empty()) << c.script;
  }
  // A caught refusal does not fail the run: the changes stay.
  const ScriptOutcome outcome =
      run_on("getField('name').value = 'x'; try { getField('colors').getItemAt(7) } catch (e) {} 1",
             fields_of(form_fields()));
  // The failed getItemAt was caught, so the earlier write to `name` is still reported.
  EXPECT_EQ(changed_value(outcome), Texts{"x"});
}

// ---- The event's target ----------------------------------------------------------

TEST(FieldObjects, GiveTheEventItsTargetField) {
  // The target here is an existing field, so the object in event.target reads and writes like one
  // from getField.
  const ScriptEvent event = ScriptEvent::make("Keystroke", "size", "m");
  const ScriptOutcome outcome = run_on(
      "var t = event.target; t.value = 'l';"
      " [t.name, t.type, getField('size').value, t === getField('size'), event.targetName].join()",
      fields_of(form_fields()), event);
  // getField sees the "l" written through the target, since both act on the same field, yet the
  // two objects are not identical: the fourth entry is false.
  EXPECT_EQ(shown(outcome), "size,combobox,l,false,size");
  EXPECT_EQ(changed_value(outcome), Texts{"l"});
  // No target: null, and the name is empty.
  EXPECT_EQ(
      shown(run_on("[event.target === null, event.targetName === ''].join()", fields_of(form_fields()))),
      "true,true");
}

}  // namespace
}  // namespace vexa::js::document
