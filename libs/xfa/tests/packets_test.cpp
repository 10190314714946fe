// The XFA packets of a document: whether it carries XFA, finding the
// AcroForm, joining the packets, their size limit, decoding their text, and
// reading the template and the data from them.
#include "xfa/model/packets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cos/document.hpp"
#include "xfa/messages.hpp"

namespace vexa::xfa {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies exactly as many bytes as the view holds, so a zero byte inside a std::string with an
// explicit length survives. The UTF-16 tests below depend on that.
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Kept to ASCII, so its size in characters is also its UTF-8 size and a test can turn it into
// UTF-16 by pairing each character with a zero byte.
constexpr std::string_view kTemplate =
    "<template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'><subform name='form1'><field name='a'/>"
    "</subform></template>";

// A document whose catalog carries the given extra entries and an AcroForm
// built by the test.
struct FormDocument {
  // Open to the tests, some of which change the trailer or add objects directly.
  cos::Document doc = cos::Document::create();

  // The data is stored as given, whatever `dict` says about it. A Filter entry passed here
  // therefore describes bytes that were never encoded, which the tests of failing streams use.
  cos::ObjectId stream(std::string_view data, cos::Dictionary dict = {}) {
    return doc.add_object(cos::Object::stream(cos::Stream::create(std::move(dict), bytes_of(data))));
  }
  // Compresses the data, so a test that finds it as plain text in the result has shown that the
  // stream's filter was undone.
  cos::ObjectId flate(std::string_view data) {
    return doc.add_object(cos::Object::stream(cos::Stream::flate({}, cos::as_bytes(data))));
  }
  // Sets the AcroForm (a direct dictionary) and catalog entries.
  void set_form(cos::Dictionary acroform,
                std::vector<std::pair<std::string, cos::Object>> catalog_entries = {}) {
    // Dereferenced without a check, so the trailer's Root must still be a reference to the
    // catalog. Tests that put a dictionary there do so after calling this.
    const cos::ObjectId root = *doc.root_id();
    // The catalog is copied, changed and stored again under the same number and generation, which
    // keeps the trailer's reference to it valid.
    cos::Dictionary catalog = *doc.get_object(root.number, root.generation)->as_dictionary();
    catalog.set("AcroForm", cos::Object::dictionary(std::move(acroform)));
    for (auto& [key, value] : catalog_entries) catalog.set(key, std::move(value));
    doc.set_object(root.number, root.generation, cos::Object::dictionary(std::move(catalog)));
  }
  // Builds a new AcroForm each time, so a second call replaces the first one's entries instead of
  // adding to them.
  void set_xfa(cos::Object xfa, std::vector<std::pair<std::string, cos::Object>> acroform_entries = {}) {
    cos::Dictionary acroform;
    acroform.set("XFA", std::move(xfa));
    for (auto& [key, value] : acroform_entries) acroform.set(key, std::move(value));
    set_form(std::move(acroform));
  }
};

cos::Object ref(cos::ObjectId id) { return cos::Object::reference(id); }
// Makes a string object, not a PDF name: packet labels in an XFA array are strings. Where a test
// wants a real name object it calls cos::Object::name.
cos::Object name(std::string_view s) { return cos::Object::string(std::string(s)); }

TEST(Packets, NoXfa) {
  FormDocument none;
  // The result has two levels: the outer one tells whether reading worked, the inner one whether
  // there is any XFA. A document without XFA is a success with an empty inner value, while
  // read_template reports the same state as an error.
  auto result = collect_packets(none.doc);
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  EXPECT_EQ(read_template(none.doc).error(), XfaError::not_xfa());

  FormDocument no_key;
  no_key.set_form({});
  EXPECT_FALSE(*collect_packets(no_key.doc));

  // A catalog given directly in the trailer counts as no catalog.
  FormDocument direct;
  direct.set_xfa(ref(direct.stream(kTemplate)));
  const cos::ObjectId root = *direct.doc.root_id();
  // Puts a copy of the whole catalog where the reference was. The AcroForm and its XFA entry are
  // still in it, so only the missing indirection explains the empty result.
  direct.doc.trailer.set("Root", *direct.doc.get_object(root.number, root.generation));
  EXPECT_FALSE(*collect_packets(direct.doc));
}

TEST(Packets, JoinsPacketsInArrayOrder) {
  FormDocument f;
  const cos::ObjectId pre = f.stream("<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'>");
  const cos::ObjectId tmpl = f.flate(kTemplate);
  const cos::ObjectId post = f.stream("</xdp:xdp>");
  // Only streams add text: the labels, the integer and the trailing label without a value are
  // passed over. The template stream is referenced twice in a row but appears once in the expected
  // text.
  f.set_xfa(cos::Object::array({name("preamble"), ref(pre), name("template"), ref(tmpl), ref(tmpl),
                                cos::Object::integer(5), name("postamble"), ref(post), name("trailing")}));
  const auto packets = collect_packets(f.doc);
  ASSERT_TRUE(packets && *packets);
  // Every packet is followed by a line feed, the last one included, so three packets give three
  // line feeds.
  EXPECT_EQ((*packets)->text,
            "<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'>\n" + std::string(kTemplate) + "\n</xdp:xdp>\n");
  auto t = read_template(f.doc);
  ASSERT_TRUE(t) << t.error().fmt();
  EXPECT_EQ(t->root.common.name, "form1");
}

TEST(Packets, Flags) {
  struct Case {
    std::vector<std::pair<std::string, cos::Object>> catalog;
    std::vector<std::pair<std::string, cos::Object>> acroform;
    bool needs_rendering;
    bool has_fields;
  };
  std::vector<Case> cases;
  cases.push_back({{}, {}, false, false});
  // A boolean in the catalog decides, even when it is false and the AcroForm says true. has_xfa
  // treats this same pair differently, see its cases below.
  cases.push_back({{{"NeedsRendering", cos::Object::boolean(false)}},
                   {{"NeedsRendering", cos::Object::boolean(true)}},
                   false,
                   false});
  // With no entry in the catalog, the AcroForm's own flag is used.
  cases.push_back({{}, {{"NeedsRendering", cos::Object::boolean(true)}}, true, false});
  // Neither the name "true" nor the integer 1 is a boolean, so neither sets the flag. A Fields
  // array that is present but empty does not count as having fields.
  cases.push_back({{{"NeedsRendering", cos::Object::name("true")}},
                   {{"NeedsRendering", cos::Object::integer(1)}, {"Fields", cos::Object::array({})}},
                   false,
                   false});
  // Only the length of Fields matters here: one null element is enough for has_fields.
  cases.push_back({{{"NeedsRendering", cos::Object::boolean(true)}},
                   {{"Fields", cos::Object::array({cos::Object::null()})}},
                   true,
                   true});
  // Taken by non-const reference because the entries are moved into the document. The two expected
  // flags are plain values and stay readable afterwards.
  for (Case& c : cases) {
    FormDocument f;
    cos::Dictionary acroform;
    acroform.set("XFA", ref(f.stream(kTemplate)));
    for (auto& [key, value] : c.acroform) acroform.set(key, std::move(value));
    f.set_form(std::move(acroform), std::move(c.catalog));
    const auto packets = collect_packets(f.doc);
    ASSERT_TRUE(packets && *packets);
    EXPECT_EQ((*packets)->needs_rendering, c.needs_rendering);
    EXPECT_EQ((*packets)->has_fields, c.has_fields);
  }
  // Fields through a reference.
  FormDocument f;
  const cos::ObjectId fields = f.doc.add_object(cos::Object::array({cos::Object::integer(1)}));
  f.set_xfa(ref(f.stream(kTemplate)), {{"Fields", ref(fields)}});
  EXPECT_TRUE((*collect_packets(f.doc))->has_fields);
}

TEST(Packets, WithoutATemplate) {
  // With each of these values the XFA key exists, so the inner result is set but its text is
  // empty. That is why read_template complains about a missing template here and not about missing
  // XFA.
  const std::vector<cos::Object> values = {cos::Object::null(), cos::Object::name("x"),
                                           cos::Object::array({})};
  for (const cos::Object& value : values) {
    FormDocument f;
    f.set_xfa(value);
    const auto packets = collect_packets(f.doc);
    ASSERT_TRUE(packets && *packets);
    EXPECT_EQ((*packets)->text, "");
    EXPECT_EQ(read_template(f.doc).error().fmt(),
              "the XFA template could not be read: the XFA packets hold no template");
  }
  FormDocument datasets_only;
  // XFA is a single stream here, not an array. A lone stream that holds only datasets adds no
  // text, whereas a lone template stream is read, as the Flags test relies on.
  datasets_only.set_xfa(ref(datasets_only.stream("<xfa:datasets/>")));
  EXPECT_EQ((*collect_packets(datasets_only.doc))->text, "");

  FormDocument broken;
  broken.set_xfa(ref(broken.stream("<template><subform>")));
  EXPECT_EQ(read_template(broken.doc).error().kind, XfaError::Kind::Template);
}

TEST(Packets, SizeLimitOverAllPackets) {
  // Two packets of 32 MiB each make exactly 64 MiB; a third byte fails.
  const std::string half(kMaxPacketBytes / 2, ' ');
  FormDocument exact;
  const cos::ObjectId a = exact.stream(half);
  // The template replaces the first kTemplate.size() spaces of the half, so this packet is again
  // exactly half the limit, and the first packet only puts white space before it.
  const cos::ObjectId b = exact.stream(std::string(kTemplate) + half.substr(kTemplate.size()));
  exact.set_xfa(cos::Object::array({ref(a), ref(b)}));
  auto ok = collect_packets(exact.doc);
  ASSERT_TRUE(ok) << ok.error().fmt();
  // The limit applies to the packets' own bytes. The two joining line feeds come on top, giving
  // 67108864 + 2 = 67108866 bytes of text without an error.
  EXPECT_EQ((*ok)->text.size(), kMaxPacketBytes + 2);
  // The line feeds that join the packets do not keep the template from
  // being read.
  auto exact_template = read_template(exact.doc);
  EXPECT_TRUE(exact_template) << exact_template.error().fmt();

  FormDocument over;
  // The first two streams use up the limit exactly, so the single space is the byte that goes over
  // it.
  over.set_xfa(cos::Object::array({ref(over.stream(half)), ref(over.stream(half)), ref(over.stream(" "))}));
  EXPECT_EQ(collect_packets(over.doc).error(), XfaError::message("the XFA packets are larger than 64 MB"));

  // A stream whose filters cannot be used is the object layer's error.
  FormDocument bad;
  cos::Dictionary dict;
  // A filter must be a name or an array of names, so an integer makes the stream impossible to
  // decode. The good template packet before it does not save the result: the whole call fails.
  dict.set("Filter", cos::Object::integer(5));
  bad.set_xfa(cos::Object::array({ref(bad.stream(kTemplate)), ref(bad.stream("x", dict))}));
  const auto result = collect_packets(bad.doc);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, XfaError::Kind::Pdf);
  EXPECT_TRUE(result.error().fmt().starts_with("stream data could not be decoded: ")) << result.error().fmt();
}

