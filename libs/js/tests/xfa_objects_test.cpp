/*
 * Runs small scripts against a sample form and compares the text each one gives with a fixed
 * answer, together with the ordered list of effects the script left behind. Most tests go through
 * run_xfa, which starts from page1, so bare names such as name, total and item are that page's
 * children. Reads are checked by result alone, while writes are checked twice: by what the script
 * reads back and by the effects. The last tests work one level lower, on an engine context with a
 * single node object and a store cell that they attach and detach themselves.
 */
#include <gtest/gtest.h>

#include "js/tests/xfa_form.hpp"
#include "js/xfa/objects.hpp"

namespace vexa::js {
namespace {

using testing::run_xfa;
using testing::Texts;

struct Case {
  std::string script;
  std::string result;
};

// Runs every case from page1 of the sample form; each must complete.
void expect_results(const std::vector<Case>& cases) {
  // Cases do not affect one another, because run_xfa is called afresh for each; the script text is
  // added to a failure so that the row can be found.
  for (const Case& c : cases) {
    const xfa::SessionAnswer answer = run_xfa(c.script);
    EXPECT_EQ(answer.error, std::nullopt) << c.script;
    EXPECT_EQ(answer.result.value_or("<none>"), c.result) << c.script;
  }
}

// Several rows pin down types as well as values. The two amounts add up to 30 because rawValue
// gives numbers; texts would have joined to 1020. Joined to a text, total shows its formatted
// 12.50, while total * 2 is 25. Reading this.parent twice gives two objects that are not
// identical, so scripts cannot compare nodes with ===. The in operator answers true for an unknown
// name although reading such a name gives undefined.
TEST(XfaNodes, ReadTheirMembersFromTheStore) {
  expect_results({
      {"this.name + ' ' + this.somExpression", "page1 form1[0].page1[0]"},
      {"[xfa.form.className, this.className, name.className, label.className, choice.className].join()",
       "form,subform,field,draw,exclGroup"},
      {"name.presence + ' ' + name.access + ' ' + name.mandatory", "visible open disabled"},
      {"item.all.item(2).index + ' ' + item.all.item(2).instanceIndex + ' ' + item.index", "2 2 0"},
      {"xfa.form.__xfaNode + ' ' + this.__xfaNode", "0 2"},
      {"name.isNull + ' ' + item.note.isNull + ' ' + typeof this.length", "false true undefined"},
      {"typeof total.rawValue + ' ' + total.rawValue + ' ' + total.value + ' ' + total.formattedValue",
       "number 12.5 12.5 12.50"},
      {"typeof name.rawValue + ' ' + name.rawValue + ' ' + (item.note.rawValue === null)", "string Ada true"},
      {"name.parent.name + ' ' + (xfa.form.parent === null)", "page1 true"},
      {"this.nodes.length + ' ' + name.all.length + ' ' + item.all.length + ' ' + xfa.form.all.length",
       "9 1 3 1"},
      {"item.instanceManager.count + ' ' + typeof xfa.form.instanceManager", "3 undefined"},
      {"sub1.amount.rawValue + sub2.amount.rawValue", "30"},
      {"typeof this.nosuch + ' ' + typeof this.hasOwnProperty + ' ' + typeof this[Symbol.iterator]",
       "undefined undefined undefined"},
      {"('anything' in this) + ' ' + Object.keys(this).length + ' ' + (this.parent === this.parent)",
       "true 0 false"},
      {"typeof name.toString + ' ' + total.toString() + ' ' + typeof total.valueOf()",
       "function 12.50 string"},
      {"'x' + total + ' ' + total * 2 + ' ' + JSON.stringify({t: total})", "x12.50 25 {\"t\":\"12.50\"}"},
      {"[typeof this.clone, this.execEvent('click'), typeof this.font, typeof this.resolveNodes].join()",
       "function,,function,function"},
  });
}

// The conversions look only at a numeric __xfaNode on their receiver. A missing id, a negative
// one, a text or Infinity is a TypeError, -0 counts as node 0, and 1e30 is accepted as a number
// but gives the empty text.
TEST(XfaNodes, ValueFunctionsNeedANodeAsThis) {
  const std::string kNotANode = "TypeError: not an XFA node";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"total.valueOf.call({})", kNotANode},
      {"total.toString.call(7)", kNotANode},
      {"total.toString.call({__xfaNode: -1})", kNotANode},
      {"total.toString.call({__xfaNode: '3'})", kNotANode},
      {"total.toString.call({__xfaNode: Infinity})", kNotANode},
      {"total.toString.call({__xfaNode: 3})", "Ada"},  // any object with an id passes
      {"'[' + total.toJSON.call({__xfaNode: -0}) + ']'", "[]"},
      {"'[' + total.toString.call({__xfaNode: 1e30}) + ']'", "[]"},  // names no node
  };
  for (const auto& [script, expected] : cases) {
    const xfa::SessionAnswer answer = run_xfa(script);
    // The error is preferred over the result, so one expected text per row can stand for either
    // outcome.
    EXPECT_EQ(answer.error.value_or(answer.result.value_or("<none>")), expected) << script;
  }
}

