/*
 * Feeds short sources to the FormCalc lexer and compares what comes back with expected text. Token
 * lists are first flattened by render() into one string, so a wrong kind, text, line or order
 * shows up as a single string difference. Failures are compared by their whole message, which
 * begins with the line. The last test goes one stage further and calls lex(), which tokenizes and
 * also parses into statements. The tests share no state, so their order does not matter.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "js/formcalc/syntax.hpp"

namespace vexa::js::formcalc {
namespace {

// The tokens as one line of text: num(3)@1 str(a)@1 id(x)@1 sym(<=)@1 eol@2 eos@2.
std::string render(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& t : tokens) {
    if (!out.empty()) out += ' ';
    // There is no default, so a kind without a case would print only its line.
    switch (t.kind) {
      case Token::Kind::Number:
        // fmt writes the shortest digits that give the number back and "inf" for infinity, unlike
        // token_text(), which says "Infinity".
        out += fmt::format("num({})", t.number);
        break;
      case Token::Kind::String:
        out += fmt::format("str({})", t.text);
        break;
      case Token::Kind::Name:
        out += fmt::format("id({})", t.text);
        break;
      case Token::Kind::Symbol:
        out += fmt::format("sym({})", t.text);
        break;
      case Token::Kind::EndOfLine:
        out += "eol";
        break;
      case Token::Kind::EndOfScript:
        out += "eos";
        break;
    }
    out += fmt::format("@{}", t.line);
  }
  return out;
}

TEST(FormcalcLexer, TokensAndTheirLines) {
  struct Case {
    std::string source;
    std::string tokens;
  };
  // Symbols are matched longest first from the left, so "<=>" is "<=" and ">", while "=<" stays
  // two symbols. In "1..5" the two dots win over a decimal point, but "1e5.5" splits into 100000
  // and 0.5. An "e" without digits after it is left to start a name.
  const Case cases[] = {
      {"", "eol@1 eos@1"},
      {"\n\n; comment\n// another", "eol@2 eol@3 eol@4 eol@4 eos@4"},
      {"x // trailing comment", "id(x)@1 eol@1 eos@1"},
      {"a/b", "id(a)@1 sym(/)@1 id(b)@1 eol@1 eos@1"},
      {"f(a,\nb)\nc", "id(f)@1 sym(()@1 id(a)@1 sym(,)@1 id(b)@2 sym())@2 eol@3 id(c)@3 eol@3 eos@3"},
      {"a[\n1]", "id(a)@1 sym([)@1 num(1)@2 sym(])@2 eol@2 eos@2"},
      {")\nx", "sym())@1 eol@2 id(x)@2 eol@2 eos@2"},  // the depth never drops below 0
      {"\t\r x \r\n", "id(x)@1 eol@2 eol@2 eos@2"},
      {"a = 1 b = 2", "id(a)@1 sym(=)@1 num(1)@1 id(b)@1 sym(=)@1 num(2)@1 eol@1 eos@1"},
      // strings
      {R"("say ""hi""")", R"(str(say "hi")@1 eol@1 eos@1)"},
      {R"("a\nb")", R"(str(a\nb)@1 eol@1 eos@1)"},  // a backslash is an ordinary character
      {"\"one\ntwo\" x", "str(one\ntwo)@2 id(x)@2 eol@2 eos@2"},
      {R"("")", "str()@1 eol@1 eos@1"},
      {"\"a\xff"
       "b\"",
       "str(a\ufffdb)@1 eol@1 eos@1"},  // an invalid sequence reads as U+FFFD
      // numbers
      {"1e5.5", "num(100000)@1 num(0.5)@1 eol@1 eos@1"},
      {".5 5. 1.e3 1E-2 007", "num(0.5)@1 num(5)@1 num(1000)@1 num(0.01)@1 num(7)@1 eol@1 eos@1"},
      {"1e999", "num(inf)@1 eol@1 eos@1"},
      {"1e", "num(1)@1 id(e)@1 eol@1 eos@1"},
      {"1e+x", "num(1)@1 id(e)@1 sym(+)@1 id(x)@1 eol@1 eos@1"},
      {"1..5", "num(1)@1 sym(..)@1 num(5)@1 eol@1 eos@1"},
      {"12abc", "num(12)@1 id(abc)@1 eol@1 eos@1"},
      {"a.5", "id(a)@1 num(0.5)@1 eol@1 eos@1"},
      // names
      {"größe _x1 $form", "id(größe)@1 id(_x1)@1 id($form)@1 eol@1 eos@1"},
      {"!x", "id(!)@1 id(x)@1 eol@1 eos@1"},
      {"x\u0663 a\u00b2 \u00aaz", "id(x\u0663)@1 id(a\u00b2)@1 id(\u00aaz)@1 eol@1 eos@1"},
      {"IF Then", "id(IF)@1 id(Then)@1 eol@1 eos@1"},
      // symbols
      {"a<=b", "id(a)@1 sym(<=)@1 id(b)@1 eol@1 eos@1"},
      {"a<>b", "id(a)@1 sym(<>)@1 id(b)@1 eol@1 eos@1"},
      {"a..b", "id(a)@1 sym(..)@1 id(b)@1 eol@1 eos@1"},
      {"a=<b", "id(a)@1 sym(=)@1 sym(<)@1 id(b)@1 eol@1 eos@1"},
      {"&()*+,-./<=>[]|",
       "sym(&)@1 sym(()@1 sym())@1 sym(*)@1 sym(+)@1 sym(,)@1 sym(-)@1 sym(.)@1 sym(/)@1 sym(<=)@1 "
       "sym(>)@1 sym([)@1 sym(])@1 sym(|)@1 eol@1 eos@1"},
      {"== >= < > =", "sym(==)@1 sym(>=)@1 sym(<)@1 sym(>)@1 sym(=)@1 eol@1 eos@1"},
  };
  for (const auto& c : cases) {
    const auto tokens = tokenize(c.source);
    // Dereferencing a failed result is not allowed, so this must end the test before render()
    // reads the tokens.
    ASSERT_TRUE(tokens.has_value()) << c.source << ": " << tokens.error();
    EXPECT_EQ(render(*tokens), c.tokens) << c.source;
  }
}

TEST(FormcalcLexer, LexicalErrorsNameTheLine) {
  struct Case {
    std::string source;
    std::string error;
  };
  const Case cases[] = {
      {"a = \"abc", "line 1: unterminated string"},
      {"a = \"abc\nd\ne", "line 3: unterminated string"},
      {"#", "line 1: unexpected character #"},
      {"a ? b", "line 1: unexpected character ?"},
      {"\n{", "line 2: unexpected character {"},
      {"\\", "line 1: unexpected character \\"},
      {"a\x0c", "line 1: unexpected character \x0c"},       // form feed is not skipped
      {"a\u00a0b", "line 1: unexpected character \u00a0"},  // nor a no-break space
      {"\u0663", "line 1: unexpected character \u0663"},    // a digit that is not ASCII starts no name
      {"ab\xc3", "line 1: unexpected character \ufffd"},
      {"1.2.3", "line 1: bad number 1.2.3"},
      {"\n\nx = 1.2.3", "line 3: bad number 1.2.3"},
  };
  for (const auto& c : cases) {
    const auto tokens = tokenize(c.source);
    ASSERT_FALSE(tokens.has_value()) << c.source;
    EXPECT_EQ(tokens.error(), c.error) << c.source;
  }
}

TEST(FormcalcLexer, StringLiteralsHaveAByteLimit) {
  const std::string longest(kMaxStringBytes, 'x');
  const auto accepted = tokenize("\"" + longest + "\"");
  ASSERT_TRUE(accepted.has_value());
  // The quotes around the literal do not count, so a content of exactly kMaxStringBytes is the
  // longest one accepted.
  EXPECT_EQ(accepted->front().text.size(), kMaxStringBytes);

  // Multi-byte characters count by their bytes; doubled quotes count once.
  const auto refused = tokenize("\n\"" + std::string(kMaxStringBytes - 1, 'x') + "\u00e9\"");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "line 2: a string is too long");
  // The first two of the three closing quotes stand for one quote character and the third ends the
  // string. The content is thus exactly at the limit, although its source text is one byte longer.
  const auto quotes = tokenize("\"" + std::string(kMaxStringBytes - 1, 'x') + "\"\"\"");
  ASSERT_TRUE(quotes.has_value());
  EXPECT_EQ(quotes->front().text.back(), '"');
}

TEST(FormcalcLexer, TokenDescriptions) {
  const auto number = [](double x) { return Token{Token::Kind::Number, x, {}, 1}; };
  struct Case {
    Token token;
    std::string text;
  };
  // Numbers are written out in full without an exponent, so 1e21 gets 22 digits. Numbers and
  // strings are introduced by their kind, while names and symbols stand bare.
  const Case cases[] = {
      {number(3), "number 3"},
      {number(0.5), "number 0.5"},
      {number(0.1), "number 0.1"},
      {number(1e21), "number 1000000000000000000000"},
      {number(1e-7), "number 0.0000001"},
      {number(std::numeric_limits<double>::infinity()), "number Infinity"},
      {Token{Token::Kind::String, 0, "a b", 1}, "string a b"},
      {Token{Token::Kind::Name, 0, "total", 1}, "total"},
      {Token{Token::Kind::Symbol, 0, "<=", 1}, "<="},
      {Token{Token::Kind::EndOfLine, 0, {}, 1}, "end of line"},
      {Token{Token::Kind::EndOfScript, 0, {}, 1}, "end of script"},
  };
  for (const auto& c : cases) EXPECT_EQ(token_text(c.token), c.text);
}

TEST(FormcalcLexer, LexGivesStatementsOrTheFirstError) {
  // These sources still give end-of-line tokens, which must form no statements and cause no error.
  for (const std::string source : {"", "\n\n", "; only a comment\n// and another\n"}) {
    const auto statements = lex(source);
    ASSERT_TRUE(statements.has_value()) << source;
    EXPECT_TRUE(statements->empty()) << source;
  }
  // No separator is needed between statements: the second begins where the first expression cannot
  // go on.
  const auto two = lex("a = 1 b = 2");
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->size(), 2u);

  EXPECT_EQ(lex("x = \"open").error(), "line 1: unterminated string");
  // A lone ")" is a valid token, so this error comes from the parser, and the good first statement
  // is not returned with it.
  EXPECT_EQ(lex("x = 1\ny = )").error(), "line 2: unexpected )");
}

}  // namespace
}  // namespace vexa::js::formcalc
