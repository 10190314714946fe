#include "ocr/runtime.hpp"

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "ocr/ort_api.hpp"

namespace vexa::ocr {

namespace ort {

Api api_from_table(const void* const* table, std::uint32_t version) {
  Api a{};
  auto take = [table](auto& entry, Slot slot) {
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(const_cast<void*>(table[slot]));
  };
  take(a.error_message, kErrorMessage);
  take(a.create_env, kCreateEnv);
  take(a.disable_telemetry, kDisableTelemetry);
  take(a.create_session, kCreateSession);
  take(a.create_session_from_array, kCreateSessionFromArray);
  take(a.run, kRun);
  take(a.create_session_options, kCreateSessionOptions);
  take(a.disable_mem_pattern, kDisableMemPattern);
  take(a.set_graph_optimization, kSetGraphOptimization);
  take(a.set_intra_op_threads, kSetIntraOpThreads);
  take(a.input_count, kInputCount);
  take(a.output_count, kOutputCount);
  take(a.output_type_info, kOutputTypeInfo);
  take(a.input_name, kInputName);
  take(a.output_name, kOutputName);
  take(a.create_tensor_with_data, kCreateTensorWithData);
  take(a.tensor_mutable_data, kTensorMutableData);
  take(a.cast_to_tensor_info, kCastToTensorInfo);
  take(a.tensor_element_type, kTensorElementType);
  take(a.dimensions_count, kDimensionsCount);
  take(a.dimensions, kDimensions);
  take(a.tensor_type_and_shape, kTensorTypeAndShape);
  take(a.create_cpu_memory_info, kCreateCpuMemoryInfo);
  take(a.allocator_free, kAllocatorFree);
  take(a.default_allocator, kDefaultAllocator);
  take(a.release_env, kReleaseEnv);
  take(a.release_status, kReleaseStatus);
  take(a.release_session, kReleaseSession);
  take(a.release_value, kReleaseValue);
  take(a.release_type_info, kReleaseTypeInfo);
  take(a.release_tensor_info, kReleaseTensorInfo);
  take(a.release_session_options, kReleaseSessionOptions);
  take(a.add_session_config, kAddSessionConfig);
  take(a.create_run_options, kCreateRunOptions);
  take(a.release_run_options, kReleaseRunOptions);
  if (version >= kRunConfigApiVersion) take(a.add_run_config, kAddRunConfig);
  return a;
}

namespace {

bool telemetry_variable_set() {
  const char* value = std::getenv(kTelemetryVariable);
  return value != nullptr && std::string_view(value) == "1";
}

void set_telemetry_variable() {
  if (!telemetry_variable_set()) ::setenv(kTelemetryVariable, "1", 1);
}

// Set while the program starts, before any thread runs that could read the
// environment as it changes; make_env sets it again should anything have
// taken it away since.
[[maybe_unused]] const bool kTelemetryVariableAtStart = (set_telemetry_variable(), true);

// Takes a status's text and releases the status.
std::string take_status(const Api& api, Status* status) {
  std::string text = status_text(api.error_message(status));
  api.release_status(status);
  return text;
}

}  // namespace

std::expected<Env*, std::string> make_env(const Api& api) {
  set_telemetry_variable();
  Env* env = nullptr;
  if (Status* s = api.create_env(kLogFatal, "vexa", &env)) return std::unexpected(take_status(api, s));
  if (Status* s = api.disable_telemetry(env)) {
    std::string text = fmt::format("its usage reports could not be switched off: {}", take_status(api, s));
    api.release_env(env);
    return std::unexpected(std::move(text));
  }
  return env;
}

namespace {

// The API version the library's version text names: release 1.N serves
// versions up to N. 0 when the text does not read as "1.N...".
std::uint32_t ort_reported_api_version(const char* version) {
  if (version == nullptr || std::strncmp(version, "1.", 2) != 0) return 0;
  const char* begin = version + 2;
  const char* end = begin + std::strlen(begin);
  std::uint32_t minor = 0;
  auto [ptr, ec] = std::from_chars(begin, end, minor);
  if (ec != std::errc{} || ptr == begin) return 0;
  return minor;
}

}  // namespace

std::expected<OpenedRuntime, Error> open_runtime(std::span<const std::filesystem::path> candidates) {
  std::string first_path;
  std::string first_error;
  for (const auto& dir : candidates) {
    const std::filesystem::path path = dir / kRuntimeLibrary;
    if (first_path.empty()) first_path = path.string();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      if (first_error.empty()) {
        const char* text = dlerror();
        first_error = text != nullptr ? text : "not found";
      }
      continue;
    }
    auto get_base = reinterpret_cast<const ApiBase* (*)()>(dlsym(handle, kApiBaseSymbol));
    const ApiBase* base = get_base != nullptr ? get_base() : nullptr;
    if (base == nullptr || base->get_api == nullptr) {
      return std::unexpected(Error::runtime_missing(path.string(), "the library has no ONNX Runtime C API"));
    }
    const char* version = base->version_string != nullptr ? base->version_string() : nullptr;
    // Ask for the newest version the library names (a few more when its text
    // cannot be read), then older ones down to the oldest whose table holds
    // every entry used here.
    std::uint32_t newest = ort_reported_api_version(version);
    if (newest < kOldestApiVersion) newest = 24;
    for (std::uint32_t v = newest; v >= kOldestApiVersion; --v) {
      if (const void* const* table = base->get_api(v); table != nullptr)
        return OpenedRuntime{handle, path, v, table};
    }
    return std::unexpected(Error::runtime_missing(
        path.string(), fmt::format("ONNX Runtime {} serves no API version this program can use",
                                   version != nullptr ? version : "(unknown version)")));
  }
  if (first_path.empty()) first_path = kRuntimeLibrary;
  if (first_error.empty()) first_error = "no folder to look in";
  return std::unexpected(Error::runtime_missing(first_path, first_error));
}

std::string status_text(const char* message) {
  std::string text = message != nullptr ? message : "unknown error";
  // A failure while a node runs reads "... node. Name:'N' Status Message: T".
  static constexpr std::string_view kName = "Name:'";
  static constexpr std::string_view kStatus = "' Status Message: ";
  const auto name = text.find(kName);
  if (name == std::string::npos) return text;
  const auto status = text.find(kStatus, name + kName.size());
  if (status == std::string::npos) return text;
  const std::string node = text.substr(name + kName.size(), status - name - kName.size());
  std::string rest = text.substr(status + kStatus.size());
  while (!rest.empty() && (rest.back() == '\n' || rest.back() == ' ')) rest.pop_back();
  return fmt::format("in node \"{}\": {}", node, rest);
}

}  // namespace ort

