// The idioms the scripts of real government forms are written in, each in
// the kind of script (validate, calculate, click, initialize) that uses it,
// over a form made to hold what they reach: a field whose look a script
// paints, a choice list, a button, repeating rows and the plain values and
// script objects of the form's variables.
#include <gtest/gtest.h>

#include "js/tests/xfa_form.hpp"

namespace vexa::js {
namespace {

using testing::effect_texts;
using testing::field;
using testing::instance;
using testing::ScriptNode;
using testing::subform;
using testing::Texts;

// The script object that paints a field's look, as such forms ship it:
// a good value takes the error border off, a bad one paints it red with a
// solid fill.
constexpr std::string_view kColor = R"(
function paint(oNode, good) {
  if (xfa.host.name != "Acrobat") return "other host";
  var oBorder = oNode.ui.oneOfChild.border;
  if (good) {
    oBorder.parent.nodes.remove(oBorder);
    var sSOM = "xfa[0].form[0]." + oNode.somExpression;
    var oOriginal = xfa.resolveNode(sSOM.replace("xfa[0].form[0]", "xfa[0].template[0]"));
    if (!oOriginal.assist.isPropertySpecified("toolTip")) oNode.assist.nodes.remove(oNode.assist.toolTip);
    return "cleared";
  }
  oBorder.presence = "visible";
  for (var i = 0; i < 4; i++) {
    var oEdge = oBorder.getElement("edge", i);
    oEdge.presence = "visible";
    oEdge.color.value = "255,0,0";
  }
  if (oBorder.fill.oneOfChild.className != "solid") {
    oBorder.fill.nodes.remove(oBorder.fill.oneOfChild);
    var oSolid = oBorder.fill.nodes.append(xfa.form.createNode("solid", ""));
    return "painted " + oSolid.className;
  }
  return "painted";
}
)";

// form1 (variables: globInvoker "U", globValidatePressed "false", the
// script object color) > page1 > family (text), country (choice list),
// other (button), row[0..1] (repeating, at most 3) > cell.
ScriptNode idiom_form() {
  ScriptNode family = field("family", "Smith");
  family.ui_element = "textEdit";
  ScriptNode country = field("country", "CA");
  country.ui_element = "choiceList";
  ScriptNode other = field("other");
  other.ui_element = "button";
  std::vector<ScriptNode> page = {family, country, other};
  for (int i = 0; i < 2; ++i) page.push_back(instance("row", {field("cell", std::to_string(i))}, 1, 3));
  ScriptNode form = subform("form1", {subform("page1", std::move(page))});
  form.script_objects = {{"globInvoker", "U", 0, true},
                         {"globValidatePressed", "false", 0, true},
                         {"color", std::string(kColor), 0, false}};
  return testing::numbered(std::move(form));
}

constexpr std::string_view kFamily = "form1[0].page1[0].family[0]";

xfa::SessionAnswer run_event(std::string_view source, std::string_view event,
                             std::string_view node_path = kFamily) {
  static const ScriptNode model = idiom_form();
  xfa::JavaScriptRun run;
  run.source = source;
  run.event = event;
  run.node_path = node_path;
  run.model = &model;
  run.loop_limit = 1'000'000;
  run.recursion_limit = 256;
  run.page_count = 10;
  run.current_page = 2;
  return xfa::run_javascript(run);
}

struct Case {
  std::string_view event;
  std::string_view script;
  std::string_view result;
};

void expect_results(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const xfa::SessionAnswer answer = run_event(c.script, c.event);
    EXPECT_EQ(answer.error, std::nullopt) << c.script;
    EXPECT_EQ(answer.result.value_or("<none>"), c.result) << c.script;
  }
}

