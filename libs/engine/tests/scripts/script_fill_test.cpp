// Filling and the other edits that recalculate a form, run with the
// engine's JavaScript host while JavaScript is on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/edit_op.hpp"
#include "engine/forms/form_script_host.hpp"
#include "script_form_fixture.hpp"
#include "session_fixture.hpp"

namespace vexa::engine {
namespace {

namespace fm = vexa::forms;
using test::js_action;
using test::product_form;
using test::script_form;
using test::text_field;

// The reference points into the document's own field list, so look the field up again after an
// edit instead of keeping it.
const fm::Field& field_of(const OpenDocument& doc, std::string_view name) {
  for (const fm::Field& field : doc.form()->fields) {
    if (field.name == name) return field;
  }
  // ADD_FAILURE records the failure but does not leave the function, so a reference is still owed.
  // The first field stands in, which means the form must have at least one field.
  ADD_FAILURE() << "no field " << name;
  return doc.form()->fields.front();
}

// The decoded normal appearance stream of the field's first widget.
std::string appearance_of(const OpenDocument& doc, std::string_view name) {
  // Follows the path widget, annotation dictionary, /AP, /N, stream. A missing link gives an empty
  // string instead of a crash, so a caller's search for text simply fails.
  const cos::Document& model = *doc.object_model;
  const fm::ObjRef widget = field_of(doc, name).widgets.at(0).object;
  const cos::ObjectPtr annot = model.get_object(widget.num, widget.generation);
  const cos::Dictionary* dict = annot ? annot->as_dictionary() : nullptr;
  const std::optional<cos::Dictionary> ap =
      dict && dict->get("AP") ? model.resolve_dictionary(*dict->get("AP")) : std::nullopt;
  // /N counts here only as a reference to a stream; a dictionary of appearance states written
  // inline gives "".
  const std::optional<cos::ObjectId> normal = ap ? ap->get_reference("N") : std::nullopt;
  if (!normal) return "";
  const cos::ObjectPtr stream = model.get_object(normal->number, normal->generation);
  if (!stream || !stream->as_stream()) return "";
  auto data = stream->as_stream()->decode(1 << 20);
  return data ? std::string(cos::as_chars(*data)) : "";
}

TEST(ScriptFill, CustomCalculateAndFormatScriptsRunWhileJavaScriptIsOn) {
  struct Case {
    std::string label;
    bool javascript_off;
    std::string total;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"on", false, "12", "($12)"},
      {"off", true, "", ""},
  };
  for (const Case& c : cases) {
    test::SessionFixture f(product_form());
    // Must be set before the edit, since the edit is what runs the scripts.
    f.session.javascript_off = c.javascript_off;
    std::vector<EditOp> fills;
    fills.emplace_back(EditOp::FillField{"a", fm::value::Text{"3"}});
    fills.emplace_back(EditOp::FillField{"b", fm::value::Text{"4"}});
    // Both fills go in as one batch, so the total comes from the two new values: 3 times 4 is 12.
    ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::Batch{"Fill in form", std::move(fills)})) << c.label;
    const std::vector<std::string> total =
        c.total.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.total};
    EXPECT_EQ(field_of(f.doc(), "total").values, total) << c.label;
    // Searching for an empty string succeeds at position 0, so the check would prove nothing for
    // the "off" case.
    if (!c.shown.empty()) {
      // The parentheses delimit a PDF string, so "($12)" matches the whole drawn text and would
      // not match "$123". The stored value stays "12"; the dollar sign exists only in the
      // appearance.
      EXPECT_NE(appearance_of(f.doc(), "total").find(c.shown), std::string::npos)
          << c.label << ": " << appearance_of(f.doc(), "total");
    }
    // The recalculated total belongs to the same undo step as the batch that caused it.
    EXPECT_EQ(f.doc().undo_stack.size(), 1u) << c.label;
  }
}

