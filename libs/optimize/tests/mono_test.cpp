/*
 * Tests the path that rewrites black-and-white images as CCITT Group 4 or JBIG2, and the helpers
 * it rests on: pixel classification, size scaling and bitmap shrinking. Most path tests build a 64
 * × 64 image around one square bitmap, derive its facts from the dictionary, run the path and
 * decode the result to compare samples. The image may be re-encoded, shrunk or converted from
 * eight bits to one, and an empty result means it is left as it was. A fixture carries one work
 * budget through its runs and decodes, so the order of calls matters once that budget is changed.
 */
#include "optimize/mono.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "filters/ccitt.hpp"
#include "filters/jbig2.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::optimize {
namespace {

using testing::objects::parse_dict;
using testing::objects::written;

// Infinity stands for an unknown resolution. It is above any threshold as a number, yet the tests
// below expect no resize for it, so code that compares resolutions has to treat it apart.
constexpr double kUnknown = std::numeric_limits<double>::infinity();

// A pixel is Clear or Set when it holds one of the two values its classifier accepts, and anything
// else is Abort. The accepted values depend on the classifier: byte 1 is Set for an index but
// Abort for grey, where Set needs 255. For RGB all three bytes must agree, so 255 0 255 aborts.
TEST(PixelClasses, SetOnlyTheOtherOfTheirTwoValues) {
  struct Case {
    PixelClass (*classify)(const std::uint8_t*);
    std::vector<std::uint8_t> pixel;
    PixelClass expected;
  };
  const Case cases[] = {
      {grey_pixel_class, {0}, PixelClass::Clear},
      {grey_pixel_class, {255}, PixelClass::Set},
      {grey_pixel_class, {128}, PixelClass::Abort},
      {grey_pixel_class, {1}, PixelClass::Abort},
      {rgb_pixel_class, {0, 0, 0}, PixelClass::Clear},
      {rgb_pixel_class, {255, 255, 255}, PixelClass::Set},
      {rgb_pixel_class, {255, 0, 255}, PixelClass::Abort},
      {index_pixel_class, {0}, PixelClass::Clear},
      {index_pixel_class, {1}, PixelClass::Set},
      {index_pixel_class, {2}, PixelClass::Abort},
  };
  // The cast makes a failure print the sample as a number, because a std::uint8_t streams as a
  // character.
  for (const Case& c : cases) EXPECT_EQ(c.classify(c.pixel.data()), c.expected) << int(c.pixel[0]);
}

// 3 × 0.5 = 1.5 goes up to 2, while 5 × 0.25 = 1.25 goes down to 1. 1 × 0.3 would round to 0 and
// is held at 1, so an image never loses a whole dimension. Doubling the largest 32-bit value stays
// at that value instead of wrapping.
TEST(ScaledSize, RoundsHalfAwayFromZeroAndKeepsOnePixel) {
  EXPECT_EQ(scaled_size(10, 0.5), 5u);
  EXPECT_EQ(scaled_size(3, 0.5), 2u);
  EXPECT_EQ(scaled_size(5, 0.25), 1u);
  EXPECT_EQ(scaled_size(1, 0.3), 1u);
  EXPECT_EQ(scaled_size(4294967295u, 2.0), 4294967295u);
}

// A target pixel takes the value that covers more of its source area, and an exact tie takes the
// black value passed in. Ties also reveal halftones: one tied pixel out of two is accepted, but a
// checkerboard where every target pixel ties gives no bitmap.
TEST(ShrinkBitmap, WeighsAreaCoverageAndRefusesHalftones) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bits;
    std::uint32_t width, height, new_width, new_height;
    std::uint8_t black;
    std::optional<std::vector<std::uint8_t>> expected;
  };
  // For the first two cases the rows are 1011 and 0111. The left 2 × 2 block has two set pixels of
  // four, a tie, and the right block has four of four. Black 0 therefore gives 01, stored as 0x40,
  // and black 1 gives 11, stored as 0xC0. Rows start on a byte boundary and fill from the high
  // bit.
  const std::vector<Case> cases = {
      // Left half a checkerboard (a tie), right half set.
      {"tie takes black 0", {0xB0, 0x70}, 4, 2, 2, 1, 0, std::vector<std::uint8_t>{0x40}},
      {"tie takes black 1", {0xB0, 0x70}, 4, 2, 2, 1, 1, std::vector<std::uint8_t>{0xC0}},
      {"4 x 4 checkerboard", {0xA0, 0x50, 0xA0, 0x50}, 4, 4, 2, 2, 0, std::nullopt},
      {"2 x 2 checkerboard", {0x80, 0x40}, 2, 2, 1, 1, 0, std::nullopt},
      {"solid halves", std::vector<std::uint8_t>(8, 0x0F), 8, 8, 4, 4, 0, std::vector<std::uint8_t>(4, 0x30)},
      // 1 1 0 to two pixels: the first wholly set, the second one third set.
      {"uneven ratio", {0xC0}, 3, 1, 2, 1, 0, std::vector<std::uint8_t>{0x80}},
      {"wider than the source", {0xC0}, 3, 1, 4, 1, 0, std::nullopt},
      {"bitmap shorter than its rows", {0xC0}, 3, 2, 2, 1, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto out = shrink_bitmap(c.bits, c.width, c.height, c.new_width, c.new_height, c.black);
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

// A 64 × 64 bitmap: set (1) everywhere but a clear square from 16 to 47.
cos::Bytes square_bits() {
  // A row is 64 / 8 = 8 bytes, so the bitmap takes 512. Bytes 2 to 5 of a row hold columns 16 to
  // 47. The edges lie on even positions, so halving the bitmap produces no ties.
  cos::Bytes bits(8 * 64, 0xFF);
  for (int y = 16; y < 48; ++y) {
    bits[y * 8 + 2] = 0x00;
    bits[y * 8 + 3] = 0x00;
    bits[y * 8 + 4] = 0x00;
    bits[y * 8 + 5] = 0x00;
  }
  return bits;
}

// 64 × 64 pixels, one sample a pixel: `on` where the square bitmap is set,
// `off` elsewhere, each pixel `components` bytes.
cos::Bytes square_samples(std::vector<std::uint8_t> on, std::vector<std::uint8_t> off) {
  const cos::Bytes bits = square_bits();
  cos::Bytes out;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      // The leftmost pixel is the high bit of its byte: x = 17 reads byte 2 shifted right by 6.
      const bool set = (bits[y * 8 + x / 8] >> (7 - x % 8)) & 1;
      const auto& pixel = set ? on : off;
      out.insert(out.end(), pixel.begin(), pixel.end());
    }
  }
  return out;
}

