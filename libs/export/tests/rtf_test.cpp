/*
 * Checks the RTF writer by comparing whole output strings, from the page level down to its
 * helpers. Most cases build a layout with the fixture's block maker, pass it to rtf_from_layout
 * and compare what rtf_body leaves after taking off the fixed head and the last brace. The
 * remaining tests go through write_rtf, which lays out the pages first, or call the escaping and
 * the colour table directly. Lengths in the output are twips, 20 to the point, and \fs counts half
 * points.
 */
#include "export/rtf.hpp"

#include "layout_fixture.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>

namespace vexa::exporting {
namespace {

using testing::BlockMaker;
using testing::cell;
using testing::kBlue;
using testing::kRed;
using testing::layout_of;

constexpr std::string_view kHead = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Helvetica;}}\n";

// The document without its head line and final brace.
std::string rtf_body(const std::string& rtf) {
  EXPECT_TRUE(rtf.starts_with(kHead)) << rtf;
  EXPECT_TRUE(rtf.ends_with("}")) << rtf;
  // The checks above do not end the function, so this return keeps the lengths below from wrapping
  // around on a string that is too short.
  if (!rtf.starts_with(kHead) || !rtf.ends_with("}")) return {};
  return rtf.substr(kHead.size(), rtf.size() - kHead.size() - 1);
}

TEST(RtfWriter, NoPagesGiveTheHeadAndTheClosingBrace) {
  EXPECT_EQ(kHead.size(), 44u);
  EXPECT_EQ(write_rtf({}), std::string(kHead) + "}");
  EXPECT_EQ(rtf_from_layout({}), std::string(kHead) + "}");
}

TEST(RtfWriter, WritesPagesThroughTheLayout) {
  std::string rows;
  // Doubled braces are literal ones to fmt, and {0} puts the row's number into all three cells.
  for (const char* row : {"1", "2", "3"}) {
    // The columns from the table's left edge.
    rows += fmt::format("\\trowd\\trgaph108\\cellx2560\\cellx4560\\cellx5040{{\\intbl\\fs20 a{0}}}\\cell"
                        "{{\\intbl\\fs20 b{0}}}\\cell{{\\intbl\\fs20 c{0}}}\\cell\\row\n",
                        row);
  }
  EXPECT_EQ(write_rtf(testing::two_page_document()),
            std::string(kHead) + "{\\pard\\fs40 Title\\par}\n{\\pard\\fs20 Hello {\\fs20\\b0\\i0\\cf0 world}\\par}\n" +
                rows + "\\page\n{\\pard\\fs20 End.\\par}\n{\\pict\\pngblip\\picwgoal2000\\pichgoal2000 010203}\n}");
}

