// Reading a typed date and time against a picture: month and weekday names
// made English first, then the words of the value matched to the fields of
// the picture.
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <deque>
#include <limits>
#include <span>

#include "cos/utf8.hpp"
#include "forms/af/date_scan.hpp"
#include "forms/af/dates.hpp"

namespace vexa::forms::af {
namespace {

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// What makes up the words of a date: ASCII digits and letters, letters
// from U+00AA on and numbers (Nd, Nl, No) from U+00B2 on.
bool is_word_char(char32_t c) {
  if (is_ascii_digit(c) || is_letter(c)) return true;
  if (c < 0xB2) return false;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::u32string chars_of(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  cos::for_each_code_point(text, [&](char32_t c) { out += c; });
  return out;
}

std::string utf8_of(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) cos::append_utf8(out, c);
  return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t next = text.find(from, at);
    if (next == std::string_view::npos) break;
    out.append(text.substr(at, next - at));
    out.append(to);
    at = next + from.size();
  }
  out.append(text.substr(at));
  return out;
}

// A month or weekday name to look for in a typed value: one folded text
// per character of the name, and the English full name it stands for.
struct NameEntry {
  std::vector<std::string> pieces;
  bool month = false;
  std::string_view replacement;
};

void add_entries(std::vector<NameEntry>& entries, std::span<const std::string> list, bool month,
                 std::span<const std::string> replacements) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto add = [&](std::string_view name) {
      NameEntry entry;
      cos::for_each_code_point(name, [&](char32_t c) { entry.pieces.push_back(fold_char(c)); });
      // An empty name would match everywhere.
      if (entry.pieces.empty() || entry.pieces.size() > kMaxDateNameChars) return;
      entry.month = month;
      entry.replacement = replacements[i];
      entries.push_back(std::move(entry));
    };
    const std::string_view name = list[i];
    add(name);
    std::string_view bare = name;
    while (!bare.empty() && bare.back() == '.') bare.remove_suffix(1);
    if (bare.size() != name.size()) add(bare);
  }
}

// The names looked for, longest first, the given names before the English
// ones among names of one length.
std::vector<NameEntry> name_entries(const DateNames& names) {
  const DateNames& english = english_date_names();
  std::vector<NameEntry> entries;
  for (const DateNames* table : {&names, &english}) {
    add_entries(entries, table->months, true, english.months);
    add_entries(entries, table->short_months, true, english.months);
    add_entries(entries, table->weekdays, false, english.weekdays);
    add_entries(entries, table->short_weekdays, false, english.weekdays);
  }
  std::ranges::stable_sort(
      entries, [](const NameEntry& a, const NameEntry& b) { return a.pieces.size() > b.pieces.size(); });
  return entries;
}

// The kinds of the picture's name places in order: true for a month ("mmm"
// or longer), false for a weekday ("ddd" or longer).
std::vector<bool> name_slots(std::string_view picture) {
  std::vector<bool> slots;
  std::size_t i = 0;
  while (i < picture.size()) {
    const char c = picture[i];
    std::size_t n = 1;
    while (i + n < picture.size() && picture[i + n] == c) ++n;
    if ((c == 'm' || c == 'd') && n > 2) slots.push_back(c == 'm');
    i += n;
  }
  return slots;
}

bool has_date_letter(std::string_view picture) {
  return picture.find_first_of("dmy") != std::string_view::npos;
}

// An unsigned 32-bit decimal with an optional "+".
std::optional<std::uint32_t> read_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Whether the lower-cased value marks the morning ("am", "a") or the
// afternoon ("pm", "p"): the two letters anywhere, or the one letter at the
// end just after a digit.
bool marks_half_day(std::string_view lower, std::string_view word, char letter) {
  if (lower.find(word) != std::string_view::npos) return true;
  if (lower.empty() || lower.back() != letter) return false;
  const std::string_view rest = cos::trim_white_space(lower.substr(0, lower.size() - 1));
  return !rest.empty() && is_ascii_digit(static_cast<unsigned char>(rest.back()));
}

bool is_leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::uint32_t month_length(std::int64_t year, std::uint32_t month) {
  switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 2:
      return is_leap(year) ? 29 : 28;
    default:
      return 31;
  }
}

std::optional<DateField::Kind> field_kind(char32_t c) {
  switch (c) {
    case 'H':
    case 'h':
      return DateField::Kind::Hour;
    case 'M':
      return DateField::Kind::Minute;
    case 'd':
      return DateField::Kind::Day;
    case 'm':
      return DateField::Kind::Month;
    case 's':
      return DateField::Kind::Second;
    case 'y':
      return DateField::Kind::Year;
    default:
      return std::nullopt;
  }
}