// Writes that do not apply are dropped silently, even in strict mode, where a refused assignment
// would otherwise throw. Presence and access words must match in case: 'Hidden' and 'readonly'
// change nothing, 'hidden' and 'readOnly' do.
TEST(XfaNodes, WriteValuesPresenceAndAccessAsEffects) {
  const xfa::SessionAnswer answer = run_xfa(
      "name.rawValue = null;"
      "var r = [name.rawValue === null, name.isNull, name.formattedValue === ''].join();"
      "name.presence = 'Hidden'; total.presence = 'hidden';"
      "total.access = 'readonly'; total.access = 'readOnly';"
      "this.rawValue = 'x'; label.value = 'y'; name.font.size = 12; name.nosuch = 1; name[Symbol.iterator] = "
      "2;"
      "choice.value = 'a'; total.formattedValue = 7; total.rawValue = 8;"
      "(function () { 'use strict'; name.nosuch = 3; this.rawValue = 4; }).call(this);"
      "r + ' ' + total.rawValue + ' ' + total.presence + ' ' + total.access + ' ' + name.presence");
  EXPECT_EQ(answer.error, std::nullopt);
  EXPECT_EQ(answer.result, "true,true,true 8 hidden readOnly visible");
  // Null is recorded as an empty value. The 7 assigned to total.formattedValue leaves no effect of
  // its own; the list holds just the 8 written after it.
  EXPECT_EQ(testing::effect_texts(answer.effects),
            (Texts{"value form1[0].page1[0].name[0]=", "presence form1[0].page1[0].total[0]=hidden",
                   "access form1[0].page1[0].total[0]=readOnly", "value form1[0].page1[0].choice[0]=a",
                   "value form1[0].page1[0].total[0]=8"}));
}

// The value is converted to text before anything is stored, so when toString throws, the field
// still reads Ada and no effect is recorded.
TEST(XfaNodes, PassAThrowingConversionOfAWrittenValueToTheScript) {
  const xfa::SessionAnswer answer = run_xfa(
      "var seen; try { name.rawValue = { toString() { throw new Error('no text'); } }; }"
      " catch (e) { seen = e.message; } seen + ' ' + name.rawValue");
  EXPECT_EQ(answer.result, "no text Ada");
  EXPECT_TRUE(answer.effects.empty());
}

TEST(XfaNodes, InertObjectsReadAsMoreInertObjectsAndConvertToTheEmptyText) {
  expect_results({
      // Stand-ins are callable (real forms call methods on them).
      {"typeof name.font + ' ' + typeof name.font.size.anything + ' ' + typeof xfa.template.form1",
       "function function function"},
      {"'[' + name.font.value + '|' + name.font.valueOf + '|' + name.border.toString + ']'", "[||]"},
      {"typeof name.font[Symbol.iterator]", "undefined"},
      {"name.font.typeface = 'Arial'; typeof name.font.typeface", "function"},
      // Real forms join, compare and test the parts the store leaves out.
      {"'font: ' + name.font + '|' + String(name.border.edge) + '|' + `${xfa.template}`", "font: ||"},
      {"[name.font == '', name.font.size == 'x', Number(name.margin), name.h + 1].join()", "true,false,0,1"},
      {"var s = name.ui.oneOfChild.className; s.length + ' ' + (s == 'textEdit')", "0 false"},
      {"[name.font.className, name.ui.className, name.border.edge.className == ''].join()", "font,ui,true"},
      {"'Fill in ' + name.caption.value.text.value + '.' + (name.caption.value == '')", "Fill in .true"},
  });
  const xfa::SessionAnswer answer = run_xfa("'font: ' + name.font");
  EXPECT_EQ(answer.error, std::nullopt);
  EXPECT_TRUE(answer.effects.empty());
}

