#include "fonts/embedded_program.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "font_fixture.hpp"

namespace vexa::fonts {
namespace {

using fixture::add_stream;
using fixture::dict;

TEST(EmbeddedProgram, CompleteFacesWithinBudgets) {
  auto doc = cos::Document::create();
  const std::string sfnt = std::string("\x00\x01\x00\x00", 4) + std::string(60, '\x01');
  const auto program = add_stream(doc, sfnt);
  const auto cff = add_stream(doc, "\x01\x00\x04\x02", "<< /Subtype /Type1C >>");
  const auto otf = add_stream(doc, std::string("OTTO") + std::string(20, '\0'), "<< /Subtype /OpenType >>");
  const auto simple =
      dict(fmt::format("<< /Subtype /TrueType /FontDescriptor << /FontFile2 {} >> >>", program));
  const auto composite = dict(
      fmt::format("<< /Subtype /Type0 /DescendantFonts [<< /FontDescriptor << /FontFile3 {} >> >>] >>", otf));
  const auto bare_cff = dict(fmt::format("<< /Subtype /Type1 /FontDescriptor << /FontFile3 {} >> >>", cff));

  EXPECT_EQ(embed_page_font_bounded(doc, simple), cos::Bytes(sfnt.begin(), sfnt.end()));
  EXPECT_EQ(embed_page_font_bounded(doc, composite)->size(), 24u);
  EXPECT_FALSE(embed_page_font_bounded(doc, bare_cff));
  EXPECT_FALSE(embed_page_font_bounded(doc, dict("<< /Subtype /Type1 /BaseFont /Helvetica >>")));
  // A program whose data lies in an outside file is none, whatever the
  // stream holds in this file.
  const auto outside = add_stream(doc, sfnt, "<< /F (face.ttf) >>");
  EXPECT_FALSE(embed_page_font_bounded(
      doc, dict(fmt::format("<< /Subtype /TrueType /FontDescriptor << /FontFile2 {} >> >>", outside))));

  // One budget for several fonts: a program read once comes from the cache,
  // and one that would overdraw the budget is not read.
  FontDecodeBudget budget(sfnt.size() + 10, 1000);
  EXPECT_TRUE(embed_page_font(doc, simple, budget));
  EXPECT_TRUE(embed_page_font(doc, simple, budget));
  EXPECT_FALSE(embed_page_font(doc, composite, budget));
  FontDecodeBudget small(1000, 10);
  EXPECT_FALSE(embed_page_font(doc, simple, small));
  const auto page = FontDecodeBudget::for_page_fonts();
  EXPECT_EQ(page.total.limit, 67'108'864u);
  EXPECT_EQ(page.program_limit, 67'108'864u);
  EXPECT_TRUE(page.cache.empty());
}

}  // namespace
}  // namespace vexa::fonts
