/*
 * Keeps the table of rule rows that findings are reported from, and translates between XMP
 * packets, document information and PDF objects. Reading goes from catalog_xmp, which fetches the
 * packet, to xmp_values, which parses it and lets xmp_visit walk the elements with one shared
 * stack of prefix bindings and one flat result map. Writing goes through write_xmp, which turns
 * information entries into XML by way of xmp_date, xml_text and xml_escape_into. The remaining
 * functions are small tests on names, actions and the trailer. Nothing is kept between calls, so
 * they may be called in whatever order suits.
 */
#include "preflight/pdfa_rules.hpp"

#include <fmt/format.h>

#include <array>
#include <pugixml.hpp>
#include <utility>
#include <vector>

#include "cos/dates.hpp"
#include "preflight/identify.hpp"

namespace vexa::preflight {

// Drops spaces, hyphens and slashes wherever they stand and lowers ASCII letters by hand, so the
// locale plays no part: "PDF/A-2b" becomes "pdfa2b". The letter is required, so "2" alone gives
// none, as does another conformance such as "2u".
std::optional<PdfaLevel> parse_level(std::string_view text) {
  std::string word;
  for (const char c : text) {
    if (c == ' ' || c == '-' || c == '/') continue;
    word.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  if (word == "2b" || word == "a2b" || word == "pdfa2b") return PdfaLevel::A2b;
  if (word == "3b" || word == "a3b" || word == "pdfa3b") return PdfaLevel::A3b;
  return std::nullopt;
}

// Every value but A3b gets the A-2b name, so a new level needs its own case here.
std::string_view level_name(PdfaLevel level) { return level == PdfaLevel::A3b ? "PDF/A-3b" : "PDF/A-2b"; }

// Returns the enumerator's underlying number, so renumbering PdfaLevel changes what callers get.
std::uint8_t level_part(PdfaLevel level) { return static_cast<std::uint8_t>(level); }

namespace pdfa_detail {

namespace {

using R = RuleId;

// In the order of RuleId.
constexpr std::array<RuleRow, 43> kRuleRows = {{
    {"6.1.2", "The file header isn't a PDF 1.x header followed by a binary comment", true},
    {"6.1.3", "The trailer has no file identifier", true},
    {"6.1.3", "The file is encrypted", true},
    {"6.1.7.1", "A stream refers to external file data", false},
    {"6.1.7.2", "A stream uses the LZW filter", false},
    {"6.1.8", "A name isn't valid UTF-8", false},
    {"6.1.12", "The permissions dictionary has entries other than DocMDP and UR3", false},
    {"6.1.13", "A value exceeds an implementation limit", false},
    {"6.2.3", "The output intents are invalid or disagree", false},
    {"6.2.4.3", "DeviceRGB is used without an RGB output intent", true},
    {"6.2.4.3", "DeviceCMYK is used without a CMYK output intent", false},
    {"6.2.4.3", "DeviceGray is used without an output intent", true},
    {"6.2.5", "A graphics state uses a transfer function or a forbidden halftone", false},
    {"6.2.6", "An unknown rendering intent is used", false},
    {"6.2.8.1", "An image asks for interpolation", true},
    {"6.2.8.1", "An image has alternates or OPI information", false},
    {"6.2.9.1", "A form XObject has OPI or PostScript entries", false},
    {"6.2.9.3", "A PostScript XObject is used", false},
    {"6.2.10", "Transparency is used without an output intent or a group colour space", true},
    {"6.2.10", "An unknown blend mode is used", false},
    {"6.2.10", "A transparency group blends in a device space the output intent doesn't match", false},
    {"6.2.11.4.1", "A font isn't embedded", false},
    {"6.3.1", "An annotation type isn't allowed", false},
    {"6.3.2", "An annotation isn't set to print", true},
    {"6.3.2", "An annotation is hidden or not viewable", false},
    {"6.3.3", "An annotation has no normal appearance", false},
    {"6.3.3", "An appearance dictionary has entries other than N", true},
    {"6.4.1", "The form asks viewers to redraw field appearances", false},
    {"6.4.1", "A form field or widget has actions", true},
    {"6.4.2", "The document holds an XFA form", true},
    {"6.5.1", "A forbidden action or JavaScript is used", true},
    {"6.5.2", "The catalog or a page has additional actions", true},
    {"6.6.2.1", "The catalog has no usable XMP metadata stream", true},
    {"6.6.3", "The document information doesn't match the XMP metadata", true},
    {"6.6.4", "The XMP metadata doesn't identify the PDF/A level", true},
    {"6.8", "An embedded file isn't a PDF/A file", false},
    {"6.8", "An embedded file lacks its relationship, names or media type", false},
    {"6.9", "An optional content configuration has no name or has an AS entry", true},
    {"6.1.12", "The DocMDP signature has no byte range or its references hold digests", false},
    {"6.1.7.1", "A stream's length or the line ends around its data are wrong", false},
    {"6.8", "An embedded file isn't named by any associated-files array", false},
    {"6.2.11.4.1", "An embedded font program lacks a glyph that text shows", false},
    {"6.1.3", "Data follows the last end-of-file marker", true},
}};

// Prefix bindings in scope, innermost last.
using XmpBindings = std::vector<std::pair<std::string, std::string>>;

// Splits the name at its first colon and returns the namespace bound to the prefix, or an empty
// string when it is unbound. A name without a colon is looked up under the empty prefix, which is
// how a default namespace is stored. The search runs backwards so that an inner declaration hides
// an outer one. The local part is a view into the qualified name and lives no longer than that
// does.
std::string xmp_namespace_of(const XmpBindings& bindings, std::string_view qualified, std::string_view& local) {
  const auto colon = qualified.find(':');
  const std::string_view prefix = colon == std::string_view::npos ? std::string_view{} : qualified.substr(0, colon);
  local = colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
  for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
    if (it->first == prefix) return it->second;
  }
  return {};
}

constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// Records the element's prefixed attributes, then the element itself, then its children. The map
// is flat: a nested property is filed under its own name with no trace of its parent, and the
// first value met for a key stays. An element beyond the depth limit is skipped with all below it,
// without an error.
void xmp_visit(const pugi::xml_node& element, XmpBindings& bindings, std::size_t depth,
               std::map<std::string, std::string>& values) {
  if (depth > kMaxXmlDepth) return;
  const std::size_t scope = bindings.size();
  // Declarations get a pass of their own, because an attribute may use a prefix that is declared
  // after it on the same element.
  for (const pugi::xml_attribute& attribute : element.attributes()) {
    const std::string_view name = attribute.name();
    if (name == "xmlns") bindings.emplace_back(std::string{}, attribute.value());
    if (name.starts_with("xmlns:")) bindings.emplace_back(std::string(name.substr(6)), attribute.value());
  }
  std::string_view local;
  for (const pugi::xml_attribute& attribute : element.attributes()) {
    const std::string_view name = attribute.name();
    // In XML an attribute without a prefix is in no namespace. Without this test the lookup would
    // wrongly put it in the default one.
    if (name == "xmlns" || name.starts_with("xmlns:") || name.find(':') == std::string_view::npos) continue;
    const std::string uri = xmp_namespace_of(bindings, name, local);
    // RDF lets a simple property be written as an attribute, so pdfaid:part="2" on a description
    // is filed like a pdfaid:part element: namespace, a bar, then "part".
    values.try_emplace(uri + "|" + std::string(local), attribute.value());
  }
  const std::string uri = xmp_namespace_of(bindings, element.name(), local);
  // RDF elements are structure rather than properties, and an element without a known namespace
  // has no usable key. Neither is recorded, but the children of both are still visited.
  if (uri != kRdf && !uri.empty()) {
    // A container's first item stands for the property.
    std::string text = element.text().get();
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      const std::string_view child_name = child.name();
      // Only the end of the name is compared, so the prefix bound to RDF may be any. A container
      // without items leaves the element's own text in place.
      if (child_name.ends_with(":Alt") || child_name.ends_with(":Seq") || child_name.ends_with(":Bag")) {
        for (pugi::xml_node item = child.first_child(); item; item = item.next_sibling()) {
          if (item.type() == pugi::node_element) {
            text = item.text().get();
            break;
          }
        }
      }
    }
    values.try_emplace(uri + "|" + std::string(local), std::move(text));
  }
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element) xmp_visit(child, bindings, depth + 1, values);
  }
  // Drops this element's declarations so that its siblings don't see them. The early return above
  // comes before anything is pushed and needs no such step.
  bindings.resize(scope);
}

