// Tests of the office export's page contents: the runs of a page with their
// styles and displayed boxes, pictures shared by every page that places the
// same image, note comments, hidden layers, the page selection and the
// layout decision; the format names and the exported file's title.
#include "engine/export/office_export.hpp"
#include "export/docx.hpp"
#include "export/tests/zip_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/compare/page_content.hpp"
#include "engine/session.hpp"
#include "export/layout/layout.hpp"
#include "fonts/builtin_faces.hpp"
#include "fonts/plan.hpp"
#include "fonts/program.hpp"
#include "fonts/subset.hpp"
#include "render/session.hpp"
#include "render/text/capture.hpp"
#include "render/text/queries.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine {
namespace {

using export_::OfficeExportOptions;
using export_::OfficeFormat;
namespace layout = exporting::layout;

// Three pages: the first with a bold-oblique title, body text, text in a
// layer, an image and three notes (one blank, one a reply); the second,
// turned a quarter, places the same image and has text at its user-space
// origin; the third only text.
std::string export_fixture(const std::string& info = "") {
  const std::string pixels(12, '\x80');
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [10 0 R] /D << /ON [10 0 R] >> >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 6 0 R /F2 7 0 R >> "
      "/XObject << /Im1 8 0 R >> /Properties << /oc1 10 0 R >> >> /Contents 9 0 R "
      "/Annots [11 0 R 12 0 R 13 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /Resources << /Font << /F1 6 0 R >> "
      "/XObject << /Im1 8 0 R >> >> /Contents 14 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> >> "
      "/Contents 15 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-BoldOblique >>",
      testing::stream(pixels, "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                              "/BitsPerComponent 8 "),
      testing::stream("BT /F2 20 Tf 72 700 Td (Title) Tj ET BT /F1 10 Tf 72 650 Td (Body text) Tj ET "
                      "/OC /oc1 BDC BT /F1 10 Tf 72 600 Td (Layered words) Tj ET EMC "
                      "q 100 0 0 50 72 400 cm /Im1 Do Q"),
      "<< /Type /OCG /Name (Secret) >>",
      "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (  Note one  ) /T (   ) "
      "/M (D:20260102030405Z) >>",
      "<< /Type /Annot /Subtype /Text /Rect [10 40 30 60] /Contents (A reply) /T (Ann) /IRT 11 0 R >>",
      "<< /Type /Annot /Subtype /Text /Rect [10 70 30 90] /Contents (   ) /T (Ann) >>",
      testing::stream("q 100 0 0 50 72 400 cm /Im1 Do Q BT /F1 10 Tf 0 0 Td (Corner) Tj ET"),
      testing::stream("BT /F1 10 Tf 72 700 Td (Third page) Tj ET"),
  };
  std::string trailer = "/Root 1 0 R ";
  if (!info.empty()) {
    objects.push_back(info);
    trailer += fmt::format("/Info {} 0 R ", objects.size());
  }
  return testing::assemble_pdf(objects, trailer);
}

struct Opened {
  Session session;
  std::uint64_t id = 0;

  explicit Opened(const std::string& pdf, std::string name = "doc.pdf") {
    auto opened = session.open_document(std::move(name), std::nullopt, testing::shared(pdf));
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().text());
    id = opened.value_or(0);
  }
  const OpenDocument& doc() { return *session.find(id); }
};

std::vector<std::string> texts_of(const layout::PageContent& page) {
  std::vector<std::string> texts;
  for (const layout::TextRun& run : page.runs) texts.push_back(run.text);
  return texts;
}

const layout::TextRun* run_named(const layout::PageContent& page, const std::string& text) {
  for (const layout::TextRun& run : page.runs)
    if (run.text == text) return &run;
  return nullptr;
}

TEST(OfficeFormat, ComesFromTheExtensionInAnyLetterCase) {
  struct Case {
    const char* text;
    std::optional<OfficeFormat> format;
  };
  const Case cases[] = {
      {"docx", OfficeFormat::Docx}, {"DOCX", OfficeFormat::Docx},     {"Docx", OfficeFormat::Docx},
      {"odt", OfficeFormat::Odt},   {"pptx", OfficeFormat::Pptx},     {"htm", OfficeFormat::Html},
      {"HTML", OfficeFormat::Html}, {"rtf", OfficeFormat::Rtf},       {"markdown", OfficeFormat::Markdown},
      {"MD", OfficeFormat::Markdown}, {"doc", std::nullopt},          {"txt", std::nullopt},
      {"pdf", std::nullopt},        {"", std::nullopt},               {"docx ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(export_::parse_office_format(c.text), c.format) << c.text;
}

TEST(OfficeTitle, IsTheDocumentTitleOrTheFileNameWithoutPdf) {
  struct Case {
    const char* name;
    std::string info;
    const char* title;
  };
  const Case cases[] = {
      {"report.pdf", "", "report"},
      {"scan.pdf.pdf", "", "scan"},
      {"NOTES.PDF", "", "NOTES.PDF"},
      {"report.pdf", "<< /Title (Annual report) >>", "Annual report"},
      {"report.pdf", "<< /Title () >>", ""},
  };
  for (const Case& c : cases) {
    Opened opened(export_fixture(c.info), c.name);
    EXPECT_EQ(export_::office_title(opened.doc()), c.title) << c.name << " " << c.info;
  }
}

TEST(OfficePageContents, GivesStyledRunsInDisplayedBoxes) {
  Opened opened(export_fixture());
  export_::OfficePages pages = export_::office_page_contents(opened.doc(), OfficeFormat::Html, {});
  ASSERT_EQ(pages.pages.size(), 3u);
  EXPECT_TRUE(pages.truncated_pages.empty());
  const layout::PageContent& first = pages.pages[0];
  EXPECT_EQ(first.width, 612.0);
  EXPECT_EQ(first.height, 792.0);
  EXPECT_FALSE(first.fixed.has_value());  // text and pictures both exported: the writer decides

  const layout::TextRun* title = run_named(first, "Title");
  const layout::TextRun* body = run_named(first, "Body text");
  ASSERT_TRUE(title && body);
  EXPECT_TRUE(title->bold && title->italic);
  EXPECT_FALSE(body->bold || body->italic);
  EXPECT_NEAR(title->size, 20.0, 1e-6);
  EXPECT_NEAR(body->x0, 72.0, 1.0);
  EXPECT_GT(body->y1, 655.0);
  EXPECT_LT(body->y0, 652.0);
  EXPECT_TRUE(run_named(first, "Layered words"));

  // The quarter-turned page: the user-space origin is the displayed top-left
  // corner, the box stands upright, and the text runs downward.
  const layout::PageContent& turned = pages.pages[1];
  EXPECT_EQ(turned.width, 792.0);
  EXPECT_EQ(turned.height, 612.0);
  const layout::TextRun* corner = run_named(turned, "Corner");
  ASSERT_TRUE(corner);
  EXPECT_NEAR(corner->x0, 0.0, 3.0);
  EXPECT_NEAR(corner->y1, 612.0, 1.0);
  EXPECT_GT(corner->y1 - corner->y0, corner->x1 - corner->x0);
  EXPECT_NEAR(corner->angle, -90.0, 1e-6);
}

// A reader shows the crop box: text and pictures wholly outside it are
// left out, those reaching into it stay.
TEST(OfficePageContents, LeavesOutWhatLiesOutsideTheCropBox) {
  const std::string pixels(12, '\x80');
  const std::string pdf = testing::assemble_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [100 100 500 700] "
       "/Resources << /Font << /F1 4 0 R >> /XObject << /Im1 6 0 R >> >> /Contents 5 0 R >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       testing::stream("BT /F1 10 Tf 200 400 Td (Inside) Tj ET BT /F1 10 Tf 20 400 Td (Left) Tj ET "
                       "BT /F1 10 Tf 200 40 Td (Below) Tj ET BT /F1 10 Tf 200 720 Td (Above) Tj ET "
                       "BT /F1 10 Tf 520 400 Td (Right) Tj ET BT /F1 10 Tf 80 600 Td (Across the edge) Tj ET "
                       "q 50 0 0 50 200 200 cm /Im1 Do Q q 50 0 0 50 10 10 cm /Im1 Do Q "
                       "q 50 0 0 50 480 650 cm /Im1 Do Q"),
       testing::stream(pixels,
                       "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                       "/BitsPerComponent 8 ")},
      "/Root 1 0 R ");
  Opened opened(pdf);
  for (const bool text : {true, false}) {
    OfficeExportOptions options;
    options.text = text;
    export_::OfficePages pages = export_::office_page_contents(opened.doc(), OfficeFormat::Html, options);
    ASSERT_EQ(pages.pages.size(), 1u);
    std::vector<std::string> texts = texts_of(pages.pages[0]);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts,
              text ? (std::vector<std::string>{"Across the edge", "Inside"}) : std::vector<std::string>{});
    // The picture at the page's corner and the one over its edge; not the
    // one in the margin the crop box cuts away.
    ASSERT_EQ(pages.pages[0].pictures.size(), 2u) << text;
    EXPECT_NEAR(pages.pages[0].pictures[0].x0, 100.0, 1.0);
    EXPECT_NEAR(pages.pages[0].pictures[1].x0, 380.0, 1.0);
  }
}

