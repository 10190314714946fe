/*
 * Rewrites a serialized ONNX model so that scalar Mul and Add nodes around a Conv, and the
 * Add/Clip/Mul/Div chain of a hard swish, become part of fewer nodes. The model is read into a
 * graph, and a Folder copies its nodes into editable steps. Three passes match patterns over those
 * steps, relying on an index of who reads each name that is rebuilt after every successful fold.
 * Only then is the graph serialized: untouched fields keep their bytes, dead nodes go, and new
 * constants are appended. If nothing matches, the input model is returned as it came.
 */
#include "ocr/onnx_fold.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "ocr/onnx_graph.hpp"

namespace vexa::ocr::onnx {

namespace {

constexpr std::uint32_t kNodeName = 3;
// A constant this large is no scalar: its tensor is not read to find out.
constexpr std::size_t kScalarMessageBytes = 64;
// No convolution of a recogniser reads more channels.
constexpr std::int64_t kMaxChannels = 1 << 16;

// A node as the folding leaves it.
struct Step {
  // Points into the Graph given to Folder, so that Graph must outlive the steps. It still
  // describes the original node: edits to `op`, `inputs` or `outputs` below do not reach it.
  const Node* source = nullptr;
  std::string op;
  std::vector<std::string> inputs, outputs;
  // `dead` drops the node from the output. `changed` makes it be written anew from this step;
  // without it the original bytes stay and edits here would be lost.
  bool dead = false, changed = false;
  // The operator and its attributes are replaced by `op` and these fields.
  bool new_op = false;
  std::string attributes;
};

// The attribute is built in its own string first, because a nested protobuf message is preceded by
// its length. Wire type 5 is the fixed 32-bit form that protobuf uses for a float.
void put_float_attribute(std::string& out, std::string_view name, float value) {
  std::string a;
  put_bytes_field(a, attribute_field::kName, name);
  put_varint(a, (std::uint64_t{attribute_field::kFloat} << 3) | 5);
  char bytes[4];
  std::memcpy(bytes, &value, 4);
  a.append(bytes, 4);
  put_varint_field(a, attribute_field::kType, kFloatAttribute);
  put_bytes_field(out, node_field::kAttribute, a);
}

// The attribute fields of a node by name.
std::map<std::string_view, Fields> attributes_of(const Node& node) {
  // Keys and fields are views into the model's bytes, so the map must not outlive them. An
  // attribute that fails to parse is left out and then looks the same as an absent one.
  std::map<std::string_view, Fields> out;
  for (const Field& f : node.fields) {
    if (f.number != node_field::kAttribute || f.wire != 2) continue;
    auto af = read_fields(f.payload);
    if (af) out[text_of(*af, attribute_field::kName)] = std::move(*af);
  }
  return out;
}

std::optional<float> float_attribute(const std::map<std::string_view, Fields>& attributes, std::string_view name) {
  const auto it = attributes.find(name);
  if (it == attributes.end()) return std::nullopt;
  for (const Field& f : it->second) {
    if (f.number == attribute_field::kFloat && f.wire == 5) {
      float v = 0;
      std::memcpy(&v, f.payload.data(), 4);
      return v;
    }
  }
  return std::nullopt;
}

// Whether a Conv reads no padding: no "pads" but zeros, and "auto_pad"
// unset or VALID.
bool pads_nothing(const Node& conv) {
  const auto attributes = attributes_of(conv);
  if (const auto it = attributes.find("auto_pad"); it != attributes.end()) {
    const std::string_view mode = text_of(it->second, attribute_field::kString);
    if (mode != "NOTSET" && mode != "VALID") return false;
  }
  if (const auto it = attributes.find("pads"); it != attributes.end()) {
    for (const Field& f : it->second) {
      if (f.number != attribute_field::kInts) continue;
      if (f.wire == 0 && f.varint != 0) return false;
      // Packed integers arrive as one run of varints. Zero encodes as a single zero byte and any
      // other value has some nonzero byte, so the run can be tested without decoding it.
      if (f.wire == 2 && f.payload.find_first_not_of('\0') != std::string_view::npos) return false;
    }
  }
  return true;
}

class Folder {
 public:
  explicit Folder(const Graph& g) : g_(g) {
    for (const Node& n : g.nodes) {
      Step s;
      s.source = &n;
      s.op = n.op;
      s.inputs.assign(n.inputs.begin(), n.inputs.end());
      s.outputs.assign(n.outputs.begin(), n.outputs.end());
      // Steps are added only here. The folds hold references and pointers into this vector while
      // they work, and `readers_` holds indices into it, so it must not grow or be reordered
      // later.
      steps_.push_back(std::move(s));
    }
    for (const Field& f : g.fields) {
      if (f.number != graph_field::kOutput || f.wire != 2) continue;
      if (auto vi = read_fields(f.payload)) graph_outputs_.insert(std::string(text_of(*vi, value_info_field::kName)));
    }
    recount();
  }

