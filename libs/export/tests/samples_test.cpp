// Writes one sample of every text format and two ZIP archives into the
// folder named by VEXA_EXPORT_SAMPLES, with the texts a reader must show
// (one a line, in sample.expected.txt), for scripts/export-check to open
// with outside readers. Without the variable the test is skipped.
#include "export/docx.hpp"
#include "export/html.hpp"
#include "export/markdown.hpp"
#include "export/odt.hpp"
#include "export/pptx.hpp"
#include "export/rtf.hpp"
#include "export/zip.hpp"

#include "layout_fixture.hpp"
#include "office_fixture.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vexa::exporting {
namespace {

using testing::BlockMaker;
using testing::cell;
using testing::kRed;
using testing::layout_of;

// Binary mode keeps line ends and archive bytes as they are. ASSERT_TRUE needs a function
// returning void, and when it fails it leaves just this helper: the calling test goes on and
// writes its other samples. A file that can't be opened fails the same check, since the stream is
// then no longer good.
void write_sample(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

TEST(ExportSamples, WriteEveryFormatForOutsideReaders) {
  const char* folder = std::getenv("VEXA_EXPORT_SAMPLES");
  // An unset variable gives null, which has to be ruled out before the first character is read; a
  // variable set to nothing counts as unset. GTEST_SKIP returns from the test, so nothing is
  // written.
  if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "VEXA_EXPORT_SAMPLES names no folder";
  const std::filesystem::path dir(folder);
  // Makes missing parent folders too and accepts a folder that is already there. It has to come
  // before the first write_sample, because an ofstream creates files but no folders.
  std::filesystem::create_directories(dir);

  BlockMaker m;
  // Marks the styled runs below: in second place for the run "bold", in third place for "italic".
  const bool B = true;
  const std::vector<std::uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0x08, 0x02, 0x00, 0x00, 0x00, 0x3B, 0x96, 0x39, 0x91, 0x00, 0x00, 0x00, 0x14, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x3C, 0x21, 0x27, 0xC7, 0x00, 0x03, 0x4C, 0x0C, 0x48, 0x00, 0x85, 0x03, 0x00, 0x26, 0xDA, 0x01, 0x0A, 0x40, 0x00, 0x3B, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  // The texts are full of characters that mean something in Markdown, HTML or RTF, and must come
  // out as plain text. In the "Bad" run, the list below wants the byte 01 and the character U+FFFE
  // gone and the stray FF replaced by U+FFFD. The spaces after \x01 and \xFF matter to the
  // compiler as well: without them the "b" of "bytes" and the "a" of "and" would be read as
  // further hex digits.
  const layout::PageLayout layout = layout_of({
      m.paragraph({{"Quarterly report \xE2\x80\x94 <draft> & \"notes\"", B, false, {}, 20}}, 1),
      m.paragraph({{"Plain text with "}, {"bold", B}, {" and "}, {"italic", false, B}, {", colour "},
                   {"red", false, false, kRed}, {"."}}),
      m.paragraph({{"Escapes: a*b_c [x](y) `code` | pipe \\ backslash {braces} #5 <b>not bold</b> it's"}}),
      m.paragraph({{"Stars *not italic*, __not bold__, ~~kept~~ and 2*3*4"}}),
      m.paragraph({{"1. not a list"}}),
      m.paragraph({{"- not a list either"}}),
      m.paragraph({{"Unicode: caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80 and --> here"}}),
      m.paragraph({{"Bad\x01 bytes\xFF and\xEF\xBF\xBE gone"}}),
      m.table({72, 200, 300}, 400,
              {{cell("Fruit prices", 3, true)},
               {cell("Name", 1, true), cell("Qty", 1, true), cell("Price", 1, true)},
               {cell("Apples"), cell("3"), cell("1.20 \xE2\x82\xAC", 1, false, false, kRed)},
               {cell("Pears | pips"), cell("12"), cell("0.80 \xE2\x82\xAC")}}),
      m.picture("png", png, 72, 100, 172, 175),
      m.page_break(),
      m.paragraph({{"Second page", false, false, {}, 16}}, 2),
      m.paragraph({{"The end."}}),
  });
  // What every reader must show, one text a line (white space collapsed).
  const std::string expected =
      "Quarterly report \xE2\x80\x94 <draft> & \"notes\"\n"
      "Plain text with bold and italic, colour red.\n"
      "Escapes: a*b_c [x](y) `code` | pipe \\ backslash {braces} #5 <b>not bold</b> it's\n"
      "Stars *not italic*, __not bold__, ~~kept~~ and 2*3*4\n"
      "1. not a list\n"
      "- not a list either\n"
      "Unicode: caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80 and --> here\n"
      "Bad bytes\xEF\xBF\xBD and gone\n"
      "Fruit prices\nName\nQty\nPrice\nApples\n1.20 \xE2\x82\xAC\nPears | pips\n0.80 \xE2\x82\xAC\n"
      "Second page\nThe end.\n";
  // The list is kept by hand, so a text changed in the layout has to be changed here too.
  write_sample(dir / "sample.expected.txt", expected);
  write_sample(dir / "sample.md", markdown_from_layout(layout));
  // The title has its own markup characters, so its escaping is tried as well as that of the body.
  write_sample(dir / "sample.html", html_from_layout(layout, "Report <draft> & \"notes\"", false));
  write_sample(dir / "sample-simple.html", html_from_layout(layout, "Report", true));
  write_sample(dir / "sample.rtf", rtf_from_layout(layout));

  // An OpenDocument package has its mimetype entry first, and so does this archive. Its
  // content.xml holds HTML, though, so the sample is for ZIP readers and not for office programs.
  // The other entries add a name outside ASCII, binary data and an entry of no bytes.
  zip::ZipWriter writer;
  writer.add_entry("mimetype", "application/vnd.oasis.opendocument.text", false);
  writer.add_entry("content.xml", html_from_layout(layout, "Report", false), true);
  writer.add_entry("media/caf\xC3\xA9.png", std::span<const std::uint8_t>(png), false);
  writer.add_entry("empty", std::string_view(), true);
  const zip::Bytes archive = std::move(writer).finish();
  // The braces make a string_view that borrows the bytes of `archive`, which therefore has to
  // outlive the call.
  write_sample(dir / "sample.zip", {reinterpret_cast<const char*>(archive.data()), archive.size()});

  zip::ZipWriter many;
  // 70,000 entries are more than the 65,535 that the 16-bit count of a plain ZIP can hold, so the
  // archive needs the ZIP64 records. Fewer than that would no longer try them. Even and odd
  // entries take different values of the last flag, so both kinds are mixed in one archive.
  for (int k = 0; k < 70'000; ++k) many.add_entry(fmt::format("e/{}.txt", k), fmt::format("entry {}", k), k % 2 == 0);
  const zip::Bytes big = std::move(many).finish();
  write_sample(dir / "sample-zip64.zip", {reinterpret_cast<const char*>(big.data()), big.size()});
}

// The package writers get pages: a flowing page with a heading, text and a
// table; a fixed page with upright and rotated text over a picture, and a
// comment; a page of another size. Written as office.docx, office.odt and
// office.pptx, with office.expected.txt.
TEST(ExportSamples, WriteThePackagesForOutsideReaders) {
  const char* folder = std::getenv("VEXA_EXPORT_SAMPLES");
  if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "VEXA_EXPORT_SAMPLES names no folder";
  const std::filesystem::path dir(folder);
  std::filesystem::create_directories(dir);
  using testing::office_page;
  using testing::office_run;
  const std::vector<std::uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0x08, 0x02, 0x00, 0x00, 0x00, 0x3B, 0x96, 0x39, 0x91, 0x00, 0x00, 0x00, 0x14, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x3C, 0x21, 0x27, 0xC7, 0x00, 0x03, 0x4C, 0x0C, 0x48, 0x00, 0x85, 0x03, 0x00, 0x26, 0xDA, 0x01, 0x0A, 0x40, 0x00, 0x3B, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

  std::vector<layout::PageContent> pages;
  pages.push_back(office_page({office_run("Quarterly report <draft> & \"notes\"", 72, 700, 400, 724, 24),
                               office_run("Plain text with \xE6\x97\xA5\xE6\x9C\xAC and caf\xC3\xA9 \xE2\x82\xAC.", 72, 660, 400, 671),
                               office_run("Name", 72, 600, 110, 611), office_run("Qty", 200, 600, 230, 611),
                               office_run("Apples", 72, 580, 120, 591), office_run("3", 200, 580, 206, 591),
                               office_run("Pears", 72, 560, 120, 571), office_run("12", 200, 560, 212, 571),
                               office_run("Bad\x01 bytes\xFF gone", 72, 500, 300, 511)}));
  pages[0].runs[0].bold = true;
  // Set for the first page alone; the two others keep what office_page gives them.
  pages[0].fixed = false;
  pages.push_back(office_page({office_run("Over the picture", 100, 600, 250, 614, 14),
                               office_run("Running upward", 500, 200, 514, 400, 14)}));
  // The run's box is already the turned one, 14 wide (500 to 514) and 200 high (200 to 400), so
  // the angle has to go with it.
  pages[1].runs[1].angle = 90;
  pages[1].runs[0].color = kRed;
  layout::Picture picture;
  picture.data = std::make_shared<const std::vector<std::uint8_t>>(png);
  picture.x0 = 80;
  picture.y0 = 500;
  picture.x1 = 300;
  picture.y1 = 650;
  // Width and height repeat the size of the box: 300 - 80 = 220 and 650 - 500 = 150. The run "Over
  // the picture" (100 to 250 by 600 to 614) lies inside that box, so text and picture overlap.
  picture.width = 220;
  picture.height = 150;
  pages[1].pictures.push_back(picture);
  pages[1].comments.push_back({"Ann Reader", "A note & <more>", std::string("2024-03-05 14:07")});
  pages.push_back(office_page({office_run("A wide last page", 72, 300, 300, 312)}, 842, 595));

  const std::string expected =
      "Quarterly report <draft> & \"notes\"\nPlain text with \xE6\x97\xA5\xE6\x9C\xAC and caf\xC3\xA9 "
      "\xE2\x82\xAC.\nApples\nPears\nBad bytes\xEF\xBF\xBD gone\nOver the picture\nA wide last page\n";
  // The upward text is put last although it stands on the second page, so the list does not follow
  // page order.
  write_sample(dir / "office.expected.txt", expected + "Running upward\n");
  // The view owns nothing. Below it points into the temporary that a writer returns, which lives
  // until the end of the full statement and so through write_sample; a view kept in a variable
  // would dangle.
  const auto as_text = [](const zip::Bytes& b) { return std::string_view(reinterpret_cast<const char*>(b.data()), b.size()); };
  write_sample(dir / "office.docx", as_text(write_docx(pages, "Office <sample>")));
  write_sample(dir / "office.odt", as_text(write_odt(pages, "Office <sample>")));
  write_sample(dir / "office.pptx", as_text(write_pptx(pages, "Office <sample>")));
}

}  // namespace
}  // namespace vexa::exporting
