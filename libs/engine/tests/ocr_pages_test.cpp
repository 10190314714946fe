// Recognising the pages of an open document: the job's page list, the
// render scale, regions and crops, words over existing text, word placement
// on rotated pages, and the whole page path through a fake back end.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/ocr/pages.hpp"
#include "engine/ocr/review.hpp"
#include "ocr/backend.hpp"
#include "ocr_fake_backend.hpp"
#include "render/session.hpp"
#include "render/text/page_text.hpp"
#include "session_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine::ocr {
namespace {

using test::fake_word;
using test::FakeOcrBackend;
using test::SessionFixture;
namespace vo = ::vexa::ocr;

// Stands in the tables below for a size, density or region edge that is unknown, and the code
// under test must neither pass it on nor let it through a comparison.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Three 200 x 100 pages: no text, only blanks, and "Hello" at (10, 50).
std::string three_pages() { return testing::text_pages({"", "   ", "Hello"}); }

// Width and height are the size as displayed, while the box x1, y1 is in stored page space, so a
// quarter turn swaps them: page_info(792, 612, 90) has a box 612 wide and 792 high. The box's
// lower corner keeps the default of PageInfo, and tests that need an offset box set it afterwards.
render::PageInfo page_info(float width, float height, std::uint16_t rotation = 0) {
  render::PageInfo info;
  const bool turned = rotation == 90 || rotation == 270;
  info.x1 = turned ? height : width;
  info.y1 = turned ? width : height;
  info.width = width;
  info.height = height;
  info.rotation = rotation;
  return info;
}

// An empty list stands for the whole document. Otherwise the first mention of a page decides its
// place, later mentions are dropped, and so are indices from the page count up: of {5, 1, 5} on
// three pages just 1 is left.
TEST(OcrPreparePages, PageListsKeepTheirOrderWithoutRepeatsOrPagesPastTheEnd) {
  SessionFixture f(three_pages());
  struct Case {
    std::vector<std::uint64_t> pages;
    std::vector<std::uint64_t> selected;
  };
  const Case cases[] = {
      {{}, {0, 1, 2}},
      {{5, 1, 5}, {1}},
      {{2, 0, 2}, {2, 0}},
      {{1, 1, 1}, {1}},
  };
  for (const Case& c : cases) {
    const auto job = prepare_pages(f.session, f.id, c.pages, OcrOptions{});
    ASSERT_TRUE(job);
    EXPECT_EQ(job->selected, c.selected) << ::testing::PrintToString(c.pages);
    EXPECT_EQ(job->page_count, 3U);
    EXPECT_EQ(job->stamp.doc, f.id);
    EXPECT_EQ(job->stamp.page_count, 3U);
  }
  // An id that belongs to no open document gives no job at all, rather than a job with an empty
  // page list.
  EXPECT_FALSE(prepare_pages(f.session, f.id + 1, {}, OcrOptions{}));

  // A page listed twice is recognised once: one outcome each, in order.
  OcrOptions options;
  // Page 2 shows "Hello" and would be skipped as a page with text. Forcing recognition makes both
  // listed pages reach the back end, so the count of calls below says something about repeats.
  options.force_ocr = true;
  options.dpi = 72;
  const std::uint64_t repeated[] = {2, 0, 2};
  const auto job = prepare_pages(f.session, f.id, repeated, options);
  ASSERT_TRUE(job);
  FakeOcrBackend backend;
  backend.lines = {{fake_word("w", 100, 10, 150, 30)}};
  const std::vector<PageOutcome> outcomes = recognize_job(*job, backend);
  ASSERT_EQ(outcomes.size(), 2U);
  EXPECT_EQ(outcomes[0].page, 2U);
  EXPECT_EQ(outcomes[1].page, 0U);
  // The fake adds an entry to seen when it is handed an image, so this also catches a page that
  // was recognised twice but reported once.
  EXPECT_EQ(backend.seen.size(), 2U);
}

// Density is in pixels a point and takes the denser axis of the densest image. Image A gives 300 /
// 100 = 3 across and 150 / 100 = 1.5 down, image B gives 50 / 200 = 0.25 both ways, so the page
// reports 3.
TEST(OcrPreparePages, ImageDensityIsTheSharpestPlacedImageOfASelectedPage) {
  // Two images on a 400 x 400 page: 300 x 150 pixels over 100 x 100 points
  // (3 pixels a point across), and 50 x 50 pixels over 200 x 200 points.
  const std::string image_a = testing::stream(
      std::string(300 * 150, '\xFF'),
      "/Type /XObject /Subtype /Image /Width 300 /Height 150 /ColorSpace /DeviceGray /BitsPerComponent 8");
  const std::string image_b = testing::stream(
      std::string(50 * 50, '\xFF'),
      "/Type /XObject /Subtype /Image /Width 50 /Height 50 /ColorSpace /DeviceGray /BitsPerComponent 8");
  // The extra objects are numbered from 5 in the order they are passed, so /A is image_a and /B is
  // image_b. The two cm matrices set the placed sizes of 100 and 200 points.
  const std::string pdf = testing::one_page("q 100 0 0 100 0 0 cm /A Do Q q 200 0 0 200 100 100 cm /B Do Q",
                                            "/MediaBox [0 0 400 400]",
                                            "<< /XObject << /A 5 0 R /B 6 0 R >> >>", {image_a, image_b});
  SessionFixture f(pdf);
  const auto job = prepare_pages(f.session, f.id, {}, OcrOptions{});
  ASSERT_TRUE(job);
  ASSERT_EQ(job->image_density.size(), 1U);
  ASSERT_TRUE(job->image_density[0]);
  EXPECT_FLOAT_EQ(*job->image_density[0], 3.0F);

  SessionFixture plain(three_pages());
  const auto text_job = prepare_pages(plain.session, plain.id, {}, OcrOptions{});
  ASSERT_TRUE(text_job);
  // A page without images has an empty entry, not a zero, and raster_scale treats that
  // differently: with no density it goes by the requested resolution alone.
  for (const auto& density : text_job->image_density) EXPECT_FALSE(density);
}

// The result is in raster pixels a point, so a resolution is divided by 72. With images their
// density, times the oversampling, sets the scale, and the request is the upper limit: a 150-ppi
// scan asked at 300 dpi gives 150 / 72, or about 2.08, not 4.17.
TEST(OcrRasterScale, FollowsTheImagesWithinTheRequestedScale) {
  struct Case {
    const char* what;
    render::PageInfo page;
    std::optional<float> density;
    float dpi;
    float oversample;
    bool upsample;
    float scale;
  };
  // Without images the request is held between 72 and 600 dpi. A page whose longer side is 1684
  // points, twice the 842 of the A4 rows, has its limit halved, to about 2.08 instead of 4.17. The
  // oversampling of 9 counts as 4, which still lies under the limit of 300 / 72. A density that is
  // not a number falls back to 1, and a height that is not a number leaves the width to decide the
  // page size.
  const Case cases[] = {
      {"no images at 1000 dpi", page_info(595, 842), std::nullopt, 1000, 1, false, 600.0F / 72},
      {"no images below 72 dpi", page_info(595, 842), std::nullopt, 10, 1, false, 1.0F},
      {"A4 with a 150-ppi scan", page_info(595, 842), 150.0F / 72, 300, 1, false, 150.0F / 72},
      {"large page with a 600-ppi scan", page_info(1684, 1191), 600.0F / 72, 300, 1, false, 300.0F / 72 * 0.5F},
      {"sharp scan capped by the request", page_info(595, 842), 20.0F, 300, 1, false, 300.0F / 72},
      {"72-ppi scan", page_info(595, 842), 1.0F, 300, 1, false, 1.0F},
      {"72-ppi scan upsampled", page_info(595, 842), 1.0F, 300, 1, true, 2.0F},
      {"oversampled 150-ppi scan", page_info(595, 842), 150.0F / 72, 300, 2, false, 300.0F / 72},
      {"oversample clamped to 4", page_info(595, 842), 1.0F, 300, 9, false, 4.0F},
      {"unknown density loses", page_info(595, 842), kNaN, 300, 1, false, 1.0F},
      {"unknown height uses the width", page_info(1684, kNaN), 600.0F / 72, 300, 1, false, 300.0F / 72 * 0.5F},
  };
  for (const Case& c : cases) {
    // The job is filled in by hand, without a document. The lists pages and image_density run
    // parallel and are looked up by page index, so both need their one entry here.
    OcrJob job;
    job.pages = {c.page};
    job.page_count = 1;
    job.image_density = {c.density};
    job.options.dpi = c.dpi;
    job.options.oversample = c.oversample;
    job.options.upsample_low_res = c.upsample;
    EXPECT_NEAR(raster_scale(job, 0), c.scale, 1e-4) << c.what;
  }
  OcrJob job;
  job.options.dpi = 144;
  // Index 7 has neither page info nor a density in this empty job, which must not be read out of
  // bounds. The request alone decides: 144 / 72 = 2.
  EXPECT_FLOAT_EQ(raster_scale(job, 7), 2.0F) << "a page the job does not know";
}

// The low edges round down and the high edges round up, so a region keeps each pixel it touches:
// 10.2 to 10.3 becomes the single pixel 10 to 11. The result is then held inside the 100 x 100
// raster, as with 300, which becomes 100.
TEST(OcrRegion, RegionsBecomeWholePixelsInsideTheRaster) {
  using Bounds = std::array<std::uint32_t, 4>;
  struct Case {
    std::array<float, 4> region;
    std::optional<Bounds> bounds;  // none: outside the page
  };
  // The refused rows differ in kind: beside the page, above it, with reversed edges, with no
  // width, and with an edge that is not finite. The last one is refused although 0 to infinity
  // does overlap the page, so finiteness has to be checked and not left to the clamping.
  const Case cases[] = {
      {{-10, -10, 5.2F, 5.2F}, Bounds{0, 0, 6, 6}},
      {{10.2F, 10.2F, 10.3F, 10.3F}, Bounds{10, 10, 11, 11}},
      {{90, 95, 300, 300}, Bounds{90, 95, 100, 100}},
      {{150, 0, 200, 50}, std::nullopt},
      {{0, -50, 50, -1}, std::nullopt},
      {{50, 50, 10, 10}, std::nullopt},
      {{20, 20, 20, 40}, std::nullopt},
      {{kNaN, 0, 10, 10}, std::nullopt},
      {{0, 0, kInf, 10}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = region_to_pixels(c.region, 100, 100);
    if (c.bounds) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *c.bounds);
    } else {
      // The streamed text is evaluated just when the assertion fails, that is when got does hold
      // bounds, so reading *got here does not touch an empty result.
      ASSERT_FALSE(got) << ::testing::PrintToString(*got);
      EXPECT_EQ(got.error(), kRegionOutside);
    }
  }
}

