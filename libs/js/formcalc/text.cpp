// FormCalc's text functions. Positions and lengths count Unicode characters
// of the UTF-8 texts; built texts stay within the string limit.
#include "js/formcalc/text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "js/format/unicode.hpp"
#include "js/formcalc/dates.hpp"
#include "js/formcalc/interpreter.hpp"

namespace vexa::js::formcalc {

namespace {

// The picture with which Format reads a date text and Parse writes a date.
constexpr std::string_view kIsoDatePicture = "YYYY-MM-DD";

// Guards hex_value, which does not check its argument. Both cases of the letters pass, so "%c3"
// and "%C3" decode alike.
bool is_ascii_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The character must already have passed is_ascii_hex: whatever is neither a digit nor 'a' to 'f'
// is computed as if it were 'A' to 'F'. 'f' gives 102 - 97 + 10 = 15.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Takes an unsigned char so that the bytes of a multi-byte UTF-8 character, all 0x80 or more,
// compare above 'z' and get percent-coded.
bool is_url_unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Every occurrence of `find` (not empty), from the left, replaced by `rep`.
std::string replace_each(std::string_view s, std::string_view find, std::string_view rep) {
  std::string out;
  out.reserve(s.size());
  std::size_t from = 0;
  // The search resumes behind the match in `s`, not in `out`, so text that came from `rep` is
  // never searched again. With an empty `find`, `from` would not advance and the loop would not
  // end.
  for (std::size_t at = s.find(find); at != std::string_view::npos; at = s.find(find, from)) {
    out.append(s.substr(from, at - from));
    out.append(rep);
    from = at + find.size();
  }
  out.append(s.substr(from));
  return out;
}

// Saturating a + b.
std::size_t add_sat(std::size_t a, std::size_t b) {
  // Compares against the room left above `a`, because a + b itself could wrap before it is tested.
  return b > std::numeric_limits<std::size_t>::max() - a ? std::numeric_limits<std::size_t>::max() : a + b;
}

// As the upper bound of to_count it leaves large values alone; the texts' own lengths then limit
// the count.
constexpr double kNoUpperClamp = std::numeric_limits<double>::infinity();

}  // namespace

std::size_t to_count(double x, double lo, double hi, double if_nan) {
  // NaN has to go before the clamp: it compares false with both bounds and would pass through
  // unchanged. With bounds 1 and infinity, -3 gives 1 and 2.9 gives 2.
  if (std::isnan(x)) x = if_nan;
  x = std::trunc(std::clamp(x, lo, hi));
  // 2^64 exactly: the first double past the largest count.
  constexpr double kPastLargest = 18'446'744'073'709'551'616.0;
  // Converting a double outside the range of the integer type is undefined, so infinity and huge
  // values are caught here, before the cast.
  if (x >= kPastLargest) return std::numeric_limits<std::size_t>::max();
  if (!(x > 0)) return 0;
  return static_cast<std::size_t>(x);
}

namespace text {

// The result 0 means not found, which is free because positions start at 1; an empty `t` gives 0
// too. The byte offset is turned into characters: "b" in "éab" is at byte 3, after two characters,
// so the result is 3.
std::size_t find_position(std::string_view s, std::string_view t) {
  if (t.empty()) return 0;
  const std::size_t at = s.find(t);
  if (at == std::string_view::npos) return 0;
  return format::char_count(s.substr(0, at)) + 1;
}

// Returns a view into `s`, as right_chars and sub_chars do, so the text must outlive the result.
std::string_view left_chars(std::string_view s, std::size_t n) {
  return s.substr(0, format::char_prefix_bytes(s, n));
}

std::string_view right_chars(std::string_view s, std::size_t n) {
  const std::size_t length = format::char_count(s);
  // Also keeps length - n below from wrapping when more characters are asked for than there are.
  if (n >= length) return s;
  return s.substr(format::char_prefix_bytes(s, length - n));
}

// `start` counts from 1, and 0 is taken as 1. For "abcdef", 3 and 2, two characters are skipped
// and "cd" is returned.
std::string_view sub_chars(std::string_view s, std::size_t start, std::size_t count) {
  const std::string_view rest = s.substr(format::char_prefix_bytes(s, start > 0 ? start - 1 : 0));
  return rest.substr(0, format::char_prefix_bytes(rest, count));
}

// Removes `count` characters from position `start` and puts `ins` there. For "abcdef", 3, 2 and
// "X", a is 2 and b is 4, so "ab", "X" and "ef" are joined to "abXef". A start past the end makes
// a and b both the length, which appends `ins`.
Result<std::string> stuff_chars(std::string_view s, std::size_t start, std::size_t count,
                                std::string_view ins) {
  const std::size_t length = format::char_count(s);
  const std::size_t a = std::min(length, start > 0 ? start - 1 : 0);
  // `count` can be the largest std::size_t; a plain sum would wrap, put b before a and make b - a
  // below huge.
  const std::size_t b = std::min(length, add_sat(a, count));
  const std::size_t a_bytes = format::char_prefix_bytes(s, a);
  const std::size_t b_bytes = a_bytes + format::char_prefix_bytes(s.substr(a_bytes), b - a);
  // The final size is known from the byte offsets alone, so a result that is too long fails before
  // anything is allocated.
  const std::size_t total = add_sat(a_bytes + (s.size() - b_bytes), ins.size());
  if (total > kMaxStringBytes) return detail::fail(kStringTooLong);
  std::string out;
  out.reserve(total);
  out.append(s.substr(0, a_bytes));
  out.append(ins);
  out.append(s.substr(b_bytes));
  return out;
}

Result<std::string> replace_all(std::string_view s, std::string_view find, std::string_view rep) {
  // replace_each must not be given an empty `find`; such a call returns the text unchanged.
  if (find.empty()) return std::string(s);
  // The estimate counts the replacements without subtracting what they
  // remove, so it is known before any text is built.
  std::size_t occurrences = 0;
  // Steps over whole matches just as replace_each does, so both see the same occurrences: "aa" is
  // found once in "aaa".
  for (std::size_t at = s.find(find); at != std::string_view::npos; at = s.find(find, at + find.size())) {
    ++occurrences;
  }
  // Dividing the limit tests for overflow without multiplying first, and the check for an empty
  // `rep` keeps the divisor from being zero.
  const std::size_t added = rep.empty() ? 0
                            : occurrences > kMaxStringBytes / rep.size()
                                ? std::numeric_limits<std::size_t>::max()
                                : occurrences * rep.size();
  if (add_sat(s.size(), added) > kMaxStringBytes) return detail::fail(kStringTooLong);
  if (occurrences == 0) return std::string(s);
  return replace_each(s, find, rep);
}

std::string upper_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Casing can change a character's byte length, so the reserved size is only a starting point.
  for (const char32_t c : format::code_points(s)) format::push_cased(out, c, format::CaseMode::Upper);
  return out;
}

// trim_space cuts both ends, but its result still points into `s`, so the pointer difference is
// the number of leading bytes to drop. For "  ab " it is 2, which leaves "ab ".
std::string_view trim_left(std::string_view s) {
  const std::string_view kept = trim_space(s);
  if (kept.empty()) return {};
  return s.substr(static_cast<std::size_t>(kept.data() - s.data()));
}

std::string_view trim_right(std::string_view s) {
  const std::string_view kept = trim_space(s);
  // A text of white space alone leaves nothing to locate, so the pointers are not compared.
  if (kept.empty()) return {};
  // Leading bytes plus kept bytes mark the end: for "  ab " that is 2 + 2 = 4, giving "  ab".
  return s.substr(0, static_cast<std::size_t>(kept.data() - s.data()) + kept.size());
}

std::string fixed_field(double x, std::size_t width, int decimals) {
  std::string t = number_to_fixed(x, decimals);
  const std::size_t length = format::char_count(t);
  // Past this test width - length cannot wrap. With one decimal 2.456 becomes "2.5": width 6 gives
  // three spaces in front, width 2 gives "**".
  if (length > width) return std::string(width, '*');
  t.insert(0, width - length, ' ');
  return t;
}

std::string entity_encode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Going byte by byte is enough, since the four characters are ASCII and never occur inside a
  // multi-byte UTF-8 character. The single pass also keeps the '&' of a written entity from being
  // coded again.
  for (const char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string entity_decode(std::string_view s) {
  // In this order, "&amp;" last, so that a coded entity ("&amp;lt;") comes
  // back as the entity's text and is not decoded twice.
  std::string out = replace_each(s, "&lt;", "<");
  // `out` is read through a view while its replacement is built; the assignment happens only after
  // replace_each has returned a new string.
  out = replace_each(out, "&gt;", ">");
  out = replace_each(out, "&quot;", "\"");
  return replace_each(out, "&amp;", "&");
}

std::string url_encode(std::string_view s) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    // Where char is signed, a byte from 0x80 up would be negative and the shift and mask below
    // could not index kHex directly. The two bytes of "é" become "%C3%A9".
    const auto byte = static_cast<unsigned char>(c);
    if (is_url_unreserved(byte)) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  return out;
}

std::string url_decode(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A '%' without two hex digits after it is copied as it stands, so "100%" and "%zz" come back
    // unchanged. A '+' is not turned into a space.
    if (s[i] == '%' && i + 2 < s.size() && is_ascii_hex(s[i + 1]) && is_ascii_hex(s[i + 2])) {
      bytes.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      // Skips the two digits; the loop's own step passes the '%'.
      i += 2;
    } else {
      bytes.push_back(s[i]);
    }
  }
  // Decoded bytes need not be UTF-8: each invalid sequence becomes U+FFFD.
  return format::utf8(format::code_points(bytes));
}

