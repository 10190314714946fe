#include "fonts/signature.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fonts/builtin_faces.hpp"
#include "fonts/plan.hpp"

namespace vexa::fonts {
namespace {

Box box_of(const std::vector<Contour>& contours) {
  Box box{1e9, 1e9, -1e9, -1e9};
  for (const auto& contour : contours)
    for (const auto& p : contour)
      box = {std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x), std::max(box.y1, p.y)};
  return box;
}

TEST(Signature, SetsTheTextInTheScriptFace) {
  const auto sign = fill_sign_font("Anna Smith");
  ASSERT_FALSE(sign.contours.empty());
  for (const auto& contour : sign.contours) EXPECT_GE(contour.size(), 3u);
  EXPECT_GT(sign.ascender, 0.5);
  EXPECT_LT(sign.descender, -0.1);
  const Box box = box_of(sign.contours);
  EXPECT_GE(box.x0, -0.2);
  EXPECT_LE(box.x1, sign.advance + 0.2);
  EXPECT_GT(sign.advance, 3);  // ten characters of about half an em

  // The first letter is the script face's own "A".
  const auto script = builtin_face(kSignatureFamily, kSignatureStyle).value().program;
  const auto a = plan::glyph_for_char(script, U'A').value();
  const auto alone = fill_sign_font("A");
  EXPECT_NEAR(alone.advance, a.advance, 1e-9);
  EXPECT_EQ(alone.contours.size(), a.contours.size());
  EXPECT_EQ(box_of(alone.contours), a.bbox);
}

TEST(Signature, FallbackFaceDrawsWhatTheScriptFaceLacks) {
  // Greek is not in the script face: its letters come from the sans-serif
  // face, scaled so that capitals stand as high as the script's.
  const auto script = builtin_face(kSignatureFamily, kSignatureStyle).value().program;
  ASSERT_FALSE(covers_text(script, "Ω"));
  const auto omega = fill_sign_font("Ω");
  ASSERT_FALSE(omega.contours.empty());
  const auto script_h = plan::glyph_for_char(script, U'H').value();
  EXPECT_NEAR(box_of(omega.contours).y1, script_h.bbox.y1, 0.03);

  // Mixed: the fallback glyph follows the script letters along the line.
  const auto mixed = fill_sign_font("AΩ");
  EXPECT_NEAR(mixed.advance, fill_sign_font("A").advance + omega.advance, 1e-9);
  EXPECT_GT(box_of(mixed.contours).x1, fill_sign_font("A").advance);
}

TEST(Signature, NothingToDraw) {
  for (const std::string& text :
       std::vector<std::string>{"", "   ", "שלום", std::string(kMaxSignatureChars + 1, 'a')}) {
    const auto sign = fill_sign_font(text);
    EXPECT_TRUE(sign.contours.empty()) << text.size();
  }
  EXPECT_FALSE(fill_sign_font(std::string(kMaxSignatureChars, 'a')).contours.empty());
}

TEST(Signature, MissingChar) {
  struct Case {
    std::string text;
    std::optional<char32_t> missing;
  };
  const Case cases[] = {
      {"Anna Smith", std::nullopt},
      {"Ωμέγα Жанна", std::nullopt},      // from the fallback face
      {" \t\nAnna\u00A0", std::nullopt},  // white space is skipped, whatever its kind
      {"Anna שלום", U'ש'},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(signature_missing_char(c.text), c.missing) << c.text;
}

}  // namespace
}  // namespace vexa::fonts
