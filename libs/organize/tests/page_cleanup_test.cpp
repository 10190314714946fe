// What deleting pages cleans up: bookmark and link destinations, go-to
// actions, named destinations in dictionaries and name trees, the open
// action and form widgets; and the catalogue and object helpers.
#include "organize/page_cleanup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "organize/catalog.hpp"
#include "organize/page_ops.hpp"
#include "organize/tests/organize_fixture.hpp"

namespace vexa::organize {
namespace {

using fixture::Obj;
using fixture::text;

// Pages A (3 0 R), B (4 0 R), C (5 0 R) with the catalog entries and the
// objects given; page A's annotations are 10 0 R to 14 0 R where given, page
// B's is 15 0 R. Deletes page B.
cos::Document delete_b(std::string_view catalog_extra, const std::vector<Obj>& objects,
                       std::string_view a_annots = "", std::string_view b_annots = "") {
  // The order of writing matters: the flat document comes first, then pages A and B are replaced
  // to carry their annotation lists, and the test's own objects go in last, so they can refer to
  // the pages or override them.
  cos::Document doc = fixture::flat_document(3, catalog_extra);
  doc.set_object(3, 0, fixture::parse(fmt::format("<< /Type /Page /Parent 2 0 R /Annots [{}] >>", a_annots)));
  doc.set_object(4, 0, fixture::parse(fmt::format("<< /Type /Page /Parent 2 0 R /Annots [{}] >>", b_annots)));
  for (const Obj& o : objects) doc.set_object(o.number, o.generation, fixture::parse(o.text));
  // The index is zero-based, so 1 is page B, object 4 0 R. References to 4 0 R that the cleanup
  // does not handle stay in the document as they were.
  const auto deleted = delete_pages(doc, {1});
  // The message is built only when the check fails, so error() is not called on a successful
  // result. An ASSERT would not compile here, because it returns without a value and this function
  // returns a document.
  EXPECT_TRUE(deleted.has_value()) << deleted.error().fmt();
  return doc;
}

// The bookmarks themselves stay, with their links to each other; only the keys that lead to page B
// go. Dest and A are judged apart: bookmark 22 keeps its Dest to page A and loses its action.
// Bookmark 23 reaches page B through two references, 30 0 R and then 31 0 R. Its Next leads back
// to 21, so the walk must also end on a loop.
TEST(PageCleanup, BookmarksLoseDestinationsAndGoToActionsToDeletedPages) {
  const cos::Document doc =
      delete_b("/Outlines 20 0 R", {
                                       {20, "<< /First 21 0 R /Last 22 0 R /Count 2 >>"},
                                       {21,
                                        "<< /Title (one) /Dest [4 0 R /Fit] /Next 22 0 R "
                                        "/First 23 0 R /Parent 20 0 R >>"},
                                       {22,
                                        "<< /Title (two) /Dest [3 0 R /Fit] /Prev 21 0 R "
                                        "/A << /S /GoTo /D [4 0 R /XYZ 0 0 0] >> >>"},
                                       {23, "<< /Title (child) /A 30 0 R /Next 21 0 R >>"},
                                       {30, "<< /S /GoTo /D 31 0 R >>"},
                                       {31, "[4 0 R /Fit]"},
                                   });
  EXPECT_EQ(text(doc, 21), "<</Title (one)/Next 22 0 R/First 23 0 R/Parent 20 0 R>>");
  EXPECT_EQ(text(doc, 22), "<</Title (two)/Dest [3 0 R /Fit]/Prev 21 0 R>>");
  EXPECT_EQ(text(doc, 23), "<</Title (child)/Next 21 0 R>>");
  EXPECT_EQ(text(doc, 30), "<</S /GoTo/D 31 0 R>>");  // the action object itself stays
}

// A link can lead to page B by name alone, so the names that pointed there have to be known before
// links are judged. The name /gone and the string (gone) both stand for the same entry.
TEST(PageCleanup, NamedDestinationsInADestsDictionaryAndTheLinksThatNameThem) {
  // Object 13 keeps its action because GoToR points into another file, where 4 0 R does not mean
  // this document's page B. Object 14 keeps its Dest as it is not a link, and 15 because
  // annotations of the deleted page itself are not tidied.
  const std::vector<Obj> links = {
      {10, "<< /Subtype /Link /A << /S /GoTo /D /gone >> >>"},
      {11, "<< /Subtype /Link /A << /S /GoTo /D (gone) >> >>"},
      {12, "<< /Subtype /Link /Dest /kept >>"},
      {13, "<< /Subtype /Link /A << /S /GoToR /F (other.pdf) /D [4 0 R /Fit] >> >>"},
      {14, "<< /Subtype /Text /Dest [4 0 R] >>"},
      {15, "<< /Subtype /Link /Dest [4 0 R /Fit] >>"},
  };
  // A named destination may be an array or a dictionary with the array under D; "also" covers the
  // second form and must go too.
  const std::string dests = "<< /gone [4 0 R /Fit] /kept [3 0 R /Fit] /also << /D [4 0 R /Fit] >> >>";
  auto check = [&](const cos::Document& doc) {
    EXPECT_EQ(text(doc, 10), "<</Subtype /Link>>");
    EXPECT_EQ(text(doc, 11), "<</Subtype /Link>>");
    EXPECT_EQ(text(doc, 12), "<</Subtype /Link/Dest /kept>>");
    EXPECT_EQ(text(doc, 13), "<</Subtype /Link/A <</S /GoToR/F (other.pdf)/D [4 0 R /Fit]>>>>");
    EXPECT_EQ(text(doc, 14), "<</Subtype /Text/Dest [4 0 R]>>");       // not a link
    EXPECT_EQ(text(doc, 15), "<</Subtype /Link/Dest [4 0 R /Fit]>>");  // was on the deleted page
  };
  {
    // Here the edited dictionary has to be written back into the catalog, as it has no object of
    // its own.
    SCOPED_TRACE("written in the catalog");
    const cos::Document doc =
        delete_b("/Dests " + dests, links, "10 0 R 11 0 R 12 0 R 13 0 R 14 0 R", "15 0 R");
    EXPECT_EQ(text(*fixture::dict(doc, 1).get("Dests")), "<</kept [3 0 R /Fit]>>");
    check(doc);
  }
  {
    // The edit goes to object 40, and the catalog must keep its reference instead of receiving a
    // copy of the dictionary.
    SCOPED_TRACE("an object of its own");
    std::vector<Obj> objects = links;
    objects.push_back({40, dests});
    const cos::Document doc =
        delete_b("/Dests 40 0 R", objects, "10 0 R 11 0 R 12 0 R 13 0 R 14 0 R", "15 0 R");
    EXPECT_EQ(text(doc, 40), "<</kept [3 0 R /Fit]>>");
    EXPECT_EQ(text(*fixture::dict(doc, 1).get("Dests")), "40 0 R");
    check(doc);
  }
}

// Node 41 is listed twice among the Kids but is handled once. Names and values are stored in pairs
// and are removed in pairs: (b) and (c) go with their arrays. The links to them then lose their
// targets, while the link to (d) on page C stays.
TEST(PageCleanup, NameTreesArePrunedNodeByNodeOnceEach) {
  const cos::Document doc =
      delete_b("/Names << /Dests 40 0 R >>",
               {
                   {40, "<< /Kids [41 0 R 41 0 R 42 0 R 43 0 R] >>"},
                   {41, "<< /Names [(a) [3 0 R /Fit] (b) [4 0 R /Fit]] /Limits [(a) (b)] >>"},
                   {42, "<< /Names [(c) << /D [4 0 R /Fit] >> (d) [5 0 R /Fit] (odd)] >>"},
                   {43, "<< /Names [(e) [5 0 R]] >>"},
                   {10, "<< /Subtype /Link /Dest (b) >>"},
                   {11, "<< /Subtype /Link /A << /S /GoTo /D (c) >> >>"},
                   {12, "<< /Subtype /Link /Dest (d) >>"},
               },
               "10 0 R 11 0 R 12 0 R");
  // The Limits are left as they were, so they still name (b) after its pair has gone.
  EXPECT_EQ(text(doc, 41), "<</Names [(a) [3 0 R /Fit]]/Limits [(a) (b)]>>");
  // A last name without a value, here (odd), is carried over unchanged; the loop over pairs must
  // not read past the end of the array.
  EXPECT_EQ(text(doc, 42), "<</Names [(d) [5 0 R /Fit] (odd)]>>");
  EXPECT_EQ(text(doc, 43), "<</Names [(e) [5 0 R]]>>");
  EXPECT_EQ(text(doc, 10), "<</Subtype /Link>>");
  EXPECT_EQ(text(doc, 11), "<</Subtype /Link>>");
  EXPECT_EQ(text(doc, 12), "<</Subtype /Link/Dest (d)>>");
}

// The tree's root can sit directly in the Names dictionary, which itself is either in the catalog
// or an object. In both forms the change has to be written back through the outer dictionary, and
// its other keys, such as JavaScript, must survive.
TEST(PageCleanup, NameTreeRootsWrittenDirectly) {
  {
    SCOPED_TRACE("in a /Names dictionary written in the catalog");
    const cos::Document doc =
        delete_b("/Names << /Dests << /Names [(x) [4 0 R] (y) [5 0 R]] >> /JavaScript 9 0 R >>", {});
    EXPECT_EQ(text(*fixture::dict(doc, 1).get("Names")),
              "<</Dests <</Names [(y) [5 0 R]]>>/JavaScript 9 0 R>>");
  }
  {
    SCOPED_TRACE("in a /Names object");
    const cos::Document doc = delete_b("/Names 40 0 R", {{40, "<< /Dests << /Names [(x) [4 0 R]] >> >>"}});
    // A tree that loses its last pair keeps an empty Names array; neither the node nor the Dests
    // key is dropped.
    EXPECT_EQ(text(doc, 40), "<</Dests <</Names []>>>>");
  }
}

// The open action may be a destination or an action, so both readings are tried: an array, a go-to
// action, a reference to an array, and a name or string looked up in Dests. The last case stays
// because a dictionary without /S /GoTo is not taken as an action, even with a D that leads to
// page B.
TEST(PageCleanup, TheOpenActionGoesWhenItLeadsToADeletedPage) {
  struct Case {
    std::string open;
    bool removed;
  };
  for (const Case& c : std::vector<Case>{{"[4 0 R /Fit]", true},
                                         {"<< /S /GoTo /D [4 0 R /Fit] >>", true},
                                         {"50 0 R", true},
                                         {"<< /S /GoTo /D /gone >>", true},
                                         {"(gone)", true},
                                         {"[3 0 R /Fit]", false},
                                         {"<< /S /JavaScript /JS (app.alert(1)) >>", false},
                                         {"<< /D [4 0 R /Fit] >>", false}}) {
    SCOPED_TRACE(c.open);
    // Object 50 and the name "gone" are there in every case, so only the open action differs
    // between them.
    const cos::Document doc = delete_b(fmt::format("/OpenAction {} /Dests << /gone [4 0 R] >>", c.open),
                                       {{50, "[4 0 R /XYZ null null null]"}});
    EXPECT_EQ(fixture::dict(doc, 1).contains("OpenAction"), !c.removed);
  }
}

// Removal works upwards from the widget. Taking 71 out empties field 70, which is then taken out
// of group 80, and 80, now empty too, leaves the form's Fields. Radio field 60 still has widget 62
// on page A, so it loses one kid and stays.
TEST(PageCleanup, WidgetsOfDeletedPagesLeaveTheFieldTree) {
  // Widgets 71 and 90 have no P entry, so they can be tied to page B only through that page's
  // annotation list. Object 90 is field and widget in one and stands directly in Fields; 91 has
  // the same form but sits on page A.
  const std::vector<Obj> fields = {
      {60, "<< /FT /Btn /T (radio) /Kids [61 0 R 62 0 R] >>"},
      {61, "<< /Subtype /Widget /Parent 60 0 R /P 4 0 R >>"},
      {62, "<< /Subtype /Widget /Parent 60 0 R /P 3 0 R >>"},
      {70, "<< /FT /Tx /T (text) /Parent 80 0 R /Kids [71 0 R] >>"},
      {71, "<< /Subtype /Widget /Parent 70 0 R >>"},
      {80, "<< /T (group) /Kids [70 0 R] >>"},
      {90, "<< /Subtype /Widget /FT /Tx /T (alone) >>"},
      {91, "<< /Subtype /Widget /FT /Tx /T (stays) >>"},
  };
  // Emptied fields 70 and 80 keep their objects with an empty Kids array; they are only no longer
  // reachable from the form.
  auto check = [](const cos::Document& doc) {
    EXPECT_EQ(text(doc, 60), "<</FT /Btn/T (radio)/Kids [62 0 R]>>");
    EXPECT_EQ(text(doc, 70), "<</FT /Tx/T (text)/Parent 80 0 R/Kids []>>");
    EXPECT_EQ(text(doc, 80), "<</T (group)/Kids []>>");
    // The widgets themselves are not freed.
    EXPECT_EQ(text(doc, 71), "<</Subtype /Widget/Parent 70 0 R>>");
  };
  {
    SCOPED_TRACE("form dictionary written in the catalog");
    // The other form entries, here DA, must come through when the dictionary is written back into
    // the catalog.
    const cos::Document doc = delete_b("/AcroForm << /Fields [60 0 R 80 0 R 90 0 R 91 0 R] /DA (x) >>",
                                       fields, "62 0 R 91 0 R", "61 0 R 71 0 R 90 0 R");
    EXPECT_EQ(text(*fixture::dict(doc, 1).get("AcroForm")), "<</Fields [60 0 R 91 0 R]/DA (x)>>");
    check(doc);
  }
  {
    SCOPED_TRACE("form dictionary of its own");
    std::vector<Obj> objects = fields;
    objects.push_back({95, "<< /Fields [60 0 R 80 0 R 90 0 R 91 0 R] >>"});
    const cos::Document doc = delete_b("/AcroForm 95 0 R", objects, "62 0 R 91 0 R", "61 0 R 71 0 R 90 0 R");
    EXPECT_EQ(text(doc, 95), "<</Fields [60 0 R 91 0 R]>>");
    check(doc);
  }
}

// Every match is taken out, not just the first, and the generation has to match too, so 1 1 R
// stays. No value comes back when there is nothing to remove or when the input is not an array, so
// a caller can tell that no write is needed.
TEST(PageCleanup, ArrayWithoutReference) {
  const cos::ObjectId one{1, 0};
  EXPECT_EQ(
      text(cos::Object::array(*array_without_reference(fixture::parse("[1 0 R 2 0 R 1 0 R 1 1 R]"), one))),
      "[2 0 R 1 1 R]");
  EXPECT_FALSE(array_without_reference(fixture::parse("[2 0 R 1]"), one).has_value());
  EXPECT_FALSE(array_without_reference(fixture::parse("1 0 R"), one).has_value());
}

// Replacing a value keeps the key's place, so Names stays between Type and Pages, and new keys go
// at the end. Removing a missing key succeeds. The page label and metadata setters take an object
// number and write a reference with generation 0.
TEST(ObjectHelpers, EntryHelpersEditOneKeyInPlace) {
  cos::Document doc = fixture::document({{1, "<< /Type /Catalog /Names 5 0 R /Pages 2 0 R >>"}, {9, "42"}});
  ASSERT_TRUE(set_names_entry(doc, {1, 0}, fixture::parse_dict("<< /A 1 >>")).has_value());
  EXPECT_EQ(text(doc, 1), "<</Type /Catalog/Names <</A 1>>/Pages 2 0 R>>");
  ASSERT_TRUE(remove_names_entry(doc, {1, 0}).has_value());
  ASSERT_TRUE(remove_names_entry(doc, {1, 0}).has_value());
  ASSERT_TRUE(set_page_labels_entry(doc, {1, 0}, 12).has_value());
  ASSERT_TRUE(set_metadata_entry(doc, {1, 0}, 13).has_value());
  EXPECT_EQ(text(doc, 1), "<</Type /Catalog/Pages 2 0 R/PageLabels 12 0 R/Metadata 13 0 R>>");

  // Object 9 is a number and object 7 does not exist; both give the same error, and the refused
  // write leaves 42 in place.
  const auto refused = set_dests_entry(doc, {9, 0}, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().fmt(), "object 9 0 R is not a dictionary");
  EXPECT_EQ(text(doc, 9), "42");
  EXPECT_EQ(set_resources_entry(doc, {7, 0}, {}).error().fmt(), "object 7 0 R is not a dictionary");
}

TEST(ObjectHelpers, KeysNamesAndCatalog) {
  cos::Dictionary dict = fixture::parse_dict("<< /A 1 /B 2 /C 3 /D 4 >>");
  // The list names the keys to keep, not those to remove: A and C go, B and D stay, and the result
  // is the number removed. An empty list therefore clears the dictionary.
  EXPECT_EQ(remove_keys_where(dict, {"B", "D"}), 2u);
  EXPECT_EQ(text(cos::Object::dictionary(dict)), "<</B 2/D 4>>");
  EXPECT_EQ(remove_keys_where(dict, {}), 2u);
  EXPECT_TRUE(dict.empty());

  const cos::Document doc = fixture::document({{1, "<< /PageMode 2 0 R /S /GoTo >>"}, {2, "/UseOutlines"}});
  const auto catalog = catalog_copy(doc);
  ASSERT_TRUE(catalog.has_value());
  EXPECT_EQ(catalog->first, (cos::ObjectId{1, 0}));
  // dict_name takes the document and can follow the reference to /UseOutlines. is_goto_action gets
  // only the dictionary, so an S given as a reference counts as no match.
  EXPECT_EQ(dict_name(doc, catalog->second, "PageMode"), "UseOutlines");
  EXPECT_EQ(dict_name(doc, catalog->second, "Missing"), std::nullopt);
  EXPECT_TRUE(is_goto_action(catalog->second));
  EXPECT_FALSE(is_goto_action(fixture::parse_dict("<< /S 2 0 R >>")));
  // A catalog object that is not a dictionary is reported as a missing page tree.
  EXPECT_EQ(catalog_copy(fixture::document({{1, "7"}})).error().fmt(), "the document has no page tree");
}

// Each decoded stream is followed by a space, so the last token of one cannot run into the first
// of the next: "q Q" and "BT" become "q Q BT ". Array items that are not streams are skipped, and
// contents of another type give an empty result, not an error.
TEST(ObjectHelpers, DecodesPageContentIntoOneString) {
  cos::Document doc = fixture::document({});
  doc.set_object(5, 0, cos::Object::stream(cos::Stream::create({}, {'q', ' ', 'Q'})));
  doc.set_object(6, 0, cos::Object::stream(cos::Stream::create({}, {'B', 'T'})));
  struct Case {
    std::string contents;
    std::string decoded;
  };
  for (const Case& c : std::vector<Case>{{"[5 0 R 6 0 R]", "q Q BT "},
                                         {"[7 5 0 R]", "q Q "},
                                         {"6 0 R", "BT "},
                                         {"[]", ""},
                                         {"(text)", ""}}) {
    SCOPED_TRACE(c.contents);
    const auto decoded = decode_stream(doc, fixture::parse(c.contents));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(std::string(cos::as_chars(*decoded)), c.decoded);
  }
}

// The search goes down through nested arrays and dictionaries but does not follow references.
// Object 8 leads to 9 0 R, yet a value that only names 8 0 R does not match. An empty set matches
// nothing, and 9 1 R differs from 9 0 R by its generation.
TEST(ObjectHelpers, RefersToAnyLooksOnlyAtTheValueItself) {
  const cos::Document doc = fixture::document({{8, "<< /Font 9 0 R >>"}});
  const std::set<cos::ObjectId> font{{9, 0}};
  EXPECT_TRUE(refers_to_any(fixture::parse("<< /Font << /F1 9 0 R >> >>"), font));
  EXPECT_TRUE(refers_to_any(fixture::parse("[1 [2 9 0 R]]"), font));
  EXPECT_FALSE(refers_to_any(fixture::parse("<< /ExtGState 8 0 R >>"), font));
  EXPECT_FALSE(refers_to_any(fixture::parse("9 0 R"), {}));
  EXPECT_FALSE(refers_to_any(fixture::parse("9 1 R"), font));
}

}  // namespace
}  // namespace vexa::organize
