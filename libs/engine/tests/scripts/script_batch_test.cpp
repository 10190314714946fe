// Script batches: what a batch reads from its copy of the document, the
// script model built once and rebuilt after data changes, the notice of a
// truncated model, a field's scripts for an event and the log of data
// changes.
#include "engine/scripts/script_batch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/scripts/script_messages.hpp"
#include "xfa/model/data_path.hpp"
#include "xfa/model/packets.hpp"
#include "xfa_script_fixture.hpp"

namespace vexa::engine::scripts {
namespace {

using engine::test::data_path;
using engine::test::model_node;

// Asking for a value builds the model when there is none, so a check that the model was dropped
// must come before this call. "(none)" tells a missing node from one with an empty value.
std::string model_value(ScriptBatch& batch, std::string_view path) {
  const xfa::ScriptNode* node = model_node(ensure_script_state(batch).root, path);
  return node == nullptr ? "(none)" : node->value;
}

// Opening reads the data and the overrides but builds nothing else: the model, the session and the
// field maps wait for their first use, and the counters start at zero.
TEST(ScriptBatch, OpensWithTheDataAndOverridesOfItsCopy) {
  engine::test::ScriptForm f = engine::test::laid_out_script_form();
  const xfa::Overrides stored{{{"form1[0].details[0]", "hidden"}}, {{"form1[0].name[0]", "readOnly"}}};
  // The overrides go into the document before the batch opens, since opening is when they are
  // read.
  ASSERT_TRUE(xfa::write_overrides(f.document, stored));
  ScriptContext context;
  const auto before = std::chrono::steady_clock::now();
  ScriptBatch batch = open_batch(f.document, f.form, context, 3000);

  ASSERT_TRUE(batch.data);
  EXPECT_EQ(batch.data, xfa::read_data(f.document));
  EXPECT_EQ(xfa::value_text(*batch.data, data_path(f, engine::test::kNamePath)), "Ann");
  EXPECT_EQ(batch.overrides, stored);
  // The batch keeps a pointer to the context, so the context must outlive it.
  EXPECT_EQ(batch.context, &context);
  EXPECT_EQ(batch.form, f.form);
  EXPECT_EQ(batch.limit_ms, 3000u);
  EXPECT_GE(batch.started, before);
  EXPECT_FALSE(batch.model);
  EXPECT_FALSE(batch.session);
  EXPECT_FALSE(batch.som_index || batch.node_fields || batch.field_list);
  EXPECT_TRUE(batch.data_changes.empty() && batch.pending_fields.empty());
  // The counters are unsigned, so a sum of zero shows that each of them is zero.
  EXPECT_EQ(batch.scripts_run + batch.scripts_skipped + batch.relayouts + batch.dropped, 0u);
  EXPECT_FALSE(batch.relayout_pending || batch.truncation_noted || batch.overrides_changed);

  // A form without a datasets packet has no data.
  engine::test::ScriptForm bare = engine::test::laid_out_script_form(std::nullopt);
  EXPECT_FALSE(open_batch(bare.document, bare.form, context, 3000).data);
}

// The model stays in the batch until a data change drops it; the next request builds it from the
// changed data. Here record_data_change drops the model outright, unlike apply_values, which can
// refresh it for a field's value.
TEST(ScriptBatch, BuildsTheModelOnceAndAgainAfterADataChange) {
  engine::test::ScriptForm f = engine::test::laid_out_script_form();
  ScriptContext context;
  ScriptBatch batch = open_batch(f.document, f.form, context, 3000);
  const xfa::ScriptModel* first = &ensure_script_state(batch);
  EXPECT_EQ(&ensure_script_state(batch), first);
  EXPECT_FALSE(first->truncated);
  EXPECT_EQ(model_value(batch, engine::test::kNamePath), "Ann");

  // The pointer taken above refers to the model dropped here and must not be used after this call.
  record_data_change(batch, xfa::data::SetValue{data_path(f, engine::test::kNamePath), "Bob"});
  EXPECT_FALSE(batch.model);
  EXPECT_EQ(model_value(batch, engine::test::kNamePath), "Bob");
  EXPECT_TRUE(context.change.notices.empty());
}

// A template of more scripted events than a model keeps: the root holds as
// many as it keeps, a subform below it one more.
std::shared_ptr<const xfa::Template> crowded_form() {
  xfa::Template form;
  form.root.common.name = "form1";
  // The root alone fills the limit, so the one event of the subform below it is the first that
  // does not fit.
  form.root.events.assign(xfa::kMaxModelScripts, xfa::Event{"click", "1", true});
  xfa::Subform extra;
  extra.common.name = "extra";
  extra.events.push_back(xfa::Event{"click", "2", true});
  // The subform is moved into the tree, so its name and event have to be set before this step.
  form.root.children.emplace_back(std::move(extra));
  return std::make_shared<const xfa::Template>(std::move(form));
}

// Building a truncated model twice in one batch must still give one notice, or none but one
// dropped count when there is no room for it.
TEST(ScriptBatch, NotesATruncatedModelOncePerBatch) {
  struct Case {
    std::string what;
    std::size_t notices_before;
    std::vector<std::string> notices_after;
    std::uint64_t dropped;
  };
  const std::string notice =
      "The form has more than 200000 objects or 20000 scripted events; its scripts see only the first ones";
  const std::vector<std::string> full(kMaxNotices, "earlier");
  const std::vector<Case> cases = {
      {"room for the notice", 0, {notice}, 0},
      {"the notices are full", kMaxNotices, full, 1},
  };
  engine::test::ScriptForm f = engine::test::laid_out_script_form();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptContext context;
    context.change.notices.assign(c.notices_before, "earlier");
    // The batch gets the crowded template in place of the one the document was laid out from; the
    // model takes its scripts from the template handed in here.
    ScriptBatch batch = open_batch(f.document, crowded_form(), context, 3000);
    EXPECT_TRUE(ensure_script_state(batch).truncated);
    // The model is cut at the limit: the root's events stay and the one below is left out.
    EXPECT_EQ(batch.model->scripts.size(), xfa::kMaxModelScripts);
    // The model is built again after a change; it is still truncated.
    record_data_change(batch, xfa::data::SetValue{data_path(f, engine::test::kNamePath), "Bob"});
    EXPECT_TRUE(ensure_script_state(batch).truncated);
    EXPECT_EQ(context.change.notices, c.notices_after);
    // Even a notice that found no room counts as given. The second build would otherwise raise
    // this to 2.
    EXPECT_EQ(batch.dropped, c.dropped);
    EXPECT_TRUE(batch.truncation_noted);
  }
}

// A lookup needs the full indexed path and the exact event name. A miss gives an empty list and no
// error, as for qty, which is a known field without a change script.
TEST(ScriptBatch, FindsTheScriptsOfOneFieldAndEvent) {
  struct Case {
    std::string path;
    std::string event;
    std::vector<std::string> sources;
  };
  const auto text = [](std::string_view source) { return std::string(source); };
  const std::vector<Case> cases = {
      {"form1[0].name[0]", "change", {text(engine::test::kNameChangeScript)}},
      {"form1[0].name[0]", "exit", {text(engine::test::kNameExitScript)}},
      {"form1[0].name[0]", "validate", {text(engine::test::kNameValidateScript)}},
      {"form1[0].total[0]", "calculate", {text(engine::test::kTotalCalculateScript)}},
      {"form1[0]", "docReady", {text(engine::test::kDocReadyScript)}},
      // Paths and events are compared byte for byte.
      {"FORM1[0].name[0]", "change", {}},
      {"form1[0].name[0]", "Change", {}},
      {"form1.name", "change", {}},
      {"form1[0].qty[0]", "change", {}},
  };
  engine::test::ScriptForm f = engine::test::laid_out_script_form();
  ScriptContext context;
  ScriptBatch batch = open_batch(f.document, f.form, context, 3000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.event);
    std::vector<std::string> sources;
    for (const xfa::ScriptEntry& entry : find_field_scripts(batch, c.path, c.event)) {
      // Each entry must repeat the path and event asked for, as equal sources alone would not show
      // that the right node was found.
      EXPECT_EQ(entry.som_path, c.path);
      EXPECT_EQ(entry.activity, c.event);
      sources.push_back(entry.source);
    }
    EXPECT_EQ(sources, c.sources);
  }
  const std::vector<xfa::ScriptEntry> exit = find_field_scripts(batch, engine::test::kNamePath, "exit");
  ASSERT_EQ(exit.size(), 1u);
  EXPECT_EQ(exit[0].language, xfa::ScriptLanguage::FormCalc);
}