namespace {

// The loaded runtime, kept for the rest of the process (never unloaded:
// models may live until exit).
struct OrtRuntime {
  ort::Api api{};
  ort::Env* env = nullptr;
  ort::MemoryInfo* cpu = nullptr;
  std::uint32_t api_version = 0;
};

std::mutex g_ort_runtime_mutex;
const OrtRuntime* g_ort_runtime = nullptr;
// One thread a run unless told otherwise: the engine reads tiles and line
// pieces on threads of its own, and a runtime that also takes every core
// for each run makes them fight (measured: 2.4 s a page with 1 x 4
// threads, 4.7 s with the runtime's default x 4).
std::atomic<int> g_ort_intra_threads{1};

// Takes a status's text and releases the status.
std::string ort_take_status(const ort::Api& api, ort::Status* status) {
  std::string text = ort::status_text(api.error_message(status));
  api.release_status(status);
  return text;
}

std::expected<const OrtRuntime*, Error> ort_runtime() {
  std::lock_guard lock(g_ort_runtime_mutex);
  if (g_ort_runtime != nullptr) return g_ort_runtime;
  const auto dirs = runtime_dirs();
  auto opened = ort::open_runtime(dirs);
  if (!opened) return std::unexpected(opened.error());
  auto rt = std::make_unique<OrtRuntime>();
  rt->api = ort::api_from_table(opened->table, opened->api_version);
  rt->api_version = opened->api_version;
  const ort::Api& api = rt->api;
  auto env = ort::make_env(api);
  if (!env) return std::unexpected(Error::runtime_missing(opened->path.string(), std::move(env.error())));
  rt->env = *env;
  if (ort::Status* s = api.create_cpu_memory_info(ort::kArenaAllocator, ort::kMemTypeDefault, &rt->cpu)) {
    std::string text = ort_take_status(api, s);
    api.release_env(rt->env);
    return std::unexpected(Error::runtime_missing(opened->path.string(), std::move(text)));
  }
  g_ort_runtime = rt.release();
  return g_ort_runtime;
}

std::filesystem::path ort_executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty() || !exe.has_parent_path()) return {};
  return exe.parent_path();
}