  // The order of the passes decides who gets a Mul that sits between two Convs: the earlier Conv
  // is tried first and takes it into its output, and the input pass sees only what is left.
  FoldCounts fold() {
    for (std::size_t i = 0; i < steps_.size(); ++i)
      if (fold_conv_scale(i)) ++counts_.conv_scales;
    for (std::size_t i = 0; i < steps_.size(); ++i)
      if (fold_hard_swish(i)) ++counts_.hard_swishes;
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      const InputFold f = fold_input_scale(i);
      if (f == InputFold::IntoConv) ++counts_.input_scales;
      if (f == InputFold::AsChannelAffine) ++counts_.channel_affines;
    }
    return counts_;
  }

  std::string graph() const;

 private:
  // Rebuilds the index from the live steps. A node that reads a name twice is entered twice, so
  // Mul(y, y) does not count as a sole reader of y. Each fold must call this after its edits, or
  // the next match would follow stale names.
  void recount() {
    readers_.clear();
    made_.clear();
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      if (steps_[i].dead) continue;
      for (const auto& in : steps_[i].inputs) readers_[in].push_back(i);
      for (const auto& out : steps_[i].outputs) made_.insert(out);
    }
  }

  // The live node that alone reads `name`, of operator `op`.
  Step* sole_reader(const std::string& name, std::string_view op) {
    // A graph output is visible to the caller of the model, so its name must still be made even
    // when only one node inside reads it.
    if (graph_outputs_.contains(name)) return nullptr;
    const auto it = readers_.find(name);
    if (it == readers_.end() || it->second.size() != 1) return nullptr;
    Step& s = steps_[it->second.front()];
    return s.op == op ? &s : nullptr;
  }

  bool is_constant(const std::string& name) const { return g_.constants.contains(name); }

  std::optional<float> scalar(const std::string& name) const {
    const auto it = g_.constants.find(name);
    if (it == g_.constants.end() || it->second.tensor.size() > kScalarMessageBytes) return std::nullopt;
    auto t = read_float_tensor(it->second.tensor);
    // Only shapes [] and [1] pass. A one-element tensor of higher rank, such as [1, 1, 1, 1],
    // could raise the rank of the result by broadcasting, which folding it away would lose.
    if (!t || t->values.size() != 1 || t->dims.size() > 1) return std::nullopt;
    return t->values.front();
  }

  // A Mul or Add of `name` and a scalar constant: the scalar.
  std::optional<float> scalar_beside(const Step& s, const std::string& name) const {
    if (s.inputs.size() != 2) return std::nullopt;
    const std::string& other = s.inputs[0] == name ? s.inputs[1] : s.inputs[0];
    // Refuses a node that reads `name` on both sides, and one that does not read it at all.
    if (other == name || (s.inputs[0] != name && s.inputs[1] != name)) return std::nullopt;
    return scalar(other);
  }

  // The values of a constant that one node alone reads, to change.
  FloatTensor* own_constant(const std::string& name) {
    // With a second reader, or as a graph output, the constant would show its new values outside
    // the node being folded.
    if (!is_constant(name) || graph_outputs_.contains(name)) return nullptr;
    if (const auto it = readers_.find(name); it == readers_.end() || it->second.size() != 1) return nullptr;
    // A constant changed by an earlier fold is handed out again with those changes, so scaling by
    // 2 and later by 3 gives 6. The pointer stays valid as others are added, since std::map does
    // not move its entries.
    if (auto it = changed_.find(name); it != changed_.end()) return &it->second;
    auto t = read_float_tensor(g_.constants.at(name).tensor);
    if (!t) return nullptr;
    return &changed_.emplace(name, std::move(*t)).first->second;
  }

