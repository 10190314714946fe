// The XML reader of the XFA module: Expat builds a read-only tree that keeps,
// for every element and text node, its byte range in the source text, so
// that changes can be spliced into the text itself instead of rebuilding it.
//
// Document type declarations (and with them every entity declaration) are
// refused, the text size, the number of nodes and the element nesting are
// capped before the tree grows past them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::xfa {

// The deepest element nesting in `text` (0 when it holds no element),
// counted over the raw bytes in one pass without allocating, so that each
// caller can hold it against its own limit before a tree is built.
std::size_t xml_depth(std::string_view text);

// The deepest element nesting in `text` and the offset of the first start
// tag at that depth, so that a caller can name the packet that nests too
// deep.
struct XmlNesting {
  std::size_t depth = 0;
  std::size_t deepest_at = 0;
};
XmlNesting xml_nesting(std::string_view text);

namespace xml {

// The largest text the reader parses (256 MiB): room for the joined text of
// XFA packets that decode to 64 MiB together, which grows when UTF-16 or
// broken bytes become UTF-8 (three bytes of text at most for each byte) and
// by the line feed after each packet.
inline constexpr std::size_t kMaxTextBytes = 256u * 1024 * 1024;
// Node limits of the callers: templates and data.
inline constexpr std::size_t kTemplateNodeLimit = 2'000'000;
inline constexpr std::size_t kDataNodeLimit = 1'000'000;
// The deepest element nesting the reader builds. Callers measure the text
// with `xml_depth` against their own, lower limit first; this one also
// leaves room for a wrapper element around a packet.
inline constexpr std::size_t kMaxNesting = 4096;

struct Limits {
  // Every element, text, comment and processing instruction counts.
  std::size_t max_nodes = kDataNodeLimit;
  std::size_t max_nesting = kMaxNesting;
};

enum class NodeKind : std::uint8_t { Root, Element, Text, Comment, ProcessingInstruction };

// A namespace declaration: the prefix (none for the default namespace) and
// the URI (empty when the default namespace is undeclared with xmlns="").
struct NamespaceDecl {
  std::optional<std::string_view> prefix;
  std::string_view uri;
  friend bool operator==(const NamespaceDecl&, const NamespaceDecl&) = default;
};

struct Attribute {
  std::string_view local_name;
  std::string_view namespace_uri;  // empty for an attribute without a prefix
  std::string_view prefix;
  std::string_view value;  // references resolved, white space normalised
};

class Document;

// A handle on one node of a document; a default handle is null. It stays
// valid as long as the document does.
class Node {
 public:
  Node() = default;

  explicit operator bool() const { return doc_ != nullptr; }
  friend bool operator==(const Node& a, const Node& b) { return a.doc_ == b.doc_ && a.index_ == b.index_; }

  NodeKind kind() const;
  bool is_element() const { return doc_ != nullptr && kind() == NodeKind::Element; }
  bool is_text() const { return doc_ != nullptr && kind() == NodeKind::Text; }

  // Byte range [start, end) in the source text: an element from its `<` to
  // the end of its end tag (or of its empty-element tag); a text node from
  // its first to its last character, references and CDATA markers included.
  std::size_t start() const;
  std::size_t end() const;

  // Element: local name; processing instruction: target; else empty.
  std::string_view local_name() const;
  std::string_view namespace_uri() const;
  std::string_view prefix() const;
  // Text node: its text, references resolved and CDATA sections included;
  // comment: its content; processing instruction: its data; else empty.
  std::string_view text() const;

  // The first attribute whose local name is `name`, byte for byte.
  std::optional<std::string_view> attribute(std::string_view name) const;
  std::vector<Attribute> attributes() const;
  // The declarations made on this element, in the order they were written.
  std::vector<NamespaceDecl> namespace_declarations() const;
  // The declarations in scope at this element, each prefix once: the
  // element's own first, then those of its parent and on up, each element's
  // in the order they were written; a nearer declaration hides a farther one
  // of the same prefix.
  std::vector<NamespaceDecl> namespaces_in_scope() const;