// The validate scripts of real dynamic forms read the kind of a field's
// user interface as oField.ui.oneOfChild.className.
TEST(XfaNodes, TheUiOfAFieldNamesTheElementItsTemplateHolds) {
  // The model is a local copy, so setting ui_element here leaves the other tests' form alone. Only
  // the first two children get one; item.note and label go without, and their className must be an
  // empty string rather than undefined.
  testing::ScriptNode model = testing::sample_form();
  testing::ScriptNode& page = model.children[0];
  page.children[0].ui_element = "textEdit";
  page.children[1].ui_element = "numericEdit";
  const std::string script =
      "function kind(oField) { var sUIClassName = oField.ui.oneOfChild.className;"
      " if (sUIClassName == 'textEdit' || sUIClassName == 'numericEdit') return sUIClassName + ':' + oField.rawValue;"
      " return 'other ' + (sUIClassName == '') + ' ' + typeof sUIClassName; }"
      "[kind(name), kind(total), kind(item.note), kind(label)].join()";
  const xfa::SessionAnswer answer = testing::run_xfa(script, model);
  EXPECT_EQ(answer.error, std::nullopt);
  EXPECT_EQ(answer.result.value_or("<none>"), "textEdit:Ada,numericEdit:12.5,other true string,other true string");
  // A real error of the script is still one.
  const xfa::SessionAnswer failed = testing::run_xfa("name.ui.oneOfChild.className.nosuch.call()", model);
  ASSERT_TRUE(failed.error.has_value());
  EXPECT_TRUE(failed.error->starts_with("TypeError")) << *failed.error;
}

TEST(XfaNodes, ResolveSomPathsFromTheirNode) {
  // A single lookup that finds nothing gives null, which join() turns into an empty piece, whereas
  // the plural form gives a list of length 0; hence ",0," for the row of misses. Without an
  // argument resolveNode answers its own node.
  expect_results({
      {"xfa.resolveNode('sub1.amount').rawValue", "10"},
      {"xfa.resolveNode('item[1].qty').rawValue", "2"},
      {"xfa.resolveNode('$form.form1.page1.total').rawValue", "12.5"},
      {"[xfa.resolveNode('nosuch'), xfa.resolveNodes('nosuch').length, xfa.resolveNode('item[-1]')].join()",
       ",0,"},
      {"xfa.resolveNodes('item[*]').length", "3"},
      {"sub1.amount.resolveNode('this.parent.parent').name", "page1"},
      // A bare name is looked for among the node's children, then up its
      // ancestors.
      {"sub1.resolveNode('amount').somExpression", "form1[0].page1[0].sub1[0].amount[0]"},
      {"sub1.amount.resolveNode('name').rawValue", "Ada"},
      {"xfa.resolveNode().name + ' ' + sub1.resolveNode().name", "page1 sub1"},
      {"xfa.resolveNode({ toString() { return 'name'; } }).rawValue", "Ada"},
  });
}

// Square brackets on a list give undefined. item() converts its argument to a number and cuts the
// fraction, so 2.7 finds index 2 and '1' finds index 1. An index outside the list joins as an
// empty piece: five misses make four commas. Assigning length is ignored.
TEST(XfaNodes, ListsGiveTheirNodesOnlyThroughItem) {
  expect_results({
      {"var l = xfa.resolveNodes('item[*]');"
       "[l.length, l[0], l.item(0).index, l.item(2.7).index, l.item(-0).index, l.item('1').index].join()",
       "3,,0,2,0,1"},
      {"var l = this.nodes; [l.item(9), l.item(99), l.item(-1), l.item(NaN), l.item(Infinity)].join()",
       ",,,,"},
      {"var l = this.nodes; l.length = 0; l.length", "9"},
  });
}

TEST(XfaInstances, AddRemoveAndCountTheInstancesOfARepeatingSubform) {
  // The form starts with three items and allows five. Two additions reach five and the next one
  // gives null. The calls with -1, NaN, -2 and Infinity leave the count at 5. setInstances(2.9) is
  // cut to 2, and count = 3 adds one again.
  const xfa::SessionAnswer answer = run_xfa(
      "var m = _item;"
      "var out = [m.count, m.min, m.max, m.className, typeof _nosuch, typeof this._nosuch].join();"
      "var added = m.addInstance('ignored', 1);"
      "out += ' ' + added.somExpression + ' ' + added.qty.isNull + ' ' + m.count;"
      "out += ' ' + (m.insertInstance() !== null) + ' ' + (m.addInstance() === null) + ' ' + m.count;"
      "m.removeInstance(-1); m.setInstances(NaN); m.count = -2; m.removeInstance(Infinity);"
      "out += ' ' + m.count;"
      "m.setInstances(2.9); out += ' ' + m.count;"
      "m.count = 3; m.moveInstance(0, 1); out += ' ' + m.count + ' ' + this._item.count;"
      "out");
  EXPECT_EQ(answer.error, std::nullopt);
  EXPECT_EQ(answer.result,
            "3,1,5,instanceManager,undefined,undefined form1[0].page1[0].item[3] true 4 true true 5 5 2 3 3");
  const std::string item = "form1[0].page1[0].item";
  // Shrinking from five to two removes from the end, [4], [3], [2], so the remaining indexes stay
  // without gaps. Neither the refused calls nor moveInstance adds an effect.
  EXPECT_EQ(testing::effect_texts(answer.effects),
            (Texts{"added " + item + "[3]", "added " + item + "[4]", "removed " + item + "[4]",
                   "removed " + item + "[3]", "removed " + item + "[2]", "added " + item + "[2]"}));
}