// The rectangle is half open: from (1, 1) to (3, 3) takes columns 1 and 2 of rows 1 and 2, which
// are the red values 11, 12, 21 and 22. A wrong row stride or a swap of x and y would show up in
// these numbers.
TEST(OcrCrop, CopiesTheRectangleAndRefusesCutsOffTheImage) {
  // A 4 x 3 image whose red byte is 10 * row + column.
  std::vector<std::uint8_t> bytes;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) bytes.insert(bytes.end(), {static_cast<std::uint8_t>(10 * y + x), 0, 0, 255});
  }
  const auto image = vo::Image::create(bytes, 4, 3);
  ASSERT_TRUE(image);
  const auto cut = crop_rgba(*image, 1, 1, 3, 3);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->width(), 2U);
  EXPECT_EQ(cut->height(), 2U);
  std::vector<std::uint8_t> reds;
  // Pixels are four bytes in RGBA order, so a step of 4 from index 0 picks out the reds.
  for (std::size_t i = 0; i < cut->bytes().size(); i += 4) reds.push_back(cut->bytes()[i]);
  EXPECT_EQ(reds, (std::vector<std::uint8_t>{11, 12, 21, 22}));

  struct Refused {
    std::uint32_t x0, y0, x1, y1;
  };
  // In order: x reversed, y reversed, one column past the width of 4, one row past the height of
  // 3, no width, no height. A cut that runs off the image is refused and not shortened, so callers
  // have to clamp first, as region_to_pixels does.
  for (const Refused& r : {Refused{3, 0, 1, 2}, Refused{0, 2, 2, 1}, Refused{0, 0, 5, 1}, Refused{0, 2, 2, 4},
                           Refused{1, 1, 1, 3}, Refused{0, 1, 4, 1}}) {
    EXPECT_FALSE(crop_rgba(*image, r.x0, r.y0, r.x1, r.y1)) << r.x0 << " " << r.y0 << " " << r.x1 << " " << r.y1;
  }
}

