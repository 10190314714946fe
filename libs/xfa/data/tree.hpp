// The XFA data as a read-only tree: the data element of the datasets packet
// and the elements below it, each with its local name, its own text and its
// element children. The binding, the layout and the form scripts read it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "xfa/model/data_path.hpp"
#include "xfa/xml.hpp"

namespace vexa::xfa {

// Levels of the data tree below the data element (at depth 0); a node at
// this depth keeps its text but gets no children.
inline constexpr std::size_t kMaxDataDepth = 64;
// The deepest element nesting of a datasets text that is read at all.
inline constexpr std::size_t kMaxDatasetsNesting = 1024;
// The most "value" children a node's value text is made of.
inline constexpr std::size_t kMaxValueLines = 1000;

struct DataNode {
  // The element's local name, without a prefix.
  std::string name;
  // The element's own text, untrimmed: its text and comment children and the
  // leading text of each element child, in document order.
  std::string text;
  std::vector<DataNode> children;
  friend bool operator==(const DataNode&, const DataNode&) = default;
};

// The root of the tree: the data element.
using DataTree = DataNode;

// The node a data path names below `root` (each segment: the index-th child
// of that name), or null.
const DataNode* find_node(const DataNode& root, std::span<const som::Segment> path);

// Paths of many lookups in one tree: each node met is indexed by child name
// once, so that a lookup costs one hash lookup per segment.
class DataIndex {
 public:
  explicit DataIndex(const DataNode& root) : root_(root) {}
  // What find_node gives.
  const DataNode* find(std::span<const som::Segment> path);
  // What value_text gives.
  std::optional<std::string> value_text(std::span<const som::Segment> path);
  // What data::count_instances gives.
  std::uint64_t count(std::span<const som::Segment> path, std::string_view name);

 private:
  using Children = std::unordered_map<std::string_view, std::vector<const DataNode*>>;
  const Children& children_of(const DataNode& node);
  const DataNode& root_;
  std::unordered_map<const DataNode*, Children> children_;
};

// The value text of the node at the path: its own text, unless all of its
// children (at least one) are named "value", whose non-blank trimmed texts
// (at most kMaxValueLines) are joined with line feeds. None when the path
// finds no node.
std::optional<std::string> value_text(const DataNode& root, std::span<const som::Segment> path);

}  // namespace vexa::xfa

namespace vexa::xfa::data {

// The data tree of the first datasets element's data child in a packet text
// (the collected XFA text or a datasets packet), or none: a text nesting
// deeper than kMaxDatasetsNesting, malformed XML, a document type
// declaration, too many nodes, or no datasets or data element.
std::optional<DataTree> parse_datasets(std::string_view text);

// The data node of one XML element at a depth below the data element.
DataNode element_to_node(xml::Node element, std::size_t depth);

// The number of children named `name` of the node the path reaches; 0 when
// it reaches none.
std::uint64_t count_instances(const DataTree& tree, std::span<const som::Segment> path,
                              std::string_view name);

// The text of the node at the path, or none (the node's text, untrimmed).
std::optional<std::string> node_text(const DataTree& tree, std::span<const som::Segment> path);

// The hash of a data path, for sets of bound paths.
struct PathHash {
  std::size_t operator()(const som::Path& path) const noexcept;
};
using PathSet = std::unordered_set<som::Path, PathHash>;

// Adds to `counter` the values below the node (non-blank texts of nodes
// without children) whose data path is not among the bound paths. `path` is
// the node's own path; it is given back as it came.
void count_unbound_values(const DataNode& node, som::Path& path, const PathSet& bound, std::uint64_t& counter,
                          std::size_t depth);

}  // namespace vexa::xfa::data
