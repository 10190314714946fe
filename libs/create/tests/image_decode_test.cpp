// Image files written with the platform libraries (or by hand) and decoded
// back: samples, colour spaces, masks, resolutions, and the refusals of
// damaged and oversized files.
#include "create/image_decode.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <numeric>

#include "create/tests/create_fixture.hpp"
#include "testing/image_files.hpp"

namespace vexa::create {
namespace {

namespace w = testing::images;
using w::Bytes;

// Decodes under the fixed name "f.img", which starts each expected error message below. A refusal
// is recorded without stopping the test, and the caller gets an empty vector, so callers must
// check the size before they index.
std::vector<DecodedImage> decode(const Bytes& bytes, std::optional<std::size_t> limit = std::nullopt) {
  auto images = decode_image_file("f.img", bytes, limit);
  EXPECT_TRUE(images.has_value()) << (images ? "" : images.error().fmt());
  return images ? std::move(*images) : std::vector<DecodedImage>{};
}

// For files that must hold exactly one image. When decoding gave nothing, a default DecodedImage
// comes back in place of front() of an empty vector, so the checks that follow fail instead of
// reading out of range.
DecodedImage decode_one(const Bytes& bytes) {
  auto images = decode(bytes);
  EXPECT_EQ(images.size(), 1u);
  return images.empty() ? DecodedImage{} : std::move(images.front());
}

// The reverse of decode: the text of the refusal is the result. A file that decodes by mistake
// yields "(decoded)", which no expected message equals, so the comparison fails too and shows why.
std::string failure(const Bytes& bytes) {
  auto images = decode_image_file("f.img", bytes, std::nullopt);
  EXPECT_FALSE(images.has_value());
  return images ? std::string("(decoded)") : images.error().fmt();
}

// The dictionary as PDF text, without the writer's spaces before names.
std::string dict(const cos::Dictionary& d) {
  std::string text = fixture::text(cos::Object::dictionary(d));
  for (const char* spaced : {" /", " ["}) {
    // Each pass erases just the space and leaves the slash or bracket, so the text gets shorter
    // and the loop ends. Spaces before numbers stay, which is why the expected strings read
    // "/Width 2/Height 1".
    for (std::size_t at; (at = text.find(spaced)) != std::string::npos;) text.erase(at, 1);
  }
  return text;
}

// A minimal profile header that the PNG writer accepts for grey images.
Bytes grey_profile() {
  // The vector starts as zeros, so only the bytes that differ are set. Numbers in a profile are
  // big-endian: the length 200 fits in the last byte of its four-byte field.
  Bytes icc(200, 0);
  icc[3] = 200;  // the profile's length
  icc[8] = 2;
  std::memcpy(&icc[12], "mntr", 4);
  std::memcpy(&icc[16], "GRAY", 4);
  std::memcpy(&icc[20], "XYZ ", 4);
  std::memcpy(&icc[36], "acsp", 4);
  // The D50 illuminant.
  const std::uint8_t d50[] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};
  std::memcpy(&icc[68], d50, sizeof d50);
  // One tag of varied bytes: real profiles are never a few compressed bytes.
  icc[131] = 1;
  std::memcpy(&icc[132], "desc", 4);
  icc[139] = 144;
  icc[143] = 56;
  // 37 is odd, so the 56 bytes written here are all different modulo 256.
  for (std::size_t i = 144; i < icc.size(); ++i) icc[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return icc;
}

// Sample i is i * step modulo 256: ramp(9, 20) is 0, 20, ... 160, while in ramp(64 * 64, 7) sample
// 37 wraps from 259 to 3. Neighbouring samples differ, so rows or columns out of place show up.
Bytes ramp(std::size_t n, int step = 1) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * step);
  return b;
}

// ---------------------------------------------------------------- common --

TEST(ImageFileKind, UnrecognisedBytesNameTheAcceptedKinds) {
  // One byte of a PNG signature, eight zeros and the start of a PDF: too short, blank and a
  // different format all end in the same message.
  for (const Bytes& bytes : {Bytes{0x89}, Bytes(8, 0), Bytes{'%', 'P', 'D', 'F'}}) {
    EXPECT_EQ(failure(bytes), "f.img: use a PNG, JPEG, JPEG 2000, TIFF, GIF or BMP image");
  }
}

TEST(ImageFromRgba, GreyAndOpaquePixelsDropChannels) {
  // Both pixels have equal red, green and blue and an alpha of 255, so one component is kept and
  // no mask is made.
  const Bytes grey = {10, 10, 10, 255, 20, 20, 20, 255};
  const DecodedImage a = image_from_rgba(grey, 2, 1, 72, 72);
  EXPECT_EQ(a.data, (Bytes{10, 20}));
  EXPECT_EQ(dict(a.dictionary), "<</ColorSpace/DeviceGray/BitsPerComponent 8>>");
  EXPECT_FALSE(a.soft_mask);

  // One coloured pixel is enough to keep three components for the whole image, so the grey pixel
  // stays 10, 10, 10. The colour under alpha 0 is kept as well: 1, 2, 3 is still in the data, and
  // only the mask hides it.
  const Bytes colour = {10, 10, 10, 255, 1, 2, 3, 0};
  const DecodedImage b = image_from_rgba(colour, 2, 1, 300, 150);
  EXPECT_EQ(b.data, (Bytes{10, 10, 10, 1, 2, 3}));
  ASSERT_TRUE(b.soft_mask);
  // The mask's dictionary is complete, with its type and size. The image's own dictionary above
  // holds only the colour space and depth; its width and height are separate fields of
  // DecodedImage.
  EXPECT_EQ(dict(b.soft_mask->first),
            "<</Type/XObject/Subtype/Image/Width 2/Height 1/ColorSpace/DeviceGray/BitsPerComponent 8>>");
  EXPECT_EQ(b.soft_mask->second, (Bytes{255, 0}));
  EXPECT_EQ(b.dpi_x, 300);
  EXPECT_EQ(b.dpi_y, 150);
}

// ------------------------------------------------------------------- PNG --

TEST(PngFiles, SamplesColourSpacesAndMasks) {
  // One PNG recipe with the samples and mask it must decode to. The space is only the name,
  // because the loop below expects 8 bits per component in every case.
  struct Case {
    const char* what;
    w::PngRecipe recipe;
    Bytes data;
    Bytes alpha;  // empty: no soft mask
    const char* space;
  };
  // Two 4-bit indices share a byte, so 0x01 0x23 is the pixels 0, 1, 2, 3. They pick black, red,
  // green and blue in turn, which makes the expected data equal to the palette itself.
  w::PngRecipe palette{.width = 4,
                       .height = 1,
                       .colour_type = PNG_COLOR_TYPE_PALETTE,
                       .bit_depth = 4,
                       .samples = {0x01, 0x23},
                       .palette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}};
  w::PngRecipe palette_alpha = palette;
  // Three alpha values for four entries: a PNG may leave out the last ones, and those count as
  // opaque. Index 2 is transparent and index 3 has no value, hence the expected mask 255, 255, 0,
  // 255.
  palette_alpha.palette_alpha = {255, 255, 0};
  w::PngRecipe palette_opaque = palette;
  // Alpha values are present but hide nothing, so no soft mask may come out.
  palette_opaque.palette_alpha = {255, 255, 255, 255};
  // Each sample is two bytes, the high one first. Scaling to 8 bits divides by 257: 0x7FFF gives
  // 127.498 and 0x8000 gives 127.502, so the two lie on either side of a rounding step and become
  // 0x7F and 0x80.
  w::PngRecipe wide{.width = 2,
                    .height = 1,
                    .colour_type = PNG_COLOR_TYPE_RGB,
                    .bit_depth = 16,
                    .samples = {0x12, 0x34, 0xFF, 0xFF, 0x00, 0x80, 0x00, 0x00, 0x7F, 0xFF, 0x80, 0x00}};
  // Samples under 8 bits are widened to the full range: 0xA5 is 1010 0101, so the 1-bit case gives
  // 255, 0, 255, 0, 0, 255, 0, 255. Palette pixels come out as their colours, not as indices, and
  // interlaced rows must be back in picture order.
  const std::vector<Case> cases = {
      {"grey",
       {.width = 3, .height = 2, .samples = {0, 1, 2, 3, 4, 5}},
       {0, 1, 2, 3, 4, 5},
       {},
       "DeviceGray"},
      {"1-bit grey",
       {.width = 8, .height = 1, .bit_depth = 1, .samples = {0xA5}},
       {255, 0, 255, 0, 0, 255, 0, 255},
       {},
       "DeviceGray"},
      {"rgb",
       {.width = 2, .height = 1, .colour_type = PNG_COLOR_TYPE_RGB, .samples = {1, 2, 3, 4, 5, 6}},
       {1, 2, 3, 4, 5, 6},
       {},
       "DeviceRGB"},
      {"palette", palette, {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}, {}, "DeviceRGB"},
      {"palette with one transparent entry",
       palette_alpha,
       {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255},
       {255, 255, 0, 255},
       "DeviceRGB"},
      {"transparency chunk that is all opaque",
       palette_opaque,
       {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255},
       {},
       "DeviceRGB"},
      {"grey and alpha",
       {.width = 2, .height = 1, .colour_type = PNG_COLOR_TYPE_GRAY_ALPHA, .samples = {7, 128, 9, 255}},
       {7, 9},
       {128, 255},
       "DeviceGray"},
      {"rgba",
       {.width = 1, .height = 2, .colour_type = PNG_COLOR_TYPE_RGBA, .samples = {1, 2, 3, 0, 4, 5, 6, 255}},
       {1, 2, 3, 4, 5, 6},
       {0, 255},
       "DeviceRGB"},
      {"16-bit rgb scaled to 8", wide, {0x12, 0xFF, 0x00, 0x00, 0x7F, 0x80}, {}, "DeviceRGB"},
      {"interlaced grey",
       {.width = 3, .height = 3, .samples = ramp(9, 20), .interlace = true},
       ramp(9, 20),
       {},
       "DeviceGray"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DecodedImage image = decode_one(w::write_png(c.recipe));
    EXPECT_EQ(image.width, c.recipe.width);
    EXPECT_EQ(image.height, c.recipe.height);
    EXPECT_EQ(image.data, c.data);
    EXPECT_EQ(dict(image.dictionary), fmt::format("<</ColorSpace/{}/BitsPerComponent 8>>", c.space));
    // PNG samples are handed over raw, so no filter belongs in the dictionary; the comparison
    // above would show one.
    EXPECT_FALSE(image.encoded);
    EXPECT_EQ(image.soft_mask.has_value(), !c.alpha.empty());
    if (image.soft_mask) {
      EXPECT_EQ(image.soft_mask->second, c.alpha);
    }
    // None of these recipes sets a resolution, and 72 is the value used in its place.
    EXPECT_EQ(image.dpi_x, 72);
  }
}

