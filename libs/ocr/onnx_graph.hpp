// The ONNX files' protocol buffer wire format as this module reads and
// writes it: a message's fields, a graph's nodes and constants, float
// tensors. A message left alone is copied byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::ocr::onnx {

// One field of a message: its number, wire type (0 varint, 1 64-bit, 2
// length-delimited, 5 32-bit), value (varint) or payload (the other types),
// and the field's bytes as written, key included.
struct Field {
  std::uint32_t number = 0;
  std::uint8_t wire = 0;
  std::uint64_t varint = 0;
  std::string_view payload;
  std::string_view whole;
};

// The fields of a message in order; nothing when the bytes are not a
// well-formed message (a truncated field, an unknown wire type, a varint
// longer than ten bytes).
std::expected<std::vector<Field>, std::string> read_fields(std::string_view message);

// Appends fields to a message.
void put_varint(std::string& out, std::uint64_t value);
void put_varint_field(std::string& out, std::uint32_t number, std::uint64_t value);
void put_bytes_field(std::string& out, std::uint32_t number, std::string_view payload);

// Field numbers of the ONNX messages read here.
namespace model_field {
constexpr std::uint32_t kGraph = 7, kOpsetImport = 8;
}
namespace opset_field {
constexpr std::uint32_t kDomain = 1, kVersion = 2;
}
namespace graph_field {
constexpr std::uint32_t kNode = 1, kInitializer = 5, kOutput = 12, kValueInfo = 13;
}
namespace node_field {
constexpr std::uint32_t kInput = 1, kOutput = 2, kOpType = 4, kAttribute = 5, kDomain = 7;
}
namespace attribute_field {
constexpr std::uint32_t kName = 1, kFloat = 2, kInt = 3, kString = 4, kTensor = 5, kInts = 8, kType = 20;
}
namespace tensor_field {
constexpr std::uint32_t kDims = 1, kDataType = 2, kFloatData = 4, kName = 8, kRawData = 9, kDataLocation = 14;
}
namespace value_info_field {
constexpr std::uint32_t kName = 1, kType = 2;
}
namespace type_field {
constexpr std::uint32_t kTensorType = 1, kShape = 2, kDim = 1, kDimValue = 1;
}
// The element type of a float tensor, and the type of a float attribute.
constexpr std::uint64_t kFloatType = 1;
constexpr std::uint64_t kFloatAttribute = 1;

using Fields = std::vector<Field>;

// The payload of the first length-delimited field `number` (empty when
// there is none), and those of all of them.
std::string_view text_of(const Fields& fields, std::uint32_t number);
std::vector<std::string_view> texts_of(const Fields& fields, std::uint32_t number);

// A float tensor's dimensions and values.
struct FloatTensor {
  std::vector<std::int64_t> dims;
  std::vector<float> values;
};

// The float tensor of a TensorProto message, or why it is not one held in
// the model.
std::expected<FloatTensor, std::string> read_float_tensor(std::string_view message);
// The tensor message with new dimensions and values, its other fields
// (type, name, ...) kept.
std::string write_float_tensor(std::string_view message, const FloatTensor& t);

// A node of the graph: its operator (empty outside the default operator
// set), inputs, outputs and fields.
struct Node {
  std::size_t field = 0;  // its place among the graph's fields
  std::string_view op;
  std::vector<std::string_view> inputs, outputs;
  Fields fields;
};

// Where a constant's tensor lives: a graph initializer, or the "value"
// attribute of a Constant node.
struct Constant {
  std::size_t graph_field = 0;
  bool in_node = false;
  std::string_view tensor;
};

// A graph's fields, its nodes in order, and where each name is made, how
// often it is read and which names are constants.
struct Graph {
  Fields fields;
  std::vector<Node> nodes;
  std::map<std::string_view, std::size_t> producer;  // output name -> node
  std::map<std::string_view, std::size_t> uses;      // input name -> count
  std::map<std::string_view, Constant> constants;
};

// The nodes, constants and uses of a GraphProto message.
std::expected<Graph, std::string> read_graph(std::string_view bytes);

// The default operator set's version the model imports (0 when none).
std::uint64_t default_opset(const Fields& model);

// A ModelProto's fields and its graph (the last graph field, at `graph_at`),
// both reading the model's bytes.
struct ModelGraph {
  Fields top;
  std::size_t graph_at = 0;
  Graph graph;
  // The model's bytes with its graph's message replaced by `graph_bytes`.
  std::string with_graph(const std::string& graph_bytes) const;
};
std::expected<ModelGraph, std::string> read_model_graph(std::string_view model);

// A Constant node whose "value" tensor is replaced.
std::string constant_node_with(const Fields& node, const std::string& tensor);

// Rewrites the fields of a message: `edit` answers the new payload of a
// length-delimited field, or nothing to copy the field as it is (or to
// leave it out, when it sets `drop`).
template <typename Edit>
std::string rewrite(const Fields& fields, Edit edit) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    bool drop = false;
    if (auto payload = edit(i, fields[i], drop)) {
      put_bytes_field(out, fields[i].number, *payload);
    } else if (!drop) {
      out.append(fields[i].whole);
    }
  }
  return out;
}

}  // namespace vexa::ocr::onnx
