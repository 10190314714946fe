// Reading images back for pixel editing and writing them again.
#include "optimize/readback.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "optimize/images.hpp"
#include "optimize/tests/image_fixtures.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::optimize {
namespace {

using testing::objects::parse;
using testing::objects::parse_dict;
using namespace fixtures;
using Kind = ReadBackRefusal::Kind;

// The copy holds the bytes as stored, with the filter still applied, so a written stream can be
// compared directly with what encode_jpeg returns.
cos::Bytes data_of(const cos::Stream& stream) {
  const cos::BytesView b = stream.data.bytes();
  return cos::Bytes(b.begin(), b.end());
}

// A plain Kind converts to a refusal by itself, while bits_per_sample also carries a number that
// fmt() puts in the text, 16 here. The wording is compared in full, so a changed message has to be
// changed here too.
TEST(ReadBackRefusal, ShowsItsTexts) {
  struct Case {
    ReadBackRefusal refusal;
    std::string text;
  };
  const Case cases[] = {
      {Kind::StencilMask, "it is a stencil mask, not a picture"},
      {Kind::ColourSpace,
       "its colour space is not grey or RGB (CMYK, indexed and special colours are not supported yet)"},
      {ReadBackRefusal::bits_per_sample(16),
       "it has 16 bits per sample (8, and 1 for black and white, are supported)"},
      {Kind::DecodeArray, "its decode array remaps the samples"},
      {Kind::Compression,
       "it is compressed in a format VEXA cannot read back yet (JPEG 2000, JBIG2 or CCITT fax)"},
      {Kind::JpegTransform,
       "its JPEG colour transform is ambiguous, so readers may disagree about its colours"},
      {Kind::TooLarge, "it is larger than 80 million pixels"},
      {Kind::Undecodable, "its data could not be decoded, or is shorter than its size says"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.refusal.fmt(), c.text);
}

// Several cases have more than one reason to be refused, and the expected one pins the order of
// the checks. The first is both a stencil mask and JBIG2 and must report the mask; the third is
// JBIG2 and CMYK and must report the compression. Moving a check in read_back_image can therefore
// fail a case that is still refused.
TEST(ReadBackImage, RefusesByTheFirstCheckThatApplies) {
  // Objects 2 and 3 hold values that some cases reach by reference: /ImageMask 2 0 R is true and
  // /BitsPerComponent 3 0 R is 16. Those cases pass only if the references are resolved before the
  // entries are judged.
  cos::Document doc = testing::objects::document({{1, "<< >>"}, {2, "true"}, {3, "16"}});
  // A three-component JPEG whose Adobe marker has transform 2, and a grey
  // one carrying the same marker.
  const cos::Bytes adobe = {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 2};
  const cos::Bytes ambiguous_rgb = write_jpeg(smooth(8, 8, 3), 8, 8, 3, JCS_YCbCr, 90, adobe);
  // Sixty-four equal bytes deflate to far fewer than 64, and the cases without /Filter carry them
  // in that form. The 8-bit case with /Decode [1 0] still expects DecodeArray, so the decode array
  // is judged before the length of the data.
  const cos::Bytes grey = flate(cos::Bytes(64, 9));
  struct Case {
    std::string dict;
    cos::Bytes data;
    ReadBackRefusal refusal;
  };
  const std::vector<Case> cases = {
      {"<< /ImageMask true /Filter /JBIG2Decode /Width 8 /Height 8 >>", {}, Kind::StencilMask},
      {"<< /ImageMask 2 0 R /Width 8 /Height 8 /BitsPerComponent 1 >>", {}, Kind::StencilMask},
      {"<< /Filter /JBIG2Decode /ColorSpace /DeviceCMYK /Width 8 /Height 8 /BitsPerComponent 1 >>",
       {},
       Kind::Compression},
      {"<< /Filter [/FlateDecode /DCTDecode] /ColorSpace /DeviceRGB /Width 8 /Height 8 /BitsPerComponent 8 "
       ">>",
       {},
       Kind::Compression},
      {"<< /Filter /DCTDecode /ColorSpace /DeviceCMYK /Width 8 /Height 8 /BitsPerComponent 8 >>",
       {},
       Kind::ColourSpace},
      {"<< /ColorSpace [/Indexed /DeviceRGB 1 <FFFFFF000000>] /Width 8 /Height 8 /BitsPerComponent 8 >>",
       grey, Kind::ColourSpace},
      {"<< /Width 8 /Height 8 /BitsPerComponent 8 >>", grey, Kind::ColourSpace},
      {"<< /ColorSpace /DeviceGray /Width 8 /Height 8 /BitsPerComponent 16 >>", grey,
       ReadBackRefusal::bits_per_sample(16)},
      {"<< /ColorSpace /DeviceGray /Width 8 /Height 8 /BitsPerComponent 3 0 R >>", grey,
       ReadBackRefusal::bits_per_sample(16)},
      {"<< /ColorSpace /DeviceRGB /Width 8 /Height 8 /BitsPerComponent 1 >>", grey,
       ReadBackRefusal::bits_per_sample(1)},
      {"<< /ColorSpace /DeviceGray /Width 8 /Height 8 >>", grey, ReadBackRefusal::bits_per_sample(0)},
      {"<< /ColorSpace /DeviceGray /Width 8 /Height 8 /BitsPerComponent 7.5 >>", grey,
       ReadBackRefusal::bits_per_sample(0)},
      {"<< /ColorSpace /DeviceGray /Width 8 /Height 8 /BitsPerComponent -8 >>", grey,
       ReadBackRefusal::bits_per_sample(0)},
      {"<< /ColorSpace /DeviceGray /Width 9000.5 /Height 8 /BitsPerComponent 8 >>", grey, Kind::Undecodable},
      {"<< /ColorSpace /DeviceGray /Width 8 /Height 9000.5 /BitsPerComponent 8 >>", grey, Kind::Undecodable},
      {"<< /ColorSpace /DeviceGray /Height 8 /BitsPerComponent 8 >>", grey, Kind::Undecodable},
      {"<< /ColorSpace /DeviceGray /Width 8 /Height 4294967296 /BitsPerComponent 8 >>", grey,
       Kind::Undecodable},
      {"<< /ColorSpace /DeviceGray /Width 9000 /Height 9000 /BitsPerComponent 8 >>", grey, Kind::TooLarge},
      {"<< /ColorSpace /DeviceGray /Width 9000 /Height 9000 /BitsPerComponent 1 >>", grey, Kind::TooLarge},
      {"<< /ColorSpace /DeviceGray /Width 8 /Height 8 /BitsPerComponent 1 /Filter /DCTDecode >>", grey,
       Kind::Undecodable},
      {"<< /ColorSpace /DeviceGray /Width 8 /Height 8 /BitsPerComponent 1 /Decode [0 0.5] >>", grey,
       Kind::DecodeArray},
      {"<< /ColorSpace /DeviceGray /Width 8 /Height 8 /BitsPerComponent 8 /Decode [1 0] >>", grey,
       Kind::DecodeArray},
      {"<< /ColorSpace /DeviceRGB /Width 8 /Height 8 /BitsPerComponent 8 /Filter /DCTDecode >>",
       ambiguous_rgb, Kind::JpegTransform},
      // Eight grey bytes are not an 8 × 8 image.
      {"<< /ColorSpace /DeviceGray /Width 8 /Height 8 /BitsPerComponent 8 /Filter /FlateDecode >>",
       flate(cos::Bytes(8, 1)), Kind::Undecodable},
      {"<< /ColorSpace /DeviceGray /Width 8 /Height 8 /BitsPerComponent 1 /Filter /FlateDecode >>",
       flate(cos::Bytes(7, 1)), Kind::Undecodable},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Each case gets a budget of its own. With a shared one, work charged to earlier cases could
    // turn a later result into Undecodable.
    WorkBudget budget = plenty();
    const auto result = read_back_image(doc, image(cases[i].dict, cases[i].data), budget);
    ASSERT_FALSE(result.has_value()) << "case " << i << ": " << cases[i].dict;
    EXPECT_EQ(result.error(), cases[i].refusal) << "case " << i << ": " << cases[i].dict;
  }

  // The grey JPEG with the same marker reads back.
  const cos::Bytes ambiguous_grey = write_jpeg(smooth(8, 8, 1), 8, 8, 1, JCS_GRAYSCALE, 90, adobe);
  WorkBudget budget = plenty();
  // With a single component there is no colour transform to undo, so transform 2 in the marker
  // leaves nothing ambiguous.
  const auto result = read_back_image(
      doc,
      image("<< /ColorSpace /DeviceGray /Width 8 /Height 8 /BitsPerComponent 8 /Filter /DCTDecode >>",
            ambiguous_grey),
      budget);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->from_jpeg);
  EXPECT_EQ(result->components, 1);
  // JPEG is lossy, so the samples are held to a tolerance of 4 levels rather than to equality.
  EXPECT_LE(max_difference(result->samples, smooth(8, 8, 1)), 4);
}

TEST(ReadBackImage, AnImageTheBudgetCannotCoverIsUndecodable) {
  cos::Document doc = testing::objects::document({{1, "<< >>"}});
  const cos::Stream jpeg =
      image("<< /ColorSpace /DeviceRGB /Width 8 /Height 8 /BitsPerComponent 8 /Filter /DCTDecode >>",
            write_jpeg(smooth(8, 8, 3), 8, 8, 3, JCS_YCbCr));
  // The image decodes to 8 * 8 * 3 = 192 bytes, far more than the 10 allowed here. After the
  // refusal the first number is 0 and the second has gone from 0 to 1, so a failed attempt uses up
  // what was left and is itself recorded in the budget.
  WorkBudget budget{10, 0};
  const auto result = read_back_image(doc, jpeg, budget);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), Kind::Undecodable);
  EXPECT_EQ(budget, (WorkBudget{0, 1}));
}

