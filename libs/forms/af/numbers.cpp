/*
 * Turns text into doubles and doubles back into decimal text. Reading has two levels: parse_number
 * tidies what a person typed, settles the decimal mark and hands plain ASCII to read_float, which
 * checks the whole shape before converting. Writing goes the other way: number_text rearranges the
 * digits of the shortest scientific form, and stored_number_text changes just the text of zero.
 * Nothing is kept between calls, and failed readings come back as an empty optional.
 */
#include "forms/af/numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "cos/utf8.hpp"

namespace vexa::forms::af {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Folds only `a`, so `b` must be given in lower case.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == y;
         });
}

// Characters parse_number drops wherever they stand, besides white space.
bool is_dropped(char32_t c) {
  return c == '$' || c == '%' || c == '\'' || c == 0x00A3 || c == 0x00A5 || c == 0x20AC;
}

}  // namespace

std::optional<double> read_float(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // Check the shape first: from_chars alone would accept a prefix.
  std::size_t i = 0;
  // Counts digits on both sides of the point together, so "5." and ".5" pass while "." alone
  // fails.
  std::size_t digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  // Remembers the exponent's sign because from_chars reports overflow and underflow with the same
  // error: "1e-400" then becomes 0 and "1e400" infinity.
  bool small_exponent = false;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) small_exponent = body[i++] == '-';
    const std::size_t start = i;
    while (i < body.size() && is_digit(body[i])) ++i;
    if (i == start) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;

  double value = 0;
  // from_chars refuses a leading "+", so the sign was taken off above and is put back at the end.
  // That also keeps the minus of "-0".
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc::result_out_of_range) {
    value = small_exponent ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// For "(1.234,50 €)" the steps give "(1.234,50)", then a negative "1.234,50", then "1234.50", and
// the result is -1234.5.
std::optional<double> parse_number(std::string_view text) {
  // 1. Trimmed, then without white space and the dropped signs anywhere.
  std::u32string chars;
  // Signs go before the parentheses are looked at, so "$(5)" counts as negative too.
  cos::for_each_code_point(cos::trim_white_space(text), [&](char32_t c) {
    if (!cos::is_white_space(c) && !is_dropped(c)) chars += c;
  });
  // The front() and back() calls below need at least one character.
  if (chars.empty()) return std::nullopt;

  // 2. Parentheses around the value make it negative; stray ones go.
  const bool negative = chars.front() == '(' && chars.back() == ')';
  std::size_t first = 0;
  std::size_t last = chars.size();
  while (first < last && chars[first] == '(') ++first;
  while (last > first && chars[last - 1] == ')') --last;
  std::u32string body = chars.substr(first, last - first);

  // 3. The decimal mark, from the last comma and the last point.
  const std::size_t comma = body.rfind(U',');
  const std::size_t point = body.rfind(U'.');
  auto remove_all = [&](char32_t c) { std::erase(body, c); };
  auto commas_to_points = [&] { std::ranges::replace(body, U',', U'.'); };
  // With both marks present the later one is the decimal mark: "1.234,5" is 1234.5 and "1,234.5"
  // is the same number.
  if (comma != std::u32string::npos && point != std::u32string::npos && comma > point) {
    remove_all(U'.');
    commas_to_points();
  } else if (point != std::u32string::npos) {
    remove_all(U',');
  } else if (comma != std::u32string::npos && body.size() - comma - 1 != 3) {
    // Commas without a point are decimal unless exactly three characters follow the last one:
    // "12,5" is 12.5, but "1,234" is 1234. "1,234,56" becomes "1.234.56", which read_float
    // refuses.
    commas_to_points();
  } else {
    remove_all(U',');
  }

  // 4. Only ASCII remains in a number; anything else fails the reading.
  std::string ascii;
  ascii.reserve(body.size());
  for (char32_t c : body) {
    if (c > 0x7F) return std::nullopt;
    ascii += static_cast<char>(c);
  }
  auto value = read_float(ascii);
  if (!value) return std::nullopt;
  // 5, 6. The parentheses flip the sign; non-finite values are refused.
  if (negative) *value = -*value;
  // Needed because read_float accepts "inf" and "nan" and turns "1e999" into infinity.
  if (!std::isfinite(*value)) return std::nullopt;
  return value;
}

std::string number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  // The shortest scientific form gives the digits and the exponent.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::string out;
  if (!sci.empty() && sci[0] == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  // from_chars would fail on the "+" of "e+21" and leave the exponent at 0.
  if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  // How many digits stand before the point. 1e-7 gives -6, so six zeros follow "0."; 3.25 gives 1,
  // so "325" splits into "3" and "25"; 1e21 gives 22, so 21 zeros follow the "1".
  const int integer_digits = exponent + 1;
  if (integer_digits <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-integer_digits), '0');
    out += digits;
  } else if (static_cast<std::size_t>(integer_digits) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(integer_digits) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(integer_digits));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(integer_digits));
  }
  return out;
}

std::string stored_number_text(double value) {
  // Negative zero compares equal to 0, so it loses its sign here.
  if (value == 0) return "0";
  return number_text(value);
}

}  // namespace vexa::forms::af
