// The XML reader of every data file. Before pugixml sees the text, one walk
// over it refuses document type declarations (and so every entity
// declaration), references to entities other than the five predefined ones,
// nesting past XML_NESTING_LIMIT and more than XML_NODE_LIMIT nodes, so no
// tree larger than the limit is ever built. pugixml never reads anything
// outside the text; the tree is checked again after parsing.
#include "xfdf/xml.hpp"

#include <charconv>
#include <cstdint>

#include "xfdf/messages.hpp"

namespace vexa::xfdf {

namespace {

// The options of every parse: CDATA sections as text nodes, character and
// predefined references replaced, line ends normalised, attribute white
// space normalised as XML requires, text made only of white space kept (the
// values of `xml:space="preserve"` files), and document type declarations
// kept as nodes so that the check after parsing sees them.
constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute |
                                   pugi::parse_eol | pugi::parse_ws_pcdata | pugi::parse_doctype;

bool is_xml_char(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The length of the reference that starts with the "&" at `amp` when it is
// one of the five predefined entities or a character reference to an XML
// character; 0 otherwise.
std::size_t reference_length(std::string_view text, std::size_t amp) {
  // The longest accepted reference is "&#x10FFFF;" with leading zeros; a
  // bound keeps a stray "&" from scanning the whole text.
  constexpr std::size_t kLongestReference = 32;
  const std::size_t semicolon = text.substr(amp, kLongestReference).find(';');
  if (semicolon == std::string_view::npos) return 0;
  const std::string_view body = text.substr(amp + 1, semicolon - 1);
  if (body == "amp" || body == "lt" || body == "gt" || body == "quot" || body == "apos") return semicolon + 1;
  if (body.size() < 2 || body.front() != '#') return 0;
  std::string_view digits = body.substr(1);
  int base = 10;
  if (digits.front() == 'x') {
    digits.remove_prefix(1);
    base = 16;
  }
  if (digits.empty()) return 0;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (error != std::errc() || end != digits.data() + digits.size() || !is_xml_char(value)) return 0;
  return semicolon + 1;
}

// The walk before parsing. It counts the nodes pugixml will build
// (elements, their attributes, CDATA sections and runs of text inside the
// root) and stops at the first refusal; constructs left open at the end
// are left for the parser to report.
std::expected<void, std::string> check_before_parsing(std::string_view text) {
  std::size_t nodes = 0;
  std::size_t depth = 0;
  bool in_text_run = false;
  const auto count = [&nodes]() { return ++nodes <= XML_NODE_LIMIT; };
  const auto too_many = [] { return std::unexpected(messages::xml_node_limit(XML_NODE_LIMIT)); };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '&') {
      const std::size_t length = reference_length(text, i);
      if (length == 0) return std::unexpected(messages::xml_entity());
      if (depth > 0 && !in_text_run) {
        in_text_run = true;
        if (!count()) return too_many();
      }
      i += length;
      continue;
    }
    if (c != '<') {
      if (depth > 0 && !in_text_run) {
        in_text_run = true;
        if (!count()) return too_many();
      }
      const std::size_t next = text.find_first_of("<&", i);
      i = next == std::string_view::npos ? text.size() : next;
      continue;
    }
    in_text_run = false;
    const std::string_view rest = text.substr(i);
    std::size_t close = std::string_view::npos;
    if (rest.starts_with("<!--")) {
      close = text.find("-->", i + 4);
      if (close != std::string_view::npos) close += 3;
    } else if (rest.starts_with("<![CDATA[")) {
      close = text.find("]]>", i + 9);
      if (close != std::string_view::npos) close += 3;
      if (!count()) return too_many();
    } else if (rest.starts_with("<?")) {
      close = text.find("?>", i + 2);
      if (close != std::string_view::npos) close += 2;
    } else if (rest.starts_with("<!")) {
      return std::unexpected(messages::xml_declaration());
    } else if (rest.starts_with("</")) {
      close = text.find('>', i + 2);
      if (close != std::string_view::npos) {
        close += 1;
        if (depth > 0) --depth;
      }
    } else {
      if (!count()) return too_many();
      char quote = 0;
      char last = 0;
      std::size_t j = i + 1;
      for (; j < text.size(); ++j) {
        const char t = text[j];
        if (quote != 0) {
          if (t == quote) {
            quote = 0;
          } else if (t == '&') {
            const std::size_t length = reference_length(text, j);
            if (length == 0) return std::unexpected(messages::xml_entity());
            j += length - 1;
          }
        } else if (t == '"' || t == '\'') {
          quote = t;
        } else if (t == '>') {
          break;
        } else {
          if (t == '=' && !count()) return too_many();
          if (t != ' ' && t != '\t' && t != '\n' && t != '\r' && t != '\f') last = t;
        }
      }
      if (j < text.size()) {
        close = j + 1;
        if (last != '/') {
          ++depth;
          if (depth > XML_NESTING_LIMIT)
            return std::unexpected(messages::xml_nesting(depth, XML_NESTING_LIMIT));
        }
      }
    }
    if (close == std::string_view::npos) break;
    i = close;
  }
  return {};
}

// The tree after parsing: no document type declaration anywhere, at most
// XML_NODE_LIMIT nodes and attributes, exactly one root element.
std::expected<void, std::string> check_after_parsing(const pugi::xml_document& document) {
  std::size_t nodes = 0;
  std::size_t roots = 0;
  for (pugi::xml_node top = document.first_child(); top; top = top.next_sibling()) {
    if (top.type() == pugi::node_element) ++roots;
  }
  if (roots != 1) return std::unexpected(messages::xml_root_count());
  pugi::xml_node node = document.first_child();
  while (node) {
    if (node.type() == pugi::node_doctype) return std::unexpected(messages::xml_declaration());
    ++nodes;
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) ++nodes;
    if (nodes > XML_NODE_LIMIT) return std::unexpected(messages::xml_node_limit(XML_NODE_LIMIT));
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && !node.next_sibling()) node = node.parent();
    if (node) node = node.next_sibling();
  }
  return {};
}

bool is_namespace_declaration(std::string_view name) { return name == "xmlns" || name.starts_with("xmlns:"); }

}  // namespace

std::expected<std::unique_ptr<XmlTree>, std::string> read_xml(std::string_view text) {
  if (auto checked = check_before_parsing(text); !checked) return std::unexpected(std::move(checked.error()));
  auto tree = std::make_unique<XmlTree>();
  const pugi::xml_parse_result parsed =
      tree->document.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
  if (!parsed) return std::unexpected(messages::xml_parse(parsed.description(), parsed.offset));
  if (auto checked = check_after_parsing(tree->document); !checked)
    return std::unexpected(std::move(checked.error()));
  return tree;
}

std::string_view local_name(const char* name) {
  const std::string_view qualified = name == nullptr ? std::string_view() : std::string_view(name);
  const std::size_t colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

pugi::xml_node child_element(pugi::xml_node parent, std::string_view local) {
  for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_element && local_name(node.name()) == local) return node;
  }
  return {};
}

pugi::xml_attribute attribute(pugi::xml_node element, std::string_view local) {
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
    if (is_namespace_declaration(a.name())) continue;
    if (local_name(a.name()) == local) return a;
  }
  return {};
}

std::string element_text(pugi::xml_node element) {
  std::string text;
  pugi::xml_node node = element.first_child();
  while (node) {
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) text += node.value();
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node != element && !node.next_sibling()) node = node.parent();
    if (node == element) break;
    node = node.next_sibling();
  }
  return text;
}

}  // namespace vexa::xfdf