// A word goes to one of two lists by the share of its own box that lies on glyph boxes, and half
// is enough to count as covered. A word with an unusable box goes to neither list.
TEST(OcrSplitWords, WordsLyingAtLeastHalfOnTextAreCovered) {
  // Glyph boxes in points; the mapping halves prepared pixels into points
  // (two raster pixels a point) after moving them by the crop origin.
  WordMapping mapping;
  // A prepared pixel x becomes the point (x + 20) / 2, so pixels 0 to 40 are points 10 to 30. The
  // offset is added before the division.
  mapping.scale = 2;
  mapping.offset_x = 20;
  mapping.offset_y = 0;
  const std::vector<std::array<float, 4>> glyphs = {
      {10, 0, 20, 10}, {100, 0, 101.5F, 10}, {100.5F, 0, 102, 10}, {200, 0, 206, 10}, {200, 0, 206, 10}};
  struct Case {
    const char* what;
    vo::Word word;  // in prepared pixels
    int where;      // 1 kept, 2 covered, 0 dropped
  };
  // The first two rows sit on both sides of the limit: 10 of 20 points is 0.5 and covered, while
  // 10 of 20.1 points is about 0.4975 and kept. The repeated glyph shows that shares are added
  // without merging overlaps: 30% twice makes 60% and covers the word, where the area really
  // touched is just 30%. The text plays no part, so a word with an empty text is sorted by its box
  // like the others.
  const Case cases[] = {
      // Points 10..30 x 0..10: half on the first glyph.
      {"exactly half", fake_word("half", 0, 0, 40, 20), 2},
      {"just under half", fake_word("less", 0, 0, 40.2F, 20), 1},
      {"wholly inside", fake_word("in", 0, 0, 20, 20), 2},
      {"far away", fake_word("away", 200, 100, 240, 120), 1},
      // Points 100..104: two glyphs that each cover 3/8 of it, together 3/4.
      {"overlapping glyphs add up", fake_word("two", 180, 0, 188, 20), 2},
      // Points 200..220: a glyph covering 30% listed twice counts twice.
      {"twice the same glyph", fake_word("dup", 380, 0, 420, 20), 2},
      {"zero width", fake_word("flat", 10, 0, 10, 20), 0},
      {"reversed box", fake_word("back", 30, 0, 10, 20), 0},
      {"not finite", fake_word("nan", 0, 0, kNaN, 20), 0},
      {"empty text with a box", fake_word("", 0, 0, 20, 20), 2},
  };
  for (const Case& c : cases) {
    std::vector<vo::Word> kept;
    std::vector<vo::Word> covered;
    const vo::Word words[] = {c.word};
    split_words_over_text(words, mapping, glyphs, kept, covered);
    // One word goes in per call, so the two sizes together tell the three results apart, a dropped
    // word being missing from both.
    EXPECT_EQ(kept.size(), c.where == 1 ? 1U : 0U) << c.what;
    EXPECT_EQ(covered.size(), c.where == 2 ? 1U : 0U) << c.what;
  }
}

// The origin is the word's bottom-left corner as it is read, across runs along the reading
// direction and up points to the top of the letters, all in stored page space with y growing
// upwards. At 90 degrees the displayed top-left corner is the stored bottom-left one, so the word
// covers x 0 to 10 and y 0 to 20 there, and reads upwards.
TEST(OcrPlaceWord, RotatedPagesKeepTheWordsReadingDirection) {
  // A word at the displayed top-left corner, 20 x 10 points, on a page
  // 612 x 792 as stored (rotated pages show 792 x 612), at one pixel a point.
  const vo::Word word = fake_word("top", 0, 0, 20, 10);
  struct Case {
    std::uint16_t rotation;
    vo::PagePoint origin;
    vo::PagePoint across;
    vo::PagePoint up;
  };
  // At 180 degrees the word lies in the stored bottom-right corner, x 592 to 612 and y 0 to 10. At
  // 270 degrees it lies in the top-right corner, x 602 to 612 and y 772 to 792. Both vectors turn
  // with the page, so text written along them looks upright to the reader.
  const Case cases[] = {
      {0, {0, 782}, {20, 0}, {0, 10}},
      {90, {10, 0}, {0, 20}, {-10, 0}},
      {180, {612, 10}, {-20, 0}, {0, -10}},
      {270, {602, 792}, {0, -20}, {10, 0}},
  };
  for (const Case& c : cases) {
    const bool turned = c.rotation == 90 || c.rotation == 270;
    const render::PageInfo info = page_info(turned ? 792 : 612, turned ? 612 : 792, c.rotation);
    const PageWord placed = place_word(word, WordMapping{}, info);
    EXPECT_NEAR(placed.origin.x, c.origin.x, 1e-3) << c.rotation;
    EXPECT_NEAR(placed.origin.y, c.origin.y, 1e-3) << c.rotation;
    EXPECT_NEAR(placed.across.x, c.across.x, 1e-3) << c.rotation;
    EXPECT_NEAR(placed.across.y, c.across.y, 1e-3) << c.rotation;
    EXPECT_NEAR(placed.up.x, c.up.x, 1e-3) << c.rotation;
    EXPECT_NEAR(placed.up.y, c.up.y, 1e-3) << c.rotation;
    EXPECT_EQ(placed.text, "top");
  }

  // The preprocessing map (a half-size prepared image moved by 4 pixels),
  // the crop origin and the raster scale all apply, on an offset page box.
  WordMapping mapping;
  // The order of the steps matters. Pixels 0 to 10 become 4 to 24 by this matrix, then 10 to 30
  // with the crop origin, then 5 to 15 points after the division by the scale. Adding the crop
  // origin after the division would put the word at 8 instead of 5.
  mapping.to_raster = {2, 0, 0, 2, 4, 0};
  mapping.offset_x = 6;
  mapping.offset_y = 10;
  mapping.scale = 2;
  render::PageInfo boxed = page_info(100, 50);
  // The page box starts at (50, 20), so 5 points from the left is x 55, and a word bottom 10
  // points below the top edge at 70 is y 60.
  boxed.x0 = 50;
  boxed.x1 = 150;
  boxed.y0 = 20;
  boxed.y1 = 70;
  const PageWord placed = place_word(fake_word("w", 0, 0, 10, 5, 42.0F), mapping, boxed);
  // Raster x 10..30, y 10..20; points 5..15, 5..10 from the top-left.
  EXPECT_NEAR(placed.origin.x, 55, 1e-6);
  EXPECT_NEAR(placed.origin.y, 60, 1e-6);
  EXPECT_NEAR(placed.across.x, 10, 1e-6);
  EXPECT_NEAR(placed.up.y, 5, 1e-6);
  EXPECT_EQ(placed.confidence, 42.0F);
  EXPECT_EQ(placed.engine, "fake");
}

