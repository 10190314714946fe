/*
 * Handles simplified arithmetic over field names, both as text and as parsed items. tokenize_arith
 * cuts the notation into operators, numbers and names, and notation_to_js uses those tokens to
 * replace each name with a script call while copying the rest. calc_notation_span finds the
 * notation between its two markers within given ranges of a text. The eval functions compute a
 * value from CalcItems by recursive descent: expressions call terms, terms call factors, and a
 * factor in parentheses calls back into expressions, all advancing one shared position.
 */
#include "forms/af/notation.hpp"

#include <fmt/format.h>

#include "cos/utf8.hpp"
#include "forms/af/literals.hpp"

namespace vexa::forms::af {
namespace {

bool is_operator(char32_t c) { return c == '+' || c == '-' || c == '*' || c == '/' || c == '(' || c == ')'; }
bool is_number_char(char32_t c) { return (c >= '0' && c <= '9') || c == '.'; }

bool is_operator_item(std::span<const CalcItem> items, std::size_t pos, char op) {
  return pos < items.size() && items[pos].kind == CalcItem::Kind::Operator && items[pos].op == op;
}

// Applies "*" and "/" from left to right. Division by zero is not a failure here; under IEEE
// arithmetic it yields an infinity or NaN.
std::optional<double> eval_term(std::span<const CalcItem> items, std::size_t& pos, std::uint32_t depth) {
  auto value = eval_factor(items, pos, depth);
  if (!value) return std::nullopt;
  while (is_operator_item(items, pos, '*') || is_operator_item(items, pos, '/')) {
    const char op = items[pos++].op;
    auto rhs = eval_factor(items, pos, depth);
    if (!rhs) return std::nullopt;
    *value = op == '*' ? *value * *rhs : *value / *rhs;
  }
  return value;
}

}  // namespace

std::vector<ArithToken> tokenize_arith(std::string_view s) {
  std::vector<ArithToken> out;
  std::size_t i = 0;
  auto at = [&](std::size_t k, char32_t& cp) {
    bool valid;
    return cos::decode_utf8(s, k, cp, valid);
  };
  while (i < s.size()) {
    char32_t c;
    const std::size_t length = at(i, c);
    if (cos::is_white_space(c)) {
      i += length;
      continue;
    }
    if (is_operator(c)) {
      out.push_back({i, i + 1, ArithToken::Kind::Operator, static_cast<char>(c), {}});
      ++i;
      continue;
    }
    // Digits and points are taken greedily without checking the form, so "1.2.3" is a single
    // number token. This applies only where a token starts: "a1" stays one name, while "1st"
    // splits into "1" and "st".
    if (is_number_char(c)) {
      std::size_t end = i;
      while (end < s.size() && is_number_char(static_cast<unsigned char>(s[end]))) ++end;
      out.push_back({i, end, ArithToken::Kind::Number, 0, {}});
      i = end;
      continue;
    }
    // The name collects the unescaped text while start and end cover the raw bytes. "unit\-price"
    // gives the name "unit-price", the backslash keeping "-" from ending it as an operator.
    ArithToken name{i, i, ArithToken::Kind::Name, 0, {}};
    while (i < s.size()) {
      char32_t d;
      const std::size_t n = at(i, d);
      if (cos::is_white_space(d) || is_operator(d)) break;
      if (d == '\\') {
        if (i + 1 >= s.size()) {  // a final backslash stays in the name
          name.name += '\\';
          ++i;
          break;
        }
        char32_t e;
        const std::size_t m = at(i + 1, e);
        name.name.append(s.substr(i + 1, m));
        i += 1 + m;
        continue;
      }
      name.name.append(s.substr(i, n));
      i += n;
    }
    name.end = i;
    out.push_back(std::move(name));
  }
  return out;
}

std::string notation_to_js(std::string_view notation) {
  std::string out;
  // Marks how much of the notation is already in the output. Text between names, spaces included,
  // is copied unchanged, so "a + 2" becomes AFMakeNumber(this.getField("a").value) + 2.
  std::size_t copied = 0;
  for (const ArithToken& token : tokenize_arith(notation)) {
    if (token.kind != ArithToken::Kind::Name) continue;
    out.append(notation.substr(copied, token.start - copied));
    out += fmt::format("AFMakeNumber(this.getField({}).value)", js_quote(token.name));
    copied = token.end;
  }
  out.append(notation.substr(copied));
  return out;
}

std::optional<ByteRange> calc_notation_span(std::string_view text, std::span<const ByteRange> ranges) {
  constexpr std::string_view kBegin = "BVCALC";
  constexpr std::string_view kEnd = "EVCALC";
  for (const ByteRange& range : ranges) {
    // Ranges that do not fit the text are skipped, since substr and the offsets below rely on
    // them.
    if (range.start > range.end || range.end > text.size()) continue;
    const std::string_view inner = text.substr(range.start, range.end - range.start);
    const std::size_t begin = inner.find(kBegin);
    if (begin == std::string_view::npos) continue;
    // The search starts after the opening marker, so a closing marker ahead of it is ignored.
    const std::size_t end = inner.find(kEnd, begin + kBegin.size());
    if (end == std::string_view::npos) continue;
    // Offsets are turned back into positions in the whole text. With "BVCALC a+b EVCALC" in a
    // range starting at 2, the markers are found at 0 and 11, and the result is 8 to 13, spaces
    // included.
    return ByteRange{range.start + begin + kBegin.size(), range.start + end};
  }
  return std::nullopt;
}

// Folding from the left makes 8-3-2 equal 3. It stops at the first item that does not continue the
// sum and leaves pos there, so a caller wanting the whole list used must compare pos with its
// size.
std::optional<double> eval_expression(std::span<const CalcItem> items, std::size_t& pos,
                                      std::uint32_t depth) {
  auto value = eval_term(items, pos, depth);
  if (!value) return std::nullopt;
  while (is_operator_item(items, pos, '+') || is_operator_item(items, pos, '-')) {
    const char op = items[pos++].op;
    auto rhs = eval_term(items, pos, depth);
    if (!rhs) return std::nullopt;
    *value = op == '+' ? *value + *rhs : *value - *rhs;
  }
  return value;
}

std::optional<double> eval_factor(std::span<const CalcItem> items, std::size_t& pos, std::uint32_t depth) {
  // Depth grows with each parenthesis and each unary minus, the two ways to recurse, so this test
  // bounds the stack on deeply nested input.
  if (depth > kMaxNotationDepth || pos >= items.size()) return std::nullopt;
  const CalcItem& item = items[pos];
  if (item.kind == CalcItem::Kind::Number) {
    ++pos;
    return item.number;
  }
  if (item.op == '(') {
    ++pos;
    auto value = eval_expression(items, pos, depth + 1);
    if (!value || !is_operator_item(items, pos, ')')) return std::nullopt;
    ++pos;
    return value;
  }
  // The minus binds to the next factor only, so -2*3 is (-2)*3, and 2*-3 is accepted as well. A
  // leading "+" has no such branch and gives no value.
  if (item.op == '-') {
    ++pos;
    auto value = eval_factor(items, pos, depth + 1);
    if (!value) return std::nullopt;
    return -*value;
  }
  return std::nullopt;
}

}  // namespace vexa::forms::af
