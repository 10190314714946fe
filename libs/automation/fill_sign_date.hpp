// The dates that Fill & Sign types: the date patterns (runs of y, m and d
// standing for the year, month and day, a backslash showing the next
// character as it is), the languages of month and weekday names, today's
// date in the session's local time, and the tool fill_sign_date_format that
// reads and sets the session's pattern and language preferences.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::dates {

// The pattern when the session holds none.
inline constexpr std::string_view DEFAULT_PATTERN = "m/d/yyyy";
// The longest pattern, in characters.
inline constexpr std::size_t MAX_PATTERN_CHARS = 64;

// The languages of month and weekday names.
enum class Language : std::uint8_t { English, Russian };

struct LanguageName {
  std::string_view code;
  std::string_view name;
};
inline constexpr LanguageName LANGUAGES[] = {{"en", "English"}, {"ru", "Русский"}};

// The ready-made patterns offered to callers, in the order they are shown.
inline constexpr std::string_view PRESETS[] = {
    "m/d/yyyy",    "mm/dd/yyyy",  "d/m/yyyy",     "dd/mm/yyyy",         "dd.mm.yyyy",
    "yyyy-mm-dd",  "yyyy.mm.dd.", "yyyy/mm/dd",   "yyyy/m/d",           "d mmm yyyy",
    "d mmmm yyyy", "mmm d, yyyy", "mmmm d, yyyy", "dddd, mmmm d, yyyy",
};

// A language code: surrounding white space and ASCII case ignored; none for
// a code outside LANGUAGES.
std::optional<Language> parse_language(std::string_view text);
std::string_view language_code(Language language);

// Checks a pattern (surrounding white space ignored); the refusal is the
// message the caller shows.
std::expected<void, std::string> validate_pattern(std::string_view pattern);

// A day of the civil calendar.
struct CivilDate {
  std::int32_t year = 1970;
  std::uint32_t month = 1;    // 1..12
  std::uint32_t day = 1;      // 1..31
  std::uint32_t weekday = 4;  // 0 Sunday .. 6 Saturday
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// The day of a count of seconds since 1970-01-01 00:00 (any sign).
CivilDate civil_date(std::int64_t seconds);

// Today in the session's local time: its clock plus its offset from UTC
// (none when it has a clock of its own and no offset, else the system
// zone's).
CivilDate local_today(const engine::Session& session);

// The date written with a pattern that validate_pattern accepts (white space
// around it ignored): a year of more digits than its code shows keeps them
// all ("yyyy"), or its last two ("yy").
std::string format_date(std::string_view pattern, Language language, const CivilDate& date);

// The pattern and language the session holds, or the defaults.
std::string_view pattern_in_force(const engine::Session& session);
Language language_in_force(const engine::Session& session);

// Today written with the pattern (the session's when none is given) and the
// language (likewise); a pattern that validate_pattern refuses gives its
// message.
std::expected<std::string, std::string> format_today(const engine::Session& session,
                                                     std::optional<std::string_view> pattern,
                                                     std::optional<Language> language);

// The distinct characters of a UTF-8 text, in the order they first appear,
// that the standard fonts cannot write (outside Western European text); an
// invalid sequence counts as U+FFFD.
std::string unwritable_chars(std::string_view text);

// `format` (a new pattern) and `language` (a code, or "auto" to clear the
// preference); answers the preferences in force, today written with them,
// its unwritable characters, the presets and the languages. A refusal
// leaves both preferences as they were.
JsonAnswer fill_sign_date_format(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::dates
