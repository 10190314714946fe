/*
 * Runs write_datasets on PDFs built in memory and checks what it stores, where it stores it and
 * what it reports. A call takes a list of DataChange requests and an optional id of an object that
 * may be overwritten; the tests then follow the returned datasets_object to its bytes and to the
 * /XFA entry that must point at it. Data that cannot be read has to come back as a notice in a
 * successful outcome, with the document unchanged. Changes stay in the open Document, so a second
 * call on it sees the result of the first. The closing test covers the size and form check of the
 * merged text on its own.
 */
#include "xfa/data/write/datasets_writer.hpp"

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "xfa/messages.hpp"
#include "xfa/tests/xfa_pdf_fixture.hpp"

namespace vexa::xfa::data {
namespace {

using testing::datasets_packet;
using testing::open_pdf;
using testing::Packet;
using testing::xfa_pdf;

// Sets form1.name to "Bob". The path is a list of name and index pairs, so {"form1", 0}, {"name",
// 0} means the first name inside the first form1.
const std::vector<FieldValue> kNameValue = {{"form1.name", {{"form1", 0}, {"name", 0}}, "Bob", false}};

// Expects the AcroForm to be object 2 and its /XFA to resolve to an array; neither pointer is
// tested, so other layouts cannot use this helper.
const cos::Array& xfa_array(const cos::Document& document) {
  // Holds the resolved array after the function returns, since the result is a reference into it.
  // The next call replaces the pointer, so a reference from an earlier call must not be used after
  // that.
  static cos::ObjectPtr keep;
  const auto acroform = document.resolve_dictionary(cos::Object::reference(2, 0));
  keep = document.resolve(*acroform->get("XFA"));
  return *keep->as_array();
}

// The decoded bytes of the stream an object holds.
std::string stream_bytes(const cos::Document& document, cos::ObjectId id) {
  const auto object = document.get_object(id.number, id.generation);
  auto bytes = object->as_stream()->decode(kMaxPacketBytes);
  // A stream that does not decode gives a marker text, so the comparison in the caller fails with
  // a readable message instead of reading an empty result.
  return bytes ? testing::text_of(*bytes) : std::string("(undecodable)");
}

// The merge has to keep the text around the changed value, store it compressed and point the /XFA
// array at the new object. With no object offered by the caller, object 4 must not be reused.
TEST(DatasetsWriterTest, MergesIntoTheDatasetsPacketAndReconnectsIt) {
  cos::Document document =
      open_pdf(xfa_pdf({{"template", "<template/>", ""},
                        {"datasets", datasets_packet("<form1><name>Ann</name></form1>"), ""},
                        {"postamble", "</xdp:xdp>", ""}}));
  const DataChange changes[] = {FieldValues{kNameValue}};
  auto outcome = write_datasets(document, changes, std::nullopt);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->written);
  EXPECT_TRUE(outcome->notices.empty());
  ASSERT_TRUE(outcome->datasets_object);
  // Object 4 was not changed before and is not the caller's: a new object.
  EXPECT_NE(outcome->datasets_object->number, 4u);
  EXPECT_EQ(stream_bytes(document, *outcome->datasets_object),
            datasets_packet("<form1><name>Bob</name></form1>"));
  const auto stored = document.get_object(outcome->datasets_object->number, 0);
  EXPECT_EQ(stored->as_stream()->dict.get_name("Filter"), "FlateDecode");
  // The array alternates names and references: template at 0 and 1, datasets at 2 and its
  // reference at 3.
  EXPECT_EQ(xfa_array(document)[3], cos::Object::reference(*outcome->datasets_object));
  EXPECT_EQ(datasets_stream_id(document), outcome->datasets_object);
  EXPECT_EQ(read_datasets_text(document).value(), datasets_packet("<form1><name>Bob</name></form1>"));

  // The same change again: nothing to do, nothing written.
  auto again = write_datasets(document, changes, outcome->datasets_object);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->written);
  EXPECT_FALSE(again->datasets_object);
}

