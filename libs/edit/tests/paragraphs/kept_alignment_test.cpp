// A rewritten paragraph without an alignment asked for keeps the one the
// page gives it: justified rows end at the right edge (the last as it
// falls), a centred title stays on its middle, flush-right rows keep their
// right ends, and a left paragraph its first-line or hanging indent. The
// page is read back with pdftotext, as people read it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "edit/paragraphs/paragraph_rewrite.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "edit/text/line_edit.hpp"
#include "edit/text/page_text_runs.hpp"
#include "fonts/standard14.hpp"
#include "pdftotext_words.hpp"
#include "rewrite_judging.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::edit::text::rewrite {
namespace kept_alignment_test {

namespace objects = vexa::testing::objects;
using judging::words_of;
using shown_words::Word;

constexpr double kSize = 10;
constexpr double kLeft = 40;
constexpr double kRight = 260;
constexpr double kNear = 2.5;

// Times-Roman's width of `text` at kSize points, in points.
double times_width(std::string_view text) {
  const auto& widths = fonts::standard_widths(fonts::Standard14::TimesRoman);
  double width = 0;
  for (const char c : text) width += widths[static_cast<unsigned char>(c)];
  return width * kSize / 1000;
}

// A TJ array showing `row` from its start to `end_x`: the words with a kern
// inside the first one, the blanks as moves stretched so the row ends there
// (a natural quarter em when `stretch` is false).
std::string justified_tj(const std::vector<std::string>& row, double start_x, double end_x, bool stretch) {
  double natural = 0;
  for (const auto& word : row) natural += times_width(word);
  const double gaps = static_cast<double>(row.size() - 1);
  const double gap = stretch ? (end_x - start_x - natural) / gaps : kSize * 0.25;
  std::string tj = "[";
  for (std::size_t i = 0; i < row.size(); ++i) {
    const std::string& word = row[i];
    // A kern of nothing between the first two letters: a page's kerning
    // written as TJ numbers.
    if (i == 0 && word.size() > 1) {
      tj += fmt::format("({}) 0 ({})", word.substr(0, 1), word.substr(1));
    } else {
      tj += fmt::format("({})", word);
    }
    if (i + 1 < row.size()) tj += fmt::format(" {:.4f} ", -gap * 1000 / kSize);
  }
  return tj + "] TJ";
}

// A 300 x 200 page of Times rows 12 points apart from y = 170, each row at
// its own start x, with a line of Helvetica at the left margin below them.
cos::Document page_of(const std::vector<std::string>& shows, const std::vector<double>& starts) {
  std::string content = "BT /F1 10 Tf\n";
  for (std::size_t i = 0; i < shows.size(); ++i) {
    if (i == 0) {
      content += fmt::format("1 0 0 1 {} 170 Tm {}\n", starts[i], shows[i]);
    } else {
      content += fmt::format("{:.4f} -12 Td {}\n", starts[i] - starts[i - 1], shows[i]);
    }
  }
  content += "ET\nBT /F2 8 Tf 1 0 0 1 40 40 Tm (A line that stays as it is) Tj ET\n";
  return objects::open(vexa::testing::one_page(
      content, "/MediaBox [0 0 300 200]",
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >> "
      "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>"));
}

struct Row {
  double top = 0;
  std::vector<Word> words;
  double start() const { return words.front().x0; }
  double end() const { return words.back().x1; }
};

// The rows pdftotext reads above y = 150 points from the top (the
// paragraph, not the line below it), top first.
std::vector<Row> read_rows(const cos::Document& doc) {
  std::vector<Row> rows;
  const auto words = shown_words::pdftotext_words(doc);
  if (!words) return rows;
  for (const Word& word : *words) {
    if (word.y0 > 150) continue;
    auto row =
        std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return std::abs(r.top - word.y0) < 2; });
    if (row == rows.end()) {
      rows.push_back(Row{word.y0, {}});
      row = rows.end() - 1;
    }
    row->words.push_back(word);
  }
  for (auto& row : rows) std::ranges::sort(row.words, {}, &Word::x0);
  std::ranges::sort(rows, {}, &Row::top);
  return rows;
}

