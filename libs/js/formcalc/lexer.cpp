// The FormCalc lexer: source text to tokens stamped with their lines, and
// the entry that turns a whole source into its statements.
#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "cos/utf8.hpp"
#include "js/format/unicode.hpp"
#include "js/formcalc/decimal.hpp"
#include "js/formcalc/syntax.hpp"
#include "js/formcalc/syntax_messages.hpp"

namespace vexa::js::formcalc {

namespace {

using namespace messages;

constexpr bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
constexpr bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

bool starts_name(char32_t c) {
  return is_ascii_letter(c) || c == U'_' || c == U'$' || (c >= 0xAA && format::is_letter(c));
}

bool continues_name(char32_t c) {
  return starts_name(c) || is_digit(c) || (c >= 0xB2 && format::is_numeric(c));
}

constexpr std::array<std::u32string_view, 5> kPairSymbols = {U"<=", U">=", U"==", U"<>", U".."};
constexpr std::u32string_view kSingleSymbols = U"&()*+,-./<=>[]|";

class Lexer {
 public:
  explicit Lexer(std::string_view source) : text_(format::code_points(source)) {}

  Result<std::vector<Token>> run() {
    while (pos_ < text_.size()) {
      const char32_t c = text_[pos_];
      if (c == U'\t' || c == U'\r' || c == U' ') {
        ++pos_;
      } else if (c == U'\n') {
        ++line_;
        if (brackets_ == 0) push(Token::Kind::EndOfLine);
        ++pos_;
      } else if (c == U'!') {
        ++pos_;
        push(Token::Kind::Name, "!");
      } else if (c == U'"') {
        ++pos_;
        if (auto done = read_string(); !done) return std::unexpected(std::move(done.error()));
      } else if ((c == U'/' && at(pos_ + 1) == U'/') || c == U';') {
        while (pos_ < text_.size() && text_[pos_] != U'\n') ++pos_;  // the line feed still counts
      } else if (is_digit(c) || (c == U'.' && is_digit(at(pos_ + 1)))) {
        if (auto done = read_number(); !done) return std::unexpected(std::move(done.error()));
      } else if (starts_name(c)) {
        read_name();
      } else if (auto done = read_symbol(); !done) {
        return std::unexpected(std::move(done.error()));
      }
    }
    push(Token::Kind::EndOfLine);
    push(Token::Kind::EndOfScript);
    return std::move(tokens_);
  }

 private:
  // The code point at `i`, or 0 past the end.
  char32_t at(std::size_t i) const { return i < text_.size() ? text_[i] : 0; }

  std::string utf8_range(std::size_t first, std::size_t last) const {
    return format::utf8(std::u32string_view(text_).substr(first, last - first));
  }

  void push(Token::Kind kind, std::string text = {}, double number = 0) {
    tokens_.push_back(Token{kind, number, std::move(text), line_});
  }

  Result<void> read_string() {
    std::string text;
    while (pos_ < text_.size()) {
      const char32_t c = text_[pos_];
      if (c == U'"') {
        if (at(pos_ + 1) != U'"') {
          ++pos_;
          push(Token::Kind::String, std::move(text));
          return {};
        }
        pos_ += 2;
        text.push_back('"');
      } else {
        if (c == U'\n') ++line_;
        cos::append_utf8(text, c);
        ++pos_;
      }
      if (text.size() > kMaxStringBytes) return std::unexpected(fmt::format(kStringTooLong, line_));
    }
    return std::unexpected(fmt::format(kUnterminatedString, line_));
  }

  Result<void> read_number() {
    const std::size_t first = pos_;
    while (pos_ < text_.size()) {
      const char32_t c = text_[pos_];
      if (is_digit(c)) {
        ++pos_;
      } else if (c == U'.' && at(pos_ + 1) != U'.') {
        ++pos_;
      } else {
        break;
      }
    }
    // An exponent belongs to the number only when digits follow it; else the
    // letter starts a name.
    if (at(pos_) == U'e' || at(pos_) == U'E') {
      std::size_t i = pos_ + 1;
      if (at(i) == U'+' || at(i) == U'-') ++i;
      if (is_digit(at(i))) {
        while (is_digit(at(i))) ++i;
        pos_ = i;
      }
    }
    std::string literal = utf8_range(first, pos_);
    const auto number = read_decimal(literal);
    if (!number) return std::unexpected(fmt::format(kBadNumber, line_, literal));
    push(Token::Kind::Number, {}, *number);
    return {};
  }

  void read_name() {
    const std::size_t first = pos_;
    while (pos_ < text_.size() && continues_name(text_[pos_])) ++pos_;
    push(Token::Kind::Name, utf8_range(first, pos_));
  }

  Result<void> read_symbol() {
    const std::u32string_view rest = std::u32string_view(text_).substr(pos_);
    for (const std::u32string_view pair : kPairSymbols) {
      if (rest.starts_with(pair)) {
        pos_ += 2;
        push(Token::Kind::Symbol, format::utf8(pair));
        return {};
      }
    }
    const char32_t c = text_[pos_];
    if (kSingleSymbols.find(c) == std::u32string_view::npos) {
      std::string character;
      cos::append_utf8(character, c);
      return std::unexpected(fmt::format(kUnexpectedCharacter, line_, character));
    }
    ++pos_;
    push(Token::Kind::Symbol, std::string(1, static_cast<char>(c)));
    if (c == U'(' || c == U'[') ++brackets_;
    if ((c == U')' || c == U']') && brackets_ > 0) --brackets_;
    return {};
  }

  std::u32string text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t brackets_ = 0;
  std::vector<Token> tokens_;
};

// The shortest decimal that reads back as the same double, in fixed
// notation.
std::string shortest_fixed(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  // The longest fixed form of a double: 309 whole digits, or "0." with 323
  // zeros and 17 digits; with a sign.
  std::array<char, 400> buffer{};
  const auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", x);
  return std::string(buffer.data(), end);
}

}  // namespace

Result<std::vector<Token>> tokenize(std::string_view source) { return Lexer(source).run(); }

std::string token_text(const Token& token) {
  switch (token.kind) {
    case Token::Kind::Number:
      return "number " + shortest_fixed(token.number);
    case Token::Kind::String:
      return "string " + token.text;
    case Token::Kind::Name:
    case Token::Kind::Symbol:
      return token.text;
    case Token::Kind::EndOfLine:
      return "end of line";
    case Token::Kind::EndOfScript:
      break;
  }
  return "end of script";
}

Result<Block> lex(std::string_view source) {
  auto tokens = tokenize(source);
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  Parser parser;
  parser.tokens = std::move(*tokens);
  auto statements = parse(parser);
  if (!statements) return statements;
  const Token& rest = parser.current();
  if (rest.kind != Token::Kind::EndOfScript) {
    return std::unexpected(fmt::format(kUnexpected, rest.line, token_text(rest)));
  }
  return statements;
}

}  // namespace vexa::js::formcalc
