/*
 * Checks how a field's widget actions are read as descriptions and written back from them. Each
 * test builds a small two-page document in memory, calls field_actions or set_field_actions on the
 * field "b", and then compares both the descriptions read back and the raw dictionary text, since
 * a list that reads back equal does not show which other entries survived. The expected texts fix
 * the order of keys and whether a value is direct or a reference, so a change in how actions are
 * written shows up here. The last test covers action_field_names alone.
 */
#include "forms/fill/actions.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "forms/tests/form_fixture.hpp"
#include "forms/tests/forms_test_support.hpp"

namespace vexa::forms {
namespace {

using testing::form_document;
using testing::Obj;
using vexa::testing::objects::parse;
using vexa::testing::objects::written;
using T = FieldTrigger;

// A push button "b" whose merged widget (10 0 R) holds `entries`, on the
// first of two pages (3 0 R, 4 0 R); the test's own objects from 20.
cos::Document button(std::string_view entries, std::vector<Obj> objects = {}) {
  // Field and widget share one dictionary here, so the actions in `entries` sit beside /FT and /T.
  // The flag 65536 (1 << 16) is what makes a /Btn field a push button.
  objects.push_back({10, fmt::format("<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (b) "
                                     "/Rect [0 0 10 10] /P 3 0 R {} >>",
                                     entries)});
  return form_document("/AcroForm << /Fields [10 0 R] >>", {"10 0 R", ""}, std::move(objects));
}

// A field "b" (10 0 R) with two widgets, 11 0 R and 12 0 R, holding these
// entries.
cos::Document two_widgets(std::string_view first, std::string_view second, std::vector<Obj> objects = {}) {
  // The field keeps /FT, /T and /Kids while the actions go into the widgets, so tests can give
  // each widget its own and see that both are visited.
  objects.push_back({10, "<< /FT /Btn /Ff 65536 /T (b) /Kids [11 0 R 12 0 R] >>"});
  objects.push_back(
      {11, fmt::format("<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [0 0 10 10] {} >>", first)});
  objects.push_back(
      {12, fmt::format("<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [0 20 10 30] {} >>", second)});
  return form_document("/AcroForm << /Fields [10 0 R] >>", {"11 0 R 12 0 R", ""}, std::move(objects));
}

// EXPECT is used because a fatal assertion can't be placed in a function that returns a value; a
// failed read is recorded and gives an empty list. The streamed error() is evaluated only when the
// check fails, so a successful result is never asked for its error.
std::vector<FieldAction> listed(const cos::Document& doc, std::string_view name = "b") {
  auto actions = field_actions(doc, name);
  EXPECT_TRUE(actions.has_value()) << actions.error().fmt();
  return actions ? *actions : std::vector<FieldAction>{};
}

// The action a widget's key leads to, written out; "<none>" without one.
std::string action_at(const cos::Document& doc, std::uint32_t widget, std::string_view key) {
  // "A" is looked up in the widget itself and any other key in its /AA, which may be a reference.
  // `dict` is a local copy that has to stay alive, because `value` may point into it.
  const cos::Dictionary dict = dictionary_at(doc, widget);
  const cos::Object* value = nullptr;
  cos::Dictionary aa;
  if (key == "A") {
    value = dict.get("A");
  } else if (const cos::Object* found = dict.get("AA")) {
    const cos::ObjectPtr resolved = doc.resolve(*found);
    // The dictionary is copied out because `resolved` ends with this block, while `value` is still
    // read after it; pointing into `aa` keeps it valid.
    if (resolved->as_dictionary()) aa = *resolved->as_dictionary();
    value = aa.get(key);
  }
  if (!value) return "<none>";
  return written(*doc.resolve(*value));
}

// Reading goes by trigger, not by the order of keys in the file, and leaves out what has no
// description instead of failing. The table covers both sides: actions that are listed, and forms
// that give an empty list.
TEST(FieldActions, ActionsAreDescribedByTrigger) {
  struct Case {
    std::string_view name;
    std::string_view entries;
    std::vector<FieldAction> actions;
  };
  // In "every trigger in order" the file has Bl, Fo, X, E, D, but the list runs from MouseDown to
  // OnBlur; /K belongs to the field and is not listed. GoTo holds a zero-based index, so 4 0 R,
  // the second page, gives 1. In the reset case 10 0 R leads to a field dictionary and 5 is a
  // number, so both are skipped, while 22 0 R leads to a string and is kept.
  const Case cases[] = {
      {"a script on mouse up and a link on entering",
       "/A << /S /JavaScript /JS (app.alert\\(1\\)) >> /AA << /E << /S /URI /URI (https://example.org) >> >>",
       {{T::MouseUp, desc::JavaScript{"app.alert(1)"}}, {T::MouseEnter, desc::Uri{"https://example.org"}}}},
      {"/A wins over /AA /U",
       "/A << /S /Named /N /Print >> /AA << /U << /S /Named /N /NextPage >> >>",
       {{T::MouseUp, desc::Named{"Print"}}}},
      {"/AA /U serves when there is no /A",
       "/AA << /U << /S /Named /N /NextPage >> >>",
       {{T::MouseUp, desc::Named{"NextPage"}}}},
      {"every trigger in order",
       "/AA << /Bl << /S /Named /N /A5 >> /Fo << /S /Named /N /A4 >> /X << /S /Named /N /A3 >> "
       "/E << /S /Named /N /A2 >> /D << /S /Named /N /A1 >> /K << /S /JavaScript /JS (k) >> >>",
       {{T::MouseDown, desc::Named{"A1"}},
        {T::MouseEnter, desc::Named{"A2"}},
        {T::MouseExit, desc::Named{"A3"}},
        {T::OnFocus, desc::Named{"A4"}},
        {T::OnBlur, desc::Named{"A5"}}}},
      {"an indirect /AA", "/AA 20 0 R", {{T::MouseDown, desc::Named{"Print"}}}},
      {"a launch action is listed by its type",
       "/A << /S /Launch /F (x.exe) >>",
       {{T::MouseUp, desc::Other{"Launch"}}}},
      {"a page given by reference",
       "/A << /S /GoTo /D [4 0 R /XYZ 0 0 null] >>",
       {{T::MouseUp, desc::GoTo{1}}}},
      {"a named destination is not listed", "/A << /S /GoTo /D (chapter) >>", {}},
      {"a page given by number is not listed", "/A << /S /GoTo /D [0 /Fit] >>", {}},
      {"a type held by reference is not listed", "/A << /S 21 0 R >>", {}},
      {"hide without /H hides",
       "/A << /S /Hide /T [(x) (y)] >>",
       {{T::MouseUp, desc::Hide{{"x", "y"}, true}}}},
      {"hide with /H false shows one field",
       "/A << /S /Hide /T (x) /H false >>",
       {{T::MouseUp, desc::Hide{{"x"}, false}}}},
      {"reset keeps the names and skips field references",
       "/A << /S /ResetForm /Fields [(a) 10 0 R 22 0 R 5] /Flags 1 >>",
       {{T::MouseUp, desc::ResetForm{{"a", "indirect"}}}}},
      {"submit to a string or to the address of a file dictionary",
       "/A << /S /SubmitForm /F << /FS /URL /F (https://example.org/in) >> >> "
       "/AA << /D << /S /SubmitForm /F (https://example.org/s) >> >>",
       {{T::MouseUp, desc::SubmitForm{"https://example.org/in"}},
        {T::MouseDown, desc::SubmitForm{"https://example.org/s"}}}},
      {"a script without /JS is empty", "/A << /S /JavaScript >>", {{T::MouseUp, desc::JavaScript{""}}}},
      {"a script in a stream",
       "/A << /S /JavaScript /JS 23 0 R >>",
       {{T::MouseUp, desc::JavaScript{"this.print();"}}}},
  };
  for (const Case& c : cases) {
    // Every case gets the same helper objects, used or not: 20 is an /AA dictionary, 21 a bare
    // name for the /S held by reference, 22 a string for the reset list.
    cos::Document doc = button(
        c.entries, {{20, "<< /D << /S /Named /N /Print >> >>"}, {21, "/JavaScript"}, {22, "(indirect)"}});
    // The stream is added afterwards because the helper's objects are given as text. Its data is
    // Flate-coded, so the expected script shows that it is decoded before it is described.
    doc.set_object(
        23, 0, cos::Object::stream(cos::Stream::flate(cos::Dictionary(), cos::as_bytes("this.print();"))));
    EXPECT_EQ(listed(doc), c.actions) << c.name;
  }
}

TEST(FieldActions, UnknownFieldsAreRefused) {
  cos::Document doc = button("");
  EXPECT_EQ(field_actions(doc, "nobody").error(), FormError::no_such_field("nobody"));
  EXPECT_EQ(set_field_actions(doc, "nobody", {}).error().fmt(), "there is no field named nobody");
  // A field that exists without actions gives an empty list, which is not the same as the error
  // for an unknown name.
  EXPECT_EQ(listed(doc), std::vector<FieldAction>{});
}

TEST(FieldActions, ReplacedActionsKeepTheirChainAndFlags) {
  // Each old action has a /Next of its own (30, 31, 32), so a chain that was lost or moved to
  // another trigger would show. /A and /D are replaced by the same type, /E by a different one.
  cos::Document doc = button(
      "/A << /S /SubmitForm /F (https://old) /Flags 12 /Fields [(a)] /Next 30 0 R >> "
      "/AA << /D << /S /JavaScript /JS (old) /Next 31 0 R >> /E << /S /ResetForm /Flags 1 /Next 32 0 R >> >>",
      {{30, "<< /S /Named /N /Print >>"},
       {31, "<< /S /Named /N /NextPage >>"},
       {32, "<< /S /Named /N /LastPage >>"}});
  const std::vector<FieldAction> request{{T::MouseUp, desc::SubmitForm{"https://new"}},
                                         {T::MouseDown, desc::JavaScript{"new()"}},
                                         {T::MouseEnter, desc::Uri{"https://elsewhere"}}};
  // The request changes all three at once. In /A the plain string under /F becomes a file
  // specification, while /Flags 12 and /Fields stay; in /E the /Flags 1 of the old reset must go,
  // as it means nothing to a URI action.
  ASSERT_TRUE(set_field_actions(doc, "b", request).has_value());
  // Same type: every entry the description does not hold stays.
  EXPECT_EQ(
      action_at(doc, 10, "A"),
      "<</Type /Action/S /SubmitForm/F <</FS /URL/F (https://new)>>/Flags 12/Fields [(a)]/Next 30 0 R>>");
  EXPECT_EQ(action_at(doc, 10, "D"), "<</Type /Action/S /JavaScript/JS (new\\(\\))/Next 31 0 R>>");
  // Another type: only the chain stays.
  EXPECT_EQ(action_at(doc, 10, "E"), "<</Type /Action/S /URI/URI (https://elsewhere)/Next 32 0 R>>");
  // The list equals the request, so the actions reached through /Next are kept in the file but not
  // reported as entries.
  EXPECT_EQ(listed(doc), request);
}

// With no earlier action to build on, the whole dictionary comes from the description, including
// the defaults the writer adds.
TEST(FieldActions, NewActionsAreWrittenInFull) {
  struct Case {
    ActionDesc action;
    std::string written;
  };
  // Scripts are text strings, so "é" turns the whole script into UTF-16 with the FEFF mark; a URI
  // is a byte string, so the two UTF-8 bytes of "é" appear as octal escapes. A reset without names
  // has no /Fields at all, while a hide without names keeps an empty /T. A new submit gets /Flags
  // 4, unlike a replaced one, which keeps its own.
  const Case cases[] = {
      {desc::JavaScript{"a\u00e9"}, "<</Type /Action/S /JavaScript/JS <FEFF006100E9>>>"},
      {desc::Uri{"https://x/\u00e9"}, "<</Type /Action/S /URI/URI (https://x/\\303\\251)>>"},
      {desc::ResetForm{}, "<</Type /Action/S /ResetForm>>"},
      {desc::ResetForm{{"a", "b"}}, "<</Type /Action/S /ResetForm/Fields [(a) (b)]>>"},
      {desc::Named{"Print"}, "<</Type /Action/S /Named/N /Print>>"},
      {desc::GoTo{1}, "<</Type /Action/S /GoTo/D [4 0 R /Fit]>>"},
      {desc::Hide{{}, false}, "<</Type /Action/S /Hide/T []/H false>>"},
      {desc::SubmitForm{"https://s"}, "<</Type /Action/S /SubmitForm/F <</FS /URL/F (https://s)>>/Flags 4>>"},
  };
  for (const Case& c : cases) {
    // A new document for each case matters: on a shared button a later case would replace an
    // earlier action and could inherit entries from it.
    cos::Document doc = button("");
    ASSERT_TRUE(set_field_actions(doc, "b", std::vector<FieldAction>{{T::MouseUp, c.action}}).has_value());
    EXPECT_EQ(action_at(doc, 10, "A"), c.written);
    // Reading back has to give the same description, so the written form loses nothing the
    // description holds.
    EXPECT_EQ(listed(doc), (std::vector<FieldAction>{{T::MouseUp, c.action}})) << c.written;
  }
}

// The list is the complete wanted state of the widget triggers: a trigger it does not name is
// removed. The field's own triggers K, F, V and C can't be named in it, so they have to survive.
TEST(FieldActions, ReplacingRemovesWhatTheListLeavesOut) {
  cos::Document doc =
      button("/A << /S /Named /N /Print >> /AA 20 0 R",
             {{20,
               "<< /U << /S /Named /N /Print >> /D << /S /Named /N /Print >> /Bl << /S /Named /N /Print >> "
               "/K << /S /JavaScript /JS (k) >> /F 21 0 R /V << >> /C << >> >>"},
              {21, "<< /S /JavaScript /JS (f) >>"}});
  // An empty list removes /A and, from /AA, the entries U, D and Bl.
  ASSERT_TRUE(set_field_actions(doc, "b", {}).has_value());
  const cos::Dictionary widget = dictionary_at(doc, 10);
  EXPECT_FALSE(widget.contains("A"));
  // The field triggers survive, now in a direct /AA.
  EXPECT_EQ(written(widget.get("AA")), "<</K <</S /JavaScript/JS (k)>>/F 21 0 R/V <<>>/C <<>>>>");
  EXPECT_TRUE(listed(doc).empty());

  // Here /AA holds nothing but a widget trigger, so once that is gone the key itself has to go
  // instead of staying as an empty dictionary.
  cos::Document only_widget_triggers =
      button("/A << /S /Named /N /Print >> /AA << /E << /S /Named /N /Print >> >>");
  ASSERT_TRUE(set_field_actions(only_widget_triggers, "b", {}).has_value());
  EXPECT_FALSE(dictionary_at(only_widget_triggers, 10).contains("AA"));
}

// Mouse up can be held in /A or in /AA /U, and /A wins when read. Writing it sets /A and removes
// /U, so no second action stays hidden behind it; /AA is then empty and goes as well.
TEST(FieldActions, ReplacingMouseUpDropsAaU) {
  cos::Document doc = button("/A << /S /Named /N /Print >> /AA << /U << /S /Named /N /NextPage >> >>");
  ASSERT_TRUE(set_field_actions(doc, "b", std::vector<FieldAction>{{T::MouseUp, desc::Named{"LastPage"}}}));
  EXPECT_EQ(action_at(doc, 10, "A"), "<</Type /Action/S /Named/N /LastPage>>");
  EXPECT_FALSE(dictionary_at(doc, 10).contains("AA"));
}

// Writing back exactly what was read must not rewrite actions that are already equal, so
// references and missing /Type entries stay as they were.
TEST(FieldActions, TheListReadBackLeavesActionsInPlace) {
  cos::Document doc = button("/A 20 0 R /AA 21 0 R",
                             {{20, "<< /S /JavaScript /JS (go) >>"},
                              {21, "<< /E << /S /GoTo /D (named) >> /X << /S /Launch >> /K 22 0 R >>"},
                              {22, "<< /S /JavaScript /JS (k) >>"}});
  const std::vector<FieldAction> read = listed(doc);
  // Two are listed: the script in /A and the launch under /X. The GoTo under /E has a named
  // destination and /K is a field trigger, so neither counts.
  ASSERT_EQ(read.size(), 2u);
  ASSERT_TRUE(set_field_actions(doc, "b", read).has_value());
  const cos::Dictionary widget = dictionary_at(doc, 10);
  // Still the old reference, so the equal action was neither copied nor written anew.
  EXPECT_EQ(written(widget.get("A")), "20 0 R");
  // The GoTo to a named destination cannot be described and goes; the
  // launch action is listed as Other and stays.
  EXPECT_EQ(written(widget.get("AA")), "<</X <</S /Launch>>/K 22 0 R>>");
  EXPECT_EQ(listed(doc), read);
}

TEST(FieldActions, EveryWidgetTakesTheActions) {
  cos::Document doc = two_widgets("/A << /S /Named /N /Print >> /AA << /X << /S /Launch >> >>",
                                  "/A << /S /Named /N /NextPage >> /AA << /X << /S /Named /N /A >> >>");
  // Mouse up is given twice and the first one counts, so "Ignored" must not appear. Other carries
  // just a type name, which is not enough to write an action from.
  const std::vector<FieldAction> request{{T::MouseUp, desc::Named{"Print"}},
                                         {T::MouseUp, desc::Named{"Ignored"}},
                                         {T::MouseExit, desc::Other{"Launch"}}};
  ASSERT_TRUE(set_field_actions(doc, "b", request).has_value());
  // The first widget's action equals the request and is left as it is; the
  // second widget gets an object of its own.
  EXPECT_EQ(written(dictionary_at(doc, 11).get("A")), "<</S /Named/N /Print>>");
  // The copy is held in a variable because `second` points into it.
  const cos::Dictionary second_widget = dictionary_at(doc, 12);
  const cos::Object* second = second_widget.get("A");
  ASSERT_TRUE(second && second->as_reference());
  EXPECT_EQ(written(*doc.resolve(*second)), "<</Type /Action/S /Named/N /Print>>");
  // Other leaves each widget's trigger as that widget has it.
  EXPECT_EQ(action_at(doc, 11, "X"), "<</S /Launch>>");
  // The request says Launch, yet this widget keeps its Named action: Other means "leave this
  // trigger alone", not "make it a launch".
  EXPECT_EQ(action_at(doc, 12, "X"), "<</S /Named/N /A>>");

  // Without earlier actions each widget gets a direct /AA whose /Fo refers to an object. The two
  // references must differ, so that a later change to one widget's action does not reach the
  // other.
  cos::Document fresh = two_widgets("", "");
  ASSERT_TRUE(set_field_actions(fresh, "b", std::vector<FieldAction>{{T::OnFocus, desc::JavaScript{"f()"}}}));
  // The dictionary is copied within the same expression, before the temporary that holds it is
  // destroyed.
  const cos::Dictionary first_aa = *dictionary_at(fresh, 11).get("AA")->as_dictionary();
  const cos::Dictionary second_aa = *dictionary_at(fresh, 12).get("AA")->as_dictionary();
  ASSERT_TRUE(first_aa.get("Fo") && second_aa.get("Fo"));
  EXPECT_TRUE(first_aa.get("Fo")->as_reference());
  EXPECT_NE(first_aa.get("Fo")->as_reference(), second_aa.get("Fo")->as_reference());
}

// The document has two pages, so index 1 is the last valid target and 2 is refused. The message
// counts from one and therefore says page 3.
TEST(FieldActions, GoToPastTheLastPageIsRefused) {
  cos::Document doc = button("");
  const auto refused = set_field_actions(doc, "b", std::vector<FieldAction>{{T::MouseDown, desc::GoTo{2}}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().fmt(), "the document has no page 3");
  ASSERT_TRUE(
      set_field_actions(doc, "b", std::vector<FieldAction>{{T::MouseDown, desc::GoTo{1}}}).has_value());
}

TEST(FieldActions, FieldNamesOfAValue) {
  // Object 20 is a string reached by reference, object 21 a field dictionary whose name comes from
  // its /T.
  const cos::Document doc = button("", {{20, "(held)"}, {21, "<< /T (f) >>"}});
  struct Case {
    std::string_view value;
    std::vector<std::string> names;
  };
  // A single string counts like a list of one. In the mixed array the name /n and the number 3 are
  // skipped without an error, and <FEFF00E9> is decoded from UTF-16 to "é". A value of another
  // type gives no names, just as an empty array does.
  const Case cases[] = {
      {"(one)", {"one"}},
      {"20 0 R", {"held"}},
      {"[(a) 20 0 R 21 0 R /n 3 <FEFF00E9>]", {"a", "held", "\u00e9"}},
      {"/name", {}},
      {"[]", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(action_field_names(doc, parse(c.value)), c.names) << c.value;
}

}  // namespace
}  // namespace vexa::forms
