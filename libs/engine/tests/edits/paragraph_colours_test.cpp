// Sampling the background and text colours around a paragraph from a
// rendering of its page.
#include "engine/edits/paragraph_colours.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "session_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine {
namespace {

// A 400 × 300 page that first paints `backdrop` and then shows "Heading" in
// 36-point Helvetica-Bold at (50, 150) in the fill colour `colour`.
std::string page(const std::string& backdrop, const std::string& colour,
                 const std::string& page_entries = "/MediaBox [0 0 400 300]") {
  return testing::one_page(backdrop + " " + colour + " rg BT /F1 36 Tf 50 150 Td (Heading) Tj ET",
                           page_entries, "<< /Font << /F1 5 0 R >> >>",
                           {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"});
}

// The heading's ink, from the baseline to the cap height.
constexpr content::Rect kHeading = {50, 150, 190, 176};

ColourSample sample(const std::string& pdf, const ParagraphArea& area) {
  test::SessionFixture f(pdf);
  return sample_paragraph_colours(*f.doc().object_model, f.doc().pages().at(0), 0, area);
}

void expect_colour(const Rgb& got, const Rgb& want, double tolerance, const char* what) {
  for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << what << " channel " << c;
}

TEST(ParagraphColours, SamplesBackgroundAndTextColours) {
  const struct {
    const char* name;
    std::string backdrop;
    std::string colour;
    Rgb background;
    Rgb text;
    double text_tolerance;
  } cases[] = {
      {"black on white", "", "0 0 0", {1, 1, 1}, {0, 0, 0}, 0.1},
      {"red on white", "", "1 0 0", {1, 1, 1}, {1, 0, 0}, 0.1},
      // Light text on a dark ground: the ink is the lightest part of the
      // inside, not the ground showing between the letters.
      {"yellow on dark green", "0 0.3 0 rg 0 0 400 300 re f", "1 1 0", {0, 0.3, 0}, {1, 1, 0}, 0.1},
      {"white on dark blue", "0 0 0.5 rg 20 100 300 120 re f", "1 1 1", {0, 0, 0.5}, {1, 1, 1}, 0.1},
      {"black on mid grey", "0.45 0.45 0.45 rg 0 0 400 300 re f", "0 0 0", {0.45, 0.45, 0.45}, {0, 0, 0}, 0.1},
      // Too faint to be the text's colour: black on a light ground, white
      // on a dark one.
      {"light grey on white", "", "0.8 0.8 0.8", {1, 1, 1}, {0, 0, 0}, 0},
      {"dark grey on black", "0 0 0 rg 0 0 400 300 re f", "0.15 0.15 0.15", {0, 0, 0}, {1, 1, 1}, 0},
  };
  for (const auto& c : cases) {
    const ColourSample got = sample(page(c.backdrop, c.colour), {kHeading, true});
    ASSERT_TRUE(got.colours.has_value()) << c.name << ": " << got.failure.value_or("no sample");
    expect_colour(got.colours->background, c.background, 0.01, c.name);
    expect_colour(got.colours->text, c.text, c.text_tolerance, c.name);
  }
}

TEST(ParagraphColours, FollowsThePageRotation) {
  // The heading inside a blue box on a page turned a quarter: the ring
  // around it is blue only if the rectangle is placed on the turned page.
  for (const char* rotate : {"/Rotate 90", "/Rotate 180", "/Rotate 270"}) {
    const ColourSample got = sample(
        page("0 0 0.6 rg 30 120 200 80 re f", "1 1 0", std::string("/MediaBox [0 0 400 300] ") + rotate),
        {kHeading, true});
    ASSERT_TRUE(got.colours.has_value()) << rotate;
    expect_colour(got.colours->background, {0, 0, 0.6}, 0.01, rotate);
  }
}

TEST(ParagraphColours, TakesWhiteWhenNoRingIsLeftInsideThePage) {
  // The paragraph covers the whole blue page: every pixel is inside it or
  // in the band around it.
  const ColourSample got =
      sample(page("0 0 1 rg 0 0 100 80 re f", "0 0 1", "/MediaBox [0 0 100 80]"), {{0, 0, 100, 80}, true});
  ASSERT_TRUE(got.colours.has_value());
  expect_colour(got.colours->background, {1, 1, 1}, 0, "background");
  expect_colour(got.colours->text, {0, 0, 1}, 0.01, "text");
}

TEST(ParagraphColours, GivesNoSampleForAParagraphItCannotCover) {
  const struct {
    const char* name;
    ParagraphArea area;
  } cases[] = {
      {"not coverable", {kHeading, false}},
      {"no width", {{50, 150, 50, 176}, true}},
      {"no height", {{50, 150, 190, 150}, true}},
      {"not finite", {{50, NAN, 190, 176}, true}},
      {"off the page", {{-500, -500, -400, -400}, true}},
  };
  for (const auto& c : cases) {
    const ColourSample got = sample(page("", "0 0 0"), c.area);
    EXPECT_FALSE(got.colours.has_value()) << c.name;
    EXPECT_FALSE(got.failure.has_value()) << c.name;
  }
}

TEST(ParagraphColours, LowersTheScaleForALargeParagraph) {
  EXPECT_EQ(sample_scale(100, 50), kSampleScale);
  const double scale = sample_scale(2008, 2008);
  EXPECT_LT(scale, kSampleScale);
  EXPECT_NEAR(2008 * scale * 2008 * scale, kMaxSamplePixels, 1);
}

}  // namespace
}  // namespace vexa::engine
