// XFA event scripts run through a batch over a laid-out form: what reaches
// the fields, the data, the overrides and the form change, the click-only
// host actions, the form's calculations, the batch's gate and a script that
// never ends.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/forms/form_script_host.hpp"
#include "engine/scripts/script_batch.hpp"
#include "xfa_events_fixture.hpp"

namespace vexa::engine::scripts {
namespace {

using test::BatchFixture;
using test::field_values;
using test::script;
using Texts = std::vector<std::string>;
constexpr auto kFormCalc = xfa::ScriptLanguage::FormCalc;
constexpr auto kJavaScript = xfa::ScriptLanguage::JavaScript;

// Returns a reference into the result, so a caller that keeps it must keep the result alive as
// well. Calls that ignore the returned answer still check that the event ran and gave one.
const js::xfa::SessionAnswer& answer_of(const EventResult& result) {
  // Gives the failing path something to refer to, so the test reports the failure and goes on
  // instead of reading through a null pointer.
  static const js::xfa::SessionAnswer none;
  const auto* answer = std::get_if<js::xfa::SessionAnswer>(&result);
  EXPECT_NE(answer, nullptr) << "the event gave no answer";
  return answer ? *answer : none;
}

// Commits before reading, since script values are pending until then. This also changes the batch:
// the pending values are cleared and caches may be dropped.
Texts values_at(ScriptBatch& batch, std::string_view som) {
  EXPECT_TRUE(commit_changes(batch));
  return field_values(batch, som).value_or(Texts{"<no field>"});
}

// Counts rows in the batch's data, committed or not; a batch without data counts as having none.
std::uint64_t data_rows(const ScriptBatch& batch) {
  if (!batch.data) return 0;
  return xfa::data::count_instances(*batch.data, xfa::som::Path{{"form1", 0}}, "row");
}

// A numeric field sum after the form's others, calculated by the script
// (none when empty).
std::string sum_field(std::string_view source, std::string_view type) {
  // An empty source leaves the calculate element out altogether, which gives a field with no
  // calculation and not one with an empty script. Other sources are escaped, as characters such as
  // < would break the XML around them.
  const std::string calculate =
      source.empty() ? std::string()
                     : fmt::format("<calculate><script contentType=\"{}\">{}</script></calculate>", type,
                                   engine::test::xml_text(source));
  // The field is named sum and follows the form's other fields, so its path is form1[0].sum[0].
  return fmt::format("<field name=\"sum\" w=\"100pt\" h=\"20pt\"><ui><numericEdit/></ui>{}</field>",
                     calculate);
}

constexpr std::string_view kJavaScriptType = "application/x-javascript";
constexpr std::string_view kFormCalcType = "application/x-formcalc";

// The copy is what the script engine sees, so the test sets values that differ from the defaults
// and checks that each arrives. The tree is built by hand, with no form or batch behind it.
TEST(XfaScriptModelCopy, CopiesEachNodeWithItsClassAndFormattedValue) {
  xfa::ScriptNode when{.name = "when", .som_path = "form1[0].when[0]", .value = "2024-03-05"};
  when.kind = xfa::NodeKind::Field;
  when.picture = "date{MM/DD/YYYY}";
  when.numeric = true;
  xfa::ScriptNode plain{.name = "plain", .som_path = "form1[0].plain[0]", .value = "2024-03-05"};
  plain.kind = xfa::NodeKind::Field;
  xfa::ScriptNode group{.name = "choice", .som_path = "form1[0].choice[0]"};
  group.kind = xfa::NodeKind::ExclGroup;
  xfa::ScriptNode draw{.name = "draw", .som_path = "form1[0].draw[0]"};
  draw.kind = xfa::NodeKind::Draw;
  // The area carries the path of the form itself, since an area adds no level to SOM paths.
  xfa::ScriptNode area{.name = "#area", .som_path = "form1[0]"};
  area.kind = xfa::NodeKind::Area;
  // Designated initializers have to follow the order in which the members are declared, which is
  // why max_occur comes before name.
  xfa::ScriptNode row{.max_occur = std::nullopt, .name = "row", .som_path = "form1[0].row[2]"};
  row.index = 2;
  row.min_occur = 0;
  row.repeatable = true;
  row.presence = "hidden";
  row.access = "readOnly";
  xfa::ScriptNode root{
      .name = "form1", .som_path = "form1[0]", .children = {when, plain, group, draw, area, row}};

  const js::xfa::ScriptNode copy = copy_script_model(root);
  // The kind of the root was never set, so this also shows that the default kind is copied as a
  // subform, as it is for row below.
  EXPECT_EQ(copy.node_class, js::xfa::NodeClass::Subform);
  EXPECT_EQ(copy.som, "form1[0]");
  ASSERT_EQ(copy.children.size(), 6u);
  const std::vector<js::xfa::NodeClass> classes = {
      js::xfa::NodeClass::Field, js::xfa::NodeClass::Field, js::xfa::NodeClass::ExclGroup,
      js::xfa::NodeClass::Draw,  js::xfa::NodeClass::Area,  js::xfa::NodeClass::Subform};
  for (std::size_t i = 0; i < classes.size(); ++i) EXPECT_EQ(copy.children[i].node_class, classes[i]) << i;

  // The picture gives the formatted value; a node without one has none.
  EXPECT_EQ(copy.children[0].formatted, "03/05/2024");
  // Formatting must not replace the raw value: scripts see both "2024-03-05" and "03/05/2024".
  EXPECT_EQ(copy.children[0].value, "2024-03-05");
  EXPECT_TRUE(copy.children[0].numeric);
  EXPECT_EQ(copy.children[1].formatted, std::nullopt);

  const js::xfa::ScriptNode& rows = copy.children[5];
  // An unset maximum must stay unset; a number put in its place would limit how many rows a script
  // may add.
  EXPECT_EQ(rows.max_occur, std::nullopt);
  EXPECT_EQ(rows.min_occur, 0u);
  EXPECT_EQ(rows.instance_index, 2u);
  EXPECT_TRUE(rows.repeatable);
  EXPECT_EQ(rows.presence, "hidden");
  EXPECT_EQ(rows.access, "readOnly");
  EXPECT_EQ(rows.name, "row");
  EXPECT_EQ(rows.som, "form1[0].row[2]");
}

// Each case adds a sum field to the form and runs the calculations once. The form's own total
// calculation runs beside it and must give its value whatever happens to sum.
TEST(XfaCalculations, GiveTheCalculatedNodeItsValue) {
  struct Case {
    std::string_view name;
    std::string_view source;
    std::string_view type;
    Texts sum;
    std::optional<std::string_view> notice_start;
  };
  // With qty 2 and price 5 the FormCalc sum is 7 and the form's total is 10. The data has two
  // rows, so the JavaScript case gives 2 * 10 = 20. Both own value cases end in the result 5 but
  // assign 6, and the 6 stays.
  const std::vector<Case> cases = {
      {"FormCalc", "qty + price", kFormCalcType, {"7"}, std::nullopt},
      {"JavaScript",
       "xfa.resolveNodes('form1.row[*].item').length * 10",
       kJavaScriptType,
       {"20"},
       std::nullopt},
      // A script that assigns its own node keeps that value over its result.
      {"JavaScript own value", "this.rawValue = 6; 5", kJavaScriptType, {"6"}, std::nullopt},
      {"FormCalc own value", "$ = 6\n5", kFormCalcType, {"6"}, std::nullopt},
      // A failed script gives a notice and no value, even with a result.
      {"failed", "NoSuchFunction()", kFormCalcType, {}, "form1[0].sum[0] (calculate): "},
      {"no script", "", kFormCalcType, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BatchFixture f(sum_field(c.source, c.type));
    ASSERT_TRUE(run_calculations(f.batch));
    EXPECT_EQ(values_at(f.batch, "form1[0].sum[0]"), c.sum);
    // The form's own calculation ran too.
    EXPECT_EQ(values_at(f.batch, engine::test::kTotalPath), Texts{"10"});
    if (c.notice_start) {
      ASSERT_EQ(f.change().notices.size(), 1u);
      // Only the start is compared: the path and the event come first, and the wording of the
      // error after them is left open.
      EXPECT_TRUE(f.change().notices[0].starts_with(*c.notice_start)) << f.change().notices[0];
    } else {
      EXPECT_EQ(f.change().notices, Texts{});
    }
    // The form's own calculation is one run and sum is the second. A script that fails counts as
    // run as well.
    EXPECT_EQ(f.batch.scripts_run, c.source.empty() ? 1u : 2u);
  }
}

// A form with JavaScript calculations, filled step by step in batches of
// their own, with or without the record of earlier answers.
class CalculationSteps {
 public:
  // The chance field is left out, since two forms compared with each other draw different random
  // numbers. Its value is returned apart from the others.
  static constexpr std::array<std::string_view, 6> kFields = {"twice", "plus", "ahead", "later", "said", "total"};

  // The context is shared by all steps of one form, so what is set here holds for each batch
  // opened later.
  explicit CalculationSteps(bool use_record) : use_record_(use_record) {
    context_.seconds = 1;
    context_.page_count = 1;
  }

  struct Outcome {
    Texts values;  // "field=values|data" for each of kFields
    std::string chance;
    Texts console;
    Texts notices;
    std::uint64_t reused = 0;
  };

  // One step is a whole batch: open, change a field, calculate, read the values, finish, and hand
  // the document on to the next step. Passing no change runs the calculations over the form as it
  // stands.
  Outcome step(std::optional<std::pair<std::string_view, std::string_view>> change) {
    ScriptBatch batch = open_batch(form_.document, form_.form, context_, 60'000);
    // Dropping the record right after opening makes this batch run each calculation in full, which
    // gives the results that the other form is compared with.
    if (!use_record_) batch.calculations.reset();
    // The change has to come before the calculations, as they are meant to see the new value.
    if (change) apply_values(batch, change->first, change->second);
    EXPECT_TRUE(run_calculations(batch));
    Outcome outcome;
    outcome.reused = batch.answers_reused;
    for (std::string_view name : kFields) {
      const std::string som = fmt::format("form1[0].{}[0]", name);
      // The field's values and the data text are joined into one string, so a difference between
      // the two forms shows up in either of them.
      outcome.values.push_back(fmt::format("{}={}|{}", name, fmt::join(values_at(batch, som), ","),
                                           test::data_value(batch, som).value_or("<none>")));
    }
    outcome.chance = fmt::format("{}", fmt::join(values_at(batch, "form1[0].chance[0]"), ","));
    EXPECT_TRUE(finish_scripts(std::move(batch)));
    // The next step opens from this document, so changes add up: the price set in the third step
    // still counts in the last one.
    form_.document = std::move(batch.document);
    // Taking the lines out leaves the context empty, so each step reports only its own output and
    // a line printed twice or not at all can be seen.
    outcome.console = std::exchange(context_.change.console, {});
    outcome.notices = std::exchange(context_.change.notices, {});
    return outcome;
  }

 private:
  static std::string body() {
    // Each calculated field is a JavaScript calculation with its name and source put in; the form
    // places them in the order in which they are joined below.
    const auto calculated = [](std::string_view name, std::string_view source) {
      return fmt::format(
          "<field name=\"{}\" w=\"100pt\" h=\"20pt\"><ui><numericEdit/></ui><calculate><script "
          "contentType=\"application/x-javascript\">{}</script></calculate></field>",
          name, engine::test::xml_text(source));
    };
    // `plus` reads a value calculated before it, `ahead` one calculated
    // after it; `chance` and `said` may never be answered from the record.
    return calculated("twice", "this.parent.qty.rawValue * 2") +
           calculated("plus", "this.parent.twice.rawValue + 1") +
           calculated("ahead", "xfa.resolveNode('form1.later').rawValue * 3") +
           calculated("later", "this.parent.price.rawValue + 1") + calculated("chance", "Math.random()") +
           calculated("said", "console.println('qty ' + this.parent.qty.rawValue); 4");
  }

  bool use_record_;
  ScriptContext context_;
  // The added calculations work on qty and price of the shared form data, and their order in the
  // form follows from body().
  engine::test::ScriptForm form_ = engine::test::laid_out_script_form(engine::test::kScriptFormData, body());
};

// Two forms take the same steps, one with the record of answers and one without. Values, console
// and notices must agree after each step, so reuse may save work but never show in the outcome.
TEST(XfaCalculations, AnswersFromTheRecordAreThoseOfAFullRun) {
  CalculationSteps recorded(true);
  CalculationSteps full(false);
  using Change = std::optional<std::pair<std::string_view, std::string_view>>;
  // The steps leave qty at 4 and price at 7, which gives the values checked at the end: twice 4 *
  // 2 = 8, plus 8 + 1 = 9, later 7 + 1 = 8, ahead 8 * 3 = 24 and total 4 * 7 = 28.
  const std::vector<std::pair<std::string_view, Change>> steps = {
      {"opening", std::nullopt},
      {"qty", std::pair{"form1[0].qty[0]", "3"}},
      {"price", std::pair{"form1[0].price[0]", "7"}},
      {"a field no calculation reads", std::pair{"form1[0].name[0]", "Bo"}},
      {"nothing", std::nullopt},
      {"qty again", std::pair{"form1[0].qty[0]", "4"}},
  };
  std::vector<std::string> chances;
  for (const auto& [name, change] : steps) {
    SCOPED_TRACE(name);
    const CalculationSteps::Outcome kept = recorded.step(change);
    const CalculationSteps::Outcome ran = full.step(change);
    EXPECT_EQ(kept.values, ran.values);
    // The said field prints a line when it runs, so answering it from the record would leave that
    // line out here.
    EXPECT_EQ(kept.console, ran.console);
    EXPECT_EQ(kept.notices, ran.notices);
    // Shows that the second form really ran everything; otherwise the comparison would prove
    // nothing.
    EXPECT_EQ(ran.reused, 0u);
    chances.push_back(kept.chance);
    // Once the record holds the first answers, a step reuses those whose
    // inputs it left alone.
    if (name != "opening") {
      EXPECT_GT(kept.reused, 0u);
    }
  }
  // The calculations' own values, as a full run gives them.
  EXPECT_EQ(full.step(std::nullopt).values,
            (Texts{"twice=8|8", "plus=9|9", "ahead=24|24", "later=8|8", "said=4|4", "total=28|28"}));
  // A calculation that draws chance runs every time.
  std::ranges::sort(chances);
  // After sorting, equal draws stand side by side, and unique returns the end only if it found
  // none. A reused random number would show as such a pair.
  EXPECT_EQ(std::ranges::unique(chances).begin(), chances.end());
}

// Row scripts are effects of the answer: they change the data first and lead to a new layout,
// whose fields then match the rows.
TEST(XfaEvents, RowEffectsChangeTheDataAndLayTheFormOutAgain) {
  struct Case {
    std::string_view name;
    std::string_view source;
    xfa::ScriptLanguage language;
    std::uint64_t rows;
    std::uint64_t changed;
  };
  // The data starts with two rows, so one add gives 3, two adds give 4 and one removal leaves 1.
  const std::vector<Case> cases = {
      {"JavaScript add", engine::test::kAddRowScript, kJavaScript, 3, 1},
      {"FormCalc add", "form1._row.addInstance(1)", kFormCalc, 3, 1},
      // The second add of one answer builds on the first.
      {"two adds", "form1._row.addInstance(); form1._row.addInstance()", kJavaScript, 4, 2},
      {"remove", "form1._row.removeInstance(0)", kJavaScript, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BatchFixture f;
    const EventResult result = run_field_event(
        f.batch, script("form1[0].addRow[0]", "click", std::string(c.source), c.language), "");
    EXPECT_EQ(answer_of(result).error, std::nullopt);
    // Rows are counted one by one, but the next check expects a single layout for the whole
    // answer, also after two adds.
    EXPECT_EQ(f.batch.rows_changed, c.changed);
    EXPECT_EQ(f.batch.relayouts, 1u);
    EXPECT_EQ(data_rows(f.batch), c.rows);
    // The layout made one item field per row.
    const xfa::FieldSomMap& index = som_field_index(f.batch);
    // The loop goes one row past the largest case, so it also finds fields left over from rows
    // that should not exist.
    for (std::uint64_t row = 0; row < 5; ++row) {
      const std::string som = fmt::format("form1[0].row[{}].item[0]", row);
      EXPECT_EQ(index.contains(som), row < c.rows) << som;
    }
  }
}

// An override that repeats the stored word must cost nothing. Each real change adds one to
// objects_changed and brings one new layout, first for presence and then for access.
TEST(XfaEvents, PresenceAndAccessChangesCountOnlyWhenTheyChangeSomething) {
  BatchFixture f;
  const xfa::ScriptEntry hide = script("form1[0].hide[0]", "click", std::string(engine::test::kHideScript));
  answer_of(run_field_event(f.batch, hide, ""));
  EXPECT_EQ(f.batch.overrides.presence,
            (std::map<std::string, std::string>{{"form1[0].details[0]", "hidden"}}));
  EXPECT_EQ(f.batch.objects_changed, 1u);
  EXPECT_EQ(f.batch.relayouts, 1u);
  // Laid out again without the hidden subform's field; the record is written.
  EXPECT_FALSE(som_field_index(f.batch).contains(std::string(engine::test::kNotePath)));
  // The overrides are read from the document with no commit call in the test, so the event itself
  // has written them.
  EXPECT_EQ(xfa::read_overrides(f.batch.document), f.batch.overrides);

  // The same word again changes nothing: no count, no layout.
  answer_of(run_field_event(f.batch, hide, ""));
  EXPECT_EQ(f.batch.objects_changed, 1u);
  EXPECT_EQ(f.batch.relayouts, 1u);

  answer_of(run_field_event(f.batch, script("form1[0].name[0]", "exit", "name.access = 'readOnly'"), "Ann"));
  EXPECT_EQ(f.batch.overrides.access, (std::map<std::string, std::string>{{"form1[0].name[0]", "readOnly"}}));
  EXPECT_EQ(f.batch.objects_changed, 2u);
  EXPECT_EQ(f.batch.relayouts, 2u);
}

// A reset must bring field and data back together. Without arguments it covers the form's fields,
// otherwise only those named, and a path that matches nothing is passed over without an error.
TEST(XfaEvents, ResetDataPutsTheDefaultsBackIntoTheFieldsAndTheData) {
  // memo and the check box sure have defaults; the data holds others.
  const std::string extra =
      "<field name=\"memo\" w=\"200pt\" h=\"20pt\"><ui><textEdit/></ui><value><text>draft</text></value>"
      "</field><field name=\"sure\" w=\"20pt\" h=\"20pt\"><ui><checkButton/></ui>"
      "<items><integer>1</integer><integer>0</integer></items><value><integer>1</integer></value></field>";
  // The shared data is a constant, so a copy gets the two extra nodes. They go in before the
  // closing form1 tag to become children of the form's own node.
  std::string data(test::kScriptFormData);
  data.insert(data.rfind("</form1>"), "<memo>hello</memo><sure>0</sure>");
  struct Case {
    std::string_view name;
    std::string_view source;
    xfa::ScriptLanguage language;
    Texts memo;
    Texts name_value;
    std::uint64_t values_changed;
  };
  // The memo goes from "hello" back to its default "draft". The name field has no default, so a
  // reset empties it. The FormCalc case names two fields in one string, split at the comma, and
  // counts 2.
  const std::vector<Case> cases = {
      // Every field but the buttons writes its value back: thirteen differ.
      {"all", engine::test::kResetScript, kJavaScript, {"draft"}, {}, 13},
      {"one path", "xfa.host.resetData('form1.memo')", kJavaScript, {"draft"}, {"Ann"}, 1},
      {"FormCalc, indexed paths",
       "xfa.host.resetData(\"form1[0].memo[0], $form.form1.name\")",
       kFormCalc,
       {"draft"},
       {},
       2},
      {"no such field", "xfa.host.resetData('form1.nothing')", kJavaScript, {"hello"}, {"Ann"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BatchFixture f(extra, data);
    answer_of(run_field_event(f.batch,
                              script("form1[0].reset[0]", "click", std::string(c.source), c.language), ""));
    // This is read before values_at commits, so it counts what the reset itself changed.
    EXPECT_EQ(f.batch.values_changed, c.values_changed);
    EXPECT_EQ(values_at(f.batch, "form1[0].memo[0]"), c.memo);
    EXPECT_EQ(values_at(f.batch, engine::test::kNamePath), c.name_value);
    EXPECT_EQ(test::data_value(f.batch, "form1[0].memo[0]"), c.memo.front());
    EXPECT_EQ(test::data_value(f.batch, engine::test::kNamePath),
              c.name_value.empty() ? "" : c.name_value.front());
    // A check box writes its on value when reset on, nothing when reset off.
    const bool all = c.values_changed > 2;
    // Only the full reset reaches the two check boxes. The box named sure defaults to on and goes
    // from "0" to "1", while the other one is off and its text goes from "0" to "".
    EXPECT_EQ(test::data_value(f.batch, "form1[0].sure[0]"), all ? "1" : "0");
    EXPECT_EQ(test::data_value(f.batch, engine::test::kAgreePath), all ? "" : "0");
  }
}

// One source runs under three event names. Beep passes each time, while the other actions become
// requests only under "click" and otherwise leave one console line per call.
TEST(XfaEvents, HostActionsAreKeptOnlyForAClick) {
  const std::string source =
      "xfa.host.print(); xfa.host.beep(); xfa.host.setFocus('form1.name');"
      "xfa.host.setFocus('form1.nothing'); xfa.host.gotoURL('https://example.com/form');"
      "app.execMenuItem('SaveAs'); app.execMenuItem('Quit')";
  struct Case {
    std::string_view event;
    Texts requests;
    Texts console;
  };
  // In a click, setFocus on the missing field gives neither a request nor a line, so seven calls
  // make six requests. In the other events the refusal comes before the field is looked up, so
  // both setFocus calls leave a line.
  const std::vector<Case> cases = {
      {"click",
       {"print", "beep", "set focus to name", "open URL https://example.com/form", "save as",
        "menu item Quit"},
       {}},
      {"change",
       {"beep"},
       {"form1[0].print[0] (change): a script may only print when a button is clicked; ignored",
        "form1[0].print[0] (change): a script may only move the focus when a button is clicked; ignored",
        "form1[0].print[0] (change): a script may only move the focus when a button is clicked; ignored",
        "form1[0].print[0] (change): a script may only open a link when a button is clicked; ignored",
        "form1[0].print[0] (change): a script may only save when a button is clicked; ignored",
        "form1[0].print[0] (change): a script may only run a menu item when a button is clicked; ignored"}},
      // The event name decides, compared whole and with its case.
      {"Click",
       {"beep"},
       {"form1[0].print[0] (Click): a script may only print when a button is clicked; ignored",
        "form1[0].print[0] (Click): a script may only move the focus when a button is clicked; ignored",
        "form1[0].print[0] (Click): a script may only move the focus when a button is clicked; ignored",
        "form1[0].print[0] (Click): a script may only open a link when a button is clicked; ignored",
        "form1[0].print[0] (Click): a script may only save when a button is clicked; ignored",
        "form1[0].print[0] (Click): a script may only run a menu item when a button is clicked; ignored"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    BatchFixture f;
    answer_of(run_field_event(f.batch, script("form1[0].print[0]", std::string(c.event), source), ""));
    Texts requests;
    // Requests are turned into text so that their order and their targets can be compared in one
    // list.
    for (const js::HostRequest& request : f.change().host_requests) requests.push_back(request_text(request));
    EXPECT_EQ(requests, c.requests);
    EXPECT_EQ(f.change().console, c.console);
  }
}

// The limits hold for the whole form change and not for one script, so the same script runs twice
// to pass them. What does not fit is left out and counted, and the script itself goes on without
// an error.
TEST(XfaEvents, OutputStopsAtItsLimitsAndIsCounted) {
  BatchFixture f;
  const xfa::ScriptEntry chatty = script("form1[0].name[0]", "change",
                                         "for (var i = 0; i < 60; i++) xfa.host.messageBox('m' + i);"
                                         "for (var i = 0; i < 600; i++) console.println('line ' + i);");
  for (int run = 0; run < 2; ++run)
    EXPECT_EQ(answer_of(run_field_event(f.batch, chatty, "")).error, std::nullopt);
  ASSERT_EQ(f.change().messages.size(), kMaxMessageBoxes);
  EXPECT_EQ(f.change().messages.front().text, "m0");
  EXPECT_EQ(f.change().messages.back().text, "m39");
  ASSERT_EQ(f.change().console.size(), kMaxConsoleLines);
  EXPECT_EQ(f.change().console.back(), "line 399");
  EXPECT_EQ(f.change().notices, Texts{});
  // The count covers both kinds together: 20 boxes and 200 lines did not fit.
  EXPECT_EQ(f.batch.dropped, 20u + 200u);

  // Notices stop at 100 as well.
  f.change().notices.assign(kMaxNotices, "earlier");
  run_field_event(f.batch, script("form1[0].name[0]", "change", "throw new Error('late')"), "");
  EXPECT_EQ(f.change().notices.size(), kMaxNotices);
  // The error of the throwing script would have been one more notice, which raises the count by
  // one.
  EXPECT_EQ(f.batch.dropped, 221u);

  // A message box pushed by the engine counts the same way.
  push_message_box(f.batch, js::Message{"one more"});
  EXPECT_EQ(f.change().messages.size(), kMaxMessageBoxes);
  EXPECT_EQ(f.batch.dropped, 222u);
}

// A script that fails by itself keeps what it did first, unlike one stopped by its limit, whose
// changes are undone. The value it was run for still counts as refused.
TEST(XfaEvents, AnErrorKeepsTheEffectsMadeBeforeIt) {
  BatchFixture f;
  const EventResult result = run_field_event(
      f.batch, script("form1[0].name[0]", "exit", "name = \"kept\"\nNoSuchFunction()", kFormCalc), "Ann");
  const js::xfa::SessionAnswer& answer = answer_of(result);
  ASSERT_TRUE(answer.error);
  // The notice is built from path, event and error, so the user can tell which script failed.
  EXPECT_EQ(f.change().notices, Texts{"form1[0].name[0] (exit): " + *answer.error});
  EXPECT_EQ(values_at(f.batch, engine::test::kNamePath), Texts{"kept"});
  EXPECT_TRUE(value_refused(result));
}

// The gate is checked before a script starts. A skipped event gives NotRun, changes no field and
// is counted in scripts_skipped, not in scripts_run.
TEST(XfaEvents, TheBatchGateSkipsEventsPastItsLimits) {
  struct Case {
    std::string_view name;
    std::uint64_t limit_ms;
    std::uint64_t scripts_run;
    bool ran_too_long;
    bool runs;
  };
  // The first case is the last script still allowed: with one fewer than the maximum already run
  // it goes through and fills the limit. A time limit of 0 lets nothing run.
  const std::vector<Case> cases = {
      {"within the limits", 3000, kMaxBatchScripts - 1, false, true},
      {"2000 scripts ran", 3000, kMaxBatchScripts, false, false},
      {"no time", 0, 0, false, false},
      {"ran too long", 3000, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BatchFixture f;
    f.batch.limit_ms = c.limit_ms;
    f.batch.scripts_run = c.scripts_run;
    // This flag belongs to the context and not to the batch, so it also holds back scripts when
    // the batch itself has time and runs left.
    f.context().ran_too_long = c.ran_too_long;
    const EventResult result =
        run_field_event(f.batch, script("form1[0].name[0]", "change", "name.rawValue = 'x'"), "");
    EXPECT_EQ(std::holds_alternative<NotRun>(result), !c.runs);
    EXPECT_EQ(f.batch.scripts_skipped, c.runs ? 0u : 1u);
    EXPECT_EQ(f.batch.scripts_run, c.scripts_run + (c.runs ? 1 : 0));
    EXPECT_EQ(f.batch.pending_fields.empty(), !c.runs);
    // The session is created by the first script that runs, so a skipped event must not have
    // started one.
    EXPECT_EQ(f.batch.session.has_value(), c.runs);
  }
}

// Covers endless loops in both languages. Being stopped by the limit is an ordinary error answer:
// the session survives, the context is not marked, and later scripts still run.
TEST(XfaEvents, AnEndlessScriptIsStoppedWithinItsBudget) {
  // The first script sets its value before it loops, so there is a change to undo; the other two
  // only loop.
  const std::vector<xfa::ScriptEntry> endless = {
      script("form1[0].total[0]", "calculate", "this.rawValue = 1; while (true) {}", kJavaScript),
      script("form1[0].total[0]", "calculate", "while (1) do endwhile", kFormCalc),
      script("form1[0].name[0]", "change", "var n = 0; for (;;) n++;", kJavaScript),
  };
  for (const xfa::ScriptEntry& entry : endless) {
    SCOPED_TRACE(entry.source);
    BatchFixture f;
    // The script's own guard is what this checks, not the batch's time: on
    // a loaded machine the batch must not run out first and skip the rest.
    f.batch.limit_ms = 3'600'000;
    // The script's guard stops it (a hang would run on for ever); how soon
    // depends on the machine's load, so only the outcome is checked.
    const EventResult result = run_field_event(f.batch, entry, "");
    const js::xfa::SessionAnswer& answer = answer_of(result);
    ASSERT_TRUE(answer.error);
    // What it did before the limit stopped it is undone, and the notice
    // says so.
    EXPECT_TRUE(answer.stopped_by_limit);
    EXPECT_TRUE(answer.effects.empty());
    // The value 1 was assigned before the loop, yet it must not be left pending for total.
    EXPECT_FALSE(f.batch.pending_fields.contains("total"));
    EXPECT_EQ(f.change().notices, Texts{fmt::format("{} ({}): {}; its changes were undone", entry.som_path,
                                                    entry.activity, *answer.error)});
    EXPECT_TRUE(value_refused(result));
    // The session stays: the next script runs.
    EXPECT_FALSE(f.context().ran_too_long);
    answer_of(run_field_event(f.batch, script("form1[0].name[0]", "change", "name.rawValue = 'next'"), ""));
    // The later script's value arrives as pending, which shows that the session still works after
    // the stop.
    EXPECT_EQ(f.batch.pending_fields.at("name"), Texts{"next"});
  }
}

// An abandoned script is worse than a stopped one: the session is given up and the context marked,
// so every later event of it is skipped. The closing notice then tells how many were.
TEST(XfaEvents, ALostSessionStopsEveryLaterScriptOfTheContext) {
  BatchFixture f;
  // A session whose earlier script passed its deadline and was abandoned.
  f.batch.session.emplace();
  // The failure is set by hand, which gives the state of a lost session without waiting for a real
  // deadline to pass.
  f.batch.session->failure = "the script ran longer than 1.0 s and was abandoned";
  const EventResult result = run_field_event(f.batch, script("form1[0].total[0]", "calculate", "1"), "");
  const js::xfa::SessionAnswer& answer = answer_of(result);
  EXPECT_TRUE(answer.abandoned);
  EXPECT_TRUE(value_refused(result));
  // The mark is set on the context, where it outlasts the lost session and closes the gate for the
  // next event.
  EXPECT_TRUE(f.context().ran_too_long);
  EXPECT_FALSE(f.batch.session);
  EXPECT_EQ(f.change().notices,
            Texts{"form1[0].total[0] (calculate): the script ran longer than 1.0 s and was abandoned"});

  EXPECT_TRUE(std::holds_alternative<NotRun>(
      run_field_event(f.batch, script("form1[0].name[0]", "change", "name.rawValue = 'x'"), "")));
  EXPECT_EQ(f.batch.scripts_skipped, 1u);
  // The abandoned script is counted as run and the one after it as skipped, so no event is counted
  // twice.
  EXPECT_EQ(f.batch.scripts_run, 1u);
  EXPECT_TRUE(f.batch.pending_fields.empty());
  // Finishing adds the closing notice; its "1 more" is the one skipped event and leaves out the
  // script that ran too long.
  ASSERT_TRUE(finish_scripts(std::move(f.batch)));
  EXPECT_EQ(f.change().notices.back(),
            "The form's scripts were stopped: one ran too long; 1 more were skipped");
}

// A value passes unless something speaks against it: a false verdict, an error, an abandoned
// script or a failed effect. No verdict and no run both let it pass, so a full batch does not
// block the user's input.
TEST(XfaEvents, AValueIsRefusedUnlessItsScriptAcceptedIt) {
  js::xfa::SessionAnswer accepted;
  js::xfa::SessionAnswer no_verdict;
  // An empty result is still no verdict, because only result_bool decides.
  no_verdict.result = "";
  js::xfa::SessionAnswer said_no;
  said_no.result_bool = false;
  js::xfa::SessionAnswer failed;
  failed.error = "TypeError: x is undefined";
  // The verdict is true on purpose, to show that the error outweighs it.
  failed.result_bool = true;
  js::xfa::SessionAnswer abandoned;
  abandoned.abandoned = true;
  accepted.result_bool = true;
  struct Case {
    std::string_view name;
    EventResult result;
    bool refused;
  };
  // An EventResult holds an answer, the text of a failed effect or NotRun; the table covers all
  // three.
  const std::vector<Case> cases = {
      {"accepted", accepted, false},
      {"no verdict", no_verdict, false},
      {"said no", said_no, true},
      {"failed", failed, true},
      {"abandoned", abandoned, true},
      {"an effect failed", std::string("no such field"), true},
      {"skipped by the batch", NotRun{}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(value_refused(c.result), c.refused) << c.name;
}

}  // namespace
}  // namespace vexa::engine::scripts