std::uint8_t run_width(char32_t c, std::size_t count) {
  if (c == 'y' && count == 4) return 4;
  return count == 2 ? 2 : 0;
}

// Whether a number typed after the last field may be the seconds of the
// time: the picture has no second field and ends, among its numeric fields,
// with the minute.
bool seconds_may_follow(std::span<const DateField> fields) {
  const DateField* last = nullptr;
  for (const DateField& field : fields) {
    if (field.kind == DateField::Kind::Second) return false;
    if (field.kind != DateField::Kind::Literal) last = &field;
  }
  return last != nullptr && last->kind == DateField::Kind::Minute;
}

}  // namespace

std::string without_weekdays(std::string_view picture) {
  return replace_all(replace_all(picture, "dddd", " "), "ddd", " ");
}

std::vector<DateField> date_fields(std::string_view picture) {
  const std::string reduced = without_weekdays(picture);
  std::vector<DateField> fields;
  enum class Run : std::uint8_t { None, Letter, Digits };
  Run run = Run::None;
  char32_t run_char = 0;
  std::size_t run_count = 0;
  auto end_run = [&] {
    if (run == Run::Letter) fields.back().width = run_width(run_char, run_count);
    run = Run::None;
  };
  cos::for_each_code_point(reduced, [&](char32_t c) {
    if (auto kind = field_kind(c)) {
      if (run == Run::Letter && c == run_char) {
        ++run_count;
        return;
      }
      const bool after_letter = run == Run::Letter;
      end_run();
      if (after_letter && fields.back().kind != DateField::Kind::Literal) fields.back().adjacent = true;
      if (fields.empty() || fields.back().kind != *kind) fields.push_back(DateField{*kind});
      run = Run::Letter;
      run_char = c;
      run_count = 1;
      return;
    }
    if (is_ascii_digit(c)) {
      const std::uint64_t digit = c - '0';
      if (run == Run::Digits) {
        std::uint32_t& value = fields.back().value;
        value = static_cast<std::uint32_t>(std::min<std::uint64_t>(
            std::uint64_t{value} * 10 + digit, std::numeric_limits<std::uint32_t>::max()));
        return;
      }
      end_run();
      fields.push_back(DateField{DateField::Kind::Literal, 0, false, static_cast<std::uint32_t>(digit)});
      run = Run::Digits;
      return;
    }
    end_run();
  });
  end_run();
  return fields;
}

std::string normalise_date_names(std::string_view value, std::string_view picture, const DateNames& names) {
  if (value.size() > kMaxNamedDateBytes) return std::string(value);
  const std::vector<NameEntry> entries = name_entries(names);
  const std::vector<bool> slots = name_slots(picture);
  const std::u32string text = chars_of(value);
  std::u32string out;
  std::size_t slot = 0;
  std::size_t p = 0;
  while (p < text.size()) {
    auto matches = [&](const NameEntry& entry) { return match_date_name(text, p, entry.pieces); };
    const auto first = std::ranges::find_if(entries, matches);
    if (first == entries.end()) {
      out += text[p++];
      continue;
    }
    // Among the names of this length that match here, the kind of the
    // picture's next name place decides.
    const NameEntry* chosen = &*first;
    if (slot < slots.size()) {
      for (auto it = first; it != entries.end() && it->pieces.size() == first->pieces.size(); ++it) {
        if (it->month == slots[slot] && matches(*it)) {
          chosen = &*it;
          break;
        }
      }
      if (chosen->month == slots[slot]) ++slot;
    }
    if (!out.empty() && is_word_char(out.back())) out += U' ';
    out += chars_of(chosen->replacement);
    p += chosen->pieces.size();
    if (p < text.size() && is_word_char(text[p])) out += U' ';
  }
  return utf8_of(out);
}

