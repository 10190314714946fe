/*
 * Checks resolve_som, which follows a dotted path through a NodeStore and returns the ids of the
 * nodes it reaches. Each test builds its own store from one small order form, so a test that
 * removes nodes can't disturb another. A helper turns a start node's SOM text into an id, runs the
 * path and turns the ids found back into texts, which a table of cases compares, order included.
 * The other tests cover removed instances, the limit on path length and start ids outside the
 * store.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "js/tests/xfa_model.hpp"
#include "js/xfa/som.hpp"

namespace vexa::js::xfa {
namespace {

using testing::field;
using testing::instances;
using testing::nodes_of;
using testing::number_soms;
using testing::subform;

// form1 / page1 / { total, item[0..2] { amount, line[0..1] { qty } } },
// and a second page with a field of the same name as the first page's.
NodeStore order_store() {
  ScriptNode line = subform("line", {field("qty", "1")});
  ScriptNode item = subform("item", nodes_of(field("amount"), instances(line, 2)));
  ScriptNode page1 = subform("page1", nodes_of(field("total"), instances(item, 3)));
  ScriptNode page2 = subform("page2", {field("total"), subform("box", {field("qty")})});
  ScriptNode form = subform("form1", {page1, page2});
  // Needs the finished tree and has to run before the build, because the build's path argument and
  // the tests both look nodes up by these texts. The last qty of the last item becomes
  // form1[0].page1[0].item[2].line[1].qty[0].
  number_soms(form);
  return NodeStore::build(form, "form1[0].page1[0].total[0]", "", 0, 1);
}

// Works on SOM texts so that the expected results don't depend on node ids. A text that no node
// holds leaves the start at 0, the store's root. The root's own text is empty, so a start of ""
// means the root too.
std::vector<std::string> resolve(const NodeStore& store, std::string_view start_som, std::string_view path) {
  NodeId start = 0;
  for (NodeId id = 0; id < store.nodes.size(); ++id) {
    if (store.nodes[id].som == start_som) start = id;
  }
  std::vector<std::string> soms;
  for (NodeId id : resolve_som(store, start, path)) soms.push_back(store.nodes[id].som);
  return soms;
}

constexpr std::string_view kTotal = "form1[0].page1[0].total[0]";
constexpr std::string_view kPage = "form1[0].page1[0]";

TEST(XfaSom, ResolvesPaths) {
  const NodeStore store = order_store();
  const std::string item0 = "form1[0].page1[0].item[0]";
  const std::string item1 = "form1[0].page1[0].item[1]";
  const std::string item2 = "form1[0].page1[0].item[2]";
  struct Case {
    std::string_view start;
    std::string_view path;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      // Shortcuts, alone and followed by names.
      {kTotal, "", {std::string(kTotal)}},
      {kTotal, " \u3000", {std::string(kTotal)}},
      {kTotal, "this", {std::string(kTotal)}},
      {kTotal, "$", {std::string(kTotal)}},
      {kTotal, "$form", {""}},
      {kTotal, "xfa.form", {""}},
      {kTotal, "$record", {""}},
      {kTotal, "xfa.datasets.data", {""}},
      {kTotal, "xfa.record", {""}},
      {kTotal, "$form.form1.page2.total", {"form1[0].page2[0].total[0]"}},
      {kTotal, "xfa.form.form1", {"form1[0]"}},
      {kTotal, "$form[0]", {}},  // an index needs a name
      {kTotal, "$formx", {}},    // not a shortcut: a name looked up from the start
      {kTotal, "this.parent.parent", {"form1[0]"}},
      {kTotal, "$.parent", {std::string(kPage)}},
      {"", "parent", {}},
      // A bare first name: the start's children, then the nearest ancestor's.
      {kPage, "total", {std::string(kTotal)}},
      {kTotal, "item", {item0}},
      {kTotal, "page2.total", {"form1[0].page2[0].total[0]"}},
      {kTotal, "item.total", {}},  // only the first segment climbs
      {kTotal, "nosuch", {}},
      {kTotal, "nosuch.total", {}},
      // Indexes.
      {kTotal, "item[*]", {item0, item1, item2}},
      {kTotal, "item[2].amount", {item2 + ".amount[0]"}},
      {kTotal, "item[+1]", {item1}},
      {kTotal, "item[ 1 ]", {item1}},
      {kTotal, " item [1] ", {item1}},
      {kTotal, "item[1", {item1}},
      {kTotal, "item[3]", {}},
      {kTotal, "item[-1]", {}},
      {kTotal, "item[]", {}},
      {kTotal, "item[+]", {}},
      {kTotal, "item[-]", {}},
      {kTotal, "item[1x]", {}},
      {kTotal, "item[99999999999999999999999]", {}},
      {kTotal, "item[*].amount", {item0 + ".amount[0]", item1 + ".amount[0]", item2 + ".amount[0]"}},
      {kTotal, "item[*].parent", {std::string(kPage)}},  // without repeats
      {kTotal,
       "item[*].line[1].qty",
       {item0 + ".line[1].qty[0]", item1 + ".line[1].qty[0]", item2 + ".line[1].qty[0]"}},
      // Descendant searches.
      {"", "..total", {std::string(kTotal)}},  // without an index, the first match
      {"", "..total[*]", {std::string(kTotal), "form1[0].page2[0].total[0]"}},
      {"", "..total[1]", {"form1[0].page2[0].total[0]"}},
      {kTotal, "$form..qty[0]", {item0 + ".line[0].qty[0]"}},
      {kTotal,
       "$form..qty[*]",
       {item0 + ".line[0].qty[0]", item0 + ".line[1].qty[0]", item1 + ".line[0].qty[0]",
        item1 + ".line[1].qty[0]", item2 + ".line[0].qty[0]", item2 + ".line[1].qty[0]",
        "form1[0].page2[0].box[0].qty[0]"}},
      {kTotal, "$form.form1.page2..qty", {"form1[0].page2[0].box[0].qty[0]"}},
      {kTotal, "$form...page2", {"form1[0].page2[0]"}},
      {kTotal, "$form..nosuch", {}},
  };
  // Take "item[*].line[1].qty" from total: total has no child named item, so the search climbs to
  // page1, takes its three items, then the second line of each, then the first qty in that line.
  // That gives three texts in form order.
  for (const Case& c : cases) EXPECT_EQ(resolve(store, c.start, c.path), c.found) << c.path;
}

TEST(XfaSom, RemovedInstancesAreNotFound) {
  NodeStore store = order_store();
  NodeId page = resolve_som(store, 0, "$form.form1.page1").at(0);
  ASSERT_TRUE(store.remove_instance(page, "item", 0));
  EXPECT_EQ(resolve(store, kTotal, "item[*]"),
            (std::vector<std::string>{"form1[0].page1[0].item[0]", "form1[0].page1[0].item[1]"}));
  // The two items left are numbered 0 and 1, so the index that used to find the last one finds
  // nothing.
  EXPECT_EQ(resolve(store, kTotal, "item[2]"), std::vector<std::string>{});
  EXPECT_EQ(resolve(store, "", "..amount[*]").size(), 2u);
}

TEST(XfaSom, StopsAfterSixtyFourSegments) {
  const NodeStore store = order_store();
  // 32 pairs "item.parent" end on the page; a 65th segment would go on to
  // the first item but is never read.
  std::string path = "this";
  // The leading "this" doesn't count towards the 64 segments. The first "item" climbs from total
  // to the page; the later ones start at the page and find its first item directly.
  for (int i = 0; i < 32; ++i) path += ".item.parent";
  EXPECT_EQ(resolve(store, kTotal, path), std::vector<std::string>{std::string(kPage)});
  EXPECT_EQ(resolve(store, kTotal, path + ".item"), std::vector<std::string>{std::string(kPage)});
  // Without the last ".parent" 63 segments are left, ending on the first item. This shows that the
  // results above come from the last segments read and not from an earlier stop.
  path.erase(path.size() - std::string_view(".parent").size());
  EXPECT_EQ(resolve(store, kTotal, path), std::vector<std::string>{"form1[0].page1[0].item[0]"});
}

TEST(XfaSom, StartsThatNameNoNode) {
  const NodeStore store = order_store();
  // An empty path gives the start id back even when the store has no such node. A name needs a
  // real node to search from and finds nothing, while "$form" goes to the root whatever the start
  // is.
  EXPECT_EQ(resolve_som(store, 999'999, ""), std::vector<NodeId>{999'999});
  EXPECT_TRUE(resolve_som(store, 999'999, "total").empty());
  EXPECT_EQ(resolve_som(store, 999'999, "$form"), std::vector<NodeId>{0});
}

}  // namespace
}  // namespace vexa::js::xfa