// Runs row changes on a form that starts without data, so the first change has to create the tree.
// The model is built before each step to show that each kind of change drops it.
TEST(ScriptBatch, RecordsRowChangesIntoDataItCreates) {
  engine::test::ScriptForm f = engine::test::laid_out_script_form(std::nullopt);
  ScriptContext context;
  ScriptBatch batch = open_batch(f.document, f.form, context, 3000);
  ASSERT_FALSE(batch.data);
  const xfa::som::Path root = data_path(f, "form1[0]");
  const xfa::som::Path second = data_path(f, "form1[0].row[1]");
  const std::vector<DataChange> changes = {
      xfa::data::AddInstances{root, "row", 3},
      xfa::data::RemoveInstance{second},
      xfa::data::AddInstances{root, "row", 0},
      xfa::data::SetValue{data_path(f, "form1[0].row[1].item[0]"), "last"},
  };
  // From no rows, asking for 3 gives 3, and removing the second leaves 2. Asking for at least 0
  // removes nothing, so 2 stay, and setting a text does not touch the count.
  const std::vector<std::uint64_t> rows = {3, 2, 2, 2};
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    ensure_script_state(batch);
    record_data_change(batch, changes[i]);
    EXPECT_FALSE(batch.model);
    ASSERT_TRUE(batch.data);
    EXPECT_EQ(xfa::data::count_instances(*batch.data, root, "row"), rows[i]);
  }
  // The log keeps all four changes in order, even the request for 0 rows that left the count
  // alone.
  EXPECT_EQ(batch.data_changes, changes);
  // The next model shows the rows the data now holds.
  EXPECT_EQ(model_value(batch, "form1[0].row[1].item[0]"), "last");
  EXPECT_EQ(model_node(ensure_script_state(batch).root, "form1[0].row[2]"), nullptr);
}

}  // namespace
}  // namespace vexa::engine::scripts
