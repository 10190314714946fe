// The number format of the written layers, the word checks, and the content
// of the invisible Helvetica layer and of the visible editable text.
#include "ocr/text_layer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

namespace vexa::ocr {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

PageWord word_at(std::string text, PagePoint origin, PagePoint across, PagePoint up) {
  PageWord word;
  word.text = std::move(text);
  word.origin = origin;
  word.across = across;
  word.up = up;
  return word;
}

PageWord box(std::string text, double x, double y, double w, double h) {
  return word_at(std::move(text), {x, y}, {w, 0}, {0, h});
}

TEST(OcrFormatNumber, FourDecimalsAtMostWithoutTrailingZeros) {
  const std::vector<std::pair<double, std::string>> cases = {
      {12, "12"},           {0.5, "0.5"},      {0.00004, "0"},         {-0.00004, "0"},
      {1.23456, "1.2346"},  {100, "100"},      {-2.5, "-2.5"},         {-0.0, "0"},
      {1e-10, "0"},         {-1e-10, "0"},     {0.00006, "0.0001"},    {1234567.125, "1234567.125"},
      {-17.99999, "-18"},   {10.10, "10.1"},   {1e15, "1000000000000000"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(format_number(value), text) << value;
}

TEST(OcrWordChecks, FirstFailingWordDecides) {
  const PageWord good = box("ok", 10, 10, 20, 10);
  struct Case {
    std::string name;
    PageWord word;
    std::optional<std::string_view> refusal;
  };
  const std::vector<Case> cases = {
      {"usable", good, std::nullopt},
      {"zero-sized box is finite", box("flat", 0, 0, 0, 0), std::nullopt},
      {"NaN origin", box("w", kNaN, 0, 1, 1), kLayerNotFinite},
      {"infinite up", word_at("w", {0, 0}, {1, 0}, {0, kInf}), kLayerNotFinite},
      {"across length overflows", word_at("w", {0, 0}, {1.5e308, 1.5e308}, {0, 1}), kLayerNotFinite},
      {"up length overflows", word_at("w", {0, 0}, {1, 0}, {-1.5e308, -1.5e308}), kLayerNotFinite},
      {"baseline start overflows", word_at("w", {1.7e308, 0}, {1, 0}, {1e308, 1}), kLayerNotFinite},
      {"baseline end overflows", word_at("w", {1e308, 0}, {7e307, 0}, {1e308, 1}), kLayerNotFinite},
      {"baseline end overflows in y", word_at("w", {0, 1e308}, {0, 7e307}, {1, 1e308}), kLayerNotFinite},
  };
  for (const Case& c : cases) {
    const std::vector<PageWord> words = {good, c.word};
    EXPECT_EQ(check_page_words(words), c.refusal) << c.name;
  }
}

TEST(OcrWordChecks, CountAndTextSizeLimits) {
  std::vector<PageWord> words(kMaxLayerWords, box("", 1, 1, 1, 1));
  EXPECT_EQ(check_page_words(words), std::nullopt);
  words.push_back(box("", 1, 1, 1, 1));
  EXPECT_EQ(check_page_words(words), kLayerTooLarge);
  // A bad word before the 65,537th is the one reported.
  words[3].origin.x = kNaN;
  EXPECT_EQ(check_page_words(words), kLayerNotFinite);

  std::vector<PageWord> text = {box(std::string(kMaxLayerTextBytes - 1, 'a'), 1, 1, 1, 1), box("b", 1, 1, 1, 1)};
  EXPECT_EQ(check_page_words(text), std::nullopt);
  // The size check comes before the coordinates of the same word.
  text.push_back(box("c", kNaN, 1, 1, 1));
  EXPECT_EQ(check_page_words(text), kLayerTooLarge);
}

TEST(OcrHelveticaSet, WesternCharactersOnly) {
  const std::vector<std::pair<char32_t, bool>> cases = {
      {U' ', true},     {U'~', true},      {0x7F, false},   {U'\t', false},  {0x9F, false},
      {0xA0, true},     {U'ÿ', true},      {0x100, false},  {0x2013, true},  {0x2015, false},
      {0x201E, true},   {0x2022, true},    {0x2026, true},  {0x20AC, true},  {0x2122, true},
      {U'Ж', false},    {U'α', false},     {0x1F600, false}, {0x0152, false},
  };
  for (const auto& [c, in] : cases) EXPECT_EQ(in_helvetica_set(c), in) << static_cast<std::uint32_t>(c);

  const auto all = [](std::vector<std::string> texts) {
    std::vector<PageWord> words;
    for (auto& text : texts) words.push_back(box(std::move(text), 0, 0, 1, 1));
    return helvetica_words(words);
  };
  EXPECT_TRUE(all({}));
  EXPECT_TRUE(all({"Hello", "wörld", "€5–6"}));
  EXPECT_FALSE(all({"Hello", "Привет"}));
  EXPECT_FALSE(all({"Hello", "a\tb"}));
  EXPECT_FALSE(all({"\xC3"}));  // a broken sequence is not a Western character
}

TEST(OcrWordText, DecodesUtf8AndReplacesBrokenSequences) {
  EXPECT_EQ(decode_word_text("aé€😀"), std::u32string(U"aé€😀"));
  EXPECT_EQ(decode_word_text("a\xC3"), std::u32string(U"a\uFFFD"));
  EXPECT_EQ(decode_word_text("\xC0\xAF" "b"), std::u32string(U"\uFFFD\uFFFDb"));   // overlong
  EXPECT_EQ(decode_word_text("\xED\xA0\x80"), std::u32string(U"\uFFFD\uFFFD\uFFFD"));  // surrogate
}

TEST(OcrTextContent, EmptyListWritesHeaderAndFooter) {
  EXPECT_EQ(write_text_content({}), "/OCR BMC\nq\nBT\n3 Tr\n/SVHelv 1 Tf\nET\nQ\nEMC\n");
  EXPECT_EQ(kHelveticaLayerHeader.size(), 32u);
}

// The ink of each word spans its box: the text matrix's vertical vector is
// the box height over (top - bottom) and the baseline sits -bottom of it
// above the box's bottom edge; the advance spans the box's width.
TEST(OcrTextContent, InkOfEachWordFillsItsBox) {
  struct Case {
    std::string text;
    double em_width;  // Helvetica advances, in em
    double top;
    double bottom;
    std::string literal;
  };
  const std::vector<Case> cases = {
      {"xo", 1.056, 0.523, 0, "(xo)"},
      {"gap", 1.668, 0.523, -0.21, "(gap)"},
      {"Ab", 1.223, 0.718, 0, "(Ab)"},
      {"...", 0.834, 0.72, -0.21, "(...)"},
      {"t", 0.278, 0.718, 0, "(t)"},
      {"(a)", 1.222, 0.718, -0.21, "(\\(a\\))"},
      {"é", 0.556, 0.718, 0, "(\xE9)"},
      {"7", 0.556, 0.718, 0, "(7)"},
      {"–", 0.556, 0.72, -0.21, "(\x96)"},
  };
  for (const Case& c : cases) {
    const std::vector<PageWord> words = {box(c.text, 100, 200, 50, 10)};
    const double v = 10 / (c.top - c.bottom);
    const std::string expected =
        std::string(kHelveticaLayerHeader) +
        fmt::format("{} 0 0 {} 100 {} Tm {} Tj\n", format_number(50 / c.em_width), format_number(v),
                    format_number(200 - c.bottom * v), c.literal) +
        std::string(kLayerFooter);
    EXPECT_EQ(write_text_content(words), expected) << c.text;
  }
}

TEST(OcrTextContent, WordsOfOneBandShareTheirBaselineAndSize) {
  // Three words in one line's box, then a word of another line: the line's
  // words are sized by all their letters together (tall "L", descending
  // "p"), the lone word by its own.
  const std::vector<PageWord> words = {box("Lorem", 100, 200, 50, 10), box("ipsum", 160, 200, 50, 10),
                                       box("sea", 220, 200, 30, 10), box("sea", 100, 180, 30, 10)};
  const std::string text = write_text_content(words);
  const double line_v = 10 / (0.718 + 0.21);
  const double line_y = 200 + 0.21 * line_v;
  const double alone_v = 10 / 0.523;
  for (const std::string& expected :
       {fmt::format("{} 100 {} Tm (Lorem) Tj", format_number(line_v), format_number(line_y)),
        fmt::format("{} 160 {} Tm (ipsum) Tj", format_number(line_v), format_number(line_y)),
        fmt::format("{} 220 {} Tm (sea) Tj", format_number(line_v), format_number(line_y)),
        fmt::format("{} 100 180 Tm (sea) Tj", format_number(alone_v)),
        // A space, scaled to the 10-point gap, follows each word but the
        // last of the line; Helvetica's space is 0.278 em.
        fmt::format("{} 0 0 {} 150 {} Tm ( ) Tj", format_number(10 / 0.278), format_number(line_v),
                    format_number(line_y))}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n') - 8, 6) << "four words and two spaces\n" << text;

  // Two columns on one baseline: a gap of three heights is a gutter, not a
  // space, and the right column's word is sized by its own
  // letters.
  const std::vector<PageWord> columns = {box("left", 100, 300, 40, 10), box("xo", 170, 300, 20, 10)};
  const std::string split = write_text_content(columns);
  EXPECT_EQ(split.find("( ) Tj"), std::string::npos) << split;
  EXPECT_NE(split.find(fmt::format("{} 170 300 Tm (xo) Tj", format_number(10 / 0.523))), std::string::npos)
      << split;
}

// The vertical scale of each word's text matrix (its font size for readers).
std::map<std::string, std::set<std::string>> word_sizes(const std::string& content) {
  std::map<std::string, std::set<std::string>> sizes;
  std::istringstream in(content);
  for (std::string line; std::getline(in, line);) {
    std::istringstream parts(line);
    std::vector<std::string> tokens;
    for (std::string token; parts >> token;) tokens.push_back(token);
    if (tokens.size() == 9 && tokens[6] == "Tm" && tokens[8] == "Tj" && tokens[7] != "(" ) {
      sizes[tokens[7]].insert(tokens[3]);
    }
  }
  return sizes;
}

// Lines of one kind are written at one size, though their boxes give sizes
// that differ with the letters they hold (readers part lines of different
// sizes into blocks of their own and then read across the columns); a
// heading twice as large keeps its own.
TEST(OcrTextContent, LinesOfOneKindShareOneSize) {
  std::vector<PageWord> words = {box("Heading", 100, 700, 120, 20)};
  for (int k = 0; k < 6; ++k) {
    const double y = 660 - 14 * k;
    if (k % 2 == 0) {
      words.push_back(box("Lorem", 100, y, 40, 10));
      words.push_back(box("ipsum", 145, y, 40, 10));  // a descender: 0.928 em of ink
    } else {
      words.push_back(box("Dolor", 100, y, 40, 10));  // no descender: 0.718 em
    }
  }
  const auto sizes = word_sizes(write_text_content(words));
  ASSERT_EQ(sizes.size(), 4u);
  const std::set<std::string> body = sizes.at("(Lorem)");
  EXPECT_EQ(body.size(), 1u);
  EXPECT_EQ(sizes.at("(ipsum)"), body);
  EXPECT_EQ(sizes.at("(Dolor)"), body);
  EXPECT_NE(sizes.at("(Heading)"), body);
}

// Lines side by side whose baselines differ by a pixel of noise (the first
// lines of two columns) are written on one baseline, that of the line with
// more characters; lines a line apart keep theirs.
TEST(OcrTextContent, LinesSideBySideShareTheirBaseline) {
  const std::vector<PageWord> words = {box("left", 100, 700.4, 40, 10), box("columns", 300, 700, 70, 10),
                                       box("below", 100, 686, 40, 10)};
  const std::string text = write_text_content(words);
  const auto baseline = [&](const std::string& literal) {
    const std::size_t at = text.find(literal + " Tj");
    const std::size_t line_start = text.rfind('\n', at) + 1;
    std::istringstream parts(text.substr(line_start, at - line_start));
    std::vector<std::string> tokens;
    for (std::string token; parts >> token;) tokens.push_back(token);
    return tokens.at(5);
  };
  EXPECT_EQ(baseline("(left)"), baseline("(columns)")) << text;
  EXPECT_EQ(baseline("(columns)"), "700") << text;
  EXPECT_EQ(baseline("(below)"), "686") << text;
}

// Where the recogniser reads the lines of two columns as one line each, the
// gutter between them (no word of the lines around reaching into it, words
// on both sides) is no word space: nothing is written across it. A wide
// space of a lone line, or one that words of the lines around cross, stays
// a space.
TEST(OcrTextContent, GutterBetweenColumnsIsNoWordSpace) {
  const auto page = [](int lines, bool bridged) {
    std::vector<PageWord> words;
    for (int k = 0; k < lines; ++k) {
      const double y = 700 - 14 * k;
      if (bridged && k % 2 == 1) {
        words.push_back(box("across", 100, y, 330, 10));  // one wide word over the gap
        continue;
      }
      for (const auto& [text, x, w] : std::vector<std::tuple<std::string, double, double>>{
               {"alpha", 100, 40}, {"beta", 144, 40}, {"gamma", 188, 100}, {"delta", 303, 40}, {"omega", 347, 40}}) {
        words.push_back(box(text, x, y, w, 10));
      }
    }
    const std::string text = write_text_content(words);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n')) - 8 - static_cast<int>(words.size());
  };
  EXPECT_EQ(page(10, false), 10 * 3) << "three spaces a line, none across the gutter";
  EXPECT_EQ(page(1, false), 4) << "a lone line has no columns";
  EXPECT_EQ(page(10, true), 5 * 4) << "words of the lines around cross the gap";
}

TEST(OcrTextContent, TurnedWordsKeepTheirDirectionAndUnusableBoxesAreSkipped) {
  const std::vector<PageWord> words = {
      // Read bottom to top on a page turned a quarter: across points up.
      word_at("xo", {300, 100}, {0, 52.8}, {-5.23, 0}),
      box("flat", 10, 10, 20, 0),
      box("thin", 10, 10, 0, 5),
      box("", 10, 10, 20, 5),
      box("\t", 10, 10, 20, 5),  // a tab is a blank, which has width
  };
  const std::string text = write_text_content(words);
  EXPECT_EQ(text, std::string(kHelveticaLayerHeader) + "0 50 -10 0 300 100 Tm (xo) Tj\n" +
                      "71.9424 0 0 5.3763 10 11.129 Tm ( ) Tj\n" + std::string(kLayerFooter));
}

TEST(OcrVisibleText, EachWordSizedToItsBox) {
  // "Hi" is 0.944 em: 10-point type (9.3 / 0.93) is 9.44 points wide, so a
  // 30-point box stretches it to 317.7966 percent; the baseline lies 0.21
  // em above the box's bottom.
  const std::vector<PageWord> words = {
      box("Hi", 10, 20, 30, 9.3),
      box("Hi", 50, 20, 9.44, 9.3),        // same size: no second Tf
      box("Hi", 10, 60, 0.001, 18.6),      // narrow: at least 1 percent
      box("gone", 10, 90, 30, 0),          // no height
      box("Жж", 10, 100, 10.008, 9.3),    // two question marks
      box("été", 10, 120, 10, 9.3),
  };
  const std::string text = write_visible_text_content(words);
  EXPECT_EQ(text, std::string(kVisibleTextHeader) +
                      "317.7966 Tz /SVHelv 10 Tf 1 0 0 1 10 22.1 Tm (Hi) Tj\n"
                      "100 Tz 1 0 0 1 50 22.1 Tm (Hi) Tj\n"
                      "1 Tz /SVHelv 20 Tf 1 0 0 1 10 64.2 Tm (Hi) Tj\n"
                      "90 Tz /SVHelv 10 Tf 1 0 0 1 10 102.1 Tm (\?\?) Tj\n"
                      "71.9424 Tz 1 0 0 1 10 122.1 Tm (\xE9t\xE9) Tj\n" +
                      std::string(kLayerFooter));
}

// A word the recognition boxed over the start of the next one on its line
// is drawn narrower, so that a sixth of the height parts them and readers
// read two words: "of" (0.834 em, 8.34 points at 10 points) boxed 30 points
// wide up to 37 is drawn 25.45 points wide; a word alone on its line, or
// with room enough, keeps its box.
TEST(OcrVisibleText, WordsOfALineKeepAGapBetweenThem) {
  const std::vector<PageWord> words = {
      box("of", 10, 20, 30, 9.3), box("text", 37, 20, 20, 9.3),  // boxed over each other
      box("of", 10, 60, 20, 9.3), box("text", 37, 60, 20, 9.3),  // 7 points apart
      box("of", 10, 100, 30, 9.3),                               // alone
  };
  const std::string text = write_visible_text_content(words);
  EXPECT_EQ(text, std::string(kVisibleTextHeader) +
                      "305.1559 Tz /SVHelv 10 Tf 1 0 0 1 10 22.1 Tm (of) Tj\n"
                      "124.0695 Tz 1 0 0 1 37 22.1 Tm (text) Tj\n"
                      "239.8082 Tz 1 0 0 1 10 62.1 Tm (of) Tj\n"
                      "124.0695 Tz 1 0 0 1 37 62.1 Tm (text) Tj\n"
                      "359.7122 Tz 1 0 0 1 10 102.1 Tm (of) Tj\n" +
                      std::string(kLayerFooter));
}

}  // namespace
}  // namespace vexa::ocr
