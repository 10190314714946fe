#include "engine/review/info_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine {
namespace {

// The information dictionary's entries, and an XMP packet holding the
// title "From XMP" and the creator tool "Maker".
cos::Document info_document(const std::string& info) {
  const std::string packet =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">"
      "From XMP</rdf:li></rdf:Alt></dc:title><xmp:CreatorTool>Maker</xmp:CreatorTool></rdf:Description>"
      "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  return testing::objects::open(testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>", info,
       testing::stream(packet, "/Type /Metadata /Subtype /XML ")},
      1, "/Info 3 0 R"));
}

TEST(InfoText, EntriesAreTrimmedOfNulsAndWhiteSpace) {
  const cos::Document doc = info_document(
      "<< /Title (\\000 Report\\t\\000) /Author (\\000 \\000) /Subject <FEFF00A00043006100660065002000A0> "
      "/Keywords (a, b) /Producer (   ) >>");
  EXPECT_EQ(read_info_text(doc, "Title"), "Report");
  // Spaces and NULs alone: none, and no packet entry stands in.
  EXPECT_EQ(read_info_text(doc, "Author"), std::nullopt);
  // Unicode white space (here no-break spaces) goes as well.
  EXPECT_EQ(read_info_text(doc, "Subject"), "Cafe");
  EXPECT_EQ(read_info_text(doc, "Keywords"), "a, b");
  EXPECT_EQ(read_info_text(doc, "Producer"), std::nullopt);
  // An entry the dictionary lacks comes from the packet.
  EXPECT_EQ(read_info_text(doc, "Creator"), "Maker");
}

TEST(InfoText, ABlankEntryGivesWayToThePacket) {
  EXPECT_EQ(read_info_text(info_document("<< /Title (\\000  \\000) >>"), "Title"), "From XMP");
  EXPECT_EQ(read_info_text(info_document("<< >>"), "Title"), "From XMP");
  EXPECT_EQ(read_info_text(info_document("<< /Title (Mine) >>"), "Title"), "Mine");
  // Spaces and NULs in any mix are blank, with or without a packet.
  EXPECT_EQ(read_info_text(info_document("<< /Title ( \\000 \\000 ) >>"), "Title"), std::nullopt);
}

}  // namespace
}  // namespace vexa::engine