  // A Conv's weights [O, ...] and bias [O] (made, of zeros, where it has
  // none), when they are its own.
  struct ConvConstants {
    FloatTensor* weights = nullptr;
    // A copy, unlike `weights`, which points at the live entry in `changed_`. Edits to it take
    // effect only through set_bias.
    std::vector<float> bias;
    bool has_bias = false;
  };
  // Writes no new values itself, so a refusal here leaves the numbers as they were. A bias added
  // by set_bias is not among the graph's constants, so a Conv that was given one is refused on a
  // later call.
  std::optional<ConvConstants> conv_constants(const Step& conv) {
    if (conv.inputs.size() < 2 || conv.inputs.size() > 3 || conv.outputs.size() != 1) return std::nullopt;
    ConvConstants c;
    c.weights = own_constant(conv.inputs[1]);
    if (c.weights == nullptr || c.weights->dims.size() < 3) return std::nullopt;
    const auto out = static_cast<std::size_t>(c.weights->dims[0]);
    if (conv.inputs.size() == 3) {
      const FloatTensor* b = own_constant(conv.inputs[2]);
      if (b == nullptr || b->dims.size() != 1 || b->values.size() != out) return std::nullopt;
      c.bias = b->values;
      c.has_bias = true;
    } else {
      c.bias.assign(out, 0.0f);
    }
    return c;
  }

  void set_bias(Step& conv, ConvConstants& c) {
    if (c.has_bias) {
      changed_.at(conv.inputs[2]).values = std::move(c.bias);
      return;
    }
    const std::string name = fresh_name(conv.outputs[0] + ".bias");
    // The size is read before the vector is moved from: members in a braced list are initialized
    // from left to right.
    FloatTensor t{{static_cast<std::int64_t>(c.bias.size())}, std::move(c.bias)};
    added_.emplace_back(name, std::move(t));
    conv.inputs.push_back(name);
  }

  // The name, or the name with underscores after it, that nothing names yet.
  std::string fresh_name(std::string name) const {
    const auto taken = [&](const std::string& n) {
      return is_constant(n) || made_.contains(n) || readers_.contains(n) ||
             std::any_of(added_.begin(), added_.end(), [&](const auto& a) { return a.first == n; });
    };
    while (taken(name)) name += "_";
    return name;
  }

  // Marks the outputs as removed too. When another node takes over one of these names, the caller
  // must erase it from `removed_` afterwards, or its value_info would be dropped.
  void retire(Step& s) {
    s.dead = true;
    for (const auto& out : s.outputs) removed_.insert(out);
  }

  bool fold_conv_scale(std::size_t i);
  bool fold_hard_swish(std::size_t i);
  enum class InputFold { None, IntoConv, AsChannelAffine };
  InputFold fold_input_scale(std::size_t i);
  bool as_channel_affine(Step& mul, Step& add, const Step& conv, const std::string& x, float a, float b);

  const Graph& g_;
  std::vector<Step> steps_;
  // `made_` holds the outputs of live nodes. `removed_` collects names that folding took away,
  // whose value_info graph() then leaves out.
  std::set<std::string> graph_outputs_, made_, removed_;
  std::map<std::string, std::vector<std::size_t>> readers_;
  std::map<std::string, FloatTensor> changed_;
  std::vector<std::pair<std::string, FloatTensor>> added_;
  FoldCounts counts_;
};

