/*
 * Pins down how PDF object syntax is read, from single tokens up to indirect objects with stream
 * data. Table rows go through parse(), which runs parse_object on a fresh Lexer and returns the
 * result with the position where reading stopped; check_values and check_errors compare that with
 * the row. Tests of partial reads run parse_object and parse_object_keeping over the same bytes
 * and demand the same position and error. The Lexer carries position and value count from one call
 * to the next, so tests of the value limit set the count before they read.
 */
#include "cos/parser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace vexa::cos {

// Readable values in failure messages (internal linkage: found by argument
// lookup here without clashing with other test files).
static void PrintTo(const Object& o, std::ostream* os) {
  // Arrays and dictionaries call this function again for their items, so a nested value prints in
  // full. Strings and names go through testing::PrintToString, which escapes unprintable bytes and
  // keeps failure messages readable.
  switch (o.kind()) {
    case Kind::Null:
      *os << "null";
      break;
    case Kind::Boolean:
      *os << (*o.as_bool() ? "true" : "false");
      break;
    case Kind::Integer:
      *os << "int " << *o.as_integer();
      break;
    case Kind::Real:
      *os << "real " << *o.as_real();
      break;
    case Kind::String:
      *os << (o.as_string()->hex ? "hex " : "lit ") << testing::PrintToString(o.as_string()->bytes);
      break;
    case Kind::Name:
      *os << "/" << testing::PrintToString(std::string(*o.as_name()));
      break;
    case Kind::Array:
      *os << "[ ";
      for (const auto& e : *o.as_array()) {
        PrintTo(e, os);
        *os << " ";
      }
      *os << "]";
      break;
    case Kind::Dictionary:
      *os << "<< ";
      for (const auto& e : o.as_dictionary()->entries()) {
        *os << "/" << e.key << " ";
        PrintTo(e.value, os);
        *os << " ";
      }
      *os << ">>";
      break;
    case Kind::Stream:
      *os << "stream of " << o.as_stream()->data.size() << " bytes";
      break;
    case Kind::Reference:
      *os << fmt::format("{}", *o.as_reference());
      break;
  }
}

}  // namespace vexa::cos

namespace vexa::cos::parser {
namespace {

using namespace std::string_literals;
using Result = std::expected<Object, Error>;

// In a table of values: the value ends with the input.
constexpr std::size_t kAll = std::string::npos;

// The position is kept beside the result rather than inside it, since tests also check where a
// failed read stopped.
struct Parsed {
  Result result;
  std::size_t position;
};

Parsed parse(std::string_view text) {
  Lexer lx(as_bytes(text));
  auto r = parse_object(lx);
  return {std::move(r), lx.position};
}

Object I(std::int64_t v) { return Object::integer(v); }
Object R(double v) { return Object::real(v); }
Object Ref(std::uint32_t n, std::uint16_t g) { return Object::reference(n, g); }
Object Lit(std::string s) { return Object::string(std::move(s), false); }
Object Hex(std::string s) { return Object::string(std::move(s), true); }
Object N(std::string_view s) { return Object::name(s); }
Object A(Array items) { return Object::array(std::move(items)); }
// The entries are taken by value, so moving the values out empties only this local copy. They are
// set in the order given.
Object D(std::vector<std::pair<std::string, Object>> entries) {
  Dictionary d;
  for (auto& [k, v] : entries) d.set(k, std::move(v));
  return Object::dictionary(std::move(d));
}

// A value, and where parsing it stops.
struct ValueCase {
  std::string input;
  Object expected;
  std::size_t end;
};

// The ASSERT leaves this function only: one failed row skips the rest of its table, while the
// calling test goes on after the call.
void check_values(const std::vector<ValueCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    auto [r, position] = parse(c.input);
    ASSERT_TRUE(r.has_value()) << r.error().fmt();
    EXPECT_EQ(*r, c.expected);
    // kAll stands for the size of the input, which spares counting the bytes of long rows. The
    // other rows give the number of bytes consumed, so "12]" ends at 2 with the bracket unread.
    EXPECT_EQ(position, c.end == kAll ? c.input.size() : c.end);
  }
}

// The offset is the one the error names, which can differ from where the lexer stopped: for
// "12abc" the error points at 0, the start of the token.
struct ErrorCase {
  std::string input;
  std::string message;
  std::uint64_t offset;
};

void check_errors(const std::vector<ErrorCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    auto [r, position] = parse(c.input);
    ASSERT_FALSE(r.has_value()) << testing::PrintToString(*r);
    // Errors are compared whole, so a row pins both the wording of the message and its offset. The
    // position of the lexer after the failure is not looked at here.
    EXPECT_EQ(r.error(), Error::syntax(c.message, c.offset)) << r.error().fmt();
  }
}

TEST(Lexer, SkipSpaceAndTokens) {
  // The s suffix is needed because the text starts with a zero byte: without it the string would
  // be built from a C string and come out empty.
  const std::string text = "\0\t\n\f\r %c1\r%c2\n%c3\rab\x80/c"s;
  Lexer lx(as_bytes(text));
  skip_space(lx);
  // Six white space bytes, the zero byte among them, then three comments of four bytes each with
  // their line ends: 6 + 3 * 4 = 18. A lone CR ends a comment just as LF does.
  EXPECT_EQ(lx.position, 18u);
  EXPECT_EQ(read_token(lx), "ab\x80");
  EXPECT_EQ(read_token(lx), "");  // at a delimiter
  EXPECT_EQ(lx.position, 21u);

  Lexer comment_to_end(as_bytes("  % no line end"));
  skip_space(comment_to_end);
  EXPECT_TRUE(comment_to_end.at_end());
}

