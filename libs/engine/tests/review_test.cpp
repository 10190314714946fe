#include "engine/review/review.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "testing/pdf_builder.hpp"

namespace vexa::engine::review {
namespace {

TEST(ReviewWordCount, CountsWordsCharactersAndNonSpaces) {
  struct Case {
    std::string text;
    WordCount expected;
  };
  const std::vector<Case> cases = {
      {"", {0, 0, 0}},
      {"Hello, world", {2, 12, 11}},
      {"  \n\t ", {0, 5, 0}},
      // An apostrophe and a decimal point stay inside their word; a dash
      // alone is no word; é and — are one character each.
      {"l'homme 3.14 \xE2\x80\x94 caf\xC3\xA9", {3, 19, 16}},
      {"- , ; !", {0, 7, 4}},
      // No-break space and ideographic space are white space.
      {"a\xC2\xA0"
       "b\xE3\x80\x80"
       "c",
       {3, 5, 3}},
      // A byte that is not UTF-8 is one character, and no word.
      {"\xFF x", {1, 3, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(word_count(c.text), c.expected) << c.text;
}

TEST(ReviewWordCount, LongTextIsCountedInPiecesWithoutSplittingWords) {
  // Longer than one segmentation piece: every word is still counted once.
  constexpr std::size_t kWords = kWordCountChunkBytes / 5 + 1000;
  std::string text;
  text.reserve(kWords * 5);
  for (std::size_t i = 0; i < kWords; ++i) text += "word ";
  const WordCount count = word_count(text);
  EXPECT_EQ(count.words, kWords);
  EXPECT_EQ(count.characters, kWords * 5);
  EXPECT_EQ(count.characters_without_spaces, kWords * 4);
}

// A two-page document whose structure tree holds the given elements
// (objects numbered from 6; the tree root is object 5 with `root_extra`).
// Pages are objects 3 and 4.
JobSnapshot snapshot_of(const std::string& bytes, std::size_t pages) {
  JobSnapshot snapshot;
  snapshot.bytes = testing::shared(bytes);
  snapshot.page_count = pages;
  return snapshot;
}

JobSnapshot tagged(const std::vector<std::string>& elements, const std::string& root_kids,
                   const std::string& root_extra = "") {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 5 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
      fmt::format("<< /Type /StructTreeRoot /K {} {} >>", root_kids, root_extra),
  };
  objects.insert(objects.end(), elements.begin(), elements.end());
  return snapshot_of(testing::make_pdf(objects), 2);
}

std::set<std::int32_t> mcids(const StructureExclusions& found, std::uint64_t page) {
  auto it = found.pages.find(page);
  return it == found.pages.end() ? std::set<std::int32_t>{} : it->second.excluded_mcids;
}

TEST(ReviewStructureExclusions, FindsTheMarkedContentOfChosenElements) {
  const JobSnapshot snapshot = tagged(
      {
          // 6: the document, on page 1 unless a kid says otherwise
          "<< /Type /StructElem /S /Document /Pg 3 0 R /K [7 0 R 8 0 R 9 0 R 10 0 R] >>",
          // 7: a paragraph, never left out
          "<< /Type /StructElem /S /P /K [0 << /Type /MCR /MCID 20 /Pg 4 0 R >>] >>",
          // 8: a table whose cell type reaches TD through two role-map steps;
          // its second row lies on page 2 and refers to an object too
          "<< /Type /StructElem /S /Table /K [<< /S /TR /K << /S /Cell /K [1 2] >> >>"
          " << /S /TR /Pg 4 0 R /K [3 << /Type /OBJR /Obj 3 0 R >>] >>] >>",
          // 9: code, with content in another stream that has ids of its own
          "<< /Type /StructElem /S /Code /K [4 << /Type /MCR /MCID 5 /Stm 3 0 R >>] >>",
          // 10: a figure inside a span
          "<< /Type /StructElem /S /Span /K << /S /Figure /K 6 >> >>",
      },
      "6 0 R", "/RoleMap << /Cell /GridCell /GridCell /TD >>");

  struct Case {
    bool tables, code, images;
    std::set<std::int32_t> page1, page2;
  };
  const std::vector<Case> cases = {
      {true, false, false, {1, 2}, {3}},
      {false, true, false, {4}, {}},
      {false, false, true, {6}, {}},
      {true, true, true, {1, 2, 4, 6}, {3}},
  };
  for (const Case& c : cases) {
    auto found = structure_exclusions(snapshot, c.tables, c.code, c.images);
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(mcids(*found, 0), c.page1) << c.tables << c.code << c.images;
    EXPECT_EQ(mcids(*found, 1), c.page2) << c.tables << c.code << c.images;
    EXPECT_FALSE(found->unclassified);
    for (const auto& [page, entry] : found->pages) {
      EXPECT_EQ(entry.exclude_tables, c.tables);
      EXPECT_EQ(entry.exclude_code, c.code);
      EXPECT_EQ(entry.exclude_images, c.images);
    }
  }
}

TEST(ReviewStructureExclusions, UnknownTypesAndCyclesAreFlaggedNotFatal) {
  struct Case {
    const char* what;
    JobSnapshot snapshot;
    bool unclassified;
    std::set<std::int32_t> page1;
  };
  const std::vector<Case> cases = {
      {"a type the role map does not reach a standard type from",
       tagged({"<< /S /Fancy /Pg 3 0 R /K [<< /S /Table /K 7 >>] >>"}, "6 0 R"),
       true,
       {7}},
      {"a role map that loops",
       tagged({"<< /S /A /Pg 3 0 R /K 1 >>"}, "6 0 R", "/RoleMap << /A /B /B /A >>"),
       true,
       {}},
      {"an element that contains itself",
       tagged({"<< /S /Table /Pg 3 0 R /K [2 6 0 R] >>"}, "[6 0 R 6 0 R]"),
       false,
       {2}},
      {"a tree without kids", tagged({}, "null"), false, {}},
  };
  for (const Case& c : cases) {
    auto found = structure_exclusions(c.snapshot, true, false, false);
    ASSERT_TRUE(found.has_value()) << c.what;
    EXPECT_EQ(found->unclassified, c.unclassified) << c.what;
    EXPECT_EQ(mcids(*found, 0), c.page1) << c.what;
  }
}

TEST(ReviewStructureExclusions, DeepNestingStopsAtTheDepthLimit) {
  // A chain of elements deeper than the walk goes: the walk ends, and says
  // that structure was left unread.
  std::vector<std::string> elements;
  const std::size_t depth = kMaxStructureDepth + 10;
  for (std::size_t i = 0; i < depth; ++i) {
    elements.push_back(fmt::format("<< /S /Table /Pg 3 0 R /K [{} {} 0 R] >>", i, 7 + i));
  }
  elements.push_back("<< /S /P /K 999 >>");
  auto found = structure_exclusions(tagged(elements, "6 0 R"), true, false, false);
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(found->unclassified);
  EXPECT_FALSE(mcids(*found, 0).empty());
  EXPECT_FALSE(mcids(*found, 0).contains(999));
}

TEST(ReviewStructureExclusions, BytesThatAreNoPdfAreAnError) {
  auto found = structure_exclusions(snapshot_of("not a pdf", 1), true, false, false);
  ASSERT_FALSE(found.has_value());
  EXPECT_FALSE(found.error().empty());
}

}  // namespace
}  // namespace vexa::engine::review
