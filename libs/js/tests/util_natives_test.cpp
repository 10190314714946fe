// The util natives against the formatting functions they wrap: the formats
// themselves are tested beside those functions; here it is the passing of
// arguments, results and errors between the script and them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "js/format/date_names.hpp"
#include "js/format/printd.hpp"
#include "js/format/printf.hpp"
#include "js/format/printx.hpp"
#include "js/format/scand.hpp"
#include "js/globals.hpp"
#include "js/tests/members.hpp"
#include "js/tests/support.hpp"

namespace vexa::js::globals {
namespace {

// Runs small scripts that call the util natives and compares the text they complete with to what
// the C++ format functions give for the same inputs, so most expected texts are computed rather
// than written out. The fixture builds an engine context for each test and installs util into its
// global; text() then evaluates a script and converts its result, while failure() gives the error
// of a script that must throw. Scripts evaluated within one test share that context and its
// globals, so helper sources begin by setting their logs to an empty array again.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A context with a util object of its own.
class UtilNatives : public testing::EngineFixture {
 protected:
  // The base SetUp comes first because install_util needs the context and its global. event_object
  // is an empty root on this stack frame and setup only points at it, so setup must not be kept
  // after this method returns.
  void SetUp() override {
    EngineFixture::SetUp();
    const ScriptEvent event = testing::console_event();
    JS::RootedObject event_object(cx());
    globals::Setup setup{event, &event_object};
    ASSERT_TRUE(install_util(cx(), context_->global(), setup));
  }

  // The completion value of `source` as text.
  std::string text(std::string_view source) {
    // eval returns a handle to the fixture's value_, which the next evaluation overwrites; the
    // copy in a root of its own stays put while the conversion runs.
    JS::RootedValue value(cx(), eval(source));
    auto converted = host::value_text(cx(), value);
    // A failed conversion gives a marker text instead of ending the test, so the caller's
    // comparison reports it together with the script.
    return converted ? *converted : "<conversion threw>";
  }
};

TEST(Util, HasTheFourNatives) {
  // This goes through the public entry instead of the fixture, so it checks util as a session sets
  // it up. The adjoining literals form one text, so an additional member or another order fails
  // too.
  EXPECT_EQ(testing::run(testing::members_of("util")).result,
            "printf function/1 ---\n"
            "printd function/2 ---\n"
            "printx function/2 ---\n"
            "scand function/2 ---");
}

// ---- printf ---------------------------------------------------------------------

// Arguments as the engine converts them: each one's ToNumber and ToString.
struct PrintfArg {
  // NaN where the argument's text is no number, as for 'txt'.
  double number;
  std::string text;
};

// Stands in for the script's argument list on the C++ side. Both methods advance the same next_,
// so each conversion uses up one argument whichever form it asks for: with "%d %s" the first entry
// gives its number and the second its text. Past the end next_ stays where it is, and the answers
// are NaN and the empty text.
class PlainArguments final : public format::PrintfArguments {
 public:
  explicit PlainArguments(std::vector<PrintfArg> args) : args_(std::move(args)) {}
  std::optional<double> next_number() override { return next_ < args_.size() ? args_[next_++].number : kNaN; }
  std::optional<std::string> next_text() override {
    return next_ < args_.size() ? args_[next_++].text : std::string();
  }

