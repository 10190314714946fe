#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <vector>

#include "js/format/scand.hpp"
#include "js/format/unicode.hpp"

namespace vexa::js::format {
namespace {

// The result as one line: "null", "noon" (today at 12:00), or the date and
// time.
std::string scan(std::string_view picture, std::string_view text, const DateNames& names,
                 double current_year = 2024) {
  const ScanResult result = util_scand(picture, text, names, current_year);
  switch (result.outcome) {
    case ScanOutcome::NoDate:
      return "null";
    case ScanOutcome::TodayAtNoon:
      return "noon";
    case ScanOutcome::Date:
      break;
  }
  const ScannedDate& d = result.date;
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", d.year, d.month, d.day, d.hour, d.minute, d.second);
}

std::string scan(std::string_view picture, std::string_view text, double current_year = 2024) {
  return scan(picture, text, english_date_names(), current_year);
}

struct Case {
  std::string_view picture;
  std::string_view text;
  std::string_view expected;
};

void check(const std::vector<Case>& cases, const DateNames& names = english_date_names()) {
  for (const auto& c : cases) {
    EXPECT_EQ(scan(c.picture, c.text, names), c.expected) << c.picture << " / " << c.text;
  }
}

TEST(FormatScand, NumericDates) {
  check({
      {"mm/dd/yyyy", "1/6/2020", "2020-01-06 00:00:00"},
      {"mm/dd/yyyy", "01/06/2020", "2020-01-06 00:00:00"},
      {"mm/dd/yyyy", "01/06/20", "null"},  // a full year needs four digits
      {"mm/dd/yy", "01/06/20", "2020-01-06 00:00:00"},
      {"mm/dd/yy", "01/06/75", "1975-01-06 00:00:00"},
      {"yy", "49", "2049-01-01 00:00:00"},
      {"yy", "50", "1950-01-01 00:00:00"},
      {"yy", "5", "2005-01-01 00:00:00"},
      {"y", "07", "2007-01-01 00:00:00"},
      {"yyyy", "0005", "0005-01-01 00:00:00"},
      {"yyyy", "20", "null"},
      {"yyyy", "020", "null"},
      {"yyyy", "20200", "null"},
      {"dd/mm", "06/01", "2024-01-06 00:00:00"},  // the current year
      // Separators are never compared; any non-alphanumeric one will do.
      {"mm/dd/yyyy", "01-06-2020", "2020-01-06 00:00:00"},
      {"mm/dd/yyyy", "01 06 , 2020", "2020-01-06 00:00:00"},
      {"mm/dd/yyyy", "01/06/2020/", "null"},
      {"mm/dd/yyyy", " 1/6/2020", "null"},
      {"mm/dd/yyyy", "1/6/2020 ", "null"},
      // Every piece needs its token and no token may be left over.
      {"mm/dd/yyyy", "01/06", "null"},
      {"mm/dd", "01/06/2020", "null"},
      {"mm/dd/yyyy", "01/06/2020 12", "null"},
      {"mm/dd/yyyy", "jan/06/2020", "null"},  // a word for a number field
  });
}

TEST(FormatScand, RangesOfMonthsAndDays) {
  check({
      {"mm/dd/yyyy", "02/30/2020", "null"},
      {"mm/dd/yyyy", "02/29/2020", "2020-02-29 00:00:00"},
      {"mm/dd/yyyy", "02/29/2021", "null"},
      {"mm/dd/yyyy", "02/29/1900", "null"},
      {"mm/dd/yyyy", "02/29/2000", "2000-02-29 00:00:00"},
      {"mm/dd/yyyy", "04/31/2020", "null"},
      {"mm/dd/yyyy", "12/31/2020", "2020-12-31 00:00:00"},
      {"mm/dd/yyyy", "13/01/2020", "null"},
      {"mm/dd/yyyy", "00/00/2020", "2020-01-01 00:00:00"},  // zero counts as one
      {"mm/dd/yyyy", "01/32/2020", "null"},
  });
  // Without a year in the text, February follows the current year.
  EXPECT_EQ(scan("dd/mm", "29/02", 2023), "null");
  EXPECT_EQ(scan("dd/mm", "29/02", 2024), "2024-02-29 00:00:00");
  EXPECT_EQ(scan("dd/mm", "29/02", std::nan("")), "2000-02-29 00:00:00");
  EXPECT_EQ(scan("dd/mm", "06/01", INFINITY), "2000-01-06 00:00:00");
}

TEST(FormatScand, TimesAndMarkers) {
  check({
      {"m/d/yy h:MM tt", "1/6/20 1:45 pm", "2020-01-06 13:45:00"},
      {"m/d/yy h:MM tt", "1/6/20 12:05 am", "2020-01-06 00:05:00"},
      {"m/d/yy h:MM tt", "1/6/20 12:05 pm", "2020-01-06 12:05:00"},
      {"m/d/yy h:MM", "1/6/20 13:00", "null"},
      {"m/d/yy H:MM", "1/6/20 13:00", "2020-01-06 13:00:00"},
      {"m/d/yy H:MM tt", "1/6/20 9:00 pm", "2020-01-06 21:00:00"},
      {"m/d/yy H:MM tt", "1/6/20 12:30 am", "2020-01-06 00:30:00"},  // am turns 12 into 0 with H too
      {"m/d/yy H tt", "1/6/20 13 pm", "2020-01-06 13:00:00"},        // pm adds 12 only below 12
      {"m/d/yy H tt", "1/6/20 13 am", "2020-01-06 13:00:00"},
      {"m/d/yy h tt", "1/6/20 13 pm", "null"},
      {"mm/dd/yyyy hh:MM:ss", "01/06/2020 12:00:00", "2020-01-06 12:00:00"},
      {"mm/dd/yyyy hh:MM:ss", "01/06/2020 00:30:15", "2020-01-06 00:30:15"},
      {"mm/dd/yyyy HH:MM:ss", "01/06/2020 23:59:59", "2020-01-06 23:59:59"},
      {"mm/dd/yyyy HH:MM:ss", "01/06/2020 24:00:00", "null"},
      {"mm/dd/yyyy HH:MM:ss", "01/06/2020 10:60:00", "null"},
      {"mm/dd/yyyy HH:MM:ss", "01/06/2020 10:00:60", "null"},
      {"mm/dd/yyyy HH:MM:ss", "01/06/2020 10:00:123", "null"},
      // A marker without an hour: midnight, or noon with pm.
      {"mm/dd/yyyy tt", "01/06/2020 pm", "2020-01-06 12:00:00"},
      {"mm/dd/yyyy tt", "01/06/2020 am", "2020-01-06 00:00:00"},
      {"mm/dd/yyyy t", "01/06/2020 P", "2020-01-06 12:00:00"},
      {"mm/dd/yyyy t", "01/06/2020 AM", "2020-01-06 00:00:00"},
      {"mm/dd/yyyy t", "01/06/2020 Pm", "2020-01-06 12:00:00"},
      {"mm/dd/yyyy t", "01/06/2020 noon", "null"},
      {"mm/dd/yyyy t", "01/06/2020 5", "null"},
      // "a.m." is two tokens, "a" and "m": the second is left over.
      {"mm/dd/yyyy tt", "01/06/2020 a.m", "null"},
      {"HH:MM", "10:30", "null"},  // no date field
      {"", "10:30", "null"},
  });
}

TEST(FormatScand, OneNumberFillsAdjacentFields) {
  check({
      {"yyyymmdd", "20200106", "2020-01-06 00:00:00"},
      {"yyyymmdd", "2020016", "null"},  // 7 digits: no leading part of 4, 2, 2 adds up
      {"yyyymmddHHMMss", "20200106143005", "2020-01-06 14:30:05"},
      {"yymmdd", "200106", "2020-01-06 00:00:00"},
      {"mdyy", "1620", "2020-01-06 00:00:00"},  // widths 1, 1, 2
      {"mmddyy", "010620", "2020-01-06 00:00:00"},
      // Four digits fill month and day (16 and 20), leaving the year without
      // a token.
      {"mmddyy", "1620", "null"},
      // Six digits fill the year and the month; the day has no token.
      {"yyyymmdd", "202001", "null"},
      // The fields take separate tokens just as well.
      {"yyyymmdd", "2020 01 06", "2020-01-06 00:00:00"},
      {"yyyymmdd", "2020 1 6", "2020-01-06 00:00:00"},
      {"ddmm", "6 1", "2024-01-06 00:00:00"},
      {"mmdd", "1", "null"},
      {"ddmmyyyy", "6012020", "null"},
      // A separator in the picture keeps the fields apart.
      {"mm/dd", "0106", "null"},
      {"yyyy-mm", "202001", "null"},
  });
}

TEST(FormatScand, MonthAndWeekdayNames) {
  check({
      {"dddd, mmmm d, yyyy", "Monday, January 6, 2020", "2020-01-06 00:00:00"},
      {"mmmm d, yyyy", "Monday, January 6, 2020", "null"},  // the weekday meets the month field
      {"d mmm yyyy", "6 jan 2020", "2020-01-06 00:00:00"},
      {"d mmm yyyy", "6 JANUARY 2020", "2020-01-06 00:00:00"},
      {"d mmm yyyy", "6Jan2020", "2020-01-06 00:00:00"},
      {"d mmm yyyy", "6 janitor 2020", "null"},  // no name inside a longer word
      {"d mmm yyyy", "6 ja 2020", "null"},
      {"mmm d yyyy", "sep 6 2020", "2020-09-06 00:00:00"},
      // "Sept" is neither a whole name nor the first three letters of one.
      {"mmm d yyyy", "Sept 6 2020", "null"},
      {"mmm d, yyyy", "Jun. 6, 2020", "2020-06-06 00:00:00"},
      {"mmmm d yyyy", "MAY 6 2020", "2020-05-06 00:00:00"},
      {"mmmm", "december", "2024-12-01 00:00:00"},
      // The weekday is checked as a name, not against the date.
      {"ddd d mmm yyyy", "Fri 6 Jan 2020", "2020-01-06 00:00:00"},
      {"ddd d mmm yyyy", "Fry 6 Jan 2020", "null"},
      {"dddd d mmm yyyy", "6 Jan 2020", "null"},
      {"d mmm yyyy", "6 Monday 2020", "null"},
      {"mmm d yyyy", "6 6 2020", "null"},  // a number for a name field
  });
}

TEST(FormatScand, LiteralsInThePicture) {
  check({
      {"dd \\o\\f mmmm yyyy", "06 of January 2020", "2020-01-06 00:00:00"},
      {"dd \\o\\f mmmm yyyy", "06 OF January 2020", "2020-01-06 00:00:00"},
      {"dd \\o\\f mmmm yyyy", "06 on January 2020", "null"},
      {"dd \\o\\f mmmm yyyy", "06 January 2020", "null"},
      {"mmmm dd, yyyy \\a\\t HH:MM", "January 06, 2020 at 14:30", "2020-01-06 14:30:00"},
      {"Q yyyy", "q 2020", "2020-01-01 00:00:00"},
      {"\\Week W1 yyyy", "week w1 2020", "null"},  // "w1" mixes letters and digits: two tokens
      {"\\Week W yyyy", "week w 2020", "2020-01-01 00:00:00"},
  });
}

TEST(FormatScand, EmptyTextIsTodayAtNoon) {
  check({
      {"mm/dd/yyyy", "", "noon"},
      {"mmmm", "", "noon"},
      {"HH:MM", "", "null"},  // the picture is checked first
      {"", "", "null"},
  });
}

// Spanish names, where the short forms of March and Tuesday are both "mar".
DateNames spanish() {
  return {
      {"enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre", "octubre",
       "noviembre", "diciembre"},
      {"ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sept.", "oct", "nov", "dic"},
      {"domingo", "lunes", "martes", "mi\xC3\xA9rcoles", "jueves", "viernes", "s\xC3\xA1" "bado"},
      {"dom", "lun", "mar", "mi\xC3\xA9", "jue", "vie", "s\xC3\xA1" "b"},
  };
}

TEST(FormatScand, NamesOfTheTableAndTheKindThePictureExpects) {
  check(
      {
          {"d mmmm yyyy", "3 marzo 2020", "2020-03-03 00:00:00"},
          {"d mmmm yyyy", "3 MARZO 2020", "2020-03-03 00:00:00"},
          {"d mmmm yyyy", "3 March 2020", "2020-03-03 00:00:00"},
          {"dddd d mmm yyyy", "mi\xC3\xA9rcoles 4 mar 2020", "2020-03-04 00:00:00"},
          {"dddd d mmm yyyy", "MI\xC3\x89RCOLES 4 mar 2020", "2020-03-04 00:00:00"},
          // "mar" is read as the kind the picture asks for at that point.
          {"ddd d mmm yyyy", "mar 3 mar 2020", "2020-03-03 00:00:00"},
          {"mmm d yyyy", "mar 3 2020", "2020-03-03 00:00:00"},
          // A name with its trailing dots, or without them.
          {"d mmm yyyy", "9 sept. 2020", "2020-09-09 00:00:00"},
          {"d mmm yyyy", "9 sept 2020", "2020-09-09 00:00:00"},
          {"d mmm yyyy", "9 Sep 2020", "2020-09-09 00:00:00"},
      },
      spanish());
}

TEST(FormatScand, LongTextsAreReadWithoutNameNormalisation) {
  DateNames names = english_date_names();
  names.full_months[0] = "Mois Un";
  EXPECT_EQ(scan("d mmmm yyyy", "6 mois un 2020", names), "2020-01-06 00:00:00");
  // Over 1,024 bytes the text is not normalised, so the two words of the
  // name stay two tokens.
  const std::string gap(1100, ' ');
  EXPECT_EQ(scan("d mmmm yyyy", "6" + gap + "mois un 2020", names), "null");
  // Single-word names are still found token by token.
  EXPECT_EQ(scan("d mmmm yyyy", "6" + gap + "January 2020"), "2020-01-06 00:00:00");
  EXPECT_EQ(scan("d mmm yyyy", "9" + gap + "sept 2020", spanish()), "2020-09-09 00:00:00");
  EXPECT_EQ(scan("d mmm yyyy", "6" + gap + "Jan2020"), "2020-01-06 00:00:00");
}

TEST(FormatScand, NameNormalisation) {
  struct Normalised {
    std::string_view picture;
    std::string_view text;
    std::string_view expected;
  };
  const Normalised cases[] = {
      {"d mmm yyyy", "6Jan2020", "6 January 2020"},
      {"d mmm yyyy", "6 janitor 2020", "6 janitor 2020"},
      {"", "xJan", "xJan"},
      {"", "Janx", "Janx"},
      {"", "Monday,January", "Monday,January"},
      {"", "JAN.", "January."},
      {"", "mon3", "Monday 3"},
      {"", "\xC3\xA9Jan", "\xC3\xA9Jan"},  // é is a letter
      {"", "1Fri", "1 Friday"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8(normalise_names(code_points(c.text), code_points(c.picture), english_date_names())), c.expected)
        << c.text;
  }
  // Spanish "mar" is March unless a weekday is expected at that point.
  const Normalised spanish_cases[] = {
      {"", "mar mar", "March March"},
      {"ddd mmm", "mar mar", "Tuesday March"},
      {"mmm ddd", "mar mar", "March Tuesday"},
      {"dddd", "mar lunes", "Tuesday Monday"},
  };
  for (const auto& c : spanish_cases) {
    EXPECT_EQ(utf8(normalise_names(code_points(c.text), code_points(c.picture), spanish())), c.expected)
        << c.picture << " / " << c.text;
  }
}

TEST(FormatScand, FindName) {
  const auto& english = english_date_names();
  const DateNames greek{
      {"\xCE\x99\xCE\xB1\xCE\xBD\xCE\xBF\xCF\x85\xCE\xAC\xCF\x81\xCE\xB9\xCE\xBF\xCF\x82"},  // Ιανουάριος
      {"\xC4\xB0ki."},                                                                   // İki.
      {},
      {},
  };
  struct Found {
    std::span<const std::string> names;
    std::string_view token;
    std::optional<std::size_t> expected;
  };
  const Found cases[] = {
      {english.full_months, "jan", 0},
      {english.full_months, "JANUARY", 0},
      {english.full_months, "janu", std::nullopt},
      {english.full_months, "Sep", 8},
      {english.full_months, "sept", std::nullopt},
      {english.full_months, "ma", std::nullopt},
      {english.full_months, "may", 4},
      {english.full_months, "mar", 2},
      {english.short_weekdays, "THU", 4},
      {english.short_weekdays, "thursday", std::nullopt},
      // Capital sigma, small sigma and final sigma fold alike.
      {greek.full_months, "\xCE\x99\xCE\x91\xCE\x9D\xCE\x9F\xCE\xA5\xCE\x86\xCE\xA1\xCE\x99\xCE\x9F\xCE\xA3", 0},
      {greek.full_months, "\xCE\xB9\xCE\xB1\xCE\xBD\xCE\xBF\xCF\x85\xCE\xAC\xCF\x81\xCE\xB9\xCE\xBF\xCF\x83", 0},
      // Dotted and dotless i fold to i; the trailing dot may be left out.
      {greek.short_months, "iki", 0},
      {greek.short_months, "\xC4\xB1KI", 0},
      {greek.short_months, "IK", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_name(c.names, code_points(c.token)), c.expected) << c.token;
  }
}

TEST(FormatScand, DaysInMonth) {
  struct Month {
    std::int64_t year;
    std::int64_t month;
    int days;
  };
  const Month cases[] = {
      {2024, 2, 29}, {2023, 2, 28}, {1900, 2, 28}, {2000, 2, 29}, {2024, 4, 30}, {2024, 6, 30},
      {2024, 9, 30}, {2024, 11, 30}, {2024, 1, 31}, {2024, 12, 31}, {2024, 13, 31}, {2024, 0, 31},
      // Proleptic Gregorian before year 1: -4 is a leap year, -100 is not,
      // -400 is.
      {-4, 2, 29}, {-100, 2, 28}, {-400, 2, 29},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(days_in_month(c.year, c.month), c.days) << c.year << "-" << c.month;
  }
}

// One line per piece: a field as its kind, digits and "*" when fixed-width, a
// literal in quotes.
std::string describe(const std::vector<ScanPiece>& pieces) {
  constexpr std::string_view kNames[] = {"FullYear", "ShortYear", "Month",  "MonthName", "Day", "WeekdayName",
                                         "Hour24",   "Hour12",    "Minute", "Second",    "AmPm"};
  std::string out;
  for (const auto& piece : pieces) {
    if (!out.empty()) out += ' ';
    if (piece.is_field()) {
      out += fmt::format("{}{}{}", kNames[static_cast<int>(piece.kind)], piece.max_digits,
                         piece.fixed_width ? "*" : "");
    } else {
      out += "'" + piece.literal + "'";
    }
  }
  return out;
}

TEST(FormatScand, CompilePicture) {
  struct Compiled {
    std::string_view picture;
    std::string_view expected;
  };
  const Compiled cases[] = {
      {"yyyymmdd", "FullYear4* Month2* Day2"},
      {"mm/dd/yyyy", "Month2 Day2 FullYear4"},
      {"m/d/yy h:MM:ss tt", "Month1 Day1 ShortYear2 Hour121 Minute2 Second2 AmPm0"},
      {"HHHMMMsss", "Hour242* Minute2* Second2"},
      {"hhhh", "Hour122"},
      {"yyy", "ShortYear2"},
      {"mmmdd", "MonthName0 Day2"},
      {"ddmmm", "Day2 MonthName0"},
      {"ddddmm", "WeekdayName0 Month2"},
      {"mmmmmm t", "MonthName0 AmPm0"},
      {"HHtt", "Hour242 AmPm0"},
      {"yyyy\\-mm", "FullYear4 Month2"},   // an escaped separator is dropped but keeps the fields apart
      {"yyyy\\Tmm", "FullYear4 'T' Month2"},
      {"\\m\\mmm", "'mm' Month2"},           // escaped letters join one literal
      {"Q1 yyyy", "'Q1' FullYear4"},
      {"abc", "'abc'"},
      {"ab-c", "'ab' 'c'"},
      {"d\\ay", "Day1 'a' ShortYear2"},
      {"yy\\", "ShortYear2"},
      {"\xC3\xA9t\xC3\xA9", "'\xC3\xA9' AmPm0 '\xC3\xA9'"},
      {"-- / ,", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(compile_picture(code_points(c.picture))), c.expected) << c.picture;
  }
}

}  // namespace
}  // namespace vexa::js::format
