#include "optimize/placements.hpp"

#include <gtest/gtest.h>

#include <string>

#include "optimize/tests/page_docs.hpp"

namespace vexa::optimize {
namespace {

using testdocs::Doc;

std::string text_of(const std::optional<cos::Bytes>& bytes) {
  return bytes ? std::string(cos::as_chars(*bytes)) : std::string("<none>");
}

TEST(PageContentBytes, JoinsEveryStreamWithASpaceAfterEach) {
  Doc d;
  d.stream(5, "<< >>", "q 1 0 0 1 0 0 cm").flate(6, "<< >>", "/Im1 Do Q").obj(7, "42");
  cos::StreamBudget allowance(1000);
  const auto joined =
      page_content_bytes(d.document, testing::objects::parse("[5 0 R 7 0 R 6 0 R]"), allowance);
  EXPECT_EQ(text_of(joined), "q 1 0 0 1 0 0 cm /Im1 Do Q ");
  EXPECT_EQ(allowance.remaining, 1000u - 16 - 9);

  EXPECT_EQ(text_of(page_content_bytes(d.document, testing::objects::parse("5 0 R"), allowance)),
            "q 1 0 0 1 0 0 cm ");
  // Neither a stream nor an array: nothing is drawn.
  EXPECT_EQ(text_of(page_content_bytes(d.document, testing::objects::parse("7 0 R"), allowance)), "");
  EXPECT_EQ(text_of(page_content_bytes(d.document, testing::objects::parse("[]"), allowance)), "");
}

TEST(PageContentBytes, FailsWholeWhenOneStreamCannotBeDecoded) {
  Doc d;
  d.stream(5, "<< >>", "0 g").stream(6, "<< >>", "0 0 10 10 re f");
  // The allowance covers the first stream but not the second.
  cos::StreamBudget allowance(8);
  EXPECT_EQ(text_of(page_content_bytes(d.document, testing::objects::parse("[5 0 R 6 0 R]"), allowance)),
            "<none>");
  EXPECT_EQ(allowance.remaining, 0u);
}

TEST(InheritedResources, TakesTheNearestNodeThatNamesResources) {
  Doc d;
  d.obj(1, "<< /Type /Pages /Kids [3 0 R 4 0 R 6 0 R] /Resources 2 0 R >>")
      .obj(2, "<< /XObject << /Im1 9 0 R >> >>")
      .obj(3, "<< /Type /Page /Parent 1 0 R >>")
      .obj(4, "<< /Type /Page /Parent 1 0 R /Resources << /Font << >> >> >>")
      .obj(5, "17")
      .obj(6, "<< /Type /Page /Parent 1 0 R /Resources 5 0 R >>")
      .obj(7, "<< /Type /Page >>");

  const auto inherited = inherited_resources(d.document, {3, 0});
  ASSERT_TRUE(inherited);
  EXPECT_TRUE(inherited->resources.contains("XObject"));
  EXPECT_EQ(inherited->holder, (cos::ObjectId{2, 0}));

  const auto own = inherited_resources(d.document, {4, 0});
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->resources.contains("Font"));
  EXPECT_EQ(own->holder, (cos::ObjectId{4, 0}));

  // Resources that are not a dictionary end the search: the ancestor's do
  // not stand in for them.
  EXPECT_FALSE(inherited_resources(d.document, {6, 0}));
  EXPECT_FALSE(inherited_resources(d.document, {7, 0}));
  EXPECT_FALSE(inherited_resources(d.document, {8, 0}));
}

TEST(InheritedResources, GivesUpOnAParentCycle) {
  Doc d;
  d.obj(3, "<< /Type /Page /Parent 4 0 R >>").obj(4, "<< /Type /Pages /Parent 3 0 R >>");
  EXPECT_FALSE(inherited_resources(d.document, {3, 0}));
}

}  // namespace
}  // namespace vexa::optimize