// Only the picture is raised to upper case, so `code` must be given in upper case.
bool picture_has(std::string_view picture, std::string_view code) {
  std::string upper(picture);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper.find(code) != std::string::npos;
}

// For "$9,999.99", 1234.5 is written as "1234.50" and grouped to "$1,234.50"; -5 is padded to
// "0005.00" and becomes "-$0,005.00", with the sign before the currency sign.
std::string format_number(std::string_view picture, double x) {
  const std::size_t point = picture.find('.');
  const std::string_view whole_part = picture.substr(0, point);
  // Only '9' asks for padding before the point, so 5 gives "005" with "999" but "5" with "ZZ9".
  const auto whole_digits = static_cast<std::size_t>(std::ranges::count(whole_part, '9'));
  std::size_t decimals = 0;
  if (point != std::string_view::npos) {
    for (const char c : picture.substr(point + 1)) {
      if (c == '9' || c == 'Z' || c == 'z') ++decimals;
    }
  }
  // The limit is applied before the width is computed, so that the width matches the decimals
  // number_to_fixed really writes.
  const std::size_t shown = std::min(decimals, kMaxPictureDigits);
  std::string t = number_to_fixed(std::fabs(x), static_cast<int>(shown));
  // The extra 1 is the decimal point, present only when the picture asks for decimals.
  const std::size_t width = std::min(whole_digits, kMaxPictureDigits) + (decimals != 0 ? shown + 1 : 0);
  if (t.size() < width) t.insert(0, width - t.size(), '0');

  if (picture.find(',') != std::string_view::npos) {
    const std::size_t dot = t.find('.');
    const std::string_view whole = std::string_view(t).substr(0, dot);
    std::size_t digits_left =
        static_cast<std::size_t>(std::ranges::count_if(whole, [](char c) { return c >= '0' && c <= '9'; }));
    std::string grouped;
    grouped.reserve(t.size() + t.size() / 3);
    for (const char c : whole) {
      grouped.push_back(c);
      if (c >= '0' && c <= '9') {
        --digits_left;
        // A comma follows a digit when the digits still to come form whole groups of three: in
        // 1234567 after the 1 (six left) and after the 4 (three left). The test for more than zero
        // prevents a comma at the end.
        if (digits_left > 0 && digits_left % 3 == 0) grouped.push_back(',');
      }
    }
    if (dot != std::string::npos) grouped.append(std::string_view(t).substr(dot));
    // `whole` is a view into `t`, so `t` may be replaced only now that the view is no longer used.
    t = std::move(grouped);
  }
  // A negative number that rounds to zero gets no sign.
  std::string out;
  out.reserve(t.size() + 2);
  if (x < 0 && std::ranges::any_of(t, [](char c) { return c >= '1' && c <= '9'; })) out.push_back('-');
  if (picture.find('$') != std::string_view::npos) out.push_back('$');
  out += t;
  return out;
}

}  // namespace text

