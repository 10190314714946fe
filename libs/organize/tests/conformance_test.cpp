/*
 * Checks how PDF/A and PDF/X claims and output intents are removed from a document, merged into
 * one, read and compared. Small builders turn object texts into documents, the function under test
 * runs on them, and the outcome is compared as serialised object text, packet text or fields of a
 * ConformanceProfile. A claim can sit in two places, the information dictionary 3 0 R and the XMP
 * packet in the catalog's metadata stream, so many cases fill one and watch the other. Expected
 * texts hold object numbers, so renumbering a fixture object means changing them as well.
 */
#include "organize/conformance.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "organize/info.hpp"
#include "organize/xmp.hpp"
#include "organize_fixture.hpp"

namespace vexa::organize {
namespace {

using fixture::Obj;

// The bytes EF BB BF are the UTF-8 byte order mark that an XMP packet header carries in its begin
// attribute. The merge test expects a freshly written packet to start with this same text.
const std::string kHead = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
// One line of 64 spaces stands between the XML and the closing instruction. The removal test
// relies on it: what a packet loses in text it gains in spaces at the end of this line.
const std::string kTail = "\n" + std::string(64, ' ') + "\n<?xpacket end=\"w\"?>";

// Both arguments are pasted in as they stand, so attributes must begin with a space, and body with
// a line break and its indentation. Two empty strings give the same packet without a claim. The
// tests use that as the expected text after a removal, which works because the rest of the layout
// does not depend on the arguments.
std::string conformance_packet(const std::string& attributes, const std::string& body) {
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
cos::Document conformance_document(const std::string& info, std::optional<std::string> packet_text = std::nullopt) {
  cos::Document doc = fixture::document(
      {{1, packet_text ? "<< /Type /Catalog /Metadata 2 0 R >>" : "<< /Type /Catalog >>"}, {3, info}},
      "<< /Root 1 0 R /Info 3 0 R >>");
  // The catalog names 2 0 R under the same condition, so the reference and the stream come
  // together or not at all.
  if (packet_text) {
    doc.set_object(
        2, 0,
        cos::Object::stream(cos::Stream::create(fixture::parse_dict("<< /Type /Metadata /Subtype /XML >>"),
                                                cos::Bytes(packet_text->begin(), packet_text->end()))));
  }
  return doc;
}

// The word "none" stands for a packet that could not be loaded. The removal test puts the same
// word in its expected text, so a document without a packet goes through the same comparison as
// one with a packet.
std::string conformance_packet_of(const cos::Document& doc) {
  const auto loaded = load_xmp_packet(doc);
  return loaded ? loaded->text : "none";
}

// parse_pi makes pugixml keep the xpacket instructions as nodes, which parse_default leaves out.
// load_buffer parses a copy, so the text stays unchanged. pugixml does not resolve namespaces, so
// a prefix without a declaration would still pass here.
bool well_formed(const std::string& text) {
  pugi::xml_document xml;
  return static_cast<bool>(xml.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_pi));
}

// The claim is tried as attributes, as elements, as both at once and under a prefix other than
// pdfaid, so the match has to go by namespace and not by prefix. The xmlns:a declaration stays
// behind when the attributes that used it go.
TEST(ConformanceRemove, RemovesTheIdentification) {
  struct Case {
    std::string name;
    ConformanceStandard standard;
    std::string info;
    // Unset means a catalog without /Metadata. packet_after must then be unset too, because the
    // loop reads the size of packet whenever packet_after is set.
    std::optional<std::string> packet;
    // The packet and information dictionary afterwards.
    std::optional<std::string> packet_after;
    // An information dictionary that loses its last entry is still there as <<>>, since the object
    // itself is not removed.
    std::string info_after;
  };
  // Removing PDF/X takes both /GTS_PDFXVersion and /GTS_PDFXConformance but leaves /Trapped, which
  // describes the pages' trapping and is not counted as part of the claim.
  const std::vector<Case> cases = {
      {"PDF/A attributes", ConformanceStandard::PdfA, "<< /Title (T) >>",
       conformance_packet(" pdfaid:part=\"2\" pdfaid:conformance=\"B\"", ""), conformance_packet("", ""), "<</Title (T)>>"},
      {"PDF/A element and attribute", ConformanceStandard::PdfA, "<< >>",
       conformance_packet(" pdfaid:part=\"2\"", "\n   <pdfaid:part>3</pdfaid:part>\n   <pdfaid:rev>2020</pdfaid:rev>"),
       conformance_packet("", ""), "<<>>"},
      {"PDF/A under another prefix", ConformanceStandard::PdfA, "<< >>",
       conformance_packet(" xmlns:a=\"http://www.aiim.org/pdfa/ns/id/\" a:part=\"1\" a:amd=\"1\"", ""),
       conformance_packet(" xmlns:a=\"http://www.aiim.org/pdfa/ns/id/\"", ""), "<<>>"},
      {"PDF/X in the information dictionary only", ConformanceStandard::PdfX,
       "<< /GTS_PDFXVersion (PDF/X-4) /Title (T) /GTS_PDFXConformance (PDF/X-1a:2001) >>", std::nullopt,
       std::nullopt, "<</Title (T)>>"},
      {"PDF/X in both", ConformanceStandard::PdfX, "<< /GTS_PDFXVersion (PDF/X-4) /Trapped /False >>",
       conformance_packet("", "\n   <pdfxid:GTS_PDFXVersion>PDF/X-4</pdfxid:GTS_PDFXVersion>"), conformance_packet("", ""),
       "<</Trapped /False>>"},
      // A PDF/A claim stays when PDF/X goes, and the other way round.
      {"PDF/X leaves PDF/A", ConformanceStandard::PdfX, "<< >>",
       conformance_packet(" pdfaid:part=\"2\" pdfxid:GTS_PDFXVersion=\"PDF/X-4\"", ""), conformance_packet(" pdfaid:part=\"2\"", ""),
       "<<>>"},
  };
  for (const Case& c : cases) {
    cos::Document doc = conformance_document(c.info, c.packet);
    const auto removed = remove_conformance_claim(doc, c.standard);
    // GoogleTest evaluates the streamed message on failure alone, so error() is not touched when
    // the call succeeded. A failed ASSERT also leaves the whole test, and the cases after it do
    // not run.
    ASSERT_TRUE(removed) << c.name << ": " << removed.error().fmt();
    // The padding takes up what the packet lost.
    std::string expected = c.packet_after.value_or("none");
    // The spaces go in just before the closing instruction until the text has its old length
    // again. In the first case the two attributes take 16 and 23 characters, so 39 spaces join the
    // 64 of kTail. The size is read before the insertion, and the subtraction needs a packet that
    // did not grow, or it would wrap around.
    if (c.packet_after)
      expected.insert(expected.rfind("\n<?xpacket end"), c.packet->size() - expected.size(), ' ');
    EXPECT_EQ(conformance_packet_of(doc), expected) << c.name;
    EXPECT_EQ(fixture::text(doc, 3), c.info_after) << c.name;
    EXPECT_TRUE(doc.needs_full_save) << c.name;
    if (c.packet_after) {
      EXPECT_TRUE(well_formed(conformance_packet_of(doc))) << c.name;
    }
  }
}

// A packet that does not parse loses the claim from its text, and nothing
// else.
TEST(ConformanceRemove, RemovesTheIdentificationFromAPacketThatDoesNotParse) {
  // Taking out the 12 characters of the closing RDF line leaves rdf:RDF open when </x:xmpmeta>
  // arrives, which breaks the nesting. The same damage is done to the input and to the expected
  // text.
  const auto unparsed = [](const std::string& attributes, const std::string& body) {
    std::string text = conformance_packet(attributes, body);
    text.erase(text.find(" </rdf:RDF>\n"), 12);
    return text;
  };
  cos::Document doc = conformance_document(
      "<< >>", unparsed(" pdfaid:part=\"2\"", "\n   <pdfaid:conformance>B</pdfaid:conformance>"));
  ASSERT_TRUE(remove_conformance_claim(doc, ConformanceStandard::PdfA));
  // No spaces are added on this path: the expected text still has the plain 64, so the packet
  // comes out shorter than it went in.
  EXPECT_EQ(conformance_packet_of(doc), unparsed("", ""));
  EXPECT_TRUE(doc.needs_full_save);
}

// A refused removal must leave the document as it was. The cases also fix what counts as a claim:
// /GTS_PDFXVersion has to be a string, not a name such as /PDFX4, and a string of blanks counts as
// no version.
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
      {"packet without the claim", ConformanceStandard::PdfA, "<< >>", conformance_packet("", ""),
       "the document doesn't declare PDF/A"},
      {"version as a name", ConformanceStandard::PdfX, "<< /GTS_PDFXVersion /PDFX4 >>", std::nullopt,
       "the document doesn't declare PDF/X"},
      {"blank version", ConformanceStandard::PdfX, "<< /GTS_PDFXVersion ( ) >>", conformance_packet("", ""),
       "the document doesn't declare PDF/X"},
      // The information dictionary holds no PDF/A claim.
      {"PDF/A key in the information dictionary", ConformanceStandard::PdfA, "<< /part (2) >>", std::nullopt,
       "the document doesn't declare PDF/A"},
  };
  for (const Case& c : cases) {
    cos::Document doc = conformance_document(c.info, c.packet);
    // This copy is taken before the call and serves as the reference for the comparisons below.
    const cos::Document before = doc;
    const auto removed = remove_conformance_claim(doc, c.standard);
    ASSERT_FALSE(removed) << c.name;
    EXPECT_EQ(removed.error().fmt(), c.error) << c.name;
    EXPECT_EQ(removed.error().kind(), Error::Kind::Other) << c.name;
    // An equal number of overlay entries shows that the failed call added no object; the texts of
    // object 3 and of the packet are compared separately.
    EXPECT_EQ(doc.overlay().size(), before.overlay().size()) << c.name;
    EXPECT_EQ(fixture::text(doc, 3), fixture::text(before, 3)) << c.name;
    EXPECT_EQ(conformance_packet_of(doc), conformance_packet_of(before)) << c.name;
    EXPECT_FALSE(doc.needs_full_save) << c.name;
  }
}