TEST(OfficePageContents, SharesOnePictureFileBetweenThePagesPlacingAnImage) {
  Opened opened(export_fixture());
  export_::OfficePages pages = export_::office_page_contents(opened.doc(), OfficeFormat::Docx, {});
  ASSERT_EQ(pages.pages.size(), 3u);
  ASSERT_EQ(pages.pages[0].pictures.size(), 1u);
  ASSERT_EQ(pages.pages[1].pictures.size(), 1u);
  EXPECT_TRUE(pages.pages[2].pictures.empty());
  const layout::Picture& upright = pages.pages[0].pictures[0];
  const layout::Picture& turned = pages.pages[1].pictures[0];
  ASSERT_TRUE(upright.data);
  EXPECT_EQ(upright.data.get(), turned.data.get());  // one file, made once
  EXPECT_EQ(upright.format, "png");
  ASSERT_GE(upright.data->size(), 8u);
  EXPECT_EQ((*upright.data)[1], 'P');
  EXPECT_NEAR(upright.x0, 72.0, 1e-3);
  EXPECT_NEAR(upright.y0, 400.0, 1e-3);
  EXPECT_NEAR(upright.x1, 172.0, 1e-3);
  EXPECT_NEAR(upright.y1, 450.0, 1e-3);
  EXPECT_NEAR(upright.width, 100.0, 1e-9);
  EXPECT_NEAR(upright.height, 50.0, 1e-9);
  EXPECT_NEAR(upright.angle, 0.0, 1e-9);
  // On the turned page the picture keeps its own sides, and its box turns.
  EXPECT_NEAR(turned.width, 100.0, 1e-9);
  EXPECT_NEAR(turned.height, 50.0, 1e-9);
  EXPECT_NEAR(turned.angle, -90.0, 1e-9);
  EXPECT_NEAR(turned.x1 - turned.x0, 50.0, 1e-3);
  EXPECT_NEAR(turned.y1 - turned.y0, 100.0, 1e-3);

  // Markdown never gets pictures of images, nor does an export without them.
  for (auto [format, images] : {std::pair{OfficeFormat::Markdown, true}, std::pair{OfficeFormat::Html, false}}) {
    OfficeExportOptions options;
    options.images = images;
    export_::OfficePages without = export_::office_page_contents(opened.doc(), format, options);
    ASSERT_EQ(without.pages.size(), 3u);
    for (const layout::PageContent& page : without.pages) EXPECT_TRUE(page.pictures.empty());
  }
}

TEST(OfficePageContents, FollowsTheExportsSwitches) {
  Opened opened(export_fixture());
  struct Case {
    const char* what;
    OfficeExportOptions options;
    std::vector<std::vector<std::string>> texts;  // per exported page
    std::size_t first_page_comments;
  };
  OfficeExportOptions selected;
  selected.pages = {2, 0, 7};
  OfficeExportOptions hidden;
  hidden.hide_layers = {cos::ObjectId{10, 0}};
  OfficeExportOptions notes;
  notes.comments = true;
  OfficeExportOptions no_text;
  no_text.text = false;
  const Case cases[] = {
      {"a selection in any order, pages past the end ignored", selected,
       {{"Title", "Body text", "Layered words"}, {"Third page"}}, 0},
      {"a hidden layer", hidden, {{"Title", "Body text"}, {"Corner"}, {"Third page"}}, 0},
      {"comments", notes, {{"Title", "Body text", "Layered words"}, {"Corner"}, {"Third page"}}, 1},
      {"no text", no_text, {{}, {}, {}}, 0},
  };
  for (const Case& c : cases) {
    export_::OfficePages pages = export_::office_page_contents(opened.doc(), OfficeFormat::Html, c.options);
    ASSERT_EQ(pages.pages.size(), c.texts.size()) << c.what;
    for (std::size_t p = 0; p < c.texts.size(); ++p) EXPECT_EQ(texts_of(pages.pages[p]), c.texts[p]) << c.what;
    EXPECT_EQ(pages.pages[0].comments.size(), c.first_page_comments) << c.what;
  }
}