TEST(Packets, TextThatGrowsAsUtf8WithinTheSizeLimitIsRead) {
  // A UTF-16 packet of characters that take three bytes in UTF-8, inside a
  // comment of the template: 44 MiB of packets make 66 MiB of text.
  constexpr std::string_view kOpen =
      "<template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'><subform name='form1'><field name='a'/>"
      "</subform><!--";
  constexpr std::string_view kClose = "--></template>";
  // 23068672 characters take 46137344 bytes as UTF-16, below the limit of 67108864, but 69206016
  // bytes as UTF-8, above it. The test passes only if the size is checked before the conversion.
  constexpr std::size_t kCharacters = 22u * 1024 * 1024;
  // The UTF-16 little-endian byte order mark. It selects the decoding and is not part of the text,
  // so the size expected below leaves it out.
  std::string wide = "\xFF\xFE";
  wide.reserve(2 + 2 * kCharacters);
  for (std::size_t i = 0; i < kCharacters; ++i) {
    wide.push_back('\x00');  // U+4E00, low byte first
    wide.push_back('\x4E');
  }
  FormDocument f;
  // No packet is a complete template alone: the comment opened in the first is closed in the
  // third. Each packet is decoded by its own encoding, and parsing comes after the joining.
  f.set_xfa(cos::Object::array({ref(f.stream(kOpen)), ref(f.stream(wide)), ref(f.stream(kClose))}));
  auto packets = collect_packets(f.doc);
  ASSERT_TRUE(packets) << packets.error().fmt();
  EXPECT_EQ((*packets)->text.size(), kOpen.size() + 3 * kCharacters + kClose.size() + 3);
  auto form = read_template(f.doc);
  EXPECT_TRUE(form) << form.error().fmt();
}