// The boxes (points from the top-left) of a page's glyphs, rendered the way
// recognition checks for text.
std::vector<render::text::Glyph> page_glyphs(SessionFixture& f, std::uint64_t page) {
  auto bytes = f.doc().render_bytes();
  EXPECT_TRUE(bytes);
  render::RenderSession renderer(render::RenderBytes(*bytes), render::RenderSource{});
  render::PageRequest request;
  request.page = page;
  request.with_text = true;
  // The request asks for text alone. The glyphs include those drawn by annotations, which the test
  // of the typed item relies on.
  request.text_only = true;
  const render::PageResult result = renderer.render(request);
  EXPECT_FALSE(result.failed());
  return result.text ? result.text->glyphs : std::vector<render::text::Glyph>{};
}

// With no language named, the first reading is in "ru", and a second one in "en" follows when
// words in Latin letters outnumber the others. A tie or a page of digits keeps the first reading,
// and a language the user named is not second-guessed.
TEST(OcrRecognizeJob, PagesOfLatinWordsReadWithoutANamedLanguageAreReadAgainAsEnglish) {
  SessionFixture f(three_pages());
  struct Case {
    const char* name;
    bool named;
    std::vector<std::string> words;
    std::vector<std::string> asked;
  };
  const std::vector<Case> cases = {
      {"Latin words, no language named", false, {"tracing", "compiler", "com"}, {"ru", "en"}},
      {"Latin words, Russian named", true, {"tracing", "compiler"}, {"ru"}},
      {"Cyrillic words", false, {"Москва", "Россия"}, {"ru"}},
      {"as many of each", false, {"tracing", "Россия"}, {"ru"}},
      {"no letters", false, {"2024"}, {"ru"}},
  };
  // A single page, so that languages_asked lists the readings of this page and nothing else.
  const std::uint64_t first[] = {0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OcrOptions options;
    options.language_named = c.named;
    auto job = prepare_pages(f.session, f.id, first, options);
    ASSERT_TRUE(job);
    FakeOcrBackend backend;
    backend.lines.emplace_back();
    for (std::size_t i = 0; i < c.words.size(); ++i) {
      // Boxes 50 pixels wide that start 60 apart do not touch, so the words stay separate.
      const auto x = static_cast<float>(60 * i);
      backend.lines.back().push_back(fake_word(c.words[i], x, 0, x + 50, 20));
    }
    const std::vector<PageOutcome> outcomes = recognize_job(*job, backend);
    ASSERT_EQ(outcomes.size(), 1U);
    // The second reading replaces the first. If both were added, the row with three Latin words
    // would report six.
    EXPECT_EQ(outcomes[0].words.size(), c.words.size());
    EXPECT_EQ(backend.languages_asked, c.asked);
  }
}

TEST(OcrRecognizeJob, PagesWithTextAreSkippedAndWordsArePlacedOnTheOthers) {
  SessionFixture f(three_pages());
  OcrOptions options;
  options.dpi = 144;  // two pixels a point: 400 x 200 rasters
  auto job = prepare_pages(f.session, f.id, {}, options);
  ASSERT_TRUE(job);
  FakeOcrBackend backend;
  // Each inner list is one line of words. The fake gives the same lines for both pages it is
  // shown, so one set of expectations fits both.
  backend.lines = {{fake_word("scan", 0, 0, 100, 50), fake_word("", 200, 0, 220, 20)},
                   {fake_word("dropped", 10, 10, 10, 30)}};
  const std::vector<PageOutcome> outcomes = recognize_job(*job, backend);
  ASSERT_EQ(outcomes.size(), 3U);
  // Blank glyphs are no text: page 2 is read, page 3 is not.
  for (int page = 0; page < 2; ++page) {
    const PageOutcome& o = outcomes[page];
    EXPECT_FALSE(o.message) << *o.message;
    ASSERT_EQ(o.words.size(), 2U) << "the zero-width word is dropped";
    EXPECT_EQ(o.words[0].text, "scan");
    EXPECT_NEAR(o.words[0].origin.x, 0, 1e-4);
    // The word's bottom is at pixel 50, which is 25 points below the top of a page 100 points
    // high, hence y 75. Its height of 50 pixels is the 25 points of up.
    EXPECT_NEAR(o.words[0].origin.y, 75, 1e-4);
    EXPECT_NEAR(o.words[0].across.x, 50, 1e-4);
    EXPECT_NEAR(o.words[0].up.y, 25, 1e-4);
    EXPECT_EQ(o.words[1].text, "") << "a word without text keeps its place";
    EXPECT_TRUE(o.notes.empty());
  }
  // A skipped page still gets its outcome, in its place in the list, with the reason as the
  // message and no words.
  EXPECT_EQ(outcomes[2].message, std::string(kPageHasText));
  EXPECT_TRUE(outcomes[2].words.empty());
  // Two calls for three pages: the page with text does not reach the back end. Without images on
  // the page the raster stays at the asked 144 dpi and is not enlarged.
  EXPECT_EQ(backend.seen, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{400, 200}, {400, 200}}));
  EXPECT_EQ(backend.languages_asked, (std::vector<std::string>{"ru", "ru"}));
}

