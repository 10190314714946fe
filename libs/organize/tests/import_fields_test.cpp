// The form fields carried with imported pages: splitting merged
// field/widget dictionaries, adding kids, renaming imported fields whose
// names are taken (bounded walks over damaged trees included), listing root
// fields in the form, and what a whole page import makes of a form.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "organize/import/import.hpp"
#include "organize/tests/import_fixture.hpp"
#include "organize/tests/organize_fixture.hpp"
#include "testing/cpu_time.hpp"

namespace vexa::organize::import {
namespace {

using import_fixture::form_fields;
using import_fixture::references;

using fixture::Obj;

// A target whose catalog 1 0 R holds `catalog_extra` beside an empty page
// tree 2 0 R, with the further objects given.
cos::Document target_with(std::string_view catalog_extra, std::vector<Obj> objects = {}) {
  // The catalog and page tree are added here, so callers must leave the numbers 1 and 2 free in
  // `objects`.
  objects.push_back({1, fmt::format("<< /Type /Catalog /Pages 2 0 R {} >>", catalog_extra)});
  objects.push_back({2, "<< /Type /Pages /Kids [] /Count 0 >>"});
  return fixture::document(objects);
}

// Puts the renames in one string, in the order reported, such as "a>a-1;b>b-1;". An empty string
// means that nothing was renamed, so one comparison checks count, order and names.
std::string renames_text(const std::vector<FieldRename>& renames) {
  std::string out;
  for (const FieldRename& r : renames) out += fmt::format("{}>{};", r.before, r.after);
  return out;
}

TEST(ImportFields, JoinsFieldNames) {
  EXPECT_EQ(join_field_name("a", "b"), "a.b");
  EXPECT_EQ(join_field_name("a.b", "c"), "a.b.c");
  // An empty part adds no dot. A field without a name therefore hands its parent's name on to its
  // kids unchanged.
  EXPECT_EQ(join_field_name("", "b"), "b");
  EXPECT_EQ(join_field_name("a", ""), "a");
  EXPECT_EQ(join_field_name("", ""), "");
}

TEST(ImportFields, SplitsMergedFieldWidget) {
  struct Case {
    std::string name;
    std::vector<Obj> objects;
    // The merged dictionary before the split; `objects` holds what its references may lead to.
    std::string entries;
    std::string field;
    std::string widget;
  };
  // /FT, /T, /V, /DA and /Ff go to the field and the rest to the widget, each half keeping the
  // order of the entries. /AA is divided trigger by trigger: /K and /V follow the field, /E, /Fo
  // and /PC the widget. A half that gets no trigger has no /AA at all, and an indirect /AA that
  // was divided ends up direct.
  const std::vector<Case> cases = {
      {"appearance keys stay on the widget",
       {},
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /Rect [0 0 10 10] /V (x) /AP << /N 9 0 R >> "
       "/AS /Off /MK << /BG [1] >> /F 4 /DA (/Helv 0 Tf) /Ff 2 /P 3 0 R /StructParent 1 >>",
       "<</FT /Tx/T (Name)/V (x)/DA (/Helv 0 Tf)/Ff 2>>",
       "<</Type /Annot/Subtype /Widget/Rect [0 0 10 10]/AP <</N 9 0 R>>/AS /Off/MK <</BG [1]>>/F 4/P 3 0 R"
       "/StructParent 1>>"},
      {"triggers split between the halves",
       {},
       "<< /Subtype /Widget /T (a) /AA << /K 5 0 R /E 6 0 R /Fo 7 0 R /V 8 0 R /PC 9 0 R >> >>",
       "<</T (a)/AA <</K 5 0 R/V 8 0 R>>>>",
       "<</Subtype /Widget/AA <</E 6 0 R/Fo 7 0 R/PC 9 0 R>>>>"},
      {"an indirect /AA is followed",
       {{5, "<< /E 1 0 R >>"}},
       "<< /T (a) /AA 5 0 R >>",
       "<</T (a)>>",
       "<</AA <</E 1 0 R>>>>"},
      {"an /AA that is no dictionary goes to the field",
       {{5, "[1 2]"}},
       "<< /AA 5 0 R /Subtype /Widget >>",
       "<</AA 5 0 R>>",
       "<</Subtype /Widget>>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cos::Document doc = fixture::document(c.objects);
    // The document serves only to look up an indirect /AA. The halves come back as new
    // dictionaries, and storing them is up to the caller.
    const auto [field, widget] = split_field_widget(doc, fixture::parse_dict(c.entries));
    EXPECT_EQ(fixture::text(cos::Object::dictionary(field)), c.field);
    EXPECT_EQ(fixture::text(cos::Object::dictionary(widget)), c.widget);
  }
}

TEST(ImportFields, AddsKidsToFields) {
  struct Case {
    std::string name;
    std::vector<Obj> objects;  // the parent is 5 0 R
    std::string parent;
    std::string kids;  // 6 0 R afterwards, when it is an object
  };
  // A direct /Kids is changed within the parent. An indirect one is changed in its own object 6,
  // so the parent's text stays the same. A /Kids value of another kind is replaced by a new array,
  // not refused. Where a case has no object 6, its text reads as null.
  const std::vector<Case> cases = {
      {"direct kids", {{5, "<< /T (a) /Kids [7 0 R] >>"}}, "<</T (a)/Kids [7 0 R 9 0 R]>>", "null"},
      {"no kids", {{5, "<< /T (a) >>"}}, "<</T (a)/Kids [9 0 R]>>", "null"},
      {"kids of another kind", {{5, "<< /Kids 3 /T (a) >>"}}, "<</Kids [9 0 R]/T (a)>>", "null"},
      {"indirect kids",
       {{5, "<< /T (a) /Kids 6 0 R >>"}, {6, "[7 0 R]"}},
       "<</T (a)/Kids 6 0 R>>",
       "[7 0 R 9 0 R]"},
      {"indirect kids that are no array",
       {{5, "<< /T (a) /Kids 6 0 R >>"}, {6, "<< >>"}},
       "<</T (a)/Kids 6 0 R>>",
       "[9 0 R]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document doc = fixture::document(c.objects);
    // The kid is given by number alone and written as 9 0 R. No case defines object 9, so the call
    // succeeds without the kid being there.
    ASSERT_TRUE(add_field_kid(doc, {5, 0}, 9).has_value());
    EXPECT_EQ(fixture::text(doc, 5), c.parent);
    EXPECT_EQ(fixture::text(doc, 6), c.kids);
  }

  // A parent that is no dictionary cannot take a /Kids entry, so this is an error, unlike a /Kids
  // value of the wrong kind.
  cos::Document doc = fixture::document({{5, "[1 2]"}});
  const auto refused = add_field_kid(doc, {5, 0}, 9);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().fmt(), "object 5 0 R is not a dictionary");
}

TEST(ImportFields, RenamesImportedFieldsWhoseNamesAreTaken) {
  struct Case {
    std::string name;
    // Only the target's own fields are listed here. The imported ones are in the document but not
    // yet in the form, so their names do not count as taken beforehand.
    std::string fields;        // the target's /AcroForm /Fields
    std::vector<Obj> objects;  // target fields from 10, imported ones from 20
    // The imported root fields in the order they are handled, which decides who keeps a name: of
    // two named Total, the first keeps it and the second becomes Total-1.
    std::vector<cos::ObjectId> roots;
    std::string renames;
    // Only the objects worth checking are listed, some of them to show that a name was left alone.
    std::vector<std::pair<std::uint32_t, std::string>> titles;  // /T afterwards, decoded
  };
  // The names taken are fully qualified and include those of imported fields already handled. Once
  // Address has become Address-1, its kid is Address-1.Street, which is free, so Street keeps its
  // /T. In the same way an imported root b does not clash with the target's a.b. In the cycle case
  // 20 becomes c-1, 21 is then c-1.d, and its kid 20 is not visited again.
  const std::vector<Case> cases = {
      {"a clash gets the first free suffix",
       "[10 0 R]",
       {{10, "<< /FT /Tx /T (Name) >>"}, {20, "<< /FT /Tx /T (Name) >>"}},
       {{20, 0}},
       "Name>Name-1;",
       {{20, "Name-1"}, {10, "Name"}}},
      {"suffixes already taken are skipped",
       "[10 0 R 11 0 R]",
       {{10, "<< /T (Name) >>"}, {11, "<< /T (Name-1) >>"}, {20, "<< /FT /Tx /T (Name) >>"}},
       {{20, 0}},
       "Name>Name-2;",
       {{20, "Name-2"}}},
      {"no clash, no change",
       "[10 0 R]",
       {{10, "<< /T (Name) >>"}, {20, "<< /FT /Tx /T (Other) >>"}},
       {{20, 0}},
       "",
       {{20, "Other"}}},
      {"two imported fields of one name",
       "[]",
       {{20, "<< /FT /Tx /T (Total) >>"}, {21, "<< /FT /Tx /T (Total) >>"}},
       {{20, 0}, {21, 0}},
       "Total>Total-1;",
       {{20, "Total"}, {21, "Total-1"}}},
      {"the counter goes on per old name",
       "[10 0 R]",
       {{10, "<< /T (Date) >>"},
        {20, "<< /FT /Tx /T (Date) >>"},
        {21, "<< /FT /Tx /T (Date) >>"},
        {22, "<< /FT /Tx /T (Date) >>"}},
       {{20, 0}, {21, 0}, {22, 0}},
       "Date>Date-1;Date>Date-2;Date>Date-3;",
       {{22, "Date-3"}}},
      {"a clash on a parent renames only the parent",
       "[10 0 R]",
       {{10, "<< /T (Address) /Kids [11 0 R] >>"},
        {11, "<< /FT /Tx /T (Street) /Parent 10 0 R >>"},
        {20, "<< /T (Address) /Kids [21 0 R] >>"},
        {21, "<< /FT /Tx /T (Street) /Parent 20 0 R >>"}},
       {{20, 0}},
       "Address>Address-1;",
       {{20, "Address-1"}, {21, "Street"}}},
      {"a nameless root passes its kids on",
       "[10 0 R]",
       {{10, "<< /T (a) /Kids [11 0 R] >>"},
        {11, "<< /T (b) >>"},
        {20, "<< /Kids [21 0 R] >>"},
        {21, "<< /T (a) /Kids [22 0 R] >>"},
        {22, "<< /T (b) >>"}},
       {{20, 0}},
       "a>a-1;",
       {{21, "a-1"}, {22, "b"}}},
      {"names compare fully qualified",
       "[10 0 R]",
       {{10, "<< /T (a) /Kids [11 0 R] >>"},
        {11, "<< /T (b) >>"},
        {20, "<< /T (a) >>"},
        {21, "<< /T (b) >>"}},
       {{21, 0}},
       "",
       {{21, "b"}}},
      {"a root listed twice is renamed once",
       "[10 0 R]",
       {{10, "<< /T (x) >>"}, {20, "<< /FT /Tx /T (x) >>"}},
       {{20, 0}, {20, 0}},
       "x>x-1;",
       {{20, "x-1"}}},
      {"cycles end",
       "[10 0 R]",
       {{10, "<< /T (c) /Kids [10 0 R 11 0 R] >>"},
        {11, "<< /T (d) /Kids [10 0 R] >>"},
        {20, "<< /T (c) /Kids [21 0 R] >>"},
        {21, "<< /T (d) /Kids [20 0 R] >>"}},
       {{20, 0}},
       "c>c-1;",
       {{20, "c-1"}, {21, "d"}}},
      {"names that are not strings add no part",
       "[10 0 R]",
       {{10, "<< /T /Name >>"}, {20, "<< /FT /Tx /T (Name) >>"}},
       {{20, 0}},
       "",
       {{20, "Name"}}},
      {"text strings are decoded and written back as text strings",
       "[10 0 R]",
       {{10, "<< /T (caf\xe9) >>"}, {20, "<< /FT /Tx /T <FEFF00630061006600E9> >>"}},
       {{20, 0}},
       "caf\xc3\xa9>caf\xc3\xa9-1;",
       {{20, "caf\xc3\xa9-1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Target fields and imported fields sit in one document, as they do once the objects have been
    // copied.
    cos::Document doc = target_with(fmt::format("/AcroForm << /Fields {} >>", c.fields), c.objects);
    const auto renames = rename_clashing_fields(doc, c.roots);
    ASSERT_TRUE(renames.has_value()) << renames.error().fmt();
    EXPECT_EQ(renames_text(*renames), c.renames);
    for (const auto& [number, title] : c.titles) {
      const cos::Dictionary field = fixture::dict(doc, number);
      const cos::Object* value = field.get("T");
      ASSERT_TRUE(value != nullptr && value->as_string() != nullptr) << number;
      // The strings are compared decoded, because the same name can be stored in different
      // encodings: (caf\xe9) and the UTF-16BE hex string both read as café, which is why they
      // clash.
      EXPECT_EQ(cos::decode_text_string(value->as_string()->bytes), title) << number;
      // Text beyond ASCII is written as UTF-16BE.
      if (title.find('\xc3') != std::string::npos) {
        // Titles in the table are UTF-8, where é begins with the byte \xc3, so this check applies
        // only to the café case. FE FF is the byte order mark that opens a UTF-16BE text string.
        EXPECT_TRUE(value->as_string()->bytes.starts_with("\xfe\xff"));
      }
    }
  }
}

TEST(ImportFields, FindsTheTargetsFieldsThroughItsWidgets) {
  // No /AcroForm: the field Sig is found from the widget on the page, up
  // through a chain of parents; a self-parent ends the climb.
  cos::Document doc = fixture::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /Annots [4 0 R 7 0 R 8 0 R] >>"},
      {4, "<< /Subtype /Widget /Parent 5 0 R >>"},
      {5, "<< /T (Box) /Kids [4 0 R] /Parent 6 0 R >>"},
      {6, "<< /T (Group) /Kids [5 0 R] >>"},
      {7, "<< /Subtype /Widget /T (Self) /Parent 7 0 R >>"},
      {8, "<< /Subtype /Link /T (Link) >>"},
      {20, "<< /T (Group) /Kids [21 0 R] >>"},
      {21, "<< /T (Box) >>"},
      {22, "<< /FT /Tx /T (Self) >>"},
      {23, "<< /FT /Tx /T (Link) >>"},
  });
  // 21 is not listed, as it is reached through the /Kids of 20.
  const std::vector<cos::ObjectId> roots = {{20, 0}, {22, 0}, {23, 0}};
  const auto renames = rename_clashing_fields(doc, roots);
  ASSERT_TRUE(renames.has_value()) << renames.error().fmt();
  // Widget 4 leads up through 5 to 6, which makes Group and Group.Box taken; 7 is its own parent
  // and gives Self. Object 8 is a link and not a widget, so its /T takes no name and the imported
  // Link stays. Box stays too, being Group-1.Box after the rename of its parent.
  EXPECT_EQ(renames_text(*renames), "Group>Group-1;Self>Self-1;");

  // Without a form the target's fields are looked for on its pages, so a catalog without /Pages
  // makes the call fail.
  cos::Document broken = fixture::document({{1, "<< /Type /Catalog >>"}});
  const auto refused = rename_clashing_fields(broken, roots);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().fmt(), "the document has no page tree");
}

TEST(ImportFields, RenamingGrowsLinearlyWithTheFields) {
  // 10,000 imported fields named Total into a target that has one: each
  // takes the next suffix from its counter instead of trying every suffix
  // from 1 again, which would take seconds.
  constexpr std::uint32_t kFields = 10'000;
#ifdef VEXA_SANITIZED
  constexpr std::int64_t kLimitMs = 20'000;  // instrumented debug build
#else
  constexpr std::int64_t kLimitMs = 1'000;
#endif
  cos::Document doc = target_with("/AcroForm << /Fields [10 0 R] >>", {{10, "<< /T (Total) >>"}});
  // Parsed once outside the loop; each object added gets the same dictionary.
  const cos::Dictionary field = fixture::parse_dict("<< /FT /Tx /T (Total) >>");
  std::vector<cos::ObjectId> roots;
  for (std::uint32_t i = 0; i < kFields; ++i) roots.push_back(doc.add_object(cos::Object::dictionary(field)));

  // Processor time, which a loaded machine does not stretch.
  const double start = ::vexa::testing::process_cpu_seconds();
  const auto renames = rename_clashing_fields(doc, roots);
  // The clock gives seconds as a floating-point number, so the difference is scaled to whole
  // milliseconds for the limit.
  const auto ms = static_cast<std::int64_t>((::vexa::testing::process_cpu_seconds() - start) * 1000);
  ASSERT_TRUE(renames.has_value()) << renames.error().fmt();
  // The target already has Total, so not even the first imported field keeps its name.
  ASSERT_EQ(renames->size(), kFields);
  // The suffixes run from 1 without gaps, so the last of 10,000 fields gets 10000. Trying from 1
  // each time would take about 50 million lookups (10,000 × 10,001 / 2).
  EXPECT_EQ(renames->back(), (FieldRename{"Total", "Total-10000"}));
  RecordProperty("rename 10000 fields", static_cast<int>(ms));
  // The limit is generous on purpose: it tells linear from quadratic growth and is no measure of
  // speed.
  EXPECT_LT(ms, kLimitMs) << "took " << ms << " ms";
}

// A chain of nameless fields 20, 21, ... with a field named Deep at
// `depth`; the target has a root named Deep.
cos::Document deep_tree(std::uint32_t depth) {
  // With depth 2, 20 has the kid 21, 21 has the kid 22, and 22 is named Deep. The nameless levels
  // add nothing to the name, so it is plain Deep at any depth and clashes with the target's root
  // 10 whenever the walk gets there.
  std::vector<Obj> objects = {{10, "<< /T (Deep) >>"}};
  for (std::uint32_t level = 0; level < depth; ++level) {
    objects.push_back({20 + level, fmt::format("<< /Kids [{} 0 R] >>", 21 + level)});
  }
  objects.push_back({20 + depth, "<< /FT /Tx /T (Deep) >>"});
  return target_with("/AcroForm << /Fields [10 0 R] >>", objects);
}

TEST(ImportFields, WalksFieldTreesToDepth32) {
  // The root 20 counts as depth 0, so a field 32 levels below it is still reached. At 33 the walk
  // stops without an error: the call succeeds, and the field keeps its name.
  for (const auto& [depth, renames] :
       std::vector<std::pair<std::uint32_t, std::string>>{{32, "Deep>Deep-1;"}, {33, ""}}) {
    SCOPED_TRACE(depth);
    cos::Document doc = deep_tree(depth);
    const std::vector<cos::ObjectId> roots = {{20, 0}};
    const auto result = rename_clashing_fields(doc, roots);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    EXPECT_EQ(renames_text(*result), renames);
  }
}

TEST(ImportFields, ListsRootFieldsInTheForm) {
  struct Case {
    std::string name;
    std::string catalog_extra;
    std::vector<Obj> objects;
    std::vector<cos::ObjectId> ids;
    // A new form's number depends on what the document holds already, so for 0 only the reference
    // and the contents are checked.
    std::uint32_t number;  // of the AcroForm afterwards; 0 for a new one
    std::string form;      // the AcroForm afterwards
  };
  // Other entries of the form, such as /DA and /NeedAppearances, are kept. An indirect /Fields
  // array is read and written back as a direct one, as with 8 0 R here. Ids already in the list
  // are not added again: 20 is there from the start, and 21 is given twice but listed once. A form
  // object of another kind is replaced by a dictionary under its old number.
  const std::vector<Case> cases = {
      {"a new form", "", {}, {{20, 0}, {21, 0}}, 0, "<</Fields [20 0 R 21 0 R]>>"},
      {"a direct form becomes an object",
       "/AcroForm << /DA (/Helv 0 Tf) /Fields [10 0 R] >>",
       {},
       {{20, 0}},
       0,
       "<</DA (/Helv 0 Tf)/Fields [10 0 R 20 0 R]>>"},
      {"an indirect form keeps its number",
       "/AcroForm 9 0 R",
       {{9, "<< /Fields 8 0 R /NeedAppearances true >>"}, {8, "[10 0 R 20 0 R]"}},
       {{20, 0}, {21, 0}, {21, 0}},
       9,
       "<</Fields [10 0 R 20 0 R 21 0 R]/NeedAppearances true>>"},
      {"an indirect form that is no dictionary",
       "/AcroForm 9 0 R",
       {{9, "[1]"}},
       {{20, 0}},
       9,
       "<</Fields [20 0 R]>>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document doc = target_with(c.catalog_extra, c.objects);
    ASSERT_TRUE(add_root_fields(doc, c.ids).has_value());
    const cos::Dictionary catalog = fixture::dict(doc, 1);
    const cos::Object* form = catalog.get("AcroForm");
    ASSERT_NE(form, nullptr);
    // Whether the form was missing, direct or indirect before, the catalog must end up with a
    // reference to it.
    ASSERT_TRUE(form->as_reference().has_value()) << fixture::text(*form);
    if (c.number != 0) {
      EXPECT_EQ(form->as_reference()->number, c.number);
    }
    EXPECT_EQ(fixture::text(doc, form->as_reference()->number), c.form);
  }

  // An empty list looks at nothing; a missing catalog is refused otherwise.
  cos::Document bare = fixture::document({});
  // This document has no objects at all, so success shows that the empty list returns before the
  // catalog is looked up.
  EXPECT_TRUE(add_root_fields(bare, {}).has_value());
  const std::vector<cos::ObjectId> ids = {{20, 0}};
  const auto refused = add_root_fields(bare, ids);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().fmt(), "the document has no page tree");
}

// ---- Through a whole page import ----

// A one-page source whose page carries a text field Name stored as one
// merged field/widget dictionary.
cos::Document form_source() {
  // Object 4 stands in both the form's /Fields and the page's /Annots, so one dictionary is field
  // and widget at once. The page takes its /MediaBox from the tree node 2 by inheritance.
  return fixture::document({
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>"},
      {3, "<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>"},
      {4,
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Ann) /Rect [10 10 110 30] /P 3 0 R "
       "/AP << /N 5 0 R >> >>"},
      {5, "<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] >>"},
  });
}

TEST(ImportFields, SplitsAnImportedMergedWidgetIntoFieldAndWidget) {
  cos::Document target = fixture::flat_document(1);
  // Indexes count from 0, so this picks the only page of the source.
  const std::vector<std::uint64_t> indexes = {0};
  // The source is a temporary that is gone after this statement, so all that is checked below has
  // to live in the target.
  const auto imported = import_page(target, form_source(), indexes, 1, false);
  ASSERT_TRUE(imported.has_value()) << imported.error().fmt();
  ASSERT_EQ(imported->pages.size(), 1u);
  EXPECT_TRUE(imported->field_renames.empty());

  const std::vector<cos::ObjectId> fields = form_fields(target);
  ASSERT_EQ(fields.size(), 1u);
  const cos::Dictionary field = fixture::dict(target, fields[0].number);
  const std::vector<cos::ObjectId> annots =
      references(target, fixture::dict(target, imported->pages[0].number), "Annots");
  ASSERT_EQ(annots.size(), 1u);
  // The same widget object must be the field's kid and the page's annotation. A second copy in
  // either place would leave the field without its visible part on the page.
  EXPECT_EQ(references(target, field, "Kids"), annots);
  EXPECT_EQ(fixture::text(*field.get("T")), "(Name)");
  EXPECT_EQ(fixture::text(*field.get("FT")), "/Tx");
  // Keys that belong to the appearance must leave the field, or it would still look like a widget
  // itself.
  EXPECT_EQ(field.get("Rect"), nullptr);
  EXPECT_EQ(field.get("AP"), nullptr);

  const cos::Dictionary widget = fixture::dict(target, annots[0].number);
  // The split has to link both ways: the field lists the widget in /Kids, and the widget names the
  // field as /Parent.
  EXPECT_EQ(widget.get_reference("Parent"), fields[0]);
  // /P has to name the new page; the source's page number would mean some other object, or none,
  // in the target.
  EXPECT_EQ(widget.get_reference("P"), imported->pages[0]);
  EXPECT_NE(widget.get("AP"), nullptr);
  EXPECT_NE(widget.get("Rect"), nullptr);
  // With /T left on it, the widget would count as a named kid, and its full name would become
  // Name.Name.
  EXPECT_EQ(widget.get("T"), nullptr);
  EXPECT_EQ(widget.get("FT"), nullptr);
}

TEST(ImportFields, PagesImportedTwiceShareOneField) {
  cos::Document target = fixture::flat_document(1);
  // The same source page is asked for twice, which makes two separate pages in the target.
  const std::vector<std::uint64_t> indexes = {0, 0};
  const auto imported = import_page(target, form_source(), indexes, 1, false);
  ASSERT_TRUE(imported.has_value()) << imported.error().fmt();
  ASSERT_EQ(imported->pages.size(), 2u);
  // No clash arises between the two copies, because their widgets hang on one field instead of
  // making two fields named Name.
  EXPECT_TRUE(imported->field_renames.empty());

  const std::vector<cos::ObjectId> fields = form_fields(target);
  ASSERT_EQ(fields.size(), 1u);
  const std::vector<cos::ObjectId> kids = references(target, fixture::dict(target, fields[0].number), "Kids");
  ASSERT_EQ(kids.size(), 2u);
  // The kids stand in the order of the new pages, so kid i is the one annotation of page i. Each
  // page needs a widget of its own because /P can name only one page.
  for (std::size_t i = 0; i < 2; ++i) {
    const std::vector<cos::ObjectId> annots =
        references(target, fixture::dict(target, imported->pages[i].number), "Annots");
    ASSERT_EQ(annots.size(), 1u);
    EXPECT_EQ(annots[0], kids[i]);
    const cos::Dictionary widget = fixture::dict(target, kids[i].number);
    EXPECT_EQ(widget.get_reference("Parent"), fields[0]);
    EXPECT_EQ(widget.get_reference("P"), imported->pages[i]);
  }
}

TEST(ImportFields, ImportRenamesClashingFieldsUnlessNamesAreKept) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    // The target's field 4 has no widget on the page, so its name is known only through the form's
    // /Fields.
    cos::Document target =
        fixture::document({{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>"},
                           {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>"},
                           {3, "<< /Type /Page /Parent 2 0 R >>"},
                           {4, "<< /FT /Tx /T (Name) >>"}});
    const std::vector<std::uint64_t> indexes = {0};
    const auto imported = import_page(target, form_source(), indexes, 1, keep);
    ASSERT_TRUE(imported.has_value()) << imported.error().fmt();

    const std::vector<cos::ObjectId> fields = form_fields(target);
    ASSERT_EQ(fields.size(), 2u);
    // The target's own field keeps its place and number; the imported one is appended after it.
    EXPECT_EQ(fields[0], (cos::ObjectId{4, 0}));
    const cos::Dictionary field = fixture::dict(target, fields[1].number);
    // With names kept, the form holds two separate root fields that are both called Name, and no
    // rename is reported.
    if (keep) {
      EXPECT_TRUE(imported->field_renames.empty());
      EXPECT_EQ(fixture::text(*field.get("T")), "(Name)");
    } else {
      // The reported rename and the stored /T have to agree, so that a caller can tell which field
      // Name-1 came from.
      EXPECT_EQ(imported->field_renames, (std::vector<FieldRename>{{"Name", "Name-1"}}));
      EXPECT_EQ(fixture::text(*field.get("T")), "(Name-1)");
    }
  }
}

}  // namespace
}  // namespace vexa::organize::import
