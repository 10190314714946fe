#include "automation/pages/text_style_tools.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "edit_test_support.hpp"
#include "testing/styled_pages.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// Three pages: chapters in 20-point Helvetica-Bold, sections in 14-point
// Helvetica-Bold, body text in 11-point Helvetica.
std::string chapters_pdf() {
  return testing::styled_pages({
      {{"Helvetica-Bold", 20, 72, 720, "Chapter 1"},
       {"Helvetica", 11, 72, 690, "Some body text"},
       {"Helvetica-Bold", 14, 72, 650, "Section 1.1"},
       {"Helvetica", 11, 72, 630, "More body text"},
       {"Helvetica-Bold", 14, 72, 600, "Section 1.2"}},
      {{"Helvetica", 11, 72, 720, "Body on page two"}},
      {{"Helvetica-Bold", 20, 72, 720, "Chapter 2"}, {"Helvetica-Bold", 14, 72, 680, "Section 2.1"}},
  });
}

const json kChapter = {{"font", "Helvetica-Bold"}, {"size", 20}, {"bold", true}};
const json kSection = {{"font", "Helvetica-Bold"}, {"size", 14}, {"bold", true}, {"italic", nullptr}};

class TextStyleToolsTest : public test_support::ToolSessionTest {
 protected:
  void SetUp() override {
    ToolSessionTest::SetUp();
    open("chapters.pdf", chapters_pdf());
  }
  std::size_t undo_steps() { return session.find(1)->undo_stack.size(); }
};

TEST_F(TextStyleToolsTest, ListsTheStylesLargestFirst) {
  const json answer = call_json(session, "text_styles", {{"doc", 1}});
  const json want = json::array({
      {{"font", "Helvetica-Bold"},
       {"size", 20.0},
       {"bold", true},
       {"italic", false},
       {"lines", 2},
       {"pages", 2},
       {"sample", "Chapter 1"}},
      {{"font", "Helvetica-Bold"},
       {"size", 14.0},
       {"bold", true},
       {"italic", false},
       {"lines", 3},
       {"pages", 2},
       {"sample", "Section 1.1"}},
      {{"font", "Helvetica"},
       {"size", 11.0},
       {"bold", false},
       {"italic", false},
       {"lines", 3},
       {"pages", 2},
       {"sample", "Some body text"}},
  });
  EXPECT_EQ(answer, json({{"styles", want}}));
}

TEST_F(TextStyleToolsTest, ListsNoStylesWithoutAnObjectModel) {
  session.find(1)->object_model.reset();
  EXPECT_EQ(call_json(session, "text_styles", {{"doc", 1}}), json({{"styles", json::array()}}));
  EXPECT_EQ(call_error(session, "text_styles", {{"doc", 7}}), "no open document with id 7 (see doc_list)");
}

TEST(TextStyleRows, WritesASizeThatIsNotFiniteAsNull) {
  engine::TextStyleEntry style;
  style.font = "Times";
  style.size = std::numeric_limits<double>::infinity();
  const json rows = text::styles_json({style});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0]["size"].is_null());
}

TEST_F(TextStyleToolsTest, RefusedLevelsChangeNothing) {
  const json ten = json::array(
      {kChapter, kChapter, kChapter, kChapter, kChapter, kChapter, kChapter, kChapter, kChapter, kChapter});
  const struct {
    json levels;
    std::string message;
  } cases[] = {
      // The dispatcher checks that required arguments are given.
      {nullptr, "bookmark_from_text_styles: missing argument levels"},
      {"Helvetica-Bold", "levels must list a style for each bookmark level"},
      {json::array(), "levels must list 1 to 9 styles"},
      {ten, "levels must list 1 to 9 styles"},
      {json::array({{{"font", ""}, {"size", 12}}}), "levels[0]: font must be a font name from text_styles"},
      {json::array({kChapter, "Times"}), "levels[1]: font must be a font name from text_styles"},
      {json::array({{{"font", nullptr}, {"size", 12}}}),
       "levels[0]: font must be a font name from text_styles"},
      {json::array({{{"font", "Times"}, {"size", 0}}}), "levels[0]: size must be a positive number"},
      {json::array({{{"font", "Times"}, {"size", "12"}}}), "levels[0]: size must be a positive number"},
      {json::array({{{"font", "Times"}}}), "levels[0]: size must be a positive number"},
      {json::array({{{"font", "Times"}, {"size", 12}, {"bold", "yes"}}}),
       "levels[0]: bold must be true or false"},
      {json::array({{{"font", "Times"}, {"size", 12}, {"italic", 1}}}),
       "levels[0]: italic must be true or false"},
      // The session's own refusals.
      {json::array({kChapter, {{"font", "Helvetica-Bold"}, {"size", 20.25}, {"bold", true}}}),
       "bookmark levels 1 and 2 have the same text style: choose a different one for each level"},
      {json::array({{{"font", "Helvetica-Bold"}, {"size", 20}}}), "no text is set in the chosen styles"},
  };
  for (const auto& c : cases) {
    json arguments = {{"doc", 1}};
    if (!c.levels.is_null()) arguments["levels"] = c.levels;
    EXPECT_EQ(call_error(session, "bookmark_from_text_styles", arguments), c.message) << c.levels.dump();
  }
  EXPECT_EQ(undo_steps(), 0u);
  // Called without the dispatcher's check, the reader refuses a missing list itself.
  EXPECT_EQ(args::bookmark_levels(json::object()).error().message(),
            "levels must list a style for each bookmark level");
}

TEST_F(TextStyleToolsTest, MakesBookmarksNestedByLevel) {
  // Null flags count as absent: not bold, not italic.
  const json answer = call_json(session, "bookmark_from_text_styles",
                                {{"doc", 1}, {"levels", json::array({kChapter, kSection})}});
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(undo_steps(), 1u);
  EXPECT_EQ(session.find(1)->undo_stack.back().label.text, "New bookmarks from text styles");
  ASSERT_TRUE(answer.contains("next"));
  const json& bookmarks = answer.at("bookmarks");
  ASSERT_EQ(bookmarks.size(), 1u);
  EXPECT_EQ(bookmarks[0]["title"], "Untitled");
  const json& chapters = bookmarks[0]["children"];
  ASSERT_EQ(chapters.size(), 2u);
  const struct {
    const char* title;
    int page;
    std::vector<std::string> sections;
  } want[] = {{"Chapter 1", 1, {"Section 1.1", "Section 1.2"}}, {"Chapter 2", 3, {"Section 2.1"}}};
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    EXPECT_EQ(chapters[i]["title"], want[i].title);
    EXPECT_EQ(chapters[i]["page"], want[i].page);
    std::vector<std::string> sections;
    for (const json& section : chapters[i]["children"]) sections.push_back(section["title"]);
    EXPECT_EQ(sections, want[i].sections);
  }
}

}  // namespace
}  // namespace vexa::automation