TEST(ReadBackImage, OneBitImagesRoundTripWithTheirDecode) {
  cos::Document doc = testing::objects::document({{1, "<< >>"}, {2, "[1 0]"}});
  // Rows of 10 pixels: 1100000001 and 0011111111 (two bytes each).
  const cos::Bytes bits = {0xC0, 0x40, 0x3F, 0xC0};
  // A 1 bit becomes 255 and a 0 bit becomes 0. Ten pixels need two bytes a row, so the last six
  // bits of each row are padding and must not show up as samples: 0xC0 0x40 gives 255, 255, seven
  // zeros and 255.
  const cos::Bytes plain_samples = {255, 255, 0,   0,   0,   0,   0,   0,   0,   255,
                                    0,   0,   255, 255, 255, 255, 255, 255, 255, 255};
  cos::Bytes inverted_samples = plain_samples;
  for (auto& s : inverted_samples) s = static_cast<std::uint8_t>(255 - s);

  struct Case {
    std::string decode;
    bool inverted;
  };
  // A missing /Decode and [0 1] mean the same. The last case holds [1 0] in object 2, so it is
  // inverted only if the reference is followed.
  const Case cases[] = {
      {"", false}, {"/Decode [0 1]", false}, {"/Decode [1 0]", true}, {"/Decode 2 0 R", true}};
  for (const Case& c : cases) {
    const cos::Stream source = image(
        "<< /Type /XObject /Subtype /Image /Width 10 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 " +
            c.decode + " /Filter /FlateDecode /DecodeParms << /Columns 10 >> >>",
        flate(bits));
    WorkBudget budget = plenty();
    const auto read = read_back_image(doc, source, budget);
    ASSERT_TRUE(read.has_value()) << c.decode;
    // The samples already have the decode array applied, so a 1 bit under [1 0] reads as 0. The
    // last field remembers the inversion, which lets write_back_image turn the samples into the
    // original bits again.
    EXPECT_EQ(*read, (ReadBackImage{c.inverted ? inverted_samples : plain_samples, 1, 10, 2, false, true,
                                    c.inverted}))
        << c.decode;

    // Written back unchanged: the same bits under the same /Decode.
    const auto written = write_back_image(source.dict, *read, 90);
    ASSERT_TRUE(written.has_value()) << c.decode;
    EXPECT_EQ(written->decode_strict(), bits) << c.decode;
    EXPECT_EQ(written->dict.get_name("Filter"), "FlateDecode");
    // /DecodeParms described the old encoding. Left beside newly deflated data it would tell
    // readers to decode that data with parameters it was not written with.
    EXPECT_FALSE(written->dict.contains("DecodeParms"));
    EXPECT_EQ(written->dict.get_integer("BitsPerComponent"), 1);
    // /Decode stays whenever the source had one, even the [0 1] that changes nothing.
    EXPECT_EQ(written->dict.contains("Decode"), !c.decode.empty());
    EXPECT_EQ(read_back_image(doc, *written, budget), read) << c.decode;
  }
  // Only a two-entry array counts as inverted, so [1 0 0 1] does not although it begins with 1 0.
  // The numbers are compared by value, which is why the reals 1.0 and 0.0 count.
  EXPECT_FALSE(is_inverted_decode(doc, parse("[1 0 0 1]")));
  EXPECT_TRUE(is_inverted_decode(doc, parse("[1.0 0.0]")));
  EXPECT_FALSE(is_inverted_decode(doc, parse("[0 1]")));
}

