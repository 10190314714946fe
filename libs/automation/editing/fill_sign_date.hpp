// The day of a clock for the tools that stamp dates, and the tool
// fill_sign_date_format that reads and sets the session's Fill & Sign date
// pattern and language (the patterns themselves are the engine's:
// engine/fill_sign_dates.hpp).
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

// The ready-made patterns offered to callers, in the order they are shown.
inline constexpr std::string_view PRESETS[] = {
    "m/d/yyyy",    "mm/dd/yyyy",  "d/m/yyyy",     "dd/mm/yyyy",         "dd.mm.yyyy",
    "yyyy-mm-dd",  "yyyy.mm.dd.", "yyyy/mm/dd",   "yyyy/m/d",           "d mmm yyyy",
    "d mmmm yyyy", "mmm d, yyyy", "mmmm d, yyyy", "dddd, mmmm d, yyyy",
};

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

// `format` (a new pattern) and `language` (a code, or "auto" to clear the
// preference); answers the preferences in force, today written with them,
// its unwritable characters, the presets and the languages. A refusal
// leaves both preferences as they were.
JsonAnswer fill_sign_date_format(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::dates