void xml_escape_into(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // The cast matters: where char is signed, bytes of multi-byte UTF-8 characters are negative
      // and would be dropped as controls. The break leaves the switch, so the character isn't
      // appended.
      default:
        // XML 1.0 allows no control characters but tab, LF and CR.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        out.push_back(c);
    }
  }
}

}  // namespace

// Gives the text as an XML parser would hand it back: CR LF and a lone CR each become one LF, and
// controls other than tab and LF are dropped. Text to be compared with parsed XMP needs this
// first, or line ends alone would make it differ.
std::string xml_text(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') {
      out.push_back(c);
    }
  }
  return out;
}

// The id's value is the row's index, with no range check. A new RuleId needs its row at the same
// position and a larger array size; a size larger than the list would silently add empty rows.
const RuleRow& rule_row(RuleId id) { return kRuleRows[static_cast<std::size_t>(id)]; }

std::span<const RuleRow> rule_rows() { return kRuleRows; }

// None means the XML didn't parse; a well-formed packet without properties gives an empty map. The
// encoding is detected from the data, so UTF-16 packets are read too, and the values come out as
// UTF-8.
std::optional<std::map<std::string, std::string>> xmp_values(std::string_view xml) {
  pugi::xml_document tree;
  if (!tree.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto)) return std::nullopt;
  std::map<std::string, std::string> values;
  XmpBindings bindings;
  for (pugi::xml_node element = tree.first_child(); element; element = element.next_sibling()) {
    if (element.type() == pugi::node_element) xmp_visit(element, bindings, 0, values);
  }
  return values;
}

