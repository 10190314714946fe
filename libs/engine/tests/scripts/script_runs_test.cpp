/*
 * Tests run_javascript, which runs a script on an open document of a session and applies what it
 * did to the fields as one undoable step. A call can end in two ways short of success: it is
 * refused before anything runs, and the result itself holds an error, or the script fails, and the
 * result holds an outcome whose error is set. Field changes and resets are applied to the
 * document, while console lines, messages and other requests go back to the caller. Most tests use
 * address_form and read the effects from the field values and the undo stack.
 */
#include "engine/scripts/script_runs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/edit_op.hpp"
#include "script_form_fixture.hpp"
#include "session_fixture.hpp"

namespace vexa::engine {
namespace {

namespace fm = vexa::forms;
using test::FormObject;
using test::script_form;
using test::text_field;

// Fields address.street and address.city (kids of address), addressee with
// a default, and total.
std::string address_form() {
  // Objects are numbered from 5 in list order, which is why the parent is 5 0 R and its kids 6 and
  // 7; an entry put in front would break those references. The name addressee begins with the
  // letters of address on purpose of the reset cases: a match by bare prefix would wrongly take it
  // in.
  return script_form({
      {"<< /T (address) /FT /Tx /Kids [6 0 R 7 0 R] >>", true, false},
      {"<< /Type /Annot /Subtype /Widget /Parent 5 0 R /T (street) /V (Main St) /Rect [0 0 90 20] /P 3 0 R "
       ">>",
       false},
      {"<< /Type /Annot /Subtype /Widget /Parent 5 0 R /T (city) /V (Bern) /Rect [0 30 90 50] /P 3 0 R >>",
       false},
      text_field("addressee", "/V (Ann) /DV (Nobody)", 1),
      text_field("total", "/V (1)", 2),
  });
}

// Returns a copy, so values taken before a run stay as they were when the document changes.
std::vector<std::string> values_of(const OpenDocument& doc, std::string_view name) {
  for (const fm::Field& field : doc.form()->fields) {
    if (field.name == name) return field.values;
  }
  ADD_FAILURE() << "no field " << name;
  // An emptied field also gives an empty list; the failure recorded above is what tells a missing
  // field from a cleared one.
  return {};
}

// An empty undo stack gives an empty label, so callers needn't check the stack first.
std::string last_label(const OpenDocument& doc) {
  return doc.undo_stack.empty() ? "" : doc.undo_stack.back().label.text;
}

TEST(RunJavaScript, AFieldChangeIsOneUndoableStep) {
  test::SessionFixture f(address_form());
  const auto outcome =
      scripts::run_javascript(f.session, f.id, "this.getField(\"total\").value = 42", std::nullopt);
  ASSERT_TRUE(outcome) << outcome.error().fmt();
  // The check above says the run was not refused; this one says the script itself ended without an
  // error.
  EXPECT_EQ(outcome->error, std::nullopt);
  // The script assigns a number, and the field stores it as the text "42".
  EXPECT_EQ(values_of(f.doc(), "total"), std::vector<std::string>{"42"});
  ASSERT_EQ(f.doc().undo_stack.size(), 1u);
  EXPECT_EQ(last_label(f.doc()), "Run JavaScript");
  EXPECT_TRUE(f.doc().dirty);

  ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_EQ(values_of(f.doc(), "total"), std::vector<std::string>{"1"});
  ASSERT_TRUE(f.session.redo(f.id));
  EXPECT_EQ(values_of(f.doc(), "total"), std::vector<std::string>{"42"});
}

TEST(RunJavaScript, ARunThatChangesNothingAddsNoStep) {
  test::SessionFixture f(address_form());
  // Reading a value, writing the value already there ("1" over "1") and asking for an alert and a
  // print all leave the fields as they are, so none of them may mark the document as changed.
  for (const char* script : {"var x = this.getField('total').value;", "this.getField('total').value = '1';",
                             "app.alert('hi'); this.print();"}) {
    const auto outcome = scripts::run_javascript(f.session, f.id, script, std::nullopt);
    ASSERT_TRUE(outcome) << script;
    EXPECT_TRUE(f.doc().undo_stack.empty()) << script;
  }
  EXPECT_FALSE(f.doc().dirty);

  // A reset of a document without fields has nothing to clear.
  test::SessionFixture bare(testing::one_page(""));
  // The value of the script's last expression becomes the result. Getting 'ran' back shows that
  // the reset did not end the script early.
  const auto reset = scripts::run_javascript(bare.session, bare.id, "this.resetForm(); 'ran'", std::nullopt);
  ASSERT_TRUE(reset) << reset.error().fmt();
  EXPECT_EQ(reset->result, "ran");
  EXPECT_TRUE(bare.doc().undo_stack.empty());
}

TEST(RunJavaScript, ResetRequestsClearTheNamedFieldsAndTheirKids) {
  struct Case {
    std::string script;
    std::vector<std::string> cleared;
  };
  // Naming a parent field clears its kids: address takes in address.street and address.city but
  // not addressee. No list at all means the whole form, and a name no field has clears nothing.
  const std::vector<Case> cases = {
      {"this.resetForm(['address'])", {"address.street", "address.city"}},
      {"this.resetForm(['addressee'])", {"addressee"}},
      {"this.resetForm()", {"address.street", "address.city", "addressee", "total"}},
      {"this.resetForm(['nobody'])", {}},
  };
  const std::vector<std::string> all = {"address.street", "address.city", "addressee", "total"};
  for (const Case& c : cases) {
    // A new session for each script, so the values in before are the original ones and the undo
    // stack starts empty.
    test::SessionFixture f(address_form());
    std::vector<std::vector<std::string>> before;
    for (const std::string& name : all) before.push_back(values_of(f.doc(), name));
    const auto outcome = scripts::run_javascript(f.session, f.id, c.script, std::nullopt);
    ASSERT_TRUE(outcome) << c.script << ": " << outcome.error().fmt();
    EXPECT_TRUE(outcome->requests.empty()) << c.script << ": reset requests are carried out, not returned";
    // A reset that matches no field still is the step the script asked for.
    ASSERT_EQ(f.doc().undo_stack.size(), 1u) << c.script;
    EXPECT_EQ(last_label(f.doc()), "Run JavaScript") << c.script;
    for (std::size_t i = 0; i < all.size(); ++i) {
      const bool cleared = std::ranges::find(c.cleared, all[i]) != c.cleared.end();
      // A field outside the reset keeps its value, addressee falls back to its /DV, and the
      // others, having no default, become empty. For ['address'] this expects empty street and
      // city, "Ann" and "1".
      const std::vector<std::string> expected = !cleared                ? before[i]
                                                : all[i] == "addressee" ? std::vector<std::string>{"Nobody"}
                                                                        : std::vector<std::string>{};
      EXPECT_EQ(values_of(f.doc(), all[i]), expected) << c.script << " " << all[i];
    }
  }
}

TEST(RunJavaScript, AValueSetAndResetInOneScriptIsOneStepWhereTheResetWins) {
  test::SessionFixture f(address_form());
  const auto outcome =
      scripts::run_javascript(f.session, f.id,
                              "this.getField('addressee').value = 'Bea'; this.getField('total').value = 7; "
                              "this.resetForm(['addressee']);",
                              std::nullopt);
  ASSERT_TRUE(outcome) << outcome.error().fmt();
  ASSERT_EQ(f.doc().undo_stack.size(), 1u);
  // The value goes from "Ann" to "Bea" to the default within one run, and only the last one is
  // left.
  EXPECT_EQ(values_of(f.doc(), "addressee"), std::vector<std::string>{"Nobody"});
  EXPECT_EQ(values_of(f.doc(), "total"), std::vector<std::string>{"7"});
  // One undo has to bring back both fields, past the "Bea" that was never a step of its own.
  ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_EQ(values_of(f.doc(), "addressee"), std::vector<std::string>{"Ann"});
  EXPECT_EQ(values_of(f.doc(), "total"), std::vector<std::string>{"1"});
}

// The event is the console's, or a push button's Mouse Up, neither of them
// committing a value; a field that is no push button, or a name no field
// has, is refused before anything runs.
TEST(RunJavaScript, TheEventIsTheConsoleOrAButtonsMouseUp) {
  test::SessionFixture f(script_form(
      {text_field("total", "/V (1)"),
       {"<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (send) /Rect [0 0 90 20] /P 3 0 R >>"}}));
  // The script writes to total before it reports the event, so a refused call that ran it anyway
  // could show up in the undo stack.
  const std::string script =
      "this.getField('total').value = 2; "
      "event.name + '/' + event.type + '/' + event.targetName + '/' + (event.target === null) + '/' + "
      "event.willCommit";
  struct Case {
    std::optional<std::string_view> field;
    std::string result;  // or the refusal
  };
  // The console event has an empty target name and a null target, hence the two slashes in a row
  // and "true". A field name has to match whole: "send." with its trailing dot is not taken for
  // send.
  const std::vector<Case> cases = {
      {std::nullopt, "Console/Doc//true/false"},
      {"send", "Mouse Up/Field/send/false/false"},
      {"total", "\"total\" is not a push button: only a button's Mouse Up script can be run on a field"},
      {"nobody", "there is no field named \"nobody\""},
      {"send.", "there is no field named \"send.\""},
  };
  for (const Case& c : cases) {
    // The cases share one session, and the first adds a step by changing total from 1 to 2. The
    // stack is therefore compared with its size just before each call, not with zero.
    const std::size_t steps = f.doc().undo_stack.size();
    const auto outcome = scripts::run_javascript(f.session, f.id, script, c.field);
    // The start of the expected text decides how a row is checked: an event name means the call
    // succeeds, anything else is the wording of the refusal.
    if (c.result.starts_with("Mouse") || c.result.starts_with("Console")) {
      ASSERT_TRUE(outcome) << outcome.error().fmt();
      EXPECT_EQ(outcome->result, c.result);
    } else {
      ASSERT_FALSE(outcome) << c.result;
      EXPECT_EQ(outcome.error().fmt(), c.result);
      EXPECT_EQ(f.doc().undo_stack.size(), steps) << "a refused run changes nothing";
    }
  }
}

TEST(RunJavaScript, OutputAndRequestsGoBackToTheCallerInOrder) {
  test::SessionFixture f(address_form());
  const auto outcome = scripts::run_javascript(
      f.session, f.id,
      "console.println('one'); app.alert({cMsg: 'careful', cTitle: 'T', nIcon: 1}); this.print(); "
      "this.pageNum = 0; app.launchURL('https://example.org/'); this.resetForm(['total']); app.beep(0); "
      "app.execMenuItem('SaveAs'); app.execMenuItem('ShowHideThumbnails'); undefined",
      std::nullopt);
  ASSERT_TRUE(outcome) << outcome.error().fmt();
  EXPECT_EQ(outcome->console, std::vector<std::string>{"one"});
  ASSERT_EQ(outcome->messages.size(), 1u);
  // The alert's named arguments fill text, title and icon; the last member stays 0, as the script
  // gives nothing for it.
  EXPECT_EQ(outcome->messages[0], (js::Message{"careful", "T", 1, 0}));
  std::vector<js::HostRequestKind> kinds;
  for (const js::HostRequest& request : outcome->requests) kinds.push_back(request.kind);
  using K = js::HostRequestKind;
  // The kinds follow the order of the calls. The reset between LaunchUrl and Beep is missing
  // because it was carried out. SaveAs and the panel are passed on here, though a field script run
  // through a hook is refused both.
  EXPECT_EQ(kinds, (std::vector<K>{K::Print, K::GoToPage, K::LaunchUrl, K::Beep, K::SaveAs, K::ShowPanel}));
  // The script ends in undefined, which counts as no result rather than as text.
  EXPECT_EQ(outcome->result, std::nullopt);
  // None of it reaches the document; only the reset is applied.
  EXPECT_TRUE(f.doc().form_effects.console.empty() && f.doc().form_effects.host_requests.empty());
  // total has no /DV, so its reset leaves it empty.
  EXPECT_EQ(values_of(f.doc(), "total"), std::vector<std::string>{});
}

TEST(RunJavaScript, AFailedRunChangesNoField) {
  test::SessionFixture f(address_form());
  // Both scripts set total before they fail, one by throwing and one by running until it is
  // stopped. Neither that write nor the reset asked for may reach the document, which is also why
  // one session can serve both.
  for (const char* script : {"this.getField('total').value = 5; this.resetForm(); throw new Error('late');",
                             "this.getField('total').value = 5; for (;;) {}"}) {
    const auto outcome = scripts::run_javascript(f.session, f.id, script, std::nullopt);
    // A script that fails is still a run that took place, so the call succeeds and the failure is
    // found in the outcome's error.
    ASSERT_TRUE(outcome) << script;
    EXPECT_TRUE(outcome->error) << script;
    EXPECT_TRUE(f.doc().undo_stack.empty()) << script;
    EXPECT_EQ(values_of(f.doc(), "total"), std::vector<std::string>{"1"}) << script;
  }
}

TEST(RunJavaScript, RefusalsComeBeforeAnyRun) {
  test::SessionFixture f(address_form());
  EXPECT_EQ(scripts::run_javascript(f.session, 99, "1", std::nullopt).error().fmt(), "no such document");
  // Without its object model the document can't be edited, and the refusal quotes the reason set
  // on the next line.
  f.doc().object_model.reset();
  f.doc().read_only_reason = "damaged";
  EXPECT_EQ(scripts::run_javascript(f.session, f.id, "1", std::nullopt).error().fmt(),
            "this document can't be edited: damaged");
  // The document is still read-only at this point, yet the expected message is the one about
  // JavaScript. The switch is therefore checked before the document's state.
  f.session.javascript_off = true;
  EXPECT_EQ(scripts::run_javascript(f.session, f.id, "1", std::nullopt).error().fmt(),
            "JavaScript is turned off (Preferences \u25b8 JavaScript)");
}

}  // namespace
}  // namespace vexa::engine