// Derives the facts from the image's own dictionary, so a test states its case there; resolution
// and uncertainty come from the caller because the dictionary does not hold them.
ImageFacts facts_for(const cos::Document& document, const cos::Stream& image, double ppi,
                     bool uncertain = false) {
  ImageFacts facts;
  facts.ppi = ppi;
  facts.bits_per_component = image.dict.get_integer("BitsPerComponent");
  facts.uncertain = uncertain;
  facts.has_smask = image.dict.contains("SMask");
  facts.ccitt = cos::ccitt_params(document, image);
  const auto chain = cos::Stream::filter_chain_params(image.dict);
  // A raw image has an empty chain, so the emptiness check has to come before back().
  facts.last_is_jbig2 = !chain.empty() && chain.back().kind.tag == filters::FilterKind::JBIG2Decode;
  facts.chain_length = chain.size();
  return facts;
}

// The target is 300 ppi and shrinking starts above 450. An image at 600 ppi is thus scaled by 300
// / 600 = 0.5, from 64 pixels to 32.
ImageSettings mono_settings(std::uint8_t compression) {
  return ImageSettings{300, 450, compression, 0, true};
}

// Holds an empty document and the budget taken from it. The document must be declared first,
// because members are initialised in declaration order and the budget's initialiser calls it. Runs
// and decodes share this budget, and nothing here resets it between them.
struct Fixture {
  cos::Document document = cos::Document::assemble(cos::Document::Parts{});
  WorkBudget budget = document.decode_budget();

  std::optional<MonoResult> run(const cos::Stream& image, double ppi, std::uint8_t compression,
                                bool uncertain = false) {
    return monochrome_path(document, image, facts_for(document, image, ppi, uncertain),
                           mono_settings(compression), budget);
  }
  // The samples a result decodes to.
  cos::Bytes decoded(const MonoResult& result) {
    auto bytes = document.decode_image_stream(budget, result.stream, 1 << 20);
    // EXPECT is used because ASSERT returns without a value and would not compile in a function
    // that returns bytes. On failure the empty result also makes the caller's comparison fail.
    EXPECT_TRUE(bytes) << bytes.error().fmt();
    return bytes ? *bytes : cos::Bytes();
  }
};

