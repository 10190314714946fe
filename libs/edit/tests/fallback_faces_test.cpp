// Type 3 fonts drawn from the built-in Inter face for characters the page's
// fonts cannot show: glyph procedures, the fonts and their names, the
// planning of distinct characters over fonts of 240 codes, the messages, and
// the written glyphs as a renderer draws them.
#include "edit/fonts/fallback_faces.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "edit/fonts/text_encoders.hpp"
#include "render_fixture.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::edit {
namespace {

namespace objects = testing::objects;
using cos::Object;

// Takes the first face offered for a plain Latin "a", which InterIsTheOnlyCandidate shows to be
// Inter in either weight. If the lookup fails, the expectation is recorded and a default face
// comes back, so the calling test runs on with an empty face instead of reading a missing value.
FallbackFace inter(bool bold = false) {
  auto candidates = fallback_face_candidates("a", bold);
  EXPECT_TRUE(candidates);
  return candidates ? candidates->front().face : FallbackFace{};
}

// Encodes one code point by hand so that a test can build its text from code point ranges. U+0416
// takes the middle branch: 0x416 >> 6 is 0x10, giving 0xD0, and the low six bits are 0x16, giving
// 0x96. The last branch writes three bytes, so the argument must lie below U+10000; the planning
// test goes no higher than U+044F.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// A closing newline adds no empty last line, so for a procedure ending in "f\n" the last entry is
// "f". The glyph test relies on this when it looks at lines.back().
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Keeps the operands of a content line and drops its operator: "500 0 0 0 0 0 d1" gives six
// numbers, because std::stod throws on "d1" and the empty catch moves on to the next token.
std::vector<double> numbers_of(const std::string& line) {
  std::vector<double> out;
  std::istringstream in(line);
  for (std::string token; in >> token;) {
    try {
      std::size_t used = 0;
      const double v = std::stod(token, &used);
      // std::stod stops at the first character it can't use, so a token such as "12x" would
      // otherwise count as 12. Requiring the whole token to be used keeps it out.
      if (used == token.size()) out.push_back(v);
    } catch (...) {
    }
  }
  return out;
}

// Every number of a procedure has at most four decimals.
bool short_numbers(const std::string& procedure) {
  std::istringstream in(procedure);
  for (std::string token; in >> token;) {
    const auto point = token.find('.');
    // The digits after the point number size - point - 1: "1.2346" has 6 - 1 - 1 = 4 and passes,
    // while "1.23456" has 5 and fails. Tokens without a point, operators among them, pass.
    if (point != std::string::npos && token.size() - point - 1 > 4) return false;
  }
  return true;
}

// Pins the text form that glyph procedures and ToUnicode maps are built from. Numbers are rounded
// to four decimals, then lose their trailing zeros: 2.00004 becomes "2" and 1.23456 becomes
// "1.2346". A value that rounds to zero loses its sign as well, NaN is written as 0, and a large
// value such as 1e6 gets no exponent, which PDF number syntax doesn't have.
TEST(FallbackFaces, NumberAndUtf16Texts) {
  const struct {
    double x;
    const char* text;
  } numbers[] = {{0.5, "0.5"},        {300, "300"},
                 {2.00004, "2"},      {-300, "-300"},
                 {1.23456, "1.2346"}, {-0.00001, "0"},
                 {0.1, "0.1"},        {-0.0, "0"},
                 {1e6, "1000000"},    {std::numeric_limits<double>::quiet_NaN(), "0"}};
  for (const auto& c : numbers) EXPECT_EQ(glyph_number_text(c.x), c.text) << c.x;

  // Characters above U+FFFF become a surrogate pair. For U+1F600 the offset is 0x1F600 - 0x10000 =
  // 0xF600; its upper ten bits, 0x3D, give D83D and its lower ten, 0x200, give DE00. U+FFFF and
  // U+10000 stand on either side of the switch from one unit to two.
  const struct {
    char32_t ch;
    const char* hex;
  } units[] = {
      {U'A', "0041"}, {0x1F600, "D83DDE00"}, {0x0416, "0416"}, {0xFFFF, "FFFF"}, {0x10000, "D800DC00"}};
  for (const auto& c : units) EXPECT_EQ(utf16_hex(c.ch), c.hex);
}

// Asks with a Cyrillic letter, so the face has to be offered for more than Latin text. The style
// matters beyond this test: it becomes the second half of the descriptor's FontName, as in
// Inter-SemiBold.
TEST(FallbackFaces, InterIsTheOnlyCandidate) {
  for (bool bold : {false, true}) {
    auto candidates = fallback_face_candidates("Ж", bold);
    ASSERT_TRUE(candidates);
    ASSERT_EQ(candidates->size(), 1u);
    const auto& c = candidates->front();
    EXPECT_EQ(c.face.name, "Inter");
    EXPECT_EQ(c.face.style, bold ? "SemiBold" : "Regular");
    EXPECT_EQ(c.face.scripts, (std::vector<std::string>{"Latn", "Cyrl", "Grek"}));
    EXPECT_FALSE(c.face.program.empty());
    EXPECT_FALSE(c.hebrew);
  }
}

// Checks the shape of a procedure (a d1 line, path lines, a closing f) and two ways of spacing.
// The Latin letters keep an advance that merely has to reach past their ink. The Greek and
// Cyrillic ones are expected to be narrowed, with the advance worked out from the ink itself.
TEST(FallbackFaces, GlyphProceduresOfLatinGreekCyrillic) {
  const auto face = inter();
  const struct {
    char32_t ch;
    bool narrowed;
  } cases[] = {{U'A', false}, {U'g', false}, {0x00E9, false}, {0x0416, true}, {0x03B1, true}, {0x044F, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("U+{:04X}", static_cast<std::uint32_t>(c.ch)));
    auto glyph = fallback_glyph(face, c.ch);
    ASSERT_TRUE(glyph);
    // The result has two layers: the outer one tells whether the lookup worked, the inner one
    // whether the face has the character. Both must hold before the glyph is read.
    ASSERT_TRUE(glyph->has_value());
    const auto& g = **glyph;
    const auto lines = lines_of(g.procedure);
    // The least a visible glyph can have is a d1 line, one path line and the fill. Stopping here
    // also keeps front() and back() from being called on an empty list.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines.front().ends_with(" d1"));
    EXPECT_EQ(lines.back(), "f");
    EXPECT_TRUE(short_numbers(g.procedure));
    const auto d1 = numbers_of(lines.front());
    ASSERT_EQ(d1.size(), 6u);
    // The d1 operands are the advance in x and y, then the box as left, bottom, right, top, hence
    // the indices 2 to 5 below. The tolerance leaves room for the advance having been rounded to
    // four decimals in the text, while g.advance is unrounded and counted in ems.
    EXPECT_NEAR(d1[0], g.advance * 1000, 1e-3);
    // Every point lies within the d1 box.
    double min_x = 1e9, max_x = -1e9;
    for (const auto& line : lines) {
      // Measures the end points of moves and straight lines; lines with any other operator are
      // passed over and don't count towards the extremes.
      if (!line.ends_with(" m") && !line.ends_with(" l")) continue;
      const auto p = numbers_of(line);
      ASSERT_EQ(p.size(), 2u) << line;
      EXPECT_GE(p[0], d1[2]);
      EXPECT_LE(p[0], d1[4]);
      EXPECT_GE(p[1], d1[3]);
      EXPECT_LE(p[1], d1[5]);
      min_x = std::min(min_x, p[0]);
      max_x = std::max(max_x, p[0]);
    }
    if (c.narrowed) {
      // The ink starts at 50 units and 50 units remain on its right.
      EXPECT_NEAR(min_x, 50, 0.01);
      // With the ink moved to start at 50, the advance is the rightmost point plus 50: ink ending
      // at 600 would call for an advance of 650.
      EXPECT_NEAR(d1[0], max_x + 50, 0.01);
    } else {
      EXPECT_GT(d1[0], max_x);
    }
  }
}

// Keeps apart two results that both draw nothing. A space is a real glyph, with an advance, an
// empty box and a fill without a path, and so can be given a code. A character the face lacks
// comes back as an empty inner value, which leaves the caller to choose the message; planning
// turns it into a refusal.
TEST(FallbackFaces, BlankAndMissingGlyphs) {
  const auto face = inter();
  auto space = fallback_glyph(face, U' ');
  ASSERT_TRUE(space && space->has_value());
  EXPECT_EQ((*space)->procedure,
            fmt::format("{} 0 0 0 0 0 d1\nf\n", glyph_number_text((*space)->advance * 1000)));
  EXPECT_GT((*space)->advance, 0);

  // Characters Inter lacks give nothing, not an error.
  for (char32_t c : {char32_t{0x0E01}, char32_t{0x4E00}, char32_t{0x0627}}) {
    auto missing = fallback_glyph(face, c);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());
  }
}