// The expected totals follow from the form starting with a = 2 and b = 5, and total being their
// product. Filling a with 6 gives 30, and setting b to 7 gives 14.
TEST(ScriptFill, EveryRecalculatingEditRunsTheScripts) {
  struct Case {
    std::string label;
    EditOp op;
    std::string total;
  };
  // b becomes a sum of a, calculated after total.
  fm::author::FieldChanges recalculated;
  // The order shows in the result: total is worked out first from the old b, 2 times 5 is 10. Were
  // b summed first it would become 2, and total 4.
  recalculated.calculate = fm::af::calc::Simple{fm::af::CalcOp::Sum, {"a"}};
  std::vector<Case> cases;
  cases.push_back({"one fill", EditOp::FillField{"a", fm::value::Text{"6"}}, "30"});
  // A cleared a counts as zero in the product, so total becomes "0" and not empty.
  cases.push_back({"clearing a field", EditOp::ClearForm{std::vector<std::string>{"a"}}, "0"});
  cases.push_back({"a new calculate script",
                   EditOp::SetFieldScript{"total", "calculate", std::string("event.value = 'set';")}, "set"});
  cases.push_back({"a calculation order", EditOp::SetCalculationOrder{{"total"}}, "10"});
  cases.push_back({"field properties", EditOp::SetFieldProperties{"b", recalculated}, "10"});
  cases.push_back(
      {"script changes", EditOp::ApplyScriptChanges{{{"b", std::vector<std::string>{"7"}}}}, "14"});
  // Not const, because each operation is moved out of its case. Every case also gets a new form,
  // so no total carries over.
  for (Case& c : cases) {
    test::SessionFixture f(product_form());
    ASSERT_TRUE(f.session.apply_edit(f.id, std::move(c.op))) << c.label;
    EXPECT_EQ(field_of(f.doc(), "total").values, std::vector<std::string>{c.total}) << c.label;
  }
}

TEST(ScriptFill, AChangedValueIsShownThroughItsFormatScript) {
  test::SessionFixture f(script_form(
      {text_field("price", fmt::format("/AA << /F {} >>", js_action("event.value = '$' + event.value;")))}));
  ASSERT_TRUE(
      f.session.apply_edit(f.id, EditOp::ApplyScriptChanges{{{"price", std::vector<std::string>{"42"}}}}));
  EXPECT_EQ(field_of(f.doc(), "price").values, std::vector<std::string>{"42"});
  EXPECT_NE(appearance_of(f.doc(), "price").find("($42)"), std::string::npos)
      << appearance_of(f.doc(), "price");
}

TEST(ScriptFill, WhatFieldScriptsLeaveReachesTheDocument) {
  // The failing call comes last on purpose: what the earlier statements asked for must survive the
  // error that ends the script.
  const std::string calc =
      "console.println('calculated'); this.print(); app.execMenuItem('SaveAs'); nosuch.call();";
  test::SessionFixture f(product_form(calc, ""));
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::FillField{"a", fm::value::Text{"3"}}));
  const FormEffects& effects = f.doc().form_effects;
  EXPECT_EQ(effects.console,
            (std::vector<std::string>{
                "calculated",
                "A field script asked to save the document as a new file; only a button may open "
                "Save As"}));
  // Printing is passed on as a request, while the Save As attempt leaves just its console message.
  EXPECT_EQ(effects.host_requests, std::vector<js::HostRequest>{js::HostRequest::print()});
  ASSERT_EQ(effects.notices.size(), 1u);
  EXPECT_NE(effects.notices[0].find("nosuch"), std::string::npos) << effects.notices[0];
  EXPECT_EQ(field_of(f.doc(), "total").values, std::vector<std::string>{}) << "the failed run set nothing";
}

TEST(ScriptFill, ADocumentScriptErrorIsShownOncePerDocument) {
  const std::string names =
      "/Names << /JavaScript << /Names [(bad) << /S /JavaScript /JS (nosuch.call();) >>] >> >>";
  test::SessionFixture f(
      script_form({text_field("a", "/V (2)"),
                   text_field("total", fmt::format("/AA << /C {} >>", js_action("event.value = 1;")), 1)},
                  "/CO [6 0 R]", "", names));
  // Two fills are needed, as one could not show the error being repeated.
  for (const char* value : {"3", "4"}) {
    ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::FillField{"a", fm::value::Text{value}}));
  }
  ASSERT_EQ(f.doc().form_effects.notices.size(), 1u);
  EXPECT_TRUE(f.doc().form_effects.notices[0].starts_with("document script 1: "));
}

TEST(ScriptFill, ScriptsThatRunTooLongTurnTheDocumentsScriptsOff) {
  test::SessionFixture f(product_form("for (;;) {}", ""));
  // The edit itself still succeeds when its script is abandoned.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::FillField{"a", fm::value::Text{"3"}}));
  EXPECT_TRUE(f.doc().scripts_off);
  EXPECT_EQ(
      f.doc().form_effects.notices.back(),
      "A script of this form ran too long and was abandoned; the form's scripts are off for this document "
      "(reopen it to run them again)");
  // Later edits run no script at all.
  ASSERT_TRUE(f.session.apply_edit(
      f.id, EditOp::SetFieldScript{"total", "calculate", std::string("event.value = 1;")}));
  // Had the new script run, total would hold "1".
  EXPECT_EQ(field_of(f.doc(), "total").values, std::vector<std::string>{});
}

}  // namespace
}  // namespace vexa::engine
