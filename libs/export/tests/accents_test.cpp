/*
 * Checks that join_accents moves a spacing accent onto the letter its box stands over, and that
 * runs_for_layout does so as well. The first test runs a table of cases and compares texts only;
 * the second looks at the boxes and the space flag of the pieces an accent was taken from. Blocks
 * are built with box_run from a text, the box's corners and mostly a size, and texts() flattens
 * the results so that one comparison covers both the number of blocks and their parts.
 */
#include "export/layout/accents.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/tests/run_fixture.hpp"

namespace vexa::exporting::layout {
namespace {

using testing::box_run;

// The blocks' texts as "whole" or "whole = part | part".
std::vector<std::string> texts(const std::vector<BlockRuns>& blocks) {
  std::vector<std::string> out;
  for (const BlockRuns& block : blocks) {
    // A block without parts shows its whole text alone, so a lost or surplus part changes the
    // string.
    std::string text = block.whole.text;
    for (std::size_t k = 0; k < block.parts.size(); ++k)
      text += (k == 0 ? " = " : " | ") + block.parts[k].text;
    out.push_back(text);
  }
  return out;
}

// Empty parts mean that the whole run is the block's only piece.
BlockRuns alone(const TextRun& run) { return {run, {}}; }

TEST(JoinAccents, JoinsAnAccentToTheLetterItStandsOver) {
  // Boxes as a typeset page gives them: the accent glyph's box starts a
  // little right of the letter's and stands a little higher.
  struct Case {
    const char* what;
    std::vector<BlockRuns> blocks;
    std::vector<std::string> joined;
  };
  // The tilde's 130.32 to 135.77 lies within the X's 128.80 to 137.84, and its box starts about 2
  // points higher; y grows upwards here.
  const TextRun tilde = box_run("\u02DC", 130.32, 602.99, 135.77, 613.89, 10.91);
  const TextRun big_x = box_run("X", 128.80, 600.84, 137.84, 611.75, 10.91);
  // The hat reaches 0.89 past the right edge of the P, so an accent need not lie wholly within its
  // letter's box.
  const TextRun hat = box_run("\u02C6", 176.75, 531.27, 182.21, 542.18, 10.91);
  const TextRun big_p = box_run("P", 174.31, 528.52, 181.32, 539.42, 10.91);
  std::vector<Case> cases{
      {"a tilde over X, each a block of its own (no precomposed letter)",
       {alone(tilde), alone(big_x)},
       {"X\u0303"}},
      {"a hat over P among the pieces of one block, in its whole text too",
       {{box_run("einem Punkt P \u02C6.", 109.98, 528.52, 185.85, 542.18, 10.91),
         {box_run("einem Punkt", 109.98, 529.13, 170.69, 538.76, 10.91), hat, big_p,
          box_run(".", 182.83, 529.13, 185.85, 538.76, 10.91)}}},
       {"einem Punkt P\u0302. = einem Punkt | P\u0302 | ."}},
      {"a tilde ending a longer piece, over the letter of the next piece, composed",
       {alone(box_run("(0) = \u02DC", 392.49, 725.10, 426.58, 736.01, 10.91)),
        alone(box_run("a", 420.97, 725.10, 426.74, 736.01, 10.91))},
       {"(0) =", "\u00E3"}},
      {"a tilde over the first letter of a longer piece",
       {alone(box_run("\u02DC", 202.61, 447.69, 208.07, 458.59, 10.91)),
        alone(box_run("X,y", 199.57, 445.53, 219.66, 456.44, 10.91))},
       {"X\u0303,y"}},
      {"a tilde over a capital before a comma and a blank (narrower than letters)",
       {alone(box_run("\u02DC", 202.69, 448.29, 208.15, 459.20, 10.91)),
        alone(box_run("X, y", 199.57, 445.53, 219.66, 456.44, 10.91))},
       {"X\u0303, y"}},
      {"an accent and its letter in one piece",
       {alone(box_run("\u02C6P", 439.80, 537.02, 448.26, 550.39, 10.76))},
       {"P\u0302"}},
      {"an accent over nothing stays",
       {alone(tilde), alone(box_run("X", 150, 600.84, 159, 611.75, 10.91))},
       {"\u02DC", "X"}},
      {"an accent over a letter of the line below stays",
       {alone(box_run("\u02DC", 130.32, 614.99, 135.77, 625.89, 10.91)), alone(big_x)},
       {"\u02DC", "X"}},
      {"an accent over a sign that is no letter stays",
       {alone(box_run("\u02D9", 234.16, 362.47, 237.20, 373.38, 10.91)),
        alone(box_run("\u222A", 232.04, 357.29, 239.32, 372.29, 10.91))},
       {"\u02D9", "\u222A"}},
      {"ASCII tilde and caret in a sentence stay",
       {alone(box_run("see ~/bin or x^2 ~", 72, 700, 160, 710)), alone(box_run("next", 163, 700, 180, 710))},
       {"see ~/bin or x^2 ~", "next"}},
      {"an ASCII tilde set after a letter, not over it, stays",
       {alone(box_run("a", 100, 700, 105, 710)), alone(box_run("~", 105.2, 700, 110.6, 710))},
       {"a", "~"}},
      {"an ASCII tilde before a letter in one piece stays", {alone(box_run("~P", 72, 700, 84, 710))}, {"~P"}},
  };
  // The description is printed on failure, and EXPECT lets the remaining cases run.
  for (Case& c : cases) EXPECT_EQ(texts(join_accents(c.blocks)), c.joined) << c.what;
}

TEST(JoinAccents, TakesTheAccentOutOfTheBoxOfAPieceItEnded) {
  // The piece keeps the blank before the accent as a space after it, and
  // ends where the accent started.
  std::vector<BlockRuns> blocks{alone(box_run("(0) = \u02DC", 392.49, 725.10, 426.58, 736.01, 10.91)),
                                alone(box_run("a", 420.97, 725.10, 426.74, 736.01, 10.91))};
  std::vector<BlockRuns> joined = join_accents(blocks);
  // Stops the test here on a wrong count, since the next lines index the result.
  ASSERT_EQ(joined.size(), 2U);
  EXPECT_TRUE(joined[0].whole.space_after);
  // The accent is about 5.45 wide, as in the boxes above, so it starts near 426.58 - 5.45 =
  // 421.13; the bound leaves a little room.
  EXPECT_LE(joined[0].whole.x1, 421.2);
  // A blank left by an accent shifted over a wide letter is none of the text's.
  std::vector<BlockRuns> deck{alone(box_run("Deck( \u02DC", 358.48, 583.53, 394.87, 597.20, 10.91)),
                              alone(box_run("X/X", 386.29, 583.53, 410.67, 594.44, 10.91))};
  joined = join_accents(deck);
  ASSERT_EQ(texts(joined), (std::vector<std::string>{"Deck(", "X\u0303/X"}));
  // Here the accent starts near 389.4, some 3 points right of the X's left edge at 386.29. The gap
  // before it comes from that shift, so no space is kept.
  EXPECT_FALSE(joined[0].whole.space_after);

  // A block of pieces narrows with the piece the accent ended, and with a
  // piece that was the accent alone: laid out whole, it must not reach over
  // the letter the accent went to.
  const TextRun x = box_run("x", 343.60, 445.53, 349.83, 456.44, 10.91);
  std::vector<BlockRuns> ended{{box_run("( \u02DC", 339.36, 445.53, 351.82, 456.44, 10.91),
                                {box_run("( \u02DC", 339.36, 445.53, 351.82, 456.44, 10.91)}},
                               alone(x)};
  joined = join_accents(ended);
  ASSERT_EQ(texts(joined), (std::vector<std::string>{"( = (", "x\u0303"}));
  // The whole box must shrink from 351.82 to about where the accent began, near 346.37. No piece
  // gives that place exactly, hence an upper bound.
  EXPECT_LE(joined[0].whole.x1, 346.4);
  std::vector<BlockRuns> apart{{box_run("( \u02DC", 339.36, 445.53, 351.82, 456.44, 10.91),
                                {box_run("(", 339.36, 445.53, 343.60, 456.44, 10.91),
                                 box_run("\u02DC", 346.36, 445.53, 351.82, 456.44, 10.91)}},
                               alone(x)};
  joined = join_accents(apart);
  // The part that held only the tilde is gone, not left behind as an empty part.
  ASSERT_EQ(texts(joined), (std::vector<std::string>{"( = (", "x\u0303"}));
  // With the tilde's part removed, the whole ends exactly where the "(" part does, which is also
  // where the x begins.
  EXPECT_DOUBLE_EQ(joined[0].whole.x1, 343.60);
}

TEST(RunsForLayout, SetsAccentsOnTheirLetters) {
  std::vector<BlockRuns> blocks{alone(box_run("einem Punkt", 109.98, 529.13, 170.69, 538.76, 10.91)),
                                alone(box_run("\u02C6", 176.75, 531.27, 182.21, 542.18, 10.91)),
                                alone(box_run("P", 174.31, 528.52, 181.32, 539.42, 10.91))};
  // Three blocks become two runs: the hat, listed before its letter, joins the P, and "einem
  // Punkt" stays a run of its own.
  std::vector<TextRun> runs = runs_for_layout(blocks);
  ASSERT_EQ(runs.size(), 2U);
  EXPECT_EQ(runs[1].text, "P\u0302");
}

}  // namespace
}  // namespace vexa::exporting::layout
