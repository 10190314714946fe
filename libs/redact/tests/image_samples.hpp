// Images for the image redaction tests: packed 1-bit pages with repeated
// shapes (so that JBIG2 symbol coding finds shared symbols), and streams
// built around raw samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "filters/jbig2.hpp"

namespace vexa::redact::image_samples {

// A white page (1 bits) of `width` x `height` pixels with black squares
// (4 x 4) and bars (2 x 6) on a grid; `shift` moves the grid.
inline std::vector<std::uint8_t> shapes_page(std::uint32_t width, std::uint32_t height, std::uint32_t shift) {
  const std::uint32_t stride = (width + 7) / 8;
  std::vector<std::uint8_t> page(static_cast<std::size_t>(stride) * height, 0xFF);
  auto black = [&](std::uint32_t x, std::uint32_t y) {
    if (x < width && y < height) page[y * stride + x / 8] &= static_cast<std::uint8_t>(~(0x80u >> (x % 8)));
  };
  for (std::uint32_t gy = 2 + shift; gy + 8 < height; gy += 12) {
    for (std::uint32_t gx = 2 + shift; gx + 12 < width; gx += 16) {
      for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) black(gx + x, gy + y);
      }
      for (std::uint32_t y = 0; y < 6; ++y) {
        for (std::uint32_t x = 0; x < 2; ++x) black(gx + 8 + x, gy + y);
      }
    }
  }
  return page;
}

inline cos::Dictionary image_dict(std::int64_t width, std::int64_t height) {
  cos::Dictionary dict;
  dict.set("Type", cos::Object::name("XObject"));
  dict.set("Subtype", cos::Object::name("Image"));
  dict.set("Width", cos::Object::integer(width));
  dict.set("Height", cos::Object::integer(height));
  dict.set("ColorSpace", cos::Object::name("DeviceGray"));
  dict.set("BitsPerComponent", cos::Object::integer(1));
  return dict;
}

// Two JBIG2 images of the same size sharing one symbol stream, added to
// `document`.
struct SharedPair {
  cos::ObjectId globals;
  cos::ObjectId first;
  cos::ObjectId second;
  std::vector<std::uint8_t> first_page;
  std::vector<std::uint8_t> second_page;
};

inline SharedPair add_shared_pair(cos::Document& document, std::uint32_t width, std::uint32_t height) {
  SharedPair pair;
  pair.first_page = shapes_page(width, height, 0);
  pair.second_page = shapes_page(width, height, 1);
  const std::vector<filters::jbig2::PageInput> pages = {{pair.first_page, width, height},
                                                        {pair.second_page, width, height}};
  auto coded = filters::jbig2::encode_symbols(pages);
  if (!coded || !*coded || !(*coded)->pages[0] || !(*coded)->pages[1]) return pair;
  pair.globals = document.add_object(cos::Object::stream(cos::Stream::create({}, (*coded)->globals)));
  auto add_image = [&](const std::vector<std::uint8_t>& data) {
    cos::Dictionary dict = image_dict(width, height);
    dict.set("Filter", cos::Object::name("JBIG2Decode"));
    cos::Dictionary parms;
    parms.set("JBIG2Globals", cos::Object::reference(pair.globals));
    dict.set("DecodeParms", cos::Object::dictionary(std::move(parms)));
    dict.set("Alternates", cos::Object::array({}));
    return document.add_object(cos::Object::stream(cos::Stream::create(std::move(dict), data)));
  };
  pair.first = add_image(*(*coded)->pages[0]);
  pair.second = add_image(*(*coded)->pages[1]);
  return pair;
}

}  // namespace vexa::redact::image_samples
