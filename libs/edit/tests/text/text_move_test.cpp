// Moving paragraphs of existing text by an offset: the wrapping of each
// show, the refusals, and the copies of the text moved along.
#include "edit/text/text_move.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/page_content.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/text/text_interp.hpp"
#include "joined_page_content.hpp"
#include "pdftotext_words.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::edit {
namespace {

// Courier (every glyph 600 units wide) as F1; F2 a Type 0 font whose
// writing mode cannot be read and F3 one that writes vertically, both with
// codes 1 to 3 reading A to C.
const std::string kMoveResources =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >> "
    "/F2 << /Type /Font /Subtype /Type0 /BaseFont /Odd /Encoding 5 0 R /ToUnicode 6 0 R "
    "/DescendantFonts [7 0 R] >> "
    "/F3 << /Type /Font /Subtype /Type0 /BaseFont /Tall /Encoding /Identity-V /ToUnicode 6 0 R "
    "/DescendantFonts [7 0 R] >> >> >>";
// The codespace takes two bytes per code, so the string <000100020003> in a case is three glyphs.
// The one range maps upward from its first value: code 2 reads as 0041 plus 1, which is B.
const std::string kMoveCodeMap =
    "begincmap 1 begincodespacerange <0000> <FFFF> endcodespacerange "
    "1 beginbfrange <0001> <0003> <0041> endbfrange endcmap";
const std::string kDescendant =
    "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Odd "
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 >>";

cos::Document move_page(const std::string& content) {
  // The order of this list matters: kMoveResources refers to the three entries by number, as 5 0 R
  // (the encoding stream), 6 0 R (the code map) and 7 0 R (the descendant font). An entry put in
  // between would shift those numbers and give F2 and F3 the wrong objects. A WMode of 2 is
  // neither 0 (horizontal) nor 1 (vertical), which is what leaves the writing mode of F2
  // unreadable.
  return testing::objects::open(
      testing::one_page(content, "/MediaBox [0 0 612 792]", kMoveResources,
                        {testing::stream("", "/WMode 2"), testing::stream(kMoveCodeMap), kDescendant}));
}

using test_content::page_content;

// One move and its outcome. Paragraphs are counted from 0, and dx and dy are in page units, with
// positive values going right and up, whatever the text matrix or the font size of the show.
struct MoveCase {
  const char* name;
  std::string content;
  std::vector<std::uint64_t> paragraphs;
  double dx;
  double dy;
  // The page content after the move (with the separator the joining adds),
  // or the error's text.
  std::string expected;
  // Left out by the cases that succeed. When true, expected is compared with the error's text and
  // the document has to stay as it was.
  bool fails = false;
};

// Each expected string has the shift, the show, then the shift undone, so that what follows in the
// text object keeps its place. A TJ number counts thousandths of the font size and a positive one
// goes left: 10 to the right at size 10 is -10 * 1000 / 10 = -1000. Under a matrix that doubles,
// 10 page units are 5 text units, hence -500. Turned a quarter, page x is minus text y, so 10 to
// the right is a rise of -10. A rise already set is added to and then restored: 2 - 1 = 1, then
// back to 2.
TEST(TextMove, WrapsEachShow) {
  const std::string line = "BT /F1 10 Tf 72 700 Td (ABC) Tj ET";
  const std::vector<MoveCase> cases = {
      {"up only: a rise and back", line, {0}, 0, 5, "BT /F1 10 Tf 72 700 Td 5 Ts\n(ABC) Tj\n0 Ts\n ET "},
      {"right only: a TJ number and back",
       line,
       {0},
       10,
       0,
       "BT /F1 10 Tf 72 700 Td [-1000] TJ\n(ABC) Tj\n[1000] TJ\n ET "},
      {"both, with a rise already set",
       "BT /F1 10 Tf 2 Ts 72 700 Td (ABC) Tj ET",
       {0},
       5,
       -1,
       "BT /F1 10 Tf 2 Ts 72 700 Td 1 Ts\n[-500] TJ\n(ABC) Tj\n[500] TJ\n2 Ts\n ET "},
      {"scaled text moves by page units",
       "BT /F1 10 Tf 2 0 0 2 72 700 Tm (ABC) Tj ET",
       {0},
       10,
       0,
       "BT /F1 10 Tf 2 0 0 2 72 700 Tm [-500] TJ\n(ABC) Tj\n[500] TJ\n ET "},
      {"a quarter turn makes a right move a rise",
       "BT /F1 10 Tf 0 1 -1 0 300 300 Tm (ABC) Tj ET",
       {0},
       10,
       0,
       "BT /F1 10 Tf 0 1 -1 0 300 300 Tm -10 Ts\n(ABC) Tj\n0 Ts\n ET "},
      {"apostrophe",
       "BT /F1 10 Tf 12 TL 72 700 Td (ABC) Tj (DEF) ' ET",
       {0},
       10,
       0,
       "BT /F1 10 Tf 12 TL 72 700 Td [-1000] TJ\n(ABC) Tj\n[1000] TJ\n T*\n[-1000] TJ\n(DEF) Tj\n[1000] TJ\n "
       "ET "},
      {"double quote",
       "BT /F1 10 Tf 12 TL 72 700 Td (ABC) Tj 2 1 (DEF) \" ET",
       {0},
       10,
       0,
       "BT /F1 10 Tf 12 TL 72 700 Td [-1000] TJ\n(ABC) Tj\n[1000] TJ\n 2 Tw\n1 Tc\nT*\n[-1000] TJ\n(DEF) Tj\n"
       "[1000] TJ\n ET "},
      {"only the selected paragraph",
       "BT /F1 10 Tf 72 700 Td (ABC) Tj ET BT /F1 10 Tf 72 300 Td (XYZ) Tj ET",
       {1},
       0,
       5,
       "BT /F1 10 Tf 72 700 Td (ABC) Tj ET BT /F1 10 Tf 72 300 Td 5 Ts\n(XYZ) Tj\n0 Ts\n ET "},
      {"an invisible copy moves along",
       "BT /F1 10 Tf 72 700 Td (Hello) Tj ET BT 3 Tr /F1 10 Tf 72 700 Td (Hallo) Tj ET",
       {0},
       0,
       5,
       "BT /F1 10 Tf 72 700 Td 5 Ts\n(Hello) Tj\n0 Ts\n ET BT 3 Tr /F1 10 Tf 72 700 Td 5 Ts\n(Hallo) Tj\n0 "
       "Ts\n ET "},
      {"size 0 moves up",
       "BT /F1 0 Tf 72 700 Td (ABC) Tj ET",
       {0},
       0,
       5,
       "BT /F1 0 Tf 72 700 Td 5 Ts\n(ABC) Tj\n0 Ts\n ET "},
      {"size 0 cannot move right",
       "BT /F1 0 Tf 72 700 Td (ABC) Tj ET",
       {0},
       5,
       0,
       "a selected paragraph has no horizontal advance",
       true},
      {"a tiny size needs a TJ number past the limit",
       "BT /F1 0.000000001 Tf 72 700 Td (ABC) Tj ET",
       {0},
       10,
       0,
       "the paragraph move is too large",
       true},
      {"clipping text",
       "BT 7 Tr /F1 10 Tf 72 700 Td (ABC) Tj ET",
       {0},
       10,
       0,
       "text used as a clipping path cannot be moved in a group",
       true},
      {"vertical font",
       "BT /F3 10 Tf 72 700 Td <000100020003> Tj ET",
       {0},
       10,
       0,
       "vertical text cannot be moved in a group",
       true},
      {"unreadable writing mode",
       "BT /F2 10 Tf 72 700 Td <00010002> Tj ET",
       {0},
       10,
       0,
       "the text writing mode is invalid",
       true},
      {"ActualText stands for its marked content too",
       "/Span << /ActualText (Word) >> BDC BT /F1 10 Tf 72 700 Td (ABC) Tj ET EMC",
       {0},
       10,
       0,
       "a selected text operation cannot be moved",
       true},
      {"a paragraph past the last", line, {0, 1}, 10, 0, "a selected paragraph no longer exists", true},
      {"a font the page does not have",
       "BT /F9 10 Tf 72 700 Td (ABC) Tj ET",
       {0},
       10,
       0,
       "a selected paragraph has no font",
       true},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new document for each case, because a successful move rewrites the page content and would
    // change the input of the next case.
    cos::Document document = move_page(c.content);
    const cos::Snapshot before = document.snapshot();
    auto moved = move_text(document, 0, c.paragraphs, c.dx, c.dy);
    if (c.fails) {
      // An ASSERT that does not hold leaves the whole test, so later cases are not run. It is
      // needed here because error() is read next, which has a meaning just for a failed result.
      ASSERT_FALSE(moved);
      EXPECT_EQ(moved.error().fmt(), c.expected);
      // A refusal must not leave half a move behind. With paragraphs {0, 1} the first one exists
      // and could be moved, yet the missing second one has to keep both from being written.
      EXPECT_TRUE(document.matches_snapshot(before));
    } else {
      ASSERT_TRUE(moved) << moved.error().fmt();
      // The comparison is exact, so line breaks and the blanks left over from the original content
      // count as well.
      EXPECT_EQ(page_content(document), c.expected);
    }
  }
}

TEST(TextMove, EmptySelectionChangesNothing) {
  cos::Document document = move_page("BT /F1 10 Tf 72 700 Td (ABC) Tj ET");
  const cos::Snapshot before = document.snapshot();
  EXPECT_TRUE(move_text(document, 0, {}, 10, 10));
  EXPECT_TRUE(document.matches_snapshot(before));
  // Not even the page is looked up.
  EXPECT_TRUE(move_text(document, 7, {}, 10, 10));
}

TEST(TextMove, MissingPage) {
  cos::Document document = move_page("BT /F1 10 Tf 72 700 Td (ABC) Tj ET");
  const std::vector<std::uint64_t> first = {0};
  // The page argument counts from 0 while the message counts from 1: index 1 on this one-page
  // document is reported as page 2.
  EXPECT_EQ(move_text(document, 1, first, 10, 0).error().fmt(), "page 2 does not exist");
}

TEST(TextMove, AStreamReadOnlyInPartIsNeverWrittenBack) {
  // The text sits in the readable start of a stream whose compressed data
  // was cut short: moving it would store the shortened stream.
  std::string content = "BT /F1 10 Tf 72 700 Td (ABC) Tj ET ";
  // The filler makes the stream long and its numbers varied, so that half of the compressed bytes
  // still hold the text at the start. For i = 1 it adds "919 44 m ". The largest product, 3999 *
  // 104729, is about 419 million and fits in an int.
  for (int i = 0; i < 4000; ++i) content += fmt::format("{} {} m ", i * 7919 % 1000, i * 104729 % 997);
  const cos::Stream whole = cos::Stream::flate({}, cos::as_bytes(std::string_view(content)));
  const cos::BytesView bytes = whole.data.bytes();
  cos::Document document = move_page("");
  // Object 4 is the page's content stream. It keeps the dictionary of the whole stream but gets
  // just the first half of its compressed bytes.
  document.set_object(4, 0,
                      cos::Object::stream(cos::Stream::create(
                          whole.dict, cos::Bytes(bytes.begin(), bytes.begin() + bytes.size() / 2))));
  const cos::Snapshot before = document.snapshot();
  const std::vector<std::uint64_t> first = {0};
  auto moved = move_text(document, 0, first, 10, 0);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().fmt(),
            "the page's content stream 1 could not be decoded completely and can't be rewritten");
  EXPECT_TRUE(document.matches_snapshot(before));
}

