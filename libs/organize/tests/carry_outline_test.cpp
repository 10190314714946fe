/*
 * Checks how bookmarks travel from a source document into a target. read_outline_items turns the
 * linked outline objects into a tree of OutlineItem values and rewrites destinations through a map
 * from source pages to their copies. prune_outline_items then drops what leads nowhere, and
 * write_outline_items creates the linked dictionaries under a given parent. write_combined_outline
 * builds a whole new outline with one top-level item per source. The order matters: items whose
 * page was not copied are still present after reading and disappear only with pruning.
 */
#include "organize/outline/carry_outline.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outline_fixture.hpp"

namespace vexa::organize {
namespace {

using fixture::Obj;
using outline::fixture::outline_document;

// Source pages 3 and 5 (indexes 0 and 2 of the outline documents) were
// copied as 100 0 R and 101 0 R.
const import::IdMap kPageMap = {{{3, 0}, {100, 0}}, {{5, 0}, {101, 0}}};

// Writes "none" for a missing value, so a dropped colour, style or destination can be compared as
// text like any other.
std::string value_text(const std::optional<cos::Object>& value) {
  return value ? fixture::text(*value) : "none";
}

// Items as "title->dest" with children in parentheses, '+' for open ones.
std::string shape(const std::vector<OutlineItem>& items) {
  // Destinations follow "->" and actions follow "=>", which makes it visible which of the two an
  // item was given. The title's raw bytes are used, and a missing title shows as a question mark.
  std::string out;
  for (const OutlineItem& item : items) {
    if (!out.empty()) out += ' ';
    const cos::StringValue* title = item.title ? item.title->as_string() : nullptr;
    out += title ? title->bytes : "?";
    if (item.open) out += '+';
    if (item.destination) out += "->" + fixture::text(*item.destination);
    if (item.action) out += "=>" + fixture::text(*item.action);
    if (!item.children.empty()) out += "(" + shape(item.children) + ")";
  }
  return out;
}

// Builds an item without reading a document. The destination is given as PDF text and parsed, so
// it may name any object number, whether or not such an object exists.
OutlineItem item(std::string title, std::optional<std::string> destination = std::nullopt,
                 std::vector<OutlineItem> children = {}, bool open = false) {
  OutlineItem out;
  out.title = cos::Object::string(std::move(title));
  if (destination) out.destination = fixture::parse(*destination);
  out.children = std::move(children);
  out.open = open;
  return out;
}

TEST(CarryOutline, ReadsItemsThroughThePageMap) {
  cos::Document source = outline_document({
      {10, "<< /Type /Outlines /First 11 0 R >>"},
      // Explicit destination, colour and style, open with a child.
      {11,
       "<< /Title (A) /C [1 0 0] /F 2 /Dest [3 0 R /XYZ 0 792 null] /Count 1 /First 12 0 R /Next 13 0 R >>"},
      // A page that was not copied.
      {12, "<< /Title (A1) /Dest [4 0 R /Fit] >>"},
      // GoTo action to a copied page; the title is indirect.
      {13, "<< /Title 30 0 R /A << /S /GoTo /D [5 0 R /Fit] >> /Next 14 0 R /Count -2 >>"},
      {30, "(B)"},
      // A Launch action leads to no page, and is carried whole.
      {14, "<< /Title (C) /A << /S /Launch /F (x.exe) >> /Next 15 0 R >>"},
      // A named destination from the catalog's /Dests.
      {15, "<< /Title (D) /Dest /chapter >>"},
      {1, "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /Dests << /chapter [5 0 R /FitH 700] >> >>"},
  });
  // Pages 3 and 5 are in the map and page 4 is not, so A1 keeps its title but loses its
  // destination. The GoTo action of B comes back as a plain destination, and the name used by D is
  // looked up in the catalog and replaced by the array found there.
  const std::vector<OutlineItem> items = read_outline_items(source, kPageMap);
  // The sign of /Count decides the open state: 1 makes A open, and -2 leaves B closed. B has no
  // /First, so it has no children whatever its count says.
  EXPECT_EQ(shape(items), "A+->[100 0 R /XYZ 0 792 null](A1) B->[101 0 R /Fit] C=>" +
                              fixture::canon("<< /S /Launch /F (x.exe) >>") + " D->[101 0 R /FitH 700]");
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(value_text(items[0].colour), "[1 0 0]");
  EXPECT_EQ(value_text(items[0].style), "2");
  // B has no /C, and the colour of A must not carry over to the item after it.
  EXPECT_EQ(value_text(items[1].colour), "none");
}

// A bookmark whose action names no page leads nowhere that could be left
// out: it is carried with any pages, its action copied whole. An action
// that could name a page (a script) or that refers to objects of the
// source is not.
TEST(CarryOutline, CarriesActionsThatNameNoPage) {
  cos::Document source = outline_document({
      {10, "<< /Type /Outlines /First 11 0 R >>"},
      {11, "<< /Title (web) /A 20 0 R /Next 12 0 R >>"},
      {20, "<< /S /URI /URI 21 0 R >>"},
      {21, "(https://example.org/)"},
      {12, "<< /Title (next) /A << /S /Named /N /NextPage >> /Next 13 0 R >>"},
      {13, "<< /Title (other file) /A << /S /GoToR /F (b.pdf) /D [0 /Fit] >> /Next 14 0 R >>"},
      {14, "<< /Title (script) /A << /S /JavaScript /JS (this.pageNum = 3) >> /Next 15 0 R >>"},
      {15, "<< /Title (filespec) /A << /S /Launch /F 22 0 R >> /Next 16 0 R >>"},
      {22, "<< /Type /Filespec /F (x.exe) /EF << /F 23 0 R >> >>"},
      {16, "<< /Title (left out) /A << /S /GoTo /D [4 0 R /Fit] >> >>"},
      {1, "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R >>"},
  });
  // Three items disappear. The script could name a page, the Launch action refers to a file
  // specification object of the source, and the last one goes to page 4, which was not copied.
  // Reading leaves them without destination and action, and pruning then removes them.
  const std::vector<OutlineItem> items = prune_outline_items(read_outline_items(source, kPageMap));
  // The address of the first action was an indirect string and is now part of the action itself.
  // The page 0 in the GoToR action belongs to the other file, so it is not looked up in the page
  // map.
  EXPECT_EQ(shape(items), "web=>" + fixture::canon("<< /S /URI /URI (https://example.org/) >>") + " next=>" +
                              fixture::canon("<< /S /Named /N /NextPage >>") + " other file=>" +
                              fixture::canon("<< /S /GoToR /F (b.pdf) /D [0 /Fit] >>"));

  // The second half writes the items to an unrelated document, so an action that still held a
  // source reference would point at the wrong object there.
  cos::Document target = fixture::flat_document(1);
  const cos::ObjectId parent = target.add_object(cos::Object::dictionary({}));
  auto written = write_outline_items(target, parent, items);
  ASSERT_TRUE(written) << written.error().fmt();
  // Two levels are checked: the call succeeded, and it returned links, since an empty list
  // succeeds without any.
  ASSERT_TRUE(*written);
  const cos::ObjectPtr first = target.get_object((*written)->first.number, 0);
  ASSERT_TRUE(first->as_dictionary());
  EXPECT_EQ(fixture::text(*first->as_dictionary()->get("A")),
            fixture::canon("<< /S /URI /URI (https://example.org/) >>"));
}

TEST(CarryOutline, ReadingIsBounded) {
  {
    // A /Next back to an earlier sibling ends the chain; the items read stay.
    cos::Document source = outline_document({{10, "<< /First 11 0 R >>"},
                                             {11, "<< /Title (A) /Next 12 0 R >>"},
                                             {12, "<< /Title (B) /Next 11 0 R >>"}});
    // Object 12 leads back to 11, which has been visited already, so each title appears once.
    EXPECT_EQ(shape(read_outline_items(source, kPageMap)), "A B");
  }
  {
    // 40 nested levels: 33 are read.
    std::vector<Obj> objects{{10, "<< /First 11 0 R >>"}};
    // Objects 11 to 50 form a chain of first children, and the last one refers to object 51, which
    // does not exist.
    for (std::uint32_t n = 11; n < 51; ++n) {
      objects.push_back({n, fmt::format("<< /Title (L) /First {} 0 R >>", n + 1)});
    }
    cos::Document source = outline_document(objects);
    std::vector<OutlineItem> items = read_outline_items(source, kPageMap);
    std::size_t depth = 0;
    // Follows the first child of each level until a level is empty, so the count is the number of
    // levels that hold items. With the top level at depth 0, the 33 levels are depths 0 to 32.
    for (const std::vector<OutlineItem>* level = &items; !level->empty(); level = &level->front().children) {
      ++depth;
    }
    EXPECT_EQ(depth, 33u);
  }
  {
    // 12000 items (120 top-level items with 99 children each): the first
    // 10000 in reading order.
    cos::Document source = outline_document({{10, "<< /First 11 0 R >>"}});
    std::uint32_t next = 11;
    for (int top = 0; top < 120; ++top) {
      const std::uint32_t id = next++;
      cos::Dictionary dict;
      dict.set("Title", cos::Object::string(fmt::format("T{}", top)));
      // At this point next is the number the first child is about to take, so the reference is set
      // before that object exists. The first top-level item is 11 with children from 12 to 110.
      dict.set("First", cos::Object::reference(next, 0));
      for (int child = 0; child < 99; ++child) {
        const std::uint32_t child_id = next++;
        cos::Dictionary child_dict;
        child_dict.set("Title", cos::Object::string(fmt::format("T{}.{}", top, child)));
        // Links a child to the one numbered after it; the last of the 99 gets no /Next, which ends
        // its chain.
        if (child < 98) child_dict.set("Next", cos::Object::reference(child_id + 1, 0));
        source.set_object(child_id, 0, cos::Object::dictionary(std::move(child_dict)));
      }
      // The children have used up their numbers by now, so next has moved on to the following
      // top-level item, 111 after the first.
      if (top < 119) dict.set("Next", cos::Object::reference(next, 0));
      source.set_object(id, 0, cos::Object::dictionary(std::move(dict)));
    }
    const std::vector<OutlineItem> items = read_outline_items(source, kPageMap);
    std::size_t total = 0;
    for (const OutlineItem& top : items) total += 1 + top.children.size();
    // A top-level item and its children make 100, so the limit of 10000 is reached exactly at the
    // end of the hundredth group. That group still has its 99 children, which shows that children
    // are counted before the next sibling.
    EXPECT_EQ(total, kMaxCarriedOutlineItems);
    ASSERT_EQ(items.size(), 100u);
    EXPECT_EQ(items.back().children.size(), 99u);
  }
}

TEST(CarryOutline, CarriesNoSourceReferences) {
  // A colour made of references keeps its values; a style and a destination
  // parameter that lead to containers are dropped.
  cos::Document source = outline_document({
      {10, "<< /First 11 0 R >>"},
      {11, "<< /Title (A) /C [20 0 R 0 0] /F 21 0 R /Dest [3 0 R /XYZ 22 0 R 23 0 R null] >>"},
      {20, "1"},
      {21, "<< /Bold 22 0 R >>"},
      {22, "<< /X 1 >>"},
      {23, "700"},
  });
  const std::vector<OutlineItem> items = read_outline_items(source, kPageMap);
  ASSERT_EQ(items.size(), 1u);
  // Object 20 holds the number 1, which takes the place of the reference.
  EXPECT_EQ(value_text(items[0].colour), "[1 0 0]");
  // The style leads to a dictionary, which is no usable value, so the whole entry is left out.
  EXPECT_EQ(value_text(items[0].style), "none");
  // A parameter that can't be carried becomes null instead of being removed. The parameters of
  // /XYZ are positional, so removing the first would move 700 from the top to the left coordinate.
  EXPECT_EQ(value_text(items[0].destination), "[100 0 R /XYZ null 700 null]");
}

TEST(CarryOutline, NoOutlineReadsNothing) {
  // The outline entry is absent, a number instead of a dictionary, or a dictionary without /First.
  // None of these is treated as an error.
  for (const std::string catalog_extra : {"", "/Outlines 7", "/Outlines << /Count 0 >>"}) {
    const cos::Document source = fixture::flat_document(2, catalog_extra);
    EXPECT_TRUE(read_outline_items(source, kPageMap).empty()) << catalog_extra;
  }
}

TEST(CarryOutline, PrunesItemsThatLeadNowhere) {
  std::vector<OutlineItem> items;
  items.push_back(item("gone"));
  items.push_back(item("holder", std::nullopt, {item("gone"), item("kept", "[1 0 R]")}));
  items.push_back(item("empty holder", std::nullopt, {item("gone")}));
  items.push_back(item("leaf", "[2 0 R]"));
  // Children are pruned before their parent is judged. "holder" has no destination but stays
  // because of "kept", while "empty holder" loses its only child and then goes as well. The items
  // that remain keep their order.
  EXPECT_EQ(shape(prune_outline_items(std::move(items))), "holder(kept->[1 0 R]) leaf->[2 0 R]");
}

TEST(CarryOutline, WritesItemsWithLinksAndCounts) {
  // Runs the same tree with A open and closed. Only the sign of the /Count in A may differ between
  // the two rounds.
  for (const bool open : {true, false}) {
    cos::Document target = fixture::flat_document(1);
    const cos::ObjectId parent = target.add_object(cos::Object::dictionary({}));
    std::vector<OutlineItem> items;
    items.push_back(item("A", "[3 0 R /Fit]",
                         {item("A1"), item("A2", std::nullopt, {item("x"), item("y")}, true), item("A3")},
                         open));
    items.push_back(item("B"));
    auto written = write_outline_items(target, parent, items);
    ASSERT_TRUE(written) << written.error().fmt();
    ASSERT_TRUE(*written);
    EXPECT_EQ((*written)->count, 2u);
    const cos::ObjectId a = (*written)->first;
    const cos::ObjectId b = (*written)->last;
    const std::string count = open ? "3" : "-3";
    // Numbers are given out depth first, the parent before its children: A1 is a + 1, A2 is a + 2,
    // its children x and y take a + 3 and a + 4, and A3 is a + 5. /Last of A is therefore a + 5
    // and not a + 3.
    EXPECT_EQ(
        fixture::text(target, a.number),
        fmt::format(
            "<</Title (A)/Dest [3 0 R /Fit]/Parent {} 0 R/First {} 0 R/Last {} 0 R/Count {}/Next {} 0 R>>",
            parent.number, a.number + 1, a.number + 5, count, b.number));
    // The last item has /Prev but no /Next, and without children it has no /First, /Last or /Count
    // either.
    EXPECT_EQ(fixture::text(target, b.number),
              fmt::format("<</Title (B)/Parent {} 0 R/Prev {} 0 R>>", parent.number, a.number));
    EXPECT_EQ(outline::fixture::key_text(target, {a.number + 2, 0}, "Count"), "2");
  }
  cos::Document target = fixture::flat_document(1);
  auto nothing = write_outline_items(target, {2, 0}, {});
  ASSERT_TRUE(nothing);
  // An empty list is a success that holds no links, so a caller has to test the inner value before
  // it uses first or last.
  EXPECT_FALSE(*nothing);
}

TEST(CarryOutline, WritesTheCombinedOutline) {
  // The target starts with a reference to an outline object that does not exist. The combined
  // outline has to replace it and not try to extend it.
  cos::Document target = fixture::flat_document(3, "/Outlines 50 0 R");
  std::vector<SourceOutline> entries;
  // A source without bookmarks still gets its own top-level item, titled with the file name and
  // leading to the first copied page, so every input can be reached from the outline.
  entries.push_back(SourceOutline{"a.pdf", {}, {3, 0}});
  entries.push_back(SourceOutline{"b\xC3\xA9.pdf", {item("B1", "[5 0 R /Fit]"), item("B2")}, {4, 0}});
  ASSERT_TRUE(write_combined_outline(target, entries));

  const cos::Dictionary catalog = fixture::dict(target, 1);
  EXPECT_EQ(fixture::text(*catalog.get("PageMode")), "/UseOutlines");
  EXPECT_NE(fixture::text(*catalog.get("Outlines")), "50 0 R");
  // The item for the second source is closed over its two bookmarks, hence the -2, while the root
  // has a positive count.
  EXPECT_EQ(outline::fixture::shape(target), "{2}:a.pdf b\xC3\xA9.pdf{-2}(B1 B2)");
  EXPECT_EQ(outline::fixture::link_faults(target), "");
  const auto root = outline::outline_root(target);
  ASSERT_TRUE(root);
  const std::vector<cos::ObjectId> tops = outline::children_of(target, *root);
  ASSERT_EQ(tops.size(), 2u);
  EXPECT_EQ(outline::fixture::key_text(target, tops[0], "Dest"), "[3 0 R /Fit]");
  // Without bookmarks of its own the first item has no /First, so viewers show no arrow to expand
  // it.
  EXPECT_EQ(outline::fixture::key_text(target, tops[0], "First"), "none");
  EXPECT_EQ(outline::fixture::key_text(target, tops[1], "Dest"), "[4 0 R /Fit]");
  EXPECT_EQ(outline::fixture::key_text(target, *root, "Type"), "/Outlines");

  // Nothing to write changes nothing.
  cos::Document untouched = fixture::flat_document(1);
  ASSERT_TRUE(write_combined_outline(untouched, {}));
  EXPECT_FALSE(fixture::dict(untouched, 1).contains("Outlines"));
}

TEST(CarryOutline, CombinedOutlineNeedsACatalog) {
  const std::vector<SourceOutline> entries = {SourceOutline{"a", {}, {3, 0}}};
  cos::Document no_root = fixture::flat_document(1);
  // Without /Root there is no way to reach a catalog that could take the new outline, so the call
  // fails.
  no_root.trailer.remove("Root");
  const auto missing = write_combined_outline(no_root, entries);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().fmt(), "the document has no page tree");

  cos::Document bad = fixture::flat_document(1);
  bad.set_object(1, 0, cos::Object::integer(1));
  const std::size_t before = bad.object_numbers().size();
  const auto refused = write_combined_outline(bad, entries);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().fmt(), "object 1 0 R is not a dictionary");
  // The catalog is checked before anything is written: a refused call must not leave outline
  // objects behind that nothing refers to.
  EXPECT_EQ(bad.object_numbers().size(), before);
}

}  // namespace
}  // namespace vexa::organize