TEST(OfficePageContents, KeepsTheLayoutDecisionOfTheWholePageWhenTextIsLeftOut) {
  // A picture under a line of text: the page needs fixed positions, which
  // an export without the text must still know.
  const std::string pdf = testing::one_page(
      "q 200 0 0 100 50 600 cm /Im1 Do Q BT /F1 12 Tf 60 640 Td (Over the picture) Tj ET",
      "/MediaBox [0 0 612 792]", "<< /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >>",
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       testing::stream(std::string(3, '\x10'), "/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                               "/ColorSpace /DeviceRGB /BitsPerComponent 8 ")});
  Opened opened(pdf);
  OfficeExportOptions no_text;
  no_text.text = false;
  export_::OfficePages pages = export_::office_page_contents(opened.doc(), OfficeFormat::Html, no_text);
  ASSERT_EQ(pages.pages.size(), 1u);
  EXPECT_TRUE(pages.pages[0].runs.empty());
  EXPECT_EQ(pages.pages[0].fixed, std::optional<bool>(true));
  EXPECT_EQ(pages.pages[0].pictures.size(), 1u);

  OfficeExportOptions no_images;
  no_images.images = false;
  pages = export_::office_page_contents(opened.doc(), OfficeFormat::Html, no_images);
  EXPECT_EQ(pages.pages[0].fixed, std::optional<bool>(true));
  EXPECT_TRUE(pages.pages[0].pictures.empty());
  EXPECT_EQ(pages.pages[0].runs.size(), 1u);
}

TEST(OfficePageContents, CutsStampsOutOfARenderingOfTheStampsAlone) {
  // A red stamp over page text; the picture shows the stamp, not the text.
  const std::string pdf = testing::one_page(
      "BT /F1 40 Tf 100 110 Td (Under) Tj ET", "/MediaBox [0 0 612 792] /Annots [5 0 R]",
      "<< /Font << /F1 7 0 R >> >>",
      {"<< /Type /Annot /Subtype /Stamp /Rect [100 100 200 150] /AP << /N 6 0 R >> >>",
       testing::stream("1 0 0 rg 0 0 100 50 re f", "/Type /XObject /Subtype /Form /BBox [0 0 100 50] "),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  Opened opened(pdf);
  EXPECT_TRUE(export_::office_page_contents(opened.doc(), OfficeFormat::Html, {}).pages[0].pictures.empty());

  OfficeExportOptions stamps;
  stamps.annotations = true;
  for (OfficeFormat format : {OfficeFormat::Html, OfficeFormat::Markdown}) {
    export_::OfficePages pages = export_::office_page_contents(opened.doc(), format, stamps);
    ASSERT_EQ(pages.pages.size(), 1u);
    ASSERT_EQ(pages.pages[0].pictures.size(), 1u) << static_cast<int>(format);
    const layout::Picture& stamp = pages.pages[0].pictures[0];
    EXPECT_EQ(stamp.format, "png");
    EXPECT_NEAR(stamp.x0, 100.0, 1e-3);
    EXPECT_NEAR(stamp.y0, 100.0, 1e-3);
    EXPECT_NEAR(stamp.width, 100.0, 1e-3);
    EXPECT_NEAR(stamp.height, 50.0, 1e-3);
    EXPECT_EQ(stamp.angle, 0.0);
    ASSERT_TRUE(stamp.data && stamp.data->size() > 8);
    // 792 points high: the stamps are drawn at 1600/792 ≈ 2.02, capped at 2.
    const auto& png = *stamp.data;
    const std::uint32_t width = (png[16] << 24) | (png[17] << 16) | (png[18] << 8) | png[19];
    const std::uint32_t height = (png[20] << 24) | (png[21] << 16) | (png[22] << 8) | png[23];
    EXPECT_EQ(width, 200u);
    EXPECT_EQ(height, 100u);
  }
}

TEST(OfficePageContents, HoldsTheFormFieldValuesAReaderSees) {
  // A form that asks viewers to draw its fields: the stored appearance of
  // the visible field is empty, the hidden field's shows its value.
  const std::string pdf = testing::one_page(
      "BT /F1 12 Tf 72 705 Td (Name) Tj ET", "/MediaBox [0 0 612 792] /Annots [6 0 R 8 0 R]",
      "<< /Font << /F1 5 0 R >> >>",
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (first) /V (Alice) /Rect [200 700 300 720] /F 4 /P 3 0 R "
       "/DA (/Helv 12 Tf 0 g) /AP << /N 7 0 R >> >>",
       testing::stream("/Tx BMC EMC", "/Type /XObject /Subtype /Form /BBox [0 0 100 20] "),
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (hidden) /V (Secret) /Rect [200 600 300 620] /F 2 /P 3 0 R "
       "/DA (/Helv 12 Tf 0 g) /AP << /N 9 0 R >> >>",
       testing::stream("/Tx BMC BT /Helv 12 Tf 2 5 Td (Secret) Tj ET EMC",
                       "/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /Helv 5 0 R >> >> "),
       "<< /Fields [6 0 R 8 0 R] /NeedAppearances true /DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >>"},
      "/AcroForm 10 0 R ");
  Opened opened(pdf);
  for (int round = 0; round < 2; ++round) {  // the export leaves the document as it was
    export_::OfficePages pages = export_::office_page_contents(opened.doc(), OfficeFormat::Docx, {});
    ASSERT_EQ(pages.pages.size(), 1u);
    const std::vector<std::string> texts = texts_of(pages.pages[0]);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Name"), 1) << round;
    const layout::TextRun* value = run_named(pages.pages[0], "Alice");
    ASSERT_NE(value, nullptr) << round;
    EXPECT_GE(value->x0, 200.0);
    EXPECT_LE(value->x1, 300.0);
    EXPECT_EQ(run_named(pages.pages[0], "Secret"), nullptr);
  }
  OfficeExportOptions no_text;
  no_text.text = false;
  EXPECT_TRUE(export_::office_page_contents(opened.doc(), OfficeFormat::Docx, no_text).pages[0].runs.empty());
}

// A document of two images: object 1 a good 2 × 2 RGB image, object 2 an
// image whose data is cut short.
cos::Document two_images() {
  const std::string good = testing::stream(std::string(12, '\x40'), "/Type /XObject /Subtype /Image /Width 2 "
                                                                    "/Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 ");
  const std::string damaged = testing::stream(std::string(3, '\x40'), "/Type /XObject /Subtype /Image /Width 20 "
                                                                      "/Height 20 /ColorSpace /DeviceRGB /BitsPerComponent 8 ");
  auto document = cos::Document::open(testing::shared(testing::make_pdf(
      {good, damaged, "<< /Type /Catalog /Pages 4 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}, 3)));
  EXPECT_TRUE(document);
  return std::move(*document);
}

edit::ImagePlacement placement_of(std::uint32_t object) {
  edit::ImagePlacement placement;
  placement.object = cos::ObjectId{object, 0};
  placement.matrix = {0, 30, -20, 0, 100, 100};  // turned a quarter counter-clockwise
  placement.bounds = {80, 100, 100, 130};
  return placement;
}

TEST(PlacedPictures, ConvertsEachImageOnceAndMarksPagesABudgetCutShort) {
  cos::Document document = two_images();
  const render::PageInfo page{"", 0, 0, 612, 792, 612, 792, 0};
  struct Case {
    const char* what;
    std::uint64_t bytes_left;
    std::vector<std::uint32_t> objects;
    std::size_t pictures;
    bool left_out;
  };
  const Case cases[] = {
      {"a good image placed twice", compare::kPictureByteBudget, {1, 1}, 2, false},
      {"a damaged image is left out unmarked", compare::kPictureByteBudget, {2, 1}, 1, false},
      {"an image past the byte budget marks the page", 10, {1}, 0, true},
      {"a placement without an object", compare::kPictureByteBudget, {0}, 0, false},
  };
  for (const Case& c : cases) {
    compare::PictureBudgets budgets;
    budgets.bytes_left = c.bytes_left;
    budgets.decoding = document.decode_budget();
    std::vector<edit::ImagePlacement> placements;
    for (std::uint32_t object : c.objects) {
      placements.push_back(placement_of(object));
      if (object == 0) placements.back().object.reset();
    }
    bool left_out = false;
    auto pictures = compare::placed_pictures(placements, document, budgets, page, 1.0, left_out);
    EXPECT_EQ(pictures.size(), c.pictures) << c.what;
    EXPECT_EQ(left_out, c.left_out) << c.what;
    if (c.pictures == 2) {
      EXPECT_EQ(pictures[0].data.get(), pictures[1].data.get()) << c.what;
      EXPECT_EQ(budgets.bytes_left, c.bytes_left - pictures[0].data->size()) << c.what;  // charged once
      EXPECT_NEAR(pictures[0].angle, 90.0, 1e-9);
      EXPECT_NEAR(pictures[0].width, 30.0, 1e-9);
      EXPECT_NEAR(pictures[0].height, 20.0, 1e-9);
    }
    // A later page placing a refused image is marked again, from the cache.
    if (c.left_out) {
      bool again = false;
      EXPECT_TRUE(compare::placed_pictures(placements, document, budgets, page, 1.0, again).empty());
      EXPECT_TRUE(again) << c.what;
      EXPECT_EQ(budgets.cache.size(), 1u);
    }
  }
}

TEST(PageStamps, TurnsNoRotateStampsAgainstThePage) {
  render::inspect::AnnotationEntry stamp;
  stamp.subtype = "Stamp";
  stamp.index = 3;
  stamp.rect = {100, 500, 160, 520};  // 60 wide, 20 high
  render::inspect::AnnotationEntry upright = stamp;
  upright.no_rotate = true;
  render::inspect::AnnotationEntry signed_mark = stamp;
  signed_mark.subtype = "Ink";
  signed_mark.fill_sign = true;
  render::inspect::AnnotationEntry ink = signed_mark;
  ink.fill_sign = false;
  render::inspect::AnnotationEntry elsewhere = stamp;
  elsewhere.page = 1;

  const render::PageInfo turned{"", 0, 0, 612, 792, 792, 612, 90};
  std::vector<compare::StampMark> marks = compare::page_stamps(
      std::vector<render::inspect::AnnotationEntry>{stamp, upright, signed_mark, ink, elsewhere}, 0, turned);
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0].index, 3u);
  // The plain stamp turns with the page: 20 wide and 60 high as shown.
  EXPECT_NEAR(marks[0].box.x1 - marks[0].box.x0, 20.0, 1e-3);
  EXPECT_NEAR(marks[0].box.y1 - marks[0].box.y0, 60.0, 1e-3);
  // The NoRotate one keeps its corner (100, 520), shown at the displayed
  // point (520, 612 - 100), and stays 60 wide and 20 high.
  EXPECT_NEAR(marks[1].box.x0, 520.0, 1e-3);
  EXPECT_NEAR(marks[1].box.y1, 512.0, 1e-3);
  EXPECT_NEAR(marks[1].box.x1 - marks[1].box.x0, 60.0, 1e-3);
  EXPECT_NEAR(marks[1].box.y1 - marks[1].box.y0, 20.0, 1e-3);
}

TEST(DisplayScale, IsTheDisplayedOverTheBoxWidth) {
  struct Case {
    render::PageInfo page;
    double scale;
  };
  const Case cases[] = {
      {{"", 0, 0, 612, 792, 612, 792, 0}, 1.0},
      {{"", 0, 0, 306, 396, 612, 792, 0}, 2.0},
      {{"", 0, 0, 306, 396, 792, 612, 90}, 2.0},
      {{"", 10, 0, 10, 100, 1, 100, 0}, 1.0},  // a box without width
  };
  for (const Case& c : cases) EXPECT_EQ(compare::display_scale(c.page), c.scale);
}

TEST(PageComments, ExportsNotesThatSaySomethingAndAreNoReplies) {
  std::vector<render::inspect::AnnotationEntry> entries(6);
  for (auto& e : entries) e.subtype = "Text";
  entries[0].contents = "  First  ";
  entries[0].author = "   ";
  entries[0].modified = "2026-01-02";
  entries[1].contents = "Second";
  entries[1].author = " Ann ";
  entries[2].contents = "reply";
  entries[2].in_reply_to_id = cos::ObjectId{4, 0};
  entries[3].contents = " \t ";
  entries[4].contents = "on another page";
  entries[4].page = 1;
  entries[5].contents = "a highlight";
  entries[5].subtype = "Highlight";
  std::vector<layout::Comment> comments = compare::page_comments(entries, 0);
  ASSERT_EQ(comments.size(), 2u);
  EXPECT_EQ(comments[0].author, "VEXA");
  EXPECT_EQ(comments[0].text, "First");
  EXPECT_EQ(comments[0].date, std::optional<std::string>("2026-01-02"));
  EXPECT_EQ(comments[1].author, " Ann ");  // kept as stored
  EXPECT_FALSE(comments[1].date);
}

TEST(OfficePageContents, KeepsWebAndMailLinksWithCheckedAddresses) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 4 0 R /Annots [6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 12 0 R] >>",
      testing::stream("BT /F1 10 Tf 72 700 Td (Read the guide) Tj ET"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Annot /Subtype /Link /Rect [100 698 150 712] /A << /S /URI /URI (https://example.org/g) >> >>",
      "<< /Type /Annot /Subtype /Link /Rect [72 680 90 690] /A << /S /URI /URI (javascript:alert\\(1\\)) >> >>",
      "<< /Type /Annot /Subtype /Link /Rect [72 660 90 670] /A 11 0 R >>",
      "<< /Type /Annot /Subtype /Link /Rect [72 640 90 650] /A << /S /GoTo /D [3 0 R /Fit] >> >>",
      "<< /Type /Annot /Subtype /Link /Rect [72 620 90 630] /A << /S /Launch /F (run.exe) >> >>",
      "<< /S /URI /URI (  mailto:a@example.org \\n) >>",
      "<< /Type /Annot /Subtype /Link /Rect [72 600 90 610] /A << /S /URI /URI (file:///etc/passwd) >> >>",
  };
  Opened opened(testing::assemble_pdf(objects, "/Root 1 0 R "));
  export_::OfficePages pages = export_::office_page_contents(opened.doc(), OfficeFormat::Markdown, {});
  ASSERT_EQ(pages.pages.size(), 1u);
  const std::vector<layout::Link>& links = pages.pages[0].links;
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].target, "https://example.org/g");
  EXPECT_NEAR(links[0].x0, 100.0, 0.01);
  EXPECT_NEAR(links[0].y1, 712.0, 0.01);
  EXPECT_EQ(links[1].target, "mailto:a@example.org");
  // The go-to link leads to the page's anchor.
  EXPECT_EQ(links[2].target, "#page-1");
  EXPECT_NEAR(links[2].y0, 640.0, 0.01);
}

TEST(PageInternalLinks, LeadToTheTargetsPlaceAmongTheExportedPages) {
  render::PageInfo page;
  page.x1 = 612;
  page.y1 = 792;
  page.width = 612;
  page.height = 792;
  auto to_page = [](std::uint64_t on, std::uint64_t target) {
    render::LinkRecord record;
    record.page = on;
    record.rect = {72, 700, 144, 712};
    record.target = render::LinkPage{target, {}};
    return record;
  };
  render::LinkRecord web = to_page(0, 0);
  web.target = render::LinkUri{"https://example.org"};
  const std::vector<render::LinkRecord> records = {to_page(0, 4), to_page(0, 2), to_page(0, 9), to_page(1, 0), web};
  auto targets = [&](std::optional<std::vector<std::uint64_t>> selection) {
    std::optional<std::span<const std::uint64_t>> selected;
    if (selection) selected = *selection;
    std::vector<std::string> out;
    for (const layout::Link& link : compare::page_internal_links(records, 0, page, 6, selected))
      out.push_back(link.target);
    return out;
  };
  // Page 10 is past the last page; the web link and the link on the
  // second page are not this page's go-to links.
  EXPECT_EQ(targets(std::nullopt), (std::vector<std::string>{"#page-5", "#page-3"}));
  // Pages 1, 3 and 5 exported: page 5 is the third, page 3 the second.
  EXPECT_EQ(targets(std::vector<std::uint64_t>{0, 2, 4}), (std::vector<std::string>{"#page-3", "#page-2"}));
  // A page left out has no anchor to lead to.
  EXPECT_EQ(targets(std::vector<std::uint64_t>{0, 4}), std::vector<std::string>{"#page-2"});
  const std::vector<layout::Link> links = compare::page_internal_links(records, 0, page, 6, std::nullopt);
  ASSERT_FALSE(links.empty());
  EXPECT_NEAR(links[0].x0, 72.0, 0.01);
  EXPECT_NEAR(links[0].y1, 712.0, 0.01);
}

TEST(FontStyle, ComesFromTheFontName) {
  struct Case {
    const char* font;
    bool bold;
    bool italic;
  };
  const Case cases[] = {
      {"Helvetica-BoldOblique", true, true},
      {"Arial-Black", true, false},
      {"ABCDEF+Minion-HeavyItalic", true, true},
      {"Times-Roman", false, false},
      {"OpenSans-SemiBold", true, false},
      {"Courier-Oblique", false, true},
      // TeX's faces say their style in a prefix before the design size.
      {"ABCDEF+CMBX10", true, false},
      {"CMTI10", false, true},
      {"CMMI7", false, true},
      {"CMBXTI10", true, true},
      {"CMR10", false, false},
      {"CMSY10", false, false},
      {"SFBX1000", true, false},
      {"CMBright-Regular", false, false},
  };
  for (const Case& c : cases) {
    compare::FontStyle style = compare::style_of_font_name(c.font);
    EXPECT_EQ(style.bold, c.bold) << c.font;
    EXPECT_EQ(style.italic, c.italic) << c.font;
  }
}

TEST(ExportOffice, WritesThePackagesWithEveryPagesTextInPageOrder) {
  Opened opened(export_fixture("<< /Title (Fixture & title) >>"), "doc.pdf");
  struct Case {
    OfficeFormat format;
    const char* part;   // the part holding the text
    const char* title;  // the part holding the title
  };
  for (const Case& c : {Case{OfficeFormat::Docx, "word/document.xml", "docProps/core.xml"},
                        Case{OfficeFormat::Odt, "content.xml", "meta.xml"},
                        Case{OfficeFormat::Pptx, "", "docProps/core.xml"}}) {
    auto exported = export_::export_office(opened.doc(), c.format, {});
    ASSERT_TRUE(exported) << c.part;
    const auto archive = exporting::zip::testing::read_archive(exported->bytes);
    ASSERT_TRUE(archive.error.empty()) << archive.error;
    std::string text;
    std::string title;
    for (const auto& entry : archive.entries) {
      // A presentation's text is spread over its slides, in slide order.
      if (entry.name == c.part || (*c.part == '\0' && entry.name.starts_with("ppt/slides/slide"))) text += entry.data;
      if (entry.name == c.title) title = entry.data;
    }
    const std::size_t first = text.find("Title");
    const std::size_t corner = text.find("Corner");
    const std::size_t third = text.find("Third page");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_LT(first, corner) << text;
    EXPECT_LT(corner, third) << text;
    EXPECT_NE(title.find("Fixture &amp; title"), std::string::npos) << title;
    EXPECT_TRUE(exported->truncated_pages.empty());
  }
}

// A Type 3 font without a ToUnicode map, its glyphs named /g<code>: names
// that map to no character, which the text command reads as the codes
// themselves. `codes` are the character codes the page shows.
std::string type3_page(const std::string& codes) {
  std::string differences = "[32 /space";
  std::string procs = "/space 6 0 R";
  std::string widths = "300";
  for (int code = 33; code < 128; ++code) {
    differences += fmt::format(" /g{}", code);
    procs += fmt::format(" /g{} 5 0 R", code);
    widths += " 600";
  }
  differences += "]";
  std::string escaped;
  for (char c : codes) {
    if (c == '(' || c == ')' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /T3 4 0 R >> >> "
      "/Contents 7 0 R >>",
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 600 700] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << " + procs + " >> /Encoding << /Type /Encoding /Differences " + differences +
          " >> /FirstChar 32 /LastChar 127 /Widths [" + widths + "] /Resources << >> >>",
      testing::stream("600 0 0 0 500 700 d1 0 0 500 700 re f"),
      testing::stream("300 0 d0"),
      testing::stream("BT /T3 12 Tf 72 700 Td (" + escaped + ") Tj ET"),
  });
}

// Pages whose fonts map no code to Unicode text export the words the text
// command reads of them; a page of whose glyphs no reading makes a word is
// named.
TEST(ExportOffice, TakesTheTextCommandsWordsWhereThePagesFontsMapNone) {
  {
    Opened opened(type3_page("Hello Type three"));
    const export_::OfficePages pages = export_::office_page_contents(opened.doc(), OfficeFormat::Markdown, {});
    ASSERT_EQ(pages.pages.size(), 1u);
    EXPECT_EQ(texts_of(pages.pages[0]), (std::vector<std::string>{"Hello Type three"}));
    const layout::TextRun& run = pages.pages[0].runs.at(0);
    EXPECT_NEAR(run.x0, 72, 1);
    EXPECT_GT(run.y1, 700);
    EXPECT_LT(run.y0, 712);
    EXPECT_TRUE(pages.textless_pages.empty());
    auto exported = export_::export_office(opened.doc(), OfficeFormat::Markdown, {});
    ASSERT_TRUE(exported);
    const std::string markdown(exported->bytes.begin(), exported->bytes.end());
    EXPECT_NE(markdown.find("Hello Type three"), std::string::npos) << markdown;
    EXPECT_TRUE(exported->textless_pages.empty());
  }
  {
    // Codes that read as punctuation only: no word anywhere, and the page
    // is named.
    Opened opened(type3_page("!%'' #(*"));
    auto exported = export_::export_office(opened.doc(), OfficeFormat::Markdown, {});
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->textless_pages, (std::vector<std::uint64_t>{0}));
  }
}

// A CID TrueType font with Identity-H and no ToUnicode map, as writers
// embed a subset of a system font: the codes are glyph ids, and only the
// embedded program's own character map says which characters they draw.
// The program is Noto Sans Arabic cut to the characters of `text` (its
// Latin digits and punctuation); `to_unicode`, when given, is the body of
// a ToUnicode map's bfchar section (codes are the glyph ids).
std::string identity_truetype_page(const std::u32string& text, const std::string& to_unicode = "") {
  const auto face = fonts::builtin_face("Noto Sans Arabic", "Regular");
  EXPECT_TRUE(face);
  if (!face) return {};
  const auto ft = fonts::detail::FtFace::open(face->program);
  EXPECT_TRUE(ft);
  if (!ft) return {};
  std::vector<std::uint32_t> glyphs;
  std::string codes;
  std::string widths;
  for (const char32_t c : text) {
    const std::uint32_t glyph = ft->glyph_index(c);
    EXPECT_NE(glyph, 0u) << static_cast<std::uint32_t>(c);
    glyphs.push_back(glyph);
    codes += fmt::format("{:04X}", glyph);
    const auto planned = fonts::plan::glyph_for_char(face->program, c);
    widths += fmt::format(" {} [{}]", glyph, planned ? std::lround(planned->advance * 1000) : 500);
  }
  const auto subset = fonts::subset_program(face->program, {glyphs, text});
  EXPECT_TRUE(subset);
  if (!subset) return {};
  const std::string program(subset->begin(), subset->end());
  std::string map_entry;
  std::string map_object = "null";
  if (!to_unicode.empty()) {
    map_entry = "/ToUnicode 9 0 R ";
    map_object = testing::stream(
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Map def 1 begincodespacerange "
        "<0000> <FFFF> endcodespacerange 1 beginbfchar " +
        to_unicode + " endbfchar endcmap CMapName currentdict /CMap defineresource pop end end");
  }
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents 8 0 R >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+NotoSansArabic /Encoding /Identity-H " + map_entry +
          "/DescendantFonts [5 0 R] >>",
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+NotoSansArabic /CIDSystemInfo << /Registry "
      "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 6 0 R /CIDToGIDMap /Identity /W [" +
          widths + " ] >>",
      "<< /Type /FontDescriptor /FontName /ABCDEF+NotoSansArabic /Flags 4 /FontBBox [-500 -400 1500 1100] "
      "/ItalicAngle 0 /Ascent 1069 /Descent -293 /CapHeight 714 /StemV 80 /FontFile2 7 0 R >>",
      testing::stream(program, fmt::format("/Length1 {} ", program.size())),
      testing::stream("BT /F1 14 Tf 72 700 Td <" + codes + "> Tj ET"),
      map_object,
  });
}

