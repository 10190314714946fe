/*
 * Checks the readers that turn widget entries, often badly written ones, into drawing figures:
 * numbers, /DA parts, colours, borders, rotation and list box metrics. The tables mix ordinary
 * with malformed input and show which default a reader falls back to. Dictionaries are parsed from
 * short texts and read against a document whose numbered objects serve the indirect references.
 * The last test covers the escaping of name bytes in both directions.
 */
#include "forms/appearance/readers.hpp"

#include <gtest/gtest.h>

#include "forms/fields/name_text.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::forms::appearance {
namespace {

using vexa::testing::objects::Obj;
using vexa::testing::objects::parse_dict;

TEST(WidgetReaders, NumbersAreWrittenWithAtMostThreeDecimals) {
  // At three decimals 0.0004 rounds to zero, and its negative loses the sign too, so "-0" is not
  // written.
  const std::pair<double, std::string_view> cases[] = {
      {12, "12"}, {2.5, "2.5"}, {1.23456, "1.235"}, {0.0004, "0"}, {-0.0004, "0"}, {100, "100"}, {-3, "-3"},
      {std::numeric_limits<double>::infinity(), "0"}, {std::numeric_limits<double>::quiet_NaN(), "0"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(fmt_number(value), text) << value;
}

TEST(WidgetReaders, DefaultAppearanceParts) {
  struct Case {
    std::string_view da;
    DaSettings settings;
  };
  // The expected settings are font, colour and size. A part the string lacks falls back to Helv, 0
  // g or 0. Sizes are held between 0 and 300, so 400 gives 300 and -2 gives 0. The last valid
  // colour wins.
  const Case cases[] = {
      {"", {"Helv", "0 g", 0}},
      {"/Helv 12 Tf 0 g", {"Helv", "0 g", 12}},
      {"/Arial 400 Tf", {"Arial", "0 g", 300}},
      {"/F1 -2 Tf", {"F1", "0 g", 0}},
      {"//F1 9 Tf 0 g 1 0 0 rg", {"F1", "1 0 0 rg", 9}},
      {"0.5 g", {"Helv", "0.5 g", 0}},
      {"/F1 nan Tf", {"F1", "0 g", 0}},
      // Colours are written again from their numbers, not copied as the file writes them.
      {"/F1 10 Tf 1.000 0. .50 rg", {"F1", "1 0 0.5 rg", 10}},
      {"/F1 10 Tf 0 0 0 1 k", {"F1", "0 0 0 1 k", 10}},
      // An operand that is not a number, or not finite, sets no colour.
      {"/F1 10 Tf 1 0 x rg", {"F1", "0 g", 10}},
      {"/F1 10 Tf inf g", {"F1", "0 g", 10}},
      {"/F1 10 Tf 0x1 g", {"F1", "0 g", 10}},
      {"/F1\t10\u00a0Tf 2.5e-1 g", {"F1", "0.25 g", 10}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_da(c.da), c.settings) << c.da;
}

TEST(WidgetReaders, ColoursBordersAndRotation) {
  const cos::Document doc = vexa::testing::objects::document({{1, "<< >>"}, {2, "[1 0 0]"}, {3, "<< /W 3 /S /I >>"}});
  const auto colour = [&](std::string_view mk) {
    const cos::Dictionary dict = parse_dict(mk);
    return mk_colour(doc, &dict, "BG");
  };
  EXPECT_EQ(colour("<< /BG [0.5] >>"), "0.5 g");
  EXPECT_EQ(colour("<< /BG [1 0] >>"), std::nullopt);
  EXPECT_EQ(colour("<< /BG [/X 1 0 0] >>"), "1 0 0 rg");
  EXPECT_EQ(colour("<< /BG 2 0 R >>"), "1 0 0 rg");
  EXPECT_EQ(colour("<< /BC [1] >>"), std::nullopt);
  EXPECT_EQ(mk_colour(doc, nullptr, "BG"), std::nullopt);

  struct Border {
    std::string_view widget;
    double width;
    double inset;
  };
  // The inset is 0 without a /BC colour, whatever the width. With one it equals the width, doubled
  // for the styles /B and /I: object 3 has width 3 and gives 6. A negative width becomes 0, one
  // that is no number becomes 1.
  const Border borders[] = {
      {"<< >>", 1, 0},
      {"<< /MK << /BC [0] >> >>", 1, 1},
      {"<< /MK << /BC [0] >> /BS << /W 2 /S /B >> >>", 2, 4},
      {"<< /MK << /BC [0] >> /BS << /W 2 /S /D >> >>", 2, 2},
      {"<< /BS << /W 2 /S /B >> >>", 2, 0},
      {"<< /MK << /BC [0] >> /BS << /W -1 >> >>", 0, 0},
      {"<< /MK << /BC [0] >> /BS 3 0 R >>", 3, 6},
      {"<< /MK << /BC [0] >> /BS << /W /Thick >> >>", 1, 1},
  };
  for (const Border& b : borders) {
    const cos::Dictionary widget = parse_dict(b.widget);
    EXPECT_EQ(border_width(doc, widget), b.width) << b.widget;
    EXPECT_EQ(border_style(doc, widget), b.inset) << b.widget;
  }

  // Angles are rounded and brought into one turn: 450 gives 90 and 89.6 gives 90. What is then no
  // quarter turn counts as 0.
  const std::pair<std::string_view, int> turns[] = {
      {"<< /MK << /R 450 >> >>", 90}, {"<< /MK << /R -90 >> >>", 270}, {"<< /MK << /R 45 >> >>", 0},
      {"<< /MK << /R 89.6 >> >>", 90}, {"<< /MK << /R 15000000.5 >> >>", 0}, {"<< /MK << /R 180.0 >> >>", 180},
      {"<< >>", 0}, {"<< /MK << /R /X >> >>", 0},
  };
  for (const auto& [widget, turn] : turns) EXPECT_EQ(mk_rotation(doc, parse_dict(widget)), turn) << widget;
}

TEST(WidgetReaders, ListBoxFigures) {
  const cos::Document doc = vexa::testing::objects::document({{1, "<< >>"}});
  const cos::Dictionary field = parse_dict("<< /TI -3 >>");
  // The negative /TI is held at 0, and font size 0 becomes 12, with a line height of 12 * 1.15 =
  // 13.8.
  ListMetrics metrics = da_font(doc, "/Helv 0 Tf 0 g", &field, parse_dict("<< >>"));
  EXPECT_EQ(metrics.top_index, 0u);
  EXPECT_EQ(metrics.font_size, 12);
  EXPECT_DOUBLE_EQ(metrics.line_height, 13.8);
  EXPECT_EQ(metrics.inset, 2);

  // The widget's own /TI and /DA win over the field's /TI and the string passed in.
  metrics = da_font(doc, "/Helv 0 Tf 0 g", &field, parse_dict("<< /TI 4.0 /DA (/Helv 10 Tf) /MK << /BC [0] >> >>"));
  EXPECT_EQ(metrics.top_index, 4u);
  EXPECT_EQ(metrics.font_size, 10);
  EXPECT_EQ(metrics.inset, 3);
}

TEST(NameText, EncodesAndDecodesNameBytes) {
  // A space stays in valid UTF-8 but becomes #20 once the bytes hold an invalid sequence such as
  // FF. The # itself is escaped, or decoding could take it for the start of an escape.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Check #1", "Check #231"}, {"\xFF", "#FF"}, {"\xFF A", "#FF#20A"}, {"", ""}, {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(encode_name(bytes), text);
    EXPECT_EQ(decode_name_escapes(encode_name(bytes)), bytes);
  }
  EXPECT_EQ(decode_name_escapes("#4"), "#4");
  EXPECT_EQ(decode_name_escapes("#zz1"), "#zz1");
  EXPECT_EQ(decode_name_escapes("#41#42"), "AB");
  EXPECT_EQ(decode_name_escapes("#e9"), "\xE9");
  EXPECT_EQ(decode_name_escapes("#E9"), "\xE9");
  EXPECT_EQ(decode_name_escapes("A#20B#2"), "A B#2");
}

}  // namespace
}  // namespace vexa::forms::appearance
