// A rewritten paragraph whose rows were each drawn inside a clipping
// rectangle of their own draws its new text under a clip that shows it,
// not under the clip of a row the new text no longer reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "edit/paragraphs/edit_notices.hpp"
#include "edit/paragraphs/paragraph_edit.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "edit/text/page_text_runs.hpp"
#include "paragraph_lookup.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::edit::clip_tests {
namespace {

namespace objects = vexa::testing::objects;

constexpr std::string_view kFonts =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> "
    "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >> >> >>";

cos::Document clip_page(const std::string& content) {
  return objects::open(vexa::testing::one_page(content, "/MediaBox [0 0 300 200] ", std::string(kFonts)));
}

using paragraph_lookup::paragraph_of;
using paragraph_lookup::runs_of;

// How far the run's drawn box reaches outside its clip (0 inside it or
// without a clip).
double outside_clip(const PageTextRun& run) {
  if (!run.clip) return 0;
  const auto& clip = *run.clip;
  const content::Rect box = drawn_box(run);
  return std::max({0.0, clip[0] - box[0], box[2] - clip[2], clip[1] - box[1], box[3] - clip[3]});
}

// A footnote of two rows, each drawn inside a clip of its own that holds
// just that row (the second clip set after the first is restored), above a
// body row without a clip. Its second sentence taken out, the rest fits on
// the first row: it is drawn where the first row was and is visible there
// (a word in bold drawn in its own font too),
// the body row stays as it was, and no notice speaks of a hidden text.
TEST(ParagraphClip, RewrittenTextIsDrawnUnderAClipThatShowsIt) {
  const std::string body = "BT /F1 9 Tf 1 0 0 1 20 60 Tm (A body row below the note) Tj ET\n";
  const struct {
    const char* label;
    std::string content;
  } cases[] = {
      {"each row under its own clip",
       "q 18 116 262 12 re W n BT /F1 9 Tf 1 0 0 1 20 120 Tm (Tick yes or no here. The second sentence runs) "
       "Tj "
       "ET Q\n"
       "q 18 104 262 12 re W n BT /F1 9 Tf 1 0 0 1 20 108 Tm (on to the next row of the note.) Tj ET Q\n"},
      {"each row under its own clip, a word in bold",
       "q 18 116 262 12 re W n BT /F1 9 Tf 1 0 0 1 20 120 Tm (Tick ) Tj /F2 9 Tf (yes) Tj /F1 9 Tf "
       "( or no here. The second sentence runs) Tj ET Q\n"
       "q 18 104 262 12 re W n BT /F1 9 Tf 1 0 0 1 20 108 Tm (on to the next row of the note.) Tj ET Q\n"},
      {"both rows under one clip",
       "q 18 104 262 24 re W n BT /F1 9 Tf 1 0 0 1 20 120 Tm (Tick yes or no here. The second sentence runs) "
       "Tj "
       "ET\n"
       "BT /F1 9 Tf 1 0 0 1 20 108 Tm (on to the next row of the note.) Tj ET Q\n"
       "q 18 20 262 12 re W n BT /F1 9 Tf 1 0 0 1 20 24 Tm (A boxed row at the foot) Tj ET Q\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = clip_page(c.content + body);
    const std::vector<PageTextRun> old_runs = runs_of(doc);
    const std::uint64_t note = paragraph_of(doc, "Tick");
    auto before = item_before_edit(doc, 0, note, false);
    ASSERT_TRUE(before.has_value()) << before.error().fmt();
    const double was_hidden = outside_clip(old_runs[before->item.lines.front()]);
    auto edited = edit_paragraph(doc, 0, note, "Tick yes or no here.", {});
    ASSERT_TRUE(edited.has_value()) << edited.error().fmt();

    const std::vector<PageTextRun> runs = runs_of(doc);
    const auto body_row =
        std::ranges::find_if(runs, [](const PageTextRun& r) { return r.text.starts_with("A body"); });
    ASSERT_NE(body_row, runs.end());
    EXPECT_NEAR(body_row->bbox[0], 20, 0.01);
    EXPECT_NEAR(body_row->origin.y, 60, 0.01);
    std::string shown;
    for (const PageTextRun& run : runs) {
      if (run.origin.y < 100 || run.origin.y > 130 || run.text.find_first_not_of(' ') == std::string::npos)
        continue;
      shown += run.text;
      EXPECT_NEAR(run.origin.y, 120, 0.01) << run.text;
      EXPECT_LE(outside_clip(run), was_hidden + 0.01) << run.text;
    }
    EXPECT_EQ(shown, "Tick yes or no here.");
    std::string all;
    for (const std::string& notice : edit_notices(*before, doc)) all += notice + "\n";
    EXPECT_EQ(all.find("clipping area"), std::string::npos) << all;
  }
}

// The same footnote given a sentence more needs a third row. Drawn under
// the clip of either row, two of its three rows would be hidden: it is
// drawn outside the rows' clips, and every row shows. Rows that were drawn
// inside one box (a note in a frame) keep to it: their new text is drawn
// in that box, and the notice says what lies outside it is hidden.
TEST(ParagraphClip, GrownRowsLeaveTheClipsOfSingleRowsButNotABox) {
  const std::string rows =
      "BT /F1 9 Tf 1 0 0 1 20 120 Tm (Tick yes or no here. The second sentence runs) Tj ET\n";
  const std::string second = "BT /F1 9 Tf 1 0 0 1 20 108 Tm (on to the next row of the note.) Tj ET\n";
  const struct {
    const char* label;
    std::string content;
    bool boxed;
  } cases[] = {
      {"each row under its own clip",
       "q 18 116 230 12 re W n " + rows + "Q\nq 18 104 230 12 re W n " + second + "Q\n", false},
      {"both rows in one box", "q 18 104 230 24 re W n " + rows + second + "Q\n", true},
  };
  const std::string added = " A sentence added here needs one more row of the note to hold it.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = clip_page(c.content);
    const std::uint64_t note = paragraph_of(doc, "Tick");
    auto before = item_before_edit(doc, 0, note, false);
    ASSERT_TRUE(before.has_value()) << before.error().fmt();
    const std::string text = before->item.text + added;
    auto edited = edit_paragraph(doc, 0, note, text, {});
    ASSERT_TRUE(edited.has_value()) << edited.error().fmt();

    const std::vector<PageTextRun> runs = runs_of(doc);
    std::string shown;
    double lowest = 200;
    for (const PageTextRun& run : runs) {
      if (run.text.find_first_not_of(' ') == std::string::npos) continue;
      shown += run.text + " ";
      lowest = std::fmin(lowest, run.origin.y);
      if (c.boxed) {
        ASSERT_TRUE(run.clip.has_value()) << run.text;
        EXPECT_NEAR((*run.clip)[1], 104, 0.01) << run.text;
        EXPECT_NEAR((*run.clip)[3], 128, 0.01) << run.text;
      } else {
        EXPECT_LE(outside_clip(run), 0.01) << run.text;
      }
    }
    EXPECT_LT(lowest, 100);
    EXPECT_NE(shown.find("to hold it."), std::string::npos) << shown;
    std::string all;
    for (const std::string& notice : edit_notices(*before, doc)) all += notice + "\n";
    EXPECT_EQ(all.find("outside it is hidden") != std::string::npos, c.boxed) << all;
  }
}

}  // namespace
}  // namespace vexa::edit::clip_tests