// The parts of a field the store has no node for (its border, fill, edges,
// assist, caption) answer every call and change nothing.
TEST(XfaFormIdioms, PaintAFieldsLookThroughStandIns) {
  expect_results({
      {"validate", "color.paint(this, true)", "cleared"},
      {"validate", "color.paint(this, false)", "painted solid"},
      {"validate", "family.caption.value.resolveNode('#text').value + '|' + typeof family.caption.value",
       "|function"},
      {"validate",
       "var e = this.ui.oneOfChild.border.getElement('edge', 0); e.color.value = '1,2,3'; '' + e.color.value",
       ""},
      // What a call answers follows the member it was read as.
      {"validate",
       "var b = this.border; [b.nodes.append(this) === undefined, b.nodes.remove(b) === undefined,"
       " b.isPropertySpecified('x'), b.saveXML(), b.toString() + '.', new b.fill().className].join()",
       "false,true,false,,.,"},
      {"validate",
       "this.resolveNode('ui.#textEdit').multiLine = '1'; this.resolveNode('ui.#textEdit').className",
       "textEdit"},
  });
  const xfa::SessionAnswer answer =
      run_event("color.paint(this, false); color.paint(this, true)", "validate");
  EXPECT_TRUE(answer.effects.empty());
  // A path that names no part of the form is still nothing, also when it
  // goes on to a part that nodes have: the part of a node that is not there.
  expect_results({
      {"validate", "String(this.resolveNode('nosuch.deeper'))", "null"},
      {"validate", "String(this.resolveNode('nosuch.x'))", "null"},
      {"validate", "String(xfa.resolveNode('form1.nosuch.ui.#textEdit'))", "null"},
      {"validate", "xfa.resolveNode('form1.page1.family.ui.#textEdit').className", "textEdit"},
      {"validate", "xfa.resolveNode('xfa[0].template[0].form1[0].page1[0].family[0]').className", "family"},
  });
}

// The plain values of the variables are objects of their name whose value
// the scripts read and write; a write holds for the rest of the request.
TEST(XfaFormIdioms, ReadAndWriteTheVariablesPlainValues) {
  expect_results({
      {"validate", "globInvoker.value == 'U'", "true"},
      {"calculate", "globValidatePressed.value = 'true'; globValidatePressed.value + ' ' + globInvoker.name",
       "true globInvoker"},
      {"validate", "function f() { return globInvoker.value; } globInvoker.value = null; '[' + f() + ']'",
       "[]"},
  });
  // A later request starts again from the form's own value.
  expect_results({{"click", "globValidatePressed.value", "false"}});
}

// Node lists of the form's own nodes add and remove repeating instances;
// the other changes leave the form as it is and say so.
TEST(XfaFormIdioms, ChangeTheFormThroughItsNodeLists) {
  const xfa::SessionAnswer answer = run_event(
      "var rows = page1.nodes; var second = rows.namedItem('row').all.item(1);"
      "rows.remove(second); var n = rows.append(second); rows.append(family); rows.remove(family);"
      "[rows.length, n.name, page1.nodes.namedItem('row').all.length, rows.namedItem('nosuch')].join()",
      "click", "form1[0].page1[0]");
  EXPECT_EQ(answer.error, std::nullopt);
  EXPECT_EQ(answer.result, "5,row,2,");
  EXPECT_EQ(effect_texts(answer.effects),
            (Texts{"removed form1[0].page1[0].row[1]", "added form1[0].page1[0].row[1]"}));
  ASSERT_EQ(answer.console.size(), 1u);
  EXPECT_EQ(answer.console[0],
            "nodes.remove of form1[0].page1[0].family[0]: not done here (the form is left as it is)");
}