cos::Stream raw_image(std::string_view dict, cos::Bytes data) {
  return cos::Stream::create(parse_dict(dict), data);
}

// A stencil mask has neither a colour space nor BitsPerComponent, so the path has to recognise it
// as one-bit without them. Its reversed /Decode must come through unchanged, since the samples are
// not inverted either.
constexpr std::string_view kStencil =
    "<< /Subtype /Image /Width 64 /Height 64 /ImageMask true /Decode [1 0] >>";
constexpr std::string_view kGrey1 =
    "<< /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 1 >>";

TEST(MonochromePath, ReencodesOneBitImagesLosslesslyByTheSetting) {
  Fixture f;
  const cos::Stream image = raw_image(kStencil, square_bits());
  struct Case {
    std::uint8_t compression;
    std::string_view filter;
  };
  for (const Case c : {Case{kCcittG4, "CCITTFaxDecode"}, Case{kJbig2, "JBIG2Decode"}}) {
    const auto result = f.run(image, kUnknown, c.compression);
    ASSERT_TRUE(result) << c.filter;
    EXPECT_EQ(result->stream.dict.get_name("Filter"), c.filter);
    EXPECT_FALSE(result->resampled);
    EXPECT_FALSE(result->converted);
    // The first check demands a real saving over the raw image, the second that the reported size
    // matches the stream actually returned.
    EXPECT_LT(result->stored, *stored_size(image));
    EXPECT_EQ(result->stored, *stored_size(result->stream));
    EXPECT_EQ(f.decoded(*result), square_bits()) << c.filter;
    // Every other key stays, in its place.
    EXPECT_EQ(written(result->stream.dict.get("Decode")), "[1 0]");
    EXPECT_EQ(result->stream.dict.entries()[0].key, "Subtype");
    EXPECT_EQ(result->jbig2_winner, c.compression == kJbig2);
    // The bitmap and its size are checked just for a JBIG2 result. They must describe the same
    // samples that the stream encodes.
    if (result->jbig2_winner) {
      EXPECT_EQ(result->bitmap, square_bits());
      EXPECT_EQ(result->width, 64u);
      EXPECT_EQ(result->height, 64u);
    }
  }
  // The result is dereferenced unchecked because the loop above has already required one for the
  // same image and setting.
  EXPECT_EQ(written(f.run(image, kUnknown, kCcittG4)->stream.dict.get("DecodeParms")),
            "<</K -1/Columns 64/Rows 64>>");
  // Retain re-encodes nothing at the image's own size.
  EXPECT_FALSE(f.run(image, kUnknown, kRetain));
}

TEST(MonochromePath, ShrinksAboveTheThresholdUnlessASoftMaskOrUncertaintyForbidsIt) {
  Fixture f;
  const cos::Stream image = raw_image(kGrey1, square_bits());
  const auto shrunk = f.run(image, 600, kCcittG4);
  ASSERT_TRUE(shrunk);
  EXPECT_TRUE(shrunk->resampled);
  EXPECT_EQ(shrunk->stream.dict.get_integer("Width"), 32);
  EXPECT_EQ(shrunk->stream.dict.get_integer("Height"), 32);
  // Black is 0 here, as /DeviceGray without a /Decode shows sample 0 as black.
  const auto expected = shrink_bitmap(square_bits(), 64, 64, 32, 32, 0);
  ASSERT_TRUE(expected);
  EXPECT_EQ(f.decoded(*shrunk), *expected);

  // At or below the threshold nothing is resized.
  EXPECT_FALSE(f.run(image, 450, kCcittG4)->resampled);
  // Uncertainty stops the resize but not the lossless re-encoding, so a result is still expected.
  EXPECT_FALSE(f.run(image, 600, kCcittG4, true)->resampled);
  // Object 9 does not exist in the document; the presence of the /SMask key is enough to forbid
  // the resize. The image is still re-encoded at its full 64 pixels.
  const cos::Stream masked = raw_image(
      "<< /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 1 /SMask 9 0 R >>",
      square_bits());
  const auto kept = f.run(masked, 600, kJbig2);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->resampled);
  EXPECT_EQ(kept->stream.dict.get_integer("Width"), 64);
}

