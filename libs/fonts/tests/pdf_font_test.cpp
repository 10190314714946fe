/*
 * Checks what a loaded font does with text: codes to UTF-8, UTF-8 back to codes, codes split from
 * bytes, and widths. Most tests write a font dictionary as PDF text, add any streams or
 * descriptors to a document first so that their "N 0 R" references can be put into that text, and
 * pass it to load_font. They then query the resulting PdfFont through its static functions. Widths
 * are expected in text space, so 278 thousandths reads as 0.278.
 */
#include "fonts/pdf_font.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "font_fixture.hpp"
#include "fonts/builtin_faces.hpp"

namespace vexa::fonts {
namespace {

using fixture::add_stream;
using fixture::dict;
using fixture::value;

// Adds the parsed value as an object of its own and returns its reference, ready to be put into
// another dictionary's text.
std::string add_dict(cos::Document& doc, std::string_view text) {
  return fmt::format("{} 0 R", doc.add_object(value(text)).number);
}

std::string decode(const PdfFont& font, std::string_view bytes) {
  return PdfFont::decode_text(font, cos::as_bytes(bytes));
}

// Keeps two outcomes apart: nullopt when some of the text has no code in the font, and an empty
// string when the text itself was empty.
std::optional<std::string> encode(const PdfFont& font, std::string_view text) {
  auto codes = PdfFont::encode_text(font, text);
  if (!codes) return std::nullopt;
  return std::string(cos::as_chars(*codes));
}

TEST(PdfFont, FallbackHelvetica) {
  const PdfFont f = PdfFont::fallback_helvetica();
  EXPECT_EQ(f.name, "Helvetica");
  EXPECT_DOUBLE_EQ(f.ascent, 0.9);
  EXPECT_DOUBLE_EQ(f.descent, -0.25);
  EXPECT_DOUBLE_EQ(f.font_matrix_scale, 0.001);
  EXPECT_TRUE(f.win_ansi_codes);
  EXPECT_DOUBLE_EQ(PdfFont::code_width(f, ' '), 0.278);
  EXPECT_DOUBLE_EQ(PdfFont::code_width(f, 0xB6), 0.537);
  EXPECT_DOUBLE_EQ(PdfFont::code_width(f, 0x81), 0.35);  // read and drawn as a bullet
  // The input is WinAnsi bytes and the result UTF-8: 0xE9 becomes C3 A9 and 0x80 the three bytes
  // of the euro sign.
  EXPECT_EQ(decode(f, "Caf\xE9 \x80"), "Caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(encode(f, "\xE2\x80\x9Cok\xE2\x80\x9D"), "\x93ok\x94");
  // U+0416 has no code in this font, so the whole call gives nullopt and not a partial result.
  EXPECT_EQ(encode(f, "\xD0\x96"), std::nullopt);
  EXPECT_EQ(encode(f, ""), "");
}

// A font keeps the text-to-code table its first encoding built; a copy
// builds its own, so a copy that is changed encodes by its new maps.
TEST(PdfFont, CopiesEncodeByTheirOwnMaps) {
  PdfFont original = PdfFont::fallback_helvetica();
  // This first encoding makes the original build its table before it is copied; without it the
  // copy would have no old table to carry over and the test would prove nothing.
  EXPECT_EQ(encode(original, "ab"), "ab");
  PdfFont copy = original;
  copy.encoding_text['a'] = "\xD0\x96";
  // The literal is split because "\x96b" would be read as one hex escape. Code 'a' now reads as
  // U+0416, so that character is written as 'a', and the letter a has no code left in the copy.
  EXPECT_EQ(encode(copy,
                   "\xD0\x96"
                   "b"),
            "ab");
  EXPECT_EQ(encode(copy, "ab"), std::nullopt);
  EXPECT_EQ(encode(original, "ab"), "ab");
  // Assigned over, a font forgets the table of the font it was.
  original = copy;
  // The original encoded "ab" just before, so a table kept through the assignment would still give
  // "ab" here.
  EXPECT_EQ(encode(original, "ab"), std::nullopt);
}

TEST(PdfFont, SimpleFontWithWidthsAndDifferences) {
  auto doc = cos::Document::create();
  const auto descriptor =
      add_dict(doc, "<< /Type /FontDescriptor /Flags 32 /Ascent 905 /Descent -212 /MissingWidth 250 >>");
  // /FirstChar 65 gives A 600, B 700 and C a null. /Differences starts at 66, so B reads as U+0416
  // and C as "fi"; it then jumps to 128, where /g17 replaces the euro of the base encoding.
  const auto font = pdf::load_font(
      doc, dict(fmt::format(
               "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Calibri-BoldItalic /FirstChar 65 /Widths "
               "[600 700 null] "
               "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [66 /uni0416 /f_i 128 /g17] >> "
               "/FontDescriptor {} >>",
               descriptor)));
  EXPECT_EQ(font.name, "ABCDEF+Calibri-BoldItalic");
  EXPECT_EQ(font.kind, FontKind::Simple);
  EXPECT_TRUE(font.bold);
  EXPECT_TRUE(font.italic);
  EXPECT_FALSE(font.win_ansi_codes);  // Differences change it
  EXPECT_TRUE(font.substituted);      // not symbolic and nothing embedded
  EXPECT_DOUBLE_EQ(font.ascent, 0.905);
  EXPECT_DOUBLE_EQ(font.descent, -0.212);
  EXPECT_DOUBLE_EQ(PdfFont::code_width(font, 'A'), 0.6);
  EXPECT_DOUBLE_EQ(PdfFont::code_width(font, 'B'), 0.7);
  EXPECT_DOUBLE_EQ(PdfFont::code_width(font, 'C'), 0.25);  // null entry
  EXPECT_DOUBLE_EQ(PdfFont::code_width(font, 'Z'), 0.25);  // past /Widths
  EXPECT_EQ(PdfFont::split_codes(font, cos::as_bytes("AB")), (std::vector<CodeUnit>{{'A', 1}, {'B', 1}}));
  // Code 0x80 adds nothing, because /g17 has no text and the euro it replaced does not come back.
  // Code 0x81 was left alone and reads as a bullet.
  EXPECT_EQ(decode(font, "ABC\x80\x81\xE9"),
            "A\xD0\x96"
            "fi\xE2\x80\xA2\xC3\xA9");
  // The two letters "fi" are written with the single code C, although f and i each have a code in
  // the base encoding.
  EXPECT_EQ(encode(font,
                   "\xD0\x96"
                   "fi"),
            "BC");
}

// These fonts have no /Widths, so each width has to follow from the font's name and the glyph its
// encoding gives the code. The same name also decides the bold and italic flags and whether the
// font counts as substituted.
TEST(PdfFont, StandardFontsAndFlags) {
  auto doc = cos::Document::create();
  struct Case {
    std::string_view base_font;
    std::string_view encoding;
    std::uint32_t code;
    double width;
    bool bold, italic, substituted, win_ansi;
  };
  // Arial,BoldItalic is the one case expected to be substituted: it has a width and a style, but
  // is not itself one of the standard fonts. The last column is true just where WinAnsiEncoding is
  // used unchanged.
  const Case cases[] = {
      {"Helvetica", "/WinAnsiEncoding", ' ', 0.278, false, false, false, true},
      {"Times-Bold", "/WinAnsiEncoding", 'A', 0.722, true, false, false, true},
      {"Courier-Oblique", "/MacRomanEncoding", 0x8E, 0.6, false, true, false, false},
      // StandardEncoding's quoteright is WinAnsi's 0x92.
      {"Helvetica", "/StandardEncoding", 0x27, 0.222, false, false, false, false},
      {"Arial,BoldItalic", "/WinAnsiEncoding", 'i', 0.278, true, true, true, true},
      {"Symbol", "", 0x61, 0.631, false, false, false, false},
      // Glyphs WinAnsiEncoding has no byte for, named by the encoding.
      {"Times-Roman", "<< /Differences [2 /fi 3 /fl] >>", 2, 0.556, false, false, false, false},
      {"Times-Italic", "<< /Differences [3 /fl] >>", 3, 0.5, false, true, false, false},
      {"Helvetica", "/StandardEncoding", 0xF5, 0.278, false, false, false, false},  // dotlessi
      {"Helvetica", "/StandardEncoding", 0xF8, 0.222, false, false, false, false},  // lslash
  };
  for (const auto& c : cases) {
    // Symbol is loaded without an /Encoding entry, so that its own built-in encoding has to supply
    // the glyph.
    const std::string enc = c.encoding.empty() ? "" : fmt::format("/Encoding {}", c.encoding);
    const auto f = pdf::load_font(
        doc, dict(fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /{} {} >>", c.base_font, enc)));
    EXPECT_NEAR(PdfFont::code_width(f, c.code), c.width, 1e-9) << c.base_font;
    EXPECT_EQ(f.bold, c.bold) << c.base_font;
    EXPECT_EQ(f.italic, c.italic) << c.base_font;
    EXPECT_EQ(f.substituted, c.substituted) << c.base_font;
    EXPECT_EQ(f.win_ansi_codes, c.win_ansi) << c.base_font;
  }
  const auto symbol = pdf::load_font(doc, dict("<< /Subtype /Type1 /BaseFont /Symbol >>"));
  // Without /Encoding the letters go through Symbol's own table: a is alpha, b is beta and D is
  // capital delta.
  EXPECT_EQ(decode(symbol, "abD"), "\xCE\xB1\xCE\xB2\xCE\x94");
  // Dingbat names are read in a dingbat font only.
  const auto dingbats = pdf::load_font(
      doc, dict("<< /Subtype /Type1 /BaseFont /ZapfDingbats /Encoding << /Differences [65 /a2] >> >>"));
  // A takes /a2 from /Differences, which is U+2702, while the exclamation mark keeps the font's
  // built-in U+2701.
  EXPECT_EQ(decode(dingbats, "A!"), "\xE2\x9C\x82\xE2\x9C\x81");
  const auto other = pdf::load_font(
      doc, dict("<< /Subtype /Type1 /BaseFont /LINE10 /Encoding << /Differences [65 /a2] >> >>"));
  // In a font that is not a dingbat font, /a2 has no text, so A drops out and the exclamation mark
  // stays itself.
  EXPECT_EQ(decode(other, "A!"), "!");
}

// WinAnsiEncoding's codes that name no character above the blank read as
// bullets, as every reader reads and draws them, unless /Differences names
// a glyph there; a bullet is written with the encoding's own code for it
// while that code still is one.
TEST(PdfFont, WinAnsiUnusedCodesReadAsBullets) {
  auto doc = cos::Document::create();
  constexpr std::string_view kBullet = "\xE2\x80\xA2";
  const auto plain =
      pdf::load_font(doc, dict("<< /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  std::string bullets;
  for (int i = 0; i < 7; ++i) bullets += kBullet;
  // Six unused codes and 0x95, the encoding's real bullet, give seven bullets in all.
  EXPECT_EQ(decode(plain, "\x7F\x81\x8D\x8F\x90\x9D\x95"), bullets);
  // Seven codes read as a bullet, and the real one must win.
  EXPECT_EQ(encode(plain, kBullet), "\x95");

  const auto differing = pdf::load_font(
      doc, dict("<< /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding /WinAnsiEncoding "
                "/Differences [127 /g5 149 /a] >> >>"));
  // Code 0x7F is named /g5, which has no text, and 0x95 is now the letter a. That leaves 0x81 as a
  // bullet, so the encoding below has to fall back to it.
  EXPECT_EQ(decode(differing, "\x7F\x81\x95"), fmt::format("{}a", kBullet));
  EXPECT_EQ(encode(differing, kBullet), "\x81");

  // Other encodings keep their own characters there, or none.
  const auto mac =
      pdf::load_font(doc, dict("<< /Subtype /Type1 /BaseFont /Helvetica /Encoding /MacRomanEncoding >>"));
  // In MacRoman these two codes are ordinary letters, A with ring and e with circumflex, so no
  // bullet may cover them.
  EXPECT_EQ(decode(mac, "\x81\x90"), "\xC3\x85\xC3\xAA");
  const auto standard =
      pdf::load_font(doc, dict("<< /Subtype /Type1 /BaseFont /Helvetica /Encoding /StandardEncoding >>"));
  EXPECT_EQ(decode(standard, "\x81\x90"), "");
}

// A Type 3 font scales its widths by its own /FontMatrix, not by a thousandth: 50 times 0.01 is
// 0.5. With no /BaseFont in the dictionary, the name comes from the descriptor's /FontName.
TEST(PdfFont, Type3UsesItsMatrixAndDifferences) {
  auto doc = cos::Document::create();
  const auto descriptor = add_dict(doc, "<< /FontName /Stamp /Flags 4 >>");
  const auto f = pdf::load_font(
      doc, dict(fmt::format("<< /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 1 /Widths [50 75] "
                            "/Encoding << /Differences [1 /a /g7] >> /FontDescriptor {} >>",
                            descriptor)));
  EXPECT_EQ(f.kind, FontKind::Type3);
  EXPECT_EQ(f.name, "Stamp");
  EXPECT_FALSE(f.substituted);
  EXPECT_DOUBLE_EQ(PdfFont::code_width(f, 1), 0.5);
  EXPECT_DOUBLE_EQ(PdfFont::code_width(f, 2), 0.75);
  EXPECT_EQ(decode(f, "\x01\x02\x41"), "a");  // codes outside /Differences have no text
}

TEST(PdfFont, Type3GlyphsNamedByTheirCodes) {
  // A Type 3 font whose glyphs are named by their codes ("a65" at 65) reads
  // each code as a Latin-1 character; a number that is not the code, and
  // the control codes, read as no text.
  auto doc = cos::Document::create();
  const auto f = pdf::load_font(
      doc, dict("<< /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 16 /Widths [] "
                "/Encoding << /Differences [16 /a16 65 /a65 /a66 /g99 225 /a225] >> >>"));
  // Codes 65, 66 and 225 match their names and read as A, B and a acute. Code 16 is a control code
  // and /g99 sits at 67, so both give nothing. The literal is split to keep the C out of the hex
  // escape.
  EXPECT_EQ(decode(f, "AB\x10" "C\xE1"), "AB\xC3\xA1");
}

TEST(PdfFont, BuiltinEncodingOfAType1Program) {
  auto doc = cos::Document::create();
  const auto program =
      add_stream(doc,
                 "%!PS-AdobeFont-1.0: CMMI10\n/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
                 "dup 58 /period put\ndup 59 /comma put\ndup 65 /alpha put\nreadonly def\n"
                 "currentfile eexec\n\x9f\x01\x02");
  const auto font = pdf::load_font(
      doc,
      dict(fmt::format("<< /Subtype /Type1 /BaseFont /CMMI10 /FontDescriptor << /Flags 4 /FontFile {} >> "
                       "/Encoding << /Differences [66 /beta] >> >>",
                       program)));
  EXPECT_FALSE(font.substituted);
  // The program's encoding, not StandardEncoding, with /Differences over it.
  EXPECT_EQ(decode(font, ":;AB"), ".,\xCE\xB1\xCE\xB2");
  // Writing uses the same merged encoding, so a full stop becomes a colon, the code at which the
  // program has its period.
  EXPECT_EQ(encode(font, "\xCE\xB1."), "A:");
}

TEST(PdfFont, AscentAndDescentRules) {
  auto doc = cos::Document::create();
  struct Case {
    std::string_view descriptor;
    double ascent, descent;
  };
  // Values too large are cut to 1.5 and -0.6. Values too small fall back to the defaults: 250 and
  // -40 are dropped while 301 and -51 are kept. A value that is no number, or a positive descent,
  // gives the default as well.
  const Case cases[] = {
      {"", 0.9, -0.25},
      {"/Ascent 800 /Descent -200", 0.8, -0.2},
      {"/Ascent 2400 /Descent -900", 1.5, -0.6},
      {"/Ascent 250 /Descent -40", 0.9, -0.25},
      {"/Ascent 301 /Descent -51", 0.301, -0.051},
      {"/Ascent (x) /Descent 100", 0.9, -0.25},
  };
  for (const auto& c : cases) {
    const auto f = pdf::load_font(
        doc, dict(fmt::format("<< /Subtype /TrueType /BaseFont /X /FontDescriptor << /Flags 32 {} >> >>",
                              c.descriptor)));
    EXPECT_DOUBLE_EQ(f.ascent, c.ascent) << c.descriptor;
    EXPECT_DOUBLE_EQ(f.descent, c.descent) << c.descriptor;
  }
}

// Identity bfranges of 256 codes each, from code `first` to code `last`
// (multiples of 256), as a text layer's font writes one.
std::string identity_chunks(unsigned first, unsigned last) {
  // The end is exclusive: up to 0x10000 the last chunk is <FF00> <FFFF> <FF00>. The third number
  // repeats the first, which makes each chunk map codes to themselves.
  std::string out;
  for (unsigned at = first; at < last; at += 256) out += fmt::format("<{0:04X}> <{1:04X}> <{0:04X}> ", at, at + 255);
  return out;
}

// Whether a composite font's ToUnicode says it draws Indic text: a range
// into the Indic block does, an identity map of every code does not, also
// when it is written in chunks.
TEST(PdfFont, IndicToUnicodeRanges) {
  struct Case {
    const char* label;
    std::string ranges;
    bool indic;
  };
  // Chunks that together cover every code count as one identity map. If they stop at U+09FF or
  // leave out 0B00 to 0BFF, they no longer do, and their Indic part counts. One added range from
  // code 0041 to U+0915 is also enough, even beside a full identity map.
  const Case cases[] = {
      {"into Devanagari", "<0010> <0012> <0915>", true},
      {"ending inside Devanagari", "<0000> <0920> <0000>", true},
      {"starting inside Tamil", "<0B90> <0C10> <0B90>", true},
      {"identity over every code", "<0000> <FFFF> <0000>", false},
      {"identity over Latin", "<0020> <007E> <0020>", false},
      {"identity over every code in chunks", identity_chunks(0, 0x10000), false},
      {"identity chunks ending inside Bengali", identity_chunks(0, 0x0A00), true},
      {"identity chunks with a gap before Tamil", identity_chunks(0, 0x0B00) + identity_chunks(0x0C00, 0x10000),
       true},
      {"identity chunks and a code into Devanagari", identity_chunks(0, 0x10000) + "<0041> <0042> <0915>", true},
  };
  for (const Case& c : cases) {
    auto doc = cos::Document::create();
    // The count stays 1 however many ranges follow, so these cases need the reader to go on until
    // endbfrange.
    const auto to_unicode =
        add_stream(doc, fmt::format("begincmap 1 beginbfrange {} endbfrange endcmap", c.ranges));
    const auto descendant = add_dict(doc, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /DW 600 >>");
    const auto f = pdf::load_font(doc, dict(fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding "
                                                       "/Identity-H /DescendantFonts [{}] /ToUnicode {} >>",
                                                       descendant, to_unicode)));
    EXPECT_EQ(f.maps_indic_text, c.indic) << c.label;
  }
}

TEST(PdfFont, CompositeIdentityFont) {
  auto doc = cos::Document::create();
  const auto to_unicode = add_stream(doc,
                                     "begincmap 2 beginbfchar <0001> <0048> <0002> <0069> endbfchar "
                                     "1 beginbfrange <0010> <0012> <0915> endbfrange endcmap");
  // /W gives CID 1 a width of 500, CID 2 a width of 600 and CIDs 10 to 20 a width of 300; the rest
  // take /DW. /FontFile2 points at an object this test does not add, yet the font is not expected
  // to count as substituted.
  const auto descendant =
      add_dict(doc,
               "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Mangal /DW 800 /W [1 [500 600] 10 20 300] "
               "/FontDescriptor << /Flags 4 /FontFile2 99 0 R >> >>");
  const auto f =
      pdf::load_font(doc, dict(fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /Mangal /Encoding "
                                           "/Identity-H /DescendantFonts [{}] /ToUnicode {} >>",
                                           descendant, to_unicode)));
  EXPECT_EQ(f.kind, FontKind::Composite);
  EXPECT_TRUE(f.identity);
  EXPECT_FALSE(f.substituted);
  EXPECT_TRUE(f.maps_indic_text);
  EXPECT_TRUE(f.indic);
  // The length is given because the bytes contain zeros, at which a plain literal would end.
  const std::string bytes("\x00\x01\x00\x02\x00\x11", 6);
  EXPECT_EQ(PdfFont::split_codes(f, cos::as_bytes(bytes)),
            (std::vector<CodeUnit>{{1, 2}, {2, 2}, {0x11, 2}}));
  // Code 0x11 is the second of the range that starts at 0x10, so it reads as U+0915 plus one,
  // U+0916.
  EXPECT_EQ(decode(f, bytes), "Hi\xE0\xA4\x96");
  EXPECT_EQ(encode(f, "Hi\xE0\xA4\x96"), bytes);
  EXPECT_DOUBLE_EQ(PdfFont::code_width(f, 1), 0.5);
  EXPECT_DOUBLE_EQ(PdfFont::code_width(f, 2), 0.6);
  // Code 15 lies inside the range 10 to 20, while 21 is just past its end and takes the default.
  EXPECT_DOUBLE_EQ(PdfFont::code_width(f, 15), 0.3);
  EXPECT_DOUBLE_EQ(PdfFont::code_width(f, 3), 0.8);
  EXPECT_DOUBLE_EQ(PdfFont::code_width(f, 21), 0.8);
}

TEST(PdfFont, CompositeTextFromTheEmbeddedProgram) {
  // No /ToUnicode: the program's character map, read backwards, gives the
  // text of each glyph.
  const auto face = builtin_face("Noto Sans Hebrew", "Regular");
  ASSERT_TRUE(face);
  auto doc = cos::Document::create();
  const auto program = add_stream(
      doc, std::string_view(reinterpret_cast<const char*>(face->program.data()), face->program.size()));
  const auto identity = pdf::load_font(
      doc,
      dict(fmt::format("<< /Subtype /Type0 /BaseFont /NotoSansHebrew /Encoding /Identity-H /DescendantFonts "
                       "[<< /Subtype /CIDFontType2 /CIDToGIDMap /Identity /FontDescriptor << /Flags 4 "
                       "/FontFile2 {} >> >>] >>",
                       program)));
  const std::string word = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // shalom
  const auto codes = encode(identity, word);
  ASSERT_TRUE(codes);
  // Four letters at two bytes each; the UTF-8 word happens to be eight bytes long too.
  ASSERT_EQ(codes->size(), 8u);
  EXPECT_EQ(decode(identity, *codes), word);

  // A CIDToGIDMap stream: CID 1 draws the glyph of the first letter.
  const auto gid_map = add_stream(doc, std::string("\0\0", 2) + codes->substr(0, 2));
  const auto mapped = pdf::load_font(
      doc,
      dict(fmt::format("<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType2 "
                       "/CIDToGIDMap {} /FontDescriptor << /FontFile2 {} >> >>] >>",
                       gid_map, program)));
  // CID 2 lies past the end of the four-byte map and adds no text.
  EXPECT_EQ(decode(mapped, std::string("\0\1\0\2", 4)), "\xD7\xA9");
}

// A ToUnicode entry naming the identity map: each two-byte code is its own
// character, whatever the embedded program's glyph ids are.
TEST(PdfFont, ToUnicodeNamingTheIdentityMapReadsCodesAsCharacters) {
  auto doc = cos::Document::create();
  for (const char* name : {"/Identity-H", "/Identity-V"}) {
    const auto f = pdf::load_font(
        doc, dict(fmt::format("<< /Subtype /Type0 /BaseFont /Verdana /Encoding /Identity-H /ToUnicode {} "
                              "/DescendantFonts [<< /Subtype /CIDFontType2 /CIDToGIDMap /Identity >>] >>",
                              name)));
    // The pairs 0056, 0065 and 010D are taken as U+0056, U+0065 and U+010D.
    EXPECT_EQ(decode(f, std::string("\x00\x56\x00\x65\x01\x0D", 6)), "Ve\xC4\x8D") << name;
  }
  // A simple font's codes keep their encoding.
  const auto simple = pdf::load_font(
      doc, dict("<< /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode /Identity-H >>"));
  // Byte 0x9A still reads as s with caron from WinAnsiEncoding; pairing the bytes would give other
  // text.
  EXPECT_EQ(decode(simple, "Ve\x9A"), "Ve\xC5\xA1");
}

TEST(PdfFont, EmbeddedEncodingCMapWithParent) {
  auto doc = cos::Document::create();
  // The parent supplies the one-byte codes, and its cidrange starts with CID 1 at 0x20, so the
  // exclamation mark at 0x21 is CID 2. The child adds two-byte codes from 0x8000 on.
  const auto parent = add_stream(doc,
                                 "1 begincodespacerange <00> <7F> endcodespacerange "
                                 "1 begincidrange <20> <7E> 1 endcidrange");
  const auto cmap = add_stream(
      doc, "1 begincodespacerange <8000> <FFFF> endcodespacerange 1 begincidchar <8041> 500 endcidchar",
      fmt::format("<< /Type /CMap /UseCMap {} >>", parent));
  const auto f =
      pdf::load_font(doc, dict(fmt::format("<< /Subtype /Type0 /BaseFont /X /Encoding {} /DescendantFonts "
                                           "[<< /Subtype /CIDFontType0 /W [500 [900] 2 [444]] >>] >>",
                                           cmap)));
  EXPECT_FALSE(f.identity);
  // Both codespaces have to be in force at once: A and B are one byte long by the parent's range,
  // and 80 41 is a pair by the child's.
  EXPECT_EQ(PdfFont::split_codes(f, cos::as_bytes("A\x80\x41"
                                                  "B")),
            (std::vector<CodeUnit>{{'A', 1}, {0x8041, 2}, {'B', 1}}));
  EXPECT_EQ(f.cid_of('!'), 2u);
  EXPECT_DOUBLE_EQ(PdfFont::code_width(f, '!'), 0.444);
  // Code 0x8041 is CID 500 by the child's cidchar, and /W gives that CID 900.
  EXPECT_DOUBLE_EQ(PdfFont::code_width(f, 0x8041), 0.9);
}

// The codes of this predefined CMap are Unicode values themselves, so text can be read and written
// without /ToUnicode: 65 E5 is U+65E5.
TEST(PdfFont, PredefinedUnicodeCMapGivesText) {
  auto doc = cos::Document::create();
  const auto f =
      pdf::load_font(doc, dict("<< /Subtype /Type0 /BaseFont /HeiseiMin-W3 /Encoding /UniJIS-UCS2-H "
                               "/DescendantFonts [<< /Subtype /CIDFontType0 /DW 1000 /W [1 [250]] >>] >>"));
  EXPECT_EQ(decode(f, std::string("\x65\xE5\x00\x41", 4)),
            "\xE6\x97\xA5"
            "A");
  EXPECT_EQ(encode(f, "\xE6\x97\xA5"), std::string("\x65\xE5", 2));
  // Its CIDs are not known without the CMap's data: the default width holds.
  EXPECT_DOUBLE_EQ(PdfFont::code_width(f, 1), 1.0);
}

TEST(PdfFont, UnreadableDictionariesTakeDefaults) {
  auto doc = cos::Document::create();
  // The bytes are plain text but the dictionary calls them Flate data, so decoding the stream
  // fails.
  const auto broken = add_stream(doc, "not a cmap at all (", "<< /Filter /FlateDecode >>");
  const char* texts[] = {
      "<< >>",
      "<< /Subtype /Type0 >>",
      "<< /Subtype /Type0 /DescendantFonts 7 /Encoding 12 0 R /ToUnicode (x) >>",
      "<< /Subtype /Type1 /Widths 5 /FirstChar -4 /Encoding [1 2] /FontDescriptor /None >>",
      "<< /Subtype /Type3 /FontMatrix [0 0 0 0 0 0] /Encoding << /Differences 5 >> >>",
  };
  for (const char* text : texts) {
    const auto f = pdf::load_font(doc, dict(text));
    // The bound is loose since the width depends on the defaults taken; a NaN would fail it too.
    EXPECT_GT(PdfFont::code_width(f, 65), -1.0) << text;
    EXPECT_NO_FATAL_FAILURE(decode(f, "AB"));
  }
  const auto f = pdf::load_font(
      doc, dict(fmt::format("<< /Subtype /Type0 /Encoding {} /ToUnicode {} >>", broken, broken)));
  // Three bytes make two codes: AB as a pair, and C left over as a code of its own.
  EXPECT_EQ(PdfFont::split_codes(f, cos::as_bytes("ABC")).size(), 2u);  // Identity-H
}

// A subset that names old-style figures by its Differences draws them only
// at its own codes: the base encoding's codes for the same digits lie
// outside its widths, where it has no glyph.
TEST(PdfFont, TextTakesTheCodesTheFontHasWidthsFor) {
  auto doc = cos::Document::create();
  const auto f = pdf::load_font(
      doc, dict("<< /Subtype /Type1 /BaseFont /ABCDEF+Sans /FirstChar 128 /LastChar 130 /Widths [566 369 509] "
                "/Encoding << /Differences [128 /zero.os /one.os /two.os] >> >>"));
  // The digit 1 also has the code 0x31 in the base encoding, but that is outside 128 to 130, so
  // 0x81 is used, where /Differences puts /one.os.
  EXPECT_EQ(encode(f, "1"), "\x81");
  EXPECT_EQ(encode(f, "20"), "\x82\x80");
}

// A ToUnicode entry that gives no character (U+0000) leaves the code to
// its encoding's glyph name, for reading and for writing alike: the copyright
// circle of a TeX symbol font is written with the code it is read from.
TEST(PdfFont, CodeMappedToNoCharacterIsWrittenByItsGlyphName) {
  auto doc = cos::Document::create();
  const auto to_unicode = add_stream(doc, "begincmap 1 beginbfrange <21> <21> <0000> endbfrange endcmap");
  // Code 33 has two sources of text, the /ToUnicode entry that gives U+0000 and the name
  // /circlecopyrt, which stands for U+25EF.
  const auto f = pdf::load_font(
      doc, dict(fmt::format("<< /Subtype /Type1 /BaseFont /QYLJDD+CMSY7 /FirstChar 33 /LastChar 33 /Widths [1139] "
                            "/Encoding << /Differences [33 /circlecopyrt] >> /ToUnicode {} >>",
                            to_unicode)));
  EXPECT_EQ(decode(f, "!"), "\xE2\x97\xAF");
  EXPECT_EQ(encode(f, "\xE2\x97\xAF"), "!");
}

TEST(PdfFont, CapsOnWidthsAndDifferences) {
  auto doc = cos::Document::create();
  std::string w = "[0 [";
  // A hundred more widths than the cap allows, all in one array that starts at CID 0.
  for (std::size_t i = 0; i < kMaxWidthItems + 100; ++i) w += "7 ";
  w += "]]";
  const auto f = pdf::load_font(
      doc, dict(fmt::format(
               "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /DW 900 /W {} >>] >>", w)));
  EXPECT_EQ(f.cid_widths.size(), kMaxWidthItems);
  EXPECT_DOUBLE_EQ(PdfFont::code_width(f, 0), 0.007);
  // The CID equal to the cap is the first one dropped, so it takes /DW.
  EXPECT_DOUBLE_EQ(PdfFont::code_width(f, static_cast<std::uint32_t>(kMaxWidthItems)), 0.9);

  std::string diff = "[65";
  // Each round adds two items, a name and the code 65 again, so the array grows well past the cap
  // while each name lands on the same code.
  for (std::size_t i = 0; i < kMaxDifferencesItems; ++i) diff += " /B 65";
  diff += "]";
  const auto s = pdf::load_font(doc, dict(fmt::format("<< /Subtype /Type1 /BaseFont /Helvetica /Encoding << "
                                                      "/BaseEncoding /WinAnsiEncoding /Differences {} >> >>",
                                                      diff)));
  // The entries read before the cap still count, so A reads as B, and C keeps its base encoding.
  EXPECT_EQ(decode(s, "AC"), "BC");
}

}  // namespace
}  // namespace vexa::fonts
