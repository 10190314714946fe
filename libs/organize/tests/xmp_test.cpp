/*
 * Checks how XMP packets are read, changed and stored, from single properties in a packet's text
 * up to the metadata stream of a PDF document. The read and update tests build a packet around a
 * small body, run one call on it and compare the result, often byte for byte, so the layout the
 * packet builder produces is part of what they rely on. Updates are checked on two paths: packets
 * that parse, and broken ones whose text is edited directly. The last tests put a packet into a
 * small document and check loading, storing and the order in which the information dictionary and
 * the packet are asked.
 */
#include "organize/xmp.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <ranges>
#include <string>
#include <vector>

#include "cos/utf8.hpp"
#include "organize_fixture.hpp"

namespace vexa::organize {
namespace {

using fixture::Obj;

// The update tests compare this head and the tail below literally, at the start and end of a
// result, so an update that rewrote either instruction would fail.
const std::string kPacketHead = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
const std::string kPacketTail = "<?xpacket end=\"w\"?>";
// Room that an update can use up or extend so that the packet keeps its size. With 300 spaces, a
// case in ChangesPropertiesAsXml may grow its packet by at most 300 bytes before the size check
// there fails. The final newline is not part of that room: it must still stand before the tail
// afterwards.
const std::string kPadding = std::string(300, ' ') + "\n";

// A packet whose one rdf:Description (rdf:about "uuid:1", the dc, xmp and
// pdf prefixes declared, `attributes` added) holds `body`, wrapped and
// padded as writers of packets do.
std::string packet(const std::string& body, const std::string& attributes = "") {
  // Other tests depend on this exact layout. The body stands on a line of its own after three
  // spaces, which the removal case expects to vanish along with its element, and the line "
  // </rdf:RDF>\n" is cut out by its length elsewhere. `attributes` follows a closing quote
  // directly, so a caller has to begin it with a space.
  return kPacketHead +
         fmt::format(
             "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
             " <rdf:RDF xmlns:rdf=\"{}\">\n"
             "  <rdf:Description rdf:about=\"uuid:1\" xmlns:dc=\"{}\" xmlns:xmp=\"{}\" xmlns:pdf=\"{}\"{}>\n"
             "   {}\n"
             "  </rdf:Description>\n"
             " </rdf:RDF>\n"
             "</x:xmpmeta>\n",
             kRdfNamespace, kDublinCoreNamespace, kXmpBasicNamespace, kXmpPdfNamespace, attributes, body) +
         kPadding + kPacketTail;
}

// The lookup result is dereferenced without a check, so `key` must be one of the six mapped keys.
// For others, such as "Trapped", call xmp_property_for_key itself.
XmpProperty property(std::string_view key) { return *xmp_property_for_key(key); }

// Tab, line feed and carriage return are the only characters below 0x20 that pass. DEL (0x7F) and
// U+0085 pass too, although the escape tests expect xml_escape to drop U+0085: this is the limit
// of well-formedness, not of what gets written.
bool xml_allows(char32_t c) {
  return c == U'\t' || c == U'\n' || c == U'\r' || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
}

// Problems that make a text no well-formed XML with namespaces, as far as
// these tests can produce them: a parse error, characters XML does not
// allow, or a prefix used without a declaration. Empty when there are none.
std::string xml_problems(const std::string& text) {
  // Comes first because the walk over code points below needs valid UTF-8, and the parser does not
  // check for it.
  if (!cos::is_valid_utf8(text)) return "not UTF-8";
  pugi::xml_document doc;
  // parse_pi keeps processing instructions as nodes, so the text of the xpacket lines is checked
  // as well; the default options would drop them.
  const auto parsed = doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_pi);
  if (!parsed) return parsed.description();
  std::string problems;
  // The parser accepts control characters without an error, so values are checked one code point
  // at a time. An offending U+0001 is reported as "character 1 ".
  const auto check_text = [&](std::string_view value) {
    cos::for_each_code_point(value, [&](char32_t c) {
      if (!xml_allows(c)) problems += fmt::format("character {:x} ", static_cast<std::uint32_t>(c));
    });
  };
  // Looks for the declaration on the node itself and then on each ancestor, which is how namespace
  // scope works in XML; the parser knows nothing of namespaces. For "dc:title" it searches for an
  // attribute "xmlns:dc" upwards until the parent of the document node, which is null, ends the
  // loop. Names without a colon need no declaration.
  const auto declared = [](pugi::xml_node node, std::string_view name) {
    const auto colon = name.find(':');
    if (colon == std::string_view::npos) return true;
    const std::string prefix(name.substr(0, colon));
    // Both prefixes are reserved by the standard. Without this line each declaration, such as
    // xmlns:dc, would itself be reported as using an undeclared prefix.
    if (prefix == "xml" || prefix == "xmlns") return true;
    for (; node; node = node.parent()) {
      if (node.attribute(("xmlns:" + prefix).c_str())) return true;
    }
    return false;
  };
  // The XPath selects nodes at every depth but not attributes, which is why the inner loop visits
  // those separately.
  for (pugi::xml_node node :
       doc.select_nodes("//node()") | std::views::transform([](auto x) { return x.node(); })) {
    check_text(node.value());
    if (node.type() == pugi::node_element && !declared(node, node.name())) {
      problems += fmt::format("undeclared {} ", node.name());
    }
    for (const pugi::xml_attribute& attribute : node.attributes()) {
      check_text(attribute.value());
      if (!declared(node, attribute.name())) problems += fmt::format("undeclared {} ", attribute.name());
    }
  }
  return problems;
}

TEST(XmpKeys, MapsSixInformationKeys) {
  EXPECT_EQ(property("Title").name, "dc:title");
  EXPECT_EQ(property("Title").form, XmpForm::Alt);
  EXPECT_EQ(property("Author").name, "dc:creator");
  EXPECT_EQ(property("Author").form, XmpForm::Seq);
  EXPECT_EQ(property("Subject").name, "dc:description");
  EXPECT_EQ(property("Creator").name, "xmp:CreatorTool");
  EXPECT_EQ(property("Keywords").name, "pdf:Keywords");
  EXPECT_EQ(property("Producer").namespace_uri, kXmpPdfNamespace);
  // The lookup is case-sensitive, as "title" shows, and the dates have no mapping although they
  // are standard information keys.
  for (const std::string_view key : {"title", "CreationDate", "ModDate", "Trapped", "GTS_PDFXVersion"}) {
    EXPECT_FALSE(xmp_property_for_key(key)) << key;
  }
}

TEST(XmpRead, ReadsPropertiesInTheirForms) {
  struct Case {
    std::string name;
    std::string body;
    std::string attributes;
    std::string key;
    std::optional<std::string> expected;
  };
  // Values come back trimmed, and a blank one counts as absent. In an alternative the x-default
  // item wins even when it stands second; without one the first item is taken. The items of a
  // sequence are joined with "; " after leaving out empty ones, so Ann, an empty item and Bo give
  // "Ann; Bo". An item holding markup is skipped, while a simple property holding markup reads as
  // absent.
  const std::vector<Case> cases = {
      {"alt x-default",
       "<dc:title><rdf:Alt><rdf:li xml:lang=\"de\">Titel</rdf:li><rdf:li xml:lang=\"x-default\"> Title "
       "</rdf:li></rdf:Alt></dc:title>",
       "", "Title", "Title"},
      {"alt first item", "<dc:title><rdf:Alt><rdf:li xml:lang=\"de\">Titel</rdf:li></rdf:Alt></dc:title>", "",
       "Title", "Titel"},
      {"seq joined",
       "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li/><rdf:li>Bo</rdf:li></rdf:Seq></dc:creator>", "",
       "Author", "Ann; Bo"},
      {"empty element", "<dc:title/>", "", "Title", std::nullopt},
      {"similar name", "<dc:titleX>no</dc:titleX>", "", "Title", std::nullopt},
      {"attribute", "", " pdf:Producer=\" Maker \"", "Producer", "Maker"},
      {"item with markup skipped",
       "<dc:creator><rdf:Seq><rdf:li><b>x</b></rdf:li><rdf:li>Cy</rdf:li></rdf:Seq></dc:creator>", "",
       "Author", "Cy"},
      {"simple with markup", "<pdf:Keywords><b>k</b></pdf:Keywords>", "", "Keywords", std::nullopt},
      {"character references", "<pdf:Keywords>&#65;&#x41; &amp; &lt;</pdf:Keywords>", "", "Keywords",
       "AA & <"},
      {"cdata", "<pdf:Keywords><![CDATA[a<b]]></pdf:Keywords>", "", "Keywords", "a<b"},
      {"blank", "<pdf:Keywords>  </pdf:Keywords>", "", "Keywords", std::nullopt},
      // The namespace counts, not the prefix the packet chose.
      {"other prefix", "<d:title xmlns:d=\"http://purl.org/dc/elements/1.1/\">T</d:title>", "", "Title", "T"},
      {"absent", "<pdf:Keywords>k</pdf:Keywords>", "", "Title", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_xmp_property(packet(c.body, c.attributes), property(c.key)), c.expected) << c.name;
  }
}

// In turn: elements left open, a byte that is not UTF-8, and no text at all. A reader gets the
// same empty result as for a missing property and cannot tell them apart.
TEST(XmpRead, UnusablePacketsReadAsAbsent) {
  EXPECT_FALSE(read_xmp_property("<x:xmpmeta><rdf:RDF>", property("Title")));
  EXPECT_FALSE(read_xmp_property(packet("<pdf:Keywords>\xFF</pdf:Keywords>"), property("Keywords")));
  EXPECT_FALSE(read_xmp_property("", property("Title")));
}

// Here the prefix does count: the lookup is given only the text and a name with its prefix, in
// contrast to read_xmp_property, which goes by the namespace.
TEST(XmpRead, PacketValueMatchesTheNameAsWritten) {
  const std::string text = packet("<pdfxid:GTS_PDFXVersion>PDF/X-4</pdfxid:GTS_PDFXVersion>",
                                  " xmlns:pdfxid=\"http://www.npes.org/pdfx/ns/id/\"");
  EXPECT_EQ(packet_value(text, "pdfxid:GTS_PDFXVersion"), "PDF/X-4");
  EXPECT_FALSE(packet_value(text, "pdfxid:GTS_PDFXConformance"));
}

TEST(XmpUpdate, ChangesPropertiesAsXml) {
  struct Case {
    std::string name;
    std::string body;
    std::string attributes;
    std::string key;
    std::string value;
    // Texts the result must hold and must not hold.
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // A simple property may stay an attribute, but an alternative cannot be written as one, so it
  // moves into an element. A property found nowhere gets a new description at the end of rdf:RDF,
  // which repeats the rdf:about of the existing one so that both describe the same resource. An
  // empty value means removal, and after setting a value exactly one occurrence remains.
  const std::vector<Case> cases = {
      {"alt replaced by one item",
       "<dc:title><rdf:Alt><rdf:li xml:lang=\"de\">Titel</rdf:li><rdf:li "
       "xml:lang=\"x-default\">Old</rdf:li></rdf:Alt></dc:title>",
       "",
       "Title",
       "New",
       {"<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">New</rdf:li></rdf:Alt></dc:title>"},
       {"Titel", "Old"}},
      {"empty element filled",
       "<dc:title/>",
       "",
       "Title",
       "T",
       {"<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T</rdf:li></rdf:Alt></dc:title>"},
       {"<dc:title/>"}},
      {"seq holds the whole value as one item",
       "<dc:creator><rdf:Seq><rdf:li>X</rdf:li></rdf:Seq></dc:creator>",
       "",
       "Author",
       "A; B",
       {"<dc:creator><rdf:Seq><rdf:li>A; B</rdf:li></rdf:Seq></dc:creator>"},
       {"<rdf:li>X</rdf:li>"}},
      {"simple attribute changed in place",
       "",
       " pdf:Producer='old'",
       "Producer",
       "it's",
       {"pdf:Producer=\"it's\""},
       {"old", "<pdf:Producer>"}},
      {"alt attribute becomes an element of its description",
       "",
       " dc:title=\"old\"",
       "Title",
       "T",
       {"<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T</rdf:li></rdf:Alt></dc:title>\n"},
       {"dc:title=", "old"}},
      {"new property in a new description",
       "<pdf:Producer>P</pdf:Producer>",
       "",
       "Keywords",
       "k",
       {"<rdf:Description rdf:about=\"uuid:1\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"><pdf:Keywords>k</"
        "pdf:Keywords></rdf:Description>\n </rdf:RDF>",
        "<pdf:Producer>P</pdf:Producer>"},
       {}},
      {"markup in the value is escaped",
       "<pdf:Keywords>k</pdf:Keywords>",
       "",
       "Keywords",
       "<a> & \"b\" \x01\x7F end",
       {"<pdf:Keywords>&lt;a&gt; &amp; \"b\"  end</pdf:Keywords>"},
       {"\x01"}},
      {"removal takes every occurrence",
       "<pdf:Producer>P</pdf:Producer>\n   <pdf:Producer>Q</pdf:Producer>",
       " pdf:Producer=\"R\"",
       "Producer",
       "",
       {"xmlns:pdf"},
       {"Producer>", "pdf:Producer="}},
      {"setting drops further occurrences",
       "<pdf:Producer>P</pdf:Producer><pdf:Producer>Q</pdf:Producer>",
       " pdf:Producer=\"R\"",
       "Producer",
       "S",
       {"<pdf:Producer>S</pdf:Producer>"},
       {"<pdf:Producer>Q", "pdf:Producer="}},
  };
  for (const Case& c : cases) {
    const std::string before = packet(c.body, c.attributes);
    const auto after = update_xmp(before, property(c.key), c.value);
    // An assertion rather than an expectation, because the lines below dereference the result. A
    // failure here also ends the test, so the cases after it do not run.
    ASSERT_TRUE(after) << c.name;
    EXPECT_EQ(xml_problems(*after), "") << c.name << "\n" << *after;
    for (const std::string& text : c.present)
      EXPECT_NE(after->find(text), std::string::npos) << c.name << ": " << text << "\n" << *after;
    for (const std::string& text : c.absent)
      EXPECT_EQ(after->find(text), std::string::npos) << c.name << ": " << text << "\n" << *after;
    // The wrapper stays, and the padding takes up the change in size.
    EXPECT_TRUE(after->starts_with(kPacketHead + "<x:xmpmeta")) << c.name;
    EXPECT_TRUE(after->ends_with("\n" + kPacketTail)) << c.name;
    // Holds for growth and for removal: bytes added to the body are taken from the padding, and
    // bytes removed are given back to it.
    EXPECT_EQ(after->size(), before.size()) << c.name;
    // What was written reads back (characters XML cannot hold are dropped).
    if (!c.value.empty() && c.value.find('\x01') == std::string::npos) {
      EXPECT_EQ(read_xmp_property(*after, property(c.key)), c.value) << c.name;
    }
    if (c.value.empty()) {
      EXPECT_FALSE(read_xmp_property(*after, property(c.key))) << c.name;
    }
  }
}

TEST(XmpUpdate, KeepsEverythingOutsideTheChangedProperty) {
  // The comment, the reference &amp;amp; and the line breaks are there to be lost if the packet
  // were written out anew from the parsed tree instead of being changed in place.
  const std::string before = packet(
      "<pdf:Keywords>k</pdf:Keywords>\n   <!-- note -->\n   <xmp:CreatorTool>tool &amp; "
      "co</xmp:CreatorTool>");
  const auto after = update_xmp(before, property("Keywords"), "new");
  ASSERT_TRUE(after);
  std::string expected = before;
  // Skips the ">" of the match so that only the "k" is replaced, which makes the text two bytes
  // longer.
  expected.replace(expected.find(">k<") + 1, 1, "new");
  // Takes those two bytes back out of the padding. Counting from the tail, the byte just before it
  // is the newline and the two before that are spaces, so starting three back and erasing two
  // leaves the newline in place.
  expected.erase(expected.find(kPacketTail) - 3, 2);
  EXPECT_EQ(*after, expected);
}

TEST(XmpUpdate, NothingToChange) {
  // Removing what is absent, a packet without rdf:RDF, one that is no
  // well-formed XML, and a property whose prefix has no namespace.
  EXPECT_FALSE(update_xmp(packet("<pdf:Keywords>k</pdf:Keywords>"), property("Title"), ""));
  // Without an rdf:RDF element there is no place to put a description, and none is created.
  EXPECT_FALSE(update_xmp(kPacketHead + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>" + kPacketTail,
                          property("Title"), "T"));
  EXPECT_FALSE(update_xmp(packet("<pdf:Keywords>k</pdf:Keyword>"), property("Keywords"), "T"));
  EXPECT_FALSE(update_xmp(packet(""), XmpProperty{"a:b", "", XmpForm::Simple}, "v"));
  // Removing what an unbound prefix names still works.
  const auto removed =
      update_xmp(packet("<p:x>1</p:x>", " xmlns:p=\"urn:p\""), XmpProperty{"p:x", "", XmpForm::Simple}, "");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->find("<p:x>"), std::string::npos);
}

TEST(XmpUpdate, PacketsWithoutWrapperOrPadding) {
  // Only an RDF element with a self-closed description: neither an xpacket wrapper nor an
  // x:xmpmeta element is required.
  const std::string bare =
      fmt::format("<rdf:RDF xmlns:rdf=\"{}\"><rdf:Description rdf:about=\"\" xmlns:dc=\"{}\"/></rdf:RDF>",
                  kRdfNamespace, kDublinCoreNamespace);
  const auto titled = update_xmp(bare, property("Title"), "T");
  ASSERT_TRUE(titled);
  EXPECT_EQ(xml_problems(*titled), "");
  EXPECT_EQ(read_xmp_property(*titled, property("Title")), "T");
  // A wrapper without padding grows.
  const std::string unpadded = kPacketHead + bare + kPacketTail;
  const auto grown = update_xmp(unpadded, property("Title"), "T");
  ASSERT_TRUE(grown);
  EXPECT_GT(grown->size(), unpadded.size());
  // The closing tag still touches the tail, so no padding is added to a packet that had none.
  EXPECT_TRUE(grown->ends_with("</rdf:RDF>" + kPacketTail));
}

TEST(XmpUpdate, RefusesToGrowPastTheLimit) {
  const std::string text = packet("<pdf:Keywords>k</pdf:Keywords>");
  // The value alone is as long as the limit, so the markup around it carries the result past it.
  EXPECT_FALSE(update_xmp(text, property("Keywords"), std::string(kMaxXmpBytes, 'x')));
  // Here the input is already too long, and even a one-letter value is refused.
  EXPECT_FALSE(update_xmp(std::string(kMaxXmpBytes + 1, ' ') + text, property("Keywords"), "k"));
}

// A packet that does not parse is changed in its text: only the bytes of
// the property change. What the text cannot take safely is reported.
TEST(XmpUpdate, ChangesAPacketThatDoesNotParseInItsText) {
  struct Case {
    std::string name;
    std::string body;
    std::string attributes;
    std::string key;
    std::string value;
    // Replacements (old text, new text) that turn the packet into the result.
    std::vector<std::pair<std::string, std::string>> edits;
    // Tells apart the two reasons for getting no text back: false when there was nothing to do,
    // such as removing an absent property, and true when a wanted change could not be made.
    bool left_unchanged = false;
  };
  const std::string old_title =
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"de\">Titel</rdf:li><rdf:li "
      "xml:lang=\"x-default\">Old</rdf:li></rdf:Alt></dc:title>";
  // Attribute values keep the quote character they had, so both kinds of quote are escaped there,
  // apostrophes as &amp;apos;. When an element and an attribute both hold the property, the
  // element takes the value and the attribute goes, together with the space before it. An element
  // that contains another of its own name is refused even for removal, since the first closing tag
  // belongs to the inner one.
  const std::vector<Case> cases = {
      {"simple element",
       "<pdf:Producer>Old</pdf:Producer>",
       "",
       "Producer",
       "New",
       {{"<pdf:Producer>Old</pdf:Producer>", "<pdf:Producer>New</pdf:Producer>"}}},
      {"alt element left with one item",
       old_title,
       "",
       "Title",
       "T & <u>",
       {{old_title,
         "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T &amp; "
         "&lt;u&gt;</rdf:li></rdf:Alt></dc:title>"}}},
      {"single-quoted attribute keeps its quotes",
       "",
       " pdf:Producer='Old'",
       "Producer",
       "It's \"new\"",
       {{"pdf:Producer='Old'", "pdf:Producer='It&apos;s &quot;new&quot;'"}}},
      {"element taken before an attribute, which goes",
       "<pdf:Producer>A</pdf:Producer>",
       " pdf:Producer=\"B\"",
       "Producer",
       "New",
       {{" pdf:Producer=\"B\"", ""}, {"<pdf:Producer>A</pdf:Producer>", "<pdf:Producer>New</pdf:Producer>"}}},
      {"a longer name is another property",
       "<dc:titleX>a</dc:titleX><dc:title/>",
       "",
       "Title",
       "T",
       {{"<dc:title/>",
         "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T</rdf:li></rdf:Alt></dc:title>"}}},
      {"removal takes elements with their indent and attributes",
       "<pdf:Keywords>k</pdf:Keywords>",
       " pdf:Keywords='j'",
       "Keywords",
       "",
       {{" pdf:Keywords='j'", ""}, {"\n   <pdf:Keywords>k</pdf:Keywords>", ""}}},
      {"an alternative written as an attribute is removed",
       "",
       " dc:title=\"Old\"",
       "Title",
       "",
       {{" dc:title=\"Old\"", ""}}},
      {"removing what is absent", "<pdf:Producer>P</pdf:Producer>", "", "Keywords", "", {}},
      {"removing what only a comment mentions",
       "<!-- <pdf:Producer>P</pdf:Producer> -->",
       "",
       "Producer",
       "",
       {}},
      // What needs a new description, and elements whose end is not sure.
      {"a new property", "<pdf:Producer>P</pdf:Producer>", "", "Keywords", "k", {}, true},
      {"a property only a comment mentions",
       "<!-- <pdf:Producer>P</pdf:Producer> -->",
       "",
       "Producer",
       "New",
       {},
       true},
      {"an alternative written as an attribute", "", " dc:title=\"Old\"", "Title", "T", {}, true},
      {"an element not closed", "<pdf:Producer>Old", "", "Producer", "New", {}, true},
      {"an element holding one of its name",
       "<pdf:Producer><pdf:Producer>x</pdf:Producer></pdf:Producer>",
       "",
       "Producer",
       "",
       {},
       true},
  };
  for (const Case& c : cases) {
    std::string before = packet(c.body, c.attributes);
    // Breaks the packet: without this closing tag rdf:RDF is still open when x:xmpmeta ends, so
    // parsing fails. The 12 bytes are the leading space, the ten characters of the tag and the
    // newline.
    before.erase(before.find(" </rdf:RDF>\n"), 12);
    const XmpChange change = change_xmp(before, property(c.key), c.value);
    EXPECT_EQ(change.left_unchanged, c.left_unchanged) << c.name;
    if (c.edits.empty()) {
      EXPECT_FALSE(change.text) << c.name << "\n" << change.text.value_or("");
      continue;
    }
    // Built from the edits alone, so the padding is expected to stay untouched here: the result
    // may be longer or shorter than before, unlike a change to a packet that parses.
    std::string expected = before;
    for (const auto& [from, to] : c.edits) {
      ASSERT_NE(expected.find(from), std::string::npos) << c.name << ": " << from;
      // Replaces the first match only, and the edits apply in their listed order, each to the
      // outcome of the one before.
      expected.replace(expected.find(from), from.size(), to);
    }
    ASSERT_TRUE(change.text) << c.name;
    EXPECT_EQ(*change.text, expected) << c.name;
  }
  // A packet that parses never takes this road: its new property goes in.
  EXPECT_FALSE(
      change_xmp(packet("<pdf:Producer>P</pdf:Producer>"), property("Keywords"), "k").left_unchanged);
}

TEST(XmpEscape, DropsWhatXmlCannotHoldAndEscapesMarkup) {
  // Dropped are U+0001, U+001F, U+0085 and U+FFFE. Tab, line feed and carriage return stay, and so
  // does the apostrophe, while the double quote is escaped.
  EXPECT_EQ(xml_escape("a<b>&\"c\"'\t\n\r\x01\x1F\xC2\x85\xEF\xBF\xBE."),
            "a&lt;b&gt;&amp;&quot;c&quot;'\t\n\r.");
  EXPECT_EQ(xml_escape("Caf\xC3\xA9"), "Caf\xC3\xA9");
}

TEST(XmpText, TrimsUnicodeWhiteSpace) {
  // The no-break space and the ideographic space at the ends go, as do plain space and tab; the
  // space between the letters stays.
  EXPECT_EQ(trim_white_space("\xC2\xA0 a b\t\xE3\x80\x80"), "a b");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B"), "\xE2\x80\x8B");  // a zero-width space is no white space
  EXPECT_EQ(trim_white_space(" \n "), "");
}

// A document with the catalog 1 0 R pointing at the metadata stream 2 0 R
// (when `packet` is given) and an information dictionary 3 0 R.
cos::Document document(std::optional<std::string> packet_text, const std::string& info = "<< >>",
                       const std::string& stream_entries = "/Type /Metadata /Subtype /XML") {
  cos::Document doc = fixture::document(
      {{1, packet_text ? "<< /Type /Catalog /Metadata 2 0 R >>" : "<< /Type /Catalog >>"}, {3, info}},
      "<< /Root 1 0 R /Info 3 0 R >>");
  if (packet_text) {
    // `stream_entries` becomes the stream's dictionary while the data goes in as given, so a test
    // can name a filter that the bytes were never encoded with.
    doc.set_object(
        2, 0,
        cos::Object::stream(cos::Stream::create(fixture::parse_dict("<< " + stream_entries + " >>"),
                                                cos::Bytes(packet_text->begin(), packet_text->end()))));
  }
  return doc;
}

// A packet is usable when the catalog refers to its stream, the stream decodes, and the result is
// UTF-8 text within the size limit. The id comes back with the text, and it is what
// store_xmp_packet takes to write to the same object.
TEST(XmpPacketStream, LoadsOnlyUsablePackets) {
  const std::string text = packet("<pdf:Keywords>k</pdf:Keywords>");
  const auto loaded = load_xmp_packet(document(text));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->id, (cos::ObjectId{2, 0}));
  EXPECT_EQ(loaded->text, text);

  EXPECT_FALSE(load_xmp_packet(document(std::nullopt)));
  EXPECT_FALSE(load_xmp_packet(document("\xFF\xFE")));
  EXPECT_FALSE(load_xmp_packet(document(text, "<< >>", "/Filter /NoSuchDecode")));
  // One byte over the limit.
  EXPECT_FALSE(load_xmp_packet(document(std::string(kMaxXmpBytes + 1, ' '))));
  // A packet written into the catalog directly is not used.
  cos::Document direct = document(text);
  // The catalog is copied, given the stream itself in place of the reference, and stored again. A
  // stream held this way has no object id of its own to report.
  cos::Object catalog = *direct.get_object(1, 0);
  catalog.as_dictionary()->set("Metadata", *direct.get_object(2, 0));
  direct.set_object(1, 0, catalog);
  EXPECT_FALSE(load_xmp_packet(direct));
}

TEST(XmpPacketStream, StoresUnencodedUnderTheSameId) {
  cos::Document doc = document(
      "x", "<< >>", "/Type /Metadata /Filter /FlateDecode /DecodeParms << >> /DL 9 /Length 1 /Subtype /XML");
  // The old dictionary is passed in and its entries carry over, except those that describe the
  // former encoding: /Filter, /DecodeParms and /DL go, because the new data is plain and a reader
  // would otherwise try to decode it. /Length is set anew, to 6 for "<new/>".
  store_xmp_packet(doc, {2, 0}, fixture::dict(doc, 2), "<new/>");
  EXPECT_EQ(fixture::text(doc, 2), "<</Type /Metadata/Subtype /XML/Length 6>>\nstream\n<new/>\nendstream");
  EXPECT_EQ(load_xmp_packet(doc)->text, "<new/>");
}

TEST(XmpMetadata, InformationFirstThenPacket) {
  const std::string text = packet(
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Packet title</rdf:li></rdf:Alt></dc:title>"
      "<pdf:Trapped>True</pdf:Trapped>");
  struct Case {
    std::string info;
    std::string key;
    std::optional<std::string> expected;
  };
  // An information value wins only when it is a string that is not blank, and it is returned with
  // its outer spaces. The hex string of a space and zero bytes counts as blank, a name is the
  // wrong type, and 4 0 R refers to an object the document does not have; each of these falls
  // through to the packet. <FEFF00E9> is UTF-16 with a byte order mark and comes back as UTF-8.
  const std::vector<Case> cases = {
      {"<< /Title ( Info title ) >>", "Title", " Info title "},
      {"<< /Title (  ) >>", "Title", "Packet title"},
      {"<< /Title <00200000> >>", "Title", "Packet title"},
      {"<< /Title /Name >>", "Title", "Packet title"},
      {"<< /Title 4 0 R >>", "Title", "Packet title"},
      {"<< >>", "Title", "Packet title"},
      // Trapped has no counterpart in the packet.
      {"<< >>", "Trapped", std::nullopt},
      {"<< /Trapped (False) >>", "Trapped", "False"},
      {"<< /Custom <FEFF00E9> >>", "Custom", "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_metadata(document(text, c.info), c.key), c.expected) << c.info;
  }
  // This call trims the information value, so " X " gives "X", where read_metadata keeps the
  // spaces.
  EXPECT_EQ(
      metadata_field(document(text, "<< /GTS_PDFXVersion ( X ) >>"), std::nullopt, "GTS_PDFXVersion", "a:b"),
      "X");
  // The caller names the packet property itself, so Trapped is found here although read_metadata
  // has no mapping for it.
  EXPECT_EQ(metadata_field(document(text), std::string_view(text), "Trapped", "pdf:Trapped"), "True");
  // The document does hold the packet as a stream, but only the text passed in is searched, so a
  // caller has to load the packet first.
  EXPECT_FALSE(metadata_field(document(text), std::nullopt, "Trapped", "pdf:Trapped"));
}

}  // namespace
}  // namespace vexa::organize