// A source document holding output intents 10 0 R -> 11 0 R (an ICC
// profile).
cos::Document intents_source() {
  return fixture::document({{1, "<< /Type /Catalog /OutputIntents [10 0 R] >>"},
                            {10, "<< /Type /OutputIntent /S /GTS_PDFX /DestOutputProfile 11 0 R >>"},
                            {11, "<< /N 4 >>"}});
}

// Numbers 1 to 3 are taken, so the first objects that a merge adds become 4 and 5. The title holds
// & and < so that it has to be escaped on its way into the packet.
cos::Document target() {
  return fixture::document({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                            {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
                            {3, "<< /Title (Joined & <more>) >>"}},
                           "<< /Root 1 0 R /Info 3 0 R >>");
}

TEST(ConformanceMerge, CarriesOutputIntentsAndIdentification) {
  const cos::Document source = intents_source();
  cos::Document doc = target();
  // The profile was copied with the pages already (2 0 R stands for its copy).
  const import::IdMap map = {{{11, 0}, {2, 0}}};
  ConformanceProfile identification;
  // The array refers to 10 0 R by its number in the source document. That id is not in the map, so
  // the intent itself has to be copied, while its profile 11 0 R is found in the map and not
  // copied again.
  identification.output_intents = cos::Object::array({cos::Object::reference(10, 0)});
  identification.version = "PDF/X-1:2001";
  identification.conformance = "PDF/X-1a:2001";
  identification.trapped = "False";
  // A packet is written when this flag and a version are both present. The next test leaves out
  // one of the two at a time and gets no /Metadata.
  identification.has_xmp = true;
  ASSERT_TRUE(merge_output_intents(doc, &source, identification, map));

  // The copied intent took number 4 and the new metadata stream number 5, and both were hung on
  // the catalog.
  EXPECT_EQ(fixture::text(doc, 1), "<</Type /Catalog/Pages 2 0 R/OutputIntents [4 0 R]/Metadata 5 0 R>>");
  EXPECT_EQ(fixture::text(doc, 4), "<</Type /OutputIntent/S /GTS_PDFX/DestOutputProfile 2 0 R>>");
  // The trapped state is held as the text False in the profile but written as the name /False,
  // while version and conformance become strings.
  EXPECT_EQ(fixture::text(doc, 3),
            "<</Title (Joined & <more>)/GTS_PDFXVersion (PDF/X-1:2001)/GTS_PDFXConformance (PDF/X-1a:2001)"
            "/Trapped /False>>");
  const cos::Dictionary metadata = fixture::dict(doc, 5);
  EXPECT_EQ(fixture::text(cos::Object::dictionary(metadata)), "<</Type /Metadata/Subtype /XML>>");
  const std::string text = conformance_packet_of(doc);
  EXPECT_TRUE(well_formed(text)) << text;
  // The merged document is passed here, after the call, because the title in the packet comes from
  // its information dictionary.
  EXPECT_EQ(text, write_xmp(doc, identification, "PDF/X-1:2001"));
  EXPECT_EQ(read_xmp_property(text, *xmp_property_for_key("Title")), "Joined & <more>");
  EXPECT_EQ(packet_value(text, "pdf:Trapped"), "False");
  EXPECT_EQ(packet_value(text, "pdfxid:GTS_PDFXVersion"), "PDF/X-1:2001");
  EXPECT_EQ(packet_value(text, "pdfxid:GTS_PDFXConformance"), "PDF/X-1a:2001");
  EXPECT_TRUE(text.starts_with(kHead + "<x:xmpmeta"));
  // A newly written packet has no line of padding, unlike the fixture's kTail.
  EXPECT_TRUE(text.ends_with("</x:xmpmeta>\n<?xpacket end=\"w\"?>"));
}

TEST(ConformanceMerge, WritesOnlyWhatTheIdentificationHolds) {
  {
    // Output intents without a version: no information entries, no packet.
    const cos::Document source = intents_source();
    cos::Document doc = target();
    ConformanceProfile identification;
    identification.output_intents = cos::Object::array({cos::Object::reference(10, 0)});
    identification.has_xmp = true;
    ASSERT_TRUE(merge_output_intents(doc, &source, identification, {}));
    EXPECT_EQ(fixture::text(doc, 1), "<</Type /Catalog/Pages 2 0 R/OutputIntents [4 0 R]>>");
    EXPECT_EQ(fixture::text(doc, 3), "<</Title (Joined & <more>)>>");
  }
  {
    // A version alone, without a packet in the source.
    cos::Document doc = target();
    ConformanceProfile identification;
    identification.version = "PDF/X-4";
    // A null source is accepted here because the profile has no output intents to copy. The first
    // block of the next test shows the same call failing once they are set.
    ASSERT_TRUE(merge_output_intents(doc, nullptr, identification, {}));
    EXPECT_EQ(fixture::text(doc, 1), "<</Type /Catalog/Pages 2 0 R>>");
    EXPECT_EQ(fixture::text(doc, 3), "<</Title (Joined & <more>)/GTS_PDFXVersion (PDF/X-4)>>");
  }
}

TEST(ConformanceMerge, Failures) {
  ConformanceProfile intents;
  // An empty array is still a set value, and that is enough to make the merge ask for the source
  // document.
  intents.output_intents = cos::Object::array({});
  {
    cos::Document doc = target();
    const auto merged = merge_output_intents(doc, nullptr, intents, {});
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().fmt(), "the output intents' source document was not kept");
  }
  {
    cos::Document doc = target();
    doc.trailer.remove("Root");
    // The profile is empty, so there is nothing to write, and the call still fails: a catalog is
    // required in any case.
    const auto merged = merge_output_intents(doc, nullptr, ConformanceProfile{}, {});
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().kind(), Error::Kind::NoPageTree);
  }
  {
    const cos::Document source = intents_source();
    cos::Document doc = target();
    // The trailer still leads to object 1, but that object is now a number. The error must name
    // the object, and its kind differs from that of a missing /Root.
    doc.set_object(1, 0, cos::Object::integer(7));
    const auto merged = merge_output_intents(doc, &source, intents, {});
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().kind(), Error::Kind::Cos);
    EXPECT_EQ(merged.error().fmt(), "object 1 0 R is not a dictionary");
  }
}