TEST(PngFiles, ResolutionAndProfileCarriedOver) {
  const Bytes icc = grey_profile();
  // 11811 pixels per metre times 0.0254 metres per inch is 299.9994. The tight tolerance shows
  // that the result isn't rounded to 300.
  const DecodedImage image =
      decode_one(w::write_png({.samples = {0}, .pixels_per_metre = 11811, .icc_profile = icc}));
  EXPECT_NEAR(image.dpi_x, 299.9994, 1e-9);
  EXPECT_NEAR(image.dpi_y, 299.9994, 1e-9);
  ASSERT_TRUE(image.icc_profile);
  EXPECT_EQ(*image.icc_profile, icc);
}

TEST(PngFiles, HostileHeadersAndTruncatedDataAreRefused) {
  // Header of a 60000 × 60000 RGBA image: refused before its buffer is made.
  Bytes huge =
      w::write_png({.width = 1, .height = 1, .colour_type = PNG_COLOR_TYPE_RGBA, .samples = {0, 0, 0, 0}});
  // Writes four bytes, most significant first, as PNG headers need: 60000 becomes 00 00 EA 60. The
  // lambda holds a reference to huge, so it writes into whatever that variable contains at the
  // time of the call.
  const auto set_be32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) huge[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  // After the 8-byte signature come the header chunk's length at 8 and its type at 12, so the
  // width is at 16, the height at 20 and the CRC at 29.
  set_be32(16, 60000);
  set_be32(20, 60000);
  set_be32(29, 0);  // the CRC no longer matters: only the size check is reached
  // Recompute the header CRC so the decoder accepts the header itself.
  const std::uint32_t crc = static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), &huge[12], 17));
  set_be32(29, crc);
  EXPECT_EQ(failure(huge), "f.img: image too large");

  // A 4000 × 4000 grey header over a few bytes of data: the data can't hold
  // the rows, so nothing of that size is allocated.
  Bytes tall = w::write_png({.width = 1, .height = 1, .samples = {0}});
  // The swap puts the small grey file into huge, the variable that set_be32 writes to; without it
  // the calls below would patch the RGBA file again.
  std::swap(huge, tall);
  set_be32(16, 4000);
  set_be32(20, 4000);
  set_be32(29, static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), &huge[12], 17)));
  EXPECT_EQ(failure(huge), "f.img: the PNG data end early");

  const Bytes whole = w::write_png({.width = 64, .height = 64, .samples = ramp(64 * 64, 7)});
  // Where half the file ends depends on how well zlib packed the rows, so only the file name at
  // the start of the message is checked.
  const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  EXPECT_THAT(failure(cut), ::testing::StartsWith("f.img: "));
}

// ------------------------------------------------------------------ TIFF --

