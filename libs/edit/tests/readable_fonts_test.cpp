// New text in a page font that only this program reads (a composite font
// over a complete TrueType program, without /ToUnicode): other readers take
// its codes for glyph numbers, so the new text is drawn in a copy of the
// font that says what its codes read as, and the old text keeps the font.
#include "edit/fonts/readable_fonts.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "edit/paragraphs/paragraph_rewrite.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "edit/text/line_edit.hpp"
#include "edit_pages.hpp"
#include "fonts/pdf_font.hpp"

namespace vexa::edit {
namespace {

using namespace edit_pages;  // NOLINT(google-build-using-namespace)

// The codes (glyph numbers) of `text` in the face, as a hex string operand.
std::string glyph_codes(std::span<const std::uint8_t> program, std::u32string_view text) {
  auto ft = fonts::detail::FtFace::open(program);
  EXPECT_TRUE(ft.has_value());
  std::string codes;
  for (const char32_t c : text) {
    const std::uint32_t glyph = ft ? ft->glyph_index(c) : 0;
    codes += static_cast<char>(glyph >> 8);
    codes += static_cast<char>(glyph & 0xFF);
  }
  return hex_of(codes);
}

// The first line "2024" and, far below it, "77" in F1: Noto Sans Arabic's
// complete program as a CIDFontType2 with Identity-H and no /ToUnicode.
Page program_only_page() {
  const std::span<const std::uint8_t> program = face("Noto Sans Arabic");
  cos::Document doc = one_page("");
  cos::Dictionary descriptor = objects::parse_dict(
      "<< /Type /FontDescriptor /FontName /NotoSansArabic-Regular /Flags 4 /FontBBox [-200 -300 1200 1000] "
      "/ItalicAngle 0 /Ascent 900 /Descent -250 /CapHeight 700 /StemV 80 >>");
  descriptor.set("FontFile2", stream_ref(doc, "<< >>", program));
  cos::Dictionary cid_font = objects::parse_dict(
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /NotoSansArabic-Regular /CIDToGIDMap /Identity "
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 600 >>");
  cid_font.set("FontDescriptor", Object::reference(doc.add_dictionary(std::move(descriptor))));
  cos::Dictionary font = objects::parse_dict(
      "<< /Type /Font /Subtype /Type0 /BaseFont /NotoSansArabic-Regular /Encoding /Identity-H >>");
  font.set("DescendantFonts", Object::array({Object::reference(doc.add_dictionary(std::move(cid_font)))}));
  cos::Dictionary fonts;
  fonts.set("F1", Object::reference(doc.add_dictionary(std::move(font))));
  set_page_fonts(doc, std::move(fonts));
  const std::string content =
      page_content("F1", glyph_codes(program, U"2024")) +
      fmt::format("BT /F1 12 Tf 1 0 0 1 200 100 Tm {} Tj ET\n", glyph_codes(program, U"77"));
  cos::Object page = doc.get_object(3, 0)->clone();
  page.as_dictionary()->set("Contents", stream_ref(doc, "<< >>", cos::as_bytes(content)));
  doc.set_object(3, 0, std::move(page));
  return {std::move(doc), "2024"};
}

// The font resources of the page.
cos::Dictionary page_fonts(const cos::Document& doc) {
  const auto page = doc.get_object(3, 0);
  const auto resources = doc.resolve_dictionary(*page->as_dictionary()->get("Resources"));
  return doc.resolve_dictionary(*resources->get("Font")).value_or(cos::Dictionary{});
}

TEST(ReadableFonts, NewTextInAFontOnlyTheProgramReadsReadsRightToOtherReaders) {
  if (!have_tool("pdftotext")) GTEST_SKIP() << "pdftotext is missing";
  const struct {
    const char* label;
    std::function<std::expected<std::optional<std::string>, Error>(cos::Document&)> edit;
  } cases[] = {
      {"line", [](cos::Document& doc) { return edit_line(doc, 0, 0, "19:90"); }},
      {"paragraph",
       [](cos::Document& doc) {
         auto runs = page_text_runs(doc, 0);
         EXPECT_TRUE(runs.has_value());
         return text::rewrite::rewrite_paragraphs(doc, 0, runs.value_or(std::vector<PageTextRun>{}), 0,
                                                  std::string_view("19:90"), {});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Page page = program_only_page();
    TempFiles files;
    const std::string before = extracted_text(files.write("before.pdf", page.doc));
    // Other readers take the codes for characters: the old text reads as
    // other letters (which the edit leaves as they read).
    EXPECT_EQ(before.find("2024"), std::string::npos) << before;

    auto edited = c.edit(page.doc);
    ASSERT_TRUE(edited) << edited.error().fmt();
    // The font itself is reported as kept.
    EXPECT_EQ(*edited, std::nullopt);
    const std::string after = extracted_text(files.write("after.pdf", page.doc));
    EXPECT_NE(after.find("19:90"), std::string::npos) << after;
    // The lines after the first, "77" in F1 among them, read as before.
    EXPECT_EQ(after.substr(after.find('\n')), before.substr(before.find('\n')));

    // The program reads the new line as written, in a font of the same name.
    const auto runs = page_text_runs(page.doc, 0);
    ASSERT_TRUE(runs);
    ASSERT_FALSE(runs->empty());
    EXPECT_EQ(runs->front().text, "19:90");
    EXPECT_EQ(runs->front().base_font, "NotoSansArabic-Regular");

    // A second edit takes the copy again instead of copying it once more.
    ASSERT_TRUE(edit_line(page.doc, 0, 0, "2025"));
    const cos::Dictionary fonts = page_fonts(page.doc);
    EXPECT_EQ(fonts.size(), 3u);
    EXPECT_TRUE(fonts.get("SVEdTextF1"));
    // The old font is as it was.
    EXPECT_FALSE(page.doc.resolve_dictionary(*fonts.get("F1"))->get("ToUnicode"));
  }
}

// Only a composite font without a Unicode map every reader knows needs the
// copy; a standard font and one with a ToUnicode map are drawn in as they are.
TEST(ReadableFonts, FontsOtherReadersReadAreNotCopied) {
  Page page = program_only_page();
  const cos::Dictionary fonts = page_fonts(page.doc);
  const auto font_of = [&](const std::string& resource) {
    return fonts::pdf::load_font(page.doc, *page.doc.resolve_dictionary(*fonts.get(resource)));
  };
  EXPECT_TRUE(read_only_from_program(font_of("F1")));
  EXPECT_FALSE(read_only_from_program(font_of("F2")));
  Page with_map = make_page(Kind::Cid);
  auto runs = page_text_runs(with_map.doc, 0);
  ASSERT_TRUE(runs);
  ASSERT_TRUE(edit_line(with_map.doc, 0, 0, "Hello"));
  const auto after = page_text_runs(with_map.doc, 0);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->front().font_resource, runs->front().font_resource);
}

}  // namespace
}  // namespace vexa::edit