// A keyword counts only when no regular byte follows it, and bytes of 0x80 and above are regular,
// so "obj\x80" is refused. On a refusal the white space before it stays skipped: "  endob" leaves
// the position at 2. After "stream" the line end stays unread, at 6 of 8 bytes, for the caller to
// deal with.
TEST(Lexer, AcceptKeyword) {
  struct Case {
    std::string input;
    std::string keyword;
    bool accepted;
    std::size_t position;
  };
  const std::vector<Case> cases = {
      {"endobj", "endobj", true, 6},
      {" %c\n endobj%", "endobj", true, 11},
      {"endobj<<", "endobj", true, 6},
      {"endobj\n", "endobj", true, 6},
      {"endobjx", "endobj", false, 0},
      {"  endob", "endobj", false, 2},
      {"R3", "R", false, 0},
      {"R]", "R", true, 1},
      {"stream\r\n", "stream", true, 6},
      {"", "obj", false, 0},
      {"Obj", "obj", false, 0},
      {"obj\x80", "obj", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Lexer lx(as_bytes(c.input));
    EXPECT_EQ(accept_keyword(lx, c.keyword), c.accepted);
    EXPECT_EQ(lx.position, c.position);
  }
}

// A token without a point must be a number as a whole, but with a point its leading part counts
// and the rest of the token is consumed: "1.5abc" gives 1.5 and ends at 6, while "12abc" is among
// the errors in BadNumbers. In the same way "1.5e" reads as 1.5 and "1e" fails.
TEST(Parser, Numbers) {
  const double inf = std::numeric_limits<double>::infinity();
  // An integer that does not fit 64 signed bits turns into a real: 9223372036854775807 is still an
  // integer and one more is a real. Doubled signs are tolerated, with "--5" and "+-5" both giving
  // -5. Exponents out of range give infinity or zero, not an error.
  check_values({
      {"0", I(0), 1},
      {"-17 ", I(-17), 3},
      {"+17", I(17), 3},
      {"--5", I(-5), 3},
      {"+-5", I(-5), 3},
      {"++5", I(5), 3},
      {"007", I(7), 3},
      {"9223372036854775807", I(std::numeric_limits<std::int64_t>::max()), 19},
      {"-9223372036854775808", I(std::numeric_limits<std::int64_t>::min()), 20},
      {"9223372036854775808", R(9223372036854775808.0), 19},
      {"1.5", R(1.5), 3},
      {"-.5", R(-0.5), 3},
      {"--.5", R(-0.5), 4},
      {"+-.5", R(-0.5), 4},
      {"4.", R(4.0), 2},
      {".", R(0.0), 1},
      {"-.", R(0.0), 2},
      {"1.5.6", R(1.5), 5},
      {"1.5abc", R(1.5), 6},
      {"-+.5", R(0.0), 4},
      {"1.5e2", R(150.0), 5},
      {"1.5e", R(1.5), 4},
      {"1.5e+", R(1.5), 5},
      {"2.5E-1x", R(0.25), 7},
      {"1.0e--1", R(0.1), 7},  // the first "--" becomes "-"
      {"1.0e400", R(inf), 7},
      {"-1.0e400", R(-inf), 8},
      {"1.0e-400", R(0.0), 8},
      {"0.000000000000000000000000000000000001e300", R(1e264), kAll},
      {"1e3", R(1000.0), 3},
      {"1e400", R(inf), 5},
      {"-inf", R(-inf), 4},
      {"+Infinity", R(inf), 9},
      {"12]", I(12), 2},
      {"3.25(", R(3.25), 4},
  });
  // NaN is unequal to itself, so it cannot stand in the table above, whose rows are compared with
  // ==.
  auto [nan, end] = parse("-nan");
  ASSERT_TRUE(nan.has_value());
  // If the value were not a real, value_or would give 0 and the check would fail without reading
  // an empty optional.
  EXPECT_TRUE(std::isnan(nan->as_real().value_or(0)));
  // A point taken as a number keeps all its digits (correct rounding).
  auto [precise, end2] = parse("0.1000000000000000055511151231257827021181583404541015625");
  EXPECT_EQ(precise->as_real(), 0.1);
}

// Plain decimals are read by a shorter way up to 15 digits: both ways give
// the correctly rounded value, whatever the number of digits.
TEST(Parser, DecimalsReadAsTheirCorrectlyRoundedValue) {
  // The texts lie on both sides of 15 digits: "123456789.012345" has exactly 15,
  // "1234567890.1234567" has 17. Leading zeros, a missing integer part and a missing fraction are
  // covered as well.
  for (const char* text :
       {"595.276", "841.89", "0.1", "0.7", "-1.1", "123456789.012345", "99999999999999.9",
        "0.123456789012345", "1234567890.1234567", "0.000000000000001", "9.999999999999999",
        "0.30000000000000004", ".0000001", "-0.0", "0.", "100000000000000."}) {
    SCOPED_TRACE(text);
    auto [r, end] = parse(text);
    ASSERT_TRUE(r.has_value() && r->as_real());
    // strtod serves as the independent reference. It follows the C locale, where the decimal point
    // is a dot until the program calls setlocale.
    const double expected = std::strtod(text, nullptr);
    EXPECT_EQ(*r->as_real(), expected);
    // -0.0 == 0.0 holds, so a lost minus sign would slip past the comparison above.
    EXPECT_EQ(std::signbit(*r->as_real()), std::signbit(expected));
    EXPECT_EQ(end, std::string_view(text).size());
  }
}

TEST(Parser, BadNumbers) {
  // The error names the start of the token and quotes it, as long as the token is valid UTF-8.
  // "12\xff" is not, so its message leaves the text out and the offset is the end of the token, 3.
  // The check comes before the leniency for points: "1.\xC3" fails although "1." alone is a
  // number.
  check_errors({
      {"-+5", "bad number -+5", 0},
      {"+", "bad number +", 0},
      {" -", "bad number -", 1},
      {"--", "bad number --", 0},
      {"12abc", "bad number 12abc", 0},
      {"1e", "bad number 1e", 0},
      {"0x10", "bad number 0x10", 0},
      {"1\xC3\xA9", "bad number 1\xC3\xA9", 0},
      {"12\xff ", "bad number", 3},
      {"1.\xC3", "bad number", 3},
  });
}

// After an integer the parser looks ahead for a generation and a lone R. If either is missing it
// returns the integer and goes back to just behind it, so "1 2 Rx" ends at 1 and the 2 is left for
// the next read. In "[1 2 3 0 R 4]" the tries at 1 and at 2 fail that way, and the one at 3 gives
// the reference 3 0.
TEST(Parser, References) {
  // A sign or a point in the generation rules a reference out. An object number must fit 32 bits,
  // or the number stays an integer; a generation that is too large does not spoil the reference:
  // 70000 becomes 65535 and 99999999999 becomes 0.
  check_values({
      {"1 2 R", Ref(1, 2), 5},
      {"1 0 %c\nR", Ref(1, 0), 8},
      {"1 0 R/x", Ref(1, 0), 5},
      {"7 70000 R", Ref(7, 65535), 9},
      {"7 99999999999 R", Ref(7, 0), 15},
      {"4294967295 0 R", Ref(4294967295u, 0), 14},
      {"4294967296 0 R", I(4294967296), 10},
      {"-1 0 R", I(-1), 2},
      {"1 2", I(1), 1},
      {"1 2 Rx", I(1), 1},
      {"1 2x R", I(1), 1},
      {"1 +2 R", I(1), 1},
      {"1 2.0 R", I(1), 1},
      {"1.0 2 R", R(1.0), 3},
      {"[1 2 R]", A({Ref(1, 2)}), 7},
      {"[1 2]", A({I(1), I(2)}), 5},
      {"[1 2 3 0 R 4]", A({I(1), I(2), Ref(3, 0), I(4)}), 13},
  });
  // 1 and 2 are taken as integers first; then R3, at offset 5, is read as an element of its own
  // and fails the whole array.
  check_errors({{"[1 2 R3]", "unexpected keyword R3", 5}});
}

TEST(Parser, LiteralStrings) {
  // An octal escape takes at most three digits, so \0053 is the byte 5 followed by the character
  // 3, and only the low eight bits count: \777 is 511 and gives 0xff, \400 is 256 and gives 0. A
  // raw CR or CR LF becomes one LF, while a line end behind a backslash vanishes. A backslash
  // before a character with no special meaning is dropped.
  check_values({
      {"()", Lit(""), 2},
      {"(a(b)c)", Lit("a(b)c"), 7},
      {"(a\\)b)", Lit("a)b"), 6},
      {"(\\(\\\\)", Lit("(\\"), 6},
      {"(\\101\\60)", Lit("A0"), 9},
      {"(\\0053)",
       Lit("\x05"
           "3"),
       7},
      {"(\\777)", Lit("\xff"), 6},
      {"(\\400)", Lit(std::string(1, '\0')), 6},
      {"(\\n\\r\\t\\b\\f)", Lit("\n\r\t\b\f"), 12},
      {"(a\\\r\nb)", Lit("ab"), 7},
      {"(a\\\rb)", Lit("ab"), 6},
      {"(a\\\nb)", Lit("ab"), 6},
      {"(a\r\nb\rc\nd)", Lit("a\nb\nc\nd"), kAll},
      {"(\\q)", Lit("q"), 4},
      {"(x%y)", Lit("x%y"), 5},
      {"(\xff\x80)", Lit("\xff\x80"), 4},
  });
  // The offset is the end of the data, since the reader cannot know earlier that the closing
  // parenthesis is missing. In "(a(b)" the one parenthesis closes the inner pair.
  check_errors({
      {"(abc", "unterminated string", 4},
      {"(a(b)", "unterminated string", 5},
      {"(abc\\", "unterminated string", 5},
      {"(abc\\\r", "unterminated string", 6},
  });
}

TEST(Parser, HexStrings) {
  // A missing last digit counts as 0: "<414>" is 0x41 0x40, or "A@". White space between digits is
  // skipped, the zero byte included, which is why that row needs the s suffix.
  check_values({
      {"<41 42>", Hex("AB"), 7},
      {"<414>", Hex("A@"), 5},
      {"<ABC>", Hex("\xab\xc0"), 5},
      {"<aB\n\r\t\f\x00 cD>"s, Hex("\xab\xcd"), kAll},
      {"<>", Hex(""), 2},
  });
  // The offset is one past the bad byte: in "<4G>" the G is at 2 and the error says 3. A percent
  // sign starts no comment inside a hex string, so it is a bad digit too.
  check_errors({
      {"<4G>", "invalid hex digit", 3},
      {"<41%>", "invalid hex digit", 4},
      {"<41", "unterminated hex string", 3},
      {"<", "unterminated hex string", 1},
  });
}

TEST(Parser, Names) {
  // "#" and two hex digits stand for one byte; with fewer digits, or others, the "#" is kept as it
  // is. A slash with nothing regular behind it is the empty name and consumes one byte, so "//x"
  // stops at the second slash.
  check_values({
      {"/Type", N("Type"), 5},
      {"/A#42", N("AB"), 5},
      {"/A#4", N("A#4"), 4},
      {"/A#4 2", N("A#4"), 4},
      {"/A#zz", N("A#zz"), 5},
      {"/#2f#2F#", N("//#"), 8},
      {"/ 1", N(""), 1},
      {"/", N(""), 1},
      {"//x", N(""), 1},
      {"/a\xff[", N("a\xff"), 3},
  });
  // read_name starts behind the slash, which the caller has already consumed. Here it takes A,
  // #20, B and #ab, 1 + 3 + 1 + 3 = 8 bytes, and stops at the next slash.
  Lexer lx(as_bytes("A#20B#ab/"));
  EXPECT_EQ(read_name(lx), "A B\xab");
  EXPECT_EQ(lx.position, 8u);
}

TEST(Parser, KeywordsAndStrayBytes) {
  check_values({
      {"true", Object::boolean(true), 4},
      {"false]", Object::boolean(false), 5},
      {" %c\nnull", Object::null(), 8},
  });
  // An unknown keyword is reported at its start, with a byte that is not UTF-8 replaced by U+FFFD
  // (EF BF BD) in the message. An unterminated array is reported at the end of the data.
  check_errors({
      {"True", "unexpected keyword True", 0},
      {"nullx", "unexpected keyword nullx", 0},
      {"  abc\xff", "unexpected keyword abc\xEF\xBF\xBD", 2},
      {")", "unexpected byte 0x29", 0},
      {" {", "unexpected byte 0x7b", 1},
      {"}", "unexpected byte 0x7d", 0},
      {">", "unexpected byte 0x3e", 0},
      {"]", "unexpected byte 0x5d", 0},
      {"", "unexpected end of data", 0},
      {" % only a comment", "unexpected end of data", 17},
      {"[1 (x)", "unterminated array", 6},
      {"[", "unterminated array", 1},
  });
  // A stray byte is consumed; a keyword too.
  EXPECT_EQ(parse(")").position, 1u);
  // The space and the three letters are consumed even though the read fails, so a caller that
  // drops junk moves forward.
  EXPECT_EQ(parse(" abc def").position, 4u);
}

TEST(Parser, Dictionaries) {
  // A key that comes again replaces the earlier value, and keys are compared after decoding, so
  // /A#42 and /AB are one entry. Where a key is expected, other values are dropped whole: "1 2 R",
  // "(s)" and "[3]" leave no trace. A key right before the closing brackets gets null. In
  // "<</A<</B<>>>>>" the first "<>" is an empty hex string, and the four brackets left close the
  // two dictionaries.
  check_values({
      {"<<>>", D({}), 4},
      {"<</A 1/B[/C]>>x", D({{"A", I(1)}, {"B", A({N("C")})}}), 14},
      {"<</A 1 /B 2 /A 3>>", D({{"A", I(3)}, {"B", I(2)}}), 18},
      {"<</A>>", D({{"A", Object::null()}}), 6},
      {"<</A /B>>", D({{"A", N("B")}}), 9},
      {"<</A 1 junk /B 2>>", D({{"A", I(1)}, {"B", I(2)}}), 18},
      {"<</A 1 ) /B 2>>", D({{"A", I(1)}, {"B", I(2)}}), 15},
      {"<< 1 2 R (s) [3] /A 4 >>", D({{"A", I(4)}}), 24},
      {"<</A 1 0 R>>", D({{"A", Ref(1, 0)}}), 12},
      {"<</A<</B<>>>>>", D({{"A", D({{"B", Hex("")}})}}), 14},
      {"<</Length 5 % comment >>\n>>", D({{"Length", I(5)}}), 27},
      {"<</A#42 1/AB 2/C#20D 3>>", D({{"AB", I(2)}, {"C D", I(3)}}), 24},
  });
  // A value read after a container so large that the scratch holding the
  // outer entries moves while it is read still goes into its own entry.
  {
    std::string inner = "<<";
    Dictionary expected_inner;
    std::string items = "[";
    Array expected_items;
    // Inner dictionary and array are built in step with their expected values, 5000 items each,
    // and then placed with entries before and after them.
    for (int i = 0; i < 5000; ++i) {
      inner += fmt::format("/K{} {}", i, i);
      expected_inner.set(fmt::format("K{}", i), I(i));
      items += fmt::format(" {}", i);
      expected_items.push_back(I(i));
    }
    inner += ">>";
    items += "]";
    check_values({
        {"<</A 1/B" + inner + "/C (c)>>",
         D({{"A", I(1)}, {"B", Object::dictionary(expected_inner)}, {"C", Lit("c")}}), kAll},
        {"[/A " + items + " <</D " + items + ">> 2 0 R]",
         A({N("A"), Object::array(expected_items), D({{"D", Object::array(expected_items)}}), Ref(2, 0)}),
         kAll},
    });
  }
  // Junk that fails while consuming is dropped too, then the entries go on.
  check_values({{"<</A 1 {/B 2>>", D({{"A", I(1)}, {"B", I(2)}}), 14}});
  // A failing value fails the dictionary with its own error, but a failing piece of junk is
  // dropped: for "(junk" the report is the missing end of the dictionary, at 12. A key at the very
  // end of the data gives "unexpected end of data", since a value was still expected there.
  check_errors({
      {"<</A (x>>", "unterminated string", 9},
      {"<</A", "unexpected end of data", 4},
      {"<</A 1", "unterminated dictionary", 6},
      {"<</A 1 (junk", "unterminated dictionary", 12},
      {"<</A 1 >", "unterminated dictionary", 8},
  });
}

// A read that keeps some keys leaves the others out, but reads past their
// values as a whole read does: it ends at the same place and fails where
// the whole read fails.
TEST(Parser, KeepingSomeKeys) {
  struct Case {
    std::string input;
    std::vector<std::string_view> keys;
    Object expected;
  };
  // Keys are matched after decoding and only in the outermost dictionary: the /E inside /A is not
  // kept, and /A#42c decodes to "ABc", which is not "AB". A name in the place of a value is no
  // key, so "<</A/B>>" keeps nothing for "B". A requested key that is absent adds no entry, and a
  // value that is not a dictionary comes back whole.
  const std::vector<Case> cases = {
      {"<</Type/Page/MediaBox[0 0 612 792]/Annots 5 0 R>>",
       {"Annots", "Type"},
       D({{"Type", N("Page")}, {"Annots", Ref(5, 0)}})},
      {"<</A<</B[1(x)<41>]/C<</D 1>>>>/E 2>>", {"E"}, D({{"E", I(2)}})},
      {"<</A<</E 1>>/E 2>>", {"E"}, D({{"E", I(2)}})},
      {"<</A 1/A 2/B 3/A 4>>", {"A"}, D({{"A", I(4)}})},
      {"<</A 1 junk /B 2>>", {"B"}, D({{"B", I(2)}})},
      {"<</#41#42 1/AB 2/A#42c 3>>", {"AB"}, D({{"AB", I(2)}})},
      {"<</A/B>>", {"B"}, D({})},
      {"<</A>>", {"A"}, D({{"A", Object::null()}})},
      {"<</A 1 0 R/B 2>>", {}, D({})},
      {"[1 2 R /A]", {"A"}, A({Ref(1, 2), N("A")})},
      {"(text)", {}, Lit("text")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // The whole read gives the yardstick for the position: leaving entries out must not change how
    // many bytes are consumed, or the caller would go on at the wrong place.
    Lexer whole(as_bytes(c.input));
    ASSERT_TRUE(parse_object(whole).has_value());
    Lexer keeping(as_bytes(c.input));
    auto r = parse_object_keeping(keeping, c.keys);
    ASSERT_TRUE(r.has_value()) << r.error().fmt();
    EXPECT_EQ(*r, c.expected);
    EXPECT_EQ(keeping.position, whole.position);
  }
  // The loop below does not demand that these inputs fail, only that both reads agree on it. The
  // damage sits mainly in the value of /A, which is left out when just "B" is kept, so it must be
  // noticed while reading past.
  const std::vector<std::string> damaged = {
      "<</A (x>>",       "<</A [1 2 /B 3>>",     "<</A <</B 1>>",
      "<</A -+5 /B 1>>", "<</A <</B {>> /C 1>>", "<</A [" + std::string(200, '[') + "] /B 1>>"};
  for (const std::string& input : damaged) {
    SCOPED_TRACE(input);
    Lexer whole(as_bytes(input));
    auto expected = parse_object(whole);
    Lexer keeping(as_bytes(input));
    auto r = parse_object_keeping(keeping, std::vector<std::string_view>{"B"});
    ASSERT_EQ(r.has_value(), expected.has_value());
    if (!r) {
      EXPECT_EQ(r.error(), expected.error()) << r.error().fmt();
    }
    EXPECT_EQ(keeping.position, whole.position);
  }
}

// The values a read that keeps some keys leaves out are read past as a
// whole read reads them: to the same position, counting the same values,
// failing with the same error, plain or not.
TEST(Parser, LeftOutValuesReadAsAWholeRead) {
  // Twenty nested arrays, and below twenty nested dictionaries, around a single integer. Each pass
  // wraps the text of the pass before, so the string is built from the inside out.
  std::string deep = "1";
  for (int i = 0; i < 20; ++i) deep = "[" + deep + "]";
  std::string deep_dicts = "1";
  for (int i = 0; i < 20; ++i) deep_dicts = "<</K " + deep_dicts + ">>";
  const std::vector<std::string> values = {
      "/Name",
      "/N#41me",
      "/",
      "12",
      "0",
      "123456789",
      "1234567890",
      "123456789012345678901",
      "-3",
      "+4",
      "2.5",
      ".5",
      "5.",
      ".",
      "1.2.3",
      "-2.5",
      "2.5x",
      "2.5(s)",
      "1234567890.5",
      "12345678901.5",
      "0.12345678901234567890",
      "2.5\xC3\xA9",
      "[0 0 595.276 841.89]",
      "1e5",
      "7 0 R",
      "7 0 Rx",
      "7 0 R]",
      "7 0",
      "7 0 0 R",
      "7 00 R",
      "7 1234567890 R",
      "7 123456789 R",
      "7 0 % c\n R",
      "7 % c\n 0 R",
      "7 x R",
      "7 0x R",
      "4294967296 0 R",
      "7\n0\rR",
      "true",
      "false",
      "null",
      "nul",
      "truex",
      "R",
      "(s)",
      "(a\rb)",
      "(a(b)c)",
      "(a\\)b)",
      "(open",
      "<414>",
      "<41 zz>",
      "[]",
      "[1 2 3]",
      "[1 0 R 2 0 R /N (s) [true]]",
      "[1 % c\n 2]",
      "[1 2",
      "<<>>",
      "<</A 1/B [2 3] /C <</D 4 0 R>>>>",
      "<</A>>",
      "<</A /B>>",
      "<</A 1 junk /B 2>>",
      "<</A 1 > /B 2>>",
      "<</A 1",
      "<< 1 /A 2>>",
      "<</A % c\n 1>>",
      "-",
      "-5.",
      "-0012",
      "-5x",
      "-5 0 R",
      "[-5 0 R]",
      "-.5",
      "--1",
      "< 4 1 >",
      "<>",
      "<4",
      "<41>x",
      "7 0 R/A",
      "7 0  R",
      "[7 0 ]",
      "[7 0 5]",
      "7 0 Rx",
      "7 12 R/B",
      "[1 22 333 R]",
      "[1 22 333]",
      "[1 22 ]",
      "<</A 1 0 R /B 2 0 R /C [3 0 R] /D 4 0 R>>",
      "{",
      ")",
      deep,
      deep_dicts,
  };
  for (const std::string& value : values) {
    // The same value is tried with another key behind it, with the end of the dictionary behind it
    // and with the end of the data behind it, because what follows decides where a number, a name
    // or a reference stops.
    for (const std::string& text : {"<</X " + value + " /Y 1>>", "<</X " + value + ">>", "<</X " + value}) {
      SCOPED_TRACE(text);
      // A start at kMaxValues - 3 leaves room for three values: the outer dictionary, a plain /X
      // and the 1 of /Y just fit, while an array with items in /X goes over. A start at kMaxValues
      // leaves no room even for the outer dictionary.
      for (std::size_t start_values : {std::size_t{0}, kMaxValues - 3, kMaxValues}) {
        Lexer whole(as_bytes(text));
        whole.values = start_values;
        auto w = parse_object(whole);
        Lexer keeping(as_bytes(text));
        keeping.values = start_values;
        // With no keys asked for, every entry of the outer dictionary is one to read past.
        auto k = parse_object_keeping(keeping, std::vector<std::string_view>{});
        ASSERT_EQ(w.has_value(), k.has_value()) << start_values;
        if (!w) {
          EXPECT_EQ(w.error(), k.error());
        }
        EXPECT_EQ(whole.position, keeping.position);
        // Values left out count towards the limit as well; otherwise a partial read would accept
        // an object that a whole read refuses as too large.
        EXPECT_EQ(whole.values, keeping.values);
      }
    }
  }
  // Near the depth limit, and past it, the values are read past by the
  // general reading.
  for (int arrays : {100, 112, 113, 126, 127, 140}) {
    SCOPED_TRACE(arrays);
    std::string value = "<</A 1 0 R /B [2 /N (s)] /C <</D 3>>>>";
    // The outer dictionary is depth 0, the arrays take 1 up to their number, and the 3 of /D lies
    // three levels below the last array. With 113 arrays it is at 116 and passes; with 126 it is
    // at 129, one past the limit, and the read fails.
    for (int i = 0; i < arrays; ++i) value = "[" + value + "]";
    const std::string text = "<</X " + value + " /Y 1>>";
    Lexer whole(as_bytes(text));
    Lexer keeping(as_bytes(text));
    auto w = parse_object(whole);
    auto k = parse_object_keeping(keeping, std::vector<std::string_view>{"Y"});
    ASSERT_EQ(w.has_value(), k.has_value());
    if (!w) {
      EXPECT_EQ(w.error(), k.error());
    }
    EXPECT_EQ(whole.position, keeping.position);
    EXPECT_EQ(whole.values, keeping.values);
  }
}

// A read that keeps some keys agrees with a whole read on every cut of a
// run of dictionaries alike and unlike those of pages, links and actions:
// the kept entries are the whole read's, and both end at the same position,
// count the same values and fail with the same error.
TEST(Parser, KeepingAgreesWithAWholeReadAtEveryCut) {
  const std::vector<std::string> texts = {
      "<< /Annots [ 254 0 R ] /Contents 22556 0 R /CropBox [ 41.759995 41.759995 438.23999 636.23999 ] "
      "/MediaBox [ 0 0 480 678 ] /Parent 3 0 R /Resources << /ExtGState << /GS0 54 0 R /GS1 59 0 R >> "
      "/Font << /T1_0 52 0 R /T1_1 57 0 R >> /ProcSet [ /PDF /Text ] /XObject << /Fm0 22468 0 R >> >> "
      "/Rotate 0 /TrimBox [ 42 42 438 636 ] /Type /Page >> endobj",
      "<< /A 18 0 R /BS << /S /S /Type /Border /W 0 >> /Border [ 0 0 0 ] /H /I /Rect [ 209.0 595.0 401.0 "
      "665.0 ] /Subtype /Link /Type /Annot >>",
      "<< /D [ 80 0 R /Fit ] /S /GoTo >>",
      "<</Skip [-1 -2.5 -.5 .5 5. -0012 -12345678901234567890123] /Type/Page/M <41 4 2 > /N <> /O (a\rb)>>",
      "<</A 7 0 R/B 7 0 Rx /C [7 0 ] /D [7 0 5] /E 7 0  R /F 7 0\nR /G 7\t0 R /H 7 0 %c\n R /Type 1>>",
      "<</Ty#70e /Page /A#42 1 /Type 2 /X 1234567890 0 R /Y 4294967295 0 R /Z 12345678901.5>>",
      "<</A /Type /B >> /C 1",
      "<</A [/a [/b [/c <</d [1]>>]]] /Type [true false null] /Q (x\\)y) /R <4x> /S -5 0 R>>",
      "<</A 1 % note\n /Type 2 /B 3 %\r/C [1 %\n 2] /D -/E 1 /F --1 /G +1 /Type 3>>",
      "<</A 1 junk /B << /C 1 >> ] /Type 2>>",
      "<</E 1/F 2/G 3/H 4/Type/X/Annots[1 0 R 2 0 R]/I<</J<</K<</L 1>>>>>>>>",
      // References in arrays and dictionaries, and what is like them, each
      // followed by enough entries that it is read away from the end; those
      // that fail the whole read last.
      "<</A [1 2 3 R] /B [1 0 0 R] /C [7 0  R 7\n0\nR 8 0 R/Fit] /D [5 0 R 6 0 R] /F2 -0 0 R /F3 -00 0 R "
      "/F4 [-0 7] /Type /Page /L 5 0 R /M 6 12 R /N 7 1234567890 R /O 8 0 %c\n R /P [ 4294967295 0 R ] "
      "/Q [ 3 0 R<</X 1>>] /R 2 /S 3 /T 4 /U 5 /V 6 /W 7 /X 8 /Y 9 /Z 10 /J << /K 1 2 >> /AA 1 /AB 2 /AC 3>>",
      "<</A [1 [ ] 0 R] /Type 1 /B 1 /C 2 /D 3 /E 4 /F 5 /G 6 /H 7 /I 8 /J 9 /K 10>>",
      "<</A [1 0 R 0 R] /Type 1 /B 1 /C 2 /D 3 /E 4 /F 5 /G 6 /H 7 /I 8 /J 9 /K 10>>",
      "<</A [9 0 Rx] /Type 1 /B 1 /C 2 /D 3 /E 4 /F 5 /G 6 /H 7 /I 8 /J 9 /K 10>>",
      "<</A [-1 0 R] /Type 1 /B 1 /C 2 /D 3 /E 4 /F 5 /G 6 /H 7 /I 8 /J 9 /K 10>>",
      "<</A [-0 0 R] /Type 1 /B 1 /C 2 /D 3 /E 4 /F 5 /G 6 /H 7 /I 8 /J 9 /K 10>>",
      "<</A [0 R] /Type 1 /B 1 /C 2 /D 3 /E 4 /F 5 /G 6 /H 7 /I 8 /J 9 /K 10>>",
      "<</A [1.0 0 R] /Type 1 /B 1 /C 2 /D 3 /E 4 /F 5 /G 6 /H 7 /I 8 /J 9 /K 10>>",
      // Names and numbers of lengths around eight bytes, and bytes in names
      // that a quick look cannot tell.
      "<</Name1234567 /Name12345678 /N_a-b.c /N;=\\^|~x /N\xc3\xa9t\xe9 /Key12345678901234567890 [/a/b/c] "
      "/R 3.14159265358979 /S 41.759995 /T .5 /U -.25 /V 123456789 /W 1234567890 /X (str) /Y <41 42> "
      "/Z true /Type /Page /AA << /BB [ 1 2 3 ] /C#43 null /DD<</EE 1>>>> /FF false /GG 1 /HH 2 /II 3 /JJ "
      "4>>",
      // Containers nested as deep as the quick reading goes, and deeper.
      "<</A [[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]] /B [[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]] /Type 1 "
      "/C <</D <</E [<</F [[ 1 ]]>>]>>>> /G [ ] /H << >> /I 1 /J 2 /K 3 /L 4 /M 5 /N 6 /O 7>>",
  };
  // "Ty#70e" is the raw spelling of a name that decodes to "Type", so as a requested key it must
  // not match that entry, and "Tyoe" differs from "Type" in one letter. "AB" must find the entry
  // written /A#42.
  const std::vector<std::vector<std::string_view>> key_sets = {{},
                                                               {"Type"},
                                                               {"Annots", "Trans", "Dur", "Type"},
                                                               {"S", "D", "URI"},
                                                               {"Ty#70e", "Tyoe", "AB", "B", "X"}};
  for (const std::string& full : texts) {
    // The cuts run from the empty text up to and including the full one, so the data ends once at
    // every byte: inside names, numbers and escapes and between closing brackets.
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
      const std::string text = full.substr(0, cut);
      // Room for twelve values makes the limit fall in the middle of the longer texts, so the two
      // reads must also stop at the same value.
      for (std::size_t start_values : {std::size_t{0}, kMaxValues - 12}) {
        Lexer whole(as_bytes(text));
        whole.values = start_values;
        // One whole read serves all key sets of this cut and this start count. Its lexer and
        // result are only read from below, not changed.
        auto w = parse_object(whole);
        for (const auto& keys : key_sets) {
          SCOPED_TRACE(::testing::Message() << text << " / " << keys.size() << " keys / " << start_values);
          Lexer keeping(as_bytes(text));
          keeping.values = start_values;
          auto k = parse_object_keeping(keeping, keys);
          ASSERT_EQ(w.has_value(), k.has_value());
          EXPECT_EQ(whole.position, keeping.position);
          EXPECT_EQ(whole.values, keeping.values);
          if (!w) {
            EXPECT_EQ(w.error(), k.error()) << k.error().fmt();
            continue;
          }
          const Dictionary* wd = w->as_dictionary();
          if (wd == nullptr) {
            EXPECT_EQ(*w, *k);
            continue;
          }
          const Dictionary* kd = k->as_dictionary();
          ASSERT_NE(kd, nullptr);
          // The entries found are counted per requested key, and the size is compared at the end,
          // so a kept entry that nobody asked for would show. This needs key sets without repeated
          // keys, as a repeated one would count twice.
          std::size_t present = 0;
          for (std::string_view key : keys) {
            const Object* value = wd->get(key);
            present += value != nullptr;
            if (value != nullptr) {
              ASSERT_NE(kd->get(key), nullptr) << key;
              EXPECT_EQ(*kd->get(key), *value) << key;
            }
          }
          EXPECT_EQ(kd->size(), present);
        }
      }
    }
  }
}

// K5 and K39 come again after the 40 entries. The dictionary stays at 40, and K5 keeps its place,
// index 5, while taking the later value.
TEST(Parser, LargeDictionaryKeepsOrderAndLastValue) {
  std::string text = "<<";
  for (int i = 0; i < 40; ++i) text += fmt::format("/K{} {} ", i, i);
  text += "/K5 (five) /K39 true>>";
  auto [r, end] = parse(text);
  ASSERT_TRUE(r.has_value());
  const Dictionary& d = *r->as_dictionary();
  ASSERT_EQ(d.size(), 40u);
  EXPECT_EQ(d.find("K5"), 5u);
  EXPECT_EQ(*d.get("K5"), Lit("five"));
  EXPECT_EQ(*d.get("K39"), Object::boolean(true));
  EXPECT_EQ(*d.get("K38"), I(38));
}

// Dictionaries and arrays read one after another, alike or not, each come
// out with their own items held in storage of exactly their number.
TEST(Parser, ContainersInARunHoldExactlyTheirItems) {
  // The shape of one generated dictionary. The count -1 leaves the nested container out, while 0
  // writes an empty one.
  struct Sizes {
    int entries;
    int nested_entries;  // -1: no nested dictionary
    int elements;        // -1: no array
  };
  auto text_of = [](const Sizes& z) {
    std::string text = "<<";
    for (int i = 0; i < z.entries; ++i) text += fmt::format("/K{} {} ", i, i);
    if (z.nested_entries >= 0) {
      text += "/In <<";
      for (int i = 0; i < z.nested_entries; ++i) text += fmt::format("/N{} /V{} ", i, i);
      text += ">>";
    }
    if (z.elements >= 0) {
      text += "/Rect [";
      // Each step writes a number and an array holding that number, so the array has twice as many
      // items as elements says: 4 gives "0 [0] 1 [1] 2 [2] 3 [3]", eight items.
      for (int i = 0; i < z.elements; ++i) text += fmt::format("{} [{}] ", i, i);
      text += "]";
    }
    return text + ">>";
  };
  // Equal shapes follow each other at the start, then small and large ones alternate, so a
  // container is read after ones of its own size and after ones much larger or smaller.
  const std::vector<Sizes> sizes = {{5, -1, 4},  {5, -1, 4},  {3, 2, 1},  {8, 2, 40},
                                    {8, 9, 0},   {0, 0, -1},  {40, 1, 4}, {2, 40, 33},
                                    {33, -1, 5}, {33, 33, 5}, {1, -1, 3}, {6, 6, 300}};
  // A std::function, because the lambda has to call itself by name for nested values. It checks
  // that capacity equals size at every level, so an empty container must hold no storage at all.
  std::function<void(const Object&)> exact = [&](const Object& value) {
    if (const Dictionary* d = value.as_dictionary()) {
      EXPECT_EQ(d->entries().capacity(), d->size());
      for (const auto& e : d->entries()) exact(e.value);
    } else if (const Array* a = value.as_array()) {
      EXPECT_EQ(a->capacity(), a->size());
      for (const Object& item : *a) exact(item);
    }
  };
  const std::vector<std::string_view> keys = {"K0", "K2", "K7", "In", "Rect"};
  for (int round = 0; round < 2; ++round) {
    for (const Sizes& z : sizes) {
      const std::string text = text_of(z);
      SCOPED_TRACE(text);
      auto [r, end] = parse(text);
      ASSERT_TRUE(r.has_value()) << r.error().fmt();
      const Dictionary& d = *r->as_dictionary();
      // The comparisons add one entry each for /In and /Rect when they are present: {3, 2, 1}
      // gives 3 + 1 + 1 = 5.
      ASSERT_EQ(d.size(), static_cast<std::size_t>(z.entries + (z.nested_entries >= 0) + (z.elements >= 0)));
      for (int i = 0; i < z.entries; ++i) EXPECT_EQ(*d.get(fmt::format("K{}", i)), I(i));
      if (z.nested_entries >= 0) {
        const Dictionary& inner = *d.get("In")->as_dictionary();
        ASSERT_EQ(inner.size(), static_cast<std::size_t>(z.nested_entries));
        for (int i = 0; i < z.nested_entries; ++i)
          EXPECT_EQ(*inner.get(fmt::format("N{}", i)), N(fmt::format("V{}", i)));
      }
      if (z.elements >= 0) {
        const Array& items = *d.get("Rect")->as_array();
        ASSERT_EQ(items.size(), static_cast<std::size_t>(2 * z.elements));
        for (int i = 0; i < z.elements; ++i) {
          EXPECT_EQ(items[2 * i], I(i));
          EXPECT_EQ(items[2 * i + 1], A({I(i)}));
        }
      }
      exact(*r);

      Lexer keeping(as_bytes(text));
      // The partial read is held to the same rule: its storage must fit the entries kept, not
      // those read past. Keys such as K7 are missing from the smaller dictionaries, so fewer than
      // five may remain.
      auto kept = parse_object_keeping(keeping, keys);
      ASSERT_TRUE(kept.has_value());
      for (const auto& e : kept->as_dictionary()->entries())
        EXPECT_TRUE(std::find(keys.begin(), keys.end(), e.key) != keys.end());
      exact(*kept);
    }
  }
}

// Gives depth opening brackets, the inner text and as many closing ones: nested(2, "1") is
// "[[1]]".
std::string nested(int depth, std::string_view inner) {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// Depth of nested single-element arrays and the innermost value.
int array_depth(const Object& o, const Object** innermost) {
  int depth = 0;
  const Object* cur = &o;
  // Follows the first item of each array down. An empty array still adds to the depth, but leaves
  // null as the innermost value, which is how callers tell that the content was dropped.
  while (auto* a = cur->as_array()) {
    ++depth;
    if (a->empty()) {
      cur = nullptr;
      break;
    }
    EXPECT_EQ(a->size(), 1u);
    cur = &a->front();
  }
  *innermost = cur;
  return depth;
}

TEST(Parser, NestingLimit) {
  struct Case {
    int arrays;
    int expected_depth;
    bool keeps_one;
  };
  // With 128 arrays, at depths 0 to 127, the 1 lies at depth 128 and is kept. A further array may
  // still open at 128, but its content is skipped, so 129 arrays come out with the innermost
  // empty. Of 200, only 129 are built, and 200 - 129 = 71 closing brackets stay unread.
  for (const Case& c : {Case{128, 128, true}, Case{129, 129, false}, Case{200, 129, false}}) {
    SCOPED_TRACE(c.arrays);
    const std::string text = nested(c.arrays, "1");
    auto [r, end] = parse(text);
    ASSERT_TRUE(r.has_value()) << r.error().fmt();
    const Object* innermost = nullptr;
    EXPECT_EQ(array_depth(*r, &innermost), c.expected_depth);
    if (c.keeps_one) {
      ASSERT_NE(innermost, nullptr);
      EXPECT_EQ(*innermost, I(1));
    } else {
      EXPECT_EQ(innermost, nullptr);
    }
    // What is left unread: the closing brackets beyond the 129 read.
    EXPECT_EQ(text.size() - end, static_cast<std::size_t>(c.arrays - c.expected_depth));
  }

  // At the deepest level the content is skipped byte by byte up to the
  // first ']', whatever it holds.
  auto [skipped, end] = parse(nested(128, "[(a) <<]"));
  ASSERT_TRUE(skipped.has_value()) << skipped.error().fmt();
  const Object* innermost = nullptr;
  EXPECT_EQ(array_depth(*skipped, &innermost), 129);
  EXPECT_EQ(innermost, nullptr);

  // A dictionary value at depth 129 fails, and so does everything around it.
  const std::string deep_dict = nested(128, "<</A 1>>");
  auto [dict_fail, end2] = parse(deep_dict);
  ASSERT_FALSE(dict_fail.has_value());
  // The offset is that of the value: 128 brackets and the five bytes "<</A " come before it, which
  // makes 133.
  EXPECT_EQ(dict_fail.error(), Error::syntax("nesting too deep", 128 + 5));

  // Dictionaries nest to the same depth as arrays.
  std::string dicts;
  // The dictionaries take depths 0 to 127 and the 1 sits at 128, just within the limit. One more
  // dictionary around them pushes it to 129 and fails the whole read.
  for (int i = 0; i < 128; ++i) dicts += "<</A";
  dicts += " 1";
  for (int i = 0; i < 128; ++i) dicts += ">>";
  EXPECT_TRUE(parse(dicts).result.has_value());
  EXPECT_EQ(parse("<</A " + dicts + ">>").result.error().message, "nesting too deep");

  // A value handed over too deep fails where it was handed over, before
  // the white space in front of it.
  Lexer too_deep(as_bytes("  1"));
  EXPECT_EQ(parse_object(too_deep, kMaxDepth + 1).error(), Error::syntax("nesting too deep", 0));
  Lexer deepest(as_bytes("  1"));
  // The limit itself is still allowed for a plain value; only kMaxDepth + 1 is refused.
  EXPECT_EQ(*parse_object(deepest, kMaxDepth), I(1));

  // Junk inside a dictionary at the limit is skipped, not fatal.
  std::string junk_at_limit;
  for (int i = 0; i < 129; ++i) junk_at_limit += "<<";
  junk_at_limit += " [1] ";
  for (int i = 0; i < 129; ++i) junk_at_limit += ">>";
  // The innermost "<<" at depth 128 holds junk [1] that cannot be read at
  // depth 129: it is skipped a byte at a time.
  EXPECT_TRUE(parse(junk_at_limit).result.has_value());
}

TEST(Parser, ValueLimit) {
  // The dictionary and its dropped junk values all count.
  auto junk_dict = [](std::size_t junk) {
    // Each junk value is two bytes, a space and a 1, so the offset of each is easy to work out:
    // the first 1 is at 3, the next at 5.
    std::string text = "<<";
    text.reserve(junk * 2 + 4);
    for (std::size_t i = 0; i < junk; ++i) text += " 1";
    return text + ">>";
  };
  {
    // The dictionary counts as one value and the junk as kMaxValues - 1, which reaches the limit
    // exactly and is accepted.
    const std::string text = junk_dict(kMaxValues - 1);
    auto [r, end] = parse(text);
    ASSERT_TRUE(r.has_value()) << r.error().fmt();
    EXPECT_EQ(end, text.size());
  }
  {
    const std::string text = junk_dict(kMaxValues);
    auto [r, end] = parse(text);
    ASSERT_FALSE(r.has_value());
    // The last 1 is the value too many. It has index kMaxValues - 1, so its offset is 3 + 2 *
    // (kMaxValues - 1) = 2 * kMaxValues + 1. Unlike other errors in junk, this one is not dropped
    // but ends the read.
    EXPECT_EQ(r.error(), Error::syntax("object too large", 2 * kMaxValues + 1));
  }
  // The counter belongs to the lexer: a caller resets it per value.
  Lexer lx(as_bytes("[1 2] [3]"));
  // Room for three values is used up by the first array and its two integers, so the second array
  // fails at once. The error names offset 5, before the space, and nothing is consumed, which lets
  // the read succeed after the count is set back to 0.
  lx.values = kMaxValues - 3;
  ASSERT_TRUE(parse_object(lx).has_value());
  auto second = parse_object(lx);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), Error::syntax("object too large", 5));
  lx.values = 0;
  EXPECT_EQ(*parse_object(lx), A({I(3)}));
}

