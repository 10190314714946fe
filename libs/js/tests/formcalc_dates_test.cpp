// FormCalc's calendar, date pictures, number words, and the date, time,
// unit and WordNum built-ins.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "formcalc_family_calls.hpp"
#include "js/formcalc/builtins.hpp"
#include "js/formcalc/dates.hpp"

namespace vexa::js::formcalc {
namespace {

using dates::CalendarDate;
using testing::Arg;
using testing::num;
using testing::text;

// NaN and infinity have no whole-number value, and converting them to an integer type is undefined
// in C++, so the built-ins must sort them out before they cut a number to a day, a millisecond or
// a format index.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(FormcalcCalendar, DayNumbersNameTheirDates) {
  struct Case {
    std::int64_t day;
    CalendarDate date;
  };
  // Day 1 is 1900-01-01, so day 0 and the negative days run back from 1899-12-31. 1900 is not a
  // leap year: day 59 is February 28 and day 60 is March 1. Year 0 exists and is a leap year,
  // which is why 0001-01-01 and 0000-01-01 lie 366 days apart, at -693,594 and -693,960.
  const std::vector<Case> cases = {
      {1, {1900, 1, 1}},          {0, {1899, 12, 31}},      {-1, {1899, 12, 30}},
      {59, {1900, 2, 28}},        {60, {1900, 3, 1}},       {25'568, {1970, 1, 1}},
      {36'584, {2000, 2, 29}},    {45'355, {2024, 3, 5}},   {2'958'464, {9999, 12, 31}},
      {2'958'465, {10000, 1, 1}}, {-693'594, {1, 1, 1}},    {-693'595, {0, 12, 31}},
      {-693'960, {0, 1, 1}},      {-693'961, {-1, 12, 31}},
  };
  // Both directions are checked against the table, since two functions that were wrong in the same
  // way would still undo each other.
  for (const auto& c : cases) {
    EXPECT_EQ(dates::date_of_day(c.day), c.date) << c.day;
    EXPECT_EQ(dates::day_of_date(c.date), c.day) << c.day;
  }
}

// The civil calendar of the standard library is the oracle over its range.
TEST(FormcalcCalendar, AgreesWithTheCivilCalendarAcrossItsRange) {
  using namespace std::chrono;
  // The library counts days from 1970-01-01, which is FormCalc day 25,568, so adding this turns
  // one count into the other.
  constexpr std::int64_t kDayOfEpoch = 25'568;
  // Takes a day counted from 1970, lets the library name its date, and expects both conversions to
  // agree with that.
  const auto check = [&](std::int64_t since_epoch) {
    const year_month_day civil{sys_days{days{since_epoch}}};
    const CalendarDate expected{int(civil.year()), int(unsigned(civil.month())), int(unsigned(civil.day()))};
    const std::int64_t day = since_epoch + kDayOfEpoch;
    // A failed ASSERT returns from this lambda alone: the second comparison is skipped for that
    // day, and the loops carry on with the next.
    ASSERT_EQ(dates::date_of_day(day), expected) << day;
    ASSERT_EQ(dates::day_of_date(expected), day) << day;
  };
  // Every day from 1590 to 2410, then every 97th day across years -32,000
  // to 32,000.
  const auto first = sys_days{year{1590} / 1 / 1}.time_since_epoch().count();
  const auto last = sys_days{year{2410} / 12 / 31}.time_since_epoch().count();
  // About 300,000 consecutive days, enough to pass the century years 1700, 1800, 1900, 2100, 2200
  // and 2300, which are not leap years, and 1600, 2000 and 2400, which are.
  for (std::int64_t d = first; d <= last; ++d) check(d);
  // The standard year type holds -32,767 to 32,767, so the bounds stay just inside what the
  // library can represent.
  const auto low = sys_days{year{-32'000} / 1 / 1}.time_since_epoch().count();
  const auto high = sys_days{year{32'000} / 12 / 31}.time_since_epoch().count();
  // 97 is prime and shares no factor with 7 or 12, so the samples drift through weekdays and
  // months instead of landing on the same ones.
  for (std::int64_t d = low; d <= high; d += 97) check(d);
}

TEST(FormcalcCalendar, ExtremeDayNumbersRoundTrip) {
  // The largest 64-bit day number lies about 2.5e16 years away, far beyond a 32-bit year, so the
  // round trip also shows that no step on the way there or back overflows.
  for (const std::int64_t day :
       {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
        std::int64_t{-100'000'000}, std::int64_t{100'000'000}}) {
    const CalendarDate date = dates::date_of_day(day);
    // The ranges are checked separately because a date with an impossible month could still
    // convert back to the same day.
    EXPECT_GE(date.month, 1);
    EXPECT_LE(date.month, 12);
    EXPECT_GE(date.day, 1);
    EXPECT_LE(date.day, 31);
    EXPECT_EQ(dates::day_of_date(date), day);
  }
}

TEST(FormcalcCalendar, ReadsDatesWithPictures) {
  struct Case {
    const char* text;
    const char* picture;
    std::optional<CalendarDate> date;
  };
  const CalendarDate march5{2024, 3, 5};
  // A run of one picture letter is one field and takes at most as many digits as the run is long,
  // so "20240305" splits into 4, 2 and 2, while "2024-3-5" may use fewer. Four letters take the
  // year as written, so "24" is the year 24. A picture without month or day means January or the
  // first, but one without a year gives no date. Text left over after the picture is ignored; text
  // that ends too early is not accepted. The highest year accepted here is 200,000.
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
    // Optionals are compared, so a case that expects no date fails if any date comes back, and the
    // other way round.
    EXPECT_EQ(dates::parse_date(c.text, c.picture), c.date) << c.text << " with " << c.picture;
  }
}

TEST(FormcalcCalendar, WritesDatesWithPictures) {
  struct Case {
    CalendarDate date;
    const char* picture;
    const char* text;
  };
  const CalendarDate march5{2024, 3, 5};  // a Tuesday
  // MM means the month wherever it stands, so "HH:MM:SS J" gives "HH:03:SS J" and letters without
  // a meaning are copied. Longer runs fall back on the longest form: five M write the full month
  // name. One or two E give the weekday as a number from Sunday = 1, so Tuesday is 3 and Saturday
  // 7. Case is ignored even inside a run, so "eEe" is one letter, the run of an E on each side of
  // which nothing splits it, and "YY" of the year -5 is 95, counted up from -100.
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

TEST(FormcalcCalendar, NumberWords) {
  struct Case {
    std::uint64_t n;
    const char* words;
  };
  // Tens and ones are joined by a hyphen and hundreds by a space, without an "and". The function
  // covers one group below 1000; larger numbers, with Thousand to Billion, are tested through
  // WordNum further down.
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

// Calls the date built-ins directly, without a script, so arguments can be values a script could
// hardly write, such as NaN, or ones that fail when they are evaluated.
class FormcalcDateBuiltins : public testing::FamilyCalls {
 protected:
  // The name must already be in lower case, because the handler does not fold it;
  // OtherNamesAreNotTheirs shows that "Date" is not recognised.
  Result<Value> call(std::string_view lower, const std::vector<Arg>& args) {
    // The base function must be named in full, since this two-argument call hides it.
    return FamilyCalls::call(&call_date_builtin, lower, args);
  }
};

TEST_F(FormcalcDateBuiltins, GiveTheirResults) {
  struct Case {
    const char* name;
    std::vector<Arg> args;
    Value result;
  };
  const std::string mar5 = "Mar 5, 2024";
  // Numbers are cut toward zero: -0.5 is day 0, or Dec 31, 1899. Time 45,015,500 is 43,200,000 +
  // 1,800,000 + 15,500 ms, or 12:30:15. num2time wraps after 24 hours, but time2num does not, so
  // "25:00" stays 90,000,000. A time field counts for at most 1,000,000: "0:0:2e6" gives 1e9, not
  // 2e9. A value without a unit is in inches, so "10" in mm is 254. WordNum rounds to cents before
  // its upper limit is checked, so 999,999,999,999.995 is already too large.
  const std::vector<Case> cases = {
      {"num2date", {45'355}, text(mar5)},
      {"num2date", {45'355, "EEEE, MMMM D, YYYY"}, text("Tuesday, March 5, 2024")},
      {"num2date", {"45355"}, text(mar5)},
      {"num2date", {45'355.9}, text(mar5)},
      {"num2date", {1}, text("Jan 1, 1900")},
      {"num2date", {0}, text("Dec 31, 1899")},
      {"num2date", {-0.5}, text("Dec 31, 1899")},
      {"num2date", {-1}, text("Dec 30, 1899")},
      {"num2date", {45'355, nullptr}, text("")},
      {"num2date", {1e8}, Value::null()},
      {"num2date", {-1e8}, Value::null()},
      {"num2date", {kNaN}, Value::null()},
      {"num2date", {kInf}, Value::null()},
      {"date2num", {"2024-03-05"}, num(45'355)},
      {"date2num", {"20240305"}, num(45'355)},
      {"date2num", {"2024-02-30"}, num(0)},
      {"date2num", {"1900-01-01"}, num(1)},
      {"date2num", {"Mar 5, 2024"}, num(0)},  // the default picture is YYYY-MM-DD
      {"date2num", {"Mar 5, 2024", "MMM D, YYYY"}, num(45'355)},
      {"date2num", {"March 5, 2024", "MMMM D, YYYY"}, num(45'355)},
      {"date2num", {"mar 5, 2024", "MMM D, YYYY"}, num(45'355)},
      {"date2num", {"Tue, Mar 5, 2024", "EEE, MMM D, YYYY"}, num(0)},
      {"date2num", {"05/03/24", "DD/MM/YY"}, num(45'355)},
      {"date2num", {"3/5/99", "M/D/YY"}, num(36'223)},
      {"date2num", {"2024-03-05 trailing", "YYYY-MM-DD"}, num(45'355)},
      {"date2num", {"2024-03-05", "DD/MM/YY"}, num(45'355)},  // falls back to YYYY-MM-DD
      {"date2num", {"20240305", "DD/MM/YY"}, num(45'355)},    // falls back to YYYYMMDD
      {"date2num", {nullptr}, num(0)},
      {"isodate2num", {"2024-03-05"}, num(45'355)},
      {"isodate2num", {"20240305"}, num(45'355)},
      {"isodate2num", {"1899-12-30"}, num(-1)},
      {"num2time", {45'015'500}, text("12:30:15")},
      {"num2time", {45'015'999.9}, text("12:30:15")},
      {"num2time", {90'000'000}, text("01:00:00")},
      {"num2time", {999}, text("00:00:00")},
      {"num2time", {1e300}, text("12:41:36")},
      {"num2time", {-1}, Value::null()},
      {"num2time", {kNaN}, Value::null()},
      {"num2time", {kInf}, Value::null()},
      {"num2gmtime", {45'015'500}, text("12:30:15")},
      {"time2num", {"12:30"}, num(45'000'000)},
      {"time2num", {"T12:30:15.5Z"}, num(45'015'500)},
      {"time2num", {"t1z"}, num(3'600'000)},
      {"time2num", {"noon"}, num(0)},
      {"time2num", {"25:00"}, num(90'000'000)},
      {"time2num", {" +1 : 2 : 3 "}, num(3'723'000)},
      {"time2num", {"1:2:3:4"}, num(3'723'000)},
      {"time2num", {"1:-2"}, num(3'600'000)},
      {"time2num", {"1:2:-3"}, num(3'720'000)},
      {"time2num", {"1:2:inf"}, num(3'720'000)},
      {"time2num", {"0:0:2e6"}, num(1e9)},
      {"time2num", {"2000000"}, num(3.6e12)},
      {"time2num", {"99999999999999999999999:00"}, num(0)},
      {"time2num", {"T"}, num(0)},
      {"isotime2num", {"T12:30:15.5Z"}, num(45'015'500)},
      {"datefmt", {}, text("MMM D, YYYY")},
      {"datefmt", {0}, text("MMM D, YYYY")},
      {"datefmt", {1}, text("M/D/YY")},
      {"datefmt", {2}, text("MMM D, YYYY")},
      {"datefmt", {3}, text("MMMM D, YYYY")},
      {"datefmt", {4.9}, text("EEEE, MMMM D, YYYY")},
      {"datefmt", {5}, text("MMM D, YYYY")},
      {"datefmt", {kNaN}, text("MMM D, YYYY")},
      {"localdatefmt", {1}, text("M/D/YY")},
      {"timefmt", {3}, text("HH:MM:SS")},
      {"localtimefmt", {}, text("HH:MM:SS")},
      {"unittype", {"12 Millimeters"}, text("mm")},
      {"unittype", {"3 furlongs"}, text("in")},
      {"unittype", {""}, text("in")},
      {"unittype", {"2 picas"}, text("in")},
      {"unittype", {"1 inch."}, text("in")},
      {"unittype", {"1 PICA"}, text("pc")},
      {"unittype", {"  -1.5 CM  "}, text("cm")},
      {"unittype", {"10 points"}, text("pt")},
      {"unittype", {"5"}, text("in")},
      {"unitvalue", {"2.54cm", "in"}, num(1)},
      {"unitvalue", {"1in"}, num(1)},
      {"unitvalue", {"1in", "cm"}, num(2.54)},
      {"unitvalue", {"72pt", "in"}, num(1)},
      {"unitvalue", {"10", "mm"}, num(254)},
      {"unitvalue", {"3cm", "  "}, num(3)},
      {"unitvalue", {"1 inch", " POINTS "}, num(72)},
      {"unitvalue", {"6pc", "pt"}, num(72)},
      {"unitvalue", {"25.4mm", "pt"}, num(72)},
      {"unitvalue", {"abc", "cm"}, num(0)},
      {"wordnum", {123.45}, text("One Hundred Twenty-Three")},
      {"wordnum", {123.45, 2}, text("One Hundred Twenty-Three Dollars And 45 Cents")},
      {"wordnum", {1.01, 2}, text("One Dollar And 01 Cent")},
      {"wordnum", {0.995, 2}, text("One Dollar And 00 Cents")},
      {"wordnum", {0, 2}, text("Zero Dollars And 00 Cents")},
      {"wordnum", {2.1, 2}, text("Two Dollars And 10 Cents")},
      {"wordnum", {21.99, 2}, text("Twenty-One Dollars And 99 Cents")},
      {"wordnum", {0}, text("Zero")},
      {"wordnum", {5, 1}, text("Five")},
      {"wordnum", {"12"}, text("Twelve")},
      {"wordnum", {1000}, text("One Thousand")},
      {"wordnum", {1001}, text("One Thousand One")},
      {"wordnum", {1'000'000}, text("One Million")},
      {"wordnum", {2'000'001}, text("Two Million One")},
      {"wordnum",
       {999'999'999'999.0},
       text("Nine Hundred Ninety-Nine Billion Nine Hundred Ninety-Nine Million Nine Hundred Ninety-Nine "
            "Thousand Nine Hundred Ninety-Nine")},
      {"wordnum", {999'999'999'999.995, 2}, text("")},  // rounds up to a trillion
      {"wordnum", {-1}, text("")},
      {"wordnum", {1e12}, text("")},
      {"wordnum", {kNaN}, text("")},
  };
  for (const auto& c : cases) {
    // The index in the message is the distance from the start of the vector, which works because c
    // is a reference to the element and not a copy.
    EXPECT_TRUE(testing::same_value(c.result, call(c.name, c.args)))
        << c.name << " case " << (&c - cases.data());
  }
}

TEST_F(FormcalcDateBuiltins, DateAndTimeReadTheClockInUtc) {
  using namespace std::chrono;
  // The system clock counts from 1970 in UTC, so its milliseconds can be compared with the
  // built-ins without any time zone.
  const auto now_ms = [] {
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  };
  // The clock is read on both sides of the calls, so the correct answers must lie between the two
  // readings however slowly the test runs.
  const auto before = now_ms();
  const auto date = call("date", {});
  const auto time = call("time", {});
  const auto after = now_ms();
  // Both results are needed below, and reading a number from a failed one is not allowed.
  ASSERT_TRUE(date && time);
  // Dividing by the 86,400,000 ms of a day gives whole days since 1970, and adding 25,568 makes
  // them FormCalc days. The lower and upper bounds differ only if midnight passes during the test.
  EXPECT_GE(date->number, double(before / 86'400'000 + 25'568));
  EXPECT_LE(date->number, double(after / 86'400'000 + 25'568));
  // The time of day may wrap past midnight between the readings.
  const double lo = double(before % 86'400'000);
  const double hi = double(after % 86'400'000);
  // Without midnight in between, the time lies within the two readings. If it passed, say from
  // 86,399,990 to 5, a correct time is either at least the first or at most the second, and a
  // plain range check would reject it.
  if (lo <= hi) {
    EXPECT_GE(time->number, lo);
    EXPECT_LE(time->number, hi);
  } else {
    EXPECT_TRUE(time->number >= lo || time->number <= hi);
  }
  // The time must be a whole number of milliseconds.
  EXPECT_EQ(time->number, std::trunc(time->number));
}

TEST_F(FormcalcDateBuiltins, ArgumentsTheyDoNotReadAreNeverEvaluated) {
  // Each call is complete; an extra failing argument (a locale, a format)
  // must change nothing.
  struct Case {
    const char* name;
    std::vector<Arg> args;
  };
  // Each entry lists every argument its function reads, so one more lands where nothing looks. An
  // entry that is too short would have the failing argument read: num2date needs its picture "D"
  // here, while timefmt reads nothing at all.
  const std::vector<Case> cases = {
      {"date", {}},
      {"time", {}},
      {"timefmt", {}},
      {"localtimefmt", {}},
      {"num2date", {45'355, "D"}},
      {"date2num", {"2024-03-05", "YYYY-MM-DD"}},
      {"isodate2num", {"2024-03-05"}},
      {"num2time", {1000}},
      {"num2gmtime", {1000}},
      {"time2num", {"1:00"}},
      {"isotime2num", {"1:00"}},
      {"datefmt", {1}},
      {"localdatefmt", {3}},
      {"unittype", {"1cm"}},
      {"unitvalue", {"1in", "cm"}},
      {"wordnum", {1.5, 2}},
  };
  for (const auto& c : cases) {
    // A copy, because the unchanged list is still needed for the plain call.
    auto with_extra = c.args;
    with_extra.push_back(Arg::fails("localeNotRead"));
    const auto plain = call(c.name, c.args);
    const auto extra = call(c.name, with_extra);
    ASSERT_TRUE(plain.has_value()) << c.name << ": " << plain.error();
    // The clock may move on between the two calls, so for these two it is enough that the extra
    // argument causes no error. The string_view makes == compare the characters instead of the
    // pointers.
    if (c.name == std::string_view("time") || c.name == std::string_view("date")) {
      EXPECT_TRUE(extra.has_value()) << c.name;
    } else {
      EXPECT_TRUE(testing::same_value(*plain, extra)) << c.name;
    }
  }
}

TEST_F(FormcalcDateBuiltins, AnArgumentsErrorEndsTheCallInReadingOrder) {
  struct Case {
    const char* name;
    std::vector<Arg> args;
    const char* failing;  // the argument whose error ends the call
  };
  // Where both arguments fail, the error returned shows which was read first. Where the first one
  // is good, the error proves that the second is read at all.
  const std::vector<Case> cases = {
      {"num2date", {Arg::fails("first"), Arg::fails("second")}, "first"},
      {"num2date", {1, Arg::fails("second")}, "second"},
      {"date2num", {Arg::fails("first"), Arg::fails("second")}, "first"},
      {"date2num", {"2024-03-05", Arg::fails("second")}, "second"},
      {"isodate2num", {Arg::fails("first")}, "first"},
      {"num2time", {Arg::fails("first")}, "first"},
      {"time2num", {Arg::fails("first")}, "first"},
      {"datefmt", {Arg::fails("first")}, "first"},
      {"unittype", {Arg::fails("first")}, "first"},
      {"unitvalue", {Arg::fails("first"), Arg::fails("second")}, "first"},
      {"unitvalue", {"1in", Arg::fails("second")}, "second"},
      {"wordnum", {Arg::fails("first"), Arg::fails("second")}, "first"},
      {"wordnum", {1, Arg::fails("second")}, "second"},
  };
  for (const auto& c : cases) {
    const auto result = call(c.name, c.args);
    // There is an error to read only if the call failed, so this has to stop the test before the
    // comparison below.
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), failure_of(c.failing)) << c.name;
  }
}

TEST_F(FormcalcDateBuiltins, ScriptsCallThemByAnyCaseAndEvaluateOnlyWhatIsRead) {
  struct Case {
    const char* source;
    Value result;
  };
  // `bump` counts its calls in n: the locale and format arguments never
  // run it, the arguments that are read run it once each.
  const std::string prelude = "var n = 0\nfunc bump() do n = n + 1\n1 endfunc\n";
  // The last statement of the counting scripts is n, so the count becomes the result. In the
  // second of them the calls add 1, 1, 2, 1, 1, 1, 1, 2 and 2, which makes 12; a skipped or
  // repeated evaluation would change the sum. The mixed-case names check that scripts reach the
  // lower-case handler names.
  const std::vector<Case> cases = {
      {"NUM2DATE(45355)", text("Mar 5, 2024")},
      {"date2NUM(\"2024-03-05\") - IsoDate2Num(\"2024-03-04\")", num(1)},
      {"WordNum(123.45, 2)", text("One Hundred Twenty-Three Dollars And 45 Cents")},
      {"UnitValue(\"1in\", \"cm\") * 100", num(254)},
      {"Num2Date(45355, \"D\", bump())\nNum2Time(1000, bump(), bump())\nNum2GMTime(1000, bump())\n"
       "Time2Num(\"1:00\", bump())\nIsoTime2Num(\"1:00\", bump())\nIsoDate2Num(\"2024-03-05\", bump())\n"
       "Date2Num(\"2024-03-05\", \"YYYY-MM-DD\", bump())\nDateFmt(1, bump())\nLocalDateFmt(1, bump())\n"
       "TimeFmt(bump())\nLocalTimeFmt(bump())\nDate(bump())\nTime(bump())\nUnitType(\"1cm\", bump())\n"
       "UnitValue(\"1in\", \"cm\", bump())\nWordNum(1, 0, bump())\nn",
       num(0)},
      {"Num2Date(bump())\nNum2Date(1, bump())\nDate2Num(bump(), bump())\nNum2Time(bump())\n"
       "Time2Num(bump())\nDateFmt(bump())\nUnitType(bump())\nUnitValue(bump(), bump())\n"
       "WordNum(bump(), bump())\nn",
       num(12)},
      {"Format(\"DD.MM.YY\", 45355)", text("05.03.24")},
      {"Parse(\"MMM D, YYYY\", \"mar 5, 2024\")", text("2024-03-05")},
  };
  for (const auto& c : cases) {
    // The prelude is put in front of each source, so n starts at 0 again and bump is defined
    // before it is used.
    EXPECT_TRUE(testing::same_value(c.result, run(prelude + c.source))) << c.source;
  }
}

TEST_F(FormcalcDateBuiltins, OtherNamesAreNotTheirs) {
  // The list holds names of other families, the empty name, the start of a longer name, "date2",
  // and a capitalised "Date", so neither a partial match nor a different case may count.
  for (const char* name : {"sum", "pmt", "format", "", "date2", "Date"}) {
    // No value means that the name does not belong to this family, which differs from a result
    // that holds an error.
    EXPECT_FALSE(call_date_builtin(context_, name, {}).has_value()) << name;
  }
}

}  // namespace
}  // namespace vexa::js::formcalc
