/*
 * Checks the export of PDF image objects to files: JPEG data are handed out as stored or decoded,
 * and other images become PNG. The usual path is to put an image stream into the fixture's
 * document from dictionary text and sample bytes, export it by object id, and read the PNG back
 * with libpng, so that pixels are judged apart from the exporter. Lower steps such as colour
 * spaces, sample unpacking and mask resizing are also called directly. Error texts are compared
 * word for word.
 */
#include <gtest/gtest.h>
#include <lcms2.h>
#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "create/extract/image_export.hpp"
#include "filters/filter.hpp"
#include "testing/image_files.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::create::extract {
namespace {

using Samples = std::vector<std::uint8_t>;

// ---- Files written and read back with OpenJPEG and libpng ----

// A lossless JPEG 2000 file (JP2) of the planes; the last one is alpha
// when `alpha` is set.
Samples write_jp2(std::uint32_t width, std::uint32_t height, const std::vector<Samples>& planes, bool alpha) {
  testing::images::Jp2Recipe recipe;
  recipe.width = width;
  recipe.height = height;
  recipe.components = static_cast<int>(planes.size());
  recipe.alpha = alpha;
  // Planes are interleaved pixel by pixel: {1, 2} and {3, 4} become 1 3 2 4. Every plane must hold
  // width × height samples, as plane[i] is read unchecked.
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
    for (const Samples& plane : planes) recipe.samples.push_back(plane[i]);
  return testing::images::write_jp2(recipe);
}

// The result of read_png. A colour_type of -1 is no PNG colour type, so a file that could not be
// read fails the tests' colour type checks instead of passing as an empty picture.
struct Png {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int colour_type = -1;
  int bit_depth = 0;
  bool icc = false;
  Samples pixels;  // rows as stored
  // Gray, RGB and RGBA are the layouts expected here; any type other than gray and RGBA counts as
  // three channels.
  std::size_t channels() const {
    if (colour_type == PNG_COLOR_TYPE_GRAY) return 1;
    return colour_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
  }
  // Channel c of pixel (x, y).
  int at(std::uint32_t x, std::uint32_t y, std::size_t c) const {
    // Holds for 8-bit samples only, where a sample is one byte and rows have no padding. In an
    // RGBA picture 10 pixels wide, alpha of pixel (2, 1) is at (10 + 2) × 4 + 3 = 51. One-bit
    // files must be unpacked from the pixels field by the caller.
    return pixels[(y * width + x) * channels() + c];
  }
};

// A read position in a byte vector it does not own; the vector must outlive the reading.
struct PngReadSource {
  const Samples* bytes;
  std::size_t at = 0;
};

Png read_png(const Samples& bytes) {
  Png out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  PngReadSource source{&bytes};
  // With no error handlers given, libpng prints its message and jumps back here, where both
  // structures are freed and an empty Png is returned. The jump has to be set before the first
  // call that can fail.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Png{};
  }
  // The lambda captures nothing, because libpng takes a plain function pointer; its state travels
  // through the pointer given as the second argument.
  png_set_read_fn(png, &source, [](png_structp p, png_bytep data, png_size_t length) {
    auto* s = static_cast<PngReadSource*>(png_get_io_ptr(p));
    // The callback has no return value, so a file that ends early can be reported only through
    // png_error, which leaves by the jump above.
    if (s->at + length > s->bytes->size()) png_error(p, "short");
    std::copy_n(s->bytes->data() + s->at, length, data);
    s->at += length;
  });
  // The getters below have their values only once the header chunks have been read.
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.colour_type = png_get_color_type(png, info);
  out.bit_depth = png_get_bit_depth(png, info);
  out.icc = png_get_valid(png, info, PNG_INFO_iCCP) != 0;
  // The stride comes from libpng because a row need not take a whole number of bytes per pixel:
  // ten 1-bit pixels take 2 bytes.
  const std::size_t stride = png_get_rowbytes(png, info);
  out.pixels.resize(stride * out.height);
  for (std::uint32_t y = 0; y < out.height; ++y) png_read_row(png, out.pixels.data() + y * stride, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

// ---- Documents ----

class ImageExport : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture object for each test, so object numbers never carry over from
  // one test to another.
  cos::Document doc = testing::objects::document({});

  // With flate set, data are the plain bytes and get compressed here. Data already encoded for a
  // filter, such as a JPEG, go in with flate unset and a dictionary that names the filter.
  cos::ObjectId add(std::string_view dict, Samples data, bool flate = false) {
    cos::Dictionary d = testing::objects::parse_dict(dict);
    cos::Stream stream = flate ? cos::Stream::flate(d, data) : cos::Stream::create(d, std::move(data));
    return doc.add_object(cos::Object::stream(std::move(stream)));
  }

  std::expected<ImageFile, std::string> run(cos::ObjectId id) {
    return save_image_as(doc, id.number, id.generation);
  }

  // For exports that must succeed as PNG. ASSERT macros cannot be used in a function that returns
  // a value, so a failure is recorded and an empty Png returned, on which the caller's own checks
  // fail too. The text after << is evaluated only on failure, so error() is not called on a good
  // result.
  Png png(cos::ObjectId id) {
    auto file = run(id);
    EXPECT_TRUE(file.has_value()) << file.error();
    if (!file) return {};
    EXPECT_EQ(file->extension, "png");
    return read_png(file->bytes);
  }

  // Every pixel's first channels, row by row.
  static std::vector<std::vector<int>> rows(const Png& image, std::size_t channels) {
    // Asking for fewer channels than the picture has drops the rest: rows(image, 3) on an RGBA
    // picture compares the colours without alpha.
    std::vector<std::vector<int>> out;
    for (std::uint32_t y = 0; y < image.height; ++y) {
      std::vector<int> row;
      for (std::uint32_t x = 0; x < image.width; ++x) {
        for (std::size_t c = 0; c < channels; ++c) row.push_back(image.at(x, y, c));
      }
      out.push_back(row);
    }
    return out;
  }
};

std::string image_dict(std::string_view entries) {
  return "<< /Type /XObject /Subtype /Image " + std::string(entries) + " >>";
}

// Gray samples are spread over 0 to 255 by their bit depth and repeated in R, G and B. The 2-bit
// byte 0b00011011 holds 0, 1, 2 and 3, which become 0, 85, 170 and 255; the 4-bit byte 0xF1 holds
// 15 and 1, which become 255 and 17.
TEST_F(ImageExport, DecodesSampleLayoutsToRgb) {
  // Decode maps the sample range onto its pair. With [0 0.5] a sample of 255 becomes 127.5,
  // rounded to 128; with [1 0] it becomes 0. For an indexed image the pair gives the index: the
  // 1-bit sample 0 under [1 0] picks entry 1, gray 0x20, which is 32.
  struct Case {
    const char* name;
    std::string dict;
    Samples data;
    bool flate;
    std::vector<int> first_row;  // R G B of each pixel of row 0
  };
  // CMYK is converted by plain arithmetic: full cyan with black 51 gives 0 for red and 255 − 51 =
  // 204 for green and blue. Index entries that the lookup table is too short for read as zeros.
  // That is black over an RGB base, as for sample 7 with its nine-byte table, but white over a
  // CMYK base, where zero means no ink.
  const Case cases[] = {
      {"gray 8",
       "/Width 3 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
       {0, 128, 255},
       false,
       {0, 0, 0, 128, 128, 128, 255, 255, 255}},
      {"gray decode inverted",
       "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]",
       {0, 255},
       false,
       {255, 255, 255, 0, 0, 0}},
      {"gray 1 bit",
       "/Width 3 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1",
       {0b10100000},
       false,
       {255, 255, 255, 0, 0, 0, 255, 255, 255}},
      {"gray 2 bit",
       "/Width 4 /Height 1 /ColorSpace /G /BitsPerComponent 2",
       {0b00011011},
       false,
       {0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255}},
      {"gray 4 bit",
       "/Width 2 /Height 1 /ColorSpace /CalGray /BitsPerComponent 4",
       {0xF1},
       false,
       {255, 255, 255, 17, 17, 17}},
      {"rgb 8 flate",
       "/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
       {10, 20, 30, 40, 50, 60},
       true,
       {10, 20, 30, 40, 50, 60}},
      {"rgb 16 keeps the high byte",
       "/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 16",
       {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00},
       false,
       {0x12, 0xAB, 0xFF}},
      {"rgb half decode",
       "/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [0 0.5 0 1 1 0]",
       {255, 255, 255},
       false,
       {128, 255, 0}},
      {"cmyk 8",
       "/Width 2 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8",
       {0, 0, 0, 0, 255, 0, 0, 51},
       false,
       {255, 255, 255, 0, 204, 204}},
      {"cmyk 16",
       "/Width 1 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 16",
       {0, 0, 0xFF, 0xFF, 0, 0, 0, 0},
       false,
       {255, 0, 255}},
      {"cmyk decode inverted",
       "/Width 1 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Decode [1 0 1 0 1 0 1 0]",
       {255, 255, 0, 255},
       false,
       {255, 255, 0}},
      {"indexed rgb",
       "/Width 3 /Height 1 /ColorSpace [/Indexed /DeviceRGB 3 <FF000000FF000000FF>] /BitsPerComponent 8",
       {0, 2, 7},
       false,
       {255, 0, 0, 0, 0, 255, 0, 0, 0}},
      {"indexed 4 bit gray base",
       "/Width 2 /Height 1 /ColorSpace [/I /G 1 <20E0>] /BitsPerComponent 4",
       {0x10},
       false,
       {224, 224, 224, 32, 32, 32}},
      {"indexed cmyk base outside table is white",
       "/Width 2 /Height 1 /ColorSpace [/Indexed /DeviceCMYK 1 <000000FF>] /BitsPerComponent 8",
       {0, 1},
       false,
       {0, 0, 0, 255, 255, 255}},
      {"indexed decode",
       "/Width 1 /Height 1 /ColorSpace [/Indexed /DeviceGray 1 <1020>] /BitsPerComponent 1 /Decode [1 0]",
       {0x00},
       false,
       {32, 32, 32}},
      {"stencil paints black",
       "/Width 2 /Height 1 /ImageMask true",
       {0b10000000},
       false,
       {0, 0, 0, 255, 255, 255}},
      {"stencil decode swaps",
       "/Width 2 /Height 1 /ImageMask true /Decode [1 0]",
       {0b10000000},
       false,
       {255, 255, 255, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Png image = png(add(image_dict(c.dict), c.data, c.flate));
    EXPECT_EQ(image.colour_type, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(image.bit_depth, 8);
    // Stops the case when nothing was decoded, since rows(image, 3)[0] would then be read from an
    // empty vector.
    ASSERT_GE(image.height, 1u);
    EXPECT_EQ(rows(image, 3)[0], c.first_row);
  }
}

// Gray pictures written gray show the pixels of their RGB files: one bit a
// pixel where they are black and white, else eight; pictures in colour or
// with transparency stay RGB and RGBA.
TEST_F(ImageExport, WritesGrayPicturesGrayWithTheSamePixels) {
  // A soft mask whose samples are all 9, used by the last case: its gray picture must still become
  // RGBA.
  const cos::ObjectId smask =
      add("<< /Subtype /Image /Width 10 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", Samples(20, 9));
  struct Case {
    const char* name;
    std::string dict;
    Samples data;
    int colour_type;
    int bit_depth;
  };
  // Ten pixels a row, two rows: a row of one bit a pixel takes two bytes.
  const std::string size = "/Width 10 /Height 2 ";
  // Only the top two bits of each row's second byte are pixels. In the last byte, 0b00111111, the
  // six padding bits are set while the two pixels are clear, so code that reads padding as pixels
  // gives different results.
  const Samples bits = {0b10110010, 0b11000000, 0b01001101, 0b00111111};
  // One bit a pixel is enough only when the two levels are black and white. Decode [0.2 0.8] turns
  // 1-bit samples into 51 and 204, so that case needs 8 bits. Ten 2-bit pixels take 20 bits, or 3
  // bytes a row, hence the 6 bytes of data.
  const Case cases[] = {
      {"stencil", size + "/ImageMask true", bits, PNG_COLOR_TYPE_GRAY, 1},
      {"stencil decode swaps", size + "/ImageMask true /Decode [1 0]", bits, PNG_COLOR_TYPE_GRAY, 1},
      {"gray 1 bit", size + "/ColorSpace /DeviceGray /BitsPerComponent 1", bits, PNG_COLOR_TYPE_GRAY, 1},
      {"gray 1 bit inverted", size + "/ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0]", bits,
       PNG_COLOR_TYPE_GRAY, 1},
      {"gray 1 bit to grays", size + "/ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [0.2 0.8]", bits,
       PNG_COLOR_TYPE_GRAY, 8},
      {"gray 2 bit", size + "/ColorSpace /DeviceGray /BitsPerComponent 2", Samples(6, 0x1B), PNG_COLOR_TYPE_GRAY, 8},
      {"gray 8", size + "/ColorSpace /DeviceGray /BitsPerComponent 8",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 250, 251, 252, 253, 254, 255, 128, 64, 32, 16}, PNG_COLOR_TYPE_GRAY, 8},
      {"gray 8 decode", size + "/ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]", Samples(20, 40),
       PNG_COLOR_TYPE_GRAY, 8},
      {"calibrated gray", size + "/ColorSpace [/CalGray << >>] /BitsPerComponent 8", Samples(20, 77),
       PNG_COLOR_TYPE_GRAY, 8},
      {"rgb stays rgb", size + "/ColorSpace /DeviceRGB /BitsPerComponent 8", Samples(60, 3), PNG_COLOR_TYPE_RGB, 8},
      {"gray with a soft mask", size + fmt::format("/ColorSpace /DeviceGray /BitsPerComponent 8 /SMask {} 0 R", smask.number),
       Samples(20, 5), PNG_COLOR_TYPE_RGB_ALPHA, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cos::ObjectId id = add(image_dict(c.dict), c.data);
    const Png rgb = png(id);
    // RGB is the smaller of the two colour types allowed here. Gray (0) and a failed read (-1)
    // both lie below it and end the case, so the comparison is always made against a colour file.
    ASSERT_GE(rgb.colour_type, PNG_COLOR_TYPE_RGB);
    // The caller owns the budget that image_bytes draws on. A new one for each case keeps the
    // cases from using up each other's share.
    cos::DecodeBudget budget = doc.decode_budget();
    auto file = image_bytes(doc, id.number, id.generation, budget, PngColours::GrayWhereGray);
    ASSERT_TRUE(file.has_value()) << file.error();
    const Png gray = read_png(file->bytes);
    EXPECT_EQ(gray.colour_type, c.colour_type);
    EXPECT_EQ(gray.bit_depth, c.bit_depth);
    ASSERT_EQ(gray.width, 10u);
    ASSERT_EQ(gray.height, 2u);
    for (std::uint32_t y = 0; y < 2; ++y) {
      for (std::uint32_t x = 0; x < 10; ++x) {
        SCOPED_TRACE(fmt::format("pixel {} {}", x, y));
        // The picture stayed RGB or RGBA, so both files have the same layout and are compared
        // channel by channel, alpha included.
        if (gray.colour_type != PNG_COLOR_TYPE_GRAY) {
          for (std::size_t k = 0; k < rgb.channels(); ++k) EXPECT_EQ(gray.at(x, y, k), rgb.at(x, y, k));
          continue;
        }
        // In a 1-bit row the leftmost pixel is the highest bit. Pixel 9 of row 1 is in byte 1 × 2
        // + 9 / 8 = 3, shifted down by 7 − 9 % 8 = 6. Multiplying by 255 puts the bit on the scale
        // of the RGB file.
        const int value = gray.bit_depth == 1
                              ? ((gray.pixels[y * 2 + x / 8] >> (7 - x % 8)) & 1) * 255
                              : gray.at(x, y, 0);
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(value, rgb.at(x, y, k));
      }
    }
  }
}

TEST_F(ImageExport, RefusesWhatItCannotExport) {
  struct Case {
    std::string dict;
    Samples data;
    std::string message;
  };
  // Eleven bytes are one too few: four RGB pixels of 4 bits a component take 48 bits, or 6 bytes a
  // row, and two rows need 12. The 20000 × 6000 image has a single byte of data yet gets the size
  // message, so the size limit is applied before the data length.
  const Case cases[] = {
      {"/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 3",
       {0},
       "3 bits per component isn't supported"},
      {"/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 32",
       {0},
       "32 bits per component isn't supported"},
      {"/Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 4", Samples(11),
       "the image data is shorter than its size says"},
      {"/Height 2 /ColorSpace /DeviceGray", {0}, "the image has no size"},
      {"/Width 20000 /Height 6000 /ColorSpace /DeviceGray", {0}, "20000 × 6000 is too large to export"},
      {"/Width 1 /Height 1 /BitsPerComponent 8", {0}, "the image has no colour space"},
      {"/Width 1 /Height 1 /ColorSpace /Pattern", {0}, "Pattern images can't be exported yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dict);
    const auto file = run(add(image_dict(c.dict), c.data));
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error(), c.message);
  }
  const auto not_image = run(add("<< /Subtype /Form >>", {}));
  EXPECT_EQ(not_image.error(), "not an image");
  // An object number that does not exist gets the same message as an object that is no image.
  EXPECT_EQ(save_image_as(doc, 999, 0).error(), "not an image");
}

// Colour spaces are read here without any image, so what comes back is either a kind or the exact
// message a failed export would show.
TEST_F(ImageExport, ReadsColourSpaces) {
  const cos::ObjectId icc3 = add("<< /N 3 >>", Samples(10));
  const cos::ObjectId icc2 = add("<< /N 2 >>", Samples(10));
  // A lookup table may be a string or, as here, a stream that the array refers to.
  const cos::ObjectId lookup = add("<< >>", Samples(6, 7));
  struct Case {
    std::string space;
    std::string result;  // kind letter, or the message
  };
  // The highest index must be an integer of at most 255: 256 is refused, and so is 3.0, a real
  // number. An indexed space may stand on an ICC space but not on another indexed one. An ICC
  // space needs a reference to a stream; a direct dictionary is refused even with a valid N.
  // [/Indexed] alone fails on its absent base, which is why the general "no colour space" message
  // comes back.
  const Case cases[] = {
      {"/DeviceGray", "G"},
      {"/CalRGB", "R"},
      {"/CMYK", "C"},
      {"[/CalRGB << >>]", "R"},
      {"[/CalGray << >>]", "G"},
      {"/Pattern", "Pattern images can't be exported yet"},
      {"[/Separation /Spot /DeviceCMYK 5 0 R]", "Separation images can't be exported yet"},
      {"[/DeviceN [/A /B] /DeviceCMYK 5 0 R]", "DeviceN images can't be exported yet"},
      {"[/DeviceRGB]", "DeviceRGB images can't be exported yet"},
      {"[]", "a damaged colour space"},
      {"5", "a damaged colour space"},
      {"[/Indexed /DeviceRGB 255 <00>]", "I"},
      {"[/Indexed /DeviceRGB 256 <00>]", "an indexed colour space with an invalid hival"},
      {"[/Indexed /DeviceRGB 3.0 <00>]", "an indexed colour space with an invalid hival"},
      {"[/Indexed [/Indexed /DeviceRGB 1 <00>] 1 <00>]", "nested indexed colour spaces aren't valid"},
      {"[/Indexed]", "the image has no colour space"},
      {"[/Indexed /DeviceRGB 1]", "an indexed colour space without a lookup table"},
      {"[/Indexed /DeviceRGB 1 7]", "an indexed colour space without a lookup table"},
      {fmt::format("[/Indexed /DeviceRGB 1 {} {} R]", lookup.number, lookup.generation), "I"},
      {fmt::format("[/Indexed [/ICCBased {} 0 R] 15 <00>]", icc3.number), "I"},
      {fmt::format("[/ICCBased {} 0 R]", icc3.number), "R"},
      {fmt::format("[/ICCBased {} 0 R]", icc2.number),
       "an ICC colour space with an unusual number of components"},
      {"[/ICCBased]", "a damaged ICC colour space"},
      {"[/ICCBased << /N 3 >>]", "a damaged ICC colour space"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.space);
    const cos::Object value = testing::objects::parse(c.space);
    const auto colour = read_colour_space(doc, &value);
    // A result of one letter is a kind and anything longer is a message.
    if (c.result.size() == 1) {
      ASSERT_TRUE(colour.has_value()) << colour.error();
      // The kind's number is used as an index into "GRCI", so the enumerators must keep the values
      // 0 to 3 in the order gray, RGB, CMYK, indexed.
      EXPECT_EQ("GRCI"[static_cast<int>(colour->kind)], c.result[0]);
    } else {
      ASSERT_FALSE(colour.has_value());
      EXPECT_EQ(colour.error(), c.result);
    }
  }
  const cos::Object indexed =
      testing::objects::parse(fmt::format("[/Indexed [/ICCBased {} 0 R] 15 <00>]", icc3.number));
  // The base is given as the resolved kind: an ICC profile with N 3 counts as RGB.
  EXPECT_EQ(read_colour_space(doc, &indexed)->base, ColourKind::Rgb);
  EXPECT_EQ(read_colour_space(doc, nullptr).error(), "the image has no colour space");
}

TEST_F(ImageExport, StreamBasics) {
  using testing::objects::parse_dict;
  EXPECT_EQ(filter_names(parse_dict("<< /Filter /DCTDecode >>")), std::vector<std::string>{"DCTDecode"});
  // Array items that are not names are skipped without giving up the rest.
  EXPECT_EQ(filter_names(parse_dict("<< /Filter [/FlateDecode 3 /DCTDecode] >>")),
            (std::vector<std::string>{"FlateDecode", "DCTDecode"}));
  // filter_names gets no document, so it cannot follow a reference and returns no names.
  EXPECT_TRUE(filter_names(parse_dict("<< /Filter 4 0 R >>")).empty());
  // A real number counts as a side if it is whole. Anything else gives 0, which stands for no
  // size.
  EXPECT_EQ(image_side(parse_dict("<< /Width 200.0 >>"), "Width"), 200);
  EXPECT_EQ(image_side(parse_dict("<< /Width 200.5 >>"), "Width"), 0);
  EXPECT_EQ(image_side(parse_dict("<< /Width 4 0 R >>"), "Width"), 0);
  // Three components need exactly six numbers; five give no pairs at all, not two complete ones.
  EXPECT_FALSE(read_decode_pairs(doc, parse_dict("<< /Decode [0 1 0 1 0] >>"), 3));
  EXPECT_EQ(read_decode_pairs(doc, parse_dict("<< /Decode [0 1 0 1 1 0] >>"), 3)->size(), 3u);
  // 1-bit rows of 10 samples take 2 bytes each.
  EXPECT_EQ(unpack_samples(Samples{0xFF, 0xC0, 0x00, 0x00}, 10, 2, 1, 1)->size(), 20u);
  // One byte less than the two padded rows need gives no result, not a partly filled one.
  EXPECT_FALSE(unpack_samples(Samples{0xFF, 0xC0, 0x00}, 10, 2, 1, 1));
  // Of a 16-bit sample only the high byte is kept.
  EXPECT_EQ(*unpack_samples(Samples{0x12, 0x34}, 1, 1, 1, 16), Samples{0x12});
}

TEST_F(ImageExport, AlphaFromMasksAndColourKeys) {
  const std::string rgb = "/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8";
  // Chosen for the colour key 0 to 10 below. Pixels (5, 5, 5) and (10, 0, 10) lie inside it, both
  // ends included, and turn transparent. In (11, 0, 0) a single component is outside, which is
  // enough to keep the pixel.
  const Samples pixels = {5, 5, 5, 200, 200, 200, 10, 0, 10, 11, 0, 0};
  const cos::ObjectId smask =
      add("<< /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
          {0, 64, 128, 255});
  const cos::ObjectId small_smask =
      add("<< /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", {77});
  // The rows are the bits 1 0 and 0 1. In a mask a set bit hides the pixel, so alpha comes out as
  // 0 255 255 0, and Decode [1 0] turns that round.
  const cos::ObjectId stencil = add("<< /Subtype /Image /Width 2 /Height 2 /ImageMask true >>", {0x80, 0x40});
  const cos::ObjectId stencil_swapped =
      add("<< /Subtype /Image /Width 2 /Height 2 /ImageMask true /Decode [1 0] >>", {0x80, 0x40});
  // Has no Height and therefore cannot be used as a mask.
  const cos::ObjectId broken = add("<< /Subtype /Image /Width 2 /ColorSpace /DeviceGray >>", {1, 2, 3, 4});
  const auto ref = [](cos::ObjectId id) { return fmt::format("{} {} R", id.number, id.generation); };
  struct Case {
    std::string entries;
    std::vector<int> alpha;  // empty: no alpha plane
  };
  // A usable SMask wins over Mask; an unusable one falls back to Mask, or to no alpha if there is
  // none. A mask of another size is stretched over the image, so one sample of 77 covers all four
  // pixels. Colour keys with the wrong count of numbers (RGB needs six) are ignored and do not
  // fail the export.
  const Case cases[] = {
      {"/SMask " + ref(smask), {0, 64, 128, 255}},
      {"/SMask " + ref(small_smask), {77, 77, 77, 77}},
      {"/Mask " + ref(stencil), {0, 255, 255, 0}},
      {"/Mask " + ref(stencil_swapped), {255, 0, 0, 255}},
      {"/SMask " + ref(smask) + " /Mask " + ref(stencil), {0, 64, 128, 255}},
      {"/SMask " + ref(broken) + " /Mask " + ref(stencil), {0, 255, 255, 0}},
      {"/SMask " + ref(broken), {}},
      {"/Mask [0 10 0 10 0 10]", {0, 255, 0, 255}},
      {"/Mask [0 10 0 10 0]", {}},
      {"/Mask [0 10]", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    const Png image = png(add(image_dict(rgb + " " + c.entries), pixels));
    if (c.alpha.empty()) {
      EXPECT_EQ(image.colour_type, PNG_COLOR_TYPE_RGB);
      continue;
    }
    ASSERT_EQ(image.colour_type, PNG_COLOR_TYPE_RGB_ALPHA);
    std::vector<int> alpha;
    for (std::uint32_t y = 0; y < 2; ++y) {
      for (std::uint32_t x = 0; x < 2; ++x) alpha.push_back(image.at(x, y, 3));
    }
    EXPECT_EQ(alpha, c.alpha);
    // Whatever the mask says, the colour under it must stay: pixel (1, 0) keeps its 200 in every
    // case with alpha.
    EXPECT_EQ(image.at(1, 0, 0), 200);
  }
}

TEST_F(ImageExport, SixteenBitColourKeysKeepTheirPrecision) {
  // Samples 0x0100 and 0x01FF share the high byte; only the first is keyed.
  const Png image = png(add(image_dict("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 16 "
                                       "/Mask [256 256]"),
                            {0x01, 0x00, 0x01, 0xFF}));
  ASSERT_EQ(image.colour_type, PNG_COLOR_TYPE_RGB_ALPHA);
  // The key [256 256] is 0x0100. It has to be compared with the full samples, because after
  // reduction to 8 bits both pixels are 0x01.
  EXPECT_EQ(image.at(0, 0, 3), 0);
  EXPECT_EQ(image.at(1, 0, 3), 255);
}

TEST_F(ImageExport, SoftMaskMatteRestoresStraightColours) {
  // Colours premultiplied against white: c' = m + a (c − m), with a = 128/255.
  const cos::ObjectId smask = add(
      "<< /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Matte [1 1 1] >>",
      {128, 0});
  const auto ref = fmt::format("/SMask {} 0 R", smask.number);
  const Png rgb = png(add(image_dict("/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 " + ref),
                          {127, 191, 255, 40, 50, 60}));
  // Solved for c, the formula is c = m + (c' − m) / a. For 127 that is 255 − 128 × 255 / 128 = 0;
  // for 191 it is 255 − 127.5, rounded to 128. The second pixel has alpha 0, by which nothing can
  // be divided, so it keeps 40 50 60.
  EXPECT_EQ(rows(rgb, 4)[0], (std::vector<int>{0, 128, 255, 128, 40, 50, 60, 0}));
  // A CMYK image has four components to the three of this Matte. Its pixels carry no ink and must
  // stay white, with alpha still taken from the mask.
  const Png cmyk =
      png(add(image_dict("/Width 2 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8 " + ref),
              {0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(rows(cmyk, 4)[0], (std::vector<int>{255, 255, 255, 128, 255, 255, 255, 0}));
}

// Filter weights must add up to one, so a mask of one value keeps it at any size. The order of the
// two passes matters for memory: going from 100000 × 1 to 1 × 100000 by widening the wrong side
// first would need 100000 × 100000 samples in between.
TEST_F(ImageExport, ResizesMasksWithATriangleFilter) {
  EXPECT_EQ(resize_mask(Samples(6, 90), 3, 2, 400, 300), Samples(120000, 90));
  const Samples ramp = resize_mask(Samples{0, 255}, 2, 1, 8, 1);
  ASSERT_EQ(ramp.size(), 8u);
  EXPECT_EQ(ramp.front(), 0);
  EXPECT_EQ(ramp.back(), 255);
  // Enlarging 0 and 255 must rise steadily, with no dip or overshoot between the ends.
  EXPECT_TRUE(std::is_sorted(ramp.begin(), ramp.end()));
  // Shrinking averages: a checkerboard becomes mid-grey.
  Samples board(64 * 64);
  for (std::size_t i = 0; i < board.size(); ++i) board[i] = ((i % 64) + (i / 64)) % 2 ? 255 : 0;
  // Each result covers 16 × 16 squares of the board, half of them 255, so the exact mean is 127.5;
  // the tolerance allows for rounding and for the edges.
  for (const std::uint8_t v : resize_mask(board, 64, 64, 4, 4)) EXPECT_NEAR(v, 128, 3);
  // Shrinking a very long row works its weights out row by row.
  EXPECT_EQ(resize_mask(Samples(8'000'000, 200), 8'000'000, 1, 3, 1), Samples(3, 200));
  // A long thin mask onto a tall thin image goes through the small side.
  EXPECT_EQ(resize_mask(Samples(100000, 7), 100000, 1, 1, 100000).size(), 100000u);
}

TEST_F(ImageExport, HandsOutOrDecodesJpegData) {
  // One colour: chroma is subsampled over 2 × 2 blocks.
  const Samples rgb_pixels = {250, 10, 10, 250, 10, 10, 250, 10, 10, 250, 10, 10};
  const Samples rgb_jpeg = testing::images::write_jpeg(
      {.width = 2, .height = 2, .components = 3, .samples = rgb_pixels, .quality = 100});
  const Samples gray_jpeg = testing::images::write_jpeg(
      {.width = 2, .height = 2, .components = 1, .samples = {0, 60, 200, 255}, .quality = 100});
  // Four pixels in C M Y K order: no ink, full cyan, full yellow, half black.
  const Samples cmyk_pixels = {0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 128};
  const Samples cmyk_adobe = testing::images::write_jpeg(
      {.width = 2, .height = 2, .components = 4, .samples = cmyk_pixels, .quality = 100});
  // The same pixels without the Adobe marker, which is what tells readers that the CMYK values are
  // inverted.
  const Samples cmyk_plain = testing::images::write_jpeg(
      {.width = 2, .height = 2, .components = 4, .samples = cmyk_pixels, .adobe = false, .quality = 100});
  const cos::ObjectId smask = add(
      "<< /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", {9, 9, 9, 9});
  const std::string with_smask = fmt::format(" /SMask {} 0 R", smask.number);

  struct Case {
    const char* name;
    std::string entries;
    const Samples* data;
    std::string_view extension;
  };
  // Forty bytes are too few for a JPEG that can be decoded, though the stored bytes can still be
  // handed out.
  const Samples damaged(rgb_jpeg.begin(), rgb_jpeg.begin() + 40);
  // A JPEG is handed out as stored unless its pixels have to change: for a soft mask, for a Decode
  // that alters values, or for Adobe CMYK. Readers take Adobe CMYK as inverted, so data with an
  // inverting Decode already look right in them, while data without one must become PNG. If
  // decoding is needed but fails, or the JPEG does not fit its dictionary (another component count
  // or size, an indexed space), the stored bytes are still given.
  const Case cases[] = {
      {"rgb alone", "/ColorSpace /DeviceRGB", &rgb_jpeg, "jpg"},
      {"rgb with an identity Decode", "/ColorSpace /DeviceRGB /Decode [0 1 0 1 0 1]", &rgb_jpeg, "jpg"},
      {"rgb with a soft mask", "/ColorSpace /DeviceRGB" + with_smask, &rgb_jpeg, "png"},
      {"damaged with a soft mask", "/ColorSpace /DeviceRGB" + with_smask, &damaged, "jpg"},
      {"gray inverted by Decode", "/ColorSpace /DeviceGray /Decode [1 0]", &gray_jpeg, "png"},
      {"rgb inverted by Decode", "/ColorSpace /DeviceRGB /Decode [1 0 1 0 1 0]", &rgb_jpeg, "png"},
      {"adobe cmyk inverted by Decode", "/ColorSpace /DeviceCMYK /Decode [1 0 1 0 1 0 1 0]", &cmyk_adobe,
       "jpg"},
      {"adobe cmyk as stored", "/ColorSpace /DeviceCMYK", &cmyk_adobe, "png"},
      {"cmyk without the adobe marker", "/ColorSpace /DeviceCMYK", &cmyk_plain, "jpg"},
      {"cmyk dictionary over an rgb jpeg", "/ColorSpace /DeviceCMYK" + with_smask, &rgb_jpeg, "jpg"},
      {"indexed with a soft mask", "/ColorSpace [/Indexed /DeviceRGB 1 <000000FFFFFF>]" + with_smask,
       &rgb_jpeg, "jpg"},
      {"unsupported space alone", "/ColorSpace /Lab", &rgb_jpeg, "jpg"},
      {"colour key that keys out nothing", "/ColorSpace /DeviceRGB /Mask [0 0 0 0 0 0]", &rgb_jpeg, "jpg"},
      {"header size differs", "/ColorSpace /DeviceRGB /Height 3" + with_smask, &rgb_jpeg, "jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = run(
        add(image_dict("/Width 2 /Height 2 /BitsPerComponent 8 /Filter /DCTDecode " + c.entries), *c.data));
    ASSERT_TRUE(file.has_value()) << file.error();
    EXPECT_EQ(file->extension, c.extension);
    if (c.extension == "jpg") {
      // A handed-out JPEG must be the stored data byte for byte, not a new encoding of the
      // picture.
      EXPECT_EQ(file->bytes, *c.data);
    }
  }

  // Only for entries that force decoding: png() records a failure when the export is a JPEG.
  const auto pixels_of = [&](const std::string& entries, const Samples& data) {
    return png(add(image_dict("/Width 2 /Height 2 /BitsPerComponent 8 /Filter /DCTDecode " + entries), data));
  };
  const Png gray = pixels_of("/ColorSpace /DeviceGray /Decode [1 0]", gray_jpeg);
  // Decoded values are compared with a tolerance because JPEG is lossy even at quality 100.
  EXPECT_NEAR(gray.at(0, 0, 0), 255, 2);
  EXPECT_NEAR(gray.at(1, 1, 0), 0, 2);
  const Png rgb = pixels_of("/ColorSpace /DeviceRGB" + with_smask, rgb_jpeg);
  ASSERT_EQ(rgb.colour_type, PNG_COLOR_TYPE_RGB_ALPHA);
  EXPECT_NEAR(rgb.at(0, 0, 0), 250, 8);
  EXPECT_NEAR(rgb.at(0, 0, 1), 10, 8);
  // Alpha comes from the uncompressed soft mask, so it is compared exactly.
  EXPECT_EQ(rgb.at(0, 0, 3), 9);
  const Png cmyk = pixels_of("/ColorSpace /DeviceCMYK", cmyk_adobe);
  ASSERT_EQ(cmyk.colour_type, PNG_COLOR_TYPE_RGB);
  EXPECT_NEAR(cmyk.at(0, 0, 0), 255, 3);  // no ink
  EXPECT_NEAR(cmyk.at(1, 0, 0), 0, 3);    // cyan
  EXPECT_NEAR(cmyk.at(1, 0, 1), 255, 3);
  EXPECT_NEAR(cmyk.at(1, 1, 2), 127, 3);  // half black
  // An Adobe CMYK JPEG whose Decode inverts, decoded for its soft mask,
  // shows the colours a reader of the JPEG file shows.
  const Samples inverted_pixels = {255, 255, 255, 255, 0,   255, 255, 255,
                                   255, 255, 0,   255, 255, 255, 255, 127};
  // Decode undoes the stored inversion: 255 in all four becomes no ink, which is white, and a
  // stored black of 127 becomes 128, which shows as 255 − 128 = 127.
  const Png inverted =
      pixels_of("/ColorSpace /DeviceCMYK /Decode [1 0 1 0 1 0 1 0]" + with_smask,
                testing::images::write_jpeg(
                    {.width = 2, .height = 2, .components = 4, .samples = inverted_pixels, .quality = 100}));
  EXPECT_NEAR(inverted.at(0, 0, 0), 255, 3);
  EXPECT_NEAR(inverted.at(1, 0, 0), 0, 3);
  EXPECT_NEAR(inverted.at(1, 1, 2), 127, 3);
  // Without Width or Height the stored data are all there is.
  const auto sizeless = run(add(image_dict("/ColorSpace /DeviceRGB /Filter /DCTDecode"), rgb_jpeg));
  EXPECT_EQ(sizeless->extension, "jpg");
  // The data are the RGB JPEG, under a gray colour space. Unlike the CMYK dictionary over the same
  // JPEG above, this pairing is decoded, and the equal channels show that the colour was reduced
  // to gray.
  const Png cmyk_gray = pixels_of("/ColorSpace /DeviceGray" + with_smask, rgb_jpeg);
  EXPECT_EQ(cmyk_gray.at(0, 0, 0), cmyk_gray.at(0, 0, 1));
}

// Wraps bytes as zlib data for a FlateDecode stream. The result is dereferenced unchecked, so
// encoding has to succeed.
Samples compressed(const Samples& data) {
  return *filters::encode(filters::FilterKind::FlateDecode, filters::DecodeParams{}, data);
}

Samples ascii_hex(const Samples& data) {
  Samples out;
  for (const std::uint8_t byte : data) {
    // The high half of the byte comes first: 0xFA is written as F, then A.
    for (const int nibble : {byte >> 4, byte & 15})
      out.push_back(static_cast<std::uint8_t>("0123456789ABCDEF"[nibble]));
  }
  // ASCIIHexDecode data end at this sign.
  out.push_back('>');
  return out;
}

// JPEG and JPEG 2000 data under other filters are unwrapped and then read
// exactly as when they are stored alone.
TEST_F(ImageExport, UnwrapsJpegDataStoredInsideOtherFilters) {
  const Samples rgb_jpeg =
      testing::images::write_jpeg({.width = 2,
                                   .height = 2,
                                   .components = 3,
                                   .samples = {250, 10, 10, 250, 10, 10, 250, 10, 10, 250, 10, 10},
                                   .quality = 100});
  const Samples gray_jpeg = testing::images::write_jpeg(
      {.width = 2, .height = 2, .components = 1, .samples = {0, 60, 200, 255}, .quality = 100});
  // One value throughout, so that alpha is close to 90 at every pixel in spite of the lossy
  // coding.
  const Samples smask_jpeg = testing::images::write_jpeg(
      {.width = 2, .height = 2, .components = 1, .samples = {90, 90, 90, 90}, .quality = 100});
  const cos::ObjectId smask =
      add("<< /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
          "/Filter [/FlateDecode /DCTDecode] >>",
          compressed(smask_jpeg));
  const std::string with_smask = fmt::format(" /SMask {} 0 R", smask.number);

  // The stored member is what goes into the stream and jpeg is the file inside it, which must come
  // out unwrapped when the extension is jpg.
  struct Case {
    const char* name;
    std::string entries;
    Samples stored;
    const Samples* jpeg;
    std::string_view extension;
    int alpha;  // png only: alpha of the first pixel, -1 for none
  };
  const std::string sized = "/Width 2 /Height 2 ";
  // A Filter array is listed in decoding order, so its first filter is the outermost wrapping: for
  // ASCIIHexDecode before FlateDecode the data are compressed first and written as hex afterwards.
  // The short names Fl and DCT must work like the full ones. A missing size does not prevent the
  // unwrapping, since handing out needs no pixels.
  const Case cases[] = {
      {"flate, handed out", sized + "/ColorSpace /DeviceRGB /Filter [/FlateDecode /DCTDecode]",
       compressed(rgb_jpeg), &rgb_jpeg, "jpg", -1},
      {"abbreviated names", sized + "/ColorSpace /DeviceRGB /Filter [/Fl /DCT]", compressed(rgb_jpeg),
       &rgb_jpeg, "jpg", -1},
      {"two filters before",
       sized + "/ColorSpace /DeviceRGB /Filter [/ASCIIHexDecode /FlateDecode /DCTDecode]",
       ascii_hex(compressed(rgb_jpeg)), &rgb_jpeg, "jpg", -1},
      {"without a size", "/ColorSpace /DeviceRGB /Filter [/FlateDecode /DCTDecode]", compressed(rgb_jpeg),
       &rgb_jpeg, "jpg", -1},
      {"decoded for a wrapped soft mask",
       sized + "/ColorSpace /DeviceRGB /Filter [/FlateDecode /DCTDecode]" + with_smask, compressed(rgb_jpeg),
       &rgb_jpeg, "png", 90},
      {"decoded for Decode",
       sized + "/ColorSpace /DeviceGray /Decode [1 0] /Filter [/FlateDecode /DCTDecode]",
       compressed(gray_jpeg), &gray_jpeg, "png", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = run(add(image_dict("/BitsPerComponent 8 " + c.entries), c.stored));
    ASSERT_TRUE(file.has_value()) << file.error();
    ASSERT_EQ(file->extension, c.extension);
    if (c.extension == "jpg") {
      EXPECT_EQ(file->bytes, *c.jpeg);
      continue;
    }
    const Png image = read_png(file->bytes);
    ASSERT_EQ(image.width, 2u);
    // Comparing the addresses tells which picture was stored: the gray one must show its Decode
    // inversion, the RGB one its plain red.
    if (c.jpeg == &gray_jpeg) {
      EXPECT_NEAR(image.at(0, 0, 0), 255, 2);
      EXPECT_NEAR(image.at(1, 1, 0), 0, 2);
    } else {
      EXPECT_NEAR(image.at(0, 0, 0), 250, 8);
      EXPECT_NEAR(image.at(0, 0, 1), 10, 8);
    }
    if (c.alpha < 0) {
      EXPECT_EQ(image.colour_type, PNG_COLOR_TYPE_RGB);
    } else {
      ASSERT_EQ(image.colour_type, PNG_COLOR_TYPE_RGB_ALPHA);
      EXPECT_NEAR(image.at(0, 0, 3), c.alpha, 2);
    }
  }

  // JPEG 2000 data take the same way.
  const Samples jp2 = write_jp2(2, 2, {{255, 0, 0, 10}, {0, 255, 0, 20}, {0, 0, 255, 30}}, false);
  ASSERT_FALSE(jp2.empty());
  const Png jpx =
      png(add(image_dict("/Width 2 /Height 2 /Filter [/FlateDecode /JPXDecode]"), compressed(jp2)));
  EXPECT_EQ(rows(jpx, 3)[1], (std::vector<int>{0, 0, 255, 10, 20, 30}));

  // Wrapping that can't be undone is the image's error.
  const auto damaged =
      run(add(image_dict("/Width 2 /Height 2 /ColorSpace /DeviceRGB /Filter [/NoSuchDecode /DCTDecode]"),
              compressed(rgb_jpeg)));
  ASSERT_FALSE(damaged.has_value());
  EXPECT_EQ(damaged.error(), "stream data could not be decoded: unsupported filter: NoSuchDecode");
  EXPECT_FALSE(damaged.error().empty());
}

TEST_F(ImageExport, RgbProfilesTravelWithThePng) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  // With no buffer the call only reports the size needed; the second call fills a buffer of that
  // size.
  cmsSaveProfileToMem(srgb, nullptr, &size);
  Samples profile(size);
  cmsSaveProfileToMem(srgb, profile.data(), &size);
  cmsCloseProfile(srgb);
  const cos::ObjectId icc = add("<< /N 3 >>", profile, true);
  const Png image =
      png(add(image_dict(fmt::format("/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/ICCBased {} 0 R]",
                                     icc.number)),
              {1, 2, 3}));
  // The profile is embedded and the samples stay 1 2 3: colours are described by the profile, not
  // converted with it.
  EXPECT_TRUE(image.icc);
  EXPECT_EQ(rows(image, 3)[0], (std::vector<int>{1, 2, 3}));
  const Png plain =
      png(add(image_dict("/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB"), {1, 2, 3}));
  EXPECT_FALSE(plain.icc);
  // A CMYK profile that can't be read leaves the plain conversion.
  const cos::ObjectId broken = add("<< /N 4 >>", Samples(200, 1));
  const Png cmyk =
      png(add(image_dict(fmt::format("/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/ICCBased {} 0 R]",
                                     broken.number)),
              {0, 255, 0, 51}));
  // The PNG is RGB, so no CMYK profile may be embedded. The pixel follows the plain conversion:
  // full magenta with black 51 gives 204 0 204.
  EXPECT_FALSE(cmyk.icc);
  EXPECT_EQ(rows(cmyk, 3)[0], (std::vector<int>{204, 0, 204}));
}

TEST_F(ImageExport, ASpentBudgetEndsTheExport) {
  // Three images that reach the budget by different ways: inflating 64 × 64 = 4096 samples here,
  // decoding a JPEG that its Decode array keeps from being handed out, and unwrapping a JPEG from
  // Flate data.
  const cos::ObjectId id = add(image_dict("/Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 8"),
                               Samples(4096, 1), true);
  const cos::ObjectId jpeg =
      add(image_dict("/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                     "/Filter /DCTDecode /Decode [1 0]"),
          testing::images::write_jpeg(
              {.width = 2, .height = 2, .components = 1, .samples = {0, 0, 0, 0}, .quality = 100}));
  const cos::ObjectId wrapped =
      add(image_dict("/Width 2 /Height 2 /ColorSpace /DeviceGray /Filter [/FlateDecode /DCTDecode]"),
          compressed(testing::images::write_jpeg(
              {.width = 2, .height = 2, .components = 1, .samples = {0, 0, 0, 0}, .quality = 100})));
  for (const cos::ObjectId target : {id, jpeg, wrapped}) {
    // Ten is less than any of the three needs. The budget is made anew inside the loop so that
    // each target has to fail by itself.
    cos::DecodeBudget budget{10, 0};
    const auto file = image_bytes(doc, target.number, target.generation, budget);
    ASSERT_FALSE(file.has_value());
    EXPECT_NE(file.error().find("more image decoding than one operation may do"), std::string::npos)
        << file.error();
    // The budget itself also records that work was refused, so a caller can tell this from a
    // damaged image.
    EXPECT_GE(budget.skipped, 1u);
  }
  // The same image succeeds with the document's own budget, so the failure above came from the
  // limit and not from the data.
  cos::DecodeBudget budget = doc.decode_budget();
  EXPECT_TRUE(image_bytes(doc, id.number, id.generation, budget).has_value());
}

TEST_F(ImageExport, DecodesJpeg2000Images) {
  const Samples r = {255, 0, 0, 10}, g = {0, 255, 0, 20}, b = {0, 0, 255, 30}, a = {255, 128, 0, 255};
  const Samples rgb = write_jp2(2, 2, {r, g, b}, false);
  const Samples rgba = write_jp2(2, 2, {r, g, b, a}, true);
  const Samples two = write_jp2(2, 2, {r, g}, false);
  ASSERT_FALSE(rgb.empty());
  const auto dict = [](std::string_view entries) {
    return image_dict("/Width 2 /Height 2 /BitsPerComponent 8 /Filter /JPXDecode " + std::string(entries));
  };
  // Without a ColorSpace entry the colours are taken from the JPEG 2000 file.
  const Png plain = png(add(dict(""), rgb));
  EXPECT_EQ(plain.colour_type, PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(rows(plain, 3)[1], (std::vector<int>{0, 0, 255, 10, 20, 30}));
  // The fourth plane is marked as alpha in the file and becomes the PNG's alpha without any SMask.
  const Png with_alpha = png(add(dict("/ColorSpace /DeviceRGB"), rgba));
  ASSERT_EQ(with_alpha.colour_type, PNG_COLOR_TYPE_RGB_ALPHA);
  EXPECT_EQ(rows(with_alpha, 4)[0], (std::vector<int>{255, 0, 0, 255, 0, 255, 0, 128}));
  // Decode applies to JPEG 2000 samples too: red 255 0 0 becomes 0 255 255.
  const Png inverted = png(add(dict("/ColorSpace /DeviceRGB /Decode [1 0 1 0 1 0]"), rgb));
  EXPECT_EQ(rows(inverted, 3)[0], (std::vector<int>{0, 255, 255, 255, 0, 255}));

  struct Case {
    std::string entries;
    const Samples* data;
    std::string message;
  };
  const Samples garbage(64, 0x42);
  // Two components match no colour space that could be assumed, so without a ColorSpace entry that
  // image is refused. Undecodable data give an error here, whereas a damaged JPEG is handed out as
  // stored.
  const Case cases[] = {
      {"/Height 3", &rgb, "the JPEG 2000 image isn't its dictionary's size"},
      {"/ColorSpace /DeviceGray", &rgb,
       "the JPEG 2000 image doesn't match its dictionary's size or colour space"},
      {"", &two, "the image has no colour space"},
      {"/ColorSpace /DeviceRGB", &garbage, "the JPEG 2000 image can't be decoded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    std::string entries = c.entries;
    std::string d = dict(entries);
    // The helper already writes /Height 2, so adding the entry would put the key in twice; this
    // case gets a dictionary of its own.
    if (c.entries == "/Height 3") d = image_dict("/Width 2 /Height 3 /BitsPerComponent 8 /Filter /JPXDecode");
    const auto file = run(add(d, *c.data));
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error(), c.message);
  }
}

// The data of every IDAT chunk of a PNG file, joined.
Samples png_image_data(const Samples& file) {
  Samples data;
  // Chunks start after the 8-byte signature. Each has a 4-byte big-endian length, a 4-byte type,
  // the data and a 4-byte checksum, so the next one is 12 + length further on: from IHDR at 8 with
  // 13 bytes of data, that is 33.
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::size_t length = (std::size_t{file[at]} << 24) | (std::size_t{file[at + 1]} << 16) |
                               (std::size_t{file[at + 2]} << 8) | file[at + 3];
    if (std::string(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                    file.begin() + static_cast<std::ptrdiff_t>(at + 8)) == "IDAT") {
      data.insert(data.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                  file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    }
    at += 12 + length;
  }
  return data;
}

// Flate data of PNG-predicted rows are what a PNG holds: they go into the
// file as they are stored, unless the picture needs converting or the data
// would not read as a PNG's (wrong checksum, rows short or long, a filter
// type PNG does not have); then the image is decoded and written anew.
TEST_F(ImageExport, CarriesPngPredictedFlateDataOver) {
  // Two rows of two RGB pixels: Sub-filtered, then Up-filtered.
  const Samples rgb_rows = {1, 10, 20, 30, 5, 5, 5, 2, 1, 1, 1, 2, 2, 2};
  const std::vector<std::vector<int>> rgb_pixels = {{10, 20, 30, 15, 25, 35}, {11, 21, 31, 17, 27, 37}};
  const std::string rgb =
      "/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode ";
  const std::string rgb_parms = "/DecodeParms << /Predictor 15 /Colors 3 /Columns 2 >>";
  const Samples stored = compressed(rgb_rows);
  // A zlib stream ends with its checksum, so changing the last byte leaves the rows readable but
  // makes the stream unfit for a PNG.
  Samples bad_checksum = stored;
  bad_checksum.back() ^= 0xFF;
  Samples bad_type = rgb_rows;
  // With 1 + 2 × 3 = 7 bytes a row, index 7 is the second row's filter type. PNG defines types 0
  // to 4.
  bad_type[7] = 9;

  struct Case {
    const char* name;
    std::string entries;
    Samples data;
    bool carried;
    int colour_type;
  };
  // Any Decode array stops the copying, even one that changes nothing. A colour key does too, as
  // it adds an alpha channel, though no pixel here matches 0 0 0. The TIFF rows have no filter
  // type byte and add only from the left; their differences are chosen to give the same pixels as
  // the PNG rows.
  const Case cases[] = {
      {"rgb", rgb + rgb_parms, stored, true, PNG_COLOR_TYPE_RGB},
      {"parameters by reference", rgb + "/DecodeParms 90 0 R", stored, true, PNG_COLOR_TYPE_RGB},
      {"a wrong checksum", rgb + rgb_parms, bad_checksum, false, PNG_COLOR_TYPE_RGB},
      {"a row too many", rgb + rgb_parms, compressed([&] {
         Samples more = rgb_rows;
         more.insert(more.end(), {0, 1, 2, 3, 4, 5, 6});
         return more;
       }()),
       false, PNG_COLOR_TYPE_RGB},
      {"a Decode array", rgb + rgb_parms + " /Decode [0 1 0 1 0 1]", stored, false, PNG_COLOR_TYPE_RGB},
      {"a colour key", rgb + rgb_parms + " /Mask [0 0 0 0 0 0]", stored, false, PNG_COLOR_TYPE_RGB_ALPHA},
      {"TIFF prediction", rgb + "/DecodeParms << /Predictor 2 /Colors 3 /Columns 2 >>",
       compressed({10, 20, 30, 5, 5, 5, 11, 21, 31, 6, 6, 6}), false, PNG_COLOR_TYPE_RGB},
  };
  // Object 90 must be in place before the loop exports the case that refers to it. Its predictor
  // is 12 where the others have 15: PNG rows name their own filter, so both values read the same
  // data.
  doc.set_object(
      90, 0,
      cos::Object::dictionary(testing::objects::parse_dict("<< /Predictor 12 /Colors 3 /Columns 2 >>")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = add(image_dict(c.entries), c.data);
    auto file = run(id);
    ASSERT_TRUE(file.has_value()) << file.error();
    EXPECT_EQ(file->extension, "png");
    // Equal IDAT data prove that the stored stream was copied, not compressed again; in the other
    // cases it must differ, while the pixels still agree.
    if (c.carried) {
      EXPECT_EQ(png_image_data(file->bytes), c.data);
    } else {
      EXPECT_NE(png_image_data(file->bytes), c.data);
    }
    const Png image = read_png(file->bytes);
    EXPECT_EQ(image.colour_type, c.colour_type);
    // Taking three channels leaves out the alpha of the colour key case, so all cases checked here
    // share one expected picture. For the surplus row only the file type and colour type are
    // checked.
    if (std::string(c.name) != "a row too many") EXPECT_EQ(rows(image, 3), rgb_pixels);
  }
  // Rows with a filter type PNG lacks are never carried into a file.
  const Samples unknown_type = compressed(bad_type);
  const auto refused = run(add(image_dict(rgb + rgb_parms), unknown_type));
  // Both an error and a newly written file are accepted; ruled out is only a PNG that holds these
  // stored bytes.
  EXPECT_FALSE(refused && png_image_data(refused->bytes) == unknown_type);

  // Gray rows become a gray PNG, the same samples.
  const auto gray = add(image_dict("/Width 3 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                                   "/Filter /FlateDecode /DecodeParms << /Predictor 10 /Columns 3 >>"),
                        compressed({0, 0, 128, 255}));
  const Png gray_png = png(gray);
  EXPECT_EQ(gray_png.colour_type, PNG_COLOR_TYPE_GRAY);
  EXPECT_EQ(rows(gray_png, 1), (std::vector<std::vector<int>>{{0, 128, 255}}));
}

}  // namespace
}  // namespace vexa::create::extract
