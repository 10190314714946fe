// Small documents held in memory for the optimiser's tests: objects given as
// value text, and streams given as dictionary text and data (stored as they
// are, or Flate-compressed).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cos/document.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::optimize::testdocs {

struct Doc {
  cos::Document document = cos::Document::assemble(cos::Document::Parts{});

  // Object `number` 0 R holds the value the text gives.
  Doc& obj(std::uint32_t number, std::string_view text) {
    document.set_object(number, 0, testing::objects::parse(text));
    return *this;
  }
  // Object `number` 0 R is a stream with these dictionary entries and data.
  Doc& stream(std::uint32_t number, std::string_view dict, std::string_view data) {
    const cos::Bytes bytes(data.begin(), data.end());
    document.set_object(number, 0,
                        cos::Object::stream(cos::Stream::create(testing::objects::parse_dict(dict), bytes)));
    return *this;
  }
  // The same, its data Flate-compressed.
  Doc& flate(std::uint32_t number, std::string_view dict, std::string_view data) {
    document.set_object(
        number, 0,
        cos::Object::stream(cos::Stream::flate(testing::objects::parse_dict(dict), cos::as_bytes(data))));
    return *this;
  }
  Doc& trailer(std::string_view text) {
    document.trailer = testing::objects::parse_dict(text);
    return *this;
  }
};

// An image XObject dictionary of the given size.
inline std::string image_dict(int width, int height, std::string_view extra = "") {
  return "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
         std::to_string(height) + " /ColorSpace /DeviceGray /BitsPerComponent 8 " + std::string(extra) +
         " >>";
}

}  // namespace vexa::optimize::testdocs