TEST(Packets, EncodingsAreJoinedAsUtf8) {
  // A UTF-16LE template with a mark beside a UTF-8 packet; a broken UTF-8 packet is read leniently.
  std::string le = "\xff\xfe";
  // Adding a zero high byte after each character is correct UTF-16LE only because the template is
  // ASCII.
  for (char c : std::string(kTemplate)) {
    le += c;
    le += '\0';
  }
  FormDocument f;
  // The bytes C3 A9 are a valid two-byte character and stay as they are. FF can never occur in
  // UTF-8 and becomes U+FFFD, which is EF BF BD in the expected text.
  f.set_xfa(cos::Object::array({ref(f.stream(le)), ref(f.stream("<x>\xc3\xa9\xff</x>"))}));
  EXPECT_EQ((*collect_packets(f.doc))->text, std::string(kTemplate) + "\n<x>\xc3\xa9\xef\xbf\xbd</x>\n");
}

TEST(DecodeText, ByTheFirstBytes) {
  struct Case {
    std::string bytes;
    // Empty when the bytes are not valid in the encoding chosen for them; decode_text is strict
    // and repairs nothing.
    std::optional<DecodedText> decoded;
  };
  // A byte order mark decides first and is removed. Without one, '<' beside a zero byte means
  // UTF-16 in the matching order, and anything else is UTF-8. Literals with zero bytes need an
  // explicit length, or the string would end at the first zero. The pair D83D DE00 gives 0x10000 +
  // 0x3D * 0x400 + 0x200 = U+1F600, four bytes in UTF-8. Odd lengths, unpaired surrogates,
  // overlong forms such as C0 AF and surrogates written as UTF-8 (ED A0 80) are refused.
  const std::vector<Case> cases = {
      {"", DecodedText{"", TextEncoding::Utf8, false}},
      {"<", DecodedText{"<", TextEncoding::Utf8, false}},
      {"<a>\xc3\xa9</a>", DecodedText{"<a>\xc3\xa9</a>", TextEncoding::Utf8, false}},
      {"\xef\xbb\xbf<a/>", DecodedText{"<a/>", TextEncoding::Utf8, true}},
      {"\xef\xbb\xbf", DecodedText{"", TextEncoding::Utf8, true}},
      {"\xef\xbb", std::nullopt},
      {std::string("\xff\xfe<\0a\0", 6), DecodedText{"<a", TextEncoding::Utf16Le, true}},
      {std::string("\xff\xfe<\0a", 5), std::nullopt},
      {std::string("\xfe\xff\0<\xd8\x3d\xde\x00", 8),
       DecodedText{"<\xf0\x9f\x98\x80", TextEncoding::Utf16Be, true}},
      {std::string("\xfe\xff\0<\xd8\x3d\0a", 8), std::nullopt},
      {std::string("\xfe\xff\xdc\x00", 4), std::nullopt},
      {std::string("<\0", 2), DecodedText{"<", TextEncoding::Utf16Le, false}},
      {std::string("<\0a", 3), std::nullopt},
      {std::string("\0<\0a", 4), DecodedText{"<a", TextEncoding::Utf16Be, false}},
      {std::string("\0a", 2), DecodedText{std::string("\0a", 2), TextEncoding::Utf8, false}},
      {"\xfe<", std::nullopt},
      {"\xc0\xaf", std::nullopt},
      {"\xed\xa0\x80", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_text(bytes_of(c.bytes)), c.decoded) << ::testing::PrintToString(c.bytes);
  }
}

