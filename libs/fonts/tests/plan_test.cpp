#include "fonts/plan.hpp"

#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include <cmath>
#include <string>

#include "fonts/builtin_faces.hpp"

namespace vexa::fonts::plan {
namespace {

FontProgram face(std::string_view family) { return builtin_face(family, "Regular").value().program; }

// The exact bounding box of a character's outline by FreeType, in em.
Box freetype_box(FontProgram program, char32_t ch) {
  FT_Library library = nullptr;
  FT_Init_FreeType(&library);
  FT_Face ft = nullptr;
  FT_New_Memory_Face(library, program.data(), static_cast<FT_Long>(program.size()), 0, &ft);
  FT_Load_Char(ft, ch, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
  FT_BBox box;
  FT_Outline_Get_BBox(&ft->glyph->outline, &box);
  const double upem = ft->units_per_EM;
  const Box out{box.xMin / upem, box.yMin / upem, box.xMax / upem, box.yMax / upem};
  FT_Done_Face(ft);
  FT_Done_FreeType(library);
  return out;
}

TEST(Plan, GlyphForChar) {
  struct Case {
    std::string_view family;
    char32_t ch;
    std::size_t contours;
  };
  const Case cases[] = {
      {"Inter", U'o', 2},          {"Inter", U'B', 3},          {"Inter", U'i', 2},
      {"Inter", U'Ж', 1},          {"Inter", U'S', 1},          {"Noto Sans Hebrew", U'ש', 1},
      {"Noto Sans Thai", U'ก', 1}, {"Dancing Script", U'a', 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " U+" + std::to_string(static_cast<std::uint32_t>(c.ch)));
    const auto glyph = glyph_for_char(face(c.family), c.ch);
    ASSERT_TRUE(glyph.has_value());
    EXPECT_EQ(glyph->ch, static_cast<std::uint32_t>(c.ch));
    EXPECT_EQ(glyph->contours.size(), c.contours);
    // Flattening keeps every on-curve point, where well-made outlines have
    // their extremes, so the polygons span FreeType's exact box.
    const Box exact = freetype_box(face(c.family), c.ch);
    EXPECT_NEAR(glyph->bbox.x0, exact.x0, 1e-9);
    EXPECT_NEAR(glyph->bbox.y0, exact.y0, 1e-9);
    EXPECT_NEAR(glyph->bbox.x1, exact.x1, 1e-9);
    EXPECT_NEAR(glyph->bbox.y1, exact.y1, 1e-9);
    for (const auto& contour : glyph->contours) {
      // Curves become many short edges: no contour of a letter is a
      // triangle or a single line.
      EXPECT_GE(contour.size(), 4u);
      for (const auto& p : contour) {
        EXPECT_GE(p.x, glyph->bbox.x0);
        EXPECT_LE(p.x, glyph->bbox.x1);
      }
      // The closing edge is implied: the last point is not the first again.
      EXPECT_NE(contour.front(), contour.back());
    }
    EXPECT_GT(glyph->advance, 0);
    EXPECT_LE(glyph->advance, kMaxPlanAdvanceEm);
  }
}

// The inked area of a character rendered by FreeType at 1000 pixels per
// em, in square em.
double rendered_area(FontProgram program, char32_t ch) {
  FT_Library library = nullptr;
  FT_Init_FreeType(&library);
  FT_Face ft = nullptr;
  FT_New_Memory_Face(library, program.data(), static_cast<FT_Long>(program.size()), 0, &ft);
  FT_Set_Pixel_Sizes(ft, 0, 1000);
  FT_Load_Char(ft, ch, FT_LOAD_RENDER | FT_LOAD_NO_HINTING);
  const FT_Bitmap& bitmap = ft->glyph->bitmap;
  double ink = 0;
  for (unsigned row = 0; row < bitmap.rows; ++row)
    for (unsigned col = 0; col < bitmap.width; ++col) ink += bitmap.buffer[row * bitmap.pitch + col] / 255.0;
  FT_Done_Face(ft);
  FT_Done_FreeType(library);
  return ink / (1000.0 * 1000.0);
}

TEST(Plan, FlattenedPolygonsCoverTheGlyph) {
  // The polygons' area (holes wind the other way and subtract) matches
  // FreeType's rendering of the curves: flattening neither loses nor
  // invents ink, for cubic (CFF) and quadratic (TrueType) outlines.
  struct Case {
    std::string_view family;
    char32_t ch;
  };
  const Case cases[] = {{"Inter", U'o'},
                        {"Inter", U'S'},
                        {"Inter", U'@'},
                        {"Noto Sans Hebrew", U'ש'},
                        {"Noto Sans Arabic", U'ه'},
                        {"Dancing Script", U'g'}};
  for (const auto& c : cases) {
    const auto glyph = glyph_for_char(face(c.family), c.ch);
    ASSERT_TRUE(glyph.has_value());
    double area = 0;
    for (const auto& contour : glyph->contours)
      for (std::size_t i = 0; i < contour.size(); ++i) {
        const auto& p = contour[i];
        const auto& q = contour[(i + 1) % contour.size()];
        area += p.x * q.y - q.x * p.y;
      }
    area = std::abs(area) / 2;
    const double rendered = rendered_area(face(c.family), c.ch);
    EXPECT_NEAR(area, rendered, rendered * 0.01) << c.family << " U+" << static_cast<std::uint32_t>(c.ch);
  }
}

TEST(Plan, GlyphForCharFailures) {
  const std::vector<std::uint8_t> garbage = {0, 1, 0, 0, 0, 0};
  struct Case {
    const char* name;
    FontProgram program;
    char32_t ch;
  };
  const Case cases[] = {
      {"character not in the font", face("Inter"), U'ש'},
      {"zero advance (a combining accent)", face("Inter"), U'\u0301'},
      {"advance above two em (a ligature of three words)", face("Noto Sans Arabic"), U'\uFD5E'},
      {"no readable program", garbage, U'a'},
      {"empty program", {}, U'a'},
  };
  for (const auto& c : cases) {
    const auto glyph = glyph_for_char(c.program, c.ch);
    ASSERT_FALSE(glyph.has_value()) << c.name;
    EXPECT_EQ(glyph.error(), GlyphFailure::CannotShow) << c.name;
  }
  EXPECT_EQ(glyph_failure_text(GlyphFailure::CannotShow), "cannot show");
  EXPECT_EQ(glyph_failure_text(GlyphFailure::TooComplex), "too complex");

  // A space has an advance and nothing to draw.
  const auto space = glyph_for_char(face("Inter"), U' ');
  ASSERT_TRUE(space.has_value());
  EXPECT_TRUE(space->contours.empty());
  EXPECT_GT(space->advance, 0);
}

TEST(Plan, EntriesAreFoundByFace) {
  FontPlan plan;
  plan.entries.push_back({.face = "Inter"});
  plan.entries.push_back({.face = "Noto Sans Hebrew"});
  ASSERT_NE(plan.find("Noto Sans Hebrew"), nullptr);
  EXPECT_EQ(plan.find("Noto Sans Hebrew"), &plan.entries[1]);
  EXPECT_EQ(plan.find("Inter"), &plan.entries[0]);
  EXPECT_EQ(plan.find("inter"), nullptr);
  EXPECT_TRUE(plan.entries[0].resource_name.empty());
  EXPECT_FALSE(plan.entries[0].font.has_value());
}

}  // namespace
}  // namespace vexa::fonts::plan
