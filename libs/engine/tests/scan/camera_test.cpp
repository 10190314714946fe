/*
 * Checks the camera path on whole PDF pages: finding a photographed sheet, straightening it into a
 * new page picture, and choosing the pixel density. A synthetic photo with known corners is
 * wrapped in a one-page PDF and opened in a session, where edits land on the document's undo
 * stack. Detection gives corners in user space, the same space enhance_page() takes them in, so
 * kSheet serves as the expected answer of one and the input of the other.
 */
#include "engine/scan/camera.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <cmath>
#include <string>

#include "edit/images/images.hpp"
#include "session_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine::camera {
namespace {

using test::SessionFixture;

// A photo of 400 x 300 pixels: a dark table with a light sheet whose
// corners (pixels) are (60, 40), (340, 55), (350, 270), (45, 255).
std::string photo_samples() {
  const double q[8] = {60, 40, 340, 55, 350, 270, 45, 255};
  std::string out;
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 400; ++x) {
      // Keeps the pixels whose centre is on the inner side of all four edges, which needs the
      // corners to go round in the order given in q.
      bool inside = true;
      for (int k = 0; k < 4; ++k) {
        const int n = (k + 1) % 4;
        inside = inside && (q[2 * n] - q[2 * k]) * (y + 0.5 - q[2 * k + 1]) -
                                   (q[2 * n + 1] - q[2 * k + 1]) * (x + 0.5 - q[2 * k]) >= 0;
      }
      // 0xE6 is 230 for the sheet and 0x38 is 56 for the table.
      const char v = inside ? '\xE6' : '\x38';
      out.append(3, v);
    }
  }
  return out;
}

// The photo drawn over a 200 x 150 point page (2 pixels a point), with an
// optional /Rotate.
std::string photo_page(int rotate = 0) {
  // The resources below name this image as object 5, so the page depends on one_page() giving its
  // first extra object that number.
  const std::string image = testing::stream(
      photo_samples(), "/Type /XObject /Subtype /Image /Width 400 /Height 300 /ColorSpace /DeviceRGB /BitsPerComponent 8");
  return testing::one_page("q 200 0 0 150 0 0 cm /P Do Q", fmt::format("/MediaBox [0 0 200 150] /Rotate {}", rotate),
                           "<< /XObject << /P 5 0 R >> >>", {image});
}

// The sheet's corners in user space: pixels halved, y flipped.
const Corners kSheet{30, 130, 170, 122.5, 175, 15, 22.5, 22.5};

// Both sets go through order_corners(), so it doesn't matter at which corner the found set starts.
// kSheet's first corner comes from pixel (60, 40): x is 60 / 2 = 30 and y is 150 - 40 / 2 = 130.
// The 2.5 points allowed are 5 pixels of the photo.
void expect_near_sheet(const Corners& found) {
  const auto ordered = geom::perspective::order_corners(found);
  ASSERT_TRUE(ordered);
  const auto want = *geom::perspective::order_corners(kSheet);
  for (std::size_t k = 0; k < 8; ++k) EXPECT_NEAR((*ordered)[k], want[k], 2.5) << k;
}

TEST(DetectPageEdges, FindsTheSheetInUserSpaceWhateverThePageRotation) {
  // /Rotate only turns how the page is shown. User space stays as it was, so one set of expected
  // corners holds for all four angles.
  for (int rotate : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotate);
    SessionFixture f(photo_page(rotate));
    const auto found = detect_page_edges(f.session, f.id, 0);
    ASSERT_TRUE(found);
    expect_near_sheet(*found);
  }
  SessionFixture f(photo_page());
  // Page indexes start at 0, so index 1 is past the end of this one-page document. That and an
  // unknown document id both give an empty result.
  EXPECT_FALSE(detect_page_edges(f.session, f.id, 1));
  EXPECT_FALSE(detect_page_edges(f.session, f.id + 1, 0));
}

