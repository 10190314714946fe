// The standard family read from a font's name, and the BaseFont of a
// family and style.
#include "edit/fonts/font_families.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexa::edit {
namespace {

TEST(FontFamilies, MatchesTheFamilyOfAName) {
  struct Case {
    std::string name;
    StandardFamily family;
  };
  const std::vector<Case> cases = {
      {"Courier-Bold", StandardFamily::Courier},
      {"ABCDEF+CourierNewPSMT", StandardFamily::Courier},
      {"Consolas", StandardFamily::Courier},
      {"Menlo-Regular", StandardFamily::Courier},
      {"Monaco", StandardFamily::Courier},
      {"Lucida Console", StandardFamily::Courier},
      {"LucidaConsole", StandardFamily::Helvetica},  // the word has its blank
      {"Harmonora", StandardFamily::Courier},        // mono inside a longer word
      {"DejaVuSansMono", StandardFamily::Courier},   // mono wins over sans
      {"MonoSerif", StandardFamily::Courier},        // and over serif
      {"NotoSans-Regular", StandardFamily::Helvetica},
      {"PTSansSerif", StandardFamily::Helvetica},  // sans wins over serif
      {"TimesSans", StandardFamily::Helvetica},    // and over times
      {"Times New Roman", StandardFamily::Times},
      {"NotoSerif-Bold", StandardFamily::Times},
      {"ABCDEF+MS-Mincho", StandardFamily::Times},
      {"Cambria", StandardFamily::Times},
      {"Georgia-Italic", StandardFamily::Times},
      {"Palatino-Roman", StandardFamily::Times},
      {"EBGaramond", StandardFamily::Times},
      {"TIMES-ROMAN", StandardFamily::Times},  // capitals count as lower case
      {"COURIER", StandardFamily::Courier},
      {"ARIALSANS", StandardFamily::Helvetica},
      {"Arial", StandardFamily::Helvetica},
      {"", StandardFamily::Helvetica},
      // Bytes outside A to Z are compared unchanged.
      {std::string("Ser\0if", 6), StandardFamily::Helvetica},
      // TeX names: typewriter shapes are Courier, sans shapes Helvetica,
      // the others Times.
      {"LFWRAR+CMR10", StandardFamily::Times},
      {"CMBX12", StandardFamily::Times},
      {"ABCDEF+CMTI10", StandardFamily::Times},
      {"ABCDEF+CMTT10", StandardFamily::Courier},
      {"ABCDEF+CMSLTT10", StandardFamily::Courier},
      {"XXLAWB+CMSSBX10", StandardFamily::Helvetica},
      {"ABCDEF+CMSS10", StandardFamily::Helvetica},
      {"FJKNGJ+SFRM1095", StandardFamily::Times},
      {"HYHZPB+SFTT0900", StandardFamily::Courier},
      {"ABCDEF+SFIT1000", StandardFamily::Courier},
      {"JVFPJN+SFSX1095", StandardFamily::Helvetica},
      {"ECRM1000", StandardFamily::Times},
      // Not TeX names: no size, letters after it, no shape.
      {"CMYK", StandardFamily::Helvetica},
      {"CMR10X", StandardFamily::Helvetica},
      {"CM10", StandardFamily::Helvetica},
      // The words come first.
      {"LMMono10-Regular", StandardFamily::Courier},
      {"LMRoman10-Bold", StandardFamily::Times},
      {"NimbusRomNo9L-Regu", StandardFamily::Times},
      {"TeXGyreCursor-Bold", StandardFamily::Courier},
  };
  for (const Case& c : cases) EXPECT_EQ(match_font_family(c.name), c.family) << c.name;
}

TEST(FontFamilies, ReadsBoldAndItalicFromTeXShapes) {
  struct Case {
    std::string name;
    bool bold;
    bool italic;
  };
  const std::vector<Case> cases = {
      {"ABCDEF+CMR10", false, false},
      {"ABCDEF+CMBX10", true, false},
      {"ABCDEF+CMB10", true, false},
      {"ABCDEF+CMTI10", false, true},
      {"ABCDEF+CMSL10", false, true},
      {"ABCDEF+CMBXTI10", true, true},
      {"ABCDEF+CMMI10", false, true},
      {"ABCDEF+CMMIB10", true, true},
      {"ABCDEF+CMSSBX10", true, false},
      {"ABCDEF+CMSSI10", false, true},
      {"ABCDEF+CMTT10", false, false},
      {"ABCDEF+CMITT10", false, true},
      {"ABCDEF+SFRM1095", false, false},
      {"ABCDEF+SFBX1440", true, false},
      {"ABCDEF+SFBI1095", true, true},
      {"ABCDEF+SFTI0900", false, true},
      {"ABCDEF+SFSX1095", true, false},
      {"ABCDEF+SFSI1000", false, true},
      // Names the words classify keep the flags they were given.
      {"LMRoman10-Regular", false, false},
      {"Helvetica", false, false},
  };
  for (const Case& c : cases) {
    const SourceStyle style = source_style(c.name, false, false);
    EXPECT_EQ(style.bold, c.bold) << c.name;
    EXPECT_EQ(style.italic, c.italic) << c.name;
    EXPECT_EQ(style.family, match_font_family(c.name)) << c.name;
  }
  // Flags read from the font's name elsewhere stay set.
  const SourceStyle given = source_style("Arial-BoldItalicMT", true, true);
  EXPECT_TRUE(given.bold);
  EXPECT_TRUE(given.italic);
}

TEST(FontFamilies, NamesTheStandardFontOfAStyle) {
  struct Case {
    std::uint8_t family;
    bool bold;
    bool italic;
    std::string_view name;
  };
  const std::vector<Case> cases = {
      {0, false, false, "Helvetica"},        {0, true, false, "Helvetica-Bold"},
      {0, false, true, "Helvetica-Oblique"}, {0, true, true, "Helvetica-BoldOblique"},
      {1, false, false, "Times-Roman"},      {1, true, false, "Times-Bold"},
      {1, false, true, "Times-Italic"},      {1, true, true, "Times-BoldItalic"},
      {2, false, false, "Courier"},          {2, true, false, "Courier-Bold"},
      {2, false, true, "Courier-Oblique"},   {2, true, true, "Courier-BoldOblique"},
      {3, false, false, "Courier"},          {255, true, true, "Courier-BoldOblique"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(standard_font_name(c.family, c.bold, c.italic), c.name) << int(c.family) << c.bold << c.italic;
  }
  EXPECT_EQ(standard_font_name(StandardFamily::Times, true, false), "Times-Bold");
}

}  // namespace
}  // namespace vexa::edit