TEST(MonochromePath, ImagesAlreadyInGroup4OrJbig2AreOnlyShrunk) {
  Fixture f;
  auto g4 = filters::ccitt::encode_g4(square_bits(), 64, 64);
  ASSERT_TRUE(g4);
  const cos::Stream fax = cos::Stream::create(
      parse_dict("<< /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 1 "
                 "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 64 /Rows 64 >> >>"),
      *g4);
  // Neither an unknown resolution nor 400 ppi, which is below 450, calls for shrinking, and Group
  // 4 data is not encoded again for its own sake.
  EXPECT_FALSE(f.run(fax, kUnknown, kCcittG4));
  EXPECT_FALSE(f.run(fax, 400, kCcittG4));
  const auto shrunk = f.run(fax, 600, kCcittG4);
  ASSERT_TRUE(shrunk);
  EXPECT_TRUE(shrunk->resampled);
  // Under retain, a fax image is written again only as Group 4.
  const auto retained = f.run(fax, 600, kRetain);
  ASSERT_TRUE(retained);
  EXPECT_EQ(retained->stream.dict.get_name("Filter"), "CCITTFaxDecode");
  EXPECT_EQ(f.decoded(*retained), *shrink_bitmap(square_bits(), 64, 64, 32, 32, 0));

  // A halftone is never shrunk, so a shrink-only image is left alone.
  cos::Bytes checker(8 * 64);
  // Alternating 0xAA and 0x55 rows put two set pixels in every 2 × 2 block, so halving the image
  // would tie everywhere.
  for (int y = 0; y < 64; ++y)
    for (int i = 0; i < 8; ++i) checker[y * 8 + i] = y % 2 ? 0x55 : 0xAA;
  auto g4_checker = filters::ccitt::encode_g4(checker, 64, 64);
  ASSERT_TRUE(g4_checker);
  EXPECT_FALSE(f.run(cos::Stream::create(fax.dict, *g4_checker), 600, kCcittG4));

  // JBIG2 data whose black sample value is unknown is not shrunk.
  auto jbig2 = filters::jbig2::encode(square_bits(), 64, 64);
  ASSERT_TRUE(jbig2);
  const cos::Stream grey_jbig2 = cos::Stream::create(
      parse_dict("<< /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 1 "
                 "/Filter /JBIG2Decode >>"),
      *jbig2);
  // /DeviceGray settles which sample value is black, so this image can be shrunk. The /CalGray one
  // below carries the same data and differs in its colour space alone.
  EXPECT_TRUE(f.run(grey_jbig2, 600, kCcittG4));
  const cos::Stream cal_jbig2 = cos::Stream::create(
      parse_dict("<< /Subtype /Image /Width 64 /Height 64 /ColorSpace [/CalGray << /WhitePoint [1 1 1] >>] "
                 "/BitsPerComponent 1 /Filter /JBIG2Decode >>"),
      *jbig2);
  EXPECT_FALSE(f.run(cal_jbig2, 600, kCcittG4));
}

