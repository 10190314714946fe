/*
 * Reads what a document claims about PDF/A, PDF/X and its printing conditions, compares two such
 * claims, removes one, and writes one into another document. A claim can sit in three places, the
 * catalog's output intents, the information dictionary and the XMP packet, so reading and writing
 * cover all three. The reader gathers them into a profile that keeps the output intents twice:
 * decoded for comparison, and as stored for copying. The merge takes that profile plus the source
 * document it came from, because the stored value can hold references that mean something only
 * there.
 */
#include "organize/conformance.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "cos/utf8.hpp"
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

// The comparison is exact, so "true" or "Yes" counts as no value at all. Both the information
// dictionary and the packet are held to it.
bool is_trapped_value(std::string_view text) {
  return text == "True" || text == "False" || text == "Unknown";
}

// The Info dictionary's /Trapped when it is a name or string reading True,
// False or Unknown.
std::optional<std::string> info_trapped(const cos::Document& document) {
  const cos::Object* entry = document.trailer.get("Info");
  if (entry == nullptr) return std::nullopt;
  const auto info = document.resolve_dictionary(*entry);
  if (!info) return std::nullopt;
  const cos::Object* trapped = info->get("Trapped");
  if (trapped == nullptr) return std::nullopt;
  const cos::ObjectPtr value = document.resolve(*trapped);
  std::string_view text;
  // Names and strings are both taken, so /True and (True) read alike; a boolean or any other kind
  // counts as absent.
  if (const auto name = value->as_name()) {
    text = *name;
  } else if (const cos::StringValue* string = value->as_string()) {
    text = string->bytes;
  } else {
    return std::nullopt;
  }
  if (!is_trapped_value(text)) return std::nullopt;
  return std::string(text);
}

// The data of a stream decoded within the profile limit, or its encoded
// bytes when decoding fails.
cos::Bytes stream_data(const cos::Document& document, const cos::Stream& stream) {
  // Decoding stops at 67,108,864 bytes (64 MiB). Falling back to the encoded bytes still leaves
  // something to compare: two undecodable profiles match when their stored bytes are identical,
  // rather than both looking empty.
  if (auto decoded = document.resolve_stream_params(stream).decode(kMaxProfileBytes))
    return std::move(*decoded);
  const cos::BytesView encoded = stream.data.bytes();
  return cos::Bytes(encoded.begin(), encoded.end());
}

OutputIntentInfo intent_info(const cos::Document& document, const cos::Object& element) {
  OutputIntentInfo info;
  const cos::ObjectPtr resolved = document.resolve(element);
  const cos::Dictionary* dict = resolved->as_dictionary();
  // A damaged element yields an empty entry instead of being skipped, so the intents keep their
  // positions and count when two documents are compared.
  if (dict == nullptr) return info;
  if (const auto subtype = dict->get_name("S")) info.subtype = std::string(*subtype);
  if (const cos::Object* condition = dict->get("OutputConditionIdentifier")) {
    const cos::ObjectPtr value = document.resolve(*condition);
    if (const cos::StringValue* string = value->as_string()) info.condition = string->bytes;
  }
  if (const cos::Object* icc = dict->get("DestOutputProfile")) {
    const cos::ObjectPtr value = document.resolve(*icc);
    if (const cos::Stream* stream = value->as_stream()) info.profile = stream_data(document, *stream);
  }
  return info;
}

}  // namespace

std::string_view standard_name(ConformanceStandard standard) {
  return standard == ConformanceStandard::PdfA ? "PDF/A" : "PDF/X";
}

