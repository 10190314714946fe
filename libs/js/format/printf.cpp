/*
 * Expands a percent-format into one string. util_printf copies literal runs, lets read_conversion
 * parse each specification into a Conversion, takes one argument for it from PrintfArguments, and
 * turns that into text through number_text, hex_text or directly before padding it to the width.
 * The parsing helpers take the format position by reference and leave it just past what they
 * consumed, so they must run in the order of the syntax. Each append to the output is preceded by
 * a check against kMaxOutputBytes, so the result never grows past the limit.
 */
#include "js/format/printf.hpp"

#include "js/format/numbers.hpp"
#include "js/format/unicode.hpp"

#include "cos/utf8.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace vexa::js::format {

namespace {

struct Grouping {
  char separator;  // '\0' for none
  char decimal_mark;
};

// Digits other than 0, 2 and 3 share the plain form, so style 1, the default of Conversion, and
// styles 4 to 9 write no separator and a point.
Grouping grouping_of(int style) {
  switch (style) {
    case 0:
      return {',', '.'};
    case 2:
      return {'.', ','};
    case 3:
      return {'\0', ','};
    default:
      return {'\0', '.'};
  }
}

struct Conversion {
  int style = 1;
  bool sign_space = false;
  bool sign_plus = false;
  bool zero_fill = false;
  std::uint64_t width = 0;
  // Kept apart from "no precision" because "%.f" means precision 0, while "%f" falls back to 6.
  std::optional<std::uint64_t> precision;
  std::optional<char32_t> letter;  // none when the format ends first
};

// ASCII digits from `i` on, saturating at the largest 64-bit value.
std::uint64_t read_count(std::string_view format, std::size_t& i) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
    const auto digit = static_cast<std::uint64_t>(format[i] - '0');
    // The test runs before the multiplication, so nothing wraps: 1844674407370955161 followed by 5
    // still fits exactly, followed by 6 it becomes kMax. Once saturated, the value stays at kMax
    // for the remaining digits, which are still consumed.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    ++i;
  }
  return value;
}

std::size_t char_length(std::string_view text, std::size_t i) {
  char32_t c;
  bool valid;
  return cos::decode_utf8(text, i, c, valid);
}

// Reads what follows a "%" that does not start "%%".
Conversion read_conversion(std::string_view format, std::size_t& i) {
  Conversion conversion;
  if (i < format.size() && format[i] == ',') {
    ++i;
    conversion.style = 0;
    // The character after the comma is consumed whether or not it is a digit; a non-digit leaves
    // style 0. char_length steps over a multi-byte character whole.
    if (i < format.size()) {
      if (format[i] >= '0' && format[i] <= '9') conversion.style = format[i] - '0';
      i += char_length(format, i);
    }
  }
  // Flags may come in any order and repeat; "#" is accepted without effect. Zeros are taken here,
  // before the width is read, so "%05d" is the zero flag and width 5.
  for (; i < format.size(); ++i) {
    const char c = format[i];
    if (c == ' ') {
      conversion.sign_space = true;
    } else if (c == '+') {
      conversion.sign_plus = true;
    } else if (c == '0') {
      conversion.zero_fill = true;
    } else if (c != '#') {
      break;
    }
  }
  conversion.width = read_count(format, i);
  if (i < format.size() && format[i] == '.') {
    ++i;
    conversion.precision = read_count(format, i);
  }
  // With the format exhausted the letter stays empty, and util_printf then treats the conversion
  // as text, still taking an argument.
  if (i < format.size()) {
    char32_t c;
    bool valid;
    i += cos::decode_utf8(format, i, c, valid);
    conversion.letter = c;
  }
  return conversion;
}

// The signed decimal text of `d` (fraction_digits 0 after truncation) or
// `f`: the magnitude correctly rounded, ties to even, with the style's
// grouping and decimal mark.
std::string number_text(double value, bool negative, int fraction_digits, const Conversion& conversion) {
  // Fixed notation of the largest double with the most fraction digits.
  std::array<char, 309 + 1 + kMaxPrintfWidth + 8> buffer;
  std::string_view writing;
  // The sign travels separately in `negative`, so only the magnitude is written. Callers derive it
  // with `< 0`, which is false for negative zero: -0.4 under "%d" truncates to -0 and prints "0".
  const double magnitude = std::fabs(value);
  if (std::isnan(value)) {
    writing = "NaN";
  } else if (std::isinf(value)) {
    writing = "inf";
  } else {
    // The result's error code is not examined; the buffer is large enough only because util_printf
    // has already refused a precision above kMaxPrintfWidth.
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                   std::chars_format::fixed, fraction_digits)
                         .ptr;
    writing = std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  }
  // Without a decimal point the whole text counts as the integer part. That includes "NaN" and
  // "inf", whose three letters are too few to receive a separator.
  const std::size_t point = std::min(writing.find('.'), writing.size());
  const Grouping grouping = grouping_of(conversion.style);

  std::string text;
  text.reserve(writing.size() + writing.size() / 3 + 2);
  if (negative) {
    text.push_back('-');
  } else if (conversion.sign_plus) {
    text.push_back('+');
  } else if (conversion.sign_space) {
    text.push_back(' ');
  }
  for (std::size_t k = 0; k < point; ++k) {
    // A separator goes in wherever a multiple of three digits remains: for 1234567 that is at k =
    // 1 (six left) and k = 4 (three left), giving 1,234,567. The k > 0 test stops 123 from
    // starting with one.
    if (k > 0 && grouping.separator != '\0' && (point - k) % 3 == 0) text.push_back(grouping.separator);
    text.push_back(writing[k]);
  }
  if (point < writing.size()) {
    text.push_back(grouping.decimal_mark);
    text.append(writing.substr(point + 1));
  }
  return text;
}

