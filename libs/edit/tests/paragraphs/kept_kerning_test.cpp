// Words a rewrite keeps from the old text draw as wide as they did: a word
// the page kerned with TJ numbers (in one show or across two) is drawn with
// its own moves again, and a row whose shows set other character spacing
// is set at their mean, not at its first show's. The page is read back with pdftotext, as people read it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "edit/paragraphs/paragraph_rewrite.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "edit/text/page_text_runs.hpp"
#include "pdftotext_words.hpp"
#include "rewrite_judging.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::edit::text::rewrite {
namespace kept_kerning_test {

namespace objects = vexa::testing::objects;
using judging::words_of;
using shown_words::Word;

// A kept word may draw this share wider or narrower than it did.
constexpr double kKeptWidth = 0.03;

// Times-Roman's widths of codes 32 to 122.
constexpr int kTimes[] = {250, 333, 408, 500, 500, 833, 778, 180, 333, 333, 500, 564, 250, 333, 250, 278,
                          500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 278, 278, 564, 564, 564, 444,
                          921, 722, 667, 667, 722, 611, 556, 722, 722, 333, 389, 722, 611, 889, 722, 722,
                          556, 722, 667, 556, 611, 722, 722, 944, 722, 722, 611, 333, 278, 333, 469, 500,
                          333, 444, 500, 444, 500, 444, 333, 500, 500, 278, 278, 500, 278, 778, 500, 500,
                          500, 500, 333, 389, 278, 500, 500, 722, 500, 500, 444};

// /F3: another subset of Times whose widths are rounded another way, as
// some printers write a subset per run: every glyph 8% wider.
std::string subset_font() {
  std::string widths;
  for (const int w : kTimes) widths += fmt::format(" {}", std::lround(w * 1.08));
  return fmt::format(
      "/F3 << /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Times-Roman /Encoding /WinAnsiEncoding "
      "/FirstChar 32 /LastChar 122 /Widths [{}] >>",
      widths);
}

// /F4: another face of Times named as /F1 is (writers name the subsets of
// a family's upright, bold and italic faces alike): its letters a to m are
// 12% wider, the others as wide.
std::string other_face_font() {
  std::string widths;
  for (std::size_t i = 0; i < std::size(kTimes); ++i) {
    const bool wider = 32 + i >= 'a' && 32 + i <= 'm';
    widths += fmt::format(" {}", std::lround(kTimes[i] * (wider ? 1.12 : 1.0)));
  }
  return fmt::format(
      "/F4 << /Type /Font /Subtype /Type1 /BaseFont /GHIJKL+Times-Roman /Encoding /WinAnsiEncoding "
      "/FirstChar 32 /LastChar 122 /Widths [{}] >>",
      widths);
}

// A 300 x 200 page of Times rows 12 points apart from y = 170 at x = 40,
// each row one show (or several) written as given, with a line of
// Helvetica below them that no edit touches.
cos::Document page_of(const std::vector<std::string>& rows) {
  std::string content = "BT /F1 10 Tf 1 0 0 1 40 170 Tm\n";
  for (std::size_t i = 0; i < rows.size(); ++i) content += (i == 0 ? "" : "0 -12 Td ") + rows[i] + "\n";
  content += "ET\nBT /F2 8 Tf 1 0 0 1 40 40 Tm (A line that stays as it is) Tj ET\n";
  return objects::open(vexa::testing::one_page(
      content, "/MediaBox [0 0 300 200]",
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >> "
      "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> " +
          subset_font() + " " + other_face_font() + " >> >>"));
}

// The width of each word of three letters or more the first time
// pdftotext reads it in the paragraph (above y = 150 from the top).
std::map<std::string, double> paragraph_widths(const std::vector<Word>& words) {
  std::map<std::string, double> out;
  for (const Word& w : words) {
    if (w.y0 <= 150 && w.text.size() >= 3) out.try_emplace(w.text, w.x1 - w.x0);
  }
  return out;
}

struct Case {
  const char* label;
  std::vector<std::string> rows;
  // The paragraph's text as the rows read.
  std::string text;
};

std::vector<Case> cases() {
  const std::string text =
      "A Way, Tom said, AVAIL was the word. We saw it on every page of the paper that day, "
      "and the rest of the team read it too.";
  // The kerned words: "Way," "AVAIL" "We" "To" pairs pulled together as a
  // typesetter's kerning table does, the blanks drawn as glyphs.
  const std::vector<std::string> kerned = {
      "[(A W) 120 (ay, T) 80 (om said, A) 135 (V) 135 (A) 60 (IL was the word.)] TJ",
      "[(W) 80 (e saw it on every page of the paper that day,)] TJ",
      "[(and the rest of the team read it too.)] TJ",
  };
  // The same words in several fonts: the styled rewrite keeps each run's.
  // Its rows are kerned as lightly as printed pages are: it fits each
  // run's letters to the width the page drew them at, kerns included, so
  // heavy kerning would narrow the run's other words.
  std::vector<std::string> mixed = kerned;
  mixed[0] = "[(A W) 120 (ay, T) 80 (om said, AVAIL was the word.)] TJ";
  mixed[2] = "(and the rest of the ) Tj /F2 10 Tf (team) Tj /F1 10 Tf ( read it too.) Tj";
  // A row whose first show is set apart by its own character spacing: the
  // rest of the row, and the new text, are set as most of its glyphs are.
  const std::vector<std::string> spaced = {
      "1.5 Tc (A) Tj 0 Tc ( Way, Tom said, AVAIL was the word.) Tj",
      "(We saw it on every page of the paper that day,) Tj",
      "(and the rest of the team read it too.) Tj",
  };
  // A word two shows draw, the second moved closer by its array's number
  // before its first glyph, as pages set dot leaders dot by dot.
  std::vector<std::string> across = kerned;
  across[0] = "(A W) Tj [150 (ay, T) 80 (om said, A) 135 (V) 135 (A) 60 (IL was the word.)] TJ";
  // A kerned word drawn in another subset of the face: it keeps its width
  // when the text is set in the paragraph's subset.
  std::vector<std::string> subset = kerned;
  subset[0] =
      "[(A W) 120 (ay, T) 80 (om said, )] TJ /F3 10 Tf [(A) 135 (V) 135 (A) 60 (IL)] TJ /F1 10 Tf "
      "( was the word.) Tj";
  // A word in another face of the font, named as the paragraph's font is.
  std::vector<std::string> faces = mixed;
  faces[2] = "(and the rest of the ) Tj /F4 10 Tf (team) Tj /F1 10 Tf ( read it too.) Tj";
  return {{"kerned", kerned, text},
          {"a face named as the paragraph's", faces, text},
          {"kerned in another subset", subset, text},
          {"kerned, mixed fonts", mixed, text},
          {"spaced first show", spaced, text},
          {"kerned across shows", across, text}};
}

// The edits people make: a sentence more, a sentence less, a longer word.
std::vector<std::pair<const char*, std::string>> edits(const std::string& text) {
  std::string longer = text;
  longer.replace(longer.find("paper"), 5, "newspaper");
  return {
      {"grow",
       "A Way, Tom said, AVAIL was the word. This added sentence of thirteen words tells the reader a "
       "little more about it. We saw it on every page of the paper that day."},
      {"shrink", "A Way, Tom said, AVAIL was the word. The rest of the team read it too."},
      {"word", longer},
  };
}

TEST(KeptKerning, KeptWordsDrawAtTheirOldWidth) {
  if (!shown_words::have_pdftotext()) GTEST_SKIP() << "pdftotext is not installed";
  for (const Case& c : cases()) {
    for (const auto& [label, new_text] : edits(c.text)) {
      SCOPED_TRACE(fmt::format("{}: {}", c.label, label));
      cos::Document doc = page_of(c.rows);
      const auto before = shown_words::pdftotext_words(doc);
      ASSERT_TRUE(before.has_value());
      const auto old_widths = paragraph_widths(*before);
      ASSERT_TRUE(old_widths.contains("Way,"));

      auto result = judging::rewrite_paragraph_of_first_run(doc, new_text);
      ASSERT_TRUE(result.has_value()) << result.error().fmt();
      const auto after = shown_words::pdftotext_words(doc);
      ASSERT_TRUE(after.has_value());

      // The line below stays put; new words stay inside the paragraph's box.
      const auto read = judging::judge_rewritten(*before, *after, {39.5, 300.0}, old_widths, kKeptWidth);
      EXPECT_EQ(read, words_of(new_text));
    }
  }
}

}  // namespace kept_kerning_test
}  // namespace vexa::edit::text::rewrite
