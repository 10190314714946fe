// Image classification, decoding, resampling and re-encoding.
#include "optimize/images.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "optimize/resample_plan.hpp"

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "optimize/tests/image_fixtures.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::optimize {
namespace {

using testing::objects::Obj;
using testing::objects::parse;
using testing::objects::parse_dict;
using namespace fixtures;

// Two separate questions are asked about each space: how many 8-bit components a decoder would
// deliver (1, 3 or no answer), and whether a pixel is a single channel. They can differ: an
// Indexed or one-colorant Separation space has no component count here and still is
// single-channel.
TEST(ImageClasses, ColourComponentsAndSingleChannel) {
  // Object 2 names object 3 before that object is set; the reference is followed only when the
  // cases below run.
  cos::Document doc = testing::objects::document({
      {1, "<< /Type /Catalog >>"},
      {2, "[/ICCBased 3 0 R]"},
  });
  // The profile streams are empty, so only /N can tell them apart. A real such as 3.0 counts like
  // the integer 3, while 4 yields no component count.
  doc.set_object(3, 0, cos::Object::stream(image("<< /N 1 >>", {})));
  doc.set_object(4, 0, cos::Object::stream(image("<< /N 4 >>", {})));
  doc.set_object(5, 0, cos::Object::stream(image("<< /N 3.0 >>", {})));
  doc.set_object(6, 0, cos::Object::stream(image("<< /N 1.0 >>", {})));
  doc.set_object(8, 0, parse("/Indexed"));
  struct Case {
    std::string space;
    std::optional<std::uint8_t> components;
    bool single;
  };
  // The calibrated families count only in their array form, so the bare name /CalRGB gives
  // nothing. An ICCBased array without a profile gives nothing either. DeviceN is single-channel
  // with one colorant and not with two, and an empty array or a number must fall through to no
  // answer.
  const Case cases[] = {
      {"/DeviceGray", 1, true},
      {"/G", 1, true},
      {"/DeviceRGB", 3, false},
      {"/RGB", 3, false},
      {"/CalRGB", std::nullopt, false},
      {"[/CalRGB << >>]", 3, false},
      {"[/CalGray << >>]", 1, true},
      {"2 0 R", 1, true},
      {"[/ICCBased 4 0 R]", std::nullopt, false},
      {"[/ICCBased 5 0 R]", 3, false},
      {"[/ICCBased 6 0 R]", 1, true},
      {"[/ICCBased]", std::nullopt, false},
      {"/DeviceCMYK", std::nullopt, false},
      {"[/Indexed /DeviceRGB 1 <FFFFFF000000>]", std::nullopt, true},
      {"[/I /DeviceRGB 1 <FFFFFF000000>]", std::nullopt, true},
      {"[/Separation /Spot /DeviceCMYK 0 0 R]", std::nullopt, true},
      {"[/DeviceN [/A] /DeviceCMYK 0 0 R]", std::nullopt, true},
      {"[/DeviceN [/A /B] /DeviceCMYK 0 0 R]", std::nullopt, false},
      // The family name is resolved only for the single-channel test.
      {"[8 0 R /DeviceRGB 1 <FFFFFF000000>]", std::nullopt, true},
      {"[]", std::nullopt, false},
      {"5", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const cos::Object space = parse(c.space);
    EXPECT_EQ(colour_components(doc, space), c.components) << c.space;
    EXPECT_EQ(is_single_channel(doc, space), c.single) << c.space;
  }
}

TEST(ImageClasses, IdentityDecodeAndFilterKind) {
  cos::Document doc = testing::objects::document({{1, "<< >>"}, {2, "1.0"}});
  struct DecodeCase {
    std::string decode;
    std::uint32_t components;
    bool identity;
  };
  // Identity means exactly one pair 0 1 for each component. The three-component row reads 0.0 1.0,
  // 0 1, 0 and a reference to object 2, whose value 1.0 closes the last pair. Two pairs for one
  // component are refused though each pair is an identity, since the array length has to be twice
  // the component count.
  const DecodeCase decodes[] = {
      {"[0 1]", 1, true},     {"[0.0 1.0 0 1 0 2 0 R]", 3, true}, {"[0 1 0 1]", 1, false},
      {"[1 0]", 1, false},    {"[0 1 0 1 0 0.5]", 3, false},      {"/None", 1, false},
      {"[0 /One]", 1, false},
  };
  for (const auto& c : decodes)
    EXPECT_EQ(is_identity_decode(doc, parse(c.decode), c.components), c.identity) << c.decode;

  struct FilterCase {
    std::string dict;
    FilterKind kind;
  };
  // General covers lossless filters, alone or chained, under their long or short names, as well as
  // no filter at all. Dct holds only when the JPEG filter stands alone; a chain containing it is
  // Unsupported. The function gets just a dictionary, so an indirect /Filter cannot be looked up
  // and is Unsupported too, as is a string in place of a name.
  const FilterCase filters[] = {
      {"<< >>", FilterKind::General},
      {"<< /Filter /FlateDecode >>", FilterKind::General},
      {"<< /Filter [/AHx /Fl /LZW /A85 /RL] >>", FilterKind::General},
      {"<< /Filter [] >>", FilterKind::General},
      {"<< /Filter /DCTDecode >>", FilterKind::Dct},
      {"<< /Filter [/DCT] >>", FilterKind::Dct},
      {"<< /Filter [/FlateDecode /DCTDecode] >>", FilterKind::Unsupported},
      {"<< /Filter [/DCT /DCT] >>", FilterKind::Unsupported},
      {"<< /Filter /JPXDecode >>", FilterKind::Unsupported},
      {"<< /Filter /CCITTFaxDecode >>", FilterKind::Unsupported},
      {"<< /Filter [/JBIG2Decode] >>", FilterKind::Unsupported},
      {"<< /Filter /Crypt >>", FilterKind::Unsupported},
      {"<< /Filter [/FlateDecode 1] >>", FilterKind::Unsupported},
      {"<< /Filter 3 0 R >>", FilterKind::Unsupported},
      {"<< /Filter (FlateDecode) >>", FilterKind::Unsupported},
  };
  for (const auto& c : filters) EXPECT_EQ(filter_kind(parse_dict(c.dict)), c.kind) << c.dict;
}

// The marker and /ColorTransform are two sources for one answer. Without either, YCbCr is the
// default; one alone decides; when both are there they must agree, so transform 0 beside
// /ColorTransform 1 is Ambiguous. Parameters of the wrong shape or value also give Ambiguous
// instead of falling back to the default.
TEST(JpegColourTransform, FollowsTheAdobeMarkerAndTheParameters) {
  cos::Document doc = testing::objects::document({{1, "<< /ColorTransform 0 >>"}, {2, "1"}});
  const cos::Bytes plain = markers({});
  const cos::Bytes rgb = markers({adobe_segment(0)});
  const cos::Bytes ycc = markers({adobe_segment(1)});
  struct Case {
    std::string dict;
    cos::Bytes data;
    ColourTransform expected;
  };
  // The shape of /DecodeParms has to follow that of /Filter: a dictionary beside a name, a
  // one-element array beside a one-element array. /ColorTransform counts only as the integer 0 or
  // 1, so 2 and 1.0 are Ambiguous. In the broken data near the end, length 9 promises seven data
  // bytes where one follows, and length 1 is less than the two bytes the length field itself
  // takes. An end-of-image marker closes the search like a scan does, leaving the YCbCr default.
  const std::vector<Case> cases = {
      {"<< /Filter /DCTDecode >>", plain, ColourTransform::YCbCr},
      {"<< /Filter /DCTDecode /DecodeParms << /ColorTransform 0 >> >>", plain, ColourTransform::None},
      {"<< /Filter /DCTDecode /DecodeParms << /ColorTransform 2 0 R >> >>", plain, ColourTransform::YCbCr},
      {"<< /Filter /DCTDecode /DecodeParms 1 0 R >>", plain, ColourTransform::None},
      {"<< /Filter /DCTDecode /DecodeParms << /ColorTransform 2 >> >>", plain, ColourTransform::Ambiguous},
      {"<< /Filter /DCTDecode /DecodeParms << /ColorTransform 1.0 >> >>", plain, ColourTransform::Ambiguous},
      {"<< /Filter /DCTDecode /DecodeParms << >> >>", plain, ColourTransform::YCbCr},
      {"<< /Filter /DCTDecode /DecodeParms null >>", plain, ColourTransform::YCbCr},
      {"<< /Filter /DCTDecode /DecodeParms [<< >>] >>", plain, ColourTransform::Ambiguous},
      {"<< /Filter [/DCTDecode] /DecodeParms [<< /ColorTransform 0 >>] >>", plain, ColourTransform::None},
      {"<< /Filter [/DCTDecode] /DecodeParms [<< >> << >>] >>", plain, ColourTransform::Ambiguous},
      {"<< /Filter [/DCTDecode] /DecodeParms << >> >>", plain, ColourTransform::Ambiguous},
      {"<< /DecodeParms << >> >>", plain, ColourTransform::Ambiguous},
      {"<< /Filter /DCTDecode >>", rgb, ColourTransform::None},
      {"<< /Filter /DCTDecode >>", ycc, ColourTransform::YCbCr},
      {"<< /Filter /DCTDecode /DecodeParms << /ColorTransform 1 >> >>", rgb, ColourTransform::Ambiguous},
      {"<< /Filter /DCTDecode /DecodeParms << /ColorTransform 0 >> >>", rgb, ColourTransform::None},
      {"<< /Filter /DCTDecode >>", markers({adobe_segment(2)}), ColourTransform::Ambiguous},
      // The last Adobe marker before the scan decides.
      {"<< /Filter /DCTDecode >>", markers({adobe_segment(1), adobe_segment(0)}), ColourTransform::None},
      // An Adobe segment too short to hold its flag.
      {"<< /Filter /DCTDecode >>", markers({adobe_segment(1, 8)}), ColourTransform::Ambiguous},
      // Fill bytes, restart markers and an APP0 segment are passed over.
      {"<< /Filter /DCTDecode >>",
       markers({{0xFF, 0xFF, 0xD0, 0xFF, 0xE0, 0x00, 0x04, 1, 2}, adobe_segment(0)}), ColourTransform::None},
      {"<< /Filter /DCTDecode >>", {0xFF, 0xD9}, ColourTransform::Ambiguous},
      {"<< /Filter /DCTDecode >>", {0xFF, 0xD8, 0xFF, 0xD9}, ColourTransform::YCbCr},
      {"<< /Filter /DCTDecode >>", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x09, 1}, ColourTransform::Ambiguous},
      {"<< /Filter /DCTDecode >>",
       {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xDA},
       ColourTransform::Ambiguous},
      {"<< /Filter /DCTDecode >>", {0xFF, 0xD8, 0x00, 0xFF, 0xDA}, ColourTransform::Ambiguous},
      {"<< /Filter /DCTDecode >>", {0xFF, 0xD8, 0xFF}, ColourTransform::Ambiguous},
  };
  // The index goes into the message because many cases share one dictionary text and differ only
  // in their data.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(jpeg_colour_transform(doc, image(cases[i].dict, cases[i].data)), cases[i].expected)
        << "case " << i << ": " << cases[i].dict;
  }
  // 4096 restart markers and no scan: the scan gives up.
  cos::Bytes endless = {0xFF, 0xD8};
  // Each restart marker is two bytes without a length field, so every one costs the search exactly
  // one step.
  for (int i = 0; i < 5000; ++i) endless.insert(endless.end(), {0xFF, 0xD0});
  endless.insert(endless.end(), {0xFF, 0xDA});
  EXPECT_EQ(jpeg_colour_transform(doc, image("<< >>", endless)), ColourTransform::Ambiguous);
  // Removes 2 * 905 = 1810 bytes after the start of image, which leaves 4095 restart markers. The
  // scan marker is then the 4096th and is still reached, so the pair of expectations pins the
  // limit from both sides.
  endless.erase(endless.begin() + 2, endless.begin() + 2 + 2 * (5000 - 4095));
  EXPECT_EQ(jpeg_colour_transform(doc, image("<< >>", endless)), ColourTransform::YCbCr);
}

