/*
 * Checks the text helpers that the data exchange formats share: reading a format name, wording
 * errors, escaping and cleaning text, and limiting how deep XML may nest. Tables pair inputs with
 * exact results, and a failed row is reported by its input or name while the rest still run. The
 * nesting tests build their input with one helper, so that it can sit exactly on the limit or one
 * element past it.
 */
#include "xfdf/common.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vexa::xfdf {
namespace {

TEST(DataFormatNames, AcceptsTheNamesInAnyAsciiCaseAndNothingElse) {
  struct Case {
    std::string_view name;
    std::optional<DataFormat> format;
  };
  // Three names, txt, tab and tsv, lead to the same format. The nullopt rows are near misses, such
  // as a name cut short or one with a space or dot left on.
  const Case cases[] = {
      {"xfdf", DataFormat::Xfdf}, {"FDF", DataFormat::Fdf},   {"Xml", DataFormat::Xml},
      {"csv", DataFormat::Csv},   {"txt", DataFormat::Text},  {"TaB", DataFormat::Text},
      {"tSV", DataFormat::Text},  {"XDP", DataFormat::Xdp},   {"xf", std::nullopt},
      {"xfdfx", std::nullopt},    {"", std::nullopt},         {"csv ", std::nullopt},
      {".csv", std::nullopt},     {"\xC3\x9F", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_data_format(c.name), c.format) << c.name;
}

TEST(ExchangeErrorText, GivesEachKindItsText) {
  EXPECT_EQ(ExchangeError::not_form_data().message(), "this file isn't XFDF, FDF, XML or text form data");
  EXPECT_EQ(ExchangeError::unreadable("bad").message(), "the file can't be read: bad");
  EXPECT_EQ(ExchangeError::no_match().message(), "nothing in the file matches this document");
  EXPECT_EQ(ExchangeError::export_limit("100,000 values").message(),
            "FDF export exceeds the 100,000 values limit; no data was exported");
}

TEST(EscapeXml, EscapesMarkupWritesControlsAsReferencesAndDropsWhatXmlCannotHold) {
  struct Case {
    std::string_view text;
    std::string_view escaped;
  };
  // Tabs and line ends go out as references because an XML parser would otherwise normalise them,
  // for example to spaces in an attribute. The literal with \xFF is split because the b of "byte"
  // is a hex digit and would be read into the escape.
  const Case cases[] = {
      {R"(<a & "b">)", "&lt;a &amp; &quot;b&quot;&gt;"},
      {"it's", "it's"},
      {"a\tb\nc\rd", "a&#9;b&#10;c&#13;d"},
      {"form\ffeed\x01", "formfeed"},
      {"x\xEF\xBF\xBFy\xEF\xBF\xBEz", "xyz"},                              // U+FFFF, U+FFFE
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},  // kept as is
      {"bad\xFF"
       "byte",
       "bad\xEF\xBF\xBD"
       "byte"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_xml(c.text), c.escaped) << c.text;
}

TEST(PrepareText, DecodesLossilyDropsLeadingByteOrderMarksAndTrimsWhenAsked) {
  const std::string bom = "\xEF\xBB\xBF";
  // Both leading marks go, but the one after the text stays, and so does the white space, as no
  // trimming was asked for.
  EXPECT_EQ(prepare_text(bom + bom + " \n<x>" + bom, false), " \n<x>" + bom);
  EXPECT_EQ(prepare_text(bom + " \n\xE3\x80\x80<x> ", true), "<x> ");  // U+3000 is white space
  EXPECT_EQ(prepare_text(" \xC3", true), "\xEF\xBF\xBD");
  EXPECT_EQ(prepare_text(bom + " \t", true), "");
}

// An element in inner sits at depth levels + 1, so a self-closing tag inside 1024 levels reaches
// 1025.
std::string nested(std::size_t levels, std::string_view inner = {}) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += "<e>";
  text += inner;
  for (std::size_t i = 0; i < levels; ++i) text += "</e>";
  return text;
}

TEST(XmlNesting, AcceptsTheLimitAndNamesTheDepthPastIt) {
  EXPECT_TRUE(check_xml_nesting(nested(XML_NESTING_LIMIT)));
  const auto refused = check_xml_nesting(nested(XML_NESTING_LIMIT + 1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(
      refused.error().message(),
      "the file can't be read: the file nests XML elements 1025 deep, past the 1024 the reader accepts");
}

TEST(XmlNesting, CountsOnlyRealStartTags) {
  const std::size_t limit = XML_NESTING_LIMIT;
  struct Case {
    std::string name;
    std::string text;
    bool accepted;
  };
  // In the quoted rows a is at the limit and b one past it. Taking the quoted "/>" for the end of
  // a would leave a uncounted and let b pass. Likewise, a depth that fell to -2 on the surplus end
  // tags would let limit + 1 levels through.
  const Case cases[] = {
      {"tags in a comment", nested(limit, "<!-- <a><b> -->"), true},
      {"tags in CDATA", nested(limit, "<![CDATA[<a><b>]]>"), true},
      {"tags in an instruction", nested(limit, "<?pi <a> ?>"), true},
      {"a declaration", "<!DOCTYPE x>" + nested(limit), true},
      {"self-closing at the limit", nested(limit - 1, "<a/><b />"), true},
      {"self-closing past the limit", nested(limit, "<a/>"), false},
      {"'>' and '/' inside quotes", nested(limit - 1, R"(<a x="/>"><b/></a>)"), false},
      {"'/' inside single quotes", nested(limit - 1, "<a x='/'><b/></a>"), false},
      {"surplus end tags stop at zero", "</x></x>" + nested(limit + 1), false},
      {"surplus end tags before the limit", "</x></x>" + nested(limit), true},
      {"unclosed comment ends the walk", nested(limit - 10) + "<!-- " + nested(20), true},
      {"unclosed tag ends the walk", nested(limit) + "<a x='>", true},
  };
  for (const Case& c : cases) EXPECT_EQ(check_xml_nesting(c.text).has_value(), c.accepted) << c.name;
}

}  // namespace
}  // namespace vexa::xfdf