// The first piece writes just the properties it has, as \pard starts the paragraph afresh. Later
// pieces sit in groups that inherit from it, so they switch bold, italic and colour off explicitly
// with \b0\i0\cf0. Halves round away from zero: 14.25 pt is 28.5 half points and gives 29, and
// -3.25 pt gives -7. Green 0.5 becomes 128 in the same way.
TEST(RtfWriter, ParagraphsSetUpEveryPieceAndShareOneColourTable) {
  BlockMaker m;
  const bool B = true;
  struct Case {
    const char* what;
    std::vector<layout::Block> blocks;
    std::string body;
  } cases[] = {
      {"bold black then regular red",
       {m.paragraph({{"Hello ", B}, {"world", false, false, kRed}})},
       "{\\colortbl;\\red255\\green0\\blue0;}\n{\\pard\\fs22\\b Hello {\\fs22\\b0\\i0\\cf1 world}\\par}\n"},
      {"black continuation undoes the colour",
       {m.paragraph({{"a", false, B, kBlue, 9}, {"b"}, {"c", B, B, kBlue, 14.25}})},
       "{\\colortbl;\\red0\\green0\\blue255;}\n"
       "{\\pard\\fs18\\i\\cf1 a{\\fs22\\b0\\i0\\cf0 b}{\\fs29\\b\\i\\cf1 c}\\par}\n"},
      {"colours numbered in the order met, tables included",
       {m.paragraph({{"r", false, false, kRed}}), m.table({72, 200}, 400, {{cell("b", 1, false, false, kBlue), cell("r", 1, false, false, kRed)}}),
        m.paragraph({{"g", false, false, {0, 0.5, 0}}})},
       "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;\\red0\\green128\\blue0;}\n"
       "{\\pard\\fs22\\cf1 r\\par}\n"
       "\\trowd\\trgaph108\\cellx2560\\cellx6560{\\intbl\\fs22\\cf2 b}\\cell{\\intbl\\fs22\\cf1 r}\\cell\\row\n"
       "{\\pard\\fs22\\cf3 g\\par}\n"},
      {"page breaks between pages",
       {m.paragraph({{"A"}}), m.page_break(), m.paragraph({{"B"}})},
       "{\\pard\\fs22 A\\par}\n\\page\n{\\pard\\fs22 B\\par}\n"},
      {"font sizes are not clamped", {m.paragraph({{"z", false, false, {}, 0}}), m.paragraph({{"n", false, false, {}, -3.25}})},
       "{\\pard\\fs0 z\\par}\n{\\pard\\fs-7 n\\par}\n"},
      {"a NaN size is 0", {m.paragraph({{"q", false, false, {}, std::numeric_limits<double>::quiet_NaN()}})},
       "{\\pard\\fs0 q\\par}\n"},
      {"headings are plain paragraphs", {m.paragraph({{"Head", B, false, {}, 20}}, 1)}, "{\\pard\\fs40\\b Head\\par}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rtf_body(rtf_from_layout(layout_of(c.blocks))), c.body);
  }
}

// Each \cellx is the cell's right edge less the first column's left edge, in twips: 200 - 72 = 128
// pt gives 2560. A cell ends where the column after its span starts, or at x1 for the last one. If
// x1 is NaN or too far left, the last column gets 400 twips: with columns at 100 and 150 it ends
// at 1000 + 400 = 1400.
TEST(RtfWriter, TableRowsEndCellsAtTheirLastColumn) {
  BlockMaker m;
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<double> columns;
    double x1;
    std::vector<std::vector<layout::Cell>> rows;
    std::string body;
  } cases[] = {
      {"two cells, measured from the table's left edge", {72, 200}, 400, {{cell("A"), cell("B")}},
       "\\trowd\\trgaph108\\cellx2560\\cellx6560{\\intbl\\fs22 A}\\cell{\\intbl\\fs22 B}\\cell\\row\n"},
      {"one cell spanning both", {72, 200}, 400, {{cell("Title", 2, true)}},
       "\\trowd\\trgaph108\\cellx6560{\\intbl\\fs22\\b Title}\\cell\\row\n"},
      {"span 0 counts as one, spans past the end stop at the last column", {72, 100.25, 200}, 300.03,
       {{cell("a", 0), cell("b", 5, false, true, {}, 8)}},
       "\\trowd\\trgaph108\\cellx565\\cellx4561{\\intbl\\fs22 a}\\cell{\\intbl\\fs16\\i b}\\cell\\row\n"},
      {"escaped cell text", {72, 200}, 400, {{cell("{x}\\"), cell("\xC3\xA9")}},
       "\\trowd\\trgaph108\\cellx2560\\cellx6560{\\intbl\\fs22 \\{x\\}\\\\}\\cell{\\intbl\\fs22 \\u233?}\\cell\\row\n"},
      {"a right edge left of its column gives the least width",
       {100, 150}, 120, {{cell("a"), cell("b")}, {cell("c"), cell("d")}},
       "\\trowd\\trgaph108\\cellx1000\\cellx1400{\\intbl\\fs22 a}\\cell{\\intbl\\fs22 b}\\cell\\row\n"
       "\\trowd\\trgaph108\\cellx1000\\cellx1400{\\intbl\\fs22 c}\\cell{\\intbl\\fs22 d}\\cell\\row\n"},
      {"a NaN right edge gives the least width", {72, 200}, kNaN,
       {{cell("A"), cell("B")}},
       "\\trowd\\trgaph108\\cellx2560\\cellx2960{\\intbl\\fs22 A}\\cell{\\intbl\\fs22 B}\\cell\\row\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rtf_body(rtf_from_layout(layout_of({m.table(c.columns, c.x1, c.rows)}))), c.body);
  }
}

// The picture must fit 9000 by 11520 twips and keeps its proportions: 900 by 300 pt is 18000 by
// 6000 twips, so both sides are halved. The 10000 pt side is clamped before the scale is worked
// out; scaled from its full length, the height would come out as 9 and not 23.
TEST(RtfWriter, PicturesShrinkToFitAndAreWrittenAsHex) {
  BlockMaker m;
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::string_view format;
    std::vector<std::uint8_t> data;
    double width, height;
    std::string body;
  } cases[] = {
      {"wide picture", "png", {0x89, 0x0A}, 900, 300, "{\\pict\\pngblip\\picwgoal9000\\pichgoal3000 890a}\n"},
      {"never enlarged", "jpg", {0xFF, 0xD8}, 100, 50, "{\\pict\\jpegblip\\picwgoal2000\\pichgoal1000 ffd8}\n"},
      {"clamped before the scale", "jpeg", {0x00}, 10000, 10, "{\\pict\\jpegblip\\picwgoal9000\\pichgoal23 00}\n"},
      {"tall picture", "png", {0xAB}, 100, 1152, "{\\pict\\pngblip\\picwgoal1000\\pichgoal11520 ab}\n"},
      {"degenerate sides count as one point", "png", {0x01}, -5, kNaN, "{\\pict\\pngblip\\picwgoal20\\pichgoal20 01}\n"},
      {"no data, no trace", "png", {}, 100, 100, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The offsets 10 and 20 show that the picture's position does not reach the output.
    EXPECT_EQ(rtf_body(rtf_from_layout(layout_of({m.picture(c.format, c.data, 10, 20, 10 + c.width, 20 + c.height)}))),
              c.body);
  }
}

TEST(RtfEscape, KeepsAsciiAndWritesEveryOtherCharacterAsUtf16Units) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\xC3\xA9", "\\u233?"},
      {"\xE2\x82\xAC", "\\u8364?"},
      {"\xEF\xBC\x81", "\\u-255?"},
      {"\xF0\x9F\x98\x80", "\\u-10179?\\u-8704?"},
      {"a\\b{c}d", "a\\\\b\\{c\\}d"},
      {std::string("x\0y\fz\x7F", 6), "xyz"},
      {"\t\n\r", "\t\n\r"},
      {"a\xEF\xBF\xBE" "b\xEF\xBF\xBF", "ab"},
      {"bad\xC3", "bad\\u-3?"},  // invalid UTF-8 is U+FFFD
      {"100% ~ok~", "100% ~ok~"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(rtf_escape(c.in), c.out);
  }
}

TEST(RtfColorTable, ListsEachColourOnceAndNeverBlack) {
  RtfColorTable table;
  // Asking for a number adds nothing; a colour not in the table gets 0, the same as black.
  EXPECT_EQ(table.number(kRed), 0u);
  for (const layout::Rgb& c : {kRed, layout::Rgb{}, layout::Rgb{0.001, 0, 0}, layout::Rgb{0.9999, 0, 0}, kBlue, kRed}) {
    table.add(c);
  }
  ASSERT_EQ(table.colors.size(), 2u);
  // Numbers start at 1 in the order of adding, since 0 stands for black.
  EXPECT_EQ(table.number(kRed), 1u);
  EXPECT_EQ(table.number(kBlue), 2u);
  EXPECT_EQ(table.number({}), 0u);
  EXPECT_EQ(table.number({0, 1, 0}), 0u);
}

}  // namespace
}  // namespace vexa::exporting