// The component count comes from the caller, not from /ColorSpace, which these dictionaries do not
// have. The samples wanted are width * height * components bytes, here 3 * 2 * 3 = 18: extra
// decoded bytes are cut off, and one byte too few refuses the image.
TEST(DecodeSamples, GeneralFiltersYieldExactlyTheSamples) {
  // Object 2 holds 3, the right width, so the case that refers to it below is refused for being
  // indirect and not for its value.
  cos::Document doc = testing::objects::document({{1, "<< >>"}, {2, "3"}});
  const cos::Bytes raw = ramp(3, 2, 3);
  cos::Bytes longer = raw;
  longer.insert(longer.end(), {9, 9, 9});
  const cos::Bytes shorter(raw.begin(), raw.end() - 1);

  // One budget serves all calls of the test. At 2^40 units it does not run short on 18-byte
  // images, so the refusals come from the input.
  WorkBudget budget = plenty();
  EXPECT_EQ(
      decode_samples(doc, image("<< /Width 3 /Height 2 /Filter /FlateDecode >>", flate(raw)), 3, budget),
      raw);
  EXPECT_EQ(decode_samples(doc, image("<< /Width 3.0 /Height 2 /Filter [/Fl] >>", flate(longer)), 3, budget),
            raw);
  EXPECT_EQ(decode_samples(doc, image("<< /Width 3 /Height 2 >>", raw), 3, budget), raw);
  EXPECT_EQ(
      decode_samples(doc, image("<< /Width 3 /Height 2 /Filter /FlateDecode >>", flate(shorter)), 3, budget),
      std::nullopt);
  // A PNG predictor is undone before the samples are taken.
  cos::Bytes predicted;
  // With /Predictor 15 each row starts with a tag byte naming its PNG filter; tag 0 leaves the row
  // as it is. Each row is therefore 10 bytes, 1 + 3 * 3, and the tags must be gone from the result
  // or every later sample would be shifted.
  for (int row = 0; row < 2; ++row) {
    predicted.push_back(0);
    predicted.insert(predicted.end(), raw.begin() + row * 9, raw.begin() + (row + 1) * 9);
  }
  EXPECT_EQ(decode_samples(
                doc,
                image("<< /Width 3 /Height 2 /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 "
                      "/Columns 3 >> >>",
                      flate(predicted)),
                3, budget),
            raw);

  // A size must be a direct, positive, whole number that fits 32 bits: 4294967296 is 2^32, one
  // more than the largest. The real 3.5 is refused, whereas 3.0 was accepted above. The last two
  // rows have good sizes and fail on their filters.
  const char* refused[] = {
      "<< /Width 3 /Height 0 >>",
      "<< /Width 2 0 R /Height 2 >>",
      "<< /Width -3 /Height 2 >>",
      "<< /Width 3.5 /Height 2 >>",
      "<< /Width 4294967296 /Height 2 >>",
      "<< /Height 2 >>",
      "<< /Width 3 /Height 2 /Filter /CCITTFaxDecode >>",
      "<< /Width 3 /Height 2 /Filter [/DCTDecode /Fl] >>",
  };
  for (const char* dict : refused)
    EXPECT_EQ(decode_samples(doc, image(dict, raw), 3, budget), std::nullopt) << dict;
}

