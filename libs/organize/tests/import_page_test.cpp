// Importing whole pages: where they land, what they inherit and leave
// behind, the objects they share, their links and widgets, and the edit form
// that either merges the added resources or leaves the target as it was.
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "organize/import/import.hpp"
#include "organize/tests/assemble_fixture.hpp"
#include "organize/tests/import_fixture.hpp"
#include "organize/tests/organize_fixture.hpp"

namespace vexa::organize::import {
namespace {

using import_fixture::form_fields;
using import_fixture::references;

using fixture::canon;
using fixture::Obj;

// The tests below expect this text from two different places, the copy of a page and the fix-up of
// its links.
const std::string kNestedTooDeep = "the pages refer to objects nested more than 256 levels deep";

// Every object of the document as "number generation: text", one a line.
std::string objects_text(const cos::Document& doc) {
  std::string out;
  for (const std::uint32_t number : doc.object_numbers()) {
    // An object is found only under its current generation, so the number alone is not enough to
    // read it. The generation is part of the text, which lets a before and after comparison notice
    // a change in it.
    const std::uint16_t generation = doc.overlay_generation(number);
    out += fmt::format("{} {}: {}\n", number, generation, fixture::text(doc, number, generation));
  }
  return out;
}

// How many objects are dictionaries of this /Type.
std::size_t count_of_type(const cos::Document& doc, std::string_view type) {
  std::size_t count = 0;
  for (const std::uint32_t number : doc.object_numbers()) {
    const cos::Dictionary dict = fixture::dict(doc, number, doc.overlay_generation(number));
    const cos::Object* value = dict.get("Type");
    // The name must match in full, so counting Page leaves out the Pages nodes of the tree.
    if (value != nullptr && value->is_name(type)) ++count;
  }
  return count;
}

std::vector<cos::ObjectId> annotations_of(const cos::Document& doc, cos::ObjectId page) {
  // Only annotations given by reference are returned. One written directly into the /Annots array
  // would be skipped, and a page without /Annots gives an empty list.
  return references(doc, fixture::dict(doc, page.number, page.generation), "Annots");
}

// A page's resources as "Category(Name=what ...) ...", categories and names
// sorted; a font shows its /BaseFont, anything else its /Subtype.
std::string resources_of(const cos::Document& doc, cos::ObjectId page) {
  const cos::Dictionary dict = fixture::dict(doc, page.number, page.generation);
  const cos::Object* value = dict.get("Resources");
  if (value == nullptr) return "none";
  const auto resources = doc.resolve_dictionary(*value);
  if (!resources) return "not a dictionary";
  // Sorted maps make the text independent of the order in which the copy writes categories and
  // names.
  std::map<std::string, std::map<std::string, std::string>> shown;
  for (const auto& category : resources->entries()) {
    // The category is entered before its value is checked, so one that is no dictionary still
    // shows up, as an empty pair of brackets.
    auto& names = shown[category.key];
    const auto entries = doc.resolve_dictionary(category.value);
    if (!entries) continue;
    for (const auto& entry : entries->entries()) {
      const auto resource = doc.resolve_dictionary(entry.value);
      const cos::Object* what = nullptr;
      // A resource that does not resolve to a dictionary leaves the pointer null and is shown as a
      // question mark, so a broken entry fails the comparison instead of crashing the test.
      if (resource)
        what = resource->contains("BaseFont") ? resource->get("BaseFont") : resource->get("Subtype");
      names[entry.key] = what != nullptr ? fixture::text(*what) : "?";
    }
  }
  std::string out;
  for (const auto& [category, names] : shown) {
    // A space goes between categories and between names but not in front of the first one, as in
    // Font(F1=/Helvetica F2=/Times-Roman) XObject(Im=/Form).
    if (!out.empty()) out += ' ';
    out += category + '(';
    bool first = true;
    for (const auto& [name, what] : names) {
      out += fmt::format("{}{}={}", first ? "" : " ", name, what);
      first = false;
    }
    out += ')';
  }
  return out;
}

// A value nested deeper than a copy may go: built in memory, since the
// parser refuses values nested this deep.
cos::Object nested_too_deep() {
  cos::Object deep = cos::Object::integer(1);
  // 300 wrappings are enough to pass the limit of 256 levels wherever the value is placed.
  for (int i = 0; i < 300; ++i) deep = cos::Object::array({std::move(deep)});
  return deep;
}

TEST(ImportPage, PlacesPagesAtThePositionInListOrder) {
  struct Case {
    std::vector<std::uint64_t> indexes;
    std::uint64_t position;
    std::string widths;
  };
  // A page's width tells where it came from: 500 plus its index for the source, 612 for the two
  // target pages. Indexes 2, 0 at position 1 therefore give 612 502 500 612. Position 99 is beyond
  // the end and means appending.
  const std::vector<Case> cases = {
      {{2, 0}, 0, "502 500 612 612"}, {{2, 0}, 1, "612 502 500 612"},
      {{2, 0}, 2, "612 612 502 500"}, {{2, 0}, 99, "612 612 502 500"},
      {{1, 1}, 1, "612 501 501 612"}, {{0, 2, 0, 1}, 1, "612 500 502 500 501 612"},
  };
  // With base 500 the three source pages have the object numbers 510 to 512, which the page map
  // check below relies on.
  const cos::Document source = fixture::source_document({.base = 500, .pages = 3});
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} at {}", fmt::join(c.indexes, ","), c.position));
    cos::Document target = fixture::flat_document(2);
    const auto imported = import_page(target, source, c.indexes, c.position, false);
    ASSERT_TRUE(imported.has_value()) << imported.error().fmt();
    EXPECT_EQ(fixture::page_widths(target), c.widths);