// The scan has 300 pixels over 144 points, which is 2 inches, so 150 ppi. The expected 600 x 300
// pixels are the same 2 x 1 inches at 300 dpi.
TEST(OcrRecognizeJob, AScanBelowTheAskedResolutionIsReadAtIt) {
  // A 144 x 72-point page filled by a 300 x 150-pixel scan: 150 ppi. Its
  // words land on the same place of the page whatever it is read at.
  const std::string scan = testing::stream(
      std::string(300 * 150, '\xFF'),
      "/Type /XObject /Subtype /Image /Width 300 /Height 150 /ColorSpace /DeviceGray /BitsPerComponent 8");
  const std::string pdf = testing::one_page("q 144 0 0 72 0 0 cm /A Do Q", "/MediaBox [0 0 144 72]",
                                            "<< /XObject << /A 5 0 R >> >>", {scan});
  struct Case {
    float dpi;
    bool denoise;
    std::pair<std::uint32_t, std::uint32_t> seen;
  };
  // Rendered at the scan's own 150 ppi (at most the asked resolution),
  // then brought up to 300, where the models read best, whatever was
  // asked; a cleaning step brings it to 300 as well. Asked at 100 dpi it
  // is rendered at 100 and brought up from there.
  const Case cases[] = {{300, false, {600, 300}}, {600, false, {600, 300}}, {200, false, {600, 300}},
                        {150, false, {600, 300}}, {150, true, {600, 300}},   {100, false, {600, 300}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    SessionFixture f(pdf);
    OcrOptions options;
    options.dpi = c.dpi;
    options.denoise = c.denoise;
    auto job = prepare_pages(f.session, f.id, {}, options);
    ASSERT_TRUE(job);
    FakeOcrBackend backend;
    // A word over the middle fifth of the prepared image's width.
    const float w = static_cast<float>(c.seen.first), h = static_cast<float>(c.seen.second);
    // The box is given in fractions of the image the back end sees, so the expected place does not
    // depend on the resolution: 0.4 of 144 points is 57.6, a fifth of it is 28.8, and half of 72
    // is 36. An error in undoing the enlargement would shift these numbers.
    backend.lines = {{fake_word("scan", 0.4F * w, 0.25F * h, 0.6F * w, 0.5F * h)}};
    const std::vector<PageOutcome> outcomes = recognize_job(*job, backend);
    ASSERT_EQ(outcomes.size(), 1U);
    EXPECT_EQ(backend.seen, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{c.seen}));
    ASSERT_EQ(outcomes[0].words.size(), 1U);
    EXPECT_NEAR(outcomes[0].words[0].origin.x, 57.6, 0.5);
    EXPECT_NEAR(outcomes[0].words[0].origin.y, 36, 0.5);
    EXPECT_NEAR(outcomes[0].words[0].across.x, 28.8, 0.5);
  }
}

