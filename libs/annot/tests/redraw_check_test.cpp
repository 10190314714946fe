#include "annot/redraw_check.hpp"

#include <gtest/gtest.h>

#include <string>

#include "testing/object_fixture.hpp"

namespace vexa::annot {
namespace {

using testing::objects::parse_dict;

TEST(CheckRedraw, RefusesOnlyWhenADrawnAppearanceWouldLoseCharacters) {
  const cos::Document document = testing::objects::document({
      {1, "<< /Type /Catalog >>"},
      {5, "<< /N 6 0 R >>"},
      {6, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>"},
      {7, "<< /D 6 0 R >>"},
  });
  const std::string refusal =
      "VEXA can't redraw this comment: the standard fonts can't draw \"{}\" (U+{}) in {}, which would then "
      "show as ? (the comment was left as it is)";
  struct Case {
    std::string entries;
    std::string error;  // empty when allowed
  };
  const Case cases[] = {
      {"/Subtype /Redact /AP << /N 6 0 R >> /OverlayText <FEFF03A9>",
       fmt::format(fmt::runtime(refusal), "\u03A9", "03A9", "the redaction's overlay text")},
      // the appearance dictionary through a reference
      {"/Subtype /Polygon /AP 5 0 R /SVMeasureValue <FEFF2248>",
       fmt::format(fmt::runtime(refusal), "\u2248", "2248", "the measurement label")},
      {"/Subtype /Stamp /SVStamp true /AP 5 0 R /SVByLine <FEFF0000>",
       fmt::format(fmt::runtime(refusal), "\\0", "0000", "the stamp's \"By\" line")},
      // no drawn appearance, or no normal one: nothing to lose
      {"/Subtype /Redact /OverlayText <FEFF03A9>", ""},
      {"/Subtype /Redact /AP 7 0 R /OverlayText <FEFF03A9>", ""},
      {"/Subtype /Redact /AP 9 0 R /OverlayText <FEFF03A9>", ""},
      // an earlier redraw already left it out
      {"/Subtype /Redact /AP 5 0 R /OverlayText <FEFF03A9> /SVUndrawn <FEFF03A9>", ""},
      {"/Subtype /Redact /AP 5 0 R /OverlayText (caf\\351)", ""},
      // a text box is drawn in the built-in face when that face has the
      // characters, and refused only when it has not
      {"/Subtype /FreeText /AP 5 0 R /Contents <FEFF03A9>", ""},
      {"/Subtype /FreeText /AP 5 0 R /Contents <FEFF03A94E2D>",
       fmt::format(fmt::runtime(refusal), "\u03A9", "03A9", "the comment's text")},
  };
  for (const Case& c : cases) {
    auto result = check_redraw(document, parse_dict("<< " + c.entries + " >>"));
    if (c.error.empty()) {
      EXPECT_TRUE(result.has_value()) << c.entries << ": " << result.error().fmt();
    } else {
      ASSERT_FALSE(result.has_value()) << c.entries;
      EXPECT_EQ(result.error().kind(), Error::Kind::Kept);
      EXPECT_EQ(result.error().fmt(), c.error) << c.entries;
    }
  }
}

}  // namespace
}  // namespace vexa::annot
