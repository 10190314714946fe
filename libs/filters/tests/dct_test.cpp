/*
 * Checks that JPEG data decode to the samples they were made from, and that data which do not
 * match the requested image are refused. Both tests run through a table: a picture of one colour
 * is encoded by the fixture in a given colour form, then passed to dct::decode with the expected
 * width, height, component count and optional colour transform. The first test compares samples,
 * the second the kind of error.
 */
#include "filters/dct.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "filters/tests/jpeg_fixture.hpp"
#include "test_util.hpp"

namespace vexa::filters {
namespace {

using jpeg_fixture::Stored;

// A flat picture of one colour.
std::vector<std::uint8_t> flat(std::uint32_t pixels, const std::vector<std::uint8_t>& colour) {
  // Samples are interleaved pixel by pixel, so the result holds pixels times colour.size() bytes.
  std::vector<std::uint8_t> samples;
  for (std::uint32_t i = 0; i < pixels; ++i) samples.insert(samples.end(), colour.begin(), colour.end());
  return samples;
}

// Each colour space comes back as the colour that went in: YCbCr and YCCK
// data converted, RGB and CMYK data (Adobe marker, no transform) as stored,
// CMYK not inverted.
TEST(DctTest, DecodesTheColourStoredInEachSpace) {
  struct Case {
    const char* what;
    Stored stored;
    std::vector<std::uint8_t> colour;
    std::optional<std::int64_t> color_transform;
  };
  const std::vector<Case> cases = {
      {"grey", Stored::Grey, {77}, std::nullopt},
      {"YCbCr", Stored::YCbCr, {200, 40, 90}, std::nullopt},
      {"YCbCr, /ColorTransform 1", Stored::YCbCr, {200, 40, 90}, 1},
      {"RGB: the Adobe marker over /ColorTransform 1", Stored::Rgb, {200, 40, 90}, 1},
      {"CMYK", Stored::Cmyk, {10, 60, 200, 240}, std::nullopt},
      {"YCCK", Stored::Ycck, {10, 60, 200, 240}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto components = static_cast<std::uint32_t>(c.colour.size());
    const std::vector<std::uint8_t> data = jpeg_fixture::encode(flat(16 * 8, c.colour), 16, 8, c.stored);
    auto samples = dct::decode(data, {16, 8, components, c.color_transform});
    ASSERT_TRUE(samples.has_value()) << c.what << ": " << samples.error().display();
    ASSERT_EQ(samples->size(), 16u * 8u * components) << c.what;
    // JPEG is lossy, so a sample may differ by up to 3. The index modulo the component count picks
    // the channel: with three components, sample 5 is compared with colour[2].
    for (std::size_t i = 0; i < samples->size(); ++i)
      ASSERT_LE(std::abs(int{(*samples)[i]} - int{c.colour[i % components]}), 3) << c.what << " at " << i;
  }
}

TEST(DctTest, RefusesDataThatIsNotTheImage) {
  // Despite its name, this picture is stored as YCbCr; it has three components and measures 16 by
  // 8.
  const std::vector<std::uint8_t> rgb = jpeg_fixture::encode(flat(16 * 8, {1, 2, 3}), 16, 8, Stored::YCbCr);
  std::vector<std::uint8_t> truncated(rgb.begin(), rgb.begin() + static_cast<std::ptrdiff_t>(rgb.size() / 2));
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    dct::Params params;
    Error::Kind kind;
  };
  // Data that contradict the requested size or component count are Corrupt, while a request the
  // decoder does not handle is Unsupported. In the last row 65536 * 65536 is 2^32, which would
  // wrap to 0 in 32 bits; its size differs from the data's too, yet Unsupported must win.
  const std::vector<Case> cases = {
      {"data cut in half", truncated, {16, 8, 3, {}}, Error::Kind::Corrupt},
      {"not JPEG data", {1, 2, 3, 4}, {16, 8, 3, {}}, Error::Kind::Corrupt},
      {"another width", rgb, {17, 8, 3, {}}, Error::Kind::Corrupt},
      {"another height", rgb, {16, 9, 3, {}}, Error::Kind::Corrupt},
      {"four components asked of three", rgb, {16, 8, 4, {}}, Error::Kind::Corrupt},
      {"JFIF YCbCr data under /ColorTransform 0", rgb, {16, 8, 3, 0}, Error::Kind::Unsupported},
      {"/ColorTransform 2", rgb, {16, 8, 3, 2}, Error::Kind::Unsupported},
      {"more pixels than decoded", rgb, {65536, 65536, 3, {}}, Error::Kind::Unsupported},
  };
  for (const Case& c : cases) {
    auto samples = dct::decode(c.data, c.params);
    ASSERT_FALSE(samples.has_value()) << c.what;
    EXPECT_EQ(samples.error().kind(), c.kind) << c.what << ": " << samples.error().display();
  }
}

}  // namespace
}  // namespace vexa::filters