std::expected<void, Error> remove_conformance_claim(cos::Document& document, ConformanceStandard standard) {
  bool found = false;
  // A document without a loadable packet is not an error here, since a PDF/X claim may stand in
  // the information dictionary alone.
  if (auto packet = load_xmp_packet(document)) {
    bool changed = false;
    for (const XmpProperty& property : identification_properties(standard)) {
      // Every element and attribute of the property goes in one call.
      if (auto text = update_xmp(packet->text, property, "")) {
        // Each removal works on the text the previous one left, and the packet is stored once
        // after the loop, only if some property was really removed.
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
    // PDF/A has no counterpart to these entries here; its identification is looked for in the
    // packet only. An entry without a readable value is skipped, so it neither counts as a claim
    // nor is removed.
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

ConformanceProfile read_conformance_profile(const cos::Document& document) {
  ConformanceProfile profile;
  // Stays empty when the root is missing or is no dictionary, so the lookups below simply find
  // nothing and the function needs no failure path.
  cos::Dictionary catalog;
  if (const auto root = document.root_id()) {
    const cos::ObjectPtr value = document.get_object(root->number, root->generation);
    if (const cos::Dictionary* dict = dictionary_of(*value)) catalog = *dict;
  }

  if (const cos::Object* intents = catalog.get("OutputIntents")) {
    // Kept before resolving, so a reference stays a reference and the later copy can follow it in
    // the source. The resolved array serves only the comparison.
    profile.output_intents = *intents;
    const cos::ObjectPtr resolved = document.resolve(*intents);
    if (const cos::Array* array = resolved->as_array()) {
      profile.intents.reserve(array->size());
      for (const cos::Object& element : *array) profile.intents.push_back(intent_info(document, element));
    }
  }

  std::optional<std::string> packet;
  if (const cos::Object* metadata = catalog.get("Metadata")) {
    const cos::ObjectPtr resolved = document.resolve(*metadata);
    if (const cos::Stream* stream = resolved->as_stream()) {
      if (auto bytes = document.resolve_stream_params(*stream).decode(kMaxProfileBytes)) {
        // Invalid UTF-8 is replaced rather than refused, so one bad byte does not hide the whole
        // packet. has_xmp later decides whether the merge writes a new packet.
        packet = cos::utf8_lossy(cos::as_chars(*bytes));
        profile.has_xmp = true;
      }
    }
  }

  profile.trapped = info_trapped(document);
  // The packet is asked only when the information dictionary gave no usable value: /Trapped (Yes)
  // there and pdf:Trapped True in the packet gives "True".
  if (!profile.trapped && packet) {
    if (auto value = packet_value(*packet, "pdf:Trapped"); value && is_trapped_value(*value)) {
      profile.trapped = std::move(value);
    }
  }
  // Only a view of `packet`, which must therefore stay alive and unchanged through the two lookups
  // below.
  const std::optional<std::string_view> packet_view =
      packet ? std::optional<std::string_view>(*packet) : std::nullopt;
  profile.version = metadata_field(document, packet_view, "GTS_PDFXVersion", "pdfxid:GTS_PDFXVersion");
  profile.conformance =
      metadata_field(document, packet_view, "GTS_PDFXConformance", "pdfxid:GTS_PDFXConformance");
  return profile;
}

// An absent value equals only another absent one, so a source without a PDF/X version disagrees
// with one that has it, while two documents that claim nothing agree.
bool profiles_agree(const ConformanceProfile& a, const ConformanceProfile& b) {
  return a.intents == b.intents && a.version == b.version && a.conformance == b.conformance &&
         a.trapped == b.trapped;
}

// Works in stages, each returning early when the profile has nothing further: output intents
// first, then the information entries if there is a version, then the packet if the source had
// one. Nothing is rolled back when a later stage fails, so the target should be dropped after an
// error.
std::expected<void, Error> merge_output_intents(cos::Document& target, const cos::Document* source,
                                                const ConformanceProfile& profile,
                                                const import::IdMap& object_map) {
  const auto root = target.root_id();
  if (!root) return std::unexpected(Error::no_page_tree());

  if (profile.output_intents) {
    // A null source is accepted as long as there is nothing to copy from it, which lets a caller
    // keep the source only for profiles with output intents.
    if (source == nullptr) return std::unexpected(Error::other(std::string(kSourceNotKept)));
    import::CopyContext context = import::new_copy_context(*source);
    // Starting from the page import's map makes an object already brought over with the pages,
    // such as a shared ICC stream, resolve to its existing copy.
    context.object_map = object_map;
    auto copied = import::copy_object_tree(context, target, *profile.output_intents, std::nullopt);
    if (!copied) return std::unexpected(std::move(copied.error()));
    // The catalog is taken for editing after the copy has added its objects to the target, and
    // takes effect only once stored back.
    auto catalog = editable_object(target, *root);
    if (!catalog) return std::unexpected(std::move(catalog.error()));
    dictionary_of(*catalog)->set("OutputIntents", std::move(*copied));
    if (auto stored = store_object(target, *root, std::move(*catalog)); !stored) return stored;
  }
  // Without a PDF/X version the intents stand alone: conformance, trapped state and packet are not
  // written, even if the profile has them.
  if (!profile.version) return {};

  const std::string& version = *profile.version;
  if (auto set =
          set_info_entry(target, "GTS_PDFXVersion", cos::Object::string(cos::encode_text_string(version)));
      !set) {
    return set;
  }
  if (profile.conformance) {
    auto set = set_info_entry(target, "GTS_PDFXConformance",
                              cos::Object::string(cos::encode_text_string(*profile.conformance)));
    if (!set) return set;
  }
  if (profile.trapped) {
    if (auto set = set_info_entry(target, "Trapped", cos::Object::name(*profile.trapped)); !set) return set;
  }
  if (!profile.has_xmp) return {};

  // The title is read from the target, not from the source, so it must already be set there to
  // appear in the packet.
  const std::string packet = write_xmp(target, profile, version);
  cos::Dictionary dict;
  dict.set("Type", cos::Object::name("Metadata"));
  dict.set("Subtype", cos::Object::name("XML"));
  const cos::ObjectId id = target.add_object(
      cos::Object::stream(cos::Stream::create(std::move(dict), cos::Bytes(packet.begin(), packet.end()))));
  return set_metadata_entry(target, *root, id.number);
}

// Builds the packet as text, escaping each value so that a title such as "A < B" cannot break the
// markup. The version comes from the parameter; profile.version is not consulted, so the caller
// must make sure there is one.
std::string write_xmp(const cos::Document& document, const ConformanceProfile& profile,
                      std::string_view version) {
  std::string out;
  out += fmt::format("<?xpacket begin=\"{}\" id=\"{}\"?>\n", kByteOrderMark, kPacketId);
  out += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n";
  out += fmt::format("<rdf:RDF xmlns:rdf=\"{}\">\n", kRdfNamespace);
  out += "<rdf:Description rdf:about=\"\"\n";
  out += fmt::format("xmlns:dc=\"{}\"\n", kDublinCoreNamespace);
  out += fmt::format("xmlns:pdf=\"{}\"\n", kXmpPdfNamespace);
  out += fmt::format("xmlns:pdfxid=\"{}\">\n", kPdfxIdNamespace);
  // A title of white space only is left out, as is a missing one, rather than written as an empty
  // entry.
  if (const auto title = read_metadata(document, "Title"); title && !trim_white_space(*title).empty()) {
    out +=
        fmt::format("   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">{}</rdf:li></rdf:Alt></dc:title>\n",
                    xml_escape(*title));
  }
  if (profile.trapped) {
    out += fmt::format("   <pdf:Trapped>{}</pdf:Trapped>\n", xml_escape(*profile.trapped));
  }
  out += fmt::format("   <pdfxid:GTS_PDFXVersion>{}</pdfxid:GTS_PDFXVersion>\n", xml_escape(version));
  if (profile.conformance) {
    out += fmt::format("   <pdfxid:GTS_PDFXConformance>{}</pdfxid:GTS_PDFXConformance>\n",
                       xml_escape(*profile.conformance));
  }
  out += "  </rdf:Description>\n";
  out += "</rdf:RDF>\n";
  out += "</x:xmpmeta>\n";
  // The "w" marks the packet as writable in place; no padding is added before it.
  out += "<?xpacket end=\"w\"?>";
  return out;
}

}  // namespace vexa::organize
