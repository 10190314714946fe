/*
 * Checks how blanks drawn on PDF pages are found, named and turned into form fields. Each test
 * builds a document, opens it in the session and runs detection on it, then compares the JSON
 * answer or the refusal. The undo label tells whether the document was touched: it stays null
 * until fields are added. Adding is on by default, so a preview has to switch it off.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "automation/forms/detect_tools.hpp"
#include "edit_test_support.hpp"
#include "testing/form_pages.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::outcome_text;
namespace fp = testing::form_pages;

class FormDetectToolsTest : public test_support::ToolSessionTest {
 protected:
  // Calls the tool function directly rather than by name, which leaves a refusal in the returned
  // value for the test to inspect.
  JsonAnswer detect(json args) { return form_tools::form_detect_fields(session, args); }
};

TEST_F(FormDetectToolsTest, ThePreviewListsEveryBlankWithItsKindNameAndPlace) {
  // A cover page without blanks, then the form.
  fp::Sketch cover(420, 380);
  cover.label_at("Application", 50, 300);
  const std::uint64_t id =
      open("form.pdf",
           fp::document({{cover, fp::Drawing::Vector}, {fp::drawn_form(420, 380), fp::Drawing::Vector}}));
  // Pages count from 1, so 2 is the form behind the cover.
  const JsonAnswer answer = detect({{"doc", id}, {"pages", {2}}, {"add", false}});
  ASSERT_TRUE(answer) << answer.error().fmt();
  const json text = "text";
  // The list is compared whole, so order counts: down the page, and left to right where Yes and No
  // share a row. The comb key appears just on blanks divided into cells: Account is 140 points
  // wide with 10 cells and Code 84 with 6, both 14 points a cell.
  EXPECT_EQ(
      *answer,
      json(
          {{"fields",
            {{{"kind", text}, {"name", "Full name"}, {"page", 2}, {"rect", {121, 291, 339, 309}}},
             {{"comb", 10}, {"kind", text}, {"name", "Account"}, {"page", 2}, {"rect", {120, 250, 260, 266}}},
             {{"kind", "checkbox"}, {"name", "Yes"}, {"page", 2}, {"rect", {120, 210, 130, 220}}},
             {{"kind", "checkbox"}, {"name", "No"}, {"page", 2}, {"rect", {180, 210, 190, 220}}},
             {{"kind", text}, {"name", "Remarks"}, {"page", 2}, {"rect", {121, 141, 379, 189}}},
             {{"comb", 6}, {"kind", text}, {"name", "Code"}, {"page", 2}, {"rect", {120, 90, 204, 106}}},
             {{"kind", text}, {"name", "Date"}, {"page", 2}, {"rect", {120, 51, 270, 67}}}}}}));
  // Nothing was added.
  EXPECT_EQ(undo_label(id), nullptr);
}

TEST_F(FormDetectToolsTest, RectanglesAreGivenToHundredthsOfAPoint) {
  // A rule whose ends and height are not whole points, one end left of the
  // page: halves are taken away from zero.
  const std::uint64_t id = open(
      "rule.pdf", testing::one_page("0 G -10.125 50.333 m 100.125 50.333 l S", "/MediaBox [0 0 200 100]"));
  const JsonAnswer answer = detect({{"doc", id}, {"add", false}});
  ASSERT_TRUE(answer) << answer.error().fmt();
  // The blank starts 1 point above the rule and is 16 high: 50.333 leads to 51.333 and 67.333,
  // given as 51.33 and 67.33. The ends are exact halves in binary, so they really test the
  // rounding, and the left one is not clipped to the page.
  EXPECT_EQ(answer->at("fields").at(0).at("rect"), json({-10.13, 51.33, 100.13, 67.33}));
}

TEST_F(FormDetectToolsTest, ArgumentsAreCheckedInOrder) {
  const std::uint64_t id = open("form.pdf", fp::document({{fp::drawn_form(420, 380), fp::Drawing::Vector}}));
  struct Case {
    json args;
    std::string error;
  };
  // Each case has one bad argument. Most leave `add` out, which means on, so a refusal that came
  // after the adding would leave an undo step for the last check to find.
  const std::vector<Case> cases = {
      {{{"doc", id}, {"pages", {0}}}, "page numbers start at 1 (got 0)"},
      {{{"doc", id}, {"pages", {2}}}, "page 2 is out of range: the document has 1 pages"},
      {{{"doc", id}, {"pages", "1"}}, "pages must be an array of integers"},
      {{{"doc", id}, {"pages", {1.5}}}, "pages must be an array of integers"},
      {{{"doc", -1}}, "doc must be positive"},
      {{{"doc", id + 7}}, fmt::format("no open document with id {} (see doc_list)", id + 7)},
      {{{"doc", id}, {"add", "yes"}}, "add must be true or false"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome_text(detect(c.args)), c.error) << c.args.dump();
  EXPECT_EQ(undo_label(id), nullptr);
}

TEST_F(FormDetectToolsTest, AddingIsOneUndoStepOrNone) {
  // A page without blanks adds nothing, though `add` is on by default.
  const std::uint64_t plain = open("plain.pdf", testing::one_page("BT /F1 12 Tf 10 50 Td (Hello) Tj ET"));
  // The answer for a page without blanks is an empty array, neither a missing key nor a refusal.
  EXPECT_EQ(detect({{"doc", plain}}), JsonAnswer(json({{"fields", json::array()}})));
  EXPECT_EQ(undo_label(plain), nullptr);

  // Blanks become fields in one step, named as the preview named them.
  const std::uint64_t id = open("form.pdf", fp::document({{fp::drawn_form(420, 380), fp::Drawing::Vector}}));
  // The preview must leave the page as it was, since the second call has to find the same blanks
  // again.
  const JsonAnswer preview = detect({{"doc", id}, {"add", false}});
  ASSERT_TRUE(preview);
  const JsonAnswer added = detect({{"doc", id}});
  ASSERT_TRUE(added) << added.error().message();
  EXPECT_EQ(*added, *preview);
  EXPECT_EQ(undo_label(id), "Detect form fields");
  // Only names are looked up here, wherever the form lists them; kinds and places were compared
  // through the answer above.
  const auto form = session.find(id)->form();
  for (const json& field : (*preview)["fields"]) {
    const std::string name = field["name"].get<std::string>();
    EXPECT_TRUE(std::ranges::any_of(form->fields, [&](const auto& f) { return f.name == name; })) << name;
  }
}

}  // namespace
}  // namespace vexa::automation