// The words of such a font reach the text command's reading and the export.
TEST(ExportOffice, ReadsAnIdentityTrueTypeFontWithoutAToUnicodeMapThroughItsProgram) {
  Opened opened(identity_truetype_page(U"1984 2026 3,14 10:30"));
  render::RenderSession renderer(testing::shared(identity_truetype_page(U"1984 2026 3,14 10:30")), {});
  const auto text = renderer.page_text(0, {});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(render::text::text_of_range(**text, 0, (*text)->glyphs.size()), "1984 2026 3,14 10:30");
  auto exported = export_::export_office(opened.doc(), OfficeFormat::Markdown, {});
  ASSERT_TRUE(exported);
  const std::string markdown(exported->bytes.begin(), exported->bytes.end());
  EXPECT_NE(markdown.find("1984 2026 3,14 10:30"), std::string::npos) << markdown;
  EXPECT_TRUE(exported->textless_pages.empty());
  // A font whose map gives some glyph text means the glyphs it leaves out
  // to have none: here the glyph of 1 stands for "12", and that of 2 is the
  // rest of its cluster.
  const auto face = fonts::builtin_face("Noto Sans Arabic", "Regular");
  const auto ft = fonts::detail::FtFace::open(face->program);
  ASSERT_TRUE(ft);
  const std::string mapped = fmt::format("<{:04X}> <00310032>", ft->glyph_index(U'1'));
  render::RenderSession clustered(testing::shared(identity_truetype_page(U"12", mapped)), {});
  const auto cluster_text = clustered.page_text(0, {});
  ASSERT_TRUE(cluster_text) << cluster_text.error();
  EXPECT_EQ(render::text::text_of_range(**cluster_text, 0, (*cluster_text)->glyphs.size()), "12");
}