// Uses a * (Wx + c) + b = (aW)x + (ac + b). With bias 0.5, a = 2 and b = 3, the weights double and
// the bias becomes 4. An Add that is missing or not scalar leaves `b` empty, and only the Mul is
// folded. All checks come before the first write, so a refusal changes no values.
bool Folder::fold_conv_scale(std::size_t i) {
  Step& conv = steps_[i];
  if (conv.dead || conv.op != "Conv" || conv.outputs.size() != 1) return false;
  Step* mul = sole_reader(conv.outputs[0], "Mul");
  if (mul == nullptr || mul->outputs.size() != 1) return false;
  const auto a = scalar_beside(*mul, conv.outputs[0]);
  if (!a) return false;
  Step* add = sole_reader(mul->outputs[0], "Add");
  std::optional<float> b;
  if (add != nullptr && add->outputs.size() == 1) b = scalar_beside(*add, mul->outputs[0]);
  auto c = conv_constants(conv);
  if (!c) return false;
  for (float& w : c->weights->values) w *= *a;
  const double shift = b ? static_cast<double>(*b) : 0.0;
  for (float& v : c->bias) v = static_cast<float>(static_cast<double>(v) * static_cast<double>(*a) + shift);
  removed_.insert(conv.outputs[0]);
  const Step& last = b ? *add : *mul;
  // The Conv takes the name of the last folded node's output, so later readers and graph outputs
  // need no change.
  conv.outputs = last.outputs;
  set_bias(conv, *c);
  retire(*mul);
  if (b) retire(*add);
  // Retiring the last node listed this name as removed, but the Conv makes it now.
  removed_.erase(conv.outputs[0]);
  conv.changed = true;
  recount();
  return true;
}

// Turns x * Clip(x + 3, 0, 6) / 6 into x * HardSigmoid(x), where HardSigmoid is x / 6 + 0.5 held
// to [0, 1]. For x = 1 both give 4 / 6. The Clip's step becomes the HardSigmoid and the Mul takes
// the Div's output, so the nodes stay in a valid order. `x` itself may have other readers, but
// each intermediate result may have just one.
bool Folder::fold_hard_swish(std::size_t i) {
  Step& add = steps_[i];
  if (add.dead || add.op != "Add" || add.inputs.size() != 2 || add.outputs.size() != 1) return false;
  std::string x;
  for (const auto& in : add.inputs)
    if (!is_constant(in) && scalar_beside(add, in) == 3.0f) x = in;
  if (x.empty()) return false;
  Step* clip = sole_reader(add.outputs[0], "Clip");
  if (clip == nullptr || clip->outputs.size() != 1) return false;
  const auto attributes = attributes_of(*clip->source);
  // The limits may be attributes or, in newer operator sets, inputs. A missing limit stays empty
  // and fails the comparison with 0 or 6 below.
  std::optional<float> low = float_attribute(attributes, "min"), high = float_attribute(attributes, "max");
  if (clip->inputs.size() == 3) {
    if (low || high) return false;
    low = scalar(clip->inputs[1]);
    high = scalar(clip->inputs[2]);
  } else if (clip->inputs.size() != 1) {
    return false;
  }
  if (low != 0.0f || high != 6.0f) return false;
  Step* mul = sole_reader(clip->outputs[0], "Mul");
  if (mul == nullptr || mul->outputs.size() != 1 || mul->inputs.size() != 2) return false;
  if (!((mul->inputs[0] == x && mul->inputs[1] == clip->outputs[0]) ||
        (mul->inputs[1] == x && mul->inputs[0] == clip->outputs[0])))
    return false;
  Step* div = sole_reader(mul->outputs[0], "Div");
  if (div == nullptr || div->inputs.size() != 2 || div->inputs[0] != mul->outputs[0] ||
      scalar(div->inputs[1]) != 6.0f)
    return false;
  retire(add);
  clip->op = "HardSigmoid";
  clip->inputs = {x};
  clip->new_op = clip->changed = true;
  clip->attributes.clear();
  put_float_attribute(clip->attributes, "alpha", 1.0f / 6.0f);
  put_float_attribute(clip->attributes, "beta", 0.5f);
  removed_.insert(mul->outputs[0]);
  mul->outputs = div->outputs;
  mul->changed = true;
  retire(*div);
  removed_.erase(mul->outputs[0]);
  recount();
  return true;
}

