/*
 * Exercises util_printd, which expands a picture string against a DateParts and a table of names,
 * together with the helpers that feed it. Most tests walk a table of cases through the local
 * printd wrapper, which supplies the English names and a fixed Tuesday unless a case passes its
 * own date. The remaining tests call the lower steps directly: turning a method's double into a
 * date part, writing a padded number, and choosing a built-in picture. Months and weekdays are
 * zero-based throughout, so month 2 is March and weekday 2 is Tuesday.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "js/format/printd.hpp"

namespace vexa::js::format {
namespace {

// The ends of the 64-bit range serve both as inputs that could overflow and as the values huge
// doubles saturate to.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Tuesday 5 March 2024, 07:08:09.
constexpr DateParts kTuesday{2024, 2, 5, 2, 7, 8, 9};

// A failure is folded into the returned text, so a table case that hits an error shows its message
// in the mismatch instead of dereferencing an empty result.
std::string printd(std::string_view picture, const DateParts& date = kTuesday) {
  auto text = util_printd(picture, date, english_date_names());
  return text ? *text : "error: " + message(text.error());
}

// Changes the year alone. The weekday stays 2 even where the calendar disagrees, because the parts
// are formatted independently of each other.
DateParts with_year(std::int64_t year) {
  DateParts date = kTuesday;
  date.year = year;
  return date;
}
DateParts at(std::int64_t hours, std::int64_t minutes) {
  DateParts date = kTuesday;
  date.hours = hours;
  date.minutes = minutes;
  return date;
}

// The selector is truncated towards zero, so 1.9 picks picture 1 and -0.9 picks picture 0. NaN
// counts as 0, and whole values other than 0 and 1 share one picture. 4294967297 is 2^32 + 1:
// wrapped to 32 bits it would be 1 and wrongly give the "2024.03.05" form.
TEST(FormatPrintd, NumbersSelectTheBuiltInPictures) {
  struct Case {
    double selector;
    std::string_view expected;
  };
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0, "D:20240305070809"},
      {1, "2024.03.05 07:08:09"},
      {2, "3/5/24 7:08:09 am"},
      {7, "3/5/24 7:08:09 am"},
      {-1, "3/5/24 7:08:09 am"},
      {1.9, "2024.03.05 07:08:09"},
      {-0.9, "D:20240305070809"},
      {kNaN, "D:20240305070809"},
      // Saturation, not wrapping: 2^32 stays far from 0, and so do the
      // infinities.
      {4294967296.0, "3/5/24 7:08:09 am"},
      {4294967297.0, "3/5/24 7:08:09 am"},
      {kInf, "3/5/24 7:08:09 am"},
      {-kInf, "3/5/24 7:08:09 am"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printd(builtin_picture(c.selector)), c.expected) << c.selector;
  }
}

// A run longer than the longest form of its letter behaves like that longest form, and "yyy" falls
// back to two digits. Case matters: "m" is the month, "M" the minutes, while "Y" or "S" is plain
// text.
TEST(FormatPrintd, EveryDirectiveAndRunLength) {
  struct Case {
    std::string_view picture;
    std::string_view expected;
  };
  // In "\\mm" the backslash consumes just the first m, leaving a run of one, hence "m3" and not
  // "m03". Expected strings such as "\xA9" "03" are split because a hex escape would otherwise
  // swallow the digits after it.
  const Case cases[] = {
      {"y", "24"},        {"yy", "24"},       {"yyy", "24"},      {"yyyy", "2024"},    {"yyyyyy", "2024"},
      {"m", "3"},         {"mm", "03"},       {"mmm", "Mar"},     {"mmmm", "March"},   {"mmmmmm", "March"},
      {"d", "5"},         {"dd", "05"},       {"ddd", "Tue"},     {"dddd", "Tuesday"}, {"ddddd", "Tuesday"},
      {"H", "7"},         {"HH", "07"},       {"HHHH", "07"},     {"h", "7"},          {"hh", "07"},
      {"hhh", "07"},      {"M", "8"},         {"MM", "08"},       {"MMM", "08"},       {"s", "9"},
      {"ss", "09"},       {"sssss", "09"},    {"t", "a"},         {"tt", "am"},        {"tttt", "am"},
      // Other letters, digits and punctuation are copied.
      {"0", "0"},         {"Y D S T x", "Y D S T x"},             {"", ""},
      {"dddd, mmmm d, yyyy", "Tuesday, March 5, 2024"},
      // Adjacent runs of different letters are separate directives.
      {"yyyymmdd", "20240305"},                {"hhMM", "0708"},
      // A backslash makes the next character literal, a trailing one is
      // written itself.
      {"\\mm", "m3"},     {"\\\\", "\\"},     {"a\\", "a\\"},     {"\\y\\y", "yy"},
      {"\\\xC3\xA9mm", "\xC3\xA9" "03"},  // an escaped two-byte character is copied whole
      {"\xE6\x97\xA5mm", "\xE6\x97\xA5" "03"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printd(c.picture), c.expected) << c.picture;
  }
}

// "yyyy" pads to four characters including the sign, so -5 becomes "-005", and wider years are
// never cut.
TEST(FormatPrintd, YearsOfEveryWidthAndSign) {
  struct Case {
    std::int64_t year;
    std::string_view picture;
    std::string_view expected;
  };
  const Case cases[] = {
      {5, "yyyy", "0005"},
      {-5, "yyyy", "-005"},
      {2005, "yy", "05"},
      {1999, "yy", "99"},
      {2000, "y", "00"},
      {12345, "yyyy", "12345"},
      {-12345, "yyyy", "-12345"},
      // The remainder keeps the year's sign and the sign counts towards the
      // two characters: -5 % 100 is -5, written "-5"; -123 % 100 is -23.
      {-5, "yy", "-5"},
      {-123, "yy", "-23"},
      {kMin, "yyyy", "-9223372036854775808"},
      {kMax, "yy", "07"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printd(c.picture, with_year(c.year)), c.expected) << c.year << " " << c.picture;
  }
}

// Only "h" reduces the hour; "H" writes it as given. The am/pm choice compares the unreduced hour
// with 12, which is why 24 gives "12 pm 24".
TEST(FormatPrintd, HoursOnTheTwelveHourClock) {
  struct Case {
    std::int64_t hours;
    std::int64_t minutes;
    std::string_view picture;
    std::string_view expected;
  };
  const Case cases[] = {
      {12, 30, "HH:MM tt", "12:30 pm"},
      {0, 15, "HH:MM tt", "00:15 am"},
      {0, 15, "h", "12"},
      {12, 0, "hh t", "12 p"},
      {13, 0, "h tt", "1 pm"},
      {23, 59, "hh:MM tt", "11:59 pm"},
      {11, 59, "h:MM tt", "11:59 am"},
      // Out-of-range hours as a method may return them: the remainder keeps
      // the sign (-3 % 12 is -3), a zero remainder is 12, negative hours are
      // "am".
      {-3, 0, "h tt H", "-3 am -3"},
      {-12, 0, "h", "12"},
      {24, 0, "h tt HH", "12 pm 24"},
      {100, 0, "HHH", "100"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printd(c.picture, at(c.hours, c.minutes)), c.expected) << c.hours << " " << c.picture;
  }
}

// Names wrap while numbers do not. Month -13 leaves remainder -1, which becomes 11, "Dec"; weekday
// -8 leaves -1, which becomes 6, "Sat". Month kMax plus one does not fit a signed 64-bit integer,
// yet must still print as 9223372036854775808.
TEST(FormatPrintd, NamesAndNumbersOfOutOfRangeMonthsAndDays) {
  struct Case {
    std::int64_t month;
    std::int64_t day;
    std::int64_t weekday;
    std::string_view picture;
    std::string_view expected;
  };
  const Case cases[] = {
      {0, 7, 0, "mmm mmmm ddd dddd", "Jan January Sun Sunday"},
      {11, 31, 6, "mmm dddd m/d", "Dec Saturday 12/31"},
      // Names take the remainder made non-negative.
      {13, 1, 9, "mmm ddd", "Feb Tue"},
      {-1, 1, -1, "mmmm dddd", "December Saturday"},
      {-13, 1, -8, "mmm ddd", "Dec Sat"},
      // Numbers are written as given, month plus one: -1 + 1 is 0, -2 + 1
      // is -1.
      {-1, 0, 0, "m mm dd", "0 00 00"},
      {-2, -3, 0, "m mm d dd", "-1 -1 -3 -3"},
      {kMax, kMin, 0, "m", "9223372036854775808"},
      {kMin, kMin, 0, "m dd", "-9223372036854775807 -9223372036854775808"},
  };
  for (const auto& c : cases) {
    DateParts date = kTuesday;
    date.month = c.month;
    date.day = c.day;
    date.weekday = c.weekday;
    EXPECT_EQ(printd(c.picture, date), c.expected) << c.picture << " " << c.month;
  }
}

// Table entries are inserted whole: the four-letter "mars" is not shortened for "mmm", and the m
// and d in "mardi" are not read again as directives.
TEST(FormatPrintd, NamesComeFromTheGivenTable) {
  DateNames names = english_date_names();
  names.full_months[2] = "mars";
  names.short_months[2] = "mars";
  names.full_weekdays[2] = "mardi";
  names.short_weekdays[2] = "mar.";
  auto text = util_printd("dddd d mmmm yyyy, ddd mmm", kTuesday, names);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "mardi 5 mars 2024, mar. mars");
}

// Every result is a different number, so two methods wired to each other's parts would change the
// final text.
TEST(FormatPrintd, MethodsFillTheirOwnParts) {
  // Results as an object's methods would give them, looked up by name.
  const std::map<std::string_view, double> results{
      {"getFullYear", 1999}, {"getMonth", 11},  {"getDate", 31},   {"getDay", 5},
      {"getHours", 23},      {"getMinutes", 58}, {"getSeconds", 57},
  };
  DateParts date;
  for (const DateMethod& method : kDateMethods) {
    // The lookup throws for a name absent from the map, so an unexpected entry in kDateMethods
    // fails the test.
    auto part = date_part_from_number(results.at(method.name));
    ASSERT_TRUE(part);
    date.*method.part = *part;
  }
  EXPECT_EQ(printd("yyyy-mm-dd ddd HH:MM:ss", date), "1999-12-31 Fri 23:58:57");
}

// Converting an out-of-range double to an integer is undefined in C++, so values like 1e300 have
// to be clamped to the range ends first. NaN is an error here, unlike in the picture selector,
// where it counts as 0.
TEST(FormatPrintd, MethodResultsAreTruncatedAndNaNIsAnInvalidDate) {
  struct Case {
    double value;
    std::int64_t expected;
  };
  const Case cases[] = {
      {2024.9, 2024}, {-7.9, -7}, {-0.5, 0}, {1e300, kMax}, {-1e300, kMin},
      {std::numeric_limits<double>::infinity(), kMax}, {-std::numeric_limits<double>::infinity(), kMin},
  };
  for (const auto& c : cases) {
    auto part = date_part_from_number(c.value);
    ASSERT_TRUE(part) << c.value;
    EXPECT_EQ(*part, c.expected) << c.value;
  }
  auto nan = date_part_from_number(std::nan(""));
  ASSERT_FALSE(nan);
  EXPECT_EQ(message(nan.error()), "invalid date");
  EXPECT_EQ(message(Error::NeedsDate), "util.printd needs a Date");
}

// Any run above one means at least two characters, not a width equal to the run: 5 with run 3 is
// still "05".
TEST(FormatPrintd, PushNumberFillsToTwoWithTheSign) {
  struct Case {
    std::int64_t value;
    std::size_t run;
    std::string_view expected;
  };
  const Case cases[] = {
      {5, 1, "5"},     {5, 2, "05"},   {5, 3, "05"},  {0, 1, "0"},    {0, 2, "00"},
      {-5, 1, "-5"},   {-5, 2, "-5"},  {123, 2, "123"}, {-123, 2, "-123"},
      {kMin, 2, "-9223372036854775808"}, {kMax, 1, "9223372036854775807"},
  };
  for (const auto& c : cases) {
    // The leading "x" shows that the number is appended and existing text is kept.
    std::string out = "x";
    push_number(out, c.value, c.run);
    EXPECT_EQ(out, "x" + std::string(c.expected)) << c.value << " " << c.run;
  }
}

TEST(FormatPrintd, OutputIsCappedAtOneMebibyte) {
  // "dddd." writes "Tuesday." (8 bytes): 131,072 of them make exactly
  // 1,048,576 bytes.
  std::string picture;
  // The full stop ends each run; without it all the d's would merge into a single directive and
  // write one name.
  for (int i = 0; i < 131072; ++i) picture += "dddd.";
  auto full = util_printd(picture, kTuesday, english_date_names());
  ASSERT_TRUE(full);
  EXPECT_EQ(full->size(), kMaxOutputBytes);

  // The extra "d" writes "5", a single byte past the limit, so the limit itself is allowed and one
  // more byte is refused.
  picture += "d";
  auto over = util_printd(picture, kTuesday, english_date_names());
  ASSERT_FALSE(over);
  EXPECT_EQ(message(over.error()), "util.printd output exceeds 1048576 bytes");

  // Copied characters count towards the limit just as directive output does.
  auto literal = util_printd(std::string(kMaxOutputBytes + 1, 'x'), kTuesday, english_date_names());
  ASSERT_FALSE(literal);
  EXPECT_EQ(literal.error(), Error::PrintdOutput);
}

}  // namespace
}  // namespace vexa::js::format
