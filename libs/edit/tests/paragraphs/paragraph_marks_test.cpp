// Rewrites that keep the marks of a page's text: a footnote mark keeps its
// rise and size and stays with its word, a list item keeps its bullet, the
// gap after it and its hanging indent, a mark after a line moves with the
// line's end; and the notices an edit answers when its new text needs more
// room than its box or text markup lay over the rewritten words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "edit/paragraphs/edit_notices.hpp"
#include "edit/paragraphs/paragraph_edit.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "edit/text/line_edit.hpp"
#include "edit/text/line_tail.hpp"
#include "edit/text/page_text_runs.hpp"
#include "paragraph_lookup.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::edit::marks_tests {
namespace {

namespace objects = vexa::testing::objects;

constexpr std::string_view kFonts =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >> "
    "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>";

// A 300 x 200 page drawing `content` in Times (F1) and Helvetica (F2), with
// `entries` added to the page dictionary.
cos::Document marks_page(const std::string& content, const std::string& entries = "") {
  return objects::open(vexa::testing::one_page(content, "/MediaBox [0 0 300 200] " + entries, std::string(kFonts)));
}

using paragraph_lookup::paragraph_of;
using paragraph_lookup::runs_of;

const PageTextRun* run_with(const std::vector<PageTextRun>& runs, std::string_view text) {
  for (const PageTextRun& run : runs) {
    if (run.text.find(text) != std::string::npos) return &run;
  }
  return nullptr;
}

// The words of the runs, each with its run.
std::vector<std::string> all_words(const std::vector<PageTextRun>& runs) {
  std::vector<std::string> words;
  for (const PageTextRun& run : runs) {
    std::string word;
    for (const char c : run.text + " ") {
      if (c == ' ') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
  }
  return words;
}

// A footnote mark drawn raised and smaller after "2019": rewritten with a
// sentence after it, or with words before its word that wrap it onto
// another row, it keeps its rise and size beside its word, and the new
// words take the running text's look.
TEST(ParagraphMarks, FootnoteMarkKeepsItsRiseAndStaysWithItsWord) {
  const std::string content =
      "BT /F1 10 Tf 1 0 0 1 20 170 Tm (The form of the year 2019) Tj /F1 6.5 Tf 4 Ts (1\\)) Tj 0 Ts "
      "/F1 10 Tf ( is filled in by hand.) Tj ET\n"
      "BT /F1 10 Tf 1 0 0 1 20 60 Tm (Unchanged words below.) Tj ET\n";
  const struct {
    const char* label;
    std::string text;
  } cases[] = {
      {"a sentence after the mark",
       "The form of the year 20191) is filled in by hand. This added sentence of words tells the reader more."},
      {"words before the marked word",
       "The new and much longer form of the tax office of the year 20191) is filled in by hand."},
      {"a shorter text", "The form of 20191) is filled in."},
  };
  // The gap the page leaves between the mark and its word.
  double gap = 0;
  {
    const std::vector<PageTextRun> runs = runs_of(marks_page(content));
    const PageTextRun* mark = run_with(runs, "1)");
    const PageTextRun* year = run_with(runs, "2019");
    ASSERT_TRUE(mark && year && mark != year);
    gap = mark->bbox[0] - drawn_box(*year)[2];
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = marks_page(content);
    auto edited = edit_paragraph(doc, 0, paragraph_of(doc, "The form"), c.text, {});
    ASSERT_TRUE(edited.has_value()) << edited.error().fmt();
    const std::vector<PageTextRun> runs = runs_of(doc);
    const PageTextRun* mark = nullptr;
    for (const PageTextRun& run : runs) {
      if (run.text.find("1)") != std::string::npos) mark = &run;
    }
    const PageTextRun* year = run_with(runs, "2019");
    ASSERT_TRUE(mark && year);
    EXPECT_NEAR(mark->size, 6.5, 0.01) << mark->text;
    EXPECT_NEAR(mark->origin.y - year->origin.y, 4.0, 0.05);
    EXPECT_NEAR(mark->bbox[0] - drawn_box(*year)[2], gap, 1.0) << "the mark left its word";
    // Every other run is running text: its size, on its row's baseline.
    for (const PageTextRun& run : runs) {
      if (&run == mark || run.text.find_first_not_of(' ') == std::string::npos) continue;
      EXPECT_NEAR(run.size, 10, 0.01) << run.text;
      EXPECT_NEAR(run.state.rise, 0, 0.01) << run.text;
    }
    EXPECT_TRUE(run_with(runs, "Unchanged words below.")) << "the other text went";
  }
}

// A copyright sign made of a "c" and a circle drawn back over it in another
// font: set anew after more words, or on another row, the circle stays
// round its letter, a blank after the word before it, and the words after
// it follow the circle.
TEST(ParagraphMarks, SymbolDrawnBackOverItsLetterStaysOverIt) {
  // Helvetica's "O" (0.778 em) stands for the circle, centred on the "c".
  const std::string content =
      "BT /F1 10 Tf 1 0 0 1 20 170 Tm (Copyright) Tj ET\n"
      "BT /F1 10 Tf 1 0 0 1 66.6 170 Tm (c) Tj ET\n"
      "BT /F2 10 Tf 1 0 0 1 64.3 170 Tm (O) Tj ET\n"
      "BT /F1 10 Tf 1 0 0 1 74.6 170 Tm (2009 by the authors of the paper.) Tj ET\n"
      "BT /F1 10 Tf 1 0 0 1 20 60 Tm (Unchanged words below.) Tj ET\n";
  const struct {
    const char* label;
    std::string before;
  } cases[] = {
      {"words before it on its row", "All rights kept. "},
      {"words that wrap it onto the next row", "All rights are kept by the authors and their heirs for ever. "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = marks_page(content);
    const std::uint64_t paragraph = paragraph_of(doc, "Copyright");
    auto blocks = page_paragraphs(doc, 0);
    ASSERT_TRUE(blocks.has_value());
    const std::string text = c.before + (*blocks)[paragraph].text;
    auto edited = edit_paragraph(doc, 0, paragraph, text, {});
    ASSERT_TRUE(edited.has_value()) << edited.error().fmt();
    const std::vector<PageTextRun> runs = runs_of(doc);
    const PageTextRun* circle = nullptr;
    const PageTextRun* letter = nullptr;
    for (const PageTextRun& run : runs) {
      if (run.base_font == "Helvetica") circle = &run;
      if (run.text.ends_with("c")) letter = &run;
    }
    const PageTextRun* year = run_with(runs, "2009");
    ASSERT_TRUE(circle && letter && year && letter->word_boxes.size() >= 2 && !year->word_boxes.empty());
    const content::Rect o = drawn_box(*circle);
    const content::Rect l = letter->word_boxes.back();
    // The circle stands a blank (2.5) after the word before it, its middle
    // 0.63 left of the letter's as the page set it, and the year a blank
    // after the circle.
    EXPECT_NEAR(o[0] - letter->word_boxes[letter->word_boxes.size() - 2][2], 2.5, 0.2)
        << "the circle runs into the word before it";
    EXPECT_NEAR((o[0] + o[2]) / 2 - (l[0] + l[2]) / 2, -0.63, 0.1) << "the circle left its letter";
    EXPECT_NEAR(circle->origin.y, letter->origin.y, 0.05);
    EXPECT_NEAR(year->word_boxes.front()[0] - o[2], 2.52, 0.1) << "the words after it moved";
    EXPECT_TRUE(run_with(runs, "Unchanged words below.")) << "the other text went";
  }
}

// A note number raised at the start of a row, after the sentence before
// it: an edit elsewhere in the paragraph leaves it a note number.
TEST(ParagraphMarks, NoteNumberStartingARowStaysRaised) {
  const std::string content =
      "BT /F1 10 Tf 1 0 0 1 20 170 Tm (The first note ends with the date of July 2004.) Tj ET\n"
      "BT /F1 6.5 Tf 1 0 0 1 20 162 Tm (11) Tj ET\n"
      "BT /F1 10 Tf 1 0 0 1 27 158 Tm (The second note names the office.) Tj ET\n";
  cos::Document doc = marks_page(content);
  const std::uint64_t index = paragraph_of(doc, "The first");
  ASSERT_EQ(index, paragraph_of(doc, "11")) << "the note number belongs to the paragraph";
  auto blocks = page_paragraphs(doc, 0);
  ASSERT_TRUE(blocks.has_value());
  std::string text = (*blocks)[index].editor_text;
  text.replace(text.find(" of July"), 8, " in July");
  auto edited = edit_paragraph(doc, 0, index, text, {});
  ASSERT_TRUE(edited.has_value()) << edited.error().fmt();
  const std::vector<PageTextRun> runs = runs_of(doc);
  const PageTextRun* number = nullptr;
  for (const PageTextRun& run : runs) {
    if (run.text.find("11") != std::string::npos) number = &run;
  }
  const PageTextRun* note = run_with(runs, "second note");
  ASSERT_TRUE(number && note);
  EXPECT_NEAR(number->size, 6.5, 0.01) << number->text;
  EXPECT_NEAR(number->origin.y - note->origin.y, 4.0, 0.05);
}

// A bulleted item of one row, its text set off the bullet by a gap and
// wrapped onto three rows: the bullet stays, the first row's text starts
// where it did, and the later rows hang at that start.
TEST(ParagraphMarks, ListItemKeepsItsBulletGapAndHangingIndent) {
  const std::string content =
      "BT /F2 10 Tf 1 0 0 1 20 170 Tm (\\225) Tj ET\n"
      "BT /F1 10 Tf 1 0 0 1 34 170 Tm (Support debugging with a map of the source) Tj ET\n"
      "BT /F1 10 Tf 1 0 0 1 20 40 Tm (Another paragraph stays where it was.) Tj ET\n";
  cos::Document doc = marks_page(content);
  const std::uint64_t item = paragraph_of(doc, "Support");
  ASSERT_EQ(item, paragraph_of(doc, "\u2022")) << "the bullet and its text are one paragraph";
  const std::string text =
      "\u2022 Support debugging with a map of the source and of every file it was built from, which the readers "
      "of the program follow when they look for the line that failed";
  auto edited = edit_paragraph(doc, 0, item, text, {});
  ASSERT_TRUE(edited.has_value()) << edited.error().fmt();
  const std::vector<PageTextRun> runs = runs_of(doc);
  const PageTextRun* bullet = run_with(runs, "\u2022");
  ASSERT_TRUE(bullet);
  EXPECT_NEAR(bullet->bbox[0], 20, 0.5);
  // The rows of the item's text, by baseline: each starts at 34.
  std::vector<std::pair<double, double>> starts;
  for (const PageTextRun& run : runs) {
    if (&run == bullet || run.text.starts_with("Another") || run.text.find_first_not_of(' ') == std::string::npos)
      continue;
    bool found = false;
    for (auto& [baseline, start] : starts) {
      if (std::abs(baseline - run.origin.y) < 0.5) {
        start = std::min(start, drawn_box(run)[0]);
        found = true;
      }
    }
    if (!found) starts.emplace_back(run.origin.y, drawn_box(run)[0]);
  }
  ASSERT_GE(starts.size(), 2u);
  for (const auto& [baseline, start] : starts) EXPECT_NEAR(start, 34, 0.6) << "row at " << baseline;
  const std::vector<std::string> words = all_words(runs);
  for (const std::string_view word : {"Support", "readers", "failed", "Another"}) {
    EXPECT_NE(std::find(words.begin(), words.end(), word), words.end()) << word;
  }
}

// A raised mark and a full stop drawn onto a line's last word: when the
// line's text grows or shrinks, they move with its end.
TEST(ParagraphMarks, MarkAfterALineMovesWithItsEnd) {
  const std::string content =
      "BT /F1 10 Tf 1 0 0 1 20 170 Tm (I know the statutes) Tj /F1 6 Tf 4 Ts (1) Tj 0 Ts /F1 10 Tf (.) Tj ET\n"
      "BT /F1 10 Tf 1 0 0 1 20 150 Tm (Another line stays.) Tj ET\n";
  for (const std::string text : {"I know the statutes of the club", "I know it"}) {
    SCOPED_TRACE(text);
    cos::Document doc = marks_page(content);
    const std::vector<PageTextRun> before = runs_of(doc);
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(before[0].text, "I know the statutes");
    auto edited = edit_line(doc, 0, 0, text);
    ASSERT_TRUE(edited.has_value()) << edited.error().fmt();
    const std::vector<PageTextRun> runs = runs_of(doc);
    const PageTextRun* line = run_with(runs, text);
    const PageTextRun* mark = nullptr;
    for (const PageTextRun& run : runs) {
      if (run.text == "1") mark = &run;
    }
    ASSERT_TRUE(line && mark);
    EXPECT_NEAR(mark->bbox[0], drawn_box(*line)[2], 0.6);
    EXPECT_NEAR(mark->origin.y - line->origin.y, 4, 0.05);
    const PageTextRun* other = run_with(runs, "Another line stays.");
    ASSERT_TRUE(other);
    EXPECT_NEAR(other->bbox[0], 20, 0.01);
  }
  // Text in another font that goes on after the line is no mark: it stays.
  cos::Document doc = marks_page("BT /F1 10 Tf 1 0 0 1 20 170 Tm (Other words) Tj /F2 10 Tf (, and more) Tj ET\n");
  const std::vector<PageTextRun> before = runs_of(doc);
  const PageTextRun* rest = run_with(before, "and more");
  ASSERT_TRUE(rest && before[0].text == "Other words");
  const double start = rest->bbox[0];
  auto edited = edit_line(doc, 0, 0, "Other words grown");
  ASSERT_TRUE(edited.has_value()) << edited.error().fmt();
  const std::vector<PageTextRun> after = runs_of(doc);
  rest = run_with(after, "and more");
  ASSERT_TRUE(rest);
  EXPECT_NEAR(rest->bbox[0], start, 0.01);
}

// A footnote mark and the full stop after it, each drawn by its own text
// matrix and kerned a little into the glyph before: the line's listing
// holds them, as the page shows them, and a new text given as listed
// draws them once, moved with the line's end.
TEST(ParagraphMarks, MarksDrawnOntoALineAreListedWithIt) {
  const std::string content =
      "BT /F1 10 Tf 1 0 0 1 20 170 Tm (I know the statutes) Tj "
      "0.6 0 0 0.6 95.21 174 Tm (1) Tj 1 0 0 1 98.18 170 Tm (.) Tj ET\n"
      "BT /F1 10 Tf 1 0 0 1 20 150 Tm (Another line stays.) Tj ET\n";
  cos::Document doc = marks_page(content);
  const std::vector<PageTextRun> before = runs_of(doc);
  ASSERT_EQ(before.size(), 4u);
  EXPECT_EQ(tail_runs(before), (std::vector<bool>{false, true, true, false}));
  EXPECT_EQ(line_tails(before), (std::vector<std::vector<std::uint64_t>>{{1, 2}, {}, {}, {}}));
  EXPECT_EQ(listed_line_text(before, 0), "I know the statutes1.");
  EXPECT_EQ(listed_line_text(before, 3), "Another line stays.");
  const content::Rect box = listed_line_box(before, 0);
  EXPECT_NEAR(box[2], before[2].bbox[2], 0.01);
  EXPECT_LE(box[1], before[1].bbox[1]);
  EXPECT_GE(box[3], before[1].bbox[3]);

  auto edited = edit_line(doc, 0, 0, "I know the statutes of the club1.");
  ASSERT_TRUE(edited.has_value()) << edited.error().fmt();
  const std::vector<PageTextRun> runs = runs_of(doc);
  const std::vector<std::string> words = all_words(runs);
  EXPECT_EQ(std::ranges::count(words, "1"), 1);
  EXPECT_EQ(std::ranges::count(words, "club1."), 0);
  const PageTextRun* line = run_with(runs, "I know the statutes of the club");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "I know the statutes of the club");
  const auto at = std::ranges::find_if(runs, [](const PageTextRun& r) { return r.text == "1"; });
  ASSERT_NE(at, runs.end());
  EXPECT_NEAR(at->bbox[0], drawn_box(*line)[2], 0.6);
  EXPECT_NEAR(at->origin.y - line->origin.y, 4, 0.05);
  EXPECT_EQ(listed_line_text(runs, static_cast<std::uint64_t>(line - runs.data())),
            "I know the statutes of the club1.");
  const PageTextRun* other = run_with(runs, "Another line stays.");
  ASSERT_TRUE(other);
  EXPECT_NEAR(other->bbox[0], 20, 0.01);

  // A note's number after a figure is listed apart from it, and a new text
  // given either way draws the mark once.
  for (const std::string text : {"Total 7500 1", "Total 7500 1 ", "Total 75001"}) {
    SCOPED_TRACE(text);
    cos::Document figures =
        marks_page("BT /F1 10 Tf 1 0 0 1 20 170 Tm (Total 750) Tj /F1 6 Tf 4 Ts (1) Tj ET\n");
    const std::vector<PageTextRun> listed = runs_of(figures);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed_line_text(listed, 0), "Total 750 1");
    ASSERT_TRUE(edit_line(figures, 0, 0, text).has_value());
    const std::vector<PageTextRun> now = runs_of(figures);
    EXPECT_EQ(all_words(now), (std::vector<std::string>{"Total", "7500", "1"}));
    EXPECT_EQ(listed_line_text(now, 0), "Total 7500 1");
  }
}

// What an edit says when its new text needs more room than its box, or
// its words were under text markup.
TEST(ParagraphMarks, EditNoticesNameWhatTheNewTextCovers) {
  const std::string two_rows =
      "BT /F1 10 Tf 1 0 0 1 20 {} Tm (The first paragraph has a few words on its) Tj ET\n"
      "BT /F1 10 Tf 1 0 0 1 20 {} Tm (second row, and ends there.) Tj ET\n";
  const auto at = [&](int top) {
    std::string s = two_rows;
    s.replace(s.find("{}"), 2, std::to_string(top));
    s.replace(s.find("{}"), 2, std::to_string(top - 12));
    return s;
  };
  const std::string longer =
      "The first paragraph has a few words on its second row, and now it goes on with many more words than its "
      "box has room for, so that it runs on over the rows below it and further down the page than before.";
  const struct {
    const char* label;
    std::string content;
    std::string entries;
    std::string text;
    std::vector<std::string> expected;  // pieces of the notices, in order; empty: none
  } cases[] = {
      {"grows into the next paragraph",
       at(170) + "BT /F1 10 Tf 1 0 0 1 20 134 Tm (The next paragraph starts here.) Tj ET\n", "", longer,
       {"the new text of paragraph 1 needs more room than its box (it reaches",
        "now lies over paragraph 2 (\"The next paragraph starts here.\")", "other text was not moved"}},
      {"grows over a form field", at(170),
       "/Annots [<< /Type /Annot /Subtype /Widget /FT /Tx /T (total) /Rect [20 120 120 150] >>]", longer,
       {"now lies over form field \"total\""}},
      {"grows past the page's bottom", at(30), "", longer,
       {"now lies over the page's bottom edge", "is off the page, where no reader shows it"}},
      {"grows into blank space", at(170) + "BT /F1 10 Tf 1 0 0 1 20 40 Tm (A far paragraph.) Tj ET\n", "",
       longer, {"(it reaches", "and fills the space before paragraph 2 (\"A far paragraph.\")"}},
      {"highlight over rewritten words", at(170),
       "/Annots [<< /Type /Annot /Subtype /Highlight /Rect [20 166 80 178] "
       "/QuadPoints [20 178 80 178 20 166 80 166] >>]",
       "A new start of the paragraph on its second row, and ends there.",
       {"the highlight over \"The first paragraph\" no longer marks the same words"}},
      {"highlight over words that stay", at(170),
       "/Annots [<< /Type /Annot /Subtype /Highlight /Rect [20 166 80 178] "
       "/QuadPoints [20 178 80 178 20 166 80 166] >>]",
       "The first paragraph has a few words on its second row, and ends.", {}},
      {"a shorter text", at(170) + "BT /F1 10 Tf 1 0 0 1 20 134 Tm (The next paragraph starts here.) Tj ET\n", "",
       "The first paragraph is short.", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = marks_page(c.content, c.entries);
    const std::uint64_t index = paragraph_of(doc, "The first");
    auto before = item_before_edit(doc, 0, index, false);
    ASSERT_TRUE(before.has_value()) << before.error().fmt();
    auto edited = edit_paragraph(doc, 0, index, c.text, {});
    ASSERT_TRUE(edited.has_value()) << edited.error().fmt();
    const std::vector<std::string> notices = edit_notices(*before, doc);
    std::string all;
    for (const std::string& notice : notices) all += notice + "\n";
    if (c.expected.empty()) {
      EXPECT_TRUE(notices.empty()) << all;
      continue;
    }
    std::size_t from = 0;
    for (const std::string& piece : c.expected) {
      const std::size_t found = all.find(piece, from);
      EXPECT_NE(found, std::string::npos) << piece << "\nin: " << all;
      if (found != std::string::npos) from = found + piece.size();
    }
    // The words of the new text are all on the page, or said to be off it.
    const std::vector<std::string> words = all_words(runs_of(doc));
    EXPECT_NE(std::find(words.begin(), words.end(), "paragraph"), words.end());
  }
}

// A line edit under a highlight: where the line's words keep their text but
// not their place (a centred title grown on both sides), the highlight no
// longer marks them and the answer says so; where they stay put, it still
// does and nothing is said.
TEST(ParagraphMarks, HighlightOverWordsThatMoveIsSaid) {
  // Two rows centred on the page's middle (x = 150), the first one
  // highlighted over its first two words.
  const std::string title =
      "BT /F1 10 Tf 1 0 0 1 84.5 170 Tm (Trace-based Type Specialization) Tj ET\n"
      "BT /F1 10 Tf 1 0 0 1 121.3 158 Tm (for Languages) Tj ET\n";
  const std::string left =
      "BT /F1 10 Tf 1 0 0 1 20 170 Tm (Trace-based Type Specialization) Tj ET\n"
      "BT /F1 10 Tf 1 0 0 1 20 150 Tm (Another line stays.) Tj ET\n";
  const auto highlight = [](double x0, double x1) {
    return fmt::format("/Annots [<< /Type /Annot /Subtype /Highlight /Rect [{0} 166 {1} 178] "
                       "/QuadPoints [{0} 178 {1} 178 {0} 166 {1} 166] >>]",
                       x0, x1);
  };
  const struct {
    const char* label;
    std::string content;
    std::string entries;
    bool said;
  } cases[] = {
      {"centred title grown on both sides", title, highlight(84.5, 156.5), true},
      {"left line grown at its end", left, highlight(20, 92), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = marks_page(c.content, c.entries);
    const double start = runs_of(doc).at(0).bbox[0];
    auto before = item_before_edit(doc, 0, 0, true);
    ASSERT_TRUE(before.has_value()) << before.error().fmt();
    auto edited = edit_line(doc, 0, 0, "Trace-based Type Specializationtion");
    ASSERT_TRUE(edited.has_value()) << edited.error().fmt();
    const PageTextRun* line = run_with(runs_of(doc), "Trace-based");
    ASSERT_TRUE(line);
    // The fixture does what the case says of it: the words moved or not.
    EXPECT_EQ(std::abs(line->bbox[0] - start) > 3, c.said) << line->bbox[0] << " was " << start;
    std::string all;
    for (const std::string& notice : edit_notices(*before, doc)) all += notice + "\n";
    const bool said = all.find("the highlight over \"Trace-based Type\" no longer marks the same words") !=
                      std::string::npos;
    EXPECT_EQ(said, c.said) << all;
  }
}

// The right end of the new text's words drawn on the rows of `runs` that
// `edited` (the old runs) did not hold, and whether any was drawn.
double new_right_end(const std::vector<PageTextRun>& after, const std::vector<PageTextRun>& before) {
  double right = -1;
  for (const PageTextRun& run : after) {
    const bool old = std::any_of(before.begin(), before.end(), [&](const PageTextRun& b) {
      return b.text == run.text && std::abs(b.bbox[0] - run.bbox[0]) < 0.01 &&
             std::abs(b.origin.y - run.origin.y) < 0.01;
    });
    if (old) continue;
    for (const auto& box : run.word_boxes) right = std::max(right, box[2]);
  }
  return right;
}

// A longer word on a ragged line that already reaches its paragraph's right
// edge: the line takes narrower word gaps, as a justified line does, and
// where they are not enough it runs on and the answer says how far past
// the paragraph's edge it now reaches.
TEST(ParagraphMarks, LongerRaggedLineStaysAtItsParagraphsEdgeOrSaysItRunsPast) {
  const std::string content =
      "BT /F1 10 Tf 1 0 0 1 20 170 Tm (The first paragraph has a few words on its) Tj ET\n"
      "BT /F1 10 Tf 1 0 0 1 20 158 Tm (second row, and it ends) Tj ET\n"
      "BT /F1 10 Tf 1 0 0 1 20 146 Tm (there.) Tj ET\n";
  // A list item whose first row (its bullet's) is its longest.
  const std::string item =
      "BT /F1 10 Tf 1 0 0 1 20 170 Tm (- The first paragraph has a few words on its) Tj ET\n"
      "BT /F1 10 Tf 1 0 0 1 27 158 Tm (second row, and it ends) Tj ET\n"
      "BT /F1 10 Tf 1 0 0 1 27 146 Tm (there.) Tj ET\n";
  const struct {
    const char* label;
    const std::string& content;
    std::string text;
    bool runs_past;
  } cases[] = {
      {"a letter more fits in narrower gaps", content, "The first paragraphs has a few words on its", false},
      {"a long word runs past, said", content, "The first paragraph has a few wordsandwordsandwords on its",
       true},
      {"a list item's first row", item, "- The first paragraphs has a few words on its", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = marks_page(c.content);
    const std::vector<PageTextRun> old_runs = runs_of(doc);
    const PageTextRun* first = run_with(old_runs, "The first");
    ASSERT_TRUE(first);
    const double edge = first->bbox[2];
    const std::uint64_t line = static_cast<std::uint64_t>(first - old_runs.data());
    auto before = item_before_edit(doc, 0, line, true);
    ASSERT_TRUE(before.has_value()) << before.error().fmt();
    auto edited = edit_line(doc, 0, line, c.text);
    ASSERT_TRUE(edited.has_value()) << edited.error().fmt();
    const std::vector<PageTextRun> after = runs_of(doc);
    // The other rows stay where they were.
    for (const std::string_view kept : {"second row", "there."}) {
      const PageTextRun* was = run_with(old_runs, kept);
      const PageTextRun* now = run_with(after, kept);
      ASSERT_TRUE(was && now) << kept;
      EXPECT_NEAR(now->bbox[0], was->bbox[0], 0.01) << kept;
    }
    const double right = new_right_end(after, old_runs);
    const std::vector<std::string> notices = edit_notices(*before, doc);
    std::string all;
    for (const std::string& notice : notices) all += notice + "\n";
    if (!c.runs_past) {
      EXPECT_LE(right, edge + 0.5);
      EXPECT_TRUE(notices.empty()) << all;
    } else {
      EXPECT_GT(right, edge + 2);
      EXPECT_NE(
          all.find("the new text of line " + std::to_string(line + 1) + " needs more room than its box"),
          std::string::npos)
          << all;
      EXPECT_NE(all.find("pt past the right edge of paragraph 1"), std::string::npos) << all;
    }
  }
}

// A line that is a paragraph of its own may grow to the page's right margin
// (as far from the right edge as the body is from the left one); one that
// runs past it says so.
TEST(ParagraphMarks, LoneLinePastThePageMarginSaysSo) {
  const std::string content =
      "BT /F1 10 Tf 1 0 0 1 20 170 Tm (A body row at the left margin) Tj ET\n"
      "BT /F1 10 Tf 1 0 0 1 150 110 Tm (A lone label) Tj ET\n";
  const struct {
    const char* label;
    std::string text;
    bool runs_past;
  } cases[] = {
      {"a longer label inside the margin", "A lone label grown", false},
      {"a label far too long", "A lone label that has grown far too long", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = marks_page(content);
    const std::vector<PageTextRun> old_runs = runs_of(doc);
    const PageTextRun* lone = run_with(old_runs, "A lone");
    ASSERT_TRUE(lone);
    const std::uint64_t line = static_cast<std::uint64_t>(lone - old_runs.data());
    auto before = item_before_edit(doc, 0, line, true);
    ASSERT_TRUE(before.has_value()) << before.error().fmt();
    ASSERT_TRUE(edit_line(doc, 0, line, c.text).has_value());
    const double right = new_right_end(runs_of(doc), old_runs);
    std::string all;
    for (const std::string& notice : edit_notices(*before, doc)) all += notice + "\n";
    if (!c.runs_past) {
      EXPECT_LE(right, 280.5);
      EXPECT_EQ(all, "");
    } else {
      EXPECT_GT(right, 282);
      EXPECT_NE(all.find("pt past the page's right margin"), std::string::npos) << all;
    }
  }
}

// A note in the margin drawn inside a clipping rectangle: a longer line
// that reaches out of the rectangle is hidden there, and the notices say
// so; one that stays inside, or a line drawn without a clip, says nothing
// of a clip. The rectangle of the last case is given in a scaled space.
TEST(ParagraphMarks, NewTextOutsideItsClipIsSaidHidden) {
  const std::string body = "BT /F1 10 Tf 1 0 0 1 20 170 Tm (A body row at the left margin) Tj ET\n";
  const std::string note = "BT /F2 10 Tf 1 0 0 1 214 110 Tm (in fact a lot) Tj ET\n";
  const struct {
    const char* label;
    std::string clip;
    std::string text;
    bool hidden;
  } cases[] = {
      {"a longer line past the clip", "q 210 90 m 270 90 l 270 130 l 210 130 l h W n ", "in factfact a lot",
       true},
      {"the same words inside the clip", "q 210 90 m 270 90 l 270 130 l 210 130 l h W n ", "in fact a lot",
       false},
      {"no clip", "q ", "in factfact a lot", false},
      {"a clip in a scaled space", "q 0.1 0 0 0.1 0 0 cm 2100 900 600 400 re W* n 10 0 0 10 0 0 cm ",
       "in factfact a lot", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = marks_page(body + c.clip + note + "Q\n");
    const std::vector<PageTextRun> old_runs = runs_of(doc);
    const PageTextRun* lone = run_with(old_runs, "in fact");
    ASSERT_TRUE(lone);
    const std::uint64_t line = static_cast<std::uint64_t>(lone - old_runs.data());
    auto before = item_before_edit(doc, 0, line, true);
    ASSERT_TRUE(before.has_value()) << before.error().fmt();
    ASSERT_TRUE(edit_line(doc, 0, line, c.text).has_value());
    std::string all;
    for (const std::string& notice : edit_notices(*before, doc)) all += notice + "\n";
    const std::size_t said =
        all.find("outside the clipping area it is drawn in, and what lies outside it is hidden");
    EXPECT_EQ(said != std::string::npos, c.hidden) << all;
  }
}

// A one-row paragraph between the paragraphs of a column, given a sentence more,
// wraps at the column's right edge (where the rows around it end), not at
// the page's.
TEST(ParagraphMarks, GrownOneRowParagraphWrapsAtTheRowsAroundIt) {
  const std::string content =
      "BT /F1 10 Tf 1 0 0 1 20 170 Tm (The first paragraph has a few words on its) Tj ET\n"
      "BT /F1 10 Tf 1 0 0 1 20 158 Tm (second row, and ends there at the column edge.) Tj ET\n"
      "BT /F1 10 Tf 1 0 0 1 20 140 Tm (A row of its own.) Tj ET\n"
      "BT /F1 10 Tf 1 0 0 1 20 122 Tm (The next paragraph starts here, and it goes) Tj ET\n"
      "BT /F1 10 Tf 1 0 0 1 20 110 Tm (on to the end of the column like the first.) Tj ET\n";
  cos::Document doc = marks_page(content);
  const std::vector<PageTextRun> old_runs = runs_of(doc);
  const std::uint64_t index = paragraph_of(doc, "A row of");
  auto blocks = page_paragraphs(doc, 0);
  ASSERT_TRUE(blocks.has_value());
  ASSERT_EQ((*blocks)[index].rows.size(), 1u);
  double column_edge = 0;
  for (const std::string_view row : {"second row", "The next"}) {
    const PageTextRun* run = run_with(old_runs, row);
    ASSERT_TRUE(run) << row;
    column_edge = std::max(column_edge, run->bbox[2]);
  }
  auto edited = edit_paragraph(
      doc, 0, index, "A row of its own. This added sentence handles the case where a reader wants more.", {});
  ASSERT_TRUE(edited.has_value()) << edited.error().fmt();
  const std::vector<PageTextRun> after = runs_of(doc);
  const double right = new_right_end(after, old_runs);
  EXPECT_GT(right, 0);
  EXPECT_LE(right, column_edge + 0.5);
  const std::vector<std::string> words = all_words(after);
  EXPECT_NE(std::find(words.begin(), words.end(), "reader"), words.end());
}

}  // namespace
}  // namespace vexa::edit::marks_tests