TEST(Packets, LenientDecoding) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // Packets go through a forgiving decoder where decode_text would give nothing. An odd last byte
  // of UTF-16 is dropped, and an unpaired surrogate or bad UTF-8 byte becomes U+FFFD. In the third
  // case, 3C 00 is '<', 00 DC is a lone low surrogate and the final zero byte is dropped.
  const std::vector<Case> cases = {
      {std::string("\xff\xfe<\0a", 5), "<"},
      {std::string("\xfe\xff\xd8\x00\0<", 6), "\xef\xbf\xbd<"},
      {std::string("<\0\0\xdc\0", 5), "<\xef\xbf\xbd"},
      {std::string("\0<\0", 3), "<"},
      {"\xef\xbb\xbf<\xff>", "<\xef\xbf\xbd>"},
  };
  for (const Case& c : cases) {
    FormDocument f;
    // The intact template after the damaged packet shows that decoding carries on with the next
    // packet.
    f.set_xfa(cos::Object::array({ref(f.stream(c.bytes)), ref(f.stream(kTemplate))}));
    EXPECT_EQ((*collect_packets(f.doc))->text, c.text + "\n" + std::string(kTemplate) + "\n")
        << ::testing::PrintToString(c.bytes);
  }
}

TEST(HasXfa, FlagsOfThePresence) {
  using Entries = std::vector<std::pair<std::string, cos::Object>>;
  struct Case {
    std::string label;
    Entries catalog;
    Entries acroform;
    // Empty means no XFA at all; a default XfaPresence means XFA is there with every flag false.
    // The two must not be mixed up.
    std::optional<XfaPresence> presence;
  };
  auto yes = cos::Object::boolean(true);
  auto no = cos::Object::boolean(false);
  std::vector<Case> cases;
  cases.push_back({"no XFA key", {}, {{"Fields", cos::Object::array({})}}, std::nullopt});
  cases.push_back({"XFA null still counts", {}, {{"XFA", cos::Object::null()}}, XfaPresence{}});
  // Here a true in either dictionary is enough, unlike in collect_packets, where a false in the
  // catalog overrides the AcroForm.
  cases.push_back({"catalog false, AcroForm true",
                   {{"NeedsRendering", no}},
                   {{"XFA", cos::Object::null()}, {"NeedsRendering", yes}},
                   XfaPresence{true, false, false}});
  cases.push_back({"catalog true",
                   {{"NeedsRendering", yes}},
                   {{"XFA", cos::Object::null()}, {"NeedsRendering", no}},
                   XfaPresence{true, false, false}});
  cases.push_back({"a name or 1 is not true",
                   {{"NeedsRendering", cos::Object::name("true")}},
                   {{"XFA", cos::Object::null()}, {"NeedsRendering", cos::Object::integer(1)}},
                   XfaPresence{}});
  cases.push_back({"fields and a layout record of any kind",
                   {},
                   {{"XFA", cos::Object::null()},
                    {"Fields", cos::Object::array({cos::Object::null()})},
                    {"SVXfaLayout", cos::Object::integer(0)}},
                   XfaPresence{false, true, true}});
  cases.push_back({"Fields not an array",
                   {},
                   {{"XFA", cos::Object::null()}, {"Fields", cos::Object::dictionary({})}},
                   XfaPresence{}});
  for (Case& c : cases) {
    FormDocument f;
    cos::Dictionary acroform;
    for (auto& [key, value] : c.acroform) acroform.set(key, std::move(value));
    // set_form is used instead of set_xfa because each case supplies its own XFA entry, and the
    // first case must have none.
    f.set_form(std::move(acroform), std::move(c.catalog));
    EXPECT_EQ(has_xfa(f.doc), c.presence) << c.label;
  }

  // Fields through a reference to a non-empty array.
  FormDocument referenced;
  const cos::ObjectId fields = referenced.doc.add_object(cos::Object::array({cos::Object::integer(1)}));
  referenced.set_xfa(cos::Object::null(), {{"Fields", ref(fields)}});
  // The parentheses keep the preprocessor from splitting the braced initializer into several macro
  // arguments at its commas.
  EXPECT_EQ(has_xfa(referenced.doc), (XfaPresence{false, true, false}));
}

