#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <thread>

#include "js/tests/support.hpp"

namespace vexa::js::engine {
namespace {

using testing::console_event;
using testing::two_pages;

struct LimitCase {
  std::string name;
  std::string script;
  std::optional<std::string> error;
  std::optional<std::string> result;
  std::uint64_t loop_limit = testing::kLoops;
  std::uint64_t recursion_limit = testing::kRecursion;
  std::chrono::milliseconds deadline = run::kDefaultDeadline;
};

// Sources of exactly `bytes` bytes whose completion value is 42.
std::string padded(std::size_t bytes) {
  std::string source = "42;";
  source.resize(bytes, ' ');
  return source;
}

TEST(Limits, StopOrRefuseRunawayScripts) {
  const std::string too_much_recursion = "InternalError: too much recursion";
  const std::vector<LimitCase> cases = {
      {"an endless loop runs into the deadline", "for (;;) {}",
       "the script ran longer than 100 ms and was stopped", std::nullopt, testing::kLoops,
       testing::kRecursion, std::chrono::milliseconds(100)},
      {"a stop cannot be caught", "try { for (;;) {} } catch (e) {} 'caught'",
       "the script ran longer than 100 ms and was stopped", std::nullopt, testing::kLoops,
       testing::kRecursion, std::chrono::milliseconds(100)},
      {"an endless loop runs past a small loop budget", "while (true) {}",
       "the script ran past its budget of 5000 loop iterations and was stopped", std::nullopt, 5'000},
      {"endless recursion", "function f() { return f(); } f()", too_much_recursion},
      {"endless recursion through native calls", "function f() { return [0].map(f); } f()",
       too_much_recursion},
      {"recursion as deep as the limit", "function f(n) { return n == 0 ? 0 : 1 + f(n - 1); } f(256)",
       std::nullopt, "256"},
      {"a huge allocation", "var kept = []; for (;;) kept.push(new Array(100000).fill(1.5));",
       "the script used more than 64 MiB of memory and was stopped"},
      {"a huge string", "var s = 'x'; for (;;) s += s;", "InternalError: allocation size overflow"},
      {"catastrophic backtracking", "/(a+)+b/.test('a'.repeat(40) + 'c')", too_much_recursion},
      {"eval", "eval('1 + 1')", "TypeError: scripts can't compile code from strings (eval, Function)"},
      {"a source one byte past the limit", padded(262'145),
       "the script is too long (256 KiB; the limit is 256 KiB)"},
      {"a source at the limit", padded(262'144), std::nullopt, "42"},
  };
  for (const LimitCase& c : cases) {
    run::RunOptions options;
    options.deadline = c.deadline;
    options.memory_cap = 64ull << 20;
    const ScriptOutcome outcome = run::start_session(c.script, console_event(), two_pages(), nullptr, {},
                                                     c.loop_limit, c.recursion_limit, options);
    // The stop each case expects, not another limit: how long it took is
    // the machine's business.
#ifdef VEXA_SANITIZED
    // The sanitizer's allocator makes 64 MiB of arrays cost more processor
    // time than the loop budget grants: there the allocation is stopped by
    // the budget before the memory cap, a stop all the same.
    const std::string budget_stop =
        fmt::format("the script ran past its budget of {} loop iterations and was stopped", testing::kLoops);
    if (c.error && c.error->find("of memory") != std::string::npos && outcome.error == budget_stop) continue;
#endif
    EXPECT_EQ(outcome.error, c.error) << c.name;
    EXPECT_EQ(outcome.result, c.result) << c.name;
  }
}

TEST(Limits, StopTheWholeRunWhenADocumentScriptIsStopped) {
  run::RunOptions options;
  options.deadline = std::chrono::milliseconds(50);
  const ScriptOutcome outcome = testing::run("'the script ran'", {"for (;;) {}", "var never = 1"}, options);
  EXPECT_EQ(outcome.error, "the script ran longer than 50 ms and was stopped");
  EXPECT_EQ(
      outcome.script_errors,
      (std::vector<std::string>{"document script 1: the script ran longer than 50 ms and was stopped"}));
  EXPECT_EQ(outcome.result, std::nullopt);
}

TEST(Limits, LetOrdinaryWorkFinish) {
  // Regular expressions that the watchdog's interrupts land in, loops well
  // within the budget, and recursion below the limit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"var n = 0; for (var i = 0; i < 300000; i++) n += '  x  '.replace(/^\\s+|\\s+$/g, '').length; n",
       "300000"},
      {"'ab'.repeat(200000).replace(/(a|b)+?/g, 'x').length", "400000"},
      {"var s = 0; for (var i = 0; i < 1000000; i++) s += i; s", "499999500000"},
      {"JSON.stringify(JSON.parse('[[[[[[1]]]]]]'))", "[[[[[[1]]]]]]"},
  };
  for (const auto& [script, result] : cases) {
    const ScriptOutcome outcome = testing::run(script);
    EXPECT_EQ(outcome.error, std::nullopt) << script;
    EXPECT_EQ(outcome.result, result) << script;
  }
}

TEST(Limits, KeepTheStackQuotaWithinASmallThreadStack) {
  // A run called directly on a thread of 1 MiB, with a recursion limit that
  // asks for far more: the quota shrinks to the thread's stack, and endless
  // recursion ends with the engine's error instead of overrunning it.
  struct Job {
    std::optional<ScriptOutcome> outcome;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1u << 20);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* arg) -> void* {
                  static_cast<Job*>(arg)->outcome =
                      run::run_script("function f(n) { return f(n + 1) + 1; } f(0)", console_event(),
                                      two_pages(), nullptr, {}, {}, testing::kLoops, 1'000'000'000);
                  return nullptr;
                },
                &job),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  ASSERT_TRUE(job.outcome.has_value());
  EXPECT_EQ(job.outcome->error, "InternalError: too much recursion");
}

TEST(Limits, KeepRunsApart) {
  // Globals of one run are not seen by the next, nor by a run beside it.
  EXPECT_EQ(testing::run("var leaked = 1; Object.prototype.polluted = 2; 'set'").result, "set");
  EXPECT_EQ(testing::run("typeof leaked + typeof ({}).polluted").result, "undefinedundefined");

  std::vector<std::optional<std::string>> results(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&results, i] {
      results[i] =
          testing::run(fmt::format("var mine = {}; for (var k = 0; k < 100000; k++) {{}} mine", i)).result;
    });
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], std::to_string(i));
}

