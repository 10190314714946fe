// The engine contexts of the runs, with the guards that bound each run. The
// engine counts neither loop iterations nor frames, so a run is bounded by
// what the interrupt callback can check: a watchdog thread asks for the
// callback every tick, and the callback stops the run past its wall-clock
// deadline, past its processor-time budget (granted from the loop limit) or
// past its memory cap. Recursion is bounded by a native stack quota scaled
// from the recursion limit. (Asking for the callback at every loop head
// instead would count iterations exactly, but the engine's
// regular-expression code treats an interrupt pending on entry as a stack
// overflow, so ordinary replace calls would fail.)
//
// Making an engine runtime costs far more than a run of a short script, so
// a thread keeps the runtime of its last clean run for its next one. A run
// gets a global of its own in a new compartment and zone, so no object of
// an earlier run is reachable from it; the runtime is collected before it
// is lent again once the garbage of earlier runs passes a megabyte, so that
// the memory cap sees at most that much besides the new run's own heap. A
// runtime whose run was stopped by a guard, failed internally or left an
// exception pending is destroyed instead.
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

// The garbage of earlier runs a kept runtime may hold when it is lent: a
// short run leaves a few kilobytes, and a collection costs about as much as
// the run, so the runtime is collected only past this.
constexpr std::uint64_t kGarbageAllowance = 1u << 20;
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

// The standard classes whose every use gives the same answer for the same
// arguments: a run that reaches any other (Date and Math for the clock and
// chance, Intl, weak references, shared memory, WebAssembly and the rest)
// could answer differently when run again over the same values.
bool repeatable_class(JSProtoKey key) {
  switch (key) {
    case JSProto_Null:  // a name that is no class (parseInt, undefined, ...)
    case JSProto_Object:
    case JSProto_Function:
    case JSProto_Array:
    case JSProto_Boolean:
    case JSProto_JSON:
    case JSProto_Number:
    case JSProto_String:
    case JSProto_RegExp:
    case JSProto_Error:
    case JSProto_InternalError:
    case JSProto_AggregateError:
    case JSProto_EvalError:
    case JSProto_RangeError:
    case JSProto_ReferenceError:
    case JSProto_SyntaxError:
    case JSProto_TypeError:
    case JSProto_URIError:
    case JSProto_Symbol:
    case JSProto_Map:
    case JSProto_Set:
    case JSProto_WeakMap:
    case JSProto_WeakSet:
    case JSProto_BigInt:
    case JSProto_Reflect:
      return true;
    default:
      return false;
  }
}

bool note_global_lookup(JSContext* cx, JS::HandleId id);

// The default global's resolve hook, which also notes the lookups of
// classes outside the repeatable ones.
bool resolve_global(JSContext* cx, JS::HandleObject global, JS::HandleId id, bool* resolved) {
  if (!JS_ResolveStandardClass(cx, global, id, resolved)) return false;
  return !*resolved || note_global_lookup(cx, id);
}

constexpr JSClassOps kGlobalClassOps = {
    nullptr,                             // addProperty
    nullptr,                             // delProperty
    nullptr,                             // enumerate
    JS_NewEnumerateStandardClasses,      // newEnumerate
    resolve_global,                      // resolve
    JS_MayResolveStandardClass,          // mayResolve
    nullptr,                             // finalize
    nullptr,                             // call
    nullptr,                             // construct
    JS_GlobalObjectTraceHook,            // trace
};

constexpr JSClass kGlobalClass = {"global", JSCLASS_GLOBAL_FLAGS, &kGlobalClassOps};

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

bool build_id(JS::BuildIdCharVector* id) {
  static constexpr char kId[] = "vexa-js-mozjs-102";
  return id->append(kId, sizeof kId - 1);
}

// JS_Init once per process. The engine is shut down at exit once no context
// (no runtime, running or kept) is alive: its helper threads would otherwise still wait on the library's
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
  // The idle run threads end, and their runtimes go with them.
  run::stop_run_threads();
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

// An engine runtime (a JSContext) with what lives as long as it: the job
// queue, the compiled self-hosted code and the interrupt callback. Used by
// the thread that made it, one run at a time.
struct Runtime {
  JSContext* cx = nullptr;
  DiscardingJobQueue jobs;
  bool counted = false;  // counted among the live contexts
  bool dirty = false;    // holds the garbage of a finished run
  // The engine's heap after the last collection.
  std::uint64_t collected_bytes = 0;