// Items of a container are read past read_value's first checks: the count
// stops at the item that passes the limit, whatever its kind.
TEST(Parser, ItemsAtTheValueLimit) {
  struct Case {
    std::string input;
    std::vector<std::size_t> offsets;  // of the values, in the order they count
  };
  // Keys do not count, only their values, and a reference counts once: "[[2 0 R]/N]" makes four
  // values, the two arrays, the reference at 2 and the name at 8.
  const std::vector<Case> cases = {
      {"[1 /N (s)]", {0, 1, 3, 6}},
      {"<</A 1 /B /N /C (s)>>", {0, 5, 10, 16}},
      {"[[2 0 R]/N]", {0, 1, 2, 8}},
  };
  for (const Case& c : cases) {
    const std::size_t count = c.offsets.size();
    // The loop includes count itself, the case where everything fits. Below that, offsets[over] is
    // the first value without room: with room for two in "[1 /N (s)]" the array and the 1 pass and
    // /N fails at 3.
    for (std::size_t over = 0; over <= count; ++over) {
      // `over` values fit before the limit; the next one fails.
      SCOPED_TRACE(c.input + " with room for " + std::to_string(over));
      Lexer lx(as_bytes(c.input));
      lx.values = kMaxValues - over;
      auto r = parse_object(lx);
      if (over == count) {
        ASSERT_TRUE(r.has_value()) << r.error().fmt();
        EXPECT_EQ(lx.values, kMaxValues);
        EXPECT_EQ(lx.position, c.input.size());
      } else {
        ASSERT_FALSE(r.has_value());
        // Inside a container the offset is that of the item itself, past the white space before
        // it, unlike the outermost value in ValueLimit.
        EXPECT_EQ(r.error(), Error::syntax("object too large", c.offsets[over]));
      }
    }
  }
}

