// A field's XFA scripts run as an edit: a button's click through
// Session::apply_edit, what it changes in the data and the layout, and the
// runs that fail and leave the document as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "engine/edit_op.hpp"
#include "engine/scripts/script_batch.hpp"
#include "xfa_session_fixture.hpp"

namespace vexa::engine {
namespace {

using test::XfaSession;

constexpr std::string_view kAddRowPath = "form1[0].addRow[0]";

std::string button(std::string_view name, std::string_view click) {
  return fmt::format(
      "<field name=\"{}\" w=\"80pt\" h=\"20pt\"><ui><button/></ui><event activity=\"click\">"
      "<script contentType=\"application/x-javascript\">{}</script></event></field>",
      name, click);
}

const std::string kExtraButtons =
    button("broken", "form1._row.addInstance(1); qty.rawValue = 4; throw new Error('no rows today');") +
    button("spinner", "qty.rawValue = 9; while (true) {}") + button("pricer", "qty.rawValue = 7;");

EditOp click(std::string_view path) { return EditOp::RunFormScript{std::string(path), "click"}; }

// The rows the layout made fields for.
std::size_t row_fields(XfaSession& f) {
  const xfa::FieldSomMap index = xfa::field_som_map(*f.doc().object_model);
  return static_cast<std::size_t>(std::ranges::count_if(
      index, [](const auto& entry) { return entry.first.starts_with("form1[0].row["); }));
}

TEST(XfaClick, AddingARowLaysTheFormOutAgainAndUndoes) {
  XfaSession f;
  const std::string before = f.bytes();
  ASSERT_EQ(row_fields(f), 2u);
  ASSERT_TRUE(f.session.apply_edit(f.id, click(kAddRowPath)));
  EXPECT_EQ(row_fields(f), 3u);
  EXPECT_EQ(f.data("form1[0].row[1].item[0]"), "second");
  EXPECT_EQ(f.doc().undo_stack.size(), 1u);

  ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_EQ(f.bytes(), before);
  EXPECT_EQ(row_fields(f), 2u);
}

TEST(XfaClick, AValueTheClickSetsIsCalculatedOn) {
  XfaSession f(kExtraButtons);
  ASSERT_TRUE(f.session.apply_edit(f.id, click("form1[0].pricer[0]")));
  EXPECT_EQ(f.values(test::kQtyPath), std::vector<std::string>{"7"});
  EXPECT_EQ(f.values(test::kTotalPath), std::vector<std::string>{"35"});
  EXPECT_EQ(f.data(test::kTotalPath), "35");
}

TEST(XfaClick, RunsThatCannotStartFailAndChangeNothing) {
  struct Case {
    std::string_view what;
    EditOp op;
    void (*prepare)(XfaSession&);
    std::string message;
  };
  const std::string no_session = "this is not a laid-out XFA form, or JavaScript is off";
  const Case cases[] = {
      {"no click script", click(test::kNamePath), [](XfaSession&) {}, "form1[0].name[0] has no click script"},
      {"no such event", EditOp::RunFormScript{std::string(kAddRowPath), "mouseUp"}, [](XfaSession&) {},
       "form1[0].addRow[0] has no mouseUp script"},
      {"no such node", click("form1[0].nothing[0]"), [](XfaSession&) {},
       "form1[0].nothing[0] has no click script"},
      {"JavaScript off", click(kAddRowPath), [](XfaSession& f) { f.session.javascript_off = true; },
       no_session},
      {"scripts off", click(kAddRowPath), [](XfaSession& f) { f.doc().scripts_off = true; }, no_session},
      {"no template", click(kAddRowPath), [](XfaSession& f) { f.doc().scripted_template = nullptr; },
       no_session},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XfaSession f;
    c.prepare(f);
    const std::string before = f.bytes();
    const auto done = f.session.apply_edit(f.id, c.op);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind(), Error::Kind::Failed);
    EXPECT_EQ(done.error().fmt(), c.message);
    EXPECT_EQ(f.bytes(), before);
    EXPECT_TRUE(f.doc().undo_stack.empty());
  }
}

// A click script that fails keeps what it did before its error, and the
// error is the notice the run leaves; the calculations run after it.
TEST(XfaClick, AFailingClickKeepsWhatItDidBeforeItsError) {
  XfaSession f(kExtraButtons);
  const std::string before = f.bytes();
  ASSERT_TRUE(f.session.apply_edit(f.id, click("form1[0].broken[0]")));
  EXPECT_EQ(row_fields(f), 3u);
  EXPECT_EQ(f.values(test::kQtyPath), std::vector<std::string>{"4"});
  EXPECT_EQ(f.values(test::kTotalPath), std::vector<std::string>{"20"});
  EXPECT_EQ(f.doc().form_effects.notices,
            std::vector<std::string>{"form1[0].broken[0] (click): Error: no rows today"});
  EXPECT_FALSE(f.doc().scripts_off);
  ASSERT_EQ(f.doc().undo_stack.size(), 1u);
  ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_EQ(f.bytes(), before);
  EXPECT_EQ(row_fields(f), 2u);
}

// A click one of its limits stopped changes nothing itself; the notice
// says so.
TEST(XfaClick, AClickStoppedForItsBudgetIsUndoneWithTheReason) {
  XfaSession f(kExtraButtons);
  f.session.script_seconds = 1;
  ASSERT_TRUE(f.session.apply_edit(f.id, click("form1[0].spinner[0]")));
  EXPECT_EQ(f.values(test::kQtyPath), std::vector<std::string>{"2"});
  ASSERT_EQ(f.doc().form_effects.notices.size(), 1u);
  const std::string& notice = f.doc().form_effects.notices[0];
  EXPECT_TRUE(notice.starts_with("form1[0].spinner[0] (click): ")) << notice;
  EXPECT_TRUE(notice.ends_with("; its changes were undone")) << notice;
}

// Without a session the call itself refuses; a run gives the context back
// with what it added and the datasets object it wrote.
TEST(XfaClick, TheRunGivesTheContextBack) {
  XfaSession f;
  cos::Document model = *f.doc().object_model;
  EditContext context;
  EXPECT_EQ(scripts::run_form_script(model, context, kAddRowPath, "click").error(),
            "this is not a laid-out XFA form, or JavaScript is off");

  context.xfa_form = f.form;
  context.page_count = 1;
  context.form_effects.notices.push_back("earlier");
  ASSERT_TRUE(scripts::run_form_script(model, context, kAddRowPath, "click"));
  EXPECT_EQ(context.form_effects.notices.front(), "earlier");
  EXPECT_FALSE(context.script_ran_too_long);
  EXPECT_TRUE(context.xfa_writer_state);
  EXPECT_EQ(xfa::field_som_map(model).count("form1[0].row[2].item[0]"), 1u);
}

}  // namespace
}  // namespace vexa::engine