// Every word read back in order, and no two words of a row touching.
void expect_words(const std::vector<Row>& rows, const std::string& text) {
  std::vector<std::string> read;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.words.size(); ++i) {
      read.push_back(row.words[i].text);
      if (i > 0) {
        EXPECT_GT(row.words[i].x0 - row.words[i - 1].x1, 1.0) << row.words[i].text << " " << row.top;
      }
    }
  }
  EXPECT_EQ(read, words_of(text));
}

const std::vector<std::vector<std::string>> kRows = {
    {"Every", "compiled", "trace", "holds", "the", "guards", "it", "needs"},
    {"to", "check", "the", "speculation", "made", "when", "it", "was"},
    {"recorded,", "and", "a", "trace", "exits", "when", "one", "of"},
    {"its", "guards", "finds", "otherwise."},
};

std::string joined(const std::vector<std::vector<std::string>>& rows) {
  std::string text;
  for (const auto& row : rows) {
    for (const auto& word : row) text += (text.empty() ? "" : " ") + word;
  }
  return text;
}

// The edits people make: a sentence more, a sentence less, a longer word.
struct Edit {
  const char* label;
  std::string text;
};

std::vector<Edit> edits() {
  const std::string text = joined(kRows);
  std::string longer = text;
  longer.replace(longer.find("compiled"), 8, "compiledness");
  return {
      {"grow",
       "Every compiled trace holds the guards it needs. This added sentence of thirteen words tells the "
       "reader a little more about it. " +
           text.substr(text.find("to check"))},
      {"shrink", "Every compiled trace holds the guards it needs to check the speculation made."},
      {"word", longer},
  };
}

TEST(KeptAlignment, JustifiedRowsEndAtTheRightEdge) {
  if (!shown_words::have_pdftotext()) GTEST_SKIP() << "pdftotext is not installed";
  // The same paragraph, once in one font (the plain rewrite) and once with
  // a word in another (the styled one, which keeps each run's font).
  for (const bool mixed : {false, true}) {
    std::vector<std::string> shows;
    std::vector<double> starts;
    for (std::size_t i = 0; i < kRows.size(); ++i) {
      shows.push_back(justified_tj(kRows[i], kLeft, kRight, i + 1 < kRows.size()));
      starts.push_back(kLeft);
    }
    if (mixed) shows[3] = "(its guards ) Tj /F2 10 Tf (finds) Tj /F1 10 Tf ( otherwise.) Tj";
    for (const auto& edit : edits()) {
      SCOPED_TRACE(fmt::format("{} {}", mixed ? "mixed" : "plain", edit.label));
      cos::Document doc = page_of(shows, starts);
      auto result = judging::rewrite_paragraph_of_first_run(doc, edit.text);
      ASSERT_TRUE(result.has_value()) << result.error().fmt();
      const auto rows = read_rows(doc);
      ASSERT_GE(rows.size(), 2u);
      expect_words(rows, edit.text);
      for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(rows[k].start(), kLeft, 1.0);
        if (k + 1 < rows.size()) {
          EXPECT_NEAR(rows[k].end(), kRight, kNear);
        } else {
          // The last row is not stretched: its words a blank apart.
          for (std::size_t w = 1; w < rows[k].words.size(); ++w) {
            EXPECT_LT(rows[k].words[w].x0 - rows[k].words[w - 1].x1, kSize * 0.4);
          }
        }
      }
    }
  }
}

