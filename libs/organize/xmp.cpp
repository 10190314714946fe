#include "organize/xmp.hpp"

#include <algorithm>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "cos/utf8.hpp"
#include "organize/xmp_text.hpp"

namespace vexa::organize {
namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// Whitespace-only text between elements is kept, so that the parts of the
// packet that are not changed keep their layout; line ends are left as they
// are. Attribute whitespace is normalised as every XML reader does.
constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_comments |
                                   pugi::parse_pi | pugi::parse_ws_pcdata | pugi::parse_wconv_attribute;

struct QName {
  std::string_view prefix;
  std::string_view local;
};

QName split_name(std::string_view qualified) {
  const auto colon = qualified.find(':');
  if (colon == std::string_view::npos) return {{}, qualified};
  return {qualified.substr(0, colon), qualified.substr(colon + 1)};
}

std::string join_name(std::string_view prefix, std::string_view local) {
  if (prefix.empty()) return std::string(local);
  std::string name(prefix);
  name += ':';
  name += local;
  return name;
}

// The URI bound to a prefix where the element stands; "" when unbound. An
// attribute without a prefix is in no namespace.
std::string_view namespace_uri(pugi::xml_node element, std::string_view prefix, bool attribute) {
  if (prefix == "xml") return kXmlNamespace;
  if (prefix.empty() && attribute) return {};
  const std::string declaration = prefix.empty() ? std::string("xmlns") : join_name("xmlns", prefix);
  for (pugi::xml_node node = element; node && node.type() == pugi::node_element; node = node.parent()) {
    if (const pugi::xml_attribute bound = node.attribute(declaration.c_str())) return bound.value();
  }
  return {};
}

// Whether a name written in the packet names the property: the same
// qualified name, or the same local name in the property's namespace.
bool names_property(pugi::xml_node scope, std::string_view qualified, bool attribute,
                    const XmpProperty& property) {
  if (qualified == property.name) return true;
  if (property.namespace_uri.empty()) return false;
  const QName written = split_name(qualified);
  if (written.local != split_name(property.name).local) return false;
  return namespace_uri(scope, written.prefix, attribute) == property.namespace_uri;
}

bool is_rdf(pugi::xml_node node, std::string_view local) {
  if (node.type() != pugi::node_element) return false;
  const std::string_view name = node.name();
  const QName written = split_name(name);
  if (written.local != local) return false;
  return written.prefix == "rdf" || namespace_uri(node, written.prefix, false) == kRdfNamespace;
}

bool is_rdf_attribute(pugi::xml_node element, const pugi::xml_attribute& attribute, std::string_view local) {
  const QName written = split_name(attribute.name());
  if (written.local != local || written.prefix.empty()) return false;
  return written.prefix == "rdf" || namespace_uri(element, written.prefix, true) == kRdfNamespace;
}

// The first rdf:RDF element in document order, at most kMaxXmpDepth deep.
pugi::xml_node find_rdf(pugi::xml_node root) {
  pugi::xml_node node = root;
  std::size_t depth = 0;
  while (node) {
    if (is_rdf(node, "RDF")) return node;
    if (node.type() == pugi::node_element && depth < kMaxXmpDepth && node.first_child()) {
      node = node.first_child();
      ++depth;
      continue;
    }
    while (node != root && !node.next_sibling()) {
      node = node.parent();
      --depth;
    }
    if (node == root) return {};
    node = node.next_sibling();
  }
  return {};
}

std::vector<pugi::xml_node> descriptions(pugi::xml_node rdf) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node child = rdf.first_child(); child; child = child.next_sibling()) {
    if (is_rdf(child, "Description")) out.push_back(child);
  }
  return out;
}

// One place where a property is written: an element or an attribute of a
// top-level rdf:Description.
struct Occurrence {
  pugi::xml_node description;
  pugi::xml_node element;
  pugi::xml_attribute attribute;
};