bool ort_is_own_form(const std::filesystem::path& path, bool& known) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  known = ext == ".onnx" || ext == ".ort";
  return ext == ".ort";
}

}  // namespace

std::optional<std::filesystem::path> build_folder_named_in(const std::filesystem::path& dir) {
  std::ifstream in(dir / kBuildFolderMarker, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kMaxBuildFolderMarkerBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxBuildFolderMarkerBytes) return std::nullopt;
  // The first line, without its end.
  if (auto end = text.find('\n'); end != std::string::npos) text.resize(end);
  if (!text.empty() && text.back() == '\r') text.pop_back();
  std::filesystem::path folder(text);
  if (text.empty() || !folder.is_absolute()) return std::nullopt;
  return folder;
}

std::optional<std::filesystem::path> build_folder() {
  auto exe = ort_executable_dir();
  if (exe.empty()) return std::nullopt;
  return build_folder_named_in(exe);
}

std::vector<std::filesystem::path> runtime_dirs() {
  std::vector<std::filesystem::path> dirs;
  if (auto exe = ort_executable_dir(); !exe.empty()) {
    dirs.push_back(exe);
    dirs.push_back((exe / ".." / "lib" / "vexa").lexically_normal());
  }
  if (auto build = build_folder()) dirs.push_back(*build / "onnxruntime");
  return dirs;
}

std::expected<void, Error> load_runtime() {
  if (auto rt = ort_runtime(); !rt) return std::unexpected(rt.error());
  return {};
}

void release_free_memory() { ::malloc_trim(0); }

void set_intra_op_threads(int threads) { g_ort_intra_threads.store(std::max(threads, 0)); }

struct Model::Impl {
  const OrtRuntime* rt = nullptr;
  ort::Session* session = nullptr;
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  std::vector<const char*> output_names;
  std::vector<std::int64_t> first_output_shape;
  // The options of a run after which the arena gives back the blocks it
  // no longer uses; null where the runtime cannot be asked to.
  ort::RunOptions* releasing = nullptr;
  ~Impl() {
    if (session != nullptr) rt->api.release_session(session);
    if (releasing != nullptr) rt->api.release_run_options(releasing);
  }
};

