/*
 * Builds small 8-bit images with the OpenJPEG fixture, passes them to jpx::decode and compares the
 * outcome with the samples that went in or with the exact error expected. The recipe keeps the raw
 * interleaved samples, so it serves both as encoder input and as the reference for the decoded
 * result. Damaged and altered inputs are made by changing the encoded bytes afterwards. The byte
 * budget goes in as a variable that decode lowers, so each call starts from a fresh copy.
 */
#include "filters/jpx.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "filters/tests/jpx_fixture.hpp"

namespace vexa::filters {
namespace {

constexpr std::uint64_t kAmpleBudget = 1 << 30;

// Steps pixel by pixel and copies `count` neighbouring components from offset `first`; with four
// components, first 3 and count 1 take samples 3, 7, 11 and so on. `first + count` must not exceed
// `components`, and `components` must not be zero or the loop never advances.
std::vector<std::uint8_t> channel(const jpx_fixture::Recipe& recipe, std::uint32_t first,
                                  std::uint32_t count) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < recipe.samples.size(); i += recipe.components)
    out.insert(out.end(), recipe.samples.begin() + i + first, recipe.samples.begin() + i + first + count);
  return out;
}

// Lossless data come back sample for sample, colour and alpha apart, with
// the space the data declare.
TEST(JpxTest, DecodesTheSamplesAndAlphaThatWentIn) {
  struct Case {
    const char* what;
    std::uint32_t components;
    bool alpha;
    bool codestream;
    std::optional<jpx::Space> space;
  };
  const std::vector<Case> cases = {
      {"grey JP2", 1, false, false, jpx::Space::Gray},
      {"RGB JP2", 3, false, false, jpx::Space::Rgb},
      {"RGB with alpha", 4, true, false, jpx::Space::Rgb},
      {"grey with alpha", 2, true, false, jpx::Space::Gray},
      {"bare RGB codestream", 3, false, true, jpx::Space::Rgb},
  };
  for (const Case& c : cases) {
    // Unequal sides expose swapped dimensions. The gradient repeats only after 200 samples and the
    // largest image here has 7 * 5 * 4 = 140, so a misplaced sample cannot match by chance.
    const jpx_fixture::Recipe recipe = jpx_fixture::gradient(7, 5, c.components, c.alpha);
    const std::vector<std::uint8_t> data = jpx_fixture::encode(recipe);
    ASSERT_FALSE(data.empty()) << c.what;
    std::uint64_t budget = kAmpleBudget;
    auto image = jpx::decode(data, {7, 5}, budget);
    ASSERT_TRUE(image.has_value()) << c.what << ": " << image.error().display();
    // Alpha is the last channel, so the number of colour channels is also the index of alpha.
    const std::uint32_t colour = c.components - (c.alpha ? 1 : 0);
    EXPECT_EQ(image->width, 7u) << c.what;
    EXPECT_EQ(image->height, 5u) << c.what;
    EXPECT_EQ(image->components, colour) << c.what;
    EXPECT_EQ(image->bits, 8u) << c.what;
    EXPECT_EQ(image->stored_bits, 8u) << c.what;
    EXPECT_EQ(image->space, c.space) << c.what;
    EXPECT_EQ(image->samples, channel(recipe, 0, colour)) << c.what;
    ASSERT_EQ(image->alpha.has_value(), c.alpha) << c.what;
    if (c.alpha) {
      EXPECT_EQ(*image->alpha, channel(recipe, colour, 1)) << c.what;
    }
    // Alpha is charged too: RGB with alpha costs 7 * 5 * 4 = 140 bytes.
    EXPECT_EQ(budget, kAmpleBudget - 7 * 5 * c.components) << c.what;
  }
}

