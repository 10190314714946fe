/*
 * Tests the removal of blank padding ahead of the end marker of an XMP packet. The first test
 * hands packet text straight to the trimming function, which returns new bytes, or nothing when
 * there is no change to make. The second runs the document-wide pass over three streams holding
 * the same packet, then reads them back by object number to see which of them changed.
 */
#include <gtest/gtest.h>

#include <string>

#include "optimize/passes.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::optimize {
namespace {

namespace objects = testing::objects;

std::string text_of(const cos::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(MetadataPadding, CutsTheBlankRunBeforeThePacketEndToOneLineFeed) {
  // The doubled blanks inside the element must survive, since the cut covers just the run that
  // touches the end marker. In the first case that run is 1 + 2000 + 7 = 2008 bytes and becomes
  // one line feed.
  const std::string head = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x:xmpmeta>\n  <a> b  c </a>\n</x:xmpmeta>";
  const std::string end = "<?xpacket end=\"w\"?>";
  struct Case {
    std::string packet;
    std::optional<std::string> trimmed;
  };
  const Case cases[] = {
      {head + "\n" + std::string(2000, ' ') + "\n   \r\n\t" + end, head + "\n" + end},
      {head + "\n" + end, std::nullopt},  // nothing to cut
      {head + end, std::nullopt},
      {"<x:xmpmeta/>\n      \n" + end, std::nullopt},  // no packet start
      {head + "\n     \n" + end + "\n   ", head + "\n" + end + "\n   "},  // what follows the end stays
  };
  for (const Case& c : cases) {
    const auto got = without_packet_padding(cos::as_bytes(c.packet));
    // Stopping here on a mismatch keeps the dereference of c.trimmed below valid: once got holds a
    // value, so does the expectation.
    ASSERT_EQ(got.has_value(), c.trimmed.has_value()) << c.packet;
    if (got) {
      EXPECT_EQ(text_of(*got), *c.trimmed);
    }
  }
}

TEST(MetadataPadding, TrimsOnlyUnfilteredMetadataStreams) {
  const std::string packet = "<?xpacket begin=\"\" id=\"x\"?><x:xmpmeta/>\n" + std::string(500, ' ') +
                             "<?xpacket end=\"w\"?>";
  cos::Document document = objects::document({{1, "<< /Type /Catalog /Metadata 2 0 R >>"}});
  document.set_object(2, 0, cos::Object::stream(cos::Stream::create(
                                objects::parse_dict("<< /Type /Metadata /Subtype /XML >>"),
                                cos::Bytes(packet.begin(), packet.end()))));
  // Not metadata, and metadata already compressed.
  document.set_object(3, 0, cos::Object::stream(cos::Stream::create({}, cos::Bytes(packet.begin(), packet.end()))));
  document.set_object(4, 0, cos::Object::stream(cos::Stream::flate(
                                objects::parse_dict("<< /Type /Metadata /Subtype /XML >>"), cos::as_bytes(packet))));
  // Copied before the pass runs, so the later comparison is with the stream's earlier compressed
  // bytes.
  const cos::Bytes flated = cos::Bytes(document.get_object(4, 0)->as_stream()->data.bytes().begin(),
                                       document.get_object(4, 0)->as_stream()->data.bytes().end());
  // The return value counts changed streams: object 2 alone, whose 501 blank bytes shrink to one.
  EXPECT_EQ(trim_metadata_padding(document), 1u);
  const auto data = [&](std::uint32_t n) {
    const auto bytes = document.get_object(n, 0)->as_stream()->data.bytes();
    return cos::Bytes(bytes.begin(), bytes.end());
  };
  EXPECT_EQ(text_of(data(2)), "<?xpacket begin=\"\" id=\"x\"?><x:xmpmeta/>\n<?xpacket end=\"w\"?>");
  EXPECT_EQ(text_of(data(3)), packet);
  EXPECT_EQ(data(4), flated);
}

}  // namespace
}  // namespace vexa::optimize
