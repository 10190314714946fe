// Words a page draws in pieces, each placed by a move of its own (the TeX
// logo: a small raised "A" kerned back into the "L", a lowered "E" between
// "T" and "X"): a rewrite of their paragraph that moves them keeps each
// piece where it stands against the piece before it.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "edit/paragraphs/paragraph_edit.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "edit/text/page_text_runs.hpp"
#include "pdftotext_words.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::edit::word_pieces_tests {
namespace {

namespace objects = vexa::testing::objects;

constexpr std::string_view kFonts =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >> >> >>";

cos::Document pieces_page(const std::string& content) {
  return objects::open(vexa::testing::one_page(content, "/MediaBox [0 0 300 200]", std::string(kFonts)));
}

std::vector<PageTextRun> runs_of(const cos::Document& doc) {
  auto runs = page_text_runs(doc, 0);
  EXPECT_TRUE(runs.has_value()) << runs.error().fmt();
  return runs ? std::move(*runs) : std::vector<PageTextRun>{};
}

// "Typeset with L" ends at 80.55 (Times-Roman at 10); the logo's pieces
// start 3.6, 1.5, 1.7 and 1.2 back from the end of the piece before them,
// the "A" at 7 and 2.2 up, the "E" 2.2 down.
constexpr std::string_view kLogo =
    "BT /F1 10 Tf 1 0 0 1 20 170 Tm (Typeset with L) Tj ET\n"
    "BT /F1 7 Tf 1 0 0 1 76.95 172.2 Tm (A) Tj ET\n"
    "BT /F1 10 Tf 1 0 0 1 80.5 170 Tm (T) Tj ET\n"
    "BT /F1 10 Tf 1 0 0 1 84.91 167.8 Tm (E) Tj ET\n"
    "BT /F1 10 Tf 1 0 0 1 89.82 170 Tm (X on a page of words.) Tj ET\n"
    "BT /F1 10 Tf 1 0 0 1 20 60 Tm (Unchanged words below.) Tj ET\n";

// Each piece of the logo: its run's first glyph's start, the last one's end
// and its baseline.
struct Piece {
  double start = 0;
  double end = 0;
  double baseline = 0;
};

// The piece drawn by the run whose text starts with `text` and is `size`
// points; the L is the end of the run before the A.
std::optional<Piece> piece(const std::vector<PageTextRun>& runs, std::string_view text, double size) {
  for (const PageTextRun& run : runs) {
    if (!run.text.starts_with(text) || std::abs(run.size - size) > 0.01) continue;
    if (!run.glyph_start || !run.glyph_end) return std::nullopt;
    return Piece{run.glyph_start->x, run.glyph_end->x, run.origin.y};
  }
  return std::nullopt;
}

TEST(WordPieces, LogoKeepsItsKerningAndItsLoweredLetterWhenItsParagraphIsRewritten) {
  const struct {
    const char* label;
    std::string text;
  } cases[] = {
      {"words added before the logo", "Now we say: Typeset with LATEX on a page of words."},
      {"words taken out before it", "With LATEX on a page of words."},
      {"the logo wrapped onto the next row",
       "Some many more words that fill the row right up to its end are typeset with LATEX on a page of words."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = pieces_page(std::string(kLogo));
    auto blocks = page_paragraphs(doc, 0);
    ASSERT_TRUE(blocks.has_value() && !blocks->empty());
    ASSERT_NE((*blocks)[0].text.find("LATEX"), std::string::npos) << (*blocks)[0].text;
    auto edited = edit_paragraph(doc, 0, 0, c.text, {});
    ASSERT_TRUE(edited.has_value()) << edited.error().fmt();
    const std::vector<PageTextRun> runs = runs_of(doc);
    std::optional<Piece> l;
    for (const PageTextRun& run : runs) {
      if (run.text.ends_with("L") && run.glyph_end && std::abs(run.size - 10) < 0.01) {
        l = Piece{0, run.glyph_end->x, run.origin.y};
      }
    }
    const auto a = piece(runs, "A", 7);
    const auto t = piece(runs, "T", 10);
    const auto e = piece(runs, "E", 10);
    const auto x = piece(runs, "X", 10);
    ASSERT_TRUE(l && a && t && e && x);
    EXPECT_NEAR(a->start - l->end, -3.6, 0.3) << "the A left its place in the L";
    EXPECT_NEAR(t->start - a->end, -1.5, 0.3);
    EXPECT_NEAR(e->start - t->end, -1.7, 0.3);
    EXPECT_NEAR(x->start - e->end, -1.2, 0.3);
    EXPECT_NEAR(a->baseline - l->baseline, 2.2, 0.05) << "the A is no longer raised";
    EXPECT_NEAR(e->baseline - t->baseline, -2.2, 0.05) << "the E is no longer lowered";
    EXPECT_NEAR(x->baseline, t->baseline, 0.05);
    bool below = false;
    for (const PageTextRun& run : runs) below = below || run.text == "Unchanged words below.";
    EXPECT_TRUE(below) << "the other text went";
  }
}

// A justified paragraph in Courier (6 points a character at 10), its full
// rows from 20 to 248, the logo on its second row.
constexpr std::string_view kJustifiedLogo =
    "BT /F2 10 Tf 1 0 0 1 20.00 170 Tm (Typeset) Tj ET\n"
    "BT /F2 10 Tf 1 0 0 1 70.00 170 Tm (rows) Tj ET\n"
    "BT /F2 10 Tf 1 0 0 1 102.00 170 Tm (of) Tj ET\n"
    "BT /F2 10 Tf 1 0 0 1 122.00 170 Tm (words) Tj ET\n"
    "BT /F2 10 Tf 1 0 0 1 160.00 170 Tm (set) Tj ET\n"
    "BT /F2 10 Tf 1 0 0 1 186.00 170 Tm (wide) Tj ET\n"
    "BT /F2 10 Tf 1 0 0 1 218.00 170 Tm (apart) Tj ET\n"
    "BT /F2 10 Tf 1 0 0 1 21.23 158 Tm (with L) Tj ET\n"
    "BT /F2 7 Tf 1 0 0 1 53.62 160.2 Tm (A) Tj ET\n"
    "BT /F2 10 Tf 1 0 0 1 56.33 158 Tm (T) Tj ET\n"
    "BT /F2 10 Tf 1 0 0 1 60.62 155.8 Tm (E) Tj ET\n"
    "BT /F2 10 Tf 1 0 0 1 65.42 158 Tm (X) Tj ET\n"
    "BT /F2 10 Tf 1 0 0 1 78.65 158 Tm (and) Tj ET\n"
    "BT /F2 10 Tf 1 0 0 1 103.88 158 Tm (more) Tj ET\n"
    "BT /F2 10 Tf 1 0 0 1 135.10 158 Tm (words) Tj ET\n"
    "BT /F2 10 Tf 1 0 0 1 172.32 158 Tm (set) Tj ET\n"
    "BT /F2 10 Tf 1 0 0 1 197.55 158 Tm (so) Tj ET\n"
    "BT /F2 10 Tf 1 0 0 1 216.77 158 Tm (as) Tj ET\n"
    "BT /F2 10 Tf 1 0 0 1 236.00 158 Tm (it) Tj ET\n"
    "BT /F2 10 Tf 1 0 0 1 20.00 146 Tm (to) Tj ET\n"
    "BT /F2 10 Tf 1 0 0 1 38.00 146 Tm (the) Tj ET\n"
    "BT /F2 10 Tf 1 0 0 1 62.00 146 Tm (end.) Tj ET\n";

// A justified row that holds the logo ends at the paragraph's right edge:
// the pieces' moves are measured once, not once as the page's moves and
// again as marks drawn back over the letter before them.
TEST(WordPieces, AJustifiedRowHoldingTheLogoEndsAtTheRightEdge) {
  cos::Document doc = objects::open(vexa::testing::one_page(
      std::string(kJustifiedLogo), "/MediaBox [0 0 300 200]",
      "<< /Font << /F2 << /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >> >> >>"));
  auto edited = edit_paragraph(doc, 0, 0,
                               "Typeset rows of words set apart so with LATEX and more words set so as it goes on to "
                               "the end.",
                               {});
  ASSERT_TRUE(edited.has_value()) << edited.error().fmt();
  const std::vector<PageTextRun> runs = runs_of(doc);
  const auto x = piece(runs, "X", 10);
  ASSERT_TRUE(x);
  double row_end = 0;
  for (const PageTextRun& run : runs) {
    if (run.glyph_end && std::abs(run.origin.y - x->baseline) < 3.0) row_end = std::max(row_end, run.glyph_end->x);
  }
  EXPECT_NEAR(row_end, 248.0, 1.0) << "the logo's row does not end at the paragraph's right edge";
}

// Two subsets of one face, the second holding the figures, which it draws
// narrower than the first would (500 against 800 units for "2" and "0").
constexpr std::string_view kTwoSubsets =
    "<< /Font << "
    "/F1 << /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Times-Roman /Encoding /WinAnsiEncoding "
    "/FirstChar 32 /LastChar 122 /Widths [250 0 0 0 0 0 0 0 0 0 0 0 0 0 250 0 800 0 800 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
    "722 667 667 722 611 556 722 722 333 389 722 611 889 722 722 556 722 667 556 611 722 722 944 722 722 611 0 0 0 0 0 0 "
    "444 500 444 500 444 333 500 500 278 278 500 278 778 500 500 500 500 333 389 278 500 500 722 500 500 444] >> "
    "/F2 << /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Times-Roman /Encoding /WinAnsiEncoding "
    "/FirstChar 48 /LastChar 57 /Widths [500 500 500 500 500 500 500 500 500 500] >> >> >>";

// The width pdftotext reads for `word` on the saved page.
std::optional<double> word_width(const cos::Document& doc, std::string_view word) {
  const auto words = shown_words::pdftotext_words(doc);
  if (!words) return std::nullopt;
  for (const shown_words::Word& w : *words) {
    if (w.text == word) return w.x1 - w.x0;
  }
  return std::nullopt;
}

// A line that goes on in the face's other subset for "2" and "0" and back
// for the dots: rewritten, the figures keep the subset and the width the
// page drew them in.
TEST(WordPieces, FiguresDrawnInAnotherSubsetOfTheFaceKeepThatSubset) {
  const std::string content =
      "BT /F1 10 Tf 1 0 0 1 20 170 Tm (It is licensed under the Apache License version ) Tj /F2 10 Tf (2) Tj "
      "/F1 10 Tf (.) Tj /F2 10 Tf (0) Tj /F1 10 Tf (.) Tj ET\n"
      "BT /F1 10 Tf 1 0 0 1 20 158 Tm (Its text says what that means.) Tj ET\n"
      "BT /F1 10 Tf 1 0 0 1 20 60 Tm (Unchanged words below.) Tj ET\n";
  const auto page = [&] {
    return objects::open(vexa::testing::one_page(content, "/MediaBox [0 0 300 200]", std::string(kTwoSubsets)));
  };
  if (!shown_words::have_pdftotext()) GTEST_SKIP() << "pdftotext is not installed";
  const auto before = word_width(page(), "2.0.");
  ASSERT_TRUE(before.has_value());
  EXPECT_NEAR(*before, 15, 0.5);
  for (const std::string text :
       {"It is licensed under the Apache License version 2.0. Its text says what that means. A sentence more.",
        "The License version 2.0. applies."}) {
    SCOPED_TRACE(text);
    cos::Document doc = page();
    auto edited = edit_paragraph(doc, 0, 0, text, {});
    ASSERT_TRUE(edited.has_value()) << edited.error().fmt();
    const auto after = word_width(doc, "2.0.");
    ASSERT_TRUE(after.has_value());
    EXPECT_NEAR(*after / *before, 1.0, 0.03);
  }
}

}  // namespace
}  // namespace vexa::edit::word_pieces_tests