namespace {

Result<Value> format_value(Context& context, Args args) {
  VEXA_FC_TRY(picture, arg_text(context, args, 0));
  VEXA_FC_TRY(value, arg_value(context, args, 1));
  // "YY" or "DD" in either letter case selects the date path; every other picture, even one with
  // only "MM", is handled as a number picture.
  if (!text::picture_has(picture, "YY") && !text::picture_has(picture, "DD")) {
    return Value::of_string(text::format_number(picture, Value::to_number(context.store, value)));
  }
  std::string t = Value::to_string(context.store, value);
  // The whole text must be numeric. parse_number alone would read "2024-01-05" as 2024 and take it
  // for a day number.
  if (is_numeric_text(t)) {
    const double day = parse_number(t).value_or(0);
    // The bound also keeps the cast to a 64-bit integer in range. A larger number goes on to the
    // date reading below.
    if (std::fabs(day) < text::kMaxDayNumber) {
      const auto date = dates::date_of_day(static_cast<std::int64_t>(std::trunc(day)));
      return Value::of_string(dates::format_date(date, picture));
    }
  }
  if (const auto date = dates::parse_date(t, kIsoDatePicture)) {
    return Value::of_string(dates::format_date(*date, picture));
  }
  // A text that is no date is returned as it is, whereas parse_value answers null.
  return Value::of_string(std::move(t));
}

Result<Value> parse_value(Context& context, Args args) {
  VEXA_FC_TRY(picture, arg_text(context, args, 0));
  VEXA_FC_TRY(s, arg_text(context, args, 1));
  if (text::picture_has(picture, "YY")) {
    const auto date = dates::parse_date(s, picture);
    if (!date) return Value::null();
    return Value::of_string(dates::format_date(*date, kIsoDatePicture));
  }
  std::string kept;
  // Drops currency signs, grouping and letters, so "$1,234.50" is read as 1234.5. An exponent's
  // 'e' goes too, and parse_number then takes the leading number of what is left, so "12-34" gives
  // 12.
  for (const char c : s) {
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') kept.push_back(c);
  }
  const auto number = parse_number(kept);
  return number ? Value::of_number(*number) : Value::null();
}

}  // namespace

