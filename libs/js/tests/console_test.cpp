/*
 * Checks the `console` object through the lines that a run leaves in its outcome, including how
 * values become text, what clearing removes and which limits survive it. Lines past a limit are
 * dropped without an error, and one closing notice reports how many.
 */
#include <gtest/gtest.h>

#include "js/tests/members.hpp"
#include "js/tests/support.hpp"

namespace vexa::js {
namespace {

const std::string kEllipsis = "\u2026";

// Builds the closing notice, which counts dropped messages, console lines and requests together.
std::string notice(int dropped) {
  return "the script's messages, console lines and requests passed their limits; " + std::to_string(dropped) +
         " more were left out";
}

TEST(Console, HasItsMembersWithTheirLengthsAndAttributes) {
  EXPECT_EQ(testing::run(testing::members_of("console")).result,
            "println function/1 ---\n"
            "show function/0 ---\n"
            "hide function/0 ---\n"
            "clear function/0 ---");
}

TEST(Console, PrintsOneShownTextPerLine) {
  struct Case {
    std::string script;
    std::vector<std::string> lines;
  };
  // Without an argument, or with null or undefined, an empty line is printed, not the word.
  // Further arguments are ignored.
  const std::vector<Case> cases = {
      {"console.println(); console.println(null); console.println(undefined)", {"", "", ""}},
      {"console.println(12.5, 'ignored'); console.println([1, 'a'])", {"12.5", "1,a"}},
      {"console.println({ toString() { return 'made'; } })", {"made"}},
      {"console.println('\\u00e9'.repeat(4097))", {[] {
         // Each é takes two bytes in UTF-8, so this shows that the cut counts characters: 4,096 of
         // them stay, which is 8,192 bytes.
         std::string cut;
         for (int i = 0; i < 4'096; ++i) cut += "\u00e9";
         return cut + kEllipsis;
       }()}},
      {"console.show(); console.hide(); console.println('still here')", {"still here"}},
      {"console.println('a'); console.println('b'); console.clear(); console.println('c')", {"c"}},
  };
  for (const Case& c : cases) {
    const ScriptOutcome outcome = testing::run(c.script);
    EXPECT_EQ(outcome.error, std::nullopt) << c.script;
    EXPECT_EQ(outcome.console, c.lines) << c.script;
  }
}

// The failing call adds no line, not even an empty one, and the line printed earlier is kept.
TEST(Console, PassesAThrowingConversionThroughAndPrintsNothing) {
  const ScriptOutcome outcome =
      testing::run("console.println('before'); console.println({ toString() { throw new Error('line'); } })");
  EXPECT_EQ(outcome.error, "Error: line");
  EXPECT_EQ(outcome.console, (std::vector<std::string>{"before"}));
}

TEST(Console, ClearingMakesRoomForLinesButNotForBytes) {
  // After a thousand lines and a clear, lines are taken again.
  ScriptOutcome outcome = testing::run(
      "for (var i = 0; i < 1001; i++) console.println(i); console.clear(); console.println('after')");
  // Of 1,001 lines the last is dropped. Clearing removes the thousand kept lines but not the
  // count, so the notice still says 1.
  EXPECT_EQ(outcome.console, (std::vector<std::string>{"after", notice(1)}));

  // 2,048 lines of 4,096 four-byte characters fill the 32 MiB text budget
  // exactly; the cleared lines keep counting, so nothing more is taken.
  outcome = testing::run(
      "var s = '\\u{1F600}'.repeat(4096);"
      "for (var i = 0; i < 2048; i++) { if (i % 1000 == 0) console.clear(); console.println(s); }"
      "console.println('a'); console.clear(); console.println('b'); console.show()");
  EXPECT_EQ(outcome.error, std::nullopt);
  // 2,048 * 4,096 * 4 bytes is 33,554,432, which is 32 MiB. Clearing at 0, 1,000 and 2,000 keeps
  // the line limit out of play, so 'a' and 'b' are dropped for their bytes alone, even though the
  // console was just cleared.
  EXPECT_EQ(outcome.console, (std::vector<std::string>{notice(2)}));
}

}  // namespace
}  // namespace vexa::js
