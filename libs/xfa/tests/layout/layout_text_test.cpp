// The text layout: paragraphs of plain text, words measured with the
// standard fonts' widths, lines broken within a box (by characters for words
// wider than a line), line heights, baselines, alignment and runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fonts/standard14.hpp"
#include "xfa/layout/text.hpp"
#include "xfa/tests/xfa_test_support.hpp"

namespace vexa::xfa::layout {
namespace {

// Courier at 10 points: every character 6 points wide, lines 11.5 high.
TextStyle courier() { return TextStyle{}; }

TextStyle helvetica(double size = 10) {
  TextStyle style;
  style.family = Family::Sans;
  style.size = size;
  return style;
}

TextBlock flow(std::string_view text, const Rect& box, const ParaSettings& para = {},
               const TextStyle& style = courier()) {
  return flow_text(plain_paragraphs(text), box, para, style, nullptr);
}

std::vector<std::string> run_texts(const TextBlock& block) {
  std::vector<std::string> out;
  for (const TextRun& run : block.runs) out.push_back(run.text);
  return out;
}

std::vector<std::string> word_texts(const std::vector<Word>& words) {
  std::vector<std::string> out;
  for (const Word& word : words) out.push_back(word.text);
  return out;
}

Span text_span(std::string text) {
  Span span;
  span.text = std::move(text);
  return span;
}

Span embed_span(std::string name) {
  Span span;
  span.embed = std::move(name);
  return span;
}

TEST(LayoutTextParagraphs, BreaksAtLineEnds) {
  struct Case {
    std::string text;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {"a\r\nb", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\n", {"a", ""}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\u2028b\u2029c", {"a", "b", "c"}},
      {"", {""}},
  };
  for (const Case& c : cases) {
    const std::vector<Paragraph> paragraphs = plain_paragraphs(c.text);
    std::vector<std::string> pieces;
    for (const Paragraph& p : paragraphs) {
      ASSERT_EQ(p.runs.size(), 1u) << c.text;
      EXPECT_EQ(p.h_align, HAlign::Unspecified);
      const Span& span = p.runs[0];
      EXPECT_FALSE(span.embed || span.link || span.size || span.horizontal_scale);
      EXPECT_EQ(span.weight, Toggle::Unspecified);
      EXPECT_EQ(span.posture, Toggle::Unspecified);
      EXPECT_EQ(span.underline, Toggle::Unspecified);
      pieces.push_back(span.text);
    }
    EXPECT_EQ(pieces, c.pieces) << c.text;
  }
}

TEST(LayoutTextWidth, StandardWidths) {
  EXPECT_NEAR(text_width("AV", helvetica()), 13.34, kTightEps);
  TextStyle narrow = helvetica();
  narrow.horizontal_scale = 0.5;
  EXPECT_NEAR(text_width("AV", narrow), 6.67, kTightEps);
  // The euro sign has its own width; a character outside WinAnsi is a "?"
  // and a tab a space.
  EXPECT_NEAR(text_width("\u20AC", helvetica()), 5.56, kTightEps);
  EXPECT_NEAR(text_width("\u4E2D", helvetica()), text_width("?", helvetica()), kTightEps);
  EXPECT_NEAR(text_width("\t", helvetica()), text_width(" ", helvetica()), kTightEps);

  // Bold and italic pick their table; Courier is 600 whatever they say.
  TextStyle times;
  times.family = Family::Serif;
  times.bold = true;
  times.italic = true;
  times.size = 12;
  const double w = fonts::standard_widths(fonts::Standard14::TimesBoldItalic)['W'];
  EXPECT_NE(w, fonts::standard_widths(fonts::Standard14::TimesRoman)['W']);
  EXPECT_NEAR(text_width("W", times), 12 * w / 1000, kTightEps);
  TextStyle mono = courier();
  mono.bold = true;
  mono.italic = true;
  EXPECT_NEAR(text_width("iW", mono), 12, kTightEps);
  mono.horizontal_scale = 0.5;
  EXPECT_NEAR(text_width("iW", mono), 6, kTightEps);
  EXPECT_EQ(text_width("", mono), 0);
}

TEST(LayoutTextWords, NormalisesPlainText) {
  std::size_t budget = kEmbeddedBudget;
  const std::vector<Span> spans = {text_span(
      "a\tb\u2009c\u00ADd\u2019e\u2013f\u00A0g\u3000h\u200Bi\u2018j\u2011k\uFEFFl\nm\rn\u202Fo\xFFp")};
  const std::vector<Word> words = measure_words(spans, courier(), nullptr, budget);
  EXPECT_EQ(word_texts(words),
            (std::vector<std::string>{"a ", "b ", "cd'e-f\u00A0g ", "hi'j-kl ", "m ", "n ", "o\uFFFDp"}));
  EXPECT_EQ(budget, kEmbeddedBudget);
  // Each word's width includes its trailing space.
  EXPECT_NEAR(words[0].width, 12, kTightEps);
  EXPECT_NEAR(words[6].width, 18, kTightEps);
}

TEST(LayoutTextWords, SplitsAfterSpacesAndResolvesStyles) {
  std::size_t budget = kEmbeddedBudget;
  Span bold = text_span("two  words");
  bold.weight = Toggle::On;
  bold.underline = Toggle::On;
  bold.link = "https://example.com";
  Span big = text_span("big");
  big.size = 500;
  big.horizontal_scale = 20;
  big.posture = Toggle::On;
  Span tiny = text_span("tiny");
  tiny.size = 0.5;
  tiny.horizontal_scale = 0.001;
  TextStyle style = courier();
  style.italic = true;
  style.color = Color{1, 0, 0};
  const std::vector<Word> words =
      measure_words(std::vector<Span>{bold, text_span(""), big, tiny}, style, nullptr, budget);
  ASSERT_EQ(word_texts(words), (std::vector<std::string>{"two ", " ", "words", "big", "tiny"}));
  // The words of a span share its link and its resolved style.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(words[i].style.bold);
    EXPECT_TRUE(words[i].style.underline);
    EXPECT_TRUE(words[i].style.italic);
    EXPECT_EQ(words[i].style.color, (Color{1, 0, 0}));
    ASSERT_TRUE(words[i].link);
    EXPECT_EQ(*words[i].link, "https://example.com");
  }
  EXPECT_EQ(words[0].link, words[2].link);
  EXPECT_FALSE(words[3].link);
  EXPECT_FALSE(words[3].style.bold);
  // Sizes are kept to 1..300 and scales to 0.01..10.
  EXPECT_EQ(words[3].style.size, 300);
  EXPECT_EQ(words[3].style.horizontal_scale, 10);
  EXPECT_NEAR(words[3].width, 3 * 300 * 0.6 * 10, 1e-6);
  EXPECT_EQ(words[4].style.size, 1);
  EXPECT_EQ(words[4].style.horizontal_scale, 0.01);
}

TEST(LayoutTextWords, EmbeddedTextTakesFromTheBudget) {
  std::string big;
  for (int i = 0; i < 1'048'576; ++i) big += "\u00E9";  // 2 MiB
  std::vector<std::size_t> asked;
  const EmbeddedResolver resolver = [&](std::string_view name, std::size_t budget) -> std::string {
    asked.push_back(budget);
    return name == "big" ? big : "x\ty";
  };

  {
    // Embedded text is not normalised, and a cut never splits a character.
    std::size_t budget = kEmbeddedBudget;
    const std::vector<Word> words =
        measure_words(std::vector<Span>{embed_span("small"), embed_span("big"), embed_span("small")},
                      courier(), resolver, budget);
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].text, "x\ty");
    EXPECT_EQ(words[1].text.size(), kEmbeddedBudget - 4);
    EXPECT_EQ(words[2].text, "x");
    EXPECT_EQ(budget, 0u);
    EXPECT_EQ(asked, (std::vector<std::size_t>{kEmbeddedBudget, kEmbeddedBudget - 3, 1}));
  }
  {
    // Once the budget is spent later references are not even asked for.
    asked.clear();
    std::size_t budget = kEmbeddedBudget;
    const std::vector<Word> words =
        measure_words(std::vector<Span>{embed_span("big"), embed_span("small")}, courier(), resolver, budget);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].text.size(), kEmbeddedBudget);
    EXPECT_EQ(budget, 0u);
    EXPECT_EQ(asked, (std::vector<std::size_t>{kEmbeddedBudget}));
  }
  {
    // The budget is shared by all paragraphs of a block; the second
    // paragraph, left without text, is an empty line.
    std::vector<Paragraph> paragraphs(3);
    paragraphs[0].runs = {embed_span("big")};
    paragraphs[1].runs = {embed_span("small")};
    paragraphs[2].runs = {text_span("z")};
    const TextBlock block = flow_text(paragraphs, Rect{0, 0, 1e9, 0}, {}, helvetica(), resolver);
    ASSERT_EQ(block.runs.size(), 2u);
    EXPECT_EQ(block.runs[0].text.size(), kEmbeddedBudget);
    EXPECT_EQ(block.runs[1].text, "z");
    EXPECT_NEAR(block.height, 3 * 11.5, kTightEps);
  }
}

