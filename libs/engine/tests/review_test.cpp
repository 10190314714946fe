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
    WordCounts expected;
  };
  const std::vector<Case> cases = {
      {"", {0, 0, 0}},
      {"Hello, world!", {2, 13, 12}},
      {"can't", {1, 5, 5}},
      {"e-mail", {2, 6, 6}},
      {"___", {0, 3, 3}},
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
  const WordCounts count = word_count(text);
  EXPECT_EQ(count.words, kWords);
  EXPECT_EQ(count.characters, kWords * 5);
  EXPECT_EQ(count.characters_without_spaces, kWords * 4);
}

// A two-page document whose structure tree holds the given elements
// (objects numbered from 6; the tree root is object 5 with `root_extra`).
// Pages are objects 3 and 4; `page1_extra` goes into the first page.
std::string tagged(const std::vector<std::string>& elements, const std::string& root_kids,
                   const std::string& root_extra = "", const std::string& page1_extra = "") {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 5 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] {} >>", page1_extra),
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
      fmt::format("<< /Type /StructTreeRoot /K {} {} >>", root_kids, root_extra),
  };
  objects.insert(objects.end(), elements.begin(), elements.end());
  return testing::make_pdf(objects);
}

std::set<std::int32_t> mcids(const ContentExclusions& found, std::uint64_t page) {
  auto it = found.pages.find(page);
  return it == found.pages.end() ? std::set<std::int32_t>{}
                                 : std::set<std::int32_t>(it->second.begin(), it->second.end());
}

std::expected<ContentExclusions, std::string> exclusions_of(const std::string& pdf, ExclusionKinds kinds) {
  return excluded_marked_content(testing::shared(pdf), kinds);
}

TEST(ReviewStructureExclusions, FindsTheMarkedContentOfChosenElements) {
  const std::string pdf = tagged(
      {
          // 6: the document, on page 1 unless a kid says otherwise
          "<< /Type /StructElem /S /Document /Pg 3 0 R /K [7 0 R 8 0 R 9 0 R 10 0 R] >>",
          // 7: a paragraph, never left out
          "<< /Type /StructElem /S /P /K [0 << /Type /MCR /MCID 20 /Pg 4 0 R >>] >>",
          // 8: a table whose cell type reaches TD through two role-map steps;
          // its second row lies on page 2 and refers to an object too; a
          // paragraph inside it is left out with it
          "<< /Type /StructElem /S /Table /K [<< /S /TR /K << /S /Cell /K [1 2] >> >>"
          " << /S /TR /Pg 4 0 R /K [3 << /Type /OBJR /Obj 3 0 R >> << /S /P /K 8 >>] >>] >>",
          // 9: code, one id through a marked-content reference
          "<< /Type /StructElem /S /Code /K [4 << /Type /MCR /MCID 5 >>] >>",
          // 10: a figure inside a span
          "<< /Type /StructElem /S /Span /K << /S /Figure /K 6 >> >>",
      },
      "6 0 R", "/RoleMap << /Cell /GridCell /GridCell /TD >>");

  struct Case {
    ExclusionKinds kinds;
    std::set<std::int32_t> page1, page2;
  };
  const std::vector<Case> cases = {
      {{true, false, false}, {1, 2}, {3, 8}},
      {{false, true, false}, {4, 5}, {}},
      {{false, false, true}, {6}, {}},
      {{true, true, true}, {1, 2, 4, 5, 6}, {3, 8}},
  };
  for (const Case& c : cases) {
    const auto& k = c.kinds;
    auto found = exclusions_of(pdf, k);
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(mcids(*found, 0), c.page1) << k.exclude_tables << k.exclude_code << k.exclude_images;
    EXPECT_EQ(mcids(*found, 1), c.page2) << k.exclude_tables << k.exclude_code << k.exclude_images;
    EXPECT_FALSE(found->unclassified);
  }
}

