// Applying values that XFA scripts set: the fields bound to a node, the
// value each kind of field takes, the data and the model kept in step, and
// the commit of data, field values and overrides into the batch's document.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/scripts/script_batch.hpp"
#include "forms/fields/read.hpp"
#include "xfa/model/data_path.hpp"
#include "xfa/model/packets.hpp"
#include "xfa_script_fixture.hpp"

namespace vexa::engine::scripts {
namespace {

using Values = std::vector<std::string>;
using Pending = std::map<std::string, Values>;
using vexa::forms::FieldKind;
using engine::test::data_path;
using engine::test::model_node;

// The values of the first field of the name as the document holds them.
Values field_values(const cos::Document& document, std::string_view name) {
  // The form is read anew from the document on each call, so a value that is only pending in a
  // batch does not show here; a test has to commit first.
  for (const vexa::forms::Field& field : vexa::forms::read_form(document).fields)
    if (field.name == name) return field.values;
  // The placeholder keeps a missing field apart from a field that exists but holds no values,
  // which gives an empty list.
  return {"(no field)"};
}

// An area groups fields without making a level in the data: its field dup
// and the form's own field dup show the same data node.
constexpr std::string_view kSharedNode =
    "<area name=\"box\"><field name=\"dup\" w=\"100pt\" h=\"20pt\"><ui><textEdit/></ui></field></area>"
    "<field name=\"dup\" w=\"100pt\" h=\"20pt\"><ui><textEdit/></ui></field>";

// Checks both maps behind a value change. SOM path to field name comes from som_field_index, and
// data node to field names is filled in the same call, so node_fields is read only after that
// call.
TEST(ScriptApply, IndexesTheFieldsOfEachDataNode) {
  engine::test::ScriptForm f = engine::test::laid_out_script_form(engine::test::kScriptFormData, kSharedNode);
  ScriptContext context;
  ScriptBatch batch = open_batch(f.document, f.form, context, 3000);
  const xfa::FieldSomMap& index = som_field_index(batch);
  EXPECT_EQ(index, xfa::field_som_map(f.document));
  // Equal addresses mean the second call hands out the index kept in the batch, not a fresh copy.
  EXPECT_EQ(&som_field_index(batch), &index);
  EXPECT_EQ(index.at("form1[0].row[1].item[0]"), "item_2");
  ASSERT_TRUE(batch.node_fields);
  EXPECT_EQ(batch.node_fields->at(data_path(f, "form1[0].row[1].item[0]")), Values{"item_2"});
  // The exclusion group's field stands for the group's node.
  EXPECT_EQ(batch.node_fields->at(data_path(f, engine::test::kChoicePath)), Values{"choice"});
  // The two dup fields have different SOM paths, one through box and one without it, and so
  // different field names. Which name sorts first is not known here, so the expected pair is
  // sorted to match the order node_fields keeps.
  Values shared = {index.at("form1[0].box[0].dup[0]"), index.at("form1[0].dup[0]")};
  std::sort(shared.begin(), shared.end());
  // Without this check, one name listed twice would also pass as a node shared by two fields.
  EXPECT_NE(shared[0], shared[1]);
  EXPECT_EQ(batch.node_fields->at(data_path(f, "form1[0].dup[0]")), shared);
}

// Pins the facts that value changes are decided by. The on value tells whether a button goes on,
// multi_select whether the text is split into lines, and the kind which of these rules applies.
TEST(ScriptApply, ListsTheFactsOfEachField) {
  struct Case {
    std::string name;
    Values values;
    std::string on_value;
    bool multi_select;
    FieldKind kind;
  };
  // Only the radio group has an on value other than "1" here, and only colors takes several
  // values. Button fields that are off hold an empty list, not "Off".
  const std::vector<Case> cases = {
      {"name", {"Ann"}, "1", false, FieldKind::Text},    {"agree", {}, "1", false, FieldKind::CheckBox},
      {"choice", {"a"}, "a", false, FieldKind::Radio},   {"colors", {"red"}, "1", true, FieldKind::List},
      {"country", {"de"}, "1", false, FieldKind::Combo}, {"print", {}, "1", false, FieldKind::PushButton},
  };
  engine::test::ScriptForm f = engine::test::laid_out_script_form();
  ScriptContext context;
  ScriptBatch batch = open_batch(f.document, f.form, context, 3000);
  const auto& facts = field_list(batch);
  // Equal sizes show that no field is left out, also those that the table does not name.
  EXPECT_EQ(facts.size(), vexa::forms::read_form(f.document).fields.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FieldFacts& entry = facts.at(c.name);
    EXPECT_EQ(entry.values, c.values);
    EXPECT_EQ(entry.on_value, c.on_value);
    EXPECT_EQ(entry.multi_select, c.multi_select);
    EXPECT_EQ(entry.kind, c.kind);
  }
}

// Each case compares three results of one apply_values call: the pending field values, the logged
// data change and the text the data then holds. They can differ, since a field may already show
// the value while the data text still has to change.
TEST(ScriptApply, TurnsAValueIntoEachKindsValuesAndTheDataText) {
  struct Case {
    std::string what;
    std::string path;
    std::string value;
    Pending pending;
    // The data text logged, or none when the data already held it.
    std::optional<std::string> logged;
    // The data's value text afterwards.
    std::string held;
  };
  const std::string agree(engine::test::kAgreePath), choice(engine::test::kChoicePath), colors(engine::test::kColorsPath),
      name(engine::test::kNamePath);
  // For the check box, "Off" leaves the field as it is, so nothing is pending, yet the data text
  // goes from "0" to "" and is logged. "5" differs from the on value "1" and ends the same way.
  // For the list, "red\n" comes down to the single value red, which it already holds, so neither
  // field nor data changes.
  const std::vector<Case> cases = {
      {"a check box takes its own on value", agree, "1", {{"agree", {"1"}}}, "1", "1"},
      {"a check box off stays off", agree, "Off", {}, "", ""},
      {"a number is no on value of 1", agree, "5", {}, "", ""},
      {"a radio group takes the trimmed value", choice, "  b\t", {{"choice", {"b"}}}, "b", "b"},
      {"spaces turn a radio group off", choice, "   ", {{"choice", {}}}, "", ""},
      // The data node holds "value" children, which a value change leaves
      // alone; the list's values are the three trimmed lines.
      {"a multi-select list takes trimmed lines",
       colors,
       "green\r\nblue\n\n  red",
       {{"colors", {"green", "blue", "red"}}},
       "green\nblue\nred",
       "red"},
      {"a multi-select list given what it holds", colors, "red\n", {}, std::nullopt, "red"},
      {"a text field keeps spaces", name, " Bob ", {{"name", {" Bob "}}}, " Bob ", " Bob "},
      {"a text field given its own value", name, "Ann", {}, std::nullopt, "Ann"},
      {"a combo box", std::string(engine::test::kCountryPath), "fr", {{"country", {"fr"}}}, "fr", "fr"},
      {"a row's field", "form1[0].row[1].item[0]", "third", {{"item_2", {"third"}}}, "third", "third"},
      {"a push button is passed over", "form1[0].print[0]", "x", {}, "x", "x"},
      {"a node no field shows", "form1[0].extra[0]", "v", {}, "v", "v"},
      {"a path that names nothing", "", "v", {}, std::nullopt, ""},
  };
  engine::test::ScriptForm f = engine::test::laid_out_script_form();
  // One laid-out form serves all cases because a batch changes its own copy of the document and
  // data. That is why name still holds "Ann" in the case after the one that set " Bob ".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptContext context;
    ScriptBatch batch = open_batch(f.document, f.form, context, 3000);
    apply_values(batch, c.path, c.value);
    EXPECT_EQ(batch.pending_fields, c.pending);
    // The cached facts must follow at once, since the next change is compared with them and not
    // with the document.
    for (const auto& [field, values] : c.pending) EXPECT_EQ(field_list(batch).at(field).values, values);
    const xfa::som::Path path = data_path(f, c.path);
    std::vector<DataChange> logged;
    // With no expected text the list stays empty, which checks that an unchanged value leaves no
    // entry in the log.
    if (c.logged) logged.push_back(xfa::data::SetValue{path, *c.logged});
    EXPECT_EQ(batch.data_changes, logged);
    // The held text is compared apart from the logged one because they differ for colors: the log
    // carries "green\nblue\nred" while the node still reads "red".
    EXPECT_EQ(xfa::value_text(*batch.data, path), c.held);
  }
}

// Pending values are keyed by field, so a later one replaces an earlier one, while the data log
// keeps each step in order.
TEST(ScriptApply, KeepsTheLastPendingValueOfAField) {
  engine::test::ScriptForm f = engine::test::laid_out_script_form();
  ScriptContext context;
  ScriptBatch batch = open_batch(f.document, f.form, context, 3000);
  apply_values(batch, engine::test::kNamePath, "Bob");
  apply_values(batch, engine::test::kNamePath, "Cy");
  // Back to the value the document holds: still a change against "Cy".
  apply_values(batch, engine::test::kNamePath, "Ann");
  EXPECT_EQ(batch.pending_fields, (Pending{{"name", {"Ann"}}}));
  // Each of the three texts differs from the one held just before it, so each adds an entry: Ann
  // to Bob, Bob to Cy, Cy to Ann.
  EXPECT_EQ(batch.data_changes.size(), 3u);
  EXPECT_EQ(xfa::value_text(*batch.data, data_path(f, engine::test::kNamePath)), "Ann");
}

// One data node shown by two fields must give two pending values but a single data change. Logging
// once per field would write the same text twice.
TEST(ScriptApply, SetsEveryFieldOfANodeAndTheDataOnce) {
  engine::test::ScriptForm f = engine::test::laid_out_script_form("<form1><dup>old</dup></form1>", kSharedNode);
  ScriptContext context;
  ScriptBatch batch = open_batch(f.document, f.form, context, 3000);
  apply_values(batch, "form1[0].dup[0]", "new");
  const Values names = batch.node_fields->at(data_path(f, "form1[0].dup[0]"));
  // The names are indexed below, so the test has to stop here if the node does not list two
  // fields.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(batch.pending_fields, (Pending{{names[0], {"new"}}, {names[1], {"new"}}}));
  EXPECT_EQ(batch.data_changes,
            (std::vector<DataChange>{xfa::data::SetValue{data_path(f, "form1[0].dup[0]"), "new"}}));
}

// A value change of a field patches the built model in place, which spares a rebuild for the next
// script. When the model has no field for the node, it is dropped and built again from the batch's
// data on demand.
TEST(ScriptApply, RefreshesABuiltModelOrDropsIt) {
  engine::test::ScriptForm f = engine::test::laid_out_script_form();
  ScriptContext context;
  ScriptBatch batch = open_batch(f.document, f.form, context, 3000);
  // The model is built on demand, so without this call there would be nothing for apply_values to
  // refresh.
  ensure_script_state(batch);
  apply_values(batch, engine::test::kNamePath, "Bob");
  ASSERT_TRUE(batch.model);
  EXPECT_EQ(model_node(batch.model->root, engine::test::kNamePath)->value, "Bob");
  // A subform's node is no field of the model: the model goes.
  apply_values(batch, "form1[0].details[0]", "text");
  EXPECT_FALSE(batch.model);
  // The rebuilt model shows "Bob" although nothing was committed, because it is built from the
  // batch's data and not from the stored packet.
  EXPECT_EQ(model_node(ensure_script_state(batch).root, engine::test::kNamePath)->value, "Bob");
}

// Reading through a batch must leave no trace in the document: building the model and the field
// list is not a change, and a commit after it writes nothing.
TEST(ScriptApply, CommitWithNothingPendingChangesNothing) {
  engine::test::ScriptForm f = engine::test::laid_out_script_form();
  ScriptContext context;
  ScriptBatch batch = open_batch(f.document, f.form, context, 3000);
  // The snapshot comes before the two lazy builds, so a write made by either of them would be
  // noticed too.
  const cos::Snapshot before = batch.document.snapshot();
  ensure_script_state(batch);
  field_list(batch);
  ASSERT_TRUE(commit_changes(batch));
  EXPECT_TRUE(batch.document.matches_snapshot(before));
  EXPECT_FALSE(context.writer_state);
  EXPECT_TRUE(context.change.console.empty());
  // With nothing to write, the commit keeps both caches; a commit that writes drops them.
  EXPECT_TRUE(batch.model && batch.field_list);
}

// Gives the total field a native product calculation of qty and price.
void calculate_total(cos::Document& document) {
  for (const vexa::forms::Field& field : vexa::forms::read_form(document).fields) {
    if (field.name != "total") continue;
    // The dictionary is copied, extended and stored under the same object number and generation,
    // so references to the field stay valid.
    cos::Dictionary dict = *document.get_object(field.object.num, field.object.generation)->as_dictionary();
    cos::Dictionary action;
    action.set("S", cos::Object::name("JavaScript"));
    action.set("JS", cos::Object::string("AFSimple_Calculate(\"PRD\", new Array(\"qty\", \"price\"));"));
    cos::Dictionary triggers;
    triggers.set("C", cos::Object::dictionary(std::move(action)));
    dict.set("AA", cos::Object::dictionary(std::move(triggers)));
    document.set_object(field.object.num, field.object.generation, cos::Object::dictionary(std::move(dict)));
  }
}

// Follows one batch with all kinds of change through a commit, then a second commit on the same
// batch. Results are read back from the document, not from the batch's own state, to show what was
// really stored.
TEST(ScriptApply, CommitsDataFieldValuesAndOverrides) {
  engine::test::ScriptForm f = engine::test::laid_out_script_form();
  // This has to happen before the batch opens, as the batch works on its own copy of the document.
  calculate_total(f.document);
  ScriptContext context;
  ScriptBatch batch = open_batch(f.document, f.form, context, 3000);
  apply_values(batch, engine::test::kNamePath, "Bob");
  apply_values(batch, engine::test::kAgreePath, "1");
  apply_values(batch, engine::test::kQtyPath, "3");
  apply_values(batch, engine::test::kColorsPath, "green\nblue");
  // The number is the row count to reach, not the number of rows to add: the form starts with two
  // rows and ends with three.
  record_data_change(batch, xfa::data::AddInstances{data_path(f, "form1[0]"), "row", 3});
  batch.overrides.presence["form1[0].details[0]"] = "hidden";
  // The override is put straight into the map, so the flag has to be set by hand to tell the
  // commit that there is something to write.
  batch.overrides_changed = true;
  // Builds the model so that the check further down can see the commit drop it.
  ensure_script_state(batch);

  ASSERT_TRUE(commit_changes(batch));
  const cos::Document& document = batch.document;
  EXPECT_EQ(field_values(document, "name"), Values{"Bob"});
  EXPECT_EQ(field_values(document, "agree"), Values{"1"});
  EXPECT_EQ(field_values(document, "colors"), (Values{"green", "blue"}));
  // The native calculation followed the new quantity.
  EXPECT_EQ(field_values(document, "total"), Values{"15"});

  const std::optional<xfa::DataTree> data = xfa::read_data(document);
  ASSERT_TRUE(data);
  EXPECT_EQ(xfa::value_text(*data, data_path(f, engine::test::kNamePath)), "Bob");
  EXPECT_EQ(xfa::value_text(*data, data_path(f, engine::test::kAgreePath)), "1");
  EXPECT_EQ(xfa::value_text(*data, data_path(f, engine::test::kQtyPath)), "3");
  EXPECT_EQ(xfa::data::count_instances(*data, data_path(f, "form1[0]"), "row"), 3u);
  // The batch goes on after the commit, so its data must match what a fresh read of the document
  // gives.
  EXPECT_EQ(batch.data, data);
  EXPECT_EQ(xfa::read_overrides(document), batch.overrides);

  ASSERT_TRUE(context.writer_state);
  // The context remembers which datasets stream was written, and the next commit uses it to write
  // into the same one.
  EXPECT_EQ(context.writer_state, xfa::data::datasets_stream_id(document));
  EXPECT_TRUE(batch.data_changes.empty() && batch.pending_fields.empty());
  // Values may have changed during the commit, as total did through its own calculation (3 * 5 =
  // 15), so the model and the facts must be built again.
  EXPECT_FALSE(batch.model || batch.field_list || batch.overrides_changed);
  EXPECT_TRUE(batch.som_index && batch.node_fields);

  // A second commit writes the data into the packet the first one stored.
  apply_values(batch, engine::test::kNamePath, "Cy");
  const std::optional<cos::ObjectId> stored = context.writer_state;
  ASSERT_TRUE(commit_changes(batch));
  EXPECT_EQ(context.writer_state, stored);
  EXPECT_EQ(field_values(batch.document, "name"), Values{"Cy"});
  EXPECT_EQ(xfa::value_text(*xfa::read_data(batch.document), data_path(f, engine::test::kNamePath)), "Cy");
}

// Notices of the data writer share the console and its limit with script output. One that finds no
// room is counted in dropped, not stored.
TEST(ScriptApply, CommitsWriterNoticesToTheConsoleWithinItsLimit) {
  struct Case {
    std::size_t lines_before;
    std::size_t lines_after;
    std::uint64_t dropped;
  };
  // The multi-select list's data node holds value children: the writer
  // leaves such a node alone and says so.
  for (const Case& c : {Case{0, 1, 0}, Case{kMaxConsoleLines, kMaxConsoleLines, 1}}) {
    SCOPED_TRACE(c.lines_before);
    engine::test::ScriptForm f = engine::test::laid_out_script_form();
    ScriptContext context;
    context.change.console.assign(c.lines_before, "earlier");
    ScriptBatch batch = open_batch(f.document, f.form, context, 3000);
    apply_values(batch, engine::test::kColorsPath, "green\nblue");
    ASSERT_TRUE(commit_changes(batch));
    EXPECT_EQ(context.change.console.size(), c.lines_after);
    // With a full console the first line is an "earlier" one, so the text can be checked only when
    // the notice was stored.
    if (c.lines_before == 0) {
      EXPECT_NE(context.change.console[0].find("colors"), std::string::npos);
    }
    EXPECT_EQ(batch.dropped, c.dropped);
  }
}

}  // namespace
}  // namespace vexa::engine::scripts
