// Shared helpers of the OCR tests: a temporary folder, the build tree's
// runtime and models, and a writer of tiny ONNX models.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ocr/records.hpp"
#include "vexa_test_paths.hpp"

namespace vexa::ocr::testing {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    // The process id keeps apart test programs running at the same time, and the counter the
    // folders of one process.
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            fmt::format("vexa-ocr-test-{}-{}", ::getpid(), counter.fetch_add(1));
    // Process ids come round again, so a run that was cut short may have left a folder of this
    // name; its files must not show up in a new test.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // The form with an error code does not throw, which matters in a destructor: a folder that
    // cannot be removed is left behind instead of ending the program.
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Creates the folders above the file and replaces a file already there. The stream closes on
// return, so the contents can be read at once.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The build tree's copies of the runtime and the models (scripts/setup).
inline std::filesystem::path build_runtime() {
  return std::filesystem::path(VEXA_BUILD_DIR) / "onnxruntime" / "libonnxruntime.so.1";
}
inline std::filesystem::path build_models() { return std::filesystem::path(VEXA_BUILD_DIR) / "assets" / "models"; }
inline bool have_runtime() { return std::filesystem::is_regular_file(build_runtime()); }
inline bool have_models() {
  return have_runtime() && std::filesystem::is_regular_file(build_models() / "text-detection.onnx") &&
         std::filesystem::is_regular_file(build_models() / "text-recognition.onnx");
}

// Sets an environment variable for one scope and restores it after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied, because the pointer from getenv may no longer hold after setenv. old_ stays without
    // a value when the variable was unset, so the destructor can tell whether to set it back or
    // remove it.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // The pointer is kept and not the text, so the name must outlive the object; a string literal
  // does.
  const char* name_;
  std::optional<std::string> old_;
};

// A writer of the few protobuf fields an ONNX model needs, for models made
// in the tests: a graph of named nodes over float tensors, with float
// constants as initializers or as Constant nodes' values.
class OnnxWriter {
 public:
  struct Tensor {
    std::string name;
    std::vector<std::int64_t> dims;
    // As many as the product of dims, in row-major order; the caller has to see to it.
    std::vector<float> values;
  };
  struct Node {
    std::string op;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::string name;
    std::vector<std::pair<std::string, std::int64_t>> ints = {};  // integer attributes
    std::optional<Tensor> value = {};                             // a Constant's "value"
    std::vector<std::pair<std::string, std::vector<std::int64_t>>> int_lists = {};  // lists of integers
  };
  struct ValueInfo {
    std::string name;
    int element_type;                   // 1 float, 7 int64
    std::vector<std::int64_t> dims;     // -1: a free dimension
  };

  // A nested message is built in a string of its own first, because its length is written in front
  // of its bytes. The numbers are field numbers of ONNX's protobuf schema, so a changed one gives
  // a model that is refused or read differently. Nodes keep the order given, and ONNX wants a node
  // after those whose outputs it uses.
  static std::string model(const std::vector<Node>& nodes, const std::vector<ValueInfo>& inputs,
                           const std::vector<ValueInfo>& outputs, int opset = 13,
                           const std::vector<Tensor>& initializers = {}) {
    std::string graph;
    for (const auto& n : nodes) {
      std::string node;
      for (const auto& i : n.inputs) field_bytes(node, 1, i);
      for (const auto& o : n.outputs) field_bytes(node, 2, o);
      field_bytes(node, 3, n.name);
      field_bytes(node, 4, n.op);
      for (const auto& [name, value] : n.ints) {
        std::string attribute;
        field_bytes(attribute, 1, name);
        field_varint(attribute, 3, static_cast<std::uint64_t>(value));
        field_varint(attribute, 20, 2);  // INT
        field_bytes(node, 5, attribute);
      }
      for (const auto& [name, values] : n.int_lists) {
        std::string attribute;
        field_bytes(attribute, 1, name);
        // An unpacked repeated field: the tag is written again before each number.
        for (std::int64_t v : values) field_varint(attribute, 8, static_cast<std::uint64_t>(v));
        field_varint(attribute, 20, 7);  // INTS
        field_bytes(node, 5, attribute);
      }
      if (n.value) {
        std::string attribute;
        field_bytes(attribute, 1, "value");
        field_bytes(attribute, 5, tensor(*n.value));
        field_varint(attribute, 20, 4);  // TENSOR
        field_bytes(node, 5, attribute);
      }
      field_bytes(graph, 1, node);
    }
    field_bytes(graph, 2, "test");
    for (const auto& t : initializers) field_bytes(graph, 5, tensor(t));
    for (const auto& v : inputs) field_bytes(graph, 11, value_info(v));
    for (const auto& v : outputs) field_bytes(graph, 12, value_info(v));
    std::string model;
    field_varint(model, 1, 7);  // IR version
    std::string opset_id;
    field_bytes(opset_id, 1, "");
    field_varint(opset_id, 2, static_cast<std::uint64_t>(opset));
    field_bytes(model, 8, opset_id);
    field_bytes(model, 7, graph);
    return model;
  }