TEST(ConformanceXmp, EscapesValuesAndLeavesOutWhatIsAbsent) {
  cos::Document doc = target();
  // A title made of blanks counts as absent, so no dc:title may appear in the packet.
  doc.set_object(3, 0, cos::Object::dictionary(fixture::parse_dict("<< /Title (  ) >>")));
  ConformanceProfile identification;
  // The version comes from the third argument; the profile's own version stays unset. The two
  // angle brackets, the ampersand and the quotation mark each have to come out as an entity.
  const std::string text = write_xmp(doc, identification, "X<1>&\"");
  EXPECT_TRUE(well_formed(text)) << text;
  EXPECT_EQ(text.find("dc:title"), std::string::npos);
  EXPECT_EQ(text.find("Trapped"), std::string::npos);
  EXPECT_EQ(text.find("Conformance"), std::string::npos);
  // The searched text runs on to the closing tag of the description, which also fixes the version
  // as its last property.
  EXPECT_NE(
      text.find(
          "   <pdfxid:GTS_PDFXVersion>X&lt;1&gt;&amp;&quot;</pdfxid:GTS_PDFXVersion>\n  </rdf:Description>"),
      std::string::npos);
}

// A document with output intents, an information dictionary and an
// optional packet, built from parts: `intent` is the value text of one
// output intent whose profile is 11 0 R; the profile stream holds `icc`,
// Flate-compressed when `compress` is set.
struct ProfileParts {
  // The text is pasted between the brackets of /OutputIntents, so it may hold further array
  // elements after the intent. Unset leaves the key out of the catalog.
  std::optional<std::string> intent;
  std::string icc = "ICC";
  bool compress = false;
  std::string info = "<< >>";
  // This becomes the body of conformance_packet and needs the same leading line break. Unset means
  // no metadata stream, while an empty text gives a packet without claims.
  std::optional<std::string> xmp_body;
};

