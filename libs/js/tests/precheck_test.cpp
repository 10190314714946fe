/*
 * Checks the scan that judges a script's source before it is run. Each case passes a text to
 * precheck_source and compares the answer, which is empty for an admitted source and a message for
 * a refused one. The scan counts characters and doesn't parse, so many of the sources are not
 * valid scripts and are still admitted.
 */
#include <gtest/gtest.h>

#include <string>

#include "js/run.hpp"

namespace vexa::js::run {
namespace {

// Open brackets, runs of prefix operators and question marks are counted separately but refused
// with this same text.
constexpr std::string_view kNested = "the script is nested too deeply to run safely";

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// An empty refusal means that the source is admitted.
struct Case {
  std::string name;
  std::string source;
  std::optional<std::string> refusal;
};

TEST(Precheck, AdmitsAndRefusesByTheCounts) {
  // Most limits are tried from both sides: 64 open brackets or operators in a run pass and 65
  // don't. Mixed kinds add up, as in 21 times "([{" plus "((", which is 65. A closer frees one
  // level, so 64 openers, a closer and an opener end at 64 again. Surplus closers stay at zero; if
  // they went below, three closers and 65 openers would reach just 62. Question marks are totalled
  // over the source, however far apart.
  const std::vector<Case> cases = {
      {"64 opening brackets", repeat("(", 64), std::nullopt},
      {"65 opening brackets", repeat("(", 65), std::string(kNested)},
      {"mixed kinds count together", repeat("([{", 21) + "((", std::string(kNested)},
      {"closed brackets free their depth", repeat("(", 64) + ")" + "(", std::nullopt},
      {"brackets in double quotes", "\"" + repeat("(", 100) + "\"", std::nullopt},
      {"brackets in single quotes", "'" + repeat("[", 100) + "'", std::nullopt},
      {"an escaped quote keeps the string open", "'\\'" + repeat("(", 100) + "'", std::nullopt},
      {"a line feed ends a string", "'abc\n" + repeat("(", 65), std::string(kNested)},
      {"brackets in a block comment", "/*" + repeat("{", 100) + "*/", std::nullopt},
      {"brackets in a line comment", "//" + repeat("{", 100) + "\n1", std::nullopt},
      {"brackets after a line comment count", "//x\n" + repeat("{", 65), std::string(kNested)},
      {"a slash that starts no comment", "1/" + repeat("(", 65), std::string(kNested)},
      {"template literals are not skipped", "`" + repeat("(", 65) + "`", std::string(kNested)},
      {"closing brackets never go below zero", ")))" + repeat("(", 64), std::nullopt},
      {"three closers, then 65 openers", ")))" + repeat("(", 65), std::string(kNested)},
      {"64 prefix operators", repeat("!", 64) + "x", std::nullopt},
      {"65 prefix operators", repeat("!", 65) + "x", std::string(kNested)},
      {"all four prefix operators run together", repeat("!+-~", 16) + "-", std::string(kNested)},
      {"a run continues across white space", repeat("- \t\r\n\f", 65), std::string(kNested)},
      {"a run continues across a block comment", repeat("-", 40) + "/* c */" + repeat("-", 25),
       std::string(kNested)},
      {"a run continues across a line comment", repeat("-", 40) + "// c\n" + repeat("-", 25),
       std::string(kNested)},
      {"a letter starts a new run", repeat("-", 64) + "a" + repeat("-", 64), std::nullopt},
      {"a digit starts a new run", repeat("-", 64) + "1" + repeat("-", 64), std::nullopt},
      {"a bracket starts a new run", repeat("-", 64) + "()" + repeat("-", 64), std::nullopt},
      {"a string starts a new run", repeat("-", 64) + "''" + repeat("-", 64), std::nullopt},
      {"4,096 question marks", repeat("a?", 4'096), std::nullopt},
      {"4,097 question marks far apart", repeat("a?" + std::string(20, ' '), 4'097), std::string(kNested)},
      {"question marks in strings", "'" + repeat("?", 5'000) + "'", std::nullopt},
      {"an unclosed string ends the scan", "'" + repeat("(", 10) + "\\", std::nullopt},
      {"an unclosed string accepts what follows", "\"abc" + repeat("(", 100), std::nullopt},
      {"an unclosed block comment ends the scan", "/*" + repeat("(", 100), std::nullopt},
      {"a line comment without a line feed", "//" + repeat("(", 100), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(precheck_source(c.source), c.refusal) << c.name;
}

TEST(Precheck, RefusesSourcesPastTheByteLimit) {
  // The limit is 256 × 1,024 = 262,144 bytes, and a source of exactly that size passes.
  EXPECT_EQ(precheck_source(std::string(262'144, ' ')), std::nullopt);
  // The message rounds down to whole KiB, so one byte too many still reads as 256 of 256.
  EXPECT_EQ(precheck_source(std::string(262'145, ' ')),
            "the script is too long (256 KiB; the limit is 256 KiB)");
  // 300,000 / 1,024 is about 292.97, shown as 292.
  EXPECT_EQ(precheck_source(std::string(300'000, ' ')),
            "the script is too long (292 KiB; the limit is 256 KiB)");
  // The length is judged before the nesting.
  EXPECT_EQ(precheck_source(std::string(262'145, '(')),
            "the script is too long (256 KiB; the limit is 256 KiB)");
}

}  // namespace
}  // namespace vexa::js::run
