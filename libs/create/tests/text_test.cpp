/*
 * Checks text on its way to PDF pages: decoding file bytes, laying lines out, and dealing with
 * characters Helvetica can't draw. text_document refuses such characters and text_to_pdf replaces
 * them, and both then hand the text to layout_text. Most layout results are read back from the
 * content streams, so the helpers here depend on the exact operators that page_content writes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "create/create.hpp"
#include "create_fixture.hpp"

namespace vexa::create {
namespace {

using Lines = std::vector<std::string>;

// Every page's text lines, as the content streams draw them.
std::vector<Lines> page_lines(const cos::Document& doc) {
  std::vector<Lines> out;
  for (const auto& page : fixture::pages(doc)) {
    Lines lines;
    const std::string content = fixture::content(doc, page);
    std::size_t start = 0;
    // A drawn line runs from its opening bracket to the closing bracket followed by the operators.
    // Searching for that whole ending, and resuming from it, keeps brackets inside the text from
    // being taken for new lines. The lines come back as stored, still escaped and in WinAnsi
    // bytes.
    while ((start = content.find('(', start)) != std::string::npos) {
      const std::size_t end = content.find(") Tj T*\n", start);
      lines.push_back(content.substr(start + 1, end - start - 1));
      start = end;
    }
    out.push_back(lines);
  }
  return out;
}

std::string first_content_line(const cos::Document& doc) {
  // The first line sets font, leading and start position, ahead of any drawn text.
  const std::string content = fixture::content(doc, fixture::pages(doc).at(0));
  return content.substr(0, content.find('\n'));
}

TEST(DecodeTextFile, FollowsByteOrderMarksThenUtf8ThenCodePages) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // Marks are tested first, so marked bytes are not guessed at as a code page. The pair D83D DE00
  // gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, while a lead followed by "A" gives a
  // replacement and still keeps the "A". D0 alone reads as Turkish, but an E1 beside it switches
  // the whole text to windows-1252.
  const Case cases[] = {
      {"\xEF\xBB\xBFna\xC3\xAFve", "na\xC3\xAFve"},
      {"\xEF\xBB\xBF"
       "a\xC3(",
       "a\xEF\xBF\xBD("},  // malformed UTF-8 after the mark
      {std::string("\xFF\xFE"
                   "A\0",
                   4),
       "A"},
      {std::string("\xFE\xFF\0A\x04\x16", 6), "A\xD0\x96"},
      {std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\xF0\x9F\x98\x80"},  // surrogate pair
      {std::string("\xFE\xFF\xD8\x3D\0A", 6),
       "\xEF\xBF\xBD"
       "A"},                                                 // lone lead surrogate
      {std::string("\xFF\xFE\x00\xDC", 4), "\xEF\xBF\xBD"},  // lone trail surrogate
      {std::string("\xFF\xFE"
                   "A\0B",
                   5),
       "A\xEF\xBF\xBD"},  // odd byte at the end
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xE9", "\xC3\xA9"},  // windows-1252
      {"\x80\x81\x8E\x9F", "\xE2\x82\xAC\xC2\x81\xC5\xBD\xC5\xB8"},
      {"\xD0", "\xC4\x9E"},  // windows-1254
      {"\xDD\xFE\x8E", "\xC4\xB0\xC5\x9F\xC2\x8E"},
      {"\xD0\xE1", "\xC3\x90\xC3\xA1"},  // an acute vowel: windows-1252
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_text_file(c.bytes), c.text) << c.bytes;
}

TEST(TextLayout, DerivesSizesFromThePageAndFont) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double height;
    double font_size;
    const char* first_line;
    std::size_t lines_per_page;
  };
  // At 11 points the leading is 13.75, so (792 - 144) / 13.75 = 47.1 gives 47 lines, and the first
  // baseline is 792 - 72 - 11 = 709. Zero, negative and NaN sizes fall back to 11, whereas 2 and
  // 100 are clamped to 4 and 72. A height of 150 leaves 6 points, less than one line, and the
  // count is raised to 1.
  const Case cases[] = {
      {792, 11, "BT /F1 11 Tf 13.750 TL 72 709.000 Td", 47},
      {792, 0, "BT /F1 11 Tf 13.750 TL 72 709.000 Td", 47},
      {792, -3, "BT /F1 11 Tf 13.750 TL 72 709.000 Td", 47},
      {792, nan, "BT /F1 11 Tf 13.750 TL 72 709.000 Td", 47},
      {792, 2, "BT /F1 4 Tf 5.000 TL 72 716.000 Td", 129},
      {792, 100, "BT /F1 72 Tf 90.000 TL 72 648.000 Td", 7},
      {792, 10.5, "BT /F1 10.5 Tf 13.125 TL 72 709.500 Td", 49},
      {150, 11, "BT /F1 11 Tf 13.750 TL 72 67.000 Td", 1},
  };
  for (const Case& c : cases) {
    // Enough empty lines to overflow even the longest page here, 129 lines, so the first page
    // shows its limit.
    const std::string text(300, '\n');
    const auto doc = layout_text("t", text, 612, c.height, c.font_size);
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(first_content_line(*doc), c.first_line) << c.height << " " << c.font_size;
    EXPECT_EQ(page_lines(*doc).at(0).size(), c.lines_per_page) << c.height << " " << c.font_size;
  }
}

TEST(TextLayout, BreaksPagesAtFormFeedsAndFullPages) {
  struct Case {
    std::string text;
    std::vector<Lines> pages;
  };
  // A form feed opens a page even with nothing after it, and empty text still gives one empty
  // line. A final line feed likewise adds an empty line.
  const Case cases[] = {
      {"A\fB", {{"A"}, {"B"}}},
      {"A\f", {{"A"}, {""}}},
      {"\f", {{""}, {""}}},
      {"", {{""}}},
      {"a\r\nb\n", {{"a", "b", ""}}},
      {"x(y)\\z", {{"x\\(y\\)\\\\z"}}},
      {"\xE2\x82\xAC 5", {{"\x80 5"}}},
  };
  for (const Case& c : cases) {
    const auto doc = layout_text("t", c.text, 612, 792, 11);
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(page_lines(*doc), c.pages) << c.text;
  }

  // A form feed right after a full page leaves no empty page behind.
  std::string full;
  for (int i = 0; i < 47; ++i) full += "line\n";
  // Without this the last line feed would add a 48th, empty line, which would take a page of its
  // own before the form feed.
  full.pop_back();
  const auto doc = layout_text("t", full + "\fnext", 612, 792, 11);
  ASSERT_TRUE(doc.has_value());
  const auto pages = page_lines(*doc);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].size(), 47u);
  EXPECT_EQ(pages[1], Lines{"next"});
  // Here the 48th line itself opens the second page, because a full page starts a new one only
  // when another line arrives.
  const auto overflow = layout_text("t", full + "\nnext", 612, 792, 11);
  EXPECT_EQ(page_lines(*overflow).at(1), Lines{"next"});
}

TEST(TextLayout, WrapsAtTheMarginsAndExpandsTabs) {
  // 468 points at 11 points hold 76 digits ("0" is 556/1000 em).
  const auto doc = layout_text("t", std::string(100, '0'), 612, 792, 11);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(page_lines(*doc).at(0), (Lines{std::string(76, '0'), std::string(24, '0')}));

  // A tab is four spaces, and runs of spaces stay as they are written.
  const auto tabbed = layout_text("t", "a\tb\n\tc  d", 612, 792, 11);
  ASSERT_TRUE(tabbed.has_value());
  EXPECT_EQ(page_lines(*tabbed).at(0), (Lines{"a    b", "    c  d"}));
}

TEST(TextLayout, NumbersFontPagesThenInfoAndSharesTheFont) {
  const auto doc = layout_text("Notes", "A\fB", 612, 792, 11);
  ASSERT_TRUE(doc.has_value());
  // The empty skeleton takes 1 and 2.
  EXPECT_EQ(fixture::text(*doc->get_object(3, 0)),
            fixture::canon("<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>"));
  // The font is object 3 and every page takes two numbers, its page object being the second: 5,
  // then 7. Info is written after the tree is closed and gets 8.
  const auto kids = *fixture::page_tree(*doc).get("Kids")->as_array();
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[0].as_reference()->number, 5u);
  EXPECT_EQ(kids[1].as_reference()->number, 7u);
  for (const auto& page : fixture::pages(*doc)) {
    EXPECT_EQ(fixture::text(*page.get("Resources")), fixture::canon("<</Font<</F1 3 0 R>>>>"));
  }
  EXPECT_EQ(doc->trailer.get_reference("Info")->number, 8u);
  EXPECT_EQ(doc->get_object(8, 0)->as_dictionary()->get("Title")->as_string()->bytes, "Notes");
}

TEST(TextLayout, RefusesPageSizesNoPageCanHave) {
  // Both sizes fail before any layout starts, and text_to_pdf passes on the error of layout_text
  // unchanged.
  EXPECT_EQ(layout_text("t", "x", std::nan(""), 792, 11).error().fmt(), "invalid page size");
  EXPECT_EQ(text_to_pdf("t", "x", 612, 1e300, 11).error().fmt(), "invalid page size");
}

TEST(TextDocument, RefusesTheFirstUndrawableCharacterNamingItsLine) {
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"fine\nsmile \xE2\x98\xBA here",
       "the standard fonts can't draw \"\xE2\x98\xBA\" (U+263A) in the text (line 2); only Western European "
       "characters can be written there for now"},
      {"a\x7F",
       "the standard fonts can't draw \"\\u{7f}\" (U+007F) in the text (line 1); only Western European "
       "characters can be written there for now"},
      {"\xD0\x96\n\xCE\xB1",
       "the standard fonts can't draw \"\xD0\x96\" (U+0416) in the text (line 1); only Western European "
       "characters can be written there for now"},
      {"tab\there\fform feed\r\n\xE2\x82\xAC\xC3\xBF", ""},
  };
  for (const Case& c : cases) {
    const auto doc = text_document("t", c.text, 612, 792, 11);
    if (c.error.empty()) {
      // The streamed error is evaluated only when the check fails, that is, when there is an error
      // to read.
      EXPECT_TRUE(doc.has_value()) << doc.error().fmt();
    } else {
      ASSERT_FALSE(doc.has_value()) << c.text;
      EXPECT_EQ(doc.error().fmt(), c.error);
    }
  }
}

TEST(TextToPdf, ReplacesUndrawableCharactersUnderANotice) {
  const auto result = text_to_pdf("t", "x\xE2\x98\xBA", 612, 792, 11);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->second, 1u);
  EXPECT_EQ(page_lines(result->first),
            (std::vector<Lines>{
                {"Characters Helvetica can't draw are written as [U+XXXX] code points.", "", "x[U+263A]"}}));

  // The notice stays on the first page, and the form feed puts the replaced character on the
  // second. The euro sign and the tab don't count as replaced.
  const auto clean = text_to_pdf("t", "\xE2\x82\xAC 1\tx\f\xF0\x9F\x98\x80", 612, 792, 11);
  ASSERT_TRUE(clean.has_value());
  EXPECT_EQ(clean->second, 1u);
  EXPECT_EQ(page_lines(clean->first).at(1), Lines{"[U+1F600]"});
  // With nothing replaced there is no notice, and the page holds just the euro sign as byte 0x80.
  EXPECT_EQ(page_lines(text_to_pdf("t", "\xE2\x82\xAC", 612, 792, 11)->first), std::vector<Lines>{{"\x80"}});
}

}  // namespace
}  // namespace vexa::create
