// The month and weekday names that util.printd writes and util.scand reads.
#pragma once

#include <array>
#include <string>

namespace vexa::js::format {

// Four lists, always in this shape: months January first, weekdays Sunday
// first.
struct DateNames {
  std::array<std::string, 12> full_months;
  std::array<std::string, 12> short_months;
  std::array<std::string, 7> full_weekdays;
  std::array<std::string, 7> short_weekdays;
};

// "January" ... "December", "Jan" ... "Dec", "Sunday" ... "Saturday",
// "Sun" ... "Sat".
const DateNames& english_date_names();

}  // namespace vexa::js::format
