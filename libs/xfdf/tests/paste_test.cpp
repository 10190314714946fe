// The checks made on pasted text: the clipboard sniff and the box of the
// top-level comments.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "xfdf/xfdf.hpp"

namespace vexa::xfdf {
namespace {

std::string clipboard(std::string_view annots) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" "
      "xmlns:vexa=\"urn:vexa-cli:xfdf-keys\" xml:space=\"preserve\">\n<annots>\n{}</annots>\n</xfdf>\n",
      annots);
}

TEST(Paste, SniffsTheClipboardByItsOpeningAndItsAnnotations) {
  const std::string padding(388, ' ');
  // Two-byte characters count once each.
  std::string wide;
  for (int i = 0; i < 399; ++i) wide += "\xC3\xA9";
  const struct {
    std::string text;
    bool expected;
  } cases[] = {
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- copied --><xfdf><annots/></xfdf>", true},
      // "<xfdf" at character 401, then at 400.
      {padding + "<!-- pad -->" + "<xfdf><annots/></xfdf>", false},
      {padding.substr(1) + "<!-- pad -->" + "<xfdf><annots/></xfdf>", true},
      {wide + "<xfdf><annots/></xfdf>", true},
      {wide + "x<xfdf><annots/></xfdf>", false},
      // Field values only, or no root.
      {"<xfdf><fields/></xfdf>", false},
      {"<annots/>", false},
      {"<annots/><xfdf/>", true},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_xfdf(c.text), c.expected) << c.text.substr(0, 60);

  // A long text far past the opening is still a clipboard.
  EXPECT_TRUE(looks_like_xfdf(clipboard(std::string(1 << 20, ' '))));
}

TEST(Paste, BoxesTheTopLevelCommentsOnly) {
  const struct {
    std::string annots;
    std::optional<Rect> box;
  } cases[] = {
      {R"(<square rect="10,10,20,20"/><text rect="100,200,120,220"/>)", Rect{10, 10, 120, 220}},
      // A reply far away does not widen the box.
      {R"(<square rect="30,40,10,20"/><text rect="900,900,901,901" inreplyto="x"/>)", Rect{10, 20, 30, 40}},
      // Element names: known ones in any ASCII case, with any prefix.
      {R"(<popup rect="0,0,500,500"/><widget rect="0,0,500,500"/><Circle rect="1,2,3,4"/>)",
       Rect{1, 2, 3, 4}},
      {R"(<x:INK xmlns:x="urn:x" rect="-5 -6 5 6"/><link rect="0,0,99,99"/>)", Rect{-5, -6, 5, 6}},
      // Text and comments among the elements are passed over.
      {R"(text<!-- c --><caret rect="1;2;3;4"/>)", Rect{1, 2, 3, 4}},
      {R"(<text rect="1,2,3,4" inreplyto="a"/>)", std::nullopt},
      {R"(<text rect="1,2,3"/><square rect="1,2,3,inf"/><circle/>)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_pasted_comments(clipboard(c.annots)), c.box) << c.annots;

  std::string deep;
  for (int i = 0; i < 1100; ++i) deep += "<g>";
  const std::string refused[] = {
      "<XFDF><annots><square rect=\"1,2,3,4\"/></annots></XFDF>",
      "<xfdf><fields><square rect=\"1,2,3,4\"/></fields></xfdf>",
      "<xfdf><square rect=\"1,2,3,4\"/></xfdf>",
      "<!DOCTYPE xfdf []><xfdf><annots><square rect=\"1,2,3,4\"/></annots></xfdf>",
      "<xfdf><annots><square rect=\"1,2,3,4\"/></annots>",
      "<xfdf><annots><square rect=\"1,2,3,4\"/>" + deep + "</annots></xfdf>",
  };
  for (const std::string& text : refused)
    EXPECT_EQ(parse_pasted_comments(text), std::nullopt) << text.substr(0, 80);
}

}  // namespace
}  // namespace vexa::xfdf
