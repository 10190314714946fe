/*
 * Exercises doc_flatten and the flatten_fill_sign option of doc_save through a tool session, on
 * small PDFs built in memory. The tests open a PDF, call the tool by name, then read the page's
 * /Annots back from the session's object model to see what is left. The undo label or the undo
 * stack shows whether an edit was recorded, and the save test also searches the written bytes.
 * Calls without an explicit id rely on the first opened document having id 1.
 */
#include "automation/editing/flatten_tools.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "annot/pages.hpp"
#include "edit_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// One page with a field's widget (5 0 R) and a comment (6 0 R), both drawn
// by the box 4 0 R.
std::string form_and_comment() {
  // Both annotations share this rectangle and appearance, so position and looks cannot tell them
  // apart.
  const std::string placed = " /Rect [100 100 140 120] /AP << /N 4 0 R >>";
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R] >>",
      testing::stream("0 0 1 rg 0 0 20 10 re f", "/Type /XObject /Subtype /Form /BBox [0 0 20 10]"),
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name)" + placed + " >>",
      "<< /Type /Annot /Subtype /Square" + placed + " >>",
  });
}

class FlattenToolsTest : public test_support::ToolSessionTest {
 protected:
  // The number of entries in the first page's /Annots (a full save
  // renumbers the objects, so the page is looked up).
  std::size_t annotations(std::uint64_t id = 1) {
    const cos::Document& model = *session.find(id)->object_model;
    auto pages = annot::page_ids(model);
    EXPECT_TRUE(pages && !pages->empty());
    // 0 is also the right answer after a full flatten, so the expectation above has to report a
    // failed page lookup; otherwise it would pass for success.
    return pages && !pages->empty() ? annot::page_annots(model, pages->front()).size() : 0;
  }
};

TEST_F(FlattenToolsTest, TheSwitchesChooseWhatIsFlattened) {
  struct Case {
    json arguments;
    std::size_t left;
    std::string undo;
  };
  // A switch left out counts as true: {comments: false} flattens the widget and leaves the square,
  // hence 1 annotation, while {} leaves 0. The undo label names one kind only when the other is
  // switched off.
  const std::vector<Case> cases{
      {json::object(), 0, "Flatten"},
      {json::object({{"comments", false}}), 1, "Flatten form fields"},
      {json::object({{"fields", false}}), 1, "Flatten comments"},
      {json::object({{"comments", true}, {"fields", true}}), 0, "Flatten"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    const std::uint64_t id = open("doc.pdf", form_and_comment());
    json arguments = c.arguments;
    arguments["doc"] = id;
    const json answer = call_json(session, "doc_flatten", arguments);
    EXPECT_EQ(answer.value("undo", ""), c.undo) << answer.dump();
    EXPECT_EQ(annotations(id), c.left);
    // The flatten is unsaved, so the close has to discard it before the next case opens doc.pdf
    // again.
    ASSERT_EQ(call_error(session, "doc_close", {{"doc", id}, {"discard_changes", true}}), "ok");
  }
}

TEST_F(FlattenToolsTest, RefusalsChangeNothing) {
  open("doc.pdf", form_and_comment());
  const std::vector<std::pair<json, std::string>> cases{
      {json::object({{"comments", false}, {"fields", false}}), "nothing to flatten"},
      {json::object({{"comments", "yes"}}), "comments must be true or false"},
      {json::object({{"fields", 1}}), "fields must be true or false"},
  };
  for (const auto& [arguments, message] : cases) {
    json all = arguments;
    all["doc"] = 1;
    EXPECT_EQ(call_error(session, "doc_flatten", all), message) << arguments.dump();
  }
  // A refusal must come before an edit is recorded, so the annotations and the undo stack are
  // checked after all the calls.
  EXPECT_EQ(annotations(), 2u);
  EXPECT_TRUE(session.find(1)->undo_stack.empty());
}

TEST_F(FlattenToolsTest, SavingCanBakeFillAndSignItemsIn) {
  const std::string placed = " /Rect [100 100 140 120] /AP << /N 4 0 R >>";
  open("signed.pdf", testing::make_pdf({
                         "<< /Type /Catalog /Pages 2 0 R >>",
                         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R] >>",
                         testing::stream("0 0 20 10 re f", "/Type /XObject /Subtype /Form /BBox [0 0 20 10]"),
                         "<< /Type /Annot /Subtype /Stamp /Name /SVCheck /Contents (tick)" + placed + " >>",
                         "<< /Type /Annot /Subtype /Square" + placed + " >>",
                     }));
  const json saved = call_json(session, "doc_save", {{"doc", 1}, {"flatten_fill_sign", true}});
  // The flattened check mark must not survive in an earlier revision.
  EXPECT_EQ(saved["incremental"], false) << saved.dump();
  EXPECT_EQ(saved["document"].value("undo", ""), "Flatten Fill & Sign") << saved.dump();
  // The stamp is flattened and the square stays, which takes /Annots from 2 entries to 1.
  EXPECT_EQ(annotations(), 1u);
  std::ifstream file(folder.path() / "signed.pdf", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // An empty string would satisfy both searches below, so a file that could not be read must stop
  // the test here.
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find("/SVCheck"), std::string::npos);
  EXPECT_EQ(bytes.find("(tick)"), std::string::npos);
}

}  // namespace
}  // namespace vexa::automation