// A 200 x 100 page whose only text is a typed Fill & Sign item: a FreeText
// comment showing "Typed" in 12-point Helvetica from (12, 45).
std::string page_with_typed_item() {
  // The extra objects are numbered from 5 as listed: the annotation is 5, its appearance stream 6
  // and the font 7. The references in the strings depend on that order. The content stream is
  // empty, so the text comes from the annotation's appearance alone.
  return testing::one_page(
      "", "/MediaBox [0 0 200 100] /Annots [5 0 R]", "<< >>",
      {"<< /Type /Annot /Subtype /FreeText /Rect [10 40 150 60] /Contents (Typed) /IT /FreeTextTypewriter "
       "/SVFillSign true /AP << /N 6 0 R >> >>",
       testing::stream(
           "BT /F1 12 Tf 2 5 Td (Typed) Tj ET",
           "/Type /XObject /Subtype /Form /BBox [0 0 140 20] /Resources << /Font << /F1 7 0 R >> >> "),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

// A page whose only text is an artifact (a running head, a page number, a
// header this program added) is read; one with text of its own beside it
// is not.
TEST(OcrRecognizeJob, TheTextOfArtifactsIsNoPageText) {
  // The BDC and EMC operators enclose the text as an artifact. The "Body" line that one of the two
  // passes adds comes after EMC and is ordinary page text.
  const std::string head =
      "/Artifact <</Type /Pagination /Subtype /Header /SVMark /HeaderFooter>> BDC BT /F1 12 Tf "
      "10 80 Td (Header) Tj ET EMC\n";
  for (const bool own_text : {false, true}) {
    SessionFixture f(testing::one_page(head + (own_text ? "BT /F1 12 Tf 10 30 Td (Body) Tj ET\n" : ""),
                                       "/MediaBox [0 0 200 100]", "<< /Font << /F1 5 0 R >> >>",
                                       {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
    OcrOptions options;
    options.dpi = 144;
    auto job = prepare_pages(f.session, f.id, {}, options);
    ASSERT_TRUE(job);
    // job_shows_text and the per-page check in recognize_job have to agree about artifacts.
    // Otherwise a document could be announced as having text while its pages are read, or the
    // other way round.
    EXPECT_EQ(job_shows_text(*job), own_text);
    FakeOcrBackend backend;
    backend.lines = {{fake_word("scan", 200, 100, 300, 140)}};
    const std::vector<PageOutcome> outcomes = recognize_job(*job, backend);
    ASSERT_EQ(outcomes.size(), 1U);
    EXPECT_EQ(outcomes[0].message, own_text ? std::optional<std::string>(kPageHasText) : std::nullopt);
  }
}

TEST(OcrRecognizeJob, TheTextOfCommentsIsNoPageText) {
  SessionFixture f(page_with_typed_item());
  // Makes sure that the item's text really is among the rendered glyphs. If it were missing, the
  // checks below would pass without showing that comments are told apart from page text.
  ASSERT_FALSE(page_glyphs(f, 0).empty()) << "the item shows its text";
  OcrOptions options;
  options.dpi = 144;
  auto job = prepare_pages(f.session, f.id, {}, options);
  ASSERT_TRUE(job);
  EXPECT_FALSE(job_shows_text(*job));
  FakeOcrBackend backend;
  // The item's word (raster pixels 24..90 x 86..110) and one of the scan.
  backend.lines = {{fake_word("Typed", 24, 86, 90, 110), fake_word("scan", 200, 0, 300, 40)}};
  const std::vector<PageOutcome> outcomes = recognize_job(*job, backend);
  ASSERT_EQ(outcomes.size(), 1U);
  EXPECT_FALSE(outcomes[0].message) << *outcomes[0].message;
  // The page is read; the item's own word is not written twice.
  ASSERT_EQ(outcomes[0].words.size(), 1U);
  EXPECT_EQ(outcomes[0].words[0].text, "scan");
  // The item's glyphs do not make the page count as one with text, but they still cover recognised
  // words. These are two separate questions, and using one glyph list for both would either skip
  // the page or write the word again.
  EXPECT_EQ(outcomes[0].already_on_page, 1U);
}

// Words of a line get the highest top and the lowest bottom among them, here 10 to 50 pixels, so
// that selected text forms an even band. This is done just when the words overlap in height:
// "upper" ends at 100 and "lower" starts at 105, so they keep their own boxes.
TEST(OcrRecognizeJob, WordsOfALineShareItsTopAndBottom) {
  SessionFixture f(three_pages());
  OcrOptions options;
  options.dpi = 144;
  options.skip_text_pages = false;
  options.keep_words_over_text = true;
  const std::array<std::uint64_t, 1> first{0};
  auto job = prepare_pages(f.session, f.id, first, options);
  ASSERT_TRUE(job);
  FakeOcrBackend backend;
  // "ox" has only short letters, "lip" reaches above and below them; the
  // second "line" is two words stacked one above the other (two lines read
  // as one).
  backend.lines = {{fake_word("ox", 0, 20, 40, 40), fake_word("lip", 50, 10, 90, 50)},
                   {fake_word("upper", 0, 60, 40, 100), fake_word("lower", 50, 105, 90, 145)}};
  const std::vector<PageOutcome> outcomes = recognize_job(*job, backend);
  ASSERT_EQ(outcomes.size(), 1U);
  const std::vector<PageWord>& w = outcomes[0].words;
  ASSERT_EQ(w.size(), 4U);
  EXPECT_DOUBLE_EQ(w[0].origin.y, w[1].origin.y);
  EXPECT_DOUBLE_EQ(w[0].up.y, w[1].up.y);
  EXPECT_NEAR(w[0].up.y, 20, 1e-4) << "the line's band, 40 pixels at two a point";
  EXPECT_NE(w[2].origin.y, w[3].origin.y) << "words of two lines keep their boxes";
}

TEST(OcrRecognizeJob, WordsOnTheExistingTextAreCountedUnlessKept) {
  SessionFixture f(three_pages());
  const std::vector<render::text::Glyph> glyphs = page_glyphs(f, 2);
  ASSERT_FALSE(glyphs.empty());
  // The glyph's own box serves as the word's box, so the overlap is complete whatever the font's
  // metrics are.
  const render::text::Glyph& h = glyphs[0];
  FakeOcrBackend backend;
  // At 72 dpi a prepared pixel is a point: one word on the "H", one clear.
  backend.lines = {{fake_word("H", h.x0, h.y0, h.x1, h.y1), fake_word("clear", 100, 80, 150, 95)}};
  struct Case {
    bool force;
    bool keep;
    std::size_t words;
    std::uint64_t already;
  };
  // By default the word on the "H" is left out and counted. Forcing recognition takes the existing
  // text out of account, and keeping words over text turns the sorting off, so both give two words
  // and a count of 0.
  for (const Case& c : {Case{false, false, 1, 1}, Case{true, false, 2, 0}, Case{false, true, 2, 0}}) {
    OcrOptions options;
    options.dpi = 72;
    // Needed in the rows that do not force recognition: with skipping on, the page would end with
    // a message before its words were compared with the glyphs.
    options.skip_text_pages = false;
    options.force_ocr = c.force;
    options.keep_words_over_text = c.keep;
    const std::uint64_t page[] = {2};
    const auto job = prepare_pages(f.session, f.id, page, options);
    ASSERT_TRUE(job);
    const std::vector<PageOutcome> outcomes = recognize_job(*job, backend);
    ASSERT_EQ(outcomes.size(), 1U);
    EXPECT_FALSE(outcomes[0].message);
    EXPECT_EQ(outcomes[0].words.size(), c.words) << c.force << c.keep;
    EXPECT_EQ(outcomes[0].already_on_page, c.already) << c.force << c.keep;
    if (c.words == 1) {
      EXPECT_EQ(outcomes[0].words[0].text, "clear");
    }
  }
}

// The note depends on editable output, where the words are drawn in a real font. It gives one
// total for the page and counts characters, not bytes: "абв" takes six bytes in UTF-8 and counts
// as 3.
TEST(OcrRecognizeJob, EditableOutputNotesCharactersNoFontShows) {
  SessionFixture f(three_pages());
  struct Case {
    std::vector<std::string> texts;
    bool editable;
    std::vector<std::string> notes;
  };
  // Accented Latin letters and a tab cause no note. The third row has its characters spread over
  // words, 2 + 0 + 1, and still gives a single note of 3.
  const Case cases[] = {
      {{"Größe", "tab\there"}, true, {}},
      {{"абв"}, true, {"3 characters had no font that could show them and appear as ? in the output"}},
      {{"аб", "x", "в"}, true, {"3 characters had no font that could show them and appear as ? in the output"}},
      {{"абв"}, false, {}},
  };
  for (const Case& c : cases) {
    FakeOcrBackend backend;
    vo::Line line;
    float x = 0;
    for (const std::string& text : c.texts) {
      line.push_back(fake_word(text, x, 0, x + 20, 10));
      x += 30;
    }
    backend.lines = {line};
    OcrOptions options;
    options.dpi = 72;
    options.editable = c.editable;
    const std::uint64_t page[] = {0};
    const auto job = prepare_pages(f.session, f.id, page, options);
    ASSERT_TRUE(job);
    const std::vector<PageOutcome> outcomes = recognize_job(*job, backend);
    ASSERT_EQ(outcomes.size(), 1U);
    EXPECT_EQ(outcomes[0].notes, c.notes) << c.texts[0];
  }
}

// Whatever goes wrong with a page ends up as the message of its own outcome, without words, and
// the job goes on with the next page.
TEST(OcrRecognizeJob, RegionsAndFailuresBecomePageMessages) {
  SessionFixture f(three_pages());
  FakeOcrBackend backend;
  backend.lines = {{fake_word("w", 0, 0, 10, 10)}};
  const std::uint64_t pages[] = {0, 1};
  struct Case {
    std::optional<std::array<float, 4>> region;
    std::optional<std::string> failure;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {std::array<float, 4>{250, 0, 300, 50}, std::nullopt, std::string(kRegionOutside)},
      {std::array<float, 4>{0, kNaN, 10, 10}, std::nullopt, std::string(kRegionOutside)},
      {std::nullopt, std::string("boom"), std::string("text recognition failed: boom")},
  };
  for (const Case& c : cases) {
    // The back end is shared by the rows, so the failure is set in each pass, also to none. The
    // region rows then get their message from the region and not from a failing back end.
    backend.failure = c.failure;
    OcrOptions options;
    options.dpi = 72;
    options.region = c.region;
    const auto job = prepare_pages(f.session, f.id, pages, options);
    ASSERT_TRUE(job);
    const std::vector<PageOutcome> outcomes = recognize_job(*job, backend);
    ASSERT_EQ(outcomes.size(), 2U) << "a failed page does not stop the next";
    for (const PageOutcome& o : outcomes) {
      EXPECT_EQ(o.message, c.message);
      EXPECT_TRUE(o.words.empty());
    }
  }

  // A region is cut out and the words are placed from its origin.
  backend.failure.reset();
  // The runs above may have left sizes in seen, and the check below reads its first entry.
  backend.seen.clear();
  OcrOptions options;
  options.dpi = 72;
  // The left edge 50.5 rounds down to pixel 50, so the cut is 50 to 90 by 20 to 60, or 40 x 40.
  // The words are placed from the rounded edge: x is 50 and not 50.5, and a bottom at 20 + 10 = 30
  // points from the top gives y 70.
  options.region = std::array<float, 4>{50.5F, 20, 90, 60};
  const auto job = prepare_pages(f.session, f.id, pages, options);
  ASSERT_TRUE(job);
  const std::vector<PageOutcome> outcomes = recognize_job(*job, backend);
  ASSERT_EQ(outcomes.size(), 2U);
  EXPECT_EQ(backend.seen[0], (std::pair<std::uint32_t, std::uint32_t>{40, 40}));
  ASSERT_EQ(outcomes[0].words.size(), 1U);
  EXPECT_NEAR(outcomes[0].words[0].origin.x, 50, 1e-4);
  EXPECT_NEAR(outcomes[0].words[0].origin.y, 70, 1e-4);
}

// One page with visible text is enough, here the third. Spaces alone do not count, just as they do
// not make recognize_job skip a page.
TEST(OcrRecognizeJob, ShowsTextWhenAnyPageHasVisibleText) {
  SessionFixture with_text(three_pages());
  const auto job = prepare_pages(with_text.session, with_text.id, {}, OcrOptions{});
  ASSERT_TRUE(job);
  EXPECT_TRUE(job_shows_text(*job));
  SessionFixture blank(testing::text_pages({"", "  "}));
  const auto blank_job = prepare_pages(blank.session, blank.id, {}, OcrOptions{});
  ASSERT_TRUE(blank_job);
  EXPECT_FALSE(job_shows_text(*blank_job));
}

TEST(OcrRecognizePages, RefusesUnknownAndReadOnlyDocuments) {
  SessionFixture f(three_pages());
  auto missing = recognize_pages(f.session, f.id + 1, {}, OcrOptions{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no such document");
  // The reason stored on the document is returned word for word as the error, so it has to be fit
  // to show to the user.
  f.doc().read_only_reason = "the file is signed";
  auto read_only = recognize_pages(f.session, f.id, {}, OcrOptions{});
  ASSERT_FALSE(read_only);
  EXPECT_EQ(read_only.error(), "the file is signed");
  // The variant for forms has no error to return: an unknown document gives an empty list, the
  // same as a page without labels.
  EXPECT_TRUE(recognize_for_forms(f.session, f.id + 1, 0, page_info(200, 100)).empty());
}

TEST(OcrRecognizePages, RealModelsWriteASearchableLayerAsOneStep) {
  // The rest needs the model files on disk, so a machine without them skips the test and does not
  // fail it.
  if (!vo::find_model_dir()) GTEST_SKIP() << "no recognition models";
  const std::string pdf = testing::one_page("BT /F1 40 Tf 30 120 Td (SEARCHABLE WORDS) Tj ET",
                                            "/MediaBox [0 0 500 250]",
                                            "<< /Font << /F1 5 0 R >> >>",
                                            {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  SessionFixture f(pdf);
  OcrOptions options;
  options.language = "en";
  auto skipped = recognize_pages(f.session, f.id, {}, options);
  ASSERT_TRUE(skipped) << skipped.error();
  ASSERT_EQ(skipped->size(), 1U);
  EXPECT_EQ((*skipped)[0].message, std::string(kPageHasText));
  // A run that skipped all its pages must not leave an undo step, since the document did not
  // change.
  EXPECT_TRUE(f.doc().undo_stack.empty());

  options.force_ocr = true;
  auto read = recognize_pages(f.session, f.id, {}, options);
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->size(), 1U);
  ASSERT_FALSE((*read)[0].words.empty());
  // The words are joined without spaces, so the check below still holds when the models split the
  // word. It looks for a part of the word, which leaves room for a misread ending.
  std::string all;
  for (const PageWord& word : (*read)[0].words) {
    all += word.text;
    // Every word lies on the text line (y 120 .. 160 or so).
    EXPECT_GT(word.origin.y, 90);
    EXPECT_LT(word.origin.y + word.up.y, 190);
  }
  EXPECT_NE(all.find("SEARCH"), std::string::npos) << all;
  // Recognition and writing the layer count as one change, so a single undo takes all of it back.
  ASSERT_EQ(f.doc().undo_stack.size(), 1U);
  EXPECT_EQ(f.doc().undo_stack.back().label.text, kRecognizeTextLabel);
}

// The result is left, bottom, right, top in the frame of the page as displayed, with y growing
// upwards. The displayed page is 200 points high, so a label 20 to 30 points from the top lies at
// y 170 to 180. The word 3 points tall falls under the limit of 4 and is left out.
TEST(OcrFormLabels, WordsComeInTheBottomUpDisplayFrameAtLeastFourPointsTall) {
  // A 200 x 100 page turned by 90 degrees shows 100 x 200.
  std::string pdf = testing::one_page("", "/MediaBox [0 0 200 100] /Rotate 90");
  SessionFixture f(pdf);
  const render::PageInfo info = f.doc().pages()[0];
  ASSERT_EQ(info.rotation, 90);
  const std::uint64_t page[] = {0};
  struct Case {
    std::optional<std::string> missing;
    std::vector<std::string> asked;
  };
  // When the back end has no model for "ru", the label is read with "en" instead. With "ru"
  // present there is one reading, although the label is in Latin letters: the second reading of
  // whole pages does not apply to labels.
  for (const Case& c : {Case{std::nullopt, {"ru"}}, Case{"ru", {"ru", "en"}}}) {
    OcrOptions options = form_label_options();
    options.dpi = 72;
    auto job = prepare_pages(f.session, f.id, page, options);
    ASSERT_TRUE(job);
    FakeOcrBackend backend;
    backend.missing_language = c.missing;
    // Points of the displayed page from its top-left: a label 10..50 x
    // 20..30, and a word 3 points tall.
    backend.lines = {{fake_word("Name", 10, 20, 50, 30), fake_word("tiny", 60, 20, 80, 23)}};
    const auto words = form_label_words(*job, backend, info);
    EXPECT_EQ(backend.languages_asked, c.asked);
    ASSERT_EQ(words.size(), 1U);
    EXPECT_EQ(words[0].first, "Name");
    const std::array<double, 4> expected{10, 170, 50, 180};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(words[0].second[i], expected[i], 1e-3) << i;
  }
  // These settings matter to form detection: labels are read from pages without text of their own,
  // and no step may rotate or cut the image, or the boxes would no longer match the page.
  const OcrOptions options = form_label_options();
  EXPECT_EQ(options.language, "ru");
  EXPECT_TRUE(options.skip_text_pages);
  EXPECT_FALSE(options.force_ocr || options.region || options.editable || options.deskew);
}

// The threshold itself counts as low, while an absent or negative confidence does not count at
// all. At 60 these are 59, 60 and 0, so 3 words. The page numbers are counted from 1 and sorted,
// although the outcomes come in the order 4, 0, 2, 3.
TEST(OcrLowConfidence, CountsPresentConfidencesUpToTheThreshold) {
  const auto word = [](std::optional<float> confidence) {
    PageWord w;
    w.confidence = confidence;
    return w;
  };
  std::vector<PageOutcome> outcomes(4);
  outcomes[0].page = 4;
  outcomes[0].words = {word(59), word(60), word(61), word(std::nullopt)};
  outcomes[1].page = 0;
  outcomes[1].words = {word(0), word(-1)};
  outcomes[2].page = 2;
  outcomes[2].words = {word(90)};
  outcomes[3].page = 3;
  // An outcome with a message counts as not read, so its word with confidence 10 is missing from
  // the summaries, even at a threshold of 100.
  outcomes[3].message = "the page already contains text";
  outcomes[3].words = {word(10)};
  struct Case {
    float threshold;
    std::optional<std::pair<std::uint64_t, std::vector<std::uint64_t>>> summary;
  };
  // At 100 the words are 59, 60, 61, 0 and 90, so 5 on pages 1, 3 and 5. At -1 there is no summary
  // rather than one with a count of 0, although a word has exactly that confidence.
  const Case cases[] = {
      {60, std::pair<std::uint64_t, std::vector<std::uint64_t>>{3, {1, 5}}},
      {0, std::pair<std::uint64_t, std::vector<std::uint64_t>>{1, {1}}},
      {-1, std::nullopt},
      {100, std::pair<std::uint64_t, std::vector<std::uint64_t>>{5, {1, 3, 5}}},
  };
  for (const Case& c : cases) EXPECT_EQ(low_confidence_summary(outcomes, c.threshold), c.summary) << c.threshold;
  EXPECT_FALSE(low_confidence_summary({}, 60));
}

}  // namespace
}  // namespace vexa::engine::ocr
