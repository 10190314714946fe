// Values: choosing the kind, rich and plain exData, lines, rectangles and
// pictures with their limits.
#include "xfa/parse/value.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xfa/messages.hpp"
#include "xfa/words.hpp"
#include "xml_fixture.hpp"

namespace vexa::xfa {
namespace {

using testing::XmlFixture;

// The XML tree lives only until the return, so the tests that look at the Value afterwards need it
// to stand without the tree.
Value read_value(const std::string& inner, std::vector<std::string>& notes) {
  const XmlFixture xml("<value>" + inner + "</value>");
  return parse::value(xml.root(), notes);
}
// For input that must parse silently: a note fails the test and prints the XML, but the Value is
// still returned because EXPECT does not abort.
Value read_value(const std::string& inner) {
  std::vector<std::string> notes;
  Value v = read_value(inner, notes);
  EXPECT_TRUE(notes.empty()) << inner;
  return v;
}

TEST(Value, Kinds) {
  std::vector<std::string> notes;
  EXPECT_EQ(parse::value(xml::Node(), notes).kind(), ValueKind::None);
  EXPECT_EQ(read_value("<script/>").kind(), ValueKind::None);
  EXPECT_EQ(read_value("").kind(), ValueKind::None);
  // An unknown child is skipped rather than ending the search, so the text after it is still
  // found.
  EXPECT_EQ(*read_value("<other>x</other><text>shown</text>").text(), "shown");
  EXPECT_EQ(*read_value("<float>1.50</float>").text(), "1.50");
  // These kinds are held as text exactly as written: the spaces around 7 stay, and nothing is
  // converted to a number or date.
  for (const char* kind : {"integer", "decimal", "boolean", "date", "time", "dateTime"}) {
    EXPECT_EQ(*read_value(fmt::format("<{0}> 7 </{0}>", kind)).text(), " 7 ") << kind;
  }
  // The first recognised child decides.
  EXPECT_EQ(read_value("<line/><text>x</text>").kind(), ValueKind::Line);
}

TEST(Value, ExData) {
  // The content type alone makes this rich, as the paragraphs carry no XHTML namespace. Paragraphs
  // are joined by a newline, with none after the last.
  const Value html = read_value("<exData contentType='text/html'><p>a</p><p>b</p></exData>");
  ASSERT_EQ(html.kind(), ValueKind::Rich);
  EXPECT_EQ(rich_text_plain(*html.rich()), "a\nb");
  // An XHTML body inside makes the value rich even though the content type says plain.
  const Value plain_with_body = read_value(
      "<exData contentType='text/plain'><body xmlns='http://www.w3.org/1999/xhtml'><p>c</p></body></exData>");
  ASSERT_EQ(plain_with_body.kind(), ValueKind::Rich);
  EXPECT_EQ(rich_text_plain(*plain_with_body.rich()), "c");
  // Without a body, the inline markup is dropped and the text inside it is kept in place.
  EXPECT_EQ(*read_value("<exData contentType='text/plain'>just <b>text</b></exData>").text(), "just text");
  // The content type is matched with its case, so this spelling is not taken as HTML and the value
  // stays Text.
  EXPECT_EQ(read_value("<exData contentType='text/HTML'>x</exData>").kind(), ValueKind::Text);
}

TEST(Value, LinesAndRectangles) {
  const Value falling = read_value("<line/>");
  ASSERT_EQ(falling.kind(), ValueKind::Line);
  EXPECT_FALSE(falling.line()->slope_up);
  EXPECT_EQ(falling.line()->edge, Edge{});
  const Value rising = read_value("<line slope='/'><edge thickness='2pt'/></line>");
  EXPECT_TRUE(rising.line()->slope_up);
  EXPECT_EQ(rising.line()->edge.thickness, 2);
  // The C++ escape yields a single backslash in the XML, which means the same falling line as no
  // slope at all.
  EXPECT_FALSE(read_value("<line slope='\\'/>").line()->slope_up);

  const Value rect =
      read_value("<rectangle><edge thickness='3pt'/><fill><color value='0,0,255'/></fill></rectangle>");
  ASSERT_EQ(rect.kind(), ValueKind::Rectangle);
  // One edge element serves for every side of the border, while corners that are not given keep
  // their defaults.
  for (const Edge& e : rect.rectangle()->border->edges) EXPECT_EQ(e.thickness, 3);
  for (const Corner& c : rect.rectangle()->border->corners) EXPECT_EQ(c, Corner{});
  // Colour channels are scaled from 0..255 to 0..1, so 255 becomes 1.
  EXPECT_EQ(rect.rectangle()->border->fill, (Color{0, 0, 1}));
}

TEST(Value, Images) {
  // Line breaks, spaces and the tab are dropped before decoding, leaving iVBORw0KGgo=. Its 12
  // characters with one pad give 8 bytes, the PNG signature.
  const Value png = read_value("<image contentType='image/png' href='x.png'>\n  iVBO\n  Rw0K\n\tGgo=\n</image>");
  ASSERT_EQ(png.kind(), ValueKind::Image);
  EXPECT_EQ(png.image()->content_type, "image/png");
  EXPECT_EQ(png.image()->data, (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));
  // With this transfer encoding the characters are taken as bytes without Base64 decoding, but
  // white space is still removed.
  const Value package = read_value("<image transferEncoding='package'>a b</image>");
  EXPECT_EQ(package.image()->data, (std::vector<std::uint8_t>{'a', 'b'}));
  EXPECT_EQ(package.image()->content_type, "");

  // The decoder is strict: padding is required, nothing may follow it, and unused bits must be
  // zero. In QR==, R is 17, binary 010001, whose low four bits are left over and not zero. Each
  // failure gives no value and exactly one note.
  for (const char* bad : {"QQ", "QR==", "Q===", "QQ=A", "QQ==QQ==", "Q!==", "iVBORw0KGgo"}) {
    std::vector<std::string> notes;
    EXPECT_EQ(read_value(fmt::format("<image>{}</image>", bad), notes).kind(), ValueKind::None) << bad;
    EXPECT_EQ(notes, std::vector<std::string>{std::string(msg::kImageBase64Unreadable)}) << bad;
  }
}

TEST(Value, ImageSizeLimits) {
  // The most Base64 that is gathered. Unpadded it decodes to one byte more
  // than 32 MiB, refused after decoding; padded to exactly 32 MiB it is kept.
  std::string most(parse::kMaxImageBase64, 'A');
  std::vector<std::string> notes;
  EXPECT_EQ(read_value("<image>" + most + "</image>", notes).kind(), ValueKind::None);
  EXPECT_EQ(notes, std::vector<std::string>{std::string(msg::kImageTooLarge)});

  // One more character is refused before decoding, here in a second text node.
  notes.clear();
  // The XML comment splits the text into two nodes, so the limit has to hold for their sum and not
  // for each node alone.
  EXPECT_EQ(read_value("<image>" + most + "<!-- -->A</image>", notes).kind(), ValueKind::None);
  EXPECT_EQ(notes, std::vector<std::string>{std::string(msg::kImageTooLarge)});

  // Swapping the last group keeps the length a multiple of four. A stands for zero bits, so the
  // bits left over before the pad are zero, as the strict decoder demands.
  most.replace(most.size() - 4, 4, "AAA=");
  const Value kept = read_value("<image>" + most + "</image>");
  ASSERT_EQ(kept.kind(), ValueKind::Image);
  EXPECT_EQ(kept.image()->data.size(), parse::kMaxImageBytes);
}

}  // namespace
}  // namespace vexa::xfa
