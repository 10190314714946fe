/*
 * Draws ink strokes on shaded paper and follows such a photo to a cut-out signature: capture
 * proposes a frame and may turn the photo, then find_signature keeps the ink inside a frame as a
 * transparent picture. Expected values come from the stroke coordinates, so moving a stroke means
 * recomputing them. The last two tests hand encoded files to the loaders and decoder and check
 * refusals, upright turning and reduction.
 */
#include "engine/scan/signature_extract.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "testing/image_files.hpp"

namespace vexa::engine::signature_scan {
namespace {

namespace images = testing::images;

// A photo of paper lit unevenly (brighter on the left) with `strokes`
// (rectangles x0, y0, x1, y1) drawn in `ink`.
struct Drawn {
  Photo photo;
  std::vector<std::uint8_t> stroke;  // 1 where ink was drawn
};

// Strokes are half-open, so {60, 80, 340, 86} is 280 by 6 pixels, and they must lie inside w x h
// because they index `mark` directly.
Drawn paper_photo(std::uint32_t w, std::uint32_t h, const std::vector<std::array<std::uint32_t, 4>>& strokes,
                  std::array<std::uint8_t, 3> ink = {20, 20, 30}) {
  std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3);
  std::vector<std::uint8_t> mark(std::size_t{w} * h, 0);
  for (const auto& s : strokes)
    for (std::uint32_t y = s[1]; y < s[3]; ++y)
      for (std::uint32_t x = s[0]; x < s[2]; ++x) mark[std::size_t{y} * w + x] = 1;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const double light = 235 - 60.0 * x / w;  // shading across the sheet
      std::uint8_t* p = rgb.data() + (std::size_t{y} * w + x) * 3;
      for (int c = 0; c < 3; ++c)
        p[c] = mark[std::size_t{y} * w + x] ? ink[c] : static_cast<std::uint8_t>(light - 8 * c);
    }
  }
  return {Photo{std::make_shared<const std::vector<std::uint8_t>>(std::move(rgb)), w, h}, std::move(mark)};
}

TEST(Capture, ProposesACentralFrameWithoutInkAndExtractionThenRefuses) {
  Drawn blank = paper_photo(2100, 1400, {});
  const FrameRect frame = fill_sign::capture(blank.photo);
  // The frame is centred: 300 + 1500 + 300 = 2100 across and 490 + 420 + 490 = 1400 down.
  EXPECT_EQ(frame, (FrameRect{300, 490, 1500, 420}));
  const auto found = find_signature(blank.photo, frame, 50, 2400);
  ASSERT_FALSE(found);
  EXPECT_EQ(photo_error_text(found.error()),
            "No signature was found in the frame. Move the frame over the signature or raise the ink sensitivity.");
}

TEST(Capture, FramesTheSignatureAndTurnsASidewaysOneUpright) {
  // Two words side by side and a smudge far below them.
  Drawn words = paper_photo(800, 600, {{100, 280, 300, 290}, {340, 270, 600, 286}, {400, 560, 404, 564}});
  // The words' common box is 100..600 by 270..290. The frame has to hold both despite the 40-pixel
  // gap, yet end above row 500, which leaves out the smudge at row 560.
  const FrameRect frame = fill_sign::capture(words.photo);
  EXPECT_EQ(words.photo.width, 800U);
  EXPECT_LE(frame.x, 100U);
  EXPECT_GE(frame.x + frame.width, 600U);
  EXPECT_LE(frame.y, 270U);
  EXPECT_GE(frame.y + frame.height, 290U);
  EXPECT_LT(frame.y + frame.height, 500U);

  // A stroke 12 wide and 500 high: capture turns the photo itself, so the caller's 600 x 800
  // becomes 800 x 600 and the frame is measured in the turned photo.
  Drawn sideways = paper_photo(600, 800, {{280, 100, 292, 600}});
  const FrameRect turned = fill_sign::capture(sideways.photo);
  EXPECT_EQ(sideways.photo.width, 800U);
  EXPECT_EQ(sideways.photo.height, 600U);
  EXPECT_GT(turned.width, 2 * turned.height);
}

TEST(RotateQuarter, MovesPixelsAndTheRectangleTogether) {
  std::vector<std::uint8_t> rgb(3 * 2 * 3, 0);
  rgb[(1 * 3 + 2) * 3] = 200;  // pixel (2, 1) of a 3 x 2 photo
  Photo photo{std::make_shared<const std::vector<std::uint8_t>>(rgb), 3, 2};
  // The rectangle covers just the marked pixel, so both must land in the same place. The photo
  // changes in place, so the clockwise turn below starts from the 2 x 3 result.
  const FrameRect ccw = rotate_quarter(photo, Turn::Counterclockwise, {2, 1, 1, 1});
  ASSERT_EQ(photo.width, 2U);
  ASSERT_EQ(photo.height, 3U);
  EXPECT_EQ((*photo.rgb)[(0 * 2 + 1) * 3], 200);  // (y, W - 1 - x) = (1, 0)
  EXPECT_EQ(ccw, (FrameRect{1, 0, 1, 1}));
  const FrameRect back = rotate_quarter(photo, Turn::Clockwise, ccw);
  EXPECT_EQ(back, (FrameRect{2, 1, 1, 1}));
  EXPECT_EQ(*photo.rgb, rgb);
}

