#include "engine/review/comparison.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "testing/pdf_builder.hpp"

namespace vexa::engine::review {
namespace {

// A page of two lines in a vertical (Identity-V) font whose glyphs the
// content shows one at a time, each moved right from the one before, as
// some drivers write Latin text: `first` and `second` are Adobe-Japan1 CIDs
// (1 the space, 0x22 on A, B, C...), 0.6 em apart.
std::string side_by_side_page(const std::vector<int>& first, const std::vector<int>& second) {
  std::string content = "BT /F1 1 Tf";
  double y = 700;
  for (const auto* line : {&first, &second}) {
    content += " 20 0 0 20 100 " + std::to_string(static_cast<int>(y)) + " Tm";
    for (std::size_t i = 0; i < line->size(); ++i) {
      char cid[16];
      std::snprintf(cid, sizeof cid, "<%04X>", (*line)[i]);
      content += (i ? " 0.6 0 TD " : " ") + std::string(cid) + " Tj";
    }
    y -= 30;
  }
  content += " ET";
  return testing::one_page(
      content, "/MediaBox [0 0 612 792]", "<< /Font << /F1 5 0 R >> >>",
      {"<< /Type /Font /Subtype /Type0 /BaseFont /MS-Mincho /Encoding /Identity-V /DescendantFonts [6 0 R] >>",
       "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /MS-Mincho /CIDSystemInfo << /Registry (Adobe) "
       "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R >>",
       "<< /Type /FontDescriptor /FontName /MS-Mincho /Flags 6 /FontBBox [0 -141 1000 859] /ItalicAngle 0 "
       "/Ascent 859 /Descent -141 /CapHeight 700 /StemV 80 >>"});
}

TEST(Comparison, VerticalFontSetAsLinesGivesOneChangePerEdit) {
  // A space of the first line turned into a letter (as an edit of one
  // shown string does): one replacement on that line, the words read
  // across the lines as the page shows them, the second line untouched.
  constexpr int A = 0x22, B = 0x23, C = 0x24, D = 0x25, E = 0x26, F = 0x27, G = 0x28, space = 1;
  Session session;
  auto older = session.open_document(
      "old.pdf", std::nullopt, testing::shared(side_by_side_page({A, B, space, C, D, space, E}, {F, G, space, A, B})));
  auto newer = session.open_document(
      "new.pdf", std::nullopt, testing::shared(side_by_side_page({A, B, space, C, D, F, E}, {F, G, space, A, B})));
  ASSERT_TRUE(older && newer);
  UnreadablePages unreadable;
  auto compared = compare_texts(session, *older, *newer, &unreadable);
  ASSERT_TRUE(compared);
  EXPECT_TRUE(unreadable.older.empty() && unreadable.newer.empty());
  EXPECT_EQ(compared->old_words, 5u);  // AB CD E FG AB
  EXPECT_EQ(compared->new_words, 4u);  // AB CDFE FG AB
  ASSERT_EQ(compared->changes.size(), 1u);
  const vexa::compare::Change& change = compared->changes[0];
  EXPECT_EQ(change.kind, vexa::compare::ChangeKind::Replaced);
  EXPECT_EQ(change.old_side.text, "CD E");
  EXPECT_EQ(change.new_side.text, "CDFE");
  ASSERT_EQ(change.new_side.rects.size(), 1u);
  // The marked words lie on the first line, which hangs below its pen at
  // y 700 (the second line's pen is at 670).
  EXPECT_LE(change.new_side.rects[0].y1, 700);
  EXPECT_GT(change.new_side.rects[0].y0, 670);
}

// A page of lines of 12-point Helvetica, 16 points apart from the top.
std::string lines_page(const std::vector<std::string>& lines) {
  std::string content = "BT /F1 12 Tf 72 700 Td";
  for (std::size_t i = 0; i < lines.size(); ++i) content += (i ? " 0 -16 Td (" : " (") + lines[i] + ") Tj";
  return testing::one_page(content + " ET", "/MediaBox [0 0 612 792]", "<< /Font << /F1 5 0 R >> >>",
                           {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
}

std::vector<std::string> change_texts(const vexa::compare::Comparison& comparison) {
  std::vector<std::string> texts;
  for (const vexa::compare::Change& change : comparison.changes)
    texts.push_back(change.old_side.text + " > " + change.new_side.text);
  return texts;
}

// A word that a hyphen broke at the end of a line is one word, so that a
// paragraph rewrapped by an edit reports the words edited, not the words
// whose lines broke elsewhere.
TEST(Comparison, AWordBrokenByAHyphenAtALinesEndIsOneWord) {
  struct Case {
    std::vector<std::string> older, newer, changes;
  };
  const std::vector<Case> cases = {
      // Rewrapped only: nothing changed.
      {{"sea taki-", "mata sanctus est"}, {"sea takimata", "sanctus est"}, {}},
      // A word deleted beside the broken one: only that word.
      {{"Wider-", "spruchsbeweisen sollte man"}, {"Widerspruchsbeweisen man"}, {"sollte > "}},
      {{"sea taki-", "mata sanctus est"}, {"sea takimata", "est"}, {"sanctus > "}},
      // The broken word itself replaced: one word on each side.
      {{"sea taki-", "mata est"}, {"sea tacita est"}, {"takimata > tacita"}},
      // A hyphen before a capital or a figure is the word's own.
      {{"North-", "East wind"}, {"North-East wind"}, {"North- East > North-East"}},
      // A hyphen in the middle of a line breaks no line.
      {{"a taki- mata b"}, {"a takimata b"}, {"taki- mata > takimata"}},
  };
  for (const Case& c : cases) {
    Session session;
    auto older = session.open_document("old.pdf", std::nullopt, testing::shared(lines_page(c.older)));
    auto newer = session.open_document("new.pdf", std::nullopt, testing::shared(lines_page(c.newer)));
    ASSERT_TRUE(older && newer);
    auto compared = compare_texts(session, *older, *newer);
    ASSERT_TRUE(compared);
    EXPECT_EQ(change_texts(*compared), c.changes) << c.older.front();
  }
  // A change of the broken word marks both of its parts, one per line.
  Session session;
  auto older = session.open_document("old.pdf", std::nullopt, testing::shared(lines_page({"sea taki-", "mata est"})));
  auto newer = session.open_document("new.pdf", std::nullopt, testing::shared(lines_page({"sea tacita est"})));
  ASSERT_TRUE(older && newer);
  auto compared = compare_texts(session, *older, *newer);
  ASSERT_TRUE(compared);
  ASSERT_EQ(compared->changes.size(), 1u);
  const std::vector<vexa::compare::Box>& rects = compared->changes[0].old_side.rects;
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_GT(rects[0].y0, rects[1].y1 - 4);
  EXPECT_LT(rects[1].x0, rects[0].x0);
}

}  // namespace
}  // namespace vexa::engine::review
