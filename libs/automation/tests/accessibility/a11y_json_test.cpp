/*
 * Builds tag, figure, content and rule results by hand and compares the JSON that the functions
 * under test write for them, without a session or a PDF. The helpers tag() and numbers() serve the
 * tests of tags: one makes a tag with few arguments, the other reduces a filtered list to its
 * object numbers. Throughout, a page in the structs is an index from 0 and a page in the JSON is a
 * number from 1, while the tag filters compare the index. An absent value must appear as null
 * rather than drop its key.
 */
#include "automation/accessibility/a11y_json.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vexa::automation::accessibility_tools {
namespace {

using nlohmann::json;
using vexa::a11y::TagInfo;

// The page is an index from 0, so a tag given page 0 is written with page 1. The generation is 0
// until a test changes it.
TagInfo tag(std::uint32_t number, std::string type, std::uint32_t depth, std::optional<std::uint64_t> page) {
  TagInfo info;
  info.id = {number, 0};
  info.type = std::move(type);
  info.depth = depth;
  info.page = page;
  // A tag below the root gets object 1 as its parent whatever its own depth. At depth 0 the parent
  // stays empty, which the JSON must show as null.
  if (depth > 0) info.parent = cos::ObjectId{1, 0};
  return info;
}

// Keeps the order of the tags, so a comparison also catches a filter that reorders them.
std::vector<std::uint32_t> numbers(const std::vector<TagInfo>& tags) {
  std::vector<std::uint32_t> out;
  for (const TagInfo& info : tags) out.push_back(info.id.number);
  return out;
}

TEST(A11yJson, FiltersKeepTagsThatPassEveryFilterGiven) {
  const std::vector<TagInfo> tags = {tag(1, "Document", 0, std::nullopt), tag(2, "H1", 1, 0),
                                     tag(3, "P", 1, 1), tag(4, "P", 2, std::nullopt), tag(5, "Figure", 2, 2)};
  struct Case {
    TagFilters filters;
    std::vector<std::uint32_t> kept;
  };
  // A filter that is not given passes every tag, while one given as an empty list passes none.
  // Types compare with case, so "p" keeps nothing. Pages {2, 0, 9} keep tags 2 and 5, in tag order
  // and not in filter order, and 9 matches no tag. The depth limit is inclusive. In the last row
  // tag 4 is also a P, but it has no page and lies at depth 2, so tag 3 alone passes the three
  // filters.
  const std::vector<Case> cases = {
      {{}, {1, 2, 3, 4, 5}},
      {{.types = std::vector<std::string>{"P", "Figure"}}, {3, 4, 5}},
      {{.types = std::vector<std::string>{"p"}}, {}},
      {{.types = std::vector<std::string>{}}, {}},
      // A tag without a page never passes a page filter.
      {{.pages = std::vector<std::uint64_t>{2, 0, 9}}, {2, 5}},
      {{.pages = std::vector<std::uint64_t>{}}, {}},
      {{.max_depth = 0}, {1}},
      {{.max_depth = 1}, {1, 2, 3}},
      {{.types = std::vector<std::string>{"P"}, .pages = std::vector<std::uint64_t>{1}, .max_depth = 1}, {3}},
  };
  for (const Case& c : cases) EXPECT_EQ(numbers(filter_tags(tags, c.filters)), c.kept);
}

TEST(A11yJson, TagObjectsWriteAbsentValuesAsNull) {
  TagInfo full = tag(12, "TH", 3, 0);
  // Generation 4 differs from the parent's generation 2, so writing one in place of the other
  // would show.
  full.id.generation = 4;
  full.parent = cos::ObjectId{11, 2};
  full.title = "Name";
  full.actual_text = "N";
  full.alternate_text = "Name column";
  full.language = "en";
  full.summary = "S";
  full.scope = "Column";
  const json written = tags_json({tag(1, "Document", 0, std::nullopt), full}, 0, 200);
  // The whole object is compared, so a key left out for an absent value fails as surely as a wrong
  // value.
  EXPECT_EQ(written[0], (json{{"actual_text", nullptr},
                              {"alternate_text", nullptr},
                              {"depth", 0},
                              {"generation", 0},
                              {"language", nullptr},
                              {"object", 1},
                              {"page", nullptr},
                              {"parent", nullptr},
                              {"scope", nullptr},
                              {"summary", nullptr},
                              {"title", nullptr},
                              {"type", "Document"}}));
  // Page index 0 comes out as 1, and the parent is a nested object with its own number and
  // generation.
  EXPECT_EQ(written[1], (json{{"actual_text", "N"},
                              {"alternate_text", "Name column"},
                              {"depth", 3},
                              {"generation", 4},
                              {"language", "en"},
                              {"object", 12},
                              {"page", 1},
                              {"parent", {{"generation", 2}, {"object", 11}}},
                              {"scope", "Column"},
                              {"summary", "S"},
                              {"title", "Name"},
                              {"type", "TH"}}));
}

TEST(A11yJson, TagPagesSkipAndLimit) {
  std::vector<TagInfo> tags;
  // Tag i has object number i, so the first object of a page of tags that starts at offset n is n
  // + 1.
  for (std::uint32_t i = 1; i <= 450; ++i) tags.push_back(tag(i, "P", 0, 0));
  struct Case {
    std::uint64_t offset, limit;
    std::size_t size;
    int first;
  };
  // Offset 400 with limit 200 leaves 450 - 400 = 50 tags. With the largest 64-bit offset, offset +
  // limit would wrap round to 199, so the end must be found without that sum; the answer is an
  // empty page. A limit of 0 means no tags, not no limit.
  const std::vector<Case> cases = {
      {0, 200, 200, 1}, {200, 200, 200, 201}, {400, 200, 50, 401},
      {449, 1, 1, 450}, {450, 200, 0, 0},     {std::numeric_limits<std::uint64_t>::max(), 200, 0, 0},
      {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const json page = tags_json(tags, c.offset, c.limit);
    // A wrong size must end the test here, because indexing a constant array past its end is
    // undefined.
    ASSERT_EQ(page.size(), c.size) << c.offset;
    if (c.size > 0) {
      EXPECT_EQ(page[0]["object"], c.first);
    }
  }
}

TEST(A11yJson, FiguresAreShownInToolCoordinatesOfTheirPage) {
  render::PageInfo upright;
  upright.x1 = 612;
  upright.y1 = 792;
  upright.width = 612;
  upright.height = 792;
  std::vector<vexa::a11y::FigureInfo> figures(4);
  figures[0] = {7, 0, vexa::a11y::UserBox{72, 560, 172, 660}, "Chart"};
  figures[1] = {8, 0, std::nullopt, std::nullopt};               // no box
  figures[2] = {9, 3, vexa::a11y::UserBox{0, 0, 1, 1}, "Gone"};  // no such page
  figures[3] = {10, std::nullopt, vexa::a11y::UserBox{0, 0, 1, 1}, std::nullopt};
  const json written = figures_json(figures, std::vector<render::PageInfo>{upright});
  // Tool coordinates run down from the top of the page, so y is flipped against the height 792:
  // the top edge 660 becomes 792 - 660 = 132 and the bottom edge 560 becomes 232. The x values
  // stay as they are.
  EXPECT_EQ(written[0], (json{{"alt", "Chart"}, {"figure", 7}, {"page", 1}, {"rect", {72, 132, 172, 232}}}));
  EXPECT_EQ(written[1], (json{{"alt", nullptr}, {"figure", 8}, {"page", 1}, {"rect", nullptr}}));
  // Index 3 has no page description, so the box can't be converted and the rectangle is null; the
  // page number is still written, as 3 + 1.
  EXPECT_EQ(written[2]["page"], 4);
  EXPECT_EQ(written[2]["rect"], nullptr);
  EXPECT_EQ(written[3]["page"], nullptr);
  EXPECT_EQ(written[3]["rect"], nullptr);
}

TEST(A11yJson, ContentItems) {
  const json written = tag_content_json({{0, 3, "Hello"}, {std::nullopt, -1, ""}});
  // A content id of -1 passes through unchanged, unlike the absent page, which turns into null.
  EXPECT_EQ(written, json::array({json{{"mcid", 3}, {"page", 1}, {"text", "Hello"}},
                                  json{{"mcid", -1}, {"page", nullptr}, {"text", ""}}}));
}

TEST(A11yJson, CheckAnswersCountOutcomesAndWriteFindings) {
  using vexa::a11y::Outcome;
  using vexa::a11y::Rule;
  std::vector<vexa::a11y::RuleResult> results(3);
  results[0] = {Rule::TaggedPdf, Outcome::Failed, {}};
  results[0].findings.push_back({0, cos::ObjectId{12, 1}, vexa::a11y::UserBox{1, 2, 3, 4}, "not tagged"});
  // A finding may hold nothing but its message; this one checks that the four other keys are still
  // written.
  results[0].findings.push_back({std::nullopt, std::nullopt, std::nullopt, "no tree"});
  results[1] = {Rule::TaggedContent, Outcome::Passed, {}};
  results[2] = {Rule::TableSummary, Outcome::Manual, {}};
  const json answer = check_results_json(results);
  EXPECT_EQ(answer["failed"], 1);
  EXPECT_EQ(answer["passed"], 1);
  EXPECT_EQ(answer["manual"], 1);
  // No result here was skipped, yet the counter must be present with 0.
  EXPECT_EQ(answer["skipped"], 0);
  ASSERT_EQ(answer["results"].size(), 3u);
  const json& first = answer["results"][0];
  EXPECT_EQ(first["rule"], "tagged-pdf");
  EXPECT_EQ(first["name"], "Tagged PDF");
  EXPECT_EQ(first["category"], "document");
  EXPECT_EQ(first["status"], "failed");
  // This box keeps PDF user space, so its numbers come out as they went in, unlike the flipped
  // rectangles of figures.
  EXPECT_EQ(first["findings"][0], (json{{"bbox_user_space", {1, 2, 3, 4}},
                                        {"message", "not tagged"},
                                        {"object", 12},
                                        {"object_generation", 1},
                                        {"page", 1}}));
  EXPECT_EQ(first["findings"][1], (json{{"bbox_user_space", nullptr},
                                        {"message", "no tree"},
                                        {"object", nullptr},
                                        {"object_generation", nullptr},
                                        {"page", nullptr}}));
  EXPECT_EQ(answer["results"][2]["status"], "manual");
  EXPECT_EQ(check_results_json({}),
            (json{{"failed", 0}, {"manual", 0}, {"passed", 0}, {"results", json::array()}, {"skipped", 0}}));
}

}  // namespace
}  // namespace vexa::automation::accessibility_tools
