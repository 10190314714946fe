/*
 * Pins the exact wording of two page layout names, looked up by number, and of the table column
 * limit message.
 */
#include "automation/tool_texts.hpp"

#include <gtest/gtest.h>

namespace vexa::automation {
namespace {

TEST(ToolTextsTest, FixedTexts) {
  EXPECT_EQ(automation::json::page_layout_name(0), "Default");
  EXPECT_EQ(automation::json::page_layout_name(6), "TwoUpContinuousCoverPage");
  EXPECT_EQ(automation::forms::columns_limit_message(), "a table has 1 to 50 columns");
}

}  // namespace
}  // namespace vexa::automation
