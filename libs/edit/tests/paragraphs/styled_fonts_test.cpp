// The font of every character of styled replacement text: the selected font,
// the run's own font, a page font of the same name, the complete program of
// the run's font, a standard font, and the fallback fonts of the built-in
// faces; the page fonts the choice starts from.
#include "edit/paragraphs/styled_fonts.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cos/utf8.hpp"
#include "fonts/builtin_faces.hpp"
#include "fonts/plan.hpp"
#include "fonts/program.hpp"
#include "fonts/win_ansi.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::edit::text_regions::styled {
namespace {

namespace objects = testing::objects;

// A simple TrueType font with WinAnsi codes and widths for [first, last],
// drawn by a substitute unless `program` names a FontFile2 object.
std::string true_type(const std::string& base_font, int first, int last, int program = 0) {
  // One width for each code from first to last, as /FirstChar and /LastChar demand: 97 to 122
  // gives 26 entries.
  std::string widths;
  for (int c = first; c <= last; ++c) widths += "500 ";
  // With `program` at 0 the descriptor names no FontFile2 at all. The fragment ends in a space,
  // which keeps its reference apart from the closing brackets.
  return fmt::format(
      "<< /Type /Font /Subtype /TrueType /BaseFont /{} /Encoding /WinAnsiEncoding /FirstChar {} /LastChar {} "
      "/Widths [{}] /FontDescriptor << /Type /FontDescriptor /FontName /{} /Flags 32 {}>> >>",
      base_font, first, last, widths, base_font, program ? fmt::format("/FontFile2 {} 0 R ", program) : "");
}

// A document whose objects 5 and 6 hold the complete programs of the two faces. The order of the
// list fixes these numbers, and the font dictionaries of the tests refer to them through the
// `program` argument of true_type, so a new face belongs at the end.
cos::Document document_with_faces() {
  cos::Document doc = objects::document({});
  int number = 5;
  for (const auto& [family, style] :
       {std::pair{"Inter", "Regular"}, std::pair{"Noto Sans Hebrew", "Regular"}}) {
    const auto face = fonts::builtin_face(family, style);
    EXPECT_TRUE(face);
    // EXPECT_TRUE records a failure but goes on, so the face is checked again before it is read.
    if (face) {
      doc.set_object(number, 0,
                     cos::Object::stream(
                         cos::Stream::create({}, cos::Bytes(face->program.begin(), face->program.end()))));
    }
    // Counted up even when a face is absent, so that the next face keeps its number.
    ++number;
  }
  return doc;
}

// A run with just its font and style set; the other fields keep their defaults. `resource` should
// be a key of the /Font dictionary given to Choice if the run is to find its font on the page.
PageTextRun run_in(const std::string& resource, const std::string& base_font, bool bold = false,
                   bool italic = false) {
  PageTextRun run;
  run.font_resource = resource;
  run.base_font = base_font;
  run.bold = bold;
  run.italic = italic;
  return run;
}

// Holds what one font choice reads and changes. A test builds it from a /Font dictionary, then
// adjusts `request`, `ranges` or `codes_per_font`, and calls choose last. Each case builds its
// own, because a choice adds fonts to `fonts` and a second one would start from them.
struct Choice {
  cos::Document doc = document_with_faces();
  // Starts as the fonts of the page. After choose it also holds fonts the page never defined, such
  // as SVEdHelvetica, which the tests look up here.
  WorkingFonts fonts;
  std::vector<PageTextRun> runs;
  TextEditRequest request;
  RunRanges ranges;
  // How many fallback glyphs one font takes before the next is begun: at 240, the 241st distinct
  // glyph goes to a second font.
  std::size_t codes_per_font = 240;

  // `styled_runs` must not be empty, since choose takes its first element. `doc` is already filled
  // by its member initializer when the body loads the page fonts from it.
  Choice(const std::string& font_dict, std::vector<PageTextRun> styled_runs) : runs(std::move(styled_runs)) {
    const auto resources = objects::parse_dict("<< /Font " + font_dict + " >>");
    // Indexes into `runs`: only the first run counts as in use.
    const std::vector<std::size_t> in_use = {0};
    fonts = load_page_fonts(doc, resources, in_use, runs);
  }

