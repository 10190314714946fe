/*
 * Builds the data tree from a datasets text and answers path lookups in it. parse_datasets finds
 * the data element and element_to_node copies it into DataNodes, which no longer need the XML
 * document. Single lookups scan the child lists through find_node, while DataIndex remembers the
 * lists it has met; both count an index among siblings of the same name. DataIndex holds pointers
 * and views into the tree, so the tree must outlive it and stay unchanged while it is in use.
 */
#include "xfa/data/tree.hpp"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "cos/utf8.hpp"

namespace vexa::xfa {

namespace {

// The value text of a found node.
std::string node_value(const DataNode& node) {
  const bool all_values =
      !node.children.empty() && std::all_of(node.children.begin(), node.children.end(),
                                            [](const DataNode& c) { return c.name == "value"; });
  if (!all_values) return node.text;
  std::string joined;
  std::size_t lines = 0;
  for (const auto& child : node.children) {
    const auto line = cos::trim_white_space(child.text);
    // Blank children are skipped before the limit is checked, so they do not use up lines. The
    // texts " a ", "" and "b" give two lines, a and b.
    if (line.empty()) continue;
    if (lines == kMaxValueLines) break;
    if (lines++ > 0) joined += '\n';
    joined += line;
  }
  return joined;
}

}  // namespace

const DataIndex::Children& DataIndex::children_of(const DataNode& node) {
  // Only nodes that a lookup passes through are indexed. The keys are views of the children's
  // names and the values point at the children, in document order.
  auto [it, fresh] = children_.try_emplace(&node);
  if (fresh)
    for (const auto& child : node.children) it->second[child.name].push_back(&child);
  return it->second;
}

const DataNode* DataIndex::find(std::span<const som::Segment> path) {
  // An empty path gives the root itself.
  const DataNode* node = &root_;
  for (const auto& segment : path) {
    const Children& children = children_of(*node);
    const auto named = children.find(segment.name);
    if (named == children.end() || named->second.size() <= segment.index) return nullptr;
    node = named->second[segment.index];
  }
  return node;
}

std::uint64_t DataIndex::count(std::span<const som::Segment> path, std::string_view name) {
  const DataNode* node = find(path);
  if (node == nullptr) return 0;
  const Children& children = children_of(*node);
  const auto named = children.find(name);
  return named == children.end() ? 0 : named->second.size();
}

std::optional<std::string> DataIndex::value_text(std::span<const som::Segment> path) {
  const DataNode* node = find(path);
  if (node == nullptr) return std::nullopt;
  return node_value(*node);
}

// One lookup looks at each list on its path once, so it scans them for the
// one name instead of indexing every name in them.
const DataNode* find_node(const DataNode& root, std::span<const som::Segment> path) {
  const DataNode* node = &root;
  for (const auto& segment : path) {
    const DataNode* found = nullptr;
    std::uint64_t seen = 0;
    for (const auto& child : node->children) {
      if (child.name != segment.name) continue;
      // `seen` counts just the children that passed the name test, so the scan can stop at the
      // match without reading the rest of the list.
      if (seen++ == segment.index) {
        found = &child;
        break;
      }
    }
    if (found == nullptr) return nullptr;
    node = found;
  }
  return node;
}

std::optional<std::string> value_text(const DataNode& root, std::span<const som::Segment> path) {
  const DataNode* node = find_node(root, path);
  if (node == nullptr) return std::nullopt;
  return node_value(*node);
}

}  // namespace vexa::xfa

