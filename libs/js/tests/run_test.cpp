/*
 * Runs whole scripts and checks the ScriptOutcome they leave: result, error, event values,
 * recorded entries and changed fields. Many tests go through testing::run; those that need to
 * touch the host state go through run_here, which adds the test natives to the global object and
 * runs on the test's own thread. The natives use the host helpers to read their arguments and to
 * write to the state, and the run turns that state into the outcome.
 */
#include "js/run.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "js/tests/support.hpp"

namespace vexa::js::run {
namespace {

using testing::console_event;
using testing::fields_of;
using testing::kLoops;
using testing::kRecursion;
using testing::text_field;
using testing::two_pages;

// ---- Natives that stand in for the scripting objects in these tests ------

bool test_alert(JSContext* cx, JS::CallArgs& args) {
  // The text is made before the state is borrowed because conversion can run the script's
  // toString, and that could call a native which borrows the state too. A second borrow during the
  // first is an internal error.
  VEXA_JS_TRY(text, host::display_text(cx, args.get(0)));
  VEXA_JS_TRY(state, host::state(cx));
  host::push_message(*state, Message{std::move(text), std::nullopt, 0, 0});
  args.rval().setInt32(1);
  return true;
}

// test_request(kind, payload): "reset" with a name list, "url" with a URL,
// "beep".
bool test_request(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(kind, host::value_text(cx, args.get(0)));
  HostRequest request;
  if (kind == "reset") {
    // Reading the list can run getters of the script, so the request is completed before the state
    // is borrowed below.
    VEXA_JS_TRY(names, host::text_list(cx, args.get(1)));
    request = HostRequest::reset_form(std::move(names));
  } else if (kind == "url") {
    VEXA_JS_TRY(url, host::value_text(cx, args.get(1)));
    request = HostRequest::launch_url(std::move(url));
  } else {
    // Any kind other than "reset" and "url" ends up here, not just "beep".
    request = HostRequest::beep();
  }
  VEXA_JS_TRY(state, host::state(cx));
  host::push_request(*state, std::move(request));
  args.rval().setUndefined();
  return true;
}

// test_set_field(name, value): the field's value becomes the one text.
bool test_set_field(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(name, host::value_text(cx, args.get(0)));
  VEXA_JS_TRY(value, host::value_text(cx, args.get(1)));
  // find_field needs the host state itself, so it must finish before this native takes its own
  // borrow on the next line. An unknown name ends the native here, before anything is written.
  VEXA_JS_TRY(index, host::find_field(cx, name));
  VEXA_JS_TRY(state, host::state(cx));
  // Writing through field_for_write gives the run its own copy of the fields and marks this index
  // as changed; the caller's list is left alone.
  state->field_for_write(index).value = {std::move(value)};
  args.rval().setUndefined();
  return true;
}

// test_get_field(name): the field's first value, read from its snapshot.
bool test_get_field(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(name, host::value_text(cx, args.get(0)));
  VEXA_JS_TRY(field, host::field_snapshot(cx, name));
  // A field may have no values, and front() on an empty vector is undefined, so that case gives
  // the empty text.
  return engine::set_string(cx, args.rval(), field.value.empty() ? "" : field.value.front());
}

// A native that borrows the host state twice at once.
bool test_nested_borrow(JSContext* cx, JS::CallArgs& args) {
  // `outer` is still alive when the next line asks again, so the second request fails and marks
  // the run with an internal error.
  VEXA_JS_TRY(outer, host::state(cx));
  VEXA_JS_TRY(inner, host::state(cx));
  args.rval().setUndefined();
  return true;
}

// An exception from C++ must become the run's internal error and not a script error that the
// script could catch.
bool test_cpp_throw(JSContext*, JS::CallArgs&) { throw std::runtime_error("fault"); }

// Stops at the first function that can't be defined and reports false. The last argument is the
// function's length as scripts see it.
bool test_globals(JSContext* cx, JS::HandleObject global) {
  return engine::define_function(cx, global, "test_alert", engine::native<&test_alert>, 1) &&
         engine::define_function(cx, global, "test_request", engine::native<&test_request>, 2) &&
         engine::define_function(cx, global, "test_set_field", engine::native<&test_set_field>, 2) &&
         engine::define_function(cx, global, "test_get_field", engine::native<&test_get_field>, 1) &&
         engine::define_function(cx, global, "test_nested_borrow", engine::native<&test_nested_borrow>, 0) &&
         engine::define_function(cx, global, "test_cpp_throw", engine::native<&test_cpp_throw>, 0);
}

// A run on this thread with the test natives; the document scripts are all
// run (none refused).
ScriptOutcome run_here(std::string_view script, SharedFields fields = nullptr,
                       const ScriptEvent& event = console_event(), const RunOptions& options = {},
                       const std::vector<std::string>& document_scripts = {}) {
  // Each script carries its index from zero, while the error texts count from one: index 0 is
  // "document script 1".
  std::vector<PositionedScript> to_run;
  for (std::size_t i = 0; i < document_scripts.size(); ++i) to_run.emplace_back(i, document_scripts[i]);
  return run_script_with(script, event, two_pages(), std::move(fields), to_run, {}, kLoops, kRecursion,
                         options, test_globals);
}

// ---- The completion value and the event ---------------------------------

TEST(Run, TurnsTheCompletionValueIntoTheResult) {
  struct Case {
    std::string script;
    std::optional<std::string> result;
  };
  // A missing result and an empty one differ: undefined, which is also what a var statement
  // completes with, gives no result, but null gives the empty text.
  const std::vector<Case> cases = {
      {"undefined", std::nullopt},
      {"var x = 1", std::nullopt},
      {"null", ""},
      {"42", "42"},
      {"'a' + 1", "a1"},
      {"[1, null, 'b']", "1,,b"},
      {"({ toString() { return 'made'; } })", "made"},
      {"'\\u00e9\\ud83d\\ude00'", "\u00e9\U0001F600"},
  };
  for (const Case& c : cases) {
    const ScriptOutcome outcome = testing::run(c.script);
    EXPECT_EQ(outcome.error, std::nullopt) << c.script;
    EXPECT_EQ(outcome.result, c.result) << c.script;
  }
}

TEST(Run, ReadsTheEventBack) {
  struct Case {
    std::string script;
    bool rc;
    std::string value;
    std::string change;
  };
  // rc is read by truthiness, so the text 'false' counts as true and the empty text as false. The
  // value and the change are read as texts, with null and undefined giving "". Members that a
  // script leaves alone keep what the event started with, here "abc".
  const std::vector<Case> cases = {
      {"", true, "abc", ""},
      {"event.rc = 0", false, "abc", ""},
      {"event.rc = 'false'", true, "abc", ""},
      {"event.rc = ''", false, "abc", ""},
      {"event.value = null", true, "", ""},
      {"event.value = 12.5; event.change = 'x'", true, "12.5", "x"},
      {"event.value = undefined", true, "", ""},
      // The event object installed by the run is read, whatever `event` is now.
      {"event.value = 'kept'; event = { rc: false, value: 'other' }", true, "kept", ""},
  };
  for (const Case& c : cases) {
    const ScriptOutcome outcome =
        testing::run(c.script, {}, {}, ScriptEvent::make("Keystroke", "total", "abc"));
    EXPECT_EQ(outcome.error, std::nullopt) << c.script;
    EXPECT_EQ(outcome.rc, c.rc) << c.script;
    EXPECT_EQ(outcome.value, c.value) << c.script;
    EXPECT_EQ(outcome.change, c.change) << c.script;
  }
}

TEST(Run, FillsTheEventFromTheRecord) {
  // String is applied before join because join would turn a null target into an empty text, the
  // same as an empty name.
  const std::string members =
      "[event.name, event.type, event.value, event.change, event.changeEx, event.willCommit, event.rc,"
      " event.target, event.targetName, event.selStart, event.selEnd, event.commitKey, event.modifier,"
      " event.shift].map(String).join('|')";
  ScriptEvent typed = ScriptEvent::make("Keystroke", "total", "");
  // The record sets just `change`, and the script sees the same "7" in changeEx.
  typed.change = "7";
  EXPECT_EQ(testing::run(members, {}, {}, typed).result,
            "Keystroke|Field||7|7|true|true|[object Object]|total|0|0|0|false|false");
  // A console event belongs to the document: its type is Doc, its target is null and willCommit is
  // false.
  EXPECT_EQ(testing::run(members).result, "Console|Doc||||false|true|null||0|0|0|false|false");
  // Every member is an ordinary, enumerable property.
  EXPECT_EQ(testing::run("Object.keys(event).length").result, "14");
}

TEST(Run, KeepsReadBackValuesUpToAFailingRead) {
  // rc is read back before value. The getter then throws, so the new rc stays, the value remains
  // the "abc" that was passed in, and the failed read becomes the run's error in place of a
  // result.
  const ScriptOutcome outcome = testing::run(
      "event.rc = false; Object.defineProperty(event, 'value', { get() { throw new TypeError('no value'); } "
      "});",
      {}, {}, ScriptEvent::make("Validate", "total", "abc"));
  EXPECT_EQ(outcome.error, "TypeError: no value");
  EXPECT_FALSE(outcome.rc);
  EXPECT_EQ(outcome.value, "abc");
  EXPECT_EQ(outcome.result, std::nullopt);
}

TEST(Run, ReportsWhatTheScriptThrew) {
  struct Case {
    std::string script;
    std::string error;
  };
  // The error is the thrown value as a text. Throwing null gives an empty error, which is still an
  // error and not a missing one. Sources that don't compile are reported in the same way, a value
  // whose own conversion throws gets a fixed text, and long texts are cut like other shown ones.
  const std::vector<Case> cases = {
      {"throw new Error('boom')", "Error: boom"},
      {"throw new RangeError('far')", "RangeError: far"},
      {"throw 42", "42"},
      {"throw null", ""},
      {"undefinedName", "ReferenceError: undefinedName is not defined"},
      {"var = 1", "SyntaxError: missing variable name"},
      {"throw { toString() { throw 1; } }", "the script threw a value that can't be shown"},
      {"throw 'x'.repeat(5000)", std::string(4'096, 'x') + "\u2026"},
  };
  for (const Case& c : cases) {
    const ScriptOutcome outcome = testing::run(c.script);
    EXPECT_EQ(outcome.error, c.error) << c.script;
    EXPECT_EQ(outcome.result, std::nullopt) << c.script;
    // A failed script must not turn rc to false by itself.
    EXPECT_TRUE(outcome.rc) << c.script;
  }
}

// ---- Document scripts -----------------------------------------------------

TEST(Run, RunsDocumentScriptsFirstAndListsTheirErrorsInOrder) {
  // 70 open brackets exceed the 64 allowed, so the third document script is refused without
  // running.
  const std::string nested(70, '(');
  const ScriptOutcome outcome =
      testing::run("[helper(2), typeof late, counter].join()",
                   {"function helper(n) { return n * 21; }", "throw new Error('second fails')", nested,
                    "var counter = 1; let late = 'x';", "counter++"});
  EXPECT_EQ(outcome.error, std::nullopt);
  // The scripts share one global scope: helper(2) is 42, the `let` of the fourth script is visible
  // as a string, and counter goes from 1 to 2 in the fifth. Neither the throw in the second nor
  // the refusal of the third stops those after them.
  EXPECT_EQ(outcome.result, "42,string,2");
  EXPECT_EQ(outcome.script_errors,
            (std::vector<std::string>{"document script 2: Error: second fails",
                                      "document script 3: the script is nested too deeply to run safely"}));
}

TEST(Run, RefusesAScriptBeforeItsDocumentScripts) {
  // The main script, with 65 brackets, is judged first. If the document scripts came first, "throw
  // 1" and the 70 brackets would each leave an entry in script_errors.
  const ScriptOutcome outcome = testing::run(std::string(65, '['), {"throw 1", std::string(70, '(')}, {},
                                             ScriptEvent::make("Format", "total", "abc"));
  EXPECT_EQ(outcome.error, "the script is nested too deeply to run safely");
  EXPECT_TRUE(outcome.script_errors.empty());
  EXPECT_EQ(outcome.value, "abc");
  EXPECT_TRUE(outcome.rc);
}

// ---- What the natives recorded -------------------------------------------

TEST(Run, ReturnsRecordedMessagesLinesAndRequestsBesideAnError) {
  // The script throws last, so what it recorded before that must still be in the outcome.
  const ScriptOutcome outcome = run_here(
      "test_alert('hi'); console.println('line'); test_request('reset', ['a', 'b']);"
      " test_request('url', 'https://example.com'); throw new Error('late')");
  EXPECT_EQ(outcome.error, "Error: late");
  EXPECT_EQ(outcome.messages, (std::vector<Message>{{"hi", std::nullopt, 0, 0}}));
  EXPECT_EQ(outcome.console, (std::vector<std::string>{"line"}));
  EXPECT_EQ(outcome.requests, (std::vector<HostRequest>{HostRequest::reset_form({"a", "b"}),
                                                        HostRequest::launch_url("https://example.com")}));
}

TEST(Run, CountsEntriesPastTheLimitsInOneClosingLine) {
  ScriptOutcome outcome = run_here("for (var i = 0; i < 101; i++) test_alert('m' + i); 'done'");
  EXPECT_EQ(outcome.result, "done");
  EXPECT_EQ(outcome.messages.size(), 100u);
  // The messages are m0 to m100 and the first 100 are kept, so m99 is the last and the newest one
  // is dropped.
  EXPECT_EQ(outcome.messages.back().text, "m99");
  EXPECT_EQ(
      outcome.console,
      (std::vector<std::string>{
          "the script's messages, console lines and requests passed their limits; 1 more were left out"}));
  // The first count is for messages and the second for console lines, as the next run shows.
  EXPECT_EQ(outcome.left_out, (ScriptOutcome::LeftOut{1, 0, 0}));

  outcome = run_here("for (var i = 0; i < 1005; i++) console.println(i)");
  // 1,000 lines are kept and the closing line is added on top, past the list's own limit, so the
  // notice can't be dropped itself.
  ASSERT_EQ(outcome.console.size(), 1'001u);
  EXPECT_EQ(outcome.console[999], "999");
  EXPECT_EQ(outcome.console.back(),
            "the script's messages, console lines and requests passed their limits; 5 more were left out");
  EXPECT_EQ(outcome.left_out, (ScriptOutcome::LeftOut{0, 5, 0})) << "each list counts what it left out";

  // A call with no argument and one with null each record an empty line; neither is skipped.
  outcome = run_here("console.println(); console.println(null); 1");
  EXPECT_EQ(outcome.console, (std::vector<std::string>{"", ""}));
}

TEST(Run, NeverRunsPromiseReactions) {
  // `ran` is read before a reaction could run in any case, so the result alone proves little. The
  // empty console is the real check: the job queue is not drained after the script ends either.
  const ScriptOutcome outcome = run_here(
      "var ran = false; Promise.resolve(1).then(function () { ran = true; console.println('late'); });"
      " (async function () { await null; console.println('after await'); })(); ran");
  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_EQ(outcome.result, "false");
  EXPECT_TRUE(outcome.console.empty());
}

// ---- Field changes ---------------------------------------------------------

TEST(Run, ListsEveryChangedFieldOnceInFieldOrder) {
  // The script writes c, then a, then c again. The outcome lists a before c, following the field
  // list, and c appears once with its last text, "z".
  const SharedFields fields = fields_of({text_field("a", "1"), text_field("b", "2"), text_field("c", "3")});
  const ScriptOutcome outcome = run_here(
      "test_set_field('c', 'x'); test_set_field('a', 'y'); test_set_field('c', 'z');"
      " test_get_field('b') + test_get_field('c')",
      fields);
  EXPECT_EQ(outcome.error, std::nullopt);
  // The "z" shows that a read after a write sees the run's own copy, and the "2" that the
  // untouched field is still there.
  EXPECT_EQ(outcome.result, "2z");
  ASSERT_EQ(outcome.changed_fields.size(), 2u);
  EXPECT_EQ(outcome.changed_fields[0], text_field("a", "y"));
  EXPECT_EQ(outcome.changed_fields[1], text_field("c", "z"));
  // The caller's snapshots are untouched.
  EXPECT_EQ((*fields)[0], text_field("a", "1"));
  EXPECT_EQ((*fields)[2], text_field("c", "3"));
}

TEST(Run, AFailedOrStoppedRunChangesNoField) {
  const SharedFields fields = fields_of({text_field("a", "1")});
  struct Case {
    std::string script;
    std::string error;
    bool stopped;  // by a guard, not by the script's own failure
  };
  // The last script finishes normally, but its `change` getter throws while the event is read
  // back. That counts as a failed run too, so its field change is discarded like the others,
  // though `stopped` stays false.
  const std::vector<Case> cases = {
      {"test_set_field('a', 'x'); throw new Error('after the change')", "Error: after the change", false},
      {"test_set_field('a', 'x'); test_get_field('missing')", "TypeError: no field named missing", false},
      {"test_set_field('a', 'x'); for (;;) {}", "the script ran longer than 50 ms and was stopped", true},
      {"test_set_field('a', 'x'); event.rc = false; Object.defineProperty(event, 'change', { get() { throw "
       "1; } })",
       "1", false},
  };
  RunOptions options;
  // Short enough for the endless loop to end quickly; the limit also appears in the expected error
  // text.
  options.deadline = std::chrono::milliseconds(50);
  for (const Case& c : cases) {
    const ScriptOutcome outcome = run_here(c.script, fields, console_event(), options);
    EXPECT_EQ(outcome.error, c.error) << c.script;
    EXPECT_EQ(outcome.stopped, c.stopped) << c.script;
    EXPECT_TRUE(outcome.changed_fields.empty()) << c.script;
  }
  // A document script that fails does not fail the run: its change stays.
  const ScriptOutcome outcome =
      run_here("1", fields, console_event(), {}, {"test_set_field('a', 'kept'); throw 0"});
  EXPECT_EQ(outcome.script_errors, (std::vector<std::string>{"document script 1: 0"}));
  // The document script wrote the field before it threw, and its write is kept because the main
  // script succeeded.
  EXPECT_EQ(outcome.changed_fields, (std::vector<FieldSnapshot>{text_field("a", "kept")}));
}

// ---- Internal errors -------------------------------------------------------

TEST(Run, AbortsOnAnInternalErrorWithNothingButTheError) {
  // The second script catches the failure and goes on to complete with 1, yet the run must still
  // fail. The first message is lost as well, unlike after an ordinary script error, and the event
  // value is the one passed in.
  for (const std::string script : {"test_alert('first'); test_nested_borrow()",
                                   "test_alert('first'); try { test_cpp_throw(); } catch (e) {} 1"}) {
    const ScriptOutcome outcome = run_here(script, nullptr, ScriptEvent::make("Keystroke", "f", "abc"));
    EXPECT_EQ(outcome.error, "the script stopped with an internal error") << script;
    EXPECT_TRUE(outcome.messages.empty()) << script;
    EXPECT_EQ(outcome.value, "abc") << script;
    EXPECT_EQ(outcome.result, std::nullopt) << script;
  }
}

// ---- The run's thread ------------------------------------------------------

TEST(Run, GivesTheRunAStackForDeepRecursionWhenTheLimitAllowsIt) {
  // Far deeper than the test thread's own stack would hold.
  const ScriptOutcome outcome = start_session("function f(n) { return n == 0 ? 0 : 1 + f(n - 1); } f(50000)",
                                              console_event(), two_pages(), nullptr, {}, kLoops, 1'000'000);
  // f adds 1 at each level, so 50000 comes out only if all of those calls returned. The recursion
  // limit passed here is 1,000,000 in place of kRecursion, which leaves the size of the stack as
  // what is tested. start_session is used because run_here would stay on this thread.
  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_EQ(outcome.result, "50000");
}

}  // namespace
}  // namespace vexa::js::run