Model::Model(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Model::~Model() = default;

std::size_t Model::input_count() const { return impl_->inputs.size(); }
std::vector<std::int64_t> Model::output_shape() const { return impl_->first_output_shape; }

namespace {

// The names of a session's inputs or outputs, copied out of the runtime's
// allocator.
std::expected<std::vector<std::string>, std::string> ort_session_names(const ort::Api& api, ort::Session* session,
                                                                       bool outputs) {
  ort::Allocator* alloc = nullptr;
  if (ort::Status* s = api.default_allocator(&alloc)) return std::unexpected(ort_take_status(api, s));
  std::size_t count = 0;
  if (ort::Status* s = outputs ? api.output_count(session, &count) : api.input_count(session, &count))
    return std::unexpected(ort_take_status(api, s));
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) {
    char* name = nullptr;
    if (ort::Status* s = outputs ? api.output_name(session, i, alloc, &name) : api.input_name(session, i, alloc, &name))
      return std::unexpected(ort_take_status(api, s));
    names.emplace_back(name != nullptr ? name : "");
    if (name != nullptr) {
      if (ort::Status* s = api.allocator_free(alloc, name)) api.release_status(s);
    }
  }
  return names;
}

// The dimensions of a tensor description.
std::expected<std::vector<std::int64_t>, std::string> ort_dims(const ort::Api& api, const ort::TensorInfo* info) {
  std::size_t rank = 0;
  if (ort::Status* s = api.dimensions_count(info, &rank)) return std::unexpected(ort_take_status(api, s));
  std::vector<std::int64_t> dims(rank);
  if (rank > 0) {
    if (ort::Status* s = api.dimensions(info, dims.data(), rank)) return std::unexpected(ort_take_status(api, s));
  }
  return dims;
}

// The declared shape of a session's first output (empty when it has none or
// it is not a tensor).
std::expected<std::vector<std::int64_t>, std::string> ort_first_output_shape(const ort::Api& api,
                                                                             ort::Session* session) {
  ort::TypeInfo* type = nullptr;
  if (ort::Status* s = api.output_type_info(session, 0, &type)) return std::unexpected(ort_take_status(api, s));
  const ort::TensorInfo* info = nullptr;
  std::expected<std::vector<std::int64_t>, std::string> out{};
  if (ort::Status* s = api.cast_to_tensor_info(type, &info)) {
    out = std::unexpected(ort_take_status(api, s));
  } else if (info != nullptr) {
    out = ort_dims(api, info);
  }
  api.release_type_info(type);
  return out;
}

}  // namespace

namespace {

// Releases session options when it leaves scope.
struct OrtOptionsGuard {
  const ort::Api& api;
  ort::SessionOptions* options = nullptr;
  ~OrtOptionsGuard() {
    if (options != nullptr) api.release_session_options(options);
  }
};

// The options every session is made with. Line crops differ in width from
// one run to the next, so the runtime's memory plan per input shape (one
// block planned and kept for every shape seen) only adds to the peak: it is
// off, and tensors come from the runtime's arena, which a run of any shape
// reuses (measured on a 10-page scan on one processor: 395 MB at the peak
// with the plan off, 509 MB with it on, 447 MB with the arena off too, whose
// tensors then come from the process's allocator and fault their pages in
// again on every run).
//
// Subnormal numbers are read and given as zero, where the processor would
// take many times longer over each (measured on the 10-page scan on one
// processor: 3% less of the recogniser's processor time, the same text
// layer byte for byte). The setting covers the runtime's own threads; the
// thread that calls a run is set so only while the run lasts
// (FloatModeScope), and the mode the runtime leaves on the thread that
// makes a session is put back.
//
// Measured and left as they are: graph optimisation below every level
// (basic or extended: 30% more processor time, the processor-specific
// layouts are what make convolutions fast here), the memory plan on (no
// gain, as above), spinning threads (with one thread a run there are none
// to spin).
ort::Status* ort_fill_options(const ort::Api& api, ort::SessionOptions* options, bool own_form) {
  if (ort::Status* s = api.set_intra_op_threads(options, g_ort_intra_threads.load())) return s;
  if (ort::Status* s = api.set_graph_optimization(options, ort::kOptimizeAll)) return s;
  if (ort::Status* s = api.disable_mem_pattern(options)) return s;
  if (ort::Status* s = api.add_session_config(options, ort::kDenormalAsZero, "1")) return s;
  if (own_form) return api.add_session_config(options, "session.load_model_format", "ORT");
  return nullptr;
}

// The floating-point mode of this thread's processor, put back as it was
// when the scope ends; with `subnormals_as_zero` the scope reads and gives
// subnormal numbers as zero. The runtime sets that mode on the thread that
// makes a session: it is put back there, and set only while a run lasts,
// so that nothing else the thread computes afterwards is changed by it.
class FloatModeScope {
 public:
  explicit FloatModeScope(bool subnormals_as_zero) {
#if defined(__SSE__)
    saved_ = _mm_getcsr();
    if (subnormals_as_zero) _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
#else
    (void)subnormals_as_zero;
#endif
  }
  ~FloatModeScope() {
#if defined(__SSE__)
    _mm_setcsr(saved_);
#endif
  }
  FloatModeScope(const FloatModeScope&) = delete;
  FloatModeScope& operator=(const FloatModeScope&) = delete;