TEST(EnhancePage, ReplacesThePageByTheStraightenedSheetAsOneUndoableStep) {
  struct Case {
    camera_clean::CameraLook look;
    const char* filter;
    const char* space;
  };
  const Case cases[] = {
      {camera_clean::CameraLook::Original, "DCTDecode", "DeviceRGB"},
      {camera_clean::CameraLook::Colour, "DCTDecode", "DeviceRGB"},
      {camera_clean::CameraLook::Greyscale, "DCTDecode", "DeviceGray"},
      {camera_clean::CameraLook::Bw, "FlateDecode", "DeviceGray"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.look));
    SessionFixture f(photo_page());
    // The whole file is kept so that undo can be checked byte for byte.
    const std::string before = f.bytes();
    const auto done = enhance_page(f.session, f.id, 0, kSheet, c.look, 40);
    ASSERT_TRUE(done) << done.error().fmt();
    ASSERT_EQ(f.doc().undo_stack.size(), 1U);
    EXPECT_EQ(f.doc().undo_stack.back().label.text, "Enhance camera image");
    // The picture takes the place of the page; a count of 2 would mean it had been added beside
    // it.
    ASSERT_EQ(f.doc().page_count(), 1U);
    // The longer of each pair of opposite sides, 305 x 215 pixels, at the
    // render's 2 pixels a point.
    const render::PageInfo& page = f.doc().pages()[0];
    // The bottom side runs from (45, 255) to (350, 270), about 305 pixels, and beats the top's
    // 280. The left and right sides are both about 215. Halved, they give 152.5 x 107.5 points.
    EXPECT_NEAR(page.width, 152.5, 0.6);
    EXPECT_NEAR(page.height, 107.5, 0.6);
    const auto images = edit::images::list_page_images(*f.doc().object_model, 0);
    ASSERT_TRUE(images);
    ASSERT_EQ(images->size(), 1U);
    const auto image = f.doc().object_model->get_object(images->front().object->number, images->front().object->generation);
    const cos::Dictionary& dict = image->as_stream()->dict;
    const cos::Object* filter = dict.get("Filter");
    ASSERT_TRUE(filter);
    // A PDF filter may be a single name or an array of names; for an array the first entry is
    // compared.
    const auto name = filter->as_name() ? filter->as_name() : (*filter->as_array())[0].as_name();
    EXPECT_EQ(name, c.filter);
    EXPECT_EQ(dict.get("ColorSpace")->as_name(), c.space);
    ASSERT_TRUE(f.session.undo(f.id));
    EXPECT_EQ(f.bytes(), before);
  }
}

TEST(EnhancePage, RefusesBeforeChangingAnything) {
  SessionFixture f(photo_page());
  struct Case {
    std::uint64_t page;
    Corners corners;
    const char* message;
  };
  // The index 1 is reported as page 2, since messages count from 1. In the second case all corners
  // lie on the line y = x and enclose nothing.
  const Case cases[] = {
      {1, kSheet, "there is no page 2"},
      {0, {0, 0, 10, 10, 20, 20, 30, 30}, "the four corners must enclose an area (a convex quadrilateral)"},
  };
  for (const Case& c : cases) {
    const auto refused = enhance_page(f.session, f.id, c.page, c.corners, camera_clean::CameraLook::Colour, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().fmt(), c.message);
  }
  EXPECT_EQ(enhance_page(f.session, f.id + 1, 0, kSheet, camera_clean::CameraLook::Colour, 0).error().fmt(),
            "no such document");
  // None of the refusals may leave an undo step behind.
  EXPECT_TRUE(f.doc().undo_stack.empty());
}

TEST(PictureDensity, TakesTheSharpestPictureOrThreeHundredDpi) {
  SessionFixture f(photo_page());
  // 400 pixels drawn across 200 points make 2 pixels a point. The blank page below has no picture
  // to measure, so it gets 300 / 72, about 4.17.
  EXPECT_FLOAT_EQ(picture_density(*f.doc().object_model, 0), 2.0f);
  SessionFixture blank(testing::one_page("BT ET", "/MediaBox [0 0 200 150]"));
  EXPECT_FLOAT_EQ(picture_density(*blank.doc().object_model, 0), 300.0f / 72);
}

}  // namespace
}  // namespace vexa::engine::camera
