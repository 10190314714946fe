/*
 * Exercises checking of custom property names, listing of custom properties, and setting of
 * information entries together with the matching XMP property. The helpers build small documents
 * in memory: the catalog is object 1, the XMP packet object 2 and the information dictionary
 * object 3, so expected texts can name object numbers. A test changes a document through set_info,
 * then reads it back as dictionary text through info_text, as packet text through packet_of, or as
 * a decoded value through read_metadata. The last test goes through real file bytes, since only a
 * save shows whether a removed value is gone.
 */
#include "organize/info.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "organize/xmp.hpp"
#include "organize_fixture.hpp"

namespace vexa::organize {
namespace {

using fixture::Obj;

// The catalog 1 0 R with the objects and trailer given.
cos::Document with_trailer(const std::string& trailer, std::vector<Obj> objects = {}) {
  // Callers must not pass an object 1 of their own, because the catalog is added here under that
  // number. With no other objects, the next free number is 2, which the expected texts below rely
  // on.
  objects.push_back({1, "<< /Type /Catalog >>"});
  return fixture::document(objects, trailer);
}

// A document whose information dictionary 3 0 R is `info`.
cos::Document with_info(const std::string& info) {
  return with_trailer("<< /Root 1 0 R /Info 3 0 R >>", {{3, info}});
}

// Wraps the body in a complete packet with one rdf:Description. Only the x, rdf and dc prefixes
// are declared, so a body can use dc: elements without declaring them. The begin attribute holds
// the UTF-8 byte order mark as raw bytes.
std::string packet_text(const std::string& body) {
  return fmt::format(
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"{}\">"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"{}\">{}</rdf:Description></rdf:RDF></x:xmpmeta>\n"
      "<?xpacket end=\"w\"?>",
      kRdfNamespace, kDublinCoreNamespace, body);
}

// with_info, and the catalog's Metadata 2 0 R holding the packet, unfiltered
// unless `filter` is given.
cos::Document with_packet(const std::string& info, const std::string& packet,
                          const std::string& filter = "") {
  // The two objects are given as text, while the packet is attached afterwards as a stream built
  // from bytes, so its content never passes through the fixture's parser.
  cos::Document doc = fixture::document({{1, "<< /Type /Catalog /Metadata 2 0 R >>"}, {3, info}},
                                        "<< /Root 1 0 R /Info 3 0 R >>");
  // The filter is only named in the dictionary; the packet bytes are stored as they are. An
  // unknown filter name therefore gives a stream that can't be decoded.
  cos::Dictionary dict = fixture::parse_dict("<< /Type /Metadata " + filter + " >>");
  doc.set_object(
      2, 0,
      cos::Object::stream(cos::Stream::create(std::move(dict), cos::Bytes(packet.begin(), packet.end()))));
  return doc;
}

// Shows where the information dictionary lives as well as what it holds: "2 0 R <<...>>" for an
// indirect one, "direct <<...>>" for one inside the trailer, "none" without an Info entry. A test
// can thus tell an edit in place from a move to a new object.
std::string info_text(const cos::Document& doc) {
  const cos::Object* info = doc.trailer.get("Info");
  if (!info) return "none";
  if (const auto id = info->as_reference()) return fmt::format("{} {}", *id, fixture::text(doc, id->number));
  return "direct " + fixture::text(*info);
}

// Goes through load_xmp_packet, so "none" stands for a packet that could not be loaded as well as
// for a missing one.
std::string packet_of(const cos::Document& doc) {
  const auto packet = load_xmp_packet(doc);
  return packet ? packet->text : "none";
}

TEST(InfoNames, ChecksCustomPropertyNames) {
  struct Case {
    std::string name;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"", "a custom property needs a name"},
      {std::string(127, 'a'), ""},
      {std::string(128, 'a'), "a custom property name is at most 127 bytes"},
      // Counted in bytes: 63 two-byte characters and two more bytes.
      {"ab" +
           [] {
             // 63 characters of two bytes make 126 bytes, and "ab" brings the name to 128. It has
             // only 65 characters, so a limit counted in characters would let it through.
             std::string s;
             for (int i = 0; i < 63; ++i) s += "\xC3\xA9";
             return s;
           }(),
       "a custom property name is at most 127 bytes"},
      {"Caf\xC3\xA9", ""},
      {"a#b", "a custom property name can't contain '#'"},
      {"a\tb#", "a custom property name can't contain '\\t'"},
      {"a b", "a custom property name can't contain ' '"},
      {"a\nb", "a custom property name can't contain '\\n'"},
      {"a\rb", "a custom property name can't contain '\\r'"},
      {std::string("a\0b", 3), "a custom property name can't contain '\\0'"},
      {"a\x01", "a custom property name can't contain '\\u{1}'"},
      {"a\xC2\xA0", "a custom property name can't contain '\\u{a0}'"},
      {"a\xE3\x80\x80", "a custom property name can't contain '\\u{3000}'"},
      {"a\xC2\x85", "a custom property name can't contain '\\u{85}'"},
      {"x(", "a custom property name can't contain '('"},
      {"x/", "a custom property name can't contain '/'"},
      {"x%", "a custom property name can't contain '%'"},
      {"x}", "a custom property name can't contain '}'"},
  };
  for (const Case& c : cases) {
    const auto checked = check_custom_property_name(c.name);
    // An accepted name compares as the empty string, which lets one table hold both outcomes;
    // error() is read only when the check failed.
    EXPECT_EQ(checked ? "" : checked.error().fmt(), c.error) << c.name;
    if (!checked) {
      EXPECT_EQ(checked.error().kind(), Error::Kind::Other);
    }
  }
}

// Keys match by case: Title and Trapped are standard entries and are left out, while title is a
// custom property. Count and Kind are left out because their values are a number and a name, not
// strings, and Blank because nothing remains after trimming. Ref shows that an indirect string is
// followed.
TEST(InfoRead, ListsCustomPropertiesInOrder) {
  const cos::Document doc = with_trailer("<< /Root 1 0 R /Info 3 0 R >>",
                                         {{3,
                                           "<< /Title (T) /zeta (z) /title ( lower ) /Count 5 /Kind /Name "
                                           "/Blank (  ) /Wide <FEFF00E90041> /Ref 4 0 R "
                                           "/Trapped (True) /Bad#FFKey (x) >>"},
                                          {4, "(referred)"}});
  // Values come back trimmed and as UTF-8: <FEFF00E90041> is UTF-16 for U+00E9 and 'A'. That
  // literal is split in two because the 'A' would otherwise be read as part of the hex escape
  // before it. The byte FF in the key Bad#FFKey is not valid UTF-8 and becomes U+FFFD.
  const std::vector<std::pair<std::string, std::string>> expected = {{"zeta", "z"},
                                                                     {"title", "lower"},
                                                                     {"Wide",
                                                                      "\xC3\xA9"
                                                                      "A"},
                                                                     {"Ref", "referred"},
                                                                     {"Bad\xEF\xBF\xBDKey", "x"}};
  EXPECT_EQ(read_info(doc), expected);
  EXPECT_TRUE(read_info(with_trailer("<< /Root 1 0 R >>")).empty());
  // An Info entry that is not a dictionary reads like a missing one, without an error.
  EXPECT_TRUE(read_info(with_trailer("<< /Root 1 0 R /Info 5 >>")).empty());
}

TEST(InfoRead, ListsAtMost256) {
  std::string info = "<< ";
  for (int i = 0; i < 300; ++i) info += fmt::format("/P{} (v{}) ", i, i);
  info += ">>";
  const auto properties = read_info(with_info(info));
  // Must stop the test on failure, since front() and back() need a list that isn't empty. P255 as
  // the last name shows that the first 256 of the 300 entries are kept, in dictionary order.
  ASSERT_EQ(properties.size(), kMaxCustomProperties);
  EXPECT_EQ(properties.front().first, "P0");
  EXPECT_EQ(properties.back().first, "P255");
}

TEST(InfoSet, WritesTheInformationDictionary) {
  struct Case {
    std::string name;
    std::string trailer;
    std::vector<Obj> objects;
    std::string key;
    std::string value;
    std::string expected;
    // Expected only where an entry that existed is taken out. Adding or replacing a value, or
    // removing a key that isn't there, must leave the flag unset.
    bool full_save = false;
  };
  // Object numbers in the expected texts show what was reused. Without an Info object the new
  // dictionary takes 2, the first number after the catalog. Where Info names 5 0 R and that is the
  // number 42, the new dictionary takes 6 and object 5 is not overwritten. A direct dictionary
  // moves to its own object only when its content changes; removing a key it lacks leaves it in
  // the trailer.
  const std::vector<Case> cases = {
      {"new dictionary", "<< /Root 1 0 R >>", {}, "Title", "  T  ", "2 0 R <</Title (T)>>"},
      {"removal without a dictionary", "<< /Root 1 0 R >>", {}, "Title", " ", "none"},
      {"direct dictionary made indirect",
       "<< /Root 1 0 R /Info << /Author (A) >> >>",
       {},
       "Title",
       "T",
       "2 0 R <</Author (A)/Title (T)>>"},
      {"direct dictionary without the key removed",
       "<< /Root 1 0 R /Info << /Author (A) >> >>",
       {},
       "Title",
       "",
       "direct <</Author (A)>>"},
      {"direct dictionary with the key removed",
       "<< /Root 1 0 R /Info << /Author (A) /Title (T) >> >>",
       {},
       "Title",
       "",
       "2 0 R <</Author (A)>>",
       true},
      {"info naming no dictionary replaced",
       "<< /Root 1 0 R /Info 5 0 R >>",
       {{5, "42"}},
       "Title",
       "T",
       "6 0 R <</Title (T)>>"},
      {"existing key keeps its place",
       "<< /Root 1 0 R /Info 5 0 R >>",
       {{5, "<< /Title (Old) /Author (A) >>"}},
       "Title",
       "New",
       "5 0 R <</Title (New)/Author (A)>>"},
      {"indirect removal",
       "<< /Root 1 0 R /Info 5 0 R >>",
       {{5, "<< /Title (Old) /Author (A) >>"}},
       "Title",
       "\t",
       "5 0 R <</Author (A)>>",
       true},
      {"indirect removal of a missing key",
       "<< /Root 1 0 R /Info 5 0 R >>",
       {{5, "<< /Author (A) >>"}},
       "Title",
       "",
       "5 0 R <</Author (A)>>"},
      {"text beyond ASCII as UTF-16",
       "<< /Root 1 0 R >>",
       {},
       "Subject",
       "Caf\xC3\xA9",
       "2 0 R <</Subject <FEFF004300610066 00E9>>>"},
      {"dates and Trapped as text", "<< /Root 1 0 R >>", {}, "Trapped", "True", "2 0 R <</Trapped (True)>>"},
      {"custom property", "<< /Root 1 0 R >>", {}, "Caf\xC3\xA9", "x", "2 0 R <</Caf#C3#A9 (x)>>"},
  };
  for (const Case& c : cases) {
    cos::Document doc = with_trailer(c.trailer, c.objects);
    ASSERT_TRUE(set_info(doc, c.key, c.value)) << c.name;
    std::string expected = c.expected;
    // Spaces are dropped from both sides so that the table doesn't depend on how the serializer
    // spaces its output or groups hex digits.
    std::erase(expected, ' ');
    std::string got = info_text(doc);
    std::erase(got, ' ');
    EXPECT_EQ(got, expected) << c.name;
    EXPECT_EQ(doc.needs_full_save, c.full_save) << c.name;
  }
}

TEST(InfoSet, TextBeyondAsciiReadsBack) {
  cos::Document doc = with_trailer("<< /Root 1 0 R >>");
  ASSERT_TRUE(set_info(doc, "Title", "Caf\xC3\xA9 \xE2\x82\xAC"));
  // The trailer had no Info entry, so the new dictionary is object 2.
  const cos::ObjectPtr info = doc.get_object(2, 0);
  // FE FF is the UTF-16 big-endian byte order mark. The euro sign, U+20AC, needs more than one
  // byte per character, and read_metadata must turn the whole text back into the same UTF-8.
  EXPECT_TRUE(info->as_dictionary()->get("Title")->as_string()->bytes.starts_with("\xFE\xFF"));
  EXPECT_EQ(read_metadata(doc, "Title"), "Caf\xC3\xA9 \xE2\x82\xAC");
}

TEST(InfoSet, RefusedNamesChangeNothing) {
  cos::Document doc = with_trailer("<< /Root 1 0 R >>");
  const auto refused = set_info(doc, "a#b", "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().fmt(), "a custom property name can't contain '#'");
  EXPECT_EQ(info_text(doc), "none");
  // The one object is the catalog from the fixture, so the refused call left no empty dictionary
  // behind.
  EXPECT_TRUE(doc.overlay().size() == 1);
}

TEST(InfoSet, KeepsThePacketInStep) {
  const std::string title =
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old</rdf:li></rdf:Alt></dc:title>";
  {
    cos::Document doc = with_packet("<< /Title (Old) >>", packet_text(title));
    // The angle brackets would break the packet's markup if written raw. Reading the property back
    // through the XMP reader shows that they survive as text.
    ASSERT_TRUE(set_info(doc, "Title", "New <title>"));
    EXPECT_EQ(read_xmp_property(packet_of(doc), *xmp_property_for_key("Title")), "New <title>");
    EXPECT_FALSE(doc.needs_full_save);
  }
  {
    // A blank value removes the entry and the property.
    cos::Document doc = with_packet("<< /Title (Old) >>", packet_text(title));
    ASSERT_TRUE(set_info(doc, "Title", "   "));
    EXPECT_EQ(info_text(doc), "3 0 R <<>>");
    EXPECT_EQ(packet_of(doc).find("dc:title"), std::string::npos);
    // Replacing the title above left this flag unset; removing it must set it, because the old
    // value has to vanish from the saved file too.
    EXPECT_TRUE(doc.needs_full_save);
  }
  {
    // The whole Author text is one item.
    cos::Document doc = with_packet("<< >>", packet_text(""));
    ASSERT_TRUE(set_info(doc, "Author", "A; B"));
    EXPECT_EQ(info_text(doc), "3 0 R <</Author (A; B)>>");
    EXPECT_NE(packet_of(doc).find("<dc:creator><rdf:Seq><rdf:li>A; B</rdf:li></rdf:Seq></dc:creator>"),
              std::string::npos);
  }
  // Keys without a counterpart, and packets that cannot be used, leave the
  // packet as it was while the information entry changes.
  struct Case {
    std::string key;
    std::string packet;
    std::string filter;
  };
  // The key title is not Title, so the packet's dc:title stays. The three unusable packets fail in
  // different ways: one names an unknown filter, one is cut after 80 bytes inside the x:xmpmeta
  // start tag, and one is well formed but has no rdf:RDF element.
  const std::vector<Case> unchanged = {
      {"title", packet_text(title), ""},
      {"CreationDate", packet_text(title), ""},
      {"Trapped", packet_text(title), ""},
      {"Title", packet_text(title), "/Filter /NoSuchDecode"},
      {"Title", packet_text(title).substr(0, 80), ""},
      {"Title", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>", ""},
  };
  for (const Case& c : unchanged) {
    cos::Document doc = with_packet("<< >>", c.packet, c.filter);
    // Taken before the call, so the comparison covers the stream's dictionary as well as its
    // bytes.
    const cos::Object before = *doc.get_object(2, 0);
    ASSERT_TRUE(set_info(doc, c.key, "V")) << c.key;
    EXPECT_EQ(*doc.get_object(2, 0), before) << c.key << " " << c.packet;
    EXPECT_EQ(read_metadata(doc, c.key), "V") << c.key;
  }
}

// A packet that does not parse follows the change where its text can take
// it; otherwise the caller is told which property still disagrees.
TEST(InfoSet, SaysWhenThePacketCannotFollow) {
  // Removes the ten characters of the closing rdf:RDF tag. The packet is then not well formed, yet
  // its property elements are still whole and can be found in the text.
  const auto unparsed = [](const std::string& body) {
    std::string text = packet_text(body);
    text.erase(text.find("</rdf:RDF>"), 10);
    return text;
  };
  const std::string title =
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old</rdf:li></rdf:Alt></dc:title>";
  struct Case {
    std::string name;
    std::string packet;
    std::string key;
    std::string value;
    // The packet's text after the change; empty: as it was.
    std::string packet_after;
    std::string warning;
  };
  // A text edit needs a complete element to work on. With dc:title closed, its value can be
  // swapped or the element cut out; with the closing tag missing, nothing is touched and a warning
  // is given. Removing a property that the text doesn't contain is no disagreement, so it gives
  // none. The byte FF can't occur in UTF-8, so that packet is left alone although its element is
  // closed.
  const std::vector<Case> cases = {
      {"changed in the text", unparsed(title), "Title", "New",
       unparsed("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">New</rdf:li></rdf:Alt></dc:title>"), ""},
      {"removed from the text", unparsed(title), "Title", "", unparsed(""), ""},
      {"nothing to remove", unparsed(""), "Title", "", "", ""},
      {"a property the text lacks", unparsed(title), "Producer", "New", "",
       "the document's XMP metadata could not be read, so its pdf:Producer was not changed: only the "
       "document information's Producer holds the new value"},
      {"an element that is not closed", unparsed("<dc:title>Old"), "Title", "", "",
       "the document's XMP metadata could not be read, so its dc:title was not removed: it may still hold "
       "the old Title"},
      {"a packet that is not UTF-8", packet_text("<dc:title>\xFF</dc:title>"), "Title", "New", "",
       "the document's XMP metadata could not be read, so its dc:title was not changed: only the "
       "document information's Title holds the new value"},
  };
  for (const Case& c : cases) {
    cos::Document doc = with_packet("<< /Title (Old) >>", c.packet);
    const cos::Object before = *doc.get_object(2, 0);
    std::vector<std::string> warnings;
    // set_info succeeds even when the packet can't follow; the mismatch is reported only through
    // the warnings list.
    ASSERT_TRUE(set_info(doc, c.key, c.value, &warnings)) << c.name;
    if (c.packet_after.empty()) {
      EXPECT_EQ(*doc.get_object(2, 0), before) << c.name;
    } else {
      EXPECT_EQ(packet_of(doc), c.packet_after) << c.name;
    }
    EXPECT_EQ(warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning})
        << c.name;
    // The information entry changes in every case, warning or not. A removed key has no value,
    // which value_or turns into the empty string used for removal in the table.
    EXPECT_EQ(read_metadata(doc, c.key).value_or(""), c.value) << c.name;
  }
  // A packet that parses takes a new property without a word.
  cos::Document doc = with_packet("<< >>", packet_text(""));
  std::vector<std::string> warnings;
  // The same Producer change drew a warning above, where the packet did not parse.
  ASSERT_TRUE(set_info(doc, "Producer", "New", &warnings));
  EXPECT_TRUE(warnings.empty());
}

TEST(InfoSet, RemovedValuesDoNotSurviveASave) {
  // An information entry and its packet property removed from a file: the
  // saved bytes hold neither, not even in an earlier revision.
  const std::string packet = packet_text(
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">SecretTitle</rdf:li></rdf:Alt></dc:title>");
  // The packet stream has no filter and the strings are plain, so the title stands twice as
  // readable bytes in this first revision.
  const cos::SharedBuffer file =
      fixture::file({{1, "<< /Type /Catalog /Pages 4 0 R /Metadata 2 0 R >>"},
                     {2, fmt::format("<< /Type /Metadata /Subtype /XML /Length {} >>\nstream\n{}\nendstream",
                                     packet.size(), packet)},
                     {3, "<< /Title (SecretTitle) /Author (A) >>"},
                     {4, "<< /Type /Pages /Kids [] /Count 0 >>"}},
                    "/Root 1 0 R /Info 3 0 R");
  auto opened = cos::Document::open(file);
  ASSERT_TRUE(opened);
  cos::Document doc = std::move(*opened);
  ASSERT_TRUE(set_info(doc, "Title", ""));
  // An incremental save normally appends to the original bytes, which would carry the old title
  // along. The removal has to make even this call write a file without the earlier revision.
  const auto saved = cos::writer::save_incremental(doc, cos::SaveOptions{});
  ASSERT_TRUE(saved);
  const std::string_view bytes = cos::as_chars(*saved);
  EXPECT_EQ(bytes.find("SecretTitle"), std::string_view::npos);
  // Shows that the information dictionary was written, and in readable form, so the failed search
  // for the title is not just a result of lost or compressed content.
  EXPECT_NE(bytes.find("(A)"), std::string_view::npos);
}

}  // namespace
}  // namespace vexa::organize