Result<Value> call_text_function(Context& context, TextFunction function, Args args) {
  switch (function) {
    case TextFunction::At: {
      VEXA_FC_TRY(s, arg_text(context, args, 0));
      VEXA_FC_TRY(t, arg_text(context, args, 1));
      return Value::of_number(static_cast<double>(text::find_position(s, t)));
    }
    case TextFunction::Concat: {
      std::string out;
      for (std::size_t i = 0; i < args.size(); ++i) {
        VEXA_FC_TRY(t, arg_text(context, args, i));
        // `out` never exceeds the limit, so the subtraction cannot wrap, and the check comes
        // before the text grows.
        if (t.size() > kMaxStringBytes - out.size()) return detail::fail(kStringTooLong);
        out += t;
      }
      return Value::of_string(std::move(out));
    }
    case TextFunction::Decode:
    case TextFunction::Encode: {
      VEXA_FC_TRY(s, arg_text(context, args, 0));
      // URL coding applies without a second argument and also for any kind other than "xml" and
      // "html", which are matched without regard to ASCII case.
      std::string kind = "url";
      if (args.size() >= 2) {
        VEXA_FC_TRY(given, arg_text(context, args, 1));
        kind = detail::ascii_lower(given);
      }
      const bool entities = kind == "xml" || kind == "html";
      if (function == TextFunction::Encode) {
        return Value::of_string(entities ? text::entity_encode(s) : text::url_encode(s));
      }
      return Value::of_string(entities ? text::entity_decode(s) : text::url_decode(s));
    }
    case TextFunction::Format:
      return format_value(context, args);
    case TextFunction::Left:
    case TextFunction::Right: {
      VEXA_FC_TRY(s, arg_text(context, args, 0));
      VEXA_FC_TRY(n, arg_number(context, args, 1));
      // NaN and negative numbers give 0, hence an empty text; infinity gives the largest count,
      // hence the whole text.
      const std::size_t count = to_count(n, 0, kNoUpperClamp, 0);
      return Value::of_string(std::string(function == TextFunction::Left ? text::left_chars(s, count)
                                                                         : text::right_chars(s, count)));
    }
    case TextFunction::Len: {
      VEXA_FC_TRY(s, arg_text(context, args, 0));
      return Value::of_number(static_cast<double>(format::char_count(s)));
    }
    case TextFunction::Lower: {
      VEXA_FC_TRY(s, arg_text(context, args, 0));
      return Value::of_string(format::lower_text(s));
    }
    case TextFunction::Upper: {
      VEXA_FC_TRY(s, arg_text(context, args, 0));
      return Value::of_string(text::upper_text(s));
    }
    case TextFunction::Ltrim:
    case TextFunction::Rtrim: {
      VEXA_FC_TRY(s, arg_text(context, args, 0));
      return Value::of_string(
          std::string(function == TextFunction::Ltrim ? text::trim_left(s) : text::trim_right(s)));
    }
    case TextFunction::Parse:
      return parse_value(context, args);
    case TextFunction::Replace: {
      VEXA_FC_TRY(s, arg_text(context, args, 0));
      VEXA_FC_TRY(find, arg_text(context, args, 1));
      // Without a third argument the replacement stays empty, which deletes the occurrences.
      std::string rep;
      if (args.size() >= 3) {
        VEXA_FC_TRY(given, arg_text(context, args, 2));
        rep = std::move(given);
      }
      VEXA_FC_TRY(out, text::replace_all(s, find, rep));
      return Value::of_string(std::move(out));
    }
    case TextFunction::Space: {
      VEXA_FC_TRY(n, arg_number(context, args, 0));
      // A request above the maximum is cut to it and does not fail.
      return Value::of_string(std::string(to_count(n, 0, text::kMaxSpaceChars, 0), ' '));
    }
    case TextFunction::Str: {
      VEXA_FC_TRY(x, arg_number(context, args, 0));
      std::size_t width = text::kDefaultStrWidth;
      int decimals = 0;
      if (args.size() >= 2) {
        VEXA_FC_TRY(w, arg_number(context, args, 1));
        width = to_count(w, 0, text::kMaxStrWidth, 0);
      }
      if (args.size() >= 3) {
        VEXA_FC_TRY(d, arg_number(context, args, 2));
        // The clamp to kMaxDecimals makes the narrowing to int lossless.
        decimals = static_cast<int>(to_count(d, 0, text::kMaxDecimals, 0));
      }
      return Value::of_string(text::fixed_field(x, width, decimals));
    }
    case TextFunction::Stuff: {
      VEXA_FC_TRY(s, arg_text(context, args, 0));
      VEXA_FC_TRY(start, arg_number(context, args, 1));
      VEXA_FC_TRY(count, arg_number(context, args, 2));
      std::string ins;
      if (args.size() >= 4) {
        VEXA_FC_TRY(given, arg_text(context, args, 3));
        ins = std::move(given);
      }
      // A start that is NaN or below 1 becomes 1, and a count that is NaN or negative becomes 0,
      // so the text is then only inserted.
      VEXA_FC_TRY(out, text::stuff_chars(s, to_count(start, 1, kNoUpperClamp, 1),
                                         to_count(count, 0, kNoUpperClamp, 0), ins));
      return Value::of_string(std::move(out));
    }
    case TextFunction::Substr: {
      VEXA_FC_TRY(s, arg_text(context, args, 0));
      VEXA_FC_TRY(start, arg_number(context, args, 1));
      VEXA_FC_TRY(count, arg_number(context, args, 2));
      return Value::of_string(std::string(
          text::sub_chars(s, to_count(start, 1, kNoUpperClamp, 1), to_count(count, 0, kNoUpperClamp, 0))));
    }
  }
  // Each enumerator returns inside the switch, so only a value outside the enumeration gets here.
  // Leaving out a default case lets compilers warn when a new enumerator is not handled.
  return Value::null();
}

}  // namespace vexa::js::formcalc