// Passing an id gives permission to overwrite that object, so the packet keeps number 4 and the
// array's reference to it stays valid.
TEST(DatasetsWriterTest, StoresThePacketInPlaceWhenAsked) {
  cos::Document document =
      open_pdf(xfa_pdf({{"template", "<template/>", ""}, {"datasets", datasets_packet("<form1/>"), ""}}));
  const DataChange changes[] = {FieldValues{kNameValue}};
  auto outcome = write_datasets(document, changes, cos::ObjectId{4, 0});
  ASSERT_TRUE(outcome && outcome->written);
  EXPECT_EQ(outcome->datasets_object, (cos::ObjectId{4, 0}));
  // Once changed, the packet is overwritten in place even without asking.
  const std::vector<FieldValue> second = {{"n", {{"form1", 0}, {"name", 0}}, "Cy", false}};
  const DataChange more[] = {FieldValues{second}};
  EXPECT_EQ(write_datasets(document, more, std::nullopt)->datasets_object, (cos::ObjectId{4, 0}));
  EXPECT_EQ(stream_bytes(document, {4, 0}), datasets_packet("<form1><name>Cy</name></form1>"));
}

// The input is decoded through both of its filters and written back with Flate alone, while the
// text inside keeps its encoding and its byte order mark.
TEST(DatasetsWriterTest, KeepsThePacketsEncodingAndDropsItsOtherFilters) {
  // UTF-16 little endian with a mark, hex-encoded over Flate.
  std::string utf16 = "\xFF\xFE";
  // The braces build a two-character string, the character and then a zero byte: "<" becomes 3C
  // 00. With parentheses the character would be taken as a repeat count. This widening is right
  // for ASCII text only.
  for (char c : datasets_packet("<form1><name>Ann</name></form1>")) utf16 += std::string{c, '\0'};
  const cos::Stream flated = cos::Stream::flate(cos::Dictionary{}, cos::as_bytes(utf16));
  std::string hex;
  for (auto b : flated.data.bytes()) hex += fmt::format("{:02X}", b);
  // The ">" ends the ASCIIHex data. Filters are listed in decoding order, so hex comes first and
  // Flate second, the reverse of how the bytes were made above.
  cos::Document document = open_pdf(
      xfa_pdf({{"datasets", hex + ">", "/Filter [/ASCIIHexDecode /FlateDecode]"}, {"postamble", "x", ""}}));
  const DataChange changes[] = {FieldValues{kNameValue}};
  auto outcome = write_datasets(document, changes, std::nullopt);
  ASSERT_TRUE(outcome && outcome->written) << (outcome ? fmt::format("{}", outcome->notices) : "error");
  const auto stored = document.get_object(outcome->datasets_object->number, 0);
  EXPECT_EQ(stored->as_stream()->dict.get_name("Filter"), "FlateDecode");
  std::string expected = "\xFF\xFE";
  for (char c : datasets_packet("<form1><name>Bob</name></form1>")) expected += std::string{c, '\0'};
  EXPECT_EQ(stream_bytes(document, *outcome->datasets_object), expected);

  // UTF-8 without a mark stays without one; with a mark keeps it.
  for (std::string mark : {"", "\xEF\xBB\xBF"}) {
    cos::Document plain = open_pdf(xfa_pdf({{"datasets", mark + datasets_packet("<form1/>"), ""}}));
    auto written = write_datasets(plain, changes, std::nullopt);
    ASSERT_TRUE(written && written->written);
    EXPECT_EQ(stream_bytes(plain, *written->datasets_object),
              mark + datasets_packet("<form1><name>Bob</name></form1>"));
  }
}