// The text command's reading, which gives the exported runs their
// characters, is made for every page whose text is exported, also one whose
// glyphs all read as letters, and for none when the text is left out.
TEST(ExportOffice, ReadsEveryPageAsTheTextCommandDoesWhenItsTextIsExported) {
  struct Case {
    const char* what;
    std::string pdf;
    bool text;
    bool read_again;
  };
  const Case cases[] = {
      {"words in a standard font", export_fixture(), true, true},
      {"codes mapped to no text", type3_page("Hello Type three"), true, true},
      {"codes read as punctuation", type3_page("!%'' #(*"), true, true},
      {"text left out", export_fixture(), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Opened opened(c.pdf);
    OfficeExportOptions options;
    options.text = c.text;
    compare::ExportState state;
    state.document = &opened.doc();
    state.options = &options;
    ASSERT_TRUE(compare::page_content(state, 0, opened.doc().pages().at(0)));
    EXPECT_EQ(state.text_reader.has_value(), c.read_again);
  }
}

TEST(ExportOffice, CountsWordsThatHoldALetterOrDigit) {
  EXPECT_EQ(compare::word_count(""), 0u);
  EXPECT_EQ(compare::word_count("  Hello, world  2026 "), 3u);
  EXPECT_EQ(compare::word_count("!%'' #(* -- \xEF\xBF\xBD\xEF\xBF\xBD \xE2\x96\xB3\xE2\x96\xB3 \xEE\x80\x80"), 0u);
  EXPECT_EQ(compare::word_count("\xE2\x96\xB3" "c\xE2\x96\xB3" "c"), 1u);
  EXPECT_EQ(compare::word_count("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D caf\xC3\xA9\xE2\x80\x83x"), 3u);
}

// A scanned page: its picture, the recognised text drawn unpainted over it
// (render mode 3), slanted a little as a skewed scan's lines are, and a
// printed line under it.
std::string recognised_scan_fixture() {
  const std::string pixels(12, '\x80');
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> "
      "/XObject << /Im1 5 0 R >> >> /Contents 6 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      testing::stream(pixels,
                      "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                      "/BitsPerComponent 8 "),
      testing::stream(
          "q 400 0 0 300 72 400 cm /Im1 Do Q BT /F1 12 Tf 3 Tr 0.9994 0.0349 -0.0349 0.9994 100 600 Tm "
          "(Recognised words) Tj ET BT /F1 12 Tf 0 Tr 72 300 Td (Printed line) Tj ET"),
  });
}