  Node parent() const;
  Node first_child() const;
  Node last_child() const;
  Node next_sibling() const;
  Node prev_sibling() const;
  // The first child element, and the next sibling element.
  Node first_element() const;
  Node next_element() const;

  // A number that tells nodes of one document apart (their document order).
  std::uint32_t id() const { return index_; }

 private:
  friend class Document;
  Node(const Document* doc, std::uint32_t index) : doc_(doc), index_(index) {}
  const Document* doc_ = nullptr;
  std::uint32_t index_ = 0;
};

struct XmlError {
  std::string text;
  // Where in the source text the reader stopped, for a text that is not
  // well-formed; none for the refusals that are not about the syntax.
  std::optional<std::size_t> offset;
  const std::string& fmt() const { return text; }
  friend bool operator==(const XmlError&, const XmlError&) = default;
};

// A text as the reader reads it: the '&' that start no reference and the
// '<' that start no markup, which forms written by hand or by careless
// generators carry in their values ("Smith & Sons", "a < b"), escaped so
// that they read as the characters themselves, as lenient XML readers take
// them. Comments, CDATA sections, processing instructions and declarations
// are left as they are.
struct LenientText {
  struct Mark {
    // The position in `text` just past an escape, and how many bytes
    // longer than the source `text` is from there on.
    std::size_t end = 0;
    std::size_t shift = 0;
  };
  // Empty when nothing needed escaping (the source is read as it is).
  std::string text;
  std::vector<Mark> marks;
  // The position in the source of a position in `text`.
  std::size_t source_offset(std::size_t offset) const;
};

LenientText lenient_text(std::string_view text);

// The local name of the XFA packet open at `offset` of a text that need not
// be well-formed: the child of an `xdp` root element that holds the
// offset, or the root element itself when it is no `xdp`; none when the
// offset lies outside every packet.
std::optional<std::string> packet_at(std::string_view text, std::size_t offset);

class Document {
 public:
  // The document node: its children are the root element and the comments
  // and processing instructions around it.
  Node root() const { return Node(this, 0); }
  // The root element.
  Node root_element() const;
  std::size_t node_count() const { return nodes_.size(); }
  // How many bare '&' and '<' were read as text (see LenientText), and
  // where in the source the first of them is.
  std::size_t bare_markup() const { return bare_markup_; }
  std::size_t first_bare_markup() const { return first_bare_markup_; }

 private:
  friend class Node;
  friend class Builder;
  static constexpr std::uint32_t kNone = UINT32_MAX;

  struct Span {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
  };
  struct NodeData {
    NodeKind kind = NodeKind::Root;
    std::uint32_t parent = kNone;
    std::uint32_t first_child = kNone;
    std::uint32_t last_child = kNone;
    std::uint32_t next_sibling = kNone;
    std::uint32_t prev_sibling = kNone;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    Span name;
    Span text;
    Span uri;
    Span prefix;
    std::uint32_t first_attribute = 0;
    std::uint32_t attribute_count = 0;
    std::uint32_t first_decl = 0;
    std::uint32_t decl_count = 0;
  };
  struct AttributeData {
    Span name;
    Span uri;
    Span prefix;
    Span value;
  };
  struct DeclData {
    bool has_prefix = false;
    Span prefix;
    Span uri;
  };

  std::string_view view(Span s) const { return std::string_view(chars_).substr(s.offset, s.size); }

  std::vector<NodeData> nodes_;
  std::vector<AttributeData> attributes_;
  std::vector<DeclData> decls_;
  // The names, texts and values of all nodes, one after the other.
  std::string chars_;
  std::size_t bare_markup_ = 0;
  std::size_t first_bare_markup_ = 0;
};

// Parses `text` (UTF-8, whatever its declaration says).
std::expected<Document, XmlError> parse(std::string_view text, const Limits& limits);

}  // namespace xml
}  // namespace vexa::xfa