 private:
  static constexpr unsigned kFlushToZero = 0x8000;
  static constexpr unsigned kDenormalsAreZero = 0x0040;
  unsigned saved_ = 0;
};

// Makes a session through `create` (from a file or from bytes) and reads
// its inputs, outputs and first output's shape.
template <typename Create>
std::expected<std::shared_ptr<Model>, Error> ort_make_model(const OrtRuntime* rt, const std::string& shown,
                                                            bool own_form, Create create) {
  const ort::Api& api = rt->api;
  auto fail = [&](ort::Status* s) { return std::unexpected(Error::load(shown, ort_take_status(api, s))); };
  OrtOptionsGuard guard{api};
  if (ort::Status* s = api.create_session_options(&guard.options)) return fail(s);
  if (ort::Status* s = ort_fill_options(api, guard.options, own_form)) return fail(s);

  auto impl = std::make_unique<Model::Impl>();
  impl->rt = rt;
  {
    const FloatModeScope as_before(false);
    if (ort::Status* s = create(guard.options, &impl->session)) return fail(s);
  }

  auto inputs = ort_session_names(api, impl->session, false);
  if (!inputs) return std::unexpected(Error::load(shown, inputs.error()));
  auto outputs = ort_session_names(api, impl->session, true);
  if (!outputs) return std::unexpected(Error::load(shown, outputs.error()));
  impl->inputs = std::move(*inputs);
  impl->outputs = std::move(*outputs);
  if (impl->inputs.empty()) return std::unexpected(Error::load(shown, "the model declares no input"));
  if (impl->outputs.empty()) return std::unexpected(Error::load(shown, "the model declares no output"));
  for (const auto& name : impl->outputs) impl->output_names.push_back(name.c_str());
  auto shape = ort_first_output_shape(api, impl->session);
  if (!shape) return std::unexpected(Error::load(shown, shape.error()));
  impl->first_output_shape = std::move(*shape);
  if (api.add_run_config != nullptr) {
    // Without these options runs only keep their arena as it is.
    if (ort::Status* s = api.create_run_options(&impl->releasing)) {
      api.release_status(s);
      impl->releasing = nullptr;
    } else if (ort::Status* s = api.add_run_config(impl->releasing, ort::kArenaShrinkage, ort::kArenaShrinkageCpu)) {
      api.release_status(s);
      api.release_run_options(impl->releasing);
      impl->releasing = nullptr;
    }
  }
  return std::make_shared<Model>(std::move(impl));
}

}  // namespace

std::expected<std::shared_ptr<Model>, Error> Model::load(const std::filesystem::path& path) {
  bool known = false;
  const bool own_form = ort_is_own_form(path, known);
  if (!known) return std::unexpected(Error::load(path.string(), "unknown model form (expected .onnx or .ort)"));
  auto rt = ort_runtime();
  if (!rt) return std::unexpected(rt.error());
  return ort_make_model(*rt, path.string(), own_form, [&](ort::SessionOptions* options, ort::Session** out) {
    return (*rt)->api.create_session((*rt)->env, path.c_str(), options, out);
  });
}

std::expected<std::shared_ptr<Model>, Error> Model::load_onnx(const std::string& shown,
                                                              std::span<const std::uint8_t> bytes) {
  auto rt = ort_runtime();
  if (!rt) return std::unexpected(rt.error());
  return ort_make_model(*rt, shown, false, [&](ort::SessionOptions* options, ort::Session** out) {
    return (*rt)->api.create_session_from_array((*rt)->env, bytes.data(), bytes.size(), options, out);
  });
}