// An eight-bit image becomes one-bit when its pixels take just the two accepted values and its
// dictionary still makes sense with a single component. The colour space and /Decode are rewritten
// to keep the same appearance, and the samples must decode to the square bitmap whichever form
// they came from.
TEST(MonochromePath, ConvertsTwoValuedImagesToOneBit) {
  struct Case {
    const char* what;
    std::string dict;
    cos::Bytes data;
    bool uncertain;
    // The converted dictionary's colour space and /Decode, or "" when the
    // image is not converted.
    std::string colour_space;
    std::string decode;
  };
  const std::string grey = "/ColorSpace /DeviceGray /BitsPerComponent 8";
  const std::string rgb = "/ColorSpace /DeviceRGB /BitsPerComponent 8";
  const std::string indexed = "/ColorSpace [/Indexed /DeviceRGB 1 <000000FFFFFF>] /BitsPerComponent 8";
  const cos::Bytes grey_data = square_samples({255}, {0});
  cos::Bytes grey_mid = grey_data;
  // Byte 100 is row 1, column 36, which held 255. One stray sample is enough to prevent the
  // conversion.
  grey_mid[100] = 128;
  const cos::Bytes rgb_data = square_samples({255, 255, 255}, {0, 0, 0});
  // At eight bits the indexed /Decode [0 255] maps sample 1 to index 1, so it is neutral and can
  // be dropped. [0 1] maps sample 1 to 1 / 255, which is index 0, so the conversion would change
  // colours. Three equal RGB pairs reduce to one pair, but unequal pairs or a three-component
  // colour key have no one-component form.
  const std::vector<Case> cases = {
      {"grey", grey, grey_data, false, "/DeviceGray", "<none>"},
      {"grey with a decode", grey + " /Decode [1 0]", grey_data, false, "/DeviceGray", "[1 0]"},
      {"grey with a third value", grey, grey_mid, false, "", ""},
      {"rgb", rgb, rgb_data, false, "/DeviceGray", "<none>"},
      {"rgb with a neutral decode", rgb + " /Decode [0 1 0 1 0 1]", rgb_data, false, "/DeviceGray", "[0 1]"},
      {"rgb with channels decoded apart", rgb + " /Decode [0 1 1 0 0 1]", rgb_data, false, "", ""},
      {"rgb of uncertain use", rgb, rgb_data, true, "", ""},
      {"rgb with a colour key", rgb + " /Mask [0 0 0 0 0 0]", rgb_data, false, "", ""},
      {"indexed", indexed + " /Decode [0 255]", square_samples({1}, {0}), false,
       "[/Indexed /DeviceRGB 1 <000000FFFFFF>]", "<none>"},
      {"indexed with a decode that remaps", indexed + " /Decode [0 1]", square_samples({1}, {0}), false, "",
       ""},
  };
  for (const Case& c : cases) {
    Fixture f;
    // The source is Flate-compressed, so the one-bit result has to beat that stored size and not
    // the 4096 or 12288 raw bytes.
    const cos::Stream image =
        cos::Stream::flate(parse_dict("<< /Subtype /Image /Width 64 /Height 64 " + c.dict + " >>"), c.data);
    const auto result = f.run(image, kUnknown, kCcittG4, c.uncertain);
    if (c.colour_space.empty()) {
      EXPECT_FALSE(result) << c.what;
      continue;
    }
    ASSERT_TRUE(result) << c.what;
    EXPECT_TRUE(result->converted) << c.what;
    EXPECT_EQ(result->stream.dict.get_integer("BitsPerComponent"), 1) << c.what;
    EXPECT_EQ(written(result->stream.dict.get("ColorSpace")), c.colour_space) << c.what;
    EXPECT_EQ(written(result->stream.dict.get("Decode")), c.decode) << c.what;
    EXPECT_EQ(f.decoded(*result), square_bits()) << c.what;
  }
}

// Stored size includes the dictionary, so the /Filter entry alone costs more than the single data
// byte could save.
TEST(MonochromePath, KeepsNothingThatIsNotStrictlySmaller) {
  Fixture f;
  // Eight pixels in one raw byte: every encoding is larger.
  const cos::Stream tiny =
      raw_image("<< /Subtype /Image /Width 8 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1 >>",
                cos::Bytes{0x0F});
  EXPECT_FALSE(f.run(tiny, kUnknown, kCcittG4));
  EXPECT_FALSE(f.run(tiny, kUnknown, kJbig2));
}

TEST(MonochromePath, LeavesImagesThatCannotBeDecodedFully) {
  Fixture f;
  // Rows missing at the end of the data.
  cos::Bytes short_bits = square_bits();
  // One row is 8 bytes, leaving 504 of 512. The grey case below lacks a single byte of 4096.
  // Missing samples must not be filled in, so both images stay as they are.
  short_bits.resize(short_bits.size() - 8);
  EXPECT_FALSE(f.run(raw_image(kGrey1, short_bits), kUnknown, kCcittG4));
  cos::Bytes short_grey = square_samples({255}, {0});
  short_grey.resize(short_grey.size() - 1);
  EXPECT_FALSE(f.run(cos::Stream::flate(parse_dict("<< /Subtype /Image /Width 64 /Height 64 /ColorSpace "
                                                   "/DeviceGray /BitsPerComponent 8 >>"),
                                        short_grey),
                     kUnknown, kCcittG4));
  // Out of budget.
  f.budget.remaining = 0;
  EXPECT_FALSE(f.run(raw_image(kGrey1, square_bits()), kUnknown, kCcittG4));
  // The skipped count tells the caller that work was left out for lack of budget. This check comes
  // last because the fixture's budget stays at zero from here on.
  EXPECT_GT(f.budget.skipped, 0u);
}

}  // namespace
}  // namespace vexa::optimize
