// The form work after an edit of a laid-out XFA form: the filled fields'
// change, exit and validate scripts, the calculations, the XFA data written
// back, values the scripts refuse, and what JavaScript off leaves out.
#include "engine/forms/form_edit_steps.hpp"

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "engine/edit_op.hpp"
#include "xfa/data/write/datasets_writer.hpp"
#include "xfa_session_fixture.hpp"

namespace vexa::engine {
namespace {

using test::kNamePath;
using test::kPricePath;
using test::kQtyPath;
using test::kTotalPath;
using test::XfaSession;
using Texts = std::vector<std::string>;
namespace value = vexa::forms::value;

// Text fields with the scripts the tests need, added to the form's end.
std::string scripted_field(std::string_view name, std::string_view scripts) {
  return fmt::format("<field name=\"{}\" w=\"200pt\" h=\"20pt\"><ui><textEdit/></ui>{}</field>", name,
                     scripts);
}
std::string js_event(std::string_view activity, std::string_view source) {
  return fmt::format(
      "<event activity=\"{}\"><script contentType=\"application/x-javascript\">{}</script></event>", activity,
      source);
}
std::string js_validate(std::string_view source, std::string_view message = "") {
  const std::string text =
      message.empty() ? "" : fmt::format("<message><text name=\"scriptTest\">{}</text></message>", message);
  return fmt::format("<validate><script contentType=\"application/x-javascript\">{}</script>{}</validate>",
                     source, text);
}

const std::string kExtraFields =
    scripted_field("strict", js_validate("false;")) +
    scripted_field("stern", js_validate("false;", "Stern says no")) +
    scripted_field("picky", js_event("change", "throw new Error('bad change');")) +
    scripted_field("noisy", js_event("exit",
                                 "form1.price.rawValue = 6; xfa.host.messageBox('half done'); "
                                 "throw new Error('bad exit');")) +
    scripted_field("deep", js_event("exit", "form1.price.rawValue = 9; (function down() { down(); })();")) +
    scripted_field("stuck", js_event("change", "while (true) {}")) +
    scripted_field("echo", js_event("change",
                                "console.println('from ' + xfa.event.prevText + "
                                "' to ' + xfa.event.newText + ' typed ' + "
                                "xfa.event.change);")) +
    scripted_field("nodigits", js_event("change",
                                    "if (/[0-9]/.test(xfa.event.change)) "
                                    "xfa.event.change = '';")) +
    scripted_field("nobang",
               "<event activity=\"change\"><script>if (At(xfa.event.change, "
               "\"!\") > 0) then xfa.event.change = \"\" endif</script></event>");

EditOp fill(std::string name, std::string text) {
  return EditOp::FillField{std::move(name), value::Text{std::move(text)}};
}

bool any_contains(const Texts& texts, std::string_view part) {
  return std::ranges::any_of(texts,
                             [&](const std::string& text) { return text.find(part) != std::string::npos; });
}

TEST(XfaEditSteps, FillingRunsTheFieldScriptsAndTheCalculations) {
  XfaSession f;
  ASSERT_TRUE(f.session.apply_edit(f.id, fill(f.name_of(kQtyPath), "3")));
  // The total follows in the field and in the data.
  EXPECT_EQ(f.values(kTotalPath), Texts{"15"});
  EXPECT_EQ(f.data(kTotalPath), "15");
  EXPECT_EQ(f.data(kQtyPath), "3");

  // The change script sees the new text; the exit script's value reaches
  // the field and the data.
  ASSERT_TRUE(f.session.apply_edit(f.id, fill(f.name_of(kNamePath), "bob")));
  EXPECT_EQ(f.values(kNamePath), Texts{"BOB"});
  EXPECT_EQ(f.data(kNamePath), "BOB");
  EXPECT_TRUE(any_contains(f.doc().form_effects.console, "changed bob"));
  EXPECT_EQ(f.doc().undo_stack.size(), 2u);
}

TEST(XfaEditSteps, FieldsFilledTogetherRunInOrderWithOneCalculation) {
  XfaSession f;
  ASSERT_TRUE(f.session.apply_edit(
      f.id,
      EditOp::Batch{"Fill in form", {fill(f.name_of(kQtyPath), "4"), fill(f.name_of(kPricePath), "6")}}));
  EXPECT_EQ(f.values(kTotalPath), Texts{"24"});
  EXPECT_EQ(f.data(kTotalPath), "24");
}

TEST(XfaEditSteps, ClearingFieldsRunsTheCalculations) {
  XfaSession f;
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::ClearForm{Texts{f.name_of(kQtyPath)}}));
  EXPECT_EQ(f.values(kQtyPath), Texts{});
  EXPECT_EQ(f.values(kTotalPath), Texts{"0"});
  EXPECT_EQ(f.data(kTotalPath), "0");
}

