// FormCalc method calls on nodes and on the root, host, layout and
// instance-manager objects, and the dispatch of calls.
#include <gtest/gtest.h>

#include <string>

#include "js/formcalc/access.hpp"
#include "js/tests/formcalc_fixture.hpp"

namespace vexa::js::formcalc {
namespace {

using testing::Form;

// The table checks three things for a script: its result or error text, the effects it caused in
// order, and the number of item instances left. Numeric arguments have their edges here:
// setInstances(9) stops at 4 instances, removeInstance(0.9) is cut to index 0, and -0.5, nan and 5
// remove nothing. messageBox passes a final 2 and 3 through but reports 0 for 5, 2.5, -0 and nan.
// In resetData(" a, b,,a ") the names are trimmed and the empty and repeated ones dropped, which
// leaves a,b.
TEST(FormCalcMethods, CallsAndTheirResults) {
  const struct {
    std::string_view source;
    std::string_view outcome;
    std::string_view effects;
    // The form starts with two item instances, so a row can leave this out when its script neither
    // adds nor removes any.
    std::size_t items = 2;
  } cases[] = {
      {"(1)(2)", "error: not a function", ""},
      {"var z\nz.foo(nothing)", "error: no object to call foo on", ""},
      {"var n = 1\nn.Foo()", "error: 1 has no method Foo", ""},
      {"var s = \"ab\"\ns.foo()", "error: ab has no method foo", ""},
      {"nothing.foo()", "error: unknown name nothing", ""},
      // Lists, the event and opaque objects answer null without reading
      // their arguments; so do methods an object does not have.
      {"item[*].foo(nothing)", "null", ""},
      {"$event.foo(nothing)", "null", ""},
      {"a.font.foo(nothing)", "null", ""},
      {"a.foo(nothing)", "null", ""},
      {"$host.openList(nothing)", "null", ""},
      {"_item.moveInstance(nothing)", "null", ""},
      {"a.resolveNode(\"$form.form1.page1.b\")", "2", ""},
      {"page1.resolveNode(\"item[1].qty\")", "4", ""},
      {"page1.resolveNode(\"nothing\")", "null", ""},
      {"page1.ResolveNodes(\"item[*]\")", "[null, null]", ""},
      {"page1.resolveNodes(\"nothing\")", "[]", ""},
      {"xfa.resolveNode(\"a\")", "1", ""},
      {"a.recalculate(nothing)", "null", "recalculate"},
      {"xfa.remerge()", "null", "relayout"},
      {"$layout.page(nothing)", "1", ""},
      {"$layout.absPage()", "0", ""},
      {"xfa.layout.pageCount()", "3", ""},
      {"$layout.absPageCount()", "3", ""},
      {"$layout.h(nothing)", "0", ""},
      {"$layout.relayout()", "null", "relayout"},
      {"$layout.relayoutPageArea()", "null", "relayout"},
      {"$host.messageBox(\"Hi\", \"\", 5, 2.5)", "1", "message Hi|(none)|0|0"},
      {"$host.messageBox(\"Hi\", \"T\", 2, 3)", "1", "message Hi|T|2|3"},
      {"$host.messageBox(a, note, -0, nan)", "1", "message 1|hello|0|0"},
      {"$host.messageBox()", "1", "message |(none)|0|0"},
      {"$host.messageBox(\"Hi\", nothing)", "error: unknown name nothing", ""},
      {"$host.resetData(\" a, b,,a \")", "null", "reset a,b"},
      {"$host.resetData()", "null", "reset"},
      {"xfa.host.gotoURL(\"http://example.com\")", "null", "url http://example.com"},
      {"$host.print()", "null", "print"},
      {"$host.BEEP()", "null", "beep"},
      {"$host.setFocus()", "null", "focus "},
      {"$host.setFocus(a)", "null", "focus form1[0].page1[0].a[0]"},
      {"$host.setFocus(\"b\")", "null", "focus form1[0].page1[0].b[0]"},
      {"$host.setFocus(\"no such field\")", "null", "focus no such field"},
      {"$host.setFocus(item[*].qty)", "null", "focus form1[0].page1[0].item[0].qty[0]"},
      {"_item.addInstance()", "null", "added form1[0].page1[0].item[2]", 3},
      {"_item.insertInstance(nothing)", "null", "added form1[0].page1[0].item[2]", 3},
      {"_item.setInstances(4)", "null", "added form1[0].page1[0].item[2]\nadded form1[0].page1[0].item[3]",
       4},
      {"_item.setInstances(9)", "null", "added form1[0].page1[0].item[2]\nadded form1[0].page1[0].item[3]",
       4},
      {"_item.setInstances(-1)", "null", "", 2},
      {"_item.setInstances(\"abc\")", "null", "removed form1[0].page1[0].item[1]", 1},
      {"_item.removeInstance(0)", "null", "removed form1[0].page1[0].item[0]", 1},
      {"_item.removeInstance(0.9)", "null", "removed form1[0].page1[0].item[0]", 1},
      {"_item.removeInstance(5)", "null", "", 2},
      {"_item.removeInstance(-0.5)", "null", "", 2},
      {"_item.removeInstance(nan)", "null", "", 2},
  };
  for (const auto& c : cases) {
    // A new form for each row keeps added instances and recorded effects from leaking into the
    // next one.
    Form form;
    EXPECT_EQ(form.outcome(c.source), c.outcome) << c.source;
    // The script has to run through outcome first, because the effects and the item count are what
    // that run left behind.
    EXPECT_EQ(form.effects(), c.effects) << c.source;
    EXPECT_EQ(form.items(), c.items) << c.source;
  }
}

TEST(FormCalcMethods, NodesThatMethodsGive) {
  Form form;
  // reference shows which nodes a result refers to, where outcome shows their values. The same
  // call reads as [null, null] in the table above because both item nodes hold no value.
  EXPECT_EQ(form.reference("page1.resolveNodes(\"item[*]\")"),
            "[<form1[0].page1[0].item[0]>, <form1[0].page1[0].item[1]>]");
  EXPECT_EQ(form.reference("$form.resolveNode(\"form1.page1.item[1]\")"), "<form1[0].page1[0].item[1]>");
  // Items 0 and 1 exist already, so the added one gets index 2. The lines below reuse this form
  // and depend on that instance.
  EXPECT_EQ(form.reference("_item.addInstance()"), "<form1[0].page1[0].item[2]>");
  // The new instance starts empty and can be written through its name.
  EXPECT_EQ(form.outcome("item[2].qty = 7\nitem[2].qty + 0"), "7");
}

TEST(FormCalcMethods, AddInstanceStopsAtTheLimit) {
  Form form;
  // The first two calls bring the count from 2 to 4. The third adds nothing and raises no error,
  // so the script still ends with null.
  EXPECT_EQ(form.outcome("_item.addInstance()\n_item.addInstance()\n_item.addInstance()"), "null");
  EXPECT_EQ(form.items(), 4u);
}

TEST(FormCalcMethods, SetFocusOnARemovedNodeNamesNothing) {
  Form form;
  // The script finds gone as a variable that refers to the node by its id. Such a reference
  // outlives the node, so setFocus can meet one whose node has been removed.
  form.context.scopes.back()["gone"] = Value::of_node(form.id("form1[0].page1[0].item[1]"));
  form.store.nodes[form.id("form1[0].page1[0].item[1]")].removed = true;
  EXPECT_EQ(form.outcome("$host.setFocus(gone)"), "null");
  EXPECT_EQ(form.effects(), "focus ");
}

TEST(FormCalcMethods, BuiltInTextResultsAreBoundedAndCharged) {
  Form exact;
  // The script ends in a plain 1 so that the long text is held by the variable and is not itself
  // the outcome.
  ASSERT_EQ(exact.outcome("var s = Space(1048576)\n1"), "1");
  // The same script with an empty text costs the same apart from the length of the text, so
  // subtracting its steps leaves the charge for the 1,048,576 bytes. 4,096 steps for that many
  // bytes is one step for 256 bytes.
  Form none;
  ASSERT_EQ(none.outcome("var s = Space(0)\n1"), "1");
  // 4,096 steps at the call and 4,096 more for holding the value.
  EXPECT_EQ(exact.context.steps - none.context.steps, 8'192u);

  // Lower-casing U+0130 makes three bytes of two: 1.5 MiB in all.
  Form grown;
  std::string dotted;
  // The literal is 524,288 characters of two bytes, exactly 1 MiB, so the input still fits and the
  // error comes from the lowered text.
  for (int i = 0; i < 524'288; ++i) dotted += "\u0130";
  EXPECT_EQ(grown.outcome("Lower(\"" + dotted + "\")"), "error: a string is too long");
}

TEST(FormCalcMethods, DeclaredFunctionArgumentsAreAllEvaluated) {
  Form form;
  // f declares one parameter but gets two arguments. The extra g() has no parameter to bind to,
  // yet its assignment to total must still happen.
  EXPECT_EQ(form.outcome("func g() do total = 9 endfunc\n"
                         "func f(x) do x endfunc\n"
                         "f(1, g())"),
            "1");
  EXPECT_EQ(form.value_of("form1[0].page1[0].total[0]"), "9");
  // A failing argument ends the call before the body runs.
  Form failing;
  EXPECT_EQ(failing.outcome("func f(x) do total = 1 endfunc\nf(nothing)"), "error: unknown name nothing");
  EXPECT_EQ(failing.effects(), "");
  // One scope left means that the failed call did not leave a scope of its own on the stack.
  EXPECT_EQ(failing.context.scopes.size(), 1u);
}

}  // namespace
}  // namespace vexa::js::formcalc
