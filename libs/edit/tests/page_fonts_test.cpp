// The fonts a page offers for text edits: which entries qualify, their
// labels and resource names, and the limits of one listing.
#include "edit/page_fonts.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/object_fixture.hpp"

namespace vexa::edit {
namespace {

namespace objects = testing::objects;

// The start of a TrueType program: enough for the program to be taken over.
std::string sfnt(std::size_t size, char fill = '\x01') {
  std::string bytes("\x00\x01\x00\x00", 4);
  bytes.resize(std::max<std::size_t>(size, 4), fill);
  return bytes;
}

// A document of one page whose font dictionary is `fonts`; `programs` are
// added as objects 10, 11, ...
cos::Document page_with_fonts(const std::string& fonts, const std::vector<std::string>& programs) {
  std::vector<objects::Obj> objs = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font {} >> >>",
                      fonts)},
  };
  cos::Document doc = objects::document(objs);
  std::uint32_t number = 10;
  for (const std::string& program : programs) {
    doc.set_object(number++, 0,
                   cos::Object::stream(
                       cos::Stream::create(cos::Dictionary(), cos::Bytes(program.begin(), program.end()))));
  }
  return doc;
}

// A TrueType font dictionary whose program is object `program`.
std::string true_type(const std::string& base_font, int program) {
  return fmt::format(
      "<< /Type /Font /Subtype /TrueType /BaseFont /{} /FontDescriptor << /FontFile2 {} 0 R >> >>", base_font,
      program);
}

std::vector<std::string> names(const std::vector<PageFont>& fonts) {
  std::vector<std::string> out;
  for (const PageFont& font : fonts) out.push_back(font.resource_name + "=" + font.label);
  return out;
}

TEST(EditPageFonts, ListsFontsWithProgramsInDictionaryOrder) {
  // F1 has no program, F2 is not a dictionary, the key of F4 is not UTF-8.
  const cos::Document doc = page_with_fonts(
      fmt::format("<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /F2 7 /F3 {} /F#FF4 {} "
                  "/F5 {} >>",
                  true_type("ABCDEF+Lato-Bold", 10), true_type("Plain", 11), true_type("AB+CD+Deep", 12)),
      {sfnt(40, 'a'), sfnt(30), sfnt(20)});
  auto fonts = list_page_fonts(doc, 0);
  ASSERT_TRUE(fonts.has_value());
  EXPECT_EQ(names(*fonts), (std::vector<std::string>{"F3=Lato-Bold",
                                                     "F\xEF\xBF\xBD"
                                                     "4=Plain",
                                                     "F5=Deep"}));
  const std::string first = sfnt(40, 'a');
  EXPECT_EQ((*fonts)[0].program, cos::Bytes(first.begin(), first.end()));

  EXPECT_EQ(list_page_fonts(doc, 1).error().kind(), Error::Kind::PageDoesNotExist);
}

TEST(EditPageFonts, PagesWithoutFontsListNothing) {
  const char* const dictionaries[] = {"<< >>", "null", "5"};
  for (const char* fonts : dictionaries) {
    auto listed = list_page_fonts(page_with_fonts(fonts, {}), 0);
    ASSERT_TRUE(listed.has_value()) << fonts;
    EXPECT_TRUE(listed->empty()) << fonts;
  }
  cos::Document bare = objects::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"},
  });
  EXPECT_TRUE(list_page_fonts(bare, 0)->empty());
}

TEST(EditPageFonts, LooksAtTheFirst128Entries) {
  // 200 entries: the odd ones are numbers (they still count), the even
  // ones fonts sharing one program.
  std::string fonts = "<<";
  for (int i = 0; i < 200; ++i) {
    fonts += i % 2 ? fmt::format(" /N{} 1", i) : fmt::format(" /F{} {}", i, true_type("Face", 10));
  }
  fonts += " >>";
  auto listed = list_page_fonts(page_with_fonts(fonts, {sfnt(16)}), 0);
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 64u);
  EXPECT_EQ(listed->back().resource_name, "F126");
}

TEST(EditPageFonts, ProgramsShareOneByteBudget) {
  // Programs of 30 MiB, 3 MiB, 2 MiB and 4 bytes: the second exceeds what
  // is left and is skipped, the third then fills the 32 MiB exactly, and
  // nothing fits after it.
  constexpr std::size_t MiB = 1 << 20;
  const std::size_t sizes[] = {30 * MiB, 3 * MiB, 2 * MiB, 4};
  std::string fonts = "<<";
  std::vector<std::string> programs;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    fonts += fmt::format(" /F{} {}", i, true_type("Face", 10 + static_cast<int>(i)));
    programs.push_back(sfnt(sizes[i]));
  }
  auto listed = list_page_fonts(page_with_fonts(fonts + " >>", programs), 0);
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(names(*listed), (std::vector<std::string>{"F0=Face", "F2=Face"}));
}

TEST(EditPageFonts, LabelDropsTheSubsetPrefix) {
  EXPECT_EQ(font_label("ABCDEF+Garamond"), "Garamond");
  EXPECT_EQ(font_label("A+B+C"), "C");
  EXPECT_EQ(font_label("Plain"), "Plain");
  EXPECT_EQ(font_label("Trailing+"), "");
}

}  // namespace
}  // namespace vexa::edit
