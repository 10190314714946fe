// Reading template elements: children by local name, element text and its
// cut, and the scalar readers with the font, para and margin elements.
#include "xfa/parse/style.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "xfa/parse/elements.hpp"
#include "xml_fixture.hpp"

namespace vexa::xfa {
namespace {

using testing::XmlFixture;

TEST(TemplateElements, ChildrenAndText) {
  const XmlFixture xml(
      "<a xmlns:p='urn:p'><!--c--><?pi x?>text<p:b>1</p:b><b>2<i>3</i><![CDATA[4]]></b></a>");
  // Matching goes by local name, so the prefixed p:b is found first and the plain b after it is
  // reached through next_element.
  const xml::Node first_b = parse::child_element(xml.root(), "b");
  ASSERT_TRUE(first_b);
  EXPECT_EQ(first_b.namespace_uri(), "urn:p");  // whatever its namespace
  // Text is gathered from nested elements and CDATA in document order: "2", "3" and "4". Comments
  // and processing instructions add nothing, as the root's text shows.
  EXPECT_EQ(parse::element_text(first_b.next_element()), "234");
  EXPECT_EQ(parse::element_text(xml.root()), "text1234");
  EXPECT_FALSE(parse::child_element(xml.root(), "B"));
  // An empty node can be searched and gives an empty node, so lookups may be chained without a
  // check in between.
  EXPECT_FALSE(parse::child_element(xml::Node(), "b"));
  EXPECT_EQ(parse::optional_text(xml.root(), "b"), "1");
}

TEST(TemplateElements, TextIsCutAtOneMebibyteOnACharacterBoundary) {
  // Two MiB of text whose 1,048,576th byte sits inside a three-byte character.
  std::string body(parse::kMaxElementText - 1, 'a');
  body += "\u20ac";  // bytes 1,048,575 to 1,048,577
  body += std::string(1 << 20, 'b');
  // The first 1,000 bytes go into a child element, so the limit is tested against the text
  // gathered across nodes and not against a single node.
  const XmlFixture xml("<a><b>" + body.substr(0, 1000) + "</b>" + body.substr(1000) + "</a>");
  const std::string text = parse::element_text(xml.root());
  // The character that crosses the limit is completed rather than split: kMaxElementText - 1 bytes
  // of "a" plus the 3 bytes of the euro sign make kMaxElementText + 2.
  ASSERT_EQ(text.size(), parse::kMaxElementText + 2);
  EXPECT_TRUE(text.ends_with("a\u20ac"));

  // Text that fills the limit exactly is kept whole, and the element after it contributes nothing.
  const XmlFixture exact("<a>" + std::string(parse::kMaxElementText, 'x') + "<b>more</b></a>");
  EXPECT_EQ(parse::element_text(exact.root()), std::string(parse::kMaxElementText, 'x'));
}

TEST(Measurement, ReadsUnitsAndRefusesTheRest) {
  const double mm = 72 / 25.4;
  // Results are in points: 72 to the inch, 12 to the pica, and 96 pixels to the inch, so 96px is
  // 72. A number without a unit is already in points. Values are cut to 100,000 either way, so
  // -2000in, which is -144,000, becomes -100,000. Exponents, capital units and a space before the
  // unit make the text unreadable.
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {"1in", 72},
      {"10mm", 10 * mm},
      {"2cm", 2 * 72 / 2.54},
      {"12", 12},
      {"12pt", 12},
      {"96px", 72},
      {"1pc", 12},
      {"-0.5in", -36},
      {"+.5in", 36},
      {"3.in", 216},
      {" \t3in\u00a0 ", 216},
      {"200000pt", 100000},
      {"-2000in", -100000},
      {"12 pt", std::nullopt},
      {"12PT", std::nullopt},
      {"1e2pt", std::nullopt},
      {"12ptx", std::nullopt},
      {"%", std::nullopt},
      {"in", std::nullopt},
      {"", std::nullopt},
      {"1,5mm", std::nullopt},
      {"1.2.3", std::nullopt},
      {"-", std::nullopt},
      {"12%", std::nullopt},
  };
  for (const auto& [text, points] : cases) {
    const std::optional<double> got = parse::measurement(text);
    // Stops before the dereference below when a value is missing or unexpected.
    ASSERT_EQ(got.has_value(), points.has_value()) << text;
    if (points) {
      EXPECT_DOUBLE_EQ(*got, *points) << text;
    }
  }
}

TEST(Measurement, PercentagesAndColours) {
  // Factors are held between 0.01 and 10, so 0.5% becomes 0.01 and 5000% becomes 10. Zero,
  // negative and infinite values are refused instead of being raised to the minimum. Unlike
  // measurements, "1e2%" is accepted and gives 1.
  const std::vector<std::pair<std::string, std::optional<double>>> percentages = {
      {"150%", 1.5},          {"0.5%", 0.01},      {"5000%", 10},        {"100%%", 1},
      {"100 %", 1},           {"1e2%", 1},         {"0%", std::nullopt}, {"-20%", std::nullopt},
      {"inf%", std::nullopt}, {"x", std::nullopt},
  };
  for (const auto& [text, factor] : percentages) {
    const std::optional<double> got = parse::percentage(text);
    ASSERT_EQ(got.has_value(), factor.has_value()) << text;
    if (factor) {
      EXPECT_DOUBLE_EQ(*got, *factor) << text;
    }
  }

  // Components are divided by 255 and held between 0 and 1, so 300 gives 1 and -5 gives 0.
  // Infinity and NaN count as 0. Three components must be present; what follows the third is
  // ignored, even when it is not a number.
  const std::vector<std::pair<std::string, std::optional<Color>>> colours = {
      {"255,0,0", Color{1, 0, 0}},
      {"255 , 128 , 0", Color{1, 128.0 / 255, 0}},
      {"300,-5,0", Color{1, 0, 0}},
      {"255,0", std::nullopt},
      {"255,0,0,9", Color{1, 0, 0}},
      {"255,0,0,x", Color{1, 0, 0}},
      {"inf,nan,2.55e2", Color{0, 0, 1}},
      {"255,,0", std::nullopt},
      {"red", std::nullopt},
  };
  for (const auto& [text, colour] : colours) EXPECT_EQ(parse::rgb(text), colour) << text;
}

TEST(StyleElements, FontParaMarginAndPresence) {
  const XmlFixture xml(
      "<n>"
      "<font typeface=' Myriad Pro ' size='0pt' weight='Bold' posture='italic' underline=''"
      " fontHorizontalScale='80%'><fill><color value='0,0,255'/></fill></font>"
      "<font typeface='' size='9pt' weight='bold' underline='0'><fill/></font>"
      "<para hAlign=' center ' vAlign='Middle' lineHeight='0pt' spaceAbove='-2pt' marginLeft='1in'"
      " textIndent='x'/>"
      "<para hAlign='justifyAll' vAlign=' bottom' lineHeight='14pt'/>"
      "<margin leftInset='0.25in' topInset='-1pt' rightInset='wide'/>"
      "</n>");
  const xml::Node f1 = parse::child_element(xml.root(), "font");
  const Font a = parse::font(f1);
  EXPECT_EQ(a.typeface, "Myriad Pro");
  // A size of 0pt reads as no size, so code using the font can tell it from a real one.
  EXPECT_EQ(a.size, std::nullopt);
  // An attribute that is present with an unknown word gives Off, here because of the capital in
  // "Bold". A missing attribute gives Unspecified, as the second font's posture shows.
  EXPECT_EQ(a.weight, Toggle::Off);
  EXPECT_EQ(a.posture, Toggle::On);
  // An empty underline attribute switches underlining on; "0" switches it off.
  EXPECT_EQ(a.underline, Toggle::On);
  EXPECT_EQ(a.color, (Color{0, 0, 1}));
  EXPECT_DOUBLE_EQ(*a.horizontal_scale, 0.8);
  const Font b = parse::font(f1.next_element());
  EXPECT_EQ(b.typeface, std::nullopt);
  EXPECT_EQ(b.size, 9);
  EXPECT_EQ(b.weight, Toggle::On);
  EXPECT_EQ(b.posture, Toggle::Unspecified);
  EXPECT_EQ(b.underline, Toggle::Off);
  EXPECT_EQ(b.color, std::nullopt);  // a font's fill has no default colour
  EXPECT_EQ(parse::font(xml::Node()), Font{});

  const xml::Node p1 = parse::child_element(xml.root(), "para");
  const Para p = parse::para(p1);
  EXPECT_EQ(p.h_align, HAlign::Center);
  // Unlike the font's weight, an unrecognised alignment word leaves the value Unspecified.
  EXPECT_EQ(p.v_align, VAlign::Unspecified);
  EXPECT_EQ(p.line_height, std::nullopt);
  // Negative spacing is kept, while a line height of 0pt counts as not given.
  EXPECT_EQ(p.space_above, -2);
  EXPECT_EQ(p.margin_left, 72);
  EXPECT_EQ(p.text_indent, std::nullopt);
  const Para q = parse::para(p1.next_element());
  EXPECT_EQ(q.h_align, HAlign::Justify);
  EXPECT_EQ(q.v_align, VAlign::Bottom);
  EXPECT_EQ(q.line_height, 14);
  EXPECT_EQ(parse::para(xml::Node()), Para{});

  // Top comes first and left last: 0.25in is 18 points. The unreadable right inset and the missing
  // bottom one are 0.
  EXPECT_EQ(parse::margin(parse::child_element(xml.root(), "margin")), (Margin{-1, 0, 0, 18}));
  EXPECT_EQ(parse::margin(xml::Node()), Margin{});

  EXPECT_EQ(parse::presence(" hidden "), Presence::Hidden);
  // An unknown word, including one with the wrong case, leaves the element visible.
  EXPECT_EQ(parse::presence("Hidden"), Presence::Visible);
  EXPECT_EQ(parse::presence("invisible"), Presence::Invisible);
  EXPECT_EQ(parse::presence("inactive"), Presence::Inactive);
  EXPECT_EQ(parse::presence(std::nullopt), Presence::Visible);
}

TEST(TemplateElements, NumbersReadInFull) {
  // One leading plus is allowed and blanks are not. A number past 64 bits is refused, never
  // wrapped or cut to the maximum.
  EXPECT_EQ(parse::read_count("+12"), 12u);
  EXPECT_EQ(parse::read_count("18446744073709551615"), UINT64_MAX);
  for (const char* bad : {"", "+", "-1", "18446744073709551616", "1 ", "0x1"}) {
    EXPECT_EQ(parse::read_count(bad), std::nullopt) << bad;
  }
  // Signed integers are trimmed first, unlike counts and floats, which refuse "1 " with its
  // trailing blank.
  EXPECT_EQ(parse::read_integer(" -9223372036854775808 "), INT64_MIN);
  EXPECT_EQ(parse::read_integer("+5"), 5);
  for (const char* bad : {"9223372036854775808", "-", "1.0", "abc", ""}) {
    EXPECT_EQ(parse::read_integer(bad), std::nullopt) << bad;
  }
  // Too large a number becomes infinity and too small a one 0; neither counts as unreadable.
  // Callers that need a finite value have to check for it.
  EXPECT_EQ(parse::read_float("1e400"), HUGE_VAL);
  EXPECT_EQ(parse::read_float("-1e400"), -HUGE_VAL);
  EXPECT_EQ(parse::read_float("1e-400"), 0.0);
  EXPECT_EQ(parse::read_float("+2.5e1"), 25.0);
  for (const char* bad : {"", "+", "+-1", "1 ", "0x10", "1,0"}) {
    EXPECT_EQ(parse::read_float(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace vexa::xfa
