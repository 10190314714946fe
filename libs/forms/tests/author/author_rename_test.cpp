/*
 * Tests renaming of fields in the form's tree, where a full name such as A.B is made of the /T
 * entries from the root down. Each document comes from tree(), which fixes the object numbers;
 * rename() reads the form, picks the field by its old name and calls rename_field. The results are
 * checked twice: through the names that read_form finds afterwards, and through the raw entries of
 * the objects. Where a call must not write, a snapshot taken before it is compared with the
 * document after it.
 */
#include "forms/author/rename.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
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
using vexa::testing::objects::parse;
using vexa::testing::objects::written;

// A merged text field and widget dictionary on the first page.
std::string text_field(std::string_view entries) { return testing::widget(fmt::format("/FT /Tx {}", entries)); }

// A form whose /Fields lists `roots` and whose page lists `annots`; the
// form dictionary is object 9, with `form_entries` and the standard field
// fonts (objects 5, 6 and 7), so that a change adds no font objects.
cos::Document tree(std::string_view roots, std::string_view annots, std::vector<Obj> objects,
                   std::string_view form_entries = "") {
  // The form dictionary is added to the caller's own list, so test objects must stay clear of the
  // numbers 5, 6, 7 and 9.
  objects.push_back({9, fmt::format("<< /Fields [{}] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R "
                                    "/TiRo 6 0 R /Cour 7 0 R >> >> {} >>",
                                    roots, form_entries)});
  for (std::uint32_t n : {5u, 6u, 7u}) objects.push_back({n, std::string(testing::kHelvFont)});
  return form_document("/AcroForm 9 0 R", {std::string(annots)}, std::move(objects));
}

std::expected<RenameResult, FormError> rename(cos::Document& doc, std::string_view name, std::string_view to,
                                              std::size_t nth = 0) {
  const Form form = read_form(doc);
  // These pointers lead into form.fields, so the form has to stay alive until rename_field
  // returns. Several entries are possible because fields can share a name, and nth picks among
  // them in reading order.
  std::vector<const Field*> named;
  for (const Field& field : form.fields) {
    if (field.name == name) named.push_back(&field);
  }
  if (named.size() <= nth) {
    // This marks the test as failed but doesn't stop it, so an error still has to be returned to
    // the caller.
    ADD_FAILURE() << "no field " << name;
    return std::unexpected(FormError::no_such_field(std::string(name)));
  }
  // Only the name is set, so these tests exercise a rename with no other change to the field.
  FieldChanges changes;
  changes.name = std::string(to);
  return rename_field(doc, form.fields, *named[nth], name, changes);
}

std::vector<std::string> names(const cos::Document& doc) {
  std::vector<std::string> out;
  for (const Field& field : read_form(doc).fields) out.push_back(field.name);
  // Moving a field changes its place in the tree; sorting keeps the expected lists independent of
  // that order.
  std::ranges::sort(out);
  return out;
}

std::string fields_of(const cos::Document& doc) { return key_at(doc, 9, "Fields"); }

