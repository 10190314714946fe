// FormCalc's calendar, date pictures and number words.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "js/formcalc/dates.hpp"

namespace vexa::js::formcalc {
namespace {

using dates::CalendarDate;

TEST(FormCalcCalendar, DayNumbersNameTheirDates) {
  struct Case {
    std::int64_t day;
    CalendarDate date;
  };
  const std::vector<Case> cases = {
      {1, {1900, 1, 1}},          {0, {1899, 12, 31}},      {-1, {1899, 12, 30}},
      {59, {1900, 2, 28}},        {60, {1900, 3, 1}},       {25'568, {1970, 1, 1}},
      {36'584, {2000, 2, 29}},    {45'355, {2024, 3, 5}},   {2'958'464, {9999, 12, 31}},
      {2'958'465, {10000, 1, 1}}, {-693'594, {1, 1, 1}},    {-693'595, {0, 12, 31}},
      {-693'960, {0, 1, 1}},      {-693'961, {-1, 12, 31}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dates::date_of_day(c.day), c.date) << c.day;
    EXPECT_EQ(dates::day_of_date(c.date), c.day) << c.day;
  }
}

// The civil calendar of the standard library is the oracle over its range.
TEST(FormCalcCalendar, AgreesWithTheCivilCalendarAcrossItsRange) {
  using namespace std::chrono;
  constexpr std::int64_t kDayOfEpoch = 25'568;
  const auto check = [&](std::int64_t since_epoch) {
    const year_month_day civil{sys_days{days{since_epoch}}};
    const CalendarDate expected{int(civil.year()), int(unsigned(civil.month())), int(unsigned(civil.day()))};
    const std::int64_t day = since_epoch + kDayOfEpoch;
    ASSERT_EQ(dates::date_of_day(day), expected) << day;
    ASSERT_EQ(dates::day_of_date(expected), day) << day;
  };
  // Every day from 1590 to 2410, then every 97th day across years -32,000
  // to 32,000.
  const auto first = sys_days{year{1590} / 1 / 1}.time_since_epoch().count();
  const auto last = sys_days{year{2410} / 12 / 31}.time_since_epoch().count();
  for (std::int64_t d = first; d <= last; ++d) check(d);
  const auto low = sys_days{year{-32'000} / 1 / 1}.time_since_epoch().count();
  const auto high = sys_days{year{32'000} / 12 / 31}.time_since_epoch().count();
  for (std::int64_t d = low; d <= high; d += 97) check(d);
}

TEST(FormCalcCalendar, ExtremeDayNumbersRoundTrip) {
  for (const std::int64_t day :
       {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
        std::int64_t{-100'000'000}, std::int64_t{100'000'000}}) {
    const CalendarDate date = dates::date_of_day(day);
    EXPECT_GE(date.month, 1);
    EXPECT_LE(date.month, 12);
    EXPECT_GE(date.day, 1);
    EXPECT_LE(date.day, 31);
    EXPECT_EQ(dates::day_of_date(date), day);
  }
}

TEST(FormCalcCalendar, ReadsDatesWithPictures) {
  struct Case {
    const char* text;
    const char* picture;
    std::optional<CalendarDate> date;
  };
  const CalendarDate march5{2024, 3, 5};
  const std::vector<Case> cases = {
      {"2024-03-05", "YYYY-MM-DD", march5},
      {" \t2024-03-05\n ", "YYYY-MM-DD", march5},
      {"2024-03-05 trailing", "YYYY-MM-DD", march5},
      {"2024-3-5", "YYYY-MM-DD", march5},
      {"2024-03-05", "yyyy-mm-dd", march5},
      {"20240305", "YYYYMMDD", march5},
      {"5.3.2024", "D.M.YYYY", march5},
      {"005 2024", "DDD YYYY", CalendarDate{2024, 1, 5}},
      {"24-03-05", "YYYY-MM-DD", CalendarDate{24, 3, 5}},
      {"2024", "YYYY", CalendarDate{2024, 1, 1}},
      {"0000-01-01", "YYYY-MM-DD", CalendarDate{0, 1, 1}},
      {"200000-12-31", "YYYYYY-MM-DD", CalendarDate{200'000, 12, 31}},
      // Two-digit years are 1950..2049.
      {"05/03/24", "DD/MM/YY", march5},
      {"3/5/99", "M/D/YY", CalendarDate{1999, 3, 5}},
      {"3/5/7", "M/D/Y", CalendarDate{2007, 3, 5}},
      {"1/1/50", "M/D/YY", CalendarDate{1950, 1, 1}},
      {"1/1/49", "M/D/YY", CalendarDate{2049, 1, 1}},
      // Month names, in full or by three letters, any ASCII case.
      {"March 5, 2024", "MMMM D, YYYY", march5},
      {"mar 5, 2024", "MMM D, YYYY", march5},
      {"MARCH 5, 2024", "MMM D, YYYY", march5},
      {"Mar 5, 2024", "MMMM D, YYYY", march5},
      {"Jun 1 2024", "MMM D YYYY", CalendarDate{2024, 6, 1}},
      {"july 1 2024", "MMM D YYYY", CalendarDate{2024, 7, 1}},
      {"Ju 1 2024", "MMM D YYYY", std::nullopt},
      {"Marc 5, 2024", "MMM D, YYYY", std::nullopt},  // three letters taken, then 'c' is not ' '
      // Weekday letters are literal characters.
      {"Tue, Mar 5, 2024", "EEE, MMM D, YYYY", std::nullopt},
      {"EEE, Mar 5, 2024", "EEE, MMM D, YYYY", march5},
      {"2024T03", "YYYYtMM", std::nullopt},
      // Impossible dates and texts that do not fit the picture.
      {"2024-02-30", "YYYY-MM-DD", std::nullopt},
      {"2024-02-29", "YYYY-MM-DD", CalendarDate{2024, 2, 29}},
      {"2023-02-29", "YYYY-MM-DD", std::nullopt},
      {"1900-02-29", "YYYY-MM-DD", std::nullopt},
      {"2000-02-29", "YYYY-MM-DD", CalendarDate{2000, 2, 29}},
      {"2024-13-01", "YYYY-MM-DD", std::nullopt},
      {"2024-00-10", "YYYY-MM-DD", std::nullopt},
      {"2024-01-00", "YYYY-MM-DD", std::nullopt},
      {"200001-01-01", "YYYYYY-MM-DD", std::nullopt},
      {"99999999999999999999-01-01", "YYYYYYYYYYYYYYYYYYYY-MM-DD", std::nullopt},
      {"2024/03/05", "YYYY-MM-DD", std::nullopt},
      {"2024-03", "YYYY-MM-DD", std::nullopt},
      {"2024-03-", "YYYY-MM-DD", std::nullopt},
      {"2024-03-xx", "YYYY-MM-DD", std::nullopt},
      {"x2024", "YYYY", std::nullopt},
      {"03/05", "MM/DD", std::nullopt},  // no year
      {"", "YYYY", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dates::parse_date(c.text, c.picture), c.date) << c.text << " with " << c.picture;
  }
}

TEST(FormCalcCalendar, WritesDatesWithPictures) {
  struct Case {
    CalendarDate date;
    const char* picture;
    const char* text;
  };
  const CalendarDate march5{2024, 3, 5};  // a Tuesday
  const std::vector<Case> cases = {
      {march5, "MMM D, YYYY", "Mar 5, 2024"},
      {march5, "EEEE, MMMM D, YYYY", "Tuesday, March 5, 2024"},
      {march5, "DD.MM.YY", "05.03.24"},
      {march5, "M/D/YY", "3/5/24"},
      {march5, "dd/mm/yyyy", "05/03/2024"},
      {march5, "DDDD MMMMM EEEEE YYY Y", "05 March Tuesday 2024 24"},
      {march5, "E EE EEE", "3 3 Tue"},
      {march5, "eEe", "e3e"},
      {march5, "HH:MM:SS J", "HH:03:SS J"},
      {march5, "D\u00b0", "5\u00b0"},
      {march5, "", ""},
      {{1899, 12, 31}, "EEEE E", "Sunday 1"},
      {{1899, 12, 30}, "EEE E", "Sat 7"},
      {{5, 1, 1}, "YYYY YY", "0005 05"},
      {{-5, 1, 1}, "YYYY YY", "-0005 95"},
      {{123'456, 1, 1}, "YYYY", "123456"},
  };
  for (const auto& c : cases) EXPECT_EQ(dates::format_date(c.date, c.picture), c.text) << c.picture;
}

TEST(FormCalcCalendar, NumberWords) {
  struct Case {
    std::uint64_t n;
    const char* words;
  };
  const std::vector<Case> cases = {
      {0, "Zero"},
      {7, "Seven"},
      {19, "Nineteen"},
      {20, "Twenty"},
      {21, "Twenty-One"},
      {99, "Ninety-Nine"},
      {100, "One Hundred"},
      {101, "One Hundred One"},
      {110, "One Hundred Ten"},
      {123, "One Hundred Twenty-Three"},
      {400, "Four Hundred"},
      {999, "Nine Hundred Ninety-Nine"},
      {1000, ""},  // beyond one group of three digits
  };
  for (const auto& c : cases) EXPECT_EQ(number_words(c.n), c.words) << c.n;
}

}  // namespace
}  // namespace vexa::js::formcalc
