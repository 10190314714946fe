#include "ocr/records.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace vexa::ocr {
namespace {

TEST(OcrImage, SizeLimitsAndBufferAreCheckedInOrder) {
  const std::string too_large = "the image is larger than the 10000-pixel side or 64000000-pixel limit";
  struct Case {
    std::uint32_t width, height;
    std::size_t bytes;
    std::optional<std::string> error;  // none: accepted
  } cases[] = {
      {10000, 6400, 256'000'000, std::nullopt},  // exactly the pixel limit
      {10000, 6401, 256'040'000, too_large},     // one row over the pixel limit
      {10001, 1, 40'004, too_large},             // a side over, although the area is small
      {1, 10001, 40'004, too_large},
      {0, 5, 0, "the image is empty"},           // empty even with a matching (empty) buffer
      {20000, 0, 0, "the image is empty"},       // the empty check comes before the size check
      {2, 2, 15, "the image buffer holds 15 bytes, expected 16 for 2x2 RGBA"},
      {2, 2, 17, "the image buffer holds 17 bytes, expected 16 for 2x2 RGBA"},
      {1, 1, 4, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " with " << c.bytes << " bytes");
    auto checked = Image::check(c.bytes, c.width, c.height);
    if (!c.error) {
      EXPECT_TRUE(checked) << checked.error().message();
      continue;
    }
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message(), *c.error);
  }
}

TEST(OcrImage, CreateKeepsTheBytesAndReportsTheMismatch) {
  auto small = Image::create(std::vector<std::uint8_t>(15), 2, 2);
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().kind, Error::Kind::BufferMismatch);
  EXPECT_EQ(small.error().actual, 15u);
  EXPECT_EQ(small.error().expected, 16u);

  // The largest accepted image is built, not only checked.
  auto largest = Image::create(std::vector<std::uint8_t>(256'000'000), 10000, 6400);
  ASSERT_TRUE(largest) << largest.error().message();
  EXPECT_EQ(largest->width(), 10000u);
  EXPECT_EQ(largest->height(), 6400u);
  EXPECT_EQ(largest->bytes().size(), 256'000'000u);

  auto rgba = Image::create({1, 2, 3, 255, 4, 5, 6, 0}, 2, 1);
  ASSERT_TRUE(rgba);
  EXPECT_EQ(rgba->rgb(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace vexa::ocr
