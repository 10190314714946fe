/*
 * Encodes text in a chosen encoding, with or without a byte order mark, then decodes it to check
 * that text, encoding and mark all come back.
 */
#include "xfa/text_encoding.hpp"

#include <gtest/gtest.h>

namespace vexa::xfa {
namespace {

cos::Bytes bytes(std::string_view text) { return cos::Bytes(text.begin(), text.end()); }

TEST(TextEncodingTest, EncodesLikeTheBytesItReplaces) {
  const std::string text = "<a>\xE2\x82\xAC\xF0\x9F\x98\x80</a>";
  for (auto encoding : {TextEncoding::Utf8, TextEncoding::Utf16Le, TextEncoding::Utf16Be})
    for (bool bom : {false, true}) {
      const cos::Bytes encoded = data::encode_like(text, encoding, bom);
      EXPECT_EQ(decode_text(encoded), (DecodedText{text, encoding, bom}));
    }
  // The length 4 is passed because the literal holds a NUL, where conversion from a plain C string
  // would stop after two bytes.
  EXPECT_EQ(data::encode_like("<", TextEncoding::Utf16Be, true), bytes(std::string_view("\xFE\xFF\0<", 4)));
  EXPECT_EQ(data::encode_like("<", TextEncoding::Utf16Le, false), bytes(std::string_view("<\0", 2)));
}

}  // namespace
}  // namespace vexa::xfa
