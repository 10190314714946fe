/*
 * Checks the edits that set scripts and actions of a form, and the hand-over of what scripts left
 * behind. A SessionFixture opens a one-field PDF, the edits go through Session::apply_edit, and
 * the results are read back from the form, the document scripts and the undo label. Script output
 * is put straight into the document's form_effects, so no script has to run for that test.
 */
#include "engine/forms/form_scripts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/edit_op.hpp"
#include "session_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine {
namespace {

namespace fm = vexa::forms;
using test::undo_text;

// A text field "t" (4 0 R) on one page.
std::string form_pdf() {
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /Rect [0 0 100 20] >>",
  });
}

TEST(FormScriptEdits, ScriptsAndActionsAreEditedAsOneStepEach) {
  test::SessionFixture f(form_pdf());
  struct Case {
    EditOp op;
    std::string label;
  };
  // The order matters: the third edit deletes the script the second one adds, which is why the
  // document has none at the end.
  std::vector<Case> cases;
  cases.push_back(
      {EditOp::SetFieldScript{"t", "format", std::string("event.value = 'x';")}, "Edit script of t"});
  cases.push_back({EditOp::SetDocumentScript{"init", std::string("var a = 1;")}, "Edit document JavaScript"});
  cases.push_back({EditOp::SetDocumentScript{"init", std::nullopt}, "Delete document JavaScript"});
  // The changes start empty and only the actions are set, so the format script from the first edit
  // must still be there afterwards.
  EditOp::SetFieldProperties focus{"t", {}};
  focus.changes.actions = std::vector<fm::FieldAction>{{fm::FieldTrigger::OnFocus, fm::desc::Named{"Print"}}};
  cases.push_back({std::move(focus), "Change field properties"});
  for (Case& c : cases) {
    ASSERT_TRUE(f.session.apply_edit(f.id, std::move(c.op))) << c.label;
    EXPECT_EQ(undo_text(f.doc()), c.label);
  }
  EXPECT_EQ(f.doc().form()->fields.at(0).scripts.format, "event.value = 'x';");
  EXPECT_TRUE(forms::document_scripts(f.doc()).empty());
  EXPECT_EQ(forms::field_actions(f.doc(), "t"),
            (std::vector<fm::FieldAction>{{fm::FieldTrigger::OnFocus, fm::desc::Named{"Print"}}}));
  EXPECT_TRUE(forms::field_actions(f.doc(), "nobody").empty());
}

TEST(FormScriptEdits, ARefusedEditLeavesTheDocument) {
  test::SessionFixture f(form_pdf());
  const auto refused = f.session.apply_edit(f.id, EditOp::SetFieldScript{"t", "blur", std::string("x")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().fmt(),
            "unknown field event blur (keystroke, format, validate, calculate, mouse_up)");
  EXPECT_TRUE(f.doc().undo_stack.empty());
  EXPECT_FALSE(f.doc().dirty);
}

TEST(FormScriptEdits, ScriptOutputIsTakenOnceWithAllItsLists) {
  test::SessionFixture f(form_pdf());
  FormEffects left;
  left.messages = {js::Message{.text = "box", .title = std::string("Title"), .icon = 1, .buttons = 2}};
  left.console = {"a", "b"};
  left.host_requests = {js::HostRequest::print()};
  left.notices = {"first", "second"};
  left.once_keys = {"shown"};
  f.doc().form_effects = left;
  // Comparing whole structs makes a list that was not handed over count as a failure. `left` is a
  // separate copy, so emptying the document's lists does not touch it.
  EXPECT_EQ(scripts::take_script_output(f.session, f.id), left);
  // Every list is left empty, the notices and once-only notices too.
  EXPECT_EQ(f.doc().form_effects, FormEffects{});
  EXPECT_EQ(scripts::take_script_output(f.session, f.id), FormEffects{});
  // An id without an open document gives empty output, not an error.
  EXPECT_EQ(scripts::take_script_output(f.session, 99), FormEffects{});
}

}  // namespace
}  // namespace vexa::engine
