#include "annot/appearance/caption.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "drawing_fixture.hpp"

namespace vexa::annot {
namespace {

using Caption = std::optional<std::string>;

cos::Dictionary line(const std::string& rich, std::string_view contents = "") {
  cos::Dictionary dict = test::dict_of("<< /Subtype /Line /Cap true >>");
  if (!contents.empty()) dict.set("Contents", cos::Object::string(std::string(contents)));
  if (!rich.empty()) dict.set("RC", cos::Object::string(rich));
  return dict;
}

TEST(LineCaption, OnlyForCaptionedLinesThatMeasureNothing) {
  struct Case {
    std::string_view dict;
    Caption caption;
  };
  const Case cases[] = {
      {"<< /Cap true /Contents (Pipe A) >>", "Pipe A"},
      {"<< /Cap false /Contents (Pipe A) >>", std::nullopt},
      {"<< /Contents (Pipe A) >>", std::nullopt},
      {"<< /Cap /true /Contents (Pipe A) >>", std::nullopt},
      {"<< /Cap true /Contents (Pipe A) /SVMeasureValue (3 in) >>", std::nullopt},
      {"<< /Cap true >>", std::nullopt},
      // A reference is not followed.
      {"<< /Cap true /Contents 4 0 R >>", std::nullopt},
      {"<< /Cap true /Contents (   ) >>", std::nullopt},
      // White space runs become one space; control characters go.
      {"<< /Cap true /Contents (  one two\ntwo\tthree  ) >>", "one two two three"},
      {"<< /Cap true /Contents (a\001b) >>", "ab"},
      {"<< /Cap true /Contents <FEFF00410020042F> >>", "A \xD0\xAF"},
  };
  for (const Case& c : cases) EXPECT_EQ(plain_text(test::dict_of(c.dict)), c.caption) << c.dict;
}

TEST(LineCaption, RichTextWhenContentsIsBlank) {
  struct Case {
    std::string rich;
    Caption caption;
  };
  const Case cases[] = {
      {"<body><p>Hello</p><p>world</p></body>", "Hello world"},
      {"<p>a&amp;b &lt;c&gt; &#65;&#x42; &nbsp;x</p>", "a&b <c> AB &nbsp;x"},
      // Decoded characters are not read again.
      {"&amp;lt;", "&lt;"},
      {"&lt;p&gt;", "<p>"},
      // Surrogates and code points past U+10FFFF stay as written; U+0000
      // decodes and is then dropped.
      {"&#xD800;", "&#xD800;"},
      {"&#1114112;", "&#1114112;"},
      {"a&#0;b", "ab"},
      {"&#+65;&#x+42;", "AB"},
      {"&#;&#x;&#12a;", "&#;&#x;&#12a;"},
      // Names longer than ten bytes are not references.
      {"&#0000000065;", "&#0000000065;"},
      {"&#000000065;", "A"},
      {"x&amp", "x&amp"},
      // Block and line-break tags separate words, others do not.
      {"x<BR/>y</LI>z<span>w</span>", "x y zw"},
      {"a<pre>b", "ab"},
      {"a<div class='c'>b", "a b"},
      // A tag that never closes is dropped.
      {"a <b c", "a"},
      // Only the first bytes of a tag name it.
      {"a<p                    >b", "a b"},
      {"a<pxxxxxxxxxxxxxxxxxxxxx>b", "ab"},
      {"<p></p>", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(plain_text(line(c.rich, "  ")), c.caption) << c.rich;
}

TEST(LineCaption, BoundedLengths) {
  // At most 256 characters are kept.
  EXPECT_EQ(plain_text(line("", std::string(300, 'x'))), std::string(256, 'x'));
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "\xC3\xA9";
  const std::string rich = "\xEF\xBB\xBF" + wide;  // UTF-8 with its mark
  EXPECT_EQ(plain_text(line(rich)), wide.substr(0, 512));

  // Rich text is read 16,384 characters deep: the first character past a
  // tag of 16,383 characters is the last one read.
  const std::string tag = "<" + std::string(16'381, 'x') + ">";
  EXPECT_EQ(plain_text(line(tag + "word")), "w");
  EXPECT_EQ(plain_text(line("<" + std::string(16'382, 'x') + ">word")), std::nullopt);
}

}  // namespace
}  // namespace vexa::annot
