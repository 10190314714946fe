// Field values as the two XML forms: the flat <fields> document with one
// element per field, and the `fields` part of XFDF, whose `field` elements
// nest by the parts of a dotted name. Also which fields a form exports.
#include <fmt/format.h>
#include <unicode/uchar.h>

#include <memory>
#include <unordered_map>

#include "cos/utf8.hpp"
#include "forms/fields/model.hpp"
#include "forms/fields/read.hpp"
#include "xfdf/comment_vocabulary.hpp"
#include "xfdf/messages.hpp"
#include "xfdf/xfdf.hpp"
#include "xfdf/xml.hpp"

namespace vexa::xfdf {

namespace {

// The namespace the <fields> document declares for its `xfdf:original`
// attribute.
constexpr std::string_view kTransitionNamespace = "http://ns.adobe.com/xfdf-transition/";
constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// `field` elements nest at most this deep below `fields` when read: a
// field 64 levels down is refused.
constexpr std::size_t kMaxFieldLevel = 64;
// A dotted name is split into at most this many parts when it is written
// as nested `field` elements, the last part keeping the rest of the name,
// so that everything written reads back.
constexpr std::size_t kMaxNameParts = kMaxFieldLevel - 1;

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0; }

bool is_numeric(char32_t c) {
  const auto category = u_charType(static_cast<UChar32>(c));
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

// XML 1.0 NameStartChar, without ":" (which names written here never hold).
bool is_name_start_char(char32_t c) {
  return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// XML 1.0 NameChar, without ":".
bool is_name_char(char32_t c) {
  return is_name_start_char(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// One node of the tree of dotted names that XFDF nests: a name part, the
// values of the field ending here, and the nodes below in first-use order.
struct FieldNode {
  std::string name;
  std::vector<std::string> values;
  std::vector<std::size_t> children;  // indexes into the tree's nodes
};

// The nodes of the name tree; node 0 is the nameless root. Children are
// found by (parent, name) in one map, so building stays linear in the
// number of name parts.
class FieldTree {
 public:
  FieldTree() { nodes_.emplace_back(); }

  void add(std::string_view full_name, const std::vector<std::string>& values) {
    std::size_t node = 0;
    std::size_t start = 0;
    for (std::size_t part = 1;; ++part) {
      const std::size_t dot = part < kMaxNameParts ? full_name.find('.', start) : std::string_view::npos;
      const std::string_view name =
          full_name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
      node = child(node, name);
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
    nodes_[node].values = values;
  }

  // Appends the node and everything below it: `<field name="…">`, its
  // values, its children, then `</field>` and a line feed.
  void write(std::size_t index, std::string& out) const {
    const FieldNode& node = nodes_[index];
    out += "<field name=\"";
    out += escape_xml(node.name);
    out += "\">";
    for (const std::string& value : node.values) {
      out += "<value>";
      out += escape_xml(value);
      out += "</value>";
    }
    for (const std::size_t c : node.children) write(c, out);
    out += "</field>\n";
  }

  const std::vector<std::size_t>& top_level() const { return nodes_[0].children; }

 private:
  std::size_t child(std::size_t parent, std::string_view name) {
    std::string key = fmt::format("{}:", parent);
    key += name;
    const auto [found, added] = index_.try_emplace(std::move(key), nodes_.size());
    if (added) {
      nodes_.push_back(FieldNode{std::string(name), {}, {}});
      nodes_[parent].children.push_back(found->second);
    }
    return found->second;
  }

  std::vector<FieldNode> nodes_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace

std::vector<DataField> form_field_values(const cos::Document& document) {
  const forms::Form form = forms::read_form(document);
  std::vector<DataField> records;
  records.reserve(form.fields.size());
  for (const forms::Field& field : form.fields) {
    if (field.kind == forms::FieldKind::PushButton || field.kind == forms::FieldKind::Signature) continue;
    // What a password field holds never leaves the document.
    if (field.kind == forms::FieldKind::Text && (field.flags & forms::flag::Password) != 0) continue;
    // Nor does that of a field marked NoExport.
    if ((field.flags & forms::flag::NoExport) != 0) continue;
    std::vector<std::string> values = field.value_texts();
    const bool button = field.kind == forms::FieldKind::CheckBox || field.kind == forms::FieldKind::Radio;
    if (button && values.empty()) values.emplace_back("Off");
    records.push_back(DataField{field.name, std::move(values)});
  }
  return records;
}

std::string xml_element_name(std::string_view field_name) {
  std::string name;
  name.reserve(field_name.size() + 1);
  for (std::size_t i = 0; i < field_name.size();) {
    char32_t c;
    bool valid;
    const std::size_t length = cos::decode_utf8(field_name, i, c, valid);
    if (c == '-' || c == '.' || c == '_' ||
        (valid && (is_alphabetic(c) || is_numeric(c)) && is_name_char(c))) {
      name.append(field_name.substr(i, length));
    } else {
      name += '_';
    }
    i += length;
  }
  bool starts_well = false;
  if (!name.empty()) {
    char32_t first;
    bool valid;
    cos::decode_utf8(name, 0, first, valid);
    starts_well = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_' ||
                  (first > 0xA9 && is_alphabetic(first) && is_name_start_char(first));
  }
  return starts_well ? name : '_' + name;
}

std::string write_fields_xml(std::span<const std::pair<std::string, std::string>> fields) {
  std::string out(kXmlDeclaration);
  out += fmt::format("<fields xmlns:xfdf=\"{}\">\n", kTransitionNamespace);
  for (const auto& [field_name, value] : fields) {
    const std::string element = xml_element_name(field_name);
    out += '<';
    out += element;
    if (element != field_name) {
      out += " xfdf:original=\"";
      out += escape_xml(field_name);
      out += '"';
    }
    out += '>';
    out += escape_xml(value);
    out += "</";
    out += element;
    out += ">\n";
  }
  out += "</fields>\n";
  return out;
}

Result<std::vector<DataField>> xml_field_records(pugi::xml_node root) {
  std::vector<DataField> records;
  for (pugi::xml_node element = root.first_child(); element; element = element.next_sibling()) {
    if (element.type() != pugi::node_element) continue;
    const pugi::xml_attribute original = attribute(element, "original");
    std::string name = original ? std::string(original.value()) : std::string(local_name(element.name()));
    records.push_back(DataField{std::move(name), {element_text(element)}});
  }
  return records;
}

std::string export_xfdf_fields(const cos::Document& document, bool include_comments, bool include_fields,
                               std::string_view file_name) {
  std::string out(kXmlDeclaration);
  out += fmt::format("<xfdf xmlns=\"{}\" xml:space=\"preserve\">\n", XFDF_NAMESPACE);
  if (include_comments) {
    out += "<annots>\n";
    // Comments without a name of their own are named, so that importing
    // the file replaces them rather than adding copies.
    write_annotation(document, out, nullptr, false, true);
    out += "</annots>\n";
  }
  if (include_fields) {
    FieldTree tree;
    for (const DataField& record : form_field_values(document)) tree.add(record.name, record.values);
    out += "<fields>\n";
    for (const std::size_t node : tree.top_level()) tree.write(node, out);
    out += "</fields>\n";
  }
  out += "<f href=\"";
  out += escape_xml(file_name);
  out += "\"/>\n</xfdf>\n";
  return out;
}

pugi::xml_node find_fields_element(pugi::xml_node element) { return child_element(element, "fields"); }

std::vector<std::string> value_element_texts(pugi::xml_node field) {
  std::vector<std::string> texts;
  for (pugi::xml_node child = field.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element && local_name(child.name()) == "value")
      texts.push_back(element_text(child));
  }
  return texts;
}

Result<void> read_xfdf_fields(pugi::xml_node element, std::size_t level, std::string_view prefix,
                              std::vector<DataField>& out) {
  if (level > kMaxFieldLevel)
    return std::unexpected(ExchangeError::unreadable(messages::xfdf_field_nesting(kMaxFieldLevel)));
  for (pugi::xml_node field = element.first_child(); field; field = field.next_sibling()) {
    if (field.type() != pugi::node_element || local_name(field.name()) != "field") continue;
    const pugi::xml_attribute name = attribute(field, "name");
    if (!name) continue;
    const std::string full_name =
        prefix.empty() ? std::string(name.value()) : fmt::format("{}.{}", prefix, name.value());
    std::vector<std::string> values = value_element_texts(field);
    bool groups = false;
    for (pugi::xml_node child = field.first_child(); child && !groups; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      const std::string_view local = local_name(child.name());
      groups = local == "field" || local == "value-richtext";
    }
    if (!groups || !values.empty()) out.push_back(DataField{full_name, std::move(values)});
    if (auto inner = read_xfdf_fields(field, level + 1, full_name, out); !inner) return inner;
  }
  return {};
}

}  // namespace vexa::xfdf
