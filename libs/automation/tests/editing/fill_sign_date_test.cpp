// Fill & Sign dates: the pattern check, writing a date in each language,
// the calendar and local day, the characters the standard fonts cannot
// write, and the fill_sign_date_format tool keeping or refusing the
// session's preferences.
#include "automation/editing/fill_sign_date.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "edit_test_support.hpp"
#include "engine/forms/fill_sign_dates.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// 2024-03-05 00:00 UTC, a Tuesday.
constexpr std::int64_t MARCH_5_2024 = 1'709'596'800;

TEST(FillSignDatePattern, Check) {
  struct Case {
    std::string pattern;
    std::string refusal;  // empty: accepted
  };
  const std::string run_d = "d, dd, ddd or dddd";
  // The length limit is tried from both sides: a `d` with 63 dots is 64 characters and passes,
  // with 64 dots it is 65 and fails. Case matters: `M` is a time letter while `m` is the month,
  // and the capital in `Year` is no year code. An escaped letter does not count as a date part, so
  // a pattern made of escapes alone shows no date.
  const std::vector<Case> cases = {
      {"dd.mm.yyyy", ""},
      {"  d mmmm yyyy  ", ""},
      {"\\h dd.mm.yyyy", ""},
      {"d\\t", ""},
      {"yy", ""},
      {"d \\", ""},  // a closing backslash shows itself
      {"d" + std::string(63, '.'), ""},
      {"", "the date format is empty"},
      {" \t ", "the date format is empty"},
      {"d" + std::string(64, '.'), "the date format is longer than 64 characters"},
      {"Year", "the date format shows no year (y), month (m) or day (d)"},
      {"\\d\\m\\y", "the date format shows no year (y), month (m) or day (d)"},
      {"hh:mm", "`h` is a time letter (H h M s t); put \\ before it to show it as is"},
      {"M/d/yyyy", "`M` is a time letter (H h M s t); put \\ before it to show it as is"},
      {"d at yyyy", "`t` is a time letter (H h M s t); put \\ before it to show it as is"},
      {"ddddd", "`ddddd` is not a date code; use " + run_d},
      {"d mmmmm", "`mmmmm` is not a date code; use m, mm, mmm or mmmm"},
      {"d y", "`y` is not a date code; use yy or yyyy"},
      {"d yyy", "`yyy` is not a date code; use yy or yyyy"},
      {"d yyyyy", "`yyyyy` is not a date code; use yy or yyyy"},
  };
  for (const Case& c : cases) {
    const auto result = engine::forms::validate_date_format(c.pattern);
    // An accepted pattern is turned into the empty string, so one comparison covers both outcomes.
    EXPECT_EQ(result ? std::string() : result.error(), c.refusal) << c.pattern;
  }
}

TEST(FillSignDatePattern, LengthCountsCharactersNotBytes) {
  std::string cyrillic = "d";
  // This letter takes two bytes in UTF-8. The string is 127 bytes but 64 characters long and must
  // pass; one more letter makes 65 characters and must fail.
  for (int i = 0; i < 63; ++i) cyrillic += "ж";
  EXPECT_TRUE(engine::forms::validate_date_format(cyrillic));
  EXPECT_FALSE(engine::forms::validate_date_format(cyrillic + "ж"));
}