TEST(LayoutTextFlow, LineHeightAndBaseline) {
  TextBlock block = flow("Hello", Rect{100, 200, 300, 0});
  ASSERT_EQ(block.runs.size(), 1u);
  const TextRun& run = block.runs[0];
  EXPECT_EQ(run.text, "Hello");
  EXPECT_NEAR(run.x, 100, kTightEps);
  EXPECT_NEAR(run.y, 208.95, kTightEps);
  EXPECT_NEAR(block.height, 11.5, kTightEps);
  EXPECT_EQ(run.family, Family::Fixed);
  EXPECT_EQ(run.size, 10);

  // A fixed line height holds whatever the size.
  ParaSettings fixed;
  fixed.line_height = 20;
  block = flow("a\nb", Rect{0, 200, 300, 0}, fixed);
  ASSERT_EQ(block.runs.size(), 2u);
  EXPECT_NEAR(block.height, 40, kTightEps);
  EXPECT_NEAR(block.runs[0].y, 200 + 20 - 0.5 * (20 - 8) - 0.8, kTightEps);
  EXPECT_NEAR(block.runs[1].y, block.runs[0].y + 20, kTightEps);

  // A line takes the height of its largest word.
  std::vector<Paragraph> paragraphs(1);
  Span large = text_span("big ");
  large.size = 20;
  paragraphs[0].runs = {text_span("small "), large};
  block = flow_text(paragraphs, Rect{0, 0, 300, 0}, {}, courier(), nullptr);
  ASSERT_EQ(block.runs.size(), 2u);
  EXPECT_NEAR(block.height, 23, kTightEps);
  EXPECT_NEAR(block.runs[0].y, 23 - 0.5 * (23 - 16) - 1.6, kTightEps);
  EXPECT_EQ(block.runs[0].y, block.runs[1].y);
  EXPECT_NEAR(block.runs[1].x, 36, kTightEps);
}