TEST(DecodeSamples, RefusesImagesAboveEightyMillionPixels) {
  cos::Document doc = testing::objects::document({{1, "<< >>"}});
  // 10,000 * 8,000 is exactly the limit of 80,000,000 pixels, which is still allowed; one more row
  // makes 80,010,000.
  const cos::Bytes data = flate(cos::Bytes(std::size_t{10'000} * 8'000, 7));
  WorkBudget budget = plenty();
  const auto decoded =
      decode_samples(doc, image("<< /Width 10000 /Height 8000 /Filter /FlateDecode >>", data), 1, budget);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->size(), 80'000'000u);
  EXPECT_EQ(
      decode_samples(doc, image("<< /Width 10000 /Height 8001 /Filter /FlateDecode >>", data), 1, budget),
      std::nullopt);
}

TEST(DecodeSamples, JpegDataFollowsItsColourModel) {
  cos::Document doc = testing::objects::document({{1, "<< >>"}});
  // The largest sample is 40 + 15 * 2 + 7 + 2 * 30 = 137, so nothing wraps at 256 and no sharp
  // edge adds to the JPEG loss measured below.
  const cos::Bytes rgb = smooth(16, 8, 3);
  const cos::Bytes grey = smooth(16, 8, 1);
  const cos::Bytes ycc_file = write_jpeg(rgb, 16, 8, 3, JCS_YCbCr);
  const cos::Bytes rgb_file = write_jpeg(rgb, 16, 8, 3, JCS_RGB);
  const cos::Bytes grey_file = write_jpeg(grey, 16, 8, 1, JCS_GRAYSCALE);
  WorkBudget budget = plenty();

  // Without an Adobe marker or /ColorTransform, YCbCr data is converted.
  auto decoded =
      decode_samples(doc, image("<< /Width 16 /Height 8 /Filter /DCTDecode >>", ycc_file), 3, budget);
  ASSERT_TRUE(decoded.has_value());
  // JPEG is lossy and libjpeg by default stores the chroma of YCbCr data at half resolution both
  // ways, so the samples are compared with a tolerance and not for equality.
  EXPECT_LE(max_difference(*decoded, rgb), 6);
  // An Adobe marker with transform 0: delivered as stored.
  decoded = decode_samples(doc, image("<< /Width 16 /Height 8 /Filter /DCTDecode >>", rgb_file), 3, budget);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_LE(max_difference(*decoded, rgb), 6);
  // ... and ambiguous beside /ColorTransform 1.
  EXPECT_EQ(decode_samples(
                doc,
                image("<< /Width 16 /Height 8 /Filter /DCTDecode /DecodeParms << /ColorTransform 1 >> >>",
                      rgb_file),
                3, budget),
            std::nullopt);
  // /ColorTransform 0 on YCbCr data: the components come unconverted.
  decoded = decode_samples(
      doc,
      image("<< /Width 16 /Height 8 /Filter /DCTDecode /DecodeParms << /ColorTransform 0 >> >>", ycc_file), 3,
      budget);
  ASSERT_TRUE(decoded.has_value());
  // The last argument of decode_jpeg asks for conversion from YCbCr to RGB. Equality with the
  // unconverted call shows that /ColorTransform 0 reaches the decoder as false.
  EXPECT_EQ(decoded, decode_jpeg(ycc_file, 16, 8, 3, false));
  // Makes sure the components really are Y, Cb and Cr. The first pixel is RGB 40, 70, 100, which
  // gives a Y of about 64 against red 40 and a Cb of about 148 against green 70, well past 20.
  EXPECT_GT(max_difference(*decoded, rgb), 20);

  decoded = decode_samples(doc, image("<< /Width 16 /Height 8 /Filter [/DCT] >>", grey_file), 1, budget);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_LE(max_difference(*decoded, grey), 4);

  // The size, the component count and the data must agree with the header.
  EXPECT_EQ(decode_samples(doc, image("<< /Width 16 /Height 9 /Filter /DCTDecode >>", ycc_file), 3, budget),
            std::nullopt);
  // A grey file holds one component; asking for three is refused rather than filled by repeating
  // the grey value, and asking for one from a colour file is refused likewise.
  EXPECT_EQ(decode_samples(doc, image("<< /Width 16 /Height 8 /Filter /DCTDecode >>", grey_file), 3, budget),
            std::nullopt);
  EXPECT_EQ(decode_samples(doc, image("<< /Width 16 /Height 8 /Filter /DCTDecode >>", ycc_file), 1, budget),
            std::nullopt);
  EXPECT_EQ(decode_jpeg(ycc_file, 16, 8, 3, true),
            decode_samples(doc, image("<< /Width 16 /Height 8 /Filter /DCT >>", ycc_file), 3, budget));
  // RGB data is not YCbCr: asked to convert, the decoder refuses.
  EXPECT_EQ(decode_jpeg(rgb_file, 16, 8, 3, true), std::nullopt);
  EXPECT_EQ(decode_jpeg(ycc_file, 16, 8, 4, false), std::nullopt);
  // A truncated file is not decoded from what is left of it.
  const cos::Bytes cut(ycc_file.begin(),
                       ycc_file.begin() + static_cast<std::ptrdiff_t>(ycc_file.size() * 2 / 3));
  // On input that ends early libjpeg can merely warn and carry on with a made-up end marker,
  // giving a full-size picture with invented content. The decoder has to take such a file as a
  // failure.
  EXPECT_EQ(decode_jpeg(cut, 16, 8, 3, true), std::nullopt);
  EXPECT_EQ(decode_jpeg(bytes_of("not a jpeg"), 16, 8, 3, true), std::nullopt);
}