// The font bound under `name`: an object of its own, so that font listers
// look into it.
cos::Dictionary font_at(const cos::Document& doc, const cos::Dictionary& fonts, std::string_view name) {
  const auto* v = fonts.get(name);
  // These expectations don't stop the test. With no entry, or one that doesn't resolve to a
  // dictionary, an empty dictionary is returned and the caller's own checks then fail.
  EXPECT_TRUE(v && v->as_reference()) << name;
  if (!v) return {};
  return doc.resolve_dictionary(*v).value_or(cos::Dictionary{});
}

// Follows a reference to its stream and returns the stored bytes. Length must be the dictionary's
// one entry and equal the data size; with no Filter beside it the bytes are plain text and can be
// compared directly.
std::string stream_text(const cos::Document& doc, const Object* ref) {
  EXPECT_TRUE(ref && ref->as_reference());
  if (!ref || !ref->as_reference()) return {};
  const auto object = doc.get_object(ref->as_reference()->number, ref->as_reference()->generation);
  const auto* stream = object->as_stream();
  EXPECT_TRUE(stream);
  if (!stream) return {};
  EXPECT_EQ(stream->dict.size(), 1u);
  EXPECT_EQ(stream->dict.get_integer("Length"), static_cast<std::int64_t>(stream->data.size()));
  const auto bytes = stream->data.bytes();
  return {bytes.begin(), bytes.end()};
}