TEST(JpxTest, RefusesDataThatIsNotTheImageAndImagesPastTheLimits) {
  const std::vector<std::uint8_t> rgb = jpx_fixture::encode(jpx_fixture::gradient(8, 8, 3));
  ASSERT_FALSE(rgb.empty());
  // Data cut short are decoded as far as they go, as readers show them;
  // cut inside the main header, nothing is left to show.
  const std::vector<std::uint8_t> codestream = jpx_fixture::encode([] {
    jpx_fixture::Recipe recipe = jpx_fixture::gradient(8, 8, 3);
    recipe.codestream = true;
    return recipe;
  }());
  // The start marker takes 2 bytes and the size segment 49 for three components, so 20 bytes end
  // inside that segment.
  std::vector<std::uint8_t> truncated(codestream.begin(), codestream.begin() + 20);
  std::vector<std::uint8_t> scrambled = rgb;
  // Starts at byte 0, so the JP2 signature is broken as well as the data behind it.
  for (std::size_t i = 0; i < scrambled.size(); i += 3) scrambled[i] ^= 0x5A;
  jpx::Params eight{8, 8};
  jpx::Params wrong_size{8, 9};
  jpx::Params capped{8, 8};
  // One less than the 8 * 8 = 64 pixels of the image, to test the exact boundary.
  capped.max_pixels = 63;
  jpx::Params few_bytes{8, 8};
  few_bytes.max_bytes = 8 * 8 * 3 - 1;
  // The data are 8 by 8, so checking them first would report a differing size instead of the cap.
  jpx::Params huge{16384, 16384};  // past the 64 Mi pixel cap, refused before the data are read
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    jpx::Params params;
    std::uint64_t budget;
    Error expected;
  };
  const Error damaged = Error::corrupt(jpx::msg::kFilter, std::string(jpx::msg::kDamaged));
  const std::vector<Case> cases = {
      {"no data", {}, eight, kAmpleBudget, damaged},
      {"not JPEG 2000",
       {'n', 'o', 't', ' ', 'J', 'P', 'X', ' ', 'd', 'a', 't', 'a'},
       eight,
       kAmpleBudget,
       damaged},
      {"cut before the first tile", truncated, eight, kAmpleBudget, damaged},
      {"scrambled", scrambled, eight, kAmpleBudget, damaged},
      {"another size", rgb, wrong_size, kAmpleBudget,
       Error::corrupt(jpx::msg::kFilter, std::string(jpx::msg::kSizeDiffers))},
      {"past the caller's pixel cap", rgb, capped, kAmpleBudget, Error::unsupported(jpx::msg::too_large(63))},
      {"past the pixel cap", rgb, huge, kAmpleBudget,
       Error::unsupported(jpx::msg::too_large(jpx::kMaxPixels))},
      {"past the byte limit", rgb, few_bytes, kAmpleBudget, Error::limit_exceeded(8 * 8 * 3 - 1)},
      {"a budget short of the samples", rgb, eight, 8 * 8 * 3 - 1, Error::image_budget()},
  };
  for (const Case& c : cases) {
    std::uint64_t budget = c.budget;
    auto image = jpx::decode(c.data, c.params, budget);
    ASSERT_FALSE(image.has_value()) << c.what;
    EXPECT_EQ(image.error(), c.expected) << c.what << ": " << image.error().display();
    // Running out uses up what was left: 191 bytes against the 192 needed end at 0, not at 191.
    if (c.expected.kind() == Error::Kind::ImageBudget) {
      EXPECT_EQ(budget, 0u) << c.what;
    }
  }
  EXPECT_EQ(jpx::msg::too_large(jpx::kMaxPixels), "JPXDecode images of more than 67108864 pixels");
}

// A JP2 file naming an enumerated colour space the decoder does not know
// is read, its space left to the image dictionary.
TEST(JpxTest, UnknownEnumeratedSpacesLeaveTheSpaceOpen) {
  const jpx_fixture::Recipe recipe = jpx_fixture::gradient(4, 4, 3);
  std::vector<std::uint8_t> data = jpx_fixture::encode(recipe);
  // The trailing 1 is the method byte for an enumerated space, so a match is followed by a space
  // number and not a profile.
  const std::vector<std::uint8_t> colr = {'c', 'o', 'l', 'r', 1};
  auto at = std::search(data.begin(), data.end(), colr.begin(), colr.end());
  ASSERT_NE(at, data.end());
  // Skips the four letters, then the method, precedence and approximation bytes, to reach the
  // four-byte big-endian space number. Its low byte is at offset 3, and overwriting it leaves all
  // box lengths valid.
  const std::size_t space = static_cast<std::size_t>(at - data.begin()) + 4 + 3;
  data[space + 3] = 99;  // enumerated space 16 (sRGB) becomes 99
  std::uint64_t budget = kAmpleBudget;
  auto image = jpx::decode(data, {4, 4}, budget);
  ASSERT_TRUE(image.has_value()) << image.error().display();
  EXPECT_EQ(image->space, std::nullopt);
  EXPECT_EQ(image->samples, recipe.samples);
}

}  // namespace
}  // namespace vexa::filters
