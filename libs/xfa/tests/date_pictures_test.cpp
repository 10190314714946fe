/*
 * Checks the date picture helpers as a chain: a picture clause such as date{MM/DD/YYYY} becomes a
 * lower-case format, the format is split into runs, and such formats drive both writing a
 * canonical year-month-day date and reading one back. Name matching and the read-then-write
 * comparison have tests of their own, and the last test goes from picture and value to shown text
 * in a single call. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "xfa/data/dates/pictures.hpp"

namespace vexa::xfa::data::dates {
namespace {

using Opt = std::optional<std::string>;

// A picture yields no format when it is empty, has an unclosed brace, holds a quoted literal or
// uses lower-case letters. E stands for the weekday and becomes d, so EEEE gives dddd and a single
// E gives d. Blanks just inside the braces are dropped.
TEST(DatePicturesTest, TurnsPicturesIntoDateFormats) {
  struct Case {
    std::string_view picture;
    Opt format;
  };
  const Case cases[] = {
      {"date{MM/DD/YYYY}", "mm/dd/yyyy"},
      {"MMM D, YYYY", "mmm d, yyyy"},
      {"date{EEEE, MMMM D, YYYY}", "dddd, mmmm d, yyyy"},
      {"date{E}", "d"},
      {"date{YYYY-JJJ}", "yyyy-jjj"},
      {"date{ DD.MM.YY }", "dd.mm.yy"},
      {"date{yyyy-mm-dd}", std::nullopt},
      {"date{", std::nullopt},
      {"{}", std::nullopt},
      {"date{YYYY'T'}", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(picture_clause(c.picture), c.format) << c.picture;
}

// A run joins equal letters whatever their case, so Mm is the one run mm. The two bytes C3 A9 form
// one character and must stay together in one run.
TEST(DatePicturesTest, SplitsFormatsIntoRuns) {
  EXPECT_EQ(split_picture("YYYY-Mm-dd"), (std::vector<std::string>{"yyyy", "-", "mm", "-", "dd"}));
  EXPECT_EQ(split_picture("d\xC3\xA9mmm"), (std::vector<std::string>{"d", "\xC3\xA9", "mmm"}));
  EXPECT_TRUE(split_picture("").empty());
}

// When a date can't be written in the format, the input comes back untouched, outer blanks
// included. Month 13 fails only where a name is needed: mmm returns the input, while mm writes 13.
// The year 4294967296 is one more than an unsigned 32-bit number holds, so it must be refused and
// not wrap to 0.
TEST(DatePicturesTest, WritesCanonicalDates) {
  struct Case {
    std::string_view date;
    std::string_view format;
    std::string_view written;
  };
  const Case cases[] = {
      {"2024-03-05", "dd.mm.yyyy", "05.03.2024"},
      {"2024-03-05", "d mmm yy", "5 Mar 24"},
      {"2024-03-05", "dddd, mmmm d, yyyy", "Tuesday, March 5, 2024"},
      {"2024-03-05", "ddd", "Tue"},
      {"2024-01-01", "dddd", "Monday"},
      {"2000-02-29", "dddd", "Tuesday"},
      {"0999-12-31", "yyyy/mm", "0999/12"},
      {"2024-03-05", "yyy", "2024-03-05"},
      {"2024-03-05", "ddddd", "2024-03-05"},
      {"2024-13-05", "mmm", "2024-13-05"},
      {"2024-13-05", "mm", "13"},
      {" 2024-3-5 ", "m/d", "3/5"},
      {"+2024-3-5", "yyyy", "2024"},
      {"2024/03/05", "yyyy", "2024/03/05"},
      {" 2024-03 ", "yyyy", " 2024-03 "},
      {"2024-03-05-01", "yyyy", "2024-03-05-01"},
      {"4294967296-01-01", "yyyy", "4294967296-01-01"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_date(c.date, c.format), c.written) << c.date << " " << c.format;
}

// Reading needs a year, a month and a day, and must use up the whole text.
TEST(DatePicturesTest, ReadsDatesBack) {
  struct Case {
    std::string_view text;
    std::string_view format;
    Opt date;
  };
  // Two-digit years split at 50: 49 reads as 2049 and 50 as 1950. Days are checked against 1 to 31
  // whatever the month, so February 31 is read and February 32 is not. A weekday has to agree with
  // the date: 5 March 2024 was a Tuesday, so Mon is refused. When a part occurs twice the last one
  // counts, which is why 5.3.2024.7 gives day 07.
  const Case cases[] = {
      {"05.03.2024", "dd.mm.yyyy", "2024-03-05"},
      {"5.3.24", "d.m.yy", "2024-03-05"},
      {"5.3.75", "d.m.yy", "1975-03-05"},
      {"5.3.49", "d.m.yy", "2049-03-05"},
      {"5.3.50", "d.m.yy", "1950-03-05"},
      {"March 5, 2024", "mmmm d, yyyy", "2024-03-05"},
      {"MAR 5, 2024", "mmm d, yyyy", "2024-03-05"},
      {"Tue, 5 Mar 2024", "ddd, d mmm yyyy", "2024-03-05"},
      {"Mon, 5 Mar 2024", "ddd, d mmm yyyy", std::nullopt},
      {"  2024-03-05 ", "yyyy-mm-dd", "2024-03-05"},
      {"2024-02-31", "yyyy-mm-dd", "2024-02-31"},
      {"2024-02-32", "yyyy-mm-dd", std::nullopt},
      {"2024-00-10", "yyyy-mm-dd", std::nullopt},
      {"2024-2-5", "yyyy-mm-dd", std::nullopt},
      {"2024-03-05x", "yyyy-mm-dd", std::nullopt},
      {"2024-03", "yyyy-mm", std::nullopt},
      {"2024-03-", "yyyy-mm-dd", std::nullopt},
      {"12/2024", "mm/yyyy", std::nullopt},
      {"2024", "yyy", std::nullopt},
      {"anything", "", std::nullopt},
      {"2024-03-05", "yyyy-mm-dd-dd", std::nullopt},
      {"5.3.2024.7", "d.m.yyyy.d", "2024-03-07"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_date(c.text, c.format), c.date) << c.text << " " << c.format;
}

// A match is the zero-based position in the name table and the number of bytes used; the flag asks
// for three-letter short names. Thus mar is {2, 3}, and monday is {1, 6} because the weekday table
// starts with Sunday.
TEST(DatePicturesTest, MatchesNamesAtCharacterBoundaries) {
  using Match = std::optional<std::pair<std::size_t, std::size_t>>;
  EXPECT_EQ(match_name("mar 5", kMonths, true), (Match{{2, 3}}));
  EXPECT_EQ(match_name("MAY", kMonths, true), (Match{{4, 3}}));
  EXPECT_EQ(match_name("Ma", kMonths, true), Match{});
  // The byte 81 continues a UTF-8 character, so the name would end inside a character and is
  // refused; a plain x after Jun is accepted.
  EXPECT_EQ(match_name("Jun\x81", kMonths, true), Match{});
  EXPECT_EQ(match_name("Junx", kMonths, true), (Match{{5, 3}}));
  EXPECT_EQ(match_name("JUNE 2", kMonths, false), (Match{{5, 4}}));
  EXPECT_EQ(match_name("Jun 2", kMonths, false), Match{});
  EXPECT_EQ(match_name("monday, 4", kWeekdays, false), (Match{{1, 6}}));
  EXPECT_EQ(match_name("Monday\x81", kWeekdays, false), Match{});
}

// The date read is written back with the same format and compared with the text, ignoring outer
// blanks and case: mar 5, 2024 is written as Mar 5, 2024 and still counts.
TEST(DatePicturesTest, TellsDatesReallyReadByAPicture) {
  EXPECT_EQ(matches_picture(parse_date("03/05/2024", "mm/dd/yyyy"), "mm/dd/yyyy", " 03/05/2024 "),
            "2024-03-05");
  EXPECT_EQ(matches_picture(parse_date("mar 5, 2024", "mmm d, yyyy"), "mmm d, yyyy", "mar 5, 2024"),
            "2024-03-05");
  // Read, but written back differently (one digit where the text had two).
  EXPECT_EQ(matches_picture(parse_date("05.3.24", "d.m.yy"), "d.m.yy", "05.3.24"), std::nullopt);
  EXPECT_EQ(matches_picture(std::nullopt, "mm/dd/yyyy", "soon"), std::nullopt);
}

// No result means the picture doesn't apply to the value. That covers month names and day-of-year
// pictures, although picture_clause accepts both, and values not in strict form such as 2024-3-5.
// Of several alternatives the first one is used, and a locale before the brace is allowed.
TEST(DatePicturesTest, ShowsCanonicalValuesThroughDisplayPictures) {
  struct Case {
    std::string_view picture;
    std::string_view value;
    Opt shown;
  };
  const Case cases[] = {
      {"date{MM/DD/YYYY}", "2024-03-05", "03/05/2024"},
      {"date(en_US){D.M.YY}", "2024-03-05", "5.3.24"},
      {"date{YYYY-MM-DD}", "2024-03-05", std::nullopt},
      {"date{MMM D, YYYY}", "2024-03-05", std::nullopt},
      {"date{YYYY-JJJ}", "2024-03-05", std::nullopt},
      {"text{...}", "2024-03-05", std::nullopt},
      {"dates{MM/DD/YYYY}", "2024-03-05", std::nullopt},
      {"date{MM/DD/YYYY}|date{DD.MM.YYYY}", "2024-03-05", "03/05/2024"},
      {"date{MM/DD/YYYY}", "2024-3-5", std::nullopt},
      {"date{MM/DD/YYYY}", "2024-03-0a", std::nullopt},
      {"date{}", "2024-03-05", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_value(c.picture, c.value), c.shown) << c.picture << " " << c.value;
}

}  // namespace
}  // namespace vexa::xfa::data::dates