cos::Document profile_document(const ProfileParts& parts) {
  std::string catalog = "<< /Type /Catalog";
  if (parts.intent) catalog += " /OutputIntents [" + *parts.intent + "]";
  if (parts.xmp_body) catalog += " /Metadata 2 0 R";
  catalog += " >>";
  cos::Document doc = fixture::document({{1, catalog}, {3, parts.info}}, "<< /Root 1 0 R /Info 3 0 R >>");
  const cos::Dictionary icc_dict = fixture::parse_dict("<< /N 3 >>");
  // Object 11 is made even when no intent refers to it. Both branches hold the same data, so
  // documents that differ in compress alone must read as the same profile.
  doc.set_object(
      11, 0,
      cos::Object::stream(
          parts.compress ? cos::Stream::flate(icc_dict, cos::as_bytes(parts.icc))
                         : cos::Stream::create(icc_dict, cos::Bytes(parts.icc.begin(), parts.icc.end()))));
  if (parts.xmp_body) {
    const std::string text = conformance_packet("", *parts.xmp_body);
    doc.set_object(2, 0,
                   cos::Object::stream(cos::Stream::create(fixture::parse_dict("<< /Type /Metadata >>"),
                                                           cos::Bytes(text.begin(), text.end()))));
  }
  return doc;
}

