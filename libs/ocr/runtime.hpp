// The neural-network inference runtime (ONNX Runtime's C API, loaded with
// dlopen on first use) and a loaded model that runs on 32-bit float tensors.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ocr/records.hpp"

namespace vexa::ocr {

// The runtime library's file name, and the folders it is looked for in, in
// order (beside the executable, then the build folder's copy when the
// program runs from its build folder).
inline constexpr const char* kRuntimeLibrary = "libonnxruntime.so.1";
std::vector<std::filesystem::path> runtime_dirs();

// The build writes this file beside every program it makes, holding the
// build folder's absolute path on one line; installing copies the program
// alone. A program that finds it looks in that folder's onnxruntime/ and
// assets/models/ (where scripts/setup places the runtime and models) last;
// an installed program looks only beside its own prefix.
inline constexpr const char* kBuildFolderMarker = "vexa-build-folder";
// A marker larger than this is no marker.
inline constexpr std::size_t kMaxBuildFolderMarkerBytes = 4096;
// The build folder that the marker in this folder names: none without a
// marker, or when it is larger than the limit, empty or not an absolute path.
std::optional<std::filesystem::path> build_folder_named_in(const std::filesystem::path& dir);
// The same for the running executable's folder.
std::optional<std::filesystem::path> build_folder();

// Loads the runtime once per process (later calls answer the same outcome
// after a success; a failure is tried again). RuntimeMissing names the file
// looked for and dlopen's or the runtime's text.
std::expected<void, Error> load_runtime();

// Threads a model's run may use inside the runtime (0: the runtime's own
// choice; 1 unless set, since the engine runs several models at once on
// threads of its own). Read when a model is loaded.
void set_intra_op_threads(int threads);

// Gives the memory the process's allocator holds free back to the system:
// called when a page is done, so that the next starts from what the models
// need, not from the largest page read so far.
void release_free_memory();

enum class ElementType : std::uint8_t { Float, Other };

// What a run leaves of the memory its tensors took: the runtime's arena
// keeps every block it has grown by, so that the next run of any shape
// finds them (Keep); or it gives back the blocks no run is using when this
// run ends (Release), for a run whose tensors are large and few (a page's
// detection) or the last of a page's runs.
enum class RunMemory : std::uint8_t { Keep, Release };

// One output of a run: its element type, shape and (for Float) its values.
struct Tensor {
  ElementType type = ElementType::Other;
  std::vector<std::int64_t> shape;
  std::vector<float> values;
};

// A model loaded into the runtime; runs may come from several threads at once.
class Model {
 public:
  // ".onnx" (any case) is read as ONNX, ".ort" (any case) as the runtime's
  // own form; any other extension is a Load error. Load errors carry the
  // path as displayed and the runtime's text ("in node \"N\": text" where
  // the runtime names the node).
  static std::expected<std::shared_ptr<Model>, Error> load(const std::filesystem::path& path);
  // An ONNX model held in memory (the bytes are not kept); errors name it
  // as `shown`.
  static std::expected<std::shared_ptr<Model>, Error> load_onnx(const std::string& shown,
                                                                std::span<const std::uint8_t> bytes);
  ~Model();
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  std::size_t input_count() const;
  // The declared shape of the first output (-1 for a free dimension), empty
  // when the model declares none.
  std::vector<std::int64_t> output_shape() const;

  // Runs the model with one float tensor as its first declared input and
  // answers every output, in declared order. The error text is the
  // runtime's.
  std::expected<std::vector<Tensor>, std::string> run(std::span<const float> input,
                                                      std::span<const std::int64_t> shape,
                                                      RunMemory memory = RunMemory::Keep) const;
  // The same into `outputs`, whose tensors' storage is reused: a caller
  // that runs the model line after line keeps one set of buffers.
  std::expected<void, std::string> run_into(std::span<const float> input, std::span<const std::int64_t> shape,
                                            std::vector<Tensor>& outputs, RunMemory memory = RunMemory::Keep) const;
  // Whether RunMemory::Release gives memory back (the runtime's API
  // version 8 on); otherwise such runs keep it as others do.
  bool can_release_memory() const;

  struct Impl;
  explicit Model(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vexa::ocr