TEST(RenameNames, PartsAndClashes) {
  struct Case {
    std::string name;
    std::string error;  // empty: accepted
  };
  const std::string empty_part = "field names can't be empty, or have an empty part between periods";
  // Starts with one part and adds 31, which gives the 32 that are still accepted; the case with
  // one more ".a" has 33 and fails.
  std::string parts_32 = "a";
  for (int i = 1; i < 32; ++i) parts_32 += ".a";
  // A part made of blanks alone counts as empty, as in "A. .B", while blanks beside other
  // characters are accepted.
  const Case cases[] = {
      {"A.B", ""},         {" A. B ", ""},      {"A..B", empty_part},   {".B", empty_part},
      {"B.", empty_part},  {"A. .B", empty_part}, {"", empty_part},   {"\xE2\x80\x83", empty_part},
      {parts_32, ""},      {parts_32 + ".a", "field names can have at most 32 parts"},
  };
  for (const Case& c : cases) {
    auto parts = check_name(c.name);
    EXPECT_EQ(parts ? "" : parts.error().fmt(), c.error) << c.name;
  }
  // Blanks are kept in the parts here. Trimming the ends of a new name belongs to the rename, as
  // the tests below show.
  EXPECT_EQ(*check_name(" A. B "), (std::vector<std::string>{" A", " B "}));

  struct Clash {
    std::string_view name;
    std::string_view other;
    std::optional<std::string_view> message;
  };
  // Names clash when they are equal or when one is an ancestor of the other, since a field can't
  // also be the node above another field. The comparison goes by whole parts and by case: A.B and
  // A.BC start with the same characters but live side by side, as do A.B and a.b.
  const Clash clashes[] = {
      {"A.B", "A.B", "a field named \"A.B\" already exists"},
      {"A.B", "A.B.C", "\"A.B\" can't be used beside the field \"A.B.C\""},
      {"A.B.C", "A.B", "\"A.B.C\" can't be used beside the field \"A.B\""},
      {"A.B", "A.BC", std::nullopt},
      {"A.B", "a.b", std::nullopt},
      {"A", "AB.C", std::nullopt},
  };
  for (const Clash& c : clashes) {
    const std::optional<std::string> message = name_clash(c.name, c.other);
    EXPECT_EQ(message, c.message ? std::optional<std::string>(*c.message) : std::nullopt) << c.name << " " << c.other;
  }
}

TEST(RenameField, APlainNameChangesOnlyThePartialName) {
  // Three ways to write the same target: the last part alone, the full name with the parent
  // unchanged, and the full name with blanks around it. None of them moves the field, so rewriting
  // /T is enough.
  for (std::string_view to : {"C", "A.C", "  A.C "}) {
    cos::Document doc =
        tree("10 0 R", "11 0 R 12 0 R",
             {{10, "<< /T (A) /Kids [11 0 R 12 0 R] >>"},
              {11, text_field("/Parent 10 0 R /T (B)")},
              {12, text_field("/Parent 10 0 R /T (D)")}});
    auto renamed = rename(doc, "A.B", to);
    ASSERT_TRUE(renamed.has_value()) << to << ": " << renamed.error().fmt();
    EXPECT_EQ(renamed->name, "A.C") << to;
    EXPECT_FALSE(renamed->group.has_value()) << to;
    EXPECT_EQ(key_at(doc, 11, "T"), "(C)") << to;
    // The order of the kids stays too, as the field was not taken out and put back.
    EXPECT_EQ(key_at(doc, 10, "Kids"), "[11 0 R 12 0 R]") << to;
    EXPECT_EQ(names(doc), (std::vector<std::string>{"A.C", "A.D"})) << to;
  }
}

