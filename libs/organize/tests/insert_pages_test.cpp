// Inserting pages of another document, and the bookmark that gathers the
// source's bookmarks where the pages went.
#include "organize/import/insert_pages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "organize/tests/organize_fixture.hpp"
#include "organize/tests/outline_fixture.hpp"

namespace vexa::organize {
namespace {

using outline::fixture::shape;

// Three pages (3, 4, 5) and the bookmarks S1 -> page 0 and S2 -> page 1
// (closed, with S3 -> page 2 beneath it).
cos::Document source_with_bookmarks() {
  return outline::fixture::outline_document(
      {
          {10, "<< /Type /Outlines /First 11 0 R /Last 12 0 R /Count 2 >>"},
          {11, "<< /Title (S1) /Parent 10 0 R /Next 12 0 R /Dest [3 0 R /Fit] >>"},
          {12,
           "<< /Title (S2) /Parent 10 0 R /Prev 11 0 R /First 13 0 R /Last 13 0 R /Count -1 "
           "/Dest [4 0 R /XYZ 0 0 null] >>"},
          {13, "<< /Title (S3) /Parent 12 0 R /Dest [5 0 R /Fit] >>"},
      },
      3);
}

// Five pages (3 to 7) and the top-level bookmarks "none" (no destination),
// T0, T1 and T2 to pages 0, 1 and 2.
cos::Document target_with_bookmarks() {
  return outline::fixture::outline_document({
      {10, "<< /Type /Outlines /First 14 0 R /Last 13 0 R /Count 4 >>"},
      {14, "<< /Title (none) /Parent 10 0 R /Next 11 0 R >>"},
      {11, "<< /Title (T0) /Parent 10 0 R /Prev 14 0 R /Next 12 0 R /Dest [3 0 R /Fit] >>"},
      {12, "<< /Title (T1) /Parent 10 0 R /Prev 11 0 R /Next 13 0 R /Dest [4 0 R /Fit] >>"},
      {13, "<< /Title (T2) /Parent 10 0 R /Prev 12 0 R /Dest [5 0 R /Fit] >>"},
  });
}

TEST(InsertPages, GathersTheSourceBookmarksWhereThePagesWent) {
  struct Case {
    std::vector<std::uint64_t> indexes;
    std::uint64_t position;
    std::size_t first_new;  // where the first new page lands
    std::string shape;
  };
  const std::string gathered = "src{-2}(S1 S2{-1}(S3))";
  for (const Case& c : std::vector<Case>{
           {{0, 1}, 0, 0, "{5}:none " + gathered + " T0 T1 T2"},
           {{2, 0}, 1, 1, "{5}:none T0 " + gathered + " T1 T2"},
           {{0}, 99, 5, "{5}:none T0 T1 T2 " + gathered},
       }) {
    const cos::Document source = source_with_bookmarks();
    cos::Document target = target_with_bookmarks();
    const auto result = insert_pages_from(target, source, "src", c.indexes, c.position, true);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    ASSERT_EQ(result->pages.size(), c.indexes.size());
    EXPECT_TRUE(result->field_renames.empty());
    const std::vector<std::uint32_t> order = fixture::page_numbers(target);
    ASSERT_EQ(order.size(), 5 + c.indexes.size());
    EXPECT_EQ(order[c.first_new], result->pages[0].number);
    EXPECT_EQ(shape(target), c.shape) << c.position;
    EXPECT_EQ(outline::fixture::link_faults(target), "");

    // The gathering bookmark shows the whole first new page.
    for (const cos::ObjectId item : outline::children_of(target, *outline::outline_root(target))) {
      if (outline::fixture::stored_title(target, item) != "src") continue;
      const cos::Dictionary dict = fixture::dict(target, item.number);
      EXPECT_EQ(fixture::text(*dict.get("Dest")), fmt::format("[{} 0 R /Fit]", result->pages[0].number));
    }
  }
}

TEST(InsertPages, AddsNoBookmarkForASourceWithoutOne) {
  const cos::Document source = fixture::flat_document(3);
  cos::Document target = target_with_bookmarks();
  const auto result =
      insert_pages_from(target, source, "plain", std::vector<std::uint64_t>{0, 1, 2}, 2, true);
  ASSERT_TRUE(result.has_value()) << result.error().fmt();
  EXPECT_EQ(fixture::page_numbers(target).size(), 8u);
  EXPECT_EQ(shape(target), "{4}:none T0 T1 T2");
}

TEST(InsertPages, GivesATargetWithoutOutlineOne) {
  const cos::Document source = source_with_bookmarks();
  cos::Document target = fixture::flat_document(2);
  const auto result = insert_pages_from(target, source, "src", std::vector<std::uint64_t>{1}, 0, true);
  ASSERT_TRUE(result.has_value()) << result.error().fmt();
  // S1 and S3 lead to pages that were not copied; they come along without
  // a destination.
  EXPECT_EQ(shape(target), "{1}:src{-2}(S1 S2{-1}(S3))");
}

TEST(InsertPages, RefusesPagesTheSourceDoesNotHave) {
  const cos::Document source = source_with_bookmarks();
  cos::Document target = target_with_bookmarks();
  const auto result = insert_pages_from(target, source, "src", std::vector<std::uint64_t>{0, 3}, 0, true);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().fmt(), "page 4 does not exist");
  EXPECT_EQ(fixture::page_numbers(target).size(), 5u);
  EXPECT_EQ(shape(target), "{4}:none T0 T1 T2");
}

}  // namespace
}  // namespace vexa::organize