// Names, numbers and strings that run up to the end of the data, of every
// length around the steps their bytes are scanned in.
TEST(Parser, RunsEndingWithTheData) {
  // The lengths 0 to 17 go from the empty run to just past sixteen bytes. At 17 the number is
  // 10^17, which still fits the 64-bit integer it is compared with.
  for (std::size_t n = 0; n <= 17; ++n) {
    SCOPED_TRACE(n);
    const std::string letters(n, 'k');
    const std::string digits = "1" + std::string(n, '0');
    std::int64_t power = 1;
    for (std::size_t i = 0; i < n; ++i) power *= 10;
    check_values({
        {"/" + letters, N(letters), kAll},
        {"/" + letters + " ", N(letters), n + 1},
        {"(" + letters + ")", Lit(letters), kAll},
        {digits, I(power), kAll},
        {"[/" + letters + "]", A({N(letters)}), kAll},
        {"<</" + letters + " /" + letters + ">>", D({{letters, N(letters)}}), kAll},
    });
    // These errors point at the end of the data: "[/" is two bytes and the letters follow, hence n
    // + 2. A key with nothing behind it fails for want of a value, while a key with its value
    // fails for the missing end of the dictionary.
    check_errors({
        {"[/" + letters, "unterminated array", n + 2},
        {"<</" + letters, "unexpected end of data", n + 3},
        {"<</" + letters + " /" + letters, "unterminated dictionary", 2 * n + 5},
        {"(" + letters, "unterminated string", n + 1},
    });
    // A key with no value before the end of the dictionary, left out or kept.
    for (const std::vector<std::string_view>& keys : {std::vector<std::string_view>{}, {letters}}) {
      const std::string text = "<</" + letters + ">>";
      Lexer lx(as_bytes(text));
      auto r = parse_object_keeping(lx, keys);
      ASSERT_TRUE(r.has_value()) << r.error().fmt();
      EXPECT_EQ(*r, keys.empty() ? D({}) : D({{letters, Object::null()}}));
      EXPECT_EQ(lx.position, text.size());
    }
  }
}

