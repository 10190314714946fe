#include <gtest/gtest.h>

#include "forms/af/js_tokens.hpp"

namespace vexa::forms::af {
namespace {

// The tokens as one line of text: words and numbers as written, strings as
// S<text>, punctuation as it is, others as O<text>, separated by spaces.
std::string shown(std::string_view script, const JsTokens& tokens) {
  std::string out;
  for (const JsToken& t : tokens.tokens) {
    if (!out.empty()) out += ' ';
    const std::string_view text = script.substr(t.start, t.end - t.start);
    switch (t.kind) {
      case JsToken::Kind::Identifier:
        out += text;
        break;
      case JsToken::Kind::String:
        out += "S<" + t.text + ">";
        break;
      case JsToken::Kind::Punct:
        out += t.punct;
        break;
      case JsToken::Kind::Other:
        out += "O<" + std::string(text) + ">";
        break;
    }
  }
  return out;
}

std::vector<std::string> comments(std::string_view script, const JsTokens& tokens) {
  std::vector<std::string> out;
  for (const ByteRange& r : tokens.comments) out.emplace_back(script.substr(r.start, r.end - r.start));
  return out;
}

TEST(AfJsTokens, SlashesDivideOrStartRegularExpressionsByWhatComesBefore) {
  struct Case {
    std::string_view script;
    std::string_view tokens;
  };
  const Case cases[] = {
      {R"(return /a\/b/.test(x))", R"(return O</a\/b/> . test ( x ))"},
      {"a / b / c", "a / b / c"},
      {"if (x) /y/.test(z)", "if ( x ) O</y/> . test ( z )"},
      {"while ((a)) /y/g", "while ( ( a ) ) O</y/g>"},
      {"f(x) / 2", "f ( x ) / O<2>"},
      {"o.if (a) / 2", "o . if ( a ) / O<2>"},  // a property named if is no statement
      {"x = /[/]/g;", "x = O</[/]/g> ;"},
      {"(/a\n)", "( / a )"},  // a line end ends the scan: a division after all
      {"typeof /x/", "typeof O</x/>"},
      {"a[0] / 2", "a [ O<0> ] / O<2>"},
      {"/re/ ", "O</re/>"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.script, tokenize_js(c.script)), c.tokens) << c.script;
}

TEST(AfJsTokens, WordsNumbersStringsAndTemplates) {
  struct Case {
    std::string_view script;
    std::string_view tokens;
  };
  const Case cases[] = {
      {R"('a' "b\"c")", R"(S<a> S<b"c>)"},
      {"$x _y caf\xC3\xA9 = 1.5e3", "$x _y caf\xC3\xA9 = O<1.5e3>"},
      {"1e+5", "O<1e> + O<5>"},
      {"`a${b}` c", "O<`a${b}`> c"},
      {"`a\\`b` c", "O<`a\\`b`> c"},
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9"
       "c",
       "a b c"},  // U+2028 and U+2029 separate like line ends
      {"a\vb", "a \v b"},
      {"a\xC2\xA0"
       "b",
       "a\xC2\xA0"
       "b"},  // U+00A0 is no separator here
      // Tokenizing stops at a literal that cannot be read.
      {"getField('a'); s = \"oops; getField('b')", "getField ( S<a> ) ; s ="},
      {"x `open", "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.script, tokenize_js(c.script)), c.tokens) << c.script;
}

TEST(AfJsTokens, CommentsAreRecordedApartFromTheTokens) {
  const std::string_view script = "a /* c1 */ b // c2\nc //c3\rd /* open";
  const JsTokens tokens = tokenize_js(script);
  EXPECT_EQ(shown(script, tokens), "a b c d");
  EXPECT_EQ(comments(script, tokens), (std::vector<std::string>{" c1 ", " c2", "c3", " open"}));

  const std::string_view slashes = "x = '/* not a comment */'; // BVCALC\xE2\x80\xA8y";
  const JsTokens t2 = tokenize_js(slashes);
  EXPECT_EQ(shown(slashes, t2), "x = S</* not a comment */> ; y");
  EXPECT_EQ(comments(slashes, t2), (std::vector<std::string>{" BVCALC"}));
}

TEST(AfJsTokens, FailedRegularExpressionScansAreNotRepeated) {
  // Every "/" follows "(" and could start a regular expression, whose
  // scan finds no end (the "[" opens a class that never closes); the first
  // failed scan must not be repeated for each later "/" of the line.
  std::string script;
  for (int i = 0; i < 100'000; ++i) script += "(/[";
  const JsTokens tokens = tokenize_js(script);
  ASSERT_EQ(tokens.tokens.size(), 300'000u);
  EXPECT_EQ(tokens.tokens[1].kind, JsToken::Kind::Punct);
  EXPECT_EQ(tokens.tokens[1].punct, '/');
}

TEST(AfJsTokens, WordTestComparesTheWholeIdentifier) {
  const std::string_view script = "new Arrays Array 'Array'";
  const JsTokens tokens = tokenize_js(script);
  ASSERT_EQ(tokens.tokens.size(), 4u);
  EXPECT_TRUE(token_is_word(script, "new", tokens.tokens[0]));
  EXPECT_FALSE(token_is_word(script, "Array", tokens.tokens[1]));
  EXPECT_TRUE(token_is_word(script, "Array", tokens.tokens[2]));
  EXPECT_FALSE(token_is_word(script, "Array", tokens.tokens[3]));
}

}  // namespace
}  // namespace vexa::forms::af
