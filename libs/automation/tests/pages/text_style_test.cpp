/*
 * Checks how JSON style arguments become a text item's style and a list of styled byte ranges. One
 * group passes arguments through text_style into a TextItemStyle that the caller owns, so repeated
 * calls on one item show which settings survive. The other passes a pointer to style_ranges and
 * inspects the list it returns. Small helpers turn both results into plain strings, so tables of
 * input and expected message cover accepted and refused values alike.
 */
#include "automation/pages/text_style.hpp"

#include <gtest/gtest.h>

namespace vexa::automation::args {
namespace {

using nlohmann::json;

// The item is changed in place, so a caller can look at it after an "ok".
std::string outcome(const json& arguments, TextItemStyle& item) {
  auto read = text_style(arguments, item);
  return read ? "ok" : read.error().fmt();
}

TEST(TextStyleTest, FontsAlignsAndLimits) {
  // Font names match regardless of letter case and the refusal quotes them in lower case, while
  // alignment names must be in lower case and are quoted as given. Both ends of the char_spacing
  // range are accepted: 500 passes, 500.5 does not. The 4097 entries are one above the limit.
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
    // A fresh item for each row keeps one row's style from reaching the next.
    TextItemStyle item;
    EXPECT_EQ(outcome(arguments, item), expected) << arguments.dump();
  }

  TextItemStyle item;
  // Three lines of text, because the line alignments below are fitted to the line count.
  item.text = "one\ntwo\nthree";
  ASSERT_EQ(outcome(json{{"font", "SERIF"}, {"align", "centre"}, {"size", 9}, {"bold", true}}, item), "ok");
  EXPECT_EQ(item.font, FONT_TIMES);
  EXPECT_EQ(item.align, ALIGN_CENTER);
  EXPECT_EQ(item.size, 9);
  EXPECT_TRUE(item.bold);

