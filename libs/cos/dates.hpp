// Reading the date strings of documents ("D:20190501102233+02'00'").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexa::cos {

// A PDF date as "YYYY-MM-DD HH:MM:SS" with its time zone, " UTC" for Z or
// " +02:00", none when the text gives none. An optional "D:" comes first,
// then the year's four digits and, each of two digits and each optional
// only after the one before it, month, day, hour, minute and second; what
// is left out takes the first value of its field (January, the 1st, 00).
// The zone's minutes may be followed by an apostrophe, as some writers do,
// or left out. Nothing when the text is not such a date (a field out of
// range, other characters, digits left over).
std::optional<std::string> readable_date(std::string_view text);

}  // namespace vexa::cos
