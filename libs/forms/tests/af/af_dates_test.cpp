#include <fmt/format.h>
#include <gtest/gtest.h>

#include "forms/af/dates.hpp"

namespace vexa::forms::af {
namespace {

std::string shown(const std::optional<DateTime>& date) {
  if (!date) return "none";
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", date->year, date->month, date->day, date->hour,
                     date->minute, date->second);
}

TEST(AfDates, TypedValuesReadAgainstPictures) {
  struct Case {
    std::string_view value;
    std::string_view picture;
    std::string_view read;
  };
  const Case cases[] = {
      {"3/5/24", "mmmm d, yyyy", "2024-03-05 00:00:00"},
      {"march 5", "mmm d", "2000-03-05 00:00:00"},        // the year defaults to 2000
      {"Sept 9 24", "mmm d, yy", "2024-09-09 00:00:00"},  // a prefix of September, not a short name
      {"5mar2024", "d-mmm-yy", "2024-03-05 00:00:00"},
      {"Tue, March 5, 2024", "dddd, mmmm d, yyyy", "2024-03-05 00:00:00"},
      {"Sun, March 5, 2024", "dddd, mmmm d, yyyy", "2024-03-05 00:00:00"},  // the weekday is not checked
      {"March 5, 2024", "dddd, mmmm d, yyyy", "2024-03-05 00:00:00"},
      {"MARCH 5 2024", "mmmm d, yyyy", "2024-03-05 00:00:00"},
      {"5 de marzo de 2024", "d mmmm yyyy", "none"},  // a word that is no English month
      {"2/29/23", "m/d/yy", "none"},                  // 2023 is no leap year
      {"2/29/24", "m/d/yy", "2024-02-29 00:00:00"},
      {"2/29/00", "m/d/yy", "2000-02-29 00:00:00"},  // 2000 is a leap year
      {"2/29/2100", "m/d/yyyy", "none"},
      {"4/31/24", "m/d/yy", "none"},
      {"4/30/24", "m/d/yy", "2024-04-30 00:00:00"},
      {"13/1/24", "m/d/yy", "none"},
      {"0/1/24", "m/d/yy", "none"},
      {"1/0/24", "m/d/yy", "none"},
      {"1/2/3/4", "m/d/yy", "none"},  // a number is left over
      {"3/5", "m/d/yy", "none"},      // the year needs a number
      {"3/5/49", "m/d/yy", "2049-03-05 00:00:00"},
      {"3/5/50", "m/d/yy", "1950-03-05 00:00:00"},
      {"3/5/100", "m/d/yy", "0100-03-05 00:00:00"},
      {"3/5/5", "m/d/yyyy", "2005-03-05 00:00:00"},  // completed whatever the width
      {"3/5/2147483648", "m/d/yyyy", "none"},
      {"3/5/99999999999", "m/d/yyyy", "none"},  // beyond 32 bits
      {"20240131", "yyyymmdd", "2024-01-31 00:00:00"},
      {"2024 0131", "yyyymmdd", "2024-01-31 00:00:00"},
      {"01312024", "mm/dd/yyyy", "none"},  // the separators keep the fields apart
      {"0930", "HHMM", "2000-01-01 09:30:00"},
      {"12 am", "h:MM tt", "2000-01-01 00:00:00"},
      {"12 pm", "h:MM tt", "2000-01-01 12:00:00"},
      {"1:05p", "h:MM tt", "2000-01-01 13:05:00"},
      {"1:05 P", "h:MM tt", "2000-01-01 13:05:00"},
      {"11:59 PM", "h:MM tt", "2000-01-01 23:59:00"},
      {"13:00 am", "HH:MM", "2000-01-01 13:00:00"},  // the morning only changes hour 12
      {"9", "HH:MM:ss", "2000-01-01 09:00:00"},      // parts not typed are 0
      {"24:00", "HH:MM", "none"},
      {"12:60", "HH:MM", "none"},
      {"1:2:60", "H:M:s", "none"},
      // Seconds typed into a picture without them read as the time.
      {"14:05:09", "HH:MM", "2000-01-01 14:05:09"},
      {"2:05:09 pm", "h:MM tt", "2000-01-01 14:05:09"},
      {"3/5/24 14:05:09", "m/d/yy HH:MM", "2024-03-05 14:05:09"},
      {"14:05:60", "HH:MM", "none"},
      {"14:05:09:01", "HH:MM", "none"},
      {"3/5/24/09", "m/d/yy", "none"},      // a date takes no seconds
      {"9:30 15 2", "HH:MM yy", "none"},    // nor a time followed by a date part
      {"no digits here", "HH:MM", "none"},  // a time is never read without a digit
      {"no digits", "mm/dd", "none"},       // a date part needs a number
      {"", "m/d/yy", "none"},
      {"   ", "HH:MM", "none"},
      {"3/5/24 1:05 pm", "m/d/yy h:MM tt", "2024-03-05 13:05:00"},
      {"3/5/24 13:05", "m/d/yy HH:MM", "2024-03-05 13:05:00"},
      {"3/5/24", "m/d/yy HH:MM", "2024-03-05 00:00:00"},
      {"Mar-24", "mmm-yy", "2024-03-01 00:00:00"},
      {"2024 report 3/5", "yyyy m/d", "2024-03-05 00:00:00"},  // words that are no month are passed over
      {"5/2024", "m/2024", "2000-05-01 00:00:00"},             // the picture's literal number is matched
  };
  for (const Case& c : cases)
    EXPECT_EQ(shown(parse_date(c.value, c.picture)), c.read) << c.value << " / " << c.picture;
}

TEST(AfDates, PictureFieldsTakeWidthsAndAdjacency) {
  using K = DateField::Kind;
  struct Case {
    std::string_view picture;
    std::vector<DateField> fields;
  };
  const Case cases[] = {
      {"yyyymmdd", {{K::Year, 4, true}, {K::Month, 2, true}, {K::Day, 2, false}}},
      {"m/d/yy h:MM tt",
       {{K::Month, 0, false},
        {K::Day, 0, false},
        {K::Year, 2, false},
        {K::Hour, 0, false},
        {K::Minute, 2, false}}},
      {"dddd, mmmm d, yyyy", {{K::Month, 0, false}, {K::Day, 0, false}, {K::Year, 4, false}}},
      {"ddd d", {{K::Day, 0, false}}},  // the weekday goes, the day field stays
      {"d/d", {{K::Day, 0, false}}},    // a run of the last field's kind adds none
      {"yyy", {{K::Year, 0, false}}},
      {"hhHH", {{K::Hour, 2, true}}},  // one hour field, its width from the last run
      {"mm/2024", {{K::Month, 2, false}, {K::Literal, 0, false, 2024}}},
      {"99999999999", {{K::Literal, 0, false, 4294967295}}},
      {"Tt D Y", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(date_fields(c.picture), c.fields) << c.picture;
  EXPECT_EQ(without_weekdays("dddd ddd dd ddddd"), "    dd  d");
}

TEST(AfDates, NamesAreMadeEnglishAsWholeWords) {
  const DateNames& english = english_date_names();
  struct Case {
    std::string_view value;
    std::string_view picture;
    std::string_view normalised;
  };
  const Case cases[] = {
      {"5mar2024", "d-mmm-yy", "5 March 2024"},
      {"Tue, MAR 5", "ddd, mmm d", "Tuesday, March 5"},
      {"Marching", "mmm", "Marching"},  // no name inside a longer word
      {"Sept 9", "mmm d", "Sept 9"},
      {"may5", "mmm d", "May 5"},
      {"thursday.", "dddd", "Thursday."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalise_date_names(c.value, c.picture, english), c.normalised) << c.value;
  }
  const std::string long_value = std::string(kMaxNamedDateBytes, ' ') + "march";
  EXPECT_EQ(normalise_date_names(long_value, "mmm", english), long_value);
}

TEST(AfDates, ThePicturesOrderOfNamesDecidesBetweenMonthAndWeekday) {
  // In Spanish "mar" is both the short name of March and of Tuesday.
  DateNames spanish;
  spanish.months = {"enero", "febrero", "marzo",      "abril",   "mayo",      "junio",
                    "julio", "agosto",  "septiembre", "octubre", "noviembre", "diciembre"};
  spanish.short_months = {"ene", "feb", "mar",   "abr", "may", "jun",
                          "jul", "ago", "sept.", "oct", "nov", "dic"};
  spanish.weekdays = {"domingo", "lunes", "martes", "miércoles", "jueves", "viernes", "sábado"};
  spanish.short_weekdays = {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"};
  EXPECT_EQ(normalise_date_names("mar 5 mar", "ddd d mmm", spanish), "Tuesday 5 March");
  EXPECT_EQ(normalise_date_names("mar 5 mar", "mmm d ddd", spanish), "March 5 Tuesday");
  EXPECT_EQ(normalise_date_names("MIÉRCOLES 9 SEPT 2024", "dddd d mmm yyyy", spanish),
            "Wednesday 9 September 2024");
  // A name with a trailing dot is also found without it.
  EXPECT_EQ(normalise_date_names("9sept2024", "d mmm yyyy", spanish), "9 September 2024");
  EXPECT_EQ(normalise_date_names("9 Marzo", "d mmmm", spanish), "9 March");
}

TEST(AfDates, DatesWrittenByPictures) {
  const DateTime date{2024, 3, 5, 9, 7, 3};
  const DateTime evening{2005, 11, 20, 21, 45, 0};
  const DateTime midnight{2024, 1, 1, 0, 0, 0};
  const DateTime odd_month{24, 13, 5, 12, 0, 0};
  struct Case {
    const DateTime& date;
    std::string_view picture;
    std::string_view written;
  };
  const Case cases[] = {
      {date, "dddd", "Tuesday"},
      {date, "ddddd", "Tuesday"},
      {date, "ddd", "Tue"},
      {date, "d dd", "5 05"},
      {date, "mmm d, yy", "Mar 5, 24"},
      {date, "mmmm", "March"},
      {date, "m/mm", "3/03"},
      {date, "h:MM:ss tt", "9:07:03 am"},
      {date, "HH:MM", "09:07"},
      {date, "HHH", "9"},
      {date, "hh M s ss", "09 7 3 03"},
      {date, "yyyy", "2024"},
      {date, "y yyy yyyyy", "24 24 2024"},
      {date, "t", "a"},
      {date, "D Y S T", "D Y S T"},  // letters outside the table are copied
      {date, "", ""},
      {evening, "h:MM t", "9:45 p"},
      {evening, "ttt hh", "p 09"},
      {evening, "dddd, mmmm d, yyyy", "Sunday, November 20, 2005"},
      {evening, "yy", "05"},
      {midnight, "h tt", "12 am"},
      {midnight, "dddd", "Monday"},
      {odd_month, "mmm mmmm yyyy yy", "13 13 0024 24"},
      {odd_month, "h tt", "12 pm"},
      // The AF date and time formats.
      {date, "m/d", "3/5"},
      {date, "m/d/yy", "3/5/24"},
      {date, "mm/dd/yy", "03/05/24"},
      {date, "mm/yy", "03/24"},
      {date, "d-mmm", "5-Mar"},
      {date, "d-mmm-yy", "5-Mar-24"},
      {date, "dd-mmm-yy", "05-Mar-24"},
      {date, "yy-mm-dd", "24-03-05"},
      {date, "mmm-yy", "Mar-24"},
      {date, "mmmm-yy", "March-24"},
      {date, "mmm d, yyyy", "Mar 5, 2024"},
      {date, "mmmm d, yyyy", "March 5, 2024"},
      {date, "m/d/yy h:MM tt", "3/5/24 9:07 am"},
      {date, "m/d/yy HH:MM", "3/5/24 09:07"},
      {evening, "HH:MM", "21:45"},
      {evening, "h:MM tt", "9:45 pm"},
      {evening, "HH:MM:ss", "21:45:00"},
      {evening, "h:MM:ss tt", "9:45:00 pm"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_date(c.date, c.picture, english_date_names()), c.written) << c.picture;
  }

  DateNames french;
  french.months[2] = "mars";
  french.short_months[2] = "mars";
  french.weekdays[2] = "mardi";
  french.short_weekdays[2] = "mar.";
  EXPECT_EQ(format_date(date, "ddd dddd d mmm mmmm", french), "mar. mardi 5 mars mars");
}

TEST(AfDates, WeekdaysFollowTheGregorianCalendar) {
  struct Case {
    DateTime date;
    std::uint32_t weekday;
  };
  const Case cases[] = {
      {{2024, 3, 5}, 2}, {{2000, 1, 1}, 6}, {{2000, 2, 29}, 2},
      {{1900, 3, 1}, 4}, {{1, 1, 1}, 1},    {{2024, 12, 31}, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(weekday_of(c.date), c.weekday) << shown(c.date);
}

}  // namespace
}  // namespace vexa::forms::af
