/*
 * Checks image_xobject_with_icc, which stores a DecodedImage in a cos::Document as an image stream
 * and returns its object id. The tests build images by hand, store them in a new document, fetch
 * the stream by that id and compare its dictionary and bytes with expected values. They cover the
 * reduction of pure black and white to one bit, the choice between Flate and Group 4, encoded
 * data, ICC profiles and soft masks. The ProfileCache belongs to the caller: kept across calls on
 * one document, it lets images share a profile stream.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "create/image_pdf.hpp"
#include "create_fixture.hpp"
#include "filters/ccitt.hpp"
#include "image_fixture.hpp"
#include "testing/image_files.hpp"

namespace vexa::create {
namespace {

using fixture::bytes_of;
using fixture::canon;
using fixture::decoded;
using fixture::stream_at;
using testing::images::Samples;
namespace images = testing::images;
using fixture::text;

// Puts only the colour space and bit depth in the dictionary; the size goes in the struct's
// fields, and the expected dictionaries show that Type, Subtype, Width and Height are added on
// storing. The data are not checked against the size, which lets the cases below pass too few or
// too many bytes.
DecodedImage raw_image(std::string_view space, int bits, std::uint32_t width, std::uint32_t height,
                       Samples data) {
  DecodedImage image;
  image.dictionary.set("ColorSpace", cos::Object::name(space));
  image.dictionary.set("BitsPerComponent", cos::Object::integer(bits));
  image.data = std::move(data);
  image.width = width;
  image.height = height;
  return image;
}

// The image dictionary written as PDF text, without /Filter and
// /DecodeParms (the 1-bit encoding chosen is tested on its own).
std::string without_filter(cos::Dictionary dict) {
  // The dictionary is taken by value, so removing keys here leaves the stored stream's own
  // dictionary as it was.
  dict.remove("Filter");
  dict.remove("DecodeParms");
  return text(cos::Object::dictionary(std::move(dict)));
}

// Grey or RGB data at 8 bits become one bit only if every pixel is exactly black or white and
// there are enough samples; otherwise the depth and samples stay as given. The comparison uses
// decoded bytes, so it holds for whichever filter was chosen.
TEST(ImageXObject, BlackAndWhiteImagesBecomeOneBit) {
  struct Case {
    std::string name;
    DecodedImage image;
    std::string dictionary;  // without /Filter
    std::string samples;     // decoded
  };
  const std::string one_bit = "<</ColorSpace/DeviceGray/BitsPerComponent 1/Type/XObject/Subtype/Image";
  std::vector<Case> cases;
  // 10 × 2 grey: row 0 white except pixel 9, row 1 black except pixel 0.
  Samples grey(20, 255);
  grey[9] = 0;
  std::fill(grey.begin() + 10, grey.end(), 0);
  grey[10] = 255;
  // A row of 10 pixels takes two bytes, high bit first, with 1 for white. Row 0 has pixels 0 to 8
  // white, giving FF 80; row 1 has only pixel 0 white, giving 80 00. The length 4 is passed
  // because the last byte is zero and would otherwise end the string.
  cases.push_back({"grey 0 and 255", raw_image("DeviceGray", 8, 10, 2, grey),
                   one_bit + "/Width 10/Height 2>>", std::string("\xFF\x80\x80\x00", 4)});
  // A single sample one step away from white is enough to keep the whole image at 8 bits: there is
  // no rounding to the nearest of the two.
  Samples grey_254 = grey;
  grey_254[5] = 254;
  cases.push_back(
      {"grey with one 254", raw_image("DeviceGray", 8, 10, 2, grey_254),
       "<</ColorSpace/DeviceGray/BitsPerComponent 8/Type/XObject/Subtype/Image/Width 10/Height 2>>",
       std::string(grey_254.begin(), grey_254.end())});
  const Samples rgb = {0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0};
  // The pixels are black, white / white, black, so the rows are the bits 01 and 10, padded with
  // zeros to 0x40 and 0x80.
  cases.push_back({"rgb black and white", raw_image("DeviceRGB", 8, 2, 2, rgb),
                   one_bit + "/Width 2/Height 2>>", std::string("\x40\x80", 2)});
  // Each sample is still 0 or 255, but the three components of pixel 1 now differ, so testing
  // samples one by one would wrongly accept this image.
  Samples yellow = rgb;
  yellow[5] = 0;  // (255, 255, 0)
  cases.push_back({"rgb with yellow", raw_image("DeviceRGB", 8, 2, 2, yellow),
                   "<</ColorSpace/DeviceRGB/BitsPerComponent 8/Type/XObject/Subtype/Image/Width 2/Height 2>>",
                   std::string(yellow.begin(), yellow.end())});
  // Already 1-bit: the first (width + 7) / 8 × height bytes are kept.
  cases.push_back({"one bit", raw_image("DeviceGray", 1, 9, 2, {0xF0, 0x80, 0x0F, 0x00, 0xEE}),
                   one_bit + "/Width 9/Height 2>>", std::string("\xF0\x80\x0F\x00", 4)});
  // Too short to be the packed image: stored as it is, Flate compressed.
  cases.push_back({"one bit, short", raw_image("DeviceGray", 1, 9, 2, {0xF0, 0x80, 0x0F}),
                   one_bit + "/Width 9/Height 2>>", std::string("\xF0\x80\x0F", 3)});
  // 8-bit data shorter than width × height: kept as samples.
  cases.push_back(
      {"grey, short", raw_image("DeviceGray", 8, 2, 2, {0, 255, 0}),
       "<</ColorSpace/DeviceGray/BitsPerComponent 8/Type/XObject/Subtype/Image/Width 2/Height 2>>",
       std::string("\x00\xFF\x00", 3)});
  // All samples are 0, yet the image stays at 8 bits in its own colour space: the reduction does
  // not extend to CMYK.
  cases.push_back(
      {"cmyk", raw_image("DeviceCMYK", 8, 1, 1, {0, 0, 0, 0}),
       "<</ColorSpace/DeviceCMYK/BitsPerComponent 8/Type/XObject/Subtype/Image/Width 1/Height 1>>",
       std::string(4, '\0')});
  // The loop variable is a non-const reference because the image is moved out of the case; only
  // its other fields may be used after the call.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document doc = cos::Document::create();
    ProfileCache cache;
    const cos::ObjectId id = image_xobject_with_icc(doc, std::move(c.image), cache);
    const cos::Stream& stream = stream_at(doc, id);
    EXPECT_EQ(without_filter(stream.dict), canon(c.dictionary));
    EXPECT_EQ(decoded(stream), c.samples);
    // No case carries a profile, so nothing may have been added to the cache.
    EXPECT_TRUE(cache.empty());
  }
}

// A 1-bit page of text-like lines on white: strokes at pseudo-random
// places whose edges wander by a pixel from row to row, as glyph edges do.
Samples scan_rows(std::uint32_t width, std::uint32_t height) {
  // Rows are padded to whole bytes: 3 pixels take 1 byte, 640 take 80.
  const std::uint32_t row_bytes = (width + 7) / 8;
  // All bits start as 1, which is white, and this includes the padding bits at the end of a row.
  Samples rows(std::size_t{row_bytes} * height, 0xFF);
  // The fixed seed gives the same picture on each run, so the size comparison made with it is
  // repeatable.
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t below) {
    // Unsigned arithmetic wraps modulo 2^32, which this generator relies on. The result is taken
    // from the upper 16 bits, as the low bits of such a generator repeat after short periods, and
    // lies between 0 and below - 1.
    seed = seed * 1103515245U + 12345U;
    return (seed >> 16) % below;
  };
  // The margin is added to line rather than subtracted from height, as height - 60 would wrap for
  // small images. With a height of 2 the loop never runs, so the 3x2 and 40000x2 images are plain
  // white.
  for (std::uint32_t line = 40; line + 60 < height; line += 32) {
    for (std::uint32_t x = 40; x + 60 < width; x += 12 + next(12)) {
      std::uint32_t left = x;
      // A stroke starts 2 to 7 pixels wide.
      std::uint32_t right = x + 2 + next(6);
      for (std::uint32_t y = line; y < line + 20; ++y) {
        // On about one row in three the edge moves by -1, 0 or +1. Starting at 40 or more and
        // moving at most 20 times, left cannot drop below 20, so the unsigned subtraction does not
        // wrap.
        if (next(3) == 0) left = left + next(3) - 1;
        // The right edge wanders on its own, but is kept at least one pixel beyond left whenever
        // it is moved.
        if (next(3) == 0) right = std::max(left + 1, right + next(3) - 1);
        for (std::uint32_t i = left; i < right && i < width; ++i) {
          // Clears one bit to make the pixel black; the highest bit is the leftmost pixel. For i =
          // 10 this is byte 1 of the row with mask 0x20. Clearing a bit twice does no harm, so
          // strokes may overlap.
          rows[y * row_bytes + i / 8] &= static_cast<std::uint8_t>(~(0x80U >> (i % 8)));
        }
      }
    }
  }
  return rows;
}

// Works out the expected filter independently by building both candidates, then checks that the
// stored stream matches the winner. The sizes range from two bytes of data to a full page, so that
// the dictionary overhead matters in some cases and hardly at all in others.
TEST(ImageXObject, TakesGroupFourOnlyWhenItsObjectIsStrictlySmaller) {
  struct Case {
    std::uint32_t width, height;
  };
  for (const Case c : {Case{3, 2}, Case{640, 480}, Case{40000, 2}}) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    const Samples rows = scan_rows(c.width, c.height);
    cos::Document doc = cos::Document::create();
    ProfileCache cache;
    const cos::ObjectId id =
        image_xobject_with_icc(doc, raw_image("DeviceGray", 1, c.width, c.height, rows), cache);
    const cos::Stream& stream = stream_at(doc, id);

    // The two candidates as the rule describes them.
    cos::Dictionary flate_dict = stream.dict;
    // The copy comes from the stored stream, which may have either filter. Setting Filter and
    // dropping DecodeParms gives the same starting dictionary in both cases.
    flate_dict.set("Filter", cos::Object::name("FlateDecode"));
    flate_dict.remove("DecodeParms");
    const cos::Stream flate = cos::Stream::flate(flate_dict, rows);
    // The encoder may return no result; ccitt then stays false and Flate is the expected choice.
    auto g4 = filters::ccitt::encode_g4(rows, c.width, c.height);
    bool ccitt = false;
    if (g4) {
      cos::Dictionary g4_dict = flate_dict;
      g4_dict.set("Filter", cos::Object::name("CCITTFaxDecode"));
      // A negative K selects Group 4 in the CCITTFaxDecode parameters. These extra entries make
      // the dictionary longer, which is why whole objects are compared and not just their data.
      g4_dict.set("DecodeParms", cos::Object::dictionary(testing::objects::parse_dict(
                                     fmt::format("<</K -1/Columns {}/Rows {}>>", c.width, c.height))));
      // The comparison is strict, so equal sizes keep Flate.
      ccitt = encoded_size(g4_dict, g4->size()) < encoded_size(flate.dict, flate.data.size());
      // A page of text-like strokes is what Group 4 is made for.
      if (c.width == 640) {
        EXPECT_TRUE(ccitt);
      }
      // Ties encoded_size to its meaning here: the length of the dictionary text plus the length
      // of the data.
      EXPECT_EQ(encoded_size(g4_dict, g4->size()),
                text(cos::Object::dictionary(g4_dict)).size() + g4->size());
    }
    if (ccitt) {
      EXPECT_EQ(text(*stream.dict.get("DecodeParms")),
                canon(fmt::format("<</K -1/Columns {}/Rows {}>>", c.width, c.height)));
      EXPECT_EQ(stream.dict.get_name("Filter"), "CCITTFaxDecode");
      // Reading g4 needs no check, since ccitt can be true only if it has a value. The
      // four-iterator form of std::equal also fails when the lengths differ.
      EXPECT_TRUE(std::equal(g4->begin(), g4->end(), stream.data.bytes().begin(), stream.data.bytes().end()));
    } else {
      EXPECT_EQ(stream.dict.get_name("Filter"), "FlateDecode");
      EXPECT_EQ(stream.dict.get("DecodeParms"), nullptr);
    }
    // Either way the samples read back the same (1 = white).
    std::string samples;
    // Group 4 data go straight to the CCITT decoder, with the same K, columns and rows that the
    // dictionary states.
    if (ccitt) {
      std::uint64_t budget = 1 << 26;
      const filters::ccitt::Params params{.k = -1, .columns = c.width, .rows = c.height};
      auto rows_back = filters::ccitt::decode(stream.data.bytes(), params, c.height, budget);
      ASSERT_TRUE(rows_back);
      samples.assign(rows_back->begin(), rows_back->end());
    } else {
      samples = decoded(stream);
    }
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both strings, which hold 38,400
    // bytes each for the 640x480 image.
    EXPECT_TRUE(samples == std::string(rows.begin(), rows.end()));
  }
}

// The literal has zero bytes in it, so its length of 36 is passed explicitly. It is split before
// "Adobe" because the A would otherwise be read as another hex digit of \x0E.
TEST(ImageXObject, EncodedDataIsStoredUnchanged) {
  // Encoded data are never looked into: any bytes do.
  const std::string jpeg(
      "\xFF\xD8\xFF\xEE\x00\x0E"
      "Adobe\x00\x64\x00\x00\x00\x00\x02 entropy-coded \x00\xFF\xD9",
      36);
  DecodedImage image;
  image.dictionary = testing::objects::parse_dict(
      "<</Decode[1 0 1 0 1 0 1 0]/ColorSpace/DeviceCMYK/BitsPerComponent 8/Filter/DCTDecode>>");
  image.data = bytes_of(jpeg);
  image.width = 8;
  image.height = 8;
  image.encoded = true;
  DecodedImage jpx;
  // There is no ColorSpace or BitsPerComponent here, and the expected dictionary below shows that
  // none is made up for the image.
  jpx.dictionary = testing::objects::parse_dict("<</Filter/JPXDecode>>");
  jpx.data = bytes_of("not looked at");
  jpx.width = 3;
  jpx.height = 4;
  jpx.encoded = true;
  jpx.icc_profile = images::icc_profile("RGB ");  // no colour space to attach it to

  cos::Document doc = cos::Document::create();
  ProfileCache cache;
  const cos::Stream& stream = stream_at(doc, image_xobject_with_icc(doc, std::move(image), cache));
  // The entries that came with the image, Decode and Filter among them, are kept; only Type,
  // Subtype and the size are added.
  EXPECT_EQ(text(cos::Object::dictionary(stream.dict)),
            canon("<</Decode[1 0 1 0 1 0 1 0]/ColorSpace/DeviceCMYK/BitsPerComponent 8/Filter/DCTDecode"
                  "/Type/XObject/Subtype/Image/Width 8/Height 8>>"));
  EXPECT_EQ(std::string(cos::as_chars(stream.data.bytes())), jpeg);

  const cos::Stream& jpx_stream = stream_at(doc, image_xobject_with_icc(doc, std::move(jpx), cache));
  EXPECT_EQ(text(cos::Object::dictionary(jpx_stream.dict)),
            canon("<</Filter/JPXDecode/Type/XObject/Subtype/Image/Width 3/Height 4>>"));
  EXPECT_EQ(std::string(cos::as_chars(jpx_stream.data.bytes())), "not looked at");
  EXPECT_TRUE(cache.empty());
}

// A usable profile replaces the colour space name by an ICCBased array and enters the cache; an
// unusable one is dropped without an error and the image keeps its plain colour space.
TEST(ImageXObject, AttachesUsableProfilesOnceAndDropsTheRest) {
  const std::string rgb = images::as_string(images::icc_profile("RGB "));
  // An ICC header is 128 bytes long, so this profile is one byte short of it.
  std::string rgb_short = rgb.substr(0, 127);
  std::string no_acsp = rgb;
  // Bytes 36 to 39 of an ICC header hold the signature "acsp"; changing the first of them spoils
  // it while the length stays right.
  no_acsp[36] = 'x';
  struct Case {
    std::string name;
    DecodedImage image;
    std::string profile;
    std::optional<std::string> colour_space;  // ICCBased's alternate, or nothing when dropped
  };
  const Samples white_black = {255, 255, 255, 0, 0, 0};
  std::vector<Case> cases;
  cases.push_back({"rgb", raw_image("DeviceRGB", 8, 2, 1, images::ramp(2, 1, 3)), rgb, "DeviceRGB"});
  // Black and white with a profile: stays RGB at 8 bits.
  cases.push_back({"rgb black and white", raw_image("DeviceRGB", 8, 2, 1, white_black), rgb, "DeviceRGB"});
  cases.push_back({"grey", raw_image("DeviceGray", 8, 2, 1, {3, 4}),
                   images::as_string(images::icc_profile("GRAY")), "DeviceGray"});
  cases.push_back({"cmyk", raw_image("DeviceCMYK", 8, 1, 1, {1, 2, 3, 4}),
                   images::as_string(images::icc_profile("CMYK")), "DeviceCMYK"});
  cases.push_back(
      {"127 bytes", raw_image("DeviceRGB", 8, 2, 1, images::ramp(2, 1, 3)), rgb_short, std::nullopt});
  cases.push_back({"no acsp", raw_image("DeviceRGB", 8, 2, 1, images::ramp(2, 1, 3)), no_acsp, std::nullopt});
  // The profile itself is valid, but describes three components while the image has one, so it
  // cannot be attached.
  cases.push_back({"rgb profile on grey", raw_image("DeviceGray", 8, 2, 1, {3, 4}), rgb, std::nullopt});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document doc = cos::Document::create();
    ProfileCache cache;
    // Copied before the call, because the image and its dictionary are moved away there.
    const std::string space(*c.image.dictionary.get_name("ColorSpace"));
    c.image.icc_profile = bytes_of(c.profile);
    const cos::ObjectId id = image_xobject_with_icc(doc, std::move(c.image), cache);
    const cos::Stream& stream = stream_at(doc, id);
    EXPECT_EQ(stream.dict.get_integer("BitsPerComponent"), 8);
    // For a dropped profile the checks end here, as the ones below read an ICCBased array that
    // does not exist.
    if (!c.colour_space) {
      EXPECT_EQ(stream.dict.get_name("ColorSpace"), space);
      EXPECT_TRUE(cache.empty());
      continue;
    }
    const cos::Array* array = stream.dict.get("ColorSpace")->as_array();
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->size(), 2u);
    EXPECT_TRUE((*array)[0].is_name("ICCBased"));
    ASSERT_EQ(cache.size(), 1u);
    // The array must point to the very stream that the cache recorded.
    EXPECT_EQ((*array)[1].as_reference(), cache[0].stream);
    const cos::Stream& profile = stream_at(doc, cache[0].stream);
    // N is the number of colour components: 1 for grey, 3 for RGB and 4 for CMYK.
    const int n = *c.colour_space == "DeviceGray" ? 1 : *c.colour_space == "DeviceRGB" ? 3 : 4;
    EXPECT_EQ(text(cos::Object::dictionary(profile.dict)),
              canon(fmt::format("<</N {}/Alternate/{}/Filter/FlateDecode>>", n, *c.colour_space)));
    EXPECT_EQ(decoded(profile), c.profile);
    // The profile stream is stored before the image.
    EXPECT_LT(cache[0].stream.number, id.number);
  }
}

TEST(ImageXObject, ProfileCacheSharesByteIdenticalProfiles) {
  cos::Document doc = cos::Document::create();
  ProfileCache cache;
  // Makes a one-pixel image with a newly built profile and returns the id of the profile stream it
  // refers to. Document and cache are captured by reference, so they carry over from call to call.
  const auto with_profile = [&](std::uint8_t tag) {
    DecodedImage image = raw_image("DeviceRGB", 8, 1, 1, {1, 2, 3});
    image.icc_profile = images::icc_profile("RGB ", tag);
    const cos::Stream& stream = stream_at(doc, image_xobject_with_icc(doc, std::move(image), cache));
    return *(*stream.dict.get("ColorSpace")->as_array())[1].as_reference();
  };
  const cos::ObjectId first = with_profile(1);
  // The second profile is a separate buffer with equal bytes, so the match must be made on
  // content.
  EXPECT_EQ(with_profile(1), first);
  const cos::ObjectId other = with_profile(2);
  EXPECT_NE(other, first);
  // Three images were stored, but only two different profiles.
  EXPECT_EQ(cache.size(), 2u);
}

// The alpha values become an image object of their own, which the main image refers to through
// SMask; the colour samples stay untouched.
TEST(ImageXObject, AlphaBecomesAFlateSoftMask) {
  DecodedImage image = raw_image("DeviceRGB", 8, 2, 1, {10, 20, 30, 40, 50, 60});
  image.soft_mask = soft_mask_image(Samples{0, 128}, 2, 1);
  cos::Document doc = cos::Document::create();
  ProfileCache cache;
  const cos::Stream& stream = stream_at(doc, image_xobject_with_icc(doc, std::move(image), cache));
  const auto mask_id = stream.dict.get_reference("SMask");
  ASSERT_TRUE(mask_id);
  const cos::Stream& mask = stream_at(doc, *mask_id);
  EXPECT_EQ(text(cos::Object::dictionary(mask.dict)),
            canon("<</Type/XObject/Subtype/Image/Width 2/Height 1/ColorSpace/DeviceGray/BitsPerComponent 8"
                  "/Filter/FlateDecode>>"));
  // The length is needed because the first alpha value is a zero byte.
  EXPECT_EQ(decoded(mask), std::string("\x00\x80", 2));
  EXPECT_EQ(decoded(stream), std::string("\x0A\x14\x1E\x28\x32\x3C"));
}

}  // namespace
}  // namespace vexa::create
