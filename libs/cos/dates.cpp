/*
 * Turns a PDF date string into readable text by consuming it from the front: an optional prefix,
 * the year, up to five two-digit fields, then the zone. Each step shortens the same view, so
 * whatever remains at the end makes the date invalid.
 */
#include "cos/dates.hpp"

#include <fmt/format.h>

#include <array>

namespace vexa::cos {

namespace {

// The value of `count` digits at the front of `text`, taken off it; none
// (and `text` unchanged) when they are not all there.
std::optional<int> take_digits(std::string_view& text, std::size_t count) {
  if (text.size() < count) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  // Taken off only once every digit has passed, so a failed call can be followed by another
  // reading of the same text.
  text.remove_prefix(count);
  return value;
}

}  // namespace

std::optional<std::string> readable_date(std::string_view text) {
  if (text.starts_with("D:")) text.remove_prefix(2);
  const auto year = take_digits(text, 4);
  if (!year) return std::nullopt;
  // Month, day, hour, minute, second: their first values and their ranges.
  std::array<int, 5> fields = {1, 1, 0, 0, 0};
  constexpr std::array<int, 5> kLowest = {1, 1, 0, 0, 0};
  constexpr std::array<int, 5> kHighest = {12, 31, 23, 59, 59};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto value = take_digits(text, 2);
    // A missing field ends the list without failing. In "20190" the lone "0" stays in the text and
    // is then refused as a zone sign.
    if (!value) break;
    if (*value < kLowest[i] || *value > kHighest[i]) return std::nullopt;
    fields[i] = *value;
  }
  std::string zone;
  if (!text.empty()) {
    const char sign = text.front();
    text.remove_prefix(1);
    if (sign == 'Z') {
      zone = " UTC";
      // "Z00'00'" is written too.
      if (take_digits(text, 2) == 0 && text.starts_with('\'')) text.remove_prefix(1);
      if (take_digits(text, 2) == 0 && text.starts_with('\'')) text.remove_prefix(1);
    } else if (sign == '+' || sign == '-') {
      const auto hours = take_digits(text, 2);
      if (!hours || *hours > 23) return std::nullopt;
      int minutes = 0;
      if (text.starts_with('\'')) text.remove_prefix(1);
      // Minutes are optional: "+02", "+02'00" and "+02'00'" all give " +02:00".
      if (const auto given = take_digits(text, 2)) {
        if (*given > 59) return std::nullopt;
        minutes = *given;
        if (text.starts_with('\'')) text.remove_prefix(1);
      }
      zone = fmt::format(" {}{:02}:{:02}", sign, *hours, minutes);
    } else {
      return std::nullopt;
    }
  }
  if (!text.empty()) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}{}", *year, fields[0], fields[1], fields[2],
                     fields[3], fields[4], zone);
}

}  // namespace vexa::cos
