// Setting replacement text in lines: normalising it, the style it keeps,
// measuring it and breaking it into lines.
#include "edit/paragraphs/paragraph_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "testing/object_fixture.hpp"

namespace vexa::edit::text::rewrite {
namespace {

namespace objects = testing::objects;

}  // namespace

// Declared outside the unnamed namespace so that GoogleTest finds it through the namespace of
// LayoutLine; inside it the lookup would miss it. The output follows the initialisers in the
// tables below, except that the flag prints as 0 or 1.
void PrintTo(const LayoutLine& line, std::ostream* os) {
  *os << "{\"" << line.text << "\", " << line.soft_break << ", " << line.soft_break_count << "}";
}

namespace {

// Helvetica at size 10 on an unscaled page: "a" is 5.56 wide, a blank 2.78
// and any character without a WinAnsiEncoding byte measures as "?", 5.56.
TextMeasurer helvetica(double size = 10) {
  // Only the size is set. The cases below change single fields of this measurer, so their expected
  // widths also rest on the defaults of TextMeasurer.
  TextMeasurer m;
  m.font_size = size;
  return m;
}

// A refusal gives an empty list, which can't pass for a result in the table below: even an empty
// text is laid out as one empty line.
std::vector<LayoutLine> lines_of(std::string_view text, double limit, const TextMeasurer& m = helvetica()) {
  auto lines = break_lines(text, m, limit);
  EXPECT_TRUE(lines.has_value());
  return lines ? *lines : std::vector<LayoutLine>{};
}

TEST(NormalizeReplacementText, MapsLineEndsAndWhiteSpace) {
  // A CR LF pair becomes one line feed and a lone CR becomes one too, so CR CR LF gives two. Other
  // white space turns into a blank one for one, with no merging: tab, vertical tab and form feed
  // give three blanks. The line separator U+2028 becomes a blank, not a line feed. The ideographic
  // space stays, because line breaking treats it as a character.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"a\r\nb\rc", "a\nb\nc"}, {"\r\r\n", "\n\n"}, {"a\u00A0b", "a b"},
      {"a\u3000b", "a\u3000b"}, {"\t\v\f", "   "},  {"a\u2028b\u202Fc", "a b c"},
      {"\u2003x\u0085", " x "},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_replacement_text(c.in), c.out) << c.in;
}

TEST(BaseStyle, TakesTheRequestIntoTheFirstRunsStyle) {
  PageTextRun run;
  run.state.font = "F1";
  run.state.font_size = 12;
  run.state.char_spacing = 0.5;
  run.y_scale = 2;
  // Requested sizes and spacings are page measures and are divided by the run's scale of 2: size
  // 20 gives 10 and spacing 3 gives 1.5. Values taken from the run stay undivided, 12 and 0.5. A
  // size of 0 or NaN ends at the floor of 0.1. The horizontal scale is a percentage held between
  // 0.1 and 10: 80 gives 0.8, 5000 would give 50 and is cut to 10, and 1 would give 0.01 and is
  // raised to 0.1.
  const struct {
    TextEditRequest request;
    double font_size;
    double char_spacing;
    double horizontal_scale;
  } cases[] = {
      {{}, 12, 0.5, 1},
      {{.size = 20}, 10, 0.5, 1},
      {{.size = 0}, 0.1, 0.5, 1},
      {{.size = std::numeric_limits<double>::quiet_NaN()}, 0.1, 0.5, 1},
      {{.char_spacing = 3}, 12, 1.5, 1},
      {{.scale = 5000}, 12, 0.5, 10},
      {{.scale = 1}, 12, 0.5, 0.1},
      {{.scale = 80}, 12, 0.5, 0.8},
  };
  for (const auto& c : cases) {
    const auto style = base_style(run, c.request);
    ASSERT_TRUE(style.has_value());
    EXPECT_EQ(style->font, "F1");
    EXPECT_DOUBLE_EQ(style->scale, 2);
    // Stays at the run's own size whatever the request asks, since the line advance needs the old
    // size to relate it to the new one.
    EXPECT_DOUBLE_EQ(style->source_font_size, 12);
    EXPECT_DOUBLE_EQ(style->font_size, c.font_size);
    EXPECT_DOUBLE_EQ(style->state.char_spacing, c.char_spacing);
    EXPECT_DOUBLE_EQ(style->state.horizontal_scale, c.horizontal_scale);
  }

  run.y_scale = 0;
  // A scale of 0 is raised to a tiny positive number, because requested sizes are divided by it.
  EXPECT_DOUBLE_EQ(base_style(run, {})->scale, 1e-6);
  run.state.font.reset();
  const auto refused = base_style(run, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().fmt(), "the paragraph has no font");
}

// Serves dictionaries without indirect references, since the document it loads from is empty. The
// composite font below needs a stored object and so builds its own document.
fonts::PdfFont load(std::string_view dict) {
  const cos::Document doc = objects::document({});
  return fonts::pdf::load_font(doc, objects::parse_dict(dict));
}

// A composite font whose codes 0001, 0020 and 0002 stand for a, blank and
// b, each 1000 units wide.
fonts::PdfFont two_byte_font() {
  // The character map is what ties text to the two-byte codes. The font dictionary gives neither
  // /W nor /DW, so the PDF default width of 1000 applies to each code.
  cos::Document doc = objects::document({});
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "3 beginbfchar <0001> <0061> <0020> <0020> <0002> <0062> endbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  // Must be stored before the font is loaded: the dictionary points to this stream as 5 0 R.
  doc.set_object(5, 0, cos::Object::stream(cos::Stream::create({}, cos::Bytes(cmap.begin(), cmap.end()))));
  return fonts::pdf::load_font(
      doc,
      objects::parse_dict("<< /Type /Font /Subtype /Type0 /BaseFont /Wide /Encoding /Identity-H "
                          "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Wide "
                          "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>] "
                          "/ToUnicode 5 0 R >>"));
}

TEST(MeasureText, MeasuresInTheChosenFont) {
  // A subset that has glyphs for a and b only: blanks advance by the
  // blank advance instead of the font's missing width.
  const SourceFont subset{
      load("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Sub /Encoding /WinAnsiEncoding "
           "/FirstChar 97 /LastChar 98 /Widths [500 500] >>"),
      0.5, true};
  const SourceFont whole{
      load("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"), 0.278, true};
  // Two-byte codes, a blank among them: word spacing applies to one-byte
  // blanks only.
  const SourceFont composite{two_byte_font(), 0.25, true};
  // Advances are fractions of the font size, keyed by character: at size 10 the first entry is 10
  // wide and the second 5.
  FontCodeMap plan;
  plan.advances = {{U'中', 1.0}, {U'文', 0.5}};

  // Each case starts from a fresh measurer, so no setting leaks into the next. The measurers hold
  // pointers to the fonts and the plan above, which therefore have to outlive the table.
  const auto with = [](auto change) {
    TextMeasurer m = helvetica();
    change(m);
    return m;
  };
  // Spacing is added before scaling: (11.12 + 2 × 1) × 0.5 × 4 = 26.24. In the fallback case "x"
  // has no advance in the plan and adds only its spacing: 10 + 10 + 5 + 4 × 1 = 29. The whole font
  // gives 5.56 + 2.78 + 5.56 plus 1 of word spacing, 14.9. The subset takes its blank from
  // space_advance: 5 + 0.5 × 10 + 1 + 5 = 16. With two-byte codes the word spacing adds nothing,
  // so three characters of 10 make 30.
  const struct {
    const char* name;
    TextMeasurer measurer;
    std::string text;
    double width;
  } cases[] = {
      {"helvetica", helvetica(), "ab", 11.12},
      {"no WinAnsi byte", helvetica(), "中", 5.56},
      {"times bold", with([](auto& m) { m.family = 1, m.bold = true; }), "a", 5.0},
      {"courier oblique", with([](auto& m) { m.family = 2, m.italic = true; }), "a b", 18.0},
      {"spacing and scales", with([](auto& m) { m.char_spacing = 1, m.horizontal_scale = 0.5, m.scale = 4; }),
       "ab", 2 * (11.12 + 2)},
      {"fallback plan", with([&](auto& m) { m.fallback = &plan, m.char_spacing = 1; }), "中中文x",
       4 + 20 + 5},
      {"own font in one piece", with([&](auto& m) { m.source = &whole, m.word_spacing = 1; }), "a b", 14.9},
      {"own font, blank by advance",
       with([&](auto& m) { m.source = &subset, m.space_advance = 0.5, m.word_spacing = 1; }), "a b", 16},
      // A word the font has no codes for adds nothing, not even spacing.
      {"own font, word without codes", with([&](auto& m) { m.source = &subset, m.char_spacing = 1; }), "a 中",
       5 + 1 + 3.3 + 1},
      {"own font, two-byte blank", with([&](auto& m) { m.source = &composite, m.word_spacing = 1; }), "a b",
       30},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(measure_text(c.measurer, c.text).width, c.width, 1e-9) << c.name;
  }
}

TEST(BreakLines, WrapsAtBlanksAndBetweenIdeographs) {
  using L = std::vector<LayoutLine>;
  // The limits follow from the widths: "aa" is 11.12 and fits 12, while "aa bb" is 25.02 and fits
  // 30 only. Blanks kept at the ends don't force a wrap, so "  aa" stands at 16.68 under a limit
  // of 12. An ideograph measures 5.56, so two fit 12. A closing mark or small kana may not start a
  // line and an opening bracket may not end one, which moves a character down with "。" and keeps
  // "「文」" whole at 16.68. Wraps inside East Asian text are soft but drop no blank, hence the count
  // 0.
  const struct {
    std::string text;
    double limit;
    L lines;
  } cases[] = {
      // A word wider than the limit stays whole.
      {"aaaaaaaaaa", 10, {{"aaaaaaaaaa", false, 0}}},
      {"aa aaaaaaaaaa", 12, {{"aa", false, 0}, {"aaaaaaaaaa", true, 1}}},
      // The blanks at a wrap are counted.
      {"aa  bb", 12, {{"aa", false, 0}, {"bb", true, 2}}},
      {"aa bb", 30, {{"aa bb", false, 0}}},
      // Leading and trailing blanks stay.
      {"  aa bb  ", 12, {{"  aa", false, 0}, {"bb  ", true, 1}}},
      {"  a b  ", 100, {{"  a b  ", false, 0}}},
      // Line feeds.
      {"a\n", 100, {{"a", false, 0}, {"", false, 0}}},
      {"\n\n", 100, {{"", false, 0}, {"", false, 0}, {"", false, 0}}},
      {"", 100, {{"", false, 0}}},
      {"aa bb\ncc", 12, {{"aa", false, 0}, {"bb", true, 1}, {"cc", false, 0}}},
      // East Asian text wraps inside a word.
      {"中文字", 12, {{"中文", false, 0}, {"字", true, 0}}},
      {"中文。字", 12, {{"中", false, 0}, {"文。", true, 0}, {"字", true, 0}}},
      {"中「文」字", 12, {{"中", false, 0}, {"「文」", true, 0}, {"字", true, 0}}},
      {"中（文", 12, {{"中", false, 0}, {"（文", true, 0}}},
      {"かっこ", 12, {{"かっ", false, 0}, {"こ", true, 0}}},
      {"かっこ、かっ", 12, {{"かっ", false, 0}, {"こ、", true, 0}, {"かっ", true, 0}}},
      // The ideographic space is a character, not a separator.
      {"中\u3000文", 12, {{"中\u3000", false, 0}, {"文", true, 0}}},
      {"ab 中文", 26, {{"ab 中文", false, 0}}},
      {"ab 中文", 20, {{"ab 中", false, 0}, {"文", true, 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines_of(c.text, c.limit), c.lines) << c.text;
}

// Comparing a width with NaN is false either way round, so the wrap test must be written so that a
// false comparison means the text still fits.
TEST(BreakLines, NaNLimitNeverWraps) {
  EXPECT_EQ(lines_of("aa bb", std::numeric_limits<double>::quiet_NaN()).size(), 1u);
}

TEST(BreakLines, RefusesATextTooLongToLayOut) {
  // Every ideograph is a piece of its own; without a limit the line grows
  // with each, so measuring every candidate line costs the square: 100
  // ideographs measure 3 x (2 + 3 + ... + 100) = 15147 bytes.
  std::string text;
  for (int i = 0; i < 100; ++i) text += "中";
  const double unlimited = std::numeric_limits<double>::infinity();
  // The last argument is the most bytes that may be measured, and reaching it exactly is allowed:
  // 15147 passes and one less is refused. The message names the limit that was passed in.
  EXPECT_TRUE(break_lines(text, helvetica(), unlimited, 15147).has_value());
  const auto lines = break_lines(text, helvetica(), unlimited, 15146);
  ASSERT_FALSE(lines.has_value());
  EXPECT_EQ(lines.error().fmt(),
            "the replacement text is too long to lay out (at most 15146 bytes measured)");
}

// The last argument is a floor, not a limit: with 3 the line "aa" decides at 11.12, with 20 the
// floor does. Without lines the floor is the answer.
TEST(WidestLine, TakesTheLargestWidth) {
  const std::vector<LayoutLine> lines = {{"a", false, 0}, {"aa", true, 1}};
  EXPECT_NEAR(widest_line(lines, helvetica(), 3), 11.12, 1e-9);
  EXPECT_DOUBLE_EQ(widest_line(lines, helvetica(), 20), 20);
  EXPECT_DOUBLE_EQ(widest_line({}, helvetica(), 7), 7);
  TextMeasurer broken = helvetica();
  // A NaN scale makes the measured widths NaN, and such a width must not replace the floor of 7.
  broken.scale = std::numeric_limits<double>::quiet_NaN();
  EXPECT_DOUBLE_EQ(widest_line(lines, broken, 7), 7);
}

TEST(TurnedRunWidth, StaysWithinThePageAndTheRequest) {
  PageTextRun up;  // turned a quarter, starting at (100, 100)
  up.text_matrix = {0, 1, -1, 0, 100, 100};
  up.origin = {100, 100};
  PageTextRun level;
  level.origin = {0, 0};
  const content::Rect letter = {0, 0, 612, 792};
  // The text's need is cut to the room along the baseline, raised to the request, then capped at
  // 14400. At size 10000 "aa" needs 11120, but a run going up from y = 100 has 792 - 36 - 100 =
  // 656, or 556 once moved up by 100. A request of 1000 wins over that room. On the wide page the
  // need is 111200 and the room 99964, so only the cap holds the width down.
  const struct {
    const char* name;
    const PageTextRun& run;
    content::Rect box;
    double size;
    double dy;
    double width;
    double expected;
  } cases[] = {
      {"what the text needs", up, letter, 10, 0, 0, 11.12},
      {"never below the request", up, letter, 10, 0, 200, 200},
      {"room to 36 points from the edge", up, letter, 10000, 0, 0, 792 - 36 - 100},
      {"room after the move", up, letter, 10000, 100, 0, 792 - 36 - 200},
      {"request beyond the room", up, letter, 10000, 0, 1000, 1000},
      {"never past 14400", level, {0, 0, 100000, 100}, 100000, 0, 0, 14400},
      {"request past 14400", level, {0, 0, 100000, 100}, 10, 0, 20000, 14400},
  };
  for (const auto& c : cases) {
    // The text has two lines, and the expected 11.12 is the wider one's width, not the sum of
    // both.
    EXPECT_NEAR(turned_run_width(c.run, c.box, "aa\na", helvetica(c.size), 0, c.dy, c.width), c.expected,
                1e-6)
        << c.name;
  }
}

TEST(LineAdvance, FromSpacingRowsOrLeading) {
  std::vector<PageTextRun> runs(2);
  runs[0].origin = {72, 700};
  runs[1].origin = {72, 686};
  const std::vector<std::vector<std::uint64_t>> two_rows = {{0}, {1}};
  const std::vector<std::vector<std::uint64_t>> one_row = {{0, 1}};
  // The second row names run 5 while only two runs exist. The row must be passed over without
  // reading outside the list, which leaves one usable row.
  const std::vector<std::vector<std::uint64_t>> bad_index = {{0}, {5}};
  const AdvanceStyle style{.scale = 1, .font_size = 12, .source_font_size = 12, .leading = 0};
  // A given spacing is held between 0.5 and 5 and multiplied by the size: 9 becomes 5, so 60; the
  // second value is then the spacing used. With two rows the baseline distance is put into text
  // units and grown with the size: 14 / 2 × 24 / 12 = 14, and the second value is the second
  // baseline, 686. Otherwise the leading counts if there is one, else 1.2 times the size: 12 gives
  // 14.4. A source size of 0 can't serve as a divisor, so that case falls back to 0.1 × 1.2 =
  // 0.12.
  const struct {
    const char* name;
    const std::vector<std::vector<std::uint64_t>>& rows;
    std::optional<double> spacing;
    AdvanceStyle style;
    double advance;
    double second;
  } cases[] = {
      {"spacing raised", two_rows, 0.2, style, 6, 0.5},
      {"spacing lowered", two_rows, 9, style, 60, 5},
      {"spacing", one_row, 1.5, style, 18, 1.5},
      {"two rows", two_rows, std::nullopt, style, 14, 686},
      {"two rows, bigger text", two_rows, std::nullopt, {2, 24, 12, 0}, 14, 686},
      {"one row", one_row, std::nullopt, style, 14.4, 0},
      {"one row, leading", one_row, std::nullopt, {1, 12, 12, 13}, 13, 0},
      {"row without a run", bad_index, std::nullopt, style, 14.4, 0},
      {"source size 0", two_rows, std::nullopt, {1, 0.1, 0, 0}, 0.12, 0},
  };
  for (const auto& c : cases) {
    const auto [advance, second] = line_advance(c.rows, runs, c.spacing, c.style);
    EXPECT_NEAR(advance, c.advance, 1e-9) << c.name;
    EXPECT_NEAR(second, c.second, 1e-9) << c.name;
  }

  // A turned paragraph measures across its baselines.
  for (auto& run : runs) run.text_matrix = {0, 1, -1, 0, 0, 0};
  // With the text turned, rows follow each other in x, and the direction across the baselines
  // points to negative x. The rows therefore lie at -100 and -114: the distance is again 14, and
  // the second baseline is reported as -114.
  runs[0].origin = {100, 300};
  runs[1].origin = {114, 300};
  const auto [advance, second] = line_advance(two_rows, runs, std::nullopt, style);
  EXPECT_NEAR(advance, 14, 1e-9);
  EXPECT_NEAR(second, -114, 1e-9);
}

}  // namespace
}  // namespace vexa::edit::text::rewrite