 private:
  std::vector<PrintfArg> args_;
  std::size_t next_ = 0;
};

TEST_F(UtilNatives, PrintfGivesWhatTheFormatFunctionGives) {
  struct Case {
    std::string format;
    std::string script_args;
    // The same arguments as script_args, already converted; the two must agree position by
    // position. A null argument has the number 0 and the empty text, not "null".
    std::vector<PrintfArg> args;
  };
  // The doubled backslash leaves the escape for the script engine to decode, while the C++ side
  // holds the character itself, so that row also checks non-ASCII text in both directions.
  const std::vector<Case> cases = {
      {"%,0d|%5.2f|%s|%x",
       "1234567, 3.14159, 'txt', 255",
       {{1234567, "1234567"}, {3.14159, "3.14159"}, {kNaN, "txt"}, {255, "255"}}},
      {"%d %s %.1s",
       "'12.7', 4.5, '\\u00e9t\\u00e9'",
       {{12.7, "12.7"}, {4.5, "4.5"}, {kNaN, "\u00e9t\u00e9"}}},
      // Past the last argument: NaN and the empty text.
      {"[%d][%s][%f]", "", {}},
      {"%s|%d", "null, true", {{0, ""}, {1, "true"}}},
      {"no conversions", "1, 2", {}},
  };
  for (const Case& c : cases) {
    // Made anew for each case, since reading the arguments moves its position.
    PlainArguments plain(c.args);
    const auto expected = format::util_printf(c.format, plain);
    ASSERT_TRUE(expected.has_value()) << c.format;
    // The format is placed between single quotes as it stands, so a case's format must not hold a
    // quote or a backslash. The comma is added only when arguments follow.
    const std::string script =
        "util.printf('" + c.format + "'" + (c.script_args.empty() ? "" : ", " + c.script_args) + ")";
    EXPECT_EQ(text(script), *expected) << script;
  }
  // The format is converted as text too.
  EXPECT_EQ(text("util.printf(12)"), "12");
  // A missing format counts as empty text, not as "undefined".
  EXPECT_EQ(text("util.printf()"), "");
}

// Here %s takes a through toString and %d takes b through valueOf, which logs a:t and then b:n; c
// leaves no entry.
TEST_F(UtilNatives, PrintfConvertsEachArgumentWhenItsConversionTakesIt) {
  // In order, one conversion each, and an argument that no conversion takes
  // is never converted.
  EXPECT_EQ(text("var log = [];"
                 "function arg(name, value) { return { valueOf() { log.push(name + ':n'); return value; },"
                 "  toString() { log.push(name + ':t'); return String(value); } }; }"
                 "util.printf('%s %d', arg('a', 1), arg('b', 2), arg('c', 3)) + ' ' + log.join()"),
            "1 2 a:t,b:n");
}

TEST_F(UtilNatives, PrintfPassesThrownErrorsThroughAndThrowsItsLimits) {
  struct Case {
    std::string script;
    std::string error;
  };
  // The last two rows lie one past their limits: a width of 4097 against 4096, and 1048577 bytes
  // of output against 1048576.
  const std::vector<Case> cases = {
      {"util.printf({ toString() { throw new Error('format'); } })", "Error: format"},
      {"util.printf('%d', { valueOf() { throw new Error('number'); } })", "Error: number"},
      {"util.printf('%s', { toString() { throw new Error('text'); } })", "Error: text"},
      {"util.printf('%x', Symbol('s'))", "TypeError: can't convert symbol to number"},
      {"util.printf('%4097d', 1)", "TypeError: util.printf width or precision exceeds 4096"},
      {"util.printf('%s', 'x'.repeat(1048577))", "TypeError: util.printf output exceeds 1048576 bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.script), c.error) << c.script;
  // Output of exactly the limit still passes, and in the same context in which the scripts above
  // failed.
  EXPECT_EQ(text("util.printf('%s', 'x'.repeat(1048576)).length"), "1048576");
  EXPECT_EQ(text("try { util.printf('%.5000f', 1); } catch (e) { e instanceof TypeError }"), "true");
}

// ---- printd ---------------------------------------------------------------------

TEST_F(UtilNatives, PrintdGivesWhatTheFormatFunctionGives) {
  // Tuesday 5 March 2024, 07:08:09 local time.
  const format::DateParts parts{2024, 2, 5, 2, 7, 8, 9};
  // Each pair holds the picture as script source and the picture text it must lead to. A number
  // selects a built-in picture, with 1.9 cut to 1. In parts the month counts from 0, so 2 is
  // March, and the weekday 2 is Tuesday.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0", std::string(format::builtin_picture(0))},
      {"1.9", std::string(format::builtin_picture(1))},
      {"-1", std::string(format::builtin_picture(-1))},
      {"NaN", std::string(format::builtin_picture(kNaN))},
      {"'yyyy-mm-dd HH:MM:ss'", "yyyy-mm-dd HH:MM:ss"},
      {"'mmm mmmm ddd dddd tt'", "mmm mmmm ddd dddd tt"},
      // A Number object is no number: its text is the picture.
      {"new Number(0)", "0"},
      {"null", ""},
  };
  for (const auto& [picture_script, picture] : cases) {
    const auto expected = format::util_printd(picture, parts, format::english_date_names());
    ASSERT_TRUE(expected.has_value()) << picture;
    // The Date is built from local time and read back through local getters, so the result does
    // not depend on the machine's time zone.
    EXPECT_EQ(text("util.printd(" + picture_script + ", new Date(2024, 2, 5, 7, 8, 9))"), *expected)
        << picture_script;
  }
}

// In the first script the month '1' becomes 1, printed as 2 because months count from 0, and the
// day 2.9 becomes 2. In the second, the seven calls must see q as this, not the prototype that
// holds the methods.
TEST_F(UtilNatives, PrintdReadsAnyObjectThroughItsMethods) {
  const std::string methods =
      "var seen = [];"
      "function dateLike(values) { var o = {}; ['getFullYear', 'getMonth', 'getDate', 'getDay', 'getHours',"
      "  'getMinutes', 'getSeconds'].forEach(function (m, i) {"
      "    o[m] = function () { seen.push(this); return values[i]; }; }); return o; }";
  // The results go through ToNumber and are cut toward zero.
  EXPECT_EQ(text(methods + "util.printd('yyyy/m/d', dateLike([5, '1', 2.9, 0, 0, 0, 0]))"), "0005/2/2");
  // Inherited methods are called with the date itself as this.
  EXPECT_EQ(text(methods + "var q = Object.create(dateLike([-5, 0, 1, 0, 0, 0, 0]));"
                           "util.printd('yyyy', q) + ' ' + seen.length + ' ' +"
                           " seen.every(function (t) { return t === q; })"),
            "-005 7 true");
}

TEST_F(UtilNatives, PrintdRefusesWhatIsNoDate) {
  // dateLike(count) has only the first count of the seven methods, each logging its name and
  // returning 1.
  const std::string methods =
      "var log = [];"
      "function dateLike(count) { var o = {}; ['getFullYear', 'getMonth', 'getDate', 'getDay', 'getHours',"
      "  'getMinutes', 'getSeconds'].slice(0, count).forEach(function (m) {"
      "    o[m] = function () { log.push(m); return 1; }; }); return o; }";
  struct Case {
    std::string script;
    std::string error;
  };
  // An object without all seven methods is refused as no Date, while one whose methods give NaN is
  // an invalid date. The picture 'y' uses no hours, yet a bad getHours still fails: all seven
  // values are read whatever the picture needs. The row that throws a plain string has no
  // "TypeError: " before its text.
  const std::vector<Case> cases = {
      {"util.printd('yy', '2024-03-05')", "TypeError: util.printd needs a Date"},
      {"util.printd('yy')", "TypeError: util.printd needs a Date"},
      {"util.printd(0, 1709618889000)", "TypeError: util.printd needs a Date"},
      {"util.printd('yy', new Date(NaN))", "TypeError: invalid date"},
      // The six methods before the missing one are called first.
      {"try { util.printd('y', dateLike(6)); } catch (e) { throw e.message + ' after ' + log.length; }",
       "util.printd needs a Date after 6"},
      {"var o = dateLike(7); o.getDay = 3; util.printd('y', o)", "TypeError: util.printd needs a Date"},
      {"var o = dateLike(7); o.getHours = function () { return 'x'; }; util.printd('y', o)",
       "TypeError: invalid date"},
      // Errors of the picture, the property reads, the calls and ToNumber
      // pass through; the picture comes first.
      {"util.printd({ toString() { throw new Error('picture'); } }, 5)", "Error: picture"},
      {"var o = dateLike(7); Object.defineProperty(o, 'getDate', { get() { throw new Error('read'); } });"
       "util.printd('y', o)",
       "Error: read"},
      {"var o = dateLike(7); o.getMinutes = function () { throw new Error('call'); }; util.printd('y', o)",
       "Error: call"},
      {"var o = dateLike(7);"
       " o.getSeconds = function () { return { valueOf() { throw new Error('number'); } }; };"
       " util.printd('y', o)",
       "Error: number"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(methods + c.script), c.error) << c.script;
}

// ---- printx ---------------------------------------------------------------------

TEST_F(UtilNatives, PrintxGivesWhatTheFormatFunctionGives) {
  // Script arguments, then the mask and source they must arrive as: a number becomes its digits,
  // and null or a missing source becomes empty text.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"'(999) 999-9999', '5551234567'", "(999) 999-9999", "5551234567"},
      {"'>?<*', 'hELLO'", ">?<*", "hELLO"},
      {"'99-99', 12345", "99-99", "12345"},
      {"'?'", "?", ""},
      {"null, 'abc'", "", "abc"},
  };
  for (const auto& [script_args, mask, source] : cases) {
    const auto expected = format::util_printx(mask, source);
    ASSERT_TRUE(expected.has_value()) << mask;
    EXPECT_EQ(text("util.printx(" + script_args + ")"), *expected) << script_args;
  }
  // Only one argument throws in each of these two scripts, so they do not fix which is converted
  // first.
  EXPECT_EQ(failure("util.printx('?', { toString() { throw new Error('source'); } })"), "Error: source");
  EXPECT_EQ(failure("util.printx({ toString() { throw new Error('mask'); } }, 'a')"), "Error: mask");
}

// ---- scand ----------------------------------------------------------------------

// The parts of a Date that a script holds in `r`, read with the engine's own
// methods: "y/m/d h:mi:s.ms", the month from 1.
const std::string kDateParts =
    "[r.getFullYear(), r.getMonth() + 1, r.getDate()].join('/') + ' ' +"
    " [r.getHours(), r.getMinutes(), r.getSeconds()].join(':') + '.' + r.getMilliseconds()";

// Must keep the layout of kDateParts, without padding: 2020/2/29 23:59:58.0. The fixed ".0"
// requires the script's Date to have no milliseconds.
std::string parts_text(const format::ScannedDate& d) {
  return fmt::format("{}/{}/{} {}:{}:{}.0", d.year, d.month, d.day, d.hour, d.minute, d.second);
}

TEST_F(UtilNatives, ScandGivesTheDateTheScanFunctionReads) {
  // Taken from the engine's clock, because the scan function is handed the current year for
  // pictures that have none.
  const double this_year = std::stod(text("new Date().getFullYear()"));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"mm/dd/yyyy", "1/6/2020"},
      {"m/d/yy h:MM tt", "1/6/20 1:45 pm"},
      {"d mmm yyyy", "6 JANUARY 1975"},
      {"yyyymmdd HH:MM:ss", "20200229 23:59:58"},
      {"dd/mm", "06/01"},  // the current year
  };
  for (const auto& [picture, date] : cases) {
    const format::ScanResult scanned =
        format::util_scand(picture, date, format::english_date_names(), this_year);
    // The parts are compared only once the scan has reported a date.
    ASSERT_EQ(scanned.outcome, format::ScanOutcome::Date) << picture;
    // The script must name its date r, the variable that kDateParts reads.
    EXPECT_EQ(text("var r = util.scand('" + picture + "', '" + date + "');" + kDateParts),
              parts_text(scanned.date))
        << picture << " " << date;
  }
  // Each call gives a new Date.
  EXPECT_EQ(text("var a = util.scand('yyyy', '2020'); var b = util.scand('yyyy', '2020');"
                 "[a !== b, Object.prototype.toString.call(a)].join()"),
            "true,[object Date]");
}

TEST_F(UtilNatives, ScandGivesTodayAtNoonForAnEmptyText) {
  EXPECT_EQ(text("var r = util.scand('mm/dd/yyyy', ''); var now = new Date();"
                 "[r.getFullYear() === now.getFullYear(), r.getMonth() === now.getMonth(),"
                 " r.getDate() === now.getDate(), r.getHours(), r.getMinutes(), r.getSeconds(),"
                 " r.getMilliseconds()].join()"),
            "true,true,true,12,0,0,0");
}

TEST_F(UtilNatives, ScandGivesNullForWhatDoesNotFit) {
  // Only a primitive string is scanned, so a number, a String object or a missing argument gives
  // null, unlike the empty string, which gives today. String() turns the result into the word
  // "null", apart from undefined and empty text.
  for (const std::string script :
       {"util.scand('mm/dd/yyyy')", "util.scand()", "util.scand('yyyy', 2020)",
        "util.scand('yyyy', new String('2020'))", "util.scand('mm/dd/yyyy', '02/30/2020')",
        "util.scand('HH:MM', '10:30')", "util.scand('mm/dd/yyyy', ' 1/6/2020')",
        // The second argument is checked before the picture is converted.
        "util.scand({ toString() { throw new Error('picture'); } }, 5)"})
    EXPECT_EQ(text("String(" + script + ")"), "null") << script;
  // With a string as second argument the picture is converted, and its error reaches the script.
  EXPECT_EQ(failure("util.scand({ toString() { throw new Error('picture'); } }, '2020')"), "Error: picture");
}

// The original getters and constructor are saved before they are replaced, since the checks at the
// end need them. The two calls cover both uses of the clock: 'dd/mm' fills in the current year,
// and the empty text gives today at noon.
TEST_F(UtilNatives, ScandUsesTheEnginesOwnDateWhateverTheScriptReplaced) {
  EXPECT_EQ(text("var getFullYear = Date.prototype.getFullYear, getHours = Date.prototype.getHours;"
                 "var RealDate = Date;"
                 "Date.prototype.setHours = function () { throw new Error('replaced setHours'); };"
                 "Date.prototype.setFullYear = function () { throw new Error('replaced setFullYear'); };"
                 "Date.prototype.getFullYear = function () { return 1900; };"
                 "Date = function () { throw new Error('replaced Date'); };"
                 "var a = util.scand('dd/mm', '06/01'); var b = util.scand('yyyy', '');"
                 "[getFullYear.call(a) === getFullYear.call(new RealDate()), getHours.call(b),"
                 " a instanceof RealDate].join()"),
            "true,12,true");
}

TEST_F(UtilNatives, ScandUsesTheEnginesOwnDateHoweverTheScriptReachedDate) {
  // Date reached by other ways of naming it, its methods replaced and its
  // binding deleted before the first scand; each in a run of its own.
  for (const std::string reach :
       {"Object.getOwnPropertyDescriptor(globalThis, 'Date').value", "globalThis['Da' + 'te']",
        "(function () { return this; })().Date", "Reflect.get(globalThis, 'Date')"}) {
    // The previous pass deleted Date from its global, so each pass needs a fresh context. The last
    // one is left in place for the test's own TearDown.
    TearDown();
    SetUp();
    // The empty text asks for noon, so the answer is 12 only if scand neither calls the replaced
    // setHours nor looks up the deleted name.
    EXPECT_EQ(text("var D = " + reach + "; var getHours = D.prototype.getHours;"
                   "D.prototype.setHours = function () { throw new Error('replaced'); };"
                   "delete globalThis.Date; getHours.call(util.scand('yyyy', ''))"),
              "12")
        << reach;
  }
}

}  // namespace
}  // namespace vexa::js::globals
