// One engine context per run, with the guards that bound it. The engine
// counts neither loop iterations nor frames, so a run is bounded by what the
// interrupt callback can check: a watchdog thread asks for the callback every
// tick, and the callback stops the run past its wall-clock deadline, past its
// processor-time budget (granted from the loop limit) or past its memory cap.
// Recursion is bounded by a native stack quota scaled from the recursion
// limit. (Asking for the callback at every loop head instead would count
// iterations exactly, but the engine's regular-expression code treats an
// interrupt pending on entry as a stack overflow, so ordinary replace calls
// would fail.)
#include <js/BuildId.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/Promise.h>
#include <js/SourceText.h>
#include <js/Stack.h>
#include <js/UniquePtr.h>
#include <malloc.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "js/engine_api.hpp"
#include "js/messages.hpp"

namespace vexa::js::engine {

bool install_code_hooks(JSContext* cx, JS::HandleObject global, CodeFromStrings policy);

namespace {

// The watchdog asks for the interrupt callback this often.
constexpr std::chrono::microseconds kWatchdogTick{1'000};
// Native stack granted to a run: a base for the engine's own frames and the
// parser (whose nesting the pre-check bounds), and room per recursion level
// for frames that go through native code. Simple script frames take a few
// hundred bytes, so the recursion limit is a floor, not an exact ceiling.
constexpr std::size_t kStackBase = 512u << 10;
constexpr std::size_t kStackPerLevel = 4u << 10;
// Stack kept free below the quota on the thread that runs the context.
constexpr std::size_t kStackMargin = 256u << 10;
// Processor time granted per loop iteration of the loop limit.
constexpr std::uint64_t kNanosPerIteration = 1'000'000 / run::kLoopIterationsPerMs;

constexpr JSClass kGlobalClass = {"global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps};

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

bool build_id(JS::BuildIdCharVector* id) {
  static constexpr char kId[] = "vexa-js-mozjs-102";
  return id->append(kId, sizeof kId - 1);
}

// JS_Init once per process. The engine is shut down at exit once no context
// is alive: its helper threads would otherwise still wait on the library's
// static mutexes while those are destroyed, which ends the process with a
// crash. A script that the caller gave up on (stopped for a limit) may
// still be winding down on its own thread when the program ends, so the
// shutdown waits for it a while; a context still alive after that is left
// as it is.
constexpr std::chrono::seconds kExitWait{10};
std::mutex engine_mutex;
std::condition_variable contexts_gone;
std::size_t live_contexts = 0;
bool engine_shut_down = false;

void shut_down_engine() {
  std::unique_lock lock(engine_mutex);
  if (!contexts_gone.wait_for(lock, kExitWait, [] { return live_contexts == 0; })) return;
  engine_shut_down = true;
  JS_ShutDown();
}

bool init_engine() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    JS::SetProcessBuildIdOp(build_id);
    ready = JS_Init();
    if (ready) std::atexit(shut_down_engine);
  });
  return ready;
}

// Counts a context as alive; false once the engine is shut down.
bool enter_engine() {
  std::lock_guard lock(engine_mutex);
  if (engine_shut_down) return false;
  ++live_contexts;
  return true;
}

void leave_engine() {
  std::lock_guard lock(engine_mutex);
  if (--live_contexts == 0) contexts_gone.notify_all();
}

// The compiled self-hosted code, made by the first context and reused by
// every later one so that a run's context starts in about a millisecond.
std::mutex self_hosted_mutex;
std::vector<std::uint8_t> self_hosted_cache;
bool self_hosted_ready = false;

bool keep_self_hosted(JSContext*, JS::SelfHostedCache cache) {
  self_hosted_cache.assign(cache.begin(), cache.end());
  return true;
}

bool init_self_hosted(JSContext* cx) {
  std::unique_lock lock(self_hosted_mutex);
  if (self_hosted_ready) {
    lock.unlock();  // the cache never changes once made
    return JS::InitSelfHostedCode(cx,
                                  JS::SelfHostedCache(self_hosted_cache.data(), self_hosted_cache.size()));
  }
  if (!JS::InitSelfHostedCode(cx, nullptr, keep_self_hosted)) return false;
  self_hosted_ready = !self_hosted_cache.empty();
  return true;
}

// Promise reactions are queued here and never run.
class DiscardingJobQueue final : public JS::JobQueue {
 public:
  JSObject* getIncumbentGlobal(JSContext* cx) override { return JS::CurrentGlobalOrNull(cx); }
  bool enqueuePromiseJob(JSContext*, JS::HandleObject, JS::HandleObject, JS::HandleObject,
                         JS::HandleObject) override {
    return true;
  }
  void runJobs(JSContext*) override {}
  bool empty() const override { return true; }
  ::js::UniquePtr<SavedJobQueue> saveJobQueue(JSContext*) override {
    return ::js::MakeUnique<SavedJobQueue>();
  }
};

std::uint64_t thread_cpu_nanos() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::uint64_t(ts.tv_sec) * 1'000'000'000u + std::uint64_t(ts.tv_nsec);
}