std::optional<std::string> xmp_date(std::string_view pdf_date) {
  // "YYYY-MM-DD HH:MM:SS" with " UTC", " +02:00" or no zone.
  const std::optional<std::string> readable = cos::readable_date(pdf_date);
  // The fixed offsets below need the full 19 characters of date and time.
  if (!readable || readable->size() < 19) return std::nullopt;
  std::string date = readable->substr(0, 10) + "T" + readable->substr(11, 8);
  // The zone still has its leading space. "2024-03-05 10:20:30 +02:00" becomes
  // "2024-03-05T10:20:30+02:00", and a date without a zone stays without one.
  const std::string_view zone = std::string_view(*readable).substr(19);
  if (zone == " UTC") date += "Z";
  else if (zone.size() > 1) date += zone.substr(1);
  return date;
}

// Properties come out in the order of kInfoProperties, whatever the map holds besides. Without a
// part the packet makes no PDF/A claim.
std::string write_xmp(const std::map<std::string, std::string>& info_text, std::optional<std::uint8_t> part) {
  std::string out =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
      "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n";
  if (part) {
    out += fmt::format("<pdfaid:part>{}</pdfaid:part>\n<pdfaid:conformance>B</pdfaid:conformance>\n", *part);
  }
  for (const InfoProperty& property : kInfoProperties) {
    const auto found = info_text.find(std::string(property.info_key));
    if (found == info_text.end()) continue;
    std::string value;
    if (property.is_date) {
      const auto date = xmp_date(found->second);
      // A date that can't be read is left out instead of being copied as it is.
      if (!date) continue;
      value = *date;
    } else {
      xml_escape_into(value, xml_text(found->second));
    }
    // The prefixes must be among those declared on the description above. A namespace other than
    // dc and pdf falls to xmp, so a new one needs a declaration and a case here.
    const std::string_view prefix =
        property.xmp_namespace == kXmpDc ? "dc" : property.xmp_namespace == kXmpPdf ? "pdf" : "xmp";
    // XMP types these as language alternatives and the creator as an ordered list, so plain text
    // would be the wrong form. xmp_visit takes the first item of either, which reads the value
    // back.
    if (property.xmp_name == "title" || property.xmp_name == "description") {
      out += fmt::format("<dc:{0}><rdf:Alt><rdf:li xml:lang=\"x-default\">{1}</rdf:li></rdf:Alt></dc:{0}>\n",
                         property.xmp_name, value);
    } else if (property.xmp_name == "creator") {
      out += fmt::format("<dc:creator><rdf:Seq><rdf:li>{}</rdf:li></rdf:Seq></dc:creator>\n", value);
    } else {
      out += fmt::format("<{0}:{1}>{2}</{0}:{1}>\n", prefix, property.xmp_name, value);
    }
  }
  out += "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n";
  // Room for editors that rewrite the packet in place.
  out.append(2048, ' ');
  out += "\n<?xpacket end=\"w\"?>";
  return out;
}