TEST(XfaEditSteps, JavaScriptOffRunsNoScriptsButWritesTheData) {
  XfaSession f;
  f.session.javascript_off = true;
  ASSERT_TRUE(f.session.apply_edit(f.id, fill(f.name_of(kNamePath), "bob")));
  ASSERT_TRUE(f.session.apply_edit(f.id, fill(f.name_of(kQtyPath), "3")));
  EXPECT_EQ(f.values(kNamePath), Texts{"bob"});
  EXPECT_EQ(f.values(kTotalPath), Texts{"10"});
  EXPECT_EQ(f.data(kNamePath), "bob");
  EXPECT_EQ(f.data(kQtyPath), "3");
  EXPECT_EQ(f.data(kTotalPath), "10");
  EXPECT_TRUE(f.doc().form_effects.console.empty());
}

TEST(XfaEditSteps, ScriptsOffForTheDocumentRunNone) {
  XfaSession f;
  f.doc().scripts_off = true;
  ASSERT_TRUE(f.session.apply_edit(f.id, fill(f.name_of(kQtyPath), "3")));
  EXPECT_EQ(f.values(kTotalPath), Texts{"10"});
  EXPECT_EQ(f.data(kQtyPath), "3");
}

// An exit script that fails keeps what it did before its error, which is
// a notice; the later scripts and the calculations still run.
TEST(XfaEditSteps, AFailingExitScriptKeepsWhatItDidAndTheBatchGoesOn) {
  XfaSession f(kExtraFields);
  const std::string before = f.bytes();
  const auto noisy = f.name_of("form1[0].noisy[0]");
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::Batch{"Fill in form",
                                                       {fill(noisy, "x"), fill(f.name_of(kNamePath), "bob"),
                                                        fill(f.name_of(kQtyPath), "3")}}));
  EXPECT_EQ(f.values("form1[0].noisy[0]"), Texts{"x"});
  EXPECT_EQ(f.data(kQtyPath), "3");
  // The value the script set before it threw, in the field and the data,
  // and its message box.
  EXPECT_EQ(f.values(kPricePath), Texts{"6"});
  EXPECT_EQ(f.data(kPricePath), "6");
  ASSERT_EQ(f.doc().form_effects.messages.size(), 1u);
  EXPECT_EQ(f.doc().form_effects.messages[0].text, "half done");
  EXPECT_TRUE(any_contains(f.doc().form_effects.notices, "form1[0].noisy[0] (exit): Error: bad exit"));
  // The later scripts and the calculation ran over it.
  EXPECT_EQ(f.values(kNamePath), Texts{"BOB"});
  EXPECT_TRUE(any_contains(f.doc().form_effects.console, "changed bob"));
  EXPECT_EQ(f.values(kTotalPath), Texts{"18"});
  EXPECT_EQ(f.data(kTotalPath), "18");
  // One step, undone whole.
  ASSERT_EQ(f.doc().undo_stack.size(), 1u);
  ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_EQ(f.bytes(), before);
}

// An exit script one of its limits stopped changes nothing itself, and
// says so; the rest of the batch still runs.
TEST(XfaEditSteps, AnExitScriptStoppedForALimitIsUndoneAlone) {
  XfaSession f(kExtraFields);
  ASSERT_TRUE(f.session.apply_edit(
      f.id, EditOp::Batch{"Fill in form",
                          {fill(f.name_of("form1[0].deep[0]"), "x"), fill(f.name_of(kQtyPath), "3")}}));
  EXPECT_EQ(f.values("form1[0].deep[0]"), Texts{"x"});
  EXPECT_EQ(f.values(kPricePath), Texts{"5"});
  EXPECT_EQ(f.values(kTotalPath), Texts{"15"});
  EXPECT_TRUE(std::ranges::any_of(f.doc().form_effects.notices, [](const std::string& text) {
    return text.starts_with("form1[0].deep[0] (exit): ") && text.ends_with("; its changes were undone");
  })) << fmt::format("{}", fmt::join(f.doc().form_effects.notices, " | "));
}

