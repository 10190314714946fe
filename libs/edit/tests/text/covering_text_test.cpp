// Painting over the words of an invisible paragraph before new text is
// drawn in its place.
#include "edit/text/covering_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "edit_test_support.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::edit {
namespace {

namespace objects = testing::objects;

// Only the box is set and the other members keep their defaults, so the expected covers follow
// from the boxes alone. The order is left, bottom, right, top: {10, 20, 50, 30} is 40 wide and 10
// high.
PageTextRun run_in(content::Rect box) {
  PageTextRun run;
  run.bbox = box;
  return run;
}

TEST(CoveringText, CoversTheRunsOfAnInvisibleParagraph) {
  // Heights 10, 3 and 40 give margins 1, 0.5 and 2.
  const std::vector<PageTextRun> runs = {run_in({10, 20, 50, 30}), run_in({0, 0, 4, 3}),
                                         run_in({0, 100, 10, 140})};
  const std::array<double, 3> white = {1, 1, 1};
  const struct {
    const char* label;
    // When false, the result is empty and the colour isn't checked: NaN, 2 and -1 raise no error
    // there.
    bool invisible;
    // Indices into `runs`. One past the end is skipped without an error, as 7 and 99 are with
    // three runs.
    std::vector<std::uint64_t> lines;
    // Without a colour nothing is painted and the matrix isn't checked, so that case passes with
    // all zeros.
    std::optional<std::array<double, 3>> color;
    // Boxes are in page space but the path is drawn under this matrix, so corners go through its
    // inverse. With scale 2 and shift 100, the left edge 9 becomes (9 - 100) / 2 = -45.5.
    content::Matrix ctm;
    // The order matters: q and Q keep the fill colour from reaching the new text, and "0 Tr"
    // follows Q because Q would restore the old rendering mode.
    std::vector<std::string> ops;
  } cases[] = {
      {"a visible paragraph is left alone, whatever the colour",
       false,
       {0},
       std::array{kNaN, 2.0, -1.0},
       kIdentityMatrix,
       {}},
      {"no cover colour only makes the new text visible",
       true,
       {0},
       std::nullopt,
       {0, 0, 0, 0, 0, 0},
       {"0 Tr"}},
      {"one run under the identity",
       true,
       {0},
       white,
       kIdentityMatrix,
       {"q", "1 1 1 rg", "9 19 m", "51 19 l", "51 31 l", "9 31 l", "h", "f", "Q", "0 Tr"}},
      {"margins of a short and a tall run, one path per run",
       true,
       {1, 2},
       std::array{0.5, 1.0, 0.0},
       kIdentityMatrix,
       {"q", "0.5 1 0 rg", "-0.5 -0.5 m", "4.5 -0.5 l", "4.5 3.5 l", "-0.5 3.5 l", "h", "-2 98 m", "12 98 l",
        "12 142 l", "-2 142 l", "h", "f", "Q", "0 Tr"}},
      {"corners mapped back through the CTM",
       true,
       {0},
       white,
       {2, 0, 0, 2, 100, 0},
       {"q", "1 1 1 rg", "-45.5 9.5 m", "-24.5 9.5 l", "-24.5 15.5 l", "-45.5 15.5 l", "h", "f", "Q",
        "0 Tr"}},
      {"runs out of range give an empty fill",
       true,
       {7, 99},
       white,
       kIdentityMatrix,
       {"q", "1 1 1 rg", "f", "Q", "0 Tr"}},
      {"negative zero is a valid component",
       true,
       {},
       std::array{-0.0, 0.0, 0.0},
       kIdentityMatrix,
       {"q", "0 0 0 rg", "f", "Q", "0 Tr"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TextBlock block;
    block.invisible = c.invisible;
    block.lines = c.lines;
    const auto ops = cover_paragraph(block, runs, c.color, c.ctm);
    ASSERT_TRUE(ops.has_value()) << ops.error().fmt();
    EXPECT_EQ(written(*ops), c.ops);
  }
}

TEST(CoveringText, RefusesWhatCannotBeCovered) {
  // The second box is for the overflow case: undoing a scale of 0.5 doubles 1e308 to 2e308, beyond
  // the largest double, about 1.8e308.
  const std::vector<PageTextRun> runs = {run_in({0, 0, 10, 10}), run_in({1e308, 0, 1e308, 10})};
  const char* colour = "the cover colour must be RGB values from 0 to 1";
  const char* space = "the paragraph is drawn in a space it can't be covered in";
  const char* area = "the paragraph's area can't be covered";
  const struct {
    const char* label;
    std::array<double, 3> color;
    content::Matrix ctm;
    // One run that can't be mapped refuses the whole paragraph: {0, 1} fails although run 0 alone
    // would fit.
    std::vector<std::uint64_t> lines;
    const char* error;
  } cases[] = {
      {"component above 1", {1.0000001, 0, 0}, kIdentityMatrix, {0}, colour},
      {"negative component", {0, -0.1, 0}, kIdentityMatrix, {0}, colour},
      {"NaN component", {0, 0, kNaN}, kIdentityMatrix, {0}, colour},
      {"infinite component", {kInf, 0, 0}, kIdentityMatrix, {0}, colour},
      {"colour is checked before the matrix", {2, 0, 0}, {0, 0, 0, 0, 0, 0}, {0}, colour},
      {"all-zero matrix", {1, 1, 1}, {0, 0, 0, 0, 0, 0}, {0}, space},
      {"singular matrix", {1, 1, 1}, {1, 2, 2, 4, 0, 0}, {0}, space},
      {"matrix with a NaN", {1, 1, 1}, {kNaN, 0, 0, 1, 0, 0}, {0}, space},
      {"a corner that maps past the largest number", {1, 1, 1}, {0.5, 0, 0, 0.5, 0, 0}, {0, 1}, area},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TextBlock block;
    // Needed to reach the checks, since a visible paragraph gives an empty result instead of an
    // error.
    block.invisible = true;
    block.lines = c.lines;
    const auto ops = cover_paragraph(block, runs, c.color, c.ctm);
    ASSERT_FALSE(ops.has_value());
    EXPECT_EQ(ops.error().fmt(), c.error);
  }
}

}  // namespace
}  // namespace vexa::edit