 private:
  static std::string tensor(const Tensor& t) {
    std::string out;
    for (std::int64_t d : t.dims) field_varint(out, 1, static_cast<std::uint64_t>(d));
    field_varint(out, 2, 1);  // FLOAT
    field_bytes(out, 8, t.name);
    // ONNX defines raw data as little-endian, and the floats are copied as they lie in memory,
    // four bytes each, so this needs a little-endian machine.
    field_bytes(out, 9, std::string_view(reinterpret_cast<const char*>(t.values.data()), t.values.size() * 4));
    return out;
  }
  // Seven bits per byte, lowest first, with the top bit set while more follow: 300 gives 0xAC
  // 0x02, and 0 gives a single zero byte. A negative int64 cast to unsigned takes ten bytes, as
  // protobuf expects.
  static void varint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
      out.push_back(static_cast<char>((v & 0x7F) | 0x80));
      v >>= 7;
    }
    out.push_back(static_cast<char>(v));
  }
  static void field_varint(std::string& out, int field, std::uint64_t v) {
    // Wire type 0 leaves the low three bits zero. Field 20 gives 160, which is itself a varint of
    // two bytes, 0xA0 0x01.
    varint(out, static_cast<std::uint64_t>(field) << 3);
    varint(out, v);
  }
  static void field_bytes(std::string& out, int field, std::string_view bytes) {
    // Wire type 2 announces a length and then that many bytes, for strings, raw data and nested
    // messages alike: field 7 gives 7 * 8 + 2 = 58.
    varint(out, (static_cast<std::uint64_t>(field) << 3) | 2);
    varint(out, bytes.size());
    out.append(bytes);
  }
  static std::string value_info(const ValueInfo& v) {
    std::string shape;
    for (std::int64_t d : v.dims) {
      std::string dim;
      if (d >= 0) {
        field_varint(dim, 1, static_cast<std::uint64_t>(d));
      } else {
        // A free dimension carries a name in place of a number, here the same name for all of
        // them. Zero is not free; it is written as a fixed size.
        field_bytes(dim, 2, "n");
      }
      field_bytes(shape, 1, dim);
    }
    std::string tensor;
    field_varint(tensor, 1, static_cast<std::uint64_t>(v.element_type));
    field_bytes(tensor, 2, shape);
    std::string type;
    field_bytes(type, 1, tensor);
    std::string info;
    field_bytes(info, 1, v.name);
    field_bytes(info, 2, type);
    return info;
  }
};

// The committed test image (a grey PGM) as an RGBA image.
inline std::optional<Image> test_image(const char* name) {
  const auto path = std::filesystem::path(VEXA_TEST_DATA) / name;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  std::uint32_t w = 0, h = 0, maxv = 0;
  in >> magic >> w >> h >> maxv;
  // Takes the single white-space byte that ends the header; left in the stream, it would shift the
  // pixels by one.
  in.get();
  std::vector<std::uint8_t> grey(std::size_t{w} * h);
  in.read(reinterpret_cast<char*>(grey.data()), static_cast<std::streamsize>(grey.size()));
  // Also catches a file that could not be opened, a header that did not parse and fewer than w * h
  // bytes of pixels.
  if (magic != "P5" || !in) return std::nullopt;
  // Filled with 255 so that the alpha bytes are opaque from the start; grey value i then goes to
  // bytes 4i to 4i + 2.
  std::vector<std::uint8_t> rgba(grey.size() * 4, 255);
  for (std::size_t i = 0; i < grey.size(); ++i) rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = grey[i];
  auto image = Image::create(std::move(rgba), w, h);
  if (!image) return std::nullopt;
  return std::move(*image);
}

}  // namespace vexa::ocr::testing
