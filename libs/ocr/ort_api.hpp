// The few entries of ONNX Runtime's C API that the OCR runtime calls. The
// library ships no header here, so the entries are taken from its function
// table by position: the table is an array of function pointers in the order
// the public API declares them, and a position never changes once a version
// has shipped it (new entries are only appended). The positions below hold
// from API version 5 on; the library is asked for the newest version it
// reports and for older ones down to that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "ocr/records.hpp"

namespace vexa::ocr::ort {

// The runtime's objects, only ever handled through pointers.
struct Status;
struct Env;
struct SessionOptions;
struct Session;
struct Value;
struct TypeInfo;
struct TensorInfo;
struct MemoryInfo;
struct Allocator;
struct RunOptions;

// What the library's exported entry point answers: the table for a version
// (null when the library lacks it) and the library's version text.
struct ApiBase {
  const void* const* (*get_api)(std::uint32_t version) noexcept;
  const char* (*version_string)() noexcept;
};
inline constexpr const char* kApiBaseSymbol = "OrtGetApiBase";
inline constexpr std::uint32_t kOldestApiVersion = 5;

// Positions in the function table.
enum Slot : std::size_t {
  kErrorMessage = 2,
  kCreateEnv = 3,
  kDisableTelemetry = 6,
  kCreateSession = 7,
  kCreateSessionFromArray = 8,
  kRun = 9,
  kCreateSessionOptions = 10,
  kDisableMemPattern = 17,
  kSetGraphOptimization = 23,
  kSetIntraOpThreads = 24,
  kInputCount = 30,
  kOutputCount = 31,
  kOutputTypeInfo = 34,
  kInputName = 36,
  kOutputName = 37,
  kCreateRunOptions = 39,
  kCreateTensorWithData = 49,
  kTensorMutableData = 51,
  kCastToTensorInfo = 55,
  kTensorElementType = 60,
  kDimensionsCount = 61,
  kDimensions = 62,
  kTensorTypeAndShape = 65,
  kCreateCpuMemoryInfo = 69,
  kAllocatorFree = 76,
  kDefaultAllocator = 78,
  kReleaseEnv = 92,
  kReleaseStatus = 93,
  kReleaseSession = 95,
  kReleaseValue = 96,
  kReleaseRunOptions = 97,
  kReleaseTypeInfo = 98,
  kReleaseTensorInfo = 99,
  kReleaseSessionOptions = 100,
  kAddSessionConfig = 130,
  // From API version 8 on.
  kAddRunConfig = 165,
};
inline constexpr std::uint32_t kRunConfigApiVersion = 8;

// Constants of the API's enumerations that the runtime passes or reads.
inline constexpr int kLogFatal = 4;            // logging level: fatal errors only (failures come back as statuses)
inline constexpr int kOptimizeAll = 99;        // graph optimisation: every level
inline constexpr int kElementFloat = 1;        // tensor element type: 32-bit float
inline constexpr int kArenaAllocator = 1;      // allocator type of the CPU memory description
inline constexpr int kMemTypeDefault = 0;      // memory type of the CPU memory description
// The run setting that has the arena give its unused blocks back when the
// run ends, and its value for the processor's arena.
inline constexpr const char* kArenaShrinkage = "memory.enable_memory_arena_shrinkage";
inline constexpr const char* kArenaShrinkageCpu = "cpu:0";
// The session setting that has the threads running a session's nodes
// read and give subnormal numbers as zero.
inline constexpr const char* kDenormalAsZero = "session.set_denormal_as_zero";

// The typed entries, filled from the table.
struct Api {
  const char* (*error_message)(const Status*) noexcept;
  Status* (*create_env)(int level, const char* log_id, Env** out) noexcept;
  Status* (*disable_telemetry)(const Env*) noexcept;
  Status* (*create_session)(const Env*, const char* path, const SessionOptions*, Session** out) noexcept;
  Status* (*create_session_from_array)(const Env*, const void* data, std::size_t bytes, const SessionOptions*,
                                       Session** out) noexcept;
  Status* (*run)(Session*, const RunOptions*, const char* const* input_names, const Value* const* inputs,
                 std::size_t input_count, const char* const* output_names, std::size_t output_count,
                 Value** outputs) noexcept;
  Status* (*create_session_options)(SessionOptions** out) noexcept;
  Status* (*disable_mem_pattern)(SessionOptions*) noexcept;
  Status* (*set_graph_optimization)(SessionOptions*, int level) noexcept;
  Status* (*set_intra_op_threads)(SessionOptions*, int threads) noexcept;
  Status* (*input_count)(const Session*, std::size_t* out) noexcept;
  Status* (*output_count)(const Session*, std::size_t* out) noexcept;
  Status* (*output_type_info)(const Session*, std::size_t index, TypeInfo** out) noexcept;
  Status* (*input_name)(const Session*, std::size_t index, Allocator*, char** out) noexcept;
  Status* (*output_name)(const Session*, std::size_t index, Allocator*, char** out) noexcept;
  Status* (*create_tensor_with_data)(const MemoryInfo*, void* data, std::size_t bytes, const std::int64_t* shape,
                                     std::size_t rank, int element_type, Value** out) noexcept;
  Status* (*tensor_mutable_data)(Value*, void** out) noexcept;
  Status* (*cast_to_tensor_info)(const TypeInfo*, const TensorInfo** out) noexcept;
  Status* (*tensor_element_type)(const TensorInfo*, int* out) noexcept;
  Status* (*dimensions_count)(const TensorInfo*, std::size_t* out) noexcept;
  Status* (*dimensions)(const TensorInfo*, std::int64_t* out, std::size_t count) noexcept;
  Status* (*tensor_type_and_shape)(const Value*, TensorInfo** out) noexcept;
  Status* (*create_cpu_memory_info)(int allocator_type, int mem_type, MemoryInfo** out) noexcept;
  Status* (*allocator_free)(Allocator*, void* p) noexcept;
  Status* (*default_allocator)(Allocator** out) noexcept;
  void (*release_env)(Env*) noexcept;
  void (*release_status)(Status*) noexcept;
  void (*release_session)(Session*) noexcept;
  void (*release_value)(Value*) noexcept;
  void (*release_type_info)(TypeInfo*) noexcept;
  void (*release_tensor_info)(TensorInfo*) noexcept;
  void (*release_session_options)(SessionOptions*) noexcept;
  Status* (*add_session_config)(SessionOptions*, const char* key, const char* value) noexcept;
  Status* (*create_run_options)(RunOptions** out) noexcept;
  void (*release_run_options)(RunOptions*) noexcept;
  // Null where the table's version is older than kRunConfigApiVersion.
  Status* (*add_run_config)(RunOptions*, const char* key, const char* value) noexcept;
};

// Fills the typed entries from a version's function table: those the
// version has (the table of an older one is shorter).
Api api_from_table(const void* const* table, std::uint32_t version = kOldestApiVersion);

// The runtime's usage reports: its official builds queue events (system,
// processor, program name, container) in a database under the user's cache
// folder, leave a session file in the temporary folder and send them to the
// vendor's collector. The database and the files are made while the
// environment is created, before any API call could reach that environment,
// so the environment variable below (read at that moment) is what keeps
// them from being made; the API's own switch then turns off the events of
// the environment itself.
inline constexpr const char* kTelemetryVariable = "ORT_DISABLE_TELEMETRY";

// Creates the runtime's environment with its usage reports off: the
// variable above set to "1" first, the API's switch called before the
// environment is handed out. The runtime's text when either step fails
// (the environment is then released).
std::expected<Env*, std::string> make_env(const Api& api);

// Opens the first candidate that holds the runtime library and asks it for
// its function table, without keeping anything for the process (the library
// that is found stays loaded). RuntimeMissing names the first file looked for
// and dlopen's text (or why the library's API could not be had).
struct OpenedRuntime {
  void* handle = nullptr;
  std::filesystem::path path;
  std::uint32_t api_version = 0;
  const void* const* table = nullptr;
};
std::expected<OpenedRuntime, Error> open_runtime(std::span<const std::filesystem::path> candidates);

// The runtime's error text of a status: a failure inside a graph node reads
// "in node \"N\": text".
std::string status_text(const char* message);

}  // namespace vexa::ocr::ort