// ---------------------------------------------------------------------------
// Indirect objects

SharedBytes::Buffer buffer_of(std::string_view text) { return ByteBuffer::make(text.begin(), text.end()); }

TEST(IndirectObjects, Headers) {
  struct Case {
    std::string input;
    std::uint64_t offset;
    std::uint32_t number;
    std::uint16_t generation;
    Object value;
  };
  // Object number and generation are clamped, not refused, when they are too large for their
  // types: 99999999999 becomes 4294967295 and 70000 becomes 65535. A missing "endobj" is accepted,
  // and a stray byte in place of the value gives null. "streamx" is not the keyword, so that
  // object stays a plain dictionary, and "stream" behind an integer is left alone.
  const std::vector<Case> cases = {
      {"12 0 obj 5 endobj", 0, 12, 0, I(5)},
      {"12 0 obj 5", 0, 12, 0, I(5)},
      {"12 0 obj 5 0 R endobj", 0, 12, 0, Ref(5, 0)},
      {"12 0 obj ) endobj", 0, 12, 0, Object::null()},
      {"xx\n %c\n 7 +3 obj<</A 1>>endobj", 2, 7, 3, D({{"A", I(1)}})},
      {"99999999999 70000 obj null", 0, 4294967295u, 65535, Object::null()},
      {"18446744073709551615 0 obj null", 0, 4294967295u, 0, Object::null()},
      {"7 00000000000000000000000000003 obj null", 0, 7, 3, Object::null()},
      {"7 3\n%c\nobj 1 endobj", 0, 7, 3, I(1)},
      {"7\t3\r\nobj[1]endobj", 0, 7, 3, Object::array({I(1)})},
      {"1 0 obj<</Type/Catalog>>\nstreamx", 0, 1, 0, D({{"Type", N("Catalog")}})},
      {"1 0 obj 7 stream\n", 0, 1, 0, I(7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = read_indirect_object(as_bytes(c.input), nullptr, c.offset);
    ASSERT_TRUE(r.has_value()) << r.error().fmt();
    EXPECT_EQ(r->number, c.number);
    EXPECT_EQ(r->generation, c.generation);
    EXPECT_EQ(r->value, c.value);
  }

  // Clamping ends at 64 bits: 18446744073709551615 still passes above, and one more is no header
  // at all. Faults in the two numbers are reported at the offset asked for, a missing "obj" where
  // it was looked for, after white space.
  const std::vector<ErrorCase> errors = {
      {"12 0 obj endobj", "unexpected keyword endobj", 9},
      {"12 0 obj <</A (x endobj", "unterminated string", 23},
      {"12 0 obj [1 2", "unterminated array", 13},
      {"x 0 obj 1", "expected object header", 0},
      {"12 obj 1", "expected object header", 0},
      {"12 -1 obj 1", "expected object header", 0},
      {"+ 0 obj 1", "expected object header", 0},
      {"18446744073709551616 0 obj 1", "expected object header", 0},
      {"7 99999999999999999999 obj 1", "expected object header", 0},
      {"7 1a obj 1", "expected object header", 0},
      {"12 0obj 1", "expected object header", 0},
      {"12 0 objx 1", "expected 'obj'", 5},
      {"12 0 ob 1", "expected 'obj'", 5},
      {"12 0 objx 1", "expected 'obj'", 5},
      {"12 0", "expected 'obj'", 4},
      {"", "expected object header", 0},
  };
  for (const auto& c : errors) {
    SCOPED_TRACE(c.input);
    auto r = read_indirect_object(as_bytes(c.input), nullptr, 0);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), Error::syntax(c.message, c.offset)) << r.error().fmt();
  }
  // The error names the offset asked for, even past the end.
  EXPECT_EQ(read_indirect_object(as_bytes("1 0 obj 1"), nullptr, 50).error(),
            Error::syntax("expected object header", 50));
}

