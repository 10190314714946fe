/*
 * Checks how text, combo and list fields are drawn by building a tiny form in memory, asking
 * text_field_ap for one widget's appearance and comparing the operators in the resulting stream.
 * widget_document supplies the PDF objects and field_of the matching Field, and both go into the
 * call with a rectangle and the values. shown_lines turns the content back into strings, so a
 * table row can state what is visible instead of a whole stream. Expected coordinates rest on
 * Helvetica's metrics, a margin of 2 points and a line height of 1.15 times the font size.
 */
#include "forms/appearance/text_field.hpp"

#include <gtest/gtest.h>

#include "forms/appearance/blocks.hpp"
#include "forms/tests/forms_test_support.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::forms::appearance {
namespace {

using vexa::testing::objects::written;

// A form with Helv in /DR and one widget (object 10) of the given dictionary.
cos::Document widget_document(std::string_view widget, std::string_view field_node = "<< >>") {
  // The /DA in object 2 asks for size 0, but fields from field_of carry a /DA of their own. Abc
  // lists widths for codes 65 to 67 only, that is A, B and C, so a test can pick text that Abc can
  // or cannot show.
  return vexa::testing::objects::document({
      {1, "<< /Type /Catalog /AcroForm 2 0 R >>"},
      {2, "<< /DR << /Font << /Helv 3 0 R /Abc 4 0 R >> >> /DA (/Helv 0 Tf 0 g) >>"},
      {3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
      {4,
       "<< /Type /Font /Subtype /TrueType /BaseFont /Abc /FirstChar 65 /LastChar 67 /Widths [500 600 700] "
       "/Encoding /WinAnsiEncoding >>"},
      {10, std::string(widget)},
      {11, std::string(field_node)},
  });
}

// Pairs with widget_document: the Field refers to object 11, the field_node dictionary there,
// while the widget is object 10. Alignment, maximum length, options, format and values keep their
// defaults until a test sets them.
Field field_of(FieldKind kind, std::string da = "/Helv 12 Tf 0 g", std::uint32_t flags = 0) {
  Field field;
  field.name = "f";
  field.kind = kind;
  field.flags = flags;
  field.object = {11, 0};
  field.default_appearance = std::move(da);
  return field;
}

// The operands of every "Tm" and the string shown after it.
struct Shown {
  double x, y;
  std::string text;
};
// Relies on each line being written as "1 0 0 1 x y Tm (text) Tj" with a line feed after it. "1 0
// 0 1 2 6.934 Tm (Hi) Tj" yields x 2, y 6.934 and Hi. The text is taken as it stands in the
// stream, so an escaped parenthesis keeps its backslash.
std::vector<Shown> shown_lines(std::string_view content) {
  std::vector<Shown> out;
  std::size_t at = 0;
  while ((at = content.find("1 0 0 1 ", at)) != std::string_view::npos) {
    const std::size_t tm = content.find(" Tm (", at);
    const std::size_t end = content.find(") Tj\n", tm);
    double x = 0, y = 0;
    std::sscanf(std::string(content.substr(at + 8, tm - at - 8)).c_str(), "%lf %lf", &x, &y);
    out.push_back({x, y, std::string(content.substr(tm + 5, end - tm - 5))});
    // Resuming behind the shown string keeps a value that itself holds "1 0 0 1 " from being taken
    // for another line.
    at = end;
  }
  return out;
}

TEST(TextFieldAppearance, SingleLineTextIsClippedMarkedAndPlaced) {
  const cos::Document doc = widget_document("<< /Subtype /Widget >>");
  Field field = field_of(FieldKind::Text);
  const std::vector<std::string> hi{"Hi"};
  const TextAppearance ap = text_field_ap(doc, field, widget_at({0, 0, 100, 20}), hi, true);
  // With Helvetica's ascent of 0.718 and descent of 0.207, text of 12 points is 0.925 * 12 = 11.1
  // high. Centred in 20 points it leaves 4.45 below, and the baseline lies 0.207 * 12 = 2.484
  // above that, at 6.934.
  EXPECT_EQ(content_of(ap.stream),
            "/Tx BMC\nq\n0 0 100 20 re W n\nBT\n/Helv 12 Tf\n0 g\n1 0 0 1 2 6.934 Tm (Hi) Tj\nET\nQ\nEMC\n");
  EXPECT_EQ(ap.fit, std::nullopt);
  EXPECT_EQ(ap.undrawable, std::nullopt);
  const cos::Dictionary& dict = ap.stream.dict;
  EXPECT_EQ(written(dict.get("Type")), "/XObject");
  EXPECT_EQ(written(dict.get("Subtype")), "/Form");
  EXPECT_EQ(written(dict.get("BBox")), "[0 0 100 20]");
  EXPECT_FALSE(dict.contains("Matrix"));
  EXPECT_EQ(written(dict.get("Filter")), "/FlateDecode");
  EXPECT_EQ(written(dict.get("Resources")), "<</Font <</Helv 3 0 R>>>>");
}

TEST(TextFieldAppearance, EveryKindAndFlag) {
  struct Case {
    std::string_view name;
    // The widget's entries win over the field's: /Q 2 puts A at 100 - 2 - 6.67 = 91.33 although
    // the field asks for centring. A border of width 2 is stroked along its middle, as 1 1 98 18,
    // and the clip shrinks to 2 2 96 16. Text then starts at 2 + 2 = 4, while the baseline stays
    // at 6.934 because top and bottom move in equally.
    std::string_view widget;
    FieldKind kind;
    std::uint32_t flags;
    // Size 0 means automatic. A single line starts from the height, (25 - 4) / 1.15 = 18.261, and
    // shrinks if the width is tighter: ten W need 9.44 times the size, so 56 points allow 5.932. A
    // font name missing from /DR gives way to Helv at the same size.
    std::string da;
    // A combo shows the label of each value's option, or the value itself when no option matches,
    // as with 2. In a single line the carriage return and the line feed each become a space, hence
    // two between a and b.
    std::vector<std::string> values;
    std::array<double, 4> rect;
    // Wrapping fills a line while words fit: of 58 points "gamma delta" takes 57.8, but "alpha
    // beta gamma" would take 82.82. A word wider than the line is split, here three W (28.32) to
    // each 36 points.
    std::vector<std::string> lines;  // the texts shown, in order
    // A single line is measured against 60 - 4 = 56 points of width but the full height of 10. For
    // TooManyLines, needed and room count lines: 26 free points hold two lines of 11.5, yet a
    // third, partly below the box, is still drawn. One W cannot be split, so 9.44 in 6 points is
    // TooWide even when wrapping.
    std::optional<FitError> fit;
    std::vector<std::string_view> contains;
    // 0 is left, 1 centred and 2 right. A at size 10 is 6.67 wide, so centring starts it at (100 -
    // 6.67) / 2 = 46.665.
    std::int64_t alignment = 0;
    // Gives the number of comb cells: 50 points make 5 cells of 10, and the sixth character of
    // "123456" is dropped. A digit is 6.672 wide at 12 points, so the first starts at (10 - 6.672)
    // / 2 = 1.664. Dividers stand between cells, at 10, 20, 30 and 40, not at the outer edges.
    std::optional<std::uint64_t> max_length = std::nullopt;
  };
  // In the automatic multiline rows, three lines at 7.5 take 3 * 1.15 * 7.5 = 25.875 of 26 free
  // points, while 8 would take 27.6. The size stops at 4, so eight lines of 4.6 in 16 points still
  // end in TooManyLines with room for 3.
  const Case cases[] = {
      {"too high",
       "<< >>",
       FieldKind::Text,
       0,
       "/Helv 12 Tf 0 g",
       {"Hi"},
       {0, 0, 100, 10},
       {"Hi"},
       FitError{FitError::Kind::TooHigh, 11.1, 10, 12},
       {}},
      {"empty value fits anything",
       "<< >>",
       FieldKind::Text,
       0,
       "/Helv 12 Tf 0 g",
       {},
       {0, 0, 5, 5},
       {""},
       std::nullopt,
       {}},
      {"too wide",
       "<< >>",
       FieldKind::Text,
       0,
       "/Helv 12 Tf 0 g",
       {"WWWWWWWWWW"},
       {0, 0, 60, 20},
       {"WWWWWWWWWW"},
       FitError{FitError::Kind::TooWide, 113.28, 56, 12},
       {}},
      {"password",
       "<< >>",
       FieldKind::Text,
       flag::Password,
       "/Helv 12 Tf 0 g",
       {"ab\u00e9"},
       {0, 0, 100, 20},
       {"***"},
       std::nullopt,
       {}},
      {"centred",
       "<< >>",
       FieldKind::Text,
       0,
       "/Helv 10 Tf 0 g",
       {"A"},
       {0, 0, 100, 20},
       {"A"},
       std::nullopt,
       {"1 0 0 1 46.665 "},
       1},
      {"right, widget Q over field Q",
       "<< /Q 2 >>",
       FieldKind::Text,
       0,
       "/Helv 10 Tf 0 g",
       {"A"},
       {0, 0, 100, 20},
       {"A"},
       std::nullopt,
       {"1 0 0 1 91.33 "},
       1},
      {"automatic size shrinks to the width",
       "<< >>",
       FieldKind::Text,
       0,
       "/Helv 0 Tf 0 g",
       {"WWWWWWWWWW"},
       {0, 0, 60, 20},
       {"WWWWWWWWWW"},
       std::nullopt,
       {"/Helv 5.932 Tf"}},
      {"automatic size from the height",
       "<< >>",
       FieldKind::Text,
       0,
       "/Helv 0 Tf 0 g",
       {"i"},
       {0, 0, 100, 25},
       {"i"},
       std::nullopt,
       {"/Helv 18.261 Tf"}},
      {"widget DA over the field's",
       "<< /DA (/Abc 9 Tf 0 0 1 rg) >>",
       FieldKind::Text,
       0,
       "/Helv 12 Tf 0 g",
       {"ABC"},
       {0, 0, 100, 20},
       {"ABC"},
       std::nullopt,
       {"/Abc 9 Tf\n0 0 1 rg\n"}},
      {"font not in /DR",
       "<< >>",
       FieldKind::Text,
       0,
       "/Nowhere 12 Tf 0 g",
       {"x"},
       {0, 0, 100, 20},
       {"x"},
       std::nullopt,
       {"/Helv 12 Tf"}},
      {"combo shows labels",
       "<< >>",
       FieldKind::Combo,
       flag::Combo,
       "/Helv 12 Tf 0 g",
       {"1", "2"},
       {0, 0, 100, 20},
       {"One, 2"},
       std::nullopt,
       {}},
      {"line breaks in a single line",
       "<< >>",
       FieldKind::Text,
       0,
       "/Helv 12 Tf 0 g",
       {"a\r\nb"},
       {0, 0, 100, 20},
       {"a  b"},
       std::nullopt,
       {}},
      {"border inset clips and shifts",
       "<< /MK << /BC [1 0 0] /BG [0.9] >> /BS << /W 2 >> >>",
       FieldKind::Text,
       0,
       "/Helv 12 Tf 0 g",
       {"Hi"},
       {0, 0, 100, 20},
       {"Hi"},
       std::nullopt,
       {"/Tx BMC\nq\n0.9 g\n0 0 100 20 re f\n1 0 0 RG\n2 w\n1 1 98 18 re S\n[] 0 d\n2 2 96 16 re W n\n",
        "1 0 0 1 4 6.934 Tm"}},
      {"comb",
       "<< /MK << /BC [0] >> >>",
       FieldKind::Text,
       flag::Comb,
       "/Helv 12 Tf 0 g",
       {"123456"},
       {0, 0, 50, 20},
       {"1", "2", "3", "4", "5"},
       std::nullopt,
       {"0 G\n1 w\n10 1 m 10 19 l\n20 1 m 20 19 l\n30 1 m 30 19 l\n40 1 m 40 19 l\nS\n", "1 0 0 1 1.664 "},
       0,
       5},
      {"comb without a border has no dividers",
       "<< >>",
       FieldKind::Text,
       flag::Comb,
       "/Helv 12 Tf 0 g",
       {"12"},
       {0, 0, 50, 20},
       {"1", "2"},
       std::nullopt,
       {"0 0 50 20 re W n\n"},
       0,
       5},
      {"comb with password is a single line",
       "<< >>",
       FieldKind::Text,
       flag::Comb | flag::Password,
       "/Helv 12 Tf 0 g",
       {"12"},
       {0, 0, 50, 20},
       {"**"},
       std::nullopt,
       {},
       0,
       5},
      {"comb without max length is a single line",
       "<< >>",
       FieldKind::Text,
       flag::Comb,
       "/Helv 12 Tf 0 g",
       {"12"},
       {0, 0, 50, 20},
       {"12"},
       std::nullopt,
       {}},
      {"multiline wraps words",
       "<< >>",
       FieldKind::Text,
       flag::Multiline,
       "/Helv 10 Tf 0 g",
       {"alpha beta gamma delta"},
       {0, 0, 62, 60},
       {"alpha beta", "gamma delta"},
       std::nullopt,
       {"1 0 0 1 2 49.5 Tm (alpha beta)", "1 0 0 1 2 38 Tm (gamma delta)"}},
      {"multiline keeps empty paragraphs and breaks long words",
       "<< >>",
       FieldKind::Text,
       flag::Multiline,
       "/Helv 10 Tf 0 g",
       {"ab\n\nWWWWWWWW"},
       {0, 0, 40, 80},
       {"ab", "", "WWW", "WWW", "WW"},
       std::nullopt,
       {}},
      {"multiline too many lines",
       "<< >>",
       FieldKind::Text,
       flag::Multiline,
       "/Helv 10 Tf 0 g",
       {"a\nb\nc\nd"},
       {0, 0, 60, 30},
       {"a", "b", "c"},
       FitError{FitError::Kind::TooManyLines, 4, 2, 10},
       {}},
      {"multiline automatic size",
       "<< >>",
       FieldKind::Text,
       flag::Multiline,
       "/Helv 0 Tf 0 g",
       {"a\nb\nc"},
       {0, 0, 60, 30},
       {"a", "b", "c"},
       std::nullopt,
       {"/Helv 7.5 Tf"}},
      {"multiline automatic size stops at 4",
       "<< >>",
       FieldKind::Text,
       flag::Multiline,
       "/Helv 0 Tf 0 g",
       {"a\nb\nc\nd\ne\nf\ng\nh"},
       {0, 0, 60, 20},
       {"a", "b", "c", "d", "e"},
       FitError{FitError::Kind::TooManyLines, 8, 3, 4},
       {"/Helv 4 Tf"}},
      {"multiline too wide",
       "<< >>",
       FieldKind::Text,
       flag::Multiline,
       "/Helv 10 Tf 0 g",
       {"W"},
       {0, 0, 10, 30},
       {"W"},
       FitError{FitError::Kind::TooWide, 9.44, 6, 10},
       {}},
  };
  for (const Case& c : cases) {
    const cos::Document doc = widget_document(c.widget);
    Field field = field_of(c.kind, c.da, c.flags);
    field.alignment = c.alignment;
    field.max_length = c.max_length;
    field.options = {{"1", "One"}, {"3", "Three"}};
    const TextAppearance ap = text_field_ap(doc, field, widget_at(c.rect), c.values, true);
    const std::string content = content_of(ap.stream);
    std::vector<std::string> lines;
    for (const Shown& s : shown_lines(content)) lines.push_back(s.text);
    EXPECT_EQ(lines, c.lines) << c.name;
    // Has to be an ASSERT: the block below dereferences ap.fit whenever c.fit is set.
    ASSERT_EQ(ap.fit.has_value(), c.fit.has_value()) << c.name << ": " << (ap.fit ? ap.fit->fmt() : "");
    if (c.fit) {
      EXPECT_EQ(ap.fit->kind, c.fit->kind) << c.name;
      EXPECT_NEAR(ap.fit->needed, c.fit->needed, 1e-9) << c.name;
      EXPECT_NEAR(ap.fit->room, c.fit->room, 1e-9) << c.name;
      EXPECT_EQ(ap.fit->font_size, c.fit->font_size) << c.name;
    }
    for (std::string_view piece : c.contains)
      EXPECT_NE(content.find(piece), std::string::npos) << c.name << "\n" << content;
    EXPECT_TRUE(content.starts_with("/Tx BMC\nq\n")) << c.name;
    EXPECT_TRUE(content.ends_with("ET\nQ\nEMC\n")) << c.name;
  }
}

TEST(TextFieldAppearance, FitMessages) {
  EXPECT_EQ((FitError{FitError::Kind::TooWide, 113.28, 56, 12}).fmt(),
            "the value does not fit: 113.28 pt wide at 12 pt, room for 56 pt");
  EXPECT_EQ((FitError{FitError::Kind::TooManyLines, 4, 2, 10.5}).fmt(),
            "the value does not fit: 4 lines at 10.5 pt, room for 2");
  EXPECT_EQ((FitError{FitError::Kind::TooHigh, 11.1, 10, 12}).fmt(),
            "the value does not fit: 11.1 pt high at 12 pt, room for 10 pt");
}

TEST(TextFieldAppearance, ListBoxesShowOptionsFromTheTopIndexWithSelections) {
  struct Case {
    std::string_view widget;
    std::string_view node;
    std::vector<std::string> values;
    std::vector<std::string> lines;
    std::size_t highlights;
  };
  // /TI is the index of the first row drawn and may stand in the widget or in the field node. An
  // index at or past the three options draws nothing, and a selected option above the top row gets
  // no highlight.
  const Case cases[] = {
      {"<< >>", "<< >>", {"b"}, {"A", "B", "C"}, 1},  {"<< >>", "<< >>", {"a", "c"}, {"A", "B", "C"}, 2},
      {"<< /TI 1 >>", "<< >>", {"a"}, {"B", "C"}, 0}, {"<< >>", "<< /TI 2 >>", {"c"}, {"C"}, 1},
      {"<< /TI 3 >>", "<< >>", {"a"}, {}, 0},         {"<< /TI 99 >>", "<< >>", {"a"}, {}, 0},
  };
  for (const Case& c : cases) {
    const cos::Document doc = widget_document(c.widget, c.node);
    Field field = field_of(FieldKind::List, "/Helv 10 Tf 0 g");
    field.options = {{"a", "A"}, {"b", "B"}, {"c", "C"}};
    const TextAppearance ap = text_field_ap(doc, field, widget_at({0, 0, 80, 60}), c.values, true);
    const std::string content = content_of(ap.stream);
    std::vector<std::string> lines;
    for (const Shown& s : shown_lines(content)) lines.push_back(s.text);
    EXPECT_EQ(lines, c.lines) << c.widget << c.node;
    std::size_t highlights = 0;
    // The fill colour is set once for each highlighted row, so counting this operator counts the
    // highlights.
    for (std::size_t at = 0; (at = content.find("0.6 0.75 0.86 rg\n", at)) != std::string::npos; ++at)
      ++highlights;
    EXPECT_EQ(highlights, c.highlights) << c.widget << c.node;
    EXPECT_EQ(ap.fit, std::nullopt);
  }
  // Rows: the first baseline 2 + 11.5 below the top, a quarter of the size above the row's bottom.
  const cos::Document doc = widget_document("<< >>");
  Field field = field_of(FieldKind::List, "/Helv 10 Tf 0 g");
  field.options = {{"a", "A"}, {"b", "B"}};
  const std::vector<std::string> b{"b"};
  const std::string content =
      content_of(text_field_ap(doc, field, widget_at({0, 0, 80, 20}), b, true).stream);
  // Row A spans 18 down to 6.5, so its baseline is at 6.5 + 2.5 = 9. Row B would end at -5, below
  // the box, and is left out together with its highlight although b is selected.
  EXPECT_EQ(content,
            "/Tx BMC\nq\n0 0 80 20 re W n\nBT\n/Helv 10 Tf\n0 g\n1 0 0 1 2 9 Tm (A) Tj\nET\nQ\nEMC\n");
}

TEST(TextFieldAppearance, RotatedWidgetsAreLaidOutInTheTurnedBox) {
  const Field field = field_of(FieldKind::Text);
  const std::vector<std::string> value{"Hi"};
  const std::pair<int, std::string_view> turns[] = {
      {0, ""}, {90, "[0 1 -1 0 20 0]"}, {180, "[-1 0 0 -1 20 100]"}, {270, "[0 -1 1 0 0 100]"}};
  // The rectangle is 20 by 100, so a quarter turn lays the text out in 100 by 20, and the matrix
  // has to bring that box back onto the widget. For 90 it sends (x, y) to (20 - y, x), so the
  // corner (100, 20) lands on (0, 100).
  for (const auto& [turn, matrix] : turns) {
    const cos::Document doc = widget_document(fmt::format("<< /MK << /R {} >> >>", turn));
    const TextAppearance ap = text_field_ap(doc, field, widget_at({10, 10, 30, 110}, turn), value, true);
    const bool sideways = turn == 90 || turn == 270;
    EXPECT_EQ(written(ap.stream.dict.get("BBox")), sideways ? "[0 0 100 20]" : "[0 0 20 100]") << turn;
    EXPECT_EQ(ap.stream.dict.contains("Matrix"), turn != 0) << turn;
    if (turn != 0) {
      EXPECT_EQ(written(ap.stream.dict.get("Matrix")), matrix) << turn;
    }
    const std::string content = content_of(ap.stream);
    EXPECT_NE(content.find(sideways ? "0 0 100 20 re W n" : "0 0 20 100 re W n"), std::string::npos) << turn;
  }
}

TEST(TextFieldAppearance, UndrawableCharactersAreReportedAndTheFontFallsBack) {
  const cos::Document doc = widget_document("<< >>");
  // The DR font cannot show the omega: the field is drawn in Helv, which cannot either.
  const Field field = field_of(FieldKind::Text, "/Abc 12 Tf 0 g");
  const std::vector<std::string> value{"A\u03a9B\u4e2d"};
  const TextAppearance ap = text_field_ap(doc, field, widget_at({0, 0, 100, 20}), value, true);
  // The first character that cannot be drawn is the one reported, though both are shown as
  // question marks.
  EXPECT_EQ(ap.undrawable, U'\u03a9');
  const std::string content = content_of(ap.stream);
  EXPECT_NE(content.find("/Helv 12 Tf"), std::string::npos);
  EXPECT_NE(content.find("(A?B?)"), std::string::npos);
  // The fallback font is embedded as a direct dictionary, whereas a font taken from /DR is named
  // by reference, as with /Abc below.
  EXPECT_EQ(
      written(ap.stream.dict.get("Resources")),
      "<</Font <</Helv <</Type /Font/Subtype /Type1/BaseFont /Helvetica/Encoding /WinAnsiEncoding>>>>>>");

  const std::vector<std::string> abc{"CAB"};
  const TextAppearance own = text_field_ap(doc, field, widget_at({0, 0, 100, 20}), abc, true);
  EXPECT_NE(content_of(own.stream).find("/Abc 12 Tf"), std::string::npos);
  EXPECT_EQ(written(own.stream.dict.get("Resources")), "<</Font <</Abc 4 0 R>>>>");

  // Fit is asked of text fields only.
  EXPECT_EQ(text_field_fit(doc, field_of(FieldKind::Combo), widget_at({0, 0, 1, 1})), std::nullopt);
  Field wide = field_of(FieldKind::Text);
  // text_field_fit takes no separate values; it measures those stored in the Field.
  wide.values = {"WWWWWWWWWW"};
  EXPECT_EQ(text_field_fit(doc, wide, widget_at({0, 0, 60, 20}))->kind, FitError::Kind::TooWide);
}

TEST(TextFieldAppearance, AMissingWidgetObjectDrawsWithTheFieldsSettings) {
  const cos::Document doc = widget_document("42");
  Field field = field_of(FieldKind::Text, "/Helv 12 Tf 1 0 0 rg");
  field.alignment = 1;
  const std::vector<std::string> value{"A"};
  const std::string content =
      content_of(text_field_ap(doc, field, widget_at({0, 0, 100, 20}), value, true).stream);
  // Object 10 is the number 42 here, so colour and centring come from the Field. A is 8.004 wide
  // at 12 points, and (100 - 8.004) / 2 = 45.998.
  EXPECT_NE(content.find("1 0 0 rg\n1 0 0 1 45.998 "), std::string::npos) << content;
}

TEST(TextFieldAppearance, FormattedFieldsDrawTheirDisplayText) {
  const cos::Document doc = widget_document("<< >>");
  struct Case {
    FieldKind kind;
    af::FormatSpec format;
    std::vector<std::string> values;
    bool apply;
    std::vector<std::string> lines;
  };
  // The format applies when the last argument of text_field_ap is true; with false the stored text
  // is drawn. Input the format cannot read, such as n/a, is drawn unchanged. The negative amount
  // gets parentheses, which appear escaped in the stream.
  const Case cases[] = {
      {FieldKind::Text, af::format::Number{"$", true, 2, 0, 0}, {"1234.5"}, true, {"$1,234.50"}},
      {FieldKind::Combo, af::format::Number{"$", true, 2, 0, 2}, {"-1234.5"}, true, {"\\($1,234.50\\)"}},
      {FieldKind::Text, af::format::Number{"$", true, 2, 0, 0}, {"1234.5"}, false, {"1234.5"}},
      {FieldKind::Text, af::format::Number{"$", true, 2, 0, 0}, {"n/a"}, true, {"n/a"}},
      {FieldKind::Text, af::format::Date{"mmmm d, yyyy"}, {"3/5/24"}, true, {"March 5, 2024"}},
      {FieldKind::Text, af::format::Special{2}, {"5551234567"}, true, {"\\(555\\) 123-4567"}},
  };
  for (const Case& c : cases) {
    Field field = field_of(c.kind);
    field.format = c.format;
    const TextAppearance ap = text_field_ap(doc, field, widget_at({0, 0, 200, 20}), c.values, c.apply);
    std::vector<std::string> lines;
    for (const Shown& line : shown_lines(content_of(ap.stream))) lines.push_back(line.text);
    EXPECT_EQ(lines, c.lines) << c.values[0];
  }
}

}  // namespace
}  // namespace vexa::forms::appearance
