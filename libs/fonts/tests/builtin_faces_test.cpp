#include "fonts/builtin_faces.hpp"

#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include <string>
#include <string_view>

namespace vexa::fonts {
namespace {

// Every row holds a program that FreeType reads as one face of the row's
// family, with the glyphs of the scripts the row claims.
TEST(BuiltinFaces, EveryRowIsItsOwnReadableFace) {
  struct Expect {
    std::string_view family, style, scripts;
    bool cff;                // CFF outlines ("OTTO") rather than TrueType ones
    char32_t script_sample;  // a character of the row's main script
  };
  const Expect expected[] = {
      {"Inter", "Regular", "Latn Cyrl Grek", true, U'Ж'},
      {"Inter", "SemiBold", "Latn Cyrl Grek", true, U'λ'},
      {"Noto Sans Arabic", "Regular", "Arab", false, U'ب'},
      {"Noto Sans Hebrew", "Regular", "Hebr", false, U'ש'},
      {"Noto Sans Thai", "Regular", "Thai", false, U'ก'},
      {"Dancing Script", "Regular", "Latn", true, U'g'},
  };
  const auto faces = builtin_faces();
  ASSERT_EQ(faces.size(), std::size(expected));
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const auto& face = faces[i];
    const auto& want = expected[i];
    SCOPED_TRACE(std::string(want.family) + " " + std::string(want.style));
    EXPECT_EQ(face.family, want.family);
    EXPECT_EQ(face.style, want.style);
    EXPECT_EQ(face.scripts, want.scripts);
    ASSERT_GE(face.program.size(), 4u);
    const std::string_view tag(reinterpret_cast<const char*>(face.program.data()), 4);
    EXPECT_EQ(tag == "OTTO", want.cff);
    FT_Face ft = nullptr;
    ASSERT_EQ(
        FT_New_Memory_Face(library, face.program.data(), static_cast<FT_Long>(face.program.size()), 0, &ft),
        0);
    EXPECT_EQ(ft->num_faces, 1);
    EXPECT_EQ(std::string_view(ft->family_name), want.family);
    std::string style(ft->style_name);  // FreeType names SemiBold "Semi Bold"
    std::erase(style, ' ');
    EXPECT_EQ(style, want.style);
    EXPECT_NE(FT_Get_Char_Index(ft, want.script_sample), 0u);
    FT_Done_Face(ft);
  }
  FT_Done_FreeType(library);
}

TEST(BuiltinFaces, LookUpByFamilyAndStyle) {
  const auto semibold = builtin_face("Inter", "SemiBold");
  ASSERT_TRUE(semibold.has_value());
  EXPECT_EQ(semibold->program.data(), builtin_faces()[1].program.data());
  EXPECT_FALSE(builtin_face("Inter", "Bold").has_value());
  EXPECT_FALSE(builtin_face("inter", "Regular").has_value());
  EXPECT_FALSE(builtin_face("", "").has_value());
}

// PDF font names find the installed face of their family in the weight
// and slant asked for; other families find none.
TEST(BuiltinFaces, SameFamilyFaceByFontName) {
  const struct {
    const char* name;
    bool bold;
    bool italic;
    const char* family;
    const char* style;
  } cases[] = {
      {"BAAAAA+CenturySchoolbook-Bold", true, false, "C059", "Bold"},
      {"NewCenturySchlbk-Italic", false, true, "C059", "Italic"},
      {"CenturySchoolbook", false, false, "C059", "Roman"},
      {"Palatino-BoldItalic", true, true, "P052", "BoldItalic"},
      {"ABCDEF+ITCBookman-Light", false, false, "URW Bookman", "Light"},
      {"AvantGarde-Demi", true, false, "URW Gothic", "Demi"},
      {"Helvetica-Narrow-Oblique", false, true, "Nimbus Sans Narrow", "Oblique"},
      {"ZapfChancery-MediumItalic", true, true, "Z003", "MediumItalic"},
      {"Helvetica", false, false, nullptr, nullptr},
      {"ABCDEF+TimesNewRomanPSMT", false, false, nullptr, nullptr},
      {"Century", false, false, nullptr, nullptr},
      {"", false, false, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto face = same_family_face(c.name, c.bold, c.italic);
    if (!c.family) {
      EXPECT_FALSE(face.has_value());
      continue;
    }
    ASSERT_TRUE(face.has_value());
    EXPECT_EQ(face->family, c.family);
    EXPECT_EQ(face->style, c.style);
    EXPECT_GT(face->program.size(), 1000u);
  }
  // The family faces are not among the faces every build offers as
  // fallbacks.
  for (const auto& face : family_faces()) EXPECT_FALSE(builtin_face(face.family, face.style).has_value());
}

}  // namespace
}  // namespace vexa::fonts
