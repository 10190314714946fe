// Running JavaScript on a button of a laid-out XFA form: the button's own
// click script runs as an edit, and what it left on the document is the
// answer.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "engine/scripts/script_runs.hpp"
#include "engine/xfa/xfa_forms.hpp"
#include "session_fixture.hpp"
#include "xfa_script_fixture.hpp"

namespace vexa::engine {
namespace {

// A button whose click shows a message box with a title, an icon and
// buttons.
constexpr std::string_view kAskButton =
    "<field name=\"ask\" w=\"80pt\" h=\"20pt\"><ui><button/></ui><event activity=\"click\">"
    "<script contentType=\"application/x-javascript\">xfa.host.messageBox(\"Sure?\", \"Ask\", 2, 3);"
    "</script></event></field>"
    "<field name=\"broken\" w=\"80pt\" h=\"20pt\"><ui><button/></ui><event activity=\"click\">"
    "<script contentType=\"application/x-javascript\">nosuch.call();</script></event></field>"
    "<field name=\"half\" w=\"80pt\" h=\"20pt\"><ui><button/></ui><event activity=\"click\">"
    "<script contentType=\"application/x-javascript\">form1._row.addInstance(1);"
    "xfa.host.messageBox(\"Added\"); throw new Error(\"then failed\");</script></event></field>"
    "<field name=\"same\" w=\"80pt\" h=\"20pt\"><ui><button/></ui><event activity=\"click\">"
    "<script contentType=\"application/x-javascript\">form1.details.note.rawValue = \"kept\";</script>"
    "</event></field>"
    "<field name=\"other\" w=\"80pt\" h=\"20pt\"><ui><button/></ui><event activity=\"click\">"
    "<script contentType=\"application/x-javascript\">form1.details.note.rawValue = \"new\";</script>"
    "</event></field>";

// The laid-out script form opened in a session, with the template its
// scripts run against.
struct ClickFixture {
  ClickFixture()
      : laid_out(test::laid_out_script_form(test::kScriptFormData, kAskButton)), f(bytes(laid_out)) {
    f.doc().scripted_template = laid_out.form;
  }

  static std::string bytes(const test::ScriptForm& form) {
    auto saved = cos::writer::save_full(form.document, cos::SaveOptions{});
    EXPECT_TRUE(saved) << (saved ? "" : saved.error().fmt());
    return saved ? std::string(saved->begin(), saved->end()) : std::string();
  }

  // The name of the field that shows the node at `som`.
  std::string field(std::string_view som) {
    for (const vexa::forms::Field& field : f.doc().form()->fields) {
      if (forms::field_som(*f.doc().object_model, field.object.id()) == som) return field.name;
    }
    ADD_FAILURE() << "no field shows " << som;
    return {};
  }

  std::size_t rows() {
    std::size_t count = 0;
    for (const vexa::forms::Field& field : f.doc().form()->fields) {
      const auto som = forms::field_som(*f.doc().object_model, field.object.id());
      if (som && som->ends_with(".item[0]")) ++count;
    }
    return count;
  }

  std::string undo_label() { return f.doc().undo_stack.empty() ? "" : f.doc().undo_stack.back().label.text; }

