/*
 * Runs the stamp_custom tool against a live session and reads the resulting stamps back from the
 * document's comments, not from the tool's answer. The fixture opens a two-page document and puts
 * an image and a three-page PDF in the folder as stamp sources. Both tests walk a table of
 * argument objects on that one document, so state carries over from case to case. Refused cases
 * must leave no trace, while accepted ones pile up, one stamp and one undo step at a time.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "automation/comments/comments.hpp"
#include "edit_test_support.hpp"
#include "testing/image_files.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

class StampCustomTest : public test_support::ToolSessionTest {
 protected:
  void SetUp() override {
    ToolSessionTest::SetUp();
    id = open("two.pdf", test_support::pages_pdf(2));
    folder.write("logo.final.png", testing::images::as_string(testing::images::write_png(
                                       {.width = 40,
                                        .height = 20,
                                        .colour_type = PNG_COLOR_TYPE_GRAY,
                                        .samples = testing::images::ramp(40, 20, 1)})));
    folder.write("pages.pdf", test_support::pages_pdf(3));
  }
  // The page defaults to 1 only when a case names none, so the out-of-range case keeps its page 3.
  json with_doc(json args) const {
    args["doc"] = id;
    if (!args.contains("page")) args["page"] = 1;
    return args;
  }
  // Reads the comments afresh on each call, so a stamp added since the last call is counted.
  std::vector<annot::CommentInfo> stamps() const {
    std::vector<annot::CommentInfo> found;
    for (const annot::CommentInfo& comment : session.find(id)->comments()) {
      if (comment.subtype == "Stamp") found.push_back(comment);
    }
    return found;
  }

  std::uint64_t id = 0;
};

TEST_F(StampCustomTest, Refusals) {
  // Shared by a side that is too short (0.5), one that is too long (14401) and a box with no
  // extent (10 to 10).
  const std::string sides = "rect must be [x0, y0, x1, y1] with each side at least 1 pt and at most 14400 pt";
  struct Case {
    json args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{{"page", 3}, {"at", {10, 10}}, {"path", "logo.final.png"}},
       "page 3 is out of range: the document has 2 pages"},
      {{{"at", {10, 10}}, {"rect", {0, 0, 50, 50}}, {"path", "logo.final.png"}},
       "pass at (a point) or rect (a box), not both"},
      {{{"path", "logo.final.png"}}, "a stamp (its centre, or pass rect) needs `at`"},
      {{{"at", {1, 2, 3}}, {"path", "logo.final.png"}}, "at must be an array of 2 numbers"},
      {{{"rect", {0, 0, 50}}, {"path", "logo.final.png"}}, "rect must be an array of 4 numbers"},
      {{{"rect", {0, 0, 0.5, 50}}, {"path", "logo.final.png"}}, sides},
      {{{"rect", {0, 0, 50, 14401}}, {"path", "logo.final.png"}}, sides},
      {{{"rect", {10, 10, 10, 10}}, {"path", "logo.final.png"}}, sides},
      {{{"at", {10, 10}}}, "stamp_custom: missing argument path"},
      {{{"at", {1e300, 10}}, {"path", "logo.final.png"}}, "at must lie within ±1000000 points"},
      {{{"at", {10, 10}}, {"path", "logo.final.png"}, {"name", 4}}, "name must be a string"},
      {{{"at", {10, 10}}, {"path", "logo.final.png"}, {"file_page", "2"}}, "file_page must be an integer"},
      {{{"at", {10, 10}}, {"path", "logo.final.png"}, {"author", true}}, "author must be a string"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(call_error(session, "stamp_custom", with_doc(c.args)), c.expected) << c.args.dump();
  // The cases share one document, so a single look after the loop shows whether a refused call
  // left an undo step or a stamp behind.
  EXPECT_TRUE(session.find(id)->undo_stack.empty());
  EXPECT_TRUE(stamps().empty());
}

TEST_F(StampCustomTest, Stamps) {
  struct Case {
    json args;
    std::string name;
    std::string author;
  };
  const std::vector<Case> cases = {
      // The file name up to its first dot names the stamp.
      {{{"at", {100, 100}}, {"path", "logo.final.png"}}, "logo", "VEXA"},
      // A box of exactly 1 by 14400 points is allowed.
      {{{"rect", {0, 0, 1, 14400}}, {"path", "logo.final.png"}, {"name", "Tall"}, {"author", ""}},
       "Tall",
       ""},
      {{{"rect", {300, 300, 200, 250}}, {"path", "pages.pdf"}, {"file_page", 0}, {"author", "Ann"}},
       "pages",
       "Ann"},
      {{{"at", {50, 50}}, {"path", "pages.pdf"}, {"file_page", -3}}, "pages", "VEXA"},
      {{{"at", {50, 50}}, {"path", "pages.pdf"}, {"file_page", 3}}, "pages", "VEXA"},
  };
  // The index is needed for the count: after case i the document holds i + 1 stamps, because
  // nothing is undone in between.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const json answer = call_json(session, "stamp_custom", with_doc(c.args));
    EXPECT_EQ(answer.at("undo"), "Add stamp") << c.args.dump();
    const std::vector<annot::CommentInfo> found = stamps();
    // Stops the test on a wrong count, since front() below needs at least one stamp.
    ASSERT_EQ(found.size(), i + 1) << c.args.dump();
    // The newest stamp is the last one of the page's /Annots.
    const annot::CommentInfo* newest = &found.front();
    for (const annot::CommentInfo& stamp : found) {
      if (stamp.index > newest->index) newest = &stamp;
    }
    // A stamp without contents reads as "?", which matches no expected name and so fails the
    // comparison.
    EXPECT_EQ(newest->contents.value_or("?"), c.name) << c.args.dump();
    // An empty author leaves /T out.
    EXPECT_EQ(newest->author.value_or(""), c.author) << c.args.dump();
  }
  // Stamping adds exactly one undo step per case.
  EXPECT_EQ(session.find(id)->undo_stack.size(), cases.size());
}

}  // namespace
}  // namespace vexa::automation
