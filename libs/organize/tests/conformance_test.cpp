#include "organize/conformance.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "organize/info.hpp"
#include "organize/xmp.hpp"
#include "organize_fixture.hpp"

namespace vexa::organize {
namespace {

using fixture::Obj;

const std::string kHead = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
const std::string kTail = "\n" + std::string(64, ' ') + "\n<?xpacket end=\"w\"?>";

std::string packet(const std::string& attributes, const std::string& body) {
  return kHead +
         fmt::format(
             "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
             " <rdf:RDF xmlns:rdf=\"{}\">\n"
             "  <rdf:Description rdf:about=\"\" xmlns:pdf=\"{}\" xmlns:pdfaid=\"{}\" xmlns:pdfxid=\"{}\"{}>\n"
             "   <pdf:Producer>P</pdf:Producer>{}\n"
             "  </rdf:Description>\n"
             " </rdf:RDF>\n"
             "</x:xmpmeta>",
             kRdfNamespace, kXmpPdfNamespace, kPdfaIdNamespace, kPdfxIdNamespace, attributes, body) +
         kTail;
}

// The catalog 1 0 R, the information dictionary 3 0 R and, when given, the
// metadata stream 2 0 R holding the packet.
cos::Document document(const std::string& info, std::optional<std::string> packet_text = std::nullopt) {
  cos::Document doc = fixture::document(
      {{1, packet_text ? "<< /Type /Catalog /Metadata 2 0 R >>" : "<< /Type /Catalog >>"}, {3, info}},
      "<< /Root 1 0 R /Info 3 0 R >>");
  if (packet_text) {
    doc.set_object(
        2, 0,
        cos::Object::stream(cos::Stream::create(fixture::parse_dict("<< /Type /Metadata /Subtype /XML >>"),
                                                cos::Bytes(packet_text->begin(), packet_text->end()))));
  }
  return doc;
}

std::string packet_of(const cos::Document& doc) {
  const auto loaded = load_xmp_packet(doc);
  return loaded ? loaded->text : "none";
}

bool well_formed(const std::string& text) {
  pugi::xml_document xml;
  return static_cast<bool>(xml.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_pi));
}

TEST(ConformanceRemove, RemovesTheIdentification) {
  struct Case {
    std::string name;
    ConformanceStandard standard;
    std::string info;
    std::optional<std::string> packet;
    // The packet and information dictionary afterwards.
    std::optional<std::string> packet_after;
    std::string info_after;
  };
  const std::vector<Case> cases = {
      {"PDF/A attributes", ConformanceStandard::PdfA, "<< /Title (T) >>",
       packet(" pdfaid:part=\"2\" pdfaid:conformance=\"B\"", ""), packet("", ""), "<</Title (T)>>"},
      {"PDF/A element and attribute", ConformanceStandard::PdfA, "<< >>",
       packet(" pdfaid:part=\"2\"", "\n   <pdfaid:part>3</pdfaid:part>\n   <pdfaid:rev>2020</pdfaid:rev>"),
       packet("", ""), "<<>>"},
      {"PDF/A under another prefix", ConformanceStandard::PdfA, "<< >>",
       packet(" xmlns:a=\"http://www.aiim.org/pdfa/ns/id/\" a:part=\"1\" a:amd=\"1\"", ""),
       packet(" xmlns:a=\"http://www.aiim.org/pdfa/ns/id/\"", ""), "<<>>"},
      {"PDF/X in the information dictionary only", ConformanceStandard::PdfX,
       "<< /GTS_PDFXVersion (PDF/X-4) /Title (T) /GTS_PDFXConformance (PDF/X-1a:2001) >>", std::nullopt,
       std::nullopt, "<</Title (T)>>"},
      {"PDF/X in both", ConformanceStandard::PdfX, "<< /GTS_PDFXVersion (PDF/X-4) /Trapped /False >>",
       packet("", "\n   <pdfxid:GTS_PDFXVersion>PDF/X-4</pdfxid:GTS_PDFXVersion>"), packet("", ""),
       "<</Trapped /False>>"},
      // A PDF/A claim stays when PDF/X goes, and the other way round.
      {"PDF/X leaves PDF/A", ConformanceStandard::PdfX, "<< >>",
       packet(" pdfaid:part=\"2\" pdfxid:GTS_PDFXVersion=\"PDF/X-4\"", ""), packet(" pdfaid:part=\"2\"", ""),
       "<<>>"},
  };
  for (const Case& c : cases) {
    cos::Document doc = document(c.info, c.packet);
    const auto removed = remove_conformance_claim(doc, c.standard);
    ASSERT_TRUE(removed) << c.name << ": " << removed.error().fmt();
    // The padding takes up what the packet lost.
    std::string expected = c.packet_after.value_or("none");
    if (c.packet_after)
      expected.insert(expected.rfind("\n<?xpacket end"), c.packet->size() - expected.size(), ' ');
    EXPECT_EQ(packet_of(doc), expected) << c.name;
    EXPECT_EQ(fixture::text(doc, 3), c.info_after) << c.name;
    EXPECT_TRUE(doc.needs_full_save) << c.name;
    if (c.packet_after) {
      EXPECT_TRUE(well_formed(packet_of(doc))) << c.name;
    }
  }
}

TEST(ConformanceRemove, FailsWhenNothingIsDeclared) {
  struct Case {
    std::string name;
    ConformanceStandard standard;
    std::string info;
    std::optional<std::string> packet;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no packet", ConformanceStandard::PdfA, "<< >>", std::nullopt, "the document doesn't declare PDF/A"},
      {"packet without the claim", ConformanceStandard::PdfA, "<< >>", packet("", ""),
       "the document doesn't declare PDF/A"},
      {"version as a name", ConformanceStandard::PdfX, "<< /GTS_PDFXVersion /PDFX4 >>", std::nullopt,
       "the document doesn't declare PDF/X"},
      {"blank version", ConformanceStandard::PdfX, "<< /GTS_PDFXVersion ( ) >>", packet("", ""),
       "the document doesn't declare PDF/X"},
      // The information dictionary holds no PDF/A claim.
      {"PDF/A key in the information dictionary", ConformanceStandard::PdfA, "<< /part (2) >>", std::nullopt,
       "the document doesn't declare PDF/A"},
  };
  for (const Case& c : cases) {
    cos::Document doc = document(c.info, c.packet);
    const cos::Document before = doc;
    const auto removed = remove_conformance_claim(doc, c.standard);
    ASSERT_FALSE(removed) << c.name;
    EXPECT_EQ(removed.error().fmt(), c.error) << c.name;
    EXPECT_EQ(removed.error().kind(), Error::Kind::Other) << c.name;
    EXPECT_EQ(doc.overlay().size(), before.overlay().size()) << c.name;
    EXPECT_EQ(fixture::text(doc, 3), fixture::text(before, 3)) << c.name;
    EXPECT_EQ(packet_of(doc), packet_of(before)) << c.name;
    EXPECT_FALSE(doc.needs_full_save) << c.name;
  }
}

// A source document holding output intents 10 0 R -> 11 0 R (an ICC
// profile), and a copier that copies objects into the target as page import
// does, recording them in `map`.
struct Source {
  cos::Document doc =
      fixture::document({{1, "<< /Type /Catalog /OutputIntents [10 0 R] >>"},
                         {10, "<< /Type /OutputIntent /S /GTS_PDFX /DestOutputProfile 11 0 R >>"},
                         {11, "<< /N 4 >>"}});
  std::map<cos::ObjectId, cos::ObjectId> map;

