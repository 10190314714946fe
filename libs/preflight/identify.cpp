/*
 * Turns a document's catalog into one Identification: the names of its output intents and the
 * PDF/A and PDF/UA parts its XMP metadata claims. The metadata path runs from the decoded stream
 * through an XML tree and a recursive walk that collects raw claim strings, which are then parsed
 * into numbers and upper-case text. The walk shares one stack of namespace bindings, whose entries
 * are views into the XML tree, so the tree has to outlive the walk. Trouble in the metadata leaves
 * the claims empty; an error is answered only for a catalog that can't be found or read.
 */
#include "preflight/identify.hpp"

#include <charconv>
#include <pugixml.hpp>
#include <string_view>
#include <utility>
#include <vector>

namespace vexa::preflight {
namespace {

constexpr std::string_view kPdfANamespace = "http://www.aiim.org/pdfa/ns/id/";
constexpr std::string_view kPdfUANamespace = "http://www.aiim.org/pdfua/ns/id/";

using Bindings = std::vector<std::pair<std::string_view, std::string_view>>;

// The namespace URI bound to the prefix of a qualified name, innermost
// binding first; "" for an unbound prefix.
std::string_view namespace_of(const Bindings& bindings, std::string_view qualified, std::string_view& local) {
  // For "pdfaid:part" the prefix is "pdfaid" and the local name "part". A name without a colon has
  // the empty prefix, which is also how a plain xmlns declaration is stored, so it finds the
  // default namespace.
  const auto colon = qualified.find(':');
  const std::string_view prefix =
      colon == std::string_view::npos ? std::string_view{} : qualified.substr(0, colon);
  local = colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
  for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
    if (it->first == prefix) return it->second;
  }
  return {};
}

struct ClaimReader {
  XmpClaims claims;

  // Takes a property when it is one of the three and not found before.
  void take(std::string_view uri, std::string_view local, std::string_view value) {
    std::optional<std::string>* slot = nullptr;
    if (uri == kPdfANamespace && local == "part") slot = &claims.pdfa_part;
    if (uri == kPdfANamespace && local == "conformance") slot = &claims.pdfa_conformance;
    if (uri == kPdfUANamespace && local == "part") slot = &claims.pdfua_part;
    // The first value in walk order wins, even when it is empty; later ones are ignored.
    if (slot && !*slot) *slot = std::string(value);
  }

  void visit(const pugi::xml_node& element, Bindings& bindings, std::size_t depth) {
    // Elements nested deeper than the limit are ignored with all that is below them, which bounds
    // the recursion.
    if (depth > kMaxXmlDepth) return;
    // Bindings declared on this element hold for it and its descendants, so the old size is kept
    // here and restored at the end; siblings must not see them.
    const std::size_t scope = bindings.size();
    // Declarations are gathered before any other attribute is looked up, since an attribute may
    // stand ahead of the xmlns that binds its prefix.
    for (const pugi::xml_attribute& attribute : element.attributes()) {
      const std::string_view name = attribute.name();
      if (name == "xmlns") bindings.emplace_back(std::string_view{}, attribute.value());
      if (name.starts_with("xmlns:")) bindings.emplace_back(name.substr(6), attribute.value());
    }
    std::string_view local;
    for (const pugi::xml_attribute& attribute : element.attributes()) {
      const std::string_view name = attribute.name();
      if (name == "xmlns" || name.starts_with("xmlns:")) continue;
      // An attribute without a prefix belongs to no namespace.
      if (name.find(':') == std::string_view::npos) continue;
      take(namespace_of(bindings, name, local), local, attribute.value());
    }
    const std::string_view uri = namespace_of(bindings, element.name(), local);
    take(uri, local, element.text().get());
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
      if (child.type() == pugi::node_element) visit(child, bindings, depth + 1);
    }
    bindings.resize(scope);
  }
};

std::string_view trim(std::string_view text) {
  constexpr std::string_view space = " \t\r\n";
  const auto first = text.find_first_not_of(space);
  // A text of white space only gives an empty view; past this test find_last_not_of is sure to
  // find a character.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// A decimal that fits in 8 bits, white space around it allowed.
std::optional<std::uint8_t> small_unsigned(std::string_view text) {
  text = trim(text);
  std::uint8_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // All the tests are needed: "" holds no digits, "256" overflows the 8 bits, and "2b" stops
  // before the end. " 2 " gives 2.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string ascii_upper(std::string_view text) {
  std::string upper(trim(text));
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// The decoded /Metadata stream of the catalog, when it can be read.
std::optional<cos::Bytes> metadata_bytes(const cos::Document& document, const cos::Dictionary& catalog) {
  const cos::Object* metadata = catalog.get("Metadata");
  if (!metadata) return std::nullopt;
  const cos::ObjectPtr value = document.resolve(*metadata);
  const cos::Stream* stream = value->as_stream();
  if (!stream) return std::nullopt;
  auto bytes = document.resolve_stream_params(*stream).decode(kMaxMetadataBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::vector<std::string> output_intents(const cos::Document& document, const cos::Dictionary& catalog) {
  std::vector<std::string> intents;
  const cos::Object* entry = catalog.get("OutputIntents");
  if (!entry) return intents;
  const cos::ObjectPtr value = document.resolve(*entry);
  const cos::Array* array = value->as_array();
  if (!array) return intents;
  for (const cos::Object& item : *array) {
    if (intents.size() >= kMaxOutputIntents) break;
    const auto intent = document.resolve_dictionary(item);
    if (!intent) continue;
    std::string identifier;
    if (const cos::Object* condition = intent->get("OutputConditionIdentifier")) {
      const cos::ObjectPtr resolved = document.resolve(*condition);
      if (const cos::StringValue* text = resolved->as_string())
        identifier = cos::decode_text_string(text->bytes);
    }
    intents.push_back(std::move(identifier));
  }
  return intents;
}

}  // namespace

// The claims own copies of their strings, so they stay valid after the local tree is gone.
XmpClaims read_xmp_claims(std::string_view xml) {
  pugi::xml_document tree;
  if (!tree.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto)) return {};
  ClaimReader reader;
  Bindings bindings;
  for (pugi::xml_node element = tree.first_child(); element; element = element.next_sibling()) {
    if (element.type() == pugi::node_element) reader.visit(element, bindings, 0);
  }
  return reader.claims;
}

std::expected<Identification, cos::Error> identify(const cos::Document& document) {
  const auto root = document.root_id();
  if (!root) return std::unexpected(cos::Error::missing(0));
  const auto catalog = document.resolve_dictionary(cos::Object::reference(*root));
  if (!catalog) return std::unexpected(cos::Error::not_dictionary(*root));

  Identification identification;
  identification.output_intents = output_intents(document, *catalog);
  if (const auto xmp = metadata_bytes(document, *catalog)) {
    const XmpClaims claims = read_xmp_claims(cos::as_chars(*xmp));
    if (claims.pdfa_part) {
      // A part that doesn't parse drops the conformance level too: without a part there is no
      // PDF/A identification.
      if (const auto part = small_unsigned(*claims.pdfa_part)) {
        identification.pdfa = PdfAIdentification{*part, ascii_upper(claims.pdfa_conformance.value_or(""))};
      }
    }
    if (claims.pdfua_part) identification.pdfua = small_unsigned(*claims.pdfua_part);
  }
  return identification;
}

}  // namespace vexa::preflight