TEST(LayoutTextFlow, ParagraphsAndSpacing) {
  ParaSettings spaced;
  spaced.space_above = 2;
  spaced.space_below = 3;
  struct Case {
    std::string text;
    std::size_t runs;
    double height;
  };
  const std::vector<Case> cases = {
      {"a\r\nb", 2, 2 * 5 + 2 * 11.5},
      {"a\rb", 2, 2 * 5 + 2 * 11.5},
      {"a\n\nb", 2, 3 * 5 + 3 * 11.5},  // the middle paragraph is an empty line
      {"a\n", 1, 2 * 5 + 11.5},         // an empty last paragraph takes no line
      {"", 0, 5},
  };
  for (const Case& c : cases) {
    const TextBlock block = flow(c.text, Rect{0, 100, 300, 0}, spaced);
    EXPECT_EQ(block.runs.size(), c.runs) << c.text;
    EXPECT_NEAR(block.height, c.height, kTightEps) << c.text;
    if (block.runs.empty()) continue;
    // The first line starts below the first space above; the last paragraph
    // ends, with its space below, where the height says.
    EXPECT_NEAR(block.runs.front().y, 102 + 8.95, kTightEps) << c.text;
  }
  const TextBlock block = flow("a\n\nb", Rect{0, 100, 300, 0}, spaced);
  EXPECT_NEAR(block.runs.back().y + (11.5 - 8.95) + 3, 100 + block.height, kTightEps);
}

