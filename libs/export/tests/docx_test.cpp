#include "export/docx.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <set>

#include "export/tests/office_fixture.hpp"

namespace vexa::exporting {
namespace {

using namespace testing;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(DocxRuns, WriteStyleBeforeTheEscapedText) {
  struct Case {
    double size;
    bool bold, italic;
    layout::Rgb color;
    const char* properties;
  } cases[] = {
      {11, false, false, {}, "<w:sz w:val=\"22\"/>"},
      {0.4, false, false, {}, "<w:sz w:val=\"2\"/>"},
      {2000, false, false, {}, "<w:sz w:val=\"3276\"/>"},
      {kNaN, false, false, {}, "<w:sz w:val=\"24\"/>"},
      {10, true, true, {1, 0, 0}, "<w:b/><w:i/><w:color w:val=\"FF0000\"/><w:sz w:val=\"20\"/>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(as_docx::run_xml("a<b&\x0C", c.bold, c.italic, c.color, c.size),
              std::string("<w:r><w:rPr>") + c.properties + "</w:rPr><w:t xml:space=\"preserve\">a&lt;b&amp;</w:t></w:r>")
        << c.size;
  }
}

TEST(DocxDrawings, TextThePageDoesNotPaintIsHiddenInItsBox) {
  // A scan's recognised text lies unpainted over its picture: shown in its
  // box it would cover the picture with a second copy of its words.
  layout::PageContent page = office_page(
      {office_run("Recognised", 72, 700, 172, 712, 10), office_run("Printed", 72, 600, 172, 612, 10)});
  page.runs[0].invisible = true;
  as_docx::Drawings drawings;
  const std::string xml = as_docx::fixed_page_xml(drawings, page);
  EXPECT_EQ(count_of(xml, "<w:vanish/>"), 1U) << xml;
  EXPECT_NE(xml.find("<w:sz w:val=\"20\"/><w:vanish/></w:rPr><w:t xml:space=\"preserve\">Recognised</w:t>"),
            std::string::npos)
      << xml;
}

TEST(DocxSections, KeepEachPagesSizeWithinWhatWordProcessorsTake) {
  struct Case {
    double w, h;
    const char* expected;
  } cases[] = {
      {612, 792, "<w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
                 "w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>"},
      {200, 100, "<w:pgSz w:w=\"4000\" w:h=\"2000\"/><w:pgMar w:top=\"250\" w:right=\"500\" w:bottom=\"250\" "
                 "w:left=\"500\" w:header=\"125\" w:footer=\"125\" w:gutter=\"0\"/>"},
      {kNaN, 10000, "<w:pgSz w:w=\"12240\" w:h=\"31680\"/>"},
      {1, -5, "<w:pgSz w:w=\"144\" w:h=\"144\"/>"},
  };
  for (const Case& c : cases) {
    const std::string sect = as_docx::section_properties(c.w, c.h);
    EXPECT_TRUE(sect.starts_with("<w:sectPr><w:type w:val=\"nextPage\"/>")) << sect;
    EXPECT_NE(sect.find(c.expected), std::string::npos) << sect;
  }
}

TEST(DocxComments, DatesAndInitials) {
  EXPECT_EQ(as_docx::comment_date("2024-03-05 14:07"), "2024-03-05T14:07:00");
  for (const char* bad : {"2024-3-5 14:07", "2024-03-05T14:07", "2024-03-05 14:07:09", "2024-03-05 1a:07"})
    EXPECT_EQ(as_docx::comment_date(std::string(bad)), std::nullopt) << bad;
  EXPECT_EQ(as_docx::comment_date(std::nullopt), std::nullopt);
  struct Case {
    const char* author;
    const char* initials;
  } cases[] = {{"mary ann smith", "MA"}, {"VEXA", "V"}, {"3 studio", "3S"}, {"3d studio", "DS"},
               {"\xC3\xA9mile\xE2\x80\x83zola", "\xC3\x89Z"}, {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(as_docx::initials(c.author), c.initials) << c.author;
}

TEST(DocxPackage, EmptyDocumentHasNoSectionsOrOptionalParts) {
  Package package(write_docx({}, ""));
  EXPECT_EQ(package.names(), (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/core.xml",
                                                       "word/document.xml", "word/styles.xml",
                                                       "word/_rels/document.xml.rels"}));
  EXPECT_NE(package.part("word/document.xml").find("<w:body></w:body>"), std::string::npos);
  EXPECT_NE(package.part("docProps/core.xml").find("<dc:title></dc:title>"), std::string::npos);
}

// Two pages, the first fixed (two runs and a picture), the second flowing
// with a picture and a comment; both black: every drawing has its own id,
// every picture relationship has its media entry, the comment is anchored.
TEST(DocxPackage, DrawingsRelationshipsCommentsAndBackground) {
  std::vector<layout::PageContent> pages;
  pages.push_back(office_page({office_run("One", 72, 700, 172, 712), office_run("Two", 72, 600, 172, 612)}));
  pages[0].fixed = true;
  pages[0].pictures.push_back(office_picture("png", 10, 100, 100, 200, 200));
  pages.push_back(office_page({office_run("Flowing text", 72, 700, 200, 712)}, 200, 100));
  pages[1].fixed = false;
  pages[1].pictures.push_back(office_picture("jpg", 20, 72, 10, 1072, 60));
  pages[1].comments.push_back({"  ", "Note & more", std::string("2024-03-05 14:07")});
  pages[1].comments.push_back({"mary ann", "Second", std::string("2024-3-5 14:07")});
  for (auto& page : pages) page.background = layout::Rgb{0, 0, 0};

  Package package(write_docx(pages, "Q&A"));
  EXPECT_EQ(package.names(),
            (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/core.xml", "word/document.xml",
                                      "word/styles.xml", "word/_rels/document.xml.rels", "word/settings.xml",
                                      "word/comments.xml", "word/media/image1.png", "word/media/image2.jpg"}));
  EXPECT_EQ(package.entry("word/media/image2.jpg")->method, 0);  // stored
  EXPECT_EQ(package.entry("word/document.xml")->method, 8);
  EXPECT_NE(package.part("docProps/core.xml").find("<dc:title>Q&amp;A</dc:title>"), std::string::npos);

  const std::string document = package.part("word/document.xml");
  const std::vector<std::string> ids = all_of(document, "<wp:docPr id=\"(\\d+)\"");
  const std::vector<std::string> vml = all_of(document, "<v:rect id=\"Text(\\d+)\"");
  std::set<std::string> every(ids.begin(), ids.end());
  every.insert(vml.begin(), vml.end());
  EXPECT_EQ(every.size(), ids.size() + vml.size()) << document;
  EXPECT_EQ(every.size(), 4U);  // two text boxes, two pictures
  EXPECT_NE(document.find("<w:background w:color=\"000000\"/>"), std::string::npos);
  EXPECT_EQ(count_of(document, "<w:sectPr>"), 2U);
  // The wide picture is shrunk into the 150 pt content width of page 2.
  EXPECT_NE(document.find("<wp:extent cx=\"1905000\" cy=\"95250\"/>"), std::string::npos) << document;

  const std::string rels = package.part("word/_rels/document.xml.rels");
  for (const std::string& target : all_of(rels, "Target=\"([^\"]+)\""))
    EXPECT_NE(package.entry("word/" + target), nullptr) << target;
  for (const std::string& embed : all_of(document, "r:embed=\"([^\"]+)\""))
    EXPECT_NE(rels.find("Id=\"" + embed + "\""), std::string::npos) << embed;
  const std::string types = package.part("[Content_Types].xml");
  EXPECT_LT(types.find("/word/settings.xml"), types.find("/word/comments.xml"));

  const std::string comments = package.part("word/comments.xml");
  EXPECT_NE(comments.find("<w:comment w:id=\"0\" w:author=\"VEXA\" w:date=\"2024-03-05T14:07:00\" w:initials=\"V\">"
                          "<w:p><w:r><w:t xml:space=\"preserve\">Note &amp; more</w:t>"),
            std::string::npos)
      << comments;
  EXPECT_NE(comments.find("<w:comment w:id=\"1\" w:author=\"mary ann\" w:initials=\"MA\">"), std::string::npos);
  EXPECT_NE(document.find("<w:commentRangeStart w:id=\"1\"/><w:commentRangeEnd w:id=\"1\"/><w:r><w:commentReference "
                          "w:id=\"1\"/></w:r></w:p>"),
            std::string::npos);
}

TEST(DocxPackage, BackgroundOnlyWhenEveryPageSharesOneThatIsNotWhite) {
  const auto with = [](std::vector<std::optional<layout::Rgb>> colours) {
    std::vector<layout::PageContent> pages;
    for (const auto& c : colours) {
      pages.push_back(office_page({office_run("x", 72, 700, 80, 712)}));
      pages.back().background = c;
    }
    return Package(write_docx(pages, "t")).entry("word/settings.xml") != nullptr;
  };
  EXPECT_FALSE(with({layout::Rgb{1, 1, 1}, layout::Rgb{1, 1, 1}}));
  EXPECT_FALSE(with({layout::Rgb{0, 0, 1}, std::nullopt}));
  EXPECT_FALSE(with({layout::Rgb{0, 0, 1}, layout::Rgb{0, 1, 0}}));
  EXPECT_TRUE(with({layout::Rgb{0, 0, 1}, layout::Rgb{0, 0, 1.0001}}));
}

TEST(DocxDrawings, PicturesPastTheLimitsAreLeftOutAndNumbersStayContiguous) {
  as_docx::Drawings drawings;
  layout::Picture empty = office_picture("png", 0, 0, 0, 10, 10);
  EXPECT_EQ(as_docx::inline_picture_xml(drawings, empty, 100, 100), std::nullopt);
  layout::Picture huge = office_picture("png", 1, 0, 0, 10, 10);
  huge.data = std::make_shared<const std::vector<std::uint8_t>>(as_docx::kMaxPictureBytes + 1, 0);
  EXPECT_EQ(as_docx::inline_picture_xml(drawings, huge, 100, 100), std::nullopt);
  const layout::Picture small = office_picture("jpg", 3, 0, 0, 0, 10);  // zero width: drawn 1 pt wide
  for (std::size_t k = 0; k < as_docx::kMaxPictures + 1; ++k) {
    auto xml = as_docx::inline_picture_xml(drawings, small, 100, 100);
    EXPECT_EQ(xml.has_value(), k < as_docx::kMaxPictures) << k;
    if (k == 0) {
      EXPECT_NE(xml->find("<wp:extent cx=\"12700\" cy=\"127000\"/>"), std::string::npos) << *xml;
    }
  }
  ASSERT_EQ(drawings.images.size(), as_docx::kMaxPictures);
  EXPECT_EQ(drawings.images.front().first, "image1.jpg");
  EXPECT_EQ(drawings.images.back().first, "image1000.jpg");
  EXPECT_EQ(drawings.image_bytes, 3000U);
}

TEST(DocxDrawings, TextBoxesSitOnTheirRunsAndRotatedOnesAreDrawingShapes) {
  layout::PageContent page = office_page({office_run("Upright", 72, 700, 172, 712, 10),
                                          office_run("Up", 300, 100, 312, 400, 12),
                                          office_run("Slight", 72, 500, 172, 512, 10),
                                          office_run("Big", -5000, 300, 100, 330, 30)});
  page.runs[1].angle = 90;
  page.runs[2].angle = 0.05;
  as_docx::Drawings drawings;
  const std::string xml = as_docx::fixed_page_xml(drawings, page);
  EXPECT_NE(xml.find("margin-left:72.000pt;margin-top:80.000pt;width:100.000pt;height:12.000pt;rotation:-0.000;"
                     "z-index:1;"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("rotation:359.950;"), std::string::npos);
  EXPECT_NE(xml.find("margin-left:-1584.000pt"), std::string::npos);
  EXPECT_NE(xml.find("z-index:-2;"), std::string::npos);  // 30 pt over a 10 pt body
  // Only the run turned by 90 degrees is a DrawingML shape; as a quarter
  // turn it is its upright box with text flowing upward.
  EXPECT_EQ(count_of(xml, "<mc:AlternateContent>"), 1U);
  EXPECT_NE(xml.find("<a:xfrm rot=\"0\"><a:off x=\"0\" y=\"0\"/><a:ext cx=\"190500\" cy=\"3810000\"/>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<wps:bodyPr vert=\"vert270\" wrap=\"none\" anchor=\"t\""), std::string::npos);
  EXPECT_NE(xml.find("style=\"layout-flow:vertical;mso-layout-flow-alt:bottom-to-top;mso-fit-shape-to-text:t\""),
            std::string::npos);
  EXPECT_EQ(drawings.shape_id, 4U);

  // Another angle turns the shape: its length is recovered from the box.
  layout::PageContent turned = office_page({office_run("Slanted", 100, 100, 200, 200, 10)});
  turned.runs[0].angle = 45;
  const std::string slanted = as_docx::fixed_page_xml(drawings, turned);
  EXPECT_NE(slanted.find("<a:xfrm rot=\"18900000\">"), std::string::npos) << slanted;
  EXPECT_NE(slanted.find("width:131.421pt;height:10.000pt;rotation:315.000;"), std::string::npos) << slanted;

  EXPECT_EQ(as_docx::fixed_page_xml(drawings, office_page({})),
            "<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" w:lineRule=\"exact\"/></w:pPr></w:p>");
}

// A reader sets a fixed page's text in its own face, often wider than the
// source's narrow one: a box as wide as the source's glyphs then wraps
// inside a word ("Масса" read as "Масс" / "а"). A box of one line does not
// wrap and is as long as the line in a wide face, from where the line
// starts; a box of several lines keeps wrapping, wide enough for its
// longest word; condensed lettering is set with narrower letters so as not
// to run into the next box. (Title block cells of a drawing, 15.33 pt in a
// condensed face.)
TEST(DocxDrawings, TextBoxesNeverBreakAWordOfTheirLine) {
  struct Case {
    const char* text;
    double x0, y0, x1, y1, angle;
    bool one_line;
    double least;           // the text's length in any common face is more than this
    bool two_rows = false;  // lines set tighter than the size: the first and last line's boxes tell
    bool narrowed = true;   // the source's lettering is condensed: the letters are set narrower
  } cases[] = {
      {"Масса", 489.44, 113.89, 524.27, 127.08, 0, true, 5 * 0.55 * 15.33},
      {"Справ. №", 26.31, 549.54, 39.49, 597.78, 90, true, 7 * 0.55 * 15.33},
      {"Разраб. Пров. Т.контр.", 58.33, 57.20, 102.95, 98.73, 0, false, 7 * 0.55 * 15.33, false, false},
      {"Slanted words", 100, 100, 170.71, 170.71, 45, true, 12 * 0.5 * 15.33},
      {"Н.контр. Утв.", 58.33, 14.68, 102.95, 42.04, 0, false, 7 * 0.55 * 15.33, true, false},
      // Set as wide as usual faces set it: the letters keep their width.
      {"Normal text", 72, 700, 154, 713.2, 0, true, 11 * 0.45 * 15.33, false, false},
  };
  for (const Case& c : cases) {
    layout::PageContent page = office_page({office_run(c.text, c.x0, c.y0, c.x1, c.y1, 15.33)});
    page.runs[0].angle = c.angle;
    if (c.two_rows) {
      page.runs[0].first_line = layout::LineBox{c.x0, c.y1 - 13.2, c.x1, c.y1};
      page.runs[0].last_line = layout::LineBox{c.x0, c.y0, c.x0 + 25, c.y0 + 13.2};
    }
    as_docx::Drawings drawings;
    const std::string xml = as_docx::fixed_page_xml(drawings, page);
    std::vector<double> style;
    for (const char* name : {"margin-left", "margin-top", "width", "height"}) {
      const std::vector<std::string> value = all_of(xml, fmt::format(";{}:([-0-9.]+)pt", name));
      ASSERT_EQ(value.size(), 1U) << name << xml;
      style.push_back(std::stod(value[0]));
    }
    const double left = style[0], top = style[1], width = style[2], height = style[3];
    EXPECT_EQ(xml.find("mso-wrap-style:none") != std::string::npos, c.one_line) << c.text << xml;
    const std::vector<std::string> scale = all_of(xml, "<w:w w:val=\"([0-9]+)\"/>");
    EXPECT_EQ(!scale.empty(), c.narrowed) << c.text << xml;
    if (!scale.empty()) EXPECT_LT(std::stoi(scale[0]), 95) << c.text;
    const double a = c.angle * std::numbers::pi / 180.0;
    if (c.angle == 90) {
      // Text going up starts at the bottom of its box, which stays.
      EXPECT_GT(height, c.least) << c.text;
      EXPECT_NEAR(top + height, 792 - c.y0, 0.01) << c.text;
      EXPECT_NE(xml.find("wrap=\"none\""), std::string::npos) << xml;
      continue;
    }
    EXPECT_GT(width, c.least) << c.text;
    if (c.angle == 0) {
      EXPECT_NEAR(left, c.x0, 0.01) << c.text;
      continue;
    }
    // A turned box turns about its centre: its baseline still starts at
    // the source's, the bottom-left corner of the turned line.
    EXPECT_NE(xml.find("wrap=\"none\""), std::string::npos) << xml;
    const double cx = left + width / 2, cy = top + height / 2;
    const double start_x = cx - width / 2 * std::cos(a) + height / 2 * std::sin(a);
    const double start_y = cy + width / 2 * std::sin(a) + height / 2 * std::cos(a);
    const double length = (c.x1 - c.x0) / std::cos(a) - 15.33;  // the line's own length in the source
    const double source_x = (c.x0 + c.x1) / 2 - length / 2 * std::cos(a) + 15.33 / 2 * std::sin(a);
    const double source_y = (792 - (c.y0 + c.y1) / 2) + length / 2 * std::sin(a) + 15.33 / 2 * std::cos(a);
    EXPECT_NEAR(start_x, source_x, 0.05) << xml;
    EXPECT_NEAR(start_y, source_y, 0.05) << xml;
  }
}

TEST(DocxFlow, HeadingsTablesAndTheLastPagesEnd) {
  // A heading over body text, then a table of two columns and three rows.
  layout::PageContent page = office_page({office_run("Heading", 72, 700, 200, 724, 24),
                                          office_run("Body text here", 72, 660, 300, 671, 11),
                                          office_run("Name", 72, 600, 110, 611), office_run("Qty", 200, 600, 230, 611),
                                          office_run("Apples", 72, 580, 120, 591), office_run("3", 200, 580, 206, 591),
                                          office_run("Pears", 72, 560, 110, 571), office_run("5", 200, 560, 206, 571)});
  page.fixed = false;
  const std::string document = Package(write_docx({&page, 1}, "t")).part("word/document.xml");
  EXPECT_NE(document.find("<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r>"), std::string::npos) << document;
  EXPECT_NE(document.find("<w:tblBorders><w:top w:val=\"nil\"/>"), std::string::npos) << document;
  // Columns as wide as the source's keep their words on one line.
  EXPECT_NE(document.find("<w:tblCellMar><w:left w:w=\"29\" w:type=\"dxa\"/>"), std::string::npos);
  EXPECT_NE(document.find("<w:gridCol w:w=\"2560\"/>"), std::string::npos) << document;
  // A last page ending in a table gets an empty paragraph before its section.
  EXPECT_NE(document.find("</w:tbl><w:p><w:pPr><w:spacing w:after=\"0\" w:line=\"20\" w:lineRule=\"exact\"/></w:pPr>"
                          "</w:p><w:sectPr>"),
            std::string::npos)
      << document;
}

}  // namespace
}  // namespace vexa::exporting
