// Fill & Sign dates: the format check and its runs, writing a date, today's
// local date, the session's date settings and the writability check.
#include "engine/forms/fill_sign_dates.hpp"

#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>

#include "cos/save_options.hpp"
#include "cos/utf8.hpp"
#include "fonts/win_ansi.hpp"
#include "forms/fields/model.hpp"

namespace vexa::engine::forms {
namespace {

// The local times, in seconds since 1970, whose PDF date text has a
// four-digit year: 0000-01-01 00:00:00 to 9999-12-31 23:59:59.
constexpr std::int64_t kFirstDatedSecond = -62'167'219'200;
constexpr std::int64_t kLastDatedSecond = 253'402'300'799;

// Case matters: capital M is a time letter while small m is the month, so "dd.MM.yyyy" is refused.
bool is_time_letter(char32_t c) { return c == U'H' || c == U'h' || c == U'M' || c == U's' || c == U't'; }

std::u32string code_points(std::string_view text) {
  std::u32string out;
  cos::for_each_code_point(text, [&](char32_t c) { out.push_back(c); });
  return out;
}

std::string utf8_of(char32_t c, std::uint64_t times = 1) {
  std::string out;
  for (std::uint64_t i = 0; i < times; ++i) cos::append_utf8(out, c);
  return out;
}

// Only y, m and d have limits on their runs, "yyy" being refused between "yy" and "yyyy". Any
// other character is literal text and may repeat freely.
bool run_allowed(char32_t letter, std::uint64_t run) {
  if (letter == U'y') return run == 2 || run == 4;
  if (letter == U'd' || letter == U'm') return run >= 1 && run <= 4;
  return true;
}

std::string_view codes_of(char32_t letter) {
  if (letter == U'y') return msg::kYearCodes;
  if (letter == U'm') return msg::kMonthCodes;
  return msg::kDayCodes;
}

// 0 for Sunday; none outside the years 1 to 9999 or for a month or day out
// of range.
std::optional<std::uint32_t> weekday_of(const Date& date) {
  // The month check also keeps the index into kMonthShift in range. Day 31 passes for every month:
  // the sum simply runs on, so 31 April gets the weekday of 1 May.
  if (date.year < 1 || date.year > 9999 || date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31)
    return std::nullopt;
  constexpr std::int64_t kMonthShift[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count with the year before, which puts the leap day at the end of the
  // counted year. For 29 February 2024, e is 2023 and the sum 2023 + 505 - 20 + 5 + 3 + 29 = 2545
  // leaves 4, a Thursday.
  const std::int64_t e = date.month <= 2 ? date.year - 1 : date.year;
  return static_cast<std::uint32_t>((e + e / 4 - e / 100 + e / 400 + kMonthShift[date.month - 1] + date.day) %
                                    7);
}

// Reads `length` characters of `text` from `at` as a decimal number, a
// leading sign allowed when `signed_field`.
std::optional<std::int64_t> read_number(std::string_view text, std::size_t at, std::size_t length,
                                        bool signed_field) {
  if (at + length > text.size()) return std::nullopt;
  std::string_view digits = text.substr(at, length);
  bool negative = false;
  if (signed_field && !digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // A sign with nothing after it is refused here as well. The callers read at most four
  // characters, so the conversion below cannot overflow.
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int64_t value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return negative ? -value : value;
}

std::expected<std::int64_t, std::string> clock_seconds(const Session& session) {
  if (session.clock) return session.clock();
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return std::unexpected(std::string(msg::kClockFailed));
  return static_cast<std::int64_t>(now.tv_sec);
}

std::expected<std::int64_t, std::string> offset_seconds(const Session& session, std::int64_t now) {
  if (session.local_offset) return session.local_offset();
  // A session with its own clock but no offset is taken as UTC, so its date does not depend on the
  // machine's time zone.
  if (session.clock) return 0;
  const time_t t = static_cast<time_t>(now);
  tm parts{};
  // The zone is asked about this very moment, because its offset can change through the year with
  // daylight saving.
  if (localtime_r(&t, &parts) == nullptr) return std::unexpected(std::string(msg::kTimeZoneFailed));
  return static_cast<std::int64_t>(parts.tm_gmtoff);
}

}  // namespace

// Splits a format into what format_date writes piece by piece: "m/d/yyyy" gives five tokens, the
// last a y with run 4. Characters that are not codes form runs too, and no run is checked here;
// that is left to validate_date_format.
std::vector<DateToken> date_tokens(std::string_view format) {
  const std::u32string chars = code_points(format);
  std::vector<DateToken> out;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (c == U'\\') {
      // A closing backslash shows itself.
      const char32_t shown = i + 1 < chars.size() ? chars[++i] : c;
      // The escaped flag keeps the character literal and out of any run. Two backslashes in a row
      // therefore show one.
      out.push_back({shown, 1, true});
    } else if (!out.empty() && !out.back().escaped && out.back().ch == c) {
      ++out.back().run;
    } else {
      // A run also starts afresh after an escaped copy of the same letter: d\dd gives a day code,
      // a literal d and another day code, not a run of three.
      out.push_back({c, 1, false});
    }
  }
  return out;
}

std::expected<std::string, std::string> validate_date_format(std::string_view format) {
  const std::string_view trimmed = cos::trim_white_space(format);
  if (trimmed.empty()) return std::unexpected(std::string(msg::kDateFormatEmpty));
  const std::u32string chars = code_points(trimmed);
  // The limit counts characters, not bytes, and includes the backslashes.
  if (chars.size() > kMaxDateFormatChars)
    return std::unexpected(fmt::format(fmt::runtime(msg::kDateFormatTooLong), kMaxDateFormatChars));

  // What remains once every backslash and the character it escapes are
  // taken out.
  std::u32string plain;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] == U'\\') {
      // Steps over the escaped character; after a closing backslash this passes the end and the
      // loop stops.
      ++i;
      continue;
    }
    plain.push_back(chars[i]);
  }
  // Time letters are looked for before the missing code, so "hh:MM" is answered with the hint
  // about escaping its h rather than with the lack of a day, month or year.
  if (const auto letter = std::ranges::find_if(plain, is_time_letter); letter != plain.end())
    return std::unexpected(fmt::format(fmt::runtime(msg::kDateTimeLetter), utf8_of(*letter)));
  if (plain.find_first_of(U"dmy") == std::u32string::npos)
    return std::unexpected(std::string(msg::kDateNoCode));

  // Runs are taken from the tokens, not from the plain text, which joins letters across an escape:
  // dd\xddd leaves "ddddd" there, yet its runs of 2 and 3 are both valid.
  for (const DateToken& token : date_tokens(trimmed)) {
    if (token.escaped || run_allowed(token.ch, token.run)) continue;
    return std::unexpected(
        fmt::format(fmt::runtime(msg::kDateNotACode), utf8_of(token.ch, token.run), codes_of(token.ch)));
  }
  return std::string(trimmed);
}