// Every occurrence: the elements first, then the attributes, each in
// document order.
std::vector<Occurrence> occurrences(pugi::xml_node rdf, const XmpProperty& property) {
  std::vector<Occurrence> out;
  const std::vector<pugi::xml_node> all = descriptions(rdf);
  for (const pugi::xml_node description : all) {
    for (pugi::xml_node child = description.first_child(); child; child = child.next_sibling()) {
      if (child.type() == pugi::node_element && names_property(child, child.name(), false, property)) {
        out.push_back({description, child, {}});
      }
    }
  }
  for (const pugi::xml_node description : all) {
    for (pugi::xml_attribute attribute = description.first_attribute(); attribute;
         attribute = attribute.next_attribute()) {
      if (names_property(description, attribute.name(), true, property))
        out.push_back({description, {}, attribute});
    }
  }
  return out;
}

bool has_child_elements(pugi::xml_node node) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element) return true;
  }
  return false;
}

bool is_blank_text(pugi::xml_node node) {
  return node.type() == pugi::node_pcdata && trim_white_space(node.value()).empty();
}

std::optional<std::string> non_empty(std::string_view text) {
  text = trim_white_space(text);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// The text of an element without markup inside; none when it holds elements.
std::optional<std::string> plain_text(pugi::xml_node node) {
  if (has_child_elements(node)) return std::nullopt;
  std::string text;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  return non_empty(text);
}

std::optional<std::string> element_value(pugi::xml_node element, XmpForm form) {
  pugi::xml_node container;
  for (pugi::xml_node child = element.first_child(); child && !container; child = child.next_sibling()) {
    if (is_rdf(child, "Alt") || is_rdf(child, "Seq") || is_rdf(child, "Bag")) container = child;
  }
  if (!container) return plain_text(element);
  std::vector<pugi::xml_node> items;
  for (pugi::xml_node child = container.first_child(); child; child = child.next_sibling()) {
    if (is_rdf(child, "li")) items.push_back(child);
  }
  if (items.empty()) return std::nullopt;
  if (form == XmpForm::Alt) {
    const auto chosen = std::ranges::find_if(items, [](pugi::xml_node item) {
      return std::string_view(item.attribute("xml:lang").value()) == "x-default";
    });
    return plain_text(chosen != items.end() ? *chosen : items.front());
  }
  std::string joined;
  for (const pugi::xml_node item : items) {
    const auto text = plain_text(item);
    if (!text) continue;
    if (!joined.empty()) joined += "; ";
    joined += *text;
  }
  return non_empty(joined);
}

bool xml_allows(char32_t c) {
  if (c == U'\t' || c == U'\n' || c == U'\r') return true;
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  return c != 0xFFFE && c != 0xFFFF;
}

bool needs_cleaning(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    bool valid;
    i += cos::decode_utf8(text, i, c, valid);
    if (!valid || !xml_allows(c)) return true;
  }
  return false;
}

// The text without the characters XML does not allow; an invalid UTF-8
// sequence becomes U+FFFD.
std::string xml_clean(std::string_view text) {
  if (!needs_cleaning(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  cos::for_each_code_point(text, [&](char32_t c) {
    if (xml_allows(c)) cos::append_utf8(out, c);
  });
  return out;
}

// Drops characters XML does not allow from every text and attribute value,
// so that what the parser accepted leniently is written out well-formed.
void clean_tree(pugi::xml_node root) {
  pugi::xml_node node = root;
  while (node) {
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
      if (needs_cleaning(node.value())) node.set_value(xml_clean(node.value()).c_str());
    }
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
         attribute = attribute.next_attribute()) {
      if (needs_cleaning(attribute.value())) attribute.set_value(xml_clean(attribute.value()).c_str());
    }
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node != root && !node.next_sibling()) node = node.parent();
    if (node == root) return;
    node = node.next_sibling();
  }
}

// A parsed packet and where its root element lies in the text: the text
// before and after it (the wrapper and the padding) is kept as it is.
struct ParsedPacket {
  pugi::xml_document document;
  std::size_t root_begin = 0;
  std::size_t root_end = 0;
};