TEST(LayoutTextFlow, BreaksLinesBetweenWords) {
  // Ten Courier characters to a line of 60 points.
  TextBlock block = flow("aaaa bbbb cccc", Rect{10, 0, 60, 0});
  EXPECT_EQ(run_texts(block), (std::vector<std::string>{"aaaa bbbb ", "cccc"}));
  EXPECT_NEAR(block.runs[1].x, 10, kTightEps);
  EXPECT_NEAR(block.runs[1].y - block.runs[0].y, 11.5, kTightEps);
  EXPECT_NEAR(block.height, 23, kTightEps);

  // Margins narrow the line and move its start.
  ParaSettings margins;
  margins.margin_left = 6;
  margins.margin_right = 6;
  block = flow("aaaa bbbb cccc", Rect{10, 0, 72, 0}, margins);
  EXPECT_EQ(run_texts(block), (std::vector<std::string>{"aaaa bbbb ", "cccc"}));
  EXPECT_NEAR(block.runs[0].x, 16, kTightEps);

  // A first-line indent; a negative one counts as none.
  ParaSettings indented;
  indented.text_indent = 12;
  block = flow("aaaa bbbb cccc dddd", Rect{10, 0, 60, 0}, indented);
  EXPECT_EQ(run_texts(block), (std::vector<std::string>{"aaaa ", "bbbb cccc ", "dddd"}));
  EXPECT_NEAR(block.runs[0].x, 22, kTightEps);
  EXPECT_NEAR(block.runs[1].x, 10, kTightEps);
  indented.text_indent = -10;
  block = flow("aaaa bbbb cccc dddd", Rect{10, 0, 60, 0}, indented);
  EXPECT_EQ(run_texts(block), (std::vector<std::string>{"aaaa bbbb ", "cccc dddd"}));
  EXPECT_NEAR(block.runs[0].x, 10, kTightEps);
}

TEST(LayoutTextFlow, BreaksLongWordsByCharacters) {
  // Five characters to a line; later words may join the last piece's line.
  TextBlock block = flow("ABCDEFGHIJKL xy", Rect{0, 0, 30, 0});
  EXPECT_EQ(run_texts(block), (std::vector<std::string>{"ABCDE", "FGHIJ", "KL xy"}));
  EXPECT_NEAR(block.height, 3 * 11.5, kTightEps);

  // A word after a full line starts a new line before it is broken.
  block = flow("ab ABCDEFG", Rect{0, 0, 30, 0});
  EXPECT_EQ(run_texts(block), (std::vector<std::string>{"ab ", "ABCDE", "FG"}));

  // The trailing space of the last piece hangs past the line like that of a
  // whole word, instead of opening a line of its own.
  block = flow("ABCDEFGHIJ k", Rect{0, 0, 30, 0});
  EXPECT_EQ(run_texts(block), (std::vector<std::string>{"ABCDE", "FGHIJ ", "k"}));

  // A line of 1 point (also through margins) holds one character each; a
  // character wider than the line stays alone on it.
  block = flow("abc", Rect{0, 0, 0.5, 0});
  EXPECT_EQ(run_texts(block), (std::vector<std::string>{"a", "b", "c"}));
  ParaSettings margins;
  margins.margin_left = 10;
  margins.margin_right = 10;
  block = flow("ab", Rect{0, 0, 20, 0}, margins);
  EXPECT_EQ(run_texts(block), (std::vector<std::string>{"a", "b"}));

  // Multi-byte characters are never split.
  block = flow("\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9", Rect{0, 0, 30, 0});
  EXPECT_EQ(run_texts(block), (std::vector<std::string>{"\u00E9\u00E9\u00E9\u00E9\u00E9", "\u00E9\u00E9"}));
}

TEST(LayoutTextFlow, AlignsWithoutTrailingSpaces) {
  struct Case {
    std::string text;
    std::uint8_t align;
    double x;
  };
  // In a 60-point line: "abcd " shows 24 points, "ab  " 12.
  const std::vector<Case> cases = {
      {"abcd ", 0, 100}, {"abcd ", 1, 118}, {"abcd ", 2, 136},       {"abcd ", 3, 100},
      {"ab  ", 2, 148},  {"ab  ", 1, 124},  {"toolongword", 1, 100},
  };
  for (const Case& c : cases) {
    ParaSettings para;
    para.h_align = c.align;
    const TextBlock block = flow(c.text, Rect{100, 0, 60, 0}, para);
    ASSERT_FALSE(block.runs.empty());
    EXPECT_NEAR(block.runs[0].x, c.x, kTightEps) << c.text << " " << int(c.align);
  }

  // A word that fits only without its trailing space stays on the line and
  // its space does not move right-aligned text.
  ParaSettings right;
  right.h_align = 2;
  const TextBlock block = flow("aaaa bbbb cc", Rect{0, 0, 54, 0}, right);
  EXPECT_EQ(run_texts(block), (std::vector<std::string>{"aaaa bbbb ", "cc"}));
  EXPECT_NEAR(block.runs[0].x, 0, kTightEps);
  EXPECT_NEAR(block.runs[1].x, 42, kTightEps);

  // A paragraph's own alignment wins over the settings'.
  std::vector<Paragraph> paragraphs = plain_paragraphs("ab");
  paragraphs[0].h_align = HAlign::Center;
  const TextBlock centred = flow_text(paragraphs, Rect{0, 0, 60, 0}, right, courier(), nullptr);
  EXPECT_NEAR(centred.runs[0].x, 24, kTightEps);
}