  Runtime() = default;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime() {
    if (cx) JS_DestroyContext(cx);
    if (counted) leave_engine();
  }

  // Collects what the last runs left once it passes kGarbageAllowance, so
  // that the next run starts from a heap of at most that much garbage.
  void tidy() {
    if (!dirty) return;
    dirty = false;
    if (JS_GetGCParameter(cx, JSGC_BYTES) <= collected_bytes + kGarbageAllowance) return;
    JS_GC(cx);
    collected_bytes = JS_GetGCParameter(cx, JSGC_BYTES);
  }
};

bool on_interrupt(JSContext* cx);

// The runtime kept by this thread between runs. Destroyed with the thread,
// unless the engine is shut down by then (its memory then goes with the
// process).
struct KeptRuntime {
  std::unique_ptr<Runtime> runtime;
  ~KeptRuntime() {
    if (!runtime) return;
    std::unique_lock lock(engine_mutex);
    const bool shut_down = engine_shut_down;
    lock.unlock();
    if (shut_down)
      (void)runtime.release();
    else
      runtime.reset();
  }
};
thread_local KeptRuntime kept_runtime;

// The thread's kept runtime, collected, or a new one; the reason text when
// none can be made.
std::expected<std::unique_ptr<Runtime>, std::string> lend_runtime() {
  if (std::unique_ptr<Runtime> kept = std::move(kept_runtime.runtime)) {
    kept->tidy();
    return kept;
  }
  auto runtime = std::make_unique<Runtime>();
  if (!enter_engine()) return std::unexpected(std::string(msg::kEngineInit));
  runtime->counted = true;
  runtime->cx = JS_NewContext(JS::DefaultHeapMaxBytes);
  if (runtime->cx == nullptr) return std::unexpected(std::string(msg::kNoContext));
  JSContext* cx = runtime->cx;
  JS::SetJobQueue(cx, &runtime->jobs);
  if (!init_self_hosted(cx) || !JS_AddInterruptCallback(cx, on_interrupt))
    return std::unexpected(std::string(msg::kNoContext));
  return runtime;
}

// The watchdog of every run in the process: while any run is armed, it asks
// each for the interrupt callback every tick. A run is disarmed before its
// runtime is kept or destroyed, so no request reaches a runtime between
// runs. The watchdog is made on first use and never destroyed (a run may
// still be winding down while the process ends).
class Watchdog {
 public:
  static Watchdog& instance() {
    static Watchdog* watchdog = new Watchdog();
    return *watchdog;
  }

  // False when the watchdog's thread cannot be started.
  bool arm(JSContext* cx) {
    std::lock_guard lock(mutex_);
    if (!started_) {
      try {
        std::thread([this] { loop(); }).detach();
      } catch (const std::exception&) {
        return false;
      }
      started_ = true;
    }
    armed_.push_back(cx);
    wake_.notify_all();
    return true;
  }

  void disarm(JSContext* cx) {
    std::lock_guard lock(mutex_);
    std::erase(armed_, cx);
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !armed_.empty(); });
      for (JSContext* cx : armed_) JS_RequestInterruptCallback(cx);
      wake_.wait_for(lock, kWatchdogTick);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<JSContext*> armed_;
  bool started_ = false;
};

}  // namespace

struct Context::State {
  Settings settings;
  std::unique_ptr<Runtime> runtime;
  JSContext* cx = nullptr;
  std::optional<JS::PersistentRootedObject> global;
  JS::Realm* previous_realm = nullptr;
  bool entered = false;
  bool armed = false;
  std::vector<std::pair<const void*, void*>> slots;
  std::vector<std::unique_ptr<void, void (*)(void*)>> owned;

  // Guards, read by the interrupt callback on the run's thread.
  std::chrono::steady_clock::time_point deadline;
  std::uint64_t cpu_start = 0;
  std::uint64_t cpu_budget = 0;
  std::uint64_t malloc_start = 0;
  std::optional<std::string> stop_reason;
  bool internal = false;
  // The run reached something that may answer differently another time.
  bool unrepeatable = false;
  std::vector<ClassListener> class_listeners;
  // The guards hold from the end of the set-up on; an interrupt asked for
  // during the runtime's last run may land before that.
  bool guarding = false;