TEST(ReviewStructureExclusions, WhatCannotBeClassifiedIsFlaggedAndCounted) {
  const std::string untagged = testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
  });
  const std::string form_page = tagged(
      {"<< /S /Figure /Pg 3 0 R /K [1 2] >>", testing::stream("", "/Type /XObject /Subtype /Form /BBox [0 0 1 1]")},
      "[6 0 R << /S /Table /Pg 4 0 R /K 3 >>]", "", "/Resources << /XObject << /Fm0 7 0 R >> >>");
  struct Case {
    const char* what;
    std::string pdf;
    ExclusionKinds kinds;
    bool unclassified;
    std::set<std::int32_t> page1, page2;
  };
  const ExclusionKinds tables{true, false, false};
  const ExclusionKinds all{true, true, true};
  const std::vector<Case> cases = {
      {"no structure tree, images alone", untagged, {false, false, true}, false, {}, {}},
      {"no structure tree, tables", untagged, tables, true, {}, {}},
      {"no structure tree, code", untagged, {false, true, false}, true, {}, {}},
      {"a tree without kids", tagged({}, "null"), all, false, {}, {}},
      {"a type the role map does not know is not excluded by itself",
       tagged({"<< /S /Fancy /Pg 3 0 R /K [1 << /S /Table /K 7 >>] >>"}, "6 0 R"), tables, false, {7}, {}},
      {"a role map that loops ends its lookup",
       tagged({"<< /S /A /Pg 3 0 R /K 1 >>"}, "6 0 R", "/RoleMap << /A /B /B /A >>"), all, false, {}, {}},
      {"an element that contains itself is walked once",
       tagged({"<< /S /Table /Pg 3 0 R /K [2 6 0 R] >>"}, "[6 0 R 6 0 R]"), tables, true, {2}, {}},
      {"content of another stream",
       tagged({"<< /S /Table /Pg 3 0 R /K [4 << /Type /MCR /MCID 5 /Stm 4 0 R >>] >>"}, "6 0 R"), tables,
       true, {4}, {}},
      {"an id without a page", tagged({"<< /S /Table /K [1] >>"}, "6 0 R"), tables, true, {}, {}},
      {"a page that is not in the page tree", tagged({"<< /S /Table /Pg 6 0 R /K 1 >>"}, "6 0 R"), tables,
       true, {}, {}},
      {"ids out of range", tagged({"<< /S /Table /Pg 3 0 R /K [-1 2147483648 2147483647] >>"}, "6 0 R"),
       tables, true, {2147483647}, {}},
      {"an MCID of 2.0 is 2; one of 2.5 is no id, and its K is walked",
       tagged({"<< /S /Table /Pg 3 0 R /K [<< /MCID 2.0 >> << /MCID 2.5 /S /TD /K 7 >>] >>"}, "6 0 R"),
       tables, false, {2, 7}, {}},
      {"a page drawing a form XObject is counted whole", form_page, all, true, {}, {3}},
  };
  for (const Case& c : cases) {
    auto found = exclusions_of(c.pdf, c.kinds);
    ASSERT_TRUE(found.has_value()) << c.what << ": " << found.error();
    EXPECT_EQ(found->unclassified, c.unclassified) << c.what;
    EXPECT_EQ(mcids(*found, 0), c.page1) << c.what;
    EXPECT_EQ(mcids(*found, 1), c.page2) << c.what;
  }
}

TEST(ReviewStructureExclusions, TheWalkStopsAtItsBoundsAndKeepsWhatItFound) {
  // Element i lies at depth 2i below the root's /K and its id at 2i + 2
  // (the element's /K array and the id each one level down): ids 0 to 63
  // are within depth 128, the rest are not reached.
  std::vector<std::string> elements;
  for (std::size_t i = 0; i < 70; ++i) {
    elements.push_back(fmt::format("<< /S /Table /Pg 3 0 R /K [{} {} 0 R] >>", i, 7 + i));
  }
  elements.push_back("<< /S /P /K 999 >>");
  auto deep = exclusions_of(tagged(elements, "6 0 R"), {true, false, false});
  ASSERT_TRUE(deep.has_value());
  EXPECT_TRUE(deep->unclassified);
  std::set<std::int32_t> expected;
  for (std::int32_t i = 0; i < 64; ++i) expected.insert(i);
  EXPECT_EQ(mcids(*deep, 0), expected);

  // One array of more kids than may wait on the stack ends the walk too.
  std::string kids;
  for (std::size_t i = 0; i <= kMaxStructurePending; ++i) kids += fmt::format("{} ", i % 1000);
  auto wide = exclusions_of(tagged({fmt::format("<< /S /Table /Pg 3 0 R /K [{}] >>", kids)}, "6 0 R"),
                            {true, false, false});
  ASSERT_TRUE(wide.has_value());
  EXPECT_TRUE(wide->unclassified);
}

TEST(ReviewStructureExclusions, BytesThatAreNoPdfAreAnError) {
  auto found = exclusions_of("not a pdf", {true, false, false});
  ASSERT_FALSE(found.has_value());
  EXPECT_FALSE(found.error().empty());
}

}  // namespace
}  // namespace vexa::engine::review
