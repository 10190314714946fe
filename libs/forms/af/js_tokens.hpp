// A light tokenizer of field scripts: enough of JavaScript to tell string
// literals, words, punctuation and comments apart, so that the program can
// find field names in calculate scripts and the simplified field notation in
// comments without a script engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::forms::af {

// One token: its byte range in the script and its kind.
struct JsToken {
  enum class Kind : std::uint8_t {
    Identifier,  // a word: "$", "_", an ASCII letter or a non-ASCII character, then those and digits
    String,      // a quoted literal, quotes included; `text` holds its value
    Punct,       // any other single ASCII character; `punct` holds it
    Other,       // a number, a regular expression literal, a template literal
  };
  std::size_t start = 0;
  std::size_t end = 0;
  Kind kind = Kind::Other;
  char punct = 0;
  std::string text;
};

// A byte range of a script.
struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

struct JsTokens {
  std::vector<JsToken> tokens;
  // The inner text of every comment in order: after "/*" up to "*/", or
  // after "//" up to the line end.
  std::vector<ByteRange> comments;
};

// Splits a script into tokens and comments. Tokenizing stops at a string
// literal that cannot be read or a template literal without its end, and
// the result is what was found before; a comment without "*/" runs to the
// end of the script.
JsTokens tokenize_js(std::string_view script);

// Whether the token is an identifier spelling exactly `word`.
bool token_is_word(std::string_view script, std::string_view word, const JsToken& token);

}  // namespace vexa::forms::af