  bool check_guards() {
    if (!guarding) return true;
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

  ~State() {
    if (armed) Watchdog::instance().disarm(cx);
    if (!runtime) return;
    const bool clean = !stop_reason && !internal && !JS_IsExceptionPending(cx);
    JS_ClearPendingException(cx);
    if (entered) JS::LeaveRealm(cx, previous_realm);
    global.reset();
    owned.clear();
    JS_SetContextPrivate(cx, nullptr);
    if (clean && !kept_runtime.runtime) {
      runtime->dirty = true;
      kept_runtime.runtime = std::move(runtime);
    }
    runtime.reset();
  }
};

namespace {

Context::State* state_of(JSContext* cx) { return static_cast<Context::State*>(JS_GetContextPrivate(cx)); }

bool note_global_lookup(JSContext* cx, JS::HandleId id) {
  Context::State* state = state_of(cx);
  if (state == nullptr) return true;
  if (!repeatable_class(JS_IdToProtoKey(cx, id))) state->unrepeatable = true;
  for (ClassListener listener : state->class_listeners)
    if (!listener(cx)) return false;
  return true;
}

bool on_interrupt(JSContext* cx) {
  Context::State* state = state_of(cx);
  return state == nullptr || state->check_guards();
}

}  // namespace

void tidy_kept_runtime() {
  if (kept_runtime.runtime) kept_runtime.runtime->tidy();
}

std::expected<std::unique_ptr<Context>, std::string> Context::create(const Settings& settings) {
  if (!init_engine()) return std::unexpected(std::string(msg::kEngineInit));
  auto state = std::make_unique<State>();
  state->settings = settings;
  auto runtime = lend_runtime();
  if (!runtime) return std::unexpected(std::move(runtime.error()));
  state->runtime = std::move(*runtime);
  state->cx = state->runtime->cx;
  JSContext* cx = state->cx;
  JS_SetContextPrivate(cx, state.get());
  const auto cap = std::uint32_t(std::min<std::uint64_t>(settings.options.memory_cap, UINT32_MAX));
  JS_SetGCParameter(cx, JSGC_MAX_BYTES, cap);
  JS_SetNativeStackQuota(cx, stack_quota(settings.recursion_limit));

  JS::RealmOptions realm_options;
  JSObject* global = JS_NewGlobalObject(cx, &kGlobalClass, nullptr, JS::FireOnNewGlobalHook, realm_options);
  if (global == nullptr) return std::unexpected(std::string(msg::kNoGlobal));
  state->global.emplace(cx, global);
  state->previous_realm = JS::EnterRealm(cx, global);
  state->entered = true;
  // The standard classes are left to the global class's resolve hook: each
  // is made on the first lookup of its name, as it would have been made up
  // front, so a short script pays only for the few it touches. The code
  // hooks' own lookups make Object and the function constructors here,
  // before any script runs.
  if (!install_code_hooks(cx, *state->global, settings.code)) {
    JS_ClearPendingException(cx);
    return std::unexpected(std::string(msg::kNoGlobal));
  }

  // The guards start now: everything the run does from here counts.
  state->deadline = std::chrono::steady_clock::now() + settings.options.deadline;
  state->cpu_start = thread_cpu_nanos();
  state->cpu_budget =
      std::max<std::uint64_t>(saturating_mul(settings.loop_limit, kNanosPerIteration), 1'000'000);
  state->malloc_start = malloc_in_use();
  state->guarding = true;
  if (!Watchdog::instance().arm(cx)) return std::unexpected(std::string(msg::kNoWatchdog));
  state->armed = true;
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

bool Context::repeatable() const { return !state_->unrepeatable; }

void note_unrepeatable(JSContext* cx) {
  if (Context::State* state = state_of(cx)) state->unrepeatable = true;
}

bool add_class_listener(JSContext* cx, ClassListener listener) {
  Context::State* state = state_of(cx);
  if (state == nullptr) return false;
  state->class_listeners.push_back(listener);
  return true;
}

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
