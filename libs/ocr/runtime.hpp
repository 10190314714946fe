// The neural-network inference runtime (ONNX Runtime's C API, loaded with
// dlopen on first use) and a loaded model that runs on 32-bit float tensors.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ocr/records.hpp"

namespace vexa::ocr {

// The runtime library's file name, and the folders it is looked for in, in
// order (beside the executable, then the build tree's copy).
inline constexpr const char* kRuntimeLibrary = "libonnxruntime.so.1";
std::vector<std::filesystem::path> runtime_dirs();

// Loads the runtime once per process (later calls answer the same outcome
// after a success; a failure is tried again). RuntimeMissing names the file
// looked for and dlopen's or the runtime's text.
std::expected<void, Error> load_runtime();

// Threads a model's run may use inside the runtime (0: the runtime's own
// choice; 1 unless set, since the engine runs several models at once on
// threads of its own). Read when a model is loaded.
void set_intra_op_threads(int threads);

enum class ElementType : std::uint8_t { Float, Other };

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
                                                      std::span<const std::int64_t> shape) const;

  struct Impl;
  explicit Model(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vexa::ocr
