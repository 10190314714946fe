// Headers and footers through the session: added, updated and removed as
// undoable edits, with refusals that leave no undo step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/marks/place.hpp"
#include "engine/edit_op.hpp"
#include "engine/session.hpp"
#include "pages/page_tree.hpp"
#include "session_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine {
namespace {

// A session on a document of two text pages without marks, plus a way to read back what the header
// edits wrote into the page content.
struct MarkSession : test::SessionFixture {
  MarkSession() : SessionFixture(testing::text_pages({"first", "second"})) {}

  // The data of each HeaderFooter mark on each page, joined per page.
  std::vector<std::string> header_marks() {
    const cos::Document& model = *doc().object_model;
    std::vector<std::string> out;
    for (const pages::PageEntry& page : pages::list(model)) {
      // A page without matching marks still adds an empty string, so the index in the result is
      // the page index. The comparison with two empty strings after the removal depends on this.
      std::string joined;
      auto marks = edit::place::list_marks(model, page.id);
      if (marks) {
        for (const edit::place::PageMark& mark : *marks) {
          // Other kinds of marks are skipped, so the checks see header and footer content alone.
          if (mark.kind != edit::place::kHeaderFooter) continue;
          const cos::ObjectPtr stream = model.get_object(mark.id.number, mark.id.generation);
          auto data = stream->as_stream()->decode(1 << 20);
          if (data) joined += std::string(data->begin(), data->end());
        }
      }
      out.push_back(joined);
    }
    return out;
  }
};

// Makes a header edit with text in the centre position. The date is fixed, so that a date
// placeholder gives the same text whenever the test runs.
EditOp header(std::string text, PageList pages, bool update) {
  EditOp::ApplyHeaderFooter op;
  op.pages = std::move(pages);
  op.update = update;
  op.spec.header_center = std::move(text);
  op.date = {2024, 3, 5};
  return op;
}

// Looks for the text as a complete PDF string in parentheses. Searching for "new" thus finds (new)
// but not (renew), and a text split over several strings would not be found.
bool shows(const std::string& data, const std::string& text) {
  return data.find("(" + text + ")") != std::string::npos;
}

TEST(MarkEdits, AddUpdateRemoveAndUndo) {
  MarkSession f;
  const std::string before = f.bytes();
  // The placeholders are filled in page by page: <<1>> becomes the page number counted from 1, and
  // <<yyyy-mm-dd>> the date of the edit, so page index 1 shows "2 2024-03-05".
  const EditOp add = header("<<1>> <<yyyy-mm-dd>>", {0, 1}, false);
  EXPECT_EQ(add.label().text, "Add header & footer");
  ASSERT_TRUE(f.session.apply_edit(f.id, add));
  auto marks = f.header_marks();
  EXPECT_TRUE(shows(marks[0], "1 2024-03-05"));
  EXPECT_TRUE(shows(marks[1], "2 2024-03-05"));

  // The update names the second page alone. The first must keep its header, and on the second the
  // new text must replace the old one instead of joining it.
  const EditOp update = header("new", {1}, true);
  EXPECT_EQ(update.label().text, "Update header & footer");
  ASSERT_TRUE(f.session.apply_edit(f.id, update));
  marks = f.header_marks();
  EXPECT_TRUE(shows(marks[0], "1 2024-03-05"));
  EXPECT_TRUE(shows(marks[1], "new"));
  EXPECT_FALSE(shows(marks[1], "2 2024-03-05"));

  // No pages are named, so the marks go from both pages, whichever edit made them.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::RemoveMarks{MarkKind::HeaderFooter}));
  EXPECT_EQ(f.header_marks(), (std::vector<std::string>{"", ""}));

  EXPECT_EQ(f.doc().undo_stack.size(), 3u);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.session.undo(f.id));
  // The add, the update and the removal are one undo step each; undoing the three must give back
  // the exact bytes of the start.
  EXPECT_EQ(f.bytes(), before);
}

TEST(MarkEdits, RefusalsLeaveNoUndoStep) {
  struct Case {
    EditOp op;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({header("", {0}, false), "type the header or footer text first"});
  // Page index 0 exists and 2 does not. The edit is refused as a whole: the unchanged bytes
  // checked below show that the first page got no header either.
  cases.push_back({header("x", {0, 2}, false), "page 3 does not exist"});
  cases.push_back({EditOp::RemoveMarks{MarkKind::HeaderFooter}, "there is nothing to remove"});
  cases.push_back({EditOp::RemoveMarks{MarkKind::Watermark}, "there is nothing to remove"});
  cases.push_back({EditOp::RemoveMarks{MarkKind::Background}, "there is nothing to remove"});
  for (Case& c : cases) {
    // Each case gets its own session, so the empty undo stack and the unchanged bytes speak for
    // that case alone.
    MarkSession f;
    const std::string before = f.bytes();
    auto applied = f.session.apply_edit(f.id, std::move(c.op));
    ASSERT_FALSE(applied) << c.message;
    EXPECT_EQ(applied.error().fmt(), c.message);
    EXPECT_TRUE(f.doc().undo_stack.empty());
    EXPECT_EQ(f.bytes(), before);
  }
}

}  // namespace
}  // namespace vexa::engine
