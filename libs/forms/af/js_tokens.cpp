/*
 * Splits a field script into tokens and comment ranges in a single forward pass. The loop in
 * tokenize_js tries whitespace, strings, words, numbers, templates, comments and regular
 * expressions in turn, and whatever remains becomes one punctuation token. Whether a "/" divides
 * or opens a regular expression depends on the token before it, and after a ")" also on the word
 * before the matching "(", so marks for open parentheses are carried along. Tokens hold byte
 * offsets into the script, which must therefore be kept to read their spelling.
 */
#include "forms/af/js_tokens.hpp"

#include <array>
#include <optional>

#include "cos/utf8.hpp"
#include "forms/af/literals.hpp"

namespace vexa::forms::af {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The length of the line separator U+2028 or paragraph separator U+2029 at
// i (both are three bytes, E2 80 A8/A9), else 0.
std::size_t unicode_line_end_at(std::string_view s, std::size_t i) {
  if (i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xE2 &&
      static_cast<unsigned char>(s[i + 1]) == 0x80 &&
      (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
    return 3;
  }
  return 0;
}

bool is_line_end_at(std::string_view s, std::size_t i) {
  return s[i] == '\n' || s[i] == '\r' || unicode_line_end_at(s, i) != 0;
}

// The byte length of the identifier character at i (ASCII letters and
// digits, "$", "_", any non-ASCII character but the two line separators),
// or 0 when none stands there.
std::size_t ident_char_at(std::string_view s, std::size_t i) {
  // The caller must ensure that i lies inside s.
  const char c = s[i];
  if (is_ascii_letter(c) || is_ascii_digit(c) || c == '$' || c == '_') return 1;
  if (static_cast<unsigned char>(c) < 0x80 || unicode_line_end_at(s, i)) return 0;
  char32_t cp;
  bool valid;
  return cos::decode_utf8(s, i, cp, valid);
}

// With with_points set, points are taken too, which is how numbers are scanned: "1.5" and "0x1F"
// are one token each, while "1e-3" splits into "1e", "-" and "3".
std::size_t skip_ident_chars(std::string_view s, std::size_t i, bool with_points) {
  while (i < s.size()) {
    if (with_points && s[i] == '.') {
      ++i;
      continue;
    }
    const std::size_t n = ident_char_at(s, i);
    if (n == 0) break;
    i += n;
  }
  return i;
}

// Words after which an operand follows, so that a "/" behind them opens a regular expression, as
// in "return /x/".
bool is_regex_keyword(std::string_view word) {
  static constexpr std::array<std::string_view, 13> kWords = {
      "do",    "in",    "of",     "new",    "case",   "else",      "void",
      "throw", "yield", "return", "typeof", "delete", "instanceof"};
  for (std::string_view w : kWords) {
    if (w == word) return true;
  }
  return false;
}

bool is_paren_keyword(std::string_view word) {
  return word == "if" || word == "for" || word == "with" || word == "while";
}

// Where a regular expression literal starting with the "/" at i ends
// (after its flags), or none when a line end or the end comes first.
std::optional<std::size_t> regex_end(std::string_view s, std::size_t i, std::size_t& stopped_at) {
  // Inside a character class a "/" does not end the literal: "/[/]/g" is one expression, flags
  // included.
  bool in_class = false;
  std::size_t j = i + 1;
  while (j < s.size()) {
    if (is_line_end_at(s, j)) {
      stopped_at = j;
      return std::nullopt;
    }
    const char c = s[j];
    // The escaped character is stepped over whole, whatever its byte length, so "\/" does not
    // close the literal and "\[" does not open a class.
    if (c == '\\') {
      ++j;
      if (j >= s.size() || is_line_end_at(s, j)) break;
      char32_t cp;
      bool valid;
      j += cos::decode_utf8(s, j, cp, valid);
      continue;
    }
    if (c == '[')
      in_class = true;
    else if (c == ']')
      in_class = false;
    else if (c == '/' && !in_class)
      return skip_ident_chars(s, j + 1, false);
    ++j;
  }
  stopped_at = j;
  return std::nullopt;
}

}  // namespace

JsTokens tokenize_js(std::string_view s) {
  JsTokens out;
  // One mark per open parenthesis: whether it follows if/for/with/while.
  std::vector<bool> paren_marks;
  // Whether the last token is a ")" that closes such a parenthesis.
  bool after_keyword_paren = false;
  // Where the last unterminated regular expression scan stopped.
  std::size_t regex_stop = 0;

  // Each new token clears the flag, so the branch for ")" must set it after pushing, not before.
  auto push = [&](JsToken token) {
    after_keyword_paren = false;
    out.tokens.push_back(std::move(token));
  };
  // Tells a property name from a keyword: in "a.if(x)" the word follows a point, so its
  // parenthesis gets no mark.
  auto previous_is_dot_before = [&](std::size_t index) {
    return index > 0 && out.tokens[index - 1].kind == JsToken::Kind::Punct &&
           out.tokens[index - 1].punct == '.';
  };

  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') {
      ++i;
      continue;
    }
    // This has to come before the word branch, which accepts any byte from 0x80 up:
    // skip_ident_chars would stop at once on a line separator and the loop would never advance.
    if (const std::size_t n = unicode_line_end_at(s, i)) {
      i += n;
      continue;
    }
    if (c == '"' || c == '\'') {
      ScriptCursor cursor{s, i, 0};
      auto text = parse_value(cursor);
      if (!text) break;
      push({i, cursor.pos, JsToken::Kind::String, 0, std::move(*text)});
      i = cursor.pos;
      continue;
    }
    if (c == '$' || c == '_' || is_ascii_letter(c) || static_cast<unsigned char>(c) >= 0x80) {
      const std::size_t end = skip_ident_chars(s, i, false);
      push({i, end, JsToken::Kind::Identifier, 0, {}});
      i = end;
      continue;
    }
    if (is_ascii_digit(c)) {
      const std::size_t end = skip_ident_chars(s, i, true);
      push({i, end, JsToken::Kind::Other, 0, {}});
      i = end;
      continue;
    }
    if (c == '`') {
      std::size_t j = i + 1;
      while (j < s.size() && s[j] != '`') j += s[j] == '\\' ? 2 : 1;
      // An escape steps two bytes, so j can pass the end of the script; hence >= rather than an
      // equality test.
      if (j >= s.size()) break;
      push({i, j + 1, JsToken::Kind::Other, 0, {}});
      i = j + 1;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      const std::size_t close = s.find("*/", i + 2);
      if (close == std::string_view::npos) {
        out.comments.push_back({i + 2, s.size()});
        break;
      }
      out.comments.push_back({i + 2, close});
      i = close + 2;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      std::size_t j = i + 2;
      while (j < s.size() && !is_line_end_at(s, j)) ++j;
      out.comments.push_back({i + 2, j});
      i = j;
      continue;
    }
    // A failed scan has already shown that no literal closes before regex_stop. Slashes up to
    // there are taken as punctuation without another scan, which keeps a line full of slashes from
    // costing quadratic time.
    if (c == '/' && i >= regex_stop) {
      bool may_start = out.tokens.empty();
      // After a string or a token of kind Other, may_start stays false and the "/" is division.
      if (!may_start) {
        const JsToken& prev = out.tokens.back();
        if (prev.kind == JsToken::Kind::Identifier) {
          may_start = is_regex_keyword(s.substr(prev.start, prev.end - prev.start));
        } else if (prev.kind == JsToken::Kind::Punct) {
          // A closing bracket normally ends an operand, so "a[0] / 2" divides. The ")" of "if (x)
          // /re/.test(y)" ends a condition instead, and a regular expression may follow.
          may_start = (prev.punct != ')' && prev.punct != ']' && prev.punct != '}') ||
                      (prev.punct == ')' && after_keyword_paren);
        }
      }
      if (may_start) {
        std::size_t stopped = 0;
        if (auto end = regex_end(s, i, stopped)) {
          push({i, *end, JsToken::Kind::Other, 0, {}});
          i = *end;
          continue;
        }
        regex_stop = stopped;
      }
    }
    // Any other character is punctuation; a non-ASCII one was taken above.
    JsToken token{i, i + 1, JsToken::Kind::Punct, c, {}};
    if (c == '(') {
      bool mark = false;
      if (!out.tokens.empty()) {
        const std::size_t last = out.tokens.size() - 1;
        const JsToken& prev = out.tokens[last];
        mark = prev.kind == JsToken::Kind::Identifier &&
               is_paren_keyword(s.substr(prev.start, prev.end - prev.start)) && !previous_is_dot_before(last);
      }
      paren_marks.push_back(mark);
      push(std::move(token));
    } else if (c == ')') {
      bool mark = false;
      // A ")" without an open partner counts as unmarked and leaves the stack alone.
      if (!paren_marks.empty()) {
        mark = paren_marks.back();
        paren_marks.pop_back();
      }
      push(std::move(token));
      after_keyword_paren = mark;
    } else {
      push(std::move(token));
    }
    ++i;
  }
  return out;
}

// The range is checked first because substr throws when its start lies past the end of the script,
// as could happen with a token taken from another text.
bool token_is_word(std::string_view script, std::string_view word, const JsToken& token) {
  return token.kind == JsToken::Kind::Identifier && token.start <= token.end && token.end <= script.size() &&
         script.substr(token.start, token.end - token.start) == word;
}

}  // namespace vexa::forms::af
