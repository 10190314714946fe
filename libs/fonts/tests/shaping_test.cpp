#include "fonts/shaping.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fonts/builtin_faces.hpp"

namespace vexa::fonts {
namespace {

FontProgram face(std::string_view family) { return builtin_face(family, "Regular").value().program; }

TEST(Shaping, KerningAndAdvances) {
  // "AV" kerns: shaped, the pair is narrower than its glyphs' advances.
  const auto av = shape_text(face("Inter"), "AV");
  ASSERT_TRUE(av.has_value());
  ASSERT_EQ(av->glyphs.size(), 2u);
  const double unkerned = program_text_width(face("Inter"), "AV", 1).value();
  EXPECT_LT(av->advance, unkerned - 0.01);
  double sum = 0;
  for (const auto& g : av->glyphs) sum += g.x_advance;
  EXPECT_NEAR(av->advance, sum, 1e-12);
  EXPECT_EQ(av->glyphs[0].cluster, 0u);
  EXPECT_EQ(av->glyphs[1].cluster, 1u);

  // "HH" does not kern: the shaped width is the glyphs' advances.
  const auto hh = shape_text(face("Inter"), "HH");
  ASSERT_TRUE(hh.has_value());
  EXPECT_NEAR(hh->advance, program_text_width(face("Inter"), "HH", 1).value(), 1e-12);
}

TEST(Shaping, RightToLeftRowsComeInDisplayOrder) {
  // Hebrew is guessed right to left: the glyphs run from the text's end.
  const std::string text = "שלום";  // two bytes per letter
  const auto row = shape_text(face("Noto Sans Hebrew"), text);
  ASSERT_TRUE(row.has_value());
  ASSERT_EQ(row->glyphs.size(), 4u);
  EXPECT_EQ(row->glyphs[0].cluster, 6u);
  EXPECT_EQ(row->glyphs[3].cluster, 0u);

  // Arabic joins: the medial form of beh differs from its isolated form.
  const auto alone = shape_text(face("Noto Sans Arabic"), "ب");
  const auto medial = shape_text(face("Noto Sans Arabic"), "ببب");
  ASSERT_TRUE(alone && medial);
  ASSERT_EQ(medial->glyphs.size(), 3u);
  EXPECT_NE(medial->glyphs[1].glyph, alone->glyphs[0].glyph);
}

TEST(Shaping, Failures) {
  const std::vector<std::uint8_t> garbage(64, 'x');
  struct Case {
    const char* name;
    FontProgram program;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"not a font", garbage, "a", "the font could not be read for shaping"},
      {"empty program", {}, "a", "the font could not be read for shaping"},
      {"a character without a glyph", face("Inter"), "ab\xd7\xa9", "the font has no glyph for U+05E9"},
      {"longer than a row", face("Inter"), std::string(kMaxShapeBytes + 1, 'a'),
       "the text is longer than 65536 bytes, more than one row can be shaped at once"},
  };
  for (const auto& c : cases) {
    const auto shaped = shape_text(c.program, c.text);
    ASSERT_FALSE(shaped.has_value()) << c.name;
    EXPECT_EQ(shaped.error(), c.message) << c.name;
  }
  const auto empty = shape_text(face("Inter"), "");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->glyphs.empty());
  EXPECT_EQ(empty->advance, 0);
}

}  // namespace
}  // namespace vexa::fonts
