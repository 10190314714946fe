// The page lists of an open document and the cache of the text blocks of
// the page read last.
#include "engine/page_lists.hpp"

#include <gtest/gtest.h>

#include "session_fixture.hpp"

namespace vexa::engine {
namespace {

std::vector<std::string> texts(const std::vector<edit::TextBlock>& blocks) {
  std::vector<std::string> out;
  for (const edit::TextBlock& block : blocks) out.push_back(block.text);
  return out;
}

TEST(PageLists, ListsRunsAndBlocksOfAPage) {
  test::SessionFixture fixture(testing::text_pages({"First page", "Second page"}));
  const OpenDocument& doc = fixture.doc();

  const std::vector<edit::PageTextRun> runs = list_page_text_runs(doc, 1).value();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].text, "Second page");
  EXPECT_EQ(texts(list_page_text_blocks(doc, 0).value()), std::vector<std::string>{"First page"});
  // Helvetica carries no program to take over.
  EXPECT_TRUE(list_page_fonts(doc, 0).value().empty());

  // A page that can't be read is an error, never an empty list.
  EXPECT_EQ(list_page_text_runs(doc, 2).error(), "page 3 does not exist");
  EXPECT_EQ(list_page_text_blocks(doc, 2).error(), "page 3 does not exist");
  EXPECT_EQ(list_page_fonts(doc, 2).error(), "page 3 does not exist");
  auto missing = cached_text_blocks(doc, 2);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().fmt(), "page 3 does not exist");
}

TEST(PageLists, ReadOnlyDocumentsListNothing) {
  test::SessionFixture fixture(testing::text_pages({"Text"}));
  OpenDocument& doc = fixture.doc();
  doc.object_model.reset();
  EXPECT_TRUE(list_page_text_runs(doc, 0).value().empty());
  EXPECT_TRUE(list_page_text_blocks(doc, 0).value().empty());
  EXPECT_TRUE(list_page_fonts(doc, 0).value().empty());
  EXPECT_EQ(cached_text_blocks(doc, 0).error().kind(), Error::Kind::NotEditable);
}

TEST(PageLists, TextBlocksAreSharedUntilTheModelOrThePageChanges) {
  test::SessionFixture fixture(testing::text_pages({"First page", "Second page"}));
  OpenDocument& doc = fixture.doc();

  const SharedTextBlocks first = cached_text_blocks(doc, 0).value();
  EXPECT_EQ(cached_text_blocks(doc, 0).value(), first);

  // Another page replaces the cached one.
  const SharedTextBlocks second = cached_text_blocks(doc, 1).value();
  EXPECT_EQ(texts(*second), std::vector<std::string>{"Second page"});
  const SharedTextBlocks again = cached_text_blocks(doc, 0).value();
  EXPECT_NE(again, first);
  EXPECT_EQ(texts(*again), texts(*first));

  // Any change of the model groups the page anew.
  doc.object_model->add_object(cos::Object::integer(7));
  const SharedTextBlocks changed = cached_text_blocks(doc, 0).value();
  EXPECT_NE(changed, again);
  EXPECT_EQ(cached_text_blocks(doc, 0).value(), changed);

  // A poisoned cache is bypassed.
  doc.text_block_cache.poisoned = true;
  EXPECT_NE(cached_text_blocks(doc, 0).value(), changed);

  // A copy of a document starts with an empty cache.
  const TextBlockCache copy = doc.text_block_cache;
  EXPECT_FALSE(copy.blocks);
  EXPECT_FALSE(copy.poisoned);
}

}  // namespace
}  // namespace vexa::engine
