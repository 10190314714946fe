#include "xfa/data/bound_items.hpp"

#include <charconv>
#include <optional>
#include <string_view>

#include "xfa/words.hpp"

namespace vexa::xfa::data {

namespace {

// One step of an item reference: a name and which of the children of that
// name it takes (none: all of them).
struct RefStep {
  std::string_view name;
  std::optional<std::uint64_t> index = 0;
};

// The steps of a dotted reference; none when a step does not read.
std::optional<std::vector<RefStep>> ref_steps(std::string_view text) {
  std::vector<RefStep> steps;
  if (text.empty()) return steps;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t dot = text.find('.', start);
    std::string_view piece =
        trim(text.substr(start, dot == std::string_view::npos ? text.npos : dot - start));
    RefStep step;
    if (const std::size_t open = piece.find('['); open != std::string_view::npos) {
      if (!piece.ends_with(']')) return std::nullopt;
      const std::string_view inside = trim(piece.substr(open + 1, piece.size() - open - 2));
      if (inside == "*") {
        step.index.reset();
      } else {
        std::uint64_t n = 0;
        const auto [end, error] = std::from_chars(inside.data(), inside.data() + inside.size(), n);
        if (error != std::errc() || end != inside.data() + inside.size() || n > som::kMaxIndex)
          return std::nullopt;
        step.index = n;
      }
      piece = trim(piece.substr(0, open));
    }
    if (piece.empty() || piece.front() == '$' || piece.front() == '#' || piece.front() == '@' ||
        piece.front() == '!')
      return std::nullopt;
    step.name = piece;
    // No data path is deeper than the data tree.
    if (steps.size() == kMaxDataDepth) return std::nullopt;
    steps.push_back(step);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return steps;
}

const DataNode* walk(const DataNode& from, std::span<const som::Segment> path) {
  return path.empty() ? &from : find_node(from, path);
}

// A node the reference reached, with its data path.
struct Reached {
  const DataNode* node = nullptr;
  som::Path path;
};

// The nodes the steps reach from `from` (at `path`), in data order, at most
// `most` + 1.
void reach(const DataNode& from, som::Path& path, std::span<const RefStep> steps, std::vector<Reached>& out,
           std::size_t most) {
  if (steps.empty()) {
    out.push_back({&from, path});
    return;
  }
  const RefStep& step = steps.front();
  std::uint64_t seen = 0;
  for (const DataNode& child : from.children) {
    if (out.size() > most) return;
    if (child.name != step.name) continue;
    if (!step.index || seen == *step.index) {
      path.push_back({child.name, seen});
      reach(child, path, steps.subspan(1), out, most);
      path.pop_back();
    }
    if (step.index && seen == *step.index) return;
    ++seen;
  }
}

// The text below a node that a label or value reference names, and where
// it was read.
std::optional<std::string> text_at(const DataNode& node, std::string_view ref, som::Path& path) {
  if (ref.empty() || ref == "$" || ref == ".") return std::string(trim(node.text));
  if (ref.starts_with("$.")) ref.remove_prefix(2);
  const std::optional<std::vector<RefStep>> steps = ref_steps(ref);
  if (!steps || steps->empty()) return std::nullopt;
  const DataNode* at = &node;
  for (const RefStep& step : *steps) {
    const DataNode* next = nullptr;
    std::uint64_t seen = 0;
    const std::uint64_t want = step.index.value_or(0);
    for (const DataNode& child : at->children) {
      if (child.name != step.name) continue;
      if (seen++ == want) {
        next = &child;
        break;
      }
    }
    if (next == nullptr) return std::nullopt;
    path.push_back({next->name, want});
    at = next;
  }
  return std::string(trim(at->text));
}

}  // namespace

BoundItems bound_items(const DataNode& root, const BindItems& bind, std::span<const som::Segment> record,
                       std::span<const som::Segment> context) {
  BoundItems out;
  std::string_view ref = trim(bind.ref);
  const DataNode* start = nullptr;
  std::span<const som::Segment> start_path = context;
  if (ref.starts_with("$record") && (ref.size() == 7 || ref[7] == '.')) {
    ref.remove_prefix(7);
    start_path = record;
  } else if (ref.starts_with("$data") && (ref.size() == 5 || ref[5] == '.')) {
    ref.remove_prefix(5);
    start_path = {};
  } else if (ref.starts_with('$')) {
    // "$" is the container's own data node; any other $ name is another
    // packet or a scripting object.
    ref.remove_prefix(1);
    if (!ref.empty() && ref.front() != '.') return out;
  } else if (ref.starts_with('!')) {
    return out;
  }
  start = walk(root, start_path);
  if (start == nullptr) return out;
  if (ref.starts_with('.')) ref.remove_prefix(1);
  const std::optional<std::vector<RefStep>> steps = ref_steps(ref);
  if (!steps) return out;
  som::Path path(start_path.begin(), start_path.end());
  std::vector<Reached> nodes;
  reach(*start, path, *steps, nodes, kMaxBoundItems);
  for (Reached& reached : nodes) {
    if (out.labels.size() == kMaxBoundItems) {
      out.over = true;
      break;
    }
    som::Path label_path = reached.path;
    const std::optional<std::string> label = text_at(*reached.node, bind.label_ref, label_path);
    if (!label || label->empty()) continue;
    som::Path value_path = reached.path;
    const std::optional<std::string> value = text_at(*reached.node, bind.value_ref, value_path);
    out.labels.push_back(*label);
    out.values.push_back(value ? *value : *label);
    out.sources.push_back(std::move(label_path));
    if (value) out.sources.push_back(std::move(value_path));
  }
  return out;
}

}  // namespace vexa::xfa::data