// One way of writing the stream object around the same body. The cases differ in the declared
// length and in the bytes between "stream" and the data.
struct StreamCase {
  std::string name;
  std::string dict;      // between "1 0 obj" and "stream"
  std::string after;     // from "stream" up to the data
  std::string expected;  // the data read
};

TEST(IndirectObjects, StreamExtent) {
  const std::string body = "ABCDE\nendstream\nendobj\n";
  // The declared length holds only if "endstream" follows the data it marks out, with white space
  // allowed between. So 5 and 6 are both taken, the latter with the line end as part of the data,
  // while 3 would leave "DE" in between. Otherwise the data runs to the first "endstream", less
  // one line end before it. After "stream", blanks are skipped only when a line end follows;
  // without one they are data.
  const std::vector<StreamCase> cases = {
      {"exact length", "<</Length 5>>", "\r\n", "ABCDE"},
      {"length with the line end", "<</Length 6>>", "\r\n", "ABCDE\n"},
      {"short length", "<</Length 3>>", "\r\n", "ABCDE"},
      {"shorter length", "<</Length 4>>", "\r\n", "ABCDE"},
      {"no length", "<<>>", "\r\n", "ABCDE"},
      {"length past the end", "<</Length 5000>>", "\r\n", "ABCDE"},
      {"huge length", "<</Length 9223372036854775807>>", "\r\n", "ABCDE"},
      {"negative length", "<</Length -5>>", "\r\n", "ABCDE"},
      {"real length", "<</Length 5.0>>", "\r\n", "ABCDE"},
      {"name length", "<</Length /Five>>", "\r\n", "ABCDE"},
      {"indirect length, no resolver", "<</Length 9 0 R>>", "\r\n", "ABCDE"},
      {"lone LF", "<</Length 5>>", "\n", "ABCDE"},
      {"lone CR", "<</Length 5>>", "\r", "ABCDE"},
      {"spaces then line end", "<</Length 5>>", " \t \n", "ABCDE"},
      {"spaces belong to the data", "<<>>", "  ", "  ABCDE"},
      {"two line ends", "<<>>", "\n\n", "\nABCDE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The header line is nine bytes with its line end, which is the offset 9 given to
    // read_indirect_object below.
    const std::string file = "%PDF-1.7\n1 0 obj\n" + c.dict + "\nstream" + c.after + body;
    // Each case runs with and without a prebuilt index and with and without a shared buffer. The
    // index may change how "endstream" is found, but not what is read.
    for (bool use_index : {false, true}) {
      for (bool share : {false, true}) {
        SCOPED_TRACE(fmt::format("index {} shared {}", use_index, share));
        const auto buffer = buffer_of(file);
        const BytesView data(*buffer);
        const EndstreamIndex index = build_endstream_index(data);
        auto r = read_indirect_object(data, share ? &buffer : nullptr, 9, {}, use_index ? &index : nullptr);
        ASSERT_TRUE(r.has_value()) << r.error().fmt();
        const Stream* s = r->value.as_stream();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(as_chars(s->data.bytes()), c.expected);
        // The dictionary gets the length actually found, whatever was declared: "<</Length 5000>>"
        // comes back with 5, and "<<>>" gains the entry.
        EXPECT_EQ(s->dict.get_integer("Length"), static_cast<std::int64_t>(c.expected.size()));
        EXPECT_EQ(s->dict.find("Length"), 0u);
        if (share) {
          EXPECT_EQ(s->data.buffer(), buffer);  // points into the file, no copy
          EXPECT_EQ(s->data.bytes().data(), buffer->data() + s->data.start());
        } else {
          EXPECT_NE(s->data.buffer(), buffer);
        }
      }
    }
  }
}

TEST(IndirectObjects, StreamDetails) {
  // An indirect /Length goes through the resolver; the result holds the
  // length found in place of the reference, other entries unchanged.
  const std::string file = "4 0 obj<</Filter/X/Length 8 0 R/Y 1>>stream\nABCDEFG\nendstream endobj";
  std::vector<ObjectId> asked;
  auto resolver = [&](ObjectId id) -> std::optional<std::int64_t> {
    asked.push_back(id);
    return 7;
  };
  auto r = read_indirect_object(as_bytes(file), nullptr, 0, resolver);
  ASSERT_TRUE(r.has_value()) << r.error().fmt();
  // The resolver is asked exactly once, with the id written in the dictionary. Its answer 7
  // matches the seven letters and is confirmed by the "endstream" behind them.
  EXPECT_EQ(asked, (std::vector<ObjectId>{{8, 0}}));
  EXPECT_EQ(as_chars(r->value.as_stream()->data.bytes()), "ABCDEFG");
  EXPECT_EQ(Object::dictionary(r->value.as_stream()->dict),
            D({{"Filter", N("X")}, {"Length", I(7)}, {"Y", I(1)}}));

  // A resolver that knows nothing, or answers wrong, leads to the scan.
  for (std::optional<std::int64_t> answer : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{3}}) {
    auto r2 = read_indirect_object(as_bytes(file), nullptr, 0, [&](ObjectId) { return answer; });
    ASSERT_TRUE(r2.has_value());
    EXPECT_EQ(as_chars(r2->value.as_stream()->data.bytes()), "ABCDEFG");
  }

  // The declared length is taken when "endstream" follows it, even with
  // other bytes in the data that spell it.
  const std::string inner = "1 0 obj<</Length 19>>stream\nxx\nendstream\nyyyyyy\nendstream";
  // 2 + 1 + 9 + 1 + 6 = 19 bytes, which reach past the first "endstream". A scan would have
  // stopped there with "xx".
  auto r3 = read_indirect_object(as_bytes(inner), nullptr, 0);
  ASSERT_TRUE(r3.has_value());
  EXPECT_EQ(as_chars(r3->value.as_stream()->data.bytes()), "xx\nendstream\nyyyyyy");

  // With the scan, the first "endstream" wins, and an empty stream is fine.
  auto r4 = read_indirect_object(as_bytes("1 0 obj<<>>stream\r\nendstream"), nullptr, 0);
  ASSERT_TRUE(r4.has_value());
  EXPECT_TRUE(r4->value.as_stream()->data.empty());
  EXPECT_EQ(r4->value.as_stream()->dict.get_integer("Length"), 0);

  // A CR LF before "endstream" is dropped as one line end; only one.
  auto r5 = read_indirect_object(as_bytes("1 0 obj<<>>stream\nAB\n\r\nendstream"), nullptr, 0);
  ASSERT_TRUE(r5.has_value());
  EXPECT_EQ(as_chars(r5->value.as_stream()->data.bytes()), "AB\n");

  // A comment between the data and "endstream" still confirms /Length.
  auto r6 = read_indirect_object(as_bytes("1 0 obj<</Length 2>>stream\nAB %c\nendstream"), nullptr, 0);
  ASSERT_TRUE(r6.has_value());
  EXPECT_EQ(as_chars(r6->value.as_stream()->data.bytes()), "AB");

  // Errors.
  const std::string no_end = "1 0 obj<</Length 3>>stream\nABCDE endobj";
  auto missing = read_indirect_object(as_bytes(no_end), nullptr, 0);
  // 27 is where the data starts: 7 bytes of header, 13 of dictionary, "stream" and its line end.
  // The same error must come from the plain scan and from an index with no entries.
  EXPECT_EQ(missing.error(), Error::syntax("stream without endstream", 27));
  const auto index = build_endstream_index(as_bytes(no_end));
  EXPECT_EQ(read_indirect_object(as_bytes(no_end), nullptr, 0, {}, &index).error(),
            Error::syntax("stream without endstream", 27));
  // A shared buffer that does not hold the bytes read.
  const std::string ok = "1 0 obj<</Length 3>>stream\nABC\nendstream";
  const auto short_buffer = buffer_of("1 0 obj");
  // The object is read from one set of bytes and the stream is to point into another buffer. That
  // buffer has only 7 bytes, so a range starting at 27 must be refused instead of being handed
  // out.
  EXPECT_EQ(read_indirect_object(as_bytes(ok), &short_buffer, 0).error(),
            Error::syntax("stream data past the end of the file", 27));
}