// x * a + b read by a padded Conv, as one BatchNormalization of x (scale
// a, shift b, mean 0, variance 1, epsilon 0 for each of the Conv's input
// channels): the same values, in one pass in the runtime's blocked layout
// of channels, where a Mul and an Add of a scalar each need the plain
// layout and a reordering there and back.
bool Folder::as_channel_affine(Step& mul, Step& add, const Step& conv, const std::string& x, float a, float b) {
  if (conv.inputs.size() < 2 || !is_constant(conv.inputs[1])) return false;
  const auto weights = read_float_tensor(g_.constants.at(conv.inputs[1]).tensor);
  if (!weights || weights->dims.size() < 3) return false;
  std::int64_t group = 1;
  const auto attributes = attributes_of(*conv.source);
  if (const auto it = attributes.find("group"); it != attributes.end())
    for (const Field& f : it->second)
      if (f.number == attribute_field::kInt && f.wire == 0) group = static_cast<std::int64_t>(f.varint);
  // Both factors are bounded before they are multiplied, so the product cannot overflow.
  if (group < 1 || group > kMaxChannels || weights->dims[1] > kMaxChannels) return false;
  // A Conv's weights have shape [O, channels / group, ...]. For shape [32, 1, 3, 3] and group 32
  // this gives 32 input channels.
  const std::int64_t channels = weights->dims[1] * group;
  if (channels > kMaxChannels) return false;
  const auto count = static_cast<std::size_t>(channels);
  std::vector<std::string> inputs{x};
  // The order is that of BatchNormalization's inputs after x: scale, shift, mean, variance.
  for (const auto& [suffix, value] : {std::pair{"scale", a}, {"shift", b}, {"mean", 0.0f}, {"variance", 1.0f}}) {
    const std::string name = fresh_name(mul.outputs[0] + "." + suffix);
    added_.emplace_back(name, FloatTensor{{channels}, std::vector<float>(count, value)});
    inputs.push_back(name);
  }
  mul.op = "BatchNormalization";
  mul.inputs = std::move(inputs);
  removed_.insert(mul.outputs[0]);
  mul.outputs = add.outputs;
  mul.new_op = mul.changed = true;
  mul.attributes.clear();
  // Must be written out, as the operator's default epsilon is not zero and would alter the scale.
  put_float_attribute(mul.attributes, "epsilon", 0.0f);
  retire(add);
  removed_.erase(mul.outputs[0]);
  recount();
  return true;
}

// Uses W(ax + b) + c = (aW)x + (c + b * sum(W)), the sum taken per output channel. With weights
// {1, 2}, bias 0.5, a = 2 and b = 3, the bias becomes 9.5 and the weights {2, 4}; inputs of 1 give
// 15.5 either way.
Folder::InputFold Folder::fold_input_scale(std::size_t i) {
  constexpr InputFold kNone = InputFold::None;
  Step& mul = steps_[i];
  if (mul.dead || mul.op != "Mul" || mul.inputs.size() != 2 || mul.outputs.size() != 1) return kNone;
  std::string x;
  std::optional<float> a;
  for (const auto& in : mul.inputs) {
    if (is_constant(in)) continue;
    if (auto s = scalar_beside(mul, in)) {
      x = in;
      a = s;
    }
  }
  if (!a) return kNone;
  std::string into = mul.outputs[0];
  Step* add = sole_reader(into, "Add");
  std::optional<float> b;
  if (add != nullptr && add->outputs.size() == 1) b = scalar_beside(*add, into);
  if (b) into = add->outputs[0];
  Step* conv = sole_reader(into, "Conv");
  // The scaled value must be the Conv's data input, not its weights or bias.
  if (conv == nullptr || conv->inputs.empty() || conv->inputs[0] != into) return kNone;
  // Padding adds zeros after the shift. Folded into the bias, the shift would count for those
  // positions too, so edge values would change. A scale alone is no problem, since a * 0 is still
  // 0.
  if (b && !pads_nothing(*conv->source))
    return as_channel_affine(mul, *add, *conv, x, *a, *b) ? InputFold::AsChannelAffine : kNone;
  auto c = conv_constants(*conv);
  if (!c) return kNone;
  std::vector<float>& w = c->weights->values;
  const std::size_t per = w.size() / c->bias.size();
  if (b) {
    for (std::size_t o = 0; o < c->bias.size(); ++o) {
      double sum = 0;
      // Needs the weights before they are scaled: the shift was added after the Mul, so `a` must
      // not multiply it.
      for (std::size_t k = o * per; k < (o + 1) * per; ++k) sum += static_cast<double>(w[k]);
      c->bias[o] = static_cast<float>(static_cast<double>(c->bias[o]) + static_cast<double>(*b) * sum);
    }
  }
  for (float& v : w) v *= *a;
  set_bias(*conv, *c);
  conv->inputs[0] = x;
  conv->changed = true;
  retire(mul);
  if (b) retire(*add);
  recount();
  return InputFold::IntoConv;
}

