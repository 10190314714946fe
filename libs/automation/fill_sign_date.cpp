// Fill & Sign dates: pattern checking and writing, month and weekday names,
// today's local date, and the fill_sign_date_format tool.
#include "automation/fill_sign_date.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <utility>
#include <vector>

#include "automation/arguments.hpp"
#include "cos/save_options.hpp"
#include "cos/utf8.hpp"
#include "fonts/win_ansi.hpp"

namespace vexa::automation::dates {
namespace {

using Json = nlohmann::json;

// Indexed by month - 1 in month_name, as are the three other month tables, so each needs its
// twelve names in calendar order.
constexpr std::string_view ENGLISH_MONTHS[] = {"January",   "February", "March",    "April",
                                               "May",       "June",     "July",     "August",
                                               "September", "October",  "November", "December"};
constexpr std::string_view ENGLISH_MONTHS_SHORT[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Starts with Sunday because the index is CivilDate::weekday, where 0 is Sunday; the Russian
// tables keep the same order.
constexpr std::string_view ENGLISH_WEEKDAYS[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                 "Thursday", "Friday", "Saturday"};
constexpr std::string_view ENGLISH_WEEKDAYS_SHORT[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Russian month names in the genitive case, as a date shows them ("5 мая").
constexpr std::string_view RUSSIAN_MONTHS[] = {"января",   "февраля", "марта",  "апреля",
                                               "мая",      "июня",    "июля",   "августа",
                                               "сентября", "октября", "ноября", "декабря"};
constexpr std::string_view RUSSIAN_MONTHS_SHORT[] = {"янв", "фев", "мар", "апр", "мая", "июн",
                                                     "июл", "авг", "сен", "окт", "ноя", "дек"};
constexpr std::string_view RUSSIAN_WEEKDAYS[] = {"воскресенье", "понедельник", "вторник", "среда",
                                                 "четверг",     "пятница",     "суббота"};
constexpr std::string_view RUSSIAN_WEEKDAYS_SHORT[] = {"вс", "пн", "вт", "ср", "чт", "пт", "сб"};

constexpr std::int64_t SECONDS_PER_DAY = 86'400;
// Days are limited to about a million years either side of 1970, so that
// the calendar arithmetic cannot overflow.
constexpr std::int64_t MAX_DAYS = 365'250'000;

// Case decides the meaning: `m` is the month, while `M` is a time letter that validate_pattern
// refuses unless escaped.
bool is_date_letter(char c) { return c == 'y' || c == 'm' || c == 'd'; }
bool is_time_letter(char c) { return c == 'H' || c == 'h' || c == 'M' || c == 's' || c == 't'; }

// The length in bytes of the UTF-8 character starting at `i`.
std::size_t char_length(std::string_view text, std::size_t i) {
  char32_t cp = 0;
  bool valid = true;
  // Only the length matters here; the decoded value and the validity flag are dropped. pieces
  // advances by this result, so a length of 0 would keep its loop from ending.
  return cos::decode_utf8(text, i, cp, valid);
}

// One piece of a pattern: copied text, or a run of one date letter.
struct Piece {
  // A view into the pattern given to pieces, so that text must outlive the piece.
  std::string_view literal;
  // 0 marks copied text; otherwise the piece is a code and `run` holds how often the letter
  // repeats.
  char letter = 0;
  std::size_t run = 0;
  // Lets validate_pattern accept `\H` as text while it refuses a bare `H`; both have the literal
  // "H".
  bool escaped = false;
};

// Splits a (trimmed) pattern into pieces; unescaped time letters come out
// as one-letter literals for the checker to find.
std::vector<Piece> pieces(std::string_view pattern) {
  std::vector<Piece> out;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '\\') {
      if (i + 1 >= pattern.size()) {
        // A closing backslash has nothing to show and stands for itself.
        out.push_back({pattern.substr(i, 1)});
        ++i;
        continue;
      }
      // Takes the whole character after the backslash, so a multi-byte one is not split. `\d`
      // gives the literal "d" and never reaches the date letter branch.
      const std::size_t length = char_length(pattern, i + 1);
      out.push_back({pattern.substr(i + 1, length), 0, 0, true});
      i += 1 + length;
    } else if (is_date_letter(c)) {
      // Takes the longest run of the same letter: "mmmmm" becomes one run of 5, which run_ok
      // refuses, not a run of 4 followed by a run of 1.
      std::size_t end = i;
      while (end < pattern.size() && pattern[end] == c) ++end;
      out.push_back({{}, c, end - i});
      i = end;
    } else {
      const std::size_t length = char_length(pattern, i);
      out.push_back({pattern.substr(i, length)});
      i += length;
    }
  }
  return out;
}

bool run_ok(char letter, std::size_t run) {
  if (letter == 'y') return run == 2 || run == 4;
  return run >= 1 && run <= 4;
}

std::string_view codes_of(char letter) {
  switch (letter) {
    case 'y':
      return "yy or yyyy";
    case 'm':
      return "m, mm, mmm or mmmm";
    default:
      return "d, dd, ddd or dddd";
  }
}

std::string_view month_name(Language language, std::uint32_t month, bool full) {
  // Clamping comes before the subtraction, since month 0 would otherwise wrap to a huge index.
  // Month 0 gives the first name and 13 gives the last.
  const std::size_t i = std::clamp<std::uint32_t>(month, 1, 12) - 1;
  if (language == Language::Russian) return full ? RUSSIAN_MONTHS[i] : RUSSIAN_MONTHS_SHORT[i];
  return full ? ENGLISH_MONTHS[i] : ENGLISH_MONTHS_SHORT[i];
}

std::string_view weekday_name(Language language, std::uint32_t weekday, bool full) {
  const std::size_t i = weekday % 7;
  if (language == Language::Russian) return full ? RUSSIAN_WEEKDAYS[i] : RUSSIAN_WEEKDAYS_SHORT[i];
  return full ? ENGLISH_WEEKDAYS[i] : ENGLISH_WEEKDAYS_SHORT[i];
}

// Seconds to add to UTC for local time at `now`.
std::int64_t local_offset(const engine::Session& session, std::int64_t now) {
  // The session's own offset wins. A session with its own clock but no offset is read as UTC, so
  // its dates do not depend on the machine's time zone; only the system clock uses the system
  // zone.
  if (session.local_offset) return session.local_offset();
  if (session.clock) return 0;
  const std::time_t t = static_cast<std::time_t>(now);
  std::tm parts{};
  if (localtime_r(&t, &parts) == nullptr) return 0;
  // Seconds east of UTC for this very instant, so daylight saving time is included when it
  // applies.
  return parts.tm_gmtoff;
}

// An optional string argument looked up directly: absent or null is none.
args::Read<std::optional<std::string_view>> string_member(const Json& args, std::string_view name) {
  const Json* value = args::member(args, name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) return std::unexpected(args::type_error(name, args::A_STRING));
  // The view points into the JSON string, so `args` must stay alive and unchanged while the result
  // is used.
  return std::string_view(value->get_ref<const std::string&>());
}

}  // namespace

std::optional<Language> parse_language(std::string_view text) {
  const std::string code = args::ascii_lower(cos::trim_white_space(text));
  if (code == "en") return Language::English;
  if (code == "ru") return Language::Russian;
  return std::nullopt;
}

std::string_view language_code(Language language) {
  // The enum value is the index, so LANGUAGES must list its entries in the order of the Language
  // enumerators.
  return LANGUAGES[static_cast<std::size_t>(language)].code;
}

std::expected<void, std::string> validate_pattern(std::string_view pattern) {
  const std::string_view text = cos::trim_white_space(pattern);
  if (text.empty()) return std::unexpected("the date format is empty");
  std::size_t chars = 0;
  // Counts code points, not bytes: 64 Cyrillic letters take 128 bytes and still fit the limit.
  cos::for_each_code_point(text, [&](char32_t) { ++chars; });
  if (chars > MAX_PATTERN_CHARS)
    return std::unexpected(fmt::format("the date format is longer than {} characters", MAX_PATTERN_CHARS));

  const std::vector<Piece> parts = pieces(text);
  bool any_code = false;
  // The loop gathers every kind of problem first, so that the checks below choose the message by a
  // fixed priority and not by position. "hh:mm" has a month code, so it is refused for `h`;
  // "HH:MM" has no date code at all and gets that message instead.
  std::optional<char> time_letter;
  const Piece* bad_run = nullptr;
  for (const Piece& piece : parts) {
    if (piece.letter != 0) {
      any_code = true;
      // Keeps the first bad run only. The pointer stays valid because `parts` is const and lives
      // until the message is built.
      if (!bad_run && !run_ok(piece.letter, piece.run)) bad_run = &piece;
    } else if (!piece.escaped && !time_letter && piece.literal.size() == 1 &&
               is_time_letter(piece.literal[0])) {
      time_letter = piece.literal[0];
    }
  }
  if (!any_code) return std::unexpected("the date format shows no year (y), month (m) or day (d)");
  if (time_letter) {
    return std::unexpected(
        fmt::format("`{}` is a time letter (H h M s t); put \\ before it to show it as is", *time_letter));
  }
  if (bad_run) {
    return std::unexpected(fmt::format("`{}` is not a date code; use {}",
                                       std::string(bad_run->run, bad_run->letter),
                                       codes_of(bad_run->letter)));
  }
  return {};
}

CivilDate civil_date(std::int64_t seconds) {
  std::int64_t days = seconds / SECONDS_PER_DAY;
  // Division truncates toward zero, so a negative remainder needs one day less to round down.
  // Second -1 gives day 0 with remainder -1, corrected to day -1, which is 1969-12-31.
  if (seconds % SECONDS_PER_DAY < 0) --days;
  days = std::clamp(days, -MAX_DAYS, MAX_DAYS);
  CivilDate out;
  // Day 0 was a Thursday, hence the 4. The second +7 and % 7 bring negative results into 0..6: day
  // -5 gives -1, then 6, a Saturday.
  out.weekday = static_cast<std::uint32_t>(((days + 4) % 7 + 7) % 7);
  const auto [year, month, day] = cos::civil_from_days(days);
  out.year = static_cast<std::int32_t>(year);
  out.month = static_cast<std::uint32_t>(month);
  out.day = static_cast<std::uint32_t>(day);
  return out;
}

CivilDate local_today(const engine::Session& session) {
  const std::int64_t now = session.now();
  const std::int64_t offset = local_offset(session, now);
  // Saturate rather than overflow for clocks at the ends of the range.
  std::int64_t local = 0;
  // An addition overflows only when both operands have the same sign, so the sign of the offset
  // tells which end was passed.
  if (__builtin_add_overflow(now, offset, &local)) local = offset > 0 ? INT64_MAX : INT64_MIN;
  return civil_date(local);
}

std::string format_date(std::string_view pattern, Language language, const CivilDate& date) {
  std::string out;
  for (const Piece& piece : pieces(cos::trim_white_space(pattern))) {
    if (piece.letter == 0) {
      out += piece.literal;
      continue;
    }
    switch (piece.letter) {
      case 'y': {
        // Widened to 64 bits before the sign change, because the lowest 32-bit year has no
        // positive counterpart in 32 bits.
        const std::int64_t year = date.year;
        const std::int64_t magnitude = year < 0 ? -year : year;
        if (piece.run == 2) {
          // The sign is dropped here: 2005 gives "05" and -44 gives "44".
          out += fmt::format("{:02}", magnitude % 100);
        } else {
          // The sign is written apart from the padding, so that the digits alone fill four places:
          // -44 gives "-0044", 987 gives "0987" and 12026 stays whole.
          out += fmt::format("{}{:04}", year < 0 ? "-" : "", magnitude);
        }
        break;
      }
      case 'm':
        if (piece.run <= 2) {
          out += piece.run == 2 ? fmt::format("{:02}", date.month) : fmt::format("{}", date.month);
        } else {
          out += month_name(language, date.month, piece.run == 4);
        }
        break;
      default:
        if (piece.run <= 2) {
          out += piece.run == 2 ? fmt::format("{:02}", date.day) : fmt::format("{}", date.day);
        } else {
          // Three or four letters show the weekday, not the day of the month, so "dddd, d" can
          // give "Friday, 5".
          out += weekday_name(language, date.weekday, piece.run == 4);
        }
        break;
    }
  }
  return out;
}

std::string_view pattern_in_force(const engine::Session& session) {
  // The view may point into the session's string, so it must not be used after date_format is
  // changed or reset.
  return session.date_format ? std::string_view(*session.date_format) : DEFAULT_PATTERN;
}

Language language_in_force(const engine::Session& session) {
  if (session.date_language) {
    // A stored code that parse_language does not know falls through to English and is not reported
    // as an error.
    if (auto language = parse_language(*session.date_language)) return *language;
  }
  return Language::English;
}

std::expected<std::string, std::string> format_today(const engine::Session& session,
                                                     std::optional<std::string_view> pattern,
                                                     std::optional<Language> language) {
  const std::string_view chosen = pattern ? *pattern : pattern_in_force(session);
  // The session's pattern is checked as well as a given one, because format_date itself refuses
  // nothing.
  if (auto valid = validate_pattern(chosen); !valid) return std::unexpected(std::move(valid.error()));
  return format_date(chosen, language ? *language : language_in_force(session), local_today(session));
}

std::string unwritable_chars(std::string_view text) {
  std::string out;
  std::vector<char32_t> seen;
  cos::for_each_code_point(text, [&](char32_t c) {
    // Skips characters that WinAnsi can encode and those already listed, so each unwritable one is
    // added once.
    if (fonts::win_ansi_byte(c) || std::ranges::find(seen, c) != seen.end()) return;
    seen.push_back(c);
    cos::append_utf8(out, c);
  });
  return out;
}

JsonAnswer fill_sign_date_format(engine::Session& session, const Json& args) {
  auto format = string_member(args, "format");
  if (!format) return std::unexpected(std::move(format.error()));
  auto language = string_member(args, "language");
  if (!language) return std::unexpected(std::move(language.error()));

  if (*format) {
    if (auto valid = validate_pattern(**format); !valid)
      return std::unexpected(ToolError::invalid(valid.error()));
  }
  // Both arguments are checked before either preference changes.
  std::optional<std::optional<Language>> new_language;
  if (*language) {
    if (args::ascii_lower(cos::trim_white_space(**language)) == "auto") {
      // The two optional layers differ: an empty outer one means no change was asked for, an empty
      // inner one means clear the preference. emplace fills the outer layer; assigning
      // std::nullopt would leave it empty and "auto" would do nothing.
      new_language.emplace(std::nullopt);
    } else if (auto parsed = parse_language(**language)) {
      new_language.emplace(*parsed);
    } else {
      return std::unexpected(
          ToolError::invalid(fmt::format("unknown date language {} (use one of en, ru)", **language)));
    }
  }
  if (new_language) {
    if (*new_language) {
      // Stores the code from LANGUAGES and not the caller's spelling, so " RU " is kept as "ru".
      session.date_language = std::string(language_code(**new_language));
    } else {
      session.date_language.reset();
    }
  }
  if (*format) {
    const std::string_view trimmed = cos::trim_white_space(**format);
    // The default pattern is held as no preference, so pattern_in_force supplies it and the
    // session keeps no copy.
    if (trimmed == DEFAULT_PATTERN) {
      session.date_format.reset();
    } else {
      session.date_format = std::string(trimmed);
    }
  }

  // Runs after the preferences are stored and passes none of its own, so the answer shows the date
  // as the new settings write it.
  auto today = format_today(session, std::nullopt, std::nullopt);
  if (!today) return std::unexpected(ToolError::failed_owned(std::move(today.error())));

  Json languages = Json::array();
  for (const LanguageName& entry : LANGUAGES)
    languages.push_back(Json{{"code", entry.code}, {"name", entry.name}});
  Json presets = Json::array();
  for (std::string_view preset : PRESETS) presets.push_back(preset);
  // "auto" is answered only when no language is held; the dates themselves are then written in
  // English.
  const std::string_view language_word =
      session.date_language ? std::string_view(language_code(language_in_force(session))) : "auto";
  Json answer{
      {"format", pattern_in_force(session)},    {"language", language_word},
      {"languages", std::move(languages)},      {"presets", std::move(presets)},
      {"unwritable", unwritable_chars(*today)},
  };
  // Moved in last, because unwritable_chars above still has to read the text.
  answer["today"] = std::move(*today);
  return answer;
}

}  // namespace vexa::automation::dates
