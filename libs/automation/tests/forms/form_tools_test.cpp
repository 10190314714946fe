/*
 * Calls the form_fields, form_tab_order and form_calculation_order tools in a session and compares
 * their JSON answers. In the form they share, the order of /Annots differs from that of /Fields
 * and from the rows on the page, so an answer shows whether it came from the annotations. Within a
 * test the calls build on each other: an edit changes what the next call reads. Refused calls must
 * leave no undo step.
 */
#include "automation/forms/form_tools.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "edit_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// A calculation JavaScript action of AFSimple_Calculate over the names.
std::string sum_of(std::string_view names) {
  // The script sits in a PDF literal string, so its parentheses are written with a backslash,
  // which C++ doubles. The names come with their own quotes: "a", "b" gives
  // AFSimple_Calculate("SUM", new Array ("a", "b"));
  return "/AA << /C << /S /JavaScript /JS (AFSimple_Calculate\\(\"SUM\", new Array \\(" + std::string(names) +
         "\\)\\);) >> >>";
}

// One page holding three text fields, upper_left and upper_right in a row
// above lower, annotated lower first; `total` sums a and b, `grand` sums
// total and a, and /CO lists grand, then the plain field a.
std::string form_document(std::string_view acroform_extra = "") {
  // Field and widget share one dictionary, so the same object number stands in both /Fields and
  // /Annots. /Rect counts from the bottom of the page, so a larger y is higher up.
  const auto field = [](std::string_view name, std::string_view rect, std::string_view extra = "") {
    return "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + std::string(name) + ") /Rect [" + std::string(rect) +
           "] /V (1) " + std::string(extra) + " >>";
  };
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] /CO [8 0 R 4 0 R] " +
          std::string(acroform_extra) + " >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R 4 0 R 5 0 R 7 0 R 8 0 R] >>",
      field("a", "50 700 150 720"),
      field("b", "200 700 300 720"),
      field("lower", "50 600 150 620"),
      field("total", "50 500 150 520", sum_of("\"a\", \"b\"")),
      field("grand", "50 400 150 420", sum_of("\"total\", \"a\"")),
  });
}

class FormToolsTest : public test_support::ToolSessionTest {};

