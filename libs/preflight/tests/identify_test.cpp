/*
 * Builds small PDFs as text and checks what the identification reads from them. The XmpClaims
 * tests hand packets straight to read_xmp_claims and compare the raw strings it gives. The
 * Identify tests put a packet or an output intent array into a catalog, open the file and compare
 * the parsed part numbers, the conformance and the intents' names. The helpers nest: description
 * fills xmp, with_metadata places that packet in object 3, make_pdf numbers the bodies and open
 * parses the result.
 */
#include "preflight/identify.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/pdf_builder.hpp"

namespace vexa::preflight {
namespace {

// A PDF of the given object bodies, numbered from 1; object 1 is the
// catalog.
std::string make_pdf(const std::vector<std::string>& objects) {
  return testing::assemble_pdf(objects, "/Root 1 0 R ", "%PDF-1.7\n");
}

cos::Document open(const std::string& text) {
  auto document = cos::Document::open(cos::ByteBuffer::make(text.begin(), text.end()));
  EXPECT_TRUE(document);
  return std::move(*document);
}

// The packet binds just the x and rdf prefixes, so the caller's text has to declare the prefixes
// of its own properties. The three bytes in begin are U+FEFF in UTF-8, the mark an XMP packet
// header carries there.
std::string xmp(const std::string& description) {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
         description + "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

TEST(XmpClaims, ReadsPropertiesByNamespace) {
  struct Case {
    std::string name;
    std::string xml;
    std::optional<std::string> part, conformance, ua_part;
  };
  // A prefix counts by the URI it is bound to: pdfaid bound to another URI yields nothing, and
  // neither does p once the element that bound it has closed. Values come back as written, so "u"
  // stays in lower case here. With parts 1 and 2 in two descriptions the answer is 1. Malformed or
  // empty input gives empty claims, not an error.
  const std::vector<Case> cases = {
      {"elements",
       xmp("<rdf:Description xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">"
           "<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance></rdf:Description>"),
       "2", "B", std::nullopt},
      {"attributes under other prefixes",
       xmp("<rdf:Description xmlns:a=\"http://www.aiim.org/pdfa/ns/id/\" "
           "xmlns:u=\"http://www.aiim.org/pdfua/ns/id/\" a:part=\"3\" a:conformance=\"u\" u:part=\"1\"/>"),
       "3", "u", "1"},
      {"default namespace",
       xmp("<rdf:Description><part xmlns=\"http://www.aiim.org/pdfua/ns/id/\">2</part></rdf:Description>"),
       std::nullopt, std::nullopt, "2"},
      {"the prefix alone is not the namespace",
       xmp("<rdf:Description xmlns:pdfaid=\"http://example.com/other/\" pdfaid:part=\"1\"/>"), std::nullopt,
       std::nullopt, std::nullopt},
      {"a binding ends with its element",
       xmp("<rdf:Description xmlns:p=\"http://www.aiim.org/pdfa/ns/id/\"/><rdf:Description p:part=\"1\"/>"),
       std::nullopt, std::nullopt, std::nullopt},
      {"the first declaration wins",
       xmp("<rdf:Description xmlns:p=\"http://www.aiim.org/pdfa/ns/id/\" p:part=\"1\"/>"
           "<rdf:Description xmlns:p=\"http://www.aiim.org/pdfa/ns/id/\" p:part=\"2\"/>"),
       "1", std::nullopt, std::nullopt},
      {"malformed XML", "<x:xmpmeta><unclosed", std::nullopt, std::nullopt, std::nullopt},
      {"no XML at all", "", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const XmpClaims claims = read_xmp_claims(c.xml);
    EXPECT_EQ(claims.pdfa_part, c.part);
    EXPECT_EQ(claims.pdfa_conformance, c.conformance);
    EXPECT_EQ(claims.pdfua_part, c.ua_part);
  }
}

// The tags balance, so the XML is well formed and the missing part can only come from the depth
// limit: the claim sits inside kMaxXmlDepth + 10 open elements.
TEST(XmpClaims, DeepNestingStopsAtTheLimit) {
  std::string deep;
  for (std::size_t i = 0; i < kMaxXmlDepth + 10; ++i) deep += "<a>";
  deep += "<p:part xmlns:p=\"http://www.aiim.org/pdfa/ns/id/\">1</p:part>";
  for (std::size_t i = 0; i < kMaxXmlDepth + 10; ++i) deep += "</a>";
  EXPECT_FALSE(read_xmp_claims(deep).pdfa_part);
}

// The /Length comes from the packet's own size, so the stream is read to its exact end whatever
// XML a case supplies.
std::string with_metadata(const std::string& xml, const std::string& catalog_extra = "") {
  return make_pdf({
      fmt::format("<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R {}>>", catalog_extra),
      "<< /Type /Pages /Kids [] /Count 0 >>",
      fmt::format("<< /Type /Metadata /Subtype /XML /Length {} >>\nstream\n{}\nendstream", xml.size(), xml),
  });
}

// The properties become attributes of one self-closing element, so a case writes them as
// name="value" pairs. Both identification prefixes are bound here, which lets a case use either
// without declaring it.
std::string description(const std::string& properties) {
  return xmp(
      "<rdf:Description xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
      "xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\" " +
      properties + "/>");
}

TEST(Identify, PartsAndConformance) {
  struct Case {
    std::string name;
    std::string properties;
    std::optional<PdfAIdentification> pdfa;
    std::optional<std::uint8_t> pdfua;
  };
  // Here the claims are parsed: " 1 " is trimmed to 1 and "b" becomes "B". A part has to fit in
  // eight bits, so "256" is refused, as are "two" and "-1". A part alone identifies the file with
  // an empty conformance, but a conformance alone identifies nothing.
  const std::vector<Case> cases = {
      {"part and level", "pdfaid:part=\"2\" pdfaid:conformance=\"b\"", PdfAIdentification{2, "B"},
       std::nullopt},
      {"part alone", "pdfaid:part=\"4\"", PdfAIdentification{4, ""}, std::nullopt},
      {"white space around the part", "pdfaid:part=\" 1 \" pdfaid:conformance=\"A\"",
       PdfAIdentification{1, "A"}, std::nullopt},
      {"PDF/UA", "pdfuaid:part=\"1\"", std::nullopt, 1},
      {"not a number", "pdfaid:part=\"two\" pdfuaid:part=\"-1\"", std::nullopt, std::nullopt},
      {"too large", "pdfaid:part=\"256\" pdfuaid:part=\"99999999999\"", std::nullopt, std::nullopt},
      {"a conformance without a part", "pdfaid:conformance=\"B\"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cos::Document document = open(with_metadata(description(c.properties)));
    auto identified = identify(document);
    ASSERT_TRUE(identified);
    EXPECT_EQ(identified->pdfa, c.pdfa);
    EXPECT_EQ(identified->pdfua, c.pdfua);
  }
}

TEST(Identify, OutputIntentsInOrder) {
  const cos::Document document = open(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /OutputIntents [3 0 R << /S /GTS_PDFA1 >> 42 << "
      "/OutputConditionIdentifier /NotAString >> << /OutputConditionIdentifier <FEFF00C4> >>] >>",
      "<< /Type /Pages /Kids [] /Count 0 >>",
      "<< /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB IEC61966-2.1) >>",
  }));
  auto identified = identify(document);
  ASSERT_TRUE(identified);
  // Five array elements give four names. The number 42 is no dictionary and is skipped, while a
  // dictionary whose identifier is missing or is a name still holds its place with an empty
  // string. <FEFF00C4> is UTF-16 with its byte order mark and comes back as UTF-8, C3 84.
  EXPECT_EQ(identified->output_intents, (std::vector<std::string>{"sRGB IEC61966-2.1", "", "", "\xC3\x84"}));
  EXPECT_FALSE(identified->pdfa);
  EXPECT_FALSE(identified->pdfua);
}

// The four bytes "junk" are no Flate data, so decoding the metadata fails. That has to count as no
// declaration and not as an error of identify itself.
TEST(Identify, UnreadableMetadataDeclaresNothing) {
  // A stream whose filter fails keeps the output intents.
  const cos::Document document = open(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R /OutputIntents [<< /OutputConditionIdentifier (x) >>] "
      ">>",
      "<< /Type /Pages /Kids [] /Count 0 >>",
      "<< /Length 4 /Filter /FlateDecode >>\nstream\njunk\nendstream",
  }));
  auto identified = identify(document);
  ASSERT_TRUE(identified);
  EXPECT_EQ(identified->output_intents, std::vector<std::string>{"x"});
  EXPECT_FALSE(identified->pdfa);
}

}  // namespace
}  // namespace vexa::preflight