TEST(DecodeSamples, JpegHeaderSizeMustMatchTheDictionary) {
  cos::Document doc = testing::objects::document({{1, "<< >>"}});
  // A flat image is enough, since only the header sizes matter: the second call differs from the
  // first by a single row, 481 against 480.
  const cos::Bytes file = write_jpeg(cos::Bytes(640 * 480, 128), 640, 480, 1, JCS_GRAYSCALE, 50);
  WorkBudget budget = plenty();
  EXPECT_TRUE(decode_samples(doc, image("<< /Width 640 /Height 480 /Filter /DCTDecode >>", file), 1, budget));
  EXPECT_FALSE(
      decode_samples(doc, image("<< /Width 640 /Height 481 /Filter /DCTDecode >>", file), 1, budget));
}

TEST(DecodeSamples, JpegWorkIsChargedBeforeDecoding) {
  cos::Document doc = testing::objects::document({{1, "<< >>"}});
  const cos::Bytes file = write_jpeg(smooth(16, 8, 3), 16, 8, 3, JCS_YCbCr);
  const cos::Stream stream = image("<< /Width 16 /Height 8 /Filter /DCTDecode >>", file);
  // The price is 4 units per compressed byte plus 2 per output sample; the second part is 2 * 16 *
  // 8 * 3 = 768. It rests on the file size and the dictionary's dimensions, so it is known before
  // any decoding starts.
  const std::uint64_t cost = 4 * file.size() + 2 * 16 * 8 * 3;

  // A budget equal to the price is enough. It ends at 0, and the second field stays 0 because
  // nothing was turned down.
  WorkBudget exact{cost, 0};
  EXPECT_TRUE(decode_samples(doc, stream, 3, exact));
  EXPECT_EQ(exact, (WorkBudget{0, 0}));

  // One unit short, the image is refused, the remaining units drop to 0 instead of staying at cost
  // - 1, and the second field records one refusal.
  WorkBudget short_by_one{cost - 1, 0};
  EXPECT_FALSE(decode_samples(doc, stream, 3, short_by_one));
  EXPECT_EQ(short_by_one, (WorkBudget{0, 1}));
}