TEST(Limits, GiveEveryRunTheStandardClassesFresh) {
  // The standard classes a run reaches are whole and as the engine makes
  // them, on the global as non-enumerable, writable and configurable
  // properties, and listed among its own names before any use (in the
  // order they were made in, which the language leaves open).
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[3, 1, 2].sort().join() + ' ' + new Date(0).toISOString()", "1,2,3 1970-01-01T00:00:00.000Z"},
      {"JSON.stringify({a: new Map([[1, 2]]).get(1), b: Math.max(1, 4)})", "{\"a\":2,\"b\":4}"},
      {"typeof Intl + ' ' + typeof Proxy + ' ' + typeof Reflect.ownKeys + ' ' + typeof BigInt(1)",
       "object function function bigint"},
      {"var d = Object.getOwnPropertyDescriptor(globalThis, 'RegExp');"
       "d.writable + ' ' + d.enumerable + ' ' + d.configurable + ' ' + /a+/.test('caab')",
       "true false true true"},
      {"var names = Object.getOwnPropertyNames(globalThis);"
       "['Array', 'Date', 'Intl', 'Proxy', 'parseInt', 'Function'].every(n => names.includes(n))",
       "true"},
      {"Object.keys(globalThis).filter(n => /^[A-Z]/.test(n)).join()", ""},
  };
  for (const auto& [script, result] : cases) {
    const ScriptOutcome outcome = testing::run(script);
    EXPECT_EQ(outcome.error, std::nullopt) << script;
    EXPECT_EQ(outcome.result, result) << script;
  }
  // A class one run changed, whether the run made it or it was made
  // earlier, is the engine's own again in the next.
  EXPECT_EQ(testing::run("Array.prototype.join = () => 'x'; Date.now = () => 1; Intl.tampered = 1;"
                         "Object.defineProperty(globalThis, 'JSON', {value: 5}); 'set'")
                .result,
            "set");
  EXPECT_EQ(testing::run("[1, 2].join() + ' ' + (Date.now() > 1) + ' ' + typeof Intl.tampered + ' ' + "
                         "typeof JSON.parse")
                .result,
            "1,2 true undefined function");
}

TEST(Limits, GiveEveryRunItsWholeBudgetWhateverTheRunBeforeIt) {
  // A run after one that was stopped, failed, or left much of its heap
  // behind: it sees nothing of the earlier run and may use the whole memory
  // cap itself (about 40 MiB of objects under a cap of 64 MiB, twice over).
  struct Case {
    std::string name;
    std::string first;
    std::chrono::milliseconds deadline = run::kDefaultDeadline;
  };
  const std::vector<Case> cases = {
      {"a run that kept 40 MiB", "var kept = []; for (var i = 0; i < 800000; i++) kept.push({n: i}); 'kept'"},
      {"a run stopped at its deadline", "var kept = []; for (;;) kept.push({n: 1});",
       std::chrono::milliseconds(50)},
      {"a run stopped at the memory cap", "var kept = []; for (;;) kept.push(new Array(100000).fill(1.5));"},
      {"a run that threw", "var kept = 'x'.repeat(1 << 20); throw new Error('no')"},
  };
  const std::string second =
      "var fresh = typeof kept; var mine = []; for (var i = 0; i < 800000; i++) mine.push({n: i});"
      "fresh + ' ' + mine.length";
  for (const Case& c : cases) {
    run::RunOptions options;
    options.memory_cap = 64ull << 20;
    options.deadline = c.deadline;
    (void)testing::run(c.first, {}, options);
    options.deadline = std::chrono::seconds(60);
    for (int round = 0; round < 2; ++round) {
      const ScriptOutcome outcome = testing::run(second, {}, options);
      EXPECT_EQ(outcome.error, std::nullopt) << c.name;
      EXPECT_EQ(outcome.result, "undefined 800000") << c.name;
    }
  }
}

}  // namespace
}  // namespace vexa::js::engine