// Returns the decoded bytes in the packet's own encoding, without looking at whether they are XML.
// A missing entry, a value that isn't a stream and a failed decode all give none.
std::optional<std::string> catalog_xmp(const cos::Document& document, const cos::Dictionary& catalog) {
  const cos::Object* metadata = catalog.get("Metadata");
  if (!metadata) return std::nullopt;
  const cos::ObjectPtr value = document.resolve(*metadata);
  const cos::Stream* stream = value->as_stream();
  if (!stream) return std::nullopt;
  auto bytes = document.resolve_stream_params(*stream).decode(kMaxMetadataBytes);
  if (!bytes) return std::nullopt;
  return std::string(cos::as_chars(*bytes));
}

// The comparison is exact and case-sensitive. "Named" isn't listed because it depends on the
// action's name, which is_forbidden_action looks at.
bool is_forbidden_action_type(std::string_view type) {
  static constexpr std::string_view kForbidden[] = {"Launch",    "Sound",      "Movie",       "ResetForm",
                                                    "ImportData", "Hide",      "SetOCGState", "Rendition",
                                                    "Trans",     "GoTo3DView", "JavaScript",  "SetState",
                                                    "NOP"};
  for (const std::string_view forbidden : kForbidden) {
    if (type == forbidden) return true;
  }
  return false;
}

bool is_allowed_named_action(std::string_view name) {
  return name == "NextPage" || name == "PrevPage" || name == "FirstPage" || name == "LastPage";
}

// Wants an array of exactly two non-empty strings, each of which may be an indirect reference.
// Whether the two are equal isn't looked at.
bool has_file_identifier(const cos::Document& document) {
  const cos::Object* id = document.trailer.get("ID");
  const cos::ObjectPtr id_value = id ? document.resolve(*id) : nullptr;
  const cos::Array* ids = id_value ? id_value->as_array() : nullptr;
  if (!ids || ids->size() != 2) return false;
  for (const cos::Object& item : *ids) {
    const cos::ObjectPtr value = document.resolve(item);
    const cos::StringValue* text = value->as_string();
    if (!text || text->bytes.empty()) return false;
  }
  return true;
}

// Judges this one dictionary and doesn't follow its Next entry, so chained actions need calls of
// their own. A value that isn't a dictionary, such as a destination array, isn't forbidden.
bool is_forbidden_action(const cos::Document& document, const cos::Object& value) {
  const cos::ObjectPtr resolved = document.resolve(value);
  const cos::Dictionary* dict = resolved->as_dictionary();
  if (!dict) return false;
  // A missing Type is accepted, since PDF makes it optional in actions; only a different one rules
  // the dictionary out.
  if (const auto type = dict->get_name("Type"); type && *type != "Action") return false;
  const auto kind = dict->get_name("S");
  if (!kind) return false;
  if (is_forbidden_action_type(*kind)) return true;
  if (*kind == "Named") {
    const auto name = dict->get_name("N");
    // A named action without a name counts as forbidden: N "NextPage" passes, while "Print" or no
    // N at all doesn't.
    return !name || !is_allowed_named_action(*name);
  }
  return false;
}

}  // namespace pdfa_detail
}  // namespace vexa::preflight
