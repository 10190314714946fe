/*
 * Checks that extract_pages builds a sound new document from chosen pages and that split_ranges
 * divides a page count without gaps. Source documents come from source_document, where base sets
 * the object numbers and page widths; some tests then overwrite single objects to shape the
 * bookmark tree. The results are checked for page order, for references that lead nowhere, and for
 * which bookmarks, information entries and output intents came along.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assemble_fixture.hpp"
#include "organize/import/assemble.hpp"
#include "organize/catalog.hpp"
#include "organize/outline/outline.hpp"
#include "organize/xmp.hpp"
#include "outline_fixture.hpp"

namespace vexa::organize {
namespace {

using fixture::source_document;

TEST(Extract, PagesInListOrder) {
  const cos::Document source = source_document({.base = 500, .pages = 3, .field = "name"});
  // The list holds page indexes counted from zero; it sets the order and may repeat a page. Widths
  // start at 500, so index 2 shows up as 502, here twice.
  auto extracted = extract_pages(source, {2, 0, 2});
  ASSERT_TRUE(extracted) << extracted.error().fmt();
  EXPECT_EQ(fixture::page_widths(*extracted), "502 500 502");
  EXPECT_EQ(fixture::dangling_references(*extracted), "");
  // No bookmarks in the source: no outline is made.
  EXPECT_FALSE(catalog_copy(*extracted)->second.contains("Outlines"));

  // One bad index refuses the whole request, although index 0 is valid. Index 5 is reported as
  // page 6, because the message counts from one.
  const auto refused = extract_pages(source, {0, 5});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Error::Kind::PageDoesNotExist);
  EXPECT_EQ(refused.error().fmt(), "page 6 does not exist");
}

TEST(Extract, KeepsTheBookmarksThatLeadToExtractedPages) {
  // With base 500 the outline root is 502, the bookmarks start at 570 and the pages at 510, so 512
  // 0 R is the third page. The replacement objects below depend on these numbers.
  cos::Document source = source_document({.base = 500, .pages = 3, .bookmarks = {"P0", "P1", "P2"}});
  // P1 (to page 2, which is not extracted) gets two children: one to page
  // 3 and one to page 2; P0 loses its destination but keeps a child to page 1.
  source.set_object(
      570, 0, fixture::parse("<< /Title (P0) /Parent 502 0 R /Next 571 0 R /First 580 0 R /Last 580 0 R >>"));
  source.set_object(580, 0, fixture::parse("<< /Title (P0a) /Parent 570 0 R /Dest [510 0 R /Fit] >>"));
  source.set_object(
      571, 0,
      fixture::parse("<< /Title (P1) /Parent 502 0 R /Dest [511 0 R /Fit] /Next 572 0 R /First 581 0 R "
                     "/Last 582 0 R /Count 2 >>"));
  source.set_object(581, 0,
                    fixture::parse("<< /Title (P1a) /Parent 571 0 R /Dest [512 0 R /Fit] /Next 582 0 R >>"));
  source.set_object(582, 0, fixture::parse("<< /Title (P1b) /Parent 571 0 R /Dest [511 0 R /Fit] >>"));
  auto extracted = extract_pages(source, {2, 0});
  ASSERT_TRUE(extracted) << extracted.error().fmt();
  // P2 goes to page 3 and stays; P1b goes nowhere and is dropped.
  EXPECT_EQ(outline::fixture::shape(*extracted), "{4}:P0{-1}(P0a) P1{1}(P1a) P2");
  EXPECT_EQ(outline::fixture::link_faults(*extracted), "");
  EXPECT_EQ(fixture::dangling_references(*extracted), "");
  const auto root = outline::outline_root(*extracted);
  ASSERT_TRUE(root);
  const std::vector<cos::ObjectId> tops = outline::children_of(*extracted, *root);
  ASSERT_EQ(tops.size(), 3u);
  EXPECT_EQ(outline::fixture::key_text(*extracted, tops[0], "Dest"), "none");
  // P1's destination page was not extracted.
  EXPECT_EQ(outline::fixture::key_text(*extracted, tops[1], "Dest"), "none");

  // Nothing leads to the extracted page: no outline.
  const cos::Document one_bookmark = source_document({.base = 500, .pages = 2, .bookmarks = {"P0"}});
  // The single bookmark leads to the first page, while the second is extracted.
  auto none = extract_pages(one_bookmark, {1});
  ASSERT_TRUE(none) << none.error().fmt();
  EXPECT_FALSE(catalog_copy(*none)->second.contains("Outlines"));
}

TEST(Extract, CarriesDocumentInformationAndOutputIntents) {
  const cos::Document source = source_document(
      {.base = 500,
       .pages = 1,
       .intent = "FOGRA39",
       .info = "/Title (Report) /Author (Ann) /Creator (Writer) /Producer (Maker) /Trapped /True"});
  // Title and author come along, but creator and producer do not.
  auto extracted = extract_pages(source, {0});
  ASSERT_TRUE(extracted) << extracted.error().fmt();
  EXPECT_EQ(read_metadata(*extracted, "Title"), "Report");
  EXPECT_EQ(read_metadata(*extracted, "Author"), "Ann");
  EXPECT_EQ(read_metadata(*extracted, "Creator"), std::nullopt);
  EXPECT_EQ(read_metadata(*extracted, "Producer"), std::nullopt);
  // Not a PDF/X document: the intents come, the trapped state does not.
  const cos::Dictionary catalog = catalog_copy(*extracted)->second;
  ASSERT_TRUE(catalog.contains("OutputIntents"));
  // resolve is used so that the check holds whether the array is stored directly in the catalog or
  // by reference.
  const cos::ObjectPtr intents = extracted->resolve(*catalog.get("OutputIntents"));
  ASSERT_TRUE(intents->as_array() && intents->as_array()->size() == 1);
  EXPECT_EQ(
      fixture::text(
          *extracted->resolve_dictionary(intents->as_array()->front())->get("OutputConditionIdentifier")),
      "(FOGRA39)");
  const cos::Object* info = extracted->trailer.get("Info");
  ASSERT_NE(info, nullptr);
  EXPECT_FALSE(extracted->resolve_dictionary(*info)->contains("Trapped"));
  EXPECT_EQ(fixture::dangling_references(*extracted), "");

  const cos::Document pdfx = source_document({.base = 500,
                                              .pages = 1,
                                              .intent = "FOGRA39",
                                              .info = "/GTS_PDFXVersion (PDF/X-3:2002) /Trapped /True"});
  // The version entry makes the difference here: with a PDF/X claim in the source the trapped
  // state is carried over, still as a name.
  auto claimed = extract_pages(pdfx, {0});
  ASSERT_TRUE(claimed) << claimed.error().fmt();
  EXPECT_EQ(read_metadata(*claimed, "GTS_PDFXVersion"), "PDF/X-3:2002");
  EXPECT_EQ(fixture::text(*claimed->resolve_dictionary(*claimed->trailer.get("Info"))->get("Trapped")),
            "/True");
}

TEST(SplitRanges, CoverEveryPageOnce) {
  struct Case {
    std::size_t pages;
    SplitPlan plan;
    std::vector<PageRange> ranges;
  };
  // A range includes its first page and excludes its last, counted from zero. A step of 0 works
  // like 1. The cuts {3, 0, 3, 9, 1} in 5 pages reduce to 1 and 3: order and repeats do not
  // matter, a cut before page 0 adds no empty range, and 9 lies past the end. In the last case the
  // step is half the number range, so adding it to the second start would wrap to 0.
  const std::vector<Case> cases = {
      {5, SplitEvery{2}, {{0, 2}, {2, 4}, {4, 5}}},
      {3, SplitEvery{0}, {{0, 1}, {1, 2}, {2, 3}}},
      {3, SplitEvery{10}, {{0, 3}}},
      {4, SplitEvery{2}, {{0, 2}, {2, 4}}},
      {5, SplitBefore{{3, 0, 3, 9, 1}}, {{0, 1}, {1, 3}, {3, 5}}},
      {5, SplitBefore{{}}, {{0, 5}}},
      {0, SplitEvery{1}, {}},
      {0, SplitBefore{{0, 1}}, {}},
      // A huge step must not wrap around.
      {3, SplitEvery{static_cast<std::size_t>(-1)}, {{0, 3}}},
      {static_cast<std::size_t>(-1),
       SplitEvery{static_cast<std::size_t>(-1) / 2 + 1},
       {{0, static_cast<std::size_t>(-1) / 2 + 1},
        {static_cast<std::size_t>(-1) / 2 + 1, static_cast<std::size_t>(-1)}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(split_ranges(cases[i].pages, cases[i].plan), cases[i].ranges) << "case " << i;
  }
}

}  // namespace
}  // namespace vexa::organize
