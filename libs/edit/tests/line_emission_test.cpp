// Showing a line in the font of the text it replaces, and the font size in
// force where new text goes.
#include "edit/line_emission.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/paragraph_layout.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::edit {
namespace {

namespace objects = testing::objects;

fonts::PdfFont helvetica() {
  const cos::Document doc = objects::document({});
  return fonts::pdf::load_font(
      doc, objects::parse_dict(
               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
}

// A composite font whose ToUnicode maps 0001 to a and 0002 to b: it has no
// code for the blank.
fonts::PdfFont without_blank() {
  cos::Document doc = objects::document({});
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "2 beginbfchar <0001> <0061> <0002> <0062> endbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  doc.set_object(5, 0, cos::Object::stream(cos::Stream::create({}, cos::Bytes(cmap.begin(), cmap.end()))));
  return fonts::pdf::load_font(
      doc,
      objects::parse_dict("<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Sub /Encoding /Identity-H "
                          "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Sub "
                          "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>] "
                          "/ToUnicode 5 0 R >>"));
}

// A subset of a simple font that lists widths for a and b only: its
// encoding has a code for the blank, but the subset holds no glyph for it.
fonts::PdfFont subset_without_blank() {
  const cos::Document doc = objects::document({});
  return fonts::pdf::load_font(
      doc,
      objects::parse_dict("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Sub /Encoding /WinAnsiEncoding "
                          "/FirstChar 97 /LastChar 98 /Widths [500 500] >>"));
}

std::vector<std::string> written(const std::vector<content::Operation>& ops) {
  std::vector<std::string> out;
  for (const auto& op : ops) {
    std::string text;
    for (const auto& operand : op.operands) text += objects::written(operand) + " ";
    out.push_back(text + op.op);
  }
  return out;
}

TEST(LineEmission, ShowsTextInTheSourceFont) {
  const fonts::PdfFont whole = helvetica();
  const fonts::PdfFont gaps = without_blank();
  const fonts::PdfFont subset = subset_without_blank();
  const struct {
    const char* label;
    const fonts::PdfFont& font;
    std::string text;
    double size;
    std::vector<std::string> ops;
    std::string error;
  } cases[] = {
      {"font encodes the whole text", whole, "a b", 10, {"(a b) Tj"}, ""},
      // -1000 x (0.25 + (1 + 0.5) / 10) = -400
      {"blank shown as a displacement", gaps, "a b", 10, {"<0001> Tj", "[-400] TJ", "<0002> Tj"}, ""},
      {"two blanks give an empty word",
       gaps,
       "a  b",
       10,
       {"<0001> Tj", "[-400] TJ", "[-400] TJ", "<0002> Tj"},
       ""},
      {"leading blank", gaps, " a", 10, {"[-400] TJ", "<0001> Tj"}, ""},
      {"a blank code the subset draws nothing for", subset, "a b", 10, {"(a) Tj", "[-400] TJ", "(b) Tj"}, ""},
      {"size 0 gives no finite displacement",
       gaps,
       "a b",
       0,
       {},
       "the source font's space advance is invalid"},
      {"a word without codes", gaps, "a c", 10, {}, "the source font cannot show the replacement text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto shown = text::show_in_source_font(c.font, c.text, c.size, 0.25, 1, 0.5);
    if (c.error.empty()) {
      ASSERT_TRUE(shown.has_value()) << shown.error().fmt();
      EXPECT_EQ(written(*shown), c.ops);
    } else {
      ASSERT_FALSE(shown.has_value());
      EXPECT_EQ(shown.error().fmt(), c.error);
    }
  }
}

TEST(LineEmission, FindsTheFontSizeInForce) {
  const auto ops =
      content::parse(cos::as_bytes(std::string_view(
                         "BT /F1 12 Tf (a) Tj /F2 9.5 Tf (b) Tj /F3 Tf (c) Tj /F4 /big Tf (d) Tj ET")))
          .operations;
  const struct {
    std::size_t index;
    std::optional<double> size;
  } cases[] = {
      {0, std::nullopt},                                          // nothing before the first operation
      {1, std::nullopt},   {2, 12}, {4, 9.5}, {6, std::nullopt},  // the nearest Tf has no size
      {8, std::nullopt},  // the nearest Tf has a size that is not a number
      {100, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(text::rewrite::font_size_before(ops, ops.size(), c.index), c.size);
  }
  // The count bounds the search like the index does.
  EXPECT_EQ(text::rewrite::font_size_before(ops, 2, 5), 12);
}

}  // namespace
}  // namespace vexa::edit
