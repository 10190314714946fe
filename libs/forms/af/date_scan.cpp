/*
 * Reads a free-form date text in two stages joined by a queue of digit runs. end_date_word fills
 * the queue from the back and settles a month given by name; date_token_next takes runs from the
 * front for the numeric fields and puts back what it cuts off. The caller holds the queue and the
 * split flag between calls, so fields must be asked for in picture order.
 */
#include "forms/af/date_scan.hpp"

#include <unicode/uchar.h>

#include <charconv>

#include "cos/utf8.hpp"

namespace vexa::forms::af {
namespace {

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

std::optional<char32_t> first_char(std::string_view text) {
  if (text.empty()) return std::nullopt;
  char32_t cp;
  bool valid;
  cos::decode_utf8(text, 0, cp, valid);
  return cp;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  cos::for_each_code_point(text, [&](char32_t) { ++n; });
  return n;
}

std::string_view without_trailing_points(std::string_view text) {
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return text;
}

}  // namespace

bool is_letter(std::optional<char32_t> c) {
  if (!c) return false;
  if ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z')) return true;
  return *c >= 170 && u_hasBinaryProperty(static_cast<UChar32>(*c), UCHAR_ALPHABETIC);
}

bool match_date_name(std::u32string_view text, std::size_t start, std::span<const std::string> pattern) {
  const std::size_t k = pattern.size();
  // Subtracting, after start is known to be in range, avoids the wrap that start + k could have.
  if (start > text.size() || k > text.size() - start) return false;
  const std::size_t end = start + k;
  for (std::size_t j = 0; j < k; ++j) {
    if (fold_char(text[start + j]) != pattern[j]) return false;
  }
  // An empty pattern matches at any start within the text; front() and back() below need at least
  // one element.
  if (k == 0) return true;
  if (start > 0 && is_letter(first_char(pattern.front())) && is_letter(text[start - 1])) return false;
  if (end < text.size()) {
    const auto last = first_char(pattern.back());
    if (last && is_ascii_digit(*last) && is_ascii_digit(text[end])) return false;
    if (is_letter(last) && is_letter(text[end])) return false;
  }
  return true;
}

std::optional<std::size_t> find_month_prefix(std::span<const std::string> names,
                                             std::string_view folded_word) {
  // Counts characters, not bytes: "mä" is three bytes but still too short.
  if (char_count(folded_word) < 3) return std::nullopt;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The first name in list order wins: with "juin" before "juillet", the word "jui" gives
    // "juin".
    if (fold_case(names[i]).starts_with(folded_word)) return i;
  }
  return std::nullopt;
}

void end_date_word(const DateNames& names, std::string& word, std::deque<std::string>& numbers,
                   std::optional<std::uint8_t>& month) {
  if (word.empty()) return;
  if (is_ascii_digit(static_cast<unsigned char>(word[0]))) {
    numbers.push_back(std::move(word));
    word.clear();
    return;
  }
  const std::string folded = fold_case(word);
  word.clear();
  std::optional<std::size_t> found = find_month_prefix(names.months, folded);
  if (!found) {
    for (std::size_t i = 0; i < names.short_months.size(); ++i) {
      // Catches short names that begin no full name or have under three characters. Only the name
      // loses its trailing points, so the word must match without them.
      if (without_trailing_points(fold_case(names.short_months[i])) == folded) {
        found = i;
        break;
      }
    }
  }
  if (!found) {
    found = find_month_prefix(english_date_names().months, folded);
  }
  if (found) month = static_cast<std::uint8_t>(*found + 1);
}

std::optional<std::uint32_t> date_token_next(std::deque<std::string>& numbers, std::uint8_t& split,
                                             std::size_t width, bool may_split, std::size_t fields_left,
                                             std::size_t next_width) {
  if (numbers.empty()) return std::nullopt;
  std::string s = std::move(numbers.front());
  numbers.pop_front();
  const bool was_split = split != 0;
  split = 0;

  const bool may_cut =
      width > 0 && width < s.size() && (static_cast<unsigned char>(s[width]) & 0xC0) != 0x80 && may_split;
  if (may_cut) {
    const std::size_t rest = s.size() - width;
    const std::size_t runs_wanted = fields_left > 0 ? fields_left - 1 : 0;
    // With widths 4, 2, 2 and the single run "20240115", the year takes "2024" and requeues
    // "0115". The set flag then makes the month cut "01" without counting runs, leaving "15" for
    // the day.
    if (was_split || (rest >= next_width && numbers.size() < runs_wanted)) {
      numbers.push_front(s.substr(width));
      split = 1;
      s.resize(width);
    }
  } else if (was_split && width > 0 && s.size() != width) {
    return std::nullopt;
  }

  std::string_view digits = s;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A value past 32 bits, such as 4294967296, gives no number.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace vexa::forms::af