// Bytes in use by the process's allocator: the engine allocates element
// storage, string characters and buffers there, outside its garbage-collected
// heap. The process-wide count also sees concurrent runs; a run is measured
// by the growth since it started.
std::uint64_t malloc_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// The stack quota for the calling thread: what the recursion limit asks
// for, within the thread's own stack.
std::size_t stack_quota(std::uint64_t recursion_limit) {
  std::uint64_t wanted = kStackBase + saturating_mul(recursion_limit, kStackPerLevel);
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0 && size > 2 * kStackMargin)
      wanted = std::min<std::uint64_t>(wanted, size - kStackMargin);
    pthread_attr_destroy(&attr);
  }
  return std::size_t(wanted);
}

}  // namespace

struct Context::State {
  Settings settings;
  JSContext* cx = nullptr;
  std::optional<JS::PersistentRootedObject> global;
  JS::Realm* previous_realm = nullptr;
  bool entered = false;
  DiscardingJobQueue jobs;
  std::vector<std::pair<const void*, void*>> slots;
  std::vector<std::unique_ptr<void, void (*)(void*)>> owned;

  // Guards, read by the interrupt callback on the run's thread.
  std::chrono::steady_clock::time_point deadline;
  std::uint64_t cpu_start = 0;
  std::uint64_t cpu_budget = 0;
  std::uint64_t malloc_start = 0;
  std::optional<std::string> stop_reason;
  bool internal = false;
  bool counted = false;  // counted among the live contexts

  // The watchdog.
  std::thread watchdog;
  std::mutex watchdog_mutex;
  std::condition_variable watchdog_wake;
  bool watchdog_stop = false;

  bool check_guards() {
    if (stop_reason) return false;
    if (settings.options.cancel && settings.options.cancel->load(std::memory_order_relaxed)) {
      stop_reason = std::string(msg::kRunCancelled);
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      stop_reason = msg::ran_past_deadline(std::uint64_t(settings.options.deadline.count()));
      return false;
    }
    if (thread_cpu_nanos() - cpu_start > cpu_budget) {
      stop_reason = msg::ran_past_step_budget(settings.loop_limit);
      return false;
    }
    const std::uint64_t now = malloc_in_use();
    const std::uint64_t grown = now > malloc_start ? now - malloc_start : 0;
    if (grown + JS_GetGCParameter(cx, JSGC_BYTES) > settings.options.memory_cap) {
      stop_reason = msg::used_too_much_memory(settings.options.memory_cap >> 20);
      return false;
    }
    return true;
  }

  void stop_watchdog() {
    if (!watchdog.joinable()) return;
    {
      std::lock_guard lock(watchdog_mutex);
      watchdog_stop = true;
    }
    watchdog_wake.notify_all();
    watchdog.join();
  }

  ~State() {
    stop_watchdog();
    if (cx) {
      if (entered) JS::LeaveRealm(cx, previous_realm);
      global.reset();
      JS_DestroyContext(cx);
    }
    owned.clear();
    if (counted) leave_engine();
  }
};

namespace {

Context::State* state_of(JSContext* cx) { return static_cast<Context::State*>(JS_GetContextPrivate(cx)); }

bool on_interrupt(JSContext* cx) {
  Context::State* state = state_of(cx);
  return state == nullptr || state->check_guards();
}

}  // namespace