  test::ScriptForm laid_out;
  test::SessionFixture f;
};

TEST(XfaClickRuns, AButtonsClickScriptRunsAsAFormScriptEdit) {
  ClickFixture c;
  const std::string before = c.f.bytes();
  ASSERT_EQ(c.rows(), 2u);
  auto outcome =
      scripts::run_javascript(c.f.session, c.f.id, "app.alert('not this');", c.field("form1[0].addRow[0]"));
  ASSERT_TRUE(outcome) << outcome.error().fmt();
  EXPECT_FALSE(outcome->error) << *outcome->error;
  EXPECT_TRUE(outcome->messages.empty()) << "the given script must not run";
  EXPECT_FALSE(outcome->result);
  EXPECT_TRUE(outcome->script_errors.empty());
  EXPECT_EQ(c.undo_label(), "Run form script");
  EXPECT_EQ(c.rows(), 3u);
  ASSERT_TRUE(c.f.session.undo(c.f.id));
  EXPECT_EQ(c.f.bytes(), before);
}

TEST(XfaClickRuns, TheAnswerIsWhatTheRunLeftOnTheDocument) {
  ClickFixture c;
  auto outcome = scripts::run_javascript(c.f.session, c.f.id, "", c.field("form1[0].ask[0]"));
  ASSERT_TRUE(outcome) << outcome.error().fmt();
  ASSERT_EQ(outcome->messages.size(), 1u);
  EXPECT_EQ(outcome->messages[0].text, "Sure?");
  EXPECT_EQ(outcome->messages[0].title, std::optional<std::string>("Ask"));

  outcome = scripts::run_javascript(c.f.session, c.f.id, "", c.field("form1[0].print[0]"));
  ASSERT_TRUE(outcome) << outcome.error().fmt();
  ASSERT_EQ(outcome->requests.size(), 1u);
  EXPECT_EQ(outcome->requests[0].kind, js::HostRequestKind::Print);
  EXPECT_EQ(c.f.doc().form_effects, FormEffects{});

  // Notices earlier edits left are taken by the run; the first is its
  // error, and nothing stays on the document.
  c.f.doc().form_effects.notices = {"an earlier notice", "another"};
  c.f.doc().form_effects.once_keys = {"once"};
  outcome = scripts::run_javascript(c.f.session, c.f.id, "", c.field("form1[0].hide[0]"));
  ASSERT_TRUE(outcome) << outcome.error().fmt();
  EXPECT_EQ(outcome->error, std::optional<std::string>("an earlier notice"));
  EXPECT_EQ(c.f.doc().form_effects, FormEffects{});
}

// A click script that fails answers its error, and what it did before the
// error is applied as the run's edit.
TEST(XfaClickRuns, AFailingClickScriptAnswersItsErrorAndKeepsItsEffects) {
  ClickFixture c;
  const std::string before = c.f.bytes();
  auto outcome = scripts::run_javascript(c.f.session, c.f.id, "", c.field("form1[0].half[0]"));
  ASSERT_TRUE(outcome) << outcome.error().fmt();
  EXPECT_EQ(outcome->error, std::optional<std::string>("form1[0].half[0] (click): Error: then failed"));
  ASSERT_EQ(outcome->messages.size(), 1u);
  EXPECT_EQ(outcome->messages[0].text, "Added");
  EXPECT_EQ(c.rows(), 3u);
  EXPECT_EQ(c.undo_label(), "Run form script");
  EXPECT_EQ(c.f.doc().form_effects, FormEffects{});
  ASSERT_TRUE(c.f.session.undo(c.f.id));
  EXPECT_EQ(c.f.bytes(), before);

  // One that fails before doing anything answers its error alone.
  outcome = scripts::run_javascript(c.f.session, c.f.id, "", c.field("form1[0].broken[0]"));
  ASSERT_TRUE(outcome) << outcome.error().fmt();
  ASSERT_TRUE(outcome->error);
  EXPECT_TRUE(outcome->error->starts_with("form1[0].broken[0] (click): ")) << *outcome->error;
  EXPECT_NE(outcome->error->find("nosuch"), std::string::npos) << *outcome->error;
  EXPECT_TRUE(outcome->messages.empty());
  EXPECT_EQ(c.rows(), 2u);
}

// A click that changes nothing is no step: nothing to undo, the document
// stays clean, and the run still answers what it said.
TEST(XfaClickRuns, AClickThatChangesNothingIsNoStep) {
  ClickFixture c;
  const std::string before = c.f.bytes();
  struct Case {
    std::string_view button;
    std::size_t messages;
    std::size_t requests;
    bool error;
  };
  const Case cases[] = {
      {"form1[0].ask[0]", 1, 0, false},
      {"form1[0].print[0]", 0, 1, false},
      {"form1[0].broken[0]", 0, 0, true},
      // Sets a field to the value it holds.
      {"form1[0].same[0]", 0, 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.button);
    auto outcome = scripts::run_javascript(c.f.session, c.f.id, "", c.field(k.button));
    ASSERT_TRUE(outcome) << outcome.error().fmt();
    EXPECT_EQ(outcome->messages.size(), k.messages);
    EXPECT_EQ(outcome->requests.size(), k.requests);
    EXPECT_EQ(outcome->error.has_value(), k.error);
    EXPECT_TRUE(c.f.doc().undo_stack.empty()) << c.undo_label();
    EXPECT_FALSE(c.f.doc().dirty);
    EXPECT_EQ(c.f.doc().form_effects, FormEffects{});
    EXPECT_EQ(c.f.bytes(), before);
  }
  // A click that changes the form still is one.
  ASSERT_TRUE(scripts::run_javascript(c.f.session, c.f.id, "", c.field("form1[0].other[0]")));
  EXPECT_EQ(c.undo_label(), "Run form script");
  EXPECT_TRUE(c.f.doc().dirty);
  const auto& fields = c.f.doc().form()->fields;
  const auto note = std::ranges::find(fields, c.field(test::kNotePath), &vexa::forms::Field::name);
  ASSERT_NE(note, fields.end());
  EXPECT_EQ(note->values, std::vector<std::string>{"new"});
}

// Without a click script to run, the given JavaScript runs as a push
// button's Mouse Up; any other field, or a name no field has, is refused.
TEST(XfaClickRuns, OtherwiseTheGivenJavaScriptRunsOnAPushButton) {
  ClickFixture c;
  const std::string name = c.field(test::kNamePath);
  const std::string add = c.field("form1[0].addRow[0]");
  struct Case {
    std::string label;
    std::string field;
    bool template_kept;
    std::string error;  // empty: the script runs
  };
  const Case cases[] = {
      {"a field without a click script", name, true,
       fmt::format("\"{}\" is not a push button: only a button's Mouse Up script can be run on a field",
                   name)},
      {"an unknown field", "nobody", true, "there is no field named \"nobody\""},
      {"a form without a scripted template", add, false, ""},
  };
  for (const Case& k : cases) {
    if (!k.template_kept) c.f.doc().scripted_template.reset();
    const auto outcome =
        scripts::run_javascript(c.f.session, c.f.id, "event.name + ' ' + event.targetName", k.field);
    if (!k.error.empty()) {
      ASSERT_FALSE(outcome) << k.label;
      EXPECT_EQ(outcome.error().fmt(), k.error) << k.label;
      continue;
    }
    ASSERT_TRUE(outcome) << k.label << ": " << outcome.error().fmt();
    EXPECT_EQ(outcome->result, std::optional<std::string>("Mouse Up " + k.field)) << k.label;
  }
  EXPECT_EQ(c.rows(), 2u);
  EXPECT_EQ(c.undo_label(), "");
}

}  // namespace
}  // namespace vexa::engine