    // The new pages sit together where asked, each a page object of its own
    // whose parent is the target's tree.
    const std::vector<std::uint32_t> order = fixture::page_numbers(target);
    // The expected place is clamped the same way as the import does it: 99 becomes 2, the number
    // of pages the target had before.
    const std::size_t at = std::min<std::size_t>(c.position, 2);
    ASSERT_EQ(imported->pages.size(), c.indexes.size());
    std::set<cos::ObjectId> distinct;
    for (std::size_t i = 0; i < imported->pages.size(); ++i) {
      const cos::ObjectId page = imported->pages[i];
      EXPECT_EQ(order[at + i], page.number);
      // An index given twice must yield two page objects. Listing the same object twice in the
      // tree would make a later change to one page show on the other.
      EXPECT_TRUE(distinct.insert(page).second);
      EXPECT_EQ(fixture::dict(target, page.number).get_reference("Parent"),
                (cos::ObjectId{fixture::kRootNumber, 0}));
      // A repeated page maps to its first copy.
      const auto first = std::find(c.indexes.begin(), c.indexes.end(), c.indexes[i]) - c.indexes.begin();
      // The map has one entry for a source page however often it is imported. For indexes 0, 2, 0,
      // 1 the third page comes from source page 510, but the map still leads to the first new
      // page, so links have a single target.
      EXPECT_EQ(imported->page_map.at({static_cast<std::uint32_t>(510 + c.indexes[i]), 0}),
                imported->pages[static_cast<std::size_t>(first)]);
    }
    EXPECT_EQ(count_of_type(target, "Page"), 2 + c.indexes.size());
    // The source's page tree must not come along through the /Parent entries of its pages, so the
    // target's root stays the only node.
    EXPECT_EQ(count_of_type(target, "Pages"), 1u);
    EXPECT_EQ(import_fixture::dangling_references(target), std::vector<std::string>{});
  }
}

TEST(ImportPage, RefusesPagesTheSourceDoesNotHaveBeforeAnyChange) {
  // Indexes count from zero and the messages from one, so index 3 is reported as page 4. For the
  // largest 64-bit value adding one would wrap around to 0, and the message shows the value
  // itself.
  const std::vector<std::pair<std::vector<std::uint64_t>, std::string>> cases = {
      {{3}, "page 4 does not exist"},
      {{0, 1, 7}, "page 8 does not exist"},
      {{0, UINT64_MAX}, "page 18446744073709551615 does not exist"},
  };
  // The source also has a form field, so a merge of fields that started too early would show in
  // the target as well.
  const cos::Document source = fixture::source_document({.base = 500, .pages = 3, .field = "Name"});
  for (const auto& [indexes, message] : cases) {
    SCOPED_TRACE(message);
    cos::Document target = fixture::flat_document(2);
    // The second and third case begin with pages that do exist. The comparison with this text
    // fails if those are copied before the bad index is noticed, so the whole list has to be
    // checked first.
    const std::string before = objects_text(target);
    const auto imported = import_page(target, source, indexes, 0, false);
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(imported.error().kind(), Error::Kind::PageDoesNotExist);
    EXPECT_EQ(imported.error().fmt(), message);
    EXPECT_EQ(objects_text(target), before);
    // Not even a number was reserved.
    EXPECT_EQ(target.next_object_number(), fixture::kFirstPageNumber + 2);
  }
}