TEST(ExportOffice, WritesAScansRecognisedTextAsVisibleTextBesideThePicture) {
  Opened opened(recognised_scan_fixture());
  const export_::OfficePages pages = export_::office_page_contents(opened.doc(), OfficeFormat::Docx, {});
  ASSERT_EQ(pages.pages.size(), 1u);
  const layout::TextRun* recognised = run_named(pages.pages[0], "Recognised words");
  const layout::TextRun* printed = run_named(pages.pages[0], "Printed line");
  ASSERT_TRUE(recognised && printed);
  EXPECT_TRUE(recognised->invisible);
  EXPECT_FALSE(printed->invisible);
  // Text over a picture and slanted text would set the page with fixed
  // positions, where the recognised words could only be hidden text boxes:
  // the page flows instead, its picture one block and its words paragraphs.
  ASSERT_TRUE(pages.pages[0].fixed.has_value());
  EXPECT_FALSE(*pages.pages[0].fixed);

  for (const OfficeFormat format : {OfficeFormat::Docx, OfficeFormat::Odt}) {
    auto exported = export_::export_office(opened.doc(), format, {});
    ASSERT_TRUE(exported);
    const auto archive = exporting::zip::testing::read_archive(exported->bytes);
    std::string document;
    for (const auto& entry : archive.entries)
      if (entry.name == "word/document.xml" || entry.name == "content.xml") document = entry.data;
    ASSERT_FALSE(document.empty());
    EXPECT_NE(document.find("Recognised words"), std::string::npos) << document;
    EXPECT_NE(document.find("Printed line"), std::string::npos);
    for (const std::string_view hidden : {"<w:vanish/>", "Thidden", "txbxContent", "draw:text-box"})
      EXPECT_EQ(document.find(hidden), std::string::npos) << hidden << "\n" << document;
  }
}

// A page drawn as `bands` images of one row each, stacked to cover it, as
// printers' and scanners' page formats store a scan.
std::string banded_scan_fixture(int bands) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
  };
  std::string xobjects;
  std::string content;
  const double band = 792.0 / bands;
  for (int b = 0; b < bands; ++b) {
    xobjects += fmt::format("/B{} {} 0 R ", b, 5 + b);
    content += fmt::format("q 612 0 0 {:.4f} 0 {:.4f} cm /B{} Do Q ", band, 792.0 - (b + 1) * band, b);
  }
  objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << " + xobjects +
                    ">> >> /Contents 4 0 R >>");
  objects.push_back(testing::stream(content));
  for (int b = 0; b < bands; ++b) {
    const std::string row(4, static_cast<char>(b % 2 ? 0x20 : 0xE0));
    objects.push_back(testing::stream(
        row, "/Type /XObject /Subtype /Image /Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "));
  }
  return testing::make_pdf(objects);
}

TEST(ExportOffice, JoinsAScanStoredAsBandsIntoOnePicture) {
  {
    Opened opened(banded_scan_fixture(40));
    const export_::OfficePages pages = export_::office_page_contents(opened.doc(), OfficeFormat::Docx, {});
    ASSERT_EQ(pages.pages.size(), 1u);
    ASSERT_EQ(pages.pages[0].pictures.size(), 1u);
    const layout::Picture& picture = pages.pages[0].pictures[0];
    EXPECT_NEAR(picture.x0, 0, 0.5);
    EXPECT_NEAR(picture.y0, 0, 0.5);
    EXPECT_NEAR(picture.x1, 612, 0.5);
    EXPECT_NEAR(picture.y1, 792, 0.5);
    EXPECT_NEAR(picture.width, 612, 0.5);
    EXPECT_NEAR(picture.height, 792, 0.5);
    ASSERT_TRUE(picture.data && !picture.data->empty());
    auto exported = export_::export_office(opened.doc(), OfficeFormat::Docx, {});
    ASSERT_TRUE(exported);
    const auto archive = exporting::zip::testing::read_archive(exported->bytes);
    EXPECT_EQ(std::count_if(archive.entries.begin(), archive.entries.end(),
                            [](const auto& entry) { return entry.name.starts_with("word/media/"); }),
              1);
  }
  {
    // A few pictures side by side are pictures of their own.
    Opened opened(banded_scan_fixture(3));
    const export_::OfficePages pages = export_::office_page_contents(opened.doc(), OfficeFormat::Docx, {});
    ASSERT_EQ(pages.pages.size(), 1u);
    EXPECT_EQ(pages.pages[0].pictures.size(), 3u);
  }
}

TEST(ExportOffice, PagesWhosePicturesOrCommentsPassTheWritersLimitsAreReported) {
  namespace layout = exporting::layout;
  const auto picture = [](std::size_t bytes) {
    layout::Picture p;
    p.data = std::make_shared<const std::vector<std::uint8_t>>(bytes, std::uint8_t{1});
    return p;
  };
  std::vector<layout::PageContent> pages(5);
  for (int k = 0; k < 999; ++k) pages[0].pictures.push_back(picture(1));
  pages[1].pictures.push_back(picture(0));                        // no data: never written
  pages[1].pictures.push_back(picture(1));                        // the 1,000th
  pages[2].pictures.push_back(picture(1));                        // the 1,001st: left out
  pages[3].comments.resize(1000);
  pages[4].comments.resize(1);                                    // the 1,001st comment
  const std::vector<std::uint64_t> indexes = {3, 5, 8, 9, 12};
  const export_::WriterLimitPages limits = export_::pages_past_writer_limits(pages, indexes);
  EXPECT_EQ(limits.pictures, (std::vector<std::uint64_t>{8}));
  EXPECT_EQ(limits.comments, (std::vector<std::uint64_t>{12}));

  std::vector<layout::PageContent> large(2);
  large[0].pictures.push_back(picture(exporting::as_docx::kMaxPictureBytes - 10));
  large[1].pictures.push_back(picture(11));  // past the bytes
  large[1].pictures.push_back(picture(10));  // still fits
  EXPECT_EQ(export_::pages_past_writer_limits(large, std::vector<std::uint64_t>{0, 1}).pictures,
            (std::vector<std::uint64_t>{1}));
}

TEST(ExportOffice, WritesEveryPagesTextInPageOrder) {
  Opened opened(export_fixture("<< /Title (Fixture & title) >>"), "doc.pdf");
  for (OfficeFormat format : {OfficeFormat::Html, OfficeFormat::HtmlSimple, OfficeFormat::Rtf, OfficeFormat::Markdown}) {
    auto exported = export_::export_office(opened.doc(), format, {});
    ASSERT_TRUE(exported) << static_cast<int>(format);
    const std::string file(exported->bytes.begin(), exported->bytes.end());
    const std::size_t title = file.find("Title");
    const std::size_t corner = file.find("Corner");
    const std::size_t third = file.find("Third page");
    EXPECT_NE(title, std::string::npos) << file;
    EXPECT_LT(title, corner) << file;
    EXPECT_LT(corner, third) << file;
    EXPECT_TRUE(exported->truncated_pages.empty());
    if (format == OfficeFormat::Html) {
      EXPECT_NE(file.find("Fixture &amp; title"), std::string::npos) << file;
    }
  }
}

