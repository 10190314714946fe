#include "xfa/text_encoding.hpp"

#include <gtest/gtest.h>

namespace vexa::xfa {
namespace {

cos::Bytes bytes(std::string_view text) { return cos::Bytes(text.begin(), text.end()); }

TEST(TextEncodingTest, DecodesByTheFirstBytes) {
  struct Case {
    std::string_view bytes;
    std::optional<DecodedText> decoded;
  };
  const Case cases[] = {
      {"", DecodedText{"", TextEncoding::Utf8, false}},
      {"<", DecodedText{"<", TextEncoding::Utf8, false}},
      {"\xEF\xBB\xBF<a/>", DecodedText{"<a/>", TextEncoding::Utf8, true}},
      {std::string_view("\xFF\xFE<\0\xAC\x20", 6), DecodedText{"<\xE2\x82\xAC", TextEncoding::Utf16Le, true}},
      {std::string_view("\xFE\xFF\0<\xD8\x3D\xDE\x00", 8),
       DecodedText{"<\xF0\x9F\x98\x80", TextEncoding::Utf16Be, true}},
      {std::string_view("<\0a\0", 4), DecodedText{"<a", TextEncoding::Utf16Le, false}},
      {std::string_view("\0<\0a", 4), DecodedText{"<a", TextEncoding::Utf16Be, false}},
      {"\xFF\xFE\x3C", std::nullopt},
      {std::string_view("\xFE\xFF\xD8\x3D\0<", 6), std::nullopt},  // unpaired high surrogate
      {std::string_view("\xFF\xFE\x00\xDC", 4), std::nullopt},     // lone low surrogate
      {"\xFE<", std::nullopt},
      {"caf\xE9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_text(cos::as_bytes(c.bytes)), c.decoded) << c.bytes.size();
}

TEST(TextEncodingTest, EncodesLikeTheBytesItReplaces) {
  const std::string text = "<a>\xE2\x82\xAC\xF0\x9F\x98\x80</a>";
  for (auto encoding : {TextEncoding::Utf8, TextEncoding::Utf16Le, TextEncoding::Utf16Be})
    for (bool bom : {false, true}) {
      const cos::Bytes encoded = data::encode_like(text, encoding, bom);
      EXPECT_EQ(decode_text(encoded), (DecodedText{text, encoding, bom}));
    }
  EXPECT_EQ(data::encode_like("<", TextEncoding::Utf16Be, true), bytes(std::string_view("\xFE\xFF\0<", 4)));
  EXPECT_EQ(data::encode_like("<", TextEncoding::Utf16Le, false), bytes(std::string_view("<\0", 2)));
}

}  // namespace
}  // namespace vexa::xfa