// The new pair goes before a postamble, which must stay last, or at the end when there is no
// postamble. Removing a node that does not exist, even twice, is no error and does not stop the
// requests after it.
TEST(DatasetsWriterTest, AddsADatasetsPacketWhereThereIsNone) {
  const std::vector<FieldValue> later = {{"form1.age", {{"form1", 0}, {"age", 0}}, "30", false}};
  const som::Path gone = {{"form1", 0}};
  // The two FieldValues requests are applied in turn to the same new packet, which is why age
  // follows name in the expected text.
  const DataChange changes[] = {RemoveNode{gone}, RemoveNode{gone}, FieldValues{kNameValue},
                                FieldValues{later}};
  struct Case {
    std::vector<Packet> packets;
    // Runs parallel to the finished /XFA array: even entries are the expected packet names, and
    // odd entries are left empty because references stand there.
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {{{"template", "<template/>", ""}, {"postamble", "</xdp:xdp>", ""}},
       {"template", "", "datasets", "", "postamble", ""}},
      {{{"template", "<template/>", ""}}, {"template", "", "datasets", ""}},
  };
  for (const auto& c : cases) {
    cos::Document document = open_pdf(xfa_pdf(c.packets));
    auto outcome = write_datasets(document, changes, std::nullopt);
    ASSERT_TRUE(outcome && outcome->written);
    const auto& array = xfa_array(document);
    // One name and one reference are added: two packets give 2 * 2 + 2 = 6 elements, one packet
    // gives 4.
    ASSERT_EQ(array.size(), c.packets.size() * 2 + 2);
    for (std::size_t i = 0; i < array.size(); i += 2)
      if (!c.names[i].empty()) {
        EXPECT_EQ(array[i].as_string()->bytes, c.names[i]);
      }
    EXPECT_EQ(
        stream_bytes(document, *outcome->datasets_object),
        fmt::format("<xfa:datasets xmlns:xfa=\"{}\"><xfa:data><form1><name>Bob</name><age>30</age></form1>"
                    "</xfa:data></xfa:datasets>",
                    testing::kDataNs));
  }
  // Without a FieldValues request nothing is made.
  cos::Document bare = open_pdf(xfa_pdf({{"template", "<template/>", ""}}));
  const DataChange removals[] = {RemoveNode{gone}};
  EXPECT_FALSE(write_datasets(bare, removals, std::nullopt)->written);
}

// Packet names count only at even positions with an element after them. Both arrays here have
// three elements, so the new pair takes positions 2 and 3 and the old last element moves to 4.
TEST(DatasetsWriterTest, CountsANameAtAnOddPositionOrLastAsNoPacket) {
  // The name last, with nothing after it, or at an odd position. The new
  // pair goes in at the even position before the array's odd end, where it
  // is found again.
  for (std::string array_text : {"(template) 3 0 R (datasets)", "(template) (datasets) 3 0 R"}) {
    cos::Document document = open_pdf(::vexa::testing::make_pdf({"<< /Type /Catalog /AcroForm 2 0 R >>",
                                                                 fmt::format("<< /XFA [{}] >>", array_text),
                                                                 ::vexa::testing::stream("<template/>")}));
    EXPECT_EQ(datasets_stream_id(document), std::nullopt);
    // value() unwraps the result of the read, and the std::nullopt inside it means there is no
    // packet, which is different from a failed read.
    EXPECT_EQ(read_datasets_text(document).value(), std::nullopt);
    const DataChange changes[] = {FieldValues{kNameValue}};
    auto outcome = write_datasets(document, changes, std::nullopt);
    ASSERT_TRUE(outcome && outcome->written);
    const auto& array = xfa_array(document);
    ASSERT_EQ(array.size(), 5u);
    EXPECT_EQ(array[2].as_string()->bytes, "datasets");
    EXPECT_EQ(array[3], cos::Object::reference(*outcome->datasets_object));
    EXPECT_EQ(datasets_stream_id(document), outcome->datasets_object);
  }
}

// When /XFA is a single stream, the datasets element is replaced inside the whole xdp text and the
// template around it is kept. The new reference then has to be stored in whichever dictionary
// holds /XFA.
TEST(DatasetsWriterTest, WritesIntoOneXfaStreamAsAWholeDocument) {
  const std::string xdp = fmt::format(
      "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template/>{}</xdp:xdp>", datasets_packet("<form1/>"));
  // /XFA is a reference to an array in the first document, one stream in the second.
  cos::Document document = open_pdf(::vexa::testing::make_pdf(
      {"<< /Type /Catalog /AcroForm << /XFA 2 0 R >> >>", ::vexa::testing::stream(xdp)}));
  const DataChange changes[] = {FieldValues{kNameValue}};
  auto outcome = write_datasets(document, changes, std::nullopt);
  ASSERT_TRUE(outcome && outcome->written);
  EXPECT_EQ(read_datasets_text(document).value(),
            fmt::format("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template/>{}</xdp:xdp>",
                        datasets_packet("<form1><name>Bob</name></form1>")));
  // The direct AcroForm went back into the catalog.
  const auto catalog = document.resolve_dictionary(cos::Object::reference(1, 0));
  // The AcroForm is written directly in the catalog here, so the new reference is only reachable
  // if the catalog itself was updated.
  EXPECT_EQ(catalog->get("AcroForm")->as_dictionary()->get("XFA")->as_reference(), outcome->datasets_object);

  // Here /XFA refers to object 3, an array. After the write the AcroForm holds the array directly,
  // so kind() sees an Array and not a reference.
  cos::Document by_reference = open_pdf(::vexa::testing::make_pdf(
      {"<< /Type /Catalog /AcroForm 2 0 R >>", "<< /XFA 3 0 R >>", "[(datasets) 4 0 R]",
       ::vexa::testing::stream(datasets_packet("<form1/>"))}));
  ASSERT_TRUE(write_datasets(by_reference, changes, std::nullopt)->written);
  const auto acroform = by_reference.resolve_dictionary(cos::Object::reference(2, 0));
  EXPECT_EQ(acroform->get("XFA")->kind(), cos::Kind::Array);
}

