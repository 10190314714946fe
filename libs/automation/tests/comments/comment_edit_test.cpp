// comment_edit through the dispatcher: each change alone and together, on
// an upright and a turned page, undone as one step; and the refusals, which
// leave the document as it was.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "automation/comments/comment_tools.hpp"
#include "automation/coordinates.hpp"
#include "edit_test_support.hpp"

namespace vexa::automation {
namespace {

using json = nlohmann::json;
using test_support::call_error;
using test_support::call_json;
using test_support::two_pages;

// Each test starts from a fresh document with five comments, three on page 1 and two on the turned
// page 2. The tests refer to them by the short keys of ids, because the real ids come from the
// answers of comment_add.
class CommentEditTest : public test_support::ToolSessionTest {
 protected:
  void SetUp() override {
    ToolSessionTest::SetUp();
    // The document has to be open before the first add, which writes doc into its arguments.
    doc = open("review.pdf", two_pages());
    // The fill gives the later "fill removed" case something to remove.
    ids["rect"] = add(1, {{"type", "rectangle"}, {"rect", {100, 100, 200, 150}}, {"fill", "red"}});
    ids["box"] = add(1, {{"type", "textbox"}, {"rect", {100, 300, 300, 360}}, {"contents", "Box"}});
    ids["line"] = add(1, {{"type", "line"}, {"from", {100, 500}}, {"to", {300, 500}}});
    ids["turned"] = add(2, {{"type", "rectangle"}, {"rect", {100, 100, 200, 150}}});
    ids["note"] = add(2, {{"type", "note"}, {"at", {100, 100}}});
  }

  // Adds a comment through the tool itself and returns its new id. The page counts from 1. If the
  // answer lacks the comment or its id, at() throws and the test fails during set-up.
  std::string add(int page, json arguments) {
    arguments["doc"] = doc;
    arguments["page"] = page;
    const json answer = call_json(session, "comment_add", std::move(arguments));
    return answer.at("comment").at("id").get<std::string>();
  }

  // Looks the document up on each call, so a caller sees the state after the latest tool call. The
  // result is dereferenced, so doc must be open.
  const engine::OpenDocument& document() { return *session.find(doc); }

  // Finds a comment by comparing its name with the id stored under the key. The result is a
  // reference, so a test that needs the state before an edit takes a copy first.
  const annot::CommentInfo& entry(const std::string& which) {
    for (const auto& comment : document().comments()) {
      if (comment.name == ids.at(which)) return comment;
    }
    ADD_FAILURE() << "no comment " << which;
    // ADD_FAILURE does not leave the function, so something must still be returned. The object is
    // static so that the reference outlives the call.
    static const annot::CommentInfo none;
    return none;
  }

  // Completes a case's arguments with doc and id, replacing such entries if they are there. An
  // unknown key makes at() throw.
  json edit_arguments(const std::string& which, json arguments) {
    arguments["doc"] = doc;
    arguments["id"] = ids.at(which);
    return arguments;
  }

