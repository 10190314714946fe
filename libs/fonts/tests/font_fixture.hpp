// Values and streams for the font tests, written as PDF text.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "cos/document.hpp"
#include "cos/parser.hpp"

namespace vexa::fonts::fixture {

// The value the text holds (a failure to parse fails the test).
inline cos::Object value(std::string_view text) {
  cos::parser::Lexer lx(cos::as_bytes(text));
  auto v = cos::parser::parse_object(lx);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : cos::Object();
}

// The dictionary the text holds; an empty one when it holds none.
inline cos::Dictionary dict(std::string_view text) {
  const cos::Object v = value(text);
  const cos::Dictionary* d = v.as_dictionary();
  EXPECT_NE(d, nullptr) << text;
  return d ? *d : cos::Dictionary();
}

// Adds a stream of these bytes (with the dictionary text) and returns "N 0 R".
inline std::string add_stream(cos::Document& doc, std::string_view bytes,
                              std::string_view dict_text = "<< >>") {
  auto id = doc.add_object(
      cos::Object::stream(cos::Stream::create(dict(dict_text), cos::Bytes(bytes.begin(), bytes.end()))));
  return fmt::format("{} 0 R", id.number);
}

}  // namespace vexa::fonts::fixture