bool parse_packet(std::string_view text, ParsedPacket& packet) {
  if (text.size() > kMaxXmpBytes || !cos::is_valid_utf8(text)) return false;
  const pugi::xml_parse_result result =
      packet.document.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
  if (!result) return false;
  const pugi::xml_node root = packet.document.document_element();
  if (!root) return false;
  // The offsets point at the names, just after "<" (or "<?", "<!--").
  const std::ptrdiff_t name_at = root.offset_debug();
  if (name_at < 1 || static_cast<std::size_t>(name_at) > text.size() || text[name_at - 1] != '<')
    return false;
  packet.root_begin = static_cast<std::size_t>(name_at - 1);
  std::size_t limit = text.size();
  if (const pugi::xml_node next = root.next_sibling()) {
    const std::ptrdiff_t next_at = next.offset_debug();
    if (next_at < 0 || static_cast<std::size_t>(next_at) > text.size()) return false;
    limit = static_cast<std::size_t>(next_at);
  }
  if (limit == 0) return false;
  const std::size_t close = text.rfind('>', limit - 1);
  if (close == std::string_view::npos || close < packet.root_begin) return false;
  packet.root_end = close + 1;
  return true;
}

struct StringWriter final : pugi::xml_writer {
  std::string out;
  void write(const void* data, std::size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The packet text with the root element written anew. The whitespace
// padding before the closing "<?xpacket end" is shortened by what the XML
// grew (keeping at least one character) or lengthened by what it shrank,
// so that a packet meant for updates in place keeps its size where it can.
std::string write_packet(std::string_view text, ParsedPacket& packet) {
  pugi::xml_node root = packet.document.document_element();
  clean_tree(root);
  StringWriter writer;
  root.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
  const std::string& body = writer.out;

  std::string tail(text.substr(packet.root_end));
  const std::size_t close = tail.rfind("<?xpacket end");
  if (close != std::string::npos) {
    std::size_t padding_begin = close;
    while (padding_begin > 0 && is_xml_space(tail[padding_begin - 1])) --padding_begin;
    const std::size_t padding = close - padding_begin;
    const std::size_t old_size = packet.root_end - packet.root_begin;
    // The change is made before the padding's last character, so that the
    // line break that usually ends it stays.
    if (body.size() > old_size && padding > 1) {
      const std::size_t cut = std::min(body.size() - old_size, padding - 1);
      tail.erase(close - 1 - cut, cut);
    } else if (body.size() < old_size && padding > 0) {
      tail.insert(close - 1, old_size - body.size(), ' ');
    }
  }
  std::string out;
  out.reserve(packet.root_begin + body.size() + tail.size());
  out.append(text.substr(0, packet.root_begin));
  out += body;
  out += tail;
  return out;
}

// Removes an element with the blank text that indents it.
void remove_element(pugi::xml_node element) {
  pugi::xml_node parent = element.parent();
  const pugi::xml_node before = element.previous_sibling();
  if (before && is_blank_text(before)) parent.remove_child(before);
  parent.remove_child(element);
}

// Makes the element hold the value in the property's form. Its content and
// its attributes other than namespace declarations go.
void write_value(pugi::xml_node element, std::string_view rdf_prefix, XmpForm form,
                 const std::string& value) {
  while (pugi::xml_node child = element.first_child()) element.remove_child(child);
  for (pugi::xml_attribute attribute = element.first_attribute(); attribute;) {
    const pugi::xml_attribute next = attribute.next_attribute();
    const std::string_view name = attribute.name();
    if (name != "xmlns" && !name.starts_with("xmlns:")) element.remove_attribute(attribute);
    attribute = next;
  }
  pugi::xml_node holder = element;
  if (form != XmpForm::Simple) {
    pugi::xml_node container =
        element.append_child(join_name(rdf_prefix, form == XmpForm::Alt ? "Alt" : "Seq").c_str());
    holder = container.append_child(join_name(rdf_prefix, "li").c_str());
    if (form == XmpForm::Alt) holder.append_attribute("xml:lang").set_value("x-default");
  }
  holder.append_child(pugi::node_pcdata).set_value(value.c_str());
}

// A new element at the end of a parent's content: before the blank text
// that indents the closing tag, and itself indented as the parent's first
// element is.
pugi::xml_node append_element(pugi::xml_node parent, const std::string& name) {
  const pugi::xml_node last = parent.last_child();
  if (!last || !is_blank_text(last)) return parent.append_child(name.c_str());
  std::string indentation = "\n";
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const pugi::xml_node before = child.previous_sibling();
    if (before && is_blank_text(before)) indentation = before.value();
    break;
  }
  pugi::xml_node element = parent.insert_child_before(pugi::node_element, last);
  element.set_name(name.c_str());
  parent.insert_child_before(pugi::node_pcdata, element).set_value(indentation.c_str());
  return element;
}

// Adds the property in a new rdf:Description at the end of rdf:RDF, with
// the rdf:about of the first description and a declaration of the
// property's prefix. False when the prefix has no namespace to declare.
bool add_description(pugi::xml_node rdf, const XmpProperty& property, const std::string& value) {
  const QName name = split_name(property.name);
  if (!name.prefix.empty() && property.namespace_uri.empty()) return false;
  const std::string_view rdf_prefix = split_name(rdf.name()).prefix;

  std::string about;
  const std::vector<pugi::xml_node> existing = descriptions(rdf);
  if (!existing.empty()) {
    for (pugi::xml_attribute attribute = existing.front().first_attribute(); attribute;
         attribute = attribute.next_attribute()) {
      if (is_rdf_attribute(existing.front(), attribute, "about")) {
        about = attribute.value();
        break;
      }
    }
  }
  pugi::xml_node description = append_element(rdf, join_name(rdf_prefix, "Description"));
  description.append_attribute(join_name(rdf_prefix, "about").c_str()).set_value(about.c_str());
  if (!name.prefix.empty()) {
    description.append_attribute(join_name("xmlns", name.prefix).c_str())
        .set_value(property.namespace_uri.c_str());
  }
  write_value(append_element(description, property.name), rdf_prefix, property.form, value);
  return true;
}

}  // namespace

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : xml_clean(text)) {
    const std::string_view entity = cos::xml_entity(static_cast<unsigned char>(c));
    if (entity.empty()) {
      out += c;
    } else {
      out += entity;
    }
  }
  return out;
}

