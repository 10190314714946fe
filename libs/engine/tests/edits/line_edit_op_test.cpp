// The "Edit text" operation of a line run through the session: the line's
// text changes, the step can be undone, and a refused edit changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "edit/text/page_text_runs.hpp"
#include "engine/edit_op.hpp"
#include "engine/session.hpp"
#include "session_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine {
namespace {

std::string first_line(OpenDocument& doc) {
  auto runs = edit::page_text_runs(*doc.object_model, 0);
  EXPECT_TRUE(runs.has_value());
  return runs && !runs->empty() ? runs->front().text : std::string("<none>");
}

TEST(LineEditOp, ReplacesTheLineAndUndoes) {
  test::SessionFixture f(testing::text_pages({"Old words", "Second page"}));
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::EditLine{0, 0, "New words"}));
  EXPECT_EQ(first_line(f.doc()), "New words");
  EXPECT_EQ(f.session.undo_redo_label("edit.undo", f.id), "Undo Edit text");
  ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_EQ(first_line(f.doc()), "Old words");
}

TEST(LineEditOp, RefusedEditChangesNothing) {
  test::SessionFixture f(testing::text_pages({"Old words"}));
  const std::string before = f.bytes();
  auto applied = f.session.apply_edit(f.id, EditOp::EditLine{0, 1, "x"});
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().fmt(), "page 1 has no line 2");
  EXPECT_EQ(f.bytes(), before);
  EXPECT_TRUE(f.doc().undo_stack.empty());
}

}  // namespace
}  // namespace vexa::engine