std::expected<std::vector<Tensor>, std::string> Model::run(std::span<const float> input,
                                                           std::span<const std::int64_t> shape,
                                                           RunMemory memory) const {
  std::vector<Tensor> outputs;
  if (auto ran = run_into(input, shape, outputs, memory); !ran) return std::unexpected(std::move(ran.error()));
  return outputs;
}

bool Model::can_release_memory() const { return impl_->releasing != nullptr; }

std::expected<void, std::string> Model::run_into(std::span<const float> input, std::span<const std::int64_t> shape,
                                                 std::vector<Tensor>& result, RunMemory memory) const {
  const ort::Api& api = impl_->rt->api;
  std::size_t count = 1;
  for (std::int64_t d : shape) {
    if (d < 0) return std::unexpected(fmt::format("the input shape has a negative dimension {}", d));
    count *= static_cast<std::size_t>(d);
  }
  if (count != input.size())
    return std::unexpected(fmt::format("the input holds {} values, its shape {}", input.size(), count));

  ort::Value* in = nullptr;
  if (ort::Status* s = api.create_tensor_with_data(impl_->rt->cpu, const_cast<float*>(input.data()),
                                                   input.size() * sizeof(float), shape.data(), shape.size(),
                                                   ort::kElementFloat, &in))
    return std::unexpected(ort_take_status(api, s));

  const char* input_name = impl_->inputs.front().c_str();
  std::vector<ort::Value*> outs(impl_->outputs.size(), nullptr);
  ort::RunOptions* options = memory == RunMemory::Release ? impl_->releasing : nullptr;
  ort::Status* status = nullptr;
  {
    const FloatModeScope subnormals_as_zero(true);
    status = api.run(impl_->session, options, &input_name, &in, 1, impl_->output_names.data(), outs.size(),
                     outs.data());
  }
  api.release_value(in);
  auto release_outputs = [&] {
    for (ort::Value* v : outs)
      if (v != nullptr) api.release_value(v);
  };
  if (status != nullptr) {
    release_outputs();
    return std::unexpected(ort_take_status(api, status));
  }

  result.resize(outs.size());
  for (std::size_t i = 0; i < outs.size(); ++i) {
    ort::Value* v = outs[i];
    // The vectors of the tensor given keep their storage for the values.
    Tensor& t = result[i];
    t.type = ElementType::Other;
    t.shape.clear();
    t.values.clear();
    ort::TensorInfo* info = nullptr;
    if (v == nullptr) continue;
    if (ort::Status* s = api.tensor_type_and_shape(v, &info)) {
      release_outputs();
      return std::unexpected(ort_take_status(api, s));
    }
    int element = 0;
    std::string error;
    if (ort::Status* s = api.tensor_element_type(info, &element)) error = ort_take_status(api, s);
    if (error.empty()) {
      if (auto dims = ort_dims(api, info)) {
        t.shape = std::move(*dims);
      } else {
        error = dims.error();
      }
    }
    api.release_tensor_info(info);
    if (!error.empty()) {
      release_outputs();
      return std::unexpected(std::move(error));
    }
    if (element == ort::kElementFloat) {
      t.type = ElementType::Float;
      std::size_t n = 1;
      for (std::int64_t d : t.shape) n *= static_cast<std::size_t>(std::max<std::int64_t>(d, 0));
      void* data = nullptr;
      if (ort::Status* s = api.tensor_mutable_data(v, &data)) {
        release_outputs();
        return std::unexpected(ort_take_status(api, s));
      }
      if (n > 0 && data != nullptr) {
        const float* f = static_cast<const float*>(data);
        t.values.assign(f, f + n);
      }
    }
  }
  release_outputs();
  return {};
}

}  // namespace vexa::ocr
