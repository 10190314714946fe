/*
 * Checks the low-level scanner that reads dates out of typed text: letter tests, case folding,
 * whole-word name matching, month lookup, and the queue of digit runs from which picture fields
 * draw their numbers. The tests follow the way the pieces build on one another: folded characters
 * make up name patterns, a finished word becomes a month or a queued number, and queued numbers
 * are handed to fields. Several tests walk a local table and stream the input on failure, so a
 * broken row names itself. The number queue and the split flag go in by reference and carry state
 * from one call to the next.
 */
#include <gtest/gtest.h>

#include "cos/utf8.hpp"
#include "forms/af/date_scan.hpp"

namespace vexa::forms::af {
namespace {

// Decodes UTF-8 to one element per code point, since match_date_name takes a start that counts
// characters and not bytes.
std::u32string chars(std::string_view text) {
  std::u32string out;
  cos::for_each_code_point(text, [&](char32_t c) { out += c; });
  return out;
}

// Gives one folded string per code point, because a folded character can still take several bytes:
// U+00C9 becomes the two bytes of é. The length of the pattern therefore counts characters.
std::vector<std::string> pattern(std::string_view name) {
  std::vector<std::string> out;
  cos::for_each_code_point(name, [&](char32_t c) { out.push_back(fold_char(c)); });
  return out;
}

// The pair 169 and 170 pins the lower edge of the non-ASCII letters. A nullopt stands for no
// character and is no letter.
TEST(AfDateScan, LettersAreAsciiOrAlphabeticFromOrdinalIndicatorOn) {
  EXPECT_TRUE(is_letter(U'A'));
  EXPECT_TRUE(is_letter(U'z'));
  EXPECT_TRUE(is_letter(char32_t{233}));     // é
  EXPECT_TRUE(is_letter(char32_t{170}));     // ª
  EXPECT_TRUE(is_letter(char32_t{0x3042}));  // あ
  EXPECT_FALSE(is_letter(char32_t{169}));    // ©
  EXPECT_FALSE(is_letter(U'5'));
  EXPECT_FALSE(is_letter(U'.'));
  EXPECT_FALSE(is_letter(std::nullopt));
}

TEST(AfDateScan, CaseFoldingForDateNames) {
  struct Case {
    char32_t c;
    std::string_view folded;
  };
  const Case cases[] = {
      {U'I', "i"},          {0x0130, "i"},        {0x0131, "i"},        {U'M', "m"},
      {U'm', "m"},          {0x03A3, "\xCF\x83"}, {0x03C2, "\xCF\x83"}, {0x00C9, "\xC3\xA9"},
      {0x00A9, "\xC2\xA9"}, {0x01C5, "\xC7\x86"}, {0x00DF, "\xC3\x9F"}, {U'5', "5"},
  };
  // The cast prints the code point as a number, because streams refuse char32_t.
  for (const Case& c : cases) EXPECT_EQ(fold_char(c.c), c.folded) << static_cast<std::uint32_t>(c.c);
  EXPECT_EQ(fold_case("SEPT\xC4\xB0MBRE"), "septimbre");
}

TEST(AfDateScan, NamesMatchAsWholeWords) {
  struct Case {
    std::string_view text;
    std::size_t start;
    std::string_view name;
    bool matches;
  };
  // The boundary rule depends on the characters at the ends of the name itself. "5" matches in
  // "5th" because a letter may follow a digit, but not in "55". A start beyond the text gives
  // false.
  const Case cases[] = {
      {"March", 0, "mar", false},  // a letter follows
      {"Mar.", 0, "mar", true},
      {"3 May 2024", 2, "May", true},
      {"3 MAY 2024", 2, "may", true},
      {"Mayday", 0, "may", false},
      {"xMay", 1, "may", false},  // a letter precedes
      {"5th", 0, "5", true},
      {"55", 0, "5", false},    // a digit follows a pattern ending in a digit
      {"2012", 2, "12", true},  // a pattern beginning with a digit has no start boundary
      {"Ma", 0, "may", false},  // past the end
      {"May", 4, "may", false},
      {"\xC4\xB0stanbul", 0, "istanbul", true},
      {"d\xC3\xA9"
       "c.",
       0,
       "d\xC3\xA9"
       "c",
       true},
      {"d\xC3\xA9"
       "cembre",
       0,
       "d\xC3\xA9"
       "c",
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(match_date_name(chars(c.text), c.start, pattern(c.name)), c.matches) << c.text << " " << c.name;
  }
}

TEST(AfDateScan, MonthsAreFoundByPrefixOfThreeOrMore) {
  const DateNames names;
  // The result is a zero-based index, so September is 8 here but month 9 from end_date_word.
  EXPECT_EQ(find_month_prefix(names.months, "sept"), 8u);
  EXPECT_EQ(find_month_prefix(names.months, "dec"), 11u);
  EXPECT_EQ(find_month_prefix(names.months, "janu"), 0u);
  EXPECT_EQ(find_month_prefix(names.months, "ju"), std::nullopt);
  EXPECT_EQ(find_month_prefix(names.months, "jux"), std::nullopt);
  EXPECT_EQ(find_month_prefix(names.months, "januaryx"), std::nullopt);
}

TEST(AfDateScan, WordsEndAsNumbersOrMonths) {
  struct Case {
    std::string_view word;
    std::optional<std::uint8_t> month;
    std::vector<std::string> numbers;
  };
  const DateNames english;
  const Case cases[] = {
      {"SEPTEMBER", 9, {}},
      {"Sept", 9, {}},
      {"sep", 9, {}},
      {"Sp", std::nullopt, {}},
      {"2024", std::nullopt, {"2024"}},
      {"may", 5, {}},
      {"Xyz", std::nullopt, {}},
      {"", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    std::string word(c.word);
    std::deque<std::string> numbers;
    std::optional<std::uint8_t> month;
    // Whatever the word turns out to be, it is left empty so that the next one can be collected in
    // the same string.
    end_date_word(english, word, numbers, month);
    EXPECT_EQ(month, c.month) << c.word;
    EXPECT_EQ(std::vector<std::string>(numbers.begin(), numbers.end()), c.numbers) << c.word;
    EXPECT_TRUE(word.empty()) << c.word;
  }

  // Other names first, their short names without a trailing point, then English.
  DateNames french;
  french.months = {"janvier",
                   "f\xC3\xA9vrier",
                   "mars",
                   "avril",
                   "mai",
                   "juin",
                   "juillet",
                   "ao\xC3\xBBt",
                   "septembre",
                   "octobre",
                   "novembre",
                   "d\xC3\xA9"
                   "cembre"};
  french.short_months = {"janv.",
                         "f\xC3\xA9v.",
                         "mars",
                         "avr.",
                         "mai",
                         "juin",
                         "juil.",
                         "ao\xC3\xBBt",
                         "sept.",
                         "oct.",
                         "nov.",
                         "d\xC3\xA9"
                         "c."};
  french.short_months[5] = "Jn.";  // shorter than any prefix search takes
  struct Localised {
    std::string_view word;
    std::optional<std::uint8_t> month;
  };
  // "FÉVR" folds to "févr", a prefix of "février"; "JN" is too short for a prefix and matches the
  // short name "Jn." without its point; "february" is found in the English names.
  const Localised localised[] = {{"F\xC3\x89VR", 2}, {"mars", 3}, {"oct", 10}, {"february", 2},
                                 {"mai", 5},         {"feb", 2},  {"JN", 6},   {"x", std::nullopt}};
  for (const Localised& c : localised) {
    std::string word(c.word);
    std::deque<std::string> numbers;
    // A month is already set, so "x" shows that an unknown word leaves the earlier value alone.
    std::optional<std::uint8_t> month = 7;
    end_date_word(french, word, numbers, month);
    EXPECT_EQ(month, c.month.value_or(7)) << c.word;
  }
}

TEST(AfDateScan, NumbersAreSuppliedToPictureFields) {
  struct Case {
    std::vector<std::string> queue;
    std::uint8_t split;
    std::size_t width;
    bool may_split;
    std::size_t fields_left;
    std::size_t next_width;
    std::optional<std::uint32_t> number;
    std::vector<std::string> left;
    std::uint8_t split_after;
  };
  // A non-zero split marks the front run as the rest of an earlier cut. With "010224" and width 2,
  // the cut yields 1 and puts "0224" back. Runs that give no number, such as "7a", are taken off
  // the queue too.
  const Case cases[] = {
      {{}, 0, 2, true, 3, 2, std::nullopt, {}, 0},
      {{"+7"}, 0, 0, false, 1, 0, 7, {}, 0},
      {{"-7"}, 0, 0, false, 1, 0, std::nullopt, {}, 0},
      {{"7a"}, 0, 0, false, 1, 0, std::nullopt, {}, 0},
      {{"+"}, 0, 0, false, 1, 0, std::nullopt, {}, 0},
      {{"4294967295"}, 0, 0, false, 1, 0, 4294967295u, {}, 0},
      {{"4294967296"}, 0, 0, false, 1, 0, std::nullopt, {}, 0},
      {{"010224"}, 0, 2, true, 3, 2, 1, {"0224"}, 1},
      {{"0224"}, 1, 2, true, 2, 2, 2, {"24"}, 1},
      // Enough runs remain for the fields left: the run is taken whole.
      {{"2024", "1", "2"}, 0, 2, true, 3, 2, 2024, {"1", "2"}, 0},
      // The rest would not fill the next field: taken whole.
      {{"123"}, 0, 2, true, 2, 2, 123, {}, 0},
      {{"123"}, 1, 2, false, 1, 0, std::nullopt, {}, 0},  // after a cut, exactly the width or nothing
      {{"12"}, 1, 2, false, 1, 0, 12, {}, 0},
      {{"123"}, 1, 0, false, 1, 0, 123, {}, 0},
  };
  for (const Case& c : cases) {
    std::deque<std::string> numbers(c.queue.begin(), c.queue.end());
    std::uint8_t split = c.split;
    EXPECT_EQ(date_token_next(numbers, split, c.width, c.may_split, c.fields_left, c.next_width), c.number)
        << (c.queue.empty() ? "<empty>" : c.queue.front());
    EXPECT_EQ(std::vector<std::string>(numbers.begin(), numbers.end()), c.left);
    EXPECT_EQ(split, c.split_after);
  }
}

TEST(AfDateScan, OneRunOfDigitsFillsThreeFields) {
  // The flag and queue pass through three calls: "01" is cut off and leaves "0224", "02" leaves
  // "24", and the last field takes "24" because it is exactly two digits wide.
  std::deque<std::string> numbers = {"010224"};
  std::uint8_t split = 0;
  EXPECT_EQ(date_token_next(numbers, split, 2, true, 3, 2), 1u);
  EXPECT_EQ(date_token_next(numbers, split, 2, true, 2, 2), 2u);
  EXPECT_EQ(date_token_next(numbers, split, 2, false, 1, 0), 24u);
  EXPECT_TRUE(numbers.empty());

  // Three runs for three fields need no cutting, so "1" and "2" are taken whole although their
  // fields are two wide.
  std::deque<std::string> runs = {"1", "2", "24"};
  split = 0;
  EXPECT_EQ(date_token_next(runs, split, 2, true, 3, 2), 1u);
  EXPECT_EQ(date_token_next(runs, split, 2, true, 2, 2), 2u);
  EXPECT_EQ(date_token_next(runs, split, 2, false, 1, 0), 24u);
}

}  // namespace
}  // namespace vexa::forms::af
