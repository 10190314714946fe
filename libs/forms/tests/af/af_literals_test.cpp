#include <gtest/gtest.h>

#include "forms/af/literals.hpp"

namespace vexa::forms::af {
namespace {

TEST(AfLiterals, StringLiteralsResolveTheirEscapes) {
  struct Case {
    std::string_view script;
    std::optional<std::string> text;
    std::size_t end = 0;  // where the cursor stands after a literal that reads
  };
  const Case cases[] = {
      {"'abc' + x", "abc", 5},
      {R"("a\"b")", "a\"b", 6},
      {R"('it' 'x')", "it", 4},
      {R"('\0\b\t\n\v\f\r')", std::string("\0\b\t\n\v\f\r", 7), 16},
      {R"('\x41\xe9')", "A\xC3\xA9", 10},
      {R"('\q\/\\\'')", "q/\\'", 10},
      {"'\\\xC3\xA9'", "\xC3\xA9", 5},  // an escaped non-ASCII character keeps all its bytes
      {R"('\u00e9')", "\xC3\xA9", 8},
      {R"('\uD83D\uDE00')", "\xF0\x9F\x98\x80", 14},
      // A high surrogate without its pair becomes U+FFFD and the text goes on.
      {R"('\uD83Dabcdef')",
       "\xEF\xBF\xBD"
       "abcdef",
       14},
      // A second escape that is no low surrogate is read on its own.
      {R"('\uD83D\u0041xx')",
       "\xEF\xBF\xBD"
       "Axx",
       16},
      {R"('\uDE00')", "\xEF\xBF\xBD", 8},
      // Too near the end for the pair: unreadable, not a replacement.
      {R"('\uD83Dab')", std::nullopt},
      {R"('\uD83D\uZZZZab')", std::nullopt},
      {R"('\x4')", std::nullopt},
      {R"('\u12')", std::nullopt},
      {"'abc", std::nullopt},
      {"'abc\\", std::nullopt},
      {R"("mixed')", std::nullopt},
  };
  for (const Case& c : cases) {
    ScriptCursor cursor{c.script, 0, 0};
    EXPECT_EQ(parse_value(cursor), c.text) << c.script;
    EXPECT_EQ(cursor.pos, c.text ? c.end : 0) << c.script;
  }
}

TEST(AfLiterals, HexDigitsReadAsOneCodeUnit) {
  EXPECT_EQ(parse_hex4("00e9"), 0xE9);
  EXPECT_EQ(parse_hex4("FfFf"), 0xFFFF);
  EXPECT_EQ(parse_hex4("12G4"), std::nullopt);
  EXPECT_EQ(parse_hex4("123"), std::nullopt);
  EXPECT_EQ(parse_hex4("+123"), std::nullopt);
}

TEST(AfLiterals, QuotingEscapesWhatALiteralCannotHoldPlainly) {
  struct Case {
    std::string_view text;
    std::string_view quoted;
  };
  const Case cases[] = {
      {"plain text", R"("plain text")"},
      {"\xC3\xA9", R"("\u00E9")"},
      {"\xF0\x9F\x98\x80", R"("\uD83D\uDE00")"},
      {"a\tb\nc\rd", R"("a\tb\nc\rd")"},
      {"say \"hi\" \\ 'ok'", R"("say \"hi\" \\ 'ok'")"},
      {std::string_view("\x01\x7F\0", 3), R"("\u0001\u007F\u0000")"},
      {"", R"("")"},
  };
  for (const Case& c : cases) EXPECT_EQ(js_quote(c.text), c.quoted) << c.text;
}

TEST(AfLiterals, QuotedTextsReadBackAsThemselves) {
  const std::string texts[] = {"Total",
                               "a \"b\" \\c",
                               "line\nbreak\ttab",
                               "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC",
                               "\xF0\x9F\x98\x80 face",
                               std::string("nul\0x", 5),
                               "\x7F"};
  for (const std::string& text : texts) {
    const std::string quoted = js_quote(text);
    ScriptCursor cursor{quoted, 0, 0};
    EXPECT_EQ(parse_value(cursor), text) << quoted;
    EXPECT_EQ(cursor.pos, quoted.size()) << quoted;
  }
}

}  // namespace
}  // namespace vexa::forms::af
