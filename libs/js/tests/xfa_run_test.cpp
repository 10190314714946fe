/*
 * Runs whole scripts against model forms and checks every part of the answer: result, error,
 * effects, console lines, notices and the list of node values read. Most tests use run_xfa with
 * its default form and node; those about limits, cancelling and the start notice fill in a
 * JavaScriptRun themselves, which points at a model that has to outlive the run. The model is not
 * changed by a run, so cases sharing one start from the same state. Later tests fix the exact
 * members of the host objects as text, and the last ones check whether recorded inputs still match
 * a model.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "js/tests/members.hpp"
#include "js/tests/xfa_form.hpp"

namespace vexa::js {
namespace {

using testing::run_xfa;
using testing::Texts;

// The path shared by the repeating rows; tests append the index and the child, as in "[3].qty[0]".
const std::string kItem = "form1[0].page1[0].item";
// The event object as JSON: its open members, the target as its node's raw
// value.
const std::string kEventJson =
    "{\"name\":\"click\",\"newText\":\"new\",\"prevText\":\"old\",\"fullText\":\"new\",\"change\":\"\","
    "\"target\":\"\",\"selStart\":0,\"selEnd\":0,\"cancelAction\":false,\"reenter\":false,\"shift\":false,"
    "\"modifier\":false,\"keyDown\":false,\"commitKey\":0}";

// ---- The outcome -------------------------------------------------------------

TEST(XfaRun, TurnsTheCompletionValueIntoTheResult) {
  // Both expectations are optional because a missing result differs from an empty one, and
  // result_bool is set just for real booleans.
  struct Case {
    std::string script;
    std::optional<std::string> result;
    std::optional<bool> result_bool;
  };
  // A completion value of undefined gives no result, while null gives the empty text. An object
  // whose toString throws also gives the empty text, without failing the run. A node gives its
  // formatted text, so total is 12.50 here although its rawValue is 12.5.
  const std::vector<Case> cases = {
      {"1 + 1", "2", std::nullopt},
      {"var x = 1", std::nullopt, std::nullopt},
      {"(function () {})()", std::nullopt, std::nullopt},
      {"null", "", std::nullopt},
      {"false", "false", false},
      {"1 < 2", "true", true},
      {"'text'", "text", std::nullopt},
      {"({ toString() { throw new Error('x'); } })", "", std::nullopt},
      {"total", "12.50", std::nullopt},
  };
  for (const Case& c : cases) {
    const xfa::SessionAnswer answer = run_xfa(c.script);
    EXPECT_EQ(answer.error, std::nullopt) << c.script;
    // The optionals are compared directly, without a substitute text, to keep "no result" and
    // "empty result" apart.
    EXPECT_EQ(answer.result, c.result) << c.script;
    EXPECT_EQ(answer.result_bool, c.result_bool) << c.script;
    EXPECT_FALSE(answer.abandoned);
  }
}

TEST(XfaRun, RunsTheScriptAsItsNodeWithLocalDeclarations) {
  // Variables and functions declared by the script stay local and never reach globalThis. The
  // script's this and __xfa_this are the same object, so they compare equal, unlike two separate
  // reads of a node's parent. Both eval and new Function work inside a script.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"var zz = 1; function f() {} typeof globalThis.zz + ' ' + typeof globalThis.f", "undefined undefined"},
      {"this.somExpression", "form1[0].page1[0]"},
      {"this === __xfa_this", "true"},
      {"this.somExpression === __xfa_this.somExpression", "true"},
      {"eval('6 * 7') + ' ' + new Function('a', 'b', 'return a + b')(1, 2)", "42 3"},
  };
  for (const auto& [script, result] : cases) {
    const xfa::SessionAnswer answer = run_xfa(script);
    EXPECT_EQ(answer.error, std::nullopt) << script;
    EXPECT_EQ(answer.result, result) << script;
  }
  // A path that names no node makes the first node below the root the
  // script's node.
  EXPECT_EQ(run_xfa("this.somExpression", testing::sample_form(), "nowhere[0]").result, "form1[0]");
  // An empty path is treated like one that finds nothing.
  EXPECT_EQ(run_xfa("this.somExpression", testing::sample_form(), "").result, "form1[0]");
}

TEST(XfaRun, ReportsWhatTheScriptRecordedBeforeItThrew) {
  const xfa::SessionAnswer answer = run_xfa(
      "xfa.host.messageBox('Check the total'); total.rawValue = 3; console.println('line');"
      "throw new RangeError('stop here')");
  // An uncaught error is reported as its name and message, and there is no result beside it.
  EXPECT_EQ(answer.error, "RangeError: stop here");
  EXPECT_EQ(answer.result, std::nullopt);
  // Effects and console lines recorded before the throw are still delivered; they are not rolled
  // back.
  EXPECT_EQ(testing::effect_texts(answer.effects),
            (Texts{"message Check the total|<none>|0|0", "value form1[0].page1[0].total[0]=3"}));
  EXPECT_EQ(answer.console, (Texts{"line"}));
}

TEST(XfaRun, CutsALongResultWithItsNotice) {
  // The two lengths sit on either side of the limit: 65537 is cut by one character and told,
  // exactly 65536 passes whole and silently.
  xfa::SessionAnswer answer = run_xfa("'a'.repeat(65537)");
  ASSERT_TRUE(answer.result.has_value());
  EXPECT_EQ(answer.result->size(), 65536u);
  EXPECT_EQ(answer.notices, (Texts{"the script's result was longer than 65536 characters; it was cut"}));
  answer = run_xfa("'a'.repeat(65536)");
  EXPECT_EQ(answer.result->size(), 65536u);
  EXPECT_TRUE(answer.notices.empty());
}

TEST(XfaRun, TurnsTheStoreCountersIntoNotices) {
  // The closing 0 matters: without it the completion value would be the assigned text of 70000
  // characters, and the notice about a long result would join the three expected ones.
  const xfa::SessionAnswer answer = run_xfa(
      "for (var i = 0; i < 1001; i++) console.println(i);"
      "for (var i = 0; i < 101; i++) xfa.host.messageBox('m' + i);"
      "name.rawValue = 'x'.repeat(70000); 0");
  EXPECT_EQ(answer.error, std::nullopt);
  EXPECT_EQ(answer.console.size(), 1000u);
  // The notices come in a fixed order, not in the order things happened: the script prints before
  // it shows messages, yet the messages are told first. Each count is the number beyond the limit,
  // 101 - 100 and 1001 - 1000.
  EXPECT_EQ(answer.notices, (Texts{"the script showed more than 100 messages; 1 more were left out",
                                   "the script printed more than 1000 console lines; 1 more were left out",
                                   "the script set 1 value(s) longer than 65536 characters; they were cut"}));
}

// ---- Budgets -----------------------------------------------------------------

TEST(XfaRun, StopsARunawayScriptWithTheEngineGuards) {
  // One run object is reused, and before each run the limits are set so that just the guard under
  // test can strike first.
  xfa::JavaScriptRun run;
  const xfa::ScriptNode model = testing::sample_form();
  run.model = &model;
  run.source = "while (true) {}";
  run.loop_limit = 10'000;  // about 10 ms of processor time
  xfa::SessionAnswer answer = xfa::run_javascript(run);
  EXPECT_EQ(answer.error, "the script ran past its budget of 10000 loop iterations and was stopped");

  // The loop budget is raised far out of reach, leaving the deadline of 30 ms to stop the same
  // endless loop.
  run.loop_limit = 1'000'000'000'000;
  run.deadline = std::chrono::milliseconds(30);
  answer = xfa::run_javascript(run);
  EXPECT_EQ(answer.error, "the script ran longer than 30 ms and was stopped");

  // A completion value whose conversion runs away ends the run as well,
  // rather than giving an empty result.
  run.source = "({ toString() { while (true) {} } })";
  // The conversion to text happens after the script body has finished, so this shows that the
  // deadline still covers it. A conversion that merely throws gives an empty result instead.
  run.deadline = std::chrono::milliseconds(30);
  answer = xfa::run_javascript(run);
  EXPECT_EQ(answer.error, "the script ran longer than 30 ms and was stopped");
  EXPECT_EQ(answer.result, std::nullopt);

  run.source = "function f(n) { return n == 0 ? 0 : 1 + f(n - 1); } f(1e6)";
  // A depth of 64 is exceeded long before f(1e6) returns, and the longer deadline keeps time from
  // ending the run first.
  run.recursion_limit = 64;
  run.deadline = std::chrono::seconds(10);
  answer = xfa::run_javascript(run);
  ASSERT_TRUE(answer.error.has_value());
  // The wording belongs to the engine's own error, so just the telling part of it is looked for.
  EXPECT_NE(answer.error->find("too much recursion"), std::string::npos) << *answer.error;
}

TEST(XfaRun, StopsPromptlyOnceCancelledFromAnotherThread) {
  xfa::JavaScriptRun run;
  const xfa::ScriptNode model = testing::sample_form();
  run.model = &model;
  run.node_path = testing::kPage;
  run.source = "total.rawValue = 1; while (true) {}";
  // Both limits are far beyond the length of the test, so a stop within half a second can come
  // from the cancel flag alone.
  run.loop_limit = 1'000'000'000'000;
  run.deadline = std::chrono::seconds(60);
  // The flag is shared and atomic because this thread sets it while the runner is still inside the
  // script.
  run.cancel = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> started = false;
  // Set from the runner's thread; the loop below waits for it, so the cancel cannot arrive before
  // the run has started.
  run.on_start = [&started] { started = true; };

  xfa::SessionAnswer answer;
  // The runner writes answer through a reference. This thread must not read it before join(),
  // which also makes the write visible.
  std::thread runner([&] { answer = xfa::run_javascript(run); });
  while (!started) std::this_thread::yield();
  // The start notice comes before the script's first statement, so the pause gives it time to
  // record the write to total and enter its loop.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Taken before the flag is set, so the measured wait covers the whole way from the request to
  // the end of the thread.
  const auto cancelled_at = std::chrono::steady_clock::now();
  run.cancel->store(true);
  runner.join();
  const auto waited = std::chrono::steady_clock::now() - cancelled_at;

  EXPECT_LT(waited, std::chrono::milliseconds(500));
  EXPECT_EQ(answer.error, "the script was given up and stopped");
  // What it recorded before the stop stays.
  EXPECT_EQ(testing::effect_texts(answer.effects), (Texts{"value form1[0].page1[0].total[0]=1"}));
}

TEST(XfaRun, CallsTheStartNoticeOnceAndOnlyWhenTheScriptRuns) {
  int calls = 0;
  xfa::JavaScriptRun run;
  // Left non-const because the test changes it later. The run keeps a pointer to this variable, so
  // the second run sees the new form without being given it again.
  xfa::ScriptNode model = testing::sample_form();
  run.model = &model;
  run.source = "1";
  run.on_start = [&calls] { ++calls; };
  EXPECT_EQ(xfa::run_javascript(run).result, "1");
  EXPECT_EQ(calls, 1);

  // A node named NaN cannot become a global: the set-up fails, the script
  // does not run.
  model.children.push_back(testing::field("NaN"));
  // The added field has no path text yet; numbering the whole model again fills it in.
  model = testing::numbered(model);
  run.source = "total.rawValue = 5";
  const xfa::SessionAnswer answer = xfa::run_javascript(run);
  // Still one: the notice is sent after the globals have been set up, so a failed set-up never
  // reaches it.
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(answer.error.has_value());
  EXPECT_TRUE(answer.error->starts_with("TypeError")) << *answer.error;
  EXPECT_NE(answer.error->find("NaN"), std::string::npos) << *answer.error;
  EXPECT_TRUE(answer.effects.empty());
}

// ---- Globals -----------------------------------------------------------------

TEST(XfaRun, DefinesItsGlobalsAndTheXfaObject) {
  // Filtering the engine's own property list, instead of asking for each name, also fixes the
  // order in which the globals appear. The letters stand for writable, enumerable and
  // configurable; each of these is configurable alone, so a plain assignment does not replace it
  // and it stays out of for-in loops.
  EXPECT_EQ(run_xfa("var names = ['xfa', 'event', '__xfa_this', 'app', 'console', 'util', '__xfa_src'];"
                    "Object.getOwnPropertyNames(globalThis).filter(function (k) {"
                    "  return names.indexOf(k) >= 0; }).map(function (k) {"
                    "  var d = Object.getOwnPropertyDescriptor(globalThis, k);"
                    "  return k + ' ' + (d.writable ? 'w' : '-') + (d.enumerable ? 'e' : '-') +"
                    "    (d.configurable ? 'c' : '-'); }).join('\\n')")
                .result,
            "xfa --c\nevent --c\n__xfa_this --c\napp --c\nconsole --c\nutil --c\n__xfa_src --c");
  // Each line gives a member's name, its value as JSON or its argument count, and its flags. The
  // comparison is of one text, so a change in order, arity or flag fails it.
  EXPECT_EQ(run_xfa(testing::members_of("xfa").c_str()).result,
            // A node object serialises as its raw value (here the root's, empty).
            "form \"\" --c\nhost {} --c\nlayout {} --c\nevent " + kEventJson +
                // The datasets and the template are stand-ins, which may be called.
                " --c\ndatasets function/ --c\ndata \"\" --c\nrecord \"\" --c\n"
                "template function/ --c\nresolveNode function/1 --c\nresolveNodes function/1 --c\n"
                "recalculate function/1 w-c\nremerge function/0 w-c");
  // __xfa_src holds the text of the running script: "__xfa_src.length" is itself 9 + 7 = 16
  // characters long. The event object is one object under two names.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[xfa.form.className, xfa.record.className, xfa.datasets.data.className, xfa.data.className].join()",
       "form,form,form,form"},
      {"__xfa_src.length", "16"},
      {"xfa.recalculate(1); xfa.remerge(); this.recalculate(); name.remerge(); 'ok'", "ok"},
      {"(event === xfa.event) + ' ' + (xfa.event.target === __xfa_this)", "true true"},
  };
  for (const auto& [script, result] : cases) EXPECT_EQ(run_xfa(script).result, result) << script;
  // Recalculating is recorded the same way whether asked of xfa or of a node, and remerge is
  // recorded as a relayout.
  EXPECT_EQ(testing::effect_texts(run_xfa("xfa.recalculate(1); xfa.remerge(); name.recalculate()").effects),
            (Texts{"recalculate", "relayout", "recalculate"}));
}

TEST(XfaRun, MakesTheNearestNamedNodesGlobals) {
  // form1 > page1 > (sub1 > amount, field, if, 1st, #unnamed, a-b, page1x), sub2 > amount;
  // form1 > rows (repeating) ; form1 > app
  std::vector<xfa::ScriptNode> page;
  // Apart from amount, these children have names that cannot be used as a bare word in a script: a
  // keyword, a leading digit, a # and a hyphen. They must not turn up as globals.
  page.push_back(
      testing::subform("sub1", {testing::field("amount", "10"), testing::field("if", "no"),
                                testing::field("1st"), testing::field("#field"), testing::field("a-b")}));
  page.push_back(testing::subform("sub2", {testing::field("amount", "20")}));
  // Two fields are called shared, one here and one directly under form1. The script runs from
  // sub1, so this one is nearer and must win.
  page.push_back(testing::field("shared", "page"));
  std::vector<xfa::ScriptNode> top;
  top.push_back(testing::subform("page1", std::move(page)));
  top.push_back(testing::field("shared", "form"));
  // Two rows with the same name form one repeating subform with a minimum of 0 and no maximum. The
  // bare name rows means the first of them, and _rows manages both.
  top.push_back(testing::instance("rows", {testing::field("cell", "r0")}, 0, std::nullopt));
  top.push_back(testing::instance("rows", {testing::field("cell", "r1")}, 0, std::nullopt));
  // A form node may take the name of a host object. Here it wins, so app is the subform and
  // app.alert is gone.
  top.push_back(testing::subform("app"));
  const xfa::ScriptNode model = testing::numbered(testing::subform("form1", std::move(top)));
  const std::string sub1 = "form1[0].page1[0].sub1[0]";

  // sub1's own amount, 10, is found before the one in sub2, which needs its parent's name to be
  // reached. _amount stays undefined because amount does not repeat.
  const std::vector<std::pair<std::string, std::string>> cases = {
      // The script's own children first, then its siblings, up to the root's.
      {"amount.rawValue + ' ' + shared.rawValue + ' ' + sub2.amount.rawValue + ' ' + form1.name",
       "10 page 20 form1"},
      {"[typeof globalThis['if'], typeof globalThis['1st'], typeof globalThis['a-b'], typeof "
       "globalThis['#field'],"
       " typeof _amount].join()",
       "undefined,undefined,undefined,undefined,undefined"},
      {"rows.cell.rawValue + ' ' + _rows.count + ' ' + _rows.min", "r0 2 0"},
      {"app.className + ' ' + typeof app.alert", "subform undefined"},
  };
  for (const auto& [script, result] : cases) {
    const xfa::SessionAnswer answer = run_xfa(script, model, sub1);
    EXPECT_EQ(answer.error, std::nullopt) << script;
    EXPECT_EQ(answer.result, result) << script;
  }
}

// An unnamed subform or area takes no part in names: the nodes inside it
// are found by the paths and names that skip it, as their SOM texts do.
TEST(XfaRun, FindsTheNodesOfUnnamedContainersByThePathsThatSkipThem) {
  // form1 > sec > #subform > (inner, two rows of cell); form1 > #area > #subform > top;
  // form1 > go, the script's node.
  const xfa::ScriptNode model = testing::numbered(testing::subform(
      "form1",
      {testing::subform("sec", {testing::subform("#subform",
                                                 {testing::field("inner", "a"),
                                                  testing::instance("row", {testing::field("cell", "r0")}, 0, 5),
                                                  testing::instance("row", {testing::field("cell", "r1")}, 0, 5)})}),
       testing::model_node("#area", xfa::NodeClass::Area, {testing::subform("#subform", {testing::field("top", "t")})}),
       testing::field("go")}));
  // The script's node stands outside the containers, so the names below are reached from a sibling
  // and not from within.
  const std::string go = "form1[0].go[0]";
  // No path here mentions #subform or #area, and none of the answers does either. The new row gets
  // index 2, the next after the two given, which its maximum of 5 allows.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"form1.sec.inner.rawValue", "a"},
      {"sec.inner.somExpression", "form1[0].sec[0].inner[0]"},
      {"top.rawValue + ' ' + form1.top.somExpression", "t form1[0].top[0]"},
      {"xfa.resolveNode('form1[0].sec[0].inner[0]').rawValue", "a"},
      {"xfa.resolveNode('$form.form1.top').rawValue", "t"},
      {"xfa.resolveNodes('form1.sec.row[*]').length + ' ' + form1.sec.row.all.length", "2 2"},
      {"form1.sec._row.count + ' ' + form1.sec._row.addInstance().somExpression + ' ' + form1.sec._row.count",
       "2 form1[0].sec[0].row[2] 3"},
      {"form1.sec.inner.rawValue = 'b'; xfa.resolveNode('form1.sec.inner').rawValue", "b"},
  };
  for (const auto& [script, result] : cases) {
    const xfa::SessionAnswer answer = run_xfa(script, model, go);
    EXPECT_EQ(answer.error, std::nullopt) << script;
    EXPECT_EQ(answer.result, result) << script;
  }
}

// A subform's script objects are objects of their names in its scope: their
// top-level functions and variables are the members, the nearest object of
// a name wins, and one that does not load is told and left out.
TEST(XfaRun, MakesTheScriptObjectsOfTheScopeGlobals) {
  // The name val exists both here and on the root, with the same function inside, so the answer
  // shows which of the two was used. The entry calc carries a 1 where the others have 0; it does
  // not become a global, and no notice tells of it.
  xfa::ScriptNode page = testing::subform("page1", {testing::field("dob", "1990")});
  page.script_objects = {
      {"val", "var floor = 1900; function validateDOBYYYY(f) { return f.rawValue > floor; }", 0},
      {"broken", "function (", 0},
      {"calc", "Sum(1, 2)", 1}};
  // The page is moved into the root, so its script objects have to be set before this line.
  xfa::ScriptNode root = testing::subform("form1", {std::move(page)});
  root.script_objects = {{"val", "function validateDOBYYYY() { return 'far'; }", 0},
                         {"lib", "var count = 0; function bump() { return ++count; }", 0}};
  const xfa::ScriptNode model = testing::numbered(std::move(root));
  const std::string dob = "form1[0].page1[0].dob[0]";

  // The function gets the dob field as its argument and compares 1990 with its own variable floor,
  // 1900. After two calls of bump, lib.count reads 2, so members show the current value of a
  // variable and not the one it had at loading.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"val.validateDOBYYYY(this)", "true"},
      {"val.floor + ' ' + typeof val.validateDOBYYYY", "1900 function"},
      {"lib.bump(); lib.bump() + ' ' + lib.count", "2 2"},
      {"typeof broken + ' ' + typeof calc", "undefined undefined"},
  };
  for (const auto& [script, result] : cases) {
    const xfa::SessionAnswer answer = run_xfa(script, model, dob);
    EXPECT_EQ(answer.error, std::nullopt) << script;
    EXPECT_EQ(answer.result, result) << script;
    // The objects are loaded for every run, so the notice about broken appears even when the
    // script never mentions it, and there is exactly one.
    ASSERT_EQ(answer.notices.size(), 1u) << script;
    EXPECT_TRUE(answer.notices[0].starts_with("the script object broken could not be loaded: SyntaxError"))
        << answer.notices[0];
  }
  // From the root's scope only its own objects are seen.
  EXPECT_EQ(run_xfa("val.validateDOBYYYY()", model, "form1[0]").result, "far");
}

TEST(XfaRun, FailsTheSetUpForNodesNamedLikeFixedGlobals) {
  for (const std::string name : {"NaN", "Infinity"}) {
    // The field after comes behind the bad name, and the script would write to it; an empty effect
    // list therefore shows that the script was never started.
    const xfa::ScriptNode model =
        testing::numbered(testing::subform("form1", {testing::field(name), testing::field("after")}));
    const xfa::SessionAnswer answer = run_xfa("after.rawValue = 1", model, "form1[0]");
    ASSERT_TRUE(answer.error.has_value()) << name;
    // The error has to contain the node's name, so that a form's author can tell which one is in
    // the way.
    EXPECT_NE(answer.error->find(name), std::string::npos) << *answer.error;
    EXPECT_TRUE(answer.effects.empty());
    EXPECT_EQ(answer.result, std::nullopt);
  }
}

TEST(XfaRun, TellsWhichNodeNamesMayBecomeGlobals) {
  // The check covers the form of the word and the reserved words, not whether the global can be
  // replaced. NaN therefore passes here and fails later, when it is defined. Keywords are matched
  // whole: ifx and iff are allowed.
  for (const std::string_view name : {"a", "_", "$", "_x1", "$form", "Total2", "NaN", "ifx", "iff"})
    EXPECT_TRUE(xfa::is_global_name(name)) << name;
  // Letters outside ASCII are refused although the language accepts them in identifiers, and so is
  // undefined, which is no reserved word in the language.
  for (const std::string_view name :
       {"",      "#subform", "1st",    "a.b",    "a b",      "a-b",      "caf\u00e9", "if",
        "var",   "let",      "for",    "new",    "else",     "null",     "true",      "const",
        "while", "false",    "return", "typeof", "function", "undefined"})
    EXPECT_FALSE(xfa::is_global_name(name)) << name;
}

// ---- Host, layout, event, app, console, util ----------------------------------------

TEST(XfaHost, HasItsMembersWithTheirKindsAndValues) {
  // Functions may be replaced by a script (w-c) and the fixed texts may not be changed at all
  // (---). The page numbers, the two enabled switches and the title are not writable but remain
  // configurable.
  EXPECT_EQ(run_xfa(testing::members_of("xfa.host").c_str()).result,
            "messageBox function/4 w-c\nresetData function/1 w-c\nprint function/8 w-c\nbeep function/1 w-c\n"
            "gotoURL function/2 w-c\nsetFocus function/1 w-c\nresponse function/4 w-c\n"
            "openList function/1 w-c\nexportData function/2 w-c\nimportData function/1 w-c\n"
            "pageDown function/0 w-c\npageUp function/0 w-c\ngetFocus function/0 w-c\n"
            "currentPage 0 --c\nnumPages 3 --c\nname \"Acrobat\" ---\nappType \"Exchange-Pro\" ---\n"
            "version \"11\" ---\nvariation \"Full\" ---\nlanguage \"en\" ---\nplatform \"UNIX\" ---\n"
            "calculationsEnabled true --c\nvalidationsEnabled true --c\ntitle \"Order form\" --c");
  EXPECT_EQ(run_xfa(testing::members_of("xfa.layout").c_str()).result,
            "page function/1 w-c\nabsPage function/1 w-c\npageCount function/0 w-c\n"
            "absPageCount function/0 w-c\nrelayout function/0 w-c\nrelayoutPageArea function/0 w-c\n"
            "h function/2 w-c\nw function/2 w-c\nx function/2 w-c\ny function/2 w-c\n"
            "pageSpan function/1 w-c\nready true ---");
}

TEST(XfaHost, ShowsMessagesByItsArgumentRules) {
  // Every call returns 1 whatever its arguments. An empty or null title counts as none. Icon and
  // button numbers that do not fit become 0, as 2.5, 7, -1 and NaN show, while the text '2' is
  // taken as 2. An icon whose conversion throws is also 0. app.alert takes its arguments in
  // another order, with the title last, or as one object with named members.
  const xfa::SessionAnswer answer = run_xfa(
      "var r = [xfa.host.messageBox('one', '', 3, 1), xfa.host.messageBox('two', 'Title', 2.5, 7),"
      " xfa.host.messageBox('three', null, -1, '2'), xfa.host.messageBox(),"
      " xfa.host.messageBox(4, 5, { valueOf() { throw new Error('icon'); } }, NaN),"
      " app.alert('alert', 1, 2, 'T'), app.alert({ cMsg: 'named', nIcon: 3, cTitle: 'N' })];"
      "r.join()");
  EXPECT_EQ(answer.error, std::nullopt);
  EXPECT_EQ(answer.result, "1,1,1,1,1,1,1");
  // The parts are text, title, icon and buttons, so alert('alert', 1, 2, 'T') becomes
  // "alert|T|1|2".
  EXPECT_EQ(testing::effect_texts(answer.effects),
            (Texts{"message one|<none>|3|1", "message two|Title|0|0", "message three|<none>|0|2",
                   "message |<none>|0|0", "message 4|5|0|0", "message alert|T|1|2", "message named|N|3|0"}));

  const xfa::SessionAnswer thrown =
      run_xfa("xfa.host.messageBox({ toString() { throw new Error('message'); } })");
  // The message text is treated more strictly than the numbers: an error in its conversion reaches
  // the script, and no message is recorded.
  EXPECT_EQ(thrown.error, "Error: message");
  EXPECT_TRUE(thrown.effects.empty());
}

TEST(XfaHost, RecordsItsRequestsToTheHost) {
  // The names for resetData are trimmed, and empty and repeated ones are dropped: ' a , b,, a ,c '
  // leaves a,b,c. Menu names match by case, so 'Print' prints while 'print' is passed on as an
  // unknown item. setFocus turns a node or a path it can resolve into the full path, passes an
  // unresolved path on as written, and gives an empty one for an id without a node. The calls in
  // the last row leave no effect.
  const std::vector<std::pair<std::string, Texts>> cases = {
      {"xfa.host.resetData()", {"reset "}},
      {"xfa.host.resetData(' a , b,, a ,c ')", {"reset a,b,c"}},
      {"xfa.host.print(); xfa.host.beep(1); app.beep(); xfa.layout.relayout(); xfa.layout.relayoutPageArea()",
       {"print", "beep", "beep", "relayout", "relayout"}},
      {"xfa.host.gotoURL('http://a.example/', true); app.launchURL('http://b.example/', false)",
       {"url http://a.example/", "url http://b.example/"}},
      {"app.execMenuItem('print'); app.execMenuItem('SaveAs'); app.execMenuItem('Save');"
       " app.execMenuItem('Print'); app.execMenuItem('ShowHideOptCont'); app.execMenuItem('Quit')",
       {"menu print", "save", "save", "print", "panel 4", "menu Quit"}},
      {"xfa.host.setFocus(total); xfa.host.setFocus('sub1.amount'); xfa.host.setFocus('no.such.node');"
       " xfa.host.setFocus({ __xfaNode: 1 }); xfa.host.setFocus({ __xfaNode: 1e9 })",
       {"focus form1[0].page1[0].total[0]", "focus form1[0].page1[0].sub1[0].amount[0]", "focus no.such.node",
        "focus form1[0]", "focus "}},
      {"[xfa.host.response('q'), app.response('q'), xfa.host.openList(), xfa.host.getFocus(),"
       " app.setTimeOut('x', 1), app.clearInterval(1), xfa.event.emit()].join()",
       {}},
  };
  for (const auto& [script, effects] : cases) {
    const xfa::SessionAnswer answer = run_xfa(script);
    EXPECT_EQ(answer.error, std::nullopt) << script;
    EXPECT_EQ(testing::effect_texts(answer.effects), effects) << script;
  }
}

TEST(XfaHost, AnswersPagesFromTheDocumentValues) {
  // page counts from 1 and absPage from 0, so the first page gives "1,0"; currentPage counts from
  // 0 as well. The height and page span of total are both 0.
  EXPECT_EQ(
      run_xfa("[xfa.layout.page(total), xfa.layout.absPage(7), xfa.layout.pageCount(),"
              " xfa.layout.absPageCount(), xfa.host.currentPage, xfa.host.numPages, xfa.layout.h(total),"
              " xfa.layout.pageSpan(total)].join()")
          .result,
      "1,0,3,3,0,3,0,0");
}

TEST(XfaEvent, HoldsTheRequestsTextsAsOpenMembers) {
  // All the data members are writable, enumerable and configurable, since scripts assign to them;
  // emit and reset are not enumerable, which keeps them out of the event's JSON.
  EXPECT_EQ(run_xfa(testing::members_of("event").c_str()).result,
            "name \"click\" wec\nnewText \"new\" wec\nprevText \"old\" wec\nfullText \"new\" wec\n"
            "change \"\" wec\ntarget \"\" wec\nselStart 0 wec\nselEnd 0 wec\ncancelAction false wec\n"
            "reenter false wec\nshift false wec\nmodifier false wec\nkeyDown false wec\ncommitKey 0 wec\n"
            "emit function/0 w-c\nreset function/0 w-c");
  // The change is written through event and read through xfa.event, which shows that it reaches
  // the one shared object.
  EXPECT_EQ(run_xfa("event.newText = 'changed'; xfa.event.newText + ' ' + event.target.name").result,
            "changed page1");
}

TEST(XfaApp, HasTheMembersOfAnXfaRun) {
  // The members and their order are compared as one text, so adding a member to app means
  // extending this list too.
  EXPECT_EQ(
      run_xfa(testing::members_of("app").c_str()).result,
      "alert function/4 w-c\nbeep function/1 w-c\nresponse function/1 w-c\nlaunchURL function/2 w-c\n"
      "execMenuItem function/1 w-c\nsetTimeOut function/2 w-c\nsetInterval function/2 w-c\n"
      "clearTimeOut function/1 w-c\nclearInterval function/1 w-c\nviewerType \"Exchange-Pro\" ---\n"
      "viewerVariation \"Full\" ---\nviewerVersion 24 ---\nplatform \"UNIX\" ---\nlanguage \"ENU\" ---");
  EXPECT_EQ(run_xfa(testing::members_of("console").c_str()).result,
            "println function/1 w-c\nshow function/0 w-c\nhide function/0 w-c\nclear function/0 w-c");
  EXPECT_EQ(run_xfa(testing::members_of("util").c_str()).result,
            "printf function/1 w-c\nprintd function/2 w-c\nprintx function/2 w-c\nscand function/2 w-c");
  // A short check that the formatter behind the member really works, since the list above shows
  // just its presence.
  EXPECT_EQ(run_xfa("util.printf('%d items', 42)").result, "42 items");
}

TEST(XfaConsole, PrintsCutLinesWithinItsLimits) {
  // Undefined and null print as empty lines, and arguments after the first are ignored.
  xfa::SessionAnswer answer = run_xfa(
      "console.println(); console.println(null); console.println(12.5, 'ignored');"
      "console.clear(); console.hide(); console.println('x'.repeat(5000))");
  EXPECT_EQ(answer.error, std::nullopt);
  ASSERT_EQ(answer.console.size(), 4u);  // clear keeps what was written
  EXPECT_EQ(Texts(answer.console.begin(), answer.console.begin() + 3), (Texts{"", "", "12.5"}));
  // A line is cut to 4096 characters, and the ellipsis is added after them, not counted among
  // them.
  EXPECT_EQ(answer.console[3], std::string(4096, 'x') + "\u2026");

  answer = run_xfa("for (var i = 0; i < 1001; i++) console.println(i)");
  EXPECT_EQ(answer.console.size(), 1000u);
  // The first thousand lines are kept, 0 to 999, and later ones are counted but not stored.
  EXPECT_EQ(answer.console.back(), "999");
  EXPECT_EQ(answer.notices, (Texts{"the script printed more than 1000 console lines; 1 more were left out"}));

  answer = run_xfa("console.println('a'); console.println({ toString() { throw new Error('line'); } })");
  // A conversion that throws ends the script like any other error; the line printed before it
  // stays.
  EXPECT_EQ(answer.error, "Error: line");
  EXPECT_EQ(answer.console, (Texts{"a"}));
}

// ---- A form script end to end ----------------------------------------------------

TEST(XfaRun, AppliesAScriptsChangesToAGeneratedForm) {
  // The quantities 1, 2 and 3 add up to 6, which goes into the new row, and total becomes 12. When
  // row 0 is removed the others move down, so the new row, recorded as item[3], is item[2]
  // afterwards and still holds 6.
  const xfa::SessionAnswer answer = run_xfa(
      "var sum = 0;"
      "for (var i = 0; i < _item.count; i++) sum += xfa.resolveNode('item[' + i + '].qty').rawValue;"
      "var row = _item.addInstance();"
      "row.qty.rawValue = sum; row.note.rawValue = 'sum of ' + i;"
      "xfa.resolveNode('$form.form1.page1.total').rawValue = sum * 2;"
      "item.all.item(1).presence = 'hidden';"
      "_item.removeInstance(0);"
      "xfa.resolveNode('item[2]').note.access = 'readOnly';"
      "if (sum > 5) xfa.host.messageBox('Sum is ' + sum, 'Totals', 1, 0);"
      "[sum, _item.count, xfa.resolveNode('item[2]').qty.rawValue, total.rawValue].join()");
  EXPECT_EQ(answer.error, std::nullopt);
  EXPECT_EQ(answer.result, "6,3,6,12");
  // Each path is the one valid when the effect was recorded. item[3].qty and the later
  // item[2].note belong to the same row, so the effects make sense just when applied in order.
  EXPECT_EQ(testing::effect_texts(answer.effects),
            (Texts{"added " + kItem + "[3]", "value " + kItem + "[3].qty[0]=6",
                   "value " + kItem + "[3].note[0]=sum of 3", "value form1[0].page1[0].total[0]=12",
                   "presence " + kItem + "[1]=hidden", "removed " + kItem + "[0]",
                   "access " + kItem + "[2].note[0]=readOnly", "message Sum is 6|Totals|1|0"}));
}

// ---- Inputs -------------------------------------------------------------------

// The inputs of an answer as "som=value" texts, or "<none>".
std::string input_texts(const xfa::SessionAnswer& answer, const xfa::ScriptNode& model) {
  // A missing list means that the answer cannot be tied to its inputs; an empty list means that it
  // read none. The marker keeps the two apart.
  if (!answer.inputs) return "<none>";
  // A read names its node by its place in the store, so the same order is built from the model to
  // turn it back into a path.
  const std::vector<const xfa::ScriptNode*> order = xfa::store_order(model);
  std::string text;
  for (const xfa::ValueRead& read : *answer.inputs) {
    if (!text.empty()) text += ' ';
    // Place 0 has no model node and an id may lie past the end; both are shown as "?" instead of
    // being followed.
    const xfa::ScriptNode* node = read.node < order.size() ? order[read.node] : nullptr;
    text += (node ? node->som : std::string("?")) + "=" + read.value;
    if (read.formatted) text += "|" + *read.formatted;
  }
  return text;
}

TEST(XfaRun, ReportsTheNodeValuesItsAnswerCameFrom) {
  const std::string page = std::string(testing::kPage) + ".";
  // An input carries the stored text, so total shows 12.50 and not the number 12.5. Merely
  // touching Math, Date or Intl withholds the whole list, even for Math.abs, which is always the
  // same for one argument. The name built as 'Da' + 'te' shows that the access itself is noticed,
  // not a word in the source. The conversion of the completion value counts too, and a script that
  // throws has no inputs.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"total.rawValue * 2", page + "total[0]=12.50"},
      {"xfa.resolveNode('form1.page1.item[1].qty').rawValue + sub1.amount.formattedValue + total.isNull",
       page + "item[1].qty[0]=2 " + page + "sub1[0].amount[0]=10 " + page + "total[0]=12.50"},
      // Read through the node's own conversions and twice: one input.
      {"'' + name + name.rawValue", page + "name[0]=Ada"},
      // A value the script wrote first is none of its inputs; one it read
      // before writing is.
      {"total.rawValue = 3; total.rawValue", ""},
      {"var n = name.rawValue; name.rawValue = 'x'; n + name.rawValue", page + "name[0]=Ada"},
      {"JSON.stringify([1, 2]) + String(3) + new Map().size + /a/.test('a')", ""},
      // Anything that may answer differently another time leaves none.
      {"Math.random()", "<none>"},
      {"Math.abs(total.rawValue)", "<none>"},
      {"new Date().getFullYear()", "<none>"},
      {"globalThis['Da' + 'te'].now()", "<none>"},
      {"Object.getOwnPropertyDescriptor(globalThis, 'Math') ? 1 : 0", "<none>"},
      {"typeof Intl", "<none>"},
      {"util.scand('yyyy', '2020') ? 1 : 0", "<none>"},
      {"({ toString() { return String(Math.random()); } })", "<none>"},
      {"total.rawValue; throw new Error('x')", "<none>"},
  };
  const xfa::ScriptNode model = testing::sample_form();
  for (const auto& [script, inputs] : cases) {
    const xfa::SessionAnswer answer = run_xfa(script, model);
    EXPECT_EQ(input_texts(answer, model), inputs) << script << " " << answer.error.value_or("");
  }
}

TEST(XfaRun, ListsNoInputsPastItsLimit) {
  // The limit itself must still give a full list, and one read more must give none.
  for (const std::size_t count : {xfa::kMaxValueReads, xfa::kMaxValueReads + 1}) {
    std::vector<xfa::ScriptNode> fields;
    for (std::size_t i = 0; i < count; ++i) {
      fields.push_back(testing::field("f", "1", true));
      // All fields share the name f, so without distinct indexes they would all get the path f[0].
      fields.back().instance_index = i;
    }
    const xfa::ScriptNode model = testing::numbered(testing::subform("form1", std::move(fields)));
    const xfa::SessionAnswer answer = run_xfa(
        "var l = xfa.resolveNodes('form1.f[*]'); var s = 0;"
        "for (var i = 0; i < l.length; i++) s += l.item(i).rawValue; s",
        model, "form1[0]");
    // Each field holds the number 1, so the sum equals the count. This shows that the script runs
    // to its end past the limit, and that just the input list is given up.
    EXPECT_EQ(answer.result, std::to_string(count)) << answer.error.value_or("");
    // No list and an empty list both count as 0 here.
    EXPECT_EQ(answer.inputs ? answer.inputs->size() : 0, count <= xfa::kMaxValueReads ? count : 0);
  }
}

TEST(XfaRun, TellsWhetherTheInputsStillHold) {
  const xfa::ScriptNode model = testing::sample_form();
  const xfa::NodeStore store = xfa::NodeStore::build(model, testing::kPage, "", 0, 1);
  const std::vector<const xfa::ScriptNode*> order = xfa::store_order(model);
  // The order is the store's, place for place.
  ASSERT_EQ(order.size(), store.nodes.size());
  // Place 0 is the form object above form1, which has no node in the model, so the comparison of
  // paths starts at 1.
  EXPECT_EQ(order[0], nullptr);
  for (std::size_t i = 1; i < order.size(); ++i) EXPECT_EQ(order[i]->som, store.nodes[i].som) << i;

  const xfa::SessionAnswer answer = run_xfa("xfa.resolveNode('form1.page1.item[1].qty').rawValue * total.rawValue", model);
  // An assertion, because the list is dereferenced by the checks that follow.
  ASSERT_TRUE(answer.inputs);
  EXPECT_TRUE(xfa::inputs_unchanged(model, *answer.inputs));
  xfa::ScriptNode changed = model;
  // Places 4 to 6 of the page are the three items, so place 5 is item[1] and its first child is
  // qty. The next line checks this, so a rearranged sample form fails there and not in a confusing
  // way later.
  changed.children[0].children[5].children[0].value = "7";  // item[1].qty
  ASSERT_EQ(changed.children[0].children[5].children[0].som, std::string(testing::kPage) + ".item[1].qty[0]");
  EXPECT_FALSE(xfa::inputs_unchanged(changed, *answer.inputs));
  xfa::ScriptNode formatted = model;
  // The stored value stays the same and just the displayed text differs; that is enough to make
  // the inputs outdated.
  formatted.children[0].children[1].formatted = "$12.50";  // total, as another picture shows it
  EXPECT_FALSE(xfa::inputs_unchanged(formatted, *answer.inputs));
  xfa::ScriptNode other = model;
  // A change to a node that the script did not read leaves the answer usable.
  other.children[0].children[0].value = "Grace";  // name: not read
  EXPECT_TRUE(xfa::inputs_unchanged(other, *answer.inputs));
  // An id just past the last node, as from a form that has since shrunk, counts as changed and is
  // not looked up.
  EXPECT_FALSE(xfa::inputs_unchanged(model, {{order.size(), "", std::nullopt}}));
  // Place 0 has no model node, yet an empty value recorded for it still holds.
  EXPECT_TRUE(xfa::inputs_unchanged(model, {{0, "", std::nullopt}}));
}

}  // namespace
}  // namespace vexa::js
