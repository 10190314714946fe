/*
 * Checks how headings are read from a PDF's structure tree. Each case supplies a catalog entry and
 * the tree's elements, which are joined to a fixed two-page document, opened from its bytes and
 * passed to structure_headings. The result is compared in order, field by field, with the expected
 * titles, pages, levels and element numbers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "a11y/structure.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::a11y {
namespace {

namespace fx = testing::objects;

// Two pages (4 0 R, 5 0 R) sharing a Helvetica font; the second page's
// content marks "Chapter" / "One" as MCID 0 on two lines and "Body" as
// MCID 1, the first page draws "Cover" as MCID 0.
std::vector<fx::Obj> base_objects(const std::string& tree_root, const std::vector<fx::Obj>& elements) {
  const std::string page1 = "/P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (Cover) Tj ET EMC";
  // The -20 in the TJ array widens the gap by 20/1000 of the 12 point size, 0.24 points, too
  // little for a word space, so the pieces join as Chapter. The move to the next line does
  // separate words, and the extra spaces around One are dropped.
  const std::string page2 =
      "/H1 <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td [(Chap) -20 (ter)] TJ 0 -14 Td (  One ) Tj ET EMC "
      "/Span BMC EMC /P <</MCID 1>> BDC BT /F1 10 Tf 72 600 Td (Body) Tj ET EMC";
  // Numbers from 10 up are left for the case's own elements. Each stream /Length is one more than
  // the text, for the newline before endstream.
  std::vector<fx::Obj> objects{
      {1, "<< /Type /Catalog /Pages 2 0 R" + tree_root + " >>"},
      {2, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 /Resources << /Font << /F1 3 0 R >> >> >>"},
      {3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>"},
      {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R >>"},
      {6, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", page1.size() + 1, page1)},
      {7, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", page2.size() + 1, page2)},
  };
  objects.insert(objects.end(), elements.begin(), elements.end());
  return objects;
}

// The page counts from zero. An unset element stands for a heading written inline in its parent's
// /K, which has no object number of its own.
struct Expected {
  std::string title;
  std::uint64_t page;
  std::optional<std::uint32_t> element;
  std::uint8_t level;
};

struct Case {
  std::string name;
  std::string tree_root;  // entries added to the catalog
  std::vector<fx::Obj> elements;
  std::vector<Expected> headings;
};

TEST(StructureHeadings, ReadsHeadingElements) {
  // /T and /ActualText win over marked content, and /ActualText over /Alt. /Title reaches level 3
  // through /Heading to /H3. For plain H the level is the nesting: 11 is 1 and 12 inside it is 2,
  // and the text of 12 also belongs to 11's title. Object 13 in that case points to MCID 7, which
  // isn't drawn, so its title is empty and it is left out.
  const std::vector<Case> cases = {
      {"no structure tree", "", {}, {}},
      {"H1 and H2 with text entries, nested in a section",
       " /StructTreeRoot 10 0 R",
       {{10, "<< /Type /StructTreeRoot /K 11 0 R >>"},
        {11, "<< /S /Document /K [12 0 R 13 0 R] >>"},
        {12, "<< /S /H1 /Pg 4 0 R /T (Cover title) /K 0 >>"},
        {13, "<< /S /Sect /K [14 0 R << /S /H2 /Pg 5 0 R /Alt (Part two) >>] >>"},
        {14, "<< /S /H2 /Pg 5 0 R /ActualText (Actual) /Alt (Alternate) /K 1 >>"}},
       {{"Cover title", 0, 12, 1}, {"Actual", 1, 14, 2}, {"Part two", 1, std::nullopt, 2}}},
      {"marked-content text with spaces, role map chain, MCR kid",
       " /StructTreeRoot 10 0 R",
       {{10, "<< /K [11 0 R 12 0 R 13 0 R] /RoleMap << /Title /Heading /Heading /H3 /Para /P >> >>"},
        {11, "<< /S /Title /Pg 5 0 R /K 0 >>"},
        {12, "<< /S /Para /Pg 5 0 R /K 1 >>"},
        {13, "<< /S /H4 /K << /Type /MCR /Pg 4 0 R /MCID 0 >> >>"}},
       {{"Chapter One", 1, 11, 3}, {"Cover", 0, 13, 4}}},
      {"plain H by nesting, page from the first kid, empty titles skipped",
       " /StructTreeRoot 10 0 R",
       {{10, "<< /K 11 0 R >>"},
        {11, "<< /S /H /K [<< /S /Span /Pg 5 0 R /K 0 >> 12 0 R] >>"},
        {12, "<< /S /H /Pg 5 0 R /K [1 13 0 R] >>"},
        {13, "<< /S /H1 /Pg 4 0 R /K 7 >>"}},
       {{"Chapter One Body", 1, 11, 1}, {"Body", 1, 12, 2}}},
      {"cycles in the kids end",
       " /StructTreeRoot 10 0 R",
       {{10, "<< /K [11 0 R 11 0 R] >>"},
        {11, "<< /S /Sect /K [12 0 R 10 0 R 11 0 R] >>"},
        {12, "<< /S /H2 /Pg 4 0 R /K [0 12 0 R 11 0 R] >>"}},
       {{"Cover", 0, 12, 2}}},
  };
  for (const Case& c : cases) {
    auto doc = cos::Document::open(fx::file(base_objects(c.tree_root, c.elements), "/Root 1 0 R"));
    ASSERT_TRUE(doc) << c.name;
    const std::vector<Heading> headings = structure_headings(*doc);
    ASSERT_EQ(headings.size(), c.headings.size()) << c.name;
    for (std::size_t i = 0; i < headings.size(); ++i) {
      const Expected& e = c.headings[i];
      EXPECT_EQ(headings[i].title, e.title) << c.name << " #" << i;
      EXPECT_EQ(headings[i].page, e.page) << c.name << " #" << i;
      EXPECT_EQ(headings[i].level, e.level) << c.name << " #" << i;
      const std::optional<cos::ObjectId> element =
          e.element ? std::optional(cos::ObjectId{*e.element, 0}) : std::nullopt;
      EXPECT_EQ(headings[i].element, element) << c.name << " #" << i;
    }
  }
}

}  // namespace
}  // namespace vexa::a11y
