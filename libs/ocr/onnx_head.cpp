/*
 * Cuts a model's class head down to chosen classes by editing the model's bytes. find_head walks
 * back from the single output through Softmax, Add and MatMul, and refuses any graph where the
 * pattern or its constants do not fit. Only after that, and after the checks on `keep`, does
 * keep_head_classes build the smaller tensors and rewrite the graph around them, so a refusal
 * comes before any output is made. Fields that the edit does not concern are copied as they stand.
 */
#include "ocr/onnx_head.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include <fmt/format.h>

namespace vexa::ocr::onnx {

namespace {

// Whether a Softmax node of an output of `rank` dimensions (0: unknown)
// normalises over the last axis.
bool softmax_over_last_axis(const Node& softmax, std::size_t rank, std::uint64_t opset) {
  // An axis written on the node decides; the default further down counts only where there is none.
  for (const Field& a : softmax.fields) {
    if (a.number != node_field::kAttribute || a.wire != 2) continue;
    auto af = read_fields(a.payload);
    if (!af || text_of(*af, attribute_field::kName) != "axis") continue;
    for (const Field& v : *af) {
      if (v.number != attribute_field::kInt || v.wire != 0) continue;
      const auto axis = static_cast<std::int64_t>(v.varint);
      // With three dimensions, axis 2 is the last (3 - 1) and passes like -1. With an unknown rank
      // only -1 can be told to be the last.
      return axis == -1 || (rank > 0 && axis == static_cast<std::int64_t>(rank) - 1);
    }
    return false;
  }
  // Older versions default to axis 1, which need not be the last, so such a node is refused unless
  // it names its axis.
  return opset >= 13;  // the last axis by default from version 13 on
}

// The declared dimensions of a graph output (a free one as -1).
std::vector<std::int64_t> declared_dims(std::string_view value_info) {
  // Goes down from the declaration through type, tensor type and shape to the dimensions. A level
  // that is absent gives an empty payload, which reads as a message without fields, so a missing
  // shape ends in an empty list just as an unreadable one does; callers take that as unknown.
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
    // Stays -1 for a dimension that has a symbolic name, or nothing, in place of a number.
    std::int64_t value = -1;
    if (df)
      for (const Field& f : *df)
        if (f.number == type_field::kDimValue && f.wire == 0) value = static_cast<std::int64_t>(f.varint);
    dims.push_back(value);
  }
  return dims;
}

// The graph output's declaration with its last dimension set to `classes`.
std::string narrowed_output(std::string_view value_info, std::uint64_t classes) {
  // A new dimension can change the length of the shape, and with it that of every message around
  // it, so each level is rewritten within the next. A level that is of another kind or cannot be
  // read is copied as it is.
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
        // One past the end means that the shape has no dimensions; no index matches it then, and
        // the shape is copied unchanged.
        std::size_t last = shape->size();
        for (std::size_t i = 0; i < shape->size(); ++i)
          if ((*shape)[i].number == type_field::kDim) last = i;
        return rewrite(*shape, [&](std::size_t i, const Field&, bool&) -> std::optional<std::string> {
          if (i != last) return std::nullopt;
          // Built from nothing rather than edited, so a symbolic name on the old dimension goes
          // and the number alone remains. For 100 classes the bytes are 0x08 0x64.
          std::string dim;
          put_varint_field(dim, type_field::kDimValue, classes);
          return dim;
        });
      });
    });
  });
}

// The head's nodes and constants, found from the graph's one output back.
struct Head {
  // The names and the tensors' places are views into the model's bytes; `w` and `b` are decoded
  // copies that stay valid on their own.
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
    // Its index among the graph's fields, by which the rewrite finds this declaration again.
    h.output_field = i;
    if (auto vi = read_fields(f.payload)) h.output = text_of(*vi, value_info_field::kName);
  }
  if (outputs != 1) return std::unexpected(fmt::format("the graph has {} outputs, not one", outputs));
  // Null both for a name that no node makes, such as a graph input or an initializer, and for one
  // made by a different operator.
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
  // An Add may have its constant on either side, so the bias is looked for on both. A MatMul's
  // sides are not interchangeable: only its second input can be the weights with a column for each
  // class.
  const bool bias_second = g.constants.contains(add->inputs[1]);
  const std::string_view bias = add->inputs[bias_second ? 1 : 0], product = add->inputs[bias_second ? 0 : 1];
  const Node* matmul = node_of(product, "MatMul");
  if (matmul == nullptr || matmul->inputs.size() != 2 || !g.constants.contains(bias) ||
      !g.constants.contains(matmul->inputs[1]))
    return std::unexpected(std::string("the Add is not of a MatMul by a constant and a constant"));
  // Every name the edit changes is read by the next node alone.
  for (std::string_view name : {matmul->inputs[1], bias, product, softmax->inputs[0]}) {
    // Another reader would be given the narrowed value and compute something else. The graph's use
    // counts leave out graph outputs, hence the separate comparison with the output's name.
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
  // Each of the C columns of the weights makes one class's score, to which the bias entry of the
  // same index is added; the two counts must agree for one index to pick from both.
  if (h.w.dims.size() != 2 || h.b.dims.size() != 1 || h.w.dims[1] != h.b.dims[0])
    return std::unexpected(std::string("the weights are not [K, C] with a bias of [C]"));
  return h;
}

}  // namespace