const std::string kIntent =
    "<< /S /GTS_PDFX /OutputConditionIdentifier (FOGRA39) /DestOutputProfile 11 0 R >>";

// The claims are spread over both places: the version is in the information dictionary alone, the
// conformance in the packet alone, and the trapped state in both, with an unusable value in the
// first.
TEST(ConformanceProfileRead, ReadsWhatTheDocumentClaims) {
  const cos::Document doc = profile_document(
      {.intent = kIntent + " 7",
       .compress = true,
       .info = "<< /GTS_PDFXVersion (PDF/X-1:2001) /Trapped /Maybe >>",
       .xmp_body = "\n   <pdf:Trapped>False</pdf:Trapped>"
                   "\n   <pdfxid:GTS_PDFXConformance>PDF/X-1a:2001</pdfxid:GTS_PDFXConformance>"});
  const ConformanceProfile profile = read_conformance_profile(doc);
  ASSERT_EQ(profile.intents.size(), 2u);
  // The profile bytes are compared after decompression, since the stream was built with compress
  // set.
  EXPECT_EQ(profile.intents[0], (OutputIntentInfo{"GTS_PDFX", "FOGRA39", cos::Bytes{'I', 'C', 'C'}}));
  // An element that is no dictionary counts, with nothing in it.
  EXPECT_EQ(profile.intents[1], OutputIntentInfo{});
  // output_intents keeps the array as the document has it: the profile is still the reference 11 0
  // R, and the stray 7 is still there.
  EXPECT_EQ(fixture::text(*profile.output_intents),
            fmt::format("[{} 7]", fixture::text(fixture::parse(kIntent))));
  EXPECT_EQ(profile.version, "PDF/X-1:2001");
  EXPECT_EQ(profile.conformance, "PDF/X-1a:2001");
  // /Maybe is no trapped state: the packet's is taken.
  EXPECT_EQ(profile.trapped, "False");
  EXPECT_TRUE(profile.has_xmp);

  // A catalog that is a number gives an empty profile and not an error. The document is a
  // temporary that ends with this statement, so the profile must not depend on it afterwards.
  const ConformanceProfile empty = read_conformance_profile(fixture::document({{1, "7"}}));
  EXPECT_TRUE(empty.intents.empty());
  EXPECT_FALSE(empty.output_intents || empty.version || empty.conformance || empty.trapped || empty.has_xmp);
}

