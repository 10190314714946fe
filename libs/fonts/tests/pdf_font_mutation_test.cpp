/*
 * Runs thousands of randomly damaged fonts through the whole reading path: the text is edited,
 * parsed, loaded with load_font, then decoded, encoded and measured. The first test damages a CMap
 * and a composite font that uses it twice; the second damages a Type 1 program and a simple or
 * Type 3 font around it. Most results are thrown away, since the point is that the calls return at
 * all.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "cos/parser.hpp"
#include "fonts/pdf_font.hpp"

namespace vexa::fonts {
namespace {

// Damaged CMaps and font dictionaries, made by random edits of sound ones:
// reading never fails, and every operation on the result stays within its
// bounds (these tests earn their keep under the sanitizers).
TEST(PdfFontMutation, DamagedCMapsAndCompositeFonts) {
  // The sound text covers one- and two-byte codespaces, a surrogate pair (D83D DE00 is U+1F600), a
  // glyph name as target, and bfranges with both a start value and an array.
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /WMode 1 def /Identity-H usecmap "
      "2 begincodespacerange <00> <80> <8140> <FEFE> endcodespacerange "
      "3 beginbfchar <01> <0041> <8141> <D83DDE00> <03> /fi endbfchar "
      "2 beginbfrange <10> <20> <0061> <8150> <8152> [<0041> (x) /B] endbfrange "
      "1 begincidrange <8140> <817E> 633 endcidrange endcmap end end";
  // A fixed seed makes a failing round come back when the same build is run again.
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string t = cmap;
    const int edits = 1 + rng() % 8;
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % t.size();
      switch (rng() % 3) {
        case 0:
          t[at] = static_cast<char>(rng());
          break;
        case 1:
          t.erase(at, 1 + rng() % 4);
          break;
        default:
          t.insert(at, std::string(1, "<>[]()/ 0F"[rng() % 10]));
          break;
      }
      // The next edit takes a remainder by t.size(), which must not be zero.
      if (t.empty()) t = "x";
    }
    auto data = parse_cmap(cos::as_bytes(t));
    for (std::uint32_t c : {0u, 1u, 3u, 0x10u, 0x8150u, 0x8152u, 0xFFFFFFFFu}) (void)data.unicode.lookup(c);
    (void)split_by_codespaces(data.codespaces, cos::as_bytes(t.substr(0, 64)));

    auto doc = cos::Document::create();
    auto stream =
        doc.add_object(cos::Object::stream(cos::Stream::create({}, cos::Bytes(t.begin(), t.end()))));
    // The damaged CMap serves as both /Encoding and /ToUnicode. The numbers stray on purpose: the
    // width runs from -1000 to 1999, and the range that starts at CID 10 may end before it, at 0
    // to 99.
    std::string font_text = fmt::format(
        "<< /Subtype /Type0 /Encoding {0} 0 R /ToUnicode {0} 0 R /DescendantFonts [<< /W [1 [500 {1}] 10 {2} "
        "300] "
        "/DW {3} >>] >>",
        stream.number, static_cast<int>(rng() % 3000) - 1000, rng() % 100,
        static_cast<int>(rng() % 2000) - 500);
    for (int e = 0; e < 3; ++e) font_text[rng() % font_text.size()] = "0123456789[]<>/ "[rng() % 16];
    cos::parser::Lexer lx(cos::as_bytes(font_text));
    auto v = cos::parser::parse_object(lx);
    // Damage that leaves no dictionary ends the round, as the parser's refusal is a valid outcome.
    if (!v || !v->as_dictionary()) continue;
    const auto font = pdf::load_font(doc, *v->as_dictionary());
    const std::string sample = t.substr(0, 32);
    const auto text = PdfFont::decode_text(font, cos::as_bytes(sample));
    (void)PdfFont::encode_text(font, text);
    for (auto u : PdfFont::split_codes(font, cos::as_bytes(sample))) (void)PdfFont::code_width(font, u.code);
  }
}

TEST(PdfFontMutation, DamagedSimpleAndType3Fonts) {
  std::mt19937 rng(11);
  const std::string program =
      "%!PS-AdobeFont-1.0: X\n/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
      "dup 58 /period put\ndup 59 /comma put\ndup 65 /alpha put\nreadonly def\ncurrentfile eexec\n";
  for (int round = 0; round < 3000; ++round) {
    std::string p = program;
    // Index 19 is the literal's closing zero, so a NUL byte can land in the program too.
    for (int e = 0; e < 4; ++e) p[rng() % p.size()] = "0123456789 /dupput\n"[rng() % 20];
    auto doc = cos::Document::create();
    auto stream =
        doc.add_object(cos::Object::stream(cos::Stream::create({}, cos::Bytes(p.begin(), p.end()))));
    // /FirstChar and the first /Differences code run from -20 to 279, and the later 300 and -5
    // also lie outside the 256 codes of a simple font.
    std::string font_text = fmt::format(
        "<< /Subtype /{} /BaseFont /Times-Bold /FirstChar {} /Widths [1 2 3 null /x] /Encoding << "
        "/BaseEncoding "
        "/WinAnsiEncoding /Differences [{} /a /b /uni0041 300 /c -5 /d] >> /FontMatrix [0.01 0 0 0.01 0 0] "
        "/FontDescriptor << /Flags 4 /Ascent 9000 /Descent -9000 /FontFile {} 0 R /MissingWidth 4 >> >>",
        rng() % 2 ? "Type1" : "Type3", static_cast<int>(rng() % 300) - 20, static_cast<int>(rng() % 300) - 20,
        stream.number);
    for (int e = 0; e < 4; ++e) font_text[rng() % font_text.size()] = "0123456789[]<>/ "[rng() % 16];
    cos::parser::Lexer lx(cos::as_bytes(font_text));
    auto v = cos::parser::parse_object(lx);
    if (!v || !v->as_dictionary()) continue;
    const auto font = pdf::load_font(doc, *v->as_dictionary());
    std::string all;
    for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
    const auto text = PdfFont::decode_text(font, cos::as_bytes(all));
    (void)PdfFont::encode_text(font, text);
    // A width must be a finite number for each one-byte code, even when /FontMatrix or /Widths was
    // hit.
    for (int c = 0; c < 256; ++c) EXPECT_TRUE(std::isfinite(PdfFont::code_width(font, c)));
  }
}
}  // namespace
}  // namespace vexa::fonts
