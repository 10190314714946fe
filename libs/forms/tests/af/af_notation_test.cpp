/*
 * Follows the arithmetic notation of field calculations from text to result: splitting it into
 * tokens, finding it between BVCALC and EVCALC, evaluating it and turning it into JavaScript.
 * Tables of cases drive most of the checks, with helpers that put results in a comparable form.
 * The evaluator's input is built straight from characters, without the tokenizer, so a failure
 * there does not come from the splitting.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "forms/af/notation.hpp"

namespace vexa::forms::af {
namespace {

// The kinds are marked apart so that one string comparison checks both the split and the
// classification: # before a number, angle brackets round a name's unescaped text, operators bare.
// Numbers are cut from the notation by start and end, so a wrong range shows up here too.
std::string shown(std::string_view notation) {
  std::string out;
  for (const ArithToken& t : tokenize_arith(notation)) {
    if (!out.empty()) out += ' ';
    switch (t.kind) {
      case ArithToken::Kind::Number:
        out += "#" + std::string(notation.substr(t.start, t.end - t.start));
        break;
      case ArithToken::Kind::Operator:
        out += t.op;
        break;
      case ArithToken::Kind::Name:
        out += "<" + t.name + ">";
        break;
    }
  }
  return out;
}

TEST(AfNotation, NotationsSplitIntoNamesNumbersAndOperators) {
  struct Case {
    std::string_view notation;
    std::string_view tokens;
  };
  // Numbers have no exponent: 1e5 ends at the e and leaves the name e5, while 1.2.3 stays one
  // token. A backslash puts the next character into a name, even a space, an operator or a leading
  // digit.
  const Case cases[] = {
      {"a\\ b+ 12.5*(c)", "<a b> + #12.5 * ( <c> )"},
      {"1e5", "#1 <e5>"},
      {"Total 2", "<Total> #2"},
      {"Total\\ 2", "<Total 2>"},
      {"\\2nd", "<2nd>"},
      {"x\\+y-z", "<x+y> - <z>"},
      {"a\\\\b", "<a\\b>"},
      {"a\\", "<a\\>"},  // a final backslash stays
      {"1.2.3", "#1.2.3"},
      {"r1.c2/.5", "<r1.c2> / #.5"},
      {"a\xC2\xA0"
       "b\xE3\x80\x80"
       "c",
       "<a> <b> <c>"},  // Unicode white space separates
      {"\xC3\xA9t\xC3\xA9", "<\xC3\xA9t\xC3\xA9>"},
      {"  ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.notation), c.tokens) << c.notation;
}

TEST(AfNotation, TokensKeepTheBytesTheyWereWrittenIn) {
  // Offsets count written bytes and the end is exclusive: the leading space is 0, the name with
  // its backslash covers 1 to 10, the operator is at 11 and the digit at 12.
  const auto tokens = tokenize_arith(" Line\\ Qty *2");
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[0].start, 1u);
  EXPECT_EQ(tokens[0].end, 10u);  // the escape counts
  EXPECT_EQ(tokens[1].start, 11u);
  EXPECT_EQ(tokens[2].start, 12u);
  EXPECT_EQ(tokens[2].end, 13u);
}

TEST(AfNotation, TheNotationLiesBetweenTheMarkersOfOneRange) {
  const std::string_view text = "x BVCALC a EVCALC | BVCALC b | EVCALC BVCALC c EVCALC";
  const std::vector<ByteRange> all = {{0, text.size()}};
  auto span = calc_notation_span(text, all);
  ASSERT_TRUE(span.has_value());
  EXPECT_EQ(text.substr(span->start, span->end - span->start), " a ");

  // The first range that holds both markers decides; EVCALC must follow BVCALC.
  const std::size_t second = text.find('|') + 1;
  const std::size_t third = text.rfind('|') + 1;
  // The first range holds b without an end marker, so the search moves on. The second opens with a
  // stray EVCALC, which must not end the notation c.
  const std::vector<ByteRange> ranges = {{second, third - 1}, {third, text.size()}};
  span = calc_notation_span(text, ranges);
  ASSERT_TRUE(span.has_value());
  EXPECT_EQ(text.substr(span->start, span->end - span->start), " c ");

  // Markers in the wrong order give nothing, but touching markers give an empty span at 6, just
  // past BVCALC: an empty notation is found, not missing.
  EXPECT_EQ(calc_notation_span("EVCALC BVCALC", std::vector<ByteRange>{{0, 13}}), std::nullopt);
  EXPECT_EQ(calc_notation_span("BVCALCEVCALC", std::vector<ByteRange>{{0, 12}}), (ByteRange{6, 6}));
  EXPECT_EQ(calc_notation_span("BVCALC a EVCALC", std::vector<ByteRange>{}), std::nullopt);
}

// Items from a compact text: digits are numbers, other characters operators.
std::vector<CalcItem> items(std::string_view text) {
  std::vector<CalcItem> out;
  // Each digit is an item of its own, so 12 would give two numbers.
  for (char c : text) {
    if (c == ' ') continue;
    if (c >= '0' && c <= '9')
      out.push_back(CalcItem::of_number(c - '0'));
    else
      out.push_back(CalcItem::of_operator(c));
  }
  return out;
}

// What a caller accepts: every item read and a finite number.
std::optional<double> evaluate(const std::vector<CalcItem>& list) {
  // eval_expression moves pos past what it reads and may stop early, hence the check that nothing
  // is left over.
  std::size_t pos = 0;
  auto value = eval_expression(list, pos, 0);
  if (!value || pos != list.size() || !std::isfinite(*value)) return std::nullopt;
  return value;
}

TEST(AfNotation, ExpressionsEvaluateWithPrecedenceAndBoundedNesting) {
  struct Case {
    std::string notation;
    std::optional<double> value;
  };
  // Parentheses and minus signs are each bounded at 64 levels: 64 evaluate, 65 are refused. An
  // infinity may occur on the way, so 1 / (1 / 0) is 0, but not as the final value. Equal
  // operators group from the left: 8 / 2 / 2 is 2, where grouping from the right would give 8.
  const Case cases[] = {
      {"2 + 3 * 4", 14},
      {"(2 + 3) * 4", 20},
      {"- - 5", 5},
      {"-3 * 2", -6},
      {"2 - -3", 5},
      {"8 / 2 / 2", 2},
      {"9 - 3 - 2", 4},
      {"1 / (1 / 0)", 0},
      {"1 / 0", std::nullopt},
      {"+2", std::nullopt},
      {"2 3", std::nullopt},
      {"(1 + 2", std::nullopt},
      {"1 + 2)", std::nullopt},
      {"1 +", std::nullopt},
      {"()", std::nullopt},
      {"", std::nullopt},
      {std::string(64, '(') + "7" + std::string(64, ')'), 7},
      {std::string(65, '(') + "7" + std::string(65, ')'), std::nullopt},
      {std::string(64, '-') + "7", 7},
      {std::string(65, '-') + "7", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluate(items(c.notation)), c.value) << c.notation;

  // The expression itself stops at the first item that does not continue it.
  const auto two_three = items("2 3");
  std::size_t pos = 0;
  EXPECT_EQ(eval_expression(two_three, pos, 0), 2);
  EXPECT_EQ(pos, 1u);
}

TEST(AfNotation, NotationsBecomeJavaScriptWithEveryNameRead) {
  struct Case {
    std::string_view notation;
    std::string_view js;
  };
  const Case cases[] = {
      {"Price * Qty",
       R"(AFMakeNumber(this.getField("Price").value) * AFMakeNumber(this.getField("Qty").value))"},
      {"a\\ b + 1", R"(AFMakeNumber(this.getField("a b").value) + 1)"},
      {" (x)-2.5 ", R"( (AFMakeNumber(this.getField("x").value))-2.5 )"},
      {"1e5", R"(1AFMakeNumber(this.getField("e5").value))"},
      {"\xC3\xA9t\xC3\xA9", R"(AFMakeNumber(this.getField("\u00E9t\u00E9").value))"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(notation_to_js(c.notation), c.js) << c.notation;
}

}  // namespace
}  // namespace vexa::forms::af
