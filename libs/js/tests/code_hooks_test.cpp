/*
 * Checks the two policies for compiling code from strings. A document run refuses eval and every
 * listed function constructor with a TypeError that the script can catch, while ordinary functions
 * go on working. The Limited policy compiles such code as long as it is short and not nested too
 * deeply. That decision is tested twice: directly through xfa::code_from_strings_refusal, which
 * returns a message or nothing, and through a LimitedContext that runs real scripts.
 */
#include <gtest/gtest.h>

#include "js/tests/support.hpp"

namespace vexa::js::engine {
namespace {

using testing::EngineFixture;

// Holds the error as an outcome shows it, with the type name in front; e.message inside a script
// lacks the "TypeError: " part.
const std::string kRefused = "TypeError: scripts can't compile code from strings (eval, Function)";

TEST(CodeFromStrings, RefusesEveryWayInDuringADocumentRun) {
  // Generator and async constructors have no global names, so the scripts reach them through the
  // prototype of such a function. eval(42) is refused too, although the language would simply
  // return a value that is not a string.
  const std::vector<std::string> scripts = {
      "eval('1 + 1')",
      "(0, eval)('1')",
      "globalThis.eval('1')",
      "eval(42)",
      "Function('return 1')",
      "new Function('a', 'b', 'return a + b')",
      "(function () {}).constructor('return 1')",
      "Object.getPrototypeOf(function* () {}).constructor('yield 1')",
      "Object.getPrototypeOf(async function () {}).constructor('return 1')",
      "Object.getPrototypeOf(async function* () {}).constructor('yield 1')",
      "Reflect.construct(Function, ['return 1'])",
      "class F extends Function {} new F('return 1')",
  };
  for (const std::string& script : scripts) EXPECT_EQ(testing::run(script).error, kRefused) << script;
}

TEST(CodeFromStrings, LetsTheScriptCatchTheRefusal) {
  const ScriptOutcome outcome = testing::run(
      "var seen; try { eval('1'); } catch (e) { seen = (e instanceof TypeError) + ' ' + e.message; } seen");
  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_EQ(outcome.result, "true scripts can't compile code from strings (eval, Function)");
}

TEST(CodeFromStrings, KeepsFunctionsAsTheyWereOtherwise) {
  // The refusal must not replace or hide the built-in objects: instanceof, the constructor links
  // and the name and length values stay as the language defines them. The WebAssembly case accepts
  // an engine without WebAssembly as well as one that throws on compiling; only a successful
  // compile fails it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"(function () {}) instanceof Function", "true"},
      {"(function* () {}).constructor === Object.getPrototypeOf(function* () {}).constructor", "true"},
      {"Function.prototype.constructor === Function", "true"},
      {"typeof eval + ' ' + eval.length + ' ' + Function.name + ' ' + Function.length",
       "function 1 Function 1"},
      {"(function (a, b) { return a + b; }).call(null, 2, 3)", "5"},
      {"JSON.parse('{\"a\": [1, 2]}').a[1]", "2"},
      {"typeof WebAssembly === 'object' ? (function () { try { new WebAssembly.Module(new Uint8Array("
       "[0, 97, 115, 109, 1, 0, 0, 0])); return 'compiled'; } catch (e) { return 'refused'; } })() : "
       "'refused'",
       "refused"},
  };
  for (const auto& [script, result] : cases) {
    const ScriptOutcome outcome = testing::run(script);
    EXPECT_EQ(outcome.error, std::nullopt) << script;
    EXPECT_EQ(outcome.result, result) << script;
  }
}

// ---- The limited decision --------------------------------------------------

TEST(CodeFromStrings, DecidesOnLimitedCodeByLengthAndNesting) {
  // An empty refusal means the code may be compiled.
  struct Case {
    std::string name;
    std::vector<std::u16string> parameters;
    std::u16string body;
    std::optional<std::string> refusal;
  };
  const std::string nested = "the script is nested too deeply to run safely";
  // Two limits apply in turn. The first counts UTF-16 units before joining: 1 + 1 + 262,143 =
  // 262,145 is one too many. The second counts the bytes of the joined text: 100,000 characters of
  // three bytes make 300,000 bytes, or 292.9 KiB, shown rounded down as 292. Rounding is also why
  // a text just past the limit reads "256 KiB; the limit is 256 KiB". In the last case the line
  // feed ends the string opened by the quote, so the 65 braces count as nesting.
  const std::vector<Case> cases = {
      {"a short expression", {}, u"1 + 1", std::nullopt},
      {"a body that fits once joined", {}, std::u16string(262'143, u' '), std::nullopt},
      // 262,144 units pass the length test; joined with their separators
      // they pass the byte limit of the pre-check.
      {"262,144 units in all",
       {u"a"},
       std::u16string(262'143, u' '),
       "the script is too long (256 KiB; the limit is 256 KiB)"},
      {"one unit more", {u"a", u"b"}, std::u16string(262'143, u' '), "the code is too long to compile"},
      {"100,000 three-byte characters",
       {},
       std::u16string(100'000, u'\u20AC'),
       "the script is too long (292 KiB; the limit is 256 KiB)"},
      {"nesting in the body", {}, std::u16string(65, u'('), nested},
      // The parameters and the body are judged as one text: 40 + 25 openers.
      {"nesting across parameters and body", {std::u16string(40, u'[')}, std::u16string(25, u'['), nested},
      {"a line feed between parameters and body ends a string", {u"'"}, std::u16string(65, u'{'), nested},
  };
  for (const Case& c : cases) {
    // The views borrow the strings of `c`, which lives in `cases` and so outlasts the call.
    std::vector<std::u16string_view> parameters(c.parameters.begin(), c.parameters.end());
    EXPECT_EQ(xfa::code_from_strings_refusal(parameters, c.body), c.refusal) << c.name;
  }
}

class LimitedContext : public EngineFixture {
 protected:
  // Builds the context here and does not call the base SetUp, so the policy is Limited from the
  // start.
  void SetUp() override { make(CodeFromStrings::Limited, nullptr); }
};

TEST_F(LimitedContext, CompilesCodeWithinTheLimits) {
  // The second case needs a direct eval that sees the caller's `local`: 5 * 2 gives 10. Code made
  // by Function runs in the global scope instead, which is why its `this` is globalThis.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"eval('1 + 1')", "2"},
      {"(function () { var local = 5; return eval('local * 2'); })()", "10"},
      {"new Function('a', 'b', 'return a + b')(2, 3)", "5"},
      {"Function('return this')() === globalThis", "true"},
      {"[...Object.getPrototypeOf(function* () {}).constructor('yield 1; yield 2')()].join()", "1,2"},
      {"(function () {}) instanceof Function", "true"},
  };
  for (const auto& [source, result] : cases) {
    JS::RootedValue value(cx(), eval(source));
    EXPECT_EQ(host::value_text(cx(), value), result) << source;
  }
}

TEST_F(LimitedContext, RefusesCodePastTheLimits) {
  EXPECT_EQ(failure("Function('a', 'return ' + '('.repeat(70))"),
            "RangeError: the script is nested too deeply to run safely");
  // One unit past the 262,144 that the length test allows.
  EXPECT_EQ(failure("new Function(' '.repeat(262145))"), "RangeError: the code is too long to compile");
  // Throwing a string built from the caught error shows that the script can catch the refusal and
  // that it is a RangeError by constructor, not just by its text.
  EXPECT_EQ(
      failure("try { Function('['.repeat(65)); } catch (e) { throw e.constructor.name + '/' + e.message; }"),
      "RangeError/the script is nested too deeply to run safely");
  // The engine's eval keeps its place in the caller's scope, so its refusal
  // carries the engine's own text.
  EXPECT_EQ(failure("eval('('.repeat(65))"), "EvalError: call to eval() blocked by CSP");
}

}  // namespace
}  // namespace vexa::js::engine
