/*
 * Runs the text_styles tool on an opened chapters document and compares the whole answer, then
 * takes the object model away to see an empty list. The row writer is also called directly with a
 * size that JSON cannot hold.
 */
#include "automation/pages/text_style_tools.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chapters_fixture.hpp"
#include "edit_test_support.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

class TextStyleToolsTest : public test_support::ToolSessionTest {
 protected:
  void SetUp() override {
    ToolSessionTest::SetUp();
    open("chapters.pdf", test_support::chapters_pdf());
  }
};

TEST_F(TextStyleToolsTest, ListsTheStylesLargestFirst) {
  const json answer = call_json(session, "text_styles", {{"doc", 1}});
  // Sizes fall from 20 to 14 to 11. Comparing the whole answer also fixes the keys, so an added or
  // missing field fails the test.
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
  // The document stays open without its model, so the answer is an empty list; the unknown id 7 is
  // an error.
  session.find(1)->object_model.reset();
  EXPECT_EQ(call_json(session, "text_styles", {{"doc", 1}}), json({{"styles", json::array()}}));
  EXPECT_EQ(call_error(session, "text_styles", {{"doc", 7}}), "no open document with id 7 (see doc_list)");
}

TEST(TextStyleRows, WritesASizeThatIsNotFiniteAsNull) {
  engine::TextStyleEntry style;
  style.font = "Times";
  // JSON has no infinity, so the row must hold null before it is written out.
  style.size = std::numeric_limits<double>::infinity();
  const json rows = text::styles_json({style});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0]["size"].is_null());
}

}  // namespace
}  // namespace vexa::automation