// Negative values come out as their 64-bit two's complement, so -1 gives sixteen F digits, which
// exactly fills the buffer. Sign flags, grouping and precision play no part here.
std::string hex_text(double value) {
  const auto pattern = static_cast<std::uint64_t>(truncate_to_int64(value));
  char digits[16];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), pattern, 16).ptr;
  std::string text(digits, end);
  for (char& c : text) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

std::expected<std::string, Error> util_printf(std::string_view format, PrintfArguments& arguments) {
  std::string out;
  std::size_t i = 0;
  while (i < format.size()) {
    if (format[i] != '%') {
      // A run of literal characters: refused as a whole when any of it would
      // pass the limit, which ends the call just as the first one would.
      const std::size_t end = std::min(format.find('%', i), format.size());
      if (out.size() + (end - i) > kMaxOutputBytes) return std::unexpected(Error::PrintfOutput);
      out.append(format.substr(i, end - i));
      i = end;
      continue;
    }
    // Only a second percent sign directly after the first is an escape. In "%5%" the last sign is
    // the conversion letter and takes an argument as text.
    if (i + 1 < format.size() && format[i + 1] == '%') {
      if (out.size() + 1 > kMaxOutputBytes) return std::unexpected(Error::PrintfOutput);
      out.push_back('%');
      i += 2;
      continue;
    }
    ++i;
    const Conversion conversion = read_conversion(format, i);
    // Checked before any argument is taken, so an oversized specification fails without running a
    // conversion in the caller. The bound also keeps the later cast of the precision to int in
    // range.
    if (conversion.width > kMaxPrintfWidth || conversion.precision.value_or(0) > kMaxPrintfWidth) {
      return std::unexpected(Error::PrintfWidth);
    }

    std::string text;
    bool numeric = false;
    if (conversion.letter == U'd' || conversion.letter == U'f') {
      const std::optional<double> number = arguments.next_number();
      if (!number) return std::unexpected(Error::ConversionThrew);
      numeric = true;
      if (conversion.letter == U'd') {
        const double whole = std::trunc(*number);
        text = number_text(whole, whole < 0, 0, conversion);
      } else {
        text = number_text(*number, *number < 0, static_cast<int>(conversion.precision.value_or(6)), conversion);
      }
    } else if (conversion.letter == U'x') {
      const std::optional<double> number = arguments.next_number();
      if (!number) return std::unexpected(Error::ConversionThrew);
      text = hex_text(*number);
    } else {
      std::optional<std::string> value = arguments.next_text();
      if (!value) return std::unexpected(Error::ConversionThrew);
      text = std::move(*value);
      // For text the precision is a maximum number of characters, converted to bytes here so that
      // the cut does not split a multi-byte character.
      if (conversion.precision) text.resize(char_prefix_bytes(text, *conversion.precision));
    }

    // Width counts characters, not bytes. Numbers and hexadecimal are pure ASCII, where the two
    // agree.
    const std::size_t chars = numeric || conversion.letter == U'x' ? text.size() : char_count(text);
    const std::size_t fill = conversion.width > chars ? static_cast<std::size_t>(conversion.width) - chars : 0;
    if (out.size() + fill + text.size() > kMaxOutputBytes) return std::unexpected(Error::PrintfOutput);
    // Zeros go between the sign and the digits: 42 under "%+06d" has the text "+42" and a fill of
    // 3, giving "+00042". Hexadecimal and text ignore the zero flag and are padded with spaces on
    // the left.
    if (numeric && conversion.zero_fill) {
      const bool signed_text = !text.empty() && (text[0] == ' ' || text[0] == '+' || text[0] == '-');
      if (signed_text) out.push_back(text[0]);
      out.append(fill, '0');
      out.append(std::string_view(text).substr(signed_text ? 1 : 0));
    } else {
      out.append(fill, ' ');
      out.append(text);
    }
  }
  return out;
}

}  // namespace vexa::js::format