  item.aligns = {ALIGN_RIGHT};
  // The new paragraph alignment is left, so the first entry equals it and is stored as inherit.
  // Right and center differ and stay, and the fourth entry has no line to apply to and is dropped:
  // four entries become three.
  ASSERT_EQ(outcome(json{{"align", "left"}, {"aligns", {"left", "right", "center", "right"}}}, item), "ok");
  EXPECT_EQ(item.aligns, (std::vector<std::uint8_t>{ALIGN_INHERIT, ALIGN_RIGHT, ALIGN_CENTER}));
  ASSERT_EQ(outcome(json{{"aligns", nullptr}}, item), "ok");
  EXPECT_EQ(item.aligns.size(), 3u);  // null leaves the list alone
  // Left is still the paragraph alignment, so left and null both come to inherit here. A list with
  // nothing but inherit is stored as empty.
  ASSERT_EQ(outcome(json{{"aligns", {"left", nullptr}}}, item), "ok");
  EXPECT_TRUE(item.aligns.empty());
  // The previous step emptied the list, so it needs an entry again for the clearing to show.
  item.aligns = {ALIGN_RIGHT};
  ASSERT_EQ(outcome(json{{"align", "right"}}, item), "ok");
  EXPECT_TRUE(item.aligns.empty());  // a new paragraph alignment applies to every line
}

TEST(TextStyleTest, AlignEntries) {
  // Null as a single entry means inherit, unlike null for the whole list, which changes nothing.
  EXPECT_EQ(align_entry(nullptr), ALIGN_INHERIT);
  EXPECT_EQ(align_entry("inherit"), ALIGN_INHERIT);
  EXPECT_EQ(align_entry("centre"), ALIGN_CENTER);
  EXPECT_EQ(align_entry("justify"), ALIGN_JUSTIFY);
  EXPECT_EQ(align_entry("Center").error().fmt(), "unknown align Center");
  EXPECT_EQ(align_entry(1).error().fmt(),
            "each entry of aligns is left, center, right, justify, inherit or null");
}

std::string ranges_outcome(const json& value) {
  auto read = style_ranges(&value);
  return read ? "ok" : read.error().fmt();
}

TEST(StyleRangesTest, ReadsEntriesAndRefusesBadOnes) {
  // Reading checks shape and type more than meaning: the reversed range [7,3] and the size -4
  // pass. Bold is examined only beside a font, so "yes" passes alone and fails next to courier.
  // Exactly 1024 entries are accepted and 1025 refused.
  const std::vector<std::pair<json, std::string>> cases = {
      {json::array(), "ok"},
      {json::object(), "ranges must be an array of at most 1024 style objects"},
      {json(std::vector<json>(1025, json{{"range", {0, 1}}})),
       "ranges must be an array of at most 1024 style objects"},
      {json(std::vector<json>(1024, json{{"range", {0, 1}}})), "ok"},
      {json::array({"0-5"}), "range must be [start,end] UTF-8 byte offsets"},
      {json::array({json{{"range", {5}}}}), "range must be [start,end] UTF-8 byte offsets"},
      {json::array({json{{"range", "0-5"}}}), "range must be [start,end] UTF-8 byte offsets"},
      {json::array({json{{"range", {-1, 5}}}}), "range must be nonnegative byte offsets"},
      {json::array({json{{"range", {0, 2.5}}}}), "range must be nonnegative byte offsets"},
      {json::array({json{{"range", {7, 3}}}}), "ok"},
      {json::array({json{{"range", {0, 5}}, {"bold", "yes"}}}), "ok"},
      {json::array({json{{"range", {0, 5}}, {"font", "courier"}, {"bold", "yes"}}}),
       "bold must be true or false"},
      {json::array({json{{"range", {0, 5}}, {"font", "times"}, {"italic", 1}}}),
       "italic must be true or false"},
      {json::array({json{{"range", {0, 3}}, {"font", "Helvetica"}}}),
       "font must be helvetica, times or courier"},
      {json::array({json{{"range", {0, 3}}, {"font", 2}}}), "font must be a string"},
      {json::array({json{{"range", {0, 3}}, {"font_resource", 2}}}), "font_resource must be a string"},
      {json::array({json{{"range", {0, 3}}, {"size", "12"}}}), "size must be a number"},
      {json::array({json{{"range", {0, 3}}, {"size", -4}}}), "ok"},
      {json::array({json{{"range", {0, 3}}, {"color", "teal"}}}),
       "teal is not a colour (use #RRGGBB or a name)"},
      {json::array({json{{"range", {0, 3}}, {"color", 3}}}), "color must be a string"},
      {json::array({json{{"range", {0, 3}}, {"underline", "on"}}}), "underline must be true or false"},
      {json::array({json{{"range", {0, 3}}, {"char_spacing", true}}}), "char_spacing must be a number"},
      {json::array({json{{"range", {0, 3}}, {"scale", "90"}}}), "scale must be a number"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(ranges_outcome(value), expected) << value.dump();

  // A null pointer and a JSON null both read as no ranges, not as an error.
  EXPECT_TRUE(style_ranges(nullptr)->empty());
  const json null_value;
  EXPECT_TRUE(style_ranges(&null_value)->empty());
}

TEST(StyleRangesTest, KeepsEveryField) {
  const json value = json::array({json{{"range", {0, 5}}, {"bold", true}}, json{{"range", {5, 9}},
                                                                                {"font", "times"},
                                                                                {"bold", true},
                                                                                {"font_resource", "F1"},
                                                                                {"size", 14},
                                                                                {"color", "#FF0000"},
                                                                                {"underline", true},
                                                                                {"char_spacing", 0.5},
                                                                                {"scale", 90}}});
  auto read = style_ranges(&value);
  // Stops here on an error, since the lines below dereference the result.
  ASSERT_TRUE(read) << read.error().fmt();
  ASSERT_EQ(read->size(), 2u);
  // Bold without a font changes nothing.
  EXPECT_EQ((*read)[0], (edit::StyleRange{.start = 0, .end = 5}));
  const edit::StyleRange& second = (*read)[1];
  EXPECT_EQ(second.start, 5u);
  EXPECT_EQ(second.end, 9u);
  // Bold counts here because the entry names a font; italic was not given and reads as false.
  EXPECT_EQ(second.font, (edit::FontStyle{.bold = true, .family = edit::FontFamily::Times, .italic = false}));
  EXPECT_EQ(second.font_resource, "F1");
  EXPECT_EQ(second.size, 14.0);
  // Each pair of hex digits is scaled to 0..1: FF is 255 of 255, which gives 1.
  EXPECT_EQ(second.color, (std::array<double, 3>{1, 0, 0}));
  EXPECT_EQ(second.underline, true);
  EXPECT_EQ(second.char_spacing, 0.5);
  EXPECT_EQ(second.scale, 90.0);
}

}  // namespace
}  // namespace vexa::automation::args
