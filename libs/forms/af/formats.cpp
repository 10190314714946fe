/*
 * Turns a field's value into the text it shows, and decides whether a typed value may be stored.
 * For display, formatted_value dispatches on the format held in the variant to the number,
 * percent, date or picture helpers, and format_value falls back to the raw value when they give
 * none. For input, check_value runs the same parsers and picture matcher but returns text to store
 * rather than text to show, while check_range tests the parsed number alone. No state is kept
 * between calls.
 */
#include "forms/af/formats.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <array>
#include <cmath>

#include "cos/utf8.hpp"
#include "forms/af/dates.hpp"
#include "forms/af/numbers.hpp"
#include "forms/messages.hpp"

namespace vexa::forms::af {
namespace {

// The digit grouping and decimal mark of one separator style.
struct Separators {
  std::string_view group;
  std::string_view mark;
};

Separators separators(std::uint8_t sep_style) {
  static constexpr std::array<Separators, 5> kStyles = {
      {{",", "."}, {"", "."}, {".", ","}, {"", ","}, {"'", "."}}};
  return sep_style < kStyles.size() ? kStyles[sep_style] : kStyles[0];
}

// ASCII is settled by range tests; ICU is asked only above 0x7F.
bool is_picture_letter(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return c > 0x7F && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_picture_letter_or_digit(char32_t c) {
  if (c >= '0' && c <= '9') return true;
  if (is_picture_letter(c)) return true;
  // ASCII digits and letters were accepted above, so the rest of ASCII is punctuation or control
  // and needs no ICU lookup.
  if (c <= 0x7F) return false;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool suits(char32_t placeholder, char32_t c) {
  switch (placeholder) {
    case '9':
      return c >= '0' && c <= '9';
    case 'A':
      return is_picture_letter(c);
    default:  // 'O', 'X'
      return is_picture_letter_or_digit(c);
  }
}

bool is_placeholder(char32_t c) { return c == '9' || c == 'A' || c == 'O' || c == 'X'; }

// The currency is attached before the sign, so the sign or parentheses enclose it: -1234.5 with
// two decimals, style 0 and a prepended "$" gives "-$1,234.50", or "($1,234.50)" for neg_style 2
// or 3.
std::optional<std::string> number_display(const format::Number& spec, std::string_view value) {
  const auto number = parse_number(value);
  if (!number) return std::nullopt;
  std::string text = format_number(spec.decimals, spec.sep_style, *number);
  if (!spec.currency.empty()) text = spec.prepend ? spec.currency + text : text + spec.currency;
  // The sign is the value's before rounding: -0.001 shows as "-0.00".
  if (*number < 0) {
    text = spec.neg_style == 2 || spec.neg_style == 3 ? fmt::format("({})", text) : fmt::format("-{}", text);
  }
  return text;
}

std::optional<std::string> percent_display(const format::Percent& spec, std::string_view value) {
  const auto number = parse_number(value);
  if (!number) return std::nullopt;
  const double percent = *number * 100;
  // A finite number can overflow to infinity when multiplied by 100, and that counts as
  // unreadable.
  if (!std::isfinite(percent)) return std::nullopt;
  // The sign has to be added here because format_number writes only the magnitude: -0.125 with one
  // decimal gives "-12.5%".
  return fmt::format("{}{}%", *number < 0 ? "-" : "", format_number(spec.decimals, spec.sep_style, percent));
}

// One picture serves both to read the value and to write it back.
std::optional<std::string> date_display(std::string_view picture, std::string_view value,
                                        const DateNames& names) {
  const auto date = parse_date(value, picture);
  if (!date) return std::nullopt;
  return format_date(*date, picture, names);
}

bool is_blank(std::string_view text) { return cos::trim_white_space(text).empty(); }

}  // namespace

std::string format_number(std::uint8_t decimals, std::uint8_t sep_style, double value) {
  double magnitude = std::fabs(value);
  // Ties are settled here, before fmt sees the value: 0.125 with two decimals scales to 12.5,
  // rounds to 13 and prints as "0.13".
  const double scale = std::pow(10.0, decimals);
  const double scaled = magnitude * scale;
  // When scaling overflows, the magnitude stays unrounded; dividing infinity by the scale would
  // lose the value.
  if (std::isfinite(scaled)) magnitude = std::round(scaled) / scale;

  const std::string fixed = fmt::format("{:.{}f}", magnitude, decimals);
  const std::size_t point = fixed.find('.');
  // With zero decimals there is no point, find gives npos, and the whole text is the integer part.
  const std::string_view integer = std::string_view(fixed).substr(0, point);
  const Separators style = separators(sep_style);

  std::string out;
  out.reserve(fixed.size() + fixed.size() / 3);
  for (std::size_t i = 0; i < integer.size(); ++i) {
    // A separator goes before a digit when the count of digits from it to the end is a multiple of
    // three. For "1234567" that is at i = 1 (six left) and i = 4 (three left), giving "1,234,567";
    // i > 0 keeps "123" from starting with one.
    if (i > 0 && (integer.size() - i) % 3 == 0) out += style.group;
    out += integer[i];
  }
  if (point != std::string::npos) {
    out += style.mark;
    out += std::string_view(fixed).substr(point + 1);
  }
  return out;
}

std::string_view special_picture(std::uint8_t index) {
  static constexpr std::array<std::string_view, 4> kPictures = {"99999", "99999-9999", "(999) 999-9999",
                                                                "999-99-9999"};
  return kPictures[index < kPictures.size() ? index : kPictures.size() - 1];
}

// Walks the picture while `at` moves through the decoded value. "(999) 999-9999" with
// "555.123.4567" writes "(", takes 555, writes ") ", skips the point, takes 123, writes "-", skips
// the next point and takes 4567: "(555) 123-4567".
std::optional<std::string> apply_picture(std::string_view picture, std::string_view value) {
  std::u32string chars;
  cos::for_each_code_point(value, [&](char32_t c) { chars += c; });
  std::string out;
  std::size_t at = 0;
  // The callback cannot end the iteration, so after a failure this flag turns the remaining calls
  // into no-ops.
  bool fits = true;
  cos::for_each_code_point(picture, [&](char32_t p) {
    if (!fits) return;
    // A literal picture character is written without consuming anything from the value.
    if (!is_placeholder(p)) {
      cos::append_utf8(out, p);
      return;
    }
    while (at < chars.size() && !is_picture_letter_or_digit(chars[at])) ++at;
    if (at == chars.size() || !suits(p, chars[at])) {
      fits = false;
      return;
    }
    cos::append_utf8(out, chars[at++]);
  });
  if (!fits) return std::nullopt;
  // Trailing punctuation is tolerated, but a leftover letter or digit means the value is longer
  // than the picture.
  for (; at < chars.size(); ++at) {
    if (is_picture_letter_or_digit(chars[at])) return std::nullopt;
  }
  return out;
}

std::optional<std::string> formatted_value(const FormatSpec& spec, std::string_view value,
                                           const DateNames& names) {
  if (value.empty()) return std::string();
  // The visitor needs an overload for each alternative of the variant, or std::visit does not
  // compile. It only borrows the value and the names, which outlive the visit.
  struct Display {
    std::string_view value;
    const DateNames& names;
    std::optional<std::string> operator()(const format::None&) const { return std::string(value); }
    std::optional<std::string> operator()(const format::Number& spec) const {
      return number_display(spec, value);
    }
    std::optional<std::string> operator()(const format::Percent& spec) const {
      return percent_display(spec, value);
    }
    std::optional<std::string> operator()(const format::Date& spec) const {
      return date_display(spec.picture, value, names);
    }
    std::optional<std::string> operator()(const format::Time& spec) const {
      return date_display(spec.picture, value, names);
    }
    std::optional<std::string> operator()(const format::Special& spec) const {
      return apply_picture(special_picture(spec.index), value);
    }
    std::optional<std::string> operator()(const format::Mask& spec) const {
      return apply_picture(spec.mask, value);
    }
  };
  return std::visit(Display{value, names}, spec);
}

std::string format_value(const FormatSpec& spec, std::string_view value, const DateNames& names) {
  return formatted_value(spec, value, names).value_or(std::string(value));
}

std::expected<std::string, Refusal> check_value(const FormatSpec& spec, std::string_view field_name,
                                                std::string_view text) {
  // This precedes the blank test, so a field without a format keeps even a text of spaces as
  // typed.
  if (std::holds_alternative<format::None>(spec)) return std::string(text);
  if (is_blank(text)) return std::string();
  const std::string trimmed(cos::trim_white_space(text));
  // The picture is only a test here: the trimmed input is stored, not the text apply_picture
  // builds.
  auto fitting = [&](std::string_view picture) -> std::expected<std::string, Refusal> {
    if (!apply_picture(picture, text))
      return std::unexpected(Refusal{msg::value_does_not_match_format(field_name)});
    return trimmed;
  };
  auto dated = [&](std::string_view picture) -> std::expected<std::string, Refusal> {
    if (!parse_date(text, picture))
      return std::unexpected(Refusal{msg::invalid_date_time(field_name, picture)});
    return trimmed;
  };
  if (std::holds_alternative<format::Number>(spec) || std::holds_alternative<format::Percent>(spec)) {
    // The number is stored as read, never scaled by a percent format.
    const auto number = parse_number(text);
    if (!number) return std::unexpected(Refusal{msg::value_does_not_match_format(field_name)});
    return stored_number_text(*number);
  }
  if (const auto* special = std::get_if<format::Special>(&spec))
    return fitting(special_picture(special->index));
  if (const auto* mask = std::get_if<format::Mask>(&spec)) return fitting(mask->mask);
  if (const auto* date = std::get_if<format::Date>(&spec)) return dated(date->picture);
  // Time is the one alternative left at this point. A new format kind must be handled above, since
  // std::get throws std::bad_variant_access for any other alternative.
  return dated(std::get<format::Time>(spec).picture);
}

std::optional<Refusal> check_range(const std::optional<Range>& range, std::string_view text) {
  if (!range || is_blank(text)) return std::nullopt;
  const auto number = parse_number(text);
  if (!number) return std::nullopt;
  // With both bounds set, the message names both, whichever one was crossed. The bounds themselves
  // are accepted.
  if (range->min && range->max) {
    if (*number < *range->min || *number > *range->max) {
      return Refusal{
          msg::value_outside_range(stored_number_text(*range->min), stored_number_text(*range->max))};
    }
    return std::nullopt;
  }
  if (range->min && *number < *range->min)
    return Refusal{msg::value_below_minimum(stored_number_text(*range->min))};
  if (range->max && *number > *range->max)
    return Refusal{msg::value_above_maximum(stored_number_text(*range->max))};
  return std::nullopt;
}

}  // namespace vexa::forms::af
