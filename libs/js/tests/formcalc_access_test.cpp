// FormCalc's access to the form: bare names, properties, indexed paths and
// property writes.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "js/formcalc/access.hpp"
#include "js/tests/formcalc_fixture.hpp"

namespace vexa::js::formcalc {
namespace {

using testing::Form;

// Indexed paths, as passed to form.id(), of the two item instances that the form starts with. Both
// sit under the same page, so they have the same parent but each has its own qty child.
constexpr std::string_view kItem0 = "form1[0].page1[0].item[0]";
constexpr std::string_view kItem1 = "form1[0].page1[0].item[1]";

// A script expression and the text that describes its result: a node as its path in angle
// brackets, a list in square brackets, a string in single quotes, and a failure as "error: " with
// the message.
struct Case {
  std::string_view source;
  std::string_view expected;
};

// Evaluates each expression without resolving it, from the script node
// `node_path`.
void expect_references(std::initializer_list<Case> cases, std::string_view node_path = testing::kTotalPath) {
  for (const Case& c : cases) {
    // Each case gets a new form, so variables, writes or recorded effects of one expression can't
    // reach the next.
    Form form(node_path);
    EXPECT_EQ(form.reference(c.source), c.expected) << c.source;
  }
}

// Built-in names ignore case, while node names must match exactly: "a" finds a field but "A" is an
// error. The script runs from total on page1, so finding label, a child of form1, shows that the
// lookup goes on to outer levels. A bare name with several instances gives the first, and a
// leading underscore asks for the instance manager of the name after it.
TEST(FormCalcAccess, BareNames) {
  expect_references({
      {"$form", "<form>"},
      {"$FORM", "<form>"},
      {"$Data", "<form>"},
      {"$datasets", "<form>"},
      {"$record", "<form1[0]>"},
      {"this", "<form1[0].page1[0].total[0]>"},
      {"THIS", "<form1[0].page1[0].total[0]>"},
      {"$", "<form1[0].page1[0].total[0]>"},
      {"xfa", "xfa"},
      {"$Template", "xfa"},
      {"$host", "host"},
      {"$event", "event"},
      {"$layout", "layout"},
      {"a", "<form1[0].page1[0].a[0]>"},
      {"page1", "<form1[0].page1[0]>"},
      {"label", "<form1[0].label[0]>"},
      {"item", "<form1[0].page1[0].item[0]>"},
      {"_item", "manager item"},
      {"A", "error: unknown name A"},
      {"nothing", "error: unknown name nothing"},
      {"_nothing", "error: unknown instance manager _nothing"},
  });
  Form form;
  // A variable declared by the script hides the built-in name, so the scopes have to be searched
  // before the built-in names are tried.
  EXPECT_EQ(form.outcome("var this = 3\nthis"), "3");
  EXPECT_EQ(form.outcome("var $form = 4\n$form"), "4");
}

TEST(FormCalcAccess, RecordOfAStoreWithoutAModel) {
  Form form;
  // Only the form node is kept. Its child list must be emptied and this_node moved to 0, because
  // both would otherwise hold ids beyond the end of the shortened vector. With no child to stand
  // for the record, both spellings give the form itself.
  form.store.nodes.resize(1);
  form.store.nodes[0].children.clear();
  form.store.this_node = 0;
  EXPECT_EQ(form.reference("$record"), "<form>");
  EXPECT_EQ(form.reference("xfa.record"), "<form>");
}

// A property that is no built-in one is looked up among the children. One match gives the node,
// several give a list, and none gives null. So page1.item lists both instances, although the bare
// name item gives only the first. The nodes property of a childless field is an empty list, not
// null.
TEST(FormCalcAccess, NodeProperties) {
  expect_references({
      {"a.rawValue", "1"},
      {"a.value", "1"},
      {"note.value", "'hello'"},
      {"note.formattedValue", "'Hello!'"},
      {"a.formattedValue", "1"},
      {"total.rawValue", "null"},
      {"a.name", "'a'"},
      {"a.somExpression", "'form1[0].page1[0].a[0]'"},
      {"a.presence", "'visible'"},
      {"a.access", "'open'"},
      {"a.className", "'field'"},
      {"label.className", "'draw'"},
      {"$form.className", "'form'"},
      {"a.mandatory", "'disabled'"},
      {"a.isNull", "0"},
      {"total.isNull", "1"},
      {"item[1].index", "1"},
      {"item[1].instanceIndex", "1"},
      {"a.parent", "<form1[0].page1[0]>"},
      {"$form.parent", "null"},
      {"item[1].nodes", "[<form1[0].page1[0].item[1].qty[0]>]"},
      {"a.nodes", "[]"},
      {"$form.all", "<form>"},
      {"a.all", "[<form1[0].page1[0].a[0]>]"},
      {"item.all", "[<form1[0].page1[0].item[0]>, <form1[0].page1[0].item[1]>]"},
      {"item.instanceManager", "manager item"},
      {"$form.instanceManager", "null"},
      {"a.font", "opaque"},
      {"a.selectedIndex", "opaque"},
      // Node properties compare exactly: RawValue names a child.
      {"a.RawValue", "null"},
      {"page1._item", "manager item"},
      {"page1._nothing", "null"},
      {"page1.a", "<form1[0].page1[0].a[0]>"},
      {"page1.item", "[<form1[0].page1[0].item[0]>, <form1[0].page1[0].item[1]>]"},
      {"page1.nothing", "null"},
      {"$form.form1.page1.b", "<form1[0].page1[0].b[0]>"},
  });
}

TEST(FormCalcAccess, RemovedNodesReadAsNullAndIgnoreWrites) {
  Form form;
  const NodeId item1 = form.id(kItem1);
  // Removal only sets a flag and the node stays in the vector, so an id held by a variable remains
  // a valid index. Code that follows an id has to look at the flag.
  form.store.nodes[item1].removed = true;
  form.context.scopes.back()["gone"] = Value::of_node(item1);
  EXPECT_EQ(form.outcome("gone.name"), "null");
  // The write to the removed instance's child is dropped without an error and the script runs on.
  // The empty effects list below proves that nothing was written.
  EXPECT_EQ(form.outcome("gone.qty = 5\ngone.nodes"), "null");
  EXPECT_TRUE(form.store.effects.empty());
}

TEST(FormCalcAccess, ObjectProperties) {
  Form form;
  // Both texts must be set before the cases run, since $event reads them from the context. newText
  // and fullText both give new_text, and prevText gives prev_text.
  form.context.new_text = "new";
  form.context.prev_text = "old";
  // Unlike node properties, the members of these objects match without regard to case, as VERSION
  // and _item.Count show. An unknown member gives an opaque value instead of an error, and a
  // property of an opaque value is opaque again, so a.font.size gets through two steps.
  const Case cases[] = {
      {"xfa.host.foo", "opaque"},
      {"Xfa.Host.Name", "'Acrobat'"},
      {"$host.appType", "'Exchange-Pro'"},
      {"$host.VERSION", "'11'"},
      {"$host.variation", "'Full'"},
      {"$host.language", "'en'"},
      {"$host.platform", "'UNIX'"},
      {"$host.title", "'Order form'"},
      {"$host.currentPage", "0"},
      {"$host.numPages", "3"},
      {"$host.calculationsEnabled", "1"},
      {"$event.name", "'calculate'"},
      {"xfa.event.newText", "'new'"},
      {"$event.fullText", "'new'"},
      {"$event.prevText", "'old'"},
      {"$event.change", "''"},
      {"$event.target", "<form1[0].page1[0].total[0]>"},
      {"$event.commitKey", "0"},
      {"$event.other", "opaque"},
      {"xfa.form", "<form>"},
      {"xfa.datasets", "<form>"},
      {"xfa.record", "<form1[0]>"},
      {"xfa.layout", "layout"},
      {"xfa.template", "opaque"},
      {"$layout.anything", "opaque"},
      {"a.font.size", "opaque"},
      {"_item.count", "2"},
      {"_item.Count", "2"},
      {"_item.min", "1"},
      {"_item.max", "4"},
      {"_item.className", "'instanceManager'"},
      {"_item.name", "opaque"},
      {"page1._total.max", "-1"},
  };
  for (const Case& c : cases) EXPECT_EQ(form.reference(c.source), c.expected) << c.source;
}

TEST(FormCalcAccess, PropertyErrors) {
  Form form;
  EXPECT_EQ(form.outcome("var n = 1\nn.foo"), "error: 1 has no property foo");
  EXPECT_EQ(form.outcome("var s = \"ab\"\ns.foo"), "error: ab has no property foo");
  // An unset variable is null, and null has its own message because there is no value to name in
  // it. The next case reaches the same error through a field without a value.
  EXPECT_EQ(form.outcome("var z\nz.foo"), "error: no object to take foo from");
  EXPECT_EQ(form.outcome("total.rawValue.foo"), "error: no object to take foo from");
}

// The property is taken from each element and the results are joined into one flat list. The same
// node found twice is kept once, so the common parent comes back as a single node, but equal plain
// values stay: both names are listed. If no element has the property, the result is null.
TEST(FormCalcAccess, PropertiesOfLists) {
  expect_references({
      {"item[*].qty", "[<form1[0].page1[0].item[0].qty[0]>, <form1[0].page1[0].item[1].qty[0]>]"},
      {"item[*].name", "['item', 'item']"},
      {"item[*].parent", "<form1[0].page1[0]>"},
      {"item[*].nothing", "null"},
      {"item[*].nodes", "[<form1[0].page1[0].item[0].qty[0]>, <form1[0].page1[0].item[1].qty[0]>]"},
      {"item[*].qty.rawValue", "[3, 4]"},
  });
}

// Fractions are cut off, so 1.9 means 1, but minus one half gives null and not instance 0: the
// sign counts before the fraction is dropped. Indexes out of range or not finite give null too.
// [*] gives a list even for one match or none. After "..", the index counts through all matches,
// so qty[1] is the qty of the second item, though its own index is 0.
TEST(FormCalcAccess, IndexedPaths) {
  expect_references({
      {"item[0]", "<form1[0].page1[0].item[0]>"},
      {"item[1]", "<form1[0].page1[0].item[1]>"},
      {"item[1.9]", "<form1[0].page1[0].item[1]>"},
      {"item[2]", "null"},
      {"item[0 - 0.5]", "null"},
      {"item[-0 * 1]", "<form1[0].page1[0].item[0]>"},
      {"item[nan]", "null"},
      {"item[infinity]", "null"},
      {"item[\"1\"]", "<form1[0].page1[0].item[1]>"},
      {"item[*]", "[<form1[0].page1[0].item[0]>, <form1[0].page1[0].item[1]>]"},
      {"a[*]", "[<form1[0].page1[0].a[0]>]"},
      {"item.nothing[*]", "[]"},
      {"page1.item[1]", "<form1[0].page1[0].item[1]>"},
      {"$form..qty[1]", "<form1[0].page1[0].item[1].qty[0]>"},
      {"$form..qty", "[<form1[0].page1[0].item[0].qty[0]>, <form1[0].page1[0].item[1].qty[0]>]"},
      {"$form..page1", "<form1[0].page1[0]>"},
      {"$form..nothing", "null"},
      {"xfa.form[0]", "<form>"},
      // A relative index from a script outside the instances counts from 0.
      {"item[+1]", "<form1[0].page1[0].item[1]>"},
      {"item[-1]", "null"},
  });
  // From inside the instances, relative indexes count from the script's own.
  expect_references({{"item[-1]", "null"}, {"item[+1]", "<form1[0].page1[0].item[1]>"}},
                    "form1[0].page1[0].item[0].qty[0]");
  // The script sits in a child of item[1], so its position is that of the enclosing instance: 1 -
  // 1 = 0 and 1 + 0 = 1. In the case above, 0 - 1 falls before the first instance and gives null.
  expect_references(
      {{"item[-1]", "<form1[0].page1[0].item[0]>"}, {"item[+0]", "<form1[0].page1[0].item[1]>"}},
      "form1[0].page1[0].item[1].qty[0]");
}

TEST(FormCalcAccess, PathNodesFromEveryKindOfPath) {
  Form form;
  // Calls path_nodes on the parsed expression without running the script. The expression is a
  // reference into statements, which must therefore outlive the call. Only the first statement is
  // used, and it has to be an expression.
  const auto nodes = [&](std::string_view source) {
    auto statements = lex(source);
    EXPECT_TRUE(statements) << source;
    const auto& expression = *std::get<stmt::Expression>(statements->front().node).expr;
    auto ids = path_nodes(form.context, expression);
    std::string text;
    if (!ids) return "error: " + ids.error();
    for (const NodeId id : *ids) text += (text.empty() ? "" : " ") + form.store.nodes[id].name;
    return text;
  };
  // Here a bare name yields every instance, not just the first as in evaluation.
  EXPECT_EQ(nodes("item"), "item item");
  // A bare name that isn't found, such as qty, which lies below item and not on the way up from
  // total, gives no nodes. An unknown name fails only as the base of a longer path, as the last
  // case shows.
  EXPECT_EQ(nodes("qty"), "");
  EXPECT_EQ(nodes("page1.item"), "item item");
  EXPECT_EQ(nodes("$form..qty"), "qty qty");
  EXPECT_EQ(nodes("xfa.form"), "form");
  EXPECT_EQ(nodes("$form"), "form");
  EXPECT_EQ(nodes("3"), "");
  EXPECT_EQ(nodes("nothing"), "");
  EXPECT_EQ(nodes("nothing.a"), "error: unknown name nothing");
}

TEST(FormCalcAccess, ValueWrites) {
  Form form;
  // Each write is visible to the statements after it: b becomes 6 from the new a, 5 + 1.
  EXPECT_EQ(form.outcome("a = 5\nnote = \"hi\"\npage1.b = a + 1\na"), "5");
  EXPECT_EQ(form.value_of("form1[0].page1[0].a[0]"), "5");
  EXPECT_EQ(form.value_of("form1[0].page1[0].note[0]"), "hi");
  EXPECT_EQ(form.value_of("form1[0].page1[0].b[0]"), "6");
  // The old formatted text belonged to the old value, so a write must clear it.
  EXPECT_FALSE(form.store.nodes[form.id("form1[0].page1[0].note[0]")].formatted);
  // The next line reads the third effect, so the test has to stop here if there are fewer. Effects
  // are recorded in the order of the writes.
  ASSERT_EQ(form.store.effects.size(), 3u);
  EXPECT_EQ(std::get<xfa::effect::ValueChanged>(form.store.effects[2]).som, "form1[0].page1[0].b[0]");
}

TEST(FormCalcAccess, PropertyWrites) {
  // An assignment yields the assigned value even when the write is ignored, so effects and items
  // tell whether anything changed. Presence and access values must match in case: "Hidden" does
  // nothing. A count loses its fraction, so 1.9 leaves one item and 3.7 makes three, while
  // negative and NaN counts are ignored. page1._item = 3 sets the count, but a bare _item = 3
  // doesn't.
  const struct {
    std::string_view source;
    std::string_view outcome;
    std::string_view effects;
    // Number of item instances expected afterwards; the default is the number the form starts
    // with.
    std::size_t items = 2;
  } cases[] = {
      {"$form = 1", "error: the form is not a field", ""},
      {"page1 = 1", "error: form1[0].page1[0] is not a field", ""},
      {"label.rawValue = 1", "error: form1[0].label[0] is not a field", ""},
      {"item[1] = 2", "error: form1[0].page1[0].item[1] is not a field", ""},
      {"$form.foo = 1", "error: the form has no foo to assign to", ""},
      {"page1.foo = 1", "error: form1[0].page1[0] has no foo to assign to", ""},
      {"nothing.foo = 1", "error: unknown name nothing", ""},
      {"a.formattedValue = 7", "7", "value form1[0].page1[0].a[0]=7"},
      {"a.presence = \"Hidden\"", "'Hidden'", ""},
      {"a.presence = \"hidden\"", "'hidden'", "presence form1[0].page1[0].a[0]=hidden"},
      {"a.access = \"readonly\"", "'readonly'", ""},
      {"a.access = \"readOnly\"", "'readOnly'", "access form1[0].page1[0].a[0]=readOnly"},
      {"item.qty = 5", "5", "value form1[0].page1[0].item[0].qty[0]=5"},
      {"item[*].qty = 9", "9",
       "value form1[0].page1[0].item[0].qty[0]=9\nvalue form1[0].page1[0].item[1].qty[0]=9"},
      {"$form..qty = 8", "8",
       "value form1[0].page1[0].item[0].qty[0]=8\nvalue form1[0].page1[0].item[1].qty[0]=8"},
      {"page1.item.qty = 6", "6",
       "value form1[0].page1[0].item[0].qty[0]=6\nvalue form1[0].page1[0].item[1].qty[0]=6"},
      {"page1._item = 3", "3", "added form1[0].page1[0].item[2]", 3},
      {"page1._nothing = 3", "3", ""},
      {"_item = 3", "3", ""},
      {"_item.count = 1.9", "1.9", "removed form1[0].page1[0].item[1]", 1},
      {"_item.COUNT = 3.7", "3.7", "added form1[0].page1[0].item[2]", 3},
      {"_item.count = -1", "-1", ""},
      {"_item.count = nan", "NaN", ""},
      {"_item.max = 1", "1", ""},
      {"$host.title = \"x\"", "'x'", ""},
  };
  for (const auto& c : cases) {
    Form form;
    EXPECT_EQ(form.outcome(c.source), c.outcome) << c.source;
    EXPECT_EQ(form.effects(), c.effects) << c.source;
    EXPECT_EQ(form.items(), c.items) << c.source;
  }
}

TEST(FormCalcAccess, FailedWriteKeepsEarlierWrites) {
  Form form;
  const NodeId a = form.id("form1[0].page1[0].a[0]");
  const NodeId page = form.id("form1[0].page1[0]");
  const NodeId b = form.id("form1[0].page1[0].b[0]");
  // The page can't take a value and stands between two fields that can. Targets are written in
  // list order up to the first failure, with no rollback: a keeps its 4 and b is never reached.
  const Value targets = Value::of_list({Value::of_node(a), Value::of_node(page), Value::of_node(b)});
  const auto written = set_property(form.context, targets, "rawValue", Value::of_number(4));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "form1[0].page1[0] is not a field");
  EXPECT_EQ(form.effects(), "value form1[0].page1[0].a[0]=4");
  EXPECT_EQ(form.value_of("form1[0].page1[0].b[0]"), "2");
}

TEST(FormCalcAccess, WritesToListsAndChildrenAreChargedPerTarget) {
  Form form;
  // The text is long so that the cost of storing it for each target shows in the step count: 2 x
  // 10 for the elements and 2 x 10 for their qty children make 40.
  const std::string text(2'560, 'w');
  const std::uint64_t before = form.context.steps;
  const Value targets = Value::of_list({Value::of_node(form.id(kItem0)), Value::of_node(form.id(kItem1))});
  ASSERT_TRUE(set_property(form.context, targets, "qty", Value::of_string(text)));
  // Ten steps for each list element and ten for each child written.
  EXPECT_EQ(form.context.steps - before, 40u);
}

}  // namespace
}  // namespace vexa::js::formcalc