TEST(RenameField, ADottedNameMovesTheField) {
  struct Case {
    std::string_view name;
    std::string_view from;
    std::string_view to;
    std::vector<std::string> after;
    std::string_view fields;  // /Fields afterwards, new objects from 20 on
  };
  // Objects: A (10) holding B (11) and maybe D (12); E (13) at the top.
  const Case cases[] = {
      {"out of a parent with another child", "A.B", "X.C", {"A.D", "E", "X.C"}, "[10 0 R 13 0 R 20 0 R]"},
      {"under a new chain", "E", "X.Y.Z", {"A.B", "A.D", "X.Y.Z"}, "[10 0 R 20 0 R]"},
      {"under an existing node", "E", "A.F", {"A.B", "A.D", "A.F"}, "[10 0 R]"},
      {"under its own old name", "E", "E.Y", {"A.B", "A.D", "E.Y"}, "[10 0 R 20 0 R]"},
      {"deeper under its parent", "A.B", "A.X.B", {"A.D", "A.X.B", "E"}, "[10 0 R 13 0 R]"},
  };
  // In the first case B leaves A, and a new root X gets number 20 and goes to the end of /Fields.
  // In the second only X (20) is listed there, because Y (21) hangs below it. E renamed to E.Y is
  // no clash with itself: the field gives up its old name, and a new node E takes it over. A.X.B
  // leaves /Fields as it was, since the new node X goes under A.
  for (const Case& c : cases) {
    cos::Document doc = tree("10 0 R 13 0 R", "11 0 R 12 0 R 13 0 R",
                             {{10, "<< /T (A) /Kids [11 0 R 12 0 R] >>"},
                              {11, text_field("/Parent 10 0 R /T (B)")},
                              {12, text_field("/Parent 10 0 R /T (D)")},
                              {13, text_field("/T (E)")}});
    doc.set_object(19, 0, parse("null"));  // new objects start at 20
    auto renamed = rename(doc, c.from, c.to);
    ASSERT_TRUE(renamed.has_value()) << c.name << ": " << renamed.error().fmt();
    EXPECT_EQ(renamed->name, c.to) << c.name;
    EXPECT_EQ(names(doc), c.after) << c.name;
    // The expected text is parsed and written again, so that both sides have the same spacing.
    EXPECT_EQ(fields_of(doc), written(parse(c.fields))) << c.name;
  }

  // A new node holds its name, its kids and its parent, and nothing else.
  cos::Document doc = tree("13 0 R", "13 0 R", {{13, text_field("/T (E)")}});
  doc.set_object(19, 0, parse("null"));
  ASSERT_TRUE(rename(doc, "E", "X.Y.Z").has_value());
  // The chain is numbered from the top down: X is 20 and its kid Y is 21.
  EXPECT_EQ(written(*doc.get_object(20, 0)), written(parse("<< /T (X) /Kids [21 0 R] >>")));
  EXPECT_EQ(written(*doc.get_object(21, 0)), written(parse("<< /T (Y) /Kids [13 0 R] /Parent 20 0 R >>")));
  EXPECT_EQ(key_at(doc, 13, "Parent"), "21 0 R");
  // The moved field keeps its object number and gets just the last part as its /T; the parts
  // before it are the names of the new nodes.
  EXPECT_EQ(key_at(doc, 13, "T"), "(Z)");
  EXPECT_EQ(key_at(doc, 3, "Annots"), "[13 0 R]");  // the page is not touched
}

// A has B as its only child, so after the move nothing is left under A, and it has to go from the
// lists that refer to it.
TEST(RenameField, AMoveTakesAParentLeftWithoutChildrenAlong) {
  cos::Document doc = tree("10 0 R 13 0 R", "11 0 R 13 0 R",
                           {{10, "<< /T (A) /Kids [11 0 R] >>"},
                            {11, text_field("/Parent 10 0 R /T (B)")},
                            {13, text_field("/T (E)")}},
                           "/CO [10 0 R 11 0 R]");
  doc.set_object(19, 0, parse("null"));
  ASSERT_TRUE(rename(doc, "A.B", "X.C").has_value());
  EXPECT_EQ(fields_of(doc), "[13 0 R 20 0 R]");
  // The calculation order loses the emptied parent 10 but keeps 11, which is still the same field
  // under a new name.
  EXPECT_EQ(key_at(doc, 9, "CO"), "[11 0 R]");
  EXPECT_EQ(names(doc), (std::vector<std::string>{"E", "X.C"}));
}

TEST(RenameField, FieldsSharingANameMoveOneByOne) {
  // Two fields named A.B under A, each merged with its widget.
  cos::Document doc = tree("10 0 R", "11 0 R 12 0 R",
                           {{10, "<< /T (A) /Kids [11 0 R 12 0 R] >>"},
                            {11, text_field("/Parent 10 0 R /T (B) /V (first)")},
                            {12, text_field("/Parent 10 0 R /T (B) /V (second)")}});
  // The last argument is counted from 0, so this moves the second A.B, object 12. The /V texts
  // tell the two apart afterwards.
  ASSERT_TRUE(rename(doc, "A.B", "X.C", 1).has_value());
  const Form form = read_form(doc);
  ASSERT_EQ(form.fields.size(), 2u);
  for (const Field& field : form.fields) {
    ASSERT_EQ(field.widgets.size(), 1u) << field.name;
    EXPECT_EQ(field.values, std::vector<std::string>{field.name == "A.B" ? "first" : "second"}) << field.name;
  }
  // A still has a child, so it stays and merely loses the kid that moved.
  EXPECT_EQ(key_at(doc, 10, "Kids"), "[11 0 R]");
  EXPECT_EQ(key_at(doc, 12, "T"), "(C)");
  EXPECT_EQ(names(doc), (std::vector<std::string>{"A.B", "X.C"}));
}

