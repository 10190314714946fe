/*
 * Checks how the shown text of a choice list is turned into its saved value, for a single text and
 * for a whole field value of several lines.
 */
#include "xfa/model/field_text.hpp"

#include <gtest/gtest.h>

namespace vexa::xfa {
namespace {

// Has three shown items but two saved ones, so that Three has no partner.
Field choice_list(bool multi) {
  Field field;
  field.ui = UiKind::ChoiceList;
  field.multi_select = multi;
  field.items_display = {"One", "Two", "Three"};
  field.items_save = {"1", "2"};
  return field;
}

TEST(FieldTextTest, SavesTheValueOfAShownChoice) {
  const Field field = choice_list(false);
  EXPECT_EQ(save_value(field, "2"), "2");
  EXPECT_EQ(save_value(field, "Two"), "2");
  EXPECT_EQ(save_value(field, "Three"), "Three");  // no save item at its position
  EXPECT_EQ(save_value(field, "four"), "four");
}

// A single-choice list takes the first line that isn't blank. With multiple choice, One and Two
// become 1 and 2, the later 1 is a repeat and x is unknown, so both are dropped.
TEST(FieldTextTest, TurnsChoiceListValuesIntoSavedLines) {
  EXPECT_EQ(value_for_field(choice_list(false), "\n  Two \r\nOne"), "2");
  EXPECT_EQ(value_for_field(choice_list(true), " One\r\n\nTwo\n1\nThree\nx"), "1\n2\nThree");
  EXPECT_EQ(value_for_field(choice_list(true), "  \n"), "");
  Field text;
  EXPECT_EQ(value_for_field(text, " a \r\nb "), " a \r\nb ");
  Field no_items = choice_list(true);
  no_items.items_display.clear();
  no_items.items_save.clear();
  EXPECT_EQ(value_for_field(no_items, "a\nb"), "a");
}

}  // namespace
}  // namespace vexa::xfa
