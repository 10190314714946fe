// A rewritten line keeps its place on its row: its first word starts where
// the old first glyph was, it is no wider than the old line when the old
// line was set tight, and a word that the next show goes on with stays
// whole. Judged by pdftotext's words, as people read the page.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "edit/text/line_edit.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit_pages.hpp"
#include "fonts/standard14.hpp"
#include "pdftotext_words.hpp"

namespace vexa::edit {
namespace {

using edit_pages::one_page;
using shown_words::pdftotext_words;
using shown_words::Word;
using shown_words::words_named;

const std::string kRowFonts =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
    "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >> >> >>";

double helvetica_width(std::string_view text, double size = 12) {
  return fonts::standard_text_width(fonts::Standard14::Helvetica, text, size);
}

// The index of the page's line whose text begins with `start`.
std::optional<std::uint64_t> line_starting_with(const cos::Document& doc, std::string_view start) {
  const auto runs = page_text_runs(doc, 0);
  if (!runs) return std::nullopt;
  for (std::size_t i = 0; i < runs->size(); ++i) {
    if ((*runs)[i].text.starts_with(start)) return i;
  }
  return std::nullopt;
}

std::optional<Word> the_one_word(const std::vector<Word>& words, const std::string& text) {
  const auto named = words_named(words, text);
  if (named.size() != 1) return std::nullopt;
  return named.front();
}

TEST(LineFit, NewTextKeepsTheLinePlaceOnItsRow) {
  if (!shown_words::have_pdftotext()) GTEST_SKIP() << "pdftotext is missing";
  // Each case: the page, the line (by the start of its text), its new text,
  // and the words that must read the same and at the same place after it.
  const struct {
    const char* label;
    std::string content;
    std::string line;
    std::string text;
    std::vector<std::string> kept;
  } cases[] = {
      // "testing." is drawn by two shows in two text states; the line holds
      // its first piece.
      {"a word the next show goes on with stays whole",
       fmt::format("BT /F1 12 Tf 1 0 0 1 40 150 Tm (quickly on what bugs tes) Tj ET "
                   "BT /F1 12 Tf 0.1 Tc 1 0 0 1 {:.4f} 150 Tm (ting. More) Tj ET",
                   40 + helvetica_width("quickly on what bugs tes")),
       "quickly", "quickly on bugs tes", {"testing.", "More"}},
      // The line begins with the blank after the bold label.
      {"a line that began with a blank stays apart from the show before it",
       fmt::format("BT /F2 12 Tf 1 0 0 1 40 150 Tm (Important:) Tj /F1 12 Tf ( Save the completed form) Tj ET"),
       " Save", "Save the form", {"Important:", "Save"}},
      // The show moves back before its start, then blanks lead to the words.
      {"a line drawn before its pen start keeps its first word's place",
       "BT /F1 10 Tf 1 0 0 1 200 150 Tm [ 8000 (          Sprouts - http://example.org/9) ] TJ ET", " ",
       "Sprouts http://example.org/9", {"Sprouts"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = one_page(c.content, kRowFonts);
    const auto before = pdftotext_words(doc);
    ASSERT_TRUE(before.has_value());
    const auto line = line_starting_with(doc, c.line);
    ASSERT_TRUE(line.has_value());
    const auto result = edit_line(doc, 0, *line, c.text);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    const auto after = pdftotext_words(doc);
    ASSERT_TRUE(after.has_value());
    for (const auto& word : c.kept) {
      SCOPED_TRACE(word);
      const auto old_word = the_one_word(*before, word);
      const auto new_word = the_one_word(*after, word);
      ASSERT_TRUE(old_word.has_value());
      if (!new_word) {
        ADD_FAILURE() << "not read once after the edit";
        continue;
      }
      EXPECT_NEAR(new_word->x0, old_word->x0, 0.6);
      EXPECT_NEAR(new_word->x1, old_word->x1, 0.6);
    }
  }
}

TEST(LineFit, ALineSetTightStaysInsideItsOldEnd) {
  if (!shown_words::have_pdftotext()) GTEST_SKIP() << "pdftotext is missing";
  // Every glyph drawn 60 thousandths of an em closer than the font's
  // widths, as a kerned line.
  const std::string text = "The use of look-up tables on the x86-64 architecture 30";
  std::string shows;
  for (const char c : text) {
    shows += fmt::format("({}) 60 ", c == '(' || c == ')' ? std::string("\\") + c : std::string(1, c));
  }
  cos::Document doc = one_page(fmt::format("BT /F1 12 Tf 1 0 0 1 20 150 Tm [{}] TJ ET", shows), kRowFonts);
  const auto before = pdftotext_words(doc);
  ASSERT_TRUE(before.has_value());
  const auto old_end = the_one_word(*before, "30");
  ASSERT_TRUE(old_end.has_value());
  // Less one short word: drawn in the font's own widths, the rest would
  // still be wider than the old line.
  ASSERT_TRUE(edit_line(doc, 0, 0, "The use of look-up tables the x86-64 architecture 30").has_value());
  const auto after = pdftotext_words(doc);
  ASSERT_TRUE(after.has_value());
  const auto new_end = the_one_word(*after, "30");
  ASSERT_TRUE(new_end.has_value());
  EXPECT_LE(new_end->x1, old_end->x1 + 0.5);
}

// The right margin of the pages below: the body line at x = 40 on a page
// 300 points wide.
constexpr double kRightMargin = 260;
const std::string kBodyLine = "BT /F1 10 Tf 1 0 0 1 40 30 Tm (Body text at the left margin) Tj ET\n";

// A longer line that ends at the page's right margin, or with rows that end
// where it ends, grows to the left; a lone line set off by blanks stays
// inside the margin by narrower blanks. Every word of it is read back, and
// every word of the other lines stays where it was.
TEST(LineFit, ALongerLineStaysInsideTheRightMargin) {
  if (!shown_words::have_pdftotext()) GTEST_SKIP() << "pdftotext is missing";
  const auto ending_at = [](double end, std::string_view text, double y) {
    return fmt::format("BT /F1 10 Tf 1 0 0 1 {:.4f} {} Tm ({}) Tj ET\n", end - helvetica_width(text, 10), y,
                       text);
  };
  const struct {
    const char* label;
    std::string content;
    std::string line;
    std::string text;
    // Whether the new text ends where the old one ended.
    bool keeps_right;
  } cases[] = {
      {"a running head alone at the margin", ending_at(kRightMargin, "CHAPTER ONE", 170) + kBodyLine,
       "CHAPTER", "CHAPTER ONEONE", true},
      {"a row of a flush-right block",
       ending_at(kRightMargin, "Sent from the office", 170) +
           ending_at(kRightMargin, "on the first of May", 158) + ending_at(kRightMargin, "by post", 146) +
           kBodyLine,
       "on the", "on the first of Mayday", true},
      // The row below starts a little left of it, as an indented first
      // row's paragraph would go on; the paragraph is flush right all the
      // same.
      {"a row of a ragged-left paragraph",
       ending_at(kRightMargin, "they could find their way", 182) +
           ending_at(kRightMargin, "feared the light and things", 170) +
           ending_at(kRightMargin, "so Bogles and Little People", 158) +
           ending_at(kRightMargin, "came out in the dark", 146) + kBodyLine,
       "feared", "feared the lightight and things", true},
      {"a footer set off by blanks",
       "BT /F1 10 Tf 1 0 0 1 150 170 Tm (                 page 1 / 14) Tj ET\n" + kBodyLine, " ",
       "                 pagepage 1 / 14", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = one_page(c.content, kRowFonts);
    const auto before = pdftotext_words(doc);
    ASSERT_TRUE(before.has_value());
    const auto line = line_starting_with(doc, c.line);
    ASSERT_TRUE(line.has_value());
    const auto old_runs = page_text_runs(doc, 0);
    ASSERT_TRUE(old_runs.has_value());
    const double old_y = (*old_runs)[*line].origin.y;
    const auto result = edit_line(doc, 0, *line, c.text);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    const auto after = pdftotext_words(doc);
    ASSERT_TRUE(after.has_value());
    // The line's words, read back whole, inside the margin.
    const double top = 200 - old_y;
    std::vector<Word> row;
    for (const auto& word : *after) {
      if (word.y0 < top && word.y1 > top - 5) row.push_back(word);
    }
    std::ranges::sort(row, {}, &Word::x0);
    std::string read;
    for (const auto& word : row) read += (read.empty() ? "" : " ") + word.text;
    const auto trimmed = c.text.substr(c.text.find_first_not_of(' '));
    ASSERT_EQ(read, trimmed);
    EXPECT_LE(row.back().x1, kRightMargin + 0.6);
    for (std::size_t i = 1; i < row.size(); ++i) {
      EXPECT_GT(row[i].x0 - row[i - 1].x1, 1.2) << row[i].text;
    }
    if (c.keeps_right) {
      EXPECT_NEAR(row.back().x1, kRightMargin, 0.6);
    }
    // The other lines as they were.
    for (const auto& word : *before) {
      if (word.y0 < top && word.y1 > top - 5) continue;
      EXPECT_TRUE(std::ranges::any_of(*after, [&](const Word& w) {
        return w.text == word.text && std::abs(w.x0 - word.x0) < 0.6 && std::abs(w.y0 - word.y0) < 0.6;
      })) << word.text;
    }
  }
}

// A full row of a justified paragraph whose longer word does not fit in
// gaps at their least keeps both its ends when drawing its glyphs up to 2%
// narrower makes the room; one that needs more keeps its words' widths
// within 3% and runs on. Either way its words are read back whole and
// apart, and the other rows stay where they were.
TEST(LineFit, AJustifiedRowDrawsItsGlyphsNarrowerToKeepItsEnd) {
  if (!shown_words::have_pdftotext()) GTEST_SKIP() << "pdftotext is missing";
  constexpr double kLeft = 40;
  // The least gap a row is set with: 0.15 em of 10 points.
  constexpr double kLeastGap = 1.5;
  const std::string first = "Typesetting interoperable documents carefully";
  const struct {
    const char* label;
    std::string text;
    // The share of the new row's width, at its least gaps, that it is
    // wider than the paragraph.
    double over;
    bool fits;
  } cases[] = {
      {"1.9% too wide fits", "Typesetting interoperables documents carefully", 0.019, true},
      {"5% too wide runs on", "Typesetting interoperables documents carefully", 0.05, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const double least = helvetica_width("Typesettinginteroperablesdocumentscarefully", 10) + 3 * kLeastGap;
    const double right = kLeft + least * (1 - c.over);
    // Each full row's word spacing takes it to the right edge.
    const auto row = [&](std::string_view text, double y, bool full) {
      const double gaps = static_cast<double>(std::ranges::count(text, ' '));
      const double tw = full ? (right - kLeft - helvetica_width(text, 10)) / gaps : 0.0;
      return fmt::format("BT /F1 10 Tf {:.4f} Tw 1 0 0 1 {} {} Tm ({}) Tj ET\n", tw, kLeft, y, text);
    };
    cos::Document doc = one_page(row(first, 170, true) + row("then the second row of text goes", 158, true) +
                                     row("on to the end.", 146, false),
                                 kRowFonts);
    const auto before = pdftotext_words(doc);
    ASSERT_TRUE(before.has_value());
    const auto result = edit_line(doc, 0, 0, c.text);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    const auto after = pdftotext_words(doc);
    ASSERT_TRUE(after.has_value());
    std::vector<Word> edited;
    for (const auto& word : *after) {
      if (word.y1 > 200 - 170 - 2 && word.y0 < 200 - 170) edited.push_back(word);
    }
    std::ranges::sort(edited, {}, &Word::x0);
    std::string read;
    for (const auto& word : edited) read += (read.empty() ? "" : " ") + word.text;
    ASSERT_EQ(read, c.text);
    EXPECT_NEAR(edited.front().x0, kLeft, 0.6);
    if (c.fits) {
      EXPECT_NEAR(edited.back().x1, right, 0.6);
    } else {
      EXPECT_GT(edited.back().x1, right + 1);
    }
    for (std::size_t i = 1; i < edited.size(); ++i) {
      EXPECT_GT(edited[i].x0 - edited[i - 1].x1, 1.2) << edited[i].text;
    }
    for (const char* kept : {"Typesetting", "documents", "carefully"}) {
      const auto old_word = the_one_word(*before, kept);
      const auto new_word = the_one_word(*after, kept);
      ASSERT_TRUE(old_word && new_word) << kept;
      const double ratio = (new_word->x1 - new_word->x0) / (old_word->x1 - old_word->x0);
      EXPECT_NEAR(ratio, 1, 0.03) << kept;
    }
    for (const auto& word : *before) {
      if (word.y0 < 200 - 170 && word.y1 > 200 - 170 - 2) continue;
      EXPECT_TRUE(std::ranges::any_of(*after, [&](const Word& w) {
        return w.text == word.text && std::abs(w.x0 - word.x0) < 0.6 && std::abs(w.x1 - word.x1) < 0.6;
      })) << word.text;
    }
  }
}

}  // namespace
}  // namespace vexa::edit
