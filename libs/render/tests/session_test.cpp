#include "render/session.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "cos/parser.hpp"
#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "testing/cpu_time.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::render {
namespace {

using testing::make_pdf;
using testing::one_page;
using testing::shared;
using testing::stream;

using Pixel = std::array<std::uint8_t, 4>;

Pixel pixel(const Raster& raster, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (static_cast<std::size_t>(y) * raster.width + x) * 4;
  return {raster.pixels[at], raster.pixels[at + 1], raster.pixels[at + 2], raster.pixels[at + 3]};
}

constexpr Pixel kWhite{255, 255, 255, 255};
constexpr Pixel kRed{255, 0, 0, 255};
constexpr Pixel kBlack{0, 0, 0, 255};

// A red square from (100,100) to (200,200) in user space; at scale 1 on a
// 612x792 page it covers raster rows 592..692.
const std::string kRedSquare = "1 0 0 rg 100 100 100 100 re f";

PageResult render(const std::string& pdf, PageRequest request = {}, RenderSource source = {}) {
  RenderSession session(shared(pdf), std::move(source));
  return session.render(request);
}

TEST(RenderSession, DrawsThePageAtTheScale) {
  const std::string pdf = one_page(kRedSquare);
  PageResult result = render(pdf);
  ASSERT_FALSE(result.failed()) << *result.error;
  ASSERT_TRUE(result.raster);
  EXPECT_EQ(result.raster->width, 612u);
  EXPECT_EQ(result.raster->height, 792u);
  EXPECT_EQ(pixel(*result.raster, 150, 792 - 150), kRed);
  EXPECT_EQ(pixel(*result.raster, 10, 10), kWhite);
  EXPECT_TRUE(result.warnings.empty());
  EXPECT_FALSE(result.text);

  result = render(pdf, {.scale = 150.0f / 72.0f});
  ASSERT_TRUE(result.raster);
  EXPECT_EQ(result.raster->width, 1275u);
  EXPECT_EQ(result.raster->height, 1650u);
}

TEST(RenderSession, TellsWhetherTheDocumentHoldsAnXfaForm) {
  // (catalog's /AcroForm, whether it holds an XFA form); objects 1 catalog,
  // 2 page tree, 3 page, 4 the XFA stream.
  const std::string xfa_stream = stream("<xdp:xdp/>");
  const struct {
    const char* acroform;
    bool xfa;
  } cases[] = {
      {"", false},
      {"/AcroForm << /Fields [] >>", false},
      {"/AcroForm << /Fields [] /XFA 4 0 R >>", true},
      {"/AcroForm << /Fields [] /XFA [(template) 4 0 R] >>", true},
      {"/AcroForm << /Fields [] /XFA [] >>", false},
      {"/AcroForm << /XFA (not a form) >>", false},
  };
  for (const auto& c : cases) {
    const std::string pdf = make_pdf({"<< /Type /Catalog /Pages 2 0 R " + std::string(c.acroform) + " >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>", xfa_stream});
    RenderSession session(shared(pdf), RenderSource{});
    ASSERT_TRUE(session.parsed()) << c.acroform;
    EXPECT_EQ(session.has_xfa(), c.xfa) << c.acroform;
  }
  // A session that could not parse holds no form.
  EXPECT_FALSE(RenderSession(shared("not a PDF"), RenderSource{}).has_xfa());
}

TEST(RenderSession, PagesWithTransparencyGroupsStayOpaque) {
  // A page that is an isolated transparency group with white and grey
  // fills whose edges cover pixels in part: compositing the group rounds
  // the alpha of those pixels, but over the white page every pixel comes
  // out opaque, and white stays white. With a transparent background the
  // page keeps its alpha.
  const std::string content = "1 1 1 rg 10.3 20.7 150.05 11.65 re f 0.5 g 30.3 60.7 50.05 21.65 re f";
  const std::string pdf =
      one_page(content, "/MediaBox [0 0 200 200] /Group << /S /Transparency /CS /DeviceRGB /I true >>");
  auto translucent = [](const Raster& raster) {
    std::size_t count = 0;
    for (std::size_t i = 3; i < raster.pixels.size(); i += 4) count += raster.pixels[i] != 255 ? 1 : 0;
    return count;
  };
  PageResult opaque = render(pdf);
  ASSERT_TRUE(opaque.raster);
  EXPECT_EQ(translucent(*opaque.raster), 0u);
  EXPECT_EQ(pixel(*opaque.raster, 12, 200 - 25), kWhite);
  EXPECT_EQ(pixel(*opaque.raster, 12, 200 - 21), kWhite);  // a white edge pixel

  RenderSource clear;
  clear.transparent_background = true;
  PageResult see_through = render(pdf, PageRequest{}, clear);
  ASSERT_TRUE(see_through.raster);
  EXPECT_GT(translucent(*see_through.raster), 0u);
}

TEST(RenderSession, PageGeometry) {
  struct Case {
    std::string entries;
    std::uint32_t width;
    std::uint32_t height;
  };
  const std::vector<Case> cases = {
      {"/MediaBox [0 0 612 792] /Rotate 90", 792, 612},
      {"/MediaBox [0 0 612 792] /Rotate -90", 792, 612},
      {"/MediaBox [0 0 612 792] /Rotate 450", 792, 612},
      {"/MediaBox [0 0 612 792] /Rotate 270.0", 792, 612},
      // A turn that is no whole quarter is no turn, as the page model
      // reads it, not the nearest quarter.
      {"/MediaBox [0 0 612 792] /Rotate 45", 612, 792},
      {"/MediaBox [0 0 612 792] /Rotate 135", 612, 792},
      {"/MediaBox [0 0 612 792] /Rotate 90.5", 612, 792},
      {"/MediaBox [0 0 612 792] /CropBox [100 100 300 200]", 200, 100},
      {"/MediaBox [0 0 100 50] /UserUnit 2", 200, 100},
      // A unit below 1 is taken as 1, as the rest of the program takes it.
      {"/MediaBox [0 0 100 50] /UserUnit 0.5", 100, 50},
  };
  for (const Case& c : cases) {
    PageResult result = render(one_page(kRedSquare, c.entries));
    ASSERT_TRUE(result.raster) << c.entries << ": " << result.error.value_or("");
    EXPECT_EQ(result.raster->width, c.width) << c.entries;
    EXPECT_EQ(result.raster->height, c.height) << c.entries;
  }
}

// A fresh session reads one page as it reads the first: no page before it
// was loaded, so none of the walk of the whole tree that a second page
// asked for in the same session may take.
TEST(RenderSession, OnePageOfALongDocumentCostsWhatTheFirstCosts) {
  std::vector<std::string> words(20'000, "Page");
  const cos::SharedBuffer pdf = shared(testing::text_pages(words));
  auto cost = [&](std::uint64_t page) {
    RenderSession session(pdf, {});
    PageRequest request;
    request.page = page;
    request.text_only = true;
    const double start = vexa::testing::process_cpu_seconds();
    const PageResult result = session.render(request);
    const double spent = vexa::testing::process_cpu_seconds() - start;
    EXPECT_FALSE(result.failed()) << page;
    return spent;
  };
  const double first = cost(0);
  EXPECT_LT(cost(1), 3 * first + 0.01);
}

TEST(RenderSession, FailuresAreTexts) {
  EXPECT_EQ(render("not a pdf at all").error, "the document could not be parsed");
  EXPECT_EQ(render(one_page(kRedSquare), {.page = 1}).error, "page 2 does not exist");

  RenderSession session(shared("garbage"), {});
  EXPECT_FALSE(session.parsed());
  EXPECT_EQ(session.page_count(), 0u);
}

TEST(RenderSession, ScaleLimits) {
  const std::string pdf = one_page(kRedSquare);
  // Lowered to the limit: 8192 pixels on the longer side. A region at the
  // far corner tells the raster's size without drawing all of it.
  auto full_size = [](const std::string& document, float scale, std::uint32_t near_x, std::uint32_t near_y) {
    PageRequest request{.scale = scale};
    request.region = PixelRegion{near_x, near_y, 100000, 100000};
    PageResult result = render(document, request);
    EXPECT_TRUE(result.raster) << result.error.value_or("");
    if (!result.raster) return std::pair<std::uint64_t, std::uint64_t>{0, 0};
    return std::pair<std::uint64_t, std::uint64_t>{near_x + result.raster->width,
                                                   near_y + result.raster->height};
  };
  auto [width, height] = full_size(pdf, 100, 6000, 8000);
  EXPECT_EQ(height, kMaxRasterSide);
  EXPECT_EQ(width, 6331u);
  // A square page is limited by its area: 8000 x 8000.
  std::tie(width, height) = full_size(one_page(kRedSquare, "/MediaBox [0 0 1000 1000]"), 50, 7900, 7900);
  EXPECT_EQ(width, 8000u);
  EXPECT_EQ(height, 8000u);
  PageResult result;

  // Strict callers get the limit as an error.
  RenderSource strict;
  strict.strict_scale = true;
  result = render(one_page(kRedSquare, "/MediaBox [0 0 1000 1000]"), {.scale = 100}, strict);
  EXPECT_EQ(result.error, "requested page 1 raster scale 100 exceeds renderer limits (maximum scale 8)");

  // A tiny, zero or negative scale still gives at least one pixel a side.
  for (float scale : {1e-30f, 0.0f, -3.0f}) {
    result = render(pdf, {.scale = scale});
    ASSERT_TRUE(result.raster) << scale;
    EXPECT_EQ(result.raster->width, 1u);
    EXPECT_EQ(result.raster->height, 1u);
  }
}

TEST(RenderSession, Region) {
  PageRequest request;
  request.region = PixelRegion{100, 792 - 200, 50, 40};
  PageResult result = render(one_page(kRedSquare), request);
  ASSERT_TRUE(result.raster);
  EXPECT_EQ(result.raster->width, 50u);
  EXPECT_EQ(result.raster->height, 40u);
  EXPECT_EQ(pixel(*result.raster, 5, 5), kRed);
}

TEST(RenderSession, TransparentBackground) {
  RenderSource source;
  source.transparent_background = true;
  PageResult result = render(one_page(kRedSquare), {}, source);
  ASSERT_TRUE(result.raster);
  EXPECT_EQ(pixel(*result.raster, 10, 10), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(pixel(*result.raster, 150, 792 - 150), kRed);
}

// A page with black text at (100, 700), a grey image at (300..400, 300..400)
// and a square comment with an appearance at (100..200, 100..200) drawn blue.
std::string mixed_page() {
  const std::string image_data(4 * 4, '\x80');
  return one_page(
      "BT /F1 48 Tf 100 700 Td (HHHH) Tj ET q 100 0 0 100 300 300 cm /Im1 Do Q",
      "/MediaBox [0 0 612 792] /Annots [8 0 R]", "<< /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >>",
      {
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
          stream(image_data,
                 "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray "
                 "/BitsPerComponent 8"),
          stream("0 0 1 rg 0 0 100 100 re f", "/Type /XObject /Subtype /Form /BBox [0 0 100 100]"),
          "<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /AP << /N 7 0 R >> >>",
      });
}

bool has_dark_pixel(const Raster& raster, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                    std::uint32_t y1) {
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) {
      if (pixel(raster, x, y)[0] < 64) return true;
    }
  }
  return false;
}

TEST(RenderSession, HideFlags) {
  const std::string pdf = mixed_page();
  struct Case {
    const char* name;
    bool hide_comments, hide_images, hide_text;
    bool text_shown, image_shown, comment_shown;
  };
  const std::vector<Case> cases = {
      {"nothing hidden", false, false, false, true, true, true},
      {"comments", true, false, false, true, true, false},
      {"images", false, true, false, true, false, true},
      {"text", false, false, true, false, true, true},
  };
  for (const Case& c : cases) {
    RenderSource source;
    source.hide_comments = c.hide_comments;
    source.hide_images = c.hide_images;
    source.hide_text = c.hide_text;
    PageResult result = render(pdf, {}, source);
    ASSERT_TRUE(result.raster) << c.name << ": " << result.error.value_or("");
    const Raster& r = *result.raster;
    EXPECT_EQ(has_dark_pixel(r, 100, 792 - 740, 250, 792 - 700), c.text_shown) << c.name;
    EXPECT_EQ(pixel(r, 350, 792 - 350)[0] == 128, c.image_shown) << c.name;
    EXPECT_EQ(pixel(r, 150, 792 - 150) == (Pixel{0, 0, 255, 255}), c.comment_shown) << c.name;
  }
}

TEST(RenderSession, LayersFollowTheVisibilityList) {
  // Two layers (objects 5 and 6): red square in layer 5, black square in 6.
  const std::string pdf =
      one_page("/OC /L1 BDC 1 0 0 rg 100 100 100 100 re f EMC /OC /L2 BDC 0 0 0 rg 300 300 100 100 re f EMC",
               "/MediaBox [0 0 612 792]", "<< /Properties << /L1 5 0 R /L2 6 0 R >> >>",
               {"<< /Type /OCG /Name (Red) >>", "<< /Type /OCG /Name (Black) >>"},
               "/OCProperties << /OCGs [5 0 R 6 0 R] /D << /OFF [6 0 R] >> >>");
  struct Case {
    LayerVisibility layers;
    bool red, black;
  };
  const std::vector<Case> cases = {
      {{}, true, false},                // the document's own state
      {{{5, 0, false}}, false, false},  // red switched off
      {{{6, 0, true}}, true, true},     // black switched on
      {{{5, 0, false}, {6, 0, true}}, false, true},
      {{{9, 0, false}}, true, false},  // no such layer: ignored
  };
  for (const Case& c : cases) {
    RenderSource source;
    source.layers = std::make_shared<const LayerVisibility>(c.layers);
    PageResult result = render(pdf, {}, source);
    ASSERT_TRUE(result.raster);
    EXPECT_EQ(pixel(*result.raster, 150, 792 - 150) == kRed, c.red);
    EXPECT_EQ(pixel(*result.raster, 350, 792 - 350) == kBlack, c.black);
  }
}

TEST(RenderSession, ReadingColours) {
  const std::string pdf = one_page("0 0 0 rg 100 100 100 100 re f BT /F1 48 Tf 100 700 Td (HHHH) Tj ET",
                                   "/MediaBox [0 0 612 792]", "<< /Font << /F1 5 0 R >> >>",
                                   {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  RenderSource source;
  source.reading_colours = *reading::parse("white-on-black", {}, {}, {}, {});
  RenderSession session(shared(pdf), source);
  PageResult result = session.render({});
  ASSERT_TRUE(result.raster);
  EXPECT_EQ(pixel(*result.raster, 10, 10), kBlack);          // page cleared to the background
  EXPECT_EQ(pixel(*result.raster, 150, 792 - 150), kWhite);  // black line art mapped to the text colour
  bool light_text = false;                                   // black text drawn in the text colour
  for (std::uint32_t y = 792 - 740; y < 792 - 700; ++y) {
    for (std::uint32_t x = 100; x < 250; ++x) light_text |= pixel(*result.raster, x, y)[0] > 200;
  }
  EXPECT_TRUE(light_text);

  // The print option leaves reading colours out.
  result = session.render({.option = kOptionNoReadingColours});
  ASSERT_TRUE(result.raster);
  EXPECT_EQ(pixel(*result.raster, 10, 10), kWhite);
  EXPECT_EQ(pixel(*result.raster, 150, 792 - 150), kBlack);
}

// Many thousands of small filled paths: slow enough to be stopped.
std::string heavy_page(int paths) {
  std::string content;
  for (int i = 0; i < paths; ++i) {
    content += fmt::format("{} {} {} rg {} {} 300 300 re f\n", (i % 7) / 7.0, (i % 5) / 5.0, (i % 3) / 3.0,
                           i % 300, (i * 7) % 400);
  }
  return one_page(content);
}

TEST(RenderSession, DeadlineAndCancellation) {
  const std::string pdf = heavy_page(60000);
  RenderSession session(shared(pdf), {});
  JobControl control;
  control.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
  PageResult result = session.render({.scale = 4}, &control);
  EXPECT_EQ(result.error, "rendering page 1 was stopped at its time limit");
  EXPECT_LT(result.elapsed_ms, 2000u);

  JobControl cancelled;
  cancelled.cancel = 1;
  result = session.render({.scale = 4}, &cancelled);
  EXPECT_EQ(result.error, "rendering page 1 was cancelled");

  // The session still renders afterwards.
  result = session.render({.scale = 0.1f});
  EXPECT_TRUE(result.raster) << result.error.value_or("");
}

TEST(RenderSession, OverBudgetPageWarnsInsteadOfCrashing) {
  // A 2000x2000 RGB image needs 12 MB decoded; the context may use 4 MB.
  std::string data;
  data.reserve(2000 * 2000 * 3);
  for (int i = 0; i < 2000 * 2000; ++i) data += "\x10\x80\xf0";
  const std::string pdf =
      one_page("1 0 0 rg 10 10 50 50 re f q 500 0 0 500 50 100 cm /Im1 Do Q", "/MediaBox [0 0 612 792]",
               "<< /XObject << /Im1 5 0 R >> >>",
               {stream(data,
                       "/Type /XObject /Subtype /Image /Width 2000 /Height 2000 /ColorSpace /DeviceRGB "
                       "/BitsPerComponent 8")});
  RenderSource source;
  source.byte_cap = 4u << 20;
  PageResult result = render(pdf, {}, source);
  ASSERT_TRUE(result.raster) << result.error.value_or("");
  EXPECT_EQ(result.warnings, std::vector<std::uint8_t>{kWarningBudget});
  EXPECT_EQ(pixel(*result.raster, 30, 792 - 30), kRed);  // what came before the image is drawn

  // With the default budget the same page draws without warnings.
  result = render(pdf);
  ASSERT_TRUE(result.raster);
  EXPECT_TRUE(result.warnings.empty());
}

TEST(WarningCollector, KeepsEachMarkOnce) {
  WarningCollector collector;
  for (std::uint8_t kind : {0, 1, 2, 3, 2, 7, 1}) collector.record(kind);
  EXPECT_EQ(collector.marks(), (std::vector<std::uint8_t>{0, 1}));
  EXPECT_EQ(WarningCollector::classify("cannot load colorspace"), WarningCollector::kColour);
  EXPECT_EQ(WarningCollector::classify("unknown keyword"), WarningCollector::kOther);
}

// ---- Following edits of the objects ----

cos::Object parsed(std::string_view text) {
  cos::parser::Lexer lexer(cos::as_bytes(text));
  auto value = cos::parser::parse_object(lexer, 0);
  return value ? *value : cos::Object::null();
}

cos::Object content(std::string_view data) {
  cos::Bytes bytes(data.begin(), data.end());
  return cos::Object::stream(cos::Stream::create(cos::Dictionary{}, std::move(bytes)));
}

// The document's state as the engine hands it to the renderer: the file and
// an update written after it.
RenderBytes written(const cos::Document& document) {
  cos::SaveOptions options;
  options.object_streams = true;
  cos::Document view = document;
  view.needs_full_save = false;
  auto pieces = cos::writer::save_incremental_pieces(view, options);
  EXPECT_TRUE(pieces.has_value());
  if (!pieces) return {};
  SharedFile tail = cos::ByteBuffer::adopt(std::move(pieces->tail));
  if (!pieces->head) return RenderBytes(std::move(tail));
  return RenderBytes(pieces->head, std::move(tail));
}

// Every page of the updated session against a session made afresh.
void expect_same_pages(RenderSession& updated, const RenderBytes& bytes, const std::string& label) {
  RenderSession fresh(bytes, {});
  ASSERT_TRUE(fresh.parsed()) << label << ": " << fresh.parse_error();
  ASSERT_EQ(updated.page_count(), fresh.page_count()) << label;
  for (std::uint64_t page = 0; page < fresh.page_count(); ++page) {
    const PageResult a = updated.render({.page = page, .scale = 0.25f});
    const PageResult b = fresh.render({.page = page, .scale = 0.25f});
    ASSERT_TRUE(a.raster && b.raster) << label << " page " << page;
    EXPECT_EQ(a.raster->width, b.raster->width) << label << " page " << page;
    EXPECT_EQ(a.raster->height, b.raster->height) << label << " page " << page;
    EXPECT_TRUE(a.raster->pixels == b.raster->pixels) << label << " page " << page;
  }
}

// Objects: 1 catalog, 2 page tree, 3 and 5 the pages, 4 and 6 their
// contents.
std::string two_squares() {
  return make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Contents 4 0 R >>",
      stream(kRedSquare),
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>",
      stream("0 0 1 rg 300 300 100 100 re f"),
  });
}

TEST(RenderSession, AnUpdateShowsWhatANewSessionShows) {
  using Edit = std::function<void(cos::Document&)>;
  const struct {
    const char* label;
    Edit edit;
    bool in_place;
  } cases[] = {
      {"a turned page",
       [](cos::Document& d) {
         d.set_object(3, 0,
                      parsed("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Rotate 90 "
                             "/Contents 4 0 R >>"));
       },
       true},
      {"new contents", [](cos::Document& d) { d.set_object(4, 0, content("0 1 0 rg 0 0 50 50 re f")); },
       true},
      {"new contents in a new object, the old ones deleted",
       [](cos::Document& d) {
         const cos::ObjectId drawn = d.add_object(content("0 0 0 rg 10 10 30 30 re f"));
         d.set_object(3, 0,
                      parsed(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] "
                                         "/Contents {} 0 R >>",
                                         drawn.number)));
         d.delete_object(4, 0);
       },
       true},
      {"pages swapped",
       [](cos::Document& d) {
         d.set_object(2, 0, parsed("<< /Type /Pages /Kids [5 0 R 3 0 R] /Count 2 >>"));
       },
       true},
      {"a page gone",
       [](cos::Document& d) { d.set_object(2, 0, parsed("<< /Type /Pages /Kids [5 0 R] /Count 1 >>")); },
       true},
      // What the open read once is read again by a new parse.
      {"the catalog",
       [](cos::Document& d) {
         d.set_object(1, 0, parsed("<< /Type /Catalog /Pages 2 0 R /PageMode /UseNone >>"));
       },
       false},
      // The number keeps no trace of the stream it held: the old square
      // is not drawn.
      {"contents that are no stream any more",
       [](cos::Document& d) {
         const cos::ObjectId drawn = d.add_object(content("0 0 0 rg 10 10 30 30 re f"));
         d.set_object(4, 0, cos::Object::array({cos::Object::reference(drawn)}));
       },
       true},
      // A form named by a number that held a stream and now holds a
      // dictionary draws nothing, as in a new parse, not the old stream.
      {"a stream's number taken by a dictionary",
       [](cos::Document& d) {
         const cos::ObjectId drawn = d.add_object(content("/X Do"));
         d.set_object(5, 0,
                      parsed(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                                         "/Resources << /XObject << /X 6 0 R >> >> /Contents {} 0 R >>",
                                         drawn.number)));
         d.set_object(6, 0, parsed("<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] >>"));
       },
       true},
  };
  const cos::SharedBuffer file = shared(two_squares());
  auto base = cos::Document::open(file);
  ASSERT_TRUE(base.has_value());
  for (const auto& c : cases) {
    RenderSession session(written(*base), {});
    ASSERT_TRUE(session.parsed());
    // Every page drawn once, so that the objects the update replaces were
    // read before.
    for (std::uint64_t page = 0; page < session.page_count(); ++page) {
      ASSERT_TRUE(session.render({.page = page, .scale = 0.25f}).raster);
    }
    cos::Document edited = *base;
    c.edit(edited);
    const RenderBytes bytes = written(edited);
    EXPECT_EQ(session.update(bytes, *base, edited), c.in_place) << c.label;
    expect_same_pages(session, bytes, c.label);

    // Back to the file: the objects come from the file again.
    EXPECT_FALSE(session.update(written(*base), edited, *base)) << c.label;
    expect_same_pages(session, written(*base), std::string(c.label) + ", undone");
  }
}

TEST(RenderSession, UpdatesFollowOneAnother) {
  const cos::SharedBuffer file = shared(two_squares());
  auto base = cos::Document::open(file);
  ASSERT_TRUE(base.has_value());
  RenderSession session(written(*base), {});
  cos::Document state = *base;
  for (int step = 0; step < 4; ++step) {
    cos::Document next = state;
    // Each step turns the first page once more and draws its square at
    // another place in a new object.
    const cos::ObjectId drawn = next.add_object(content(fmt::format("1 0 0 rg {} 20 40 40 re f", 40 * step)));
    next.set_object(3, 0,
                    parsed(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Rotate {} "
                                       "/Contents {} 0 R >>",
                                       90 * (step + 1), drawn.number)));
    const RenderBytes bytes = written(next);
    EXPECT_TRUE(session.update(bytes, state, next)) << "step " << step;
    expect_same_pages(session, bytes, fmt::format("step {}", step));
    state = next;
  }
}

}  // namespace
}  // namespace vexa::render