std::string node_message(const Step& s) {
  std::string out;
  for (const auto& in : s.inputs) put_bytes_field(out, node_field::kInput, in);
  for (const auto& o : s.outputs) put_bytes_field(out, node_field::kOutput, o);
  for (const Field& f : s.source->fields) {
    if (f.number == node_field::kInput || f.number == node_field::kOutput) continue;
    if (s.new_op && (f.number == node_field::kOpType || f.number == node_field::kAttribute)) continue;
    // Copies the remaining fields byte for byte, so a Conv keeps attributes such as its group and
    // strides.
    out.append(f.whole);
  }
  if (s.new_op) {
    put_bytes_field(out, node_field::kOpType, s.op);
    out += s.attributes;
  }
  return out;
}

std::string initializer_message(const std::string& name, const FloatTensor& t) {
  std::string out;
  for (std::int64_t d : t.dims) put_varint_field(out, tensor_field::kDims, static_cast<std::uint64_t>(d));
  put_varint_field(out, tensor_field::kDataType, kFloatType);
  put_bytes_field(out, tensor_field::kName, name);
  // Writes the floats as they lie in memory, which matches ONNX raw data on a little-endian host.
  put_bytes_field(out, tensor_field::kRawData,
                  std::string_view(reinterpret_cast<const char*>(t.values.data()), t.values.size() * sizeof(float)));
  return out;
}

std::string Folder::graph() const {
  std::map<std::size_t, const Step*> node_at;
  // Steps and constants are keyed by their position among the graph's fields, the index that the
  // rewrite callback receives.
  for (const Step& s : steps_) node_at[s.source->field] = &s;
  std::map<std::size_t, std::pair<const Constant*, const FloatTensor*>> constant_at;
  for (const auto& [name, values] : changed_) {
    const Constant& c = g_.constants.at(name);
    constant_at[c.graph_field] = {&c, &values};
  }
  std::string out = rewrite(g_.fields, [&](std::size_t i, const Field& f, bool& drop) -> std::optional<std::string> {
    // Constants are looked up before nodes, so one that is held in a node gets its new tensor
    // here. Otherwise the tensor itself is the replacement.
    if (const auto it = constant_at.find(i); it != constant_at.end()) {
      const auto& [c, values] = it->second;
      const std::string tensor = write_float_tensor(c->tensor, *values);
      if (!c->in_node) return tensor;
      return constant_node_with(*read_fields(f.payload), tensor);
    }
    if (const auto it = node_at.find(i); it != node_at.end()) {
      drop = it->second->dead;
      if (!drop && it->second->changed) return node_message(*it->second);
      return std::nullopt;
    }
    if (f.number == graph_field::kValueInfo && f.wire == 2) {
      // A name no node makes any more is declared no more.
      auto vi = read_fields(f.payload);
      drop = vi && removed_.contains(std::string(text_of(*vi, value_info_field::kName)));
    }
    return std::nullopt;
  });
  // Protobuf lets the entries of a repeated field stand anywhere in a message, so new initializers
  // can simply follow the rest.
  for (const auto& [name, t] : added_) put_bytes_field(out, graph_field::kInitializer, initializer_message(name, t));
  return out;
}

}  // namespace

std::expected<Folded, std::string> fold_scalar_steps(std::string_view model) {
  auto read = read_model_graph(model);
  if (!read) return std::unexpected(read.error());
  Folded out;
  // HardSigmoid is of version 6; older models are left as they are.
  if (default_opset(read->top) < 6) {
    out.model = std::string(model);
    return out;
  }
  Folder folder(read->graph);
  out.counts = folder.fold();
  if (!out.counts.any()) {
    out.model = std::string(model);
    return out;
  }
  out.model = read->with_graph(folder.graph());
  return out;
}

}  // namespace vexa::ocr::onnx
