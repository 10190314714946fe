/*
 * Checks the helpers that need no document: finding a stamp by its name, reducing a list of states
 * to the current one, and laying out fill-and-sign text. The expected boxes use the same Helvetica
 * widths as reference, so they depend on the font metrics only through `helvetica_text_width`.
 */
#include "annot/editing/comment_helpers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fonts/standard14.hpp"

namespace vexa::annot {
namespace {

// `stamp_key` lowers ASCII letters and drops spaces, hyphens and underscores, so different
// spellings meet in one key.
TEST(StampNames, FindTheKindOfTheWordGiven) {
  struct Case {
    std::string word;
    bool dynamic;
    std::optional<StampKind> kind;
  };
  // The dynamic flag selects a separate set of stamps, with no fallback to the other: "received"
  // exists only as dynamic, "sign here" only as static.
  const std::vector<Case> cases = {
      {"for_comment", false, StampKind::ForComment},
      {"For Comment", false, StampKind::ForComment},
      {"FOR-COMMENT", false, StampKind::ForComment},
      {"forcomment", false, StampKind::ForComment},
      {"Approved", false, StampKind::Approved},
      {"Approved", true, StampKind::DynApproved},
      {"confidential", true, StampKind::DynConfidential},
      {"confidential", false, StampKind::Confidential},
      {"received", false, std::nullopt},
      {"received", true, StampKind::DynReceived},
      {"sign here", false, StampKind::SignHere},
      {"sign_here", false, StampKind::SignHere},
      {"sign here", true, std::nullopt},
      {"Not For Public-Release", false, StampKind::NotForPublicRelease},
      {"void", true, std::nullopt},
      {"", false, std::nullopt},
      // only ASCII letters change case
      {"\xc3\x81pproved", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word + (c.dynamic ? " (dynamic)" : ""));
    EXPECT_EQ(find_stamp_kind(stamp_key(c.word), c.dynamic), c.kind);
  }
  EXPECT_EQ(stamp_key(" Sign-Here_now "), "signherenow");
}

TEST(ReviewStates, TheNewestStateAndTheNewestMarkCount) {
  struct Case {
    std::vector<std::string> states;
    ReviewState state;
  };
  // States are listed oldest first, and marks are followed apart from the review states, so
  // neither replaces the other. An empty string is a state of its own and differs from having
  // none.
  const std::vector<Case> cases = {
      {{}, {std::nullopt, false}},
      {{"Accepted", "Marked", "Rejected", "Unmarked"}, {"Rejected", false}},
      {{"Accepted", "Unmarked", "Rejected", "Marked"}, {"Rejected", true}},
      {{"Marked"}, {std::nullopt, true}},
      {{"Completed", ""}, {"", false}},
      {{"Accepted", "Cancelled", "None"}, {"None", false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(review_state(c.states), c.state) << c.states.size();
  }
}

TEST(FillSignLayout, MeasuresWrapsAndPlacesTheBox) {
  const double hello = fonts::helvetica_text_width("Hello", 12);
  const double bb = fonts::helvetica_text_width("bb", 12);
  struct Case {
    std::string name;
    std::string text;
    double min_width;
    int rotation;
    double margin;
    Rect box;
  };
  // At size 12 a line takes 14.4, and the box adds 6 in height and 8 in width: one line gives
  // 20.4, two give 34.8. The point (100, 700) is the upper left corner of upright text, and the
  // box turns around it. A margin widens all four sides.
  const std::vector<Case> cases = {
      {"one line", "Hello", 0, 0, 0, {100, 700 - 20.4, 100 + hello + 8, 700}},
      {"at least the minimum", ".", 20, 0, 0, {100, 700 - 20.4, 120, 700}},
      {"two lines, a CR LF between", "a\r\nbb", 0, 0, 0, {100, 700 - 34.8, 100 + bb + 8, 700}},
      {"margin", "Hello", 0, 0, 2, {98, 700 - 22.4, 102 + hello + 8, 702}},
      {"turned 90", "Hello", 0, 90, 0, {100, 700, 120.4, 700 + hello + 8}},
      {"turned 180", "Hello", 0, 180, 0, {100 - hello - 8, 700, 100, 720.4}},
      {"turned 270", "Hello", 0, 270, 0, {79.6, 700 - hello - 8, 100, 700}},
      {"turned -90", "Hello", 0, -90, 0, {79.6, 700 - hello - 8, 100, 700}},
      {"turned 45 counts as upright", "Hello", 0, 45, 0, {100, 700 - 20.4, 100 + hello + 8, 700}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FillSignLayout layout =
        fill_sign_text_layout(c.text, 12, c.min_width, c.rotation, {100, 700}, c.margin);
    EXPECT_EQ(layout.font_size, 12);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(layout.box[i], c.box[i], 1e-9) << i;
  }
}

TEST(FillSignLayout, ALongTextIsWrappedIntoTheWidestBox) {
  std::string text;
  while (fonts::helvetica_text_width(text, 12) < 700) text += "word ";
  // The text is at least 700 wide, more than the limit of 600, so it has to wrap.
  const FillSignLayout layout = fill_sign_text_layout(text, 12, 0, 0, {0, 0}, 0);
  EXPECT_NEAR(layout.box[2] - layout.box[0], 600, 1e-9);
  const double height = layout.box[3] - layout.box[1];
  // two lines at least: 2 x 14.4 + 6
  EXPECT_GE(height, 34.8 - 1e-9);
}

}  // namespace
}  // namespace vexa::annot