TEST(TiffFiles, PagesDecodeToTheirSamples) {
  const Bytes grey = ramp(16 * 8, 3);
  // 4 × 2 pixels of three 16-bit samples, 24 in all. The largest is 23 * 2500 = 57500, so none
  // wraps. memcpy stores them in the host's byte order.
  Bytes rgb16(4 * 2 * 3 * 2);
  for (std::size_t i = 0; i < rgb16.size() / 2; ++i) {
    const std::uint16_t v = static_cast<std::uint16_t>(i * 2500);
    std::memcpy(&rgb16[i * 2], &v, 2);
  }
  // What the 16-bit page must decode to: the high byte of each sample. Sample 1 is 2500, or
  // 0x09C4, and gives 9.
  Bytes rgb16_msb(rgb16.size() / 2);
  for (std::size_t i = 0; i < rgb16_msb.size(); ++i)
    rgb16_msb[i] = static_cast<std::uint8_t>((i * 2500) >> 8);
  const Bytes cmyk = ramp(3 * 2 * 4, 9);
  const Bytes rgb = ramp(32 * 32 * 3, 5);
  // One page to write, with the samples and the dictionary that must come back, whatever its
  // layout in the file.
  struct Case {
    const char* what;
    w::TiffPage page;
    Bytes data;
    const char* dictionary;
  };
  // The sizes don't divide evenly on purpose of coverage: 8 rows in strips of 3 leave a last strip
  // of 2, and 32 rows in strips of 5 leave a last one of 2 in each plane. The tiled page is 2 × 2
  // tiles of 16. In all layouts the result is rows from top to bottom with the components
  // interleaved.
  const std::vector<Case> cases = {
      {"grey, LZW, several strips",
       {.width = 16, .height = 8, .compression = COMPRESSION_LZW, .samples = grey, .rows_per_strip = 3},
       grey,
       "<</ColorSpace/DeviceGray/BitsPerComponent 8>>"},
      {"grey, MinIsWhite, inverted",
       {.width = 16, .height = 8, .photometric = PHOTOMETRIC_MINISWHITE, .samples = grey},
       [&] {
         Bytes b = grey;
         // In MinIsWhite data 0 is white, while DeviceGray reads 0 as black, so the decoder has to
         // turn the samples over: 0 becomes 255 and 3 becomes 252.
         for (auto& v : b) v = static_cast<std::uint8_t>(255 - v);
         return b;
       }(),
       "<</ColorSpace/DeviceGray/BitsPerComponent 8>>"},
      {"RGB, 16 bits",
       {.width = 4, .height = 2, .spp = 3, .bps = 16, .photometric = PHOTOMETRIC_RGB, .samples = rgb16},
       rgb16_msb,
       "<</ColorSpace/DeviceRGB/BitsPerComponent 8>>"},
      {"CMYK",
       {.width = 3, .height = 2, .spp = 4, .photometric = PHOTOMETRIC_SEPARATED, .samples = cmyk},
       cmyk,
       "<</ColorSpace/DeviceCMYK/BitsPerComponent 8>>"},
      {"RGB in tiles",
       {.width = 32,
        .height = 32,
        .spp = 3,
        .photometric = PHOTOMETRIC_RGB,
        .compression = COMPRESSION_ADOBE_DEFLATE,
        .samples = rgb,
        .tile = 16},
       rgb,
       "<</ColorSpace/DeviceRGB/BitsPerComponent 8>>"},
      {"RGB in separate planes",
       {.width = 32,
        .height = 32,
        .spp = 3,
        .photometric = PHOTOMETRIC_RGB,
        .compression = COMPRESSION_LZW,
        .samples = rgb,
        .rows_per_strip = 5,
        .separate = true},
       rgb,
       "<</ColorSpace/DeviceRGB/BitsPerComponent 8>>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DecodedImage image = decode_one(w::write_tiff({c.page}));
    EXPECT_EQ(image.width, c.page.width);
    EXPECT_EQ(image.height, c.page.height);
    EXPECT_EQ(dict(image.dictionary), c.dictionary);
    EXPECT_EQ(image.data, c.data);
    EXPECT_FALSE(image.soft_mask);
  }
}

// A black bar on white, stored as fax data does: 1 bit, MinIsWhite, so a 1
// bit is black. PDF's DeviceGray reads a 0 bit as black.
TEST(TiffFiles, BilevelPagesKeepOneBitAndReadBlackAsBlack) {
  const std::uint32_t width = 40, height = 6;
  // Rows are padded to whole bytes: 40 pixels take 5, so the page is 30 bytes.
  const std::size_t row = (width + 7) / 8;
  Bytes stored(row * height, 0);
  // The bar covers rows 2 and 3 and columns 8 to 23, which sets bytes 1 and 2 of those rows to
  // 0xFF. The leftmost pixel of a byte is its highest bit.
  for (std::size_t y = 2; y < 4; ++y) {
    for (std::size_t x = 8; x < 24; ++x)
      stored[y * row + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  }
  // The same stored bits go through fax, LZW and no compression. Black has to come out the same
  // way from each.
  for (const std::uint16_t compression : {COMPRESSION_CCITTFAX4, COMPRESSION_LZW, COMPRESSION_NONE}) {
    SCOPED_TRACE(compression);
    const DecodedImage image = decode_one(w::write_tiff({{.width = width,
                                                          .height = height,
                                                          .bps = 1,
                                                          .photometric = PHOTOMETRIC_MINISWHITE,
                                                          .compression = compression,
                                                          .samples = stored}}));
    EXPECT_EQ(dict(image.dictionary), "<</ColorSpace/DeviceGray/BitsPerComponent 1>>");
    // Stops the test here when the size is wrong, because bit() below indexes the data unchecked.
    ASSERT_EQ(image.data.size(), stored.size());
    // Reads one pixel: for x = 10 in row 2 that is byte 2 * 5 + 1 = 11, shifted right by 5.
    const auto bit = [&](std::size_t x, std::size_t y) {
      return (image.data[y * row + x / 8] >> (7 - x % 8)) & 1;
    };
    EXPECT_EQ(bit(10, 2), 0) << "the bar reads as black";
    EXPECT_EQ(bit(10, 0), 1) << "the paper reads as white";
    // Column 30 lies right of the bar in one of the bar's own rows, so the bar must also end where
    // it should.
    EXPECT_EQ(bit(30, 3), 1);
  }
  // MinIsBlack bilevel data are already the right way round.
  const DecodedImage plain =
      decode_one(w::write_tiff({{.width = width, .height = height, .bps = 1, .samples = stored}}));
  EXPECT_EQ(plain.data, stored);
}

TEST(TiffFiles, AlphaBecomesASoftMask) {
  // Associated (premultiplied) alpha is divided back out.
  const Bytes rgba = {100, 50, 0, 128, 10, 20, 30, 255};
  const DecodedImage unassociated = decode_one(w::write_tiff({{.width = 2,
                                                               .height = 1,
                                                               .spp = 4,
                                                               .photometric = PHOTOMETRIC_RGB,
                                                               .samples = rgba,
                                                               .extra_samples = {EXTRASAMPLE_UNASSALPHA}}}));
  // Unassociated alpha leaves the colours alone: they are the input without each fourth byte.
  EXPECT_EQ(unassociated.data, (Bytes{100, 50, 0, 10, 20, 30}));
  ASSERT_TRUE(unassociated.soft_mask);
  EXPECT_EQ(unassociated.soft_mask->second, (Bytes{128, 255}));
  const DecodedImage associated = decode_one(w::write_tiff({{.width = 2,
                                                             .height = 1,
                                                             .spp = 4,
                                                             .photometric = PHOTOMETRIC_RGB,
                                                             .samples = rgba,
                                                             .extra_samples = {EXTRASAMPLE_ASSOCALPHA}}}));
  // The first pixel has alpha 128: 100 * 255 / 128 = 199.2 gives 199 and 50 * 255 / 128 = 99.6
  // gives 100, so the division rounds to nearest. The second pixel has alpha 255 and doesn't
  // change.
  EXPECT_EQ(associated.data, (Bytes{199, 100, 0, 10, 20, 30}));

  const DecodedImage grey_alpha = decode_one(w::write_tiff({{.width = 2,
                                                             .height = 1,
                                                             .spp = 2,
                                                             .samples = {40, 0, 50, 255},
                                                             .extra_samples = {EXTRASAMPLE_UNASSALPHA}}}));
  EXPECT_EQ(dict(grey_alpha.dictionary), "<</ColorSpace/DeviceGray/BitsPerComponent 8>>");
  // The grey value 40 survives under an alpha of 0, as colours do.
  EXPECT_EQ(grey_alpha.data, (Bytes{40, 50}));
  ASSERT_TRUE(grey_alpha.soft_mask);
  EXPECT_EQ(grey_alpha.soft_mask->second, (Bytes{0, 255}));
}

TEST(TiffFiles, MultiPageFilesGiveOnePerPageUpToTheLimit) {
  std::vector<w::TiffPage> pages;
  // Each page gets its own fill value and resolution, 100 to 102, so a page that is repeated,
  // skipped or given another page's resolution is noticed.
  for (std::uint8_t i = 0; i < 3; ++i) {
    pages.push_back({.width = 2,
                     .height = 2,
                     .compression = COMPRESSION_LZW,
                     .samples = Bytes(4, i),
                     .x_resolution = 100.0f + i,
                     .y_resolution = 100.0f + i});
  }
  const Bytes file = w::write_tiff(pages);
  const auto all = decode(file);
  ASSERT_EQ(all.size(), 3u);
  for (std::uint8_t i = 0; i < 3; ++i) {
    EXPECT_EQ(all[i].data, Bytes(4, i));
    EXPECT_EQ(all[i].dpi_x, 100 + i);
  }
  // A limit below the page count isn't an error: the first page comes back and the others are left
  // out.
  EXPECT_EQ(decode(file, 1).size(), 1u);
}

// Pages are handed over as they are decoded: a page is taken before the
// next is read, a sink's error stops the decoding, and a page that fails
// comes after those before it were taken.
TEST(TiffFiles, PagesAreHandedOverOneAtATime) {
  // A page that can be told by its first sample, which is what the sink below records.
  const auto page = [](std::uint8_t value) { return w::TiffPage{.width = 2, .samples = Bytes(2, value)}; };
  // An 8-bit palette page, a kind the decoder refuses, stands in for a page that fails in the
  // middle of a file.
  const w::TiffPage palette{.photometric = PHOTOMETRIC_PALETTE,
                            .samples = {0},
                            .colour_map = std::vector<std::uint16_t>(3 * 256, 0)};
  // taken lists the pages the sink saw, including the one it refused: it records a page before it
  // decides.
  struct Case {
    const char* name;
    std::vector<w::TiffPage> pages;
    std::optional<std::size_t> limit;
    std::optional<std::size_t> refuse_at;  // the sink refuses the page at this index
    std::vector<std::uint8_t> taken;
    const char* error;  // empty when the decoding succeeds
  };
  const std::vector<Case> cases = {
      {"every page", {page(1), page(2), page(3)}, std::nullopt, std::nullopt, {1, 2, 3}, ""},
      {"up to the limit", {page(1), page(2), page(3)}, 2, std::nullopt, {1, 2}, ""},
      {"the sink stops", {page(1), page(2), page(3)}, std::nullopt, 1, {1, 2}, "stop"},
      {"a later page fails",
       {page(1), palette, page(3)},
       std::nullopt,
       std::nullopt,
       {1},
       "f.img: Palette(8) TIFF images aren't supported yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> taken;
    const auto done = decode_image_file_each("f.img", w::write_tiff(c.pages), c.limit,
                                             [&](DecodedImage image) -> std::expected<void, CreateError> {
                                               // at(0) throws on an image without data, so an empty
                                               // page can't pass unnoticed.
                                               taken.push_back(image.data.at(0));
                                               // The page was just added, so its index is the size
                                               // less one: with refuse_at = 1 the error is returned
                                               // when two pages are recorded. The sink's own
                                               // message then has to come out unchanged, without a
                                               // file name in front.
                                               if (c.refuse_at && taken.size() == *c.refuse_at + 1)
                                                 return std::unexpected(CreateError::message("stop"));
                                               return {};
                                             });
    EXPECT_EQ(taken, c.taken);
    if (*c.error == 0) {
      EXPECT_TRUE(done.has_value()) << done.error().fmt();
    } else {
      // Must stop the test on failure, because the next line reads the error, which exists only
      // when decoding failed.
      ASSERT_FALSE(done.has_value());
      EXPECT_EQ(done.error().fmt(), c.error);
    }
  }
  // Files of one image give it once.
  std::size_t count = 0;
  // A single-image format goes through the same sink interface, so callers need no separate path
  // for it.
  const auto one_png = decode_image_file_each("f.png", w::write_png({.samples = {7}}), std::nullopt,
                                              [&](DecodedImage) -> std::expected<void, CreateError> {
                                                ++count;
                                                return {};
                                              });
  EXPECT_TRUE(one_png.has_value());
  EXPECT_EQ(count, 1u);
}

TEST(TiffFiles, Resolution) {
  struct Case {
    std::optional<float> x;
    std::uint16_t unit;
    double dpi;
  };
  // 100 per centimetre is 100 * 2.54 = 254 per inch. A value of 0.5 is too low to be used and a
  // missing one can't be; both give 72.
  for (const Case& c : {Case{100.0f, RESUNIT_CENTIMETER, 254}, Case{0.5f, RESUNIT_INCH, 72},
                        Case{300.0f, RESUNIT_INCH, 300}, Case{std::nullopt, RESUNIT_INCH, 72}}) {
    const DecodedImage image =
        decode_one(w::write_tiff({{.samples = {0}, .x_resolution = c.x, .resolution_unit = c.unit}}));
    EXPECT_NEAR(image.dpi_x, c.dpi, 1e-4);
    // No page here sets a vertical resolution, so it falls back to 72 even where the horizontal
    // one is used: a TIFF's axes are judged separately.
    EXPECT_EQ(image.dpi_y, 72);
  }
}

TEST(TiffFiles, UnsupportedLayoutsAreNamed) {
  // A TIFF colour map holds all reds, then all greens, then all blues: 256 of each for 8-bit
  // indices.
  std::vector<std::uint16_t> map(3 * 256, 0);
  struct Case {
    w::TiffPage page;
    const char* message;
  };
  // The number in brackets is the bit depth. 16 bits alone is no reason to refuse a page, since
  // unsigned 16-bit RGB decodes above; here it is the signed or floating-point sample format that
  // is turned down.
  const std::vector<Case> cases = {
      {{.photometric = PHOTOMETRIC_PALETTE, .samples = {0}, .colour_map = map},
       "f.img: Palette(8) TIFF images aren't supported yet"},
      {{.width = 2, .bps = 4, .samples = {0x12}}, "f.img: Gray(4) TIFF images aren't supported yet"},
      {{.bps = 32, .sample_format = SAMPLEFORMAT_IEEEFP, .samples = Bytes(4, 0)},
       "f.img: this TIFF sample format isn't supported"},
      {{.bps = 16, .sample_format = SAMPLEFORMAT_INT, .samples = Bytes(2, 0)},
       "f.img: this TIFF sample format isn't supported"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(w::write_tiff({c.page})), c.message);
}

TEST(TiffFiles, DamagedFilesAreRefused) {
  const Bytes file = w::write_tiff(
      {{.width = 64, .height = 64, .compression = COMPRESSION_LZW, .samples = ramp(64 * 64, 13)}});
  // The directory sits after the strip; cutting it off leaves a header
  // pointing past the end.
  EXPECT_THAT(failure(Bytes(file.begin(), file.begin() + 200)), ::testing::StartsWith("f.img: "));
  // A bare little-endian TIFF header whose directory offset, 8, is exactly the end of the file.
  EXPECT_THAT(failure(Bytes{0x49, 0x49, 0x2A, 0x00, 8, 0, 0, 0}), ::testing::StartsWith("f.img: "));

  // A page claiming 100000 × 100000 × 3 bytes is over the byte cap.
  Bytes huge = w::write_tiff(
      {{.width = 1, .height = 1, .spp = 3, .photometric = PHOTOMETRIC_RGB, .samples = {0, 0, 0}}});
  // Bytes 4 to 7 hold the offset of the first directory. Reading them low byte first assumes the
  // writer made a little-endian file.
  const std::uint32_t dir = huge[4] | huge[5] << 8 | huge[6] << 16 | huge[7] << 24;
  const std::uint16_t entries = huge[dir] | huge[dir + 1] << 8;
  for (std::uint16_t e = 0; e < entries; ++e) {
    // A directory is a two-byte entry count followed by entries of 12 bytes: tag, type, count and
    // value at offsets 0, 2, 4 and 8.
    const std::size_t at = dir + 2 + e * 12;
    const std::uint16_t tag = huge[at] | huge[at + 1] << 8;
    // The rows per strip grow with the height, so that the page still claims a single strip.
    if (tag == TIFFTAG_IMAGEWIDTH || tag == TIFFTAG_IMAGELENGTH || tag == TIFFTAG_ROWSPERSTRIP) {
      // 100000 doesn't fit a 16-bit SHORT, whose largest value is 65535, so the entry's type has
      // to change along with its value. The page then claims 30,000,000,000 bytes against a cap of
      // 2,147,483,648.
      huge[at + 2] = 4;  // LONG
      w::put_le32(huge, at + 4, 1);
      w::put_le32(huge, at + 8, 100000);
    }
  }
  EXPECT_EQ(failure(huge), "f.img: the image would take more than 2048 MiB decoded");
}

// ------------------------------------------------------------------- GIF --

TEST(GifFiles, FirstFrameOnItsScreen) {
  // Red and blue make this an RGB image. Entry 2 is grey but is the transparent one, so its pixel
  // must show up as a hole in the mask.
  const std::vector<GifColorType> palette = {{0, 0, 0}, {255, 0, 0}, {10, 10, 10}, {0, 0, 255}};
  // A 3 × 2 frame at (1, 1) of a 4 × 3 screen, index 2 transparent.
  const Bytes gif = w::write_gif({.screen_width = 4,
                                  .screen_height = 3,
                                  .left = 1,
                                  .top = 1,
                                  .width = 3,
                                  .height = 2,
                                  .palette = palette,
                                  .indices = {1, 2, 3, 3, 0, 1},
                                  .transparent = 2});
  const DecodedImage image = decode_one(gif);
  // The result has the size of the screen, not of the 3 × 2 frame.
  EXPECT_EQ(image.width, 4u);
  EXPECT_EQ(image.height, 3u);
  EXPECT_EQ(dict(image.dictionary), "<</ColorSpace/DeviceRGB/BitsPerComponent 8>>");
  ASSERT_TRUE(image.soft_mask);
  // The top row and the left column lie outside the frame and are transparent, as is index 2 at
  // (2, 1). Row 1 is therefore 0, 255, 0, 255 and row 2 is 0, 255, 255, 255.
  EXPECT_EQ(image.soft_mask->second, (Bytes{0, 0, 0, 0, 0, 255, 0, 255, 0, 255, 255, 255}));
  // Three bytes per pixel: offset 15 is pixel 5, at (1, 1), where index 1 is red. Offset 21 below
  // is pixel 7, at (3, 1), where index 3 is blue.
  EXPECT_EQ(Bytes(image.data.begin() + 15, image.data.begin() + 18), (Bytes{255, 0, 0}));
  EXPECT_EQ(Bytes(image.data.begin() + 21, image.data.begin() + 24), (Bytes{0, 0, 255}));

  // Interlaced rows land where they belong; a grey palette gives grey data.
  const std::vector<GifColorType> greys = {{0, 0, 0}, {60, 60, 60}, {120, 120, 120}, {180, 180, 180}};
  Bytes rows(1 * 10);
  // A GIF of 10 interlaced rows sends them in the order 0, 8, 4, 2, 6, 1, 3, 5, 7, 9. With the
  // index following the row number, rows left in that order would not give the repeating 0, 60,
  // 120, 180 expected below.
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = static_cast<std::uint8_t>(y % 4);
  const DecodedImage interlaced = decode_one(w::write_gif({.screen_width = 1,
                                                           .screen_height = 10,
                                                           .width = 1,
                                                           .height = 10,
                                                           .palette = greys,
                                                           .indices = rows,
                                                           .interlace = true}));
  EXPECT_EQ(dict(interlaced.dictionary), "<</ColorSpace/DeviceGray/BitsPerComponent 8>>");
  EXPECT_EQ(interlaced.data, (Bytes{0, 60, 120, 180, 0, 60, 120, 180, 0, 60}));
  EXPECT_FALSE(interlaced.soft_mask);
}

TEST(GifFiles, ScreenLimitAndDamage) {
  const std::vector<GifColorType> palette = {{0, 0, 0}, {255, 255, 255}};
  // A single palette index on a screen of any size: the screen's claim alone decides how much
  // memory the result needs, not the data in the file.
  const auto screen = [&](int width, int height) {
    return w::write_gif({.screen_width = width, .screen_height = height, .palette = palette, .indices = {1}});
  };
  // The limit is on the area, 4096 * 4096 = 16,777,216 pixels, and includes that value. One more
  // column makes 16,781,312 and is refused, while 16777 * 1000 = 16,777,000 passes although it is
  // wider than 4096.
  EXPECT_EQ(decode_one(screen(4096, 4096)).width, 4096u);
  EXPECT_EQ(failure(screen(4097, 4096)), "f.img: the GIF's screen is larger than 4096×4096 pixels");
  EXPECT_EQ(decode_one(screen(16777, 1000)).width, 16777u) << "a wide low screen within the area passes";

  const Bytes gif = w::write_gif({.screen_width = 8,
                                  .screen_height = 8,
                                  .width = 8,
                                  .height = 8,
                                  .palette = palette,
                                  .indices = ramp(64, 1)});
  EXPECT_THAT(failure(Bytes(gif.begin(), gif.begin() + 30)), ::testing::StartsWith("f.img: "));
}

// ------------------------------------------------------------------- BMP --

// A BMP of the given header size, bit count and compression, pixel data as
// stored (bottom row first unless the height is negative).
Bytes bmp(std::int32_t width, std::int32_t height, std::uint16_t bits, const Bytes& table,
          const Bytes& pixels, std::uint32_t compression = 0, std::uint32_t header = 40) {
  // File header (14 bytes), info header, colour table and pixels in that order. Fields not set
  // below stay zero, including the count of colours used at 46 and anything past a 40-byte header,
  // so tests that need them patch the result.
  Bytes b(14 + header, 0);
  b[0] = 'B';
  b[1] = 'M';
  // Where the pixels start: 54 for a 40-byte header without a table, 66 with three 4-byte entries.
  const std::uint32_t offset = static_cast<std::uint32_t>(14 + header + table.size());
  w::put_le32(b, 2, static_cast<std::uint32_t>(offset + pixels.size()));
  w::put_le32(b, 10, offset);
  w::put_le32(b, 14, header);
  w::put_le32(b, 18, static_cast<std::uint32_t>(width));
  // The cast keeps the bits of a negative height, which is how a BMP says that its top row comes
  // first.
  w::put_le32(b, 22, static_cast<std::uint32_t>(height));
  w::put_le16(b, 26, 1);
  w::put_le16(b, 28, bits);
  w::put_le32(b, 30, compression);
  b.insert(b.end(), table.begin(), table.end());
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

TEST(BmpFiles, PixelFormatsDecodeTopToBottom) {
  // 2 × 2, 24 bits, bottom-up: stored rows are (bottom) then (top), each
  // padded to 4 bytes.
  const Bytes rgb24 = bmp(2, 2, 24, {}, {3, 2, 1, 6, 5, 4, 0, 0, 30, 20, 10, 60, 50, 40, 0, 0});
  EXPECT_EQ(decode_one(rgb24).data, (Bytes{10, 20, 30, 40, 50, 60, 1, 2, 3, 4, 5, 6}));

  // The same rows top-down (negative height).
  const Bytes top_down = bmp(2, -2, 24, {}, {3, 2, 1, 6, 5, 4, 0, 0, 30, 20, 10, 60, 50, 40, 0, 0});
  EXPECT_EQ(decode_one(top_down).data, (Bytes{1, 2, 3, 4, 5, 6, 10, 20, 30, 40, 50, 60}));

  // 8-bit palette of greys: one component.
  const Bytes greys = {0, 0, 0, 0, 90, 90, 90, 0, 200, 200, 200, 0};
  // Indices 2, 1, 0 and one byte of padding. Table entries are blue, green, red and an unused
  // byte; as all are grey, one component is enough.
  const DecodedImage grey = decode_one(bmp(3, 1, 8, greys, {2, 1, 0, 0}));
  EXPECT_EQ(dict(grey.dictionary), "<</ColorSpace/DeviceGray/BitsPerComponent 8>>");
  EXPECT_EQ(grey.data, (Bytes{200, 90, 0}));

  // 1 bit, two colours (blue, then yellow as B G R).
  const Bytes two = {255, 0, 0, 0, 0, 255, 255, 0};
  // The top three bits are 0, 1, 0: blue, yellow, blue. The remaining bits and bytes only pad the
  // row.
  EXPECT_EQ(decode_one(bmp(3, 1, 1, two, {0b01000000, 0, 0, 0})).data,
            (Bytes{0, 0, 255, 255, 255, 0, 0, 0, 255}));

  // RLE8: a run of 3 of index 1, then an absolute run of 3 (padded), end.
  const Bytes rle = {3, 1, 0, 3, 2, 0, 1, 0, 0, 1};
  const DecodedImage rle8 = decode_one(bmp(6, 1, 8, greys, rle, 1));
  EXPECT_EQ(rle8.data, (Bytes{90, 90, 90, 200, 0, 90}));

  // 32 bits with bit fields and an alpha mask (V4-style 108-byte header).
  Bytes v4 = bmp(2, 1, 32, {}, {10, 20, 30, 0, 1, 2, 3, 255}, 3, 108);
  w::put_le32(v4, 54, 0x00FF0000);
  w::put_le32(v4, 58, 0x0000FF00);
  w::put_le32(v4, 62, 0x000000FF);
  w::put_le32(v4, 66, 0xFF000000);
  const DecodedImage alpha = decode_one(v4);
  EXPECT_EQ(alpha.data, (Bytes{30, 20, 10, 3, 2, 1}));
  ASSERT_TRUE(alpha.soft_mask);
  EXPECT_EQ(alpha.soft_mask->second, (Bytes{0, 255}));

  // 16 bits, 5-5-5: pure red.
  EXPECT_EQ(decode_one(bmp(1, 1, 16, {}, {0x00, 0x7C, 0, 0})).data, (Bytes{255, 0, 0}));
}

TEST(BmpFiles, HeaderRepairFindsPixelsAfterThePalette) {
  const Bytes greys = {0, 0, 0, 0, 90, 90, 90, 0, 200, 200, 200, 0};
  Bytes file = bmp(3, 1, 8, greys, {2, 1, 0, 0});
  // With three colours declared, the pixels are known to start at 14 + 40 + 3 * 4 = 66, whatever
  // the offset field says.
  w::put_le32(file, 46, 3);  // colours used
  Bytes wrong = file;
  w::put_le32(wrong, 10, 54);  // offset pointing at the palette
  // The repaired bytes equal the correct file, so only the offset may change; the line after
  // checks that a correct file is returned as it is.
  EXPECT_EQ(bmp_header(wrong), file);
  EXPECT_EQ(bmp_header(file), file);
  EXPECT_EQ(decode_one(wrong).data, (Bytes{200, 90, 0}));
}

TEST(BmpFiles, HostileHeadersAreRefused) {
  // This file holds four bytes of pixels too, yet it must be refused for its size of
  // 30,000,000,000 bytes: the cap is checked ahead of the data.
  EXPECT_EQ(failure(bmp(100000, 100000, 24, {}, {0, 0, 0, 0})),
            "f.img: the image would take more than 2048 MiB decoded");
  // Within the cap, but the rows would need 3,000,000 bytes and there are four. The next case is
  // run-length coded, where a row has no fixed stored size; its only code is the end of the
  // bitmap.
  EXPECT_EQ(failure(bmp(1000, 1000, 24, {}, {0, 0, 0, 0})), "f.img: a damaged BMP file");
  EXPECT_EQ(failure(bmp(4000, 4000, 8, {}, {0, 1}, 1)), "f.img: a damaged BMP file");
  EXPECT_EQ(failure(bmp(0, 5, 24, {}, {})), "f.img: unusual BMP image size");
  EXPECT_EQ(failure(bmp(1, 1, 24, {}, {0, 0, 0, 0}, 4)), "f.img: this BMP pixel format isn't supported");
}

// ------------------------------------------------------------------- PCX --

Bytes pcx(std::uint8_t bits, std::uint8_t planes, std::uint16_t width, std::uint16_t height,
          std::uint16_t bytes_per_line, const Bytes& body, std::uint16_t dpi_x = 0, std::uint16_t dpi_y = 0) {
  // A PCX header is always 128 bytes. The corners at 4 to 10 are inclusive, so with the top left
  // at zero the far corner is the size less one. A width or height of 0 would wrap to 65535 and
  // must not be passed.
  Bytes b(128, 0);
  b[0] = 0x0A;
  b[1] = 5;
  b[2] = 1;
  b[3] = bits;
  w::put_le16(b, 8, width - 1u);
  w::put_le16(b, 10, height - 1u);
  w::put_le16(b, 12, dpi_x);
  w::put_le16(b, 14, dpi_y);
  b[65] = planes;
  w::put_le16(b, 66, bytes_per_line);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

TEST(PcxFiles, ModesDecodeToRgb) {
  // 24-bit: one scan line is the red, green and blue lines in turn; a run
  // of two (C2) repeats a byte.
  const DecodedImage rgb = decode_one(pcx(8, 3, 2, 1, 2, {0xC2, 9, 1, 2, 0xC2, 0xD0}, 300, 150));
  EXPECT_EQ(rgb.data, (Bytes{9, 1, 0xD0, 9, 2, 0xD0}));
  EXPECT_EQ(rgb.dpi_x, 300);
  EXPECT_EQ(rgb.dpi_y, 150);

  // 256 colours with the palette at the end (0C and 768 bytes).
  Bytes body = {1, 0};
  body.push_back(0x0C);
  Bytes palette(768, 0);
  // Entry 1 of the palette. The first pixel has index 1 and gets this colour; the second has index
  // 0 and stays black.
  palette[3] = 10, palette[4] = 20, palette[5] = 30;
  body.insert(body.end(), palette.begin(), palette.end());
  EXPECT_EQ(decode_one(pcx(8, 1, 2, 1, 2, body)).data, (Bytes{10, 20, 30, 0, 0, 0}));

  // Exactly 896 bytes: too short for a palette at the end, so the grey ramp.
  Bytes ramp_body(768, 0);
  ramp_body[0] = 0x41;
  ramp_body[768 - 769 + 768] = 0x0C;  // 769 bytes before the end of the file
  const Bytes exact = pcx(8, 1, 1, 1, 1, ramp_body);
  ASSERT_EQ(exact.size(), 896u);
  EXPECT_EQ(decode_one(exact).data, (Bytes{0x41, 0x41, 0x41}));

  // 1 bit, 1 plane: black and white; 4 planes use the header palette.
  EXPECT_EQ(decode_one(pcx(1, 1, 3, 1, 2, {0b10100000, 0})).data,
            (Bytes{255, 255, 255, 0, 0, 0, 255, 255, 255}));
  // C0 is a run code, so the literal C0 is written as a run of one (C1 C0).
  Bytes four = pcx(1, 4, 2, 1, 2, {0x80, 0, 0x40, 0, 0, 0, 0xC1, 0xC0, 0});
  // The header's palette starts at offset 16 with three bytes per entry. Setting a single channel
  // in each entry shows both the index and the channel order.
  four[16 + 9 * 3] = 77;       // entry 9 = planes 0 and 3 set
  four[16 + 12 * 3 + 1] = 88;  // entry 12 = planes 2 and 3 set... not used
  four[16 + 10 * 3 + 2] = 99;  // entry 10 = planes 1 and 3 set
  EXPECT_EQ(decode_one(four).data, (Bytes{77, 0, 0, 0, 0, 99}));

  // A zero horizontal resolution gives 72 on both axes.
  const DecodedImage unset = decode_one(pcx(8, 3, 1, 1, 1, {1, 2, 3}, 0, 300));
  EXPECT_EQ(unset.dpi_x, 72);
  EXPECT_EQ(unset.dpi_y, 72);
}

TEST(PcxFiles, DamageAndLimits) {
  struct Case {
    Bytes file;
    const char* message;
  };
  const Bytes tiny = pcx(8, 3, 1, 1, 1, {});
  Bytes inverted = pcx(8, 3, 1, 1, 1, {1, 2, 3});
  w::put_le16(inverted, 4, 5);  // Xmin above Xmax
  // In the third case 9 pixels of 8 bits need 9 bytes, but the line has 8. In the run case a
  // 4-byte line already holds the 7, so a run of 5 would pass its end. The last two bodies stop
  // early; 4000 × 4000 pixels in three planes would need 48,000,000 bytes.
  const std::vector<Case> cases = {
      {Bytes(tiny.begin(), tiny.begin() + 100), "f.img: a damaged PCX header"},
      {inverted, "f.img: a damaged PCX header"},
      {pcx(8, 3, 9, 1, 8, {}), "f.img: a damaged PCX header"},
      {pcx(8, 2, 1, 1, 1, {}), "f.img: this PCX plane layout is not supported"},
      {pcx(8, 3, 65535, 65535, 65535, {}), "f.img: unusual PCX image size"},
      // C5 with 3 bytes left in the line.
      {pcx(8, 1, 4, 1, 4, {7, 0xC5, 1}), "f.img: a damaged PCX body"},
      {pcx(8, 3, 4, 2, 4, {1, 2, 3}), "f.img: a damaged PCX body"},
      {pcx(8, 3, 4000, 4000, 4000, {1, 2, 3}), "f.img: a damaged PCX body"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.file), c.message);
}

// ------------------------------------------------------------------ JPEG --

// Where the first FF m pair of the bytes starts, or their end.
Bytes::const_iterator find_marker(const Bytes& bytes, std::uint8_t m) {
  const std::uint8_t pair[] = {0xFF, m};
  return std::search(bytes.begin(), bytes.end(), std::begin(pair), std::end(pair));
}

// The first component rises from left to right, the second from top to bottom, and any others stay
// at 128, so a flip or a turn can be seen. Width and height must be at least 2, because the slopes
// divide by the size less one.
w::JpegRecipe gradient(std::uint32_t width, std::uint32_t height, int components) {
  w::JpegRecipe s{.width = width, .height = height, .components = components};
  s.samples.resize(std::size_t{width} * height * components);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < components; ++c) {
        s.samples[(std::size_t{y} * width + x) * components + c] =
            static_cast<std::uint8_t>(c == 0   ? x * 255 / (width - 1)
                                      : c == 1 ? y * 255 / (height - 1)
                                               : 128);
      }
    }
  }
  return s;
}

TEST(JpegFiles, BaselineAndProgressivePassThroughUnchanged) {
  struct Case {
    const char* what;
    w::JpegRecipe recipe;
    const char* dictionary;
  };
  // All five recipes draw the same gradient, so the dictionaries differ only through the number of
  // components and the Adobe marker.
  auto progressive = gradient(16, 8, 3);
  progressive.progressive = true;
  auto cmyk = gradient(16, 8, 4);
  auto plain_cmyk = cmyk;
  plain_cmyk.adobe = false;
  // With the Adobe marker CMYK samples are stored inverted. As the bytes aren't touched, the
  // Decode array [1 0 ...] has to turn them back when the PDF is read; without the marker there is
  // no such array.
  const std::vector<Case> cases = {
      {"baseline RGB", gradient(16, 8, 3), "<</ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/DCTDecode>>"},
      {"progressive RGB", progressive, "<</ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/DCTDecode>>"},
      {"grey", gradient(16, 8, 1), "<</ColorSpace/DeviceGray/BitsPerComponent 8/Filter/DCTDecode>>"},
      {"CMYK with the Adobe marker", cmyk,
       "<</Decode[1 0 1 0 1 0 1 0]/ColorSpace/DeviceCMYK/BitsPerComponent 8/Filter/DCTDecode>>"},
      {"CMYK without it", plain_cmyk, "<</ColorSpace/DeviceCMYK/BitsPerComponent 8/Filter/DCTDecode>>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = w::write_jpeg(c.recipe);
    const DecodedImage image = decode_one(file);
    EXPECT_TRUE(image.encoded);
    // Byte for byte the input: nothing is decoded and encoded again, so no quality is lost.
    EXPECT_EQ(image.data, file);
    EXPECT_EQ(dict(image.dictionary), c.dictionary);
    EXPECT_EQ(image.width, 16u);
    EXPECT_EQ(image.height, 8u);
  }
}

TEST(JpegFiles, ResolutionFromJfif) {
  auto recipe = gradient(8, 8, 3);
  // Unit 2 is dots per centimetre: 118 * 2.54 = 299.72. Unit 0, tried below, gives only the ratio
  // of the axes, so the densities are ignored and 72 is used.
  recipe.density_unit = 2;
  recipe.x_density = recipe.y_density = 118;
  const DecodedImage cm = decode_one(w::write_jpeg(recipe));
  EXPECT_NEAR(cm.dpi_x, 299.72, 1e-9);
  EXPECT_NEAR(cm.dpi_y, 299.72, 1e-9);
  recipe.density_unit = 0;
  EXPECT_EQ(decode_one(w::write_jpeg(recipe)).dpi_x, 72);
}

TEST(JpegFiles, ArithmeticCodedFilesAreReencodedAsBaseline) {
  auto recipe = gradient(16, 8, 3);
  recipe.arithmetic = true;
  const Bytes file = w::write_jpeg(recipe);
  const DecodedImage image = decode_one(file);
  EXPECT_TRUE(image.encoded);
  EXPECT_NE(image.data, file);
  // FF C9 starts an arithmetic-coded frame and FF C0 a baseline Huffman one. Checking the source
  // first makes sure that the test isn't run on a file that would have passed through.
  ASSERT_NE(find_marker(file, 0xC9), file.end()) << "the source is arithmetic coded";
  EXPECT_NE(find_marker(image.data, 0xC0), image.data.end()) << "the new data have a baseline frame";
  // The same picture, within what a second lossy encoding changes.
  const auto before = w::read_jpeg(file);
  const auto after = w::read_jpeg(image.data);
  // Must hold before the loop, which indexes both sample arrays by the same position.
  ASSERT_EQ(after.samples.size(), before.samples.size());
  for (std::size_t i = 0; i < before.samples.size(); ++i)
    EXPECT_NEAR(after.samples[i], before.samples[i], 12) << i;
}

// Exif orientation 6 turns the image a quarter turn clockwise: the stored
// top-left corner becomes the top-right one.
TEST(JpegFiles, OrientationIsAppliedKeepingProfileAndCmyk) {
  Bytes icc(300);
  // The values wrap after 255, so the 300 bytes are 0 to 255 and then 0 to 43.
  std::iota(icc.begin(), icc.end(), 0);
  for (const int components : {3, 4}) {
    SCOPED_TRACE(components);
    auto recipe = gradient(32, 16, components);
    // A dark block in the stored top-left corner.
    for (std::uint32_t y = 0; y < 8; ++y) {
      for (std::uint32_t x = 0; x < 8; ++x) {
        for (int c = 0; c < components; ++c) {
          // Dark is 0 in RGB but 255 in the inverted CMYK samples. The block fills one 8 × 8 unit
          // of the JPEG transform, which keeps the loss at its edges small.
          recipe.samples[(y * 32 + x) * components + c] = components == 4 ? 255 : 0;
        }
      }
    }
    recipe.density_unit = 1;
    // Different densities on the two axes, because a quarter turn has to swap them along with the
    // width and height.
    recipe.x_density = 300;
    recipe.y_density = 150;
    recipe.icc_profile = icc;
    recipe.segments.push_back({JPEG_APP0 + 1, w::exif_orientation(6)});
    const Bytes file = w::write_jpeg(recipe);
    const DecodedImage image = decode_one(file);
    EXPECT_EQ(image.width, 16u);
    EXPECT_EQ(image.height, 32u);
    EXPECT_EQ(image.dpi_x, 150);
    EXPECT_EQ(image.dpi_y, 300);
    ASSERT_TRUE(image.icc_profile);
    EXPECT_EQ(*image.icc_profile, icc);
    EXPECT_EQ(image.dictionary.get_name("ColorSpace"), components == 4 ? "DeviceCMYK" : "DeviceRGB");
    // The turned image is a new JPEG, but its CMYK samples are still inverted, so the Decode array
    // must still be there.
    EXPECT_EQ(image.dictionary.contains("Decode"), components == 4);
    const auto pixels = w::read_jpeg(image.data);
    ASSERT_EQ(pixels.components, components);
    // The second component, which grows down the source's rows.
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
      return pixels.samples[(y * 16 + x) * components + 1];
    };
    // CMYK is stored inverted (Adobe), so "dark" is a high stored value
    // here as in the source.
    const int dark = components == 4 ? 255 : 0;
    // (12, 3) comes from source row 3, column 3, inside the dark block.
    EXPECT_NEAR(at(12, 3), dark, 12) << "block now top right";
    // (3, 3) comes from source row 12, where the second component is 12 * 255 / 15 = 204. That is
    // 204 away from 0 but only 51 from 255, so the bound of 40 leaves room for the loss in the
    // CMYK case.
    EXPECT_GT(std::abs(at(3, 3) - dark), 40) << "top left no longer dark";
  }
  // The identity orientation leaves the bytes as they are.
  auto upright = gradient(16, 8, 3);
  upright.segments.push_back({JPEG_APP0 + 1, w::exif_orientation(1)});
  const Bytes file = w::write_jpeg(upright);
  EXPECT_EQ(decode_one(file).data, file);
}

TEST(JpegFiles, SegmentWalkFailures) {
  const Bytes good = w::write_jpeg(gradient(8, 8, 3));
  // Ends after the frame header and tables: no scan, still described.
  const auto sos = find_marker(good, 0xDA);
  Bytes headers(good.begin(), sos);
  EXPECT_EQ(decode_one(headers).width, 8u);

  // Two frame headers: the first decides.
  const auto sof = find_marker(good, 0xC0);
  Bytes twice(good.begin(), sos);
  // A frame header with three components is 19 bytes: the marker's two and a segment of 8 + 3 * 3
  // = 17.
  Bytes second(sof, sof + 2 + 17);
  second[7] = 99;  // width low byte of the second frame
  // Goes in directly after the first frame header. The position is computed from good, whose
  // iterators stay valid while twice grows.
  twice.insert(twice.begin() + (sof - good.begin()) + 19, second.begin(), second.end());
  EXPECT_EQ(decode_one(twice).width, 8u);

  Bytes two_components = headers;
  // Byte 9 of the frame header, counted from its marker, is the number of components.
  two_components[(sof - good.begin()) + 9] = 2;
  struct Case {
    Bytes file;
    const char* message;
  };
  // A segment's length counts its own two bytes, so 1 is invalid. 0x0010 promises 16 bytes that
  // aren't there. The frame of length 5 has no room for a size. FF D9 ends the file before any
  // frame, and the frame after it has a height of 0; both leave the image without a size.
  const std::vector<Case> cases = {
      {{0xFF, 0xD8, 0xFF}, "f.img: not a JPEG file"},
      {{0xFF, 0xD8, 0x00, 0x00, 0xFF}, "f.img: truncated JPEG marker"},
      {{0xFF, 0xD8, 0xFF, 0xE0, 0x00}, "f.img: truncated JPEG segment length"},
      {{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01}, "f.img: invalid JPEG segment length"},
      {{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0}, "f.img: truncated JPEG segment"},
      {{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x05, 8, 0, 1}, "f.img: bad frame header"},
      {{0xFF, 0xD8, 0xFF, 0xD9}, "f.img: no image size"},
      {{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x08, 8, 0, 0, 0, 8, 3}, "f.img: no image size"},
      {two_components, "f.img: 2 colour components are not supported"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.file), c.message);
}

// Data that must be decoded (arithmetic coding) whose frame claims 60000 ×
// 60000 pixels is refused before any decoding; baseline data of that size
// would pass through without being decoded.
TEST(JpegFiles, OversizedFramesAreNotDecoded) {
  auto recipe = gradient(8, 8, 3);
  recipe.arithmetic = true;
  Bytes file = w::write_jpeg(recipe);
  const std::size_t sof = static_cast<std::size_t>(find_marker(file, 0xC9) - file.begin());
  // The height starts at byte 5 of the frame header and the width at byte 7, each in two bytes
  // with the high one first.
  for (const std::size_t at : {sof + 5, sof + 7}) {
    file[at] = 0xEA;  // 60000 = EA60
    file[at + 1] = 0x60;
  }
  EXPECT_EQ(failure(file), "f.img: image too large");
}

TEST(JpegFiles, IccChunksJoinOnlyWhenComplete) {
  const auto chunk = [](std::uint8_t seq, std::uint8_t count, std::uint8_t fill) {
    return IccChunk{seq, count, Bytes(3, fill)};
  };
  // Chunks are joined by their sequence number, which starts at 1, not by their order in the list.
  // A missing chunk, a repeated number, differing totals and an empty list each give no profile
  // rather than a partial one.
  EXPECT_EQ(assemble_icc_chunks({chunk(2, 2, 'b'), chunk(1, 2, 'a')}), (Bytes{'a', 'a', 'a', 'b', 'b', 'b'}));
  EXPECT_EQ(assemble_icc_chunks({chunk(1, 3, 'a'), chunk(2, 3, 'b')}), std::nullopt);
  EXPECT_EQ(assemble_icc_chunks({chunk(1, 2, 'a'), chunk(1, 2, 'b')}), std::nullopt);
  EXPECT_EQ(assemble_icc_chunks({chunk(1, 2, 'a'), chunk(2, 3, 'b')}), std::nullopt);
  EXPECT_EQ(assemble_icc_chunks({}), std::nullopt);

  // A profile split by the encoder into chunks comes back whole.
  Bytes icc(70000);
  std::iota(icc.begin(), icc.end(), 0);
  auto recipe = gradient(8, 8, 3);
  recipe.icc_profile = icc;
  const DecodedImage image = decode_one(w::write_jpeg(recipe));
  ASSERT_TRUE(image.icc_profile);
  EXPECT_EQ(*image.icc_profile, icc);
}

// ------------------------------------------------------------- JPEG 2000 --

TEST(Jpeg2000Files, PassedThroughAfterTheHeaderReads) {
  // A bare codestream and one wrapped in JP2 boxes must give the same result, in grey and in
  // colour.
  for (const bool codestream : {false, true}) {
    for (const int components : {1, 3}) {
      SCOPED_TRACE(::testing::Message() << codestream << components);
      const Bytes file = w::write_jp2({.width = 6,
                                       .height = 5,
                                       .components = components,
                                       .codestream = codestream,
                                       .samples = ramp(6 * 5 * components, 3)});
      const DecodedImage image = decode_one(file);
      EXPECT_TRUE(image.encoded);
      EXPECT_EQ(image.data, file);
      // No colour space or bit depth: for JPXDecode a PDF reader can take them from the image
      // data.
      EXPECT_EQ(dict(image.dictionary), "<</Filter/JPXDecode>>");
      EXPECT_EQ(image.width, 6u);
      EXPECT_EQ(image.height, 5u);
      EXPECT_EQ(image.dpi_x, 72);
    }
  }
}

TEST(Jpeg2000Files, AlphaIsDecodedIntoASoftMask) {
  Bytes rgba = ramp(4 * 2 * 4, 7);
  // The alpha bytes are at 3, 7, 11 and so on. Those below 16 belong to the four pixels of the top
  // row, which becomes transparent; the bottom row is opaque.
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = i < 16 ? 0 : 255;
  const DecodedImage image =
      decode_one(w::write_jp2({.width = 4, .height = 2, .components = 4, .alpha = true, .samples = rgba}));
  // An alpha channel rules out passing the file through: the samples are decoded, the alpha is
  // split off, and the dictionary has to name the colour space itself.
  EXPECT_FALSE(image.encoded);
  EXPECT_EQ(dict(image.dictionary), "<</ColorSpace/DeviceRGB/BitsPerComponent 8>>");
  Bytes rgb;
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i] + 3);
  EXPECT_EQ(image.data, rgb);
  ASSERT_TRUE(image.soft_mask);
  EXPECT_EQ(image.soft_mask->second, (Bytes{0, 0, 0, 0, 255, 255, 255, 255}));
}

// A JP2 file built box by box around a real codestream.
Bytes jp2_with(const Bytes& jp2h_contents, const Bytes& codestream) {
  // The fixed 12-byte signature box, its length and type included. The file type box follows, then
  // the header box with the given contents, then the codestream. The arguments aren't checked, so
  // tests can pass damaged ones.
  const Bytes signature = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  Bytes ftyp = {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '};
  return w::concat(
      {signature, w::box("ftyp", ftyp), w::box("jp2h", jp2h_contents), w::box("jp2c", codestream)});
}

Bytes ihdr(std::uint32_t width, std::uint32_t height) {
  Bytes c;
  // The height comes before the width in this box, the reverse of the parameters. The bytes after
  // them say one component of 8 bits, stored as 7, and compression type 7.
  w::append_be32(c, height);
  w::append_be32(c, width);
  c.insert(c.end(), {0, 1, 7, 7, 0, 0});
  return w::box("ihdr", c);
}

// Vertical values come before horizontal ones. Each axis is numerator / denominator * 10^exponent
// in pixels per metre. Taking the type as an array of 5 characters lets only four-letter literals
// compile.
Bytes resolution_box(const char (&type)[5], std::uint16_t v_n, std::uint16_t v_d, std::uint16_t h_n,
                     std::uint16_t h_d, std::int8_t v_e = 0, std::int8_t h_e = 0) {
  Bytes c;
  w::append_be16(c, v_n);
  w::append_be16(c, v_d);
  w::append_be16(c, h_n);
  w::append_be16(c, h_d);
  c.push_back(static_cast<std::uint8_t>(v_e));
  c.push_back(static_cast<std::uint8_t>(h_e));
  return w::box(type, c);
}

TEST(Jpeg2000Files, BoxesGiveSizeAndResolution) {
  const Bytes code =
      w::write_jp2({.width = 3, .height = 2, .components = 1, .codestream = true, .samples = ramp(6)});
  const auto read = [&](const Bytes& jp2h) { return decode_one(jp2_with(jp2h, code)); };

  const DecodedImage capture =
      read(w::concat({ihdr(3, 2), w::box("res ", resolution_box("resc", 11811, 1, 11811, 1))}));
  EXPECT_NEAR(capture.dpi_x, 299.9994, 1e-9);
  EXPECT_EQ(capture.width, 3u);
  EXPECT_EQ(capture.height, 2u);

  // The display resolution wins over the capture one, even though the latter comes second.
  // Horizontally 2 * 10^4 per metre is 20000 * 0.0254 = 508 per inch, and vertically 10^4 gives
  // 254.
  const DecodedImage display =
      read(w::concat({ihdr(3, 2), w::box("res ", w::concat({resolution_box("resd", 1, 1, 2, 1, 4, 4),
                                                            resolution_box("resc", 11811, 1, 11811, 1)}))}));
  EXPECT_NEAR(display.dpi_x, 508, 1e-9);
  EXPECT_NEAR(display.dpi_y, 254, 1e-9);

  // One pixel per metre across is 0.0254 per inch, too low to use. The good vertical value is
  // dropped with it, and both axes become 72.
  const DecodedImage low =
      read(w::concat({ihdr(3, 2), w::box("res ", resolution_box("resc", 11811, 1, 1, 1))}));
  EXPECT_EQ(low.dpi_x, 72);
  EXPECT_EQ(low.dpi_y, 72);

  struct Case {
    Bytes file;
    const char* message;
  };
  // The image's offsets take bytes 16 to 23 of the codestream, so 23 bytes end one short of them.
  Bytes short_code(code.begin(), code.begin() + 23);
  // Signature and file type, then the header box cut off.
  const Bytes headless = jp2_with({}, code);
  Bytes equal_offset = code;
  // Copies the right edge, at bytes 8 to 11, over the left offset at 16. The width is the
  // difference of the two, so it becomes zero.
  std::copy(code.begin() + 8, code.begin() + 12, equal_offset.begin() + 16);
  const std::vector<Case> cases = {
      {Bytes(headless.begin(), headless.begin() + 32), "f.img: a JPEG 2000 file without a header"},
      {jp2_with(w::box("colr", {1, 0, 0, 0, 16}), code), "f.img: a JPEG 2000 file without image size"},
      {jp2_with(w::box("ihdr", {0, 0, 0, 2}), code), "f.img: bad image header"},
      {jp2_with(ihdr(100001, 2), code), "f.img: unusual JPEG 2000 image size"},
      {jp2_with(ihdr(0, 2), code), "f.img: unusual JPEG 2000 image size"},
      {jp2_with(ihdr(3, 2), Bytes{0xFF, 0x4F, 0xFF, 0x51, 0, 0}), "f.img: a damaged JPEG 2000 codestream"},
      {short_code, "f.img: a damaged JPEG 2000 codestream"},
      {equal_offset, "f.img: a damaged JPEG 2000 codestream"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.file), c.message);
}

TEST(Jpeg2000Files, BoxSplitting) {
  // LBox 0 runs to the end; LBox 1 with XLBox 20 has 4 bytes of contents;
  // a truncated last box keeps what is there.
  Bytes range = {0, 0, 0, 1, 'x', 'l', 'b', 'x', 0, 0, 0, 0, 0, 0, 0, 20, 1, 2, 3, 4};
  range.insert(range.end(), {0, 0, 0, 0, 'l', 'a', 's', 't', 9, 9, 9});
  const auto boxes = jp2_boxes(range);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(Bytes(boxes[0].contents.begin(), boxes[0].contents.end()), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(Bytes(boxes[1].contents.begin(), boxes[1].contents.end()), (Bytes{9, 9, 9}));

  // The box claims 50 bytes but only 10 exist, so its contents are the two bytes after the 8-byte
  // header.
  const Bytes truncated = {0, 0, 0, 50, 'c', 'u', 't', ' ', 1, 2};
  ASSERT_EQ(jp2_boxes(truncated).size(), 1u);
  EXPECT_EQ(jp2_boxes(truncated)[0].contents.size(), 2u);
  // A length of 4 is less than the box's own 8-byte header. Such a box is not returned.
  EXPECT_TRUE(jp2_boxes(Bytes{0, 0, 0, 4, 'b', 'a', 'd', ' '}).empty());
}

}  // namespace
}  // namespace vexa::create
