// The "Edit text" operation of a line run through the session: the line's
// text changes, the step can be undone, and a refused edit changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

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

// The warnings after an edit describe the page's text as it is: an edit
// that rewrites a line again takes back what was said about its earlier
// text, and keeps what was said about text it did not touch.
TEST(LineEditOp, WarningsFollowTheTextAsItIsNow) {
  const auto told = [](const OpenDocument& doc, std::string_view part) {
    const auto holds = [&](const std::vector<std::string>& list) {
      return std::ranges::any_of(list, [&](const std::string& text) { return text.contains(part); });
    };
    return holds(doc.warnings()) || holds(doc.last_edit_warnings);
  };
  const struct {
    const char* label;
    std::uint64_t second_page;
    const char* second_text;
    bool arrow_told;
    bool omega_told;
  } cases[] = {
      {"the same line without the arrow", 0, "ab", false, false},
      {"the same line with another character", 0, "a\u03A9b", false, true},
      {"a line of another page", 1, "a\u03A9b", true, true},
      {"a line of another page, no warning", 1, "plain", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::SessionFixture f(testing::text_pages({"Old words", "Second page"}));
    ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::EditLine{0, 0, "a\u2192b"}));
    ASSERT_TRUE(told(f.doc(), "\u2192"));
    ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::EditLine{c.second_page, 0, c.second_text}));
    EXPECT_EQ(told(f.doc(), "\u2192"), c.arrow_told);
    EXPECT_EQ(told(f.doc(), "\u03A9"), c.omega_told);
  }
}

}  // namespace
}  // namespace vexa::engine
