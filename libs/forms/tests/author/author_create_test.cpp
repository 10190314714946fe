/*
 * Adds fields to small in-memory PDF forms and compares the resulting objects with expected
 * dictionaries, then checks that a batch of adds gives the same outcome as single calls. Most
 * tests build a document, add a field, read the form again and find the new objects through what
 * was read, so object numbers need not be known in advance. Where a refusal must change nothing, a
 * snapshot taken before the call is compared afterwards. Dictionaries are compared in written
 * form.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "forms/author/create.hpp"
#include "forms/fields/read.hpp"
#include "forms/tests/fill_fixture.hpp"
#include "forms/tests/form_fixture.hpp"

namespace vexa::forms::author {
namespace {

using testing::dict_at;
using testing::form_document;
using testing::key_at;
using vexa::testing::objects::parse;
using vexa::testing::objects::written;

// Has to agree with the /Rect in kBase, since the same rectangle is passed in as numbers and
// expected back as text.
constexpr std::array<double, 4> kRect{100, 680, 200, 700};
// The entries shared by new widgets on the first page. Some tests search this text for its /MK or
// /P entry and replace it, so the spelling and spacing of those entries matter.
constexpr std::string_view kBase =
    "/Type /Annot /Subtype /Widget /Rect [100 680 200 700] /P 3 0 R /F 4 "
    "/MK << /BC [0.55 0.55 0.55] /BG [1 1 1] >> /BS << /W 1 /S /S >>";

// Two blank pages (3 0 R and 4 0 R) and a form of the fields given.
cos::Document two_pages(std::string_view fields = "", std::vector<testing::Obj> objects = {},
                        std::vector<std::string> annots = {"", ""}) {
  return form_document(fmt::format("/AcroForm << /Fields [{}] /DA (/Helv 0 Tf 0 g) >>", fields), annots,
                       std::move(objects));
}

// The result points into form.fields and is valid only while that form lives; it is null when no
// field has the name.
const Field* field_named(const Form& form, std::string_view name) {
  for (const Field& field : form.fields) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

// The object's dictionary as written, without its appearance.
std::string without_ap(const cos::Document& doc, ObjRef object) {
  // The expected texts do not predict the appearance, so it is taken out before the comparison;
  // the tests check separately that it exists.
  cos::Dictionary dict = dict_at(doc, object.num);
  dict.remove("AP");
  return written(dict);
}

// Sending the expected text through the parser and the writer makes its spacing irrelevant to the
// comparison.
std::string expected(std::string_view entries) { return written(parse(fmt::format("<< {} >>", entries))); }

// Gives the array in the writer's spacing, such as [12 0 R 15 0 R], because it is compared with
// written text.
std::string refs(const std::vector<ObjRef>& objects) {
  std::string out = "[";
  for (std::size_t i = 0; i < objects.size(); ++i)
    out += fmt::format("{}{} 0 R", i ? " " : "", objects[i].num);
  return out + "]";
}

TEST(AddField, EachKindGetsItsEntries) {
  struct Case {
    NewFieldKind kind;
    std::string entries;
  };
  // The parentheses of the calls are escaped inside the PDF strings; each doubled backslash here
  // is one backslash in the PDF.
  const std::string date_aa =
      "/AA << /F << /S /JavaScript /JS (AFDate_FormatEx\\(\"mm/dd/yyyy\"\\);) >> "
      "/K << /S /JavaScript /JS (AFDate_KeystrokeEx\\(\"mm/dd/yyyy\"\\);) >> >>";
  const std::string grey_mk = "/MK << /BC [0.55 0.55 0.55] /BG [1 1 1] >>";
  // For kinds whose /MK differs from the common one. The grey entry must occur in kBase letter for
  // letter: if it is not found, replace() throws for a position past the end.
  const auto base_with = [&](std::string_view mk) {
    std::string base(kBase);
    base.replace(base.find(grey_mk), grey_mk.size(), mk);
    return base;
  };
  // Choice fields are written with a font size of 12, the others that have a /DA with 0, which in
  // PDF means a size fitted to the field. The combo's 393216 is the 131072 it has in both cases
  // plus 262144 for its true argument. A list without its flag still writes /Ff 0.
  const Case cases[] = {
      {kind::Text{}, fmt::format("{} /FT /Tx /DA (/Helv 0 Tf 0 g) /T (f)", kBase)},
      {kind::Text{true}, fmt::format("{} /FT /Tx /DA (/Helv 0 Tf 0 g) /Ff 4096 /T (f)", kBase)},
      {kind::Date{}, fmt::format("{} /FT /Tx /DA (/Helv 0 Tf 0 g) {} /T (f)", kBase, date_aa)},
      {kind::CheckBox{}, fmt::format("{} /FT /Btn /V /Off /AS /Off /DA (/ZaDb 0 Tf 0 g) /T (f)", kBase)},
      {kind::Combo{{"a", "b"}, true},
       fmt::format("{} /FT /Ch /DA (/Helv 12 Tf 0 g) /Ff 393216 /Opt [(a) (b)] /T (f)", kBase)},
      {kind::Combo{{}, false},
       fmt::format("{} /FT /Ch /DA (/Helv 12 Tf 0 g) /Ff 131072 /Opt [] /T (f)", kBase)},
      {kind::List{{"x"}, false},
       fmt::format("{} /FT /Ch /DA (/Helv 12 Tf 0 g) /Ff 0 /Opt [(x)] /T (f)", kBase)},
      {kind::List{{}, true},
       fmt::format("{} /FT /Ch /DA (/Helv 12 Tf 0 g) /Ff 2097152 /Opt [] /T (f)", kBase)},
      {kind::Button{"Go"},
       fmt::format("{} /FT /Btn /Ff 65536 /DA (/Helv 0 Tf 0 g) /T (f)",
                   base_with("/MK << /BC [0.55 0.55 0.55] /BG [0.86 0.86 0.86] /CA (Go) >>"))},
      {kind::Image{}, fmt::format("{} /FT /Btn /Ff 65536 /DA (/Helv 0 Tf 0 g) "
                                  "/A << /S /JavaScript /JS (event.target.buttonImportIcon\\(\\);) >> /T (f)",
                                  base_with("/MK << /TP 1 >>"))},
      {kind::Signature{}, fmt::format("{} /FT /Sig /T (f)", kBase)},
  };
  // A new document for each case keeps the name f free and leaves exactly one field to find.
  for (const Case& c : cases) {
    cos::Document doc = two_pages();
    auto added = add_field(doc, 0, kRect, c.kind, "f");
    ASSERT_TRUE(added) << c.entries << ": " << added.error().fmt();
    EXPECT_EQ(*added, "f");
    const Form form = read_form(doc);
    ASSERT_EQ(form.fields.size(), 1u) << c.entries;
    const Field& field = form.fields[0];
    // The whole dictionary is compared, so an entry too many fails as well as a missing one.
    EXPECT_EQ(without_ap(doc, field.object), expected(c.entries)) << c.entries;
    EXPECT_NE(key_at(doc, field.object.num, "AP"), "<none>") << c.entries;
    EXPECT_TRUE(dict_at(doc, 1).get("AcroForm")->as_reference()) << "the form becomes an object of its own";
    EXPECT_EQ(key_at(doc, 3, "Annots"), fmt::format("[{} 0 R]", field.object.num)) << c.entries;
  }
}

TEST(AddField, ARadioButtonIsAWidgetUnderAGroupField) {
  cos::Document doc = two_pages();
  // No name is passed, so the group text Size names the new group, and the result is the group's
  // name rather than anything about the button.
  auto added = add_field(doc, 1, kRect, kind::Radio{"Small", std::string("Size")}, std::nullopt);
  ASSERT_TRUE(added) << added.error().fmt();
  EXPECT_EQ(*added, "Size");
  const Form form = read_form(doc);
  ASSERT_EQ(form.fields.size(), 1u);
  const Field& group = form.fields[0];
  EXPECT_EQ(group.kind, FieldKind::Radio);
  ASSERT_EQ(group.widgets.size(), 1u);
  const ObjRef button = group.widgets[0].object;
  // The entries are split over two objects: type, flags, value and name sit on the group, while
  // the button keeps its rectangle, page and look and points back through /Parent. /V and /AS both
  // start at Off, so the new button is not selected.
  EXPECT_EQ(without_ap(doc, group.object),
            expected(fmt::format("/FT /Btn /Ff 49152 /V /Off /DA (/ZaDb 0 Tf 0 g) /Kids [{} 0 R] /T (Size)",
                                 button.num)));
  // The button goes on the second page, whose object is 4 0 R; 8 is the length of the text
  // replaced.
  std::string base(kBase);
  base.replace(base.find("/P 3 0 R"), 8, "/P 4 0 R");
  EXPECT_EQ(without_ap(doc, button),
            expected(fmt::format("{} /AS /Off /Parent {} 0 R", base, group.object.num)));
  EXPECT_EQ(group.widgets[0].on_state, "Small");
  // The page lists the button and not the group, which has no rectangle to show.
  EXPECT_EQ(key_at(doc, 4, "Annots"), fmt::format("[{} 0 R]", button.num));
}

TEST(AddField, RadioButtonsJoinTheGroupTheyName) {
  cos::Document doc = two_pages();
  ASSERT_TRUE(add_field(doc, 0, kRect, kind::Radio{"S", std::string("Size")}, std::nullopt));
  const Form before = read_form(doc);
  const ObjRef group = before.fields.at(0).object;
  // Kept from before the second add; once /Kids and /AP are removed from both states, the rest has
  // to be identical.
  cos::Dictionary group_before = dict_at(doc, group.num);

  // Joining: the result is the group's name, and of the group only /Kids
  // changes; the export value may repeat another button's.
  auto joined = add_field(doc, 1, {300, 300, 320, 320}, kind::Radio{"S", std::string("Size")}, "H");
  ASSERT_TRUE(joined) << joined.error().fmt();
  // The name H passed with this button is not used, since the group Size exists to join.
  EXPECT_EQ(*joined, "Size");
  const Form after = read_form(doc);
  ASSERT_EQ(after.fields.size(), 1u);
  ASSERT_EQ(after.fields[0].widgets.size(), 2u);
  cos::Dictionary group_after = dict_at(doc, group.num);
  EXPECT_EQ(key_at(doc, group.num, "Kids"),
            refs({after.fields[0].widgets[0].object, after.fields[0].widgets[1].object}));
  group_before.remove("Kids");
  group_after.remove("Kids");
  group_before.remove("AP");
  group_after.remove("AP");
  EXPECT_EQ(written(group_after), written(group_before));

  // Without an existing radio field of that name the given name names a
  // new group; the group text is matched as it is, untrimmed.
  auto other = add_field(doc, 0, {10, 10, 30, 30}, kind::Radio{"A", std::string("G")}, "H");
  ASSERT_TRUE(other) << other.error().fmt();
  EXPECT_EQ(*other, "H");
  auto spaced = add_field(doc, 0, {40, 10, 60, 30}, kind::Radio{"A", std::string(" Size ")}, std::nullopt);
  // With its spaces the text matches no group, so it is taken as the name of a new one. That name
  // is trimmed to Size and then collides with the existing field.
  ASSERT_FALSE(spaced);
  EXPECT_EQ(spaced.error().fmt(), "a field named \"Size\" already exists");
  // Only the group's own name is checked when joining it.
  auto bad_name = add_field(doc, 0, {40, 10, 60, 30}, kind::Radio{"A", std::string("Size")}, "a..b");
  // A malformed name is refused even though the group exists: a..b has an empty part in the
  // middle, while the well-formed H above was merely left unused.
  ASSERT_FALSE(bad_name);
  EXPECT_EQ(bad_name.error().fmt(), "field names can't be empty, or have an empty part between periods");
}

TEST(AddField, JoiningAGroupThatIsItsOwnButtonGivesThatButtonAWidgetObject) {
  // Object 10 is field and widget in one, listed both in /Fields and on page 4 0 R. A second
  // button needs a sibling under /Kids, so the first one's widget entries have to move to an
  // object of their own.
  cos::Document doc =
      two_pages("10 0 R",
                {{10,
                  "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 49152 /T (G) /Rect [10 10 30 30] /P 4 0 R "
                  "/AS /Off /AP << /N << /A 11 0 R /Off 11 0 R >> >> /StructParent 2 >>"},
                 {11, "<< /BBox [0 0 20 20] /Length 0 >> stream\nendstream"}},
                {"", "10 0 R"});
  auto joined = add_field(doc, 0, kRect, kind::Radio{"B", std::string("G")}, std::nullopt);
  ASSERT_TRUE(joined) << joined.error().fmt();
  EXPECT_EQ(*joined, "G");
  const Form form = read_form(doc);
  ASSERT_EQ(form.fields.size(), 1u);
  const Field& group = form.fields[0];
  ASSERT_EQ(group.widgets.size(), 2u);
  const ObjRef first = group.widgets[0].object;
  const ObjRef added = group.widgets[1].object;
  // The widget is what gets a new number; 10 stays the group, so the reference in /Fields still
  // holds. The page has to list the new number instead of 10.
  EXPECT_NE(first.num, 10u);
  EXPECT_EQ(key_at(doc, 10, "Kids"), refs({first, added}));
  EXPECT_EQ(key_at(doc, 10, "Rect"), "<none>");
  // /StructParent belongs to the annotation and moves with it, as the rectangle does.
  EXPECT_EQ(key_at(doc, first.num, "StructParent"), "2");
  EXPECT_EQ(key_at(doc, 4, "Annots"), refs({first}));
  EXPECT_EQ(key_at(doc, 3, "Annots"), refs({added}));
  EXPECT_EQ(group.widgets[0].on_state, "A");
  EXPECT_EQ(group.widgets[1].on_state, "B");
}

// A button added without an export value takes the first ChoiceN that no
// button of its group has, so that it never turns on with another one.
TEST(AddField, ARadioButtonWithoutAnExportValueTakesTheFirstChoiceItsGroupLacks) {
  cos::Document doc =
      two_pages("10 0 R",
                {{10,
                  "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 49152 /T (G) /Rect [10 10 30 30] /P 4 0 R "
                  "/AS /Off /AP << /N << /Choice1 11 0 R /Off 11 0 R >> >> >>"},
                 {11, "<< /BBox [0 0 20 20] /Length 0 >> stream\nendstream"}},
                {"", "10 0 R"});
  // Choice1 is on the existing button, so the first add takes Choice2. Choice4 is given outright,
  // the next add fills the gap with Choice3, and the last one passes over 4 to Choice5.
  const std::optional<std::string> exports[] = {std::nullopt, "Choice4", std::nullopt, std::nullopt};
  for (const std::optional<std::string>& export_value : exports) {
    auto joined = add_field(doc, 0, kRect, kind::Radio{export_value, std::string("G")}, std::nullopt);
    ASSERT_TRUE(joined) << joined.error().fmt();
  }
  // A new group starts at Choice1.
  ASSERT_TRUE(add_field(doc, 1, kRect, kind::Radio{std::nullopt, std::string("New")}, std::nullopt));
  const Form form = read_form(doc);
  std::vector<std::pair<std::string, std::string>> states;
  for (const Field& field : form.fields)
    for (const Widget& widget : field.widgets) states.emplace_back(field.name, widget.on_state.value_or("none"));
  const std::vector<std::pair<std::string, std::string>> expected_states = {
      {"G", "Choice1"}, {"G", "Choice2"}, {"G", "Choice4"}, {"G", "Choice3"}, {"G", "Choice5"}, {"New", "Choice1"}};
  EXPECT_EQ(states, expected_states);
}

TEST(AddField, ARadioButtonNeedsAnExportValueOtherThanOff) {
  struct Case {
    std::string export_value;
    bool accepted;
  };
  // Off is the PDF name for the unselected state, so a button that exported it would have no
  // distinct selected state. Blank text is refused as well, but the comparison with Off is exact:
  // a leading space or a small letter makes another, accepted value.
  const Case cases[] = {{"Off", false}, {"   ", false}, {"", false}, {" Off", true}, {"off", true}};
  for (const Case& c : cases) {
    cos::Document doc = two_pages();
    auto added = add_field(doc, 0, kRect, kind::Radio{c.export_value, std::nullopt}, std::nullopt);
    EXPECT_EQ(added.has_value(), c.accepted) << '"' << c.export_value << '"';
    if (!c.accepted) {
      EXPECT_EQ(added.error().fmt(), "a radio button needs an export value other than Off");
      EXPECT_TRUE(read_form(doc).fields.empty());
    }
  }
}

TEST(AddField, TheRectangleIsNormalisedAndAtLeastFourPointsEachWay) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::array<double, 4> rect;
    std::string written_rect;  // empty: refused as too small
  };
  // Corners may come in any order and are sorted before they are measured. 14 - 10 is exactly 4
  // and passes, while 13.9 - 10 fails in width or in height alone. Infinite and NaN coordinates
  // get the same refusal as a small rectangle.
  const Case cases[] = {
      {{200, 700, 100, 680}, "[100 680 200 700]"},
      {{100, 700, 200, 680}, "[100 680 200 700]"},
      {{10, 10, 14, 14}, "[10 10 14 14]"},
      {{10, 10, 13.9, 60}, ""},
      {{10, 10, 60, 13.9}, ""},
      {{10, 10, 10, 10}, ""},
      {{10, 10, inf, 60}, ""},
      {{10, std::nan(""), 60, 60}, ""},
  };
  for (const Case& c : cases) {
    cos::Document doc = two_pages();
    const cos::Snapshot before = doc.snapshot();
    auto added = add_field(doc, 0, c.rect, kind::Text{}, "t");
    const std::string label = fmt::format("{}", fmt::join(c.rect, " "));
    if (c.written_rect.empty()) {
      ASSERT_FALSE(added) << label;
      EXPECT_EQ(added.error().fmt(), "the field is too small") << label;
      EXPECT_TRUE(doc.matches_snapshot(before)) << "nothing changes: " << label;
      continue;
    }
    ASSERT_TRUE(added) << label << ": " << added.error().fmt();
    EXPECT_EQ(key_at(doc, read_form(doc).fields.at(0).object.num, "Rect"), c.written_rect) << label;
  }
}

TEST(AddField, DefaultNamesSkipTakenNamesAndTheirParents) {
  // Object 11 is only a parent: its field is called Text2.a, yet Text2 is still taken. Object 13
  // is a parent without children and matters only in the case whose /Fields lists it.
  const std::vector<testing::Obj> fields = {
      {10, "<< /FT /Tx /T (Text1) /Rect [0 0 50 20] >>"},
      {11, "<< /T (Text2) /Kids [12 0 R] >>"},
      {12, "<< /FT /Tx /T (a) /Parent 11 0 R /Rect [0 0 50 20] >>"},
      {13, "<< /T (Text3) /Kids [] >>"},
  };
  struct Case {
    std::string fields;
    NewFieldKind kind;
    std::optional<std::string_view> name;
    std::string result;
  };
  // Numbering takes the first free number from 1. Text1 and the parent Text2 lead to Text3, and
  // the childless Text3 pushes that on to Text4. A name of nothing but spaces counts as not given,
  // for a radio group too, and other names are trimmed.
  const Case cases[] = {
      {"10 0 R 11 0 R", kind::Text{}, std::nullopt, "Text3"},
      {"10 0 R 11 0 R 13 0 R", kind::Text{}, std::nullopt, "Text4"},
      {"10 0 R 11 0 R", kind::Text{}, "   ", "Text3"},
      {"10 0 R 11 0 R", kind::Text{}, "  Total  ", "Total"},
      {"", kind::Date{}, std::nullopt, "Date1"},
      {"", kind::CheckBox{}, std::nullopt, "Check Box1"},
      {"", kind::Radio{}, std::nullopt, "Group1"},
      {"", kind::Radio{"x", std::string("  ")}, std::nullopt, "Group1"},
      {"", kind::Combo{}, std::nullopt, "Dropdown1"},
      {"", kind::List{}, std::nullopt, "List Box1"},
      {"", kind::Button{}, std::nullopt, "Button1"},
      {"", kind::Image{}, std::nullopt, "Image1"},
      {"", kind::Signature{}, std::nullopt, "Signature1"},
      {"", kind::Text{}, "MASTER.first", "MASTER.first"},
  };
  for (const Case& c : cases) {
    cos::Document doc = two_pages(c.fields, fields);
    auto added = add_field(doc, 0, kRect, c.kind, c.name);
    ASSERT_TRUE(added) << c.result << ": " << added.error().fmt();
    EXPECT_EQ(*added, c.result);
    EXPECT_NE(field_named(read_form(doc), c.result), nullptr) << c.result;
  }
}

TEST(AddField, RefusalsChangeNothing) {
  const std::vector<testing::Obj> fields = {
      {10, "<< /FT /Tx /T (Total) /Rect [0 0 50 20] >>"},
      {11, "<< /T (a) /Kids [12 0 R] >>"},
      {12, "<< /FT /Tx /T (b) /Parent 11 0 R /Rect [0 0 50 20] >>"},
  };
  // One part and 32 more make 33, one above the limit.
  std::string many_parts = "p";
  for (int i = 0; i < 32; ++i) many_parts += ".p";
  struct Case {
    std::uint64_t page;
    std::string name;
    std::string message;
  };
  // Page indexes count from 0 but the message counts from 1, so index 2 is reported as page 3. A
  // name clashes in both directions: Total is a field and cannot become a parent, and a is a
  // parent and cannot become a field.
  const Case cases[] = {
      {2, "new", "page 3 does not exist"},
      {0, "Total", "a field named \"Total\" already exists"},
      {0, "Total.x", "\"Total.x\" can't be used beside the field \"Total\""},
      {0, "a", "\"a\" can't be used beside the field \"a.b\""},
      {0, "a.b", "a field named \"a.b\" already exists"},
      {0, "x..y", "field names can't be empty, or have an empty part between periods"},
      {0, many_parts, "field names can have at most 32 parts"},
  };
  for (const Case& c : cases) {
    cos::Document doc = two_pages("10 0 R 11 0 R", fields);
    const cos::Snapshot before = doc.snapshot();
    auto added = add_field(doc, c.page, kRect, kind::Text{}, c.name);
    ASSERT_FALSE(added) << c.name;
    EXPECT_EQ(added.error().fmt(), c.message);
    EXPECT_TRUE(doc.matches_snapshot(before)) << c.name;
  }
}

TEST(AddField, TheWidgetIsListedLastInThePagesAnnotations) {
  struct Case {
    std::string annots;       // the page's /Annots entry
    std::string page_after;   // the page's /Annots afterwards; "same" when unchanged
    std::string array_after;  // object 20 afterwards
  };
  // The place of the array decides what changes. An array inside the page grows there; one behind
  // a reference grows in its own object and the page stays as it was; without a usable array the
  // page gets a new one. In the expected texts {} stands for the new widget.
  const Case cases[] = {
      {"/Annots [21 0 R]", "[21 0 R {}]", "[]"},
      {"/Annots 20 0 R", "same", "[21 0 R {}]"},
      {"/Annots 22 0 R", "[{}]", "[21 0 R]"},  // a reference to no array is not followed
      {"", "[{}]", "[21 0 R]"},
  };
  for (const Case& c : cases) {
    // Object 20 starts empty in the inline case and with one entry in the others, so any write to
    // it shows in the last comparison.
    cos::Document doc = form_document("/AcroForm << /Fields [] >>", {""},
                                      {{20, c.annots == "/Annots [21 0 R]" ? "[]" : "[21 0 R]"},
                                       {21, "<< /Type /Annot /Subtype /Text /Rect [0 0 5 5] >>"},
                                       {22, "<< /Not /AnArray >>"}});
    // Replaces the page made by the fixture, so that its /Annots entry is exactly the one of the
    // case.
    doc.set_object(
        3, 0, parse(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] {} >>", c.annots)));
    const std::string page_before = written(*doc.get_object(3, 0));
    auto added = add_field(doc, 0, kRect, kind::Text{}, "t");
    ASSERT_TRUE(added) << c.annots << ": " << added.error().fmt();
    const std::string widget = fmt::format("{} 0 R", read_form(doc).fields.at(0).object.num);
    // The whole page is compared here, not just /Annots, since adding to a referenced array needs
    // no change to the page.
    if (c.page_after == "same") {
      EXPECT_EQ(written(*doc.get_object(3, 0)), page_before);
    } else {
      // The pattern comes from the table, so fmt cannot check it at compile time and has to be
      // told so with runtime().
      EXPECT_EQ(key_at(doc, 3, "Annots"), written(parse(fmt::format(fmt::runtime(c.page_after), widget))));
    }
    EXPECT_EQ(written(*doc.get_object(20, 0)),
              written(parse(fmt::format(fmt::runtime(c.array_after), widget))))
        << c.annots;
  }
}

// The adds of a batch see the fields the adds before them made, as
// add_field calls one after another do.
TEST(FieldBatch, AddsAsASequenceOfAddFieldCallsWould) {
  struct Add {
    std::uint64_t page;
    NewFieldKind kind;
    std::optional<std::string_view> name;
  };
  const std::vector<Add> adds = {
      {0, kind::Text{}, std::nullopt},                           // Text2 (Text1 exists)
      {1, kind::Text{}, std::nullopt},                           // Text3
      {0, kind::Text{}, "top"},                                  // a new top-level field
      {0, kind::Text{}, "block.one"},                            // a new parent
      {1, kind::Text{}, "block.two"},                            // under the parent the add above made
      {0, kind::Radio{"a", std::string("Pick")}, std::nullopt},  // a new group
      {1, kind::Radio{"b", std::string("Pick")}, std::nullopt},  // joins it
      {0, kind::CheckBox{}, std::nullopt},                       // Check Box1
      {0, kind::Text{}, "top"},                                  // refused: made above
      {0, kind::Text{}, "block"},                                // refused: a parent made above
      {1, kind::Text{}, std::nullopt},                           // Text4
  };
  // Each run gets a document built anew, so that neither sees the other's fields.
  const auto start = [] {
    return two_pages("10 0 R", {{10, "<< /FT /Tx /T (Text1) /Rect [0 0 50 20] /P 3 0 R >>"}}, {"10 0 R", ""});
  };
  cos::Document one_by_one = start();
  std::vector<std::string> expected_results;
  for (const Add& a : adds) {
    auto added = add_field(one_by_one, a.page, kRect, a.kind, a.name);
    // Refusals are recorded as text in the same list as names, so the comparison covers which adds
    // fail, why, and in what order.
    expected_results.push_back(added ? *added : "error: " + added.error().fmt());
  }
  cos::Document batched = start();
  std::vector<std::string> results;
  {
    // The inner scope ends the batch before the document is read, and finish() is called while the
    // batch still exists.
    FieldBatch batch(batched);
    for (const Add& a : adds) {
      auto added = batch.add(a.page, kRect, a.kind, a.name);
      results.push_back(added ? *added : "error: " + added.error().fmt());
    }
    ASSERT_TRUE(batch.finish());
  }
  EXPECT_EQ(results, expected_results);
  // The two refusals are also pinned by their text, because equal lists alone would not show that
  // these adds were refused.
  EXPECT_EQ(results.at(8), "error: a field named \"top\" already exists");
  EXPECT_EQ(results.at(9), "error: \"block\" can't be used beside the field \"block.one\"");

  // The same tree, pages and drawn widgets.
  const auto outline = [](const cos::Document& doc) {
    // Describes a document without object numbers, so the comparison does not depend on how each
    // way numbers its objects. An appearance counts only as present or not, and 99 marks a widget
    // with no page.
    std::vector<std::string> lines;
    for (const Field& field : read_form(doc).fields) {
      std::string line = fmt::format("{} kind {}:", field.name, static_cast<int>(field.kind));
      for (const Widget& w : field.widgets) {
        line +=
            fmt::format(" page {} AP {}", w.page.value_or(99), key_at(doc, w.object.num, "AP") != "<none>");
      }
      lines.push_back(std::move(line));
    }
    // The annotation counts of both pages would show a widget that was listed twice or left out.
    lines.push_back(fmt::format("annots {} {}",
                                vexa::testing::objects::numbers(dict_at(doc, 3), "Annots").size(),
                                vexa::testing::objects::numbers(dict_at(doc, 4), "Annots").size()));
    return lines;
  };
  EXPECT_EQ(outline(batched), outline(one_by_one));
  // Of the eleven adds two are refused and one joins an existing group, which leaves eight new
  // fields; with Text1 from the start that makes nine.
  EXPECT_EQ(read_form(batched).fields.size(), 9u);
}

}  // namespace
}  // namespace vexa::forms::author