// The datasets: a script walks, prunes and rebuilds data the store does
// not hold, and reads the data as XML.
TEST(XfaFormIdioms, WalkAndPruneTheData) {
  const xfa::SessionAnswer answer = run_event(
      "var found = 0; for (var i = 0; i < xfa.datasets.nodes.length; i++)"
      "  if (xfa.datasets.nodes.item(i).name == 'LOVFile') { "
      "xfa.datasets.nodes.remove(xfa.datasets.nodes.item(i)); found++; }"
      "var oVars = xfa.datasets.createNode('dataGroup', 'vars');"
      "oVars.nodes.append(xfa.datasets.createNode('dataValue', 'state'));"
      "xfa.datasets.data.form1.nodes.append(oVars);"
      "xfa.datasets.data.form1.assignNode('vars.state', globValidatePressed.value, 0);"
      "var lov = xfa.datasets.createNode('dataGroup', 'LOVFile'); lov.loadXML('<LOV/>', 0, 1);"
      "[found, oVars.name, oVars.className, xfa.data.saveXML() === '', xfa.datasets.data.form1.name].join()",
      "initialize");
  EXPECT_EQ(answer.error, std::nullopt);
  EXPECT_EQ(answer.result, "0,vars,dataGroup,true,form1");
  EXPECT_TRUE(answer.effects.empty());
  EXPECT_EQ(answer.console, (Texts{"assignNode of form1[0]: not done here (the form is left as it is)",
                                   "saveXML of the form: not done here (the form is left as it is)"}));
}

// What the scripts ask of the host comes back as effects, console notices
// for what is not done here, and the layout's page numbers.
TEST(XfaFormIdioms, DriveTheFormThroughTheHost) {
  const xfa::SessionAnswer answer = run_event(
      "xfa.host.setFocus(family); xfa.host.messageBox('Check the name', 'Validation Error', 1, 0);"
      "other.execEvent('click'); xfa.host.resetData(); xfa.host.exportData();"
      "country.clearItems(); country.addItem('Canada', 'CA');"
      "family.mandatory = 'error'; family.presence = 'hidden'; family.access = 'readOnly';"
      "family.rawValue = 'Jones'; country.selectedIndex = 0;"
      "[xfa.layout.page(this), xfa.layout.pageCount(), this.getDeltas().length].join()",
      "click", "form1[0].page1[0].other[0]");
  EXPECT_EQ(answer.error, std::nullopt);
  EXPECT_EQ(answer.result, "3,10,0");
  EXPECT_EQ(
      effect_texts(answer.effects),
      (Texts{"focus form1[0].page1[0].family[0]", "message Check the name|Validation Error|1|0", "reset ",
             "presence form1[0].page1[0].family[0]=hidden", "access form1[0].page1[0].family[0]=readOnly",
             "value form1[0].page1[0].family[0]=Jones"}));
  EXPECT_EQ(
      answer.console,
      (Texts{"execEvent(\"click\") of form1[0].page1[0].other[0]: not done here (the form is left as it is)",
             "xfa.host.exportData: not done here (nothing is exported)",
             "clearItems of form1[0].page1[0].country[0]: not done here (the form is left as it is)",
             "addItem of form1[0].page1[0].country[0]: not done here (the form is left as it is)"}));
}

// A script that stops at a member the host does not serve has not failed on
// its own; one that fails on its own still fails.
TEST(XfaFormIdioms, TellTheHostsGapsFromTheScriptsOwnErrors) {
  const xfa::SessionAnswer gap =
      run_event("xfa.host.messageBox('before'); country.boundItem('Canada') == 'CA'", "validate",
                "form1[0].page1[0].country[0]");
  EXPECT_EQ(gap.error, std::nullopt);
  EXPECT_EQ(gap.result, std::nullopt);
  EXPECT_EQ(effect_texts(gap.effects), (Texts{"message before|<none>|0|0"}));
  ASSERT_EQ(gap.notices.size(), 1u);
  EXPECT_TRUE(
      gap.notices[0].starts_with("the script stopped at boundItem, which the script host does not serve "
                                 "(TypeError: "))
      << gap.notices[0];
  for (std::string_view own : {"country.rawValue.nosuch()", "null.x", "throw new TypeError('.boundItem')",
                               "country.nosuch.boundItem", "var boundItem; boundItem.x"}) {
    const xfa::SessionAnswer failed = run_event(own, "validate", "form1[0].page1[0].country[0]");
    EXPECT_TRUE(failed.error.has_value()) << own;
  }
}

}  // namespace
}  // namespace vexa::js