TEST(KeptAlignment, FlushRightAndIndentedRowsKeepTheirEdges) {
  if (!shown_words::have_pdftotext()) GTEST_SKIP() << "pdftotext is not installed";
  const auto row_text = [](const std::vector<std::string>& row) {
    std::string text;
    for (const auto& word : row) text += (text.empty() ? "" : " ") + word;
    return text;
  };
  enum class Shape { FlushRight, FirstIndent, Hanging };
  for (const Shape shape : {Shape::FlushRight, Shape::FirstIndent, Shape::Hanging}) {
    std::vector<std::string> shows;
    std::vector<double> starts;
    // An indented first row as wide as the rows under it.
    auto rows = kRows;
    if (shape == Shape::FirstIndent) rows[0].pop_back();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string text = row_text(rows[i]);
      shows.push_back(fmt::format("({}) Tj", text));
      double start = kLeft;
      if (shape == Shape::FlushRight) start = kRight - times_width(text);
      if (shape == Shape::FirstIndent && i == 0) start = kLeft + 15;
      if (shape == Shape::Hanging && i > 0) start = kLeft + 15;
      starts.push_back(start);
    }
    for (const auto& edit : edits()) {
      SCOPED_TRACE(fmt::format("shape {} {}", static_cast<int>(shape), edit.label));
      cos::Document doc = page_of(shows, starts);
      auto result = judging::rewrite_paragraph_of_first_run(doc, edit.text);
      ASSERT_TRUE(result.has_value()) << result.error().fmt();
      const auto rows = read_rows(doc);
      ASSERT_GE(rows.size(), 2u);
      expect_words(rows, edit.text);
      for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(k);
        switch (shape) {
          case Shape::FlushRight:
            EXPECT_NEAR(rows[k].end(), kRight, kNear);
            break;
          case Shape::FirstIndent:
            EXPECT_NEAR(rows[k].start(), k == 0 ? kLeft + 15 : kLeft, 1.0);
            break;
          case Shape::Hanging:
            EXPECT_NEAR(rows[k].start(), k == 0 ? kLeft : kLeft + 15, 1.0);
            break;
        }
        EXPECT_LE(rows[k].end(), kRight + 2);
      }
    }
  }
}

TEST(KeptAlignment, CentredTitleStaysOnItsMiddle) {
  if (!shown_words::have_pdftotext()) GTEST_SKIP() << "pdftotext is not installed";
  const std::string title = "A Title Set Centred";
  // The body below starts at the page's left margin; the title sits on
  // the page's middle.
  const auto titled_page = [&] {
    return objects::open(vexa::testing::one_page(
        fmt::format("BT /F1 10 Tf 1 0 0 1 {:.4f} 175 Tm ({}) Tj ET\n"
                    "BT /F1 10 Tf 1 0 0 1 40 140 Tm (Body text begins here at the margin) Tj "
                    "0 -12 Td (and goes on for another row) Tj ET\n",
                    150 - times_width(title) / 2, title),
        "/MediaBox [0 0 300 200]",
        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >> "
        ">> "
        ">>"));
  };
  cos::Document doc = titled_page();
  auto runs = page_text_runs(doc, 0);
  ASSERT_TRUE(runs.has_value());
  auto blocks = page_paragraphs(doc, 0);
  ASSERT_TRUE(blocks.has_value());
  std::uint64_t index = 0;
  for (std::uint64_t i = 0; i < blocks->size(); ++i) {
    if ((*blocks)[i].rows.size() == 1 &&
        std::ranges::find((*blocks)[i].lines, 0u) != (*blocks)[i].lines.end())
      index = i;
  }
  ASSERT_EQ((*blocks)[index].rows.size(), 1u);
  const std::string text = "A Much Longer Title Set Centred Here";
  auto result = rewrite_paragraphs(doc, 0, std::move(*runs), index, text, {});
  ASSERT_TRUE(result.has_value()) << result.error().fmt();
  // Its rows (the title keeps its width) each on the old middle.
  const auto rows = read_rows(doc);
  ASSERT_FALSE(rows.empty());
  std::string read;
  for (const auto& row : rows) {
    if (row.top > 50) continue;  // the body below
    EXPECT_NEAR((row.start() + row.end()) / 2, 150, kNear) << row.words.front().text;
    for (const auto& word : row.words) read += (read.empty() ? "" : " ") + word.text;
  }
  EXPECT_EQ(read, text);

  // The title edited as a line keeps its middle too.
  cos::Document line_doc = titled_page();
  ASSERT_TRUE(edit_line(line_doc, 0, 0, "A Title Set Centred Again").has_value());
  const auto line_rows = read_rows(line_doc);
  ASSERT_FALSE(line_rows.empty());
  EXPECT_NEAR((line_rows[0].start() + line_rows[0].end()) / 2, 150, kNear);
}

