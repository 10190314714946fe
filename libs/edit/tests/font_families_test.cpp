// The standard family read from a font's name, and the BaseFont of a
// family and style.
#include "edit/font_families.hpp"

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
  };
  for (const Case& c : cases) EXPECT_EQ(match_font_family(c.name), c.family) << c.name;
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