TEST(RenameField, RefusalsChangeNoFieldObject) {
  struct Case {
    std::string_view from;
    std::string_view to;
    std::string_view error;
  };
  // One part and 32 more make 33, one above the limit.
  std::string parts_33 = "a";
  for (int i = 1; i < 33; ++i) parts_33 += ".a";
  // The two targets for A.B.C that end in nothing get the shorter message: both stay under the
  // same parent and leave its new last part empty. A node without kids, like E, still occupies its
  // name. V is refused as a parent because a field without a value placed under it would inherit
  // the value of V.
  const Case cases[] = {
      {"D", "A..B", "field names can't be empty, or have an empty part between periods"},
      {"D", ".B", "field names can't be empty, or have an empty part between periods"},
      {"D", "B.", "field names can't be empty, or have an empty part between periods"},
      {"D", parts_33, "field names can have at most 32 parts"},
      {"D", "A.B", "\"A.B\" can't be used beside the field \"A.B.C\""},
      {"D", "A.B.C", "a field named \"A.B.C\" already exists"},
      {"A.B.C", "", "field names can't be empty"},
      {"A.B.C", "A.B.", "field names can't be empty"},
      {"D", "E", "a field named \"E\" already exists"},  // an empty node named E
      {"D", "V.x", "\"V\" holds a value for the fields under it, so \"V.x\" can't be put there"},
  };
  for (const Case& c : cases) {
    cos::Document doc = tree("10 0 R 13 0 R 14 0 R 15 0 R", "12 0 R 13 0 R",
                             {{10, "<< /T (A) /Kids [11 0 R] >>"},
                              {11, "<< /T (B) /Parent 10 0 R /Kids [12 0 R] >>"},
                              {12, text_field("/Parent 11 0 R /T (C)")},
                              {13, text_field("/T (D)")},
                              {14, "<< /T (E) /Kids [] >>"},
                              {15, "<< /T (V) /V (x) /Kids [] >>"}});
    // A full copy of the document, so that each object can be compared in its written form after
    // the refused call.
    const cos::Document before = doc;
    auto renamed = rename(doc, c.from, c.to);
    ASSERT_FALSE(renamed.has_value()) << c.to;
    EXPECT_EQ(renamed.error().fmt(), c.error) << c.to;
    // Covers the nodes and fields of the tree; the form dictionary, object 9, is not part of this
    // comparison.
    for (std::uint32_t n : {10, 11, 12, 13, 14, 15}) {
      EXPECT_EQ(written(*doc.get_object(n, 0)), written(*before.get_object(n, 0))) << c.to << " " << n;
    }
  }
}

// The field's own script mentions D, so a rename that went ahead anyway would have something to
// rewrite.
TEST(RenameField, NothingChangesForTheSameName) {
  cos::Document doc = tree("13 0 R", "13 0 R",
                           {{13, text_field("/T (D) /AA << /C << /S /JavaScript /JS (getField\\('D'\\)) >> >>")}});
  const cos::Snapshot before = doc.snapshot();
  // The second spelling becomes D once the blanks and the tab at its ends are trimmed, so it
  // counts as the same name.
  for (std::string_view same : {"D", " D\t"}) {
    auto renamed = rename(doc, "D", same);
    ASSERT_TRUE(renamed.has_value());
    EXPECT_EQ(renamed->name, "D");
  }
  EXPECT_EQ(doc.changed_since(before), std::vector<std::uint32_t>{});
}

