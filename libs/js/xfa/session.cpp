// The script session of an XFA form: the engine's side, which starts the
// form's script thread and waits for each answer under the start timeout
// and the request's deadline, and the thread's loop, which runs each request
// as JavaScript or FormCalc over a fresh node store.
#include "js/xfa/session.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <limits>
#include <mutex>

#include "js/engine_api.hpp"
#include "js/formcalc/eval.hpp"
#include "js/formcalc/syntax.hpp"
#include "js/messages.hpp"
#include "js/run.hpp"
#include "js/xfa/session_channel.hpp"

namespace vexa::js::xfa {

std::string plain_value_source(std::string_view text) {
  std::string source = "var value = \"";
  for (char c : text) {
    if (c == '"') source.push_back('"');
    source.push_back(c);
  }
  source += "\"";
  return source;
}

namespace {

constexpr std::string_view kThreadName = "vexa-xfa-session";
// The longest FormCalc source a request may carry.
constexpr std::size_t kMaxFormCalcSource = 262'144;
constexpr std::uint8_t kJavaScript = 0;
// Evaluated once per process before the first script, so that the engine's
// one-time set-up (including that of eval) is not charged to a request.
constexpr std::string_view kWarmUpSource = "(function () { return eval('0'); }).call({})";

// How long past its deadline a script is waited for before it is abandoned:
// the script's own guard stops it at the deadline and answers with the
// reason, but on a loaded machine that answer may come a little late, and
// abandoning it then would cost the whole session.
constexpr Clock::duration kAbandonGrace = std::chrono::seconds(2);

// The session's own texts.
constexpr std::string_view kOutOfTurn = "the script engine answered out of turn";
constexpr std::string_view kEngineStopped = "the script engine stopped with an internal error";
std::string slow_start(const Duration& start_timeout) {
  return fmt::format("the script engine took longer than {} s to start", start_timeout.as_seconds());
}
std::string abandoned_after(const Duration& deadline) {
  return fmt::format("the script ran longer than {:.1f} s and was abandoned", deadline.as_seconds());
}

// An answer made by the session itself: only the error and the flag.
SessionAnswer failed(std::string error, bool abandoned) {
  SessionAnswer answer;
  answer.error = std::move(error);
  answer.abandoned = abandoned;
  return answer;
}

// ---- The session thread -----------------------------------------------------

struct ThreadStart {
  std::shared_ptr<SessionChannel> channel;
  std::string title;
  std::uint64_t current_page = 0;
  std::uint64_t page_count = 0;
  CancelFlag cancel;
};

// The session's loop, on a kept run thread named for the session while it
// lasts; the thread and its engine runtime go back to the run threads once
// the loop is over.
void run_session(ThreadStart& start) {
  // The kernel keeps at most 15 bytes of a thread's name.
  const std::string name(kThreadName.substr(0, 15));
  pthread_setname_np(pthread_self(), name.c_str());
  try {
    session_loop(std::move(start.channel), std::move(start.title), start.current_page, start.page_count,
                 std::move(start.cancel));
  } catch (...) {
    // The loop closed its end on the way out: the engine sees the closed
    // channel and reports an internal error.
  }
  pthread_setname_np(pthread_self(), "vexa-js");
}

// Starts the session on a run thread; the system's error text when it
// cannot.
std::optional<std::string> spawn_thread(std::unique_ptr<ThreadStart> start) {
  std::shared_ptr<ThreadStart> held(std::move(start));
  return run::start_on_run_thread([held] { run_session(*held); });
}

SessionAnswer run_formcalc(SessionChannel& channel, SessionRequest& request, const std::string& title,
                           std::uint64_t current_page, std::uint64_t page_count, const CancelFlag& cancel) {
  channel.send({SessionMessage::Kind::Started, nullptr});
  const Clock::time_point started = Clock::now();
  SessionAnswer answer;
  if (request.source.size() > kMaxFormCalcSource) {
    answer.error = msg::script_too_long(request.source.size() / 1024, kMaxFormCalcSource / 1024);
    return answer;
  }
  formcalc::Result<formcalc::Block> statements = formcalc::lex(request.source);
  if (!statements) {
    answer.error = std::move(statements.error());
    return answer;
  }
  static const ScriptNode kNoModel;
  NodeStore store = NodeStore::build(request.model ? *request.model : kNoModel, request.node_path, title,
                                     current_page, page_count);
  std::vector<std::string> object_notices;
  {
    formcalc::Context context(store);
    context.event_name = request.event;
    context.new_text = request.new_text;
    context.prev_text = request.prev_text;
    context.change = std::string(initial_change(request.event, request.new_text));
    context.node_path = request.node_path;
    context.deadline = deadline_after(started, request.deadline);
    context.loops_left = request.loop_limit;
    context.max_depth = formcalc::nesting_limit(request.recursion_limit);
    context.cancel = cancel.get();
    formcalc::Result<formcalc::Value> value;
    for (const ScriptObjectSource& object : scope_script_objects(store, false)) {
      // A plain value is an object whose one variable, value, holds its
      // text (written back for the rest of the run, as the objects'
      // variables are).
      const std::string source = object.plain_value ? plain_value_source(object.source) : object.source;
      formcalc::Result<void> loaded = formcalc::load_script_object(context, object.name, source);
      if (loaded) continue;
      // A limit spent on an object is the run's; any other failure leaves
      // the object out.
      if (formcalc::is_limit_message(loaded.error())) {
        value = std::unexpected(std::move(loaded.error()));
        break;
      }
      object_notices.push_back(msg::script_object_failed(object.name, loaded.error()));
    }
    if (value) value = formcalc::run_script(context, *statements);
    if (!value) {
      answer.stopped_by_limit = formcalc::is_limit_message(value.error()) || store.instances_refused > 0;
      answer.error = std::move(value.error());
    } else {
      answer.result = formcalc::Value::to_string(store, *value);
      if (!value->is(formcalc::Value::Kind::Null))
        answer.result_bool = formcalc::Value::to_bool(store, *value);
      if (context.change != initial_change(request.event, request.new_text)) answer.change = context.change;
    }
  }
  answer.notices = Session::summarise_limits(store);
  for (std::string& notice : object_notices) answer.notices.push_back(std::move(notice));
  answer.effects = std::move(store.effects);
  answer.console = std::move(store.console);
  finish_result(answer);
  return answer;
}

SessionAnswer run_javascript_request(SessionChannel& channel, const SessionRequest& request,
                                     const std::string& title, std::uint64_t current_page,
                                     std::uint64_t page_count, const CancelFlag& cancel) {
  if (std::optional<std::string> refusal = run::precheck_source(request.source)) {
    channel.send({SessionMessage::Kind::Started, nullptr});
    return failed(std::move(*refusal), false);
  }
  JavaScriptRun run;
  run.source = request.source;
  run.event = request.event;
  run.node_path = request.node_path;
  run.new_text = request.new_text;
  run.prev_text = request.prev_text;
  run.model = request.model.get();
  run.loop_limit = request.loop_limit;
  run.recursion_limit = request.recursion_limit;
  run.title = title;
  run.current_page = current_page;
  run.page_count = page_count;
  run.deadline = request.deadline.chrono();
  run.cancel = cancel;
  run.on_start = [&channel] { channel.send({SessionMessage::Kind::Started, nullptr}); };
  return run_javascript(run);
}

}  // namespace

// ---- Durations and channels -------------------------------------------------

std::optional<std::chrono::nanoseconds> Duration::chrono() const {
  constexpr std::uint64_t kMaxNanos =
      std::uint64_t(std::numeric_limits<std::chrono::nanoseconds::rep>::max());
  if (seconds > (kMaxNanos - nanos) / 1'000'000'000) return std::nullopt;
  return std::chrono::nanoseconds(std::int64_t(seconds * 1'000'000'000 + nanos));
}

std::optional<Clock::time_point> deadline_after(Clock::time_point start, const Duration& after) {
  std::optional<std::chrono::nanoseconds> wait = after.chrono();
  if (!wait) return std::nullopt;
  const auto room = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::time_point::max() - start);
  if (*wait > room) return std::nullopt;
  return start + std::chrono::duration_cast<Clock::duration>(*wait);
}

bool SessionChannel::send_request(std::unique_ptr<SessionRequest> request) {
  {
    std::lock_guard lock(mutex_);
    if (thread_gone_) return false;
    requests_.push_back(std::move(request));
  }
  requests_waiting_.notify_one();
  return true;
}

SessionChannel::Received SessionChannel::receive(std::optional<Clock::time_point> until) {
  std::unique_lock lock(mutex_);
  auto readable = [this] { return !answers_.empty() || thread_gone_; };
  if (until) {
    if (!answers_waiting_.wait_until(lock, *until, readable)) return TimedOut{};
  } else {
    answers_waiting_.wait(lock, readable);
  }
  if (answers_.empty()) return Closed{};
  SessionMessage message = std::move(answers_.front());
  answers_.pop_front();
  return message;
}

void SessionChannel::close_engine_end() {
  {
    std::lock_guard lock(mutex_);
    engine_gone_ = true;
    requests_.clear();
    answers_.clear();
  }
  requests_waiting_.notify_all();
}

std::unique_ptr<SessionRequest> SessionChannel::take_request() {
  std::unique_lock lock(mutex_);
  requests_waiting_.wait(lock, [this] { return !requests_.empty() || engine_gone_; });
  if (engine_gone_) return nullptr;
  std::unique_ptr<SessionRequest> request = std::move(requests_.front());
  requests_.pop_front();
  return request;
}

bool SessionChannel::send(SessionMessage message) {
  {
    std::lock_guard lock(mutex_);
    if (engine_gone_) return false;
    answers_.push_back(std::move(message));
  }
  answers_waiting_.notify_one();
  return true;
}

void SessionChannel::close_thread_end() {
  {
    std::lock_guard lock(mutex_);
    thread_gone_ = true;
    requests_.clear();
  }
  answers_waiting_.notify_all();
}

std::optional<std::string> await_ready(SessionChannel& channel, const Duration& start_timeout) {
  SessionChannel::Received first = channel.receive(deadline_after(Clock::now(), start_timeout));
  if (std::holds_alternative<SessionChannel::TimedOut>(first)) return slow_start(start_timeout);
  if (std::holds_alternative<SessionChannel::Closed>(first)) return std::string(kEngineStopped);
  if (std::get<SessionMessage>(first).kind != SessionMessage::Kind::Ready) return std::string(kOutOfTurn);
  return std::nullopt;
}

SessionLink::~SessionLink() {
  if (cancel) cancel->store(true, std::memory_order_relaxed);
  if (channel) channel->close_engine_end();
}

// ---- The engine's side ------------------------------------------------------

Session::Session() : cancel(std::make_shared<std::atomic<bool>>(false)) {}
Session::~Session() = default;
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;

std::vector<std::string> Session::summarise_limits(const NodeStore& store) {
  std::vector<std::string> notices;
  if (store.dropped_effects > 0)
    notices.push_back(fmt::format("the script made more than {} changes; {} more were left out", kMaxEffects,
                                  store.dropped_effects));
  if (store.dropped_messages > 0)
    notices.push_back(fmt::format("the script showed more than {} messages; {} more were left out",
                                  kMaxMessages, store.dropped_messages));
  if (store.dropped_console > 0)
    notices.push_back(fmt::format("the script printed more than {} console lines; {} more were left out",
                                  kMaxConsoleLines, store.dropped_console));
  if (store.dropped_for_budget > 0)
    notices.push_back(
        fmt::format("the script's changes and output passed {} MiB of text; {} more were left out",
                    kMaxTextBytes >> 20, store.dropped_for_budget));
  if (store.values_cut > 0)
    notices.push_back(fmt::format("the script set {} value(s) longer than {} characters; they were cut",
                                  store.values_cut, kMaxValueChars));
  return notices;
}

void finish_result(SessionAnswer& answer) {
  if (!answer.result) return;
  auto [text, cut] = clip_value(*answer.result);
  if (!cut) return;
  answer.result = std::move(text);
  answer.notices.push_back(
      fmt::format("the script's result was longer than {} characters; it was cut", kMaxValueChars));
}

SessionAnswer start_session(Session& session, SessionRequest request) {
  if (session.failure) return failed(*session.failure, true);

  if (!session.channels) {
    auto channel = std::make_shared<SessionChannel>();
    // Each thread has its own flag: a thread given up earlier stays cancelled.
    session.cancel = std::make_shared<std::atomic<bool>>(false);
    auto start = std::make_unique<ThreadStart>(
        ThreadStart{channel, session.title, session.current_page, session.page_count, session.cancel});
    auto link = std::make_unique<SessionLink>(channel, session.cancel);
    if (std::optional<std::string> error = spawn_thread(std::move(start))) {
      return failed(msg::engine_could_not_start(*error), false);
    }
    // Given up unless it is ready in time: the link goes, and the next
    // request tries a new thread.
    if (std::optional<std::string> error = await_ready(*channel, session.start_timeout))
      return failed(std::move(*error), false);
    session.channels = std::move(link);
  }

  const Duration deadline = request.deadline;
  SessionChannel& channel = *session.channels->channel;
  if (!channel.send_request(std::make_unique<SessionRequest>(std::move(request)))) {
    session.channels.reset();
    return failed(std::string(kEngineStopped), false);
  }

  std::optional<Clock::time_point> until = deadline_after(Clock::now(), session.start_timeout);
  bool started = false;
  for (;;) {
    SessionChannel::Received received = channel.receive(until);
    if (auto* message = std::get_if<SessionMessage>(&received)) {
      if (message->kind == SessionMessage::Kind::Done) {
        if (!message->answer) break;  // an answer that went missing: treat as a stopped thread
        return std::move(*message->answer);
      }
      if (message->kind == SessionMessage::Kind::Started && !started) {
        started = true;
        until = deadline_after(Clock::now(), deadline);
        if (until && *until < Clock::time_point::max() - kAbandonGrace) *until += kAbandonGrace;
      }
      continue;
    }
    if (std::holds_alternative<SessionChannel::Closed>(received)) break;
    // The time limit passed: give the script up, and the session with it.
    std::string error = started ? abandoned_after(deadline) : slow_start(session.start_timeout);
    session.failure = error;
    session.channels.reset();
    return failed(std::move(error), true);
  }
  session.channels.reset();
  return failed(std::string(msg::kInternalError), false);
}

// ---- The session thread's loop ----------------------------------------------

bool warm_up_engine() {
  static std::mutex mutex;
  static bool done = false;
  std::lock_guard lock(mutex);
  if (done) return true;
  auto context = engine::Context::create(engine::Settings{});
  if (!context) return false;
  {
    JSContext* cx = (*context)->cx();
    JS::RootedValue ignored(cx);
    if (!(*context)->evaluate(kWarmUpSource, "warm-up", &ignored)) (*context)->take_error();
  }
  done = true;
  return true;
}

void session_loop(std::shared_ptr<SessionChannel> channel, std::string title, std::uint64_t current_page,
                  std::uint64_t page_count, CancelFlag cancel) {
  if (!channel) return;
  // However the loop ends, the engine then sees a closed channel.
  struct CloseOnExit {
    SessionChannel& channel;
    ~CloseOnExit() { channel.close_thread_end(); }
  } close_on_exit{*channel};
  if (!cancel) cancel = std::make_shared<std::atomic<bool>>(false);
  if (!warm_up_engine()) return;
  if (!channel->send({SessionMessage::Kind::Ready, nullptr})) return;
  while (std::unique_ptr<SessionRequest> request = channel->take_request()) {
    auto answer = std::make_unique<SessionAnswer>(
        request->language == kJavaScript
            ? run_javascript_request(*channel, *request, title, current_page, page_count, cancel)
            : run_formcalc(*channel, *request, title, current_page, page_count, cancel));
    answer->abandoned = false;
    request.reset();  // the model goes with its request
    // Fails when the engine gave the session up: the answer is dropped.
    channel->send({SessionMessage::Kind::Done, std::move(answer)});
    // The next request's runtime is collected while the engine reads this
    // answer.
    engine::tidy_kept_runtime();
  }
}

}  // namespace vexa::js::xfa
