// The fonts a page offers for text edits: which entries qualify, their
// labels and resource names, and the limits of one listing.
#include "edit/fonts/page_fonts.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "fonts/builtin_faces.hpp"
#include "fonts/pdf_font.hpp"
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

// ---- Loading a document font ----------------------------------------------------

cos::Bytes inter_program() {
  const auto face = fonts::builtin_face("Inter", "Regular");
  EXPECT_TRUE(face);
  return face ? cos::Bytes(face->program.begin(), face->program.end()) : cos::Bytes{};
}

// The program with the tag of one of its tables changed, so that it reads
// as missing.
cos::Bytes with_table_renamed(cos::Bytes program, std::string_view tag, std::string_view renamed) {
  const std::size_t tables = program.size() < 6 ? 0 : (program[4] << 8) | program[5];
  for (std::size_t i = 0; i < tables && 12 + 16 * i + 4 <= program.size(); ++i) {
    auto* record = program.data() + 12 + 16 * i;
    if (std::string_view(reinterpret_cast<const char*>(record), 4) == tag)
      std::copy(renamed.begin(), renamed.end(), record);
  }
  return program;
}

// Page 1 inherits its Resources from the page tree; page 2 has none.
cos::Document inheriting_pages() {
  return objects::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2,
       "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << /ProcSet [/PDF] /Font << /F1 5 0 R >> "
       ">> >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> >>"},
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
  });
}

TEST(EditPageFonts, LoadedFontJoinsTheInheritedResourcesOfThatPageOnly) {
  cos::Document doc = inheriting_pages();
  const auto parent = doc.get_object(2, 0);
  const cos::Bytes program = inter_program();
  auto name = load_document_font(doc, 0, program);
  ASSERT_TRUE(name.has_value()) << name.error().fmt();

  EXPECT_EQ(*doc.get_object(2, 0), *parent);
  const auto page = doc.get_object(3, 0)->as_dictionary();
  ASSERT_TRUE(page && page->get("Resources") && page->get("Resources")->as_dictionary());
  const auto& resources = *page->get("Resources")->as_dictionary();
  EXPECT_EQ(*resources.get("ProcSet"), objects::parse("[/PDF]"));
  const auto* fonts = resources.get("Font")->as_dictionary();
  ASSERT_TRUE(fonts);
  std::vector<std::string> keys;
  for (const auto& e : fonts->entries()) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"F1", *name}));

  // The new font reads back as Inter and maps any text the program covers.
  const auto font = doc.resolve_dictionary(*fonts->get(*name));
  ASSERT_TRUE(font);
  const fonts::PdfFont read = fonts::pdf::load_font(doc, *font);
  EXPECT_EQ(font_label(read.name), "Inter-Regular");
  for (const char* text : {"Edit me", "\xD0\x96\xCE\xA9"}) {
    const auto codes = fonts::PdfFont::encode_text(read, text);
    ASSERT_TRUE(codes) << text;
    EXPECT_EQ(fonts::PdfFont::decode_text(read, *codes), text);
  }
  // The second page's fonts are its own, untouched.
  EXPECT_EQ(*doc.get_object(4, 0), objects::parse("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                                                  "/Resources << >> >>"));
  // The listing offers the loaded program back for the page.
  auto listed = list_page_fonts(doc, 0);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].resource_name, *name);
}

TEST(EditPageFonts, RefusedLoadsChangeNothing) {
  const cos::Bytes inter = inter_program();
  const std::string garbage = "not a font program";
  const struct {
    const char* label;
    cos::Bytes program;
    std::uint64_t page;
    Error error;
  } cases[] = {
      {"not a font", cos::Bytes(garbage.begin(), garbage.end()), 0,
       Error::message("the font is not a TrueType or OpenType font")},
      {"no licence in a name table", with_table_renamed(inter, "name", "nam_"), 0,
       Error::message("the font's name table declares no open font licence (SIL Open Font License, Apache "
                      "License or Ubuntu Font Licence)")},
      {"page beyond the last", inter, 2, Error::page_does_not_exist(2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = inheriting_pages();
    const auto numbers = doc.object_numbers();
    const auto page = doc.get_object(3, 0);
    auto name = load_document_font(doc, c.page, c.program);
    ASSERT_FALSE(name.has_value());
    EXPECT_EQ(name.error(), c.error) << name.error().fmt();
    EXPECT_EQ(doc.object_numbers(), numbers);
    EXPECT_EQ(*doc.get_object(3, 0), *page);
  }
}

TEST(EditPageFonts, LoadedFontIsEmbeddedWithToUnicode) {
  if (std::system("command -v pdffonts > /dev/null 2>&1") != 0) GTEST_SKIP() << "pdffonts is not installed";
  cos::Document doc = inheriting_pages();
  auto name = load_document_font(doc, 1, inter_program());
  ASSERT_TRUE(name.has_value());
  const auto path =
      std::filesystem::temp_directory_path() / fmt::format("vexa-loaded-font-{}.pdf", ::getpid());
  auto bytes = cos::writer::save_full(doc, cos::SaveOptions{});
  ASSERT_TRUE(bytes);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  // pdffonts lists the fonts of every page; only the loaded one is embedded.
  std::string out;
  if (FILE* pipe = ::popen(fmt::format("pdffonts '{}' 2>&1", path.string()).c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  std::filesystem::remove(path);
  std::istringstream lines(out);
  bool found = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Inter-Regular") == std::string::npos) continue;
    found = true;
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    ASSERT_GE(words.size(), 6u) << line;
    EXPECT_EQ(words[words.size() - 5], "yes") << line;  // embedded
    EXPECT_EQ(words[words.size() - 3], "yes") << line;  // ToUnicode
  }
  EXPECT_TRUE(found) << out;
}

}  // namespace
}  // namespace vexa::edit