TEST(LayoutTextFlow, AlignsVerticallyInTheBox) {
  ParaSettings para;
  para.v_align = 1;
  EXPECT_NEAR(flow("a", Rect{0, 100, 60, 100}, para).runs[0].y, 100 + 44.25 + 8.95, kTightEps);
  para.v_align = 2;
  EXPECT_NEAR(flow("a", Rect{0, 100, 60, 100}, para).runs[0].y, 100 + 88.5 + 8.95, kTightEps);
  // Text taller than its box starts at the top.
  EXPECT_NEAR(flow("a\nb", Rect{0, 100, 60, 5}, para).runs[0].y, 108.95, kTightEps);
}

TEST(LayoutTextFlow, MergesRunsOfOneStyleAndLink) {
  const auto with = [](std::string text, Toggle weight, std::optional<std::string> link) {
    Span span = text_span(std::move(text));
    span.weight = weight;
    span.link = std::move(link);
    return span;
  };
  struct Case {
    std::vector<Span> spans;
    std::vector<std::string> runs;
  };
  const std::vector<Case> cases = {
      {{with("one ", Toggle::Unspecified, {}), with("two", Toggle::Off, {})}, {"one two"}},
      {{with("bold ", Toggle::On, {}), with("plain", Toggle::Unspecified, {})}, {"bold ", "plain"}},
      {{with("a ", Toggle::On, "mailto:x"), with("b", Toggle::On, "mailto:x")}, {"a b"}},
      {{with("a ", Toggle::On, "mailto:x"), with("b", Toggle::On, "mailto:y")}, {"a ", "b"}},
      {{with("a ", Toggle::On, "mailto:x"), with("b", Toggle::On, {})}, {"a ", "b"}},
  };
  for (const Case& c : cases) {
    std::vector<Paragraph> paragraphs(1);
    paragraphs[0].runs = c.spans;
    const TextBlock block = flow_text(paragraphs, Rect{10, 0, 300, 0}, {}, courier(), nullptr);
    EXPECT_EQ(run_texts(block), c.runs);
    // Each run starts where the one before it ends.
    double x = 10;
    for (const TextRun& run : block.runs) {
      EXPECT_NEAR(run.x, x, kTightEps);
      x += text_width(run.text, TextStyle{run.size, run.color, run.horizontal_scale, run.family, run.bold,
                                          run.italic, run.underline});
    }
  }
}

TEST(LayoutTextBoundaries, CutsAtCharacterBoundaries) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string kept;
  };
  const std::vector<Case> cases = {
      {"M\u00FCller", 2, "M"}, {"M\u00FCller", 3, "M\u00FC"},
      {"abc", 5, "abc"},       {"abc", 3, "abc"},
      {"\u20AC", 2, ""},       {"", 0, ""},
      {"a\u20AC", 3, "a"},     {"\U0001F600b", 4, "\U0001F600"},
  };
  for (const Case& c : cases) EXPECT_EQ(truncate_at_boundary(c.text, c.limit), c.kept) << c.text << c.limit;
}

TEST(LayoutTextBoundaries, LinkHosts) {
  struct Case {
    std::string rest;
    bool host;
  };
  const std::vector<Case> cases = {
      {"", false},
      {"user@", false},
      {":8080/path", false},
      {"/path", false},
      {"user@:80", false},
      {"example.com", true},
      {"user@example.com:8080/path", true},
      {"[::1]:80/x", true},
      {"a@b@host?q", true},
      {"host#frag", true},
      {"host\\x", true},
      {"x/@", true},
  };
  for (const Case& c : cases) EXPECT_EQ(link_has_host(c.rest), c.host) << c.rest;
}

}  // namespace
}  // namespace vexa::xfa::layout
