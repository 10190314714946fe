/*
 * Turns field values and imported elements into XML text. Field values go through a tree:
 * insert_path grows it along each data path against one shared budget, and write_nodes then prints
 * it depth first. Imported elements skip the tree and are written recursively by write_element,
 * which gathers namespace declarations while it builds names. Both routes pass values through
 * escape_xml and names through element_name.
 */
#include "xfa/data/write/xml_text.hpp"

#include <fmt/format.h>

#include "cos/utf8.hpp"
#include "xfa/data/changes.hpp"
#include "xfa/data/namespaces.hpp"
#include "xfa/messages.hpp"

namespace vexa::xfa::data {
namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

std::size_t count_separators(std::string_view text) {
  std::size_t count = 0;
  for (auto at = text.find(", "); at != std::string_view::npos; at = text.find(", ", at + 2)) ++count;
  return count;
}

// Names go out unescaped because insert_path has already run them through element_name. The
// recursion is as deep as the tree, which insert_path holds to kMaxNewPathSegments levels.
void write_children(const NewNode& node, std::string& out) {
  for (const auto& child : node.children) {
    if (!child.children.empty()) {
      out += fmt::format("<{}>", child.name);
      write_children(child, out);
      out += fmt::format("</{}>", child.name);
    } else {
      out += fmt::format("<{0}>{1}</{0}>", child.name, escape_xml(child.value).text);
    }
  }
}

}  // namespace

Escaped escape_xml(std::string_view text) {
  Escaped out;
  out.text.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    bool valid = true;
    const std::size_t n = cos::decode_utf8(text, i, cp, valid);
    if (!valid) {
      // Bytes that are not UTF-8 would make the XML unreadable.
      out.dropped = true;
    } else if (cp == '&') {
      out.text += "&amp;";
    } else if (cp == '<') {
      out.text += "&lt;";
    } else if (cp == '>') {
      out.text += "&gt;";
    } else if (cp == '"') {
      out.text += "&quot;";
    } else if (cp == '\r') {
      // An XML reader turns a literal carriage return into a line feed; the reference keeps it.
      out.text += "&#xD;";
    } else if (cp == '\t' || cp == '\n' || (cp >= 0x20 && cp <= 0x7E) ||
               (cp >= 0xA0 && cp != 0xFFFE && cp != 0xFFFF)) {
      out.text.append(text.substr(i, n));
    } else if (cp >= 0x7F && cp <= 0x9F) {
      // DEL and the C1 controls are characters of the data (a Latin-1
      // file's bytes 0x80 to 0x9F); written as references, any XML reader
      // takes them back.
      out.text += fmt::format("&#x{:X};", static_cast<std::uint32_t>(cp));
    } else {
      // Left here are U+FFFE, U+FFFF and the controls below 0x20 other than tab, line feed and
      // carriage return. XML 1.0 forbids them even as references.
      out.dropped = true;
    }
    i += n;
  }
  return out;
}

std::string element_name(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 1);
  std::size_t i = 0;
  while (i < name.size()) {
    if (is_name_char(name[i])) {
      out += name[i];
      ++i;
    } else {
      // One '_' for each character, a character outside ASCII included.
      char32_t cp = 0;
      bool valid = true;
      i += cos::decode_utf8(name, i, cp, valid);
      out += '_';
    }
  }
  // "2nd item" has become "2nd_item" by now and leaves as "_2nd_item"; an empty name becomes "_".
  if (out.empty() || !is_name_start(out.front())) out.insert(out.begin(), '_');
  return out;
}

void note_field(std::vector<std::string>& notices, std::string_view notice, std::string_view field) {
  for (auto& existing : notices) {
    if (!std::string_view(existing).starts_with(notice)) continue;
    // Four separators mean five fields, so the sixth field adds ", …" instead of its name. Later
    // fields find that ending and change nothing.
    if (count_separators(existing) + 1 >= kMaxNoticeFields) {
      if (!std::string_view(existing).ends_with("…")) existing += ", …";
    } else {
      existing += fmt::format(", {}", field);
    }
    return;
  }
  // The limit stops new notices only; those already in the list still take fields above.
  if (notices.size() >= kMaxNotices) return;
  notices.push_back(fmt::format("{}: {}", notice, field));
}