// The header is accepted only for the object number expected, and the result is its generation.
// Nothing is clamped here, unlike in read_indirect_object: generation 65536 is refused, and
// 4294967296 must not match 0, the value it would have if cut to 32 bits.
TEST(IndirectObjects, ObjectHeader) {
  struct Case {
    std::string input;
    std::uint64_t offset;
    std::uint32_t expected;
    std::optional<std::uint16_t> generation;
  };
  // "obj" starts at 3 + 130 = 133, beyond the 128 bytes looked at, so the header is not found
  // although it is well formed.
  const std::string far_obj = "5 0" + std::string(130, ' ') + "obj";
  const std::vector<Case> cases = {
      {"5 0 obj", 0, 5, 0},
      {"xx5 3 obj<<", 2, 5, 3},
      {" %c\r\n5\n65535\tobj", 0, 5, 65535},
      {"+5 +2 obj", 0, 5, 2},
      {"5 0 obj", 0, 6, std::nullopt},
      {"5 65536 obj", 0, 5, std::nullopt},
      {"4294967296 0 obj", 0, 0, std::nullopt},
      {"-5 0 obj", 0, 5, std::nullopt},
      {"5 0 objx", 0, 5, std::nullopt},
      {"5 0 ob", 0, 5, std::nullopt},
      {"5 0obj", 0, 5, std::nullopt},
      {"5\t0\r\nobj", 0, 5, 0},
      {"5 0 %c\nobj", 0, 5, 0},
      {"00005 00007 obj", 0, 5, 7},
      {"12345678901234567890 0 obj", 0, 5, std::nullopt},
      {"5 0 obj", 8, 5, std::nullopt},
      {"5 0 obj", 7, 5, std::nullopt},
      {far_obj, 0, 5, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(read_object_header(as_bytes(c.input), c.offset, c.expected), c.generation);
  }
  // The window ends after 128 bytes: "obj" ending exactly there is accepted
  // even when more regular bytes follow outside it.
  const std::string edge = "5 0" + std::string(122, ' ') + "objxyz";
  // 3 + 122 + 3 = 128, so the window closes right behind "obj" and the xyz after it is not seen.
  // Within the window such bytes would make it another word, as "5 0 objx" shows.
  EXPECT_EQ(read_object_header(as_bytes(edge), 0, 5), 0);
}

TEST(IndirectObjects, EndstreamHelpers) {
  const std::string file = "endstream stream\nxendstreamendstream %c\n endstrea";
  const auto index = build_endstream_index(as_bytes(file));
  // The spelling is found wherever it occurs, with no delimiter needed on either side: behind the
  // x at 18 and directly behind that at 27. The cut-off "endstrea" at the end does not count.
  EXPECT_EQ(index.offsets, (std::vector<std::size_t>{0, 18, 27}));
  EXPECT_EQ(index.first_at_or_after(0), 0u);
  EXPECT_EQ(index.first_at_or_after(1), 18u);
  EXPECT_EQ(index.first_at_or_after(19), 27u);
  EXPECT_EQ(index.first_at_or_after(28), std::nullopt);
  EXPECT_TRUE(build_endstream_index(as_bytes("endstrea")).offsets.empty());
  // An index built on first use answers the same, also through a copy.
  const auto lazy = EndstreamIndex::on_first_use(as_bytes(file));
  const auto copy = lazy;
  // The copy is made before either one has been asked and is asked first, so it must build its
  // answers without help from the original.
  for (std::size_t at : {0, 1, 18, 19, 27, 28, 100}) {
    EXPECT_EQ(copy.first_at_or_after(at), index.first_at_or_after(at)) << at;
    EXPECT_EQ(lazy.first_at_or_after(at), index.first_at_or_after(at)) << at;
  }

  const auto data = as_bytes("ABC \r\n%c\n\tendstream");
  // The numbers are the start of the data and its length, and "endstream" itself begins at 10.
  // From the end of the data up to there only white space and comments may lie: an end at 3 or 10
  // passes, an end at 2 leaves the C in between, and an end at 11 is already inside the word.
  EXPECT_TRUE(has_endstream_at(data, 0, 3));  // after white space and a comment
  EXPECT_TRUE(has_endstream_at(data, 1, 2));
  EXPECT_TRUE(has_endstream_at(data, 0, 10));
  EXPECT_FALSE(has_endstream_at(data, 0, 2));
  EXPECT_FALSE(has_endstream_at(data, 0, 11));
  EXPECT_FALSE(has_endstream_at(data, 0, -1));
  EXPECT_FALSE(has_endstream_at(data, 0, 100));
  // Start plus length does not fit a signed 64-bit integer here, so the range has to be refused
  // without relying on that sum.
  EXPECT_FALSE(has_endstream_at(data, 1, std::numeric_limits<std::int64_t>::max()));
  EXPECT_FALSE(has_endstream_at(data, data.size(), 0));
  EXPECT_FALSE(has_endstream_at(data, 1000, 0));
}

}  // namespace
}  // namespace vexa::cos::parser
