/*
 * Checks that default change records compare equal while a lock given as false, a flag or an empty
 * appearance patch makes one differ, and that enum values map to their PDF names.
 */
#include <gtest/gtest.h>

#include "forms/author/changes.hpp"

namespace vexa::forms::author {
namespace {

TEST(FieldChanges, EmptyRecordStandsForNoChange) {
  const FieldChanges empty;
  EXPECT_TRUE(field_props_equal(empty, FieldChanges{}));
  FieldChanges locked;
  locked.locked = false;
  EXPECT_FALSE(field_props_equal(empty, locked));
  FieldChanges flagged;
  flagged.flags.push_back({kFlagComb, true});
  EXPECT_FALSE(field_props_equal(empty, flagged));
  FieldChanges patch;
  patch.appearance = AppearancePatch{};
  EXPECT_FALSE(field_props_equal(empty, patch));
}

TEST(FieldChanges, VocabulariesWriteTheirPdfNames) {
  EXPECT_EQ(font_resource(FieldFont::Times), "TiRo");
  EXPECT_EQ(font_resource(FieldFont::NotGiven), "");
  EXPECT_EQ(border_style_name(BorderStyle::Dashed), "D");
  EXPECT_EQ(border_style_name(BorderStyle::Underline), "U");
  const std::array<std::string_view, 6> marks{"4", "l", "8", "u", "n", "H"};
  for (std::uint8_t i = 0; i < marks.size(); ++i) EXPECT_EQ(check_style_char(CheckStyle(i)), marks[i]);
  EXPECT_EQ(check_style_char(CheckStyle::NotGiven), "");
}

}  // namespace
}  // namespace vexa::forms::author