TEST(FindAcroForm, ThroughTheCatalog) {
  cos::Dictionary acroform;
  acroform.set("XFA", cos::Object::null());

  // Direct in the catalog: a copy and no object to write it back to.
  FormDocument direct;
  // Passed as a copy, since the same dictionary is used again for the stream and for the trailer
  // case below.
  direct.set_form(acroform);
  const auto found = find_acroform(direct.doc);
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->object);
  EXPECT_TRUE(found->dictionary.contains("XFA"));

  // Through a reference, and as a stream, whose dictionary is used.
  FormDocument indirect;
  const cos::ObjectId stream =
      indirect.doc.add_object(cos::Object::stream(cos::Stream::create(acroform, bytes_of("x"))));
  indirect.set_form({});
  const cos::ObjectId root = *indirect.doc.root_id();
  cos::Dictionary catalog = *indirect.doc.get_object(root.number, root.generation)->as_dictionary();
  // Replaces the empty direct AcroForm that set_form has just stored. The helper can only write a
  // direct dictionary, so the reference is put in by hand.
  catalog.set("AcroForm", ref(stream));
  indirect.doc.set_object(root.number, root.generation, cos::Object::dictionary(std::move(catalog)));
  const auto by_reference = find_acroform(indirect.doc);
  ASSERT_TRUE(by_reference);
  // The id is that of the object the catalog points to, here the stream itself.
  EXPECT_EQ(by_reference->object, stream);
  EXPECT_TRUE(by_reference->dictionary.contains("XFA"));
  EXPECT_TRUE(has_xfa(indirect.doc));

  // Nothing usable: no AcroForm, an AcroForm of another kind, a missing
  // object, a catalog written directly into the trailer.
  for (const cos::Object& value : {cos::Object::integer(3), ref({9999, 0})}) {
    FormDocument f;
    f.set_form({});
    const cos::ObjectId id = *f.doc.root_id();
    cos::Dictionary c = *f.doc.get_object(id.number, id.generation)->as_dictionary();
    c.set("AcroForm", value);
    f.doc.set_object(id.number, id.generation, cos::Object::dictionary(std::move(c)));
    EXPECT_FALSE(find_acroform(f.doc));
    EXPECT_FALSE(has_xfa(f.doc));
  }
  EXPECT_FALSE(find_acroform(FormDocument{}.doc));
  FormDocument trailer;
  trailer.set_form(acroform);
  const cos::ObjectId id = *trailer.doc.root_id();
  // This must come after root_id() has been read, because from here on the trailer holds the
  // catalog itself and no reference to it.
  trailer.doc.trailer.set("Root", *trailer.doc.get_object(id.number, id.generation));
  EXPECT_FALSE(find_acroform(trailer.doc));
  EXPECT_FALSE(has_xfa(trailer.doc));
}

