// The XML text written into the XFA data: escaped values, element names made
// from data path names, trees of data nodes that do not exist yet, imported
// elements with their namespaces, and the notices that name the fields a
// write had to leave out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "xfa/model/data_path.hpp"

namespace vexa::xfa::data {

struct FieldValue;

// New data nodes one request may create, and the bytes of their names.
inline constexpr std::uint64_t kMaxNewNodes = 20'000;
inline constexpr std::uint64_t kMaxNewNameBytes = 4'194'304;
// The longest data path a new node is created for, and its largest index.
inline constexpr std::size_t kMaxNewPathSegments = 64;
inline constexpr std::uint64_t kMaxNewIndex = 10'000;
// Notices note_field adds a new notice to, and the fields one notice names
// before it ends in ", …".
inline constexpr std::size_t kMaxNotices = 20;
inline constexpr std::size_t kMaxNoticeFields = 5;
// Imported elements nested deeper than this are not written, nor are
// attributes after the first kMaxWrittenAttributes.
inline constexpr std::size_t kMaxWriteDepth = 64;
inline constexpr std::size_t kMaxWrittenAttributes = 256;

// The text escaped for XML content and attribute values, and whether
// characters XML cannot hold were left out of it.
struct Escaped {
  std::string text;
  bool dropped = false;
};
Escaped escape_xml(std::string_view text);

// An XML element name made of a data path name: every character but ASCII
// letters, digits, '.', '-' and '_' becomes '_', and a '_' goes in front of
// a name that does not begin with a letter or '_'.
std::string element_name(std::string_view name);

// Adds a field to the first notice that begins with `notice`, or starts that
// notice ("{notice}: {field}") while the list holds fewer than kMaxNotices.
// A notice names at most kMaxNoticeFields fields and then ends with ", …".
void note_field(std::vector<std::string>& notices, std::string_view notice, std::string_view field);

// A node of a tree of data nodes that do not exist yet. A node with children
// is written as a container; its own value is then not written.
struct NewNode {
  std::string name;
  std::string value;
  std::vector<NewNode> children;
  // The positions in `children` of the children bearing each name, in order.
  std::unordered_map<std::string, std::vector<std::size_t>> by_name;
};

// What one request may still create.
struct NodeBudget {
  std::uint64_t nodes = kMaxNewNodes;
  std::uint64_t name_bytes = kMaxNewNameBytes;
};

// The node at the end of the data path below `root`, creating the missing
// nodes (and the missing earlier instances) within the budget; none when the
// path is too long, an index too large or the budget too small. Nodes made
// before a failing segment stay in the tree.
NewNode* insert_path(NewNode& root, std::span<const som::Segment> path, NodeBudget& budget);

// The number of nodes below the node (the node itself not counted).
std::uint64_t count_nodes(const NewNode& node);

// The XML text of the node's children: containers as start tag, children,
// end tag; leaves as start tag, escaped value, end tag. No prefixes,
// attributes or white space.
std::string write_nodes(const NewNode& node);

// The XML text of the data nodes for these field values, as the content of a
// new data element; every field gets its node, empty values included.
std::string new_data_xml(std::span<const FieldValue> values, std::vector<std::string>& notices);

// An attribute of an imported element: its local name, namespace URI and
// unescaped value.
struct XmlAttribute {
  std::string name;
  std::optional<std::string> namespace_uri;
  std::string value;
  friend bool operator==(const XmlAttribute&, const XmlAttribute&) = default;
};

// An element held as owned data: local name, attributes in source order,
// unescaped character data, child elements and namespace URI.
struct XmlElement {
  std::string name;
  std::vector<XmlAttribute> attributes;
  std::string text;
  std::vector<XmlElement> children;
  std::optional<std::string> namespace_uri;
  friend bool operator==(const XmlElement&, const XmlElement&) = default;
};

// The (prefix, URI) pairs one written element declares.
using Declarations = std::vector<std::pair<std::string, std::string>>;

// The name to write for a local name in a namespace: no namespace and the
// XML namespace as they are, the XFA data namespace with `data_prefix`, any
// other with a generated prefix "n{}" declared on the element.
std::string qualified_name(std::string_view data_prefix, Declarations& declarations,
                           const std::optional<std::string>& namespace_uri, std::string_view local_name);

// Appends the element's XML (`depth` 0 for the elements handed over) to
// `out`; each element declares the generated prefixes its name and
// attributes use.
void write_element(const XmlElement& element, std::string_view data_prefix, std::string& out,
                   std::size_t depth);

}  // namespace vexa::xfa::data
