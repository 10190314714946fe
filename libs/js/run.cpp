// A document or field JavaScript run: the run threads, kept warm between
// runs, and the run itself from the engine context to the outcome.
#include "js/run.hpp"

#include <js/Conversions.h>
#include <js/PropertyAndElement.h>
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>

#include "js/engine_api.hpp"
#include "js/globals.hpp"
#include "js/messages.hpp"

namespace vexa::js::run {

namespace {

// Reads rc, value and change back from the event object, in that order;
// false at the first failure (what was read before stays).
bool read_event_back(JSContext* cx, JS::HandleObject event, ScriptOutcome& outcome) {
  JS::RootedValue value(cx);
  if (!JS_GetProperty(cx, event, "rc", &value)) return false;
  outcome.rc = JS::ToBoolean(value);
  if (!JS_GetProperty(cx, event, "value", &value)) return false;
  auto text = host::value_text(cx, value);
  if (!text) return false;
  outcome.value = std::move(*text);
  if (!JS_GetProperty(cx, event, "change", &value)) return false;
  text = host::value_text(cx, value);
  if (!text) return false;
  outcome.change = std::move(*text);
  return true;
}

struct ThreadJob {
  std::string_view script;
  const ScriptEvent& event;
  const DocumentInfo& info;
  SharedFields fields;
  const std::vector<PositionedScript>& to_run;
  const std::vector<PositionedScript>& refused;
  std::uint64_t loop_limit;
  std::uint64_t recursion_limit;
  const RunOptions& options;
  std::optional<ScriptOutcome> outcome;  // none when the run aborted
  // Set by the run thread, under the mutex, once it is done with the job.
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
};

// The run threads kept between runs: a run goes to an idle one, or to a new
// one when none is idle. A thread back from a run keeps its engine runtime
// (see engine.cpp) and goes idle, unless kMaxIdleThreads are idle already or
// the engine is shutting down; then it ends. The pool is made on first use
// and never destroyed, since the engine's shutdown at exit asks it to let
// its idle threads go.
constexpr std::size_t kMaxIdleThreads = 8;

class RunThreads {
 public:
  static RunThreads& instance() {
    static RunThreads* pool = new RunThreads();
    return *pool;
  }

  // Gives the task to an idle thread, or to a new one when none is idle;
  // `then` is called once the thread is idle again (or about to end). The
  // system's error text when no thread can take the task.
  std::optional<std::string> hand(std::function<void()> task, std::function<void()> then) {
    std::unique_lock lock(mutex_);
    if (!idle_.empty()) {
      Worker* worker = idle_.back();
      idle_.pop_back();
      worker->task = std::move(task);
      worker->then = std::move(then);
      worker->wake.notify_one();
      return std::nullopt;
    }
    lock.unlock();
    auto worker = std::make_unique<Worker>();
    worker->pool = this;
    worker->task = std::move(task);
    worker->then = std::move(then);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kRunThreadStack);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int started = pthread_create(&thread, &attr, run_thread, worker.get());
    pthread_attr_destroy(&attr);
    if (started != 0) return std::string(std::strerror(started));
    (void)worker.release();  // the thread owns it now
    return std::nullopt;
  }

  // Lets every idle thread go, and every busy one once its run is done.
  void stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (Worker* worker : idle_) worker->wake.notify_one();
    idle_.clear();
  }

 private:
  struct Worker {
    RunThreads* pool = nullptr;
    // The next task and what follows it; guarded by the pool's mutex.
    std::function<void()> task;
    std::function<void()> then;
    std::condition_variable wake;
  };

  static void* run_thread(void* arg) {
    std::unique_ptr<Worker> worker(static_cast<Worker*>(arg));
    pthread_setname_np(pthread_self(), "vexa-js");
    RunThreads& pool = *worker->pool;
    std::unique_lock lock(pool.mutex_);
    while (worker->task) {
      std::function<void()> task = std::exchange(worker->task, nullptr);
      std::function<void()> then = std::exchange(worker->then, nullptr);
      lock.unlock();
      try {
        task();
      } catch (...) {
        // A task catches its own failures; nothing may end the thread here.
      }
      task = nullptr;
      lock.lock();
      // Idle before the caller hears of its answer, so that the caller's
      // next run finds this thread.
      const bool keep = !pool.stopping_ && pool.idle_.size() < kMaxIdleThreads;
      if (keep) pool.idle_.push_back(worker.get());
      lock.unlock();
      if (then) then();
      if (!keep) break;
      engine::tidy_kept_runtime();
      lock.lock();
      worker->wake.wait(lock, [&] { return worker->task != nullptr || pool.stopping_; });
    }
    return nullptr;
  }

  std::mutex mutex_;
  std::vector<Worker*> idle_;
  bool stopping_ = false;
};

}  // namespace

void stop_run_threads() { RunThreads::instance().stop(); }

std::optional<std::string> start_on_run_thread(std::function<void()> task) {
  return RunThreads::instance().hand(std::move(task), nullptr);
}