namespace vexa::xfa::data {
namespace {

// The first element in document order (below `from`) whose local name is
// `name`.
xml::Node first_element_named(xml::Node from, std::string_view name) {
  std::vector<xml::Node> stack;
  // Pushed in reverse so that the stack hands the elements out in document order.
  for (auto child = from.last_child(); child; child = child.prev_sibling()) stack.push_back(child);
  while (!stack.empty()) {
    const xml::Node node = stack.back();
    stack.pop_back();
    if (!node.is_element()) continue;
    if (node.local_name() == name) return node;
    for (auto child = node.last_child(); child; child = child.prev_sibling()) stack.push_back(child);
  }
  return {};
}

}  // namespace

DataNode element_to_node(xml::Node element, std::size_t depth) {
  DataNode node;
  node.name = element.local_name();
  for (auto child = element.first_child(); child; child = child.next_sibling()) {
    switch (child.kind()) {
      case xml::NodeKind::Text:
      case xml::NodeKind::Comment:
        node.text += child.text();
        break;
      case xml::NodeKind::Element:
        // A child's leading text counts for the parent as well as for the child: in
        // "<a>x<b>y</b>z</a>", a gets "xyz" and b gets "y".
        if (auto first = child.first_child(); first && first.is_text()) node.text += first.text();
        // The data element is at depth 0, so the deepest nodes made are at kMaxDataDepth. This
        // also bounds the recursion.
        if (depth < kMaxDataDepth) node.children.push_back(element_to_node(child, depth + 1));
        break;
      default:
        break;
    }
  }
  return node;
}

std::optional<DataTree> parse_datasets(std::string_view text) {
  // Comes before the parse, so that too deep a text is turned away without building a document.
  if (xml_depth(text) > kMaxDatasetsNesting) return std::nullopt;
  auto doc = xml::parse(text, xml::Limits{xml::kDataNodeLimit, xml::kMaxNesting});
  if (!doc) return std::nullopt;
  const xml::Node datasets = first_element_named(doc->root(), "datasets");
  if (!datasets) return std::nullopt;
  // The search ends with the first datasets element; if that has no data child the result is none,
  // even if another datasets follows.
  for (auto child = datasets.first_element(); child; child = child.next_element())
    if (child.local_name() == "data") return element_to_node(child, 0);
  return std::nullopt;
}

std::uint64_t count_instances(const DataTree& tree, std::span<const som::Segment> path,
                              std::string_view name) {
  const DataNode* node = find_node(tree, path);
  if (node == nullptr) return 0;
  return static_cast<std::uint64_t>(
      std::count_if(node->children.begin(), node->children.end(),
                    [name](const DataNode& child) { return child.name == name; }));
}

std::optional<std::string> node_text(const DataTree& tree, std::span<const som::Segment> path) {
  const DataNode* node = find_node(tree, path);
  if (node == nullptr) return std::nullopt;
  return node->text;
}

std::size_t PathHash::operator()(const som::Path& path) const noexcept {
  // Starting from the length and multiplying before each step makes the order of segments count,
  // so a.b and b.a are not bound to collide. Paths with equal hashes are still told apart by the
  // set's comparison.
  std::size_t hash = path.size();
  for (const auto& segment : path) {
    hash = hash * 1'000'003 ^ std::hash<std::string>{}(segment.name);
    hash = hash * 1'000'003 ^ std::hash<std::uint64_t>{}(segment.index);
  }
  return hash;
}

void count_unbound_values(const DataNode& node, som::Path& path, const PathSet& bound, std::uint64_t& counter,
                          std::size_t depth) {
  if (depth > kMaxDataDepth) return;
  std::unordered_map<std::string_view, std::uint64_t> seen;
  for (const auto& child : node.children) {
    // Every child takes an index, blank or not, so that the path is the one find_node would
    // resolve: the siblings b, c, b become b[0], c[0], b[1].
    path.push_back({child.name, seen[child.name]++});
    // A node with children is not counted itself, whatever its own text; only the nodes at the
    // ends of the branches are.
    if (!child.children.empty()) {
      count_unbound_values(child, path, bound, counter, depth + 1);
    } else if (!cos::trim_white_space(child.text).empty() && !bound.contains(path)) {
      ++counter;
    }
    // Undoes the push on each turn, so siblings start from the same path and the caller gets its
    // own back.
    path.pop_back();
  }
}

}  // namespace vexa::xfa::data
