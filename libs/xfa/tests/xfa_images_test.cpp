// Pictures of forms: recognition by signature, the pixel size from the
// header alone, the JPEG frame header, the BMP offset repair, and decoding
// to 8-bit samples within the size limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testing/image_files.hpp"
#include "xfa/images.hpp"
#include "xfa/layout/messages.hpp"

namespace vexa::xfa {
namespace {

namespace w = vexa::testing::images;

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (const int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Overwrites n bytes from `at`, lowest byte first: 300 in two bytes becomes 0x2C 0x01. The buffer
// must already reach at + n, because nothing here grows it, and n must not exceed 4, the bytes in
// v.
void put_le(Bytes& b, std::size_t at, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_be(Bytes& b, std::size_t at, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
}

// The signature and IHDR chunk of a PNG, nothing after it.
Bytes png_header(std::uint32_t width, std::uint32_t height) {
  Bytes b = bytes({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
  // 33 bytes are the 8 of the signature, 4 of length, 4 of type, the 13 data bytes the length
  // announces and 4 for the checksum. The checksum stays zero, so the result serves for reading a
  // size, not for a full decode.
  b.resize(33, 0);
  put_be(b, 16, width, 4);
  put_be(b, 20, height, 4);
  b[24] = 8;
  return b;
}

Bytes gif_header(std::uint16_t width, std::uint16_t height) {
  Bytes b(13, 0);
  std::ranges::copy(std::string_view("GIF89a"), b.begin());
  put_le(b, 6, width, 2);
  put_le(b, 8, height, 2);
  return b;
}

// A BMP file header and an information header of `header` bytes.
Bytes bmp_file(std::uint32_t header, std::size_t size) {
  // `size` must be at least 18, where the header length written at 14 ends. The rest stays zero,
  // including the pixel offset at 10 and the sides, and callers patch in the fields their case
  // depends on.
  Bytes b(size, 0);
  b[0] = 'B';
  b[1] = 'M';
  put_le(b, 2, static_cast<std::uint32_t>(size), 4);
  put_le(b, 14, header, 4);
  return b;
}

// SOI, then the given segments, then a frame header of `marker`.
Bytes jpeg(std::uint8_t marker, std::uint16_t width, std::uint16_t height, std::uint8_t components,
           const Bytes& before = {}) {
  Bytes b = bytes({0xFF, 0xD8});
  b.insert(b.end(), before.begin(), before.end());
  // The length 17 counts its own two bytes, 6 fixed bytes and three components of 3 bytes: 2 + 6 +
  // 9. It does not follow `components`. The height comes before the width, the reverse of the
  // parameters.
  Bytes frame = bytes({0xFF, marker, 0, 17, 8, 0, 0, 0, 0, components});
  put_be(frame, 5, height, 2);
  put_be(frame, 7, width, 2);
  b.insert(b.end(), frame.begin(), frame.end());
  b.resize(b.size() + 9, 0);
  return b;
}

TEST(XfaImagesKind, Signatures) {
  struct Case {
    Bytes data;
    ImageKind kind;
  };
  // A BMP is told by the header length at bytes 14 to 17 as well as by its two letters. With 17
  // bytes that field is one short, so the 40 put into it must not count.
  Bytes short_bm = text("BM");
  short_bm.resize(17, 0);
  short_bm[14] = 40;
  const std::vector<Case> cases = {
      {{}, ImageKind::Unknown},
      {bytes({0xFF}), ImageKind::Unknown},
      {bytes({0xFF, 0xD8}), ImageKind::Jpeg},
      {bytes({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A}), ImageKind::Unknown},
      {png_header(1, 1), ImageKind::Png},
      {text("GIF87a"), ImageKind::Gif},
      {text("GIF89a"), ImageKind::Gif},
      {text("GIF88a"), ImageKind::Unknown},
      {bmp_file(40, 18), ImageKind::Bmp},
      {bmp_file(12, 18), ImageKind::Bmp},
      {bmp_file(124, 18), ImageKind::Bmp},
      {bmp_file(20, 64), ImageKind::Unknown},
      {short_bm, ImageKind::Unknown},
      {bytes({0x49, 0x49, 0x2A, 0x00}), ImageKind::Tiff},
      {bytes({0x4D, 0x4D, 0x00, 0x2A}), ImageKind::Tiff},
      {bytes({0x4D, 0x4D, 0x2A, 0x00}), ImageKind::Unknown},
      {text("hello"), ImageKind::Unknown},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(image_kind(cases[i].data), cases[i].kind) << i;
}

TEST(XfaImagesJpeg, FrameHeader) {
  // C4 lies among the C0 to CF codes of the frame headers but marks a Huffman table, so the search
  // has to step over it by its length.
  const Bytes dht = bytes({0xFF, 0xC4, 0, 4, 0, 0});
  // Length 14 is the two length bytes, the five letters and the seven bytes after them, the last
  // being the colour transform. Met before the frame header, this segment turns the last JpegInfo
  // field true.
  Bytes adobe = bytes({0xFF, 0xEE, 0, 14, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 2});
  // Extra FF bytes may pad a marker, and the restart marker D0 has no length field, so no segment
  // may be skipped after it. The stray zero has to be passed over to reach the next FF.
  const Bytes fill_and_rst = bytes({0xFF, 0xFF, 0xFF, 0xD0, 0x00});
  EXPECT_EQ(jpeg_info(jpeg(0xC0, 640, 480, 3)), (JpegInfo{640, 480, 3, false}));
  EXPECT_EQ(jpeg_info(jpeg(0xC2, 7, 9, 1, dht)), (JpegInfo{7, 9, 1, false}));
  EXPECT_EQ(jpeg_info(jpeg(0xC1, 7, 9, 4, adobe)), (JpegInfo{7, 9, 4, true}));
  EXPECT_EQ(jpeg_info(jpeg(0xC0, 5, 6, 3, fill_and_rst)), (JpegInfo{5, 6, 3, false}));
  // An APP14 segment after the frame header is never reached.
  Bytes late = jpeg(0xC0, 5, 6, 4);
  late.insert(late.end(), adobe.begin(), adobe.end());
  EXPECT_EQ(jpeg_info(late), (JpegInfo{5, 6, 4, false}));

  EXPECT_EQ(jpeg_info(bytes({0xFF, 0xD8, 0xFF, 0xC0, 0})), std::nullopt);
  EXPECT_EQ(jpeg_info(jpeg(0xC0, 0, 6, 3)), std::nullopt);
  EXPECT_EQ(jpeg_info(jpeg(0xC0, 6, 0, 3)), std::nullopt);
  // C8 and CC are not frame headers: without another one there is none.
  EXPECT_EQ(jpeg_info(jpeg(0xC8, 5, 6, 3)), std::nullopt);
  EXPECT_EQ(jpeg_info(jpeg(0xCC, 5, 6, 3)), std::nullopt);
  // Cut inside the frame header.
  Bytes cut = jpeg(0xC0, 5, 6, 3);
  // Ten bytes are SOI, the marker, the length, the precision, the height and the first byte of the
  // width.
  cut.resize(10);
  EXPECT_EQ(jpeg_info(cut), std::nullopt);
  // A segment whose length runs past the end.
  EXPECT_EQ(jpeg_info(jpeg(0xC0, 5, 6, 3, bytes({0xFF, 0xE0, 0xFF, 0xFF}))), std::nullopt);
  // Not a JPEG at all.
  EXPECT_EQ(jpeg_info(png_header(4, 4)), std::nullopt);
}

// Holds the bound on the marker search between a count that passes and one that fails. The exact
// limit is not fixed here, so it can move between 9,000 and 10,000 without breaking the test.
TEST(XfaImagesJpeg, GivesUpAfterTooManyMarkers) {
  // Ten thousand restart markers before the frame header.
  Bytes many = bytes({0xFF, 0xD8});
  for (int i = 0; i < 10000; ++i) {
    many.push_back(0xFF);
    many.push_back(0xD0);
  }
  const Bytes frame = jpeg(0xC0, 3, 3, 1);
  // The + 2 leaves out the SOI of `frame`, as `many` already starts with one.
  many.insert(many.end(), frame.begin() + 2, frame.end());
  EXPECT_EQ(jpeg_info(many), std::nullopt);
  Bytes fewer = bytes({0xFF, 0xD8});
  for (int i = 0; i < 9000; ++i) {
    fewer.push_back(0xFF);
    fewer.push_back(0xD0);
  }
  fewer.insert(fewer.end(), frame.begin() + 2, frame.end());
  EXPECT_EQ(jpeg_info(fewer), (JpegInfo{3, 3, 1, false}));
}

TEST(XfaImagesSize, FromHeaders) {
  EXPECT_EQ(image_size(jpeg(0xC0, 640, 480, 3)), (PixelSize{640, 480}));
  // image_size reports a PNG side of 65536, while decode_image refuses the same header further
  // down, so for PNG the limit on a side belongs to decoding.
  EXPECT_EQ(image_size(png_header(65536, 1)), (PixelSize{65536, 1}));
  EXPECT_EQ(image_size(png_header(0, 5)), std::nullopt);
  Bytes not_ihdr = png_header(3, 3);
  not_ihdr[12] = 'X';
  EXPECT_EQ(image_size(not_ihdr), std::nullopt);
  Bytes short_png = png_header(3, 3);
  // The height occupies bytes 20 to 23, so 23 bytes cut off its last one.
  short_png.resize(23);
  EXPECT_EQ(image_size(short_png), std::nullopt);
  EXPECT_EQ(image_size(gif_header(300, 20)), (PixelSize{300, 20}));
  EXPECT_EQ(image_size(gif_header(300, 0)), std::nullopt);
  // image_kind accepts these six bytes as a GIF, but the size stands in the four bytes after them:
  // a known kind does not imply a known size.
  EXPECT_EQ(image_size(text("GIF89a")), std::nullopt);
  EXPECT_EQ(image_size(bytes({0xFF, 0xD8})), std::nullopt);
  EXPECT_EQ(image_size(text("plain text")), std::nullopt);
}

TEST(XfaImagesSize, BmpAndTiffHeaders) {
  Bytes bmp = bmp_file(40, 54);
  put_le(bmp, 18, 300, 4);
  put_le(bmp, 22, static_cast<std::uint32_t>(-20), 4);  // top-down rows
  put_le(bmp, 28, 24, 2);
  EXPECT_EQ(image_size(bmp), (PixelSize{300, 20}));
  // The core header has 16-bit sides at 18 and 20 and its bit count at 24. Read by the 40-byte
  // layout, width and height would run together into one 32-bit number.
  Bytes core = bmp_file(12, 26);
  put_le(core, 18, 7, 2);
  put_le(core, 20, 9, 2);
  put_le(core, 24, 8, 2);
  EXPECT_EQ(image_size(core), (PixelSize{7, 9}));
  Bytes wide = bmp;
  put_le(wide, 18, 65536, 4);
  EXPECT_EQ(image_size(wide), std::nullopt);
  Bytes no_width = bmp;
  put_le(no_width, 18, 0, 4);
  EXPECT_EQ(image_size(no_width), std::nullopt);

  const Bytes tiff = w::write_tiff({{.width = 3, .height = 2, .samples = Bytes(6, 9)}});
  EXPECT_EQ(image_size(tiff), (PixelSize{3, 2}));
  // The first 8 bytes hold the byte order, the magic number and the offset of the directory. The
  // kind is still TIFF, but the directory with the size is gone.
  EXPECT_EQ(image_size(Bytes(tiff.begin(), tiff.begin() + 8)), std::nullopt);
}

// The pixel-data offset bmp_header leaves in a BMP.
std::uint32_t repaired_offset(const Bytes& file) {
  // Besides returning the offset, each call checks that the length and the bytes from 14 on are
  // unchanged, so a repair that moved palette or pixels would fail here.
  const Bytes out = bmp_header(file);
  EXPECT_EQ(out.size(), file.size());
  EXPECT_TRUE(std::equal(out.begin() + 14, out.end(), file.begin() + 14));
  // The top byte needs the cast: promoted to int, a value of 128 or more shifted by 24 would reach
  // the sign bit.
  return out[10] | out[11] << 8 | out[12] << 16 | static_cast<std::uint32_t>(out[13]) << 24;
}

TEST(XfaImagesBmpHeader, RepairsTheOffsetOfThePixels) {
  struct Case {
    std::string_view what;
    std::uint32_t header;
    std::size_t size;
    std::uint16_t bits;
    std::uint32_t compression;
    std::uint32_t colours;
    std::uint32_t stored;
    std::uint32_t expected;
  };
  // The expected offset is the 14-byte file header, the information header and what lies between
  // it and the pixels: 14 + 40 + 256 × 4 = 1078, 14 + 40 + 3 × 4 = 66 for three colours or three
  // masks, 14 + 40 + 4 × 4 = 70 for four masks, 14 + 108 = 122 with the masks inside the header,
  // and 14 + 12 + 256 × 3 = 794 for the core header. A stored offset past the headers, such as 60,
  // is kept, and so is one whose table would not fit, since 1078 exceeds 1000.
  const std::vector<Case> cases = {
      {"8 bits, 256 entries of 4 bytes", 40, 1100, 8, 0, 0, 54, 1078},
      {"already right", 40, 1100, 8, 0, 0, 1078, 1078},
      {"too short for its colour table", 40, 1000, 8, 0, 0, 54, 54},
      {"an offset past the headers", 40, 1100, 8, 0, 0, 60, 60},
      {"a colour count of its own", 40, 1100, 8, 0, 3, 54, 66},
      {"three bit masks", 40, 100, 32, 3, 0, 54, 66},
      {"four bit masks", 40, 100, 32, 6, 0, 54, 70},
      {"masks inside a larger header", 108, 200, 32, 3, 0, 54, 122},
      {"no palette for 24 bits", 40, 100, 24, 0, 0, 20, 54},
      {"the core header, entries of 3 bytes", 12, 800, 8, 0, 0, 26, 794},
      {"a header of 16 bytes", 16, 600, 8, 0, 0, 20, 20},
  };
  for (const Case& c : cases) {
    Bytes file = bmp_file(c.header, c.size);
    put_le(file, 10, c.stored, 4);
    // The core header keeps its bit count at 24, the longer ones at 28. The 16-byte header gets
    // neither, and its stored offset of 20 is expected to survive.
    if (c.header == 12) {
      put_le(file, 24, c.bits, 2);
    } else if (c.header >= 40) {
      put_le(file, 28, c.bits, 2);
      put_le(file, 30, c.compression, 4);
      put_le(file, 46, c.colours, 4);
    }
    EXPECT_EQ(repaired_offset(file), c.expected) << c.what;
  }
  const Bytes not_bmp = text("not a picture at all");
  EXPECT_EQ(bmp_header(not_bmp), not_bmp);
}

std::string limit_message() { return layout::msg::image_too_many_pixels(20); }
std::string undecodable(std::string_view reason) { return layout::msg::image_undecodable(reason); }

// Folds the result into one string, so a picture that decodes against expectation gives a readable
// mismatch and error() is not asked of a success.
std::string failure(const Bytes& data) {
  auto image = decode_image(data);
  return image ? std::string("(decoded)") : image.error();
}

TEST(XfaImagesDecode, RefusalsBeforeDecoding) {
  // This is 65,536 pixels, far below the limit on their number, so it is the length of one side
  // that is refused. Both limits share one message.
  EXPECT_EQ(failure(png_header(65536, 1)), limit_message());
  EXPECT_EQ(failure(png_header(1, 65536)), limit_message());
  EXPECT_EQ(failure(png_header(5000, 4001)), limit_message());
  EXPECT_EQ(failure(gif_header(5000, 4001)), limit_message());
  // At the limit the size passes; the header alone then fails in the decoder.
  const std::string at_limit = failure(png_header(5000, 4000));
  EXPECT_NE(at_limit, limit_message());
  EXPECT_TRUE(at_limit.starts_with(undecodable(""))) << at_limit;

  // Recognised as a GIF but without a size, which gives the same refusal as bytes of no known kind
  // and as no bytes at all.
  EXPECT_EQ(failure(text("GIF89a")), undecodable("unreadable header"));
  EXPECT_EQ(failure(text("hello, world")), undecodable("unreadable header"));
  EXPECT_EQ(failure({}), undecodable("unreadable header"));
  const Bytes jpeg_file =
      w::write_jpeg({.width = 8, .height = 8, .components = 1, .samples = Bytes(64, 128)});
  // The JPEG is well formed and its size can be read, so the kind alone decides. A caller that
  // wants a JPEG has to treat it apart from decode_image.
  EXPECT_EQ(failure(jpeg_file), undecodable("not a PNG, GIF, BMP or TIFF"));
}

TEST(XfaImagesDecode, Png) {
  // Palette with a transparency chunk: RGB with alpha.
  const DecodedImage palette = *decode_image(w::write_png({.width = 3,
                                                           .height = 1,
                                                           .colour_type = PNG_COLOR_TYPE_PALETTE,
                                                           .samples = {0, 1, 2},
                                                           .palette = {255, 0, 0, 0, 255, 0, 0, 0, 255},
                                                           .palette_alpha = {0, 128}}));
  EXPECT_EQ(palette.colour_space, "DeviceRGB");
  EXPECT_EQ(palette.samples, (Bytes{255, 0, 0, 0, 255, 0, 0, 0, 255}));
  // The transparency chunk has two entries for three colours. A colour beyond its end counts as
  // opaque, hence the 255.
  EXPECT_EQ(palette.alpha, (Bytes{0, 128, 255}));
  EXPECT_EQ(palette.width, 3u);
  EXPECT_EQ(palette.height, 1u);

  // 16-bit grey: one 8-bit sample a pixel.
  const DecodedImage deep = *decode_image(w::write_png({.width = 3,
                                                        .height = 1,
                                                        .colour_type = PNG_COLOR_TYPE_GRAY,
                                                        .bit_depth = 16,
                                                        .samples = {0, 0, 0x80, 0x80, 0xFF, 0xFF}}));
  EXPECT_EQ(deep.colour_space, "DeviceGray");
  EXPECT_EQ(deep.samples, (Bytes{0, 128, 255}));
  EXPECT_FALSE(deep.alpha);

  // 1-bit grey is expanded to 8 bits.
  const DecodedImage bits = *decode_image(w::write_png({.width = 8,
                                                        .height = 1,
                                                        .colour_type = PNG_COLOR_TYPE_GRAY,
                                                        .bit_depth = 1,
                                                        .samples = {0b10100000}}));
  // The highest bit is the leftmost pixel, and a 1 is scaled to 255 rather than left as 1.
  EXPECT_EQ(bits.samples, (Bytes{255, 0, 255, 0, 0, 0, 0, 0}));

  // RGBA opaque everywhere: no alpha samples; grey with alpha keeps them.
  const DecodedImage opaque = *decode_image(w::write_png({.width = 2,
                                                          .height = 1,
                                                          .colour_type = PNG_COLOR_TYPE_RGB_ALPHA,
                                                          .samples = {1, 2, 3, 255, 4, 5, 6, 255}}));
  EXPECT_EQ(opaque.colour_space, "DeviceRGB");
  EXPECT_EQ(opaque.samples, (Bytes{1, 2, 3, 4, 5, 6}));
  // An alpha channel of 255 throughout is dropped. One lower value, like the 7 below, is enough to
  // keep the whole channel.
  EXPECT_FALSE(opaque.alpha);
  const DecodedImage grey_alpha = *decode_image(w::write_png(
      {.width = 2, .height = 1, .colour_type = PNG_COLOR_TYPE_GRAY_ALPHA, .samples = {10, 255, 20, 7}}));
  EXPECT_EQ(grey_alpha.colour_space, "DeviceGray");
  EXPECT_EQ(grey_alpha.samples, (Bytes{10, 20}));
  EXPECT_EQ(grey_alpha.alpha, (Bytes{255, 7}));

  // Cut off inside the image data: libpng's own words.
  const Bytes whole = w::write_png(
      {.width = 16, .height = 16, .colour_type = PNG_COLOR_TYPE_RGB, .samples = w::ramp(16, 16, 3)});
  // The closing IEND chunk takes 12 of the 40 bytes removed, so the cut reaches into what comes
  // before it.
  const std::string cut = failure(Bytes(whole.begin(), whole.end() - 40));
  EXPECT_TRUE(cut.starts_with(undecodable(""))) << cut;
  EXPECT_GT(cut.size(), undecodable("").size());
}

TEST(XfaImagesDecode, GifAndBmp) {
  // Equal red, green and blue in the palette let the picture come out with one grey sample a
  // pixel. A GIF colour table has a power of two entries, so there are four although the pixels
  // use three.
  const std::vector<GifColorType> greys = {{0, 0, 0}, {90, 90, 90}, {200, 200, 200}, {255, 255, 255}};
  const DecodedImage grey = *decode_image(w::write_gif({.screen_width = 3,
                                                        .screen_height = 1,
                                                        .width = 3,
                                                        .height = 1,
                                                        .palette = greys,
                                                        .indices = {2, 1, 0}}));
  EXPECT_EQ(grey.colour_space, "DeviceGray");
  EXPECT_EQ(grey.samples, (Bytes{200, 90, 0}));
  EXPECT_FALSE(grey.alpha);

  // A transparent index keeps the alpha samples; the screen around the
  // first frame is transparent too.
  const std::vector<GifColorType> colours = {{255, 0, 0}, {0, 0, 255}};
  const DecodedImage colour = *decode_image(w::write_gif({.screen_width = 3,
                                                          .screen_height = 1,
                                                          .width = 2,
                                                          .height = 1,
                                                          .palette = colours,
                                                          .indices = {0, 1},
                                                          .transparent = 1}));
  EXPECT_EQ(colour.colour_space, "DeviceRGB");
  EXPECT_EQ(colour.width, 3u);
  // Index 1 is blue in the palette but transparent, so its pixel is zero in colour and alpha, like
  // the third one, which the frame of width 2 does not cover.
  EXPECT_EQ(colour.samples, (Bytes{255, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(colour.alpha, (Bytes{255, 0, 0}));

  // An 8-bit BMP whose offset points at its palette decodes from the pixels
  // after the palette.
  Bytes bmp = bmp_file(40, 54 + 1024 + 4);
  put_le(bmp, 10, 54, 4);
  put_le(bmp, 18, 3, 4);
  put_le(bmp, 22, 1, 4);
  put_le(bmp, 26, 1, 2);
  put_le(bmp, 28, 8, 2);
  for (int i = 0; i < 256; ++i) {
    bmp[54 + i * 4] = static_cast<std::uint8_t>(i);            // blue
    bmp[54 + i * 4 + 2] = static_cast<std::uint8_t>(255 - i);  // red
  }
  // Index 0 gives (255, 0, 0), 255 gives (0, 0, 255) and 16 gives (239, 0, 16). Read from offset
  // 54 instead, the indices would be the palette's first bytes 0, 0 and 255, and the second pixel
  // would come out red.
  bmp[1078] = 0;
  bmp[1079] = 255;
  bmp[1080] = 16;
  const DecodedImage from_bmp = *decode_image(bmp);
  EXPECT_EQ(from_bmp.colour_space, "DeviceRGB");
  EXPECT_EQ(from_bmp.samples, (Bytes{255, 0, 0, 0, 0, 255, 239, 0, 16}));

  Bytes damaged = bmp;
  damaged.resize(1078);
  const std::string broken = failure(damaged);
  EXPECT_TRUE(broken.starts_with(undecodable(""))) << broken;
}

// A TIFF of `width` × `height` RGB pixels, each pixel's red its x and green
// its y, with the given orientation.
Bytes numbered_tiff(std::uint32_t width, std::uint32_t height, std::uint16_t orientation) {
  Bytes samples;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      samples.insert(samples.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7});
    }
  }
  return w::write_tiff({{.width = width,
                         .height = height,
                         .spp = 3,
                         .photometric = PHOTOMETRIC_RGB,
                         .samples = samples,
                         .orientation = orientation}});
}

TEST(XfaImagesDecode, TiffOrientation) {
  // Right-top turns stored rows into columns, so the size from the header and the decoded size are
  // both the stored 100 × 50 with its sides swapped.
  const Bytes turned = numbered_tiff(100, 50, ORIENTATION_RIGHTTOP);
  EXPECT_EQ(image_size(turned), (PixelSize{50, 100}));
  const DecodedImage image = *decode_image(turned);
  EXPECT_EQ(image.width, 50u);
  EXPECT_EQ(image.height, 100u);
  EXPECT_EQ(image.colour_space, "DeviceRGB");

  // Where the stored pixels land for each orientation, on 3 × 2 pixels:
  // each shown pixel as (stored x, stored y).
  struct Case {
    std::uint16_t orientation;
    std::uint32_t width;
    std::vector<std::pair<int, int>> shown;
  };
  // An orientation names the sides on which the stored first row and first column are shown. For
  // right-top, stored row 0, that is (0, 0), (1, 0), (2, 0), runs down the right column, so the
  // shown rows end in those three. The last four cases swap the sides, which makes their width 2.
  const std::vector<Case> cases = {
      {ORIENTATION_TOPLEFT, 3, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
      {ORIENTATION_TOPRIGHT, 3, {{2, 0}, {1, 0}, {0, 0}, {2, 1}, {1, 1}, {0, 1}}},
      {ORIENTATION_BOTRIGHT, 3, {{2, 1}, {1, 1}, {0, 1}, {2, 0}, {1, 0}, {0, 0}}},
      {ORIENTATION_BOTLEFT, 3, {{0, 1}, {1, 1}, {2, 1}, {0, 0}, {1, 0}, {2, 0}}},
      {ORIENTATION_LEFTTOP, 2, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}},
      {ORIENTATION_RIGHTTOP, 2, {{0, 1}, {0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}}},
      {ORIENTATION_RIGHTBOT, 2, {{2, 1}, {2, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}}},
      {ORIENTATION_LEFTBOT, 2, {{2, 0}, {2, 1}, {1, 0}, {1, 1}, {0, 0}, {0, 1}}},
  };
  for (const Case& c : cases) {
    const auto decoded = decode_image(numbered_tiff(3, 2, c.orientation));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, c.width) << c.orientation;
    // With the width checked above, a product of 6 fixes the height as well.
    EXPECT_EQ(decoded->width * decoded->height, 6u) << c.orientation;
    std::vector<std::pair<int, int>> shown;
    for (std::size_t i = 0; i + 2 < decoded->samples.size(); i += 3) {
      shown.emplace_back(decoded->samples[i], decoded->samples[i + 1]);
    }
    EXPECT_EQ(shown, c.shown) << c.orientation;
  }
}

TEST(XfaImagesDecode, TiffColourAndAlpha) {
  // A palette page comes out as RGB; a grey one as grey.
  std::vector<std::uint16_t> map(3 * 256, 0);
  // A TIFF colour map lists the 256 reds, then the greens, then the blues, so index i has its
  // entries at i, 256 + i and 512 + i. They are 16 bits wide, and 0xFFFF becomes 255.
  map[1] = 0xFFFF;        // index 1: red
  map[512 + 2] = 0xFFFF;  // index 2: blue
  const DecodedImage palette = *decode_image(w::write_tiff({{.width = 3,
                                                             .height = 1,
                                                             .photometric = PHOTOMETRIC_PALETTE,
                                                             .samples = {1, 2, 0},
                                                             .colour_map = map}}));
  EXPECT_EQ(palette.colour_space, "DeviceRGB");
  EXPECT_EQ(palette.samples, (Bytes{255, 0, 0, 0, 0, 255, 0, 0, 0}));
  const DecodedImage grey = *decode_image(w::write_tiff({{.width = 2, .height = 1, .samples = {30, 60}}}));
  EXPECT_EQ(grey.colour_space, "DeviceGray");
  EXPECT_EQ(grey.samples, (Bytes{30, 60}));
  EXPECT_FALSE(grey.alpha);

  // Unassociated alpha: the colour comes back as stored, not premultiplied.
  const DecodedImage alpha = *decode_image(w::write_tiff({{.width = 2,
                                                           .height = 1,
                                                           .spp = 4,
                                                           .photometric = PHOTOMETRIC_RGB,
                                                           .samples = {200, 100, 50, 128, 10, 20, 30, 255},
                                                           .extra_samples = {EXTRASAMPLE_UNASSALPHA}}}));
  EXPECT_EQ(alpha.alpha, (Bytes{128, 255}));
  ASSERT_EQ(alpha.samples.size(), 6u);
  // Multiplying by alpha and dividing it out again can lose a step: 200 × 128 / 255 is 100.4, kept
  // as 100, and 100 × 255 / 128 gives 199.2.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(alpha.samples[c], (Bytes{200, 100, 50})[c], 1) << c;
  EXPECT_EQ(Bytes(alpha.samples.begin() + 3, alpha.samples.end()), (Bytes{10, 20, 30}));

  // libtiff writes the directory last: cut before it, the header is lost.
  const Bytes whole = numbered_tiff(8, 8, ORIENTATION_TOPLEFT);
  // The file header survives the cut, so the kind is known, but the directory it points to now
  // lies past the end.
  EXPECT_EQ(failure(Bytes(whole.begin(), whole.begin() + 40)), undecodable("unreadable header"));
  // Damaged compressed data: libtiff's own words.
  Bytes damaged = w::write_tiff(
      {{.width = 8, .height = 8, .compression = COMPRESSION_ADOBE_DEFLATE, .samples = w::ramp(8, 8, 1)}});
  // Starts after the 8-byte file header, so the file is still recognised and the failure comes
  // from unpacking the pixels.
  std::fill(damaged.begin() + 8, damaged.begin() + 20, 0x55);
  EXPECT_EQ(failure(damaged), undecodable("ZIPDecode: Decoding error at scanline 0"));
}

TEST(XfaImagesDecode, TiffDecoderMemoryCountsTheDecodedPixels) {
  // 19.6 million pixels take 78.4 MB as RGBA, which leaves libtiff too
  // little for the one strip of 19.6 MB it would read them from.
  const Bytes tiff = w::write_tiff({{.width = 4000,
                                     .height = 4900,
                                     .compression = COMPRESSION_ADOBE_DEFLATE,
                                     .samples = Bytes(std::size_t{4000} * 4900, 0)}});
  // 4000 × 4900 is below 20 million, so the check of the size lets it through and the refusal
  // below comes from the memory bound. It is still reported as too many pixels, not in libtiff's
  // words.
  EXPECT_EQ(image_size(tiff), (PixelSize{4000, 4900}));
  EXPECT_EQ(failure(tiff), limit_message());
}

}  // namespace
}  // namespace vexa::xfa
