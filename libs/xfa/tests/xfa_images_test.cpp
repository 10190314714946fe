// Pictures of forms: recognition by signature, the pixel size from the
// header alone, and the JPEG frame header.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "xfa/images.hpp"

namespace vexa::xfa {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (const int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

void put_le(Bytes& b, std::size_t at, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_be(Bytes& b, std::size_t at, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
}

// The signature and IHDR chunk of a PNG, nothing after it.
Bytes png_header(std::uint32_t width, std::uint32_t height) {
  Bytes b = bytes({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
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
  const Bytes dht = bytes({0xFF, 0xC4, 0, 4, 0, 0});
  Bytes adobe = bytes({0xFF, 0xEE, 0, 14, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 2});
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
  cut.resize(10);
  EXPECT_EQ(jpeg_info(cut), std::nullopt);
  // A segment whose length runs past the end.
  EXPECT_EQ(jpeg_info(jpeg(0xC0, 5, 6, 3, bytes({0xFF, 0xE0, 0xFF, 0xFF}))), std::nullopt);
  // Not a JPEG at all.
  EXPECT_EQ(jpeg_info(png_header(4, 4)), std::nullopt);
}

TEST(XfaImagesJpeg, GivesUpAfterTooManyMarkers) {
  // Ten thousand restart markers before the frame header.
  Bytes many = bytes({0xFF, 0xD8});
  for (int i = 0; i < 10000; ++i) {
    many.push_back(0xFF);
    many.push_back(0xD0);
  }
  const Bytes frame = jpeg(0xC0, 3, 3, 1);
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
  EXPECT_EQ(image_size(png_header(65536, 1)), (PixelSize{65536, 1}));
  EXPECT_EQ(image_size(png_header(0, 5)), std::nullopt);
  Bytes not_ihdr = png_header(3, 3);
  not_ihdr[12] = 'X';
  EXPECT_EQ(image_size(not_ihdr), std::nullopt);
  Bytes short_png = png_header(3, 3);
  short_png.resize(23);
  EXPECT_EQ(image_size(short_png), std::nullopt);
  EXPECT_EQ(image_size(gif_header(300, 20)), (PixelSize{300, 20}));
  EXPECT_EQ(image_size(gif_header(300, 0)), std::nullopt);
  EXPECT_EQ(image_size(text("GIF89a")), std::nullopt);
  EXPECT_EQ(image_size(bytes({0xFF, 0xD8})), std::nullopt);
  EXPECT_EQ(image_size(text("plain text")), std::nullopt);
}

}  // namespace
}  // namespace vexa::xfa
