/*
 * Checks how JSON style arguments are turned into fields of a TextItemStyle, and the exact error
 * text for each rejected value. Most cases go through outcome, which folds success and failure
 * into one string so that a table can list both side by side. The second half of the first test
 * reuses a single item, so each call there starts from the alignments the previous one left.
 */
#include "automation/text_style.hpp"

#include <gtest/gtest.h>

namespace vexa::automation::args {
namespace {

using nlohmann::json;

std::string outcome(const json& arguments, TextItemStyle& item) {
  auto read = text_style(arguments, item);
  return read ? "ok" : read.error().fmt();
}

TEST(TextStyleTest, FontsAlignsAndLimits) {
  // Font words are lower-cased before the lookup, so the error quotes "helvetica bold", while
  // align words are matched as written and "Center" fails. The spacing limit is inclusive: 500
  // passes and 500.5 does not.
  const std::vector<std::pair<json, std::string>> cases = {
      {json{{"font", "Times"}}, "ok"},
      {json{{"font", "SERIF"}}, "ok"},
      {json{{"font", "Helvetica Bold"}}, "unknown font helvetica bold (helvetica, times, courier)"},
      {json{{"font", 1}}, "font must be a string"},
      {json{{"align", "Center"}}, "unknown align Center"},
      {json{{"size", "12"}}, "size must be a number"},
      {json{{"bold", 1}}, "bold must be true or false"},
      {json{{"italic", "no"}}, "italic must be true or false"},
      {json{{"char_spacing", 500}}, "ok"},
      {json{{"char_spacing", -500}}, "ok"},
      {json{{"char_spacing", 500.5}}, "char_spacing must be between -500 and 500 points"},
      {json{{"char_spacing", "1"}}, "char_spacing must be a number"},
      {json{{"aligns", "left"}}, "aligns must be an array of left, center, right, justify, inherit or null"},
      {json{{"aligns", {1}}}, "each entry of aligns is left, center, right, justify, inherit or null"},
      {json{{"aligns", {"Left"}}}, "unknown align Left"},
      {json{{"aligns", json::array()}}, "ok"},
      {json{{"aligns", std::vector<std::string>(4097, "left")}}, "aligns takes at most 4096 entries"},
      {json{{"color", 5}}, "color must be a string"},
  };
  for (const auto& [arguments, expected] : cases) {
    // A new item for each case keeps one case's changes from reaching the next.
    TextItemStyle item;
    EXPECT_EQ(outcome(arguments, item), expected) << arguments.dump();
  }

  TextItemStyle item;
  item.text = "one\ntwo\nthree";
  ASSERT_EQ(outcome(json{{"font", "SERIF"}, {"align", "centre"}, {"size", 9}, {"bold", true}}, item), "ok");
  EXPECT_EQ(item.font, FONT_TIMES);
  EXPECT_EQ(item.align, ALIGN_CENTER);
  EXPECT_EQ(item.size, 9);
  EXPECT_TRUE(item.bold);

  item.aligns = {ALIGN_RIGHT};
  // Three lines of text cut the four entries to three, and the first one equals the new paragraph
  // alignment, so it is stored as ALIGN_INHERIT.
  ASSERT_EQ(outcome(json{{"align", "left"}, {"aligns", {"left", "right", "center", "right"}}}, item), "ok");
  EXPECT_EQ(item.aligns, (std::vector<std::uint8_t>{ALIGN_INHERIT, ALIGN_RIGHT, ALIGN_CENTER}));
  ASSERT_EQ(outcome(json{{"aligns", nullptr}}, item), "ok");
  EXPECT_EQ(item.aligns.size(), 3u);  // null leaves the list alone
  // The paragraph is still aligned left, so both entries reduce to inherit, and trailing inherit
  // entries are dropped until nothing remains.
  ASSERT_EQ(outcome(json{{"aligns", {"left", nullptr}}}, item), "ok");
  EXPECT_TRUE(item.aligns.empty());
  item.aligns = {ALIGN_RIGHT};
  ASSERT_EQ(outcome(json{{"align", "right"}}, item), "ok");
  EXPECT_TRUE(item.aligns.empty());  // a new paragraph alignment applies to every line
}

TEST(TextStyleTest, AlignEntries) {
  EXPECT_EQ(align_entry(nullptr), ALIGN_INHERIT);
  EXPECT_EQ(align_entry("inherit"), ALIGN_INHERIT);
  EXPECT_EQ(align_entry("centre"), ALIGN_CENTER);
  EXPECT_EQ(align_entry("justify"), ALIGN_JUSTIFY);
  EXPECT_EQ(align_entry("Center").error().fmt(), "unknown align Center");
  EXPECT_EQ(align_entry(1).error().fmt(), "each entry of aligns is left, center, right, justify, inherit or null");
}

}  // namespace
}  // namespace vexa::automation::args