TEST(FindSignature, InkComesOutInItsColourOnATransparentBackground) {
  // Strokes on shaded paper; the picture's opaque pixels must cover the
  // drawn strokes.
  const std::vector<std::array<std::uint32_t, 4>> strokes{{60, 80, 340, 86}, {100, 60, 106, 130}, {200, 70, 300, 75}};
  Drawn drawn = paper_photo(400, 200, strokes, {20, 40, 170});
  const FrameRect frame{0, 0, 400, 200};
  const auto found = find_signature(drawn.photo, frame, 50, 2400);
  ASSERT_TRUE(found) << photo_error_text(found.error());
  const SignatureImage& image = *found;
  // The crop: the strokes' box (60..340, 60..130) with 8 pixels of margin.
  EXPECT_EQ(image.width, 340U - 60 + 16);
  EXPECT_EQ(image.height, 130U - 60 + 16);
  std::size_t drawn_pixels = 0, covered = 0, stray = 0;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.pixels->data() + (std::size_t{y} * image.width + x) * 4;
      // Crop pixel (0, 0) is photo pixel (52, 52), since the strokes' box starts at 60 on both
      // axes and the margin takes 8.
      const bool ink = drawn.stroke[std::size_t{y + 52} * 400 + x + 52];
      drawn_pixels += ink;
      covered += ink && p[3] >= 128;
      stray += !ink && p[3] >= 128;
      // Partly transparent pixels must carry the full ink colour too, so the colour is not
      // premultiplied by alpha.
      if (p[3] > 0) {
        EXPECT_EQ(p[0], 20);
        EXPECT_EQ(p[2], 170);
      }
    }
  }
  // The strokes hold 1680 + 420 + 500 pixels less 36 where two cross, 2564 in all: at least 2307
  // must be covered and at most 255 may be stray.
  EXPECT_GE(covered, drawn_pixels * 9 / 10);
  EXPECT_LT(stray, drawn_pixels / 10);
  EXPECT_EQ((*image.pixels)[3], 0);  // the corner is paper
}

TEST(SignatureImages, LoadersCheckFormatSizeAndOrientation) {
  EXPECT_EQ(image_error_text(load_image(std::vector<std::uint8_t>{}).error()), "Choose a PNG or JPEG image.");
  const std::vector<std::uint8_t> gif{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0};
  EXPECT_EQ(photo_error_text(load_photo(gif).error()), "Choose a PNG or JPEG photo.");
  // These bytes are no PNG either, so the size message shows that the length is judged before the
  // format.
  const std::vector<std::uint8_t> huge(kMaxImageFileBytes + 1, 0x89);
  EXPECT_EQ(image_error_text(load_image(huge).error()),
            "Choose an image smaller than 4 MiB and 32 megapixels (at most 8192 pixels per side).");
  EXPECT_EQ(photo_error_text(load_photo(huge).error()),
            "Choose a photo smaller than 4 MiB and 32 megapixels (at most 8192 pixels per side).");
  const images::Bytes png = images::write_png({.width = 20, .height = 10, .samples = images::ramp(20, 10, 1)});
  // Forty bytes hold the PNG signature and the header chunk (8 + 25), so the file is recognised as
  // PNG and fails only in decoding.
  const auto truncated = load_photo(std::span(png).first(40));
  ASSERT_FALSE(truncated);
  EXPECT_TRUE(photo_error_text(truncated.error()).starts_with("Couldn't decode the signature image: "));

  // A quarter-turn orientation tag: the upright picture is as wide as the
  // file is high.
  images::JpegRecipe recipe{.width = 24, .height = 8, .components = 3, .samples = images::ramp(24, 8, 3)};
  recipe.segments.push_back({0xE1, images::exif_orientation(6)});
  const images::Bytes jpeg = images::write_jpeg(recipe);
  EXPECT_EQ(file_orientation(jpeg), 6);
  const auto turned = load_photo(jpeg);
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->width, 8U);
  EXPECT_EQ(turned->height, 24U);
  const auto picture = load_image(jpeg);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 8U);
  EXPECT_EQ((*picture->pixels)[3], 255);
}

TEST(SignatureImages, LargePicturesAreReducedToTheKeptSize) {
  struct Case {
    std::uint32_t width, height, kept_width, kept_height;
  };
  // The first case is bound by the side limit, the second by the area: 2803 x 1495 is 4190485,
  // just under 4096 x 1024 = 4194304. The proportions are kept as far as whole pixels allow, and a
  // single row stays one row.
  for (const Case c : {Case{5000, 500, 4090, 409}, Case{3000, 1600, 2803, 1495}, Case{4097, 1, 4096, 1}}) {
    const images::Bytes png =
        images::write_png({.width = c.width, .height = c.height, .samples = images::Samples(std::size_t{c.width} * c.height, 90)});
    const auto decoded = decode_image(png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, c.kept_width) << c.width;
    EXPECT_EQ(decoded->height, c.kept_height) << c.width;
    EXPECT_EQ(decoded->rgba[0], 90);
  }
}

}  // namespace
}  // namespace vexa::engine::signature_scan