// Writes the tokens in order without validating the format or the date; values out of range fall
// back to numbers instead of indexing the name tables.
std::string format_date(std::string_view format, const Date& date, const LanguageTable& language) {
  const std::vector<DateToken> tokens = date_tokens(format);
  const std::optional<std::uint32_t> weekday = weekday_of(date);
  const bool month_in_range = date.month >= 1 && date.month <= 12;
  // A day number anywhere in the format, before or after the month, selects the genitive; weekday
  // names do not. In Russian, 5 March 2024 is "5 марта 2024" with "d mmmm yyyy", but "mmmm yyyy"
  // gives "март 2024".
  const bool genitive = language.genitive && std::ranges::any_of(tokens, [](const DateToken& t) {
                          return !t.escaped && t.ch == U'd' && t.run <= 2;
                        });

  std::string out;
  for (const DateToken& token : tokens) {
    if (token.escaped) {
      out += utf8_of(token.ch);
      continue;
    }
    switch (token.ch) {
      case U'd':
        if (token.run == 1) {
          out += fmt::format("{}", date.day);
        } else if (token.run == 2) {
          out += fmt::format("{:02}", date.day);
        } else if (!weekday) {
          // Without a weekday the day number stands in for its name.
          out += fmt::format("{}", date.day);
        } else {
          out += token.run == 3 ? language.short_weekdays[*weekday] : language.weekdays[*weekday];
        }
        break;
      case U'm':
        if (token.run == 1) {
          out += fmt::format("{}", date.month);
        } else if (token.run == 2) {
          out += fmt::format("{:02}", date.month);
        } else if (!month_in_range) {
          // The names are indexed by month - 1, so a month outside 1 to 12 must be written as a
          // number.
          out += fmt::format("{}", date.month);
        } else if (token.run == 3) {
          out += language.short_months[date.month - 1];
        } else {
          // Only the full month name has a genitive form; the short names stay the same beside a
          // day number.
          out += genitive ? (*language.genitive)[date.month - 1] : language.months[date.month - 1];
        }
        break;
      case U'y':
        if (token.run <= 3) {
          // The remainder of a negative year is negative in C++, so 100 is added and the remainder
          // taken again: 2005 gives "05" and -1 gives "99".
          out += fmt::format("{:02}", (date.year % 100 + 100) % 100);
        } else {
          // Clamping keeps the year at four digits: 12000 is written "9999" and -5 "0000".
          out += fmt::format("{:04}", std::clamp<std::int64_t>(date.year, 0, 9999));
        }
        break;
      default:
        // Separators and other literal characters come out as often as they were repeated.
        out += utf8_of(token.ch, token.run);
    }
  }
  return out;
}

const LanguageTable* date_language_table(std::string_view code) {
  const std::string_view trimmed = cos::trim_white_space(code);
  // The exact length lets the loop read both characters, and it refuses longer tags such as
  // "en-US".
  if (trimmed.size() != 2) return nullptr;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const LanguageTable* table : kDateLanguages) {
    // Only the input is lowered, so the codes in kDateLanguages must be in lower case. The pointer
    // returned is to a constant table and needs no freeing.
    if (lower(trimmed[0]) == table->code[0] && lower(trimmed[1]) == table->code[1]) return table;
  }
  return nullptr;
}

