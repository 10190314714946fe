/*
 * Checks how one character is kept in a dictionary's SVUndrawn entry: undrawn_char reads it from a
 * text string, and set_undrawn_char writes, replaces or removes it. The first test feeds hand-made
 * values to the reader alone; the second reads back what the writer stored, reusing one dictionary
 * so that each step starts from the entry the step before left.
 */
#include "fonts/undrawn.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vexa::fonts::pdf {
namespace {

TEST(UndrawnChar, ReadsFirstCharacterOfTextString) {
  struct Case {
    cos::Object value;
    std::optional<char32_t> c;
  };
  // Not const, because the loop moves each value out. The surrogate pair D83D DE00 decodes as
  // 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600; its explicit length of 6 keeps the final NUL byte.
  Case cases[] = {
      {cos::Object::string("x"), U'x'},
      {cos::Object::string("xyz"), U'x'},                    // the first character
      {cos::Object::string("\xFE\xFF\x04\x16"), U'\u0416'},  // UTF-16
      {cos::Object::string(std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6)), U'\U0001F600'},  // a surrogate pair
      {cos::Object::string("\xEF\xBB\xBF\xCE\xB1"), U'\u03B1'},    // UTF-8 with its mark
      {cos::Object::string("\xFE\xFF\x04\x16", true), U'\u0416'},  // written in hex form
      {cos::Object::string(""), std::nullopt},
      {cos::Object::string("\xFE\xFF"), std::nullopt},  // an empty UTF-16 text
      {cos::Object::name("x"), std::nullopt},
      {cos::Object::integer(65), std::nullopt},
      {cos::Object::reference(4, 0), std::nullopt},
  };
  for (auto& c : cases) {
    cos::Dictionary dict;
    dict.set("SVUndrawn", std::move(c.value));
    EXPECT_EQ(undrawn_char(dict), c.c);
  }
  EXPECT_EQ(undrawn_char(cos::Dictionary()), std::nullopt);
}

TEST(UndrawnChar, SetThenReadBackAndRemove) {
  cos::Dictionary dict;
  dict.set("FT", cos::Object::name("Tx"));
  // U+0000 must read back as a character, distinct from an absent entry.
  for (const char32_t c : {U'A', U'\u0416', U'\u4E2D', U'\U0001F600', U'\0', U'\u00E9'}) {
    set_undrawn_char(dict, c);
    EXPECT_EQ(undrawn_char(dict), c) << std::uint32_t(c);
  }
  ASSERT_NE(dict.get("SVUndrawn"), nullptr);
  // The loop's last character, U+00E9, is still stored: a byte order mark, then two big-endian
  // bytes. The length of 4 carries the literal past its NUL.
  EXPECT_EQ(dict.get("SVUndrawn")->as_string()->bytes, std::string("\xFE\xFF\x00\xE9", 4));

  set_undrawn_char(dict, U'\xD800');  // not a scalar value
  EXPECT_EQ(undrawn_char(dict), U'\uFFFD');

  set_undrawn_char(dict, std::nullopt);
  EXPECT_FALSE(dict.contains("SVUndrawn"));
  EXPECT_TRUE(dict.contains("FT"));
  set_undrawn_char(dict, std::nullopt);  // removing twice is harmless
  EXPECT_EQ(dict.size(), 1u);
}

}  // namespace
}  // namespace vexa::fonts::pdf
