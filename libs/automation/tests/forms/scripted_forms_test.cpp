// Forms with scripts driven end to end through the tools: a dynamic XFA
// form laid out when it opens, filled, grown by its buttons' click scripts
// and put back by undo; and an AcroForm whose custom calculation runs only
// while JavaScript is on.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "edit_test_support.hpp"
#include "engine/xfa/xfa_forms.hpp"
#include "order_form_fixture.hpp"
#include "xfa/model/data_path.hpp"
#include "xfa/layout_form.hpp"
#include "xfa/model/packets.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;
using test_support::order_som;
using test_support::row_som;

class ScriptedFormsTest : public test_support::ToolSessionTest {
 protected:
  // A clock that stands still, so that two saves of the same state write
  // the same modification date.
  void SetUp() override {
    ToolSessionTest::SetUp();
    session.clock = [] { return std::int64_t{1'780'000'000}; };
  }

  // Opens the bytes with JavaScript on (set before the open, so that the
  // form's opening scripts run) or off.
  std::uint64_t open_with_scripts(const std::string& name, const std::string& bytes, bool scripts) {
    EXPECT_EQ(call_json(session, "js_enabled", {{"enabled", scripts}}), json({{"enabled", scripts}}));
    return open(name, bytes);
  }

  // The AcroForm field that shows each XFA node, by the node's SOM path.
  std::map<std::string, std::string> fields_by_som(std::uint64_t id) {
    std::map<std::string, std::string> out;
    const engine::OpenDocument* document = session.find(id);
    for (const vexa::forms::Field& field : document->form()->fields) {
      if (auto som = engine::forms::field_som(*document->object_model, field.object.id()))
        out.emplace(*som, field.name);
    }
    return out;
  }

  // The value form_fields shows for the field of the node at `som`; null
  // when no field shows the node.
  json value_at(std::uint64_t id, const std::string& som) {
    const auto fields = fields_by_som(id);
    const auto name = fields.find(som);
    if (name == fields.end()) return nullptr;
    const json listed = call_json(session, "form_fields", {{"doc", id}});
    for (const json& field : listed.at("fields")) {
      if (field.at("name") == name->second) return field.value("value", json(nullptr));
    }
    return nullptr;
  }

  // The text the form's XFA data holds for the node at `som`.
  std::optional<std::string> data_at(std::uint64_t id, const std::string& som) {
    const cos::Document& model = *session.find(id)->object_model;
    auto form = xfa::read_template(model);
    const std::optional<xfa::DataTree> data = xfa::read_data(model);
    if (!form || !data) return std::nullopt;
    return xfa::data::node_text(*data, xfa::som::data_path(form->root, som));
  }

  std::string fill(std::uint64_t id, std::string_view som, std::string_view value) {
    const auto fields = fields_by_som(id);
    const auto name = fields.find(std::string(som));
    if (name == fields.end()) return "no field shows " + std::string(som);
    return call_error(session, "form_fill", {{"doc", id}, {"values", {{name->second, value}}}});
  }

  std::string saved(std::uint64_t id, const std::string& name) {
    EXPECT_EQ(call_error(session, "doc_save", {{"doc", id}, {"path", name}, {"overwrite", true}}), "ok");
    std::ifstream in(folder.path() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The name of the field that shows the node at `som` (empty when none).
  std::string field_name(std::uint64_t id, const std::string& som) {
    const auto fields = fields_by_som(id);
    const auto found = fields.find(som);
    return found == fields.end() ? std::string() : found->second;
  }
};

TEST_F(ScriptedFormsTest, ADynamicFormOpensLaidOutWithItsOpeningScriptsRun) {
  const std::uint64_t id = open_with_scripts("order.pdf", test_support::order_form_pdf(), true);
  const engine::OpenDocument& document = *session.find(id);
  ASSERT_TRUE(document.object_model);
  EXPECT_TRUE(xfa::layout_record(*document.object_model).has_value()) << "the form was not laid out";
  const auto fields = fields_by_som(id);
  for (const std::string& som : {order_som("status[0]"), order_som("customer[0]"), row_som(0, "qty"),
                                 row_som(1, "amount"), order_som("total[0]"), order_som("addRow[0]")}) {
    EXPECT_TRUE(fields.contains(som)) << som;
  }
  EXPECT_FALSE(fields.contains(row_som(2, "qty")));
  // docReady wrote the status; the calculations ran over the data's rows.
  EXPECT_EQ(value_at(id, order_som("status[0]")), "ready");
  EXPECT_EQ(value_at(id, row_som(0, "amount")), "10");
  EXPECT_EQ(value_at(id, order_som("total[0]")), "13");
}

TEST_F(ScriptedFormsTest, FillingRunsTheFieldsEventsAndTheCalculations) {
  const std::uint64_t id = open_with_scripts("order.pdf", test_support::order_form_pdf(), true);
  ASSERT_EQ(fill(id, row_som(0, "qty"), "4"), "ok");
  EXPECT_EQ(value_at(id, row_som(0, "amount")), "20");
  EXPECT_EQ(value_at(id, order_som("total[0]")), "23");
  EXPECT_EQ(data_at(id, row_som(0, "qty")), "4");
  EXPECT_EQ(data_at(id, order_som("total[0]")), "23");

  // The exit script rewrites the value the fill gave, in the field and in
  // the data.
  ASSERT_EQ(fill(id, order_som("customer[0]"), "acme"), "ok");
  EXPECT_EQ(value_at(id, order_som("customer[0]")), "ACME");
  EXPECT_EQ(data_at(id, order_som("customer[0]")), "ACME");

  // A value the validate script refuses fails the fill and changes nothing.
  const std::string refused = fill(id, order_som("customer[0]"), "nobody");
  EXPECT_NE(refused.find("Name a customer"), std::string::npos) << refused;
  EXPECT_EQ(value_at(id, order_som("customer[0]")), "ACME");
  EXPECT_EQ(data_at(id, order_som("customer[0]")), "ACME");

  // Undo takes the fill back with what its scripts did.
  ASSERT_EQ(call_error(session, "edit_undo", {{"doc", id}}), "ok");
  EXPECT_EQ(value_at(id, order_som("customer[0]")), "Ann");
  EXPECT_EQ(value_at(id, order_som("total[0]")), "23");
}

TEST_F(ScriptedFormsTest, AFillTellsEachNoticeOnce) {
  // The data is written before the fill's scripts run and again after
  // them; a character XML cannot hold is left out both times, and the fill
  // says so once.
  const std::uint64_t id = open_with_scripts("order.pdf", test_support::order_form_pdf(), true);
  const std::string name = field_name(id, order_som("status[0]"));
  ASSERT_FALSE(name.empty());
  const json answer = call_json(session, "form_fill", {{"doc", id}, {"values", {{name, "a\fb"}}}});
  ASSERT_TRUE(answer.contains("warnings")) << answer.dump();
  std::map<std::string, int> told;
  for (const json& warning : answer.at("warnings")) ++told[warning.get<std::string>()];
  bool left_out = false;
  for (const auto& [text, times] : told) {
    EXPECT_EQ(times, 1) << text;
    left_out = left_out || text.starts_with("Characters XML can't hold were left out of the XFA data of");
  }
  EXPECT_TRUE(left_out) << answer.dump();
  EXPECT_EQ(data_at(id, order_som("status[0]")), "ab");
}

TEST_F(ScriptedFormsTest, AClickScriptAddsARowLaysTheFormOutAgainAndUndoGivesTheFileBack) {
  const std::uint64_t id = open_with_scripts("order.pdf", test_support::order_form_pdf(), true);
  struct Case {
    std::string button;
    std::string language;
  };
  const Case cases[] = {{order_som("addRow[0]"), "JavaScript"}, {order_som("addRowFc[0]"), "FormCalc"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const std::string before = saved(id, "before.pdf");
    const std::size_t fields_before = fields_by_som(id).size();
    const std::string name = field_name(id, c.button);
    ASSERT_FALSE(name.empty());

    const json answer = call_json(session, "js_run", {{"doc", id}, {"field", name}, {"script", "1;"}});
    EXPECT_EQ(answer["error"], nullptr) << answer.dump();
    EXPECT_EQ(answer["document_errors"], json::array());
    EXPECT_EQ(answer["result"], nullptr);
    EXPECT_EQ(undo_label(id), "Run form script");
    // One more row, laid out: its three fields are there, computed.
    const auto fields = fields_by_som(id);
    EXPECT_EQ(fields.size(), fields_before + 3);
    EXPECT_TRUE(fields.contains(row_som(2, "qty")));
    EXPECT_TRUE(fields.contains(row_som(2, "amount")));
    EXPECT_EQ(value_at(id, order_som("total[0]")), "13");

    ASSERT_EQ(call_error(session, "edit_undo", {{"doc", id}}), "ok");
    EXPECT_FALSE(fields_by_som(id).contains(row_som(2, "qty")));
    EXPECT_TRUE(saved(id, "after.pdf") == before) << "undo did not give the saved file back";
  }
}

// A field without a click script runs the given JavaScript only when it is
// a push button: a text field has no Mouse Up script to stand for.
TEST_F(ScriptedFormsTest, AFieldWithoutAClickScriptMustBeAPushButton) {
  const std::uint64_t id = open_with_scripts("order.pdf", test_support::order_form_pdf(), true);
  const std::string status = field_name(id, order_som("status[0]"));
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(call_error(session, "js_run",
                       {{"doc", id}, {"field", status}, {"script", "event.name + ' ' + event.targetName"}}),
            fmt::format("\"{}\" is not a push button: only a button's Mouse Up script can be run on a field",
                        status));
  EXPECT_TRUE(undo_label(id).is_null());
}

TEST_F(ScriptedFormsTest, AnAcroFormRecalculatesThroughItsScriptOnlyWhileJavaScriptIsOn) {
  struct Case {
    bool scripts;
    json sum;
  };
  const Case cases[] = {{true, "sum 7"}, {false, "3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scripts ? "JavaScript on" : "JavaScript off");
    const std::uint64_t id =
        open_with_scripts(c.scripts ? "on.pdf" : "off.pdf", test_support::scripted_acroform_pdf(), c.scripts);
    const json answer = call_json(session, "form_fill", {{"doc", id}, {"values", {{"a", "5"}}}});
    EXPECT_EQ(answer["filled"], 1) << answer.dump();
    json values = json::object();
    const json listed = call_json(session, "form_fields", {{"doc", id}});
    for (const json& field : listed.at("fields"))
      values[field.at("name").get<std::string>()] = field.value("value", json(nullptr));
    EXPECT_EQ(values["a"], "5");
    EXPECT_EQ(values["sum"], c.sum);
  }
}

TEST_F(ScriptedFormsTest, ACustomCalculationCallsTheAfFunctionsAndAFailedOneIsReported) {
  const std::uint64_t id = open_with_scripts("af.pdf", test_support::scripted_acroform_pdf(), true);
  const auto sum_after_filling = [&](const std::string& script, const std::string& a) {
    call_json(session, "form_set_script",
              {{"doc", id}, {"field", "sum"}, {"event", "calculate"}, {"script", script}});
    const json answer = call_json(session, "form_fill", {{"doc", id}, {"values", {{"a", a}}}});
    json sum;
    const json listed = call_json(session, "form_fields", {{"doc", id}});
    for (const json& field : listed.at("fields"))
      if (field.at("name") == "sum") sum = field.value("value", json(nullptr));
    return std::pair{sum, answer.value("warnings", json::array())};
  };
  const auto [sum, warnings] = sum_after_filling(
      "event.value = AFMakeNumber(this.getField('a').value) * 2 + AFMakeNumber('1,5');", "5");
  EXPECT_EQ(sum, "11.5");
  EXPECT_EQ(warnings, json::array());
  // A calculation that fails keeps its old value, and the fill says so.
  const auto [kept, failed] = sum_after_filling("event.value = nosuch();", "6");
  EXPECT_EQ(kept, "11.5");
  ASSERT_EQ(failed.size(), 1u) << failed.dump();
  EXPECT_TRUE(failed[0].get<std::string>().starts_with("sum (Calculate): ReferenceError")) << failed.dump();
}

}  // namespace
}  // namespace vexa::automation