std::expected<Date, std::string> today(const Session& session) {
  const auto now = clock_seconds(session);
  if (!now) return std::unexpected(now.error());
  const auto offset = offset_seconds(session, *now);
  if (!offset) return std::unexpected(offset.error());
  std::int64_t local = 0;
  // A sum beyond 64 bits is reported at the end of the range it passed.
  if (__builtin_add_overflow(*now, *offset, &local)) local = *offset > 0 ? INT64_MAX : INT64_MIN;
  // The PDF date text shows four-digit years only; a time outside them has
  // no date to give.
  if (local < kFirstDatedSecond || local > kLastDatedSecond)
    return std::unexpected(fmt::format(fmt::runtime(msg::kClockOutOfRange), local));

  // The calendar arithmetic is left to cos::pdf_date, and the date is read back from its text. The
  // range check above keeps the year to four digits, which fixes the month at position 4 and the
  // day at position 6.
  const std::string text = cos::pdf_date(local);
  std::string_view rest = text;
  if (rest.starts_with("D:")) rest.remove_prefix(2);
  const auto year = read_number(rest, 0, 4, true);
  const auto month = read_number(rest, 4, 2, false);
  const auto day = read_number(rest, 6, 2, false);
  if (!year || !month || !day)
    return std::unexpected(fmt::format(fmt::runtime(msg::kClockOutOfRange), local));
  // Both casts keep the value, since two unsigned digits give at most 99.
  return Date{*year, static_cast<std::uint32_t>(*month), static_cast<std::uint32_t>(*day)};
}

std::expected<std::string, std::string> date_text(const Session& session,
                                                  std::optional<std::string_view> format,
                                                  std::optional<std::string_view> language) {
  // A stored format was checked when it was set; it is checked again so
  // that a format put there some other way cannot write a wrong date.
  const std::string_view chosen = format                ? *format
                                  : session.date_format ? std::string_view(*session.date_format)
                                                        : kDefaultDateFormat;
  // The format is checked before the clock is read, so a bad format is the error reported when
  // both would fail. The trimmed result is what gets written with.
  auto valid = validate_date_format(chosen);
  if (!valid) return std::unexpected(std::move(valid.error()));

  const LanguageTable* table = nullptr;
  // A language given here replaces the session's even when its code is unknown: the table then
  // stays null and English is used, not the session's language.
  if (language) {
    table = date_language_table(*language);
  } else if (session.date_language) {
    table = date_language_table(*session.date_language);
  }
  auto date = today(session);
  if (!date) return std::unexpected(std::move(date.error()));
  return format_date(*valid, *date, table ? *table : kEnglishDates);
}

std::expected<void, std::string> set_date_format(Session& session, std::string_view format) {
  auto valid = validate_date_format(format);
  if (!valid) return std::unexpected(std::move(valid.error()));
  // The comparison uses the trimmed format, so the default typed with spaces around it clears the
  // setting too.
  if (*valid == kDefaultDateFormat) {
    session.date_format.reset();
  } else {
    session.date_format = std::move(*valid);
  }
  return {};
}

std::expected<void, std::string> set_date_language(Session& session,
                                                   std::optional<std::string_view> language) {
  if (!language) {
    session.date_language.reset();
    return {};
  }
  const LanguageTable* table = date_language_table(*language);
  if (table == nullptr) {
    return std::unexpected(fmt::format(fmt::runtime(msg::kUnknownDateLanguage),
                                       ::vexa::forms::quoted(*language), msg::kDateLanguageCodes));
  }
  // The table's own code is stored, not the input, so " RU " is kept as "ru".
  session.date_language = std::string(table->code);
  return {};
}

std::string unwritable_characters(std::string_view text) {
  std::u32string seen;
  std::string out;
  cos::for_each_code_point(text, [&](char32_t c) {
    // The encoder's answer "?" is read below as a character it cannot write, so a real question
    // mark has to be passed over first.
    if (c == U'?' || seen.find(c) != std::u32string::npos) return;
    // Each character is encoded alone so that the answer concerns just that one. For "5 марта" the
    // result is "март": the digit and the space can be written, and the second "а" is already in
    // seen.
    if (fonts::encode_win_ansi(utf8_of(c)) != "?") return;
    seen.push_back(c);
    cos::append_utf8(out, c);
  });
  return out;
}

// The check is on the finished text, not the language: a Russian date in dd.mm.yyyy holds only
// digits and periods and passes, while one with a Russian month name is refused with its
// unwritable letters listed.
std::expected<std::string, std::string> check_date_writable(const Session& session,
                                                            std::optional<std::string_view> format,
                                                            std::optional<std::string_view> language) {
  auto text = date_text(session, format, language);
  if (!text) return text;
  const std::string unwritable = unwritable_characters(*text);
  if (!unwritable.empty())
    return std::unexpected(fmt::format(fmt::runtime(msg::kDateNotWritable), *text, unwritable));
  return text;
}

}  // namespace vexa::engine::forms
