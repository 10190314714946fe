/*
 * Splits protocol buffer messages into fields and builds from them a graph's nodes, name lookups
 * and constants. read_model_graph reads the top level and hands the graph's payload to read_graph,
 * which calls read_fields again on the nodes and initializers it meets. The fields and names are
 * views, so the model's bytes must outlive the Graph or ModelGraph read from them. Writing runs
 * the other way: a changed message is built from the inside out, each enclosing length written
 * anew around it.
 */
#include "ocr/onnx_graph.hpp"

#include <bit>
#include <cstring>

#include <fmt/format.h>

namespace vexa::ocr::onnx {

// read_float_tensor and write_float_tensor move floats as raw bytes without swapping, which gives
// the right values only where the host's byte order is the file's.
static_assert(std::endian::native == std::endian::little, "ONNX tensors hold little-endian values");

namespace {

// Each byte carries seven bits, lowest group first, and its top bit says that another follows. The
// loop ends after ten bytes, at a shift of 63, as a larger shift of a 64-bit value is undefined.
// `at` moves past the bytes read, on failure too.
std::optional<std::uint64_t> read_varint(std::string_view bytes, std::size_t& at) {
  std::uint64_t value = 0;
  for (int shift = 0; shift < 70 && at < bytes.size(); shift += 7) {
    const auto byte = static_cast<std::uint8_t>(bytes[at++]);
    // Widened before the shift: the masked byte is an int, too narrow for the shifts of the later
    // bytes.
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
  return std::nullopt;
}

}  // namespace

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

std::expected<FloatTensor, std::string> read_float_tensor(std::string_view message) {
  auto fields = read_fields(message);
  if (!fields) return std::unexpected(fields.error());
  FloatTensor t;
  std::uint64_t type = 0;
  std::optional<std::string_view> raw;
  for (const Field& f : *fields) {
    if (f.number == tensor_field::kDims && f.wire == 0) {
      // A negative dimension is stored as its 64-bit two's complement; the cast brings the sign
      // back, so that the check on d below refuses it.
      t.dims.push_back(static_cast<std::int64_t>(f.varint));
    } else if (f.number == tensor_field::kDims && f.wire == 2) {
      // Packed dimensions are varints one after another without keys; read_varint moves `at` on to
      // the next.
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
  // A tensor without dimensions is a scalar: the count stays 1 and its data must be four bytes.
  std::size_t count = 1;
  // Dividing the room left, instead of multiplying first, keeps the count from overflowing. In a
  // message of 40 bytes there is room for 10 values: dimensions 2 and 5 pass (10 / 2 = 5), 2 and 6
  // are refused.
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
  // Copied rather than read in place, since a payload may start at any byte and need not be
  // aligned for floats.
  std::memcpy(t.values.data(), raw->data(), raw->size());
  return t;
}

std::string write_float_tensor(std::string_view message, const FloatTensor& t) {
  std::string out;
  // The message must be one that read_fields accepts, as its result is used directly below. The
  // values go out as raw data whichever form they came in, and both old forms are left out, so
  // that the tensor holds its values once.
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
      // Keyed by the tensor's own name, which is how nodes refer to it; a later initializer of the
      // same name replaces the earlier one.
      g.constants[text_of(*t, tensor_field::kName)] = Constant{i, false, f.payload};
      continue;
    }
    if (f.number != graph_field::kNode) continue;
    auto nf = read_fields(f.payload);
    if (!nf) return std::unexpected(nf.error());
    // A braced list is evaluated from left to right, so the names are taken from `nf` before the
    // last item moves it away.
    Node n{i, text_of(*nf, node_field::kOpType), texts_of(*nf, node_field::kInput),
           texts_of(*nf, node_field::kOutput), std::move(*nf)};
    // With the name emptied, an operator of another domain cannot match a search for a standard
    // one that shares its name.
    if (!text_of(n.fields, node_field::kDomain).empty()) n.op = {};  // not the standard operator set
    // Counts readings, not readers: a node that takes a name twice adds two. Being a graph output
    // adds nothing, so a caller who needs a name to be private must compare it with the outputs
    // too.
    for (std::string_view in : n.inputs) ++g.uses[in];
    // The node is appended at the end of this pass, so the present size is its index.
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

std::expected<ModelGraph, std::string> read_model_graph(std::string_view model) {
  auto top = read_fields(model);
  if (!top) return std::unexpected(top.error());
  std::size_t graph_at = top->size();
  for (std::size_t i = 0; i < top->size(); ++i)
    if ((*top)[i].number == model_field::kGraph && (*top)[i].wire == 2) graph_at = i;
  if (graph_at == top->size()) return std::unexpected(std::string("the model has no graph"));
  auto graph = read_graph((*top)[graph_at].payload);
  if (!graph) return std::unexpected(graph.error());
  return ModelGraph{std::move(*top), graph_at, std::move(*graph)};
}

std::string ModelGraph::with_graph(const std::string& graph_bytes) const {
  return rewrite(top, [&](std::size_t i, const Field&, bool&) -> std::optional<std::string> {
    if (i == graph_at) return graph_bytes;
    return std::nullopt;
  });
}

std::uint64_t default_opset(const Fields& model) {
  for (const Field& f : model) {
    // An import with an empty domain is the default set. One that is unreadable or has no version
    // is passed over for the next.
    if (f.number != model_field::kOpsetImport || f.wire != 2) continue;
    auto of = read_fields(f.payload);
    if (!of || !text_of(*of, opset_field::kDomain).empty()) continue;
    for (const Field& v : *of)
      if (v.number == opset_field::kVersion && v.wire == 0) return v.varint;
  }
  return 0;
}
// A Constant node whose "value" tensor is replaced.
std::string constant_node_with(const Fields& node, const std::string& tensor) {
  // Two rewrites, one inside the other: the inner swaps the tensor within the attribute and keeps
  // its name and type, the outer puts that attribute back among the node's other fields.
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

std::expected<std::vector<Field>, std::string> read_fields(std::string_view message) {
  std::vector<Field> fields;
  std::size_t at = 0;
  while (at < message.size()) {
    const std::size_t start = at;
    const auto key = read_varint(message, at);
    // The key holds the field number above three bits of wire type: 0x3A is 58, so number 7 and
    // wire type 2, a model's graph field. Numbers are held to 32 bits before the narrowing cast
    // below.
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
        // A length beyond the whole message becomes one that the check below must refuse, even
        // where size_t is narrower than 64 bits and the cast would have cut it down to a small
        // one.
        if (*n > message.size()) size = message.size() + 1;
        break;
      }
      default: return std::unexpected(fmt::format("wire type {} at byte {}", f.wire, start));
    }
    // `at` never passes the message's end, so this subtraction cannot wrap, while adding the size
    // to `at` could.
    if (size > message.size() - at) return std::unexpected(fmt::format("a field at byte {} runs past the end", start));
    f.payload = message.substr(at, size);
    at += size;
    f.whole = message.substr(start, at - start);
    fields.push_back(f);
  }
  return fields;
}

void put_varint(std::string& out, std::uint64_t value) {
  // 300 goes out as 0xAC 0x02: its low seven bits, 0x2C, with the top bit set, then 300 >> 7 = 2.
  // Zero still takes one byte.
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

}  // namespace vexa::ocr::onnx
