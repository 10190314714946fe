#include "ocr/onnx_head.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <optional>

#include <fmt/format.h>

namespace vexa::ocr::onnx {

static_assert(std::endian::native == std::endian::little, "ONNX tensors hold little-endian values");

namespace {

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
constexpr std::uint32_t kName = 1, kInt = 3, kTensor = 5;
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
constexpr std::uint64_t kFloatType = 1;

std::optional<std::uint64_t> read_varint(std::string_view bytes, std::size_t& at) {
  std::uint64_t value = 0;
  for (int shift = 0; shift < 70 && at < bytes.size(); shift += 7) {
    const auto byte = static_cast<std::uint8_t>(bytes[at++]);
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
  return std::nullopt;
}

using Fields = std::vector<Field>;

std::string_view text_of(const Fields& fields, std::uint32_t number) {
  for (const Field& f : fields)
    if (f.number == number && f.wire == 2) return f.payload;
  return {};
}

std::vector<std::string_view> texts_of(const Fields& fields, std::uint32_t number) {
  std::vector<std::string_view> out;
  for (const Field& f : fields)
    if (f.number == number && f.wire == 2) out.push_back(f.payload);
  return out;
}

// A float tensor's dimensions and values.
struct FloatTensor {
  std::vector<std::int64_t> dims;
  std::vector<float> values;
};

std::expected<FloatTensor, std::string> read_float_tensor(std::string_view message) {
  auto fields = read_fields(message);
  if (!fields) return std::unexpected(fields.error());
  FloatTensor t;
  std::uint64_t type = 0;
  std::optional<std::string_view> raw;
  for (const Field& f : *fields) {
    if (f.number == tensor_field::kDims && f.wire == 0) {
      t.dims.push_back(static_cast<std::int64_t>(f.varint));
    } else if (f.number == tensor_field::kDims && f.wire == 2) {
      for (std::size_t at = 0; at < f.payload.size();) {
        auto v = read_varint(f.payload, at);
        if (!v) return std::unexpected(std::string("a tensor's dimensions are malformed"));
        t.dims.push_back(static_cast<std::int64_t>(*v));
      }
    } else if (f.number == tensor_field::kDataType && f.wire == 0) {
      type = f.varint;
    } else if (f.number == tensor_field::kRawData && f.wire == 2) {
      raw = f.payload;
    } else if (f.number == tensor_field::kFloatData && f.wire == 2) {
      raw = f.payload;  // packed, as writers store them
    } else if (f.number == tensor_field::kDataLocation && f.wire == 0 && f.varint != 0) {
      return std::unexpected(std::string("a tensor is stored outside the model"));
    }
  }
  if (type != kFloatType) return std::unexpected(std::string("a tensor is not of 32-bit floats"));
  std::size_t count = 1;
  for (std::int64_t d : t.dims) {
    if (d <= 0) return std::unexpected(std::string("a tensor has an empty dimension"));
    // No more values than the model's bytes could hold: the data must fill them.
    if (static_cast<std::size_t>(d) > message.size() / sizeof(float) / count)
      return std::unexpected(std::string("a tensor's dimensions exceed its data"));
    count *= static_cast<std::size_t>(d);
  }
  if (!raw || raw->size() != count * sizeof(float))
    return std::unexpected(fmt::format("a tensor's data does not fill its {} values", count));
  t.values.resize(count);
  std::memcpy(t.values.data(), raw->data(), raw->size());
  return t;
}

// The tensor message with new dimensions and values, its other fields
// (type, name, ...) kept.
std::string write_float_tensor(std::string_view message, const FloatTensor& t) {
  std::string out;
  for (std::int64_t d : t.dims) put_varint_field(out, tensor_field::kDims, static_cast<std::uint64_t>(d));
  const auto fields = read_fields(message);
  for (const Field& f : *fields) {
    if (f.number == tensor_field::kDims || f.number == tensor_field::kRawData ||
        f.number == tensor_field::kFloatData)
      continue;
    out.append(f.whole);
  }
  put_bytes_field(out, tensor_field::kRawData,
                  std::string_view(reinterpret_cast<const char*>(t.values.data()), t.values.size() * sizeof(float)));
  return out;
}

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

struct Graph {
  Fields fields;
  std::vector<Node> nodes;
  std::map<std::string_view, std::size_t> producer;  // output name -> node
  std::map<std::string_view, std::size_t> uses;      // input name -> count
  std::map<std::string_view, Constant> constants;
};

std::expected<Graph, std::string> read_graph(std::string_view bytes) {
  Graph g;
  auto fields = read_fields(bytes);
  if (!fields) return std::unexpected(fields.error());
  g.fields = std::move(*fields);
  for (std::size_t i = 0; i < g.fields.size(); ++i) {
    const Field& f = g.fields[i];
    if (f.wire != 2) continue;
    if (f.number == graph_field::kInitializer) {
      auto t = read_fields(f.payload);
      if (!t) return std::unexpected(t.error());
      g.constants[text_of(*t, tensor_field::kName)] = Constant{i, false, f.payload};
      continue;
    }
    if (f.number != graph_field::kNode) continue;
    auto nf = read_fields(f.payload);
    if (!nf) return std::unexpected(nf.error());
    Node n{i, text_of(*nf, node_field::kOpType), texts_of(*nf, node_field::kInput),
           texts_of(*nf, node_field::kOutput), std::move(*nf)};
    if (!text_of(n.fields, node_field::kDomain).empty()) n.op = {};  // not the standard operator set
    for (std::string_view in : n.inputs) ++g.uses[in];
    for (std::string_view out : n.outputs) g.producer[out] = g.nodes.size();
    if (n.op == "Constant" && n.outputs.size() == 1) {
      for (const Field& a : n.fields) {
        if (a.number != node_field::kAttribute || a.wire != 2) continue;
        auto af = read_fields(a.payload);
        if (!af) return std::unexpected(af.error());
        if (text_of(*af, attribute_field::kName) == "value")
          g.constants[n.outputs[0]] = Constant{i, true, text_of(*af, attribute_field::kTensor)};
      }
    }
    g.nodes.push_back(std::move(n));
  }
  return g;
}

// The default operator set's version the model imports (0 when none).
std::uint64_t default_opset(const Fields& model) {
  for (const Field& f : model) {
    if (f.number != model_field::kOpsetImport || f.wire != 2) continue;
    auto of = read_fields(f.payload);
    if (!of || !text_of(*of, opset_field::kDomain).empty()) continue;
    for (const Field& v : *of)
      if (v.number == opset_field::kVersion && v.wire == 0) return v.varint;
  }
  return 0;
}

// Whether a Softmax node of an output of `rank` dimensions (0: unknown)
// normalises over the last axis.
bool softmax_over_last_axis(const Node& softmax, std::size_t rank, std::uint64_t opset) {
  for (const Field& a : softmax.fields) {
    if (a.number != node_field::kAttribute || a.wire != 2) continue;
    auto af = read_fields(a.payload);
    if (!af || text_of(*af, attribute_field::kName) != "axis") continue;
    for (const Field& v : *af) {
      if (v.number != attribute_field::kInt || v.wire != 0) continue;
      const auto axis = static_cast<std::int64_t>(v.varint);
      return axis == -1 || (rank > 0 && axis == static_cast<std::int64_t>(rank) - 1);
    }
    return false;
  }
  return opset >= 13;  // the last axis by default from version 13 on
}

// The declared dimensions of a graph output (a free one as -1).
std::vector<std::int64_t> declared_dims(std::string_view value_info) {
  std::vector<std::int64_t> dims;
  auto vi = read_fields(value_info);
  if (!vi) return dims;
  auto type = read_fields(text_of(*vi, value_info_field::kType));
  if (!type) return dims;
  auto tensor = read_fields(text_of(*type, type_field::kTensorType));
  if (!tensor) return dims;
  auto shape = read_fields(text_of(*tensor, type_field::kShape));
  if (!shape) return dims;
  for (std::string_view dim : texts_of(*shape, type_field::kDim)) {
    auto df = read_fields(dim);
    std::int64_t value = -1;
    if (df)
      for (const Field& f : *df)
        if (f.number == type_field::kDimValue && f.wire == 0) value = static_cast<std::int64_t>(f.varint);
    dims.push_back(value);
  }
  return dims;
}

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

// The graph output's declaration with its last dimension set to `classes`.
std::string narrowed_output(std::string_view value_info, std::uint64_t classes) {
  const auto vi = *read_fields(value_info);
  return rewrite(vi, [&](std::size_t, const Field& f, bool&) -> std::optional<std::string> {
    if (f.number != value_info_field::kType || f.wire != 2) return std::nullopt;
    auto type = read_fields(f.payload);
    if (!type) return std::nullopt;
    return rewrite(*type, [&](std::size_t, const Field& tf, bool&) -> std::optional<std::string> {
      if (tf.number != type_field::kTensorType || tf.wire != 2) return std::nullopt;
      auto tensor = read_fields(tf.payload);
      if (!tensor) return std::nullopt;
      return rewrite(*tensor, [&](std::size_t, const Field& sf, bool&) -> std::optional<std::string> {
        if (sf.number != type_field::kShape || sf.wire != 2) return std::nullopt;
        auto shape = read_fields(sf.payload);
        if (!shape) return std::nullopt;
        std::size_t last = shape->size();
        for (std::size_t i = 0; i < shape->size(); ++i)
          if ((*shape)[i].number == type_field::kDim) last = i;
        return rewrite(*shape, [&](std::size_t i, const Field&, bool&) -> std::optional<std::string> {
          if (i != last) return std::nullopt;
          std::string dim;
          put_varint_field(dim, type_field::kDimValue, classes);
          return dim;
        });
      });
    });
  });
}

// A Constant node whose "value" tensor is replaced.
std::string constant_node_with(const Fields& node, const std::string& tensor) {
  return rewrite(node, [&](std::size_t, const Field& f, bool&) -> std::optional<std::string> {
    if (f.number != node_field::kAttribute || f.wire != 2) return std::nullopt;
    auto af = read_fields(f.payload);
    if (!af || text_of(*af, attribute_field::kName) != "value") return std::nullopt;
    return rewrite(*af, [&](std::size_t, const Field& tf, bool&) -> std::optional<std::string> {
      if (tf.number != attribute_field::kTensor) return std::nullopt;
      return tensor;
    });
  });
}

// The head's nodes and constants, found from the graph's one output back.
struct Head {
  std::string_view output;
  std::size_t output_field = 0;
  std::vector<std::string_view> inner;  // the MatMul's and the Add's outputs
  Constant weights, bias;
  FloatTensor w, b;
};

std::expected<Head, std::string> find_head(const Graph& g, std::uint64_t opset) {
  Head h;
  std::size_t outputs = 0;
  for (std::size_t i = 0; i < g.fields.size(); ++i) {
    const Field& f = g.fields[i];
    if (f.number != graph_field::kOutput || f.wire != 2) continue;
    ++outputs;
    h.output_field = i;
    if (auto vi = read_fields(f.payload)) h.output = text_of(*vi, value_info_field::kName);
  }
  if (outputs != 1) return std::unexpected(fmt::format("the graph has {} outputs, not one", outputs));
  const auto node_of = [&](std::string_view name, std::string_view op) -> const Node* {
    const auto it = g.producer.find(name);
    if (it == g.producer.end() || g.nodes[it->second].op != op) return nullptr;
    return &g.nodes[it->second];
  };
  const Node* softmax = node_of(h.output, "Softmax");
  if (softmax == nullptr || softmax->inputs.size() != 1)
    return std::unexpected(std::string("the output is not made by a Softmax"));
  const auto rank = declared_dims(g.fields[h.output_field].payload).size();
  if (!softmax_over_last_axis(*softmax, rank, opset))
    return std::unexpected(std::string("the Softmax is not over the last axis"));
  const Node* add = node_of(softmax->inputs[0], "Add");
  if (add == nullptr || add->inputs.size() != 2) return std::unexpected(std::string("the Softmax is not of an Add"));
  const bool bias_second = g.constants.contains(add->inputs[1]);
  const std::string_view bias = add->inputs[bias_second ? 1 : 0], product = add->inputs[bias_second ? 0 : 1];
  const Node* matmul = node_of(product, "MatMul");
  if (matmul == nullptr || matmul->inputs.size() != 2 || !g.constants.contains(bias) ||
      !g.constants.contains(matmul->inputs[1]))
    return std::unexpected(std::string("the Add is not of a MatMul by a constant and a constant"));
  // Every name the edit changes is read by the next node alone.
  for (std::string_view name : {matmul->inputs[1], bias, product, softmax->inputs[0]}) {
    const auto it = g.uses.find(name);
    if (it == g.uses.end() || it->second != 1 || name == h.output)
      return std::unexpected(fmt::format("\"{}\" is used elsewhere too", name));
  }
  h.inner = {product, softmax->inputs[0]};
  h.weights = g.constants.at(matmul->inputs[1]);
  h.bias = g.constants.at(bias);
  auto w = read_float_tensor(h.weights.tensor);
  if (!w) return std::unexpected(w.error());
  auto b = read_float_tensor(h.bias.tensor);
  if (!b) return std::unexpected(b.error());
  h.w = std::move(*w);
  h.b = std::move(*b);
  if (h.w.dims.size() != 2 || h.b.dims.size() != 1 || h.w.dims[1] != h.b.dims[0])
    return std::unexpected(std::string("the weights are not [K, C] with a bias of [C]"));
  return h;
}

}  // namespace

std::expected<std::vector<Field>, std::string> read_fields(std::string_view message) {
  std::vector<Field> fields;
  std::size_t at = 0;
  while (at < message.size()) {
    const std::size_t start = at;
    const auto key = read_varint(message, at);
    if (!key || (*key >> 3) == 0 || (*key >> 3) > 0xFFFFFFFFu)
      return std::unexpected(fmt::format("malformed field key at byte {}", start));
    Field f;
    f.number = static_cast<std::uint32_t>(*key >> 3);
    f.wire = static_cast<std::uint8_t>(*key & 7);
    std::size_t size = 0;
    switch (f.wire) {
      case 0: {
        const auto v = read_varint(message, at);
        if (!v) return std::unexpected(fmt::format("malformed varint at byte {}", at));
        f.varint = *v;
        break;
      }
      case 1: size = 8; break;
      case 5: size = 4; break;
      case 2: {
        const auto n = read_varint(message, at);
        if (!n) return std::unexpected(fmt::format("malformed length at byte {}", at));
        size = static_cast<std::size_t>(*n);
        if (*n > message.size()) size = message.size() + 1;
        break;
      }
      default: return std::unexpected(fmt::format("wire type {} at byte {}", f.wire, start));
    }
    if (size > message.size() - at) return std::unexpected(fmt::format("a field at byte {} runs past the end", start));
    f.payload = message.substr(at, size);
    at += size;
    f.whole = message.substr(start, at - start);
    fields.push_back(f);
  }
  return fields;
}

void put_varint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

void put_varint_field(std::string& out, std::uint32_t number, std::uint64_t value) {
  put_varint(out, std::uint64_t{number} << 3);
  put_varint(out, value);
}

void put_bytes_field(std::string& out, std::uint32_t number, std::string_view payload) {
  put_varint(out, (std::uint64_t{number} << 3) | 2);
  put_varint(out, payload.size());
  out.append(payload);
}

std::expected<std::string, std::string> keep_head_classes(std::string_view model,
                                                          std::span<const std::size_t> keep) {
  auto top = read_fields(model);
  if (!top) return std::unexpected(top.error());
  std::size_t graph_at = top->size();
  for (std::size_t i = 0; i < top->size(); ++i)
    if ((*top)[i].number == model_field::kGraph && (*top)[i].wire == 2) graph_at = i;
  if (graph_at == top->size()) return std::unexpected(std::string("the model has no graph"));
  auto graph = read_graph((*top)[graph_at].payload);
  if (!graph) return std::unexpected(graph.error());
  auto head = find_head(*graph, default_opset(*top));
  if (!head) return std::unexpected(head.error());

  const auto classes = static_cast<std::size_t>(head->b.dims[0]);
  const auto rows = static_cast<std::size_t>(head->w.dims[0]);
  if (keep.empty() || !std::is_sorted(keep.begin(), keep.end()) ||
      std::adjacent_find(keep.begin(), keep.end()) != keep.end() || keep.back() >= classes)
    return std::unexpected(fmt::format("the classes to keep are not increasing indices below {}", classes));
  const auto declared = declared_dims(graph->fields[head->output_field].payload);
  if (!declared.empty() && declared.back() > 0 && static_cast<std::size_t>(declared.back()) != classes)
    return std::unexpected(fmt::format("the output declares {} classes, the head {}", declared.back(), classes));

  FloatTensor w{{static_cast<std::int64_t>(rows), static_cast<std::int64_t>(keep.size())}, {}};
  FloatTensor b{{static_cast<std::int64_t>(keep.size())}, {}};
  w.values.reserve(rows * keep.size());
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t k : keep) w.values.push_back(head->w.values[r * classes + k]);
  for (std::size_t k : keep) b.values.push_back(head->b.values[k]);
  const std::string w_tensor = write_float_tensor(head->weights.tensor, w);
  const std::string b_tensor = write_float_tensor(head->bias.tensor, b);

  const auto new_constant = [&](const Constant& c, const std::string& tensor) {
    if (!c.in_node) return tensor;
    return constant_node_with(*read_fields(graph->fields[c.graph_field].payload), tensor);
  };
  const std::string new_graph =
      rewrite(graph->fields, [&](std::size_t i, const Field& f, bool& drop) -> std::optional<std::string> {
        if (i == head->weights.graph_field) return new_constant(head->weights, w_tensor);
        if (i == head->bias.graph_field) return new_constant(head->bias, b_tensor);
        if (i == head->output_field) return narrowed_output(f.payload, keep.size());
        if (f.number == graph_field::kValueInfo && f.wire == 2) {
          // A shape declared for the head's inner values no longer holds.
          auto vi = read_fields(f.payload);
          const std::string_view name = vi ? text_of(*vi, value_info_field::kName) : std::string_view{};
          drop = std::find(head->inner.begin(), head->inner.end(), name) != head->inner.end();
        }
        return std::nullopt;
      });
  return rewrite(*top, [&](std::size_t i, const Field&, bool&) -> std::optional<std::string> {
    if (i == graph_at) return new_graph;
    return std::nullopt;
  });
}

}  // namespace vexa::ocr::onnx