TEST(RenameField, AMovedFieldKeepsWhatItInherited) {
  // Inheritable entries are spread over two levels: A holds FT, Ff and DA, B holds Q. Leaving both
  // parents would lose them unless they are copied into the field. F and V are the targets, one
  // with flags of its own and one with a value.
  cos::Document doc = tree("10 0 R 20 0 R 21 0 R", "12 0 R 13 0 R",
                           {{10, "<< /T (A) /FT /Tx /Ff 4096 /DA (/Cour 9 Tf 0 g) /Kids [11 0 R] >>"},
                            {11, "<< /T (B) /Parent 10 0 R /Q 2 /Kids [12 0 R 13 0 R] >>"},
                            {12, testing::widget("/Parent 11 0 R /T (c) /Ff 1")},
                            {13, testing::widget("/Parent 11 0 R /T (d) /V (own)")},
                            {20, "<< /T (F) /Ff 2 /Kids [] >>"},
                            {21, "<< /T (V) /V (x) /Kids [] >>"}});
  ASSERT_TRUE(rename(doc, "A.B.c", "F.c").has_value());
  // The nearest holder of each key wins; what the field holds stays its own.
  EXPECT_EQ(key_at(doc, 12, "FT"), "/Tx");
  // The field's own 1 wins over the 4096 of its old ancestor A and over the 2 of its new parent F.
  EXPECT_EQ(key_at(doc, 12, "Ff"), "1");
  EXPECT_EQ(key_at(doc, 12, "Q"), "2");
  EXPECT_EQ(key_at(doc, 12, "DA"), "(/Cour 9 Tf 0 g)");
  EXPECT_EQ(key_at(doc, 12, "Parent"), "20 0 R");

  // A field put under a node that sets flags takes none from it.
  ASSERT_TRUE(rename(doc, "A.B.d", "F.d").has_value());
  // This field had no flags of its own, so the 4096 inherited from A is written into it; otherwise
  // it would now read the 2 from F.
  EXPECT_EQ(key_at(doc, 13, "Ff"), "4096");
  const Form form = read_form(doc);
  const auto d = std::ranges::find(form.fields, "F.d", &Field::name);
  ASSERT_NE(d, form.fields.end());
  // Reading the form again confirms that the effective flags are the ones from before the move.
  EXPECT_EQ(d->flags, 4096u);

  // Under a node holding a value: the field with a value of its own moves,
  // the one without is refused.
  ASSERT_TRUE(rename(doc, "F.d", "V.d").has_value());
  EXPECT_EQ(rename(doc, "F.c", "V.c").error().fmt(),
            "\"V\" holds a value for the fields under it, so \"V.c\" can't be put there");

  // The opposite situation: nothing above or in the field sets Ff or Q, but the new parent sets
  // both. The defaults have to be written out as 0, or the field would pick up 4096 and 1 from F.
  cos::Document flags = tree("10 0 R 20 0 R", "11 0 R",
                             {{10, "<< /T (A) /FT /Tx /Kids [11 0 R] >>"},
                              {11, testing::widget("/Parent 10 0 R /T (b)")},
                              {20, "<< /T (F) /Ff 4096 /Q 1 /Kids [] >>"}});
  ASSERT_TRUE(rename(flags, "A.b", "F.b").has_value());
  EXPECT_EQ(key_at(flags, 11, "Ff"), "0");
  EXPECT_EQ(key_at(flags, 11, "Q"), "0");
}