  std::uint64_t doc = 0;
  std::map<std::string, std::string> ids;
};

// One edit and what it must lead to. The target is a key of ids, the arguments hold only the
// changes, and the label is the expected name of the undo step.
struct EditCase {
  const char* name;
  const char* target;
  json arguments;
  const char* label;
  // May be null; the loop then tests only the label and the undo.
  std::function<void(const annot::CommentInfo& before, const annot::CommentInfo& after)> check;
};

// Every case ends with an undo back to the listed state, so the cases do not build on each other
// and can be reordered or extended freely.
TEST_F(CommentEditTest, EachChangeIsOneUndoStep) {
  const std::vector<EditCase> cases = {
      {"text alone",
       "rect",
       {{"contents", "New text"}},
       "Edit comment",
       [](const auto&, const auto& after) { EXPECT_EQ(after.contents, "New text"); }},
      {"text emptied",
       "box",
       {{"contents", ""}},
       "Edit comment",
       [](const auto&, const auto& after) { EXPECT_EQ(after.contents.value_or(""), ""); }},
      {"text and colour together",
       "rect",
       {{"contents", "Both"}, {"color", "#0000FF"}},
       "Edit comment",
       [](const auto&, const auto& after) {
         EXPECT_EQ(after.contents, "Both");
         // The bytes 00, 00 and FF map to exactly 0, 0 and 1, so the floats can be compared
         // without a tolerance.
         EXPECT_EQ(after.colour, (std::array<float, 3>{0, 0, 1}));
       }},
      {"colour",
       "line",
       {{"color", "black"}},
       "Change comment properties",
       [](const auto&, const auto& after) {
         EXPECT_EQ(after.colour, (std::array<float, 3>{0, 0, 0}));
       }},
      {"opacity and width", "line", {{"opacity", 0.5}, {"width", 4}}, "Change comment properties", nullptr},
      {"fill removed", "rect", {{"fill", "NONE"}}, "Change comment properties", nullptr},
      {"border colour back to the text's",
       "box",
       {{"border_color", "Text"}},
       "Change comment properties",
       nullptr},
      {"border colour", "box", {{"border_color", "blue"}}, "Change comment properties", nullptr},
      {"border shape", "box", {{"border_shape", "Circle"}}, "Change comment properties", nullptr},
      {"fill and text opacity",
       "box",
       {{"fill_opacity", 0.5}, {"text_opacity", 0.2}},
       "Change comment properties",
       nullptr},
      {"smallest font", "box", {{"font_size", 1}}, "Change comment properties", nullptr},
      {"largest font", "box", {{"font_size", 400}}, "Change comment properties", nullptr},
      {"rectangle",
       "rect",
       {{"rect", {50, 60, 250, 160}}},
       "Resize comment",
       [](const auto&, const auto& after) {
         EXPECT_NEAR(after.rect[0], 50, 2);
         EXPECT_NEAR(after.rect[2], 250, 2);
         // Tool y runs down from the top of a 792-point page, so 60 to 160 becomes 632 to 732 in
         // user space, and the lower edge comes from the larger tool value. The tolerance allows
         // the stored rect to differ a little from the one asked for.
         EXPECT_NEAR(after.rect[1], 792 - 160, 2);
         EXPECT_NEAR(after.rect[3], 792 - 60, 2);
       }},
      {"moved on a turned page",
       "turned",
       {{"move", {10, 0}}},
       "Move comment",
       [](const auto& before, const auto& after) {
         // Displayed x runs up user y on a page turned by 90 degrees.
         EXPECT_FLOAT_EQ(after.rect[0], before.rect[0]);
         // Both y edges rise by the same 10 points, so the box moves without changing its height.
         EXPECT_FLOAT_EQ(after.rect[1], before.rect[1] + 10);
         EXPECT_FLOAT_EQ(after.rect[3], before.rect[3] + 10);
       }},
      {"moved down on an upright page",
       "rect",
       {{"move", {0, 20}}},
       "Move comment",
       [](const auto& before, const auto& after) {
         EXPECT_FLOAT_EQ(after.rect[0], before.rect[0]);
         // Down on the page means a smaller y in user space, hence the minus.
         EXPECT_FLOAT_EQ(after.rect[1], before.rect[1] - 20);
       }},
      {"line reshaped",
       "line",
       {{"points", {{10, 20}, {110, 20}}}},
       "Reshape comment",
       [](const auto&, const auto& after) {
         // A failed ASSERT leaves only this lambda, so the undo in the loop still runs. It also
         // guards the two element accesses below.
         ASSERT_EQ(after.points.size(), 2u);
         EXPECT_NEAR(after.points[0].first, 10, 1e-3);
         EXPECT_NEAR(after.points[0].second, 772, 1e-3);
         EXPECT_NEAR(after.points[1].first, 110, 1e-3);
         EXPECT_NEAR(after.points[1].second, 772, 1e-3);
       }},
      {"several changes",
       "box",
       {{"color", "red"}, {"font_size", 20}, {"move", {5, 5}}},
       "Edit comment",
       nullptr},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy of the whole list, so the comparison after the undo also notices a change to a
    // comment that was not the target.
    const std::vector<annot::CommentInfo> listed = document().comments();
    // Copied rather than held by reference, since the edit changes the comment it describes.
    const annot::CommentInfo before = entry(c.target);
    const json answer = call_json(session, "comment_edit", edit_arguments(c.target, c.arguments));
    ASSERT_TRUE(answer.is_object());
    EXPECT_EQ(answer.at("undo"), c.label);
    if (c.check) c.check(before, entry(c.target));
    EXPECT_TRUE(call_json(session, "edit_undo", {{"doc", doc}}).is_object());
    // A single undo must restore everything, also after the case with three changes (colour, font
    // size and move). That is what shows they were recorded as one step.
    EXPECT_EQ(document().comments(), listed);
  }
}

TEST_F(CommentEditTest, UprightCommentResizedOnATurnedPageKeepsItsTopLeft) {
  // A rectangle comment that stays upright (NoRotate) on a page turned by
  // 90 degrees.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /Annots [4 0 R] >>",
      "<< /Type /Annot /Subtype /Square /Rect [100 100 140 120] /F 20 /NM (upright) /C [1 0 0] >>",
  };
  // The flags value 20 is 16 + 4, NoRotate and Print. The /NM entry supplies the id by which the
  // edit finds the comment.
  const std::uint64_t upright = open("upright.pdf", testing::assemble_pdf(objects, "/Root 1 0 R "));
  const engine::OpenDocument& opened = *session.find(upright);
  ASSERT_EQ(opened.comments().size(), 1u);
  // The numbers expected below hold only for a comment that keeps its orientation, so the test
  // stops here if the flag was not read.
  ASSERT_TRUE(opened.comments()[0].no_rotate);
  // On this page displayed x is user y and displayed y is user x, so the rect becomes (100, 100,
  // 120, 140) in user space: 20 wide and 40 high.
  const coords::RectF64 user = coords::rect_to_user(opened.pages().at(0), {100, 100, 140, 120});
  const json answer = call_json(session, "comment_edit",
                                {{"doc", upright}, {"id", "upright"}, {"rect", {100, 100, 140, 120}}});
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(answer.at("undo"), "Resize comment");
  // Width and height exchange; the corner at (X0, Y0) stays.
  const double w = user[2] - user[0];
  const double h = user[3] - user[1];
  const annot::CommentInfo& after = session.find(upright)->comments().at(0);
  // With w = 20 and h = 40 the stored rect is (100, 80, 140, 100). Its upper-left corner (100,
  // 100) is the point a NoRotate annotation is turned about, so the comment shows 40 wide and 20
  // high, as asked.
  EXPECT_NEAR(after.rect[0], user[0], 1e-3);
  EXPECT_NEAR(after.rect[1], user[1] - w, 1e-3);
  EXPECT_NEAR(after.rect[2], user[0] + h, 1e-3);
  EXPECT_NEAR(after.rect[3], user[1], 1e-3);
}

// CommentInfo counts page and index from 0 while the tool counts from 1, hence the + 1 on both.
TEST_F(CommentEditTest, ByPageAndIndex) {
  const annot::CommentInfo& line = entry("line");
  const json answer =
      call_json(session, "comment_edit",
                {{"doc", doc}, {"page", line.page + 1}, {"index", line.index + 1}, {"contents", "x"}});
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(entry("line").contents, "x");
}

TEST_F(CommentEditTest, RefusalsLeaveTheDocumentAsItWas) {
  // The arguments leave out doc, which the loop adds; the message is compared as a whole.
  struct Refusal {
    json arguments;
    std::string message;
  };
  const std::string nothing =
      "nothing to change: pass contents, color, opacity, fill_opacity, text_opacity, width, fill, "
      "border_color, "
      "border_shape, font_size, rect, move or points";
  const std::string points = "points must be an array of [x, y] points (a line's two ends, or every corner)";
  // A null argument counts as not passed, so nulls alone give the same answer as no change. The
  // last cases carry a bad reference and mostly no change, yet the reference is what gets
  // reported, so it is resolved first. The word none is accepted for fill but not for
  // border_color.
  const std::vector<Refusal> refusals = {
      {{{"id", ids["rect"]}}, nothing},
      {{{"id", ids["rect"]}, {"contents", nullptr}, {"color", nullptr}}, nothing},
      {{{"id", ids["rect"]}, {"contents", 5}}, "contents must be a string"},
      {{{"id", ids["rect"]}, {"color", 5}}, "color must be a string"},
      {{{"id", ids["rect"]}, {"color", "#fff"}}, "#fff is not a colour (use #RRGGBB or a name)"},
      {{{"id", ids["rect"]}, {"fill", "clear"}}, "clear is not a colour (use #RRGGBB or a name)"},
      {{{"id", ids["box"]}, {"border_color", "none"}}, "none is not a colour (use #RRGGBB or a name)"},
      {{{"id", ids["rect"]}, {"opacity", "half"}}, "opacity must be a number"},
      {{{"id", ids["rect"]}, {"opacity", 1.5}}, "opacity must be from 0 to 1"},
      {{{"id", ids["rect"]}, {"width", -1}}, "width must be from 0 to 1000 points"},
      {{{"id", ids["box"]}, {"border_shape", "square"}},
       "unknown border_shape square: rectangle, oval or circle"},
      {{{"id", ids["box"]}, {"border_shape", 3}}, "border_shape must be a string"},
      {{{"id", ids["box"]}, {"fill_opacity", 1.2}, {"text_opacity", 0.5}},
       "fill_opacity and text_opacity are 0–1"},
      {{{"id", ids["box"]}, {"text_opacity", -0.1}}, "fill_opacity and text_opacity are 0–1"},
      {{{"id", ids["box"]}, {"font_size", 0.5}}, "font_size must be 1–400 pt"},
      {{{"id", ids["box"]}, {"font_size", 401}}, "font_size must be 1–400 pt"},
      {{{"id", ids["rect"]}, {"rect", {1, 2, 3}}}, "rect must be an array of 4 numbers"},
      {{{"id", ids["rect"]}, {"rect", {1, 2, 3, 2e6}}}, "rect must lie within ±1000000 points"},
      {{{"id", ids["rect"]}, {"move", {1}}}, "move must be an array of 2 numbers"},
      {{{"id", ids["rect"]}, {"move", {1, -5e6}}}, "move must lie within ±1000000 points"},
      {{{"id", ids["line"]}, {"points", 5}}, points},
      {{{"id", ids["line"]}, {"points", {{1, 2, 3}}}}, points},
      {{{"id", ids["line"]}, {"points", {{1, 2}, {1e300, 3}}}}, "points must lie within ±1000000 points"},
      {{{"id", "nope"}}, "no comment with id nope (see comment_list)"},
      {{{"id", 4}}, "id must be a string"},
      {{{"page", 1}}, "pass the comment's id, or page and index"},
      {{{"page", 2.5}, {"index", 1}}, "page must be an integer"},
      {{{"page", 2}, {"index", 9}}, "there is no comment 9 on page 2 (see comment_list)"},
      {{{"page", -4}, {"index", 9}}, "page must be 1 or more"},
      {{{"page", 1}, {"index", 0}, {"contents", "x"}}, "index must be 1 or more"},
  };
  // One snapshot serves the whole loop, because no refusal may change anything.
  const std::vector<annot::CommentInfo> listed = document().comments();
  for (const Refusal& refusal : refusals) {
    json arguments = refusal.arguments;
    arguments["doc"] = doc;
    SCOPED_TRACE(arguments.dump());
    EXPECT_EQ(call_error(session, "comment_edit", arguments), refusal.message);
    EXPECT_EQ(document().comments(), listed);
  }
  // The engine judges the shape: a line needs two points.
  EXPECT_NE(call_error(session, "comment_edit", edit_arguments("line", {{"points", json::array()}})), "ok");
  EXPECT_EQ(document().comments(), listed);
  // Both arguments are bad here, and the answer names the document: it is looked up before the id
  // is checked.
  EXPECT_EQ(call_error(session, "comment_edit", {{"doc", 42}, {"id", 5}}),
            "no open document with id 42 (see doc_list)");
}

}  // namespace
}  // namespace vexa::automation