TEST(FillSignDateWriting, PatternsAndLanguages) {
  using engine::forms::Date;
  // The dates are picked for padding: a month and day of one digit tell `m/d` from `mm/dd`, and
  // the year 7 shows that `yyyy` fills up to 0007 and `yy` to 07.
  const Date tuesday{2024, 3, 5};
  const Date sunday{2023, 12, 31};
  const Date early{7, 1, 9};
  const engine::forms::LanguageTable* en = &engine::forms::kEnglishDates;
  const engine::forms::LanguageTable* ru = &engine::forms::kRussianDates;
  struct Case {
    std::string pattern;
    const engine::forms::LanguageTable* language;
    Date date;
    std::string expected;
  };
  // The Russian month after a day stands in the genitive (марта), and the point in `31 дек.`
  // belongs to the abbreviation, not to the pattern. In `\d\a\y d` only the last `d` is a code, so
  // the result is `day 5`.
  const std::vector<Case> cases = {
      {"m/d/yyyy", en, tuesday, "3/5/2024"},
      {"mm/dd/yy", en, tuesday, "03/05/24"},
      {"dddd, mmmm d, yyyy", en, tuesday, "Tuesday, March 5, 2024"},
      {"ddd d mmm", en, sunday, "Sun 31 Dec"},
      {"yyyy.mm.dd.", en, sunday, "2023.12.31."},
      {"d mmmm yyyy", ru, tuesday, "5 марта 2024"},
      {"dddd, d mmm", ru, sunday, "воскресенье, 31 дек."},
      {"ddd", ru, tuesday, "вт"},
      {"dd.mm.yyyy", ru, tuesday, "05.03.2024"},
      {"\\d\\a\\y d", en, tuesday, "day 5"},
      {"yyyy yy", en, early, "0007 07"},
      // Writing takes the pattern as it is; the check is what trims it.
      {"  d/m  ", en, tuesday, "  5/3  "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(engine::forms::format_date(c.pattern, c.date, *c.language), c.expected) << c.pattern;
}

TEST(FillSignDateWriting, CalendarDays) {
  struct Case {
    std::int64_t seconds;
    dates::CivilDate expected;
  };
  // The fourth number is the weekday, with Monday as 1 and Thursday as 4. Second -1 must fall on
  // 31 December 1969, so the division into days has to round down and not towards zero. Adding
  // 86'399 gives the last second of 5 March, still the same day.
  const std::vector<Case> cases = {
      {0, {1970, 1, 1, 4}},
      {-1, {1969, 12, 31, 3}},
      {951'782'400, {2000, 2, 29, 2}},
      {MARCH_5_2024 + 86'399, {2024, 3, 5, 2}},
      {-62'135'596'800, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(dates::civil_date(c.seconds), c.expected) << c.seconds;
  // Clocks at the ends of the range give a date rather than overflowing.
  EXPECT_GT(dates::civil_date(INT64_MAX).year, 100'000);
  EXPECT_LT(dates::civil_date(INT64_MIN).year, -100'000);
}

TEST(FillSignDateWriting, LocalDayFollowsTheSessionOffset) {
  engine::Session session;
  // The clock stands at 23:30 UTC, so an offset of one hour gives 00:30 on the 6th, and one of
  // minus 24 hours gives 23:30 on the 4th.
  session.clock = [] { return MARCH_5_2024 + 23 * 3600 + 30 * 60; };
  EXPECT_EQ(dates::local_today(session).day, 5u);
  session.local_offset = [] { return std::int64_t{3600}; };
  EXPECT_EQ(dates::local_today(session).day, 6u);
  session.local_offset = [] { return std::int64_t{-24 * 3600}; };
  EXPECT_EQ(dates::local_today(session).day, 4u);
}

TEST(FillSignDateWriting, UnwritableCharacters) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // The result names each unwritable character once, in order of first appearance: `марта` has two
  // а, but the answer is `март`. Umlauts, the en dash and the euro sign can be written. A byte
  // that is not valid UTF-8 is reported as the replacement character U+FFFD.
  const std::vector<Case> cases = {
      {"05.03.2024", ""},
      {"5 März 2024 – €", ""},
      {"5 марта 2024", "март"},
      {"日本日", "日本"},
      {std::string("a\xFF"), "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(engine::forms::unwritable_characters(c.text), c.expected) << c.text;
}

// The tool works on the session's preferences alone, so this fixture opens no document and needs
// no temporary folder.
class FillSignDateFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed clock makes the `today` sample in the answers predictable.
    session.clock = [] { return MARCH_5_2024 + 12 * 3600; };
  }
  json call(json args) { return call_json(session, "fill_sign_date_format", std::move(args)); }
  engine::Session session;
};

TEST_F(FillSignDateFormatTest, DefaultsWithoutArguments) {
  // Arguments that are not an object give nothing (the handler alone sees
  // them: the dispatcher refuses them first).
  for (const json& args : {json::object(), json(nullptr), json::array(), json{{"format", nullptr}}}) {
    // The answers must be the same for no arguments, for null, for an array and for a null
    // `format`: the defaults and nothing stored.
    const auto outcome = dates::fill_sign_date_format(session, args);
    ASSERT_TRUE(outcome) << args.dump();
    const json& answer = *outcome;
    EXPECT_EQ(answer.at("format"), "m/d/yyyy");
    EXPECT_EQ(answer.at("language"), "auto");
    EXPECT_EQ(answer.at("today"), "3/5/2024");
    EXPECT_EQ(answer.at("unwritable"), "");
    EXPECT_EQ(answer.at("presets").size(), 14u);
    EXPECT_EQ(answer.at("presets").front(), "m/d/yyyy");
    EXPECT_EQ(answer.at("languages"),
              json::parse(R"([{"code":"en","name":"English"},{"code":"ru","name":"Русский"}])"));
  }
  // Asking for the settings must not store them, or the defaults would become explicit
  // preferences.
  EXPECT_FALSE(session.date_format);
  EXPECT_FALSE(session.date_language);
}

TEST_F(FillSignDateFormatTest, StoresAndClearsPreferences) {
  struct Step {
    json args;
    std::string format;
    std::string language;
    std::string today;
    std::string unwritable;
  };
  // The steps share one session and build on each other, so their order matters. The second names
  // no language and still answers in Russian, kept from the first. Both values are trimmed, and
  // the language is also put in lower case, so ` AUTO ` is stored as `auto` and the month turns
  // English again.
  const std::vector<Step> steps = {
      {{{"format", " dd.mm.yyyy "}, {"language", "RU"}}, "dd.mm.yyyy", "ru", "05.03.2024", ""},
      {{{"format", "d mmmm yyyy"}}, "d mmmm yyyy", "ru", "5 марта 2024", "март"},
      {{{"language", " AUTO "}}, "d mmmm yyyy", "auto", "5 March 2024", ""},
      {{{"format", "\\h dd"}, {"language", "en"}}, "\\h dd", "en", "h 05", ""},
      {{{"format", "m/d/yyyy"}}, "m/d/yyyy", "en", "3/5/2024", ""},
  };
  for (const Step& step : steps) {
    const json answer = call(step.args);
    EXPECT_EQ(answer.at("format"), step.format) << step.args.dump();
    EXPECT_EQ(answer.at("language"), step.language) << step.args.dump();
    EXPECT_EQ(answer.at("today"), step.today) << step.args.dump();
    EXPECT_EQ(answer.at("unwritable"), step.unwritable) << step.args.dump();
  }
  // Storing the default pattern leaves no stored pattern.
  EXPECT_FALSE(session.date_format);
  // The language is a separate preference: clearing the pattern leaves `en` in place.
  EXPECT_EQ(session.date_language, "en");
}

TEST_F(FillSignDateFormatTest, RefusalsChangeNothing) {
  // The stored values differ from the defaults on purpose, so a refusal that cleared or replaced
  // either one would show.
  call({{"format", "yyyy-mm-dd"}, {"language", "ru"}});
  struct Case {
    json args;
    std::string expected;
  };
  // The third case pairs a bad pattern with a good language, and the last one a good pattern with
  // an unknown language. Both arguments must therefore be checked before either is stored.
  const std::vector<Case> cases = {
      {{{"format", 5}}, "format must be a string"},
      {{{"language", true}}, "language must be a string"},
      {{{"format", "hh:mm"}, {"language", "en"}},
       "`h` is a time letter (H h M s t); put \\ before it to show it as is"},
      {{{"format", "ddddd"}}, "`ddddd` is not a date code; use d, dd, ddd or dddd"},
      // A refused language keeps an acceptable pattern from being stored.
      {{{"format", "d/m/yyyy"}, {"language", "de"}}, "unknown date language de (use one of en, ru)"},
  };
  for (const Case& c : cases) {
    // Called through the dispatcher directly, because call_error gives only the text and the
    // error's kind is checked as well.
    const auto outcome = dispatch::call_tool(session, "fill_sign_date_format", c.args);
    ASSERT_FALSE(outcome) << c.args.dump();
    EXPECT_EQ(outcome.error().fmt(), c.expected) << c.args.dump();
    EXPECT_EQ(outcome.error().kind(), ToolError::Kind::InvalidArgument) << c.args.dump();
    EXPECT_EQ(session.date_format, "yyyy-mm-dd");
    EXPECT_EQ(session.date_language, "ru");
  }
}

TEST_F(FillSignDateFormatTest, StoredPatternThatCannotBeWrittenFails) {
  // Set on the session directly, since the tool itself would refuse this pattern.
  session.date_format = "hh";
  const auto outcome = dispatch::call_tool(session, "fill_sign_date_format", json::object());
  ASSERT_FALSE(outcome);
  // The call passed no arguments, so the error is a failure and not an invalid argument.
  EXPECT_EQ(outcome.error().kind(), ToolError::Kind::Failed);
}

}  // namespace
}  // namespace vexa::automation
