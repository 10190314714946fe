// Fixtures of the image tests: image streams over given bytes, sample
// patterns, JPEG files written by libjpeg and hand-made JPEG markers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "cos/object.hpp"
#include "filters/flate.hpp"
#include "optimize/optimize.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::optimize::fixtures {

using testing::objects::parse_dict;

inline cos::Bytes bytes_of(std::string_view text) { return cos::Bytes(text.begin(), text.end()); }

inline cos::Stream image(std::string_view dict, cos::Bytes data) {
  return cos::Stream::create(parse_dict(dict), data);
}

inline cos::Bytes flate(const cos::Bytes& raw) { return filters::flate::encode(raw); }

inline WorkBudget plenty() { return WorkBudget{std::uint64_t{1} << 40, 0}; }

// Samples of a ramp: component c of pixel (x, y) is (x * 7 + y + c * 50)
// mod 256.
inline cos::Bytes ramp(std::uint32_t width, std::uint32_t height, int components) {
  cos::Bytes out;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c)
        out.push_back(static_cast<std::uint8_t>((x * 7 + y + c * 50) % 256));
  return out;
}

// A JPEG written by libjpeg with the given colour space for its data: grey,
// YCbCr (with a JFIF header) or RGB (with an Adobe marker, transform 0);
// `app14`, when given, is written as the data of an extra APP14 segment.
inline cos::Bytes write_jpeg(const cos::Bytes& samples, std::uint32_t width, std::uint32_t height,
                             int components, J_COLOR_SPACE stored, int quality = 95,
                             const cos::Bytes& app14 = {}) {
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, stored);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  if (!app14.empty())
    jpeg_write_marker(&c, JPEG_APP0 + 14, app14.data(), static_cast<unsigned>(app14.size()));
  const std::size_t stride = std::size_t{width} * components;
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + c.next_scanline * stride);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  cos::Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// The largest difference between two sample buffers of one size.
inline int max_difference(const cos::Bytes& a, const cos::Bytes& b) {
  EXPECT_EQ(a.size(), b.size());
  int worst = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// Smooth samples that JPEG keeps closely: component c of (x, y) is a slow
// ramp.
inline cos::Bytes smooth(std::uint32_t width, std::uint32_t height, int components) {
  cos::Bytes out;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c) out.push_back(static_cast<std::uint8_t>(40 + x * 2 + y + c * 30));
  return out;
}

// JPEG marker bytes: start of image, the given segments, start of scan.
inline cos::Bytes markers(const std::vector<cos::Bytes>& segments) {
  cos::Bytes out = {0xFF, 0xD8};
  for (const auto& s : segments) out.insert(out.end(), s.begin(), s.end());
  out.insert(out.end(), {0xFF, 0xDA, 0x00, 0x02});
  return out;
}

// An APP14 segment of `data_bytes` data bytes starting "Adobe", whose
// transform flag (data byte 11) is `transform`.
inline cos::Bytes adobe_segment(std::uint8_t transform, std::size_t data_bytes = 12) {
  cos::Bytes data = {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, transform};
  data.resize(data_bytes, 0);
  cos::Bytes out = {0xFF, 0xEE, static_cast<std::uint8_t>((data.size() + 2) >> 8),
                    static_cast<std::uint8_t>(data.size() + 2)};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace vexa::optimize::fixtures
