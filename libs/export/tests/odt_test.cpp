#include "export/odt.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "export/tests/office_fixture.hpp"

namespace vexa::exporting {
namespace {

using namespace testing;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(OdtText, SpanAttributes) {
  struct Case {
    TextStyle style;
    const char* expected;
  } cases[] = {
      {{11, {}, false, false}, " fo:font-size=\"11.00pt\""},
      {{10.3, {1, 0, 0}, true, true}, " fo:font-size=\"10.50pt\" fo:font-weight=\"bold\" fo:font-style=\"italic\" "
                                      "fo:color=\"#FF0000\""},
      {{0.1, {}, false, false}, " fo:font-size=\"2.00pt\""},
      {{1e6, {}, false, false}, " fo:font-size=\"327.50pt\""},
      {{kNaN, {kNaN, 0, 0}, false, false}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(odt_text_properties(c.style), c.expected) << c.style.size;
}

TEST(OdtFrames, AnchorsAndTurnedPictures) {
  EXPECT_EQ(odt_page_anchor(72, -5), " text:anchor-type=\"paragraph\" svg:x=\"72.00pt\" svg:y=\"0.00pt\"");
  EXPECT_NE(odt_page_anchor(std::numeric_limits<double>::infinity(), 1e9).find("svg:x=\"0pt\" svg:y=\"100000.00pt\""),
            std::string::npos);
  EXPECT_EQ(odt_picture_frame("fr1", "image1.png", "", 10, 20, 0.05).find("office:transform"), std::string::npos);
  EXPECT_NE(odt_picture_frame("fr1", "image1.png", "", 10, 20, 90)
                .find("<office:transform svg:matrix=\"0.00000 -1.00000 1.00000 0.00000 0 0\"/>"),
            std::string::npos);
}

TEST(OdtPackage, EmptyDocumentIsAValidLetterPortraitPackage) {
  Package package(write_odt({}, "  Title  "));
  EXPECT_EQ(package.names(),
            (std::vector<std::string>{"mimetype", "styles.xml", "content.xml", "meta.xml", "META-INF/manifest.xml"}));
  EXPECT_EQ(package.entry("mimetype")->method, 0);
  EXPECT_EQ(package.part("mimetype"), "application/vnd.oasis.opendocument.text");
  const std::string styles = package.part("styles.xml");
  EXPECT_NE(styles.find("fo:page-width=\"612.00pt\" fo:page-height=\"792.00pt\" style:num-format=\"1\" "
                        "style:print-orientation=\"portrait\" fo:margin=\"76.50pt\""),
            std::string::npos);
  EXPECT_NE(package.part("content.xml").find("<office:automatic-styles></office:automatic-styles><office:body>"
                                             "<office:text></office:text>"),
            std::string::npos);
  EXPECT_NE(package.part("meta.xml").find("<dc:title>Title</dc:title>"), std::string::npos);
}

// A reader that sets a page of flowing text longer than one page moves
// every later page on: the frames of a fixed page go with that page's own
// paragraph, placed on the page it stands on, never on a page number.
TEST(OdtPackage, FixedPageFramesGoWithTheirPageNotAPageNumber) {
  std::vector<layout::PageContent> pages;
  std::vector<layout::TextRun> flowing;
  for (int i = 0; i < 80; ++i) flowing.push_back(office_run("Line of flowing text", 72, 760 - 9 * i, 300, 768 - 9 * i));
  pages.push_back(office_page(std::move(flowing)));
  pages[0].fixed = false;
  layout::TextRun turned = office_run("Turned", 300, 300, 314, 400, 14);
  turned.angle = 90;
  pages.push_back(office_page({office_run("Upright", 72, 700, 172, 712), turned}));
  pages[1].fixed = true;
  pages[1].pictures.push_back(office_picture("png", 10, 100, 100, 200, 200));

  Package package(write_odt(pages, "t"));
  const std::string content = package.part("content.xml");
  EXPECT_EQ(content.find("anchor-page-number"), std::string::npos) << content;
  EXPECT_EQ(content.find("text:anchor-type=\"page\""), std::string::npos) << content;
  // All three shapes stand inside the second page's first paragraph.
  const std::size_t start = content.find("<text:p text:style-name=\"pg2\">");
  ASSERT_NE(start, std::string::npos) << content;
  const std::size_t end = content.rfind("</text:p>");
  for (const char* name : {"draw:name=\"fr1\"", "draw:name=\"fr2\"", "draw:name=\"fr3\""}) {
    const std::size_t at = content.find(name);
    EXPECT_GT(at, start) << name;
    EXPECT_LT(at, end) << name;
  }
  EXPECT_EQ(count_of(content, "text:anchor-type=\"paragraph\""), 3u) << content;
  // The turned text's shape is placed from the page's corner as the frames are.
  const std::size_t style = content.find("<style:style style:name=\"fr2\"");
  ASSERT_NE(style, std::string::npos) << content;
  const std::string fr2 = content.substr(style, content.find("</style:style>", style) - style);
  EXPECT_NE(fr2.find("style:horizontal-rel=\"page\""), std::string::npos) << fr2;
  EXPECT_NE(fr2.find("style:vertical-rel=\"page\""), std::string::npos) << fr2;
}

TEST(OdtPackage, HidesTextThePageDoesNotPaintInItsFrame) {
  std::vector<layout::PageContent> pages;
  pages.push_back(
      office_page({office_run("Recognised", 72, 700, 172, 712), office_run("Again", 72, 680, 172, 692),
                   office_run("Printed", 72, 600, 172, 612)}));
  pages[0].fixed = true;
  pages[0].runs[0].invisible = true;
  pages[0].runs[1].invisible = true;
  Package package(write_odt(pages, "t"));
  const std::string content = package.part("content.xml");
  // One style of hidden text, used by the two unpainted runs only.
  EXPECT_EQ(count_of(content,
                     "<style:style style:name=\"Thidden\" style:family=\"text\"><style:text-properties "
                     "text:display=\"none\"/></style:style>"),
            1U)
      << content;
  EXPECT_EQ(count_of(content, "text:style-name=\"Thidden\""), 2U);
  EXPECT_NE(content.find("<text:span text:style-name=\"Thidden\"><text:span text:style-name=\"sp1\">Recognised"),
            std::string::npos)
      << content;
}

TEST(OdtPackage, PagesBreaksFixedFramesCommentsAndPictures) {
  std::vector<layout::PageContent> pages;
  pages.push_back(office_page({office_run("One", 72, 700, 172, 712), office_run("Two", 72, 600, 172, 612)}, 1000, 500));
  pages[0].fixed = true;
  pages[0].pictures.push_back(office_picture("png", 10, 100, 100, 200, 200));
  pages[0].pictures.push_back(office_picture("png", 0, 100, 100, 200, 200));  // no data: left out
  pages.push_back(office_page({office_run("Second <page> & more", 72, 700, 300, 712)}));
  pages[1].fixed = false;
  pages[1].comments.push_back({" ", "Note", std::string("2024-03-05 14:07")});
  pages[1].comments.push_back({"Ann", "Later", std::string("2024-03-05T14:07")});
  pages.push_back(office_page({}));
  pages[2].pictures.push_back(office_picture("jpeg", 5, 72, 72, 144, 144));

  Package package(write_odt(pages, "t"));
  const std::string content = package.part("content.xml");
  // The first page is one paragraph of frames fr1..fr3, anchored to it and
  // placed on its page, y measured from the top.
  EXPECT_NE(content.find("<office:text><text:p><draw:frame draw:style-name=\"fr1\" draw:name=\"fr1\" "
                         "text:anchor-type=\"paragraph\" svg:x=\"72.00pt\" svg:y=\"0.00pt\""),
            std::string::npos)
      << content;
  EXPECT_NE(content.find("draw:name=\"fr3\" text:anchor-type=\"paragraph\" svg:x=\"100.00pt\" "
                         "svg:y=\"300.00pt\""),
            std::string::npos)
      << content;
  // The picture without data took no frame: the next one, on page 3, is fr4.
  EXPECT_GT(content.find("draw:name=\"fr4\""), content.find("pg3\""));
  EXPECT_NE(content.find("<text:p text:style-name=\"pg2\"><text:bookmark-start text:name=\"vexa-comment-0\"/>"
                         "<text:bookmark-start text:name=\"vexa-comment-1\"/>"),
            std::string::npos)
      << content;
  EXPECT_NE(content.find("Second &lt;page&gt; &amp; more"), std::string::npos);
  EXPECT_NE(content.find("<office:annotation office:name=\"vexa-comment-0\"><dc:creator>VEXA</dc:creator>"
                         "<dc:date>2024-03-05T14:07:00</dc:date><text:p>Note</text:p></office:annotation>"),
            std::string::npos)
      << content;
  EXPECT_NE(content.find("<dc:creator>Ann</dc:creator><text:p>Later</text:p>"), std::string::npos);
  EXPECT_NE(content.find("text:style-name=\"pg3\""), std::string::npos);
  EXPECT_EQ(content.find("pg1"), std::string::npos);

  EXPECT_NE(package.part("styles.xml").find("fo:page-width=\"1000.00pt\" fo:page-height=\"500.00pt\" "
                                            "style:num-format=\"1\" style:print-orientation=\"landscape\" "
                                            "fo:margin=\"100.00pt\""),
            std::string::npos);
  // A "jpeg" format is stored as PNG; only "jpg" is JPEG.
  EXPECT_EQ(package.names().back(), "Pictures/image2.png");
  const std::string manifest = package.part("META-INF/manifest.xml");
  for (const std::string& path : all_of(manifest, "full-path=\"([^\"/][^\"]*)\""))
    EXPECT_NE(package.entry(path), nullptr) << path;
  EXPECT_NE(manifest.find("full-path=\"Pictures/image1.png\" manifest:media-type=\"image/png\""), std::string::npos);
}

// A reader sets a fixed page's text in its own face, often wider than the
// source's: a frame as wide as the source's glyphs wraps inside a word
// ("Изм." read as "Из" / "м."). A frame of one line grows with its text
// from the source's width on; one of several lines keeps wrapping, wide
// enough for its longest word.
TEST(OdtPackage, FixedFramesNeverBreakAWordOfTheirLine) {
  std::vector<layout::PageContent> pages;
  pages.push_back(office_page({office_run("Изм.", 58.84, 99.72, 79.15, 112.90, 15.05),
                               office_run("Разраб. Пров. Т.контр.", 58.33, 57.20, 102.95, 98.73, 15.33)},
                              598, 845));
  pages[0].fixed = true;
  const std::string content = Package(write_odt(pages, "t")).part("content.xml");
  const std::vector<std::string> frames = all_of(content, "(<draw:frame [^>]*><draw:text-box [^>]*>)");
  ASSERT_EQ(frames.size(), 2U) << content;
  // One line: no fixed width, the source's as the least.
  EXPECT_EQ(frames[0].find("svg:width"), std::string::npos) << frames[0];
  EXPECT_NE(frames[0].find("<draw:text-box fo:min-width=\"20.31pt\""), std::string::npos) << frames[0];
  // Several lines: "Т.контр." in any common face is wider than 7 letters
  // of half an em and more.
  const std::vector<std::string> width = all_of(frames[1], "svg:width=\"([0-9.]+)pt\"");
  ASSERT_EQ(width.size(), 1U) << frames[1];
  EXPECT_GT(std::stod(width[0]), 7 * 0.55 * 15.33) << frames[1];
  EXPECT_EQ(frames[1].find("fo:min-width"), std::string::npos) << frames[1];
  // The source's condensed lettering keeps its length with narrower
  // letters. Readers take a span's look only from its automatic style.
  EXPECT_EQ(content.find("<text:span fo:"), std::string::npos) << content;
  const std::vector<std::string> look = all_of(content, "<text:span text:style-name=\"(sp[0-9]+)\">Изм.<");
  ASSERT_EQ(look.size(), 1U) << content;
  const std::vector<std::string> scale = all_of(
      content, "<style:style style:name=\"" + look[0] +
                   "\" style:family=\"text\"><style:text-properties fo:font-size=\"15.00pt\" "
                   "style:text-scale=\"([0-9]+)%\"/></style:style>");
  ASSERT_EQ(scale.size(), 1U) << content;
  EXPECT_LT(std::stoi(scale[0]), 80);
}

TEST(OdtPackage, EveryPageKeepsItsOwnSize) {
  // Portrait, landscape, portrait, portrait: the landscape page and the page
  // after it change the master page; the last one stays on the master before.
  std::vector<layout::PageContent> pages;
  for (auto [w, h] : {std::pair{612.0, 792.0}, {792.0, 612.0}, {612.0, 792.0}, {612.0, 792.0}}) {
    pages.push_back(office_page({office_run("Text", 72, 600, 110, 611)}, w, h));
    pages.back().fixed = false;
  }
  Package package(write_odt(pages, "t"));
  const std::string styles = package.part("styles.xml");
  EXPECT_EQ(count_of(styles, "<style:page-layout "), 2U) << styles;
  EXPECT_NE(styles.find("<style:page-layout style:name=\"pm2\"><style:page-layout-properties "
                        "fo:page-width=\"792.00pt\" fo:page-height=\"612.00pt\" style:num-format=\"1\" "
                        "style:print-orientation=\"landscape\""),
            std::string::npos)
      << styles;
  EXPECT_NE(styles.find("<office:master-styles><style:master-page style:name=\"Standard\" "
                        "style:page-layout-name=\"pm1\"/><style:master-page style:name=\"Page2\" "
                        "style:page-layout-name=\"pm2\"/></office:master-styles>"),
            std::string::npos)
      << styles;
  const std::string content = package.part("content.xml");
  EXPECT_NE(content.find("style:name=\"pg2\" style:family=\"paragraph\" style:master-page-name=\"Page2\">"),
            std::string::npos);
  EXPECT_NE(content.find("style:name=\"pg3\" style:family=\"paragraph\" style:master-page-name=\"Standard\">"),
            std::string::npos);
  EXPECT_NE(content.find("style:name=\"pg4\" style:family=\"paragraph\"><style:paragraph-properties "
                         "fo:break-before=\"page\"/>"),
            std::string::npos)
      << content;
}

TEST(OdtPackage, APageOpeningWithATableOpensWithAnEmptyParagraph) {
  layout::PageContent page = office_page({office_run("Name", 72, 600, 110, 611), office_run("Qty", 200, 600, 230, 611),
                                          office_run("Apples", 72, 580, 120, 591), office_run("3", 200, 580, 206, 591),
                                          office_run("Pears", 72, 560, 110, 571), office_run("5", 200, 560, 206, 571),
                                          office_run("Body text under the table", 72, 500, 300, 511)});
  page.fixed = false;
  const std::string content = Package(write_odt({&page, 1}, "t")).part("content.xml");
  // A page that starts with a table starts with an empty paragraph.
  EXPECT_NE(content.find("<office:text><text:p></text:p><table:table table:name=\"ta1\" table:style-name=\"ta1\">"
                         "<table:table-column table:style-name=\"ta1.A\"/><table:table-column "
                         "table:style-name=\"ta1.B\"/>"),
            std::string::npos)
      << content;
  EXPECT_NE(content.find("style:name=\"ta1.B1\" style:family=\"table-cell\""), std::string::npos);
}

}  // namespace
}  // namespace vexa::exporting
