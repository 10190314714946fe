/*
 * Checks helpers that prepare page content for layout: mapping rectangles to the displayed page,
 * trimming white space, spelling out ligatures and deciding which link targets pass. Most tests
 * are tables of rows run through one loop, with the row's label or input printed on failure. They
 * share no state and can run in any order. Text is written as UTF-8 bytes, so multi-byte and
 * broken sequences can be given exactly.
 */
#include "export/layout/content.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vexa::exporting::layout {
namespace {

struct BoxCase {
  const char* what;
  // Initialised as the crop box's two corners, the displayed width and height, then the rotation
  // in degrees.
  PageFrame page;
  float x0, y0, x1, y1;
  Box expected;
};

TEST(DisplayedBox, TurnsUserSpaceRectanglesIntoBoxesOfTheDisplayedPage) {
  const PageFrame upright{0, 0, 612, 792, 612, 792, 0};
  // For a quarter turn the displayed size comes already swapped, 792 wide and 612 high.
  const PageFrame turned90{0, 0, 612, 792, 792, 612, 90};
  // The result keeps y pointing up. At 90 degrees x is the old y and y is 612 minus the old x, so
  // x 0 to 100 becomes y 512 to 612. At 180 degrees the corner (100, 50) goes to (612 - 100, 792 -
  // 50) = (512, 742).
  const BoxCase cases[] = {
      {"upright page keeps the box", upright, 0, 0, 100, 50, {0, 0, 100, 50}},
      {"a quarter turn moves the box to the top-left", turned90, 0, 0, 100, 50, {0, 512, 50, 612}},
      {"a half turn mirrors both axes", {0, 0, 612, 792, 612, 792, 180}, 0, 0, 100, 50, {512, 742, 612, 792}},
      {"three quarters", {0, 0, 612, 792, 792, 612, 270}, 0, 0, 100, 50, {742, 0, 792, 100}},
      {"corners in either order", upright, 100, 50, 0, 0, {0, 0, 100, 50}},
      {"an odd rotation acts as none", {0, 0, 612, 792, 612, 792, 45}, 0, 0, 100, 50, {0, 0, 100, 50}},
      {"the crop box origin is subtracted", {100, 100, 712, 892, 612, 792, 0}, 100, 100, 200, 150, {0, 0, 100, 50}},
      {"a scaled display", {0, 0, 306, 396, 612, 792, 0}, 0, 0, 100, 50, {0, 0, 200, 100}},
  };
  for (const BoxCase& c : cases) {
    Box box = displayed_box(c.page, c.x0, c.y0, c.x1, c.y1);
    EXPECT_NEAR(box.x0, c.expected.x0, 1e-3) << c.what;
    EXPECT_NEAR(box.y0, c.expected.y0, 1e-3) << c.what;
    EXPECT_NEAR(box.x1, c.expected.x1, 1e-3) << c.what;
    EXPECT_NEAR(box.y1, c.expected.y1, 1e-3) << c.what;
  }
}

TEST(DisplayedBox, ACropBoxWithoutWidthIsDividedByAThousandth) {
  // The crop box runs from x 10 to 10. Dividing by that zero width would give NaN for the left
  // edge and infinity for the right, hence the finiteness check first.
  Box box = displayed_box({10, 0, 10, 100, 0.5F, 100, 0}, 10, 0, 10.001F, 100);
  EXPECT_TRUE(std::isfinite(box.x0) && std::isfinite(box.x1));
  EXPECT_NEAR(box.x0, 0.0, 1e-3);
  EXPECT_NEAR(box.x1, 0.5, 0.05);  // one thousandth of a point is the whole displayed width
  EXPECT_NEAR(box.y1, 100.0, 1e-3);
}

TEST(DisplayedBox, ANanCornerFallsBackOnTheOtherCorner) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The box collapses to zero width at 40 instead of passing NaN on to layout, and the y range is
  // unaffected.
  Box box = displayed_box({0, 0, 100, 100, 100, 100, 0}, nan, 10, 40, 30);
  EXPECT_EQ(box.x0, 40.0);
  EXPECT_EQ(box.x1, 40.0);
  EXPECT_NEAR(box.y0, 10.0, 1e-4);
  EXPECT_NEAR(box.y1, 30.0, 1e-4);
}

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceButNotOtherSpacingCharacters) {
  struct Case {
    std::string text;
    std::string trimmed;
    bool starts;
    bool ends;
  };
  // Text of blanks alone trims to nothing but still reports white space at both ends, which tells
  // it from empty text. The blanks beside the \xFF bytes stay because those bytes are the
  // outermost characters.
  const Case cases[] = {
      {"  plain\t", "plain", true, true},
      {"\xC2\xA0no-break\xE3\x80\x80", "no-break", true, true},           // U+00A0, U+3000
      {"\xE2\x80\x89thin\xE2\x80\xAF", "thin", true, true},               // U+2009, U+202F
      {"\xE2\x80\x8Bzero width", "\xE2\x80\x8Bzero width", false, false},  // U+200B is no white space
      {"\xC2\x85next line\xE2\x80\xA8", "next line", true, true},         // U+0085, U+2028
      {"\xFF bad byte \xFF", "\xFF bad byte \xFF", false, false},
      {" \t ", "", true, true},
      {"", "", false, false},
      {"caf\xC3\xA9 ", "caf\xC3\xA9", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
    EXPECT_EQ(starts_with_white_space(c.text), c.starts) << c.text;
    EXPECT_EQ(ends_with_white_space(c.text), c.ends) << c.text;
  }
}

}  // namespace
TEST(SpellOutLigatures, WritesTheLettersOfLatinLigaturesAndKeepsEverythingElse) {
  struct Case {
    std::string text;
    std::string spelled;
  };
  // The c of "Official" is written \x63 because a hex escape takes in every hex digit after it, so
  // a plain c would become part of \x83.
  const Case cases[] = {
      {"\xEF\xAC\x81lled", "filled"},                             // U+FB01
      {"O\xEF\xAC\x83\x63ial e\xEF\xAC\x80ort", "Official effort"},  // U+FB03, U+FB00
      {"\xEF\xAC\x82o\xEF\xAC\x84\xEF\xAC\x85\xEF\xAC\x86", "floffl" "stst"},
      {"\xEF\xAC\x87 \xEF\xAC\x93", "\xEF\xAC\x87 \xEF\xAC\x93"},  // U+FB07 unassigned, U+FB13 Armenian
      {"caf\xC3\xA9 \xEF\xAC", "caf\xC3\xA9 \xEF\xAC"},        // a cut-off sequence stays
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(spell_out_ligatures(c.text), c.spelled) << c.text;
}

TEST(LinkTargetAllowed, TakesWebMailAndRelativeAddressesOnly) {
  struct Case {
    std::string_view target;
    bool allowed;
  };
  // What precedes a colon counts as a scheme unless a slash comes first, and its case is ignored.
  // Without a scheme the target is relative and passes, but empty text, blanks, control characters
  // and non-ASCII bytes are refused whatever the scheme.
  const Case cases[] = {
      {"https://example.org/a?b=c#d", true},
      {"HTTP://EXAMPLE.ORG", true},
      {"mailto:someone@example.org", true},
      {"chapter2.html#top", true},
      {"#section-3", true},
      {"../notes/a.html", true},
      {"a/b:c", true},  // a colon after a slash is no scheme
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {"vbscript:x", false},
      {"data:text/html,<b>x</b>", false},
      {"file:///etc/passwd", false},
      {"ftp://example.org", false},
      {"java\tscript:alert(1)", false},  // control characters and spaces never pass
      {"http://example.org/a b", false},
      {"https://ex\xC3\xA4mple.org", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(link_target_allowed(c.target), c.allowed) << c.target;
}

}  // namespace vexa::exporting::layout
