/*
 * Tests how form scripts see a PDF and what running them leaves behind. Small PDFs are built as
 * strings, opened as a cos::Document and read into an fm::Form, while form_facts gathers the
 * document's facts into a ScriptHook. The first tests check those facts and the field snapshots
 * without running anything. The later ones run scripts through HookFixture, whose hook collects
 * alerts, console lines, host requests and errors from one run to the next. Counts checked late in
 * a test therefore include what its earlier runs left, and reordering runs changes them.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/forms/form_script_host.hpp"
#include "engine/scripts/script_fields.hpp"
#include "engine/scripts/script_messages.hpp"
#include "engine/session.hpp"
#include "forms/fields/read.hpp"
#include "pages/page_tree.hpp"
#include "script_form_fixture.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::engine {
namespace {

namespace fm = vexa::forms;
using fm::ScriptEventKind;
using test::FormObject;
using test::js_action;
using test::script_form;
using test::text_field;

// Returns a reference into the form, so the form must outlive it. The form must hold at least one
// field, because an unknown name falls back to the first.
const fm::Field& field_named(const fm::Form& form, std::string_view name) {
  for (const fm::Field& field : form.fields) {
    if (field.name == name) return field;
  }
  // ADD_FAILURE records the failure and carries on. A fatal ASSERT could not be used here, since
  // it needs a function returning void.
  ADD_FAILURE() << "no field " << name;
  return form.fields.front();
}

// ---- Document facts ----

TEST(FormFacts, DescribeTheDocumentToScripts) {
  // Two document scripts in a name tree; a hook that keeps scripts must list them in the tree's
  // order, a before b.
  const std::string names =
      "/Names << /JavaScript << /Names [(a) << /S /JavaScript /JS (var a = 1;) >> "
      "(b) << /S /JavaScript /JS (var b = 2;) >>] >> >>";
  struct Case {
    std::string label;
    std::string form_extra;
    std::string trailer_extra;
    std::vector<std::pair<std::string, std::string>> info;
    bool xfa;
    std::vector<std::string> scripts;
  };
  // Only string entries of /Info are kept: /Pages 3 is a number and /Trapped /False a name, so
  // both drop out. The hex string of /Author starts with FEFF, which marks UTF-16BE, and 00C9
  // becomes the accented capital in UTF-8. In the last two rows /XFA alone sets is_xfa, and it is
  // the added layout entry that empties the script list.
  const std::vector<Case> cases = {
      {"no Info", "", "", {}, false, {"var a = 1;", "var b = 2;"}},
      {"string entries only",
       "",
       "/Info << /Title (Tax return) /Pages 3 /Trapped /False /Author <FEFF00C9006D0069006C0065> >> ",
       {{"Title", "Tax return"}, {"Author", "\u00c9mile"}},
       false,
       {"var a = 1;", "var b = 2;"}},
      {"a static XFA form keeps its scripts", "/XFA (x)", "", {}, true, {"var a = 1;", "var b = 2;"}},
      {"a laid-out XFA form has none", "/XFA (x) /SVXfaLayout << /Pages 1 >>", "", {}, true, {}},
  };
  for (const Case& c : cases) {
    const cos::Document model =
        testing::objects::open(script_form({text_field("t")}, c.form_extra, c.trailer_extra, names));
    const scripts::ScriptHook hook = forms::form_facts(model, "form.pdf");
    EXPECT_EQ(hook.name, "form.pdf") << c.label;
    EXPECT_EQ(hook.info, c.info) << c.label;
    EXPECT_EQ(hook.page_count, 1u) << c.label;
    // Pages count from 0 here, so the only page of the document is page 0.
    EXPECT_EQ(hook.current_page, 0u) << c.label;
    EXPECT_EQ(hook.is_xfa, c.xfa) << c.label;
    EXPECT_EQ(hook.document_scripts, c.scripts) << c.label;
    // Gathering facts runs no script, so each list that runs fill has to start out empty.
    EXPECT_TRUE(hook.message_boxes.empty() && hook.console.empty() && hook.host_requests.empty() &&
                hook.errors.empty() && hook.reported_errors.empty() && hook.display_cache.empty())
        << c.label;
  }
}

TEST(FormFacts, CountThePagesByTheTreeWhereItsCountsAreSound) {
  // A sound tree is counted from its nodes, without listing every page; a
  // tree whose /Count is wrong is walked, and the walk's count is told.
  struct Case {
    std::string label;
    std::string count;
    bool walked;
  };
  // Both trees hold the same two pages. With /Count 7 the stated count disagrees with the two
  // kids, and the expected page_count is still 2.
  const std::vector<Case> cases = {{"sound", "2", false}, {"count too large", "7", true}};
  for (const Case& c : cases) {
    // Objects are numbered from 1 in list order: the catalog is 1, the page tree 2 and the pages 3
    // and 4. The references in the strings depend on that order.
    const cos::Document model = testing::objects::open(testing::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>",
         fmt::format("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count {} >>", c.count),
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"},
        1));
    const scripts::ScriptHook hook = forms::form_facts(model, "pages.pdf");
    EXPECT_EQ(hook.page_count, 2u) << c.label;
    // The index has to be looked for after form_facts, since counting the pages is what may leave
    // one behind. None is kept for the sound tree.
    EXPECT_EQ(pages::kept_page_index(model) != nullptr, c.walked) << c.label;
  }
}

// A count of zero is left out of the text, a count of 1 takes the singular and the parts are
// joined by commas. With all three at zero the text is empty.
TEST(FormFacts, SummariseWhatScriptsChanged) {
  struct Case {
    std::uint64_t fields, rows, objects;
    std::string text;
  };
  const std::vector<Case> cases = {
      {2, 0, 1, "2 field values, 1 shown, hidden or locked object"},
      {1, 3, 0, "1 field value, 3 added or removed rows"},
      {0, 1, 2, "1 added or removed row, 2 shown, hidden or locked objects"},
      {0, 0, 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(forms::change_summary(c.fields, c.rows, c.objects), c.text);
}

// ---- Fields as scripts see them ----

TEST(ScriptFields, DisplayComesFromTheFirstWidgetsFlags) {
  struct Case {
    std::string flags;
    std::uint32_t display;
  };
  // /F is a set of annotation flag bits: 2 hides, 4 prints, 32 keeps the widget off the screen.
  // The results follow the script constants 0 visible, 1 hidden, 2 no print and 3 no view. So 6 (4
  // + 2) gives 1, and 0 gives 2 because the print bit is clear. A missing /F gives 0 instead, and
  // so do the fraction 4.5 and the name /Print.
  const std::vector<Case> cases = {
      {"/F 6", 1}, {"/F 32", 3},  {"/F 4", 0},   {"/F 0", 2},
      {"", 0},     {"/F 4.0", 0}, {"/F 4.5", 0}, {"/F /Print", 0},
  };
  for (const Case& c : cases) {
    // The second widget is always hidden by /F 2. Were it looked at, rows other than /F 6 would
    // come out as 1 too.
    const cos::Document model = testing::objects::open(script_form(
        {{"<< /FT /Tx /T (t) /Kids [6 0 R 7 0 R] >>", true, false},
         {fmt::format("<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [0 0 10 10] {} >>", c.flags),
          false},
         {"<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [0 20 10 30] /F 2 >>", false}}));
    const fm::Form form = fm::read_form(model);
    // Fatal, because the next line indexes the first field. The two widgets must have been read as
    // kids of one field, not as fields of their own.
    ASSERT_EQ(form.fields.size(), 1u);
    EXPECT_EQ(scripts::field_display(model, form.fields[0].widgets), c.display) << c.flags;
  }
  const cos::Document model = testing::objects::open(script_form({text_field("t")}));
  EXPECT_EQ(scripts::field_display(model, {}), 0u) << "a field without widgets is visible";
}

TEST(ScriptFields, SnapshotsNumberKindsAndListStates) {
  // The /Ff values pick the kind and flags: 3 is read-only (1) plus required (2), 131072 (bit 18)
  // makes a choice field a combo box, and 65536 (bit 17) makes a button a push button.
  const cos::Document model = testing::objects::open(script_form({
      {"<< /FT /Btn /T (box) /Ff 3 /V /Yes /DV /Off /Kids [6 0 R 7 0 R] >>", true, false},
      {"<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [0 0 10 10] /AP << /N << /Yes 4 0 R /Off 4 0 R "
       ">> >> >>",
       false},
      {"<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [0 20 10 30] /AP << /N << /Yes 4 0 R >> >> >>",
       false},
      {"<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (pick) /Rect [0 40 10 50] /MaxLen 9 "
       "/Opt [[(e1) (One)] (Two)] /V (e1) >>"},
      {"<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (go) /Rect [0 60 10 70] >>"},
  }));
  const fm::Form form = fm::read_form(model);
  // The display value is handed in by the caller rather than worked out from the field, so the 2
  // given here has to come back unchanged in the snapshot.
  const js::FieldSnapshot box = scripts::field_snapshot(field_named(form, "box"), 2);
  EXPECT_EQ(box.name, "box");
  EXPECT_EQ(box.value, std::vector<std::string>{"Yes"});
  // A default of /Off means no state is on, which scripts see as no default value at all.
  EXPECT_TRUE(box.default_value.empty());
  // A check box has one item per widget, named after its on state. The /Off appearance of the
  // first widget adds nothing, and equal names are not merged, so two widgets give two pairs.
  EXPECT_EQ(box.items, (std::vector<std::pair<std::string, std::string>>{{"Yes", "Yes"}, {"Yes", "Yes"}}));
  EXPECT_EQ(box.display, 2u);
  EXPECT_TRUE(box.read_only);
  EXPECT_TRUE(box.required);
  EXPECT_EQ(box.kind, static_cast<std::uint8_t>(js::FieldKind::CheckBox));
  EXPECT_FALSE(box.text_color || box.fill_color);

  const js::FieldSnapshot pick = scripts::field_snapshot(field_named(form, "pick"), 0);
  EXPECT_EQ(pick.kind, static_cast<std::uint8_t>(js::FieldKind::ComboBox));
  EXPECT_EQ(pick.char_limit, 9u);
  // An option given as a pair supplies export value and label separately; a plain string such as
  // (Two) serves as both.
  EXPECT_EQ(pick.items, (std::vector<std::pair<std::string, std::string>>{{"e1", "One"}, {"Two", "Two"}}));
  EXPECT_FALSE(pick.read_only || pick.required);
  EXPECT_EQ(scripts::field_snapshot(field_named(form, "go"), 0).kind,
            static_cast<std::uint8_t>(js::FieldKind::Button));
}

// Snapshots taken before and after a run are paired by name. Only the value, the display and the
// two flags can yield a change; a field missing from the later list, or one the earlier list
// doesn't know, yields none.
TEST(ScriptFields, ChangesAreWhatDiffersInValuesDisplayAndFlags) {
  js::FieldSnapshot a;
  a.name = "a";
  a.value = {"1"};
  js::FieldSnapshot b;
  b.name = "b";
  // The snapshot is taken by value, so each row alters its own copy and a and b stay as the common
  // starting point.
  const auto with = [](js::FieldSnapshot s, auto change) {
    change(s);
    return s;
  };
  using Changes = std::vector<fm::FieldChange>;
  struct Case {
    std::string label;
    std::vector<js::FieldSnapshot> after;
    Changes changes;
  };
  // An empty list of values differs from std::nullopt in a change: the first means the value was
  // emptied, the second that it was left alone. In the hidden and locked row the value is
  // therefore nullopt, display is 1, read-only is set and required is kept.
  const std::vector<Case> cases = {
      {"nothing after", {}, {}},
      {"same items", {a}, {}},
      {"options, limit and kind only",
       {with(a,
             [](auto& s) {
               s.items = {{"x", "y"}};
               s.char_limit = 3;
               s.kind = 4;
             })},
       {}},
      {"a new value", {with(a, [](auto& s) { s.value = {"2"}; })}, {{"a", std::vector<std::string>{"2"}}}},
      {"value emptied", {with(a, [](auto& s) { s.value.clear(); })}, {{"a", std::vector<std::string>{}}}},
      {"hidden and locked",
       {with(b,
             [](auto& s) {
               s.display = 1;
               s.read_only = true;
             })},
       {{"b", std::nullopt, 1u, fm::FlagChange::Set, fm::FlagChange::Keep}}},
      {"unknown field", {with(b, [](auto& s) { s.name = "c"; })}, {}},
      {"in the order of the run",
       {with(b, [](auto& s) { s.value = {"x"}; }), with(a, [](auto& s) { s.value = {}; })},
       {{"b", std::vector<std::string>{"x"}}, {"a", std::vector<std::string>{}}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scripts::field_changes(std::vector<js::FieldSnapshot>{a, b}, c.after), c.changes) << c.label;
  }
  // Of two fields of one name the first is the one compared against.
  const js::FieldSnapshot second = with(a, [](auto& s) { s.value = {"2"}; });
  // Against the first field the value goes from 1 to 2, one change. Against the second it would be
  // 2 on both sides and the result would be empty.
  EXPECT_EQ(scripts::field_changes(std::vector<js::FieldSnapshot>{a, second}, std::vector{second}),
            (Changes{{"a", std::vector<std::string>{"2"}}}));
}

// ---- Running field scripts ----

struct HookFixture {
  // Members are initialised in the order they are declared, and both form and hook are built from
  // model. It must stay first, or they would read a document not yet opened.
  cos::Document model;
  fm::Form form;
  scripts::ScriptHook hook;

  explicit HookFixture(const std::string& pdf)
      : model(testing::objects::open(pdf)),
        form(fm::read_form(model)),
        hook(forms::form_facts(model, "f.pdf")) {}
  const fm::Field& field(std::string_view name) const { return field_named(form, name); }
};

TEST(ScriptHook, KeystrokeRefusalsCarryTheirLastAlert) {
  HookFixture f(script_form({text_field("t")}));
  struct Case {
    std::string script;
    bool accepted;
    std::optional<std::string> message;
  };
  // An alert becomes the outcome's message only when the script also refuses by setting event.rc
  // to false, and then the last alert counts. A refusal without an alert has no message, and an
  // alert without a refusal leaves the keystroke accepted.
  const std::vector<Case> cases = {
      {"app.alert('first'); app.alert('digits only'); event.rc = false;", false, "digits only"},
      {"event.rc = false;", false, std::nullopt},
      {"app.alert('just saying');", true, std::nullopt},
  };
  for (const Case& c : cases) {
    const fm::ScriptOutcome outcome =
        f.hook.run(ScriptEventKind::Keystroke, c.script, f.field("t"), "abc", f.form.fields);
    EXPECT_EQ(outcome.accepted, c.accepted) << c.script;
    EXPECT_EQ(outcome.message, c.message) << c.script;
    EXPECT_EQ(outcome.value, "abc") << c.script;
  }
  // The hook keeps each alert whether or not it became a message: 2 from the first script, 0 from
  // the second and 1 from the third.
  EXPECT_EQ(f.hook.message_boxes.size(), 3u);
}

TEST(ScriptHook, ScriptsSeeTheEventAndChangeOtherFields) {
  HookFixture f(
      script_form({text_field("a", "/V (3)"), text_field("b", "/V (4)", 1), text_field("out", "", 2)}));
  // The event's value is the "7" passed to run, although the field out has no /V in the document.
  // Field b is read from the field list and gives 4, and the file name is the one given to
  // form_facts.
  const fm::ScriptOutcome outcome =
      f.hook.run(ScriptEventKind::Calculate,
                 "this.getField('a').value = 'seen'; event.value = event.name + ':' + event.target.name + "
                 "':' + event.value + "
                 "':' + this.getField('b').value + ':' + this.documentFileName;",
                 f.field("out"), "7", f.form.fields);
  EXPECT_EQ(outcome.value, "Calculate:out:7:4:f.pdf");
  // What the script does to its own event comes back as the outcome's value; only writes to other
  // fields are listed as changes.
  EXPECT_EQ(outcome.changes, (std::vector<fm::FieldChange>{{"a", std::vector<std::string>{"seen"}}}));
  EXPECT_TRUE(outcome.accepted);
  // The display values were read once, by first widget.
  EXPECT_EQ(f.hook.display_cache.size(), 3u);
}

TEST(ScriptHook, AFailedRunKeepsTheValueAndItsErrorOnlyWhenFolded) {
  HookFixture f(script_form({text_field("t", "/V (5)")}));
  // The script writes 9 to its field before it throws. The outcome still carries the 5 it was
  // given, so a write made ahead of an error doesn't survive.
  const fm::ScriptOutcome kept =
      f.hook.run(ScriptEventKind::Format, "this.getField('t').value = 9; throw new Error('broken');",
                 f.field("t"), "5", f.form.fields);
  ASSERT_EQ(f.hook.errors.size(), 1u);
  EXPECT_NE(f.hook.errors[0].find("broken"), std::string::npos) << f.hook.errors[0];
  // The value as it was, and the notice as the failure the caller judges by.
  EXPECT_EQ(kept, fm::ScriptOutcome::failed("5", f.hook.errors[0]));

  // A failure in try_run is told only by the empty result, which lets a caller attempt a script
  // without adding an error to the hook.
  EXPECT_EQ(
      f.hook.try_run(ScriptEventKind::Format, "throw new Error('again');", f.field("t"), "5", f.form.fields),
      std::nullopt);
  EXPECT_EQ(f.hook.errors.size(), 1u) << "try_run keeps nothing";
  const std::optional<fm::ScriptOutcome> formatted =
      f.hook.try_run(ScriptEventKind::Format, "console.println('x'); event.value = '$' + event.value;",
                     f.field("t"), "5", f.form.fields);
  ASSERT_TRUE(formatted);
  EXPECT_EQ(formatted->value, "$5");
  // Even a successful try_run hands back just its outcome; the line printed by the script does not
  // reach the hook's console.
  EXPECT_TRUE(f.hook.console.empty());
}

TEST(ScriptHook, CustomCalculationsCallTheAfFunctions) {
  HookFixture f(
      script_form({text_field("a", "/V (3)"), text_field("b", "/V (1,5)", 1), text_field("total", "", 2)}));
  // AFMakeNumber must turn "3" into a number for the test a > 2 to choose the sum; the other
  // branch would give 0. The comma in "1,5" is read as a decimal separator, so the sum is 3 + 1.5
  // = 4.5.
  const fm::ScriptOutcome outcome =
      f.hook.run(ScriptEventKind::Calculate,
                 "var a = AFMakeNumber(this.getField('a').value), b = AFMakeNumber(this.getField('b').value);"
                 "if (a > 2) AFSimple_Calculate('SUM', new Array('a', 'b')); else event.value = 0;",
                 f.field("total"), "", f.form.fields);
  EXPECT_EQ(outcome.value, "4.5");
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(f.hook.errors.empty()) << f.hook.errors.front();
}

TEST(ScriptHook, AFailedCalculationNamesItsField) {
  HookFixture f(script_form({text_field("total", "/V (7)")}));
  const fm::ScriptOutcome kept = f.hook.run(ScriptEventKind::Calculate, "event.value = nosuch(1);",
                                            f.field("total"), "7", f.form.fields);
  ASSERT_EQ(f.hook.errors.size(), 1u);
  // The outcome carries the same text as the hook's error list, with its field and event prefix.
  EXPECT_EQ(kept, fm::ScriptOutcome::failed("7", f.hook.errors[0]));
  EXPECT_TRUE(f.hook.errors[0].starts_with("total (Calculate): ")) << f.hook.errors[0];
  EXPECT_NE(f.hook.errors[0].find("nosuch"), std::string::npos) << f.hook.errors[0];
}

TEST(ScriptHook, FieldScriptsMayNotOpenSaveAsOrPanels) {
  HookFixture f(script_form({text_field("t")}));
  // Saving and showing a panel are refused with a console message, while printing passes through
  // as a host request. The line "done" shows that a refusal does not stop the script.
  f.hook.run(ScriptEventKind::Calculate,
             "app.execMenuItem('SaveAs'); this.print(); app.execMenuItem('ShowHideBookmarks'); "
             "console.println('done');",
             f.field("t"), "", f.form.fields);
  // The run's own console lines come first, then the refused requests.
  EXPECT_EQ(f.hook.console, (std::vector<std::string>{"done", std::string(scripts::msg::kFieldScriptSaveAs),
                                                      std::string(scripts::msg::kFieldScriptSidePanel)}));
  EXPECT_EQ(f.hook.host_requests, std::vector<js::HostRequest>{js::HostRequest::print()});
}

TEST(ScriptHook, ADocumentScriptErrorIsReportedOncePerHook) {
  const std::string names =
      "/Names << /JavaScript << /Names [(bad) << /S /JavaScript /JS (nosuch.call();) >>] >> >>";
  HookFixture f(script_form({text_field("t")}, "", "", names));
  // Ten runs over a document script that fails must leave a single error, and the failure must not
  // keep the field script from its result.
  for (int i = 0; i < 10; ++i) {
    const fm::ScriptOutcome outcome =
        f.hook.run(ScriptEventKind::Calculate, "event.value = 'ran';", f.field("t"), "", f.form.fields);
    EXPECT_EQ(outcome.value, "ran") << "the field script still runs";
  }
  ASSERT_EQ(f.hook.errors.size(), 1u);
  // The error names the document script by its position, counted from 1, and not by its key in the
  // name tree.
  EXPECT_TRUE(f.hook.errors[0].starts_with("document script 1: ")) << f.hook.errors[0];
  // reported_errors remembers the texts already told, which is how later runs know to keep quiet.
  EXPECT_EQ(f.hook.reported_errors, f.hook.errors);

  FormEffects effects;
  // Moving the output empties the hook's lists, so what they held has to be checked before this
  // call. The error arrives both as a notice and as a key that marks it to be shown once.
  f.hook.move_output(effects);
  EXPECT_EQ(effects.notices.size(), 1u);
  EXPECT_EQ(effects.once_keys, effects.notices);
  EXPECT_TRUE(f.hook.errors.empty() && f.hook.reported_errors.empty());
}

// A run its guards stop ends the hook's runs, however quickly the machine
// got there; a script that fails of itself does not.
TEST(ScriptHook, AScriptThatRunsTooLongStopsTheHooksRuns) {
  HookFixture f(script_form({text_field("t")}));
  const fm::ScriptOutcome thrown =
      f.hook.run(ScriptEventKind::Validate, "throw new Error('no');", f.field("t"), "1", f.form.fields);
  EXPECT_TRUE(thrown.failure);
  EXPECT_FALSE(f.hook.ran_too_long);

  // The loop has no end of its own, so this call returns only because a guard cuts the run off.
  const fm::ScriptOutcome stopped =
      f.hook.run(ScriptEventKind::Validate, "for (;;) {}", f.field("t"), "1", f.form.fields);
  ASSERT_TRUE(stopped.failure);
  EXPECT_TRUE(stopped.failure->starts_with("t (Validate): ")) << *stopped.failure;
  EXPECT_EQ(stopped.value, "1");
  EXPECT_TRUE(f.hook.ran_too_long);
  // A skipped run is no failure: it reports the value as unchanged, with 1 kept instead of 2. In
  // try_run a skipped script looks like a failed one, an empty result.
  EXPECT_EQ(f.hook.run(ScriptEventKind::Calculate, "event.value = 2;", f.field("t"), "1", f.form.fields),
            fm::ScriptOutcome::unchanged("1"))
      << "later runs are skipped";
  EXPECT_EQ(f.hook.try_run(ScriptEventKind::Format, "event.value = 2;", f.field("t"), "1", f.form.fields),
            std::nullopt);
  // One error from the throw and one from the stopped loop; the two skipped runs add nothing.
  EXPECT_EQ(f.hook.errors.size(), 2u);
}

TEST(ScriptHook, RequestsReadAsShortTexts) {
  struct Case {
    js::HostRequest request;
    std::string text;
  };
  // Page numbers count from 0 in a request and from 1 in the text, so page 2 reads as 3. An empty
  // field list or mail address leaves its part of the text out, and the thumbnails panel is called
  // the pages panel.
  const std::vector<Case> cases = {
      {js::HostRequest::reset_form({}), "reset form"},
      {js::HostRequest::reset_form({"a", "b.c"}), "reset form: a, b.c"},
      {js::HostRequest::go_to_page(2), "go to page 3"},
      {js::HostRequest::launch_url("https://example.org/"), "open URL https://example.org/"},
      {js::HostRequest::set_focus("a"), "set focus to a"},
      {js::HostRequest::show_panel(js::Panel::Thumbnails), "show the pages panel"},
      {js::HostRequest::mail_doc(""), "mail the document"},
      {js::HostRequest::mail_doc("a@example.org"), "mail the document to a@example.org"},
      {js::HostRequest::menu_item("Quit"), "menu item Quit"},
  };
  for (const Case& c : cases) EXPECT_EQ(scripts::request_text(c.request), c.text);
}

}  // namespace
}  // namespace vexa::engine