std::optional<XmpProperty> xmp_property_for_key(std::string_view key) {
  struct Row {
    std::string_view key;
    std::string_view name;
    std::string_view uri;
    XmpForm form;
  };
  static constexpr Row kRows[] = {
      {"Title", "dc:title", kDublinCoreNamespace, XmpForm::Alt},
      {"Author", "dc:creator", kDublinCoreNamespace, XmpForm::Seq},
      {"Subject", "dc:description", kDublinCoreNamespace, XmpForm::Alt},
      {"Creator", "xmp:CreatorTool", kXmpBasicNamespace, XmpForm::Simple},
      {"Keywords", "pdf:Keywords", kXmpPdfNamespace, XmpForm::Simple},
      {"Producer", "pdf:Producer", kXmpPdfNamespace, XmpForm::Simple},
  };
  for (const Row& row : kRows) {
    if (row.key == key) return XmpProperty{std::string(row.name), std::string(row.uri), row.form};
  }
  return std::nullopt;
}

std::optional<XmpPacket> load_xmp_packet(const cos::Document& document) {
  const auto root = document.root_id();
  if (!root) return std::nullopt;
  const auto catalog = document.resolve_dictionary(cos::Object::reference(*root));
  if (!catalog) return std::nullopt;
  const cos::Object* metadata = catalog->get("Metadata");
  const auto id = metadata ? metadata->as_reference() : std::nullopt;
  if (!id) return std::nullopt;
  const cos::ObjectPtr value = document.get_object(id->number, id->generation);
  const cos::Stream* stream = value->as_stream();
  if (!stream) return std::nullopt;
  auto bytes = document.resolve_stream_params(*stream).decode(kMaxXmpBytes);
  if (!bytes) return std::nullopt;
  std::string text(cos::as_chars(*bytes));
  if (!cos::is_valid_utf8(text)) return std::nullopt;
  return XmpPacket{*id, stream->dict, std::move(text)};
}

void store_xmp_packet(cos::Document& document, cos::ObjectId id, const cos::Dictionary& old_dict,
                      std::string_view text) {
  cos::Dictionary dict = old_dict;
  for (const std::string_view key : {"Filter", "DecodeParms", "DL", "Length"}) dict.remove(key);
  const cos::BytesView bytes = cos::as_bytes(text);
  document.set_object(
      id.number, id.generation,
      cos::Object::stream(cos::Stream::create(std::move(dict), cos::Bytes(bytes.begin(), bytes.end()))));
}