  CopyFromSource copier(cos::Document& target) {
    return [this, &target](const cos::Object& value) -> std::expected<cos::Object, Error> {
      return copy(target, value);
    };
  }

  cos::Object copy(cos::Document& target, const cos::Object& value) {
    if (const auto id = value.as_reference()) {
      if (const auto found = map.find(*id); found != map.end()) return cos::Object::reference(found->second);
      const cos::ObjectId copied = target.add_object(cos::Object::null());
      map[*id] = copied;
      target.set_object(copied.number, copied.generation,
                        copy(target, *doc.get_object(id->number, id->generation)));
      return cos::Object::reference(copied);
    }
    cos::Object out = value;
    if (cos::Array* array = out.as_array()) {
      for (cos::Object& item : *array) item = copy(target, item);
    }
    if (cos::Dictionary* dict = out.as_dictionary()) {
      for (const auto& entry : value.as_dictionary()->entries())
        dict->set(entry.key, copy(target, entry.value));
    }
    return out;
  }
};

cos::Document target() {
  return fixture::document({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                            {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
                            {3, "<< /Title (Joined & <more>) >>"}},
                           "<< /Root 1 0 R /Info 3 0 R >>");
}

TEST(ConformanceMerge, CarriesOutputIntentsAndIdentification) {
  Source source;
  cos::Document doc = target();
  // The profile was copied with the pages already (2 0 R stands for its copy).
  source.map[{11, 0}] = {2, 0};
  PdfxIdentification identification;
  identification.output_intents = cos::Object::array({cos::Object::reference(10, 0)});
  identification.version = "PDF/X-1:2001";
  identification.conformance = "PDF/X-1a:2001";
  identification.trapped = "False";
  identification.has_metadata = true;
  ASSERT_TRUE(merge_output_intents(doc, source.copier(doc), identification));

  EXPECT_EQ(fixture::text(doc, 1), "<</Type /Catalog/Pages 2 0 R/OutputIntents [4 0 R]/Metadata 5 0 R>>");
  EXPECT_EQ(fixture::text(doc, 4), "<</Type /OutputIntent/S /GTS_PDFX/DestOutputProfile 2 0 R>>");
  EXPECT_EQ(fixture::text(doc, 3),
            "<</Title (Joined & <more>)/GTS_PDFXVersion (PDF/X-1:2001)/GTS_PDFXConformance (PDF/X-1a:2001)"
            "/Trapped /False>>");
  const cos::Dictionary metadata = fixture::dict(doc, 5);
  EXPECT_EQ(fixture::text(cos::Object::dictionary(metadata)), "<</Type /Metadata/Subtype /XML>>");
  const std::string text = packet_of(doc);
  EXPECT_TRUE(well_formed(text)) << text;
  EXPECT_EQ(text, write_xmp(doc, identification, "PDF/X-1:2001"));
  EXPECT_EQ(read_xmp_property(text, *xmp_property_for_key("Title")), "Joined & <more>");
  EXPECT_EQ(packet_value(text, "pdf:Trapped"), "False");
  EXPECT_EQ(packet_value(text, "pdfxid:GTS_PDFXVersion"), "PDF/X-1:2001");
  EXPECT_EQ(packet_value(text, "pdfxid:GTS_PDFXConformance"), "PDF/X-1a:2001");
  EXPECT_TRUE(text.starts_with(kHead + "<x:xmpmeta"));
  EXPECT_TRUE(text.ends_with("</x:xmpmeta>\n<?xpacket end=\"w\"?>"));
}

TEST(ConformanceMerge, WritesOnlyWhatTheIdentificationHolds) {
  {
    // Output intents without a version: no information entries, no packet.
    Source source;
    cos::Document doc = target();
    PdfxIdentification identification;
    identification.output_intents = cos::Object::array({cos::Object::reference(10, 0)});
    identification.has_metadata = true;
    ASSERT_TRUE(merge_output_intents(doc, source.copier(doc), identification));
    EXPECT_EQ(fixture::text(doc, 1), "<</Type /Catalog/Pages 2 0 R/OutputIntents [4 0 R]>>");
    EXPECT_EQ(fixture::text(doc, 3), "<</Title (Joined & <more>)>>");
  }
  {
    // A version alone, without a packet in the source.
    cos::Document doc = target();
    PdfxIdentification identification;
    identification.version = "PDF/X-4";
    ASSERT_TRUE(merge_output_intents(doc, {}, identification));
    EXPECT_EQ(fixture::text(doc, 1), "<</Type /Catalog/Pages 2 0 R>>");
    EXPECT_EQ(fixture::text(doc, 3), "<</Title (Joined & <more>)/GTS_PDFXVersion (PDF/X-4)>>");
  }
}

TEST(ConformanceMerge, Failures) {
  PdfxIdentification intents;
  intents.output_intents = cos::Object::array({});
  {
    cos::Document doc = target();
    const auto merged = merge_output_intents(doc, {}, intents);
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().fmt(), "the output intents' source document was not kept");
  }
  {
    cos::Document doc = target();
    doc.trailer.remove("Root");
    const auto merged = merge_output_intents(doc, {}, PdfxIdentification{});
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().kind(), Error::Kind::NoPageTree);
  }
  {
    Source source;
    cos::Document doc = target();
    doc.set_object(1, 0, cos::Object::integer(7));
    const auto merged = merge_output_intents(doc, source.copier(doc), intents);
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().kind(), Error::Kind::Cos);
    EXPECT_EQ(merged.error().fmt(), "object 1 0 R is not a dictionary");
  }
}

TEST(ConformanceXmp, EscapesValuesAndLeavesOutWhatIsAbsent) {
  cos::Document doc = target();
  doc.set_object(3, 0, cos::Object::dictionary(fixture::parse_dict("<< /Title (  ) >>")));
  PdfxIdentification identification;
  const std::string text = write_xmp(doc, identification, "X<1>&\"");
  EXPECT_TRUE(well_formed(text)) << text;
  EXPECT_EQ(text.find("dc:title"), std::string::npos);
  EXPECT_EQ(text.find("Trapped"), std::string::npos);
  EXPECT_EQ(text.find("Conformance"), std::string::npos);
  EXPECT_NE(
      text.find(
          "   <pdfxid:GTS_PDFXVersion>X&lt;1&gt;&amp;&quot;</pdfxid:GTS_PDFXVersion>\n  </rdf:Description>"),
      std::string::npos);
}

}  // namespace
}  // namespace vexa::organize
