// The FormCalc lexer: source text to tokens stamped with their lines, and
// the entry that turns a whole source into its statements.
#include <fmt/format.h>

#include <algorithm>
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

constexpr std::array<std::string_view, 5> kPairSymbols = {"<=", ">=", "==", "<>", ".."};
constexpr std::string_view kSingleSymbols = "&()*+,-./<=>[]|";

// Works on the UTF-8 bytes: every character that matters to the grammar
// outside names and strings is ASCII, and a multi-byte character is
// decoded whole where it is met, so positions move by characters. An
// invalid sequence reads as U+FFFD.
class Lexer {
 public:
  // A token takes about four bytes of a typical source; the first guess is
  // capped so that a long source grows its list as it goes.
  explicit Lexer(std::string_view source) : text_(source) {
    tokens_.reserve(std::min<std::size_t>(source.size() / 4 + 2, 1024));
  }

  Result<std::vector<Token>> run() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\t' || c == '\r' || c == ' ') {
        ++pos_;
      } else if (c == '\n') {
        ++line_;
        if (brackets_ == 0) push(Token::Kind::EndOfLine);
        ++pos_;
      } else if (c == '!') {
        ++pos_;
        push(Token::Kind::Name, "!");
      } else if (c == '"') {
        ++pos_;
        if (auto done = read_string(); !done) return std::unexpected(std::move(done.error()));
      } else if ((c == '/' && byte(pos_ + 1) == '/') || c == ';') {
        const std::size_t line_end = text_.find('\n', pos_);  // the line feed still counts
        pos_ = line_end == std::string_view::npos ? text_.size() : line_end;
      } else if (is_digit(c) || (c == '.' && is_digit(byte(pos_ + 1)))) {
        if (auto done = read_number(); !done) return std::unexpected(std::move(done.error()));
      } else if (const auto [cp, length] = decode(pos_); starts_name(cp)) {
        read_name();
      } else if (auto done = read_symbol(cp); !done) {
        return std::unexpected(std::move(done.error()));
      }
    }
    push(Token::Kind::EndOfLine);
    push(Token::Kind::EndOfScript);
    return std::move(tokens_);
  }

 private:
  // The byte at `i`, or 0 past the end.
  char byte(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }

  // The character at `i` and its length in bytes.
  std::pair<char32_t, std::size_t> decode(std::size_t i) const {
    const auto b = static_cast<unsigned char>(text_[i]);
    if (b < 0x80) return {b, 1};
    char32_t cp = 0;
    bool valid = false;
    const std::size_t length = cos::decode_utf8(text_, i, cp, valid);
    return {cp, length};
  }

  void push(Token::Kind kind, std::string text = {}, double number = 0) {
    tokens_.push_back(Token{kind, number, std::move(text), line_});
  }

  Result<void> read_string() {
    std::string text;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '"') {
        if (byte(pos_ + 1) != '"') {
          ++pos_;
          push(Token::Kind::String, std::move(text));
          return {};
        }
        pos_ += 2;
        text.push_back('"');
      } else if (static_cast<unsigned char>(c) < 0x80) {
        if (c == '\n') ++line_;
        text.push_back(c);
        ++pos_;
      } else {
        const auto [cp, length] = decode(pos_);
        cos::append_utf8(text, cp);
        pos_ += length;
      }
      if (text.size() > kMaxStringBytes) return std::unexpected(fmt::format(kStringTooLong, line_));
    }
    return std::unexpected(fmt::format(kUnterminatedString, line_));
  }

  Result<void> read_number() {
    const std::size_t first = pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (is_digit(c)) {
        ++pos_;
      } else if (c == '.' && byte(pos_ + 1) != '.') {
        ++pos_;
      } else {
        break;
      }
    }
    // An exponent belongs to the number only when digits follow it; else the
    // letter starts a name.
    if (byte(pos_) == 'e' || byte(pos_) == 'E') {
      std::size_t i = pos_ + 1;
      if (byte(i) == '+' || byte(i) == '-') ++i;
      if (is_digit(byte(i))) {
        while (is_digit(byte(i))) ++i;
        pos_ = i;
      }
    }
    const std::string_view literal = text_.substr(first, pos_ - first);
    const auto number = read_decimal(literal);
    if (!number) return std::unexpected(fmt::format(kBadNumber, line_, literal));
    push(Token::Kind::Number, {}, *number);
    return {};
  }

  void read_name() {
    const std::size_t first = pos_;
    while (pos_ < text_.size()) {
      const auto [cp, length] = decode(pos_);
      if (!continues_name(cp)) break;
      pos_ += length;
    }
    push(Token::Kind::Name, std::string(text_.substr(first, pos_ - first)));
  }

  Result<void> read_symbol(char32_t c) {
    const std::string_view rest = text_.substr(pos_);
    for (const std::string_view pair : kPairSymbols) {
      if (rest.starts_with(pair)) {
        pos_ += 2;
        push(Token::Kind::Symbol, std::string(pair));
        return {};
      }
    }
    if (c >= 0x80 || kSingleSymbols.find(static_cast<char>(c)) == std::string_view::npos) {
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

  std::string_view text_;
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