TEST(XfaEditSteps, AValueAScriptRefusesFailsTheEditAndLeavesTheDocument) {
  struct Case {
    std::string_view som;
    std::string_view reason;
  };
  const Case cases[] = {
      {"form1[0].strict[0]", "the value is not valid"},  // validate answers false
      {"form1[0].stern[0]", "Stern says no"},            // the same, with its own message
      // The change script fails: the refusal says how.
      {"form1[0].picky[0]",
       "the value is not valid (its script failed: form1[0].picky[0] (change): Error: bad change)"},
      // The change script empties the change text (JavaScript, FormCalc).
      {"form1[0].nodigits[0]", "the change script rejected the typed text"},
      {"form1[0].nobang[0]", "the change script rejected the typed text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.som);
    XfaSession f(kExtraFields);
    const std::string before = f.bytes();
    const std::string name = f.name_of(c.som);
    // The refusal holds inside a batch too: nothing of it is kept.
    const auto done = f.session.apply_edit(
        f.id, EditOp::Batch{"Fill in form", {fill(f.name_of(kQtyPath), "3"), fill(name, "x1!")}});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind(), Error::Kind::Forms);
    EXPECT_EQ(done.error().fmt(), fmt::format("{}: {}", name, c.reason));
    EXPECT_EQ(f.bytes(), before);
    EXPECT_TRUE(f.doc().undo_stack.empty());
    EXPECT_FALSE(f.doc().dirty);
  }
}

// A change script sees what the field held, the new text and the typed
// text; one that leaves the typed text alone lets the value in.
TEST(XfaEditSteps, ChangeScriptsSeeThePreviousTextAndMayKeepTheChange) {
  XfaSession f(kExtraFields);
  const std::string echo = f.name_of("form1[0].echo[0]");
  ASSERT_TRUE(f.session.apply_edit(f.id, fill(echo, "first")));
  ASSERT_TRUE(f.session.apply_edit(f.id, fill(echo, "second")));
  EXPECT_TRUE(any_contains(f.doc().form_effects.console, "from  to first typed first"));
  EXPECT_TRUE(any_contains(f.doc().form_effects.console, "from first to second typed second"));
  ASSERT_TRUE(f.session.apply_edit(f.id, fill(f.name_of("form1[0].nodigits[0]"), "abc")));
  EXPECT_EQ(f.values("form1[0].nodigits[0]"), Texts{"abc"});
  ASSERT_TRUE(f.session.apply_edit(f.id, fill(f.name_of("form1[0].nobang[0]"), "calm")));
  EXPECT_EQ(f.values("form1[0].nobang[0]"), Texts{"calm"});
}

