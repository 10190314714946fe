/*
 * Exercises bookmark_from_text_styles on a sample PDF of chapters and sections. The fixture opens
 * that PDF as document 1, the id the calls and the undo lookup then use. One test feeds in level
 * lists that must be refused with an exact message and no undo step. The other passes a valid list
 * and expects a nested outline made as a single undo step.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "automation/documents/bookmark_tools.hpp"
#include "chapters_fixture.hpp"
#include "edit_test_support.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

const json kChapter = {{"font", "Helvetica-Bold"}, {"size", 20}, {"bold", true}};
const json kSection = {{"font", "Helvetica-Bold"}, {"size", 14}, {"bold", true}, {"italic", nullptr}};

class BookmarkStylesTest : public test_support::ToolSessionTest {
 protected:
  void SetUp() override {
    ToolSessionTest::SetUp();
    open("chapters.pdf", test_support::chapters_pdf());
  }
  // Looks up document 1 without a null check, so it may be used only while the document opened in
  // SetUp is still in the session.
  std::size_t undo_steps() { return session.find(1)->undo_stack.size(); }
};

TEST_F(BookmarkStylesTest, RefusedLevelsChangeNothing) {
  // Ten entries is one more than the limit of nine. They are also identical, yet the expected
  // message is the one about the count, so the length is checked before duplicate styles.
  const json ten = json::array(
      {kChapter, kChapter, kChapter, kChapter, kChapter, kChapter, kChapter, kChapter, kChapter, kChapter});
  // The last two rows hold well-formed levels. Sizes 20 and 20.25 clash as the same style, so
  // sizes need not be equal to count as duplicates. The final row is kChapter without its bold
  // flag: leaving the flag out means not bold, so it matches no text.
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
    // A null entry in the table leaves the key out altogether, which is how the first row reaches
    // the dispatcher's missing argument message.
    if (!c.levels.is_null()) arguments["levels"] = c.levels;
    EXPECT_EQ(call_error(session, "bookmark_from_text_styles", arguments), c.message) << c.levels.dump();
  }
  EXPECT_EQ(undo_steps(), 0u);
  // Called without the dispatcher's check, the reader refuses a missing list itself.
  EXPECT_EQ(args::bookmark_levels(json::object()).error().message(),
            "levels must list a style for each bookmark level");
}

TEST_F(BookmarkStylesTest, MakesBookmarksNestedByLevel) {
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
  // Pages are 1-based. The initializer order is also the expected order of the outline.
  const struct {
    const char* title;
    int page;
    std::vector<std::string> sections;
  } want[] = {{"Chapter 1", 1, {"Section 1.1", "Section 1.2"}}, {"Chapter 2", 3, {"Section 2.1"}}};
  // The index also runs over want, which has two rows; the size assertion above keeps it in range.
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