// Radio groups g (10: buttons 11, 12) and h (13: button 14), and a check box.
cos::Document radios(std::string_view g_entries, std::string_view h_entries, std::string_view button_flags = "") {
  // Builds a radio button that is off. The name of its on state is what differs between buttons;
  // the appearance streams are all object 90.
  const auto button = [&](std::uint32_t parent, std::string_view state, std::string_view flags) {
    return testing::widget(fmt::format("/Parent {} 0 R /AS /Off {} /AP << /N << /{} 90 0 R /Off 90 0 R >> >>",
                                       parent, flags, state));
  };
  // The extra button flags go to object 11 alone, so a case can give them to one button of g and
  // leave the other without.
  return tree("10 0 R 13 0 R 15 0 R", "11 0 R 12 0 R 14 0 R 15 0 R",
              {{10, fmt::format("<< /T (g) /FT /Btn /Ff 32768 /Kids [11 0 R 12 0 R] {} >>", g_entries)},
               {11, button(10, "a", button_flags)},
               {12, button(10, "b", "")},
               {13, fmt::format("<< /T (h) /FT /Btn /Ff 32768 /Kids [14 0 R] {} >>", h_entries)},
               {14, button(13, "c", "")},
               {15, testing::widget("/T (box) /FT /Btn /AS /Off /AP << /N << /Yes 90 0 R /Off 90 0 R >> >>")},
               {90, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 0 >>"}});
}

// Giving one radio field the name of another is not a clash but a request to merge the groups.
TEST(RenameField, ARadioFieldGivenAGroupsNameJoinsIt) {
  cos::Document doc = radios("", "");
  const cos::Snapshot before = doc.snapshot();
  auto renamed = rename(doc, "h", "g");
  ASSERT_TRUE(renamed.has_value()) << renamed.error().fmt();
  EXPECT_EQ(renamed->name, "g");
  ASSERT_TRUE(renamed->group.has_value());
  EXPECT_EQ(renamed->group->object, (ObjRef{10, 0}));
  // The document is still untouched at this point: the call reports the group to join, and moving
  // the buttons is left to its caller.
  EXPECT_EQ(doc.changed_since(before), std::vector<std::uint32_t>{});

  struct Case {
    std::string_view name;
    std::string_view g;
    std::string_view h;
    std::string_view flags;  // of g's first button
    std::string_view from;
    std::string_view to;
    std::string_view error;
  };
  // Options on either side block the move, and the message names the field that lists them. For
  // the locked case the flag on one button of g is enough. The check box is no radio field, so for
  // it the name is simply taken.
  const Case cases[] = {
      {"moving field lists options", "", "/Opt [(x)]", "", "h", "g",
       "h lists its export values in /Opt, so its buttons can't move between groups"},
      {"group lists options", "/Opt [(x) (y)]", "", "", "h", "g",
       "g lists its export values in /Opt, so its buttons can't move between groups"},
      {"locked group", "", "", "/F 128", "h", "g", "g is locked: unlock it first"},
      {"check box", "", "", "", "box", "g", "a field named \"g\" already exists"},
  };
  for (const Case& c : cases) {
    cos::Document refused = radios(c.g, c.h, c.flags);
    const cos::Snapshot unchanged = refused.snapshot();
    auto result = rename(refused, c.from, c.to);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().fmt(), c.error) << c.name;
    // Not a single object may be written by a refused join.
    EXPECT_EQ(refused.changed_since(unchanged), std::vector<std::uint32_t>{}) << c.name;
  }
}

// The calculate script of field 30 (or of its single widget 33) as text.
std::string calculate_script(const cos::Document& doc) {
  // The field comes before its widget, so object 33 is consulted when 30 has no /AA. Each step
  // from there to the script is resolved, because the action and the script may be objects of
  // their own.
  for (std::uint32_t holder : {30u, 33u}) {
    const cos::Dictionary dict = testing::dict_at(doc, holder);
    const cos::Object* aa = dict.get("AA");
    if (!aa) continue;
    const cos::ObjectPtr triggers = doc.resolve(*aa);
    const cos::ObjectPtr action = doc.resolve(*triggers->as_dictionary()->get("C"));
    const cos::ObjectPtr js = doc.resolve(*action->as_dictionary()->get("JS"));
    // Only a string counts as the script text. A script that was still a stream after the rename
    // would show up as "<not a string>".
    if (const cos::StringValue* text = js->as_string()) return cos::decode_text_string(text->bytes);
    return "<not a string>";
  }
  return "<no script>";
}

// A script refers to fields by their full names, so a rename has to change the scripts of other
// fields as well.
TEST(RenameField, CalculationsFollowTheRenamedField) {
  const std::string script = "AFSimple_Calculate(\"SUM\", \"A.B, D\");";
  const std::string renamed = R"(AFSimple_Calculate("SUM", "X.C, D");)";
  struct Case {
    std::string_view name;
    std::string total;       // entries of the calculated field 30
    std::string widget;      // entries of its widget 33 (none: merged)
    bool shared_name;        // a second field is named A.B
    std::string after;       // its script afterwards
    std::vector<std::uint32_t> changed;  // the objects the rename wrote
  };
  // The object numbers show how little is written. In each case 9 changes because the new root X
  // enters /Fields, 10 loses a kid, 11 is the moved field and 35 is X, the first number after 34.
  // The fifth is the object that directly holds the script: 30, 31, 32 or 33. With a shared name
  // there is no fifth, as another field is still called A.B and the script has to keep meaning it.
  const Case cases[] = {
      {"direct action", testing::script_aa("C", script), "", false, renamed, {9, 10, 11, 30, 35}},
      {"action object", "/AA << /C 31 0 R >>", "", false, renamed, {9, 10, 11, 31, 35}},
      {"script stream", "/AA << /C 32 0 R >>", "", false, R"(this.getField("X.C").value;)",
       {9, 10, 11, 32, 35}},
      {"on the single widget", "/Kids [33 0 R]", testing::script_aa("C", script), false, renamed,
       {9, 10, 11, 33, 35}},
      {"name shared", testing::script_aa("C", script), "", true, script, {9, 10, 11, 35}},
  };
  for (const Case& c : cases) {
    // Object 12 is either a field D or, for the shared name, a second B under A.
    std::vector<Obj> objects = {
        {10, c.shared_name ? "<< /T (A) /Kids [11 0 R 12 0 R] >>" : "<< /T (A) /Kids [11 0 R] >>"},
        {11, text_field("/Parent 10 0 R /T (B)")},
        {12, text_field(c.shared_name ? "/Parent 10 0 R /T (B)" : "/T (D)")},
        {30, c.widget.empty() ? text_field(fmt::format("/T (total) {}", c.total))
                              : fmt::format("<< /FT /Tx /T (total) {} >>", c.total)},
        {31, "<< /S /JavaScript /JS " + testing::pdf_string(script) + " >>"}};
    if (!c.widget.empty()) objects.push_back({33, testing::widget(fmt::format("/Parent 30 0 R {}", c.widget))});
    cos::Document doc = tree("10 0 R 12 0 R 30 0 R", c.widget.empty() ? "11 0 R 12 0 R 30 0 R" : "11 0 R 12 0 R 33 0 R",
                             objects);
    doc.set_object(32, 0,
                   cos::Object::dictionary(vexa::testing::objects::parse_dict(
                       "<< /S /JavaScript /JS 34 0 R >>")));
    const std::string stream_script = "this.getField(\"A.B\").value;";
    // For the stream case the new text is expected as a string in action 32; stream 34 isn't among
    // the changed objects, so it keeps the old script.
    doc.set_object(34, 0,
                   cos::Object::stream(cos::Stream::create(
                       {}, cos::Bytes(stream_script.begin(), stream_script.end()))));
    // Taken after objects 32 and 34 are added, so that the setup doesn't count as a change.
    const cos::Snapshot before = doc.snapshot();
    auto result = rename(doc, "A.B", "X.C");
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().fmt();
    EXPECT_EQ(calculate_script(doc), c.after) << c.name;
    EXPECT_EQ(doc.changed_since(before), c.changed) << c.name;
  }
}

}  // namespace
}  // namespace vexa::forms::author
