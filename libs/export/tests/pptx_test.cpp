#include "export/pptx.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "export/tests/office_fixture.hpp"
#include "export/tests/symbol_list_fixture.hpp"

namespace vexa::exporting {
namespace {

using namespace testing;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(PptxRuns, SizeStyleAndFill) {
  struct Case {
    double size;
    bool bold, italic;
    layout::Rgb color;
    const char* expected;
  } cases[] = {
      {10.5, false, false, {}, "<a:r><a:rPr sz=\"1050\"></a:rPr><a:t>a&amp;b</a:t></a:r>"},
      {0.3, true, false, {}, "<a:r><a:rPr sz=\"100\" b=\"1\"></a:rPr><a:t>a&amp;b</a:t></a:r>"},
      {5000, false, true, {}, "<a:r><a:rPr sz=\"400000\" i=\"1\"></a:rPr><a:t>a&amp;b</a:t></a:r>"},
      {kNaN, false, false, {1, 0, 0},
       "<a:r><a:rPr sz=\"1200\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:rPr><a:t>a&amp;b</a:t></a:r>"},
  };
  for (const auto& c : cases) EXPECT_EQ(pptx::run_xml("a&b", c.bold, c.italic, c.color, c.size), c.expected);
  // Text the page does not paint (a scan's recognised text) has no fill,
  // whatever its colour: it stays on the slide without covering the picture.
  EXPECT_EQ(pptx::run_xml("a&b", false, false, {1, 0, 0}, 10, true),
            "<a:r><a:rPr sz=\"1000\"><a:noFill/></a:rPr><a:t>a&amp;b</a:t></a:r>");
}

TEST(PptxPackage, OneSlidePerPageOfTheFirstPagesSize) {
  struct Case {
    double width, height;
    const char* size;
  } cases[] = {{612, 792, "<p:sldSz cx=\"7772400\" cy=\"10058400\"/>"},
               {10000, 50, "<p:sldSz cx=\"51206400\" cy=\"914400\"/>"},
               {kNaN, -1, "<p:sldSz cx=\"9144000\" cy=\"6858000\"/>"}};
  for (const Case& c : cases) {
    std::vector<layout::PageContent> pages(3, office_page({}, c.width, c.height));
    pages[2].width = 100;  // later pages do not change the size
    Package package(write_pptx(pages, "Q&A"));
    const std::string presentation = package.part("ppt/presentation.xml");
    EXPECT_NE(presentation.find(c.size), std::string::npos) << presentation;
    EXPECT_NE(presentation.find("<p:sldIdLst><p:sldId id=\"256\" r:id=\"rIdSld1\"/><p:sldId id=\"257\" "
                                "r:id=\"rIdSld2\"/><p:sldId id=\"258\" r:id=\"rIdSld3\"/></p:sldIdLst>"),
              std::string::npos);
    EXPECT_EQ(package.names().size(), 16U);
    EXPECT_EQ(count_of(package.part("[Content_Types].xml"), "presentationml.slide+xml"), 3U);
    EXPECT_NE(package.part("docProps/core.xml").find("<dc:title>Q&amp;A</dc:title>"), std::string::npos);
  }
  Package empty(write_pptx({}, ""));
  EXPECT_NE(empty.part("ppt/presentation.xml").find("<p:sldIdLst><p:sldId id=\"256\" r:id=\"rIdSld1\"/></p:sldIdLst>"
                                                    "<p:sldSz cx=\"9144000\" cy=\"6858000\"/>"),
            std::string::npos);
  EXPECT_EQ(empty.part("ppt/slides/_rels/slide1.xml.rels").find("rIdImg"), std::string::npos);
}

TEST(PptxSlides, TitlePicturesAndTextBoxesInTheirPlaces) {
  // Two 24-pt runs and a 12-pt one: the later 24-pt run is the title.
  layout::PageContent page = office_page({office_run("First big", 72, 676, 300, 700, 24),
                                          office_run("Body line", 72, 600, 300, 612, 12),
                                          office_run("Second big", 72, 500, 300, 524, 24)});
  page.pictures.push_back(office_picture("png", 4, 72, 300, 72, 400));     // zero width
  page.pictures.push_back(office_picture("jpg", 4, 500, 100, 5000, 200));  // wider than the slide's rest
  const pptx::SlideGeometry geometry = pptx::slide_geometry(7772400, 10058400);
  pptx::MediaList media;
  media.emplace_back("image1.png", page.pictures[0]);  // from an earlier slide
  const pptx::SlideContent slide = pptx::slide_xml(page, geometry, media);

  // Pictures 2 and 3, then in reading order one text box 4 (the title leaves
  // the other two lines, which the second picture does not part) and the
  // title 5, which stands below them: a slide's shapes are read in the
  // order the slide lists them.
  EXPECT_EQ(all_of(slide.shapes, "<p:cNvPr id=\"(\\d+)\""), (std::vector<std::string>{"2", "3", "4", "5"}));
  EXPECT_NE(slide.shapes.find("name=\"Title 5\""), std::string::npos);
  EXPECT_LT(slide.shapes.find("name=\"Title 5\""), slide.shapes.find("Second big"));
  EXPECT_LT(slide.shapes.find("First big"), slide.shapes.find("Body line"));
  EXPECT_LT(slide.shapes.find("Body line"), slide.shapes.find("name=\"Title 5\""));
  EXPECT_GT(slide.shapes.find("First big"), slide.shapes.find("name=\"TextBox 4\""));
  // The first run's box: x0 = 72, top 700 on a 792-pt slide.
  EXPECT_NE(slide.shapes.find("<a:off x=\"914400\" y=\"1168400\"/>"), std::string::npos) << slide.shapes;
  // A zero-width picture is 1 pt wide; a too wide one ends at the slide's edge.
  EXPECT_NE(slide.shapes.find("<a:ext cx=\"12700\" cy=\"1270000\"/>"), std::string::npos) << slide.shapes;
  EXPECT_NE(slide.shapes.find("<a:ext cx=\"1422400\" cy=\"1270000\"/>"), std::string::npos) << slide.shapes;
  ASSERT_EQ(media.size(), 3U);
  EXPECT_EQ(media[1].first, "image2.png");
  EXPECT_EQ(media[2].first, "image3.jpg");
  EXPECT_EQ(slide.relationships,
            (std::vector<std::pair<std::string, std::size_t>>{{"rIdImg1", 2}, {"rIdImg2", 3}}));
}

TEST(PptxSlides, TheTitleIsListedWhereItIsRead) {
  // A slide's shapes are read in the order the slide lists them, so the
  // title (the last of the largest runs) stands where the page reads it.
  struct Case {
    std::string name;
    std::vector<layout::TextRun> runs;
    std::vector<std::string> texts;  // every shape's text, in the slide's order
  };
  const std::vector<Case> cases{
      {"between two lines of its size",
       {office_run("Below", 72, 500, 300, 512, 12), office_run("Above", 72, 700, 300, 712, 12),
        office_run("Middle", 72, 600, 300, 612, 12)},
       {"Above", "Middle", "Below"}},
      {"after the start of its line, its top a little higher",
       {office_run("Finished Product", 263.04, 510.59, 308.98, 518.80, 6.72),
        office_run("Thai", 311.04, 511.01, 330.16, 519.12, 6.72)},
       {"Finished Product", "Thai"}},
      {"on top",
       {office_run("Body", 72, 600, 300, 612, 12), office_run("Heading", 72, 700, 300, 724, 24)},
       {"Heading", "Body"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const layout::PageContent page = office_page(c.runs);
    pptx::MediaList media;
    const pptx::SlideContent slide = pptx::slide_xml(page, pptx::slide_geometry(7772400, 10058400), media);
    EXPECT_EQ(count_of(slide.shapes, "name=\"Title"), 1U) << slide.shapes;
    EXPECT_EQ(all_of(slide.shapes, "<a:t>([^<]*)</a:t>"), c.texts) << slide.shapes;
  }
}

TEST(PptxSlides, TurnedLinesAreBoxesOfTheirOwn) {
  layout::PageContent page = office_page({office_run("Big title", 72, 740, 300, 770, 30),
                                          office_run("Above", 72, 700, 300, 712),
                                          office_run("Running upward", 500, 200, 514, 400, 14),
                                          office_run("Slanted", 100, 100, 200, 200, 10)});
  page.runs[2].angle = 90;
  page.runs[2].size = 40;  // the largest, but turned: not the title
  page.runs[3].angle = 45;
  pptx::MediaList media;
  const pptx::SlideContent slide = pptx::slide_xml(page, pptx::slide_geometry(7772400, 10058400), media);
  // A quarter turn: the upright box of the line, text flowing upward.
  EXPECT_NE(slide.shapes.find("<a:xfrm><a:off x=\"6350000\" y=\"4978400\"/><a:ext cx=\"177800\" cy=\"2540000\"/>"
                              "</a:xfrm>"),
            std::string::npos)
      << slide.shapes;
  EXPECT_NE(slide.shapes.find("<a:bodyPr wrap=\"none\" vert=\"vert270\""), std::string::npos);
  // Another angle: the line's own length, turned.
  EXPECT_NE(slide.shapes.find("<a:xfrm rot=\"18900000\">"), std::string::npos) << slide.shapes;
  EXPECT_EQ(count_of(slide.shapes, "name=\"TextBox"), 3U);
  EXPECT_LT(slide.shapes.find("name=\"Title"), slide.shapes.find("Big title"));
}

TEST(PptxSlides, TextOfColumnsIsReadColumnByColumn) {
  // Under the title, two columns of paragraphs several lines high whose
  // paragraphs stand at different heights: by their tops alone they would
  // be read across the columns.
  layout::PageContent page = office_page({office_run("Title", 72, 740, 300, 770, 30),
                                          office_run("Left one", 72, 600, 290, 700, 10),
                                          office_run("Right one", 310, 640, 530, 706, 10),
                                          office_run("Left two", 72, 500, 290, 598, 10),
                                          office_run("Right two", 310, 500, 530, 638, 10)});
  pptx::MediaList media;
  const pptx::SlideContent slide = pptx::slide_xml(page, pptx::slide_geometry(7772400, 10058400), media);
  EXPECT_LT(slide.shapes.find("Left one"), slide.shapes.find("Left two"));
  EXPECT_LT(slide.shapes.find("Left two"), slide.shapes.find("Right one"));
  EXPECT_LT(slide.shapes.find("Right one"), slide.shapes.find("Right two"));
  // Each column is a box at its place; the left one ends halfway between
  // its text (up to 290) and the right column (from 310): 228 pt.
  EXPECT_EQ(all_of(slide.shapes, "name=\"TextBox \\d+\"/>.*?<a:off x=\"(\\d+)\""),
            (std::vector<std::string>{"914400", "3937000"}))
      << slide.shapes;
  EXPECT_NE(slide.shapes.find("<a:ext cx=\"2895600\""), std::string::npos) << slide.shapes;
}

TEST(PptxSlides, ASymbolListInTwoColumnsIsReadAndPlacedColumnByColumn) {
  // The two columns' lines share their baselines: only the white space
  // between them tells them apart, as in the flowing formats.
  layout::PageContent page;
  page.width = 612;
  page.height = 792;
  page.runs = two_column_symbol_list().runs;
  pptx::MediaList media;
  const pptx::SlideContent slide = pptx::slide_xml(page, pptx::slide_geometry(7772400, 10058400), media);
  EXPECT_EQ(slide.shapes.find("<a:tbl>"), std::string::npos) << slide.shapes;
  EXPECT_LT(slide.shapes.find(">about A15<"), slide.shapes.find(">B1<")) << slide.shapes;
  EXPECT_LT(slide.shapes.find(">B1<"), slide.shapes.find(">about B15<")) << slide.shapes;
  // The running head, the left column at 72 pt, the right one at 320 pt in
  // two boxes around the title (its last heading, "Maps", in its place),
  // the page number; the left column's box ends halfway between its text
  // (up to 260) and the right column: 218 pt.
  EXPECT_LT(slide.shapes.find(">B10<"), slide.shapes.find("name=\"Title")) << slide.shapes;
  EXPECT_LT(slide.shapes.find("name=\"Title"), slide.shapes.find(">B11<")) << slide.shapes;
  EXPECT_EQ(all_of(slide.shapes, "name=\"TextBox \\d+\"/>.*?<a:off x=\"(\\d+)\""),
            (std::vector<std::string>{"914400", "914400", "4064000", "4064000", "3848100"}))
      << slide.shapes;
  EXPECT_EQ(all_of(slide.shapes, "<a:off x=\"914400\" y=\"\\d+\"/><a:ext cx=\"(\\d+)\""),
            (std::vector<std::string>{"6800850", "2768600"}))
      << slide.shapes;
}

TEST(PptxSlides, PicturesSplitTextBoxesAndRelationshipsPointAtMedia) {
  std::vector<layout::PageContent> pages;
  pages.push_back(office_page({office_run("Title", 72, 740, 300, 770, 30), office_run("Above", 72, 700, 300, 712),
                               office_run("Below", 72, 300, 300, 312)}));
  pages[0].pictures.push_back(office_picture("png", 4, 72, 400, 200, 600));
  pages.push_back(office_page({office_run("Only", 72, 700, 300, 712)}));
  pages[1].pictures.push_back(office_picture("jpg", 4, 72, 400, 200, 600));
  Package package(write_pptx(pages, "t"));
  const std::string slide1 = package.part("ppt/slides/slide1.xml");
  EXPECT_EQ(count_of(slide1, "name=\"TextBox"), 2U) << slide1;
  // A page with one run has a title and no text box.
  EXPECT_EQ(count_of(package.part("ppt/slides/slide2.xml"), "name=\"TextBox"), 0U);
  EXPECT_EQ(count_of(package.part("ppt/slides/slide2.xml"), "name=\"Title"), 1U);
  EXPECT_NE(package.part("ppt/slides/_rels/slide2.xml.rels").find("Id=\"rIdImg1\" Type=\"http://schemas."
                                                                  "openxmlformats.org/officeDocument/2006/"
                                                                  "relationships/image\" Target=\"../media/"
                                                                  "image2.jpg\""),
            std::string::npos);
  EXPECT_EQ(package.entry("ppt/media/image2.jpg")->method, 0);
  for (const char* rels : {"ppt/slides/_rels/slide1.xml.rels", "ppt/_rels/presentation.xml.rels",
                           "ppt/slideMasters/_rels/slideMaster1.xml.rels"}) {
    const std::string text = package.part(rels);
    const std::string folder = std::string(rels).substr(0, std::string(rels).find("/_rels/"));
    for (std::string target : all_of(text, "Target=\"([^\"]+)\"")) {
      std::string base = folder;
      while (target.starts_with("../")) {
        target = target.substr(3);
        base = base.substr(0, base.rfind('/'));
      }
      EXPECT_NE(package.entry(base + "/" + target), nullptr) << rels << " " << target;
    }
  }
}

}  // namespace
}  // namespace vexa::exporting
