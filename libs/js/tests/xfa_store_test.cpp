/*
 * Checks NodeStore, the flat list of nodes built from a ScriptNode model, together with the list
 * of effects that records each change made to it. Most tests build a fresh order form, change it
 * through the store's methods, and then compare the nodes, the recorded effects and the counters.
 * Nodes refer to each other by id, which is their position in the list, so removed nodes stay in
 * place and are only marked. Nodes, effects, messages, console lines and text bytes all have
 * limits, and the tests fix what happens on both sides of them. The free functions that cut texts
 * and split name lists are tested at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "js/tests/xfa_model.hpp"
#include "js/xfa/node_store.hpp"

namespace vexa::js::xfa {
namespace {

using testing::field;
using testing::instances;
using testing::model_node;
using testing::nodes_of;
using testing::number_soms;
using testing::subform;

// form1 / page1 / { total, item[0..2] { amount, line[0..1] { qty } }, note }
ScriptNode order_form(std::optional<std::uint64_t> item_max = std::nullopt, std::uint64_t item_min = 1) {
  ScriptNode line = subform("line", {field("qty", "1", true)});
  ScriptNode item = subform("item", nodes_of(field("amount", "5", true), instances(line, 2)));
  // Only item gets the occurrence limits. An item_max of nullopt sets no upper limit of its own.
  // The draw after the items is there so that a test can see where a new instance is placed.
  ScriptNode page =
      subform("page1", nodes_of(field("total", "10", true), instances(item, 3, item_min, item_max),
                                model_node(NodeClass::Draw, "note")));
  ScriptNode form = subform("form1", {page});
  number_soms(form);
  return form;
}

NodeStore order_store(std::optional<std::uint64_t> item_max = std::nullopt, std::uint64_t item_min = 1) {
  return NodeStore::build(order_form(item_max, item_min), "form1[0].page1[0].total[0]", "Orders", 0, 1);
}

// The first live node with that SOM text.
NodeId id_of(const NodeStore& store, std::string_view som) {
  for (NodeId id = 0; id < store.nodes.size(); ++id) {
    // Removed nodes must be skipped: they keep their old SOM text, and a renumbered sibling may by
    // then hold the same one.
    if (store.live(id) && store.nodes[id].som == som) return id;
  }
  // Marks the test as failed but lets it run on, with the root's id standing in for the node.
  ADD_FAILURE() << "no node " << som;
  return 0;
}

std::vector<std::string> soms_of(const NodeStore& store, const std::vector<NodeId>& ids) {
  std::vector<std::string> soms;
  for (NodeId id : ids) soms.push_back(store.nodes[id].som);
  return soms;
}

TEST(XfaStore, BuildsARootAboveTheModel) {
  ScriptNode model = order_form();
  // This is page1's total, hidden before the build to show that the model's presence is copied.
  // The next line clears the class of page1 itself.
  model.children[0].children[0].presence = "hidden";
  model.children[0].node_class = NodeClass::None;
  NodeStore store = NodeStore::build(model, "form1[0].page1[0].total[0]", "Orders", 2, 5);

  // Stops the test here if nodes are missing, since the lines below index nodes 0 and 1 directly.
  ASSERT_GE(store.nodes.size(), 2u);
  const Node& root = store.nodes[0];
  EXPECT_EQ(root.name, "form");
  EXPECT_EQ(root.node_class, NodeClass::Form);
  EXPECT_FALSE(root.parent);
  EXPECT_EQ(root.som, "");
  EXPECT_EQ(root.children, std::vector<NodeId>{1});
  EXPECT_EQ(store.nodes[1].som, "form1[0]");
  EXPECT_EQ(store.nodes[1].parent, NodeId{0});

  const Node& page = store.nodes[id_of(store, "form1[0].page1[0]")];
  EXPECT_EQ(page.node_class, NodeClass::Subform);  // no class in the model
  EXPECT_EQ(page.presence, "visible");
  EXPECT_EQ(page.access, "open");
  const Node& total = store.nodes[store.this_node];
  EXPECT_EQ(total.som, "form1[0].page1[0].total[0]");
  EXPECT_EQ(total.presence, "hidden");
  EXPECT_EQ(total.value, "10");
  EXPECT_TRUE(total.numeric);
  EXPECT_EQ(store.title, "Orders");
  EXPECT_EQ(store.current_page, 2u);
  EXPECT_EQ(store.page_count, 5u);
  EXPECT_TRUE(store.effects.empty());
}

TEST(XfaStore, PicksTheScriptsNode) {
  const ScriptNode model = order_form();
  struct Case {
    std::string_view path;
    std::string_view som;
  };
  const Case cases[] = {
      {"form1[0].page1[0].item[1].amount[0]", "form1[0].page1[0].item[1].amount[0]"},
      {"form1[0].page1[0]", "form1[0].page1[0]"},
      {"form1[0].nosuch[0]", "form1[0]"},  // unknown: node 1
      {"", "form1[0]"},                    // the root's empty path does not count
  };
  for (const Case& c : cases) {
    NodeStore store = NodeStore::build(model, c.path, "", 0, 1);
    EXPECT_EQ(store.nodes[store.this_node].som, c.som) << c.path;
  }
  // A model root that cannot be copied leaves the store's root as the node.
  ScriptNode unnamed = subform("");
  NodeStore tiny = NodeStore::build(unnamed, "nowhere", "", 0, 1);
  EXPECT_EQ(tiny.nodes.size(), 2u);
  EXPECT_EQ(tiny.this_node, 1u);
}

TEST(XfaStore, DeepOrLargeModelsStopAtTheLimits) {
  // 70 nested levels: the model's root sits at depth 1, so depths 1 to 64 fit.
  ScriptNode deep = subform("level");
  for (int i = 0; i < 69; ++i) deep = subform("level", {deep});
  NodeStore deep_store = NodeStore::build(deep, "", "", 0, 1);
  // The 64 copied levels plus the store's root make 65 nodes. The deepest copied node must have an
  // empty child list, because an id for a level that was left out would point at no node.
  EXPECT_EQ(deep_store.nodes.size(), 1 + kMaxTreeDepth);
  EXPECT_TRUE(deep_store.nodes.back().children.empty());

  // 200,001 fields under one subform: the store stops at 200,000 nodes.
  ScriptNode wide = subform("form1");
  wide.children.assign(200'001, field("f"));
  NodeStore wide_store = NodeStore::build(wide, "", "", 0, 1);
  EXPECT_EQ(wide_store.nodes.size(), kMaxNodes);
  // The root and form1 take two of the 200,000 places, so 199,998 fields are kept and the parent
  // lists exactly those.
  EXPECT_EQ(wide_store.nodes[1].children.size(), kMaxNodes - 2);
}

TEST(XfaStore, ChildSomTexts) {
  struct Case {
    std::string_view parent, name;
    std::uint64_t index;
    std::string_view som;
  };
  const Case cases[] = {
      {"form1[0]", "item", 2, "form1[0].item[2]"},
      {"", "form1", 0, "form1[0]"},
      {"form1[0]", "", 3, "form1[0]"},
      {"form1[0]", "#subform", 1, "form1[0]"},
      {"", "#area", 0, ""},
  };
  // A name that is empty or starts with "#" adds no step, so the child shares its parent's text
  // whatever its index is. An empty parent text adds no leading dot.
  for (const Case& c : cases) EXPECT_EQ(child_som(c.parent, c.name, c.index), c.som) << c.name;
}

TEST(XfaStore, LookupsSkipRemovedNodesAndDoNotLookInsideMatches) {
  // a / { a / { a }, b / { a }, c }: a search for "a" from the top takes the
  // middle a and the a below b, not the a inside the middle one.
  ScriptNode top = subform("top", {subform("a", {subform("a")}), subform("b", {subform("a")}), subform("c")});
  number_soms(top);
  NodeStore nested = NodeStore::build(top, "", "", 0, 1);
  EXPECT_EQ(soms_of(nested, nested.find_all(1, "a")),
            (std::vector<std::string>{"top[0].a[0]", "top[0].b[0].a[0]"}));
  EXPECT_TRUE(nested.find_all(1, "nosuch").empty());
  EXPECT_TRUE(nested.find_all(999, "a").empty());

  NodeStore store = order_store();
  NodeId page = id_of(store, "form1[0].page1[0]");
  // Three items with two lines each hold six qty fields. Removing one item takes its two out of
  // the search, although only the item itself was named in the call.
  EXPECT_EQ(store.find_all(1, "qty").size(), 6u);
  ASSERT_TRUE(store.remove_instance(page, "item", 0));
  EXPECT_EQ(store.children_named(page, "item").size(), 2u);
  EXPECT_EQ(store.find_all(1, "qty").size(), 4u);
  EXPECT_EQ(store.nodes[*store.first_child_named(page, "item")].som, "form1[0].page1[0].item[0]");
  EXPECT_TRUE(store.children_named(999, "item").empty());
  EXPECT_FALSE(store.first_child_named(page, "nosuch"));
}

TEST(XfaStore, OnlyLiveFieldsTakeValues) {
  NodeStore store = order_store();
  NodeId page = id_of(store, "form1[0].page1[0]");
  // The id has to be taken before the removal, because id_of passes over removed nodes.
  NodeId removed = id_of(store, "form1[0].page1[0].item[0].amount[0]");
  ASSERT_TRUE(store.remove_instance(page, "item", 0));
  // The removal above recorded an effect of its own. The list, the index of changes that can be
  // merged and the floor for merging all speak of positions in that list, so they are reset
  // together. The byte count isn't reset and is compared with a saved value instead.
  store.effects.clear();
  store.change_index.clear();
  store.merge_floor = 0;
  const std::uint64_t bytes = store.text_bytes;

  // In order: the root, two subforms, a draw, a field inside a removed instance and an id past the
  // end of the store. A refused write must leave no effect, no counted bytes and no changed value.
  const NodeId refused[] = {
      0, id_of(store, "form1[0]"), page, id_of(store, "form1[0].page1[0].note[0]"), removed, NodeId{999'999}};
  for (NodeId id : refused) EXPECT_FALSE(store.set_value(id, "7")) << id;
  EXPECT_TRUE(store.effects.empty());
  EXPECT_EQ(store.text_bytes, bytes);
  EXPECT_EQ(store.nodes[removed].value, "5");

  // Exclusion groups hold values like fields.
  ScriptNode group = model_node(NodeClass::ExclGroup, "choice");
  group.som = "choice[0]";
  NodeStore with_group = NodeStore::build(group, "", "", 0, 1);
  EXPECT_TRUE(with_group.set_value(1, "on"));
  EXPECT_EQ(with_group.nodes[1].value, "on");
}

TEST(XfaStore, RepeatedChangesMergeUntilAStructuralChange) {
  NodeStore store = order_store();
  NodeId total = store.this_node;
  NodeId page = id_of(store, "form1[0].page1[0]");
  // Set by hand to show that writing a value drops the formatted text, which belonged to the old
  // value.
  store.nodes[total].formatted = "$10.00";

  ASSERT_TRUE(store.set_value(total, "11"));
  ASSERT_TRUE(store.set_value(id_of(store, "form1[0].page1[0].item[0].amount[0]"), "6"));
  ASSERT_TRUE(store.set_value(total, "12"));
  // Three writes give two records: the second write to total replaces the value in its first
  // record, which keeps position 0 even though amount was written in between.
  ASSERT_EQ(store.effects.size(), 2u);
  EXPECT_EQ(store.effects[0], Effect(effect::ValueChanged{"form1[0].page1[0].total[0]", "12"}));
  EXPECT_EQ(store.nodes[total].value, "12");
  EXPECT_FALSE(store.nodes[total].formatted);

  // Presence and access merge under their own kinds.
  store.set_property(total, effect::PresenceChanged{"form1[0].page1[0].total[0]", "hidden"});
  store.set_property(total, effect::AccessChanged{"form1[0].page1[0].total[0]", "readOnly"});
  store.set_property(total, effect::PresenceChanged{"form1[0].page1[0].total[0]", "invisible"});
  ASSERT_EQ(store.effects.size(), 4u);
  EXPECT_EQ(store.effects[2], Effect(effect::PresenceChanged{"form1[0].page1[0].total[0]", "invisible"}));
  EXPECT_EQ(store.nodes[total].presence, "invisible");
  EXPECT_EQ(store.nodes[total].access, "readOnly");

  // After an added instance (or a reset) the next write is a new record.
  ASSERT_TRUE(store.add_instance(page, "item"));
  ASSERT_TRUE(store.set_value(total, "13"));
  store.push_effect(effect::ResetData{});
  ASSERT_TRUE(store.set_value(total, "14"));
  ASSERT_TRUE(store.set_value(total, "15"));
  // The list ends up as total, amount, presence, access, the added instance at 4, "13" at 5, the
  // reset at 6, and at 7 "14" replaced by "15". Merging "13" into record 0 would have put it ahead
  // of the instance added before it.
  std::vector<std::size_t> value_positions;
  for (std::size_t i = 0; i < store.effects.size(); ++i) {
    if (std::holds_alternative<effect::ValueChanged>(store.effects[i])) value_positions.push_back(i);
  }
  EXPECT_EQ(value_positions, (std::vector<std::size_t>{0, 1, 5, 7}));
  EXPECT_EQ(std::get<effect::ValueChanged>(store.effects[7]).value, "15");
}

TEST(XfaStore, LongValuesAreCut) {
  struct Case {
    std::string text;
    std::size_t kept_bytes;
    bool cut;
  };
  // The limit counts characters, so the two-byte letter keeps twice as many bytes as "x". A text
  // of exactly the limit is left whole and isn't counted as cut.
  const Case cases[] = {
      {std::string(70'000, 'x'), kMaxValueChars, true},
      {std::string(kMaxValueChars, 'x'), kMaxValueChars, false},
      {[] {
         std::string s;
         for (int i = 0; i < 70'000; ++i) s += "\u00e9";
         return s;
       }(),
       2 * kMaxValueChars, true},
  };
  for (const Case& c : cases) {
    NodeStore store = order_store();
    ASSERT_TRUE(store.set_value(store.this_node, c.text));
    EXPECT_EQ(store.nodes[store.this_node].value.size(), c.kept_bytes);
    EXPECT_EQ(store.values_cut, c.cut ? 1u : 0u);
    ASSERT_EQ(store.effects.size(), 1u);
    EXPECT_EQ(std::get<effect::ValueChanged>(store.effects[0]).value, store.nodes[store.this_node].value);
    // Held in the node and in the effect.
    EXPECT_EQ(store.text_bytes, store.nodes[store.this_node].som.size() + 2 * c.kept_bytes);
  }
}

TEST(XfaStore, TheTextBudgetStopsRepeatedWrites) {
  NodeStore store = order_store();
  const NodeId total = store.this_node;
  // Each write is charged in full, and the bytes of the value it replaces aren't given back. That
  // is why writing one field again and again uses up the budget although the list never grows
  // beyond one record.
  const std::uint64_t per_write = store.nodes[total].som.size() + 2 * kMaxValueChars;
  const std::uint64_t fits = kMaxTextBytes / per_write;
  const std::uint64_t writes = fits + 40;
  for (std::uint64_t i = 0; i < writes; ++i) {
    std::string value(70'000, 'a');
    // The first two letters tell the writes apart: write 30 starts with "EB", from 30 % 26 = 4 and
    // 30 / 26 = 1. They repeat only after 676 writes, so none of the 40 dropped ones can pass for
    // the last one recorded.
    value[0] = char('A' + i % 26);
    value[1] = char('A' + i / 26 % 26);
    // A write dropped for the budget still returns true; only the counter shows that it was
    // dropped. Its value is cut first, so values_cut below counts the dropped writes too.
    EXPECT_TRUE(store.set_value(total, value));
  }
  EXPECT_EQ(store.effects.size(), 1u);
  EXPECT_EQ(store.dropped_for_budget, writes - fits);
  EXPECT_EQ(store.values_cut, writes);
  EXPECT_LE(store.text_bytes, kMaxTextBytes);
  // The node keeps the last value that was recorded.
  const std::uint64_t last = fits - 1;
  EXPECT_EQ(store.nodes[total].value.substr(0, 2),
            (std::string{char('A' + last % 26), char('A' + last / 26 % 26)}));
  EXPECT_EQ(std::get<effect::ValueChanged>(store.effects[0]).value, store.nodes[total].value);
}

TEST(XfaStore, AddedInstancesStartEmptyAndContinueTheNumbering) {
  NodeStore store = order_store();
  NodeId page = id_of(store, "form1[0].page1[0]");
  std::optional<NodeId> added = store.add_instance(page, "item");
  ASSERT_TRUE(added);
  const Node& item = store.nodes[*added];
  EXPECT_EQ(item.som, "form1[0].page1[0].item[3]");
  EXPECT_EQ(item.instance_index, 3u);
  EXPECT_TRUE(item.value.empty());
  // Placed right after the last instance, before the draw that follows it.
  const std::vector<NodeId>& siblings = store.nodes[page].children;
  auto at = std::find(siblings.begin(), siblings.end(), *added);
  // Must hold before the two lines below step to the neighbours. Both exist, as the older items
  // come before the new one and the draw after it.
  ASSERT_NE(at, siblings.end());
  EXPECT_EQ(store.nodes[*(at - 1)].som, "form1[0].page1[0].item[2]");
  EXPECT_EQ(store.nodes[*(at + 1)].name, "note");
  // Its repeating children start with one instance each, without values.
  EXPECT_EQ(soms_of(store, store.find_all(*added, "qty")),
            (std::vector<std::string>{"form1[0].page1[0].item[3].line[0].qty[0]"}));
  EXPECT_TRUE(store.nodes[*store.first_child_named(*added, "amount")].value.empty());
  // One record stands for the whole new subtree; the fields and the line copied along with the
  // item get none of their own.
  EXPECT_EQ(store.effects, (std::vector<Effect>{effect::InstanceAdded{"form1[0].page1[0].item[3]"}}));
  EXPECT_EQ(store.instances_added, 1u);

  // Refusals: a name without instances, a name that does not repeat.
  EXPECT_FALSE(store.add_instance(page, "nosuch"));
  EXPECT_FALSE(store.add_instance(page, "total"));
  EXPECT_EQ(store.effects.size(), 1u);
}

TEST(XfaStore, OccurrenceLimitsHold) {
  NodeStore full = order_store(3);
  NodeId page = id_of(full, "form1[0].page1[0]");
  const std::size_t nodes = full.nodes.size();
  // With three items and a maximum of three the call is refused before a node is copied, so the
  // store doesn't grow.
  EXPECT_FALSE(full.add_instance(page, "item"));
  EXPECT_EQ(full.nodes.size(), nodes);
  EXPECT_TRUE(full.effects.empty());

  // min_occur 0 counts as 1: the last instance stays.
  NodeStore few = order_store(std::nullopt, 0);
  page = id_of(few, "form1[0].page1[0]");
  EXPECT_TRUE(few.remove_instance(page, "item", 2));
  EXPECT_TRUE(few.remove_instance(page, "item", 1));
  EXPECT_FALSE(few.remove_instance(page, "item", 0));
  EXPECT_FALSE(few.remove_instance(page, "item", 5));
  EXPECT_EQ(few.children_named(page, "item").size(), 1u);

  NodeStore many = order_store();
  page = id_of(many, "form1[0].page1[0]");
  many.set_instance_count(page, "item", 5'000);
  // The count asked for is held to kMaxInstancesAdded. The three items from the model are part of
  // that total, so three fewer are added.
  EXPECT_EQ(many.children_named(page, "item").size(), kMaxInstancesAdded);
  EXPECT_EQ(many.instances_added, kMaxInstancesAdded - 3);
  many.set_instance_count(page, "item", 2);
  EXPECT_EQ(many.children_named(page, "item").size(), 2u);
  EXPECT_EQ(many.nodes[many.children_named(page, "item").back()].som, "form1[0].page1[0].item[1]");
}

TEST(XfaStore, RemovingAnInstanceRenumbersTheOthers) {
  NodeStore store = order_store();
  NodeId page = id_of(store, "form1[0].page1[0]");
  // Keeps the ids from before the removal. They stay valid, so the checks can follow each item
  // while its index and SOM text change.
  std::vector<NodeId> before = store.children_named(page, "item");
  ASSERT_TRUE(store.remove_instance(page, "item", 0));

  EXPECT_TRUE(store.nodes[before[0]].removed);
  // The removed item keeps its text, and the item after it now has the same one. From here on the
  // text alone no longer tells the two apart; the removed mark does.
  EXPECT_EQ(store.nodes[before[0]].som, "form1[0].page1[0].item[0]");
  EXPECT_EQ(store.children_named(page, "item"), (std::vector<NodeId>{before[1], before[2]}));
  EXPECT_EQ(store.nodes[before[1]].instance_index, 0u);
  EXPECT_EQ(store.nodes[before[2]].som, "form1[0].page1[0].item[1]");
  // Descendants follow their instance.
  EXPECT_EQ(store.nodes[*store.first_child_named(before[1], "amount")].som,
            "form1[0].page1[0].item[0].amount[0]");
  EXPECT_EQ(store.effects, (std::vector<Effect>{effect::InstanceRemoved{"form1[0].page1[0].item[0]"}}));
  // The removed one is still in the child list.
  EXPECT_EQ(std::count(store.nodes[page].children.begin(), store.nodes[page].children.end(), before[0]), 1);
}

TEST(XfaStore, AnInstanceExplosionStopsAtTheNodeLimit) {
  // Each instance copies 251 nodes: 1,000 instances would need 251,000.
  ScriptNode item = subform("item");
  item.children.assign(250, field("f"));
  ScriptNode form = subform("form1", instances(item, 1));
  number_soms(form);
  NodeStore store = NodeStore::build(form, "", "", 0, 1);
  // The store starts with 253 nodes: the root, form1 and one item of 251. That leaves room for
  // 199,747 more, which is 795 whole items and 202 nodes, so the limit falls in the middle of a
  // copy.
  store.set_instance_count(1, "item", 1'000);

  EXPECT_EQ(store.nodes.size(), kMaxNodes);
  const std::size_t count = store.children_named(1, "item").size();
  EXPECT_LT(count, 1'000u);
  // Each instance added has its own record; the one from the model has none.
  EXPECT_EQ(store.effects.size(), count - 1);
  EXPECT_FALSE(store.add_instance(1, "item"));
  EXPECT_EQ(store.nodes.size(), kMaxNodes);
}

TEST(XfaStore, EffectAndMessageLimits) {
  NodeStore store = order_store();
  const NodeId total = store.this_node;
  const NodeId amount = id_of(store, "form1[0].page1[0].item[0].amount[0]");
  ASSERT_TRUE(store.set_value(total, "1"));
  // The last of these is refused by the limit on messages. It counts under dropped_messages only,
  // so dropped_effects is still 0 once the list has been filled.
  for (int i = 0; i < 101; ++i) store.push_effect(effect::ShowMessage{{"hello", std::nullopt, 0, 0}});
  EXPECT_EQ(store.messages, kMaxMessages);
  EXPECT_EQ(store.dropped_messages, 1u);
  while (store.effects.size() < kMaxEffects) store.push_effect(effect::Beep{});
  EXPECT_EQ(store.dropped_effects, 0u);

  store.push_effect(effect::Print{});
  EXPECT_EQ(store.dropped_effects, 1u);
  // A change that replaces an earlier record still goes through; a new one
  // is dropped and leaves its node alone.
  EXPECT_TRUE(store.set_value(total, "2"));
  EXPECT_EQ(store.effects[0], Effect(effect::ValueChanged{"form1[0].page1[0].total[0]", "2"}));
  // Returns true although the record was dropped. The node keeps "5", so the form never holds a
  // value that the effects don't show.
  EXPECT_TRUE(store.set_value(amount, "9"));
  EXPECT_EQ(store.nodes[amount].value, "5");
  EXPECT_EQ(store.dropped_effects, 2u);
  // The text budget is counted before the list limit.
  const std::uint64_t bytes = store.text_bytes;
  store.push_effect(effect::LaunchUrl{"https://example.org"});
  // The 19 bytes of the address are charged although the full list then turns the record away.
  EXPECT_EQ(store.text_bytes, bytes + 19);
  EXPECT_EQ(store.dropped_effects, 3u);
  EXPECT_EQ(store.effects.size(), kMaxEffects);
}

TEST(XfaStore, HostEffectsAreCutAndCounted) {
  NodeStore store = order_store();
  const std::string long_text(5'000, 'u');
  // The mark comes on top of the limit, so a cut text is kMaxTextChars characters and three more
  // bytes.
  const std::string cut = std::string(kMaxTextChars, 'u') + "\u2026";
  store.push_effect(effect::LaunchUrl{long_text});
  store.push_effect(effect::ShowMessage{{long_text, long_text, 2, 3}});
  store.push_effect(effect::SetFocus{long_text});
  store.push_effect(effect::ResetData{{"a", "bc", long_text}});
  store.push_effect(effect::ValueChanged{"x[0]", std::string(70'000, 'v')});
  ASSERT_EQ(store.effects.size(), 5u);
  EXPECT_EQ(store.effects[0], Effect(effect::LaunchUrl{cut}));
  EXPECT_EQ(store.effects[1], Effect(effect::ShowMessage{{cut, cut, 2, 3}}));
  EXPECT_EQ(store.effects[2], Effect(effect::SetFocus{cut}));
  EXPECT_EQ(store.effects[3], Effect(effect::ResetData{{"a", "bc", cut}}));
  // Values are cut to their own, longer limit and get no mark at the end. Only this cut counts in
  // values_cut, not those of the four records before it.
  EXPECT_EQ(std::get<effect::ValueChanged>(store.effects[4]).value.size(), kMaxValueChars);
  EXPECT_EQ(store.values_cut, 1u);
  // The address, the two message texts and the focus name make four cut texts. Each name in the
  // reset list costs 24 on top of its bytes. The last record adds 4 for "x[0]" and its value once,
  // since no node holds a copy here.
  EXPECT_EQ(store.text_bytes, 4 * cut.size() + (1 + 24) + (2 + 24) + (cut.size() + 24) + 4 + kMaxValueChars);

  // Past the budget a record is dropped and counted, the count saturating.
  store.text_bytes = kMaxTextBytes - 2;
  store.push_effect(effect::SetFocus{"abc"});
  EXPECT_EQ(store.dropped_for_budget, 1u);
  store.push_effect(effect::Beep{});  // no text: still fits
  EXPECT_EQ(store.effects.size(), 6u);
  // One more drop at the highest count must leave it there; wrapping round to 0 would look as if
  // nothing had been dropped.
  store.dropped_for_budget = UINT64_MAX;
  store.push_effect(effect::SetFocus{"abc"});
  EXPECT_EQ(store.dropped_for_budget, UINT64_MAX);
  store.set_property(store.this_node, effect::PresenceChanged{"form1[0].page1[0].total[0]", "hidden"});
  // A property follows the same rule as a value: when its record doesn't fit the budget, the node
  // stays as it was.
  EXPECT_EQ(store.nodes[store.this_node].presence, "visible");
  EXPECT_EQ(store.effects.size(), 6u);
}

TEST(XfaStore, ConsoleLinesWithinTheirLimits) {
  NodeStore store = order_store();
  for (int i = 0; i < 1'001; ++i) store.push_console("line");
  EXPECT_EQ(store.console.size(), kMaxConsoleLines);
  EXPECT_EQ(store.dropped_console, 1u);
  // The line past the limit isn't charged, unlike an effect that meets a full list.
  EXPECT_EQ(store.text_bytes, 4 * kMaxConsoleLines);

  NodeStore tight = order_store();
  tight.text_bytes = kMaxTextBytes - 3;
  tight.push_console("four");
  // Three bytes are left, so "four" is dropped but "abc" still goes in and fills the budget
  // exactly. A line that is too long doesn't shut out shorter ones after it.
  tight.push_console("abc");
  EXPECT_EQ(tight.console, std::vector<std::string>{"abc"});
  EXPECT_EQ(tight.dropped_for_budget, 1u);
  EXPECT_EQ(tight.text_bytes, kMaxTextBytes);
}

TEST(XfaStore, ClippedTexts) {
  auto repeat = [](std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
  };
  struct Case {
    std::string text;
    std::string clipped;
  };
  const Case cases[] = {
      {repeat("x", kMaxTextChars), repeat("x", kMaxTextChars)},
      {repeat("x", kMaxTextChars + 1), repeat("x", kMaxTextChars) + "\u2026"},
      {repeat("\u00e9", kMaxTextChars + 1),
       repeat("\u00e9", kMaxTextChars) + "\u2026"},  // characters, not bytes
      {"", ""},
  };
  // Prints the size on failure, as the texts themselves are too long to read.
  for (const Case& c : cases) EXPECT_EQ(clip_text(c.text), c.clipped) << c.text.size();
  EXPECT_EQ(clip_texts({"a", repeat("y", kMaxTextChars + 1)}),
            (std::vector<std::string>{"a", repeat("y", kMaxTextChars) + "\u2026"}));
  // The second part of the result tells whether something was cut. It is needed because a cut
  // value, unlike a clipped text, carries no mark that would show it.
  EXPECT_EQ(clip_value(repeat("\u00e9", kMaxValueChars)), std::pair(repeat("\u00e9", kMaxValueChars), false));
  EXPECT_EQ(clip_value(repeat("\u00e9", kMaxValueChars + 1)),
            std::pair(repeat("\u00e9", kMaxValueChars), true));
}

TEST(XfaStore, NodeListsFromText) {
  struct Case {
    std::string_view text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {" a , b,, a ", {"a", "b"}},
      {"", {}},
      {" ,\t, ", {}},
      {"\u3000form1[0].x\u00a0,y", {"form1[0].x", "y"}},
      {"one", {"one"}},
  };
  // Spaces are trimmed around each name, including the no-break and the ideographic space. Empty
  // parts are left out, and a name that comes twice is kept at its first place, so " a , b,, a "
  // gives a and b.
  for (const Case& c : cases) EXPECT_EQ(split_node_list(c.text), c.names) << c.text;

  // The two names differ only in length, 5,000 and 5,001 letters. Both are cut to the same text
  // and only one is kept, so repeats are judged by the cut names.
  std::vector<std::string> long_names =
      split_node_list(std::string(5'000, 'n') + "," + std::string(5'001, 'n'));
  EXPECT_EQ(long_names, std::vector<std::string>{std::string(kMaxTextChars, 'n') + "\u2026"});
}

}  // namespace
}  // namespace vexa::js::xfa