ScriptOutcome start_session(std::string_view script, const ScriptEvent& event, const DocumentInfo& info,
                            SharedFields fields, const std::vector<std::string>& document_scripts,
                            std::uint64_t loop_limit, std::uint64_t recursion_limit,
                            const RunOptions& options) {
  if (auto refusal = precheck_source(script)) return ScriptOutcome::failed(event, std::move(*refusal));
  std::vector<PositionedScript> to_run;
  std::vector<PositionedScript> refused;
  for (std::size_t i = 0; i < document_scripts.size(); ++i) {
    if (auto refusal = precheck_source(document_scripts[i]))
      refused.emplace_back(i, std::move(*refusal));
    else
      to_run.emplace_back(i, document_scripts[i]);
  }

  ThreadJob job{script, event, info, std::move(fields), to_run, refused, loop_limit, recursion_limit, options};
  auto run_job = [&job] {
    try {
      job.outcome = run_script(job.script, job.event, job.info, std::move(job.fields), job.to_run, job.refused,
                               job.loop_limit, job.recursion_limit, job.options);
    } catch (...) {
      job.outcome.reset();
    }
  };
  auto tell_done = [&job] {
    std::lock_guard done(job.mutex);
    job.done = true;
    job.finished.notify_one();
  };
  if (std::optional<std::string> error = RunThreads::instance().hand(run_job, tell_done))
    return ScriptOutcome::failed(event, msg::engine_could_not_start(*error));
  {
    std::unique_lock lock(job.mutex);
    job.finished.wait(lock, [&] { return job.done; });
  }
  if (!job.outcome) return ScriptOutcome::failed(event, std::string(msg::kInternalError));
  return std::move(*job.outcome);
}

ScriptOutcome run_with_fields(std::string_view script, const ScriptEvent& event, const DocumentInfo& info,
                              std::span<const FieldSnapshot> fields,
                              const std::vector<std::string>& document_scripts, std::uint64_t loop_limit,
                              std::uint64_t recursion_limit, const RunOptions& options) {
  auto shared = std::make_shared<const std::vector<FieldSnapshot>>(fields.begin(), fields.end());
  return start_session(script, event, info, std::move(shared), document_scripts, loop_limit, recursion_limit,
                       options);
}

ScriptOutcome run_script(std::string_view script, const ScriptEvent& event, const DocumentInfo& info,
                         SharedFields fields, const std::vector<PositionedScript>& to_run,
                         const std::vector<PositionedScript>& refused, std::uint64_t loop_limit,
                         std::uint64_t recursion_limit, const RunOptions& options) {
  return run_script_with(script, event, info, std::move(fields), to_run, refused, loop_limit, recursion_limit,
                         options, nullptr);
}

ScriptOutcome run_script_with(std::string_view script, const ScriptEvent& event, const DocumentInfo& info,
                              SharedFields fields, const std::vector<PositionedScript>& to_run,
                              const std::vector<PositionedScript>& refused, std::uint64_t loop_limit,
                              std::uint64_t recursion_limit, const RunOptions& options,
                              ExtraGlobals extra_globals) {
  engine::Settings settings;
  settings.code = engine::CodeFromStrings::Refuse;
  settings.loop_limit = loop_limit;
  settings.recursion_limit = recursion_limit;
  settings.options = options;
  auto made = engine::Context::create(settings);
  if (!made) return ScriptOutcome::failed(event, msg::engine_could_not_start(made.error()));
  engine::Context& context = **made;
  JSContext* cx = context.cx();

  host::StateCell cell{host::HostState(info, std::move(fields))};
  engine::set_data<host::StateCell>(cx, &cell);

  ScriptOutcome outcome;
  outcome.value = event.value;
  outcome.change = event.change;

  std::vector<PositionedScript> errors;
  for (const auto& [position, text] : refused)
    errors.emplace_back(position, msg::document_script_error(position + 1, text));

  {
    JS::RootedObject event_object(cx);
    globals::Setup setup{event, &event_object};
    const bool installed = globals::install_all(cx, context.global(), setup) &&
                           (extra_globals == nullptr || extra_globals(cx, context.global()));
    if (!installed) {
      outcome.error = context.take_error();
    } else {
      JS::RootedValue completion(cx);
      for (const auto& [position, text] : to_run) {
        const std::string file = fmt::format("document script {}", position + 1);
        if (context.evaluate(text, file.c_str(), &completion)) continue;
        const std::string error = context.take_error();
        errors.emplace_back(position, msg::document_script_error(position + 1, error));
        // A stop ends the whole run, not just this script.
        if (context.stopped()) {
          outcome.error = error;
          break;
        }
      }
      if (!outcome.error) {
        bool completed = context.evaluate(script, "script", &completion);
        if (completed && !completion.isUndefined()) {
          auto text = host::value_text(cx, completion);
          completed = text.has_value();
          if (completed) outcome.result = std::move(*text);
        }
        completed = completed && read_event_back(cx, event_object, outcome);
        if (!completed) outcome.error = context.take_error();
      }
    }
  }
  // Promise reactions the scripts queued are never run.

  std::stable_sort(errors.begin(), errors.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& entry : errors) outcome.script_errors.push_back(std::move(entry.second));

  engine::set_data<host::StateCell>(cx, nullptr);
  if (context.internal_error()) return ScriptOutcome::failed(event, std::string(msg::kInternalError));
  outcome.stopped = context.stopped();
  host::HostState& state = cell.state;
  if (outcome.error) {
    // A failed or stopped run changes no field: its partial changes go.
    outcome.result.reset();
  } else {
    for (std::size_t index : state.changed) outcome.changed_fields.push_back((*state.fields)[index]);
  }
  outcome.messages = std::move(state.messages);
  outcome.console = std::move(state.console);
  outcome.requests = std::move(state.requests);
  outcome.left_out = {state.dropped_messages, state.dropped_console, state.dropped_requests};
  if (state.dropped > 0) outcome.console.push_back(msg::left_out_notice(state.dropped));
  return outcome;
}

}  // namespace vexa::js::run
