// Laying a form out again after its scripts and closing a batch: the limit
// on layouts, the closing layout and commit, the counts, and the notices of
// the limits a batch reached.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scripts/script_batch.hpp"
#include "engine/xfa/xfa_forms.hpp"
#include "xfa/data/tree.hpp"
#include "xfa/model/packets.hpp"
#include "xfa/parse/template_parser.hpp"
#include "xfa_events_fixture.hpp"

namespace vexa::engine::scripts {
namespace {

using test::BatchFixture;
using test::script;
using Texts = std::vector<std::string>;

TEST(XfaBatchEnd, LaysOutAtMostFiftyTimesThenOnceMoreAtTheEnd) {
  BatchFixture f;
  // The layout limit, not the batch's time, is what this counts: a slow
  // build must not run out of time first.
  f.batch.limit_ms = 3'600'000;
  const xfa::ScriptEntry relayout = script("form1[0].name[0]", "change", "xfa.layout.relayout()");
  for (int i = 0; i < 60; ++i) run_field_event(f.batch, relayout, "");
  EXPECT_EQ(f.batch.relayouts, kMaxBatchLayouts);
  EXPECT_TRUE(f.batch.relayout_pending);
  EXPECT_EQ(
      f.change().notices,
      Texts{"The form's scripts asked to lay it out again more than 50 times; the form is laid out once "
            "more when they finish"});

  // A value set after the last allowed layout reaches the fields through
  // the closing one.
  run_field_event(f.batch,
                  script("form1[0].name[0]", "change", "name.rawValue = 'late'; xfa.layout.relayout()"), "");
  ASSERT_TRUE(finish_scripts(std::move(f.batch)));
  EXPECT_EQ(f.batch.relayouts, 1u);
  EXPECT_FALSE(f.batch.relayout_pending);
  EXPECT_EQ(f.change().notices.size(), 1u);
  EXPECT_EQ(test::field_values(f.batch, engine::test::kNamePath), Texts{"late"});
}

TEST(XfaBatchEnd, ClosingCommitsEndsTheSessionAndCountsTheChanges) {
  BatchFixture f;
  run_field_event(
      f.batch,
      script("form1[0].addRow[0]", "click",
             "form1._row.addInstance(); form1.details.presence = 'hidden'; name.access = 'readOnly';"
             "xfa.host.resetData('form1.name')"),
      "");
  // Pending at the end: a value no commit wrote yet.
  run_field_event(f.batch, script("form1[0].name[0]", "exit", "total.rawValue = 40"), "");
  ASSERT_FALSE(f.batch.pending_fields.empty());
  ASSERT_TRUE(f.batch.session);

  const auto counts = finish_scripts(std::move(f.batch));
  ASSERT_TRUE(counts) << counts.error();
  EXPECT_EQ(counts->values, 1u);
  EXPECT_EQ(counts->rows, 1u);
  EXPECT_EQ(counts->objects, 2u);
  // The batch let go of its session and pending changes; the caller takes
  // the document it changed.
  EXPECT_FALSE(f.batch.session);
  EXPECT_TRUE(f.batch.pending_fields.empty());
  EXPECT_EQ(f.change().notices, Texts{});
  EXPECT_EQ(xfa::read_overrides(f.batch.document).presence.at("form1[0].details[0]"), "hidden");
  EXPECT_EQ(test::field_values(f.batch, engine::test::kTotalPath), Texts{"40"});
  const std::optional<xfa::DataTree> data = xfa::read_data(f.batch.document);
  ASSERT_TRUE(data);
  EXPECT_EQ(xfa::data::node_text(*data, xfa::som::Path{{"form1", 0}, {"name", 0}}), "");
  EXPECT_EQ(xfa::data::count_instances(*data, xfa::som::Path{{"form1", 0}}, "row"), 3u);
}

TEST(XfaBatchEnd, TellsWhyScriptsStoppedAndWhatOutputWasLeftOut) {
  struct Case {
    std::string_view name;
    bool ran_too_long;
    std::uint64_t run;
    std::uint64_t skipped;
    std::uint64_t limit_ms;
    std::uint64_t dropped;
    Texts notices;
  };
  const std::vector<Case> cases = {
      {"nothing to tell", false, 12, 0, 3000, 0, {}},
      {"too many",
       false,
       2000,
       5,
       3000,
       0,
       {"The form's scripts were stopped: more than 2000 scripts ran; 5 more were skipped"}},
      {"out of time",
       false,
       10,
       1,
       3000,
       0,
       {"The form's scripts were stopped: the scripts took more than 3 seconds; 1 more were skipped"}},
      {"seconds round down",
       false,
       10,
       1,
       2500,
       0,
       {"The form's scripts were stopped: the scripts took more than 2 seconds; 1 more were skipped"}},
      {"ran too long wins",
       true,
       2000,
       3,
       3000,
       0,
       {"The form's scripts were stopped: one ran too long; 3 more were skipped"}},
      {"too much output",
       false,
       1,
       0,
       3000,
       50,
       {"The form's scripts produced too much output; 50 more messages were left out"}},
      {"both",
       true,
       1,
       2,
       3000,
       7,
       {"The form's scripts were stopped: one ran too long; 2 more were skipped",
        "The form's scripts produced too much output; 7 more messages were left out"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BatchFixture f;
    // The closing notices are added even to a full list of notices.
    const Texts earlier(c.notices.empty() ? 0 : kMaxNotices, "earlier");
    f.change().notices = earlier;
    f.context().ran_too_long = c.ran_too_long;
    f.batch.scripts_run = c.run;
    f.batch.scripts_skipped = c.skipped;
    f.batch.limit_ms = c.limit_ms;
    f.batch.dropped = c.dropped;
    ASSERT_TRUE(finish_scripts(std::move(f.batch)));
    Texts added(f.change().notices.begin() + std::ptrdiff_t(earlier.size()), f.change().notices.end());
    EXPECT_EQ(added, c.notices);
  }
}

TEST(XfaBatchEnd, ManyScriptMessagesEndWithTheCountOfThoseLeftOut) {
  BatchFixture f;
  // Only the messages count here: a loaded machine must not reach the
  // batch's time limit (with a notice of its own) on the way.
  f.batch.limit_ms = 600'000;
  for (int i = 0; i < 150; ++i) {
    run_field_event(f.batch, script("form1[0].name[0]", "exit", fmt::format("throw new Error('e{}')", i)),
                    "");
  }
  ASSERT_TRUE(finish_scripts(std::move(f.batch)));
  ASSERT_EQ(f.change().notices.size(), kMaxNotices + 1);
  EXPECT_EQ(f.change().notices.front(), "form1[0].name[0] (exit): Error: e0");
  EXPECT_EQ(f.change().notices[kMaxNotices - 1], "form1[0].name[0] (exit): Error: e99");
  EXPECT_EQ(f.change().notices.back(),
            "The form's scripts produced too much output; 50 more messages were left out");
}

TEST(XfaBatchEnd, ALayoutDrawsTheFieldsAndNamesCharactersTheirFontLacks) {
  BatchFixture f;
  const xfa::FieldSomMap before = som_field_index(f.batch);
  run_field_event(
      f.batch, script("form1[0].name[0]", "change", "name.rawValue = 'Жук'; form1._row.addInstance()"), "");
  EXPECT_EQ(f.batch.relayouts, 1u);
  EXPECT_FALSE(f.batch.model);
  EXPECT_FALSE(f.batch.field_list);
  EXPECT_NE(som_field_index(f.batch), before);
  EXPECT_EQ(
      f.change().console,
      Texts{"form field name holds \"Ж\" (U+0416), which its font can't draw: it shows ? in its place"});
}

TEST(XfaBatchEnd, AFailedLayoutIsTheEventsError) {
  BatchFixture f;
  // The form the scripts run against has grown to 556 pages of content
  // that no instance repeats, more than a layout makes.
  std::string body;
  for (int i = 0; i < 4; ++i)
    body += "<draw w='100pt' h='100000pt'><value><rectangle><edge/></rectangle></value></draw>";
  const std::string text = engine::test::script_form_template(body);
  auto parsed = xfa::parse::parse_template(text);
  ASSERT_TRUE(parsed);
  f.batch.form = std::make_shared<const xfa::Template>(std::move(*parsed));

  const EventResult result = run_field_event(
      f.batch, script("form1[0].name[0]", "change", "name.rawValue = 'x'; xfa.layout.relayout()"), "");
  ASSERT_TRUE(std::holds_alternative<std::string>(result));
  EXPECT_EQ(std::get<std::string>(result), "the form lays out to more than 500 pages");
  EXPECT_EQ(f.batch.relayouts, 1u);
  // The commit before the layout stays done.
  EXPECT_EQ(test::field_values(f.batch, engine::test::kNamePath), Texts{"x"});
}

TEST(XfaStepFailures, CarryTheFailuresMessage) {
  EXPECT_EQ(forms::xfa_write_failed("boom").fmt(),
            "the edited document could not be written: writing the XFA data failed unexpectedly (boom)");
  EXPECT_EQ(forms::scripts_failed("unknown error").fmt(),
            "the form's scripts failed unexpectedly (unknown error)");
  EXPECT_EQ(forms::xfa_text_layout_failed("bad").fmt(),
            "the edited document could not be written: laying out the XFA text failed unexpectedly (bad)");
}

}  // namespace
}  // namespace vexa::engine::scripts
