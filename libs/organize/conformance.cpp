#include "organize/conformance.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "organize/catalog.hpp"
#include "organize/info.hpp"
#include "organize/xmp.hpp"

namespace vexa::organize {
namespace {

constexpr std::string_view kNotDeclared = "the document doesn't declare {}";
constexpr std::string_view kSourceNotKept = "the output intents' source document was not kept";

constexpr std::string_view kPacketId = "W5M0MpCehiHzreSzNTczkc9d";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::vector<XmpProperty> identification_properties(ConformanceStandard standard) {
  if (standard == ConformanceStandard::PdfA) {
    const std::string uri(kPdfaIdNamespace);
    return {{"pdfaid:part", uri, XmpForm::Simple},
            {"pdfaid:conformance", uri, XmpForm::Simple},
            {"pdfaid:amd", uri, XmpForm::Simple},
            {"pdfaid:rev", uri, XmpForm::Simple}};
  }
  const std::string uri(kPdfxIdNamespace);
  return {{"pdfxid:GTS_PDFXVersion", uri, XmpForm::Simple},
          {"pdfxid:GTS_PDFXConformance", uri, XmpForm::Simple}};
}

}  // namespace

std::string_view standard_name(ConformanceStandard standard) {
  return standard == ConformanceStandard::PdfA ? "PDF/A" : "PDF/X";
}

std::expected<void, Error> remove_conformance_claim(cos::Document& document, ConformanceStandard standard) {
  bool found = false;
  if (auto packet = load_xmp_packet(document)) {
    bool changed = false;
    for (const XmpProperty& property : identification_properties(standard)) {
      // Every element and attribute of the property goes in one call.
      if (auto text = update_xmp(packet->text, property, "")) {
        packet->text = std::move(*text);
        changed = true;
      }
    }
    if (changed) {
      store_xmp_packet(document, packet->id, packet->dict, packet->text);
      document.needs_full_save = true;
      found = true;
    }
  }
  if (standard == ConformanceStandard::PdfX) {
    for (const std::string_view key : {"GTS_PDFXVersion", "GTS_PDFXConformance"}) {
      if (!read_metadata(document, key)) continue;
      if (auto removed = set_info_entry(document, key, std::nullopt); !removed) return removed;
      found = true;
    }
  }
  if (!found)
    return std::unexpected(Error::other(fmt::format(fmt::runtime(kNotDeclared), standard_name(standard))));
  return {};
}

std::expected<void, Error> merge_output_intents(cos::Document& target, const CopyFromSource& copy_from_source,
                                                const PdfxIdentification& identification) {
  const auto root = target.root_id();
  if (!root) return std::unexpected(Error::no_page_tree());

  if (identification.output_intents) {
    if (!copy_from_source) return std::unexpected(Error::other(std::string(kSourceNotKept)));
    auto copied = copy_from_source(*identification.output_intents);
    if (!copied) return std::unexpected(std::move(copied.error()));
    auto catalog = editable_object(target, *root);
    if (!catalog) return std::unexpected(std::move(catalog.error()));
    dictionary_of(*catalog)->set("OutputIntents", std::move(*copied));
    if (auto stored = store_object(target, *root, std::move(*catalog)); !stored) return stored;
  }
  if (!identification.version) return {};

  const std::string& version = *identification.version;
  if (auto set =
          set_info_entry(target, "GTS_PDFXVersion", cos::Object::string(cos::encode_text_string(version)));
      !set) {
    return set;
  }
  if (identification.conformance) {
    auto set = set_info_entry(target, "GTS_PDFXConformance",
                              cos::Object::string(cos::encode_text_string(*identification.conformance)));
    if (!set) return set;
  }
  if (identification.trapped) {
    if (auto set = set_info_entry(target, "Trapped", cos::Object::name(*identification.trapped)); !set)
      return set;
  }
  if (!identification.has_metadata) return {};

  const std::string packet = write_xmp(target, identification, version);
  cos::Dictionary dict;
  dict.set("Type", cos::Object::name("Metadata"));
  dict.set("Subtype", cos::Object::name("XML"));
  const cos::ObjectId id = target.add_object(
      cos::Object::stream(cos::Stream::create(std::move(dict), cos::Bytes(packet.begin(), packet.end()))));
  return set_metadata_entry(target, *root, id.number);
}

std::string write_xmp(const cos::Document& document, const PdfxIdentification& identification,
                      std::string_view version) {
  std::string out;
  out += fmt::format("<?xpacket begin=\"{}\" id=\"{}\"?>\n", kByteOrderMark, kPacketId);
  out += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n";
  out += fmt::format("<rdf:RDF xmlns:rdf=\"{}\">\n", kRdfNamespace);
  out += "<rdf:Description rdf:about=\"\"\n";
  out += fmt::format("xmlns:dc=\"{}\"\n", kDublinCoreNamespace);
  out += fmt::format("xmlns:pdf=\"{}\"\n", kXmpPdfNamespace);
  out += fmt::format("xmlns:pdfxid=\"{}\">\n", kPdfxIdNamespace);
  if (const auto title = read_metadata(document, "Title"); title && !trim_white_space(*title).empty()) {
    out +=
        fmt::format("   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">{}</rdf:li></rdf:Alt></dc:title>\n",
                    xml_escape(*title));
  }
  if (identification.trapped) {
    out += fmt::format("   <pdf:Trapped>{}</pdf:Trapped>\n", xml_escape(*identification.trapped));
  }
  out += fmt::format("   <pdfxid:GTS_PDFXVersion>{}</pdfxid:GTS_PDFXVersion>\n", xml_escape(version));
  if (identification.conformance) {
    out += fmt::format("   <pdfxid:GTS_PDFXConformance>{}</pdfxid:GTS_PDFXConformance>\n",
                       xml_escape(*identification.conformance));
  }
  out += "  </rdf:Description>\n";
  out += "</rdf:RDF>\n";
  out += "</x:xmpmeta>\n";
  out += "<?xpacket end=\"w\"?>";
  return out;
}

}  // namespace vexa::organize