// The runs get operations 0, 2, 4 and 6. Of the selected 2, 6 and 9, the last belongs to no run
// and has to be passed over without ending in an error or an extra piece.
TEST(TextMove, NextSelectedPiece) {
  std::vector<TextRun> runs(4);
  for (std::size_t i = 0; i < runs.size(); ++i) runs[i].operation = i * 2;
  const SelectedOperations selected = {2, 6, 9};
  // Carried from call to call: next_selected_piece moves it past the run it returns, and the loop
  // ends on a null pointer with the position at the end of the runs. Setting it back to 0 inside
  // the loop would find operation 2 forever.
  std::size_t position = 0;
  std::vector<std::uint64_t> found;
  while (const TextRun* run = next_selected_piece(runs, position, selected)) found.push_back(run->operation);
  EXPECT_EQ(found, (std::vector<std::uint64_t>{2, 6}));
  EXPECT_EQ(position, runs.size());
}

TEST(TextMove, MovedWordsShowOnceAtTheirNewPlace) {
  if (!shown_words::have_pdftotext()) GTEST_SKIP() << "pdftotext is not installed";
  // The moved words have an invisible recognised-text copy over them, and
  // a word follows them in their text object.
  cos::Document document = move_page(
      "BT /F1 10 Tf 72 700 Td (Moved) Tj [-30000] TJ (Stays) Tj ET "
      "BT 3 Tr /F1 10 Tf 72 700 Td (Moved) Tj ET");
  auto before = shown_words::pdftotext_words(document);
  ASSERT_TRUE(before);
  const auto old_moved = shown_words::words_named(*before, "Moved");
  const auto old_stays = shown_words::words_named(*before, "Stays");
  // How many times the word is reported depends on how the tool treats the copy drawn over it, so
  // the count is compared before and after instead of being fixed. The first entry is also indexed
  // below and must exist.
  ASSERT_FALSE(old_moved.empty());
  ASSERT_EQ(old_stays.size(), 1u);

  const std::vector<std::uint64_t> first = {0};
  // Courier at size 10 advances 6 a glyph, so "Moved" runs from 72 to 102 and the -30000 puts
  // "Stays" at 402. After the move "Moved" starts at 112, and "Stays" must still start at 402.
  ASSERT_TRUE(move_text(document, 0, first, 40, -100));
  auto after = shown_words::pdftotext_words(document);
  ASSERT_TRUE(after);
  const auto new_moved = shown_words::words_named(*after, "Moved");
  ASSERT_EQ(new_moved.size(), old_moved.size());
  for (const auto& word : new_moved) {
    EXPECT_NEAR(word.x0, old_moved[0].x0 + 40, 0.01);
    // The tool measures y from the top of the page, so a dy of -100, which is downward, shows as
    // 100 more.
    EXPECT_NEAR(word.y0, old_moved[0].y0 + 100, 0.01);
  }
  // This word comes after the moved one in the same text object, so it would drift by 40 and -100
  // if the shift were not undone after the show.
  const auto new_stays = shown_words::words_named(*after, "Stays");
  ASSERT_EQ(new_stays.size(), 1u);
  EXPECT_NEAR(new_stays[0].x0, old_stays[0].x0, 0.01);
  EXPECT_NEAR(new_stays[0].y0, old_stays[0].y0, 0.01);
}

}  // namespace
}  // namespace vexa::edit