// Page 10 takes everything from its ancestors; page 11 has resources of its
// own that lack a category and some names; page 12 sits under the root.
const std::vector<Obj> kInheritingSource = {
    {1, "<< /Type /Catalog /Pages 2 0 R >>"},
    {2,
     "<< /Type /Pages /Kids [3 0 R 12 0 R] /Count 3 /MediaBox [0 0 200 100] /Rotate 90 "
     "/Resources << /Font << /F1 20 0 R >> /XObject << /Im 21 0 R >> >> >>"},
    {3, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R 11 0 R] /Count 2 /Resources 4 0 R >>"},
    {4, "<< /Font << /F2 22 0 R >> >>"},
    {10,
     "<< /Type /Page /Parent 3 0 R /Contents 30 0 R /B [40 0 R] /Thumb 41 0 R "
     "/PieceInfo << /App << /Private 42 0 R >> >> /StructParents 7 >>"},
    {11,
     "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 100] /Rotate 0 "
     "/Resources << /Font << /F3 23 0 R /F1 24 0 R >> >> >>"},
    {12, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 20 0 R >> >> >>"},
    {20, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
    {21, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>"},
    {22, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"},
    {23, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
    {24, "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"},
    {30, "<< /Length 0 >>"},
    {40, "<< /Type /Bead /P 10 0 R /Kept false >>"},
    {41, "<< /Thumbnail true >>"},
    {42, "<< /Secret true >>"},
};

TEST(ImportPage, CarriesInheritedAttributesAndDropsWhatStaysBehind) {
  const cos::Document source = fixture::document(kInheritingSource);
  cos::Document target = fixture::flat_document(1);
  const std::vector<std::uint64_t> indexes = {0, 1, 2};
  const auto imported = import_page(target, source, indexes, 1, false);
  ASSERT_TRUE(imported.has_value()) << imported.error().fmt();
  ASSERT_EQ(imported->pages.size(), 3u);

  struct Expected {
    std::string media_box;
    std::string rotate;
    std::string resources;
  };
  // Resources are combined name by name through all levels, with the nearest one winning. Page 10
  // has none and gets F2 from node 3 and F1 and Im from the root. Page 11 keeps its own F1,
  // Symbol, over the root's Helvetica, and still gains F2 and Im. Its own /Rotate 0 also has to
  // win over the inherited 90.
  const std::vector<Expected> expected = {
      {"[0 0 200 100]", "90", "Font(F1=/Helvetica F2=/Times-Roman) XObject(Im=/Form)"},
      {"[0 0 300 100]", "0", "Font(F1=/Symbol F2=/Times-Roman F3=/Courier) XObject(Im=/Form)"},
      {"[0 0 200 100]", "90", "Font(F1=/Helvetica) XObject(Im=/Form)"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const cos::ObjectId id = imported->pages[i];
    const cos::Dictionary page = fixture::dict(target, id.number);
    // The attributes must be on the page itself, because the new parent is the target's root,
    // which knows nothing of the source's ancestors. The checks for null come before the values
    // are dereferenced.
    ASSERT_NE(page.get("MediaBox"), nullptr);
    ASSERT_NE(page.get("Rotate"), nullptr);
    EXPECT_EQ(fixture::text(*page.get("MediaBox")), canon(expected[i].media_box));
    EXPECT_EQ(fixture::text(*page.get("Rotate")), expected[i].rotate);
    EXPECT_EQ(resources_of(target, id), expected[i].resources);
    EXPECT_EQ(page.get_reference("Parent"), (cos::ObjectId{fixture::kRootNumber, 0}));
    // These entries tie a page to structures of its source, such as article threads and the
    // structure tree, that are not imported with it.
    for (const char* key : {"B", "Thumb", "PieceInfo", "StructParents"}) {
      EXPECT_FALSE(page.contains(key)) << key;
    }
  }
  EXPECT_TRUE(fixture::dict(target, imported->pages[0].number).contains("Contents"));

  // What only the dropped entries reach is not copied; what the pages share
  // is copied once.
  for (const char* text :
       {"<< /Type /Bead /P 10 0 R /Kept false >>", "<< /Thumbnail true >>", "<< /Secret true >>"}) {
    // Objects are counted by value since the numbers of copies are not known here. The bead is a
    // telling case: its /P refers back to the page, so a copy of it would be easy to bring in by
    // accident.
    EXPECT_EQ(fixture::count_equal(target, fixture::parse(text)), 0u) << text;
  }
  for (const std::uint32_t shared : {20u, 21u, 22u}) {
    // Font 20 is reached from pages 10 and 12, form 21 from all three and font 22 from pages 10
    // and 11. One equal object for each shows that the pages of one import share a single record
    // of what was copied.
    EXPECT_EQ(fixture::count_equal(target, *source.get_object(shared, 0)), 1u) << shared;
  }
  // Nodes 2 and 3 of the source stay behind, and the page count is the target's one page plus
  // three new ones.
  EXPECT_EQ(count_of_type(target, "Pages"), 1u);
  EXPECT_EQ(count_of_type(target, "Page"), 4u);
  EXPECT_EQ(import_fixture::dangling_references(target), std::vector<std::string>{});
}

TEST(ImportPage, RepointsLinksBetweenImportedPagesAndDropsOthers) {
  const std::string link = "/Type /Annot /Subtype /Link /Rect [0 0 1 1]";
  const cos::Document source = fixture::document({
      {1, "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 3 0 R >> >>"},
      {2, "<< /Type /Pages /Kids [10 0 R 11 0 R 12 0 R] /Count 3 /MediaBox [0 0 200 100] >>"},
      {3, "<< /Names [(second) [11 0 R /FitH 50]] >>"},
      {10, "<< /Type /Page /Parent 2 0 R /Annots [20 0 R 21 0 R 22 0 R 23 0 R] >>"},
      {11, "<< /Type /Page /Parent 2 0 R /Annots [24 0 R 25 0 R] >>"},
      {12, "<< /Type /Page /Parent 2 0 R >>"},
      {20, "<< " + link + " /P 10 0 R /Dest [11 0 R /Fit] >>"},
      {21, "<< " + link + " /P 10 0 R /Dest [12 0 R /Fit] >>"},
      {22, "<< " + link + " /P 10 0 R /A << /S /GoTo /D (second) >> >>"},
      {23,
       "<< " + link + " /A << /S /URI /URI (http://example.org) /Next << /S /GoTo /D [12 0 R /Fit] >> >> >>"},
      {24, "<< " + link + " /P 11 0 R /Dest [10 0 R /XYZ 0 100 0] >>"},
      {25, "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /P 12 0 R /Contents (note) >>"},
  });
  cos::Document target = fixture::flat_document(1);
  // Page 11 comes first, page 10 twice after it.
  const std::vector<std::uint64_t> indexes = {1, 0, 0};
  const auto imported = import_page(target, source, indexes, 1, false);
  ASSERT_TRUE(imported.has_value()) << imported.error().fmt();
  ASSERT_EQ(imported->pages.size(), 3u);
  // The names follow the source and not the import order: second is the copy of page 11, which is
  // imported first, and first is the earlier of the two copies of page 10.
  const cos::ObjectId second = imported->pages[0];
  const std::uint32_t first = imported->pages[1].number;

  // Each annotation without its page and the entries every link has.
  const auto links = [&](cos::ObjectId page) {
    std::vector<std::string> out;
    for (const cos::ObjectId& id : annotations_of(target, page)) {
      // This is a copy of the dictionary, so removing keys from it does not touch the target.
      cos::Dictionary annotation = fixture::dict(target, id.number, id.generation);
      // /P has to name the page that lists the annotation, whatever the source said. Annotation 23
      // has no /P there, and 25 names page 12 although it is listed on page 11.
      EXPECT_EQ(annotation.get_reference("P"), page);
      for (const char* key : {"P", "Type", "Subtype", "Rect"}) annotation.remove(key);
      out.push_back(fixture::text(cos::Object::dictionary(std::move(annotation))));
    }
    return out;
  };

  // Page 10 was imported twice, and a link to it goes to the first copy.
  EXPECT_EQ(links(second),
            (std::vector<std::string>{canon(fmt::format("<</Dest[{} 0 R/XYZ 0 100 0]>>", first)),
                                      canon("<</Contents(note)>>")}));
  // Both copies of page 10 must have the same links, all leading to the single copy of page 11.
  for (const cos::ObjectId page : {imported->pages[1], imported->pages[2]}) {
    SCOPED_TRACE(page.number);
    const std::vector<std::string> found = links(page);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0], canon(fmt::format("<</Dest[{} 0 R/Fit]>>", second.number)));
    // The link to page 12 loses its destination, but the annotation itself stays on the page with
    // nothing else left to compare.
    EXPECT_EQ(found[1], canon("<<>>"));
    // The name second lives in the source's name tree, which is not copied, so the action has to
    // carry the explicit array found under that name.
    EXPECT_EQ(found[2], canon(fmt::format("<</A<</S/GoTo/D[{} 0 R/FitH 50]>>>>", second.number)));
    // The chained go-to leads to a page that was not imported: it points at
    // a null object rather than bringing the source's page along.
    const cos::Dictionary uri = fixture::parse_dict(found[3]);
    const auto action = uri.get("A") != nullptr ? uri.get("A")->as_dictionary() : nullptr;
    ASSERT_NE(action, nullptr) << found[3];
    EXPECT_EQ(fixture::text(*action->get("URI")), "(http://example.org)");
    const auto next = action->get("Next") != nullptr ? action->get("Next")->as_dictionary() : nullptr;
    ASSERT_NE(next, nullptr);
    const cos::Array* destination = next->get("D") != nullptr ? next->get("D")->as_array() : nullptr;
    // The three conditions are checked in this order so that front is not called on a missing or
    // empty array.
    ASSERT_TRUE(destination != nullptr && !destination->empty() && destination->front().as_reference());
    const cos::ObjectId left_behind = *destination->front().as_reference();
    // The object has to exist and be null. A reference to a number the target does not have would
    // be counted by dangling_references, and one to a real page would have brought page 12 along.
    EXPECT_TRUE(target.has_object(left_behind.number, left_behind.generation));
    EXPECT_TRUE(target.get_object(left_behind.number, left_behind.generation)->is_null());
  }
  // The repeated page has annotations of its own.
  const std::vector<cos::ObjectId> once = annotations_of(target, imported->pages[1]);
  for (const cos::ObjectId& id : annotations_of(target, imported->pages[2])) {
    // If the two copies shared an annotation, its single /P could be right for only one of them.
    EXPECT_EQ(std::find(once.begin(), once.end(), id), once.end());
  }

  EXPECT_EQ(import_fixture::dangling_references(target), std::vector<std::string>{});
  EXPECT_EQ(count_of_type(target, "Page"), 4u);
  EXPECT_EQ(count_of_type(target, "Pages"), 1u);
}

TEST(ImportPage, WidgetsOfARepeatedPageShareOneFieldRenamedOnce) {
  struct Case {
    std::string name;
    std::vector<Obj> objects;
  };
  // In the first case the field and its widget are two objects, in the second object 6 is both at
  // once. The result must have the same shape for both.
  const std::vector<Case> cases = {
      {"field with a widget kid",
       {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>"},
        {5, "<< /FT /Tx /T (Name) /Kids [6 0 R] >>"},
        {6, "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /P 3 0 R /Rect [0 0 10 10] >>"}}},
      {"merged field and widget",
       {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>"},
        {6, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /P 3 0 R /Rect [0 0 10 10] >>"}}},
  };
  for (const Case& c : cases) {
    for (const bool keep : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, names kept: {}", c.name, keep));
      std::vector<Obj> objects = c.objects;
      objects.push_back({2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 100] >>"});
      objects.push_back({3, "<< /Type /Page /Parent 2 0 R /Annots [6 0 R] >>"});
      const cos::Document source = fixture::document(objects);
      // The target already has a field called Name, so the imported one collides with it unless
      // names are kept.
      cos::Document target =
          fixture::document({{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>"},
                             {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>"},
                             {3, "<< /Type /Page /Parent 2 0 R >>"},
                             {4, "<< /FT /Tx /T (Name) >>"}});
      // The same page is imported twice, so there are two widgets to place but only one source
      // field.
      const std::vector<std::uint64_t> indexes = {0, 0};
      const auto imported = import_page(target, source, indexes, 1, keep);
      ASSERT_TRUE(imported.has_value()) << imported.error().fmt();
      ASSERT_EQ(imported->pages.size(), 2u);

      const std::vector<cos::ObjectId> fields = form_fields(target);
      // One field is the target's own and the other serves both copies. Three would mean that the
      // repeated page had made a second field.
      ASSERT_EQ(fields.size(), 2u);
      EXPECT_EQ(fields[0], (cos::ObjectId{4, 0}));
      const cos::Dictionary field = fixture::dict(target, fields[1].number);
      // The new name is the old one with the first free number. With names kept, both fields are
      // called Name, and they still stay two separate objects.
      EXPECT_EQ(fixture::text(*field.get("T")), keep ? "(Name)" : "(Name-1)");
      const std::vector<FieldRename> renames =
          keep ? std::vector<FieldRename>{} : std::vector<FieldRename>{{"Name", "Name-1"}};
      // A single rename is reported although the page was copied twice. A second one, to Name-2,
      // would mean that the field had collided with its own first copy.
      EXPECT_EQ(imported->field_renames, renames);
      EXPECT_EQ(fixture::text(target, 4), canon("<< /FT /Tx /T (Name) >>"));

      // Even the merged object has to end up split here: a field that carries the name and, as its
      // kids, one widget for each page.
      const std::vector<cos::ObjectId> kids = references(target, field, "Kids");
      ASSERT_EQ(kids.size(), 2u);
      for (std::size_t i = 0; i < 2; ++i) {
        // The kids stand in page order, and each is the only annotation of its page.
        EXPECT_EQ(annotations_of(target, imported->pages[i]), std::vector<cos::ObjectId>{kids[i]});
        const cos::Dictionary widget = fixture::dict(target, kids[i].number);
        EXPECT_EQ(widget.get_reference("Parent"), fields[1]);
        EXPECT_EQ(widget.get_reference("P"), imported->pages[i]);
        // A widget with a /T of its own would count as a further field below the parent and change
        // the full name.
        EXPECT_FALSE(widget.contains("T"));
      }
      EXPECT_EQ(import_fixture::dangling_references(target), std::vector<std::string>{});
    }
  }
}

// A source whose page 0 has a font and a link, page 1 a font of its own and
// page 2 nothing; the cases put a value nested too deep somewhere.
cos::Document deep_source(std::string_view where) {
  cos::Document source = fixture::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [10 0 R 11 0 R 12 0 R] /Count 3 /MediaBox [0 0 200 100] >>"},
      {10, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 20 0 R >> >> /Annots [30 0 R] >>"},
      {11, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 21 0 R >> >> >>"},
      {12, "<< /Type /Page /Parent 2 0 R >>"},
      {20, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
      {21, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
      {30, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /A << /S /URI /URI (http://example.org) >> >>"},
  });
  if (where == "resources") {
    // The dictionary read here is a copy, so the changed page takes effect only when it is set as
    // object 11 again below.
    cos::Dictionary page = fixture::dict(source, 11);
    cos::Dictionary resources = fixture::parse_dict("<< /Font << /F1 21 0 R >> >>");
    cos::Dictionary properties;
    // The deep value sits in the page's own resources, which are copied along with the page.
    properties.set("Deep", nested_too_deep());
    resources.set("Properties", cos::Object::dictionary(std::move(properties)));
    page.set("Resources", cos::Object::dictionary(std::move(resources)));
    source.set_object(11, 0, cos::Object::dictionary(std::move(page)));
  } else {
    // Here the deep value sits in the action of link 30 on page 10. The page copy leaves link
    // actions for later, so it passes this value by.
    cos::Dictionary link = fixture::dict(source, 30);
    cos::Dictionary action = fixture::parse_dict("<< /S /URI /URI (http://example.org) >>");
    action.set("Deep", nested_too_deep());
    link.set("A", cos::Object::dictionary(std::move(action)));
    source.set_object(30, 0, cos::Object::dictionary(std::move(link)));
  }
  return source;
}

TEST(ImportPages, AFailedImportLeavesTheTargetAsItWas) {
  // Deep resources stop the copy of the second page; a deep action stops
  // the link fix-up once every page has been copied.
  for (const std::string where : {"resources", "action"}) {
    SCOPED_TRACE(where);
    const cos::Document source = deep_source(where);
    // The target has pages and a form field of its own, so that a page tree or a form left half
    // changed would show up in the comparison.
    cos::Document target = fixture::source_document({.base = 100, .pages = 2, .field = "Name"});
    const std::string before = objects_text(target);
    const std::vector<std::uint32_t> numbers = target.object_numbers();
    // The number of overlay entries is recorded on its own because the list of objects need not
    // reveal an entry that only marks a number as free.
    const std::size_t overlay_entries = target.overlay().size();

    // Page 0 is sound where the resources are deep, so by the time page 1 fails there is already a
    // finished copy to take back.
    const std::vector<std::uint64_t> indexes = {0, 1};
    const auto imported = import_pages(target, source, indexes, 1, false);
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(imported.error().fmt(), kNestedTooDeep);
    EXPECT_EQ(target.object_numbers(), numbers);
    // The full text covers objects that were changed in place, such as the tree's list of pages,
    // which a comparison of numbers would miss.
    EXPECT_EQ(objects_text(target), before);
    // Not even free entries for the numbers the import had taken are left
    // for a save to write.
    EXPECT_EQ(target.overlay().size(), overlay_entries);

    // The target takes a later import as if nothing had happened.
    const std::vector<std::uint64_t> clean = {2};
    const auto later = import_pages(target, source, clean, 0, false);
    ASSERT_TRUE(later.has_value()) << later.error().fmt();
    // The new page stands in front with the width of 200 it inherits from its source, followed by
    // the target's own pages of 100 and 101.
    EXPECT_EQ(fixture::page_widths(target), "200 100 101");
    EXPECT_EQ(import_fixture::dangling_references(target), std::vector<std::string>{});
  }
}

TEST(ImportPages, MergesAddedResourcesWithEqualOnes) {
  // Font 107 of the target equals font 507 of the source.
  const cos::Document source = fixture::source_document({.base = 500, .pages = 2});
  const cos::Object font = *source.get_object(507, 0);
  const std::vector<std::uint64_t> indexes = {0, 1, 1};

  // This is the plain import for comparison. It leaves two equal fonts, the target's 107 and one
  // copy shared by the three new pages.
  cos::Document plain = fixture::source_document({.base = 100, .pages = 1});
  ASSERT_TRUE(import_page(plain, source, indexes, 1, false).has_value());
  EXPECT_EQ(fixture::count_equal(plain, font), 2u);

  cos::Document target = fixture::source_document({.base = 100, .pages = 1});
  // The edit form takes the same arguments and then folds equal resources together, which brings
  // the count down to one.
  const auto imported = import_pages(target, source, indexes, 1, false);
  ASSERT_TRUE(imported.has_value()) << imported.error().fmt();
  EXPECT_EQ(fixture::count_equal(target, font), 1u);
  EXPECT_EQ(fixture::page_widths(target), "100 500 501 501");
  // Equal copies of a repeated page stay two pages.
  ASSERT_EQ(imported->pages.size(), 3u);
  // The second and third page are copies of the same source page and equal in content. Merging
  // them as if they were resources would put one object into the page tree twice.
  EXPECT_NE(imported->pages[1], imported->pages[2]);
  for (const cos::ObjectId& page : imported->pages) {
    const cos::Dictionary dict = fixture::dict(target, page.number);
    ASSERT_TRUE(dict.contains("Resources"));
    const auto resources = target.resolve_dictionary(*dict.get("Resources"));
    ASSERT_TRUE(resources.has_value());
    const auto fonts = target.resolve_dictionary(*resources->get("Font"));
    ASSERT_TRUE(fonts.has_value());
    // The font that stays is the target's own 107. The new pages are pointed at it, so objects
    // that were there before keep their numbers.
    EXPECT_EQ(fonts->get_reference("F1"), (cos::ObjectId{107, 0}));
  }
  EXPECT_EQ(import_fixture::dangling_references(target), std::vector<std::string>{});
}

TEST(ImportPages, ListsTheObjectsAddedSinceASnapshot) {
  // The gap between 2 and 5 is deliberate here: it leaves room for an added object whose number is
  // below the highest one.
  cos::Document doc = fixture::document({{1, "1"}, {2, "2"}, {5, "5"}});
  // The snapshot holds numbers only, without generations or contents, so it cannot tell whether an
  // object has changed.
  const auto snapshot = object_number_snapshot(doc);
  EXPECT_EQ(snapshot, (std::unordered_set<std::uint32_t>{1, 2, 5}));
  EXPECT_TRUE(objects_added_since(doc, snapshot).empty());

  doc.set_object(2, 0, cos::Object::integer(20));  // changed, not added
  doc.delete_object(5, 0);                         // gone, not added
  doc.set_object(4, 0, cos::Object::integer(4));
  // The new object gets 6, one past the highest number used. Neither the deleted 5 nor the unused
  // 3 is taken again.
  const cos::ObjectId added = doc.add_object(cos::Object::integer(6));
  doc.set_object(9, 2, cos::Object::integer(9));
  EXPECT_EQ(added, (cos::ObjectId{6, 0}));
  // The result is in ascending order of number and gives the generation as well, as 9 0 would not
  // find the object set as 9 2.
  EXPECT_EQ(objects_added_since(doc, snapshot), (std::vector<cos::ObjectId>{{4, 0}, {6, 0}, {9, 2}}));
}

// A source of one page with a merged field/widget named Name and a layer
// that starts off.
cos::Document field_and_layer_source() {
  return fixture::document({
      {1,
       "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> "
       "/OCProperties << /OCGs [5 0 R] /D << /OFF [5 0 R] >> >> >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>"},
      {3, "<< /Type /Page /Parent 2 0 R /Annots [4 0 R] /Resources << /Properties << /L 5 0 R >> >> >>"},
      {4, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /Rect [10 10 110 30] /P 3 0 R >>"},
      {5, "<< /Type /OCG /Name (Layer) >>"},
  });
}

// What readers see of a target: per page in order the name of the field
// its widget belongs to, the names of the form's root fields in order, and
// the layers by their position among /OCGs as "ON/OFF/Order".
std::string form_and_layers(const cos::Document& doc) {
  // Object numbers are left out of the text on purpose of comparison: two documents built along
  // different paths can number their objects differently and still give the same text.
  std::string out = "pages:";
  auto listed = organize::pages(doc);
  if (!listed) return "no pages: " + listed.error().fmt();
  for (const PageRef& page : *listed) {
    for (const cos::ObjectId widget : annotations_of(doc, page.id)) {
      // After an import the name is on the field and not on the widget, so it is read through
      // /Parent. A widget without a parent shows as a question mark.
      const auto field = fixture::dict(doc, widget.number).get_reference("Parent");
      out += ' ' + (field ? fixture::text(*fixture::dict(doc, field->number).get("T")) : "?");
    }
  }
  out += " fields:";
  const cos::Dictionary catalog = fixture::dict(doc, doc.root_id()->number);
  // The text ends early when either entry is missing, so the lookups below can dereference both.
  if (!catalog.contains("AcroForm") || !catalog.contains("OCProperties")) return out + " no form or layers";
  const auto form = doc.resolve_dictionary(*catalog.get("AcroForm"));
  for (const cos::ObjectId field : references(doc, *form, "Fields")) {
    out += ' ' + fixture::text(*fixture::dict(doc, field.number).get("T"));
  }
  const auto properties = doc.resolve_dictionary(*catalog.get("OCProperties"));
  const std::vector<cos::ObjectId> groups = references(doc, *properties, "OCGs");
  const auto config = doc.resolve_dictionary(*properties->get("D"));
  const auto positions = [&](std::string_view key) {
    std::string list;
    for (const cos::ObjectId id : references(doc, *config, key)) {
      // The layer is written as its index among /OCGs, one digit each, so 0123 stands for four
      // layers in order. A reference that is not in /OCGs gets the index one past the last.
      list += fmt::format("{}", std::find(groups.begin(), groups.end(), id) - groups.begin());
    }
    return list;
  };
  return out + fmt::format(" layers: {} {}/{}/{}", groups.size(), positions("ON"), positions("OFF"),
                           positions("Order"));
}

TEST(ImportSeries, GivesWhatOneImportAfterAnotherGives) {
  // Three imports at the end and one at the front, each renaming its field
  // against the fields of all the imports before it and bringing a layer
  // of its own.
  const cos::Document source = field_and_layer_source();
  // The fourth import goes to the front. Its field is therefore named on the first page but comes
  // last among the form's fields, which shows that fields follow the order of import and not the
  // order of pages.
  const std::vector<std::uint64_t> positions = {0, 1, 2, 0};
  const std::vector<std::uint64_t> first_page = {0};
  // The source's field is called Name each time. The first import finds no other, and each later
  // one has to pass over the names given before it.
  const std::vector<std::vector<FieldRename>> renames = {
      {}, {{"Name", "Name-1"}}, {{"Name", "Name-2"}}, {{"Name", "Name-3"}}};
  // The source lists its layer under /OFF, so the part for /ON is empty and all four layers appear
  // under /OFF and /Order.
  const std::string expected =
      "pages: (Name-3) (Name) (Name-1) (Name-2) fields: (Name) (Name-1) (Name-2) (Name-3) "
      "layers: 4 /0123/0123";

  // A freshly created document has no pages or form, so the first import also covers the case
  // where the target's lists start out empty.
  cos::Document one_by_one = cos::Document::create();
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const auto imported = import_page(one_by_one, source, first_page, positions[i], false);
    ASSERT_TRUE(imported.has_value()) << imported.error().fmt();
    EXPECT_EQ(imported->field_renames, renames[i]) << i;
  }
  EXPECT_EQ(form_and_layers(one_by_one), expected);

  cos::Document target = cos::Document::create();
  // One series is passed to all the imports. It has to remember the field names already taken, as
  // each import must avoid those of the ones before it.
  ImportSeries series;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const auto imported = import_into(series, target, source, first_page, positions[i]);
    ASSERT_TRUE(imported.has_value()) << imported.error().fmt();
    EXPECT_EQ(imported->field_renames, renames[i]) << i;
  }
  // The series collects the new pages of all its imports, here one for each.
  ASSERT_EQ(series.pages.size(), positions.size());
  // The series has to be finished after the last import and before the target is read as a whole.
  ASSERT_TRUE(finish_series(series, target).has_value());
  EXPECT_EQ(form_and_layers(target), expected);
  EXPECT_EQ(import_fixture::dangling_references(target), std::vector<std::string>{});

  // A series started on a document that has pages and fields counts them.
  auto continued = start_series(one_by_one, false);
  ASSERT_TRUE(continued.has_value()) << continued.error().fmt();
  // Position 4 is the end of the four pages present, so the new page becomes the fifth.
  const auto imported = import_into(*continued, one_by_one, source, first_page, 4);
  ASSERT_TRUE(imported.has_value()) << imported.error().fmt();
  EXPECT_EQ(imported->field_renames, (std::vector<FieldRename>{{"Name", "Name-4"}}));
  ASSERT_TRUE(finish_series(*continued, one_by_one).has_value());
  // The earlier pages, fields and layers keep their places, and the new layer is added to the
  // existing lists with index 4.
  EXPECT_EQ(form_and_layers(one_by_one),
            "pages: (Name-3) (Name) (Name-1) (Name-2) (Name-4) fields: (Name) (Name-1) (Name-2) (Name-3) "
            "(Name-4) layers: 5 /01234/01234");
}

}  // namespace
}  // namespace vexa::organize::import