// Data that cannot be read is not an error of the call: the outcome is valid, written is false and
// one notice gives the reason. The snapshot taken before the call shows that no object was changed
// on the way.
TEST(DatasetsWriterTest, LeavesTheDocumentAloneWhenThePacketCannotBeRead) {
  const DataChange changes[] = {FieldValues{kNameValue}};
  struct Case {
    Packet packet;
    std::string notice;
  };
  // In order: a UTF-16 mark followed by half a code unit, bytes that are not Flate data, and an
  // element closed by the wrong end tag. The last two notices go on with details after the "(", so
  // only their start is compared.
  const Case cases[] = {
      {{"datasets", "\xFF\xFE\x3C", ""}, std::string(msg::kNotUnicode)},
      {{"datasets", "not flate", "/Filter /FlateDecode"}, "The XFA data could not be decoded ("},
      {{"datasets", "<xfa:datasets><xfa:data><a></xfa:data></xfa:datasets>", ""},
       "The XFA data could not be read ("},
  };
  for (const auto& c : cases) {
    cos::Document document = open_pdf(xfa_pdf({c.packet}));
    const auto before = document.snapshot();
    auto outcome = write_datasets(document, changes, std::nullopt);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->written);
    ASSERT_EQ(outcome->notices.size(), 1u);
    EXPECT_TRUE(outcome->notices[0].starts_with(c.notice)) << "notice: " << outcome->notices[0];
    EXPECT_TRUE(document.matches_snapshot(before));
  }
  // The name is at a valid position, but object 3 is a string and not a stream.
  cos::Document not_stream = open_pdf(::vexa::testing::make_pdf(
      {"<< /Type /Catalog /AcroForm 2 0 R >>", "<< /XFA [(datasets) 3 0 R] >>", "(text)"}));
  EXPECT_EQ(write_datasets(not_stream, changes, std::nullopt)->notices,
            std::vector<std::string>{std::string(msg::kPacketNotStream)});
  // No XFA, no AcroForm: nothing, silently.
  cos::Document plain = open_pdf(::vexa::testing::make_pdf({"<< /Type /Catalog >>"}));
  auto nothing = write_datasets(plain, changes, std::nullopt);
  EXPECT_TRUE(nothing && !nothing->written && nothing->notices.empty());
}

TEST(DatasetsWriterTest, ChecksTheSizeAndFormOfTheMergedText) {
  std::vector<std::string> notices;
  // The tags take 3 + 4 = 7 bytes, so the filler brings the text to exactly the limit, which is
  // still accepted. The character inserted below makes it one byte too long.
  std::string text = "<a>" + std::string(kMaxDatasetsBytes - 7, 'x') + "</a>";
  ASSERT_EQ(text.size(), kMaxDatasetsBytes);
  EXPECT_TRUE(check_datasets_text(text, false, notices));
  text.insert(3, "x");
  EXPECT_FALSE(check_datasets_text(text, false, notices));
  EXPECT_EQ(notices, std::vector<std::string>{msg::data_too_large(48)});

  // The check appends to the list it is given, so the size notice has to go before the next
  // comparison.
  notices.clear();
  // The xfa prefix is never declared. The text passes when the flag is false and is refused as not
  // well formed when it is true.
  const std::string undeclared = "<xfa:datasets><xfa:data/></xfa:datasets>";
  EXPECT_TRUE(check_datasets_text(undeclared, false, notices));
  EXPECT_FALSE(check_datasets_text(undeclared, true, notices));
  EXPECT_EQ(notices, std::vector<std::string>{std::string(msg::kNotWellFormed)});
}

}  // namespace
}  // namespace vexa::xfa::data