// The pointer returned leads into a `children` vector, so a later call that adds nodes can
// invalidate it; use it before the next insert. An empty path gives `root` itself.
NewNode* insert_path(NewNode& root, std::span<const som::Segment> path, NodeBudget& budget) {
  if (path.size() > kMaxNewPathSegments) return nullptr;
  NewNode* node = &root;
  for (const auto& segment : path) {
    if (segment.index > kMaxNewIndex) return nullptr;
    // Instances are counted by the cleaned name, so "a b" and "a_b" share one list.
    std::string name = element_name(segment.name);
    auto& positions = node->by_name[name];
    if (segment.index >= positions.size()) {
      // With one instance present and index 3 asked for, 3 - 1 + 1 = 3 nodes are added, at indexes
      // 1, 2 and 3.
      const std::uint64_t needed = segment.index - positions.size() + 1;
      // Both factors are at most 10,001 and 4 MiB of name: no overflow.
      if (needed > budget.nodes || name.size() * needed > budget.name_bytes) return nullptr;
      budget.nodes -= needed;
      budget.name_bytes -= name.size() * needed;
      for (std::uint64_t k = 0; k < needed; ++k) {
        // Taken before the push, the size is the new node's position. Positions are kept instead
        // of pointers because `children` may reallocate as it grows.
        positions.push_back(node->children.size());
        node->children.push_back(NewNode{name, {}, {}, {}});
      }
    }
    node = &node->children[positions[segment.index]];
  }
  return node;
}

std::uint64_t count_nodes(const NewNode& node) {
  std::uint64_t count = 0;
  for (const auto& child : node.children) count += 1 + count_nodes(child);
  return count;
}

std::string write_nodes(const NewNode& node) {
  std::string out;
  write_children(node, out);
  return out;
}

std::string new_data_xml(std::span<const FieldValue> values, std::vector<std::string>& notices) {
  NewNode root;
  // One budget covers all the values together, not each field.
  NodeBudget budget;
  for (const auto& write : values) {
    if (NewNode* node = insert_path(root, write.path, budget)) {
      // Values with the same path reach the same node, and the last one stays.
      node->value = write.value;
    } else {
      note_field(notices, msg::kPathTooDeep, write.name);
    }
    // Run here only for its `dropped` flag, also when no node was made, so one field can appear
    // under both notices.
    if (escape_xml(write.value).dropped) note_field(notices, msg::kCharactersLeftOut, write.name);
  }
  return write_nodes(root);
}

std::string qualified_name(std::string_view data_prefix, Declarations& declarations,
                           const std::optional<std::string>& namespace_uri, std::string_view local_name) {
  const std::string name = element_name(local_name);
  if (!namespace_uri) return name;
  // The xml prefix is bound by the XML namespace standard and needs no declaration.
  if (*namespace_uri == kXmlNamespace) return fmt::format("xml:{}", name);
  // `data_prefix` is not added to the declarations, so it has to be in scope where the text is
  // placed.
  if (*namespace_uri == kXfaDataNamespace) return fmt::format("{}:{}", data_prefix, name);
  std::size_t position = 0;
  while (position < declarations.size() && declarations[position].second != *namespace_uri) ++position;
  // The prefix number is the position in the list: a second distinct URI gets n1. Entries must
  // therefore never be removed or reordered.
  if (position == declarations.size())
    declarations.emplace_back(fmt::format("n{}", position), *namespace_uri);
  return fmt::format("n{}:{}", position, name);
}

void write_element(const XmlElement& element, std::string_view data_prefix, std::string& out,
                   std::size_t depth) {
  if (depth > kMaxWriteDepth) return;
  // Each element starts its own list at n0. A child may bind n0 to another URI than its parent,
  // which is valid because it declares every generated prefix it uses.
  Declarations declarations;
  const std::string name = qualified_name(data_prefix, declarations, element.namespace_uri, element.name);
  std::string attributes;
  const std::size_t count = std::min(element.attributes.size(), kMaxWrittenAttributes);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& attribute = element.attributes[i];
    // Built before the start tag is written, since attribute names can still add declarations to
    // it.
    attributes += fmt::format(
        " {}=\"{}\"", qualified_name(data_prefix, declarations, attribute.namespace_uri, attribute.name),
        escape_xml(attribute.value).text);
  }
  out += '<';
  out += name;
  for (const auto& [prefix, uri] : declarations)
    out += fmt::format(" xmlns:{}=\"{}\"", prefix, escape_xml(uri).text);
  out += attributes;
  if (element.text.empty() && element.children.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  // The text goes ahead of all children, as XmlElement does not hold where between them it stood.
  out += escape_xml(element.text).text;
  for (const auto& child : element.children) write_element(child, data_prefix, out, depth + 1);
  out += fmt::format("</{}>", name);
}

}  // namespace vexa::xfa::data
