// A blank of new text reads as a word break: set in a reused subset font
// that has no glyph for a blank, the words are kept apart by a move that
// every reader takes for a space, whatever the text state squeezes.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "edit/paragraphs/paragraph_rewrite.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "edit/text/line_edit.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit_pages.hpp"
#include "pdftotext_words.hpp"
#include "testing/object_fixture.hpp"
#include "testing/outside_tools.hpp"

namespace vexa::edit::word_spaces_tests {
namespace {

using namespace edit_pages;  // NOLINT(google-build-using-namespace)
namespace objects = testing::objects;
using cos::Object;

constexpr std::string_view kNewText = "Hello world old red";

// A page whose first line is set at 18 points in a font of Inter's letters
// without a blank (its words apart by a displacement, as TeX writes them),
// named `base_font` (a subset's name, or a whole font's whose widths begin
// past the blank), under the text state `state`.
cos::Document page_without_blank(std::string_view base_font, std::string_view state) {
  cos::Document doc =
      one_page(fmt::format("BT /F1 18 Tf {} 1 0 0 1 40 140 Tm [(Hello) -280 (world)] TJ ET\n"
                           "BT /F2 12 Tf 1 0 0 1 40 50 Tm (Unchanged text) Tj ET\n",
                           state));
  auto font = simple_subset(doc, face("Inter"), U"Helowrd", "Type1", base_font, true);
  cos::Dictionary fonts;
  fonts.set("F1", Object::dictionary(std::move(font)));
  set_page_fonts(doc, std::move(fonts));
  return doc;
}

TEST(WordSpaces, BlanksInASubsetWithoutOneReadAsSpaces) {
  const struct {
    const char* label;
    const char* state;
  } states[] = {
      {"plain", ""},
      // A sixth of an em taken off every glyph, the blank's move too.
      {"tight character spacing", "-3 Tc"},
      {"condensed and tight", "-2 Tc 80 Tz"},
  };
  const bool tools = have_tool("pdftotext");
  TempFiles files;
  for (const auto& s : states) {
    for (const std::string_view base_font : {"MNOPQR+Inter-Regular", "Inter-Regular"}) {
      for (const bool paragraph : {true, false}) {
        const std::string label =
            fmt::format("{}, {}, {}", base_font, s.label, paragraph ? "paragraph" : "line");
        cos::Document doc = page_without_blank(base_font, s.state);
        if (paragraph) {
          auto runs = page_text_runs(doc, 0);
          ASSERT_TRUE(runs.has_value()) << label;
          auto done = text::rewrite::rewrite_paragraphs(doc, 0, std::move(*runs), 0, kNewText, {});
          ASSERT_TRUE(done.has_value()) << label << ": " << done.error().text();
          ASSERT_FALSE(done->has_value()) << label << ": the subset's own font is reused";
        } else {
          auto done = edit_line(doc, 0, 0, kNewText);
          ASSERT_TRUE(done.has_value()) << label << ": " << done.error().text();
          ASSERT_FALSE(done->has_value()) << label << ": the subset's own font is reused";
        }
        auto runs = page_text_runs(doc, 0);
        ASSERT_TRUE(runs.has_value()) << label;
        EXPECT_EQ(runs->front().text, kNewText) << label;
        if (!tools) continue;
        const std::string pdf =
            files.write(fmt::format("spaces-{}-{}-{}.pdf", s.label, base_font, paragraph), doc);
        EXPECT_NE(extracted_text(pdf).find(kNewText), std::string::npos)
            << label << ": " << extracted_text(pdf);
      }
    }
  }
}

// Rows of a justified paragraph set as TeX sets them: a subset of Inter
// without a blank at 8 points, each word apart by a move of a quarter em,
// every full row of the same words so that they share both ends.
constexpr double kRowSize = 8;
constexpr double kRowLeft = 30;
constexpr std::u32string_view kRowChars = U"adehlorstw";
const std::vector<std::vector<std::string>> kJustifiedRows = {
    {"we", "hold", "the", "old", "red", "word", "row", "here", "where", "all", "who", "read", "held"},
    {"the", "old", "red", "word", "we", "hold", "here", "where", "all", "row", "who", "held", "read"},
    {"all", "who", "read", "held", "the", "old", "row", "we", "hold", "here", "where", "red", "word"},
    {"we", "hold", "the", "word"},
};

double inter_width(std::string_view word) {
  double em = 0;
  for (const char c : word) {
    const auto glyph = fonts::plan::glyph_for_char(face("Inter"), static_cast<char32_t>(c));
    em += glyph ? glyph->advance : 0;
  }
  return em * kRowSize;
}

cos::Document justified_page_without_blank() {
  std::string content = fmt::format("BT /F1 {} Tf\n", kRowSize);
  for (std::size_t i = 0; i < kJustifiedRows.size(); ++i) {
    std::string tj;
    for (const auto& word : kJustifiedRows[i]) tj += fmt::format("{}({}) ", tj.empty() ? "" : "-250 ", word);
    content +=
        fmt::format("{} [{}] TJ\n", i == 0 ? fmt::format("1 0 0 1 {} 170 Tm", kRowLeft) : "0 -11 Td", tj);
  }
  content += "ET\nBT /F2 12 Tf 1 0 0 1 40 50 Tm (Unchanged text) Tj ET\n";
  cos::Document doc = one_page(content);
  auto font =
      simple_subset(doc, face("Inter"), std::u32string(kRowChars), "Type1", "KLMNOP+Inter-Regular", true);
  cos::Dictionary fonts;
  fonts.set("F1", Object::dictionary(std::move(font)));
  set_page_fonts(doc, std::move(fonts));
  return doc;
}

std::vector<shown_words::Word> row_at(const std::vector<shown_words::Word>& words, double top) {
  std::vector<shown_words::Word> row;
  for (const auto& word : words) {
    if (std::abs(word.y0 - top) < 2) row.push_back(word);
  }
  std::ranges::sort(row, {}, &shown_words::Word::x0);
  return row;
}

// A word made longer in a full row of such a paragraph: the row keeps both
// ends by closer word gaps, still wide enough for every reader to tell the
// words apart, its words keep their widths, and the other rows stay.
TEST(WordSpaces, ALongerWordInATightJustifiedRowKeepsItsEnds) {
  if (!shown_words::have_pdftotext()) GTEST_SKIP() << "pdftotext is missing";
  cos::Document doc = justified_page_without_blank();
  const auto before = shown_words::pdftotext_words(doc);
  ASSERT_TRUE(before.has_value());
  ASSERT_GT(before->size(), 40u);
  // The second row's top: 11 points below the first's.
  const double top = std::ranges::min(*before, {}, &shown_words::Word::y0).y0 + 11;
  const auto old_row = row_at(*before, top);
  ASSERT_EQ(old_row.size(), 13u);
  // Row 2 with "we" made "wet" and "read" "reads": six points longer, more
  // than its glyphs drawn a little closer take up.
  const std::string text = "the old red word wet hold here where all row who held reads";
  ASSERT_GT(inter_width("st"), 6);
  const auto done = edit_line(doc, 0, 1, text);
  ASSERT_TRUE(done.has_value()) << done.error().text();
  EXPECT_FALSE(done->has_value()) << "the subset's own font is reused";
  const auto after = shown_words::pdftotext_words(doc);
  ASSERT_TRUE(after.has_value());
  const auto row = row_at(*after, top);
  std::string read;
  for (const auto& word : row) read += (read.empty() ? "" : " ") + word.text;
  ASSERT_EQ(read, text);
  EXPECT_NEAR(row.front().x0, old_row.front().x0, 0.6);
  EXPECT_NEAR(row.back().x1, old_row.back().x1, 0.6);
  for (std::size_t i = 0; i < row.size(); ++i) {
    SCOPED_TRACE(row[i].text);
    if (i > 0) {
      EXPECT_GT(row[i].x0 - row[i - 1].x1, 0.15 * kRowSize);
    }
    if (row[i].text == old_row[i].text) {
      const double old_width = old_row[i].x1 - old_row[i].x0;
      EXPECT_NEAR(row[i].x1 - row[i].x0, old_width, 0.03 * old_width);
    }
  }
  // The page's own reading takes the row back as it was given.
  const auto runs = page_text_runs(doc, 0);
  ASSERT_TRUE(runs.has_value());
  ASSERT_GT(runs->size(), 1u);
  EXPECT_EQ((*runs)[1].text, text);
  // Every word of the other rows where it was.
  std::size_t others = 0;
  for (const auto& word : *before) {
    if (std::abs(word.y0 - top) < 2) continue;
    ++others;
    EXPECT_TRUE(std::ranges::any_of(*after,
                                    [&](const shown_words::Word& w) {
                                      return w.text == word.text && std::abs(w.x0 - word.x0) < 0.6 &&
                                             std::abs(w.y0 - word.y0) < 0.6;
                                    }))
        << word.text << " at " << word.x0;
  }
  EXPECT_EQ(others, before->size() - old_row.size());
}

}  // namespace
}  // namespace vexa::edit::word_spaces_tests