// A page set in a symbolic TrueType font that is not embedded, named as
// Chinese fonts of the GB2312 character set are (its name in GBK bytes,
// "_GB2312" after it), with WinAnsiEncoding: its codes are GB2312 byte
// pairs, which the text command reads as Chinese.
std::string gb2312_page() {
  std::string widths;
  for (int code = 32; code < 256; ++code) widths += " 500";
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents 6 0 R >>",
      "<< /Type /Font /Subtype /TrueType /BaseFont /#b7#c2#cb#ce_GB2312 /Encoding /WinAnsiEncoding /FirstChar 32 "
      "/LastChar 255 /Widths [" + widths + "] /FontDescriptor 5 0 R >>",
      "<< /Type /FontDescriptor /FontName /#b7#c2#cb#ce_GB2312 /Flags 4 /FontBBox [0 -140 1000 860] /ItalicAngle 0 "
      "/Ascent 860 /Descent -140 /CapHeight 700 /StemV 80 >>",
      // 关于红军作战的原则
      testing::stream("BT /F1 16 Tf 72 700 Td <B9D8D3DABAECBEFCD7F7D5BDB5C4D4ADD4F2> Tj ET"),
  });
}

// A page of lines in a Type 3 font whose ToUnicode map gives each code one
// character. Each line is drawn left to right as pieces, each piece the
// characters as they stand from left to right (right-to-left script in the
// order of its drawing, reversed from its reading) and a fill colour.
struct DrawnPiece {
  std::u32string characters;
  const char* colour = "0 0 0";
  double gap_before = 4.2;  // points of white space before the piece
};
std::string unicode_type3_page(const std::vector<std::vector<DrawnPiece>>& lines) {
  std::vector<char32_t> alphabet;
  for (const auto& line : lines)
    for (const DrawnPiece& piece : line)
      for (const char32_t c : piece.characters)
        if (c != U' ' && std::find(alphabet.begin(), alphabet.end(), c) == alphabet.end()) alphabet.push_back(c);
  std::string differences = "[32 /space";
  std::string procs = "/space 6 0 R";
  std::string map = "<20> <0020>\n";
  std::string widths = "300";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    differences += fmt::format(" /g{}", 33 + i);
    procs += fmt::format(" /g{} 5 0 R", 33 + i);
    map += fmt::format("<{:02X}> <{:04X}>\n", 33 + i, static_cast<std::uint32_t>(alphabet[i]));
    widths += " 600";
  }
  std::string content;
  double y = 700;
  for (const auto& line : lines) {
    double x = 72 - 4.2;
    for (const DrawnPiece& piece : line) {
      x += piece.gap_before;
      std::string codes;
      for (const char32_t c : piece.characters) {
        const auto at = std::find(alphabet.begin(), alphabet.end(), c) - alphabet.begin();
        codes += fmt::format("{:02X}", c == U' ' ? 32 : 33 + at);
      }
      content += fmt::format("{} rg BT /T3 14 Tf {} {} Td <{}> Tj ET\n", piece.colour, x, y, codes);
      double advance = 0;
      for (const char32_t c : piece.characters) advance += c == U' ' ? 4.2 : 8.4;
      x += advance;
    }
    y -= 30;
  }
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Adobe-Identity-UCS def "
      "/CMapType 2 def 1 begincodespacerange <00> <FF> endcodespacerange " +
      fmt::format("{} beginbfchar\n{}endbfchar", alphabet.size() + 1, map) +
      " endcmap CMapName currentdict /CMap defineresource pop end end";
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /T3 4 0 R >> >> "
      "/Contents 7 0 R >>",
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 600 700] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << " + procs + " >> /Encoding << /Type /Encoding /Differences " + differences +
          " ] >> /FirstChar 32 /LastChar " + std::to_string(32 + alphabet.size()) + " /Widths [" + widths +
          "] /ToUnicode 8 0 R /Resources << >> >>",
      testing::stream("600 0 0 0 500 700 d1 0 0 500 700 re f"),
      testing::stream("300 0 d0"),
      testing::stream(content),
      testing::stream(cmap),
  });
}

std::string joined_runs(const layout::PageContent& page) {
  std::string all;
  for (const layout::TextRun& run : page.runs) all += (all.empty() ? "" : "|") + run.text;
  return all;
}

// The export's runs hold the characters the text command reads, in its
// order: Chinese codes of a legacy encoding as Chinese, right-to-left lines
// in reading order (a line drawn as pieces of two colours one run, read
// from its right end), in every format.
TEST(ExportOffice, ReadsThePagesCharactersAsTheTextCommandDoes) {
  struct Case {
    const char* what;
    std::string pdf;
    std::string expected;  // the page's runs, "|" between runs
  };
  const Case cases[] = {
      {"GB2312 codes in a TrueType font that is not embedded", gb2312_page(),
       "\xE5\x85\xB3\xE4\xBA\x8E\xE7\xBA\xA2\xE5\x86\x9B\xE4\xBD\x9C\xE6\x88\x98\xE7\x9A\x84\xE5\x8E\x9F"
       "\xE5\x88\x99"},
      // "سلام عليكم" drawn from its left end.
      {"an Arabic line", unicode_type3_page({{{U"\u0645\u0643\u064A\u0644\u0639 \u0645\u0627\u0644\u0633"}}}),
       "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD8\xB9\xD9\x84\xD9\x8A\xD9\x83\xD9\x85"},
      // "שלום עולם" with its second word blue, drawn from its left end.
      {"a Hebrew line of two colours",
       unicode_type3_page({{{U"\u05DD\u05DC\u05D5\u05E2", "0 0 1"}, {U"\u05DD\u05D5\u05DC\u05E9"}}}),
       "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D"},
      // The same words as two cells of a table's row, far apart: each
      // reads from its right end, and the two stay apart.
      {"a Hebrew row of two cells",
       unicode_type3_page({{{U"\u05DD\u05DC\u05D5\u05E2"}, {U"\u05DD\u05D5\u05DC\u05E9", "0 0 0", 30}}}),
       "\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D|\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Opened opened(c.pdf);
    const export_::OfficePages pages = export_::office_page_contents(opened.doc(), OfficeFormat::Markdown, {});
    ASSERT_EQ(pages.pages.size(), 1u);
    EXPECT_EQ(joined_runs(pages.pages[0]), c.expected);
    EXPECT_TRUE(pages.textless_pages.empty());
    for (const OfficeFormat format : {OfficeFormat::Markdown, OfficeFormat::Html, OfficeFormat::Rtf}) {
      auto exported = export_::export_office(opened.doc(), format, {});
      ASSERT_TRUE(exported);
      const std::string bytes(exported->bytes.begin(), exported->bytes.end());
      if (format == OfficeFormat::Rtf) continue;  // escaped; the same runs
      for (std::size_t at = 0; at <= c.expected.size();) {
        const std::size_t bar = std::min(c.expected.find('|', at), c.expected.size());
        EXPECT_NE(bytes.find(c.expected.substr(at, bar - at)), std::string::npos) << bytes;
        at = bar + 1;
      }
    }
  }
}

// A page that draws glyphs which map to no character in either reading is
// named, also when its own reading makes no run of them at all.
TEST(ExportOffice, NamesAPageWhoseGlyphsReadAsNoCharacter) {
  // A Type 3 font without a ToUnicode map that draws codes below the space
  // under glyph names that name no character: neither reading makes a
  // character of them.
  const std::string pdf = testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /T3 4 0 R >> >> "
      "/Contents 6 0 R >>",
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 600 700] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /g1 5 0 R /g2 5 0 R /g3 5 0 R >> /Encoding << /Type /Encoding /Differences [1 /g1 /g2 /g3] >> "
      "/FirstChar 1 /LastChar 3 /Widths [600 600 600] /Resources << >> >>",
      testing::stream("600 0 0 0 500 700 d1 0 0 500 700 re f"),
      testing::stream("BT /T3 12 Tf 72 700 Td <010203030201> Tj ET"),
  });
  Opened opened(pdf);
  auto exported = export_::export_office(opened.doc(), OfficeFormat::Docx, {});
  ASSERT_TRUE(exported);
  EXPECT_EQ(exported->textless_pages, (std::vector<std::uint64_t>{0}));
}