// A validate script may call the functions of a script object of the form.
TEST(XfaEditSteps, ValidateScriptsReachTheFormsScriptObjects) {
  XfaSession f(
      "<variables><script name=\"val\" contentType=\"application/x-javascript\">"
      "function validateDOBYYYY(field) { return String(field.rawValue).length == 4; }"
      "</script></variables>" +
      scripted_field("dob", js_validate("val.validateDOBYYYY(this)", "Enter the year of birth")));
  const std::string dob = f.name_of("form1[0].dob[0]");
  ASSERT_TRUE(f.session.apply_edit(f.id, fill(dob, "1990")));
  EXPECT_EQ(f.values("form1[0].dob[0]"), Texts{"1990"});
  const auto refused = f.session.apply_edit(f.id, fill(dob, "90"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().fmt(), dob + ": Enter the year of birth");
  EXPECT_EQ(f.values("form1[0].dob[0]"), Texts{"1990"});
}

// The validate scripts of real dynamic forms ask a field for the kind of
// its user interface, compare and join the parts of a node the host does
// not model, and still refuse what they find wrong.
TEST(XfaEditSteps, ValidateScriptsReadTheUiKindAndTheUnmodelledParts) {
  XfaSession f(
      "<variables><script name=\"check\" contentType=\"application/x-javascript\">"
      "function validateField(oField) { var sUIClassName = oField.ui.oneOfChild.className;"
      " var sBorder = '' + oField.border.edge.presence + oField.font.typeface;"
      " if (sUIClassName == 'textEdit' || sUIClassName == 'numericEdit')"
      "   return sBorder.length == 0 &amp;&amp; String(oField.rawValue).indexOf('#') &lt; 0;"
      " return false; }"
      "</script></variables>" +
      scripted_field("family", js_validate("check.validateField(this)", "Use no # in a name")) +
      scripted_field("broken", js_validate("check.validateField(this.nosuch.parent)")));
  const std::string family = f.name_of("form1[0].family[0]");
  ASSERT_TRUE(f.session.apply_edit(f.id, fill(family, "Ada")));
  EXPECT_EQ(f.values("form1[0].family[0]"), Texts{"Ada"});
  const auto refused = f.session.apply_edit(f.id, fill(family, "A#"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().fmt(), family + ": Use no # in a name");
  // A real error of the form's script still refuses the value and names it.
  const std::string broken = f.name_of("form1[0].broken[0]");
  const auto failed = f.session.apply_edit(f.id, fill(broken, "x"));
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().fmt().find("its script failed: "), std::string::npos) << failed.error().fmt();
  EXPECT_NE(failed.error().fmt().find("TypeError"), std::string::npos) << failed.error().fmt();
}

// The validate scripts of real government forms read the plain values of
// the form's variables, paint the field's look through parts the host does
// not model and tell of a bad value in a message box; a script that stops
// at a member the host does not serve leaves the value taken, with a notice.
TEST(XfaEditSteps, ValidateScriptsOfRealFormsRunThroughTheirVariablesAndStandIns) {
  XfaSession f(
      "<variables><text name=\"globInvoker\">U</text>"
      "<script name=\"val\" contentType=\"application/x-javascript\">"
      "function validateName(oField) { var oBorder = oField.ui.oneOfChild.border;"
      " if (/^[a-zA-Z]+$/.test(oField.rawValue)) { oBorder.parent.nodes.remove(oBorder); return true; }"
      " if (globInvoker.value == 'U') xfa.host.messageBox('Letters only', 'Validation Error');"
      " oBorder.getElement('edge', 0).color.value = '255,0,0';"
      " oBorder.fill.nodes.append(xfa.form.createNode('solid', '')); return false; }"
      "</script></variables>" +
      scripted_field("family", js_validate("val.validateName(this)", "Family name")) +
      scripted_field("picked", js_validate("this.boundItem(this.rawValue) != null")));
  const std::string family = f.name_of("form1[0].family[0]");
  ASSERT_TRUE(f.session.apply_edit(f.id, fill(family, "Smith")));
  EXPECT_EQ(f.values("form1[0].family[0]"), Texts{"Smith"});
  EXPECT_TRUE(f.doc().form_effects.messages.empty());
  const auto refused = f.session.apply_edit(f.id, fill(family, "Sm1th"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().fmt(), family + ": Family name");
  EXPECT_EQ(f.values("form1[0].family[0]"), Texts{"Smith"});
  const std::string picked = f.name_of("form1[0].picked[0]");
  ASSERT_TRUE(f.session.apply_edit(f.id, fill(picked, "x")));
  EXPECT_EQ(f.values("form1[0].picked[0]"), Texts{"x"});
  EXPECT_TRUE(any_contains(f.doc().form_effects.notices,
                           "the script stopped at boundItem, which the script host does not serve"));
}

TEST(XfaEditSteps, ABlankValueIsNeverRefused) {
  XfaSession f(kExtraFields);
  ASSERT_TRUE(f.session.apply_edit(f.id, fill(f.name_of("form1[0].strict[0]"), "   ")));
  EXPECT_EQ(f.values("form1[0].strict[0]"), Texts{"   "});
  EXPECT_TRUE(f.doc().form_effects.messages.empty());
  // A field whose change script fails can still be emptied; the failure
  // is a notice.
  ASSERT_TRUE(f.session.apply_edit(f.id, fill(f.name_of("form1[0].picky[0]"), "")));
  EXPECT_TRUE(any_contains(f.doc().form_effects.notices, "bad change"));
}

// The engine stops a runaway change script at its budget: the value is
// refused as for a failed script.
TEST(XfaEditSteps, AChangeScriptStoppedForItsBudgetRefusesTheValue) {
  XfaSession f(kExtraFields);
  f.session.script_seconds = 1;
  const std::string before = f.bytes();
  const std::string name = f.name_of("form1[0].stuck[0]");
  const auto done = f.session.apply_edit(f.id, fill(name, "x"));
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().fmt().starts_with(name + ": the value is not valid (its script failed: "))
      << done.error().fmt();
  EXPECT_EQ(f.bytes(), before);
  EXPECT_TRUE(f.doc().undo_stack.empty());
}

// A multi-line text field whose height follows its text makes the form be
// laid out again, and the step then refreshes every view.
TEST(XfaEditSteps, AFormWithGrowingTextIsLaidOutAgainAndRefreshedFully) {
  struct Case {
    std::string_view what;
    std::string extra;
    RefreshKind refresh;
  };
  const Case cases[] = {
      {"fixed fields only", "", RefreshKind::FormValues},
      {"a growing text field",
       "<field name=\"memo\" w=\"200pt\"><ui><textEdit multiLine=\"1\"/></ui></field>", RefreshKind::Full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XfaSession f(c.extra);
    ASSERT_TRUE(f.session.apply_edit(f.id, fill(f.name_of(kQtyPath), "3")));
    ASSERT_EQ(f.doc().undo_stack.size(), 1u);
    EXPECT_EQ(f.doc().undo_stack.back().refresh, c.refresh);
    EXPECT_EQ(f.values(kTotalPath), Texts{"15"});
  }
}

TEST(XfaEditSteps, UndoGivesThePreviousBytesBack) {
  XfaSession f;
  const std::string before = f.bytes();
  ASSERT_TRUE(f.session.apply_edit(f.id, fill(f.name_of(kQtyPath), "3")));
  ASSERT_NE(f.bytes(), before);
  ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_EQ(f.bytes(), before);
  EXPECT_EQ(f.values(kTotalPath), Texts{"10"});
}

// A typed password reaches the form's data while the document is open (its
// scripts may read it) but no file written from it, full or incremental.
TEST(XfaEditSteps, SavedFilesHoldNoPasswordInTheirData) {
  XfaSession f("<field name=\"pin\" w=\"200pt\" h=\"20pt\"><ui><passwordEdit/></ui></field>");
  constexpr std::string_view kPinPath = "form1[0].pin[0]";
  ASSERT_TRUE(f.session.apply_edit(
      f.id, EditOp::Batch{"Fill in form", {fill(f.name_of(kPinPath), "s3cr3t"), fill(f.name_of(kNamePath), "bob")}}));
  EXPECT_EQ(f.data(kPinPath), "s3cr3t");
  auto full = f.session.document_bytes(f.id);
  ASSERT_TRUE(full) << full.error().fmt();
  auto incremental = f.session.save_incremental(f.id);
  ASSERT_TRUE(incremental) << incremental.error().fmt();
  for (const SharedFile& bytes : {*full, *incremental}) {
    auto saved = cos::Document::open(bytes);
    ASSERT_TRUE(saved) << saved.error().fmt();
    auto text = xfa::data::read_datasets_text(*saved);
    ASSERT_TRUE(text && *text);
    EXPECT_EQ((*text)->find("s3cr3t"), std::string::npos) << **text;
    EXPECT_NE((*text)->find("<name>BOB</name>"), std::string::npos) << **text;
  }
  // The open document keeps what was typed.
  EXPECT_EQ(f.data(kPinPath), "s3cr3t");
}

TEST(FilledFields, ListsTheFilledNamesInOrderAndTheClearing) {
  const EditOp op =
      EditOp::Batch{"b",
                    {fill("a", "1"), EditOp::SetInfo{},
                     EditOp::Batch{"inner", {fill("b", "2"), EditOp::ClearForm{}}}, fill("a", "3")}};
  const EditOp::FilledFields filled = op.filled_fields();
  EXPECT_EQ(filled.names, (Texts{"a", "b", "a"}));
  EXPECT_TRUE(filled.clears_form);
  EXPECT_FALSE(EditOp(EditOp::SetInfo{}).filled_fields().clears_form);
  EXPECT_TRUE(EditOp(EditOp::SetInfo{}).filled_fields().names.empty());
}

}  // namespace
}  // namespace vexa::engine
