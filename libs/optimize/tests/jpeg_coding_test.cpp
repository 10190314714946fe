/*
 * Checks that optimise_jpeg_coding makes JPEG data shorter without changing a sample, and that
 * recompress_jpeg does the same for an image stream while keeping its dictionary. Sources are made
 * from a ramp with write_jpeg, and both versions are decoded by raw_samples and compared. Input
 * that cannot be read whole, made shorter or kept within the sample limit must give no result.
 */
#include "optimize/jpeg_coding.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "optimize/streams.hpp"
#include "optimize/tests/image_fixtures.hpp"

namespace vexa::optimize {
namespace {

using fixtures::ramp;
using fixtures::write_jpeg;

// The samples libjpeg decodes from the data in their own colour space.
cos::Bytes raw_samples(const cos::Bytes& jpeg) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr errors{};
  // The standard libjpeg error handler ends the process on a fatal error, so this helper must be
  // given only data that can be decoded.
  d.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  // Asking for the stored colour space turns off colour conversion, whose rounding could hide a
  // difference. It has to be set after the header is read and before decompression starts.
  d.out_color_space = d.jpeg_color_space;
  jpeg_start_decompress(&d);
  const std::size_t stride = std::size_t{d.output_width} * d.output_components;
  cos::Bytes out(stride * d.output_height);
  while (d.output_scanline < d.output_height) {
    // libjpeg advances output_scanline as it delivers rows, so it serves both as loop counter and
    // as row index.
    JSAMPROW row = out.data() + std::size_t{d.output_scanline} * stride;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

bool holds(const cos::Bytes& data, const cos::Bytes& part) {
  // An empty `part` is found in any data that is not empty, so a caller must not take that as
  // proof.
  return std::search(data.begin(), data.end(), part.begin(), part.end()) != data.end();
}

TEST(JpegCoding, KeepsTheSamplesAndMarkersInFewerBytes) {
  // An Adobe segment saying the data are YCCK-free RGB: dropping it would
  // change how readers take the colours.
  const std::string_view adobe("Adobe\x00\x64\x00\x00\x00\x00\x00", 12);
  const cos::Bytes app14(adobe.begin(), adobe.end());
  struct Case {
    const char* name;
    int components;
    J_COLOR_SPACE stored;
    cos::Bytes app14;
  };
  const Case cases[] = {
      {"grey", 1, JCS_GRAYSCALE, {}},
      {"YCbCr with JFIF", 3, JCS_YCbCr, {}},
      {"RGB with an Adobe marker", 3, JCS_RGB, app14},
  };
  for (const Case& c : cases) {
    const cos::Bytes source =
        write_jpeg(ramp(96, 64, c.components), 96, 64, c.components, c.stored, 80, c.app14);
    std::uint64_t decoded = 0;
    const auto rewritten = optimise_jpeg_coding(source, 1u << 24, decoded);
    ASSERT_TRUE(rewritten) << c.name;
    EXPECT_LT(rewritten->size(), source.size()) << c.name;
    // The samples are counted twice over: 2 * 96 * 64 * 3 = 36864 for three components.
    EXPECT_EQ(decoded, 2u * 96 * 64 * c.components) << c.name;
    EXPECT_EQ(raw_samples(*rewritten), raw_samples(source)) << c.name;
    // The application segments come through as they were.
    const cos::Bytes jfif = {'J', 'F', 'I', 'F', 0};
    // Compares presence on both sides instead of requiring it, since a source may have no JFIF
    // segment.
    EXPECT_EQ(holds(*rewritten, jfif), holds(source, jfif)) << c.name;
    if (!c.app14.empty()) {
      EXPECT_TRUE(holds(*rewritten, c.app14)) << c.name;
    }
  }
}

TEST(JpegCoding, LeavesDataItCannotReadWholeOrShorten) {
  const cos::Bytes source = write_jpeg(ramp(96, 64, 3), 96, 64, 3, JCS_YCbCr, 80);
  std::uint64_t decoded = 0;
  const auto once = optimise_jpeg_coding(source, 1u << 24, decoded);
  ASSERT_TRUE(once);
  const cos::Bytes cut(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(source.size() * 2 / 3));
  const cos::Bytes junk = fixtures::bytes_of("not a JPEG at all, only text");
  struct Case {
    const char* name;
    cos::Bytes data;
    std::uint64_t limit;
  };
  // The last limit is 18431, one below the 96 * 64 * 3 = 18432 samples of the image.
  const Case cases[] = {
      {"cut off", cut, 1u << 24},
      {"not JPEG", junk, 1u << 24},
      {"empty", {}, 1u << 24},
      {"already optimal", *once, 1u << 24},
      {"samples past the limit", source, 96 * 64 * 3 - 1},
  };
  for (const Case& c : cases) {
    decoded = 0;
    EXPECT_FALSE(optimise_jpeg_coding(c.data, c.limit, decoded)) << c.name;
  }
}

TEST(JpegCoding, ImagesOfJpegDataAloneKeepTheirDictionary) {
  const cos::Bytes source = write_jpeg(ramp(96, 64, 3), 96, 64, 3, JCS_YCbCr, 80);
  const cos::Stream image = fixtures::image(
      "<< /Subtype /Image /Filter /DCTDecode /DecodeParms << /ColorTransform 1 >> /Width 96 /Height 64 "
      "/ColorSpace /DeviceRGB /BitsPerComponent 8 >>",
      source);
  ASSERT_TRUE(is_plain_jpeg(image.dict));
  std::uint64_t decoded = 0;
  const auto after = recompress_jpeg(image, 1u << 24, decoded);
  ASSERT_TRUE(after);
  EXPECT_LT(after->data.size(), source.size());
  // The result carries no /Length, so it is taken out here before the dictionaries are compared
  // whole.
  cos::Dictionary expected = image.dict;
  expected.remove("Length");
  EXPECT_TRUE(cos::Object::equals(cos::Object::dictionary(after->dict), cos::Object::dictionary(expected)));

  // In order: a second filter before the JPEG one, another image format, a stream not marked as an
  // image, and data kept in an external file.
  for (const std::string_view dict :
       {"<< /Subtype /Image /Filter [/FlateDecode /DCTDecode] >>", "<< /Subtype /Image /Filter /JPXDecode >>",
        "<< /Filter /DCTDecode >>", "<< /Subtype /Image /Filter /DCTDecode /F (photo.jpg) >>"}) {
    EXPECT_FALSE(is_plain_jpeg(testing::objects::parse_dict(dict))) << dict;
  }
}

}  // namespace
}  // namespace vexa::optimize