// A page written at fixed positions is read in the order of its runs: they
// follow the text command's reading, not the order the page draws them in.
// A flowing page keeps the page's order, which the layout reads itself.
TEST(ExportOffice, OrdersAFixedPagesRunsAsTheTextCommandReadsThem) {
  const auto page = [](bool turned) {
    return testing::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
        "/Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        testing::stream(std::string("BT /F1 12 Tf 72 500 Td (Drawn first, read second) Tj ET\n"
                                    "BT /F1 12 Tf 72 700 Td (Drawn second, read first) Tj ET\n") +
                        (turned ? "BT /F1 12 Tf 0 1 -1 0 500 100 Tm (Turned) Tj ET\n" : "")),
    });
  };
  struct Case {
    const char* what;
    bool turned;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"fixed", true, {"Drawn second, read first", "Drawn first, read second", "Turned"}},
      {"flowing", false, {"Drawn first, read second", "Drawn second, read first"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Opened opened(page(c.turned));
    const export_::OfficePages pages = export_::office_page_contents(opened.doc(), OfficeFormat::Docx, {});
    ASSERT_EQ(pages.pages.size(), 1u);
    EXPECT_EQ(layout::needs_fixed_layout(pages.pages[0]), c.turned);
    EXPECT_EQ(texts_of(pages.pages[0]), c.texts);
  }
}

// Page 1 shows its own words and a text box comment, and holds a hidden one,
// one shown only in print and a sticky note; page 2's only text is a typed
// fill-and-sign mark; page 3, written at fixed positions for its turned
// words, has a text box above them. Each box draws its words through its
// appearance.
std::string text_box_pages() {
  const auto box = [](const char* rect, const char* flags, const char* words, int appearance,
                      const char* extra = "") {
    return fmt::format(
        "<< /Type /Annot /Subtype /FreeText /Rect [{}] /F {} /Contents ({}) /DA (/F1 12 Tf 0 g) {}"
        "/AP << /N {} 0 R >> >>",
        rect, flags, words, extra, appearance);
  };
  const auto appearance = [](const char* words) {
    return testing::stream(fmt::format("BT /F1 12 Tf 2 10 Td ({}) Tj ET", words),
                           "/Type /XObject /Subtype /Form /BBox [0 0 228 30] /Resources << /Font << /F1 5 0 R >> "
                           ">> ");
  };
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 16 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 6 0 R /Annots [7 0 R 8 0 R 9 0 R 10 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [11 0 R] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      testing::stream("BT /F1 12 Tf 72 700 Td (Page words) Tj ET"),
      box("72 500 300 530", "4", "Typed words", 12),
      box("72 450 300 480", "2", "Hidden words", 13),
      box("72 400 300 430", "36", "Printed words", 14),
      "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (A note) /T (Ann) >>",
      box("72 300 300 330", "4", "Signed words", 15, "/IT /FreeTextTypewriter "),
      appearance("Typed words"),
      appearance("Hidden words"),
      appearance("Printed words"),
      appearance("Signed words"),
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 17 0 R /Annots [18 0 R] >>",
      testing::stream("BT /F1 12 Tf 0.9962 0.0872 -0.0872 0.9962 72 200 Tm (Turned words) Tj ET"),
      box("72 600 300 630", "4", "Boxed words", 19),
      appearance("Boxed words"),
  });
}

TEST(ExportOffice, HoldsWhatTheShownTextBoxCommentsSay) {
  Opened opened(text_box_pages());
  OfficeExportOptions options;
  options.comments = true;
  const export_::OfficePages pages = export_::office_page_contents(opened.doc(), OfficeFormat::Docx, options);
  ASSERT_EQ(pages.pages.size(), 3u);
  const layout::PageContent& first = pages.pages[0];
  EXPECT_EQ(texts_of(first), (std::vector<std::string>{"Page words", "Typed words"}));
  // The box's words stand where the box shows them.
  if (const layout::TextRun* typed = run_named(first, "Typed words")) {
    EXPECT_NEAR(typed->x0, 74, 1.5);
    EXPECT_GT(typed->y0, 500);
    EXPECT_LT(typed->y1, 530);
  }
  // The sticky note stays a comment.
  ASSERT_EQ(first.comments.size(), 1u);
  EXPECT_EQ(first.comments[0].text, "A note");
  EXPECT_EQ(texts_of(pages.pages[1]), (std::vector<std::string>{"Signed words"}));
  // At fixed positions the box above the page's words is read first.
  EXPECT_TRUE(layout::needs_fixed_layout(pages.pages[2]));
  EXPECT_EQ(texts_of(pages.pages[2]), (std::vector<std::string>{"Boxed words", "Turned words"}));

  // Every format writes the box's words.
  for (OfficeFormat format : {OfficeFormat::Markdown, OfficeFormat::Html, OfficeFormat::Rtf}) {
    auto exported = export_::export_office(opened.doc(), format, {});
    ASSERT_TRUE(exported);
    const std::string written(exported->bytes.begin(), exported->bytes.end());
    EXPECT_NE(written.find("Typed words"), std::string::npos) << written;
    EXPECT_NE(written.find("Signed words"), std::string::npos) << written;
    EXPECT_EQ(written.find("Hidden words"), std::string::npos) << written;
    EXPECT_EQ(written.find("Printed words"), std::string::npos) << written;
  }

  // With the annotations, a typed fill-and-sign mark comes as its picture
  // alone.
  options.annotations = true;
  const export_::OfficePages marked = export_::office_page_contents(opened.doc(), OfficeFormat::Docx, options);
  ASSERT_EQ(marked.pages.size(), 3u);
  EXPECT_TRUE(marked.pages[1].runs.empty()) << texts_of(marked.pages[1]).size();
  EXPECT_EQ(marked.pages[1].pictures.size(), 1u);
  EXPECT_EQ(texts_of(marked.pages[0]), (std::vector<std::string>{"Page words", "Typed words"}));
}
// Two text box comments side by side, two lines each: the left one starts
// lower on the page than the right one, and the text command reads the
// left one first, as the column that it is.
std::string text_box_columns() {
  const auto box = [](const char* rect, int appearance) {
    return fmt::format(
        "<< /Type /Annot /Subtype /FreeText /Rect [{}] /F 4 /Contents (Box) /DA (/F1 12 Tf 0 g) "
        "/AP << /N {} 0 R >> >>",
        rect, appearance);
  };
  const auto appearance = [](const char* first, const char* second) {
    return testing::stream(fmt::format("BT /F1 12 Tf 2 30 Td ({}) Tj 0 -14 Td ({}) Tj ET", first, second),
                           "/Type /XObject /Subtype /Form /BBox [0 0 200 46] /Resources << /Font << /F1 5 0 R >> "
                           ">> ");
  };
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 6 0 R] >>",
      box("72 500 272 546", 7),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      box("340 506 540 552", 8),
      appearance("Left column first", "left column second"),
      appearance("Right column first", "right column second"),
  });
}

TEST(ExportOffice, ReadsTextBoxCommentsInTheTextCommandsOrder) {
  Opened opened(text_box_columns());
  render::RenderSession renderer(testing::shared(text_box_columns()), {});
  const auto read = renderer.page_text(0, {});
  ASSERT_TRUE(read) << read.error();
  const std::string text = render::text::text_of_range(**read, 0, (*read)->glyphs.size());
  ASSERT_NE(text.find("left column second"), std::string::npos) << text;
  ASSERT_LT(text.find("left column second"), text.find("Right column first")) << text;
  for (OfficeFormat format : {OfficeFormat::Markdown, OfficeFormat::Html, OfficeFormat::Rtf, OfficeFormat::Docx,
                              OfficeFormat::Odt, OfficeFormat::Pptx}) {
    auto exported = export_::export_office(opened.doc(), format, {});
    ASSERT_TRUE(exported);
    std::string written(exported->bytes.begin(), exported->bytes.end());
    if (format == OfficeFormat::Docx || format == OfficeFormat::Odt || format == OfficeFormat::Pptx) {
      // The packages' parts that hold the page's text, in the file's order.
      const auto archive = exporting::zip::testing::read_archive(exported->bytes);
      ASSERT_TRUE(archive.error.empty()) << archive.error;
      written.clear();
      for (const auto& entry : archive.entries)
        if (entry.name == "word/document.xml" || entry.name == "content.xml" ||
            entry.name.starts_with("ppt/slides/slide"))
          written += entry.data;
    }
    const std::size_t left = written.find("left column second");
    const std::size_t right = written.find("Right column first");
    ASSERT_NE(left, std::string::npos) << static_cast<int>(format);
    ASSERT_NE(right, std::string::npos) << static_cast<int>(format);
    EXPECT_LT(left, right) << static_cast<int>(format);
  }
}
}  // namespace
}  // namespace vexa::engine