std::expected<std::string, std::string> keep_head_classes(std::string_view model,
                                                          std::span<const std::size_t> keep) {
  auto read = read_model_graph(model);
  if (!read) return std::unexpected(read.error());
  const Graph& graph = read->graph;
  auto head = find_head(graph, default_opset(read->top));
  if (!head) return std::unexpected(head.error());

  const auto classes = static_cast<std::size_t>(head->b.dims[0]);
  const auto rows = static_cast<std::size_t>(head->w.dims[0]);
  // Sorted with no two neighbours equal means strictly increasing, so comparing the last index
  // with the class count bounds them all. The test for empty comes first because back() needs an
  // element.
  if (keep.empty() || !std::is_sorted(keep.begin(), keep.end()) ||
      std::adjacent_find(keep.begin(), keep.end()) != keep.end() || keep.back() >= classes)
    return std::unexpected(fmt::format("the classes to keep are not increasing indices below {}", classes));
  // A fixed size in the declaration must agree with the weights; a free or undeclared one has
  // nothing to contradict.
  const auto declared = declared_dims(graph.fields[head->output_field].payload);
  if (!declared.empty() && declared.back() > 0 && static_cast<std::size_t>(declared.back()) != classes)
    return std::unexpected(fmt::format("the output declares {} classes, the head {}", declared.back(), classes));

  FloatTensor w{{static_cast<std::int64_t>(rows), static_cast<std::int64_t>(keep.size())}, {}};
  FloatTensor b{{static_cast<std::int64_t>(keep.size())}, {}};
  w.values.reserve(rows * keep.size());
  // The weights lie row by row, so class k of row r is at r * classes + k. With 2 rows, 4 classes
  // and classes 0 and 2 kept, values 0, 2, 4 and 6 are taken, in that order, for a tensor of [2,
  // 2].
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t k : keep) w.values.push_back(head->w.values[r * classes + k]);
  for (std::size_t k : keep) b.values.push_back(head->b.values[k]);
  // Written over the old tensor messages, so both keep their names and the nodes that read them
  // need no change.
  const std::string w_tensor = write_float_tensor(head->weights.tensor, w);
  const std::string b_tensor = write_float_tensor(head->bias.tensor, b);

  // An initializer's field is the tensor message itself and is replaced whole. For a Constant node
  // the field is the node, so the new tensor has to be wrapped in a copy of that node.
  const auto new_constant = [&](const Constant& c, const std::string& tensor) {
    if (!c.in_node) return tensor;
    return constant_node_with(*read_fields(graph.fields[c.graph_field].payload), tensor);
  };
  const std::string new_graph =
      rewrite(graph.fields, [&](std::size_t i, const Field& f, bool& drop) -> std::optional<std::string> {
        if (i == head->weights.graph_field) return new_constant(head->weights, w_tensor);
        if (i == head->bias.graph_field) return new_constant(head->bias, b_tensor);
        if (i == head->output_field) return narrowed_output(f.payload, keep.size());
        if (f.number == graph_field::kValueInfo && f.wire == 2) {
          // A shape declared for the head's inner values no longer holds.
          auto vi = read_fields(f.payload);
          const std::string_view name = vi ? text_of(*vi, value_info_field::kName) : std::string_view{};
          // These names still carry the old class count in their last dimension. Such declarations
          // are optional in ONNX, so they are left out instead of being corrected; one that cannot
          // be read counts as having an empty name.
          drop = std::find(head->inner.begin(), head->inner.end(), name) != head->inner.end();
        }
        return std::nullopt;
      });
  return read->with_graph(new_graph);
}

}  // namespace vexa::ocr::onnx