// A centred title of two rows in two faces whose runs end in blanks: the
// blanks show nothing, so the grown title's rows, old and new, stay on the
// middle the reader sees, not on that of the blanks' boxes.
TEST(KeptAlignment, CentredRowsEndingInBlanksKeepTheirMiddle) {
  if (!shown_words::have_pdftotext()) GTEST_SKIP() << "pdftotext is not installed";
  const std::string first = "Certificate of the salary and of the tax";
  const std::string second = "withheld in ";
  const std::string year = "2019";
  const double year_width = fonts::standard_text_width(fonts::Standard14::TimesBold, year, 10);
  const std::string content = fmt::format(
      "BT /F1 10 Tf 1 0 0 1 {:.4f} 175 Tm ({}     ) Tj ET\n"
      "BT /F1 10 Tf 1 0 0 1 {:.4f} 162 Tm ({}) Tj /F2 10 Tf ({}      ) Tj ET\n"
      "BT /F1 10 Tf 1 0 0 1 40 100 Tm (Body text begins here at the margin) Tj ET\n",
      150 - times_width(first) / 2, first, 150 - (times_width(second) + year_width) / 2, second, year);
  cos::Document doc = objects::open(vexa::testing::one_page(
      content, "/MediaBox [0 0 300 200]",
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >> "
      "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /Encoding /WinAnsiEncoding >> >> >>"));
  auto runs = page_text_runs(doc, 0);
  ASSERT_TRUE(runs.has_value());
  auto blocks = page_paragraphs(doc, 0);
  ASSERT_TRUE(blocks.has_value());
  std::optional<std::uint64_t> index;
  for (std::uint64_t i = 0; i < blocks->size(); ++i) {
    if ((*blocks)[i].rows.size() == 2) index = i;
  }
  ASSERT_TRUE(index);
  const std::string text = first + " " + second + year + " and this sentence makes the title one row longer";
  auto result = rewrite_paragraphs(doc, 0, std::move(*runs), *index, text, {});
  ASSERT_TRUE(result.has_value()) << result.error().fmt();
  const auto rows = read_rows(doc);
  std::string read;
  std::size_t title_rows = 0;
  for (const auto& row : rows) {
    if (row.top > 90) continue;  // the body below
    ++title_rows;
    EXPECT_NEAR((row.start() + row.end()) / 2, 150, 0.6) << row.words.front().text;
    for (const auto& word : row.words) read += (read.empty() ? "" : " ") + word.text;
  }
  EXPECT_EQ(title_rows, 3u);
  EXPECT_EQ(read, text);
}

// A title alone on the page's middle stays on it when edited as a line,
// though a caption far below it starts where it starts.
TEST(KeptAlignment, LoneTitleOnThePageMiddleKeepsItsMiddle) {
  if (!shown_words::have_pdftotext()) GTEST_SKIP() << "pdftotext is not installed";
  const std::string title = "A Two Column Example";
  const double start = 150 - times_width(title) / 2;
  cos::Document doc = objects::open(vexa::testing::one_page(
      fmt::format("BT /F1 10 Tf 1 0 0 1 {0:.4f} 175 Tm ({1}) Tj ET\n"
                  "BT /F1 10 Tf 1 0 0 1 {0:.4f} 60 Tm (Figure 1: a caption below) Tj ET\n"
                  "BT /F1 10 Tf 1 0 0 1 20 20 Tm (page 1) Tj ET\n",
                  start, title),
      "/MediaBox [0 0 300 200]",
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >> "
      ">> >>"));
  const std::string text = "A Two Column Examplemple";
  ASSERT_TRUE(edit_line(doc, 0, 0, text).has_value());
  const auto rows = read_rows(doc);
  ASSERT_FALSE(rows.empty());
  std::string read;
  for (const auto& word : rows[0].words) read += (read.empty() ? "" : " ") + word.text;
  EXPECT_EQ(read, text);
  EXPECT_NEAR((rows[0].start() + rows[0].end()) / 2, 150, 1.0);
}