TEST(WriteBackImage, KeepsSizeAndColourSpaceAndDropsTheOldEncoding) {
  cos::Document doc = testing::objects::document({{1, "<< >>"}});
  const cos::Bytes rgb = smooth(12, 10, 3);
  // /Filter, /DecodeParms and /Length belong to the old data and have to be replaced or dropped,
  // while /Interpolate describes the picture and has to survive.
  const cos::Stream jpeg = image(
      "<< /Type /XObject /Subtype /Image /Width 12 /Height 10 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
      "/Filter "
      "/DCTDecode /DecodeParms << /ColorTransform 1 >> /Length 500 /Interpolate true >>",
      write_jpeg(rgb, 12, 10, 3, JCS_YCbCr));
  // The filter and its parameters are given as arrays here, the other form a stream dictionary may
  // use. /DL is the decoded length, 12 * 10 * 3 = 360, and goes with the old encoding.
  const cos::Stream zipped = image(
      "<< /Type /XObject /Subtype /Image /Width 12 /Height 10 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
      "/Filter "
      "[/FlateDecode] /DecodeParms [<< /Predictor 1 >>] /DL 360 >>",
      flate(rgb));

  WorkBudget budget = plenty();
  auto from_jpeg = read_back_image(doc, jpeg, budget);
  ASSERT_TRUE(from_jpeg.has_value());
  EXPECT_TRUE(from_jpeg->from_jpeg);
  const auto jpeg_again = write_back_image(jpeg.dict, *from_jpeg, 90);
  ASSERT_TRUE(jpeg_again.has_value());
  EXPECT_EQ(jpeg_again->dict,
            parse_dict("<< /Type /XObject /Subtype /Image /Width 12 /Height 10 /ColorSpace "
                       "/DeviceRGB /BitsPerComponent 8 /Interpolate true /Filter /DCTDecode >>"));
  // The stored bytes equal a direct encode_jpeg call at quality 90, so the quality passed to
  // write_back_image reaches the encoder unchanged.
  EXPECT_EQ(data_of(*jpeg_again), encode_jpeg(from_jpeg->samples, 3, 12, 10, 90));
  const auto jpeg_read = read_back_image(doc, *jpeg_again, budget);
  ASSERT_TRUE(jpeg_read.has_value());
  // This compares the second JPEG generation with the first read, not with the original pixels, so
  // only the loss of one encoding has to fit in the 6 levels.
  EXPECT_LE(max_difference(jpeg_read->samples, from_jpeg->samples), 6);

  auto from_flate = read_back_image(doc, zipped, budget);
  ASSERT_TRUE(from_flate.has_value());
  EXPECT_EQ(*from_flate, (ReadBackImage{rgb, 3, 12, 10, false, false, false}));
  // Edited pixels come back exactly.
  from_flate->samples[5] = 1;
  const auto flate_again = write_back_image(zipped.dict, *from_flate, 90);
  ASSERT_TRUE(flate_again.has_value());
  EXPECT_EQ(flate_again->dict,
            parse_dict("<< /Type /XObject /Subtype /Image /Width 12 /Height 10 /ColorSpace "
                       "/DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode >>"));
  // Flate loses nothing, so the whole record must match, including sample 5, the blue value of the
  // second pixel, which was set to 1 above.
  EXPECT_EQ(read_back_image(doc, *flate_again, budget), from_flate);

  // Records that do not match their own size, and 1-bit colour.
  ReadBackImage short_record = *from_flate;
  // This leaves 359 samples where 12 * 10 * 3 = 360 are needed.
  short_record.samples.pop_back();
  EXPECT_EQ(write_back_image(zipped.dict, short_record, 90), std::nullopt);
  ReadBackImage two_components = *from_flate;
  two_components.components = 2;
  // The samples are cut to 240 to agree with two components, so the component count is the only
  // thing left to refuse.
  two_components.samples.resize(12 * 10 * 2);
  EXPECT_EQ(write_back_image(zipped.dict, two_components, 90), std::nullopt);
  ReadBackImage colour_bits = *from_flate;
  // The sample count still fits three components; the refusal comes from combining one bit per
  // sample with colour.
  colour_bits.one_bit = true;
  EXPECT_EQ(write_back_image(zipped.dict, colour_bits, 90), std::nullopt);
  // A record of another size than the dictionary's: the stream describes
  // the record's data.
  ReadBackImage smaller{cos::Bytes(6 * 5 * 3, 40), 3, 6, 5, false, false, false};
  const auto resized = write_back_image(zipped.dict, smaller, 90);
  ASSERT_TRUE(resized.has_value());
  // Width and height come from the record, not from the old dictionary. Keeping 12 x 10 would
  // promise 360 bytes where the data holds 6 * 5 * 3 = 90.
  EXPECT_EQ(resized->dict.get_integer("Width"), 6);
  EXPECT_EQ(resized->dict.get_integer("Height"), 5);
  EXPECT_EQ(read_back_image(doc, *resized, budget), smaller);
}

}  // namespace
}  // namespace vexa::optimize
