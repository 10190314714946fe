/*
 * Checks where a signature lands on a page and the edit step that puts it there, first for
 * pictures and then for typed text. Both kinds take a point that becomes the middle of the edge
 * where the signature starts, and a quarter turn swings the box around that point. Points that are
 * not finite give no result.
 */
#include "engine/scan/signature_placement.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace vexa::engine::fill_sign {
namespace {

TEST(SignatureRect, FitsTheBoxAndFollowsThePageRotation) {
  struct Case {
    double width, height;
    std::uint16_t rotation;
    bool initials;
    Rect want;
  };
  const Point at{100, 500};
  // A signature is fitted into 150 x 32, and initials get a height of 24. 600 x 200 scales to 96 x
  // 32, so y runs from 500 - 16 to 500 + 16; 1000 x 100 would be 320 wide at that height and is
  // reduced to 150 x 15.
  const Case cases[] = {
      {600, 200, 0, false, {100, 484, 196, 516}},
      {600, 200, 90, false, {84, 500, 116, 596}},
      {600, 200, 180, false, {4, 484, 100, 516}},
      {600, 200, 270, false, {84, 404, 116, 500}},
      {600, 200, 45, false, {100, 484, 196, 516}},  // other turns count as none
      {600, 200, 0, true, {100, 488, 172, 512}},
      {1000, 100, 0, false, {100, 492.5, 250, 507.5}},  // the width decides
  };
  for (const Case& c : cases) {
    const auto rect = signature_rect(c.width, c.height, c.rotation, at, c.initials);
    ASSERT_TRUE(rect);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR((*rect)[k], c.want[k], 1e-9) << c.width << " " << c.rotation;
  }
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(signature_rect(600, 200, 0, {inf, 500}, false));
  EXPECT_FALSE(signature_rect(600, 200, 0, {100, std::numeric_limits<double>::quiet_NaN()}, false));
}

TEST(AddSignature, BuildsOneLabelledStampStep) {
  signature_scan::SignatureImage image;
  image.width = 600;
  image.height = 200;
  // Three arbitrary bytes are enough because the PNG is passed on without being decoded; `pixels`
  // can stay unset for the same reason.
  image.png = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  for (bool initials : {false, true}) {
    const auto op = add_signature(image, 2, 0, {100, 500}, initials, "Ann");
    ASSERT_TRUE(op);
    const auto* batch = op->as<EditOp::Batch>();
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->label, initials ? "Add initials" : "Add signature");
    ASSERT_EQ(batch->ops.size(), 1U);
    const auto* stamp = batch->ops[0].as<EditOp::AddPictureStamp>();
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->page, 2U);
    EXPECT_EQ(stamp->stamp_name, initials ? "Initials" : "Signature");
    EXPECT_EQ(stamp->author, "Ann");
    EXPECT_EQ(stamp->picture.name, "signature.png");
    EXPECT_EQ(stamp->picture.bytes->size(), 3U);
  }
  EXPECT_FALSE(add_signature(image, 0, 0, {std::numeric_limits<double>::infinity(), 0}, false, ""));
}

}  // namespace
}  // namespace vexa::engine::fill_sign

namespace vexa::engine::fill_sign {
namespace {

// A text whose outlines reach from the baseline's start to (2, 0.9), with
// advance 2, ascender 0.9 and descender -0.3.
fonts::SignatureOutline two_wide() {
  fonts::SignatureOutline outline;
  outline.contours = {{{0, 0}, {2, 0}, {2, 0.9}, {0, 0.9}}};
  outline.advance = 2.0;
  outline.ascender = 0.9;
  outline.descender = -0.3;
  return outline;
}

TEST(TypedSignature, ScalesTheLineToTheHeightAndPlacesItLikeAPicture) {
  const auto signature = typed_signature_of(two_wide(), {100, 500}, 0, 32);
  ASSERT_TRUE(signature);
  // The line height 0.9 + 0.3 = 1.2 is scaled to 32, so one unit is 26.67 and the advance of 2
  // becomes 53.33.
  const Rect want{100, 484, 100 + 32 / 1.2 * 2.0, 516};
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(signature->rect[k], want[k], 1e-9);
  ASSERT_EQ(signature->outline.size(), 1U);
  EXPECT_NEAR(signature->outline[0][0].x, 0, 1e-12);
  // Outline points are fractions of the box: the baseline lies 0.3 / 1.2 = 0.25 above its bottom.
  EXPECT_NEAR(signature->outline[0][0].y, 0.25, 1e-12);

  const auto initials = typed_signature_of(two_wide(), {100, 500}, 0, 24);
  ASSERT_TRUE(initials);
  EXPECT_NEAR(initials->rect[2] - initials->rect[0], 40, 1e-9);

  const auto turned = typed_signature_of(two_wide(), {100, 500}, 90, 32);
  ASSERT_TRUE(turned);
  // A quarter turn maps (u, v) to (1 - v, u), so (0, 0.25) becomes (0.75, 0).
  EXPECT_NEAR(turned->outline[0][0].x, 0.75, 1e-12);
  EXPECT_NEAR(turned->outline[0][0].y, 0, 1e-12);
  EXPECT_NEAR(turned->rect[3] - turned->rect[1], 32 / 1.2 * 2.0, 1e-9);

  // Ink below the descender widens the box downwards: the baseline rises.
  fonts::SignatureOutline deep = two_wide();
  deep.contours.push_back({{0.5, -0.9}, {0.6, -0.9}, {0.6, 0}});
  const auto lower = typed_signature_of(deep, {100, 500}, 0, 32);
  ASSERT_TRUE(lower);
  // The box now reaches from -0.9 to 0.9, which puts the baseline at 0.9 / 1.8 = 0.5.
  EXPECT_NEAR(lower->outline[0][0].y, 0.5, 1e-12);

  // Without contours there is nothing to draw, so an advance alone yields no signature.
  fonts::SignatureOutline spaces;
  spaces.advance = 1;
  EXPECT_FALSE(typed_signature_of(spaces, {100, 500}, 0, 32));
  EXPECT_FALSE(typed_signature_of(two_wide(), {std::numeric_limits<double>::infinity(), 500}, 0, 32));
}

}  // namespace
}  // namespace vexa::engine::fill_sign