// A centred row edited as a line keeps its middle among rows that do not
// go on from it: a title on the page's middle over a table's heads, and a
// row of a centred block under a wider row of other text. Every other
// word stays where it was.
TEST(KeptAlignment, CentredLineKeepsItsMiddleAmongOtherRows) {
  if (!shown_words::have_pdftotext()) GTEST_SKIP() << "pdftotext is not installed";
  const auto at = [](double middle, std::string_view text, double y) {
    return fmt::format("BT /F1 10 Tf 1 0 0 1 {:.4f} {} Tm ({}) Tj ET\n", middle - times_width(text) / 2, y,
                       text);
  };
  const struct {
    const char* label;
    std::string content;
    // The edited line's middle and baseline.
    double middle;
    double baseline;
    std::string text;
  } cases[] = {
      {"a title over a table's heads",
       at(150, "Festival Timetable", 175) + "BT /F1 10 Tf 1 0 0 1 30 163 Tm (Friday) Tj ET\n" +
           "BT /F1 10 Tf 1 0 0 1 130 163 Tm (Saturday) Tj ET\n" +
           "BT /F1 10 Tf 1 0 0 1 30 40 Tm (page 1) Tj ET\n",
       150, 175, "Festival Timetableable"},
      {"a row of a centred block under a wider row",
       "BT /F1 10 Tf 1 0 0 1 20 175 Tm (Nom et adresse du titulaire du compte) Tj ET\n" +
           at(200, "Date de naissance", 163) + at(200, "Lieu de naissance du titulaire", 151) +
           "BT /F1 10 Tf 1 0 0 1 20 40 Tm (page 1) Tj ET\n",
       200, 163, "Date de naissanceance"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = objects::open(vexa::testing::one_page(
        c.content, "/MediaBox [0 0 300 200]",
        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >> "
        ">> >>"));
    const auto before = shown_words::pdftotext_words(doc);
    ASSERT_TRUE(before.has_value());
    auto runs = page_text_runs(doc, 0);
    ASSERT_TRUE(runs.has_value());
    const auto line =
        std::ranges::find_if(*runs, [&](const auto& run) { return c.text.starts_with(run.text); });
    ASSERT_NE(line, runs->end());
    const auto result = edit_line(doc, 0, static_cast<std::uint64_t>(line - runs->begin()), c.text);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    const auto after = shown_words::pdftotext_words(doc);
    ASSERT_TRUE(after.has_value());
    // pdftotext's rows run down from the page's top.
    const auto on_row = [&](const shown_words::Word& w) {
      return std::abs((w.y0 + w.y1) / 2 - (200 - c.baseline - 3)) < 3;
    };
    std::vector<shown_words::Word> row;
    std::ranges::copy_if(*after, std::back_inserter(row), on_row);
    std::ranges::sort(row, {}, &shown_words::Word::x0);
    ASSERT_FALSE(row.empty());
    std::string read;
    for (const auto& word : row) read += (read.empty() ? "" : " ") + word.text;
    EXPECT_EQ(read, c.text);
    EXPECT_NEAR((row.front().x0 + row.back().x1) / 2, c.middle, 1.0);
    for (const auto& word : *before) {
      if (on_row(word)) continue;
      EXPECT_TRUE(std::ranges::any_of(*after, [&](const shown_words::Word& w) {
        return w.text == word.text && std::abs(w.x0 - word.x0) < 0.6 && std::abs(w.y0 - word.y0) < 0.6;
      })) << word.text;
    }
  }
}

// A short row on the page's middle under a wider row whose middle is 3
// points off it is no centred row (nor is their paragraph centred): its
// longer text keeps its start and grows to the right.
TEST(KeptAlignment, ShortRowUnderAWiderOneOffItsMiddleKeepsItsStart) {
  if (!shown_words::have_pdftotext()) GTEST_SKIP() << "pdftotext is not installed";
  const std::string wide = "After this date you may still redeem it for the price paid, see";
  const std::string row = "our pages for more details";
  const double wide_start = 147 - times_width(wide) / 2;
  const double start = 150 - times_width(row) / 2;
  cos::Document doc = objects::open(vexa::testing::one_page(
      fmt::format("BT /F1 10 Tf 1 0 0 1 {:.4f} 140 Tm ({}) Tj ET\n"
                  "BT /F1 10 Tf 1 0 0 1 {:.4f} 130 Tm ({}) Tj ET\n"
                  "BT /F1 10 Tf 1 0 0 1 20 40 Tm (page 1) Tj ET\n",
                  wide_start, wide, start, row),
      "/MediaBox [0 0 300 200]",
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >> "
      ">> >>"));
  const std::string text = "our pages for more detailstails";
  ASSERT_TRUE(edit_line(doc, 0, 1, text).has_value());
  const auto rows = read_rows(doc);
  ASSERT_GE(rows.size(), 2u);
  std::string read;
  for (const auto& word : rows[1].words) read += (read.empty() ? "" : " ") + word.text;
  EXPECT_EQ(read, text);
  EXPECT_NEAR(rows[1].start(), start, 0.6);
  EXPECT_NEAR(rows[0].start(), wide_start, 0.6);
}

TEST(KeptAlignment, LineEditInAJustifiedRowKeepsBothEnds) {
  if (!shown_words::have_pdftotext()) GTEST_SKIP() << "pdftotext is not installed";
  std::vector<std::string> shows;
  std::vector<double> starts;
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    // Each row its own show of its words, stretched by word spacing.
    std::string text;
    for (const auto& word : kRows[i]) text += (text.empty() ? "" : " ") + word;
    const double natural = times_width(text);
    const auto blanks = static_cast<double>(kRows[i].size() - 1);
    const double tw = i + 1 < kRows.size() ? (kRight - kLeft - natural) / blanks : 0;
    shows.push_back(fmt::format("{:.4f} Tw ({}) Tj", tw, text));
    starts.push_back(kLeft);
  }
  const struct {
    const char* label;
    std::string text;
  } cases[] = {
      {"shorter", "to check the speculation made when it"},
      {"longer word", "to check the speculations made when it was"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = page_of(shows, starts);
    const auto before = read_rows(doc);
    ASSERT_EQ(before.size(), kRows.size());
    auto result = edit_line(doc, 0, 1, c.text);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    const auto rows = read_rows(doc);
    ASSERT_EQ(rows.size(), kRows.size());
    EXPECT_NEAR(rows[1].start(), kLeft, 0.6);
    EXPECT_NEAR(rows[1].end(), kRight, 1.0);
    for (std::size_t w = 1; w < rows[1].words.size(); ++w) {
      EXPECT_GT(rows[1].words[w].x0 - rows[1].words[w - 1].x1, 1.0);
    }
    std::string read;
    for (const auto& word : rows[1].words) read += (read.empty() ? "" : " ") + word.text;
    EXPECT_EQ(read, c.text);
    // The other rows stay where they were.
    for (const std::size_t k : {0u, 2u, 3u}) {
      ASSERT_EQ(rows[k].words.size(), before[k].words.size()) << k;
      for (std::size_t w = 0; w < rows[k].words.size(); ++w) {
        EXPECT_NEAR(rows[k].words[w].x0, before[k].words[w].x0, 0.6) << k;
      }
    }
  }
}

}  // namespace kept_alignment_test
}  // namespace vexa::edit::text::rewrite