TEST(ImageClasses, CanDecodeSamplesAndGreyOrMask) {
  cos::Document doc = testing::objects::document({{1, "<< >>"}});
  // The expected answer is a number with three outcomes: 2 when the colour space gives no
  // component count, 0 when it gives one but the samples cannot be had, 1 when they can.
  struct Case {
    std::string dict;
    cos::Bytes data;
    int can_decode;
  };
  // The colour space is looked at first, so DeviceCMYK gives 2 even with a filter that would give
  // 0. An ambiguous JPEG transform matters only for three components; the same data with
  // DeviceGray gives 1. The Flate case has neither size nor data, so the answer is reached without
  // decoding anything.
  const std::vector<Case> cases = {
      {"<< /Width 2 /Height 2 >>", {}, 2},
      {"<< /ColorSpace /DeviceCMYK /Filter /JPXDecode >>", {}, 2},
      {"<< /ColorSpace /DeviceGray /Filter /JPXDecode >>", {}, 0},
      {"<< /ColorSpace /DeviceGray /Decode [1 0] >>", {}, 0},
      {"<< /ColorSpace /DeviceGray /Decode [0 1] /Filter /FlateDecode >>", {}, 1},
      {"<< /ColorSpace /DeviceRGB /Filter /DCTDecode >>", markers({adobe_segment(2)}), 0},
      {"<< /ColorSpace /DeviceGray /Filter /DCTDecode >>", markers({adobe_segment(2)}), 1},
      {"<< /ColorSpace /DeviceRGB /Filter /DCTDecode >>", markers({adobe_segment(0)}), 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(can_decode_samples(doc, image(c.dict, c.data)), c.can_decode) << c.dict;

  struct GreyCase {
    std::string dict;
    bool grey_or_mask;
  };
  // This test sees only the dictionary: an indirect colour space cannot be followed, and the short
  // name /G does not count, unlike in colour_components. The pixel limit is 8192 * 8192 =
  // 67,108,864 and includes that value; one more column goes over it. Sizes must be present, whole
  // and not negative, with 10.0 taken as 10.
  const GreyCase greys[] = {
      {"<< /Width 10 /Height 10 /ColorSpace /DeviceGray >>", true},
      {"<< /Width 10 /Height 10.0 /ImageMask true >>", true},
      {"<< /Width 10 /Height 10 /ColorSpace /G >>", false},
      {"<< /Width 10 /Height 10 /ColorSpace 4 0 R >>", false},
      {"<< /Width 10 /Height 10 /ColorSpace /DeviceRGB >>", false},
      {"<< /Width 8192 /Height 8192 /ColorSpace /DeviceGray >>", true},
      {"<< /Width 8193 /Height 8192 /ColorSpace /DeviceGray >>", false},
      {"<< /Width -1 /Height 10 /ImageMask true >>", false},
      {"<< /Width 10.5 /Height 10 /ImageMask true >>", false},
      {"<< /Height 10 /ImageMask true >>", false},
  };
  for (const auto& c : greys) EXPECT_EQ(is_grey_or_mask(parse_dict(c.dict)), c.grey_or_mask) << c.dict;
}

// The answer is the value of a one-bit sample, 0 or 1, that shows as black, or nothing when no
// such value can be settled.
TEST(BlackSample, ByDecodeMaskAndPalette) {
  cos::Document doc = testing::objects::document({{1, "<< >>"}, {2, "[/DeviceRGB]"}, {3, "[1 0]"}});
  // Object 4 has two roles: as a lookup table it is black then white in RGB, and as a /Mask it is
  // a stream. A stream mask leaves the answer alone, while a colour-key array such as [0 0] takes
  // it away.
  doc.set_object(
      4, 0, cos::Object::stream(cos::Stream::flate(cos::Dictionary{}, cos::Bytes{0, 0, 0, 255, 255, 255})));
  struct Case {
    std::string dict;
    std::optional<std::uint8_t> black;
  };
  // For a palette, /Decode first turns the sample into an index. With <000000FFFFFF> and [1 0],
  // sample 1 becomes index 0, which is black, so the answer is 1. With [0 3] sample 1 becomes
  // index 3, the last 00 of <FF000000>. Two entries of equal brightness, as in <8080>, leave
  // nothing to choose, and a table too short for its highest index or an index limit of 300 is
  // refused.
  const Case cases[] = {
      {"<< /ColorSpace /DeviceGray >>", 0},
      {"<< /ColorSpace /DeviceGray /Decode [1 0] >>", 1},
      {"<< /ColorSpace /G /Decode 3 0 R >>", 1},
      {"<< /ImageMask true >>", 0},
      {"<< /ImageMask true /Decode [1 0] >>", 1},
      {"<< /ImageMask true /Decode [1 1] >>", std::nullopt},
      {"<< /ColorSpace /DeviceGray /Decode [0 1 0 1] >>", std::nullopt},
      {"<< /ColorSpace /DeviceGray /Mask [0 0] >>", std::nullopt},
      {"<< /ColorSpace /DeviceGray /Mask 4 0 R >>", 0},
      {"<< /ColorSpace /DeviceRGB >>", std::nullopt},
      {"<< >>", std::nullopt},
      {"<< /ColorSpace [/Indexed /DeviceRGB 1 <FFFFFF000000>] >>", 1},
      {"<< /ColorSpace [/Indexed /DeviceRGB 1 <000000FFFFFF>] >>", 0},
      {"<< /ColorSpace [/Indexed /DeviceRGB 1 <000000FFFFFF>] /Decode [1 0] >>", 1},
      {"<< /ColorSpace [/Indexed 2 0 R 1 4 0 R] >>", 0},
      {"<< /ColorSpace [/Indexed [/DeviceGray] 1 <FF00>] >>", 1},
      {"<< /ColorSpace [/Indexed /DeviceGray 1 <8080>] >>", std::nullopt},
      {"<< /ColorSpace [/Indexed /DeviceGray 3 <FF000000>] /Decode [0 3] >>", 1},
      {"<< /ColorSpace [/Indexed /DeviceGray 1 <FF>] >>", std::nullopt},
      {"<< /ColorSpace [/Indexed /DeviceGray 300 <FF00>] >>", std::nullopt},
      {"<< /ColorSpace [/Indexed /DeviceCMYK 1 <FFFFFFFF00000000>] >>", std::nullopt},
      {"<< /ColorSpace [/Indexed [/DeviceGray /DeviceGray] 1 <FF00>] >>", std::nullopt},
      {"<< /ColorSpace [/Indexed /DeviceGray 1] >>", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(black_sample(doc, parse_dict(c.dict)), c.black) << c.dict;

  const cos::Object palette = parse("[/Indexed /DeviceRGB 1 <102030FFFFFF>]");
  // The luminance is the weighted sum without division by 1000, which keeps it an exact integer:
  // 299 * 16 + 587 * 32 + 114 * 48 = 29040.
  EXPECT_EQ(palette_luminance(doc, *palette.as_array(), 0), 299 * 0x10 + 587 * 0x20 + 114 * 0x30);
  EXPECT_EQ(palette_luminance(doc, *palette.as_array(), 2), std::nullopt);
  // Three bytes per entry times 2^63 does not fit in 64 bits, so such an index has to be refused
  // without relying on that product.
  EXPECT_EQ(palette_luminance(doc, *palette.as_array(), std::uint64_t{1} << 63), std::nullopt);
}

// The segments of a JPEG file up to its scan: (marker code, segment data).
std::vector<std::pair<std::uint8_t, cos::Bytes>> jpeg_segments(const cos::Bytes& file) {
  std::vector<std::pair<std::uint8_t, cos::Bytes>> out;
  // Skips the two bytes of the start-of-image marker, which has no length field.
  std::size_t p = 2;
  while (p + 4 <= file.size() && file[p] == 0xFF) {
    const std::uint8_t code = file[p + 1];
    // The big-endian length counts its own two bytes but not the marker, so the data runs from p +
    // 4 to p + 2 + length. For a length of 67 that is 65 bytes. The helper expects whole segments,
    // as encode_jpeg writes them.
    const std::size_t length = (std::size_t{file[p + 2]} << 8) | file[p + 3];
    out.emplace_back(code, cos::Bytes(file.begin() + p + 4, file.begin() + p + 2 + length));
    // The scan header is still recorded, but after it comes entropy-coded data, which has no
    // segment structure to walk.
    if (code == 0xDA) break;
    p += 2 + length;
  }
  return out;
}

// The first quantisation table of a JPEG, in zig-zag order.
cos::Bytes first_quant_table(const cos::Bytes& file) {
  // A table segment opens with one byte for precision and table number, followed by 64 one-byte
  // entries, hence at least 65 bytes. Without such a segment the result is empty.
  for (const auto& [code, data] : jpeg_segments(file))
    if (code == 0xDB && data.size() >= 65) return cos::Bytes(data.begin() + 1, data.begin() + 65);
  return {};
}

TEST(Resample, KeepsLinearRampsAndConstantImages) {
  // A horizontal ramp 2x + 10 halved in width: interior pixels land on the
  // ramp's value at their centres.
  cos::Bytes ramp_row;
  // The last value is 2 * 99 + 10 = 208, so the ramp stays within a byte and remains linear
  // throughout.
  for (int x = 0; x < 100; ++x) ramp_row.push_back(static_cast<std::uint8_t>(2 * x + 10));
  cos::Bytes ramp_image;
  for (int y = 0; y < 4; ++y) ramp_image.insert(ramp_image.end(), ramp_row.begin(), ramp_row.end());
  const auto halved = resample(ramp_image, 1, 100, 4, 50, 4);
  ASSERT_TRUE(halved.has_value());
  ASSERT_EQ(halved->size(), 200u);
  // Output pixel i covers source pixels 2i and 2i + 1, whose common centre is 2i + 0.5; the ramp
  // there is 2 * (2i + 0.5) + 10 = 4i + 11. Three pixels at each end are left out because the
  // filter can reach past the border there. The tolerance of 1 allows for rounding.
  for (int y = 0; y < 4; ++y)
    for (int i = 3; i < 47; ++i) EXPECT_NEAR((*halved)[y * 50 + i], 4 * i + 11, 1) << i;

  struct Case {
    std::uint32_t components, width, height, new_width, new_height;
  };
  // The sizes cover shrinking, growing, both at once, no change and single-pixel images; 1000 x 10
  // to 700 x 40 is the one that goes through two steps.
  const Case cases[] = {
      {1, 37, 23, 5, 7},      {3, 37, 23, 5, 7}, {3, 10, 10, 10, 10}, {1, 9, 4, 27, 13},
      {3, 1000, 10, 700, 40}, {1, 1, 1, 3, 2},   {3, 64, 1, 1, 1},
  };
  for (const Case& c : cases) {
    const std::size_t n = c.components;
    cos::Bytes flat(std::size_t{c.width} * c.height * n);
    // The components hold 60, 110 and 160, so a mix-up between channels would show. A constant
    // image must come back exactly, which needs the filter weights to add up to one everywhere,
    // borders included.
    for (std::size_t i = 0; i < flat.size(); ++i) flat[i] = static_cast<std::uint8_t>(60 + 50 * (i % n));
    const auto out = resample(flat, c.components, c.width, c.height, c.new_width, c.new_height);
    ASSERT_TRUE(out.has_value()) << c.width << "x" << c.height;
    ASSERT_EQ(out->size(), std::size_t{c.new_width} * c.new_height * n);
    for (std::size_t i = 0; i < out->size(); ++i) ASSERT_EQ((*out)[i], 60 + 50 * (i % n)) << i;
  }
  // The same size gives the same samples, also for sharp edges.
  const cos::Bytes sharp = ramp(13, 7, 3);
  EXPECT_EQ(resample(sharp, 3, 13, 7, 13, 7), sharp);
  // Bytes beyond the image are ignored.
  cos::Bytes padded = sharp;
  padded.push_back(1);
  EXPECT_EQ(resample(padded, 3, 13, 7, 13, 7), sharp);
}

TEST(Resample, RefusesBuffersAndSizesItCannotServe) {
  const cos::Bytes grey(12, 100);
  // The base case that works: 12 bytes are exactly 4 * 3 * 1. The refusals that follow change the
  // component count, the source size or the target size.
  EXPECT_EQ(resample(grey, 1, 4, 3, 2, 2)->size(), 4u);
  EXPECT_EQ(resample(grey, 3, 4, 3, 2, 2), std::nullopt);  // 36 bytes needed
  EXPECT_EQ(resample(grey, 1, 4, 4, 2, 2), std::nullopt);
  EXPECT_EQ(resample(grey, 1, 4, 3, 0, 2), std::nullopt);
  // A zero width needs zero bytes, so an empty buffer passes a length check; the zero itself has
  // to be refused.
  EXPECT_EQ(resample({}, 1, 0, 3, 2, 2), std::nullopt);
  // 10,000 * 8,001 is 80,010,000 pixels, so the output is held to a limit as well as the input.
  EXPECT_EQ(resample(grey, 1, 4, 3, 10'000, 8'001), std::nullopt);
  // Multiplied in 32 bits, these two sizes would wrap round to 1 and look tiny; the product has to
  // be formed in 64 bits.
  EXPECT_EQ(resample(grey, 1, 4, 3, 0xFFFFFFFF, 0xFFFFFFFF), std::nullopt);
}

TEST(Resample, TakesTwoStepsOnlyWhenTheyAreClearlyLessWork) {
  EXPECT_FALSE(detail::resample_in_two_steps(4000, 3000, 1000, 750));
  EXPECT_TRUE(detail::resample_in_two_steps(1000, 10, 700, 40));
  EXPECT_FALSE(detail::resample_in_two_steps(100, 100, 100, 100));
  // The pixel count alone is just under 2^64, so a work estimate that multiplies it further must
  // not wrap and report a saving.
  EXPECT_FALSE(detail::resample_in_two_steps(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF));
  // The two-step result is the width pass followed by the height pass.
  const cos::Bytes source = ramp(1000, 10, 3);
  // Only the width changes in this call, 1000 to 700. Doing it first means the growth from 10 to
  // 40 rows works on 700 columns instead of 1000.
  const auto across = resample(source, 3, 1000, 10, 700, 10);
  ASSERT_TRUE(across.has_value());
  EXPECT_EQ(resample(source, 3, 1000, 10, 700, 40), resample(*across, 3, 700, 10, 700, 40));
}

TEST(PackBitonal, ClassifiesEveryPixelIntoOneBit) {
  // The two numbers are components per pixel and bits per component. The callback answers Set for
  // a 1 bit, Clear for a 0 bit, or Abort, which drops the whole result.
  const BitonalClassifier white_is_set{
      1, 8, [](const std::uint8_t* p) {
        return *p == 255 ? PixelClass::Set : *p == 0 ? PixelClass::Clear : PixelClass::Abort;
      }};
  // Width 9: two bytes per row, the last seven bits unused and 0.
  const cos::Bytes grey = {255, 0, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Row one has 255 at columns 0, 2 and 8: the first eight pixels pack to 10100000, 0xA0, and the
  // ninth becomes the top bit of the next byte, 0x80. Arguments after the data are stride in
  // bytes, width and height.
  EXPECT_EQ(pack_bitonal(grey, 9, 9, 2, white_is_set), (cos::Bytes{0xA0, 0x80, 0x00, 0x00}));
  // A stride beyond the width: the padding is never classified.
  const cos::Bytes strided = {255, 0, 77, 0, 255, 77};
  // The padding value 77 would answer Abort if it were ever passed in, so a result at all proves
  // it is skipped. The rows are 10 and 01, giving 0x80 and 0x40.
  EXPECT_EQ(pack_bitonal(strided, 3, 2, 2, white_is_set), (cos::Bytes{0x80, 0x40}));
  cos::Bytes grey_128 = grey;
  grey_128[4] = 128;
  EXPECT_EQ(pack_bitonal(grey_128, 9, 9, 2, white_is_set), std::nullopt);

  // The classifier stops being asked at the first rejected pixel.
  int asked = 0;
  const BitonalClassifier counting{1, 8, [&](const std::uint8_t* p) {
                                     ++asked;
                                     return *p == 128 ? PixelClass::Abort : PixelClass::Clear;
                                   }};
  EXPECT_EQ(pack_bitonal(grey_128, 9, 9, 2, counting), std::nullopt);
  // The 128 sits at index 4 and pixels are visited in row order, so the fifth call is the last.
  EXPECT_EQ(asked, 5);

  // 2-bit samples 3 and 0 reach the classifier as the values 3 and 0.
  std::vector<int> seen;
  const BitonalClassifier two_bit{1, 2, [&](const std::uint8_t* p) {
                                    seen.push_back(*p);
                                    return *p == 3 ? PixelClass::Set : PixelClass::Clear;
                                  }};
  // 0xC3 is 11 00 00 11 and 0x30 begins with 00, so the five samples are 3, 0, 0, 3, 0 and pack to
  // 10010, or 0x90. The rest of the second byte is not classified.
  EXPECT_EQ(pack_bitonal(cos::Bytes{0xC3, 0x30}, 2, 5, 1, two_bit), (cos::Bytes{0x90}));
  EXPECT_EQ(seen, (std::vector<int>{3, 0, 0, 3, 0}));
  const BitonalClassifier four_bit{
      1, 4, [](const std::uint8_t* p) { return *p > 7 ? PixelClass::Set : PixelClass::Clear; }};
  // The nibbles are 15, 1, 8 and 15; those above 7 give 1011, or 0xB0.
  EXPECT_EQ(pack_bitonal(cos::Bytes{0xF1, 0x8F}, 2, 4, 1, four_bit), (cos::Bytes{0xB0}));
  const BitonalClassifier one_bit{
      1, 1, [](const std::uint8_t* p) { return *p ? PixelClass::Clear : PixelClass::Set; }};
  // This classifier inverts: 0x0F gives 0xF0, and the ninth pixel, a 1, gives 0. The seven source
  // bits after it are 0 and would count as Set, yet the output bits there stay 0, because padding
  // is not classified.
  EXPECT_EQ(pack_bitonal(cos::Bytes{0x0F, 0x80}, 2, 9, 1, one_bit), (cos::Bytes{0xF0, 0x00}));
  // RGB pixels come as their three bytes.
  const BitonalClassifier red{3, 8, [](const std::uint8_t* p) {
                                return p[0] == 255 && p[1] == 0 && p[2] == 0 ? PixelClass::Set
                                                                             : PixelClass::Clear;
                              }};
  EXPECT_EQ(pack_bitonal(cos::Bytes{0, 0, 0, 255, 0, 0}, 6, 2, 1, red), (cos::Bytes{0x40}));

  // Formats, strides and lengths it refuses.
  const BitonalClassifier rgb_2bit{3, 2, white_is_set.classify};
  const BitonalClassifier grey_16bit{1, 16, white_is_set.classify};
  EXPECT_EQ(pack_bitonal(grey, 9, 9, 2, rgb_2bit), std::nullopt);
  EXPECT_EQ(pack_bitonal(grey, 9, 9, 2, grey_16bit), std::nullopt);
  // A stride of 8 is shorter than a row of 9 pixels; in the next call two rows of 10 bytes do not
  // fit into the 18 given.
  EXPECT_EQ(pack_bitonal(grey, 8, 9, 2, white_is_set), std::nullopt);
  EXPECT_EQ(pack_bitonal(grey, 10, 9, 2, white_is_set), std::nullopt);
  EXPECT_EQ(pack_bitonal(grey, 0, 0, 2, white_is_set), std::nullopt);
  // 2^62 * 4 is 2^64, which wraps to 0 in 64 bits and would seem to fit any buffer, so the length
  // check must guard against overflow.
  EXPECT_EQ(pack_bitonal(grey, std::uint64_t{1} << 62, 9, 4, white_is_set), std::nullopt);
  // Five 2-bit samples take 10 bits and so two bytes per row, one more than the stride.
  EXPECT_EQ(pack_bitonal(cos::Bytes{0xC3}, 1, 5, 1, two_bit), std::nullopt);
}

TEST(EncodeJpeg, WritesBaselineJfifWithScaledExampleTables) {
  const cos::Bytes rgb = smooth(24, 16, 3);
  const auto file = encode_jpeg(rgb, 3, 24, 16, 75);
  ASSERT_TRUE(file.has_value());
  ASSERT_GE(file->size(), 4u);
  EXPECT_EQ((*file)[0], 0xFF);
  EXPECT_EQ((*file)[1], 0xD8);
  EXPECT_EQ((*file)[file->size() - 2], 0xFF);
  EXPECT_EQ((*file)[file->size() - 1], 0xD9);
  const auto segments = jpeg_segments(*file);
  ASSERT_FALSE(segments.empty());
  // JFIF first, density 1 × 1 without units.
  EXPECT_EQ(segments[0].first, 0xE0);
  EXPECT_EQ(cos::Bytes(segments[0].second.begin(), segments[0].second.begin() + 5),
            (cos::Bytes{'J', 'F', 'I', 'F', 0}));
  // After the identifier come two version bytes, then the unit (0) and the two densities as 16-bit
  // values, each 1.
  EXPECT_EQ(cos::Bytes(segments[0].second.begin() + 7, segments[0].second.begin() + 12),
            (cos::Bytes{0, 0, 1, 0, 1}));
  bool baseline = false, huffman = false;
  for (const auto& [code, data] : segments) {
    EXPECT_NE(code, 0xC2);  // not progressive
    if (code == 0xC4) huffman = true;
    if (code != 0xC0) continue;
    baseline = true;
    // Three components, each sampled 1 × 1, luminance table 0, chrominance 1.
    ASSERT_EQ(data.size(), 6u + 3 * 3);
    // The frame header is precision, height and width in five bytes, the component count at index
    // 5, then three bytes per component: id, sampling factors, table number. Sampling therefore
    // sits at 7, 10 and 13, and tables at 8, 11 and 14. A sampling byte of 0x11 throughout means
    // the chroma keeps full resolution.
    EXPECT_EQ(data[5], 3);
    EXPECT_EQ(data[7], 0x11);
    EXPECT_EQ(data[8], 0);
    EXPECT_EQ(data[10], 0x11);
    EXPECT_EQ(data[11], 1);
    EXPECT_EQ(data[13], 0x11);
    EXPECT_EQ(data[14], 1);
  }
  EXPECT_TRUE(baseline);
  EXPECT_TRUE(huffman);
  // Asking for conversion only succeeds on data stored as YCbCr, so this also checks the colour
  // model the encoder chose.
  const auto decoded = decode_jpeg(*file, 24, 16, 3, true);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_LE(max_difference(*decoded, rgb), 12);

  const auto grey = encode_jpeg(smooth(24, 16, 1), 1, 24, 16, 75);
  ASSERT_TRUE(grey.has_value());
  EXPECT_TRUE(decode_jpeg(*grey, 24, 16, 1, false));
}

TEST(EncodeJpeg, ClampsTheQualityAndRefusesWhatItCannotWrite) {
  const cos::Bytes grey = smooth(16, 16, 1);
  // Quality 50 is the example luminance table itself (16, 11, 12, ... in
  // zig-zag order); 0 is read as 1 and 150 as 100.
  const auto q50 = encode_jpeg(grey, 1, 16, 16, 50);
  ASSERT_TRUE(q50.has_value());
  const cos::Bytes table50 = first_quant_table(*q50);
  ASSERT_EQ(table50.size(), 64u);
  EXPECT_EQ(cos::Bytes(table50.begin(), table50.begin() + 4), (cos::Bytes{16, 11, 12, 14}));
  // Quality 75: scale 50, so 16 becomes 8 and 11 becomes 6 ((11 * 50 + 50) / 100).
  const cos::Bytes table75 = first_quant_table(*encode_jpeg(grey, 1, 16, 16, 75));
  EXPECT_EQ(cos::Bytes(table75.begin(), table75.begin() + 2), (cos::Bytes{8, 6}));
  // Quality 1: scale 5000, entries limited to 255.
  const cos::Bytes table1 = first_quant_table(*encode_jpeg(grey, 1, 16, 16, 1));
  // Unlimited, the first entry would be (16 * 5000 + 50) / 100 = 800, which does not fit the
  // one-byte entries of a baseline table.
  EXPECT_EQ(table1[0], 255);
  EXPECT_EQ(encode_jpeg(grey, 1, 16, 16, 0), encode_jpeg(grey, 1, 16, 16, 1));
  EXPECT_EQ(encode_jpeg(grey, 1, 16, 16, 150), encode_jpeg(grey, 1, 16, 16, 100));
  // Quality 100 scales every entry to 0; each is raised to 1, since a quantiser step cannot be 0.
  EXPECT_EQ(first_quant_table(*encode_jpeg(grey, 1, 16, 16, 100)), cos::Bytes(64, 1));

  // JPEG stores its dimensions in 16 bits, so a side of 70,000 cannot be written although the
  // buffer has the right length.
  EXPECT_EQ(encode_jpeg(cos::Bytes(70'000 * 10, 0), 1, 70'000, 10, 80), std::nullopt);
  // The 256 samples are more than 16 * 15 = 240. The encoder wants the exact length, unlike
  // resample, which ignores bytes beyond the image.
  EXPECT_EQ(encode_jpeg(grey, 1, 16, 15, 80), std::nullopt);
  EXPECT_EQ(encode_jpeg(grey, 3, 16, 16, 80), std::nullopt);
  EXPECT_EQ(encode_jpeg({}, 1, 0, 0, 80), std::nullopt);
}

TEST(ReplacementImageStream, KeepsTheDictionaryAndEncodesByTheChoice) {
  const cos::Dictionary old = parse_dict(
      "<< /Type /XObject /Subtype /Image /Width 40 /Height 30 /ColorSpace /DeviceRGB /BitsPerComponent 4 "
      "/Filter /DCTDecode /DecodeParms << /ColorTransform 1 >> /Decode [0 1 0 1 0 1] /Length 99 /DL 5 /SMask "
      "9 0 R "
      ">>");
  const cos::Bytes samples = smooth(20, 15, 3);

  // The last argument says whether the source was a JPEG; "retain" uses it to pick the encoding.
  // Entries that describe the old data (/Decode, /DecodeParms, /Length, /DL) must go, or readers
  // would apply them to the new samples, and the depth becomes 8. Unrelated entries such as /SMask
  // stay.
  const auto retained = replacement_image_stream(old, samples, 3, 20, 15, kRetain, 30, true);
  ASSERT_TRUE(retained.has_value());
  EXPECT_EQ(retained->dict,
            parse_dict("<< /Type /XObject /Subtype /Image /Width 20 /Height 15 /ColorSpace /DeviceRGB "
                       "/BitsPerComponent 8 /SMask 9 0 R /Filter /DCTDecode >>"));
  // "retain" writes a JPEG source at quality 80, whatever quality is asked.
  EXPECT_EQ(cos::Bytes(retained->data.bytes().begin(), retained->data.bytes().end()),
            encode_jpeg(samples, 3, 20, 15, 80));

  // An explicit JPEG choice ignores the source flag, false here, and honours the requested quality
  // of 30.
  const auto jpeg = replacement_image_stream(old, samples, 3, 20, 15, kJpeg, 30, false);
  ASSERT_TRUE(jpeg.has_value());
  EXPECT_EQ(cos::Bytes(jpeg->data.bytes().begin(), jpeg->data.bytes().end()),
            encode_jpeg(samples, 3, 20, 15, 30));

  const cos::Dictionary flate_source = parse_dict(
      "<< /Width 20 /Height 15 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /DecodeParms "
      "<< /Predictor 15 /Columns 20 >> /Decode [0 1] >>");
  const cos::Bytes grey = smooth(20, 15, 1);
  // The flag is false for "retain" and true for the zip choice, so both runs end in Flate for
  // different reasons: the first follows its source, the second overrides a JPEG source.
  for (std::uint8_t choice : {kRetain, kZip}) {
    const auto zipped = replacement_image_stream(flate_source, grey, 1, 20, 15, choice, 60, choice == kZip);
    ASSERT_TRUE(zipped.has_value());
    EXPECT_EQ(zipped->dict, parse_dict("<< /Width 20 /Height 15 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                                       "/Filter /FlateDecode >>"));
    EXPECT_EQ(zipped->decode_strict(), grey);
  }

  // 20 * 15 * 3 gives 900 samples, while 14 rows call for 840. The mismatch must be refused on the
  // Flate path as well as the JPEG path, as Flate itself would take a buffer of any length.
  EXPECT_EQ(replacement_image_stream(old, samples, 3, 20, 14, kZip, 60, false), std::nullopt);
  EXPECT_EQ(replacement_image_stream(old, samples, 3, 20, 14, kJpeg, 60, false), std::nullopt);
  EXPECT_EQ(replacement_image_stream(old, samples, 4, 20, 15, kZip, 60, false), std::nullopt);
  // The number 7 is none of the known choices, and it yields nothing instead of falling back to
  // one of them.
  EXPECT_EQ(replacement_image_stream(old, samples, 3, 20, 15, 7, 60, false), std::nullopt);
  EXPECT_EQ(replacement_image_stream(old, {}, 3, 0, 15, kZip, 60, false), std::nullopt);
}

TEST(ReplacementImageStream, LosslessPathGivesBackTheSamePixels) {
  cos::Document doc = testing::objects::document({{1, "<< >>"}});
  const cos::Bytes rgb = ramp(33, 17, 3);
  const cos::Bytes grey = ramp(33, 17, 1);
  cos::Bytes predicted;
  for (int row = 0; row < 17; ++row) {
    predicted.push_back(2);  // PNG Up: the difference from the row above
    for (int i = 0; i < 33; ++i) {
      const std::size_t at = static_cast<std::size_t>(row * 33 + i);
      // The subtraction wraps modulo 256, as PNG filters do, and the row above the first counts as
      // zeros. Each sample is one more than the sample above it, so every row after the first is
      // the tag followed by 33 ones.
      predicted.push_back(static_cast<std::uint8_t>(grey[at] - (row > 0 ? grey[at - 33] : 0)));
    }
  }
  const cos::Bytes jpeg_file = write_jpeg(smooth(33, 17, 3), 33, 17, 3, JCS_YCbCr);
  struct Case {
    std::string dict;
    cos::Bytes data;
    std::uint32_t components;
  };
  const std::vector<Case> cases = {
      {"<< /Width 33 /Height 17 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>", rgb, 3},
      {"<< /Width 33 /Height 17 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode >>",
       flate(rgb), 3},
      {"<< /Width 33 /Height 17 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode "
       "/DecodeParms "
       "<< /Predictor 12 /Columns 33 >> >>",
       flate(predicted), 1},
      {"<< /Width 33 /Height 17 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode >>", jpeg_file,
       3},
  };
  for (const Case& c : cases) {
    const cos::Stream source = image(c.dict, c.data);
    WorkBudget budget = plenty();
    const auto samples = decode_samples(doc, source, c.components, budget);
    ASSERT_TRUE(samples.has_value()) << c.dict;
    // The source flag is taken from the real filter, so the JPEG case checks that the zip choice
    // turns a JPEG source into Flate data.
    const auto replacement = replacement_image_stream(source.dict, *samples, c.components, 33, 17, kZip, 60,
                                                      filter_kind(source.dict) == FilterKind::Dct);
    ASSERT_TRUE(replacement.has_value()) << c.dict;
    // The comparison is with the decoded samples, not with the pixels the JPEG was made from, so
    // only a loss in the replacement itself would show. The replacement's own dictionary must also
    // describe its data well enough to be decoded again.
    EXPECT_EQ(decode_samples(doc, *replacement, c.components, budget), samples) << c.dict;
  }
}

}  // namespace
}  // namespace vexa::optimize