TEST(ConformanceProfileRead, ProfilesAgreeOnlyOnTheSameClaims) {
  struct Case {
    std::string name;
    ProfileParts a;
    ProfileParts b;
    bool agree;
  };
  // Where a claim is stored makes no difference: /Trapped /True in the information dictionary
  // equals the same word in the packet. The string (True) counts as a trapped state as well, since
  // it disagrees with a document that has none.
  const std::vector<Case> cases = {
      {"nothing claimed", {}, {}, true},
      {"profiles compressed differently", {.intent = kIntent}, {.intent = kIntent, .compress = true}, true},
      {"different profile data", {.intent = kIntent}, {.intent = kIntent, .icc = "ICD"}, false},
      {"one has intents", {.intent = kIntent}, {}, false},
      {"different condition",
       {.intent = kIntent},
       {.intent = "<< /S /GTS_PDFX /OutputConditionIdentifier (FOGRA51) /DestOutputProfile 11 0 R >>"},
       false},
      {"trapped in Info and in the packet",
       {.info = "<< /Trapped /True >>"},
       {.xmp_body = "\n   <pdf:Trapped>True</pdf:Trapped>"},
       true},
      {"trapped against none", {.info = "<< /Trapped (True) >>"}, {}, false},
      {"conformance differs",
       {.info = "<< /GTS_PDFXVersion (PDF/X-1:2001) /GTS_PDFXConformance (PDF/X-1a:2001) >>"},
       {.info = "<< /GTS_PDFXVersion (PDF/X-1:2001) /GTS_PDFXConformance (PDF/X-1a:2003) >>"},
       false},
      {"version in Info and in the packet",
       {.info = "<< /GTS_PDFXVersion (PDF/X-4) >>"},
       {.xmp_body = "\n   <pdfxid:GTS_PDFXVersion>PDF/X-4</pdfxid:GTS_PDFXVersion>"},
       true},
  };
  for (const Case& c : cases) {
    const ConformanceProfile a = read_conformance_profile(profile_document(c.a));
    const ConformanceProfile b = read_conformance_profile(profile_document(c.b));
    EXPECT_EQ(profiles_agree(a, b), c.agree) << c.name;
    // The swapped call checks that the answer does not depend on the order of the arguments.
    EXPECT_EQ(profiles_agree(b, a), c.agree) << c.name;
  }
}

}  // namespace
}  // namespace vexa::organize