TEST(ReadData, TheDatasetsOfTheJoinedPackets) {
  FormDocument f;
  f.set_xfa(
      cos::Object::array({name("preamble"), ref(f.stream("<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'>")),
                          name("template"), ref(f.stream(kTemplate)), name("datasets"),
                          ref(f.stream("<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'>"
                                       "<xfa:data><form1><a>1</a></form1></xfa:data></xfa:datasets>")),
                          name("postamble"), ref(f.stream("</xdp:xdp>"))}));
  const auto data = read_data(f.doc);
  ASSERT_TRUE(data);
  // The tree starts below the data element: the xdp, datasets and data wrappers do not appear, and
  // form1 is the first child.
  ASSERT_EQ(data->children.size(), 1u);
  EXPECT_EQ(data->children[0].name, "form1");
  ASSERT_EQ(data->children[0].children.size(), 1u);
  EXPECT_EQ(data->children[0].children[0].text, "1");

  // No XFA, no datasets packet, and packets that fail to decode all give no data.
  EXPECT_FALSE(read_data(FormDocument{}.doc));
  FormDocument template_only;
  template_only.set_xfa(ref(template_only.stream(kTemplate)));
  EXPECT_FALSE(read_data(template_only.doc));
  FormDocument broken;
  cos::Dictionary dict;
  dict.set("Filter", cos::Object::integer(5));
  broken.set_xfa(cos::Object::array({ref(broken.stream(kTemplate)), ref(broken.stream("x", dict))}));
  // The same kind of unusable stream makes collect_packets return a Pdf error. read_data has no
  // error to hand on, so its caller cannot tell this from a document without data.
  EXPECT_FALSE(read_data(broken.doc));
}

}  // namespace
}  // namespace vexa::xfa