TEST_F(FormToolsTest, FieldsAreListedInFormOrder) {
  const std::uint64_t id = open("form.pdf", form_document());
  const json answer = call_json(session, "form_fields", {{"doc", id}});
  ASSERT_EQ(answer["count"], 5) << answer.dump();
  std::vector<std::string> names;
  for (const json& field : answer["fields"]) names.push_back(field["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "lower", "total", "grand"}));
  EXPECT_EQ(answer["fields"][3]["calculate"], json({{"op", "sum"}, {"fields", {"a", "b"}}}));
  // The answer measures from the top of the page: /Rect [50 700 150 720] on a page 792 high gives
  // 792 - 720 = 72 and 792 - 700 = 92.
  EXPECT_EQ(answer["fields"][0]["rect"], json({50, 72, 150, 92}));

  // A catalog without /AcroForm gives an empty list, not an error.
  const std::uint64_t plain = open("plain.pdf", testing::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                                    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"}));
  EXPECT_EQ(call_json(session, "form_fields", {{"doc", plain}}), json({{"count", 0}, {"fields", json::array()}}));
}

TEST_F(FormToolsTest, TabOrderByRowsAndByMovingAField) {
  const std::uint64_t id = open("form.pdf", form_document());
  json answer = call_json(session, "form_tab_order", {{"doc", id}});
  // The page has no /Tabs, so the answer is the order of /Annots, which starts with lower.
  EXPECT_EQ(answer, json({{"page_tabs", {"annotations"}}, {"tab_order", {"lower", "a", "b", "total", "grand"}}}));

  // "rows" is taken here, though the answer's word is "row". a and b share a row and go left to
  // right, then come the rows below.
  answer = call_json(session, "form_tab_order", {{"doc", id}, {"order", "rows"}});
  EXPECT_EQ(answer["page_tabs"], json({"row"}));
  EXPECT_EQ(answer["tab_order"], json({"a", "b", "lower", "total", "grand"}));
  EXPECT_EQ(answer["undo"], "Set tab order");

  answer = call_json(session, "form_tab_order", {{"doc", id}, {"field", "lower"}, {"move", "earlier"}});
  EXPECT_EQ(answer["tab_order"], json({"a", "lower", "b", "total", "grand"})) << answer.dump();

  ASSERT_EQ(call_error(session, "edit_undo", {{"doc", id}}), "ok");
  ASSERT_EQ(call_error(session, "edit_undo", {{"doc", id}}), "ok");
  EXPECT_EQ(call_json(session, "form_tab_order", {{"doc", id}})["page_tabs"], json({"annotations"}));
}

TEST_F(FormToolsTest, CalculationOrderIsReportedAndFixed) {
  const std::uint64_t id = open("form.pdf", form_document());
  json answer = call_json(session, "form_calculation_order", {{"doc", id}});
  // grand comes from /CO; total has a calculation but is missing there, so it is put at the end. a
  // is in /CO without a calculation and goes to extra.
  EXPECT_EQ(answer["calculation_order"], json({"grand", "total"}));
  EXPECT_EQ(answer["extra"], json({"a"}));
  EXPECT_EQ(answer["fixable"], true);
  // grand reads total, which runs after it, so it would add up an old value.
  EXPECT_EQ(answer["fields"][0]["issues"], json({{{"issue", "runs_too_early"}, {"field", "total"}}}));
  EXPECT_EQ(answer["fields"][1]["issues"], json({{{"issue", "not_in_order"}}}));
  EXPECT_EQ(answer["fields"][1]["listed"], false);
  EXPECT_EQ(answer["fields"][1]["reads"], json({"a", "b"}));

  answer = call_json(session, "form_calculation_order", {{"doc", id}, {"fix", true}});
  // total reads only a and b, which are not calculated, so it can run first; grand reads total and
  // follows. a drops out of the order.
  EXPECT_EQ(answer["calculation_order"], json({"total", "grand"}));
  EXPECT_EQ(answer["extra"], json::array());
  EXPECT_EQ(answer["fixable"], false);
  EXPECT_EQ(answer["undo"], "Set calculation order");

  // The move is carried out even though it puts grand ahead of the total it reads again.
  answer = call_json(session, "form_calculation_order", {{"doc", id}, {"field", "grand"}, {"move", "earlier"}});
  EXPECT_EQ(answer["calculation_order"], json({"grand", "total"}));
  // The first place cannot move earlier: nothing changes, and no edit answer.
  answer = call_json(session, "form_calculation_order", {{"doc", id}, {"field", "grand"}});
  EXPECT_FALSE(answer.contains("undo"));
}

TEST_F(FormToolsTest, RefusalsChangeNothing) {
  const std::uint64_t id = open("form.pdf", form_document());
  // a is refused as a calculated field although /CO lists it: what counts is having a calculation,
  // not the listing.
  const std::vector<std::pair<std::pair<std::string, json>, std::string>> cases{
      {{"form_tab_order", {{"order", "diagonal"}}},
       "unknown order diagonal (row, column, structure, annotations)"},
      {{"form_tab_order", {{"order", 3}}}, "order must be a string"},
      {{"form_tab_order", {{"field", 3}}}, "field must be a string"},
      {{"form_tab_order", {{"field", "a"}, {"move", "up"}}}, "move must be earlier or later, not up"},
      {{"form_tab_order", {{"field", "a"}, {"move", 1}}}, "move must be a string"},
      // move is checked, and needs its field, whatever else is given.
      {{"form_tab_order", {{"move", "later"}}}, "move needs field, the field to move"},
      {{"form_tab_order", {{"order", "row"}, {"move", "up"}}}, "move must be earlier or later, not up"},
      {{"form_calculation_order", {{"move", "up"}}}, "move must be earlier or later, not up"},
      {{"form_calculation_order", {{"fix", true}, {"move", "later"}}}, "move needs field, the field to move"},
      {{"form_tab_order", {{"pages", {0}}}}, "page numbers start at 1 (got 0)"},
      {{"form_tab_order", {{"field", "nobody"}}}, "there is no field named nobody"},
      {{"form_calculation_order", {{"fix", "yes"}}}, "fix must be true or false"},
      {{"form_calculation_order", {{"order", {1}}}}, "order must be an array of strings"},
      {{"form_calculation_order", {{"fix", true}, {"field", "total"}}},
       "give one change at a time: order, field with move, or fix"},
      {{"form_calculation_order", {{"field", "a"}}}, "a is not a calculated field"},
      {{"form_calculation_order", {{"order", {"nobody"}}}}, "there is no field named nobody"},
  };
  for (const auto& [call, message] : cases) {
    json arguments = call.second;
    arguments["doc"] = id;
    const std::string error = call_error(session, call.first, arguments);
    // Only a part of the error has to match, so a case passes also when the tool puts more text
    // around the message.
    EXPECT_NE(error.find(message), std::string::npos) << call.first << " " << arguments.dump() << ": " << error;
  }
  EXPECT_TRUE(undo_label(id).is_null());
}

}  // namespace
}  // namespace vexa::automation