std::vector<FallbackGlyph> numbered_glyphs(std::size_t count) {
  std::vector<FallbackGlyph> glyphs;
  for (std::size_t k = 0; k < count; ++k) {
    glyphs.push_back({fmt::format("{} 0 0 0 0 0 d1\nf\n", k), 0.5, static_cast<char32_t>(0x100 + k),
                      static_cast<std::uint8_t>(k % 240 + 1)});
  }
  return glyphs;
}

// Follows two glyphs through the builder into the document: the returned map, the font dictionary
// with its key order, the streams it refers to and the descriptor. One character lies above
// U+FFFF, so the ToUnicode map has to carry a surrogate pair.
TEST(FallbackFaces, WrittenFont) {
  auto doc = objects::document({});
  cos::Dictionary fonts;
  std::vector<FallbackGlyph> glyphs = {
      {"500 0 0 0 0 0 d1\nf\n", 0.0625, U'a', 1},
      {"600 0 0 0 0 0 d1\nf\n", 0.6, 0x1F600, 2},
  };
  const auto map = build_fallback_faces(doc, fonts, inter(), false, glyphs, 240);
  EXPECT_EQ(map.font_names, (std::vector<std::string>{"SVLat"}));
  EXPECT_EQ(map.face, "Inter");
  EXPECT_EQ(map.advances, (std::vector<std::pair<char32_t, double>>{{U'a', 0.0625}, {0x1F600, 0.6}}));
  // Each character maps to the index of its font in font_names and its code in that font. Both
  // glyphs fit into the first font, so the index is 0 for each.
  EXPECT_EQ(map.codes.at(U'a'), (std::pair<std::uint64_t, std::uint8_t>{0, 1}));
  EXPECT_EQ(map.codes.at(0x1F600), (std::pair<std::uint64_t, std::uint8_t>{0, 2}));

  const cos::Dictionary font = font_at(doc, fonts, "SVLat");
  std::vector<std::string> keys;
  for (const auto& e : font.entries()) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Type", "Subtype", "Name", "FontDescriptor", "FontBBox",
                                            "FontMatrix", "FirstChar", "LastChar", "Widths", "Encoding",
                                            "CharProcs", "ToUnicode"}));
  EXPECT_EQ(font.get_name("Subtype"), "Type3");
  EXPECT_EQ(font.get_name("Name"), "SVLatin");
  EXPECT_EQ(*font.get("FontBBox"), objects::parse("[0 -300 1000 1000]"));
  EXPECT_EQ(*font.get("FontMatrix"), objects::parse("[0.001 0 0 0.001 0 0]"));
  EXPECT_EQ(font.get_integer("FirstChar"), 1);
  EXPECT_EQ(font.get_integer("LastChar"), 2);
  // Halves round away from zero: 62.5 -> 63.
  EXPECT_EQ(*font.get("Widths"), objects::parse("[63.0 600.0]"));
  // The glyph names tie the dictionaries together: Differences gives code 1 the name g01, and
  // CharProcs holds the procedure under that name. If the two disagreed, a viewer would find no
  // procedure for the code.
  EXPECT_EQ(*font.get("Encoding"), objects::parse("<< /Type /Encoding /Differences [1 /g01 /g02] >>"));
  const auto* procs = font.get("CharProcs")->as_dictionary();
  ASSERT_TRUE(procs);
  EXPECT_EQ(stream_text(doc, procs->get("g01")), glyphs[0].procedure);
  EXPECT_EQ(stream_text(doc, procs->get("g02")), glyphs[1].procedure);
  EXPECT_EQ(stream_text(doc, font.get("ToUnicode")),
            "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapType 2 def\n"
            "1 begincodespacerange\n<01> <FF>\nendcodespacerange\n2 beginbfchar\n<01> <0061>\n"
            "<02> <D83DDE00>\nendbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
  const auto descriptor = doc.resolve_dictionary(*font.get("FontDescriptor"));
  ASSERT_TRUE(descriptor);
  EXPECT_EQ(*descriptor,
            objects::dict_of("<< /Type /FontDescriptor /FontName /Inter-Regular /FontFamily (Inter) "
                             "/Flags 4 /ItalicAngle 0 >>"));
}

