/*
 * Runs short scripts against the `app` object and compares what they leave behind: an error text,
 * a result, and the recorded messages, console lines and host requests. The tests outside the
 * fixture go through testing::run and read a ScriptOutcome; the table-driven ones print the script
 * with a failure, so the broken case can be found. Alerts, beeps, links and menu items end up as
 * data in that outcome, so a test can check them without a user or a window. The WithoutHost
 * fixture instead installs the members on an engine context and then takes the host state away,
 * which shows which members depend on it.
 */
#include <gtest/gtest.h>

#include "js/globals.hpp"
#include "js/tests/members.hpp"
#include "js/tests/support.hpp"

namespace vexa::js::globals {
namespace {

using testing::console_event;
using testing::EngineFixture;

// Marks a text that was cut: the first 4,096 characters stay and this one follows, so 5,000
// characters in give 4,097 out.
const std::string kEllipsis = "\u2026";

// The listing is compared as one text, so adding, removing or reordering a member breaks this test
// just as a changed length or attribute does.
TEST(App, HasItsMembersWithTheirLengthsAndAttributes) {
  const ScriptOutcome outcome = testing::run(testing::members_of("app"));
  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_EQ(outcome.result,
            "alert function/1 ---\n"
            "beep function/0 ---\n"
            "response function/1 ---\n"
            "launchURL function/2 ---\n"
            "execMenuItem function/1 ---\n"
            "setTimeOut function/2 ---\n"
            "setInterval function/2 ---\n"
            "clearTimeOut function/1 ---\n"
            "clearInterval function/1 ---\n"
            "viewerType \"Exchange-Pro\" ---\n"
            "viewerVariation \"Full\" ---\n"
            "viewerVersion 24 ---\n"
            "formsVersion 24 ---\n"
            "platform \"UNIX\" ---\n"
            "language \"ENU\" ---");
}

// ---- app.alert ------------------------------------------------------------------

TEST(App, AlertRecordsTheMessageOfEitherArgumentForm) {
  // A Message is written as text, title, icon, button set. The script passes them in another
  // order: app.alert(12.5, 1, 2, 'Title') gives {"12.5", "Title", 1, 2}.
  struct Case {
    std::string script;
    Message message;
  };
  // The argument form is chosen by whether cMsg can be found on a plain object, not by the
  // argument count. Members missing from the named form get the same defaults as missing
  // positional arguments: icon 0, buttons 0, no title. Numbers go through ToNumber before the
  // range check, so '3' gives 3, true gives 1 and null gives 0, while 2.5 fails for not being
  // whole. The title of 4,097 characters is the shortest that gets cut.
  const std::vector<Case> cases = {
      {"app.alert('hello')", {"hello", std::nullopt, 0, 0}},
      {"app.alert()", {"", std::nullopt, 0, 0}},
      {"app.alert(12.5, 1, 2, 'Title')", {"12.5", "Title", 1, 2}},
      {"app.alert({ cMsg: 'named', nIcon: 2, nType: 3, cTitle: 'T' })", {"named", "T", 2, 3}},
      // The named form ignores the positional arguments after the object.
      {"app.alert({ cMsg: 'named' }, 1, 1, 'positional')", {"named", std::nullopt, 0, 0}},
      // cMsg may be inherited.
      {"app.alert(Object.create({ cMsg: 'inherited', nIcon: 1 }))", {"inherited", std::nullopt, 1, 0}},
      // Without cMsg the object itself is the message; so are arrays and
      // functions that carry one.
      {"app.alert({ nIcon: 2 })", {"[object Object]", std::nullopt, 0, 0}},
      {"var a = [1, 2]; a.cMsg = 'x'; app.alert(a)", {"1,2", std::nullopt, 0, 0}},
      {"function f() { return 1; } f.cMsg = 'x'; app.alert(f)",
       {"function f() { return 1; }", std::nullopt, 0, 0}},
      // Icons and button sets are whole numbers from 0 to 3, else 0.
      {"app.alert('m', 2.5, -1)", {"m", std::nullopt, 0, 0}},
      {"app.alert('m', 4, Infinity)", {"m", std::nullopt, 0, 0}},
      {"app.alert('m', 'x', NaN)", {"m", std::nullopt, 0, 0}},
      {"app.alert('m', '3', true)", {"m", std::nullopt, 3, 1}},
      {"app.alert('m', -0, null)", {"m", std::nullopt, 0, 0}},
      // A ToNumber that throws gives 0 and the message is still recorded.
      {"app.alert('m', { valueOf() { throw new Error('icon'); } }, 2)", {"m", std::nullopt, 0, 2}},
      // An empty title is no title.
      {"app.alert('m', 0, 0, '')", {"m", std::nullopt, 0, 0}},
      {"app.alert({ cMsg: 'm', cTitle: null })", {"m", std::nullopt, 0, 0}},
      {"app.alert('x'.repeat(5000), 0, 0, 't'.repeat(4097))",
       {std::string(4'096, 'x') + kEllipsis, std::string(4'096, 't') + kEllipsis, 0, 0}},
  };
  for (const Case& c : cases) {
    const ScriptOutcome outcome = testing::run(c.script);
    EXPECT_EQ(outcome.error, std::nullopt) << c.script;
    // The answer is 1 whatever the button set, even for the case that asks for set 3.
    EXPECT_EQ(outcome.result, "1") << c.script;
    EXPECT_EQ(outcome.messages, (std::vector<Message>{c.message})) << c.script;
  }
}

// A failing text or title ends the call with the script's own error, unlike a failing icon, which
// falls back to 0. Since no message may remain, every conversion that can throw has to come before
// the recording.
TEST(App, AlertPassesConversionErrorsThroughAndRecordsNothing) {
  struct Case {
    std::string script;
    std::string error;
  };
  // The expected text is the thrown value as shown: an Error gives its name and message, a bare 1
  // gives "1". In the last case both conversions would throw, so seeing "1" and not "2" proves the
  // order.
  const std::vector<Case> cases = {
      {"app.alert({ toString() { throw new Error('text'); } })", "Error: text"},
      {"app.alert('m', 0, 0, { toString() { throw new Error('title'); } })", "Error: title"},
      {"app.alert({ get cMsg() { throw new Error('getter'); } })", "Error: getter"},
      {"app.alert({ cMsg: 'm', get cTitle() { throw new Error('late getter'); } })", "Error: late getter"},
      {"app.alert(new Proxy({}, { has() { throw new Error('has'); } }))", "Error: has"},
      // The text is converted before the title.
      {"app.alert({ toString() { throw 1; } }, 0, 0, { toString() { throw 2; } })", "1"},
  };
  for (const Case& c : cases) {
    const ScriptOutcome outcome = testing::run(c.script);
    EXPECT_EQ(outcome.error, c.error) << c.script;
    EXPECT_TRUE(outcome.messages.empty()) << c.script;
  }
}

// Ordinary errors from the icon's valueOf are replaced by 0, but a stop at the deadline must not
// be. If it were treated alike, the message would be recorded with icon 0 and the script would
// reach 'went on'.
TEST(App, AlertDoesNotSwallowAStopWhileConvertingTheIcon) {
  run::RunOptions options;
  options.deadline = std::chrono::milliseconds(50);
  const ScriptOutcome outcome =
      testing::run("app.alert('m', { valueOf() { for (;;) {} } }); 'went on'", {}, options);
  EXPECT_EQ(outcome.error, "the script ran longer than 50 ms and was stopped");
  EXPECT_TRUE(outcome.messages.empty());
}

TEST(App, AlertKeepsAHundredMessagesAndCountsTheRest) {
  // The loop makes 103 calls, m0 to m102. The first hundred are kept, so the last one kept is m99,
  // and the remaining three are only counted. The script can't tell the difference, as each call
  // still answers 1.
  const ScriptOutcome outcome = testing::run(
      "var results = []; for (var i = 0; i < 103; i++) results.push(app.alert('m' + i));"
      " results.every(function (r) { return r === 1; })");
  EXPECT_EQ(outcome.result, "true");
  ASSERT_EQ(outcome.messages.size(), 100u);
  EXPECT_EQ(outcome.messages.back().text, "m99");
  // The count of dropped messages is reported as a console line, although the script printed
  // nothing itself.
  EXPECT_EQ(
      outcome.console,
      (std::vector<std::string>{
          "the script's messages, console lines and requests passed their limits; 3 more were left out"}));
}

// ---- Requests -------------------------------------------------------------------

TEST(App, RecordsRequestsWithoutActingOnThem) {
  struct Case {
    std::string script;
    std::vector<HostRequest> requests;
  };
  // The expected lists are ordered and keep duplicates: 'Save' followed by 'SaveAs' gives two
  // save_as requests. launchURL picks its form as alert does, with cURL as the deciding name: an
  // inherited cURL counts, while a plain object without it and a function that carries it are
  // turned into text themselves. Texts taken from the script are cut at 4,096 characters here too.
  const std::vector<Case> cases = {
      {"app.beep(3)", {HostRequest::beep()}},
      {"app.launchURL('https://example.com/a', true)", {HostRequest::launch_url("https://example.com/a")}},
      {"app.launchURL({ cURL: 'https://named' })", {HostRequest::launch_url("https://named")}},
      {"app.launchURL(Object.create({ cURL: 7 }))", {HostRequest::launch_url("7")}},
      {"app.launchURL({ url: 'x' })", {HostRequest::launch_url("[object Object]")}},
      {"function f() {} f.cURL = 'x'; app.launchURL(f)", {HostRequest::launch_url("function f() {}")}},
      {"app.launchURL()", {HostRequest::launch_url("")}},
      {"app.launchURL('u'.repeat(5000))", {HostRequest::launch_url(std::string(4'096, 'u') + kEllipsis)}},
      {"app.execMenuItem('Save'); app.execMenuItem('SaveAs')",
       {HostRequest::save_as(), HostRequest::save_as()}},
      {"app.execMenuItem('Print')", {HostRequest::print()}},
      {"['ShowHideBookmarks', 'ShowHideThumbnails', 'ShowHideFileAttachment', 'ShowHideSignatures',"
       " 'ShowHideOptCont'].forEach(function (item) { app.execMenuItem(item); })",
       {HostRequest::show_panel(Panel::Bookmarks), HostRequest::show_panel(Panel::Thumbnails),
        HostRequest::show_panel(Panel::Attachments), HostRequest::show_panel(Panel::Signatures),
        HostRequest::show_panel(Panel::Layers)}},
      // Only the exact names ask for their requests; any other item is
      // reported by its name, and none is carried out.
      {"app.execMenuItem('print'); app.execMenuItem(' Print'); app.execMenuItem('Quit'); app.execMenuItem()",
       {HostRequest::menu_item("print"), HostRequest::menu_item(" Print"), HostRequest::menu_item("Quit"),
        HostRequest::menu_item("")}},
      {"app.execMenuItem('Close'); app.execMenuItem('m'.repeat(5000))",
       {HostRequest::menu_item("Close"), HostRequest::menu_item(std::string(4'096, 'm') + kEllipsis)}},
      {"app.execMenuItem({ toString() { return 'Print'; } })", {HostRequest::print()}},
  };
  for (const Case& c : cases) {
    // The added `undefined` gives each script the same final value, whatever its calls return;
    // only errors and requests are compared.
    const ScriptOutcome outcome = testing::run(c.script + "; undefined");
    EXPECT_EQ(outcome.error, std::nullopt) << c.script;
    EXPECT_EQ(outcome.requests, c.requests) << c.script;
  }
}

// The conversion has to finish before a request is recorded, so a throwing argument leaves the
// list empty.
TEST(App, RequestMembersPassConversionErrorsThrough) {
  struct Case {
    std::string script;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"app.launchURL({ toString() { throw new Error('url'); } })", "Error: url"},
      {"app.launchURL({ get cURL() { throw new Error('named url'); } })", "Error: named url"},
      {"app.execMenuItem({ toString() { throw new Error('item'); } })", "Error: item"},
  };
  for (const Case& c : cases) {
    const ScriptOutcome outcome = testing::run(c.script);
    EXPECT_EQ(outcome.error, c.error) << c.script;
    EXPECT_TRUE(outcome.requests.empty()) << c.script;
  }
}

TEST(App, AnswersWithoutAskingOrScheduling) {
  // Each part of the joined result answers one question: response gives null, a timer handle is an
  // empty plain object, two handles are never the same object, and clearing works with or without
  // a handle. `ran` is read last, after all timers were set with delays of 0 or 1, and must still
  // be false. The strings come from map(String), because join alone would turn null and undefined
  // into empty text.
  const ScriptOutcome outcome = testing::run(
      "var ran = false;"
      "var a = app.setTimeOut('ran = true', 1);"
      "var b = app.setTimeOut(function () { ran = true; console.println('timer'); }, 0);"
      "var c = app.setInterval(function () { ran = true; }, 1);"
      "[app.response('question?'), typeof a, Object.keys(a).length, a !== b, b !== c,"
      " Object.getPrototypeOf(c) === Object.prototype, app.clearTimeOut(a), app.clearInterval(c),"
      " app.clearTimeOut(), app.beep(), ran].map(String).join()");
  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_EQ(outcome.result, "null,object,0,true,true,true,undefined,undefined,undefined,undefined,false");
  // The timed code never runs, not even when the run ends.
  EXPECT_TRUE(outcome.console.empty());
  EXPECT_TRUE(outcome.messages.empty());
  // The one request comes from the app.beep() in the script's final array; response and the timers
  // add none.
  EXPECT_EQ(outcome.requests, (std::vector<HostRequest>{HostRequest::beep()}));
}

// ---- Without a host state -----------------------------------------------------

class WithoutHost : public EngineFixture {
 protected:
  // The order matters: the base SetUp comes first because cx() and context_ are used right after
  // it, and the members are installed before the state cell is cleared. The members therefore
  // exist and can be called, but find a null cell when they look for the host.
  void SetUp() override {
    EngineFixture::SetUp();
    const ScriptEvent event = console_event();
    JS::RootedObject event_object(cx());
    globals::Setup setup{event, &event_object};
    ASSERT_TRUE(install_app(cx(), context_->global(), setup));
    ASSERT_TRUE(install_console(cx(), context_->global(), setup));
    engine::set_data<host::StateCell>(cx(), nullptr);
  }
};

TEST_F(WithoutHost, RecordingMembersThrowAndTheOthersAnswer) {
  // execMenuItem('Unknown') is listed beside 'Print' because an unrecognised name is recorded as
  // well and so needs the host just as much.
  for (const std::string script : {"app.alert('x')", "app.beep()", "app.launchURL('u')", "app.execMenuItem('Print')",
                                   "app.execMenuItem('Unknown')", "console.println('x')", "console.clear()"})
    EXPECT_EQ(failure(script), "TypeError: the script host is not set up") << script;
  // Arguments are converted before the host state is looked for.
  EXPECT_EQ(failure("app.alert({ toString() { throw new Error('first'); } })"), "Error: first");
  // These members record nothing, so they must answer normally without a host; setTimeOut() gives
  // its object even with no arguments. The result is rooted because turning it into text may
  // allocate and let the garbage collector run.
  JS::RootedValue answers(
      cx(), eval("[app.response(), console.show(), console.hide(), typeof app.setTimeOut()].map(String).join()"));
  EXPECT_EQ(host::value_text(cx(), answers), "null,undefined,undefined,object");
}

}  // namespace
}  // namespace vexa::js::globals
