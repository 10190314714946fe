#include <gtest/gtest.h>

#include "js/tests/support.hpp"

namespace vexa::js {
namespace {

// The viewer's objects in the order they are installed, with the attributes
// of their global properties.
TEST(Globals, InstallsTheViewerObjectsInOrder) {
  const ScriptOutcome outcome = testing::run(
      "var names = ['app', 'util', 'console', 'display', 'color', 'event'];"
      "Object.getOwnPropertyNames(this).filter(function (k) { return names.indexOf(k) >= 0; })"
      ".map(function (k) {"
      "  var d = Object.getOwnPropertyDescriptor(this, k);"
      "  return k + ' ' + typeof d.value + ' ' + (d.writable ? 'w' : '-') + (d.enumerable ? 'e' : '-') +"
      "    (d.configurable ? 'c' : '-');"
      "}, this).join('\\n')");
  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_EQ(outcome.result,
            "app object ---\n"
            "util object ---\n"
            "console object ---\n"
            "display object ---\n"
            "color object ---\n"
            "event object -e-");
}

// A document script runs before every script, so it must not be able to
// change what the viewer's objects do for the script after it: every
// attempt here fails (quietly, as assignments to constants do outside
// strict code, or with its error), and the script still shows its alert,
// prints its line, reads the field and makes its request.
TEST(Globals, DocumentScriptsCannotReplaceTheViewerObjects) {
  const std::vector<std::string> attempts = {
      "app.alert = function () { return 0; }",
      "console.println = function () {}",
      "util.printf = function () { return 'forged'; }",
      "this.getField = function () { return { value: 'forged' }; }",
      "this.print = function () {}",
      "app = { alert: function () {} }; console = null; util = null; event = null",
      "delete app.alert; delete this.getField; delete console.println",
      "Object.defineProperty(app, 'alert', { value: function () {} })",
      "Object.defineProperty(this, 'getField', { value: function () { return null; } })",
      "Object.defineProperty(this, 'numFields', { get: function () { return 99; } })",
      "'use strict'; app.alert = null",
      "function getField() { return null; }",
  };
  const std::string script =
      "app.alert('shown'); console.println(util.printf('%d', 7)); app.launchURL('u');"
      "[getField('a').value, numFields, typeof app.alert, typeof event].join()";
  for (const std::string& attempt : attempts) {
    const ScriptOutcome outcome = testing::run(script, {attempt}, {}, testing::console_event(),
                                               testing::fields_of({testing::text_field("a", "real")}));
    EXPECT_EQ(outcome.error, std::nullopt) << attempt;
    EXPECT_EQ(outcome.result, "real,1,function,object") << attempt;
    ASSERT_EQ(outcome.messages.size(), 1u) << attempt;
    EXPECT_EQ(outcome.messages[0].text, "shown") << attempt;
    EXPECT_EQ(outcome.console, std::vector<std::string>{"7"}) << attempt;
    EXPECT_EQ(outcome.requests, std::vector<HostRequest>{HostRequest::launch_url("u")}) << attempt;
  }
  // An attempt that throws is the document script's error; the rest ran.
  const ScriptOutcome redeclared =
      testing::run("typeof getField", {"function getField() {}", "var ran = 1;"});
  ASSERT_EQ(redeclared.script_errors.size(), 1u);
  EXPECT_TRUE(redeclared.script_errors[0].starts_with("document script 1: TypeError"))
      << redeclared.script_errors[0];
  EXPECT_EQ(testing::run("typeof getField + ran", {"function getField() {}", "var ran = 1;"}).result,
            "function1");
  // A form's own copies of the AF functions still replace the built-in ones;
  // app takes no new members.
  EXPECT_EQ(testing::run("AFNumber_Format() + app.extra",
                         {"function AFNumber_Format() { return 'own'; }", "app.extra = 1;"})
                .result,
            "ownundefined");
}

}  // namespace
}  // namespace vexa::js