std::optional<DateTime> scan_date(std::string_view text, std::string_view picture, const DateNames& names) {
  text = cos::trim_white_space(text);
  if (text.empty()) return std::nullopt;

  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const bool afternoon = marks_half_day(lower, "pm", 'p');
  const bool morning = marks_half_day(lower, "am", 'a');

  // The words of the value: digit runs queue up as numbers, a month name
  // sets the month, other words are read past.
  std::deque<std::string> numbers;
  std::optional<std::uint8_t> month_word;
  std::string word;
  bool word_is_number = false;
  cos::for_each_code_point(text, [&](char32_t c) {
    const bool word_char = is_word_char(c);
    if (!word.empty() && word_char && is_ascii_digit(c) == word_is_number) {
      cos::append_utf8(word, c);
      return;
    }
    end_date_word(names, word, numbers, month_word);
    if (word_char) {
      cos::append_utf8(word, c);
      word_is_number = is_ascii_digit(c);
    }
  });
  end_date_word(names, word, numbers, month_word);

  const std::vector<DateField> fields = date_fields(picture);
  std::size_t date_count = 0;
  std::size_t time_count = 0;
  for (const DateField& field : fields) {
    switch (field.kind) {
      case DateField::Kind::Year:
      case DateField::Kind::Day:
        ++date_count;
        break;
      case DateField::Kind::Month:
        if (!month_word) ++date_count;
        break;
      case DateField::Kind::Hour:
      case DateField::Kind::Minute:
      case DateField::Kind::Second:
        ++time_count;
        break;
      case DateField::Kind::Literal:
        break;
    }
  }

  DateTime date;
  std::uint8_t split = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const DateField& field = fields[i];
    const std::size_t next_width = i + 1 < fields.size() ? fields[i + 1].width : 0;
    // The number of a field from the queue, the count of its group lowered
    // by one; none when the queue is empty or the number does not fit.
    auto take = [&](std::size_t& count) -> std::optional<std::uint32_t> {
      const std::size_t remaining = count;
      if (count > 0) --count;
      if (numbers.empty()) return std::nullopt;
      return date_token_next(numbers, split, field.width, field.adjacent, remaining, next_width);
    };
    switch (field.kind) {
      case DateField::Kind::Literal:
        if (!numbers.empty() && read_u32(numbers.front()) == field.value) {
          numbers.pop_front();
          split = 0;
        }
        break;
      case DateField::Kind::Hour:
      case DateField::Kind::Minute:
      case DateField::Kind::Second: {
        // A time part that was not typed is 0.
        const bool typed = !numbers.empty();
        auto number = take(time_count);
        if (typed && !number) return std::nullopt;
        const std::uint32_t part = number.value_or(0);
        if (field.kind == DateField::Kind::Hour) date.hour = part;
        if (field.kind == DateField::Kind::Minute) date.minute = part;
        if (field.kind == DateField::Kind::Second) date.second = part;
        break;
      }
      case DateField::Kind::Day: {
        auto number = take(date_count);
        if (!number) return std::nullopt;
        date.day = *number;
        break;
      }
      case DateField::Kind::Month: {
        if (month_word) {
          date.month = *month_word;
          break;
        }
        auto number = take(date_count);
        if (!number) return std::nullopt;
        date.month = *number;
        break;
      }
      case DateField::Kind::Year: {
        auto number = take(date_count);
        if (!number || *number > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
          return std::nullopt;
        }
        // A year below 100 is completed, whatever the picture's width.
        std::int32_t year = static_cast<std::int32_t>(*number);
        if (year < 50) {
          year += 2000;
        } else if (year < 100) {
          year += 1900;
        }
        date.year = year;
        break;
      }
    }
  }
  if (!numbers.empty()) {
    // A time typed with seconds into a picture that shows none ("14:05:09"
    // for "HH:MM") reads as that time; the seconds are not shown.
    if (!seconds_may_follow(fields) || numbers.size() != 1) return std::nullopt;
    auto seconds = date_token_next(numbers, split, 0, false, 0, 0);
    if (!seconds) return std::nullopt;
    date.second = *seconds;
  }

  if (afternoon && date.hour < 12) date.hour += 12;
  if (morning && date.hour == 12) date.hour = 0;

  if (has_date_letter(picture)) {
    if (date.month < 1 || date.month > 12) return std::nullopt;
    if (date.day < 1 || date.day > month_length(date.year, date.month)) return std::nullopt;
  }
  if (date.hour > 23 || date.minute > 59 || date.second > 59) return std::nullopt;
  return date;
}

std::optional<DateTime> parse_date(std::string_view value, std::string_view picture) {
  // A time is never read from a value without a digit.
  if (!has_date_letter(picture) && value.find_first_of("0123456789") == std::string_view::npos) {
    return std::nullopt;
  }
  const DateNames& english = english_date_names();
  if (auto date = scan_date(normalise_date_names(value, picture, english), picture, english)) return date;
  const std::string reduced = without_weekdays(picture);
  if (reduced == picture) return std::nullopt;
  return scan_date(normalise_date_names(value, reduced, english), picture, english);
}

}  // namespace vexa::forms::af
