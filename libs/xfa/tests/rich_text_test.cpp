// Rich text: paragraphs from p and br, styles from spans and their CSS,
// links, embedded references and the depth limit.
#include "xfa/parse/rich_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xfa/words.hpp"
#include "xml_fixture.hpp"

namespace vexa::xfa {
namespace {

using testing::XmlFixture;

std::vector<RichParagraph> read_rich(const std::string& body) {
  const XmlFixture xml("<body xmlns='http://www.w3.org/1999/xhtml'>" + body + "</body>");
  return parse::rich_text(xml.root());
}

// The paragraphs' plain texts, for the cases where only the breaks matter.
std::vector<std::string> texts(const std::vector<RichParagraph>& paragraphs) {
  std::vector<std::string> out;
  for (const RichParagraph& p : paragraphs) out.push_back(rich_text_plain({p}));
  return out;
}

TEST(RichText, Paragraphs) {
  struct Case {
    std::string body;
    std::vector<std::string> paragraphs;
  };
  const std::vector<Case> cases = {
      {"<p>Hello</p>", {"Hello"}},
      {"one<br/>two", {"one", "two"}},
      {"<p>a</p><br/><p>b</p>", {"a", "", "b"}},
      {"<p>a</p><br/><br/>", {"a"}},
      {"\n  <p>a</p>\n  <p>b</p>\n", {"a", "b"}},
      {"<p>a<br/>b</p>after", {"a", "b", "after"}},
      {"<div>x</div><div>y</div>", {"xy"}},
      {"", {}},
      {"<!-- note --><?pi?>  ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(texts(read_rich(c.body)), c.paragraphs) << c.body;
  // White space between elements is kept as it is written.
  EXPECT_EQ(texts(read_rich("<p>a <b> b </b>\n c</p>")), std::vector<std::string>{"a  b \n c"});
}

TEST(RichText, StylesOfSpans) {
  const auto ps = read_rich(
      "<p style='font-size:12pt;text-decoration:underline;xfa-font-horizontal-scale:80%'>"
      "<span style='font-size:0pt'>a</span>"
      "<b style='font-weight:normal'>b</b>"
      "<span style='font-weight:700;font-style:oblique'>c</span>"
      "<span style='font-weight:500; font-style : normal;text-decoration:none'>d</span>"
      "<i><u style='font-weight:+600'>e</u></i>"
      "<unknown style='font-size:30pt'>f</unknown>"
      "<span style='font-size:1in;font-size:bad; bogus; :x'>g</span>"
      "</p>");
  ASSERT_EQ(ps.size(), 1u);
  const auto& r = ps[0].runs;
  ASSERT_EQ(r.size(), 7u);
  EXPECT_EQ(r[0].size, std::nullopt);  // 0pt: the field's size applies again
  EXPECT_EQ(r[0].underline, Toggle::On);
  EXPECT_DOUBLE_EQ(*r[0].horizontal_scale, 0.8);
  EXPECT_EQ(r[1].weight, Toggle::On);  // b wins over its own style
  EXPECT_EQ(r[1].size, 12);
  EXPECT_EQ(r[2].weight, Toggle::On);
  EXPECT_EQ(r[2].posture, Toggle::On);
  EXPECT_EQ(r[3].weight, Toggle::Off);
  EXPECT_EQ(r[3].posture, Toggle::Off);
  EXPECT_EQ(r[3].underline, Toggle::Off);
  EXPECT_EQ(r[4].posture, Toggle::On);
  EXPECT_EQ(r[4].underline, Toggle::On);
  EXPECT_EQ(r[4].weight, Toggle::On);
  EXPECT_EQ(r[5].size, 12);  // unknown elements change nothing
  EXPECT_EQ(r[6].size, std::nullopt);
  EXPECT_EQ(r[6].weight, Toggle::Unspecified);
}

TEST(RichText, AlignmentLinksAndEmbeds) {
  const auto ps = read_rich(
      "<p style='text-align:middle;text-align: right ;text-align:left'>r</p>"
      "<p style='text-align'>u</p>"
      "<a href=' http://a.example '>x<a href='   '>y</a><a href='http://b.example'>z</a></a>"
      "<span embed='##total' style='font-size:8pt'>after</span>");
  ASSERT_EQ(ps.size(), 3u);
  EXPECT_EQ(ps[0].h_align, HAlign::Right);
  EXPECT_EQ(ps[1].h_align, HAlign::Unspecified);
  const auto& r = ps[2].runs;
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].link, "http://a.example");
  EXPECT_EQ(r[1].link, "http://a.example");
  EXPECT_EQ(r[2].link, "http://b.example");
  EXPECT_EQ(r[3].embed, "total");
  EXPECT_EQ(r[3].text, "");
  EXPECT_EQ(r[3].size, 8);
  EXPECT_EQ(r[4].text, "after");
  EXPECT_EQ(r[4].embed, std::nullopt);
  EXPECT_EQ(ps[2].h_align, HAlign::Unspecified);
  // A paragraph whose only run is an embed has content.
  EXPECT_EQ(read_rich("<p><span embed='#n'/></p>").size(), 1u);
}

TEST(RichText, TextBelow65LevelsIsNotRead) {
  auto nested = [](int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += "<span>";
    s += "deep";
    for (int i = 0; i < levels; ++i) s += "</span>";
    return s;
  };
  // The text sits one level below its innermost span.
  EXPECT_EQ(texts(read_rich(nested(64))), std::vector<std::string>{"deep"});
  EXPECT_TRUE(read_rich(nested(65)).empty());
}

}  // namespace
}  // namespace vexa::xfa