  // A piece begins with two byte offsets into the text, its start and its end, not a start and a
  // length. Without pieces one piece covers the whole text, so a test can't use an empty list to
  // mean that nothing is styled.
  std::expected<ChosenFonts, Error> choose(std::string_view text, std::vector<StylePiece> pieces = {}) {
    if (pieces.empty()) pieces.push_back({0, text.size(), 0});
    return choose_replacement_fonts(FontChoice{pieces, doc, runs.front(), runs, text, request, ranges,
                                               fonts.dictionary, fonts.table, codes_per_font});
  }
};

// One name for each chosen character, in text order, so comparing the list also shows a character
// that was dropped or added.
std::vector<std::string> fonts_of(const ChosenFonts& chosen) {
  std::vector<std::string> out;
  for (const auto& c : chosen.chars) out.push_back(c.font);
  return out;
}

// Each case gives one run and the font expected for each character, counted in characters and not
// bytes: "aé" is three bytes but has two entries. A mixed text shows that the choice is made per
// character, not once for the whole text.
TEST(StyledFonts, ChoosesTheFontOfEveryCharacter) {
  // Codes 97 to 122 are the letters a to z, so é, the blank and the tab have no code here. The
  // second font reaches é at 233. Their subset tags differ, so the case of the same name passes
  // only if the tag before the plus sign is left out of the comparison.
  const std::string arial_az = true_type("ABCDEF+Arial", 97, 122);
  const std::string arial_all = true_type("GHIJKL+Arial", 32, 255);
  // Complete embedded faces with WinAnsi codes and a width for "a" only.
  const std::string inter_a = true_type("Inter-Regular", 97, 97, 5);
  const std::string hebrew_all = true_type("NotoSansHebrew", 32, 255, 6);
  const struct {
    const char* label;
    std::string fonts;
    PageTextRun run;
    std::string text;
    std::vector<std::string> expected;
    // Empty where the page's fonts or the run's own complete program draw the whole text;
    // otherwise the name of the standard or fallback font that was brought in.
    std::optional<std::string> font_name;
  } cases[] = {
      {"own font", "<< /F1 " + arial_az + " >>", run_in("F1", "ABCDEF+Arial"), "ab", {"F1", "F1"}, {}},
      {"standard sans",
       "<< /F1 " + arial_az + " >>",
       run_in("F1", "ABCDEF+Arial"),
       "aé",
       {"F1", "SVEdHelvetica"},
       "Helvetica"},
      {"standard sans bold italic",
       "<< /F1 " + arial_az + " >>",
       run_in("F1", "ABCDEF+Arial", true, true),
       "é",
       {"SVEdHelveticaBoldOblique"},
       "Helvetica-BoldOblique"},
      {"standard serif",
       "<< /F1 " + true_type("ABCDEF+TimesNewRomanPSMT", 97, 122) + " >>",
       run_in("F1", "ABCDEF+TimesNewRomanPSMT"),
       "é",
       {"SVEdTimesRoman"},
       "Times-Roman"},
      {"standard monospaced",
       "<< /F1 " + true_type("ABCDEF+Consolas", 97, 122) + " >>",
       run_in("F1", "ABCDEF+Consolas"),
       "é",
       {"SVEdCourier"},
       "Courier"},
      {"blanks need no code of their own",
       "<< /F1 " + arial_az + " >>",
       run_in("F1", "ABCDEF+Arial"),
       "a b",
       {"F1", "F1", "F1"},
       {}},
      {"a tab takes a standard font",
       "<< /F1 " + arial_az + " >>",
       run_in("F1", "ABCDEF+Arial"),
       "\t",
       {"SVEdHelvetica"},
       "Helvetica"},
      {"a page font of the same name",
       "<< /F1 " + arial_az + " /F2 " + arial_all + " >>",
       run_in("F1", "ABCDEF+Arial"),
       "aé",
       {"F1", "F2"},
       {}},
      {"the complete program of the run's font",
       "<< /F3 " + inter_a + " >>",
       run_in("F3", "Inter-Regular"),
       "aж",
       {"F3", "SVFull0"},
       {}},
      {"one embedding serves every character",
       "<< /F3 " + inter_a + " >>",
       run_in("F3", "Inter-Regular"),
       "жыж",
       {"SVFull0", "SVFull0", "SVFull0"},
       {}},
      // The code exists, but the embedded face has no glyph for the letter:
      // drawing it would show a wrong glyph.
      {"no code whose glyph the program lacks",
       "<< /F4 " + hebrew_all + " >>",
       run_in("F4", "NotoSansHebrew"),
       "k",
       {"SVEdHelvetica"},
       "Helvetica"},
      {"fallback glyphs",
       "<< /F1 " + arial_az + " >>",
       run_in("F1", "ABCDEF+Arial"),
       "aαa",
       {"F1", "SVLat", "F1"},
       "Inter"},
      {"line breaks keep the run's font",
       "<< /F1 " + arial_az + " >>",
       run_in("F1", "ABCDEF+Arial"),
       "a\r\nb\rc\n",
       {"F1", "F1", "F1", "F1", "F1", "F1", "F1"},
       {}},
  };
  // The Hebrew face has no Latin letters.
  ASSERT_FALSE(fonts::covers_text(fonts::builtin_face("Noto Sans Hebrew", "Regular")->program, "k"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Choice choice(c.fonts, {c.run});
    const auto chosen = choice.choose(c.text);
    // Stops the test before the result is dereferenced below. The streamed message is evaluated
    // only on failure, which matters because error() may not be called on a result that holds a
    // value.
    ASSERT_TRUE(chosen) << chosen.error().fmt();
    EXPECT_EQ(fonts_of(*chosen), c.expected);
    EXPECT_EQ(chosen->font_name, c.font_name);
    // Every font named is in the working dictionary and the table.
    for (const auto& name : c.expected) {
      EXPECT_TRUE(choice.fonts.dictionary.contains(name)) << name;
      EXPECT_TRUE(choice.fonts.table.contains(name)) << name;
    }
  }
}

// A no-break space is kept where the run's font draws one and drawn as a
// blank where it does not (Helvetica in its own encoding has none), not in
// a stand-in of its own.
TEST(StyledFonts, NoBreakSpaceIsABlankWhereTheFontHasNone) {
  const struct {
    const char* label;
    std::string font;
    char32_t space;
  } cases[] = {
      {"Helvetica in its own encoding", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", U' '},
      {"Helvetica in WinAnsi",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>", U'\u00A0'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Choice choice("<< /F1 " + c.font + " >>", {run_in("F1", "Helvetica")});
    // The escape takes exactly four digits, so the b after it stays a character of its own and the
    // text has three characters.
    const auto chosen = choice.choose("a\u00A0b");
    ASSERT_TRUE(chosen) << chosen.error().fmt();
    // Compares whole entries, not just font names: both cases use F1 throughout and differ only in
    // the character recorded for the middle one.
    EXPECT_EQ(chosen->chars, (std::vector<CharFont>{{0, U'a', "F1"}, {0, c.space, "F1"}, {0, U'b', "F1"}}));
    EXPECT_TRUE(chosen->stand_ins.empty());
    EXPECT_EQ(chosen->font_name, std::nullopt);
  }
}

// A lone carriage return is recorded as a line feed, while the pair of both stays two entries. The
// count thus stays at one entry per character, six here.
TEST(StyledFonts, LineBreakAssignments) {
  Choice choice("<< /F1 " + true_type("Arial", 32, 126) + " >>", {run_in("F1", "Arial")});
  const auto chosen = choice.choose("a\r\nb\rc");
  ASSERT_TRUE(chosen);
  std::u32string chars;
  for (const auto& c : chosen->chars) chars.push_back(c.ch);
  EXPECT_EQ(chars, U"a\r\nb\nc");
}

// A selected font is binding. With F1 selected, "aé" fails at é although F2 has the same font name
// and shows it; with no selection, the same text would take F2 for that letter. The messages are
// compared whole, so a change of wording has to be made here too.
TEST(StyledFonts, RefusesWhatNoFontMayDraw) {
  const std::string arial_az = true_type("ABCDEF+Arial", 97, 122);
  const std::string arial_all = true_type("GHIJKL+Arial", 32, 255);
  const std::string hebrew_message =
      "this text needs VEXA's Hebrew fallback font (Noto Sans Hebrew), which this build doesn't include (to "
      "build "
      "it in, set QUARN_FONTS_DIR to a quarn-fonts checkout that has it)";
  // The first character that can't be drawn decides the message: a letter followed by its point
  // reports the missing font, and the point alone reports this.
  const std::string niqqud_message =
      "Hebrew points (niqqud) can't be written into a PDF yet; type the text without them";
  const struct {
    const char* label;
    std::optional<std::string> request_font;
    std::optional<std::string> range_font;
    std::string text;
    std::string message;
  } cases[] = {
      {"selected font lacks the character",
       "F1",
       {},
       "aé",
       "the selected font resource F1 cannot show U+00E9"},
      {"selected font is not on the page", "F9", {}, "a", "the selected font resource F9 cannot show U+0061"},
      {"the range's font wins over the request's", "F2", "F1", "é",
       "the selected font resource F1 cannot show U+00E9"},
      {"Hebrew letter", {}, {}, "aש", hebrew_message},
      {"pointed word whose letter comes first", {}, {}, "שָ", hebrew_message},
      {"Hebrew point", {}, {}, "\u05B8", niqqud_message},
      {"ideograph without a face for it",
       {},
       {},
       "a中",
       "this text needs VEXA's Japanese fallback font, which this build doesn't include (official releases "
       "do; to "
       "build it in, set QUARN_FONTS_DIR to a quarn-fonts checkout)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Choice choice("<< /F1 " + arial_az + " /F2 " + arial_all + " >>", {run_in("F1", "ABCDEF+Arial")});
    choice.request.font_resource = c.request_font;
    // Set only where a case names a range font; the other cases leave the request's font, if there
    // is one, to decide.
    if (c.range_font) choice.ranges[0].font_resource = c.range_font;
    const auto chosen = choice.choose(c.text);
    // Must stop the test here, because error() may be called only on a result without a value.
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error().fmt(), c.message);
  }
  // A selected font that shows the character is used even where the run's
  // own font could draw it too.
  Choice choice("<< /F1 " + arial_az + " /F2 " + arial_all + " >>", {run_in("F1", "ABCDEF+Arial")});
  choice.ranges[0].font_resource = "F2";
  const auto chosen = choice.choose("aé");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(fonts_of(*chosen), (std::vector<std::string>{"F2", "F2"}));
}

// The text has four bytes: a is 0 to 1, é is 1 to 3 and b is 3 to 4. {0, 2} ends inside é, {1, 1}
// is empty, {3, 1} ends before it starts and {3, 9} runs past the text, so these are skipped
// without an error. {0, 1} gives a and {3, 4} gives b.
TEST(StyledFonts, SkipsPiecesOffCharacterBoundaries) {
  Choice choice("<< /F1 " + true_type("Arial", 32, 255) + " >>", {run_in("F1", "Arial")});
  // "aé" is 3 bytes; é is bytes 1..3.
  const auto chosen =
      choice.choose("aéb", {{0, 2, 0}, {1, 1, 0}, {3, 1, 0}, {0, 1, 0}, {3, 4, 0}, {3, 9, 0}});
  ASSERT_TRUE(chosen);
  std::u32string chars;
  for (const auto& c : chosen->chars) chars.push_back(c.ch);
  EXPECT_EQ(chars, U"ab");
}

// Distinct characters that need fallback glyphs of Inter.
std::string fallback_text(std::size_t count) {
  const auto inter = fonts::builtin_face("Inter", "Regular");
  std::string text;
  std::size_t found = 0;
  // Each code point is visited once, which keeps the characters distinct.
  for (char32_t c = 0x391; c < 0x2000 && found < count; ++c) {
    // A character with a WinAnsi code could go to a standard font, as é does, and would not use up
    // a fallback glyph; one that Inter lacks could not be drawn from it.
    if (fonts::win_ansi_byte(c) || !fonts::plan::glyph_for_char(inter->program, c)) continue;
    cos::append_utf8(text, c);
    ++found;
  }
  // The tests below stand exactly at a limit, so a text that came out short would no longer test
  // it.
  EXPECT_EQ(found, count);
  return text;
}

TEST(StyledFonts, SpreadsFallbackGlyphsOverFontsAndBoundsThem) {
  const std::string fonts = "<< /F1 " + true_type("ABCDEF+Arial", 97, 122) + " >>";
  {
    Choice choice(fonts, {run_in("F1", "ABCDEF+Arial")});
    const auto text = fallback_text(241);
    // The text is written twice to show that a repeated character reuses its glyph: 482 characters
    // need 241 glyphs, 240 in SVLat and one in SVLat1. Without reuse, 482 glyphs would need a
    // third font.
    const auto chosen = choice.choose(text + text);
    ASSERT_TRUE(chosen) << chosen.error().fmt();
    const auto names = fonts_of(*chosen);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{"SVLat", "SVLat1"}));
    // The 241st character, once in each half of the text.
    EXPECT_EQ(std::count(names.begin(), names.end(), "SVLat1"), 2);
    EXPECT_EQ(chosen->font_name, "Inter");
    for (const auto& name : {"SVLat", "SVLat1"})
      EXPECT_EQ(choice.fonts.table.at(name).kind, fonts::FontKind::Type3);
  }
  {
    // One code per font: at most 64 fallback glyphs.
    Choice choice(fonts, {run_in("F1", "ABCDEF+Arial")});
    choice.codes_per_font = 0;
    EXPECT_TRUE(choice.choose(fallback_text(64)));
    // A new fixture, so that the 64 fonts added by the choice above are not there at the start.
    Choice over(fonts, {run_in("F1", "ABCDEF+Arial")});
    over.codes_per_font = 0;
    const auto chosen = over.choose(fallback_text(65));
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error().fmt(),
              "the replacement needs more than 64 fallback glyphs; edit a smaller paragraph or load a "
              "complete font");
  }
}

// Codes found for many characters at once are those of each character
// alone, also where a ligature code would take two of them.
TEST(StyledFonts, FindsTheCodesOfEachCharacterAsItAloneEncodes) {
  cos::Document doc = objects::document({});
  // Code 0001 stands for U+4E00 and the codes run on from there, so U+4E05 is code 0006. Code 5000
  // stands for f and i together and 5001 for f alone; no code stands for i alone. An i next to an
  // f must therefore still come out as not encodable.
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "1 beginbfrange <0001> <4E20> <4E00> endbfrange\n"
      "2 beginbfchar <5000> <00660069> <5001> <0066> endbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  // The number has to match the /ToUnicode reference of the Type0 font below.
  doc.set_object(5, 0, cos::Object::stream(cos::Stream::create({}, cos::Bytes(cmap.begin(), cmap.end()))));
  const std::string fonts[] = {
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      // Code 2 draws the fi ligature.
      "<< /Type /Font /Subtype /Type1 /BaseFont /Face /Encoding << /BaseEncoding /WinAnsiEncoding "
      "/Differences [2 "
      "/fi 3 /ffi] >> >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /CJK /Encoding /Identity-H /DescendantFonts [<< /Type /Font "
      "/Subtype /CIDFontType2 /BaseFont /CJK /DW 1000 /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(Identity) "
      "/Supplement 0 >> >>] /ToUnicode 5 0 R >>",
  };
  // The first text holds ligature sequences and repeated letters, the second mixes characters with
  // and without a code in the CMap, and the empty one only checks that an empty list is accepted.
  const std::u32string texts[] = {U"ffi fix", U"a\u4E00if\u4E01\u00e9\u5500\u4E02 ", U"", U"\u4E05"};
  for (const auto& font_dict : fonts) {
    const auto font = fonts::pdf::load_font(doc, objects::parse_dict(font_dict));
    for (const auto& text : texts) {
      SCOPED_TRACE(font_dict);
      // New for each text, so a code found for an earlier text can't hide one that was missed.
      FontCharCodes known;
      find_char_codes(font, std::vector<char32_t>(text.begin(), text.end()), known);
      for (const char32_t c : text) {
        std::string one;
        cos::append_utf8(one, c);
        const auto alone = fonts::PdfFont::encode_text(font, one);
        // A character the font can't encode must still have an entry, with `encoded` false. The
        // assertion also keeps at() from throwing below.
        ASSERT_TRUE(known.contains(c));
        EXPECT_EQ(known.at(c).encoded, alone.has_value()) << static_cast<std::uint32_t>(c);
        if (alone) { EXPECT_EQ(known.at(c).bytes, *alone) << static_cast<std::uint32_t>(c); }
      }
    }
  }
}

TEST(StyledFonts, LoadsThePageFontsAndTheRangeFonts) {
  cos::Document doc = objects::document({});
  std::string entries;
  // Three digits make the order by name the same as the order of writing, so the first 256 entries
  // are F000 to F255 either way.
  for (int k = 0; k < 300; ++k) entries += fmt::format("/F{:03} {} ", k, true_type("Arial", 32, 126));
  const auto resources = objects::parse_dict("<< /Font << " + entries + "/Bad 42 >> >>");
  const std::vector<PageTextRun> runs = {run_in("F299", "Arial"), run_in("F298", "Arial"),
                                         run_in("SVRangeTimesBold", "Times-Bold")};
  // There are three runs, so index 7 points past them and must be ignored. Index 0 is the run that
  // uses F299; the run of F298 is not in use.
  const std::vector<std::size_t> in_use = {0, 7};
  const auto fonts = load_page_fonts(doc, resources, in_use, runs);
  // The range font is defined and read for every styled run naming one; of
  // the page's entries the first 256 are read, and the fonts of the runs in
  // use.
  ASSERT_TRUE(fonts.dictionary.contains("SVRangeTimesBold"));
  EXPECT_EQ(fonts.table.at("SVRangeTimesBold").name, "Times-Bold");
  // F000 to F255, then F299 for the run in use and SVRangeTimesBold for the range font.
  EXPECT_EQ(fonts.table.size(), 256u + 2u);
  EXPECT_TRUE(fonts.table.contains("F299"));
  EXPECT_FALSE(fonts.table.contains("F298"));
  // Its value is a number and not a font dictionary; the entry is passed over and loading goes on.
  EXPECT_FALSE(fonts.table.contains("Bad"));
  EXPECT_TRUE(fonts.table.contains("F000"));

  // A page font that happens to have a range font's name stays: other text
  // of the page is drawn with it.
  const auto taken =
      objects::parse_dict("<< /Font << /SVRangeTimesBold " + true_type("Arial", 32, 126) + " >> >>");
  const auto kept = load_page_fonts(doc, taken, in_use, runs);
  // Checks both places: the dictionary entry was not replaced, and the table was read from that
  // entry and not from the range font's definition.
  EXPECT_EQ(kept.dictionary.get("SVRangeTimesBold")->as_dictionary()->get("BaseFont")->as_name(), "Arial");
  EXPECT_EQ(kept.table.at("SVRangeTimesBold").name, "Arial");
}

}  // namespace
}  // namespace vexa::edit::text_regions::styled