// Varies the number of glyphs, the limit per font, the names already taken and the face. A limit
// above 240 still splits at 240, and a limit of 0 acts as 1, so two glyphs make two fonts. There
// LastChar follows the font's own glyph count: the second glyph was numbered 2, yet its font ends
// at 1.
TEST(FallbackFaces, FontsAndNames) {
  // Building draws nothing from a face, since the procedures come ready made from numbered_glyphs.
  // Names, style and scripts are therefore enough for these two. The family name loses its spaces
  // in FontName: "Noto Serif Mincho" becomes NotoSerifMincho-Regular.
  const FallbackFace mincho{"Noto Serif Mincho", "Regular", {"Jpan"}, {}};
  const FallbackFace hebrew{"Noto Sans Hebrew", "Regular", {"Hebr"}, {}};
  const struct {
    const char* label;
    FallbackFace face;
    bool hebrew;
    const char* existing;  // names already bound
    std::size_t glyphs, limit;
    std::vector<std::string> names;
    std::vector<std::int64_t> last_chars;
    const char* pdf_name;
    const char* font_name;
    std::int64_t flags;
  } cases[] = {
      {"241 glyphs",
       inter(),
       false,
       "",
       241,
       240,
       {"SVLat", "SVLat1"},
       {240, 1},
       "SVLatin",
       "Inter-Regular",
       4},
      {"limit above 240",
       inter(true),
       false,
       "",
       241,
       500,
       {"SVLat", "SVLat1"},
       {240, 1},
       "SVLatin",
       "Inter-SemiBold",
       4},
      {"limit 0", inter(), false, "", 2, 0, {"SVLat", "SVLat1"}, {1, 1}, "SVLatin", "Inter-Regular", 4},
      {"taken names", inter(), false, "SVLat SVLat1", 1, 240, {"SVLat2"}, {1}, "SVLatin", "Inter-Regular", 4},
      {"Japanese", mincho, false, "SVJp", 1, 240, {"SVJp1"}, {1}, "SVJapanese", "NotoSerifMincho-Regular", 6},
      {"Hebrew", hebrew, true, "SVHe", 1, 240, {"SVHe1"}, {1}, "SVHebrew", "NotoSansHebrew-Regular", 4},
      {"no glyphs", inter(), false, "", 0, 240, {}, {}, "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto doc = objects::document({});
    cos::Dictionary fonts;
    std::istringstream taken(c.existing);
    // Taken names are bound to null, since being present as a key is what counts. With SVLat and
    // SVLat1 taken, the next font is SVLat2.
    for (std::string name; taken >> name;) fonts.set(name, Object::null());
    const auto before = fonts.size();
    const auto map = build_fallback_faces(doc, fonts, c.face, c.hebrew, numbered_glyphs(c.glyphs), c.limit);
    EXPECT_EQ(map.font_names, c.names);
    EXPECT_EQ(fonts.size(), before + c.names.size());
    EXPECT_EQ(map.advances.size(), c.glyphs);
    EXPECT_EQ(map.codes.size(), c.glyphs);
    // Without glyphs the document must stay empty too: no font, descriptor or stream object may be
    // left behind with nothing referring to it.
    if (c.glyphs == 0) { EXPECT_TRUE(doc.object_numbers().empty()); }
    for (std::size_t f = 0; f < c.names.size(); ++f) {
      const cos::Dictionary font = font_at(doc, fonts, c.names[f]);
      EXPECT_EQ(font.get_integer("LastChar"), c.last_chars[f]);
      EXPECT_EQ(font.get_name("Name"), c.pdf_name);
      const auto descriptor = doc.resolve_dictionary(*font.get("FontDescriptor"));
      ASSERT_TRUE(descriptor);
      EXPECT_EQ(descriptor->get_name("FontName"), c.font_name);
      EXPECT_EQ(descriptor->get_integer("Flags"), c.flags);
    }
  }
}

// Uses one character more than a font holds, which forces a second font, and checks that codes
// follow the order of first appearance.
TEST(FallbackFaces, PlanDistinctCharactersOverFonts) {
  // 241 distinct characters Inter has: printable ASCII, Latin-1 letters,
  // Cyrillic and Greek.
  std::string text;
  std::vector<char32_t> chars;
  for (char32_t c = 0x21; c <= 0x7E; ++c) chars.push_back(c);
  for (char32_t c = 0xC0; c <= 0xFF; ++c) chars.push_back(c);
  for (char32_t c = 0x410; c <= 0x44F; ++c) chars.push_back(c);
  // The ranges above give 94 + 64 + 64 = 222 characters, so this loop adds 19 Greek ones, U+03B1
  // to U+03C3, and stops at 241.
  for (char32_t c = 0x3B1; chars.size() < 241; ++c) chars.push_back(c);
  for (char32_t c : chars) text += utf8(c);
  text += "!!AA";  // repeats plan nothing new

  auto doc = objects::document({});
  cos::Dictionary fonts;
  auto map = plan_fallback_glyphs(doc, fonts, text, false);
  ASSERT_TRUE(map) << map.error().fmt();
  EXPECT_EQ(map->font_names, (std::vector<std::string>{"SVLat", "SVLat1"}));
  ASSERT_EQ(map->advances.size(), 241u);
  EXPECT_EQ(map->codes.at(chars[0]), (std::pair<std::uint64_t, std::uint8_t>{0, 1}));
  // Index 239 is the 240th character and takes the last code of the first font. The next one opens
  // the second font at code 1, since codes start at 1 and not at 0.
  EXPECT_EQ(map->codes.at(chars[239]), (std::pair<std::uint64_t, std::uint8_t>{0, 240}));
  EXPECT_EQ(map->codes.at(chars[240]), (std::pair<std::uint64_t, std::uint8_t>{1, 1}));

  // The encoder splits a text by font.
  const auto encoded = encode_with_font_state(*map, utf8(chars[0]) + utf8(chars[1]) + utf8(chars[240]));
  ASSERT_TRUE(encoded);
  EXPECT_EQ(*encoded, (std::vector<text::EncodedSegment>{{"SVLat", {1, 2}}, {"SVLat1", {1}}}));
}

// The second "a" takes no code, so "c" gets 3 and LastChar is 3. An unrelated F1 in the dictionary
// doesn't affect the chosen name, and asking for bold shows in the descriptor as SemiBold.
TEST(FallbackFaces, PlanSmallText) {
  auto doc = objects::document({});
  cos::Dictionary fonts;
  fonts.set("F1", Object::null());
  auto map = plan_fallback_glyphs(doc, fonts, "abca", true);
  ASSERT_TRUE(map) << map.error().fmt();
  EXPECT_EQ(map->font_names, (std::vector<std::string>{"SVLat"}));
  EXPECT_EQ(map->codes.at(U'a').second, 1);
  EXPECT_EQ(map->codes.at(U'b').second, 2);
  EXPECT_EQ(map->codes.at(U'c').second, 3);
  const cos::Dictionary font = font_at(doc, fonts, "SVLat");
  EXPECT_EQ(font.get_integer("LastChar"), 3);
  EXPECT_EQ(doc.resolve_dictionary(*font.get("FontDescriptor"))->get_name("FontName"), "Inter-SemiBold");
}

// Shared by the planning and the message tests below, which must agree word for word. It is
// expected for kana and for U+4E00, and also when a text holds no character that could be named as
// the missing one.
const std::string kJapanese =
    "this text needs VEXA's Japanese fallback font, which this build doesn't include (official releases do; "
    "to "
    "build it in, set QUARN_FONTS_DIR to a quarn-fonts checkout)";

// Each text is refused for a different reason, and the order of the checks shows: shin with a
// vowel point is Hebrew as well, yet the message about points is given and not the one about the
// missing Hebrew font. In the last two cases the "a" could be drawn, but one character that can't
// be is enough to refuse the whole text.
TEST(FallbackFaces, PlanRefusals) {
  const struct {
    const char* text;
    std::string message;
  } cases[] = {
      {"", "replacement text is empty"},
      {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",  // שלום
       "this text needs VEXA's Hebrew fallback font (Noto Sans Hebrew), which this build doesn't include (to "
       "build "
       "it in, set QUARN_FONTS_DIR to a quarn-fonts checkout that has it)"},
      {"\xD7\xA9\xD6\xB8",  // shin with qamats
       "Hebrew points (niqqud) can't be written into a PDF yet; type the text without them"},
      {"a\xE4\xB8\x80", kJapanese},  // a, U+4E00
      {"a\xE0\xB8\x81",              // a, U+0E01
       "the Inter fallback font has no glyph for \xE0\xB8\x81 (U+0E01), and no fallback face covers the "
       "text; "
       "load a font that has it onto the page (text_font_files lists the installed ones, text_font_import "
       "loads one) and edit the paragraph with it as font_resource, or build with QUARN_FONTS_DIR set to a "
       "quarn-fonts checkout, which holds VEXA's fallback fonts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto doc = objects::document({});
    cos::Dictionary fonts;
    auto map = plan_fallback_glyphs(doc, fonts, c.text, false);
    ASSERT_FALSE(map);
    EXPECT_EQ(map.error(), Error::message(c.message));
    // Nothing is written on a refusal.
    EXPECT_TRUE(fonts.empty());
    // Document and font dictionary both started empty, so anything found here would have been
    // written before the refusal was decided.
    EXPECT_TRUE(doc.object_numbers().empty());
  }
}

// The message names the first character that is neither blank nor in WinAnsi: in "abc Ж d" that is
// Ж, not the "a". When no such character is left, as in "café €", the Japanese message is expected
// instead.
TEST(FallbackFaces, NoFallbackFontMessages) {
  const auto latin = [](const char* ch, const char* code) {
    return fmt::format(
        "the paragraph's font has no glyph for {} ({}) and this build has no fallback font for it; load a "
        "font that has it onto the page (text_font_files lists the installed ones, text_font_import loads "
        "one) and edit the paragraph with it as font_resource, or build with QUARN_FONTS_DIR set to a "
        "quarn-fonts checkout, which holds VEXA's fallback fonts",
        ch, code);
  };
  const struct {
    const char* text;
    std::string message;
  } cases[] = {
      {"abc \xD0\x96 d", latin("\xD0\x96", "U+0416")},
      {"\xE2\x80\x83\xE2\x86\x92", latin("\xE2\x86\x92", "U+2192")},  // em space skipped, arrow named
      {"ab \xE3\x81\x8B", kJapanese},                                 // kana
      {"caf\xC3\xA9 \xE2\x82\xAC", kJapanese},                        // only WinAnsi and blanks
  };
  for (const auto& c : cases) EXPECT_EQ(no_fallback_font_error(c.text), Error::message(c.message)) << c.text;

  // The Japanese message wins over one about the given face: a katakana character reports the
  // missing Japanese font although Inter was passed in.
  EXPECT_EQ(fallback_glyph_missing_error(inter(), 0x30AB), Error::message(kJapanese));
  EXPECT_EQ(fallback_font_missing_error(), Error::message("the fallback font is missing"));
  EXPECT_EQ(fallback_char_missing_error(), Error::message("the fallback character is missing"));
}

using testing_render::dark_pixels;

// Runs the whole path once: plan the glyphs, encode the text, put fonts and content on a page and
// render it. It catches faults that comparing dictionaries can't, such as a wrong scale, baseline
// or advance.
TEST(FallbackFaces, RenderedGlyphsInkTheirBoxes) {
  // "ЖΩЯ" at 40 points from (20, 30) on a 200 × 100 page.
  const std::string text = "\xD0\x96\xCE\xA9\xD0\xAF";
  auto doc = objects::open(testing::one_page("", "/MediaBox [0 0 200 100]"));
  cos::Dictionary fonts;
  auto map = plan_fallback_glyphs(doc, fonts, text, false);
  ASSERT_TRUE(map) << map.error().fmt();
  auto encoded = encode_with_font_state(*map, text);
  // The content below selects a single font and shows a single string, so the text must have come
  // out as one segment.
  ASSERT_TRUE(encoded && encoded->size() == 1u);
  std::string hex;
  for (auto b : encoded->front().bytes) hex += fmt::format("{:02X}", b);
  double width = 0;
  // Adding up the advances gives the line width because the three letters differ; advances holds
  // one entry for each distinct character, so a repeated letter would be missed.
  for (const auto& [ch, advance] : map->advances) width += advance * 40;
  const std::string content = fmt::format("BT /{} 40 Tf 20 30 Td <{}> Tj ET", encoded->front().font, hex);

  const auto page_id = doc.resolve(*doc.get_object(2, 0)->as_dictionary()->get("Kids"))->as_array()->front();
  // Works on a copy of the page object. The new resources and contents take effect when
  // replace_object puts the copy back, which has to happen before rendering.
  auto page = *doc.get_object(page_id.as_reference()->number, 0);
  cos::Dictionary resources;
  resources.set("Font", Object::dictionary(fonts));
  page.as_dictionary()->set("Resources", Object::dictionary(std::move(resources)));
  page.as_dictionary()->set("Contents", Object::reference(doc.add_object(Object::stream(cos::Stream::create(
                                            {}, cos::Bytes(content.begin(), content.end()))))));
  ASSERT_TRUE(doc.replace_object(page_id.as_reference()->number, 0, std::move(page)));

  const auto raster = testing_render::render_page(doc);
  ASSERT_EQ(raster.width, 200u);
  ASSERT_EQ(raster.height, 100u);
  // The glyphs stand on the baseline at y = 70 from the top, capitals about
  // 29 units high; each glyph's box gets ink, nothing falls outside the line.
  double x = 20;
  for (const auto& [ch, advance] : map->advances) {
    const double next = x + advance * 40;
    // Columns run from this glyph's origin to the next one's. The lower edge is 71 and not 70,
    // leaving one row for edge pixels at the baseline.
    EXPECT_GT(dark_pixels(raster, static_cast<std::uint32_t>(x), 40, static_cast<std::uint32_t>(next), 71),
              20u)
        << static_cast<std::uint32_t>(ch);
    x = next;
  }
  EXPECT_EQ(dark_pixels(raster, 0, 0, 200, 38), 0u);
  EXPECT_EQ(dark_pixels(raster, 0, 73, 200, 100), 0u);
  // Starts two pixels past the end of the line to leave room for smoothed edges. The margins of 50
  // units are worth 50 / 1000 * 40 = 2 pixels, so the ink of the last letter should end before
  // that.
  EXPECT_EQ(dark_pixels(raster, static_cast<std::uint32_t>(20 + width + 2), 0, 200, 100), 0u);
}

}  // namespace
}  // namespace vexa::edit