std::optional<std::string> read_xmp_property(std::string_view text, const XmpProperty& property) {
  ParsedPacket packet;
  if (!parse_packet(text, packet)) return std::nullopt;
  const pugi::xml_node rdf = find_rdf(packet.document.document_element());
  if (!rdf) return std::nullopt;
  const std::vector<Occurrence> found = occurrences(rdf, property);
  if (found.empty()) return std::nullopt;
  const Occurrence& first = found.front();
  if (first.element) return element_value(first.element, property.form);
  return non_empty(first.attribute.value());
}

std::optional<std::string> packet_value(std::string_view text, std::string_view name) {
  return read_xmp_property(text, XmpProperty{std::string(name), {}, XmpForm::Simple});
}

std::optional<std::string> read_metadata(const cos::Document& document, std::string_view key) {
  if (const cos::Object* entry = document.trailer.get("Info")) {
    if (const auto info = document.resolve_dictionary(*entry)) {
      if (const cos::Object* value = info->get(key)) {
        const cos::ObjectPtr resolved = document.resolve(*value);
        if (const cos::StringValue* string = resolved->as_string()) {
          std::string text = cos::decode_text_string(string->bytes);
          std::string_view inner = text;
          while (!inner.empty() && inner.front() == '\0') inner.remove_prefix(1);
          while (!inner.empty() && inner.back() == '\0') inner.remove_suffix(1);
          if (!trim_white_space(inner).empty()) return text;
        }
      }
    }
  }
  const auto property = xmp_property_for_key(key);
  if (!property) return std::nullopt;
  const auto packet = load_xmp_packet(document);
  if (!packet) return std::nullopt;
  return read_xmp_property(packet->text, *property);
}

std::optional<std::string> metadata_field(const cos::Document& document,
                                          std::optional<std::string_view> packet, std::string_view key,
                                          std::string_view name) {
  if (const auto value = read_metadata(document, key)) {
    if (auto trimmed = non_empty(*value)) return trimmed;
  }
  if (packet) return packet_value(*packet, name);
  return std::nullopt;
}

std::optional<std::string> update_xmp(std::string_view text, const XmpProperty& property,
                                      std::string_view value) {
  return change_xmp(text, property, value).text;
}

XmpChange change_xmp(std::string_view text, const XmpProperty& property, std::string_view value) {
  // A value that alone fills the limit can never fit.
  if (value.size() >= kMaxXmpBytes) return {};
  if (text.size() > kMaxXmpBytes || !cos::is_valid_utf8(text)) return {};
  ParsedPacket packet;
  if (!parse_packet(text, packet)) return change_xmp_text(text, property, value);
  const pugi::xml_node rdf = find_rdf(packet.document.document_element());
  if (!rdf) return {};
  const std::string_view rdf_prefix = split_name(rdf.name()).prefix;
  std::vector<Occurrence> found = occurrences(rdf, property);

  if (value.empty()) {
    if (found.empty()) return {};
    for (Occurrence& occurrence : found) {
      if (occurrence.element) {
        remove_element(occurrence.element);
      } else {
        occurrence.description.remove_attribute(occurrence.attribute);
      }
    }
  } else {
    const std::string clean = xml_clean(value);
    if (found.empty()) {
      if (!add_description(rdf, property, clean)) return {};
    } else {
      Occurrence& first = found.front();
      if (first.element) {
        write_value(first.element, rdf_prefix, property.form, clean);
      } else if (property.form == XmpForm::Simple) {
        first.attribute.set_value(clean.c_str());
      } else {
        // An array or alternative cannot be an attribute: it becomes an
        // element of the same description, where its prefix is declared.
        const std::string name = first.attribute.name();
        first.description.remove_attribute(first.attribute);
        write_value(append_element(first.description, name), rdf_prefix, property.form, clean);
      }
      for (std::size_t i = 1; i < found.size(); ++i) {
        if (found[i].element) {
          remove_element(found[i].element);
        } else {
          found[i].description.remove_attribute(found[i].attribute);
        }
      }
    }
  }
  std::string out = write_packet(text, packet);
  if (out.size() > kMaxXmpBytes) return {};
  return {std::move(out)};
}

}  // namespace vexa::organize
