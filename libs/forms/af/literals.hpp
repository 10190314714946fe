// JavaScript string literals as field scripts write them: reading one into
// its text, and quoting a text as one for the scripts the program writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexa::forms::af {

// A position in a script text, with the nesting depth of the argument lists
// being read there.
struct ScriptCursor {
  std::string_view text;
  std::size_t pos = 0;
  std::uint32_t depth = 0;

  bool at_end() const { return pos >= text.size(); }
  char peek() const { return text[pos]; }
  std::string_view rest() const { return text.substr(pos); }
};

// Reads the string literal whose opening quote (" or ') stands at the
// cursor into its text (UTF-8) with the escapes resolved; the cursor then
// stands just after the closing quote. None, with the cursor unmoved, for
// a literal without its closing quote, a bad \x or \u escape, a backslash
// as the last byte, or a high surrogate escape too near the end to be
// followed by its pair.
std::optional<std::string> parse_value(ScriptCursor& cursor);

// Four hexadecimal digits (either case) as one UTF-16 code unit.
std::optional<std::uint16_t> parse_hex4(std::string_view four);

}  // namespace vexa::forms::af

namespace vexa::forms {

// The text as a double-quoted JavaScript string literal: tab, line feed,
// carriage return, quote and backslash escaped with a backslash, printable
// ASCII as it is, and every other character as \uXXXX per UTF-16 unit.
std::string js_quote(std::string_view text);

}  // namespace vexa::forms