// A variable that still holds the removed row reads its old path and quantity 1. Lookups close the
// gap: the row with quantity 2 is now the first item, and item[1] still names a row.
TEST(XfaInstances, ARemovedInstanceKeepsItsLastStateButLeavesEveryLookup) {
  expect_results({
      {"var first = item.all.item(0); _item.removeInstance(0);"
       "[first.somExpression, first.qty.rawValue, item.all.length, xfa.resolveNode('item').qty.rawValue,"
       " xfa.resolveNode('item[1]').somExpression, _item.count].join()",
       "form1[0].page1[0].item[0],1,2,2,form1[0].page1[0].item[1],2"},
      // The last instance is never removed.
      {"_item.setInstances(0); _item.removeInstance(0); _item.count", "1"},
      // A manager of a name without a maximum, and one of a name with no
      // instances left to read.
      {"name.instanceManager.min + ' ' + name.instanceManager.max + ' ' + this.instanceManager.count",
       "1 -1 1"},
  });
}

// ---- The store cell ------------------------------------------------------------

class XfaStoreCell : public ::testing::Test {
 protected:
  // The context is made without a store, which lets a test choose whether the natives find one.
  void SetUp() override {
    engine::Settings settings;
    settings.code = engine::CodeFromStrings::Limited;
    auto made = engine::Context::create(settings);
    ASSERT_TRUE(made.has_value()) << made.error();
    context_ = std::move(*made);
  }

  JSContext* cx() const { return context_->cx(); }

  // Defines the node object of `id` as the global n, then evaluates.
  std::string eval_with_node(std::string_view source) {
    // The id is fixed at 3, the name field of the sample form, which is why the store answers Ada
    // below.
    JS::RootedObject node(cx(), xfa::make_node_object(cx(), 3));
    EXPECT_TRUE(node);
    JS::RootedValue value(cx(), JS::ObjectValue(*node));
    EXPECT_TRUE(engine::define_value(cx(), context_->global(), "n", value));
    JS::RootedValue result(cx());
    // A script error comes back as text through the same return value, so the tests can compare
    // failures and results alike.
    if (!context_->evaluate(source, "test", &result)) return context_->take_error();
    return host::value_text(cx(), result).value_or("<unconvertible>");
  }

  std::unique_ptr<engine::Context> context_;
};

TEST_F(XfaStoreCell, NativesWithoutAStoreThrowTheirTypeError) {
  EXPECT_EQ(eval_with_node("n.rawValue"), "TypeError: the XFA script host is not set up");
  EXPECT_EQ(eval_with_node("n.rawValue = 1"), "TypeError: the XFA script host is not set up");
  // Even looking up a method on the node asks the store first, so typeof throws here instead of
  // giving "undefined".
  EXPECT_EQ(eval_with_node("typeof n.toString"), "TypeError: the XFA script host is not set up");

  // With the store in place the same object reads it.
  xfa::StoreCell cell{xfa::NodeStore::build(testing::sample_form(), "", "", 0, 1)};
  engine::set_data<xfa::StoreCell>(cx(), &cell);
  EXPECT_EQ(eval_with_node("n.rawValue"), "Ada");
  // The context outlives the local cell and holds its address, so the pointer is cleared before
  // the cell goes out of scope.
  engine::set_data<xfa::StoreCell>(cx(), nullptr);
}

TEST_F(XfaStoreCell, SharesTheStoreAmongReadersAndGivesAWriterItAlone) {
  xfa::StoreCell cell{xfa::NodeStore::build(testing::sample_form(), "", "", 0, 1)};
  engine::set_data<xfa::StoreCell>(cx(), &cell);
  {
    // Both handles must stay alive until the write is tried, as each counts as a reader; the inner
    // block ends them.
    auto first = xfa::read_store(cx());
    auto second = xfa::read_store(cx());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(cell.readers, 2u);
    // Refusing the writer is reported as an internal error of the context, not only as an empty
    // return.
    EXPECT_FALSE(xfa::write_store(cx()).has_value());
    EXPECT_TRUE(context_->internal_error());
  }
  // The handles give back their count when destroyed, so leaving the block brings it to zero
  // without an explicit release.
  EXPECT_EQ(cell.readers, 0u);
  engine::set_data<xfa::StoreCell>(cx(), nullptr);
}

}  // namespace
}  // namespace vexa::js
