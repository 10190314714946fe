/*
 * Drives script sessions through their public calls: a request goes over a channel to the
 * session's thread, and an answer comes back with the error, effects, console, notices and result.
 * The first tests use the real thread to check results, limits and script objects. FakeThread then
 * takes the thread's place to play out late, silent or dying threads, while LoopUnderTest runs the
 * real loop with the test holding the engine's side. Ends of threads are seen through weak
 * pointers: once a channel has expired, both sides have let go of it. Tests of isolation come
 * last, since they lean on threads being reused.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "js/tests/support.hpp"
#include "js/tests/xfa_model.hpp"
#include "js/xfa/session.hpp"
#include "js/xfa/session_channel.hpp"

namespace vexa::js::xfa {
namespace {

using namespace std::chrono_literals;
using testing::field;
using testing::instances;
using testing::nodes_of;
using testing::number_soms;
using testing::subform;

// The language codes of a request. Script objects in a model carry the same codes, as in
// FormCalcReachesItsScriptObjects.
constexpr std::uint8_t kJavaScript = 0;
constexpr std::uint8_t kFormCalc = 1;

// form1 / { total, item[0..2] { amount } }
ScriptNode order_form() {
  // Three items with an amount of 5 each make Sum(item[*].amount) come to 15, the number behind
  // the expected values below. The total starts empty, so a write that survives from an earlier
  // request would show.
  ScriptNode item = subform("item", {field("amount", "5", true)});
  ScriptNode form = subform("form1", nodes_of(field("total", "", true), instances(item, 3)));
  number_soms(form);
  return form;
}

// Splits milliseconds into whole seconds and nanoseconds: 1500 gives {1, 500'000'000}. The
// remainder is at most 999, so the nanoseconds stay below a thousand million and fit 32 bits.
Duration millis(std::uint64_t ms) { return {ms / 1000, std::uint32_t(ms % 1000 * 1'000'000)}; }

SessionRequest request(std::string source, std::uint8_t language = kFormCalc, Duration deadline = {10, 0}) {
  SessionRequest r;
  // Each request gets a model of its own, shared as const, so a test that wants another form must
  // copy it, change the copy and put a new pointer in its place.
  r.model = std::make_shared<const ScriptNode>(order_form());
  r.source = std::move(source);
  r.event = "click";
  // The script runs with total as its node, which is why scripts below can name total and item
  // without a path.
  r.node_path = "form1[0].total[0]";
  r.deadline = deadline;
  // These limits are wide enough for ordinary scripts; a test about a limit or a deadline
  // overrides just the one it needs.
  r.loop_limit = 1'000'000;
  r.recursion_limit = 256;
  r.language = language;
  return r;
}

Session new_session(Duration start_timeout = {10, 0}) {
  Session session;
  session.title = "Orders";
  session.page_count = 2;
  // Bounds the wait for the script to start, apart from the request's own deadline, which bounds
  // the script's run.
  session.start_timeout = start_timeout;
  return session;
}

// Waits up to two seconds for whatever `watched` points to to be freed.
template <class T>
bool expires(const std::weak_ptr<T>& watched) {
  // Polls every 5 ms instead of joining, because a thread owned by a session can't be reached from
  // here. A thread that ends early costs the test only a few milliseconds.
  for (auto until = Clock::now() + 2s; Clock::now() < until; std::this_thread::sleep_for(5ms)) {
    if (watched.expired()) return true;
  }
  // A last look after the loop, for an object freed during the final sleep.
  return watched.expired();
}

// The answer the session makes for a request it refuses before any script
// ran.
void expect_refusal(const SessionAnswer& answer, std::string_view error, bool abandoned) {
  // Wrapping the expected text in an optional makes a missing error fail the comparison as well as
  // a wrong one.
  EXPECT_EQ(answer.error, std::optional<std::string>(error));
  EXPECT_EQ(answer.abandoned, abandoned);
  EXPECT_TRUE(answer.effects.empty());
  EXPECT_TRUE(answer.console.empty());
  EXPECT_TRUE(answer.notices.empty());
  EXPECT_FALSE(answer.result);
  EXPECT_FALSE(answer.result_bool);
}

TEST(XfaSession, RunsFormCalcRequestsOnOneThread) {
  Session session = new_session();
  // The sum is 15, so total becomes 30. The second line then reads total back, and as the last
  // expression it gives the result.
  SessionAnswer first = start_session(session, request("total = Sum(item[*].amount) * 2\ntotal"));
  EXPECT_EQ(first.error, std::nullopt);
  EXPECT_EQ(first.effects, (std::vector<Effect>{effect::ValueChanged{"form1[0].total[0]", "30"}}));
  EXPECT_EQ(first.result, "30");
  EXPECT_EQ(first.result_bool, true);
  EXPECT_FALSE(first.abandoned);
  ASSERT_TRUE(session.channels);
  // Held weakly so that the test doesn't keep the channel alive itself.
  std::weak_ptr<SessionChannel> channel = session.channels->channel;

  // Later requests reuse the thread, each over a fresh store.
  struct Case {
    std::string source;
    std::optional<std::string> result;
    std::optional<bool> result_bool;
  };
  // The truth value follows the text: a number other than zero is true, while zero and text that
  // is no number are false. An empty result has no truth value at all, which differs from false.
  const Case cases[] = {
      {"total", "", std::nullopt},  // still empty: the first write did not survive
      {"1", "1", true},
      {"0", "0", false},
      {"Concat(\"a\", \"b\")", "ab", false},
      {"var x = 2", "2", true},
      {"", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SessionAnswer answer = start_session(session, request(c.source));
    EXPECT_EQ(answer.error, std::nullopt) << c.source;
    EXPECT_EQ(answer.result, c.result) << c.source;
    EXPECT_EQ(answer.result_bool, c.result_bool) << c.source;
    EXPECT_TRUE(answer.effects.empty()) << c.source;
  }
  // The same channel object after all the requests shows that no new thread was set up in between.
  EXPECT_EQ(session.channels->channel, channel.lock());
}

TEST(XfaSession, FormCalcErrorsKeepTheSessionRunning) {
  Session session = new_session();
  struct Case {
    std::string source;
    std::string error_start;
  };
  // 262'145 is 256 * 1024 + 1, one character past the limit, so the size in the message still
  // shows as 256 KiB. The last row has an empty start, which matches whatever text the error has.
  const Case cases[] = {
      {std::string(262'145, ' '), "the script is too long (256 KiB; the limit is 256 KiB)"},
      {"1 +", "line 1: "},
      {"total = 4\nNoSuchFunction()", ""},
  };
  for (const Case& c : cases) {
    SessionAnswer answer = start_session(session, request(c.source));
    ASSERT_TRUE(answer.error) << c.error_start;
    EXPECT_TRUE(answer.error->starts_with(c.error_start)) << *answer.error;
    EXPECT_FALSE(answer.abandoned);
    EXPECT_FALSE(answer.result);
    // An error in a script belongs to its answer alone. A set failure would make the session
    // refuse all later requests.
    EXPECT_FALSE(session.failure);
  }
  // What the script did before its error still comes back.
  SessionAnswer partial = start_session(session, request("total = 4\nNoSuchFunction()"));
  // The assignment ran before the unknown function was reached, so its effect is reported along
  // with the error.
  EXPECT_EQ(partial.effects, (std::vector<Effect>{effect::ValueChanged{"form1[0].total[0]", "4"}}));
  EXPECT_EQ(start_session(session, request("2")).result, "2");
}

// An answer tells whether one of the run's limits stopped the script, in
// both languages; an instance asked for past the request's limit is an
// error the script sees.
TEST(XfaSession, TellsWhenALimitStoppedTheScript) {
  Session session = new_session();
  struct Case {
    std::string source;
    std::uint8_t language;
    bool limit;
    std::string error_start;
  };
  // The rows pair runs stopped by a limit with plain script errors, in both languages. An error
  // text alone doesn't tell them apart, so callers have to read stopped_by_limit.
  const Case cases[] = {
      {"while (1) do endwhile", kFormCalc, true, "the script "},
      {"while (1) do form1._item.addInstance() endwhile", kFormCalc, true,
       "a script may add at most 1000 instances"},
      {"total = 4\nNoSuchFunction()", kFormCalc, false, ""},
      {"for (;;) _item.addInstance();", kJavaScript, true, "Error: a script may add at most 1000 instances"},
      {"while (true) {}", kJavaScript, true, "the script ran past its budget"},
      {"function f() { return f() + 1; } f()", kJavaScript, true, "InternalError: too much recursion"},
      {"total.rawValue = 4; throw new Error('plain')", kJavaScript, false, "Error: plain"},
  };
  for (const Case& c : cases) {
    SessionAnswer answer = start_session(session, request(c.source, c.language));
    ASSERT_TRUE(answer.error) << c.source;
    EXPECT_TRUE(answer.error->starts_with(c.error_start)) << *answer.error;
    EXPECT_EQ(answer.stopped_by_limit, c.limit) << c.source;
    EXPECT_FALSE(answer.abandoned);
  }
  // A script that catches the error goes on and ends as it likes.
  SessionAnswer caught = start_session(
      session,
      request("var n = 0; try { for (;;) { _item.addInstance(); n++; } } catch (e) { n + ' ' + e.message }",
              kJavaScript));
  EXPECT_EQ(caught.error, std::nullopt);
  // The first 1000 calls succeed and count n up to 1000. The next one throws before n++ is
  // reached, so n equals the number of instances added, and as many effects come back.
  EXPECT_EQ(caught.result, "1000 a script may add at most 1000 instances");
  // The limit was hit, but the script caught the error and ended normally, so it doesn't count as
  // stopped.
  EXPECT_FALSE(caught.stopped_by_limit);
  EXPECT_EQ(caught.effects.size(), 1000u);
}

// FormCalc scripts reach the FormCalc script objects of their scope: their
// functions see the object's variables, and the caller's arguments are the
// caller's own.
TEST(XfaSession, FormCalcReachesItsScriptObjects) {
  Session session = new_session();
  const auto with_objects = [](std::string source) {
    SessionRequest r = request(std::move(source));
    ScriptNode form = order_form();
    // One object of each sort: a working FormCalc one, one that doesn't parse, a JavaScript one,
    // and one whose last flag makes its text a plain value instead of source.
    form.script_objects = {
        {"lib", "var rate = 2\nfunc twice(x) do x * rate endfunc\nfunc bump() do rate = rate + 1 endfunc", 1},
        {"bad", "1 +", 1},
        {"js", "function f() { return 1; }", 0},
        {"invoker", "U \"quoted\"", 0, true}};
    r.model = std::make_shared<const ScriptNode>(std::move(form));
    return r;
  };
  // With rate at 2, twice(3) + rate is 6 + 2 = 8. In the second row the caller's own rate of 10 is
  // only the argument, so the object still multiplies by 2 and gives 20, not 100. The last row
  // reads rate as 2 although earlier rows changed it to 3 and 5: objects start afresh with each
  // request.
  const std::pair<std::string, std::string> cases[] = {
      {"lib.twice(3) + lib.rate", "8"},
      {"var rate = 10\nlib.twice(rate)", "20"},
      {"lib.bump()\nlib.rate", "3"},
      {"lib.rate = 5\nlib.twice(1)", "5"},
      {"Twice(2)", ""},
      // A plain value of the variables, read and written as its value.
      {"invoker.value", "U \"quoted\""},
      {"invoker.value = \"S\"\nConcat(invoker.value, lib.rate)", "S2"},
  };
  for (const auto& [source, result] : cases) {
    SessionAnswer answer = start_session(session, with_objects(source));
    // An empty expected result marks a row that must fail. Twice(2) does, as a function of an
    // object isn't found without the object's name.
    if (result.empty()) {
      EXPECT_TRUE(answer.error) << source;
      continue;
    }
    EXPECT_EQ(answer.error, std::nullopt) << source;
    EXPECT_EQ(answer.result, result) << source;
    // Exactly one notice: the broken object is reported without failing the script, and the
    // JavaScript object next to it causes no notice of its own.
    ASSERT_EQ(answer.notices.size(), 1u);
    EXPECT_TRUE(answer.notices[0].starts_with("the script object bad could not be loaded: line 1: "))
        << answer.notices[0];
  }
  // A FormCalc script can't call into a JavaScript script object; the call is an error.
  SessionAnswer js = start_session(session, with_objects("js.f()"));
  EXPECT_TRUE(js.error);
}

TEST(XfaSession, TheRecursionBudgetBecomesTheNestingLimit) {
  Session session = new_session();
  // f(20) calls itself down to f(0), 21 calls deep, and returns 7. That fits a limit of 128 but
  // not 64, so one call uses up several levels of nesting.
  const std::string recurse = "func f(n) do if (n > 0) then f(n - 1) else 7 endif endfunc\nf(20)";
  struct Case {
    std::uint64_t recursion_limit;
    std::string source;
    bool completes;
  };
  // 256 clamps to 128 and 4 rises to 8.
  const Case cases[] = {
      {256, recurse, true},
      {64, recurse, false},
      {4, "-(-(-(-7)))", true},
      {4, "-(-(-(-(-(-(-(-7)))))))", false},
  };
  for (const Case& c : cases) {
    SessionRequest r = request(c.source);
    r.recursion_limit = c.recursion_limit;
    SessionAnswer answer = start_session(session, std::move(r));
    if (c.completes) {
      EXPECT_EQ(answer.result, "7") << c.recursion_limit << " " << answer.error.value_or("");
    } else {
      EXPECT_EQ(answer.error, "the script is nested too deeply") << c.recursion_limit;
    }
  }
}

TEST(XfaSession, SummarisesTheStoresLimits) {
  NodeStore store;
  // Counters at zero give no lines, so a run within its limits adds no notices.
  EXPECT_TRUE(Session::summarise_limits(store).empty());
  store.dropped_console = 3;
  store.values_cut = 2;
  EXPECT_EQ(
      Session::summarise_limits(store),
      (std::vector<std::string>{"the script printed more than 1000 console lines; 3 more were left out",
                                "the script set 2 value(s) longer than 65536 characters; they were cut"}));
  store.dropped_effects = 1;
  store.dropped_messages = 4;
  store.dropped_for_budget = 5;
  // The lines come in a fixed order, whatever order the counters were set in: the changes come
  // first here although they were counted after the console lines.
  EXPECT_EQ(Session::summarise_limits(store),
            (std::vector<std::string>{
                "the script made more than 10000 changes; 1 more were left out",
                "the script showed more than 100 messages; 4 more were left out",
                "the script printed more than 1000 console lines; 3 more were left out",
                "the script's changes and output passed 32 MiB of text; 5 more were left out",
                "the script set 2 value(s) longer than 65536 characters; they were cut",
            }));

  // A FormCalc request carries them after its run.
  Session session = new_session();
  // Of 1001 messages the first 100 are kept, which leaves 901 to report.
  SessionAnswer answer =
      start_session(session, request("for i = 1 upto 1001 do xfa.host.messageBox(\"hi\") endfor"));
  EXPECT_EQ(answer.notices,
            std::vector<std::string>{"the script showed more than 100 messages; 901 more were left out"});
}

TEST(XfaSession, LongResultsAreCut) {
  struct Case {
    std::optional<std::string> result;
    std::optional<std::string> kept;
    bool noticed;
  };
  // The limit is inclusive: 65'536 characters pass untouched and one more is cut. A missing result
  // stays missing and doesn't turn into an empty one.
  const Case cases[] = {
      {std::string(65'537, 'r'), std::string(65'536, 'r'), true},
      {std::string(65'536, 'r'), std::string(65'536, 'r'), false},
      {std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SessionAnswer answer;
    answer.result = c.result;
    // An earlier notice shows that the one about the cut is appended and replaces nothing.
    answer.notices = {"earlier"};
    finish_result(answer);
    EXPECT_EQ(answer.result, c.kept);
    std::vector<std::string> notices{"earlier"};
    if (c.noticed) notices.push_back("the script's result was longer than 65536 characters; it was cut");
    EXPECT_EQ(answer.notices, notices);
  }
}

TEST(XfaSession, Durations) {
  const auto now = Clock::now();
  struct Case {
    Duration duration;
    std::optional<std::chrono::nanoseconds> chrono;
  };
  // The third row is the largest count of nanoseconds that 64 signed bits hold, 2^63 - 1. One
  // nanosecond more, or a huge number of seconds, gives no value instead of wrapping round to a
  // negative duration.
  const Case cases[] = {
      {{3, 500'000'000}, 3'500'000'000ns},
      {{0, 0}, 0ns},
      {{9'223'372'036, 854'775'807}, std::chrono::nanoseconds::max()},
      {{9'223'372'036, 854'775'808}, std::nullopt},
      {{std::numeric_limits<std::uint64_t>::max(), 0}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.duration.chrono(), c.chrono) << c.duration.seconds;
  EXPECT_EQ(deadline_after(now, {1, 0}), now + 1s);
  // The duration itself still fits, as the table shows, but adding it to the present time doesn't.
  // Callers have to handle a deadline that is absent.
  EXPECT_EQ(deadline_after(now, {9'223'372'036, 854'775'807}), std::nullopt);  // past the clock's end
  EXPECT_DOUBLE_EQ(Duration({9, 100'000'000}).as_seconds(), 9.1);
}

// A stand-in for the session thread, driven by the test, on a channel that
// the test installs in the session.
struct FakeThread {
  std::shared_ptr<SessionChannel> channel = std::make_shared<SessionChannel>();
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  std::thread thread;

  void install(Session& session) {
    // The session and its link must share this one flag, as the thread body watches it to learn
    // that its request was given up.
    session.cancel = cancel;
    session.channels = std::make_unique<SessionLink>(channel, cancel);
  }
  template <class Body>
  void run(Body body) {
    // The thread holds its own reference to the channel, so the channel outlives the test's
    // reference and the session's link for as long as the body runs.
    thread = std::thread([channel = channel, body] {
      body(*channel);
      // Reported after the body, however early it returned. An engine still waiting for a message
      // learns at once that none will come, and needn't sit out its deadline.
      channel->close_thread_end();
    });
  }
  ~FakeThread() {
    // Destroying a joinable std::thread terminates the program. The check allows for a test that
    // has already joined. A body that waits for a cancel or another request must be released
    // first, or this join never returns.
    if (thread.joinable()) thread.join();
  }
};

TEST(XfaSession, AnAbandonedRequestFailsTheSession) {
  Session session = new_session();
  FakeThread fake;
  fake.install(session);
  std::atomic<bool> saw_cancel = false;
  std::atomic<bool> saw_close = false;
  fake.run([&, cancel = fake.cancel](SessionChannel& channel) {
    auto taken = channel.take_request();
    channel.send({SessionMessage::Kind::Started, nullptr});
    // A script that runs until it is cancelled.
    while (!cancel->load()) std::this_thread::sleep_for(1ms);
    saw_cancel = true;
    // By now the engine's side is gone, so a late answer is turned away, and asking for another
    // request gives null. A real thread ends on these two signs.
    EXPECT_FALSE(channel.send({SessionMessage::Kind::Done, std::make_unique<SessionAnswer>()}));
    saw_close = channel.take_request() == nullptr;
  });
  std::weak_ptr<SessionChannel> channel = fake.channel;
  // Leaves the session's link and the thread as the only holders, so that expiry below proves both
  // let go.
  fake.channel.reset();

  // The deadline of 100 ms is what the error quotes, though the call returns later, once the grace
  // after the deadline is over as well.
  SessionAnswer answer = start_session(session, request("spins", kFormCalc, millis(100)));
  expect_refusal(answer, "the script ran longer than 0.1 s and was abandoned", true);
  EXPECT_EQ(session.failure, "the script ran longer than 0.1 s and was abandoned");
  EXPECT_FALSE(session.channels);
  EXPECT_TRUE(session.cancel->load());
  // The flags and the channel are looked at only after the join, when the body has finished and
  // its captured reference is gone.
  fake.thread.join();
  EXPECT_TRUE(saw_cancel);
  EXPECT_TRUE(saw_close);
  EXPECT_TRUE(channel.expired());

  // Every later request is answered at once with the same failure.
  const auto before = Clock::now();
  expect_refusal(start_session(session, request("1")), "the script ran longer than 0.1 s and was abandoned",
                 true);
  // Far less than the deadline and grace of a new run, so the answer must come from the stored
  // failure.
  EXPECT_LT(Clock::now() - before, 50ms);
  EXPECT_FALSE(session.channels);
}

TEST(XfaSession, AnswersFromTheThread) {
  // Each row: what the thread does with the request, and what the engine
  // then answers.
  struct Case {
    std::string_view name;
    std::function<void(SessionChannel&)> thread;
    std::optional<std::string> error;
    bool abandoned;
    bool keeps_channels;
  };
  // The rows separate two kinds of trouble. A thread that ends loses its channels but leaves no
  // lasting failure, while a thread that is too slow is abandoned and fails the session for good.
  const std::vector<Case> cases = {
      {"answers",
       [](SessionChannel& channel) {
         auto taken = channel.take_request();
         channel.send({SessionMessage::Kind::Ready, nullptr});  // ignored
         channel.send({SessionMessage::Kind::Started, nullptr});
         auto answer = std::make_unique<SessionAnswer>();
         answer->result = taken->source;
         answer->console = {"line"};
         channel.send({SessionMessage::Kind::Done, std::move(answer)});
         // Waits for a second request that never comes. Returning here would close the thread's
         // end, and this row expects the channels to stay.
         channel.take_request();
       },
       std::nullopt, false, true},
      {"ends while working",
       [](SessionChannel& channel) {
         auto taken = channel.take_request();
         channel.send({SessionMessage::Kind::Started, nullptr});
       },
       "the script stopped with an internal error", false, false},
      {"never starts the script",
       [](SessionChannel& channel) {
         auto taken = channel.take_request();
         std::this_thread::sleep_for(150ms);
       },
       "the script engine took longer than 0.05 s to start", true, false},
      {"has already ended", [](SessionChannel&) {}, "the script engine stopped with an internal error", false,
       false},
  };
  for (const Case& c : cases) {
    Session session = new_session(millis(50));
    FakeThread fake;
    fake.install(session);
    std::atomic<bool> ended = false;
    fake.run([&](SessionChannel& channel) {
      c.thread(channel);
      ended = true;
    });
    // Makes the body finish before the request is sent. The other rows can't wait here: their
    // bodies first need a request, so the loop would never end.
    if (c.name == "has already ended") {
      while (!ended) std::this_thread::sleep_for(1ms);
    }
    SessionAnswer answer = start_session(session, request("source", kFormCalc, millis(200)));
    EXPECT_EQ(answer.error, c.error) << c.name;
    EXPECT_EQ(answer.abandoned, c.abandoned) << c.name;
    EXPECT_EQ(bool(session.channels), c.keeps_channels) << c.name;
    // A lasting failure is set exactly when the request was abandoned.
    EXPECT_EQ(session.failure.has_value(), c.abandoned) << c.name;
    if (!c.error) {
      EXPECT_EQ(answer.result, "source");
      EXPECT_EQ(answer.console, std::vector<std::string>{"line"});
    }
    // Must come before the end of the scope. The fake is declared after the session and so
    // destroyed first, and its destructor would join a body that is still blocked in take_request
    // until the link goes.
    session.channels.reset();
  }
}

TEST(XfaSession, ASecondStartDoesNotExtendTheDeadline) {
  Session session = new_session();
  FakeThread fake;
  fake.install(session);
  // The second start arrives at 1.5 s, after the deadline of 0.2 s but within the grace that ends
  // at 2.2 s, so a restarted clock would show in the time waited.
  fake.run([cancel = fake.cancel](SessionChannel& channel) {
    auto taken = channel.take_request();
    channel.send({SessionMessage::Kind::Started, nullptr});
    std::this_thread::sleep_for(1500ms);
    channel.send({SessionMessage::Kind::Started, nullptr});
    while (!cancel->load()) std::this_thread::sleep_for(1ms);
  });
  const auto before = Clock::now();
  SessionAnswer answer = start_session(session, request("spins", kFormCalc, millis(200)));
  const auto waited = Clock::now() - before;
  EXPECT_EQ(answer.error, "the script ran longer than 0.2 s and was abandoned");
  // Abandoned 2 s past the deadline (the grace a script's own stop gets);
  // a second start would have moved that past 3.7 s.
  EXPECT_GE(waited, 2200ms);
  EXPECT_LT(waited, 3500ms);
}

// Runs the real session loop on a thread of the test's, as the engine's
// side of its channel.
struct LoopUnderTest {
  std::shared_ptr<SessionChannel> channel = std::make_shared<SessionChannel>();
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<SessionLink> link = std::make_unique<SessionLink>(channel, cancel);
  // Declared last, as members are initialised in order and the lambda copies the channel and the
  // flag. The copies also let a test reset its own channel while the loop runs.
  std::thread thread{[channel = channel, cancel = cancel] { session_loop(channel, "Orders", 0, 2, cancel); }};

  ~LoopUnderTest() {
    // Dropping the link is what ends the loop, so it has to precede the join. If a test has
    // dropped it already, this does nothing.
    link.reset();
    thread.join();
  }
  SessionMessage::Kind next_kind() {
    auto received = channel->receive(Clock::now() + 10s);
    auto* message = std::get_if<SessionMessage>(&received);
    // A timeout or a closed channel carries no message. It comes back as a value outside the kinds
    // the tests expect, so their comparison fails and nothing is dereferenced.
    return message ? message->kind : SessionMessage::Kind(255);
  }
};

TEST(XfaSession, ACancelledScriptStopsItsThread) {
  struct Case {
    std::uint8_t language;
    std::string source;
  };
  const Case cases[] = {
      {kFormCalc, "while (1) do endwhile"},
      {kJavaScript, "while (true) {}"},
  };
  for (const Case& c : cases) {
    LoopUnderTest loop;
    ASSERT_EQ(loop.next_kind(), SessionMessage::Kind::Ready);
    SessionRequest r = request(c.source, c.language, {60, 0});
    // With this limit and a deadline of a minute, the script doesn't stop by itself within the 300
    // ms allowed below, so an early end comes from the cancel.
    r.loop_limit = std::numeric_limits<std::uint64_t>::max();
    ASSERT_TRUE(loop.channel->send_request(std::make_unique<SessionRequest>(std::move(r))));
    ASSERT_EQ(loop.next_kind(), SessionMessage::Kind::Started);
    // Gives the script time to get into its loop, so that the cancel meets a running script.
    std::this_thread::sleep_for(20ms);
    // Giving the thread up cancels its script: the thread ends at the next
    // budget check instead of running out its minute.
    std::weak_ptr<SessionChannel> watched = loop.channel;
    // The test's own reference would keep the channel from ever expiring.
    loop.channel.reset();
    const auto before = Clock::now();
    loop.link.reset();
    EXPECT_TRUE(expires(watched)) << c.source;
    // Left alone, the FormCalc loop would use up its step budget only after
    // most of a second.
    EXPECT_LT(Clock::now() - before, 300ms) << c.source;
  }
}

TEST(XfaSession, DroppingTheSessionEndsItsThread) {
  std::weak_ptr<SessionChannel> channel;
  std::weak_ptr<std::atomic<bool>> cancel;
  {
    Session session = new_session();
    ASSERT_EQ(start_session(session, request("1")).result, "1");
    ASSERT_TRUE(session.channels);
    // The weak pointers are declared outside the block because they must outlive the session that
    // they watch.
    channel = session.channels->channel;
    cancel = session.cancel;
    EXPECT_FALSE(channel.expired());
  }
  EXPECT_TRUE(expires(channel));
  EXPECT_TRUE(expires(cancel));
}

TEST(XfaSession, AnAbandonedThreadEndsByItself) {
  // The thread is up; then a start timeout too short for a script start on
  // a large form gives the request up before the script even starts.
  Session session = new_session();
  ASSERT_EQ(start_session(session, request("1")).result, "1");
  std::weak_ptr<SessionChannel> channel = session.channels->channel;
  // Shortened only now: the first request has brought the thread up under the normal timeout, so
  // the 1 ms covers just the start of this script.
  session.start_timeout = millis(1);
  SessionRequest spin = request("var slow_start = 1; while (true) {}", kJavaScript, {3, 0});
  // The model is const and shared, so the big form is made from a copy. With kMaxNodes fields,
  // setting it up takes longer than the 1 ms allowed.
  ScriptNode big = *spin.model;
  big.children.assign(kMaxNodes, field("f"));
  spin.model = std::make_shared<const ScriptNode>(std::move(big));
  spin.loop_limit = std::numeric_limits<std::uint64_t>::max();
  SessionAnswer answer = start_session(session, std::move(spin));
  expect_refusal(answer, "the script engine took longer than 0.001 s to start", true);
  // The wait of up to two seconds is shorter than the script's own deadline of three, so an expiry
  // in time means the cancel ended the thread.
  EXPECT_TRUE(expires(channel));
  expect_refusal(start_session(session, request("1")), "the script engine took longer than 0.001 s to start",
                 true);
}

TEST(XfaSession, ANewThreadMustBeReadyFirst) {
  struct Case {
    std::string_view name;
    std::optional<SessionMessage::Kind> first;  // none: the thread ends
    bool close;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"ready", SessionMessage::Kind::Ready, false, std::nullopt},
      {"started", SessionMessage::Kind::Started, false, "the script engine answered out of turn"},
      {"done", SessionMessage::Kind::Done, false, "the script engine answered out of turn"},
      {"ended", std::nullopt, true, "the script engine stopped with an internal error"},
      {"silent", std::nullopt, false, "the script engine took longer than 0.02 s to start"},
  };
  for (const Case& c : cases) {
    // No thread is needed: messages are queued, or the end closed, before await_ready looks. No
    // error means the thread is ready, and any other first message is out of turn.
    SessionChannel channel;
    if (c.first) channel.send({*c.first, nullptr});
    if (c.close) channel.close_thread_end();
    EXPECT_EQ(await_ready(channel, millis(20)), c.error) << c.name;
  }
}

TEST(XfaSession, JavaScriptRequests) {
  Session session = new_session();
  SessionAnswer answer = start_session(session, request("1 + 1", kJavaScript));
  EXPECT_EQ(answer.error, std::nullopt);
  EXPECT_EQ(answer.result, "2");
  // Refused by the pre-check: the thread stays up.
  SessionAnswer long_source = start_session(session, request(std::string(262'145, ' '), kJavaScript));
  EXPECT_EQ(long_source.error, "the script is too long (256 KiB; the limit is 256 KiB)");
  EXPECT_FALSE(long_source.abandoned);
  SessionAnswer deep =
      start_session(session, request(std::string(100, '(') + std::string(100, ')'), kJavaScript));
  EXPECT_TRUE(deep.error);
  EXPECT_TRUE(session.channels);
  EXPECT_EQ(start_session(session, request("true", kJavaScript)).result_bool, true);
}

TEST(XfaSession, EachJavaScriptRequestStartsWithAFreshGlobal) {
  // Requests that follow each other quickly share the engine context of
  // their thread; what one defines or changes must not reach the next,
  // whether it ended cleanly, failed or was stopped.
  Session session = new_session();
  ASSERT_EQ(start_session(session, request("globalThis.kept = 7; Object.prototype.leak = 1; 'set'", kJavaScript))
                .result,
            "set");
  // The first request left a global and a property on Object.prototype. typeof gives "undefined"
  // for a missing name without throwing, so both can be checked in one line.
  EXPECT_EQ(start_session(session, request("typeof kept + ' ' + typeof ({}).leak", kJavaScript)).result,
            "undefined undefined");
  EXPECT_TRUE(start_session(session, request("var failed = 1; throw new Error('no')", kJavaScript)).error);
  EXPECT_EQ(start_session(session, request("typeof failed", kJavaScript)).result, "undefined");
  SessionRequest endless = request("var spun = 1; while (true) {}", kJavaScript, millis(200));
  endless.loop_limit = 1'000;
  EXPECT_TRUE(start_session(session, std::move(endless)).error);
  // The endless script may have been stopped in place or abandoned together with its thread. Only
  // in the first case is there a thread left to check.
  if (session.channels) {
    EXPECT_EQ(start_session(session, request("typeof spun", kJavaScript)).result, "undefined");
  }
}

TEST(XfaSession, SessionsAndDocumentRunsInTurnSeeNothingOfEachOther) {
  // A session's thread and engine runtime go back to the kept run threads
  // when the session ends, where the next session or a document run may
  // take them: neither sees what an earlier one defined or changed, and a
  // session after one whose script was stopped starts as cleanly.
  {
    // The block ends the session before the document run below, so that its thread is free to be
    // taken up again.
    Session first = new_session();
    ASSERT_EQ(start_session(first, request("globalThis.kept = 7; Array.prototype.leak = 1; 'set'", kJavaScript))
                  .result,
              "set");
  }
  EXPECT_EQ(js::testing::run("typeof kept + ' ' + typeof [].leak").result, "undefined undefined");
  EXPECT_EQ(js::testing::run("var fromRun = 1; Object.prototype.runLeak = 2; 'set'").result, "set");
  {
    Session second = new_session();
    // Looks for the leftovers of both predecessors: two from the first session and two from the
    // document run. Four times "undefined" without spaces means none came through.
    EXPECT_EQ(start_session(second, request("typeof kept + typeof fromRun + typeof ({}).runLeak + typeof [].leak",
                                            kJavaScript))
                  .result,
              "undefinedundefinedundefinedundefined");
    SessionRequest endless = request("var spun = 1; while (true) {}", kJavaScript, millis(200));
    endless.loop_limit = 1'000;
    EXPECT_TRUE(start_session(second, std::move(endless)).error);
  }
  Session third = new_session();
  // The join shows that arrays still work after a stopped script, besides the variable being gone.
  EXPECT_EQ(start_session(third, request("typeof spun + ' ' + [1, 2].join()", kJavaScript)).result,
            "undefined 1,2");
  EXPECT_EQ(js::testing::run("typeof spun").result, "undefined");
}

}  // namespace
}  // namespace vexa::js::xfa
