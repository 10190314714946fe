/*
 * These tests take form fields and single widgets out of small PDF documents built in memory, then
 * read the stored objects back. Each document comes from a list of object numbers and PDF source
 * text, so an expectation can name the exact object that must change or stay. Most tests go
 * through delete_field or delete_widget, which find the field by its full dotted name; a few call
 * delete_field_by_ref, remove_field_objects or unlink_field with an object reference or a
 * hand-built Field. The checks look at the places that refer to a field: /Fields, the parent's
 * /Kids, the page's /Annots and the calculation order /CO.
 */
#include "forms/author/delete.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/fields/read.hpp"
#include "forms/tests/fill_fixture.hpp"
#include "forms/tests/form_fixture.hpp"

namespace vexa::forms::author {
namespace {

using testing::form_document;
using testing::key_at;
using testing::Obj;
using vexa::testing::objects::written;

// The form is read again on each call, so the names show the document as it stands after the
// deletion, not a list kept from before. Names are the full dotted ones, such as A.c for a field c
// under a parent A.
std::vector<std::string> field_names(const cos::Document& doc) {
  std::vector<std::string> names;
  for (const Field& field : read_form(doc).fields) names.push_back(field.name);
  return names;
}

// Gives a marker text when there is no form dictionary, so a comparison fails with a readable
// value instead of dereferencing an empty optional.
std::string form_key(const cos::Document& doc, std::string_view key) {
  const std::optional<cos::Dictionary> form = acroform(doc);
  return form ? written(form->get(key)) : "<no form>";
}

// A button widget of a radio group under object `parent`, on state `state`.
std::string radio_button(std::uint32_t parent, std::string_view state, std::string_view rect) {
  // The appearance dictionary holds two states, the button's own and Off, and /AS starts at Off.
  // The state name under /N is what ties a button to the group's value. Both states point at
  // object 90, so a document using these buttons has to supply that object.
  return fmt::format(
      "<< /Type /Annot /Subtype /Widget /Parent {} 0 R /P 3 0 R /Rect {} /AS /Off "
      "/AP << /N << /{} 90 0 R /Off 90 0 R >> >> >>",
      parent, rect, state);
}

TEST(DeleteField, EmptiedParentsGoWithTheField) {
  struct Case {
    std::string_view name;
    std::string_view field;
    std::vector<Obj> objects;
    // Written as PDF source, then parsed and written again before the comparison, so spacing in
    // the table does not matter.
    std::string_view fields;  // /Fields afterwards
    std::vector<std::string> left;
  };
  // Object 10 is the top node in each case and 11 is the field to delete. As an only child, 11
  // leaves 10 empty and 10 drops out of /Fields. With sibling 13 in /Kids, 10 stays listed. In the
  // third case the emptied node 14 goes first, which in turn empties 10.
  const Case cases[] = {
      {"only child", "A.b",
       {{10, "<< /T (A) /Kids [11 0 R] >>"},
        {11, testing::widget("/Parent 10 0 R /T (b) /FT /Tx")},
        {12, testing::widget("/T (z) /FT /Tx")}},
       "[12 0 R]",
       {"z"}},
      {"sibling stays", "A.b",
       {{10, "<< /T (A) /Kids [11 0 R 13 0 R] >>"},
        {11, testing::widget("/Parent 10 0 R /T (b) /FT /Tx")},
        {12, testing::widget("/T (z) /FT /Tx")},
        {13, testing::widget("/Parent 10 0 R /T (c) /FT /Tx")}},
       "[10 0 R 12 0 R]",
       {"A.c", "z"}},
      {"grandparent emptied too", "A.B.b",
       {{10, "<< /T (A) /Kids [14 0 R] >>"},
        {14, "<< /T (B) /Parent 10 0 R /Kids [11 0 R] >>"},
        {11, testing::widget("/Parent 14 0 R /T (b) /FT /Tx")},
        {12, testing::widget("/T (z) /FT /Tx")}},
       "[12 0 R]",
       {"z"}},
  };
  for (const Case& c : cases) {
    cos::Document doc = form_document("/AcroForm 20 0 R", {"11 0 R 12 0 R 13 0 R"}, c.objects);
    // The catalog refers to the form dictionary as object 20, which is put in here, after the
    // document is built and before anything reads the form.
    doc.set_object(20, 0, vexa::testing::objects::parse("<< /Fields [10 0 R 12 0 R] >>"));
    ASSERT_TRUE(delete_field(doc, c.field).has_value()) << c.name;
    EXPECT_EQ(form_key(doc, "Fields"), written(vexa::testing::objects::parse(c.fields))) << c.name;
    EXPECT_EQ(field_names(doc), c.left) << c.name;
    // Only the reference to 11 leaves the page. 13 0 R stays in the array even in the cases whose
    // object list has no 13, so the deletion does not tidy up unrelated entries.
    EXPECT_EQ(key_at(doc, 3, "Annots"), "[12 0 R 13 0 R]") << c.name;
  }
}

TEST(DeleteField, AncestorRemovalStopsAtLimitsAndAtNodesWithoutKidsArrays) {
  // A chain of 66 nodes above the field (object 10 at the top, 75 right
  // above the field 80): 64 of them go, the next keeps an empty /Kids.
  std::vector<Obj> objects;
  for (std::uint32_t n = 10; n <= 75; ++n) {
    const std::string parent = n == 10 ? "" : fmt::format("/Parent {} 0 R", n - 1);
    // The last node, 75, points at the field 80 instead of at a next node, which closes the chain.
    const std::uint32_t kid = n == 75 ? 80 : n + 1;
    objects.push_back({n, fmt::format("<< /T (n{}) {} /Kids [{} 0 R] >>", n, parent, kid)});
  }
  objects.push_back({80, testing::widget("/Parent 75 0 R /T (f) /FT /Tx")});
  cos::Document doc = form_document("/AcroForm << /Fields [10 0 R] >>", {"80 0 R"}, objects);
  // A hand-built Field goes straight to remove_field_objects, so this test does not depend on
  // read_form following a chain this deep.
  const Field field{.name = "deep", .object = {80, 0}, .widgets = {Widget{.object = {80, 0}}}};
  ASSERT_TRUE(remove_field_objects(doc, field).has_value());
  EXPECT_EQ(key_at(doc, 3, "Annots"), "[]");
  // Nodes taken out of the tree can still be read by number; what shows their removal is the
  // emptied /Kids of the node above. Counting up from 75 as the first, 12 is number 75 - 12 + 1 =
  // 64.
  EXPECT_EQ(key_at(doc, 75, "Kids"), "[]");
  EXPECT_EQ(key_at(doc, 12, "Kids"), "[]");  // 12 is the 64th node: it goes
  EXPECT_EQ(key_at(doc, 11, "Kids"), "[]");  // and leaves 11 empty, in its place
  // Since 11 was not removed, 10 still lists it and /Fields still lists 10.
  EXPECT_EQ(key_at(doc, 10, "Kids"), "[11 0 R]");
  EXPECT_EQ(form_key(doc, "Fields"), "[10 0 R]");

  // A parent without /Kids, or with /Kids that is no array, is no empty
  // node; the field it does not list is taken from the top of the tree.
  for (std::string_view kids : {"", "/Kids 5", "/Kids 30 0 R"}) {
    cos::Document other = form_document(
        "/AcroForm << /Fields [10 0 R 11 0 R] >>", {"11 0 R"},
        {{10, fmt::format("<< /T (A) {} >>", kids)}, {11, testing::widget("/Parent 10 0 R /T (b) /FT /Tx")},
         {30, "<< /Not (an array) >>"}});
    // This Field has no widgets, so only the tree is under test. Object 11 is listed in /Fields
    // itself although its /Parent is 10, and it is that top-level entry that goes.
    ASSERT_TRUE(remove_field_objects(other, Field{.name = "A.b", .object = {11, 0}}).has_value()) << kids;
    EXPECT_EQ(form_key(other, "Fields"), "[10 0 R]") << kids;
    // substr(6) drops the leading "/Kids ", so "/Kids 30 0 R" is compared as "30 0 R": the odd
    // value must come through unchanged, and as a reference.
    EXPECT_EQ(key_at(other, 10, "Kids"), kids.empty() ? "<none>" : kids.substr(6)) << kids;
  }
}

TEST(DeleteField, CalculationOrderLosesTheFieldWhereverItIsKept) {
  struct Case {
    std::string_view name;
    std::string_view catalog;
    std::uint32_t holder;  // the object whose /CO (or content) changes
    // An empty key means the holder is itself the array and is compared whole.
    std::string_view key;
    std::string_view after;
  };
  // The three forms differ in where /CO lives: in its own object 21, inside form object 22, or
  // inside the catalog, object 1. The last one lists field 11 twice, [11 12 11], and must end as
  // [12], so every occurrence has to go and not just the first.
  const Case cases[] = {
      {"indirect /CO array", "/AcroForm 20 0 R", 21, "", "[12 0 R]"},
      {"direct /CO in a form dictionary object", "/AcroForm 22 0 R", 22, "CO", "[12 0 R]"},
      {"form dictionary in the catalog", "/AcroForm << /Fields [11 0 R 12 0 R] /CO [11 0 R 12 0 R 11 0 R] >>", 1,
       "AcroForm", "<< /Fields [12 0 R] /CO [12 0 R] >>"},
  };
  for (const Case& c : cases) {
    // All the holder objects are present in each document; the catalog entry alone decides which
    // form dictionary is in use.
    cos::Document doc = form_document(
        c.catalog, {"11 0 R 12 0 R"},
        {{11, testing::widget("/T (a) /FT /Tx /AA << /C << /S /JavaScript /JS (1) >> >>")},
         {12, testing::widget("/T (b) /FT /Tx /AA << /C << /S /JavaScript /JS (2) >> >>")},
         {20, "<< /Fields [11 0 R 12 0 R] /CO 21 0 R >>"},
         {21, "[11 0 R 12 0 R]"},
         {22, "<< /Fields [11 0 R 12 0 R] /CO [11 0 R 12 0 R] >>"}});
    ASSERT_TRUE(delete_field(doc, "a").has_value()) << c.name;
    const std::string now = c.key.empty() ? written(*doc.get_object(c.holder, 0)) : key_at(doc, c.holder, c.key);
    EXPECT_EQ(now, written(vexa::testing::objects::parse(c.after))) << c.name;
    EXPECT_EQ(field_names(doc), std::vector<std::string>{"b"}) << c.name;
  }
}

// One field has widgets on two pages. Page 4 keeps [12 0 R] inside its own dictionary, while page
// 3 refers to object 14, an array shared with the text annotation 15. The deletion must edit
// whichever object really holds the array, and must leave 15 in it.
TEST(DeleteField, PageAnnotationsChangeWhereTheyAreKept) {
  cos::Document doc = form_document(
      "/AcroForm << /Fields [11 0 R] >>", {"", "11 0 R"},
      {{11, "<< /T (a) /FT /Tx /Kids [12 0 R 13 0 R] >>"},
       {12, testing::widget("/Parent 11 0 R")},
       {13, "<< /Type /Annot /Subtype /Widget /Parent 11 0 R /P 3 0 R /Rect [0 0 10 10] >>"},
       {14, "[13 0 R 15 0 R]"},
       {15, "<< /Type /Annot /Subtype /Text /Rect [0 0 5 5] >>"}});
  // Page 3 lists the first widget directly; page 4 holds an indirect array.
  doc.set_object(4, 0,
                 vexa::testing::objects::parse("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [12 0 R] >>"));
  // Both pages are replaced after form_document has built them, so the annotation lists passed to
  // it above no longer count.
  doc.set_object(3, 0,
                 vexa::testing::objects::parse("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots 14 0 R >>"));
  // Taken after the pages are replaced and before the deletion, since it is the state the page
  // must still have afterwards.
  const cos::ObjectPtr page_before = doc.get_object(3, 0);
  ASSERT_TRUE(delete_field(doc, "a").has_value());
  EXPECT_EQ(doc.get_object(3, 0), page_before);  // only the array object changed
  EXPECT_EQ(written(*doc.get_object(14, 0)), "[15 0 R]");
  EXPECT_EQ(key_at(doc, 4, "Annots"), "[]");  // emptied, kept
  EXPECT_EQ(form_key(doc, "Fields"), "[]");
}

// The refused calls run first on the same document, and the deletion after them shows that the
// field is still there to be removed. A name in quotes is escaped in the message, while the "has
// no widget" message prints it as it is. Widget positions count from 0 in the call but from 1 in
// the text, so position 1 is reported as widget 2.
TEST(DeleteField, RefusalsAndTheTopLevel) {
  cos::Document doc = form_document("/AcroForm << /Fields [11 0 R] >>", {"11 0 R"},
                                    {{11, testing::widget("/T (a\"b) /FT /Tx")}});
  EXPECT_EQ(delete_field(doc, "nobody").error().fmt(), "there is no field named \"nobody\"");
  EXPECT_EQ(delete_widget(doc, "x\"y", 0).error().fmt(), "there is no field named \"x\\\"y\"");
  EXPECT_EQ(delete_field_by_ref(doc, {99, 0}).error().fmt(),
            "there is no field named ObjRef { num: 99, generation: 0 }");
  EXPECT_EQ(delete_widget(doc, "a\"b", 1).error().fmt(), "a\"b has no widget 2");
  ASSERT_TRUE(delete_field_by_ref(doc, {11, 0}).has_value());
  EXPECT_EQ(key_at(doc, 1, "AcroForm"), written(vexa::testing::objects::parse("<< /Fields [] >>")));  // the direct form dictionary in the catalog
  EXPECT_EQ(key_at(doc, 3, "Annots"), "[]");

  // The trailer is empty, so there is no catalog and no form to unlink from; the call must return
  // an error even though object 11 exists.
  cos::Document rootless = vexa::testing::objects::document({{11, "<< /T (a) >>"}}, "<< >>");
  EXPECT_EQ(unlink_field(rootless, {11, 0}).error(), FormError::no_fields());
}

// A radio group of three buttons (11, 12, 13 with states A, B, A) under 10.
cos::Document radio_group(std::string_view group_entries) {
  return form_document(
      "/AcroForm << /Fields [10 0 R] >>", {"11 0 R 12 0 R 13 0 R"},
      {{10, fmt::format("<< /T (g) /FT /Btn /Ff 32768 /Kids [11 0 R 12 0 R 13 0 R] {} >>", group_entries)},
       {11, radio_button(10, "A", "[0 0 10 10]")},
       {12, radio_button(10, "B", "[20 0 30 10]")},
       {13, radio_button(10, "A", "[40 0 50 10]")},
       {90, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 0 >>"}});
}

TEST(DeleteWidget, RadioButtonsTakeTheirOptionsAndStatesAlong) {
  struct Case {
    std::string_view name;
    std::string_view entries;
    std::uint64_t position;
    std::string_view after;  // the group's dictionary apart from /T, /FT, /Ff
  };
  // With three buttons, an /Opt of three entries matches them one to one, so deleting position 1
  // drops (y); an /Opt of two does not match and stays whole. /V and /DV turn to /Off only when no
  // remaining button has the state: B is gone with button 12, but after button 11 goes, button 13
  // still carries A.
  const Case cases[] = {
      {"per-button options", "/Opt [(x) (y) (z)]", 1, "/Kids [11 0 R 13 0 R] /Opt [(x) (z)]"},
      {"options not per button", "/Opt [(x) (y)]", 1, "/Kids [11 0 R 13 0 R] /Opt [(x) (y)]"},
      {"selected button", "/V /B /DV /B", 1, "/Kids [11 0 R 13 0 R] /V /Off /DV /Off"},
      {"another button has the state", "/V /A /DV /A", 0, "/Kids [12 0 R 13 0 R] /V /A /DV /A"},
      {"unselected button", "/V /A", 1, "/Kids [11 0 R 13 0 R] /V /A"},
  };
  for (const Case& c : cases) {
    cos::Document doc = radio_group(c.entries);
    ASSERT_TRUE(delete_widget(doc, "g", c.position).has_value()) << c.name;
    EXPECT_EQ(written(*doc.get_object(10, 0)),
              written(vexa::testing::objects::parse(fmt::format("<< /T (g) /FT /Btn /Ff 32768 {} >>", c.after))))
        << c.name;
  }

  // A group whose value is inherited keeps it.
  cos::Document doc = form_document(
      "/AcroForm << /Fields [9 0 R] >>", {"11 0 R 12 0 R"},
      {{9, "<< /T (top) /Kids [10 0 R] /V /B >>"},
       {10, "<< /T (g) /Parent 9 0 R /FT /Btn /Ff 32768 /Kids [11 0 R 12 0 R] >>"},
       {11, radio_button(10, "A", "[0 0 10 10]")},
       {12, radio_button(10, "B", "[20 0 30 10]")},
       {90, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 0 >>"}});
  // Checks first that the group really gets B from its parent, since otherwise the checks below
  // would prove nothing about inheritance.
  ASSERT_EQ(testing::values_of(doc, "top.g"), std::vector<std::string>{"B"});
  ASSERT_TRUE(delete_widget(doc, "top.g", 1).has_value());
  // Button 12 was the only one with state B, yet no /V is written into the group and the parent's
  // value is left alone.
  EXPECT_EQ(key_at(doc, 10, "V"), "<none>");
  EXPECT_EQ(key_at(doc, 9, "V"), "/B");
}

TEST(DeleteWidget, OneCopyOfATextFieldChangesOnlyTheFieldAndItsPage) {
  cos::Document doc = form_document(
      "/AcroForm << /Fields [10 0 R] >>", {"11 0 R", "12 0 R"},
      {{10, "<< /T (t) /FT /Tx /V (v) /Kids [11 0 R 12 0 R] >>"},
       {11, testing::widget("/Parent 10 0 R")},
       {12, "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /P 4 0 R /Rect [0 0 50 20] >>"}});
  const cos::Snapshot before = doc.snapshot();
  ASSERT_TRUE(delete_widget(doc, "t", 1).has_value());
  // Position 1 is widget 12 on page 4. Only that page and field 10 may differ: the deleted widget
  // object, the other copy and the form dictionary are not rewritten.
  EXPECT_EQ(doc.changed_since(before), (std::vector<std::uint32_t>{4, 10}));
  EXPECT_EQ(key_at(doc, 10, "Kids"), "[11 0 R]");
  EXPECT_EQ(key_at(doc, 4, "Annots"), "[]");
  EXPECT_EQ(key_at(doc, 10, "V"), "(v)");
}

// Field 10 has a single separate widget, 11, so removing it would leave a field with nothing to
// show and the field goes too. Object 20 is field and widget in one, so deleting its widget is
// deleting the field. Both run on one document, the second on what the first left.
TEST(DeleteWidget, TheLastWidgetOrAMergedOneTakesTheField) {
  cos::Document doc = form_document(
      "/AcroForm << /Fields [10 0 R 20 0 R] >>", {"11 0 R 20 0 R"},
      {{10, "<< /T (one) /FT /Tx /Kids [11 0 R] >>"},
       {11, testing::widget("/Parent 10 0 R")},
       {20, testing::widget("/T (merged) /FT /Tx")}});
  ASSERT_TRUE(delete_widget(doc, "one", 0).has_value());
  EXPECT_EQ(form_key(doc, "Fields"), "[20 0 R]");
  ASSERT_TRUE(delete_widget(doc, "merged", 0).has_value());
  EXPECT_EQ(form_key(doc, "Fields"), "[]");
  EXPECT_EQ(key_at(doc, 3, "Annots"), "[]");
  EXPECT_TRUE(read_form(doc).fields.empty());
}

}  // namespace
}  // namespace vexa::forms::author
