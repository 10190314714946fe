// Editing a picked paragraph: the check that the document is unchanged, the
// edit entry, and the measurement of a draft against the page's other text.
#include "edit/paragraphs/paragraph_edit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "edit/text/page_text_runs.hpp"
#include "pdftotext_words.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::edit {
namespace {

namespace objects = testing::objects;

// A title and a two-line paragraph in 12-point Helvetica on a 400 × 300 page.
cos::Document page() {
  // The two text objects stand apart on purpose: the title's baseline is at 250, and the body
  // starts at 200. TL sets a leading of 14, and the ' operator moves down by it before showing its
  // string, so the second body line sits at 200 - 14 = 186. Tests that count rows or compare
  // heights depend on these figures.
  return objects::open(testing::one_page(
      "BT /F1 18 Tf 40 250 Td (Quarterly Notes) Tj ET "
      "BT /F1 12 Tf 40 200 Td 14 TL (The first line of the body) Tj (and its second line.) ' ET",
      "/MediaBox [0 0 400 300]",
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> "
      ">>"));
}

// The paragraph that holds the body text.
std::optional<Paragraph> body(const cos::Document& doc) {
  // The loop has no bound of its own. It counts up from paragraph 0 and ends when paragraph_at
  // fails, which is how running past the last paragraph shows itself. A pick that fails for
  // another reason ends it the same way, so callers must check the result before using it.
  for (std::uint64_t index = 0;; ++index) {
    auto picked = paragraph_at(doc, 0, index);
    if (!picked) return std::nullopt;
    if (picked->block.text.starts_with("The first line")) return std::move(*picked);
  }
}

// The function returns a value, so a fatal ASSERT can't be used here. A failed extraction is
// recorded by EXPECT and gives an empty list. On that list a check that a word is absent holds by
// itself, and the recorded failure is what still fails the test.
std::vector<std::string> page_words(const cos::Document& doc) {
  std::vector<std::string> out;
  auto words = shown_words::pdftotext_words(doc);
  EXPECT_TRUE(words);
  if (words) {
    for (const auto& word : *words) out.push_back(word.text);
  }
  return out;
}

// Compares whole words, not parts of them. Punctuation counts: "here." in the extracted list does
// not answer a search for "here", so callers look for words that have none attached.
bool has_word(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// ---- Snapshot check and edit entry ------------------------------------------

TEST(ParagraphEdit, RefusesAParagraphPickedBeforeAnotherChange) {
  cos::Document doc = page();
  // Picked before the object is added below, so the paragraph carries the snapshot of a document
  // state that no longer exists when the edit is tried.
  const auto picked = body(doc);
  ASSERT_TRUE(picked);
  // Any change of the document in between, even one no page shows.
  doc.add_object(cos::Object::integer(7));
  // Read after the added object and before the refused edit, so a difference found later can only
  // come from the edit itself.
  const auto runs_before = page_text_runs(doc, 0);
  // The arguments equal those of the accepted edit at the end of the test. The only thing that
  // differs is when the paragraph was picked, which pins the refusal on the snapshot and not on
  // the text or the request.
  auto refused = edit_paragraph_checked(*picked, doc, "New body text", {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().fmt(), "the paragraph changed while it was being edited");
  const auto runs_after = page_text_runs(doc, 0);
  ASSERT_TRUE(runs_before && runs_after);
  // Fatal, because the loop below indexes both lists by the size of one.
  ASSERT_EQ(runs_after->size(), runs_before->size());
  for (std::size_t i = 0; i < runs_after->size(); ++i)
    EXPECT_EQ((*runs_after)[i].text, (*runs_before)[i].text);

  // Picked again, the paragraph is rewritten.
  const auto again = body(doc);
  // The document still holds the added object. Picking again is enough to make the edit pass, so
  // the check concerns the age of the pick, not what the document contains.
  ASSERT_TRUE(again);
  auto edited = edit_paragraph_checked(*again, doc, "New body text", {});
  ASSERT_TRUE(edited) << edited.error().fmt();
}

// Arguments count from 0 and messages from 1: page 1 is reported as "page 2" and index 9 as
// "paragraph 10". The fixture has a single page, so page 1 is the first one out of range.
TEST(ParagraphEdit, PassesOnTheErrorsOfPicking) {
  cos::Document doc = page();
  const struct {
    std::uint64_t page;
    std::uint64_t index;
    const char* message;
  } cases[] = {
      {1, 0, "page 2 does not exist"},
      {0, 9, "page 1 has no paragraph 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto edited = edit_paragraph(doc, c.page, c.index, "x", {});
    ASSERT_FALSE(edited);
    EXPECT_EQ(edited.error().fmt(), c.message);
  }
}

TEST(ParagraphEdit, ReplacesTheParagraphsWords) {
  // The words are read back by an external tool, so the result doesn't rest on the library's own
  // listing of runs. Without the tool the test is skipped, not failed.
  if (!shown_words::have_pdftotext()) GTEST_SKIP() << "pdftotext is not installed";
  cos::Document doc = page();
  const auto picked = body(doc);
  ASSERT_TRUE(picked);
  // This entry takes a page and an index and picks the paragraph itself; the earlier pick only
  // supplies the index.
  auto edited = edit_paragraph(doc, 0, picked->index, "Replacement sentence here.", {});
  ASSERT_TRUE(edited) << edited.error().fmt();
  // "Quarterly" belongs to the title and shows that the rest of the page survived the rewrite.
  const auto words = page_words(doc);
  EXPECT_TRUE(has_word(words, "Replacement"));
  EXPECT_TRUE(has_word(words, "Quarterly"));
  // The old words are gone from the content, not only hidden.
  EXPECT_FALSE(has_word(words, "first"));
  // "second" comes from the body's other row, so both rows must be gone, not just the one the
  // paragraph starts with.
  EXPECT_FALSE(has_word(words, "second"));
}

// ---- Draft measurement -------------------------------------------------------

TEST(ParagraphDraft, UnchangedEditAnswersTheParagraphsOwnBox) {
  const cos::Document doc = page();
  const auto picked = body(doc);
  ASSERT_TRUE(picked);
  // The paragraph's own editor_text with an empty request counts as no change. Both boxes are then
  // expected to equal the block's box exactly, without a tolerance, so this path must not hand
  // back a box that was set anew and rounded.
  auto layout = measure_paragraph_draft(*picked, picked->block.editor_text, {});
  ASSERT_TRUE(layout) << layout.error().fmt();
  EXPECT_TRUE(layout->measured);
  EXPECT_EQ(layout->draft_rect, picked->block.rect);
  EXPECT_EQ(layout->source_rect, picked->block.rect);
  EXPECT_FALSE(layout->overflow);
}

TEST(ParagraphDraft, ChangedRequestIsLaidOutOnACopy) {
  cos::Document doc = page();
  const auto picked = body(doc);
  ASSERT_TRUE(picked);
  // The same text, twice as large: it needs more room than the paragraph.
  TextEditRequest larger;
  larger.size = 24;
  auto layout = measure_paragraph_draft(*picked, picked->block.editor_text, larger);
  ASSERT_TRUE(layout) << layout.error().fmt();
  EXPECT_TRUE(layout->measured);
  EXPECT_EQ(layout->source_rect, picked->block.rect);
  EXPECT_TRUE(layout->overflow);
  // Boxes are ordered left, bottom, right, top, so element 3 minus element 1 is the height.
  EXPECT_GT(layout->draft_rect[3] - layout->draft_rect[1], picked->block.rect[3] - picked->block.rect[1]);
  // Neither the caller's document nor the paragraph's copy changed: the
  // paragraph can still be edited, and both still show the old text.
  EXPECT_TRUE(doc.matches_snapshot(picked->snapshot));
  // The cast gives the braced list one element type. doc is not const, while the paragraph's
  // document is reached through a const optional, so the two addresses would otherwise differ in
  // type and the loop would not compile.
  for (const cos::Document* shown : {static_cast<const cos::Document*>(&doc), &picked->document}) {
    const auto runs = page_text_runs(*shown, 0);
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), picked->runs.size());
    for (std::size_t i = 0; i < runs->size(); ++i) EXPECT_EQ((*runs)[i].text, picked->runs[i].text);
  }
}

TEST(ParagraphDraft, RefusedDraftIsTheRewritesError) {
  const cos::Document doc = page();
  const auto picked = body(doc);
  ASSERT_TRUE(picked);
  TextEditRequest bad;
  // "New text" has eight characters, so a range ending at 999 reaches far past it and the request
  // is refused.
  bad.ranges.push_back(StyleRange{.start = 0, .end = 999});
  // The direct edit takes a document it may change, and doc is const, so it works on a copy made
  // from the state the paragraph was picked in.
  cos::Document live = doc;
  auto direct = edit_paragraph_checked(*picked, live, "New text", bad);
  auto layout = measure_paragraph_draft(*picked, "New text", bad);
  ASSERT_FALSE(direct);
  ASSERT_FALSE(layout);
  // The two messages are compared with each other, not with a fixed string. The wording may change
  // as long as measuring and editing go on reporting the same error.
  EXPECT_EQ(layout.error().fmt(), direct.error().fmt());
}

// Leaves word_boxes empty, so draft_layout has only the run's box to go by. Cases about blanks at
// a line's end add word boxes through with_words.
PageTextRun text_run(const std::string& text, content::Rect box) {
  PageTextRun r;
  r.text = text;
  r.font_resource = "F1";
  r.size = 12;
  r.bbox = box;
  return r;
}

PageTextRun with_words(PageTextRun r, std::vector<content::Rect> words) {
  r.word_boxes = std::move(words);
  return r;
}

// This matrix sends the x direction (1, 0) to (0, 1): the baseline runs up the page, a quarter
// turn anticlockwise.
PageTextRun turned(PageTextRun r) {
  r.text_matrix = {0, 1, -1, 0, 0, 0};
  return r;
}

// The paragraph is run 0 of `before`, its box (100, 100)-(200, 130); the
// page's other text is runs 1 and up.
TEST(ParagraphDraft, DraftIsTheTextThatIsNotThePagesOtherText) {
  const content::Rect source = {100, 100, 200, 130};
  const PageTextRun title = text_run("Title", {100, 200, 180, 218});
  const PageTextRun footer = text_run("Page 1", {100, 20, 130, 30});
  const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Runs are matched off by count: two footers before and three after leave one for the draft, and
  // at y 20 it lies below the source box, hence the overflow. Draft boxes are joined side by side:
  // lefts 110 and 105 give 105, tops 128 and 112 give 128. For a level line the word boxes decide
  // the ends: the box reaching 230 is cut to 190, where the last word stops; uncut it would
  // overflow. The turned run keeps its top of 160 although its word ends at 120. A side may lie
  // out by 0.5: 99.5 passes and 99.4 does not.
  const struct {
    const char* label;
    std::vector<PageTextRun> before;
    std::vector<PageTextRun> after;
    bool measured;
    content::Rect draft;
    bool overflow;
  } cases[] = {
      {"the new run only",
       {text_run("Old", source), title},
       {title, text_run("New", {100, 110, 190, 125})},
       true,
       {100, 110, 190, 125},
       false},
      {"two identical runs outside are both kept out",
       {text_run("Old", source), footer, footer},
       {footer, text_run("New", {100, 110, 190, 125}), footer},
       true,
       {100, 110, 190, 125},
       false},
      {"a third copy of a run counted twice belongs to the draft",
       {text_run("Old", source), footer, footer},
       {footer, footer, footer},
       true,
       footer.bbox,
       true},
      // The text matrix that resumes the page's text after the paragraph
      // is written rounded.
      {"a run moved by a rounded matrix is the page's own",
       {text_run("Old", source), title},
       {text_run("Title", {100.00004, 200, 180.00004, 218}), text_run("New", {100, 110, 190, 125})},
       true,
       {100, 110, 190, 125},
       false},
      {"a run that moved is draft",
       {text_run("Old", source), title},
       {text_run("Title", {101, 200, 181, 218})},
       true,
       {101, 200, 181, 218},
       true},
      {"no run of its own", {text_run("Old", source), title}, {title}, false, {0, 0, 0, 0}, false},
      {"runs widen the draft",
       {text_run("Old", source)},
       {text_run("One", {110, 115, 150, 128}), text_run("Two", {105, 101, 140, 112})},
       true,
       {105, 101, 150, 128},
       false},
      {"a NaN side keeps the other value",
       {text_run("Old", source)},
       {text_run("One", {110, 115, 150, 128}), text_run("Two", {nan, 101, nan, 112})},
       true,
       {110, 101, 150, 128},
       false},
      {"trailing blanks do not widen a left-to-right line",
       {text_run("Old", source)},
       {with_words(text_run("New words   ", {100, 110, 230, 125}), {{100, 110, 130, 125}, {133, 110, 190, 125}})},
       true,
       {100, 110, 190, 125},
       false},
      {"leading blanks do not widen a right-to-left line",
       {text_run("Old", source)},
       {with_words(text_run(hebrew, {60, 110, 190, 125}), {{110, 110, 140, 125}, {150, 110, 190, 125}})},
       true,
       {110, 110, 190, 125},
       false},
      {"a turned run keeps its box",
       {text_run("Old", source)},
       {turned(with_words(text_run("Up", {100, 100, 115, 160}), {{100, 100, 115, 120}}))},
       true,
       {100, 100, 115, 160},
       true},
      {"exactly half a point out on every side",
       {text_run("Old", source)},
       {text_run("New", {99.5, 99.5, 200.5, 130.5})},
       true,
       {99.5, 99.5, 200.5, 130.5},
       false},
      {"more than half a point out at the left",
       {text_run("Old", source)},
       {text_run("New", {99.4, 100, 200, 130})},
       true,
       {99.4, 100, 200, 130},
       true},
      {"more than half a point out at the bottom",
       {text_run("Old", source)},
       {text_run("New", {100, 99.4, 200, 130})},
       true,
       {100, 99.4, 200, 130},
       true},
      {"more than half a point out at the right",
       {text_run("Old", source)},
       {text_run("New", {100, 100, 200.6, 130})},
       true,
       {100, 100, 200.6, 130},
       true},
      {"more than half a point out at the top",
       {text_run("Old", source)},
       {text_run("New", {100, 100, 200, 130.6})},
       true,
       {100, 100, 200, 130.6},
       true},
  };
  TextBlock block;
  block.rect = source;
  // Run 0 of the old list is the paragraph's own. It must not count as other text of the page, or
  // a new run equal to it would be left out of the draft.
  block.lines = {0};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const DraftLayout layout = draft_layout(block, c.before, c.after);
    EXPECT_EQ(layout.measured, c.measured);
    // Without a run of its own a draft has no box worth comparing, so the box is checked for
    // measured cases only. The source box and the overflow flag are checked for each case.
    if (c.measured) {
      EXPECT_EQ(layout.draft_rect, c.draft);
    }
    EXPECT_EQ(layout.source_rect, source);
    EXPECT_EQ(layout.overflow, c.overflow);
  }
}

// Which listed block the rewritten paragraph became, whatever the order of
// the blocks after the rewrite.
TEST(ParagraphDraft, RewrittenBlockHoldsTheNewText) {
  // Its box crosses the old paragraph's box (100, 100)-(200, 130), so position alone can't tell
  // this run from the rewritten words.
  const PageTextRun seven = text_run("7", {130, 95, 150, 135});
  TextBlock paragraph;
  paragraph.lines = {0};
  // The indices refer to the run list after the rewrite, while paragraph.lines refers to the list
  // before it.
  const auto block_of_runs = [](std::vector<std::uint64_t> lines) {
    TextBlock block;
    block.lines = std::move(lines);
    return block;
  };
  // The expected value is an index into blocks, not into runs: in "listed first" the words are run
  // 0 but belong to block 1. In the pushed case the "7" went from a bottom of 95 to 60, so it no
  // longer matches its old self and both blocks hold changed text; the one that reads "New" is
  // chosen. Text over two rows is compared with a blank between the rows, "Two rows".
  const struct {
    const char* label;
    std::vector<PageTextRun> after;
    std::vector<TextBlock> blocks;
    std::string text;
    std::optional<std::size_t> found;
  } cases[] = {
      {"listed after the page's other text",
       {seven, text_run("X", {100, 110, 108, 125})},
       {block_of_runs({0}), block_of_runs({1})},
       "X",
       1},
      {"listed first",
       {text_run("X", {100, 110, 108, 125}), seven},
       {block_of_runs({1}), block_of_runs({0})},
       "X",
       1},
      // Text the rewrite pushed out of place counts after the new words.
      {"beside text it pushed",
       {text_run("7", {130, 60, 150, 100}), text_run("New", {100, 110, 190, 125})},
       {block_of_runs({0}), block_of_runs({1})},
       "New",
       1},
      {"rewrapped over two rows",
       {seven, text_run("Two", {100, 110, 130, 125}), text_run("rows", {100, 96, 130, 109})},
       {block_of_runs({0}), block_of_runs({1, 2})},
       "Two rows",
       1},
      {"nothing new", {seven}, {block_of_runs({0})}, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // "Old" comes first in the old list because the paragraph names run 0. The results are
    // compared as optionals, so no block found and block 0 stay different answers.
    EXPECT_EQ(rewritten_block(paragraph, std::vector{text_run("Old", {100, 100, 200, 130}), seven}, c.after,
                              c.blocks, c.text),
              c.found);
  }
}

}  // namespace
}  // namespace vexa::edit