std::expected<std::unique_ptr<Context>, std::string> Context::create(const Settings& settings) {
  if (!init_engine()) return std::unexpected(std::string(msg::kEngineInit));
  auto state = std::make_unique<State>();
  if (!enter_engine()) return std::unexpected(std::string(msg::kEngineInit));
  state->counted = true;
  state->settings = settings;
  const auto cap = std::uint32_t(std::min<std::uint64_t>(settings.options.memory_cap, UINT32_MAX));
  state->cx = JS_NewContext(cap);
  if (state->cx == nullptr) return std::unexpected(std::string(msg::kNoContext));
  JSContext* cx = state->cx;
  JS_SetContextPrivate(cx, state.get());
  JS_SetNativeStackQuota(cx, stack_quota(settings.recursion_limit));
  JS::SetJobQueue(cx, &state->jobs);
  if (!init_self_hosted(cx)) return std::unexpected(std::string(msg::kNoContext));

  JS::RealmOptions realm_options;
  JSObject* global = JS_NewGlobalObject(cx, &kGlobalClass, nullptr, JS::FireOnNewGlobalHook, realm_options);
  if (global == nullptr) return std::unexpected(std::string(msg::kNoGlobal));
  state->global.emplace(cx, global);
  state->previous_realm = JS::EnterRealm(cx, global);
  state->entered = true;
  if (!JS::InitRealmStandardClasses(cx) || !install_code_hooks(cx, *state->global, settings.code)) {
    JS_ClearPendingException(cx);
    return std::unexpected(std::string(msg::kNoGlobal));
  }

  // The guards start now: everything the run does from here counts.
  state->deadline = std::chrono::steady_clock::now() + settings.options.deadline;
  state->cpu_start = thread_cpu_nanos();
  state->cpu_budget =
      std::max<std::uint64_t>(saturating_mul(settings.loop_limit, kNanosPerIteration), 1'000'000);
  state->malloc_start = malloc_in_use();
  if (!JS_AddInterruptCallback(cx, on_interrupt)) return std::unexpected(std::string(msg::kNoContext));
  try {
    State* raw = state.get();
    state->watchdog = std::thread([raw] {
      std::unique_lock lock(raw->watchdog_mutex);
      while (!raw->watchdog_wake.wait_for(lock, kWatchdogTick, [raw] { return raw->watchdog_stop; }))
        JS_RequestInterruptCallback(raw->cx);
    });
  } catch (const std::exception&) {
    return std::unexpected(std::string(msg::kNoWatchdog));
  }
  return std::unique_ptr<Context>(new Context(std::move(state)));
}

Context::Context(std::unique_ptr<State> state) : state_(std::move(state)), cx_(state_->cx) {}

Context::~Context() = default;

JS::HandleObject Context::global() const { return *state_->global; }

bool Context::evaluate(std::string_view source, const char* file_name, JS::MutableHandleValue result) {
  if (stopped()) return false;
  JS::CompileOptions options(cx_);
  options.setFileAndLine(file_name, 1);
  JS::SourceText<mozilla::Utf8Unit> text;
  if (!text.init(cx_, source.data(), source.size(), JS::SourceOwnership::Borrowed)) return false;
  return JS::Evaluate(cx_, options, text, result);
}

std::string Context::take_error() {
  if (state_->internal) {
    JS_ClearPendingException(cx_);
    return std::string(msg::kInternalError);
  }
  if (!state_->stop_reason && JS_IsExceptionPending(cx_)) {
    JS::RootedValue exception(cx_);
    const bool got = JS_GetPendingException(cx_, &exception);
    JS_ClearPendingException(cx_);
    if (got) {
      std::string text = exception_text(cx_, exception);
      if (!state_->stop_reason && !state_->internal) return text;
    }
  }
  JS_ClearPendingException(cx_);
  if (state_->internal) return std::string(msg::kInternalError);
  if (state_->stop_reason) return *state_->stop_reason;
  return std::string(msg::kStoppedByEngine);
}

bool Context::stopped() const { return state_->stop_reason.has_value() || state_->internal; }

bool Context::internal_error() const { return state_->internal; }

std::string exception_text(JSContext* cx, JS::HandleValue exception) {
  auto text = host::display_text(cx, exception);
  if (text) return std::move(*text);
  JS_ClearPendingException(cx);
  return std::string(msg::kUnshowableException);
}

bool fail_internal(JSContext* cx) {
  if (Context::State* state = state_of(cx)) state->internal = true;
  JS_ClearPendingException(cx);
  return false;
}

namespace detail {

void* find_slot(JSContext* cx, const void* key) {
  Context::State* state = state_of(cx);
  if (state == nullptr) return nullptr;
  for (const auto& [k, v] : state->slots)
    if (k == key) return v;
  return nullptr;
}

void set_slot(JSContext* cx, const void* key, void* value) {
  Context::State* state = state_of(cx);
  if (state == nullptr) return;
  auto& slots = state->slots;
  const auto it =
      std::find_if(slots.begin(), slots.end(), [key](const auto& slot) { return slot.first == key; });
  if (value == nullptr) {
    if (it != slots.end()) slots.erase(it);
  } else if (it != slots.end()) {
    it->second = value;
  } else {
    slots.emplace_back(key, value);
  }
}

void own(JSContext* cx, void* value, void (*release)(void*)) {
  Context::State* state = state_of(cx);
  if (state == nullptr) {
    release(value);
    return;
  }
  state->owned.emplace_back(value, release);
}

}  // namespace detail

}  // namespace vexa::js::engine
