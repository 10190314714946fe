// Fill & Sign dates: the runs of a format, the format check and its order,
// writing dates in both languages (weekdays, genitive months, year limits),
// the session's date settings, today's local date and its refusal of
// clocks it cannot date, and the writability check.
#include "engine/forms/fill_sign_dates.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexa::engine::forms {
namespace {

// 2024-01-05 00:00 UTC, a Friday.
constexpr std::int64_t kJanuary5_2024 = 1'704'412'800;

// Acceptance comes out as the empty string, so a table row can hold either outcome in one string,
// with "" meaning the format passed.
std::string refusal(const std::expected<std::string, std::string>& result) {
  return result ? std::string() : result.error();
}

// A token holds a character, the length of its run and whether it was escaped. Runs count
// characters, not bytes: "жж" is one run of 2 although it takes four bytes in UTF-8.
TEST(FillSignDates, TokensFollowEscapesAndRuns) {
  struct Case {
    std::string format;
    std::vector<DateToken> expected;
  };
  const std::vector<Case> cases = {
      {"dd.mm", {{U'd', 2, false}, {U'.', 1, false}, {U'm', 2, false}}},
      // An escaped character never joins a run, before or after it.
      {"d\\dd", {{U'd', 1, false}, {U'd', 1, true}, {U'd', 1, false}}},
      {"\\\\d", {{U'\\', 1, true}, {U'd', 1, false}}},
      // A closing backslash shows itself.
      {"y\\", {{U'y', 1, false}, {U'\\', 1, true}}},
      {"жж d", {{U'ж', 2, false}, {U' ', 1, false}, {U'd', 1, false}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(date_tokens(c.format), c.expected) << c.format;
}

// The check stops at its first finding, so rows with two faults pin the order: "ddddd h" has a bad
// run and a time letter, and the time letter is the one named.
TEST(FillSignDates, FormatCheckInOrder) {
  const std::string time_h = "`h` is a time letter (H h M s t); put \\ before it to show it as is";
  const std::string no_code = "the date format shows no year (y), month (m) or day (d)";
  struct Case {
    std::string format;
    std::string refusal;  // empty: accepted
  };
  // The length limit is inclusive: "d" and 63 backslashes make 64 characters and pass, "d" and 64
  // dots make 65 and fail. Codes are lower case, so "Year" holds no year code, and an escaped d, m
  // or y does not count as one either.
  const std::vector<Case> cases = {
      {"dd.mm.yyyy", ""},
      {"d \\h", ""},
      {"\\dd", ""},
      {"d \\", ""},
      {"d" + std::string(63, '\\'), ""},  // backslashes count towards the length
      {"   ", "the date format is empty"},
      {"d" + std::string(64, '.'), "the date format is longer than 64 characters"},
      {"hh:mm", time_h},
      {"dd/MM", "`M` is a time letter (H h M s t); put \\ before it to show it as is"},
      // A time letter is named before a missing code or a bad run.
      {"hh", time_h},
      {"ddddd h", time_h},
      {"Year", no_code},
      {"\\d\\m\\y", no_code},
      {"ddddd", "`ddddd` is not a date code; use d, dd, ddd or dddd"},
      {"mmmmm d", "`mmmmm` is not a date code; use m, mm, mmm or mmmm"},
      {"d y", "`y` is not a date code; use yy or yyyy"},
      {"d yyy", "`yyy` is not a date code; use yy or yyyy"},
      {"yyyyy d", "`yyyyy` is not a date code; use yy or yyyy"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(validate_date_format(c.format)), c.refusal) << c.format;
  // The result is the trimmed format, not the input, and trimming also takes off the ideographic
  // space U+3000, which a test for ASCII spaces would leave behind.
  EXPECT_EQ(validate_date_format(" \t d mmm\u3000"), "d mmm");
}

TEST(FillSignDates, WritingDates) {
  const Date friday{2024, 1, 5};
  const LanguageTable& en = kEnglishDates;
  const LanguageTable& ru = kRussianDates;
  struct Case {
    std::string format;
    const LanguageTable* language;
    Date date;
    std::string expected;
  };
  // The two year codes treat odd years differently. "yy" wraps to the last two digits without a
  // sign, so -5 gives 95, while "yyyy" clamps to four digits, so 12345 gives 9999 and -12 gives
  // 0000. A month of 13 has no name in the table and is written as its number instead of being
  // looked up.
  const std::vector<Case> cases = {
      {"m/d/yyyy", &en, friday, "1/5/2024"},
      {"dd.mm.yyyy", &en, friday, "05.01.2024"},
      {"dddd, mmmm d", &en, friday, "Friday, January 5"},
      {"ddd d mmm", &en, {2023, 12, 31}, "Sun 31 Dec"},
      {"d mmmm yyyy", &ru, friday, "5 января 2024"},
      {"mmmm yyyy", &ru, friday, "январь 2024"},
      {"dd mmm", &ru, {2024, 2, 9}, "09 февр."},
      // Only an unescaped day number of one or two letters takes the genitive.
      {"dddd mmmm", &ru, friday, "пятница январь"},
      {"\\d mmmm", &ru, friday, "d январь"},
      {"ddd", &ru, friday, "пт"},
      {"yy", &en, {2005, 1, 1}, "05"},
      {"yy", &en, {-5, 1, 1}, "95"},
      {"yyyy", &en, {12345, 1, 1}, "9999"},
      {"yyyy", &en, {-12, 1, 1}, "0000"},
      {"yyyy", &en, {7, 1, 1}, "0007"},
      {"dddd", &en, {1, 1, 1}, "Monday"},
      // Outside the weekday formula's years, or out of range, the numbers.
      {"dddd ddd", &en, {10000, 1, 1}, "1 1"},
      {"mmm mmmm d", &en, {2024, 13, 0}, "13 13 0"},
      {"d---d", &en, friday, "5---5"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_date(c.format, c.date, *c.language), c.expected) << c.format << " " << c.date.year;
}

// The lookup ignores case and surrounding white space but wants the whole code, so "e" and "eng"
// find nothing. Comparing addresses shows that the shared tables themselves are returned, and null
// stands for an unknown code.
TEST(FillSignDates, Languages) {
  EXPECT_EQ(date_language_table("EN"), &kEnglishDates);
  EXPECT_EQ(date_language_table(" ru\t"), &kRussianDates);
  for (std::string_view code : {"de", "e", "eng", "", "r u"})
    EXPECT_EQ(date_language_table(code), nullptr) << code;

  Session session;
  ASSERT_TRUE(set_date_language(session, " Ru "));
  // The session keeps the trimmed lower-case code, not the text it was given.
  EXPECT_EQ(session.date_language, "ru");
  struct Case {
    std::string given;
    std::string expected;
  };
  // The refused code is quoted with its quotes, backslashes and line breaks escaped, so odd input
  // can't break the message over two lines.
  const std::vector<Case> refusals = {
      {"de", "unknown date language \"de\" (use one of en, ru)"},
      {"d\"e\\\n", "unknown date language \"d\\\"e\\\\\\n\" (use one of en, ru)"},
  };
  for (const Case& c : refusals) {
    const auto result = set_date_language(session, c.given);
    ASSERT_FALSE(result) << c.given;
    EXPECT_EQ(result.error(), c.expected);
    // A refused code must leave the earlier setting as it was.
    EXPECT_EQ(session.date_language, "ru");
  }
  // No value clears the setting, which is different from passing an unknown or empty code.
  ASSERT_TRUE(set_date_language(session, std::nullopt));
  EXPECT_FALSE(session.date_language);
}

TEST(FillSignDates, SettingTheFormat) {
  Session session;
  ASSERT_TRUE(set_date_format(session, "  dd.mm.yyyy "));
  EXPECT_EQ(session.date_format, "dd.mm.yyyy");
  const auto refused = set_date_format(session, "hh");
  ASSERT_FALSE(refused);
  EXPECT_EQ(session.date_format, "dd.mm.yyyy");
  // This is the format used when none is set, so after trimming it clears the setting instead of
  // being stored.
  ASSERT_TRUE(set_date_format(session, " m/d/yyyy "));
  EXPECT_FALSE(session.date_format);
}

TEST(FillSignDates, TodayFollowsTheSessionClock) {
  Session session;
  // The clock stands at 23:30 UTC, so an offset of one hour gives 00:30 on the 6th and an offset
  // of minus 24 hours gives 23:30 on the 4th.
  session.clock = [] { return kJanuary5_2024 + 23 * 3600 + 30 * 60; };
  EXPECT_EQ(today(session), (Date{2024, 1, 5}));
  session.local_offset = [] { return std::int64_t{3600}; };
  EXPECT_EQ(today(session), (Date{2024, 1, 6}));
  session.local_offset = [] { return std::int64_t{-24 * 3600}; };
  EXPECT_EQ(today(session), (Date{2024, 1, 4}));

  session.local_offset = nullptr;
  struct Case {
    std::int64_t seconds;
    Date expected;
  };
  // The first second of year 0 and the last second of year 9999, both still accepted. The next
  // test goes one second past either end.
  const std::vector<Case> ends = {
      {-62'167'219'200, {0, 1, 1}},
      {253'402'300'799, {9999, 12, 31}},
  };
  for (const Case& c : ends) {
    session.clock = [&c] { return c.seconds; };
    EXPECT_EQ(today(session), c.expected) << c.seconds;
  }

  // The system clock, without a clock of the session's own.
  EXPECT_GE(today(Session{}).value().year, 2024);
}

TEST(FillSignDates, ClocksBeyondDatableYearsAreErrorsNotTheEpoch) {
  struct Case {
    std::int64_t seconds;
    std::int64_t offset;
  };
  // The first two rows leave the year range by one second. The other three overflow 64 bits when
  // clock and offset are added, so the sum has to be checked before it is used.
  const std::vector<Case> cases = {
      {253'402'300'800, 0}, {-62'167'219'201, 0},        {INT64_MAX, 1},
      {INT64_MIN, -1},      {kJanuary5_2024, INT64_MAX},
  };
  for (const Case& c : cases) {
    Session session;
    session.clock = [&c] { return c.seconds; };
    session.local_offset = [&c] { return c.offset; };
    const auto date = today(session);
    ASSERT_FALSE(date) << c.seconds;
    EXPECT_TRUE(date.error().starts_with(msg::kTodayUnknown)) << date.error();
    // The writability check needs today's date for its sample text, and hands on the clock's error
    // unchanged.
    const auto text = check_date_writable(session, "dd.mm.yyyy", std::nullopt);
    ASSERT_FALSE(text) << c.seconds;
    EXPECT_EQ(text.error(), date.error());
  }
}

TEST(FillSignDates, DateTextChoosesFormatAndLanguage) {
  Session session;
  session.clock = [] { return kJanuary5_2024 + 12 * 3600; };
  EXPECT_EQ(date_text(session, std::nullopt, std::nullopt), "1/5/2024");
  session.date_format = "d mmmm";
  session.date_language = "ru";
  EXPECT_EQ(date_text(session, std::nullopt, std::nullopt), "5 января");
  // Arguments win over the session's settings for this call, and go through the same trimming and
  // case folding.
  EXPECT_EQ(date_text(session, " dddd ", "EN"), "Friday");
  // A language that names no table writes English names.
  EXPECT_EQ(date_text(session, std::nullopt, "de"), "5 January");
  EXPECT_EQ(refusal(date_text(session, "hh", std::nullopt)),
            "`h` is a time letter (H h M s t); put \\ before it to show it as is");
}

TEST(FillSignDates, WritabilityCheck) {
  Session session;
  session.clock = [] { return kJanuary5_2024 + 12 * 3600; };
  session.date_language = "ru";
  // A numeric format has no names in it, so it can be written even with Russian set.
  EXPECT_EQ(check_date_writable(session, "dd.mm.yyyy", std::nullopt), "05.01.2024");
  EXPECT_EQ(refusal(check_date_writable(session, "mmmm yyyy", std::nullopt)),
            "\"январь 2024\" can't be written into the PDF yet: Fill & Sign text is Western European only "
            "(январь); pick a numeric format such as dd.mm.yyyy");
  // Each unwritable letter once, in order of first appearance.
  const auto both = check_date_writable(session, "d mmmm dddd", std::nullopt);
  // The text is "5 января пятница". Taking its letters in order and dropping repeats leaves я, н,
  // в, а, р, п, т, и, ц.
  ASSERT_FALSE(both);
  EXPECT_NE(both.error().find("(январптиц)"), std::string::npos) << both.error();

  struct Case {
    std::string text;
    std::string expected;
  };
  // The dash and the euro sign lie outside Latin-1 but are accepted. A line break is refused
  // although a tab is not, and a byte that is not UTF-8 is reported as the replacement character
  // U+FFFD.
  const std::vector<Case> cases = {
      {"5 März 2024 – € ?", ""},
      {"a\tb", ""},  // a tab is written as a space
      {"a\nb", "\n"},
      {"日本日", "日本"},
      {std::string("a\xFF"), "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(unwritable_characters(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace vexa::engine::forms
