/*
 * Checks how FormCalc values become numbers, texts and truths, and how form nodes are read. The
 * first tests take the bare conversions between text and number. The fixture tests then use a
 * small node store in which values refer to nodes by index, so a conversion looks the node up when
 * it runs. The last test covers node_text, which applies stricter rules to numeric nodes than
 * node_value does.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "js/formcalc/value.hpp"

namespace vexa::js::formcalc {
namespace {

using Kind = Value::Kind;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The exact whole value of the double nearest to 1e300.
constexpr const char* k1e300 =
    "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375080447864"
    "0437044438328838781769425232353604305756447921847867069828483872009265758037378302337947880900593689"
    "53234970799945081119038967640880074652742780142494579258788820056842838115669472196386865459400540160";

// Sets just the three fields that the conversions in these tests depend on, so a table row can
// describe a node in one line.
xfa::Node make_node(std::string value, bool numeric, bool removed = false) {
  xfa::Node node;
  node.value = std::move(value);
  node.numeric = numeric;
  node.removed = removed;
  return node;
}

// The longest leading part that forms a number is taken and the rest ignored: " -3.5e2x " gives
// -350. An exponent without digits is not part of the number, so "1e+" gives 1. Text that starts
// with no number gives no value, which keeps it apart from a real 0. A number too large for a
// double also gives none, while one too small gives 0.
TEST(FormcalcValue, ParseNumberTakesTheLeadingNumber) {
  struct Case {
    std::string text;
    std::optional<double> number;
  };
  const Case cases[] = {
      {"12abc", 12},
      {" -3.5e2x ", -350},
      {"1e", 1},
      {"1e+", 1},
      {"1.e5", 100000},
      {".5", 0.5},
      {"-.5", -0.5},
      {"+7", 7},
      {"1.2.3", 1.2},
      {"1,234", 1},
      {"0x10", 0},
      {"4 2", 4},
      {"  42  ", 42},
      {"1.x", 1},
      {"1e5e3", 100000},
      {"1e+-5", 1},
      {"2.5E-1z", 0.25},
      {"\u00a0\u3000\t8\u2029\u0085", 8},  // Unicode white space at both ends
      {"1e-400", 0},                       // too small for a double
      {"0.1", 0.1},
      {"e5", std::nullopt},
      {".", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"--1", std::nullopt},
      {".e5", std::nullopt},
      {"abc", std::nullopt},
      {"Infinity", std::nullopt},
      {"NaN", std::nullopt},
      {"1e400", std::nullopt},
      {"-1e400", std::nullopt},
      {"", std::nullopt},
      {" \u00a0 ", std::nullopt},
      {"\x0c", std::nullopt},  // form feed alone is white space, so nothing is left
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_number(c.text), c.number) << '"' << c.text << '"';
  }
}

// Here the whole text has to be a number, apart from white space around it. "12abc" has a leading
// number and still fails, and so does "1e999", whose value does not fit a double.
TEST(FormcalcValue, IsNumericTextWantsTheWholeText) {
  struct Case {
    std::string text;
    bool numeric;
  };
  const Case cases[] = {
      {"12", true},   {" -3.5e2 ", true}, {"+5", true},     {".5", true},    {"5.", true},   {"1e-3", true},
      {"007", true},  {"12abc", false},   {"1e", false},    {".", false},    {"", false},    {"1e999", false},
      {"inf", false}, {"NaN", false},     {"1.2.3", false}, {"0x10", false}, {"- 5", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_numeric_text(c.text), c.numeric) << '"' << c.text << '"';
}

// Two limits apply together, 15 significant digits and 12 decimals. 12345.678901234567 meets the
// first and ends after 10 decimals, while 1/3 meets the second and shows twelve threes. Zeros at
// the end are dropped, and a result that rounds to zero loses its sign, so -1e-13 gives 0.
TEST(FormcalcValue, NumberToTextWritesAtMostFifteenDigits) {
  struct Case {
    double x;
    std::string text;
  };
  const Case cases[] = {
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333"},
      {2.0 / 3, "0.666666666667"},
      {12345.678901234567, "12345.6789012346"},
      {123456789012345.5, "123456789012346"},
      {1e15, "1000000000000000"},
      {1e20, "100000000000000000000"},
      {1e-13, "0"},
      {-1e-13, "0"},
      {-2.5, "-2.5"},
      {0.0, "0"},
      {-0.0, "0"},
      {-42, "-42"},
      {999999999999999, "999999999999999"},
      {0.0000000000004, "0"},
      {0.000000000002, "0.000000000002"},
      {0.0001220703125, "0.000122070312"},  // an exact tie at 12 decimals goes to the even digit
      {9.9999999999999, "10"},
      {kNaN, "NaN"},
      {kInf, "Infinity"},
      {-kInf, "-Infinity"},
  };
  // The number in the failure message is written by the stream with its own precision, so close
  // values can look the same there.
  for (const auto& c : cases) EXPECT_EQ(number_to_text(c.x), c.text) << c.x;

  // 1e300 has 301 digits before the point. The checks below want the exact digits of the stored
  // double, without an exponent, a point or zeros filled in after the fifteenth digit.
  const std::string big = number_to_text(1e300);
  EXPECT_EQ(big.size(), 301u);
  EXPECT_TRUE(
      big.starts_with("1000000000000000052504760255204420248704468581108159154915854115511802457988"));
  EXPECT_EQ(big.find_first_not_of("0123456789"), std::string::npos);
}

// The number is scaled, rounded and scaled back: 0.125 times 100 is 12.5, which becomes 13 and
// prints as 0.13. Unlike number_to_text, this keeps the zeros at the end and writes infinity as
// inf.
TEST(FormcalcValue, NumberToFixedRoundsHalvesAwayFromZero) {
  struct Case {
    double x;
    int decimals;
    std::string text;
  };
  const Case cases[] = {
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {-0.004, 2, "0.00"},
      {1.005, 2, "1.00"},  // 1.005 * 100 is just below 100.5
      {0.125, 2, "0.13"},
      {0.1, 20, "0.10000000000000000555"},
      {1.5, 3, "1.500"},
      {-0.0, 1, "0.0"},
      {1e300, 20, std::string(k1e300) + "." + std::string(20, '0')},  // x * f overflows: x kept
      {kInf, 2, "inf"},
      {-kInf, 0, "-inf"},
      {kNaN, 2, "NaN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(number_to_fixed(c.x, c.decimals), c.text) << c.x << " with " << c.decimals;
  }
}

class FormcalcConversions : public ::testing::Test {
 protected:
  // The position in this list is the node's index, and the tests refer to nodes by that number.
  // New nodes belong at the end, or the existing references would point at other nodes.
  void SetUp() override {
    store_.nodes = {
        make_node("", false),         // 0: empty
        make_node("007", true),       // 1
        make_node("1.50", true),      // 2
        make_node("12abc", true),     // 3
        make_node("1e3", true),       // 4
        make_node("1e3", false),      // 5
        make_node("abc", true),       // 6: numeric but holds no number
        make_node("42", true, true),  // 7: removed
        make_node("0.0", false),      // 8
        make_node("  2x", false),     // 9
    };
  }
  // GoogleTest builds a new fixture object for each test, so a test may change these nodes without
  // affecting another.
  xfa::NodeStore store_;
};

// Truth mostly follows the number: "abc" and "0.0" count as 0 and are false, although neither is
// empty. A numeric node gives the text of its number, so 007 reads as 7, while a plain node keeps
// its own text. A list uses its first element, at any depth, for the number and the text, but is
// true as soon as it has an element, even a null one. Removed nodes and indexes outside the store
// behave like null.
TEST_F(FormcalcConversions, EveryKindConvertsByItsRule) {
  struct Case {
    const char* what;
    Value value;
    double number;
    std::string text;
    bool truth;
  };
  const Case cases[] = {
      {"null", Value::null(), 0, "", false},
      {"number", Value::of_number(2.5), 2.5, "2.5", true},
      {"zero", Value::of_number(-0.0), 0, "0", false},
      {"nan", Value::of_number(kNaN), kNaN, "NaN", false},
      {"text", Value::of_string("  42  "), 42, "  42  ", true},
      {"text 2x", Value::of_string("2x"), 2, "2x", true},
      {"text abc", Value::of_string("abc"), 0, "abc", false},
      {"text 0.0", Value::of_string("0.0"), 0, "0.0", false},
      {"text 1e999", Value::of_string("1e999"), 0, "1e999", false},
      {"empty text", Value::of_string(""), 0, "", false},
      {"empty node", Value::of_node(0), 0, "", false},
      {"numeric 007", Value::of_node(1), 7, "7", true},
      {"numeric 1.50", Value::of_node(2), 1.5, "1.5", true},
      {"numeric 12abc", Value::of_node(3), 12, "12", true},
      {"numeric 1e3", Value::of_node(4), 1000, "1000", true},
      {"plain 1e3", Value::of_node(5), 1000, "1e3", true},
      {"numeric abc", Value::of_node(6), 0, "abc", false},
      {"removed", Value::of_node(7), 0, "", false},
      {"plain 0.0", Value::of_node(8), 0, "0.0", false},
      {"plain 2x", Value::of_node(9), 2, "  2x", true},
      {"out of range", Value::of_node(99), 0, "", false},
      {"empty list", Value::of_list({}), 0, "", false},
      {"list of null", Value::of_list({Value::null()}), 0, "", true},
      {"list of nodes", Value::of_list({Value::of_node(2), Value::of_node(1)}), 1.5, "1.5", true},
      {"nested list", Value::of_list({Value::of_list({Value::of_string("9")}), Value::of_number(1)}), 9, "9",
       true},
      {"host", Value::of_kind(Kind::Host), 0, "host", true},
      {"layout", Value::of_kind(Kind::Layout), 0, "layout", true},
      {"event", Value::of_kind(Kind::Event), 0, "event", true},
      {"xfa", Value::of_kind(Kind::Xfa), 0, "xfa", true},
      {"instances", Value::instance_manager("row", 1), 0, "instanceManager", true},
      {"opaque", Value::of_kind(Kind::Opaque), 0, "", true},
  };
  for (const auto& c : cases) {
    const double number = Value::to_number(store_, c.value);
    // NaN is not equal to itself, so a plain comparison would fail even for the right result.
    if (std::isnan(c.number)) {
      EXPECT_TRUE(std::isnan(number)) << c.what;
    } else {
      // Negative zero compares equal to 0, so this does not check the sign of a zero.
      EXPECT_EQ(number, c.number) << c.what;
    }
    EXPECT_EQ(Value::to_string(store_, c.value), c.text) << c.what;
    EXPECT_EQ(Value::to_bool(store_, c.value), c.truth) << c.what;
  }
}

TEST_F(FormcalcConversions, NodeValueReadsTheNodeEachTime) {
  EXPECT_EQ(node_value(store_, 1), Value::of_number(7));
  EXPECT_EQ(node_value(store_, 5), Value::of_string("1e3"));
  // A numeric node whose text holds no number falls back to the text instead of giving 0.
  EXPECT_EQ(node_value(store_, 6), Value::of_string("abc"));
  EXPECT_EQ(node_value(store_, 0), Value::null());
  // Node 7 still holds 42, but its removed mark takes precedence.
  EXPECT_EQ(node_value(store_, 7), Value::null());
  EXPECT_EQ(node_value(store_, 99), Value::null());

  // The value keeps the index and not the text, so the change made to the node after this line
  // shows in the second conversion.
  const Value reference = Value::of_node(5);
  EXPECT_EQ(Value::to_string(store_, reference), "1e3");
  store_.nodes[5].value = "later";
  EXPECT_EQ(Value::to_string(store_, reference), "later");
}

TEST_F(FormcalcConversions, ResolveReplacesNodesAtAnyDepth) {
  Value value = Value::of_list({
      Value::of_node(1),
      Value::of_list({Value::of_node(5), Value::of_list({Value::of_node(7)})}),
      Value::of_kind(Kind::Host),
      Value::of_string("s"),
  });
  // The nesting and the order stay as they were. Nodes turn into their current values, the removed
  // one into null, and the host object and the string pass through unchanged.
  const Value expected = Value::of_list({
      Value::of_number(7),
      Value::of_list({Value::of_string("1e3"), Value::of_list({Value::null()})}),
      Value::of_kind(Kind::Host),
      Value::of_string("s"),
  });
  // The list is moved in, so it must not be used after this call.
  EXPECT_EQ(Value::resolve(store_, std::move(value)), expected);
  EXPECT_EQ(Value::resolve(store_, Value::of_node(2)), Value::of_number(1.5));
  // An instance manager is not a node reference, so resolving returns it unchanged.
  EXPECT_EQ(Value::resolve(store_, Value::instance_manager("row", 1)), Value::instance_manager("row", 1));
}

// A numeric node counts as a number here only if its whole text is one and does not start in an
// unusual way. A leading zero has to stand alone or before a point, so "0" and "0.50" are numbers
// while "007" and "0e5" stay strings, and a leading plus does the same to "+5". The check looks at
// the first characters, so "-05" still gives -5. node_value differs: it reads "007" as 7 and
// "12abc" as 12.
TEST(FormcalcValue, NodeTextIsStricterThanTheNodeValue) {
  struct Case {
    std::string value;
    bool numeric;
    // An empty node expects the default NodeText, which is neither of the two kinds that the other
    // rows name.
    NodeText expected;
  };
  using K = NodeText::Kind;
  const Case cases[] = {
      {"", true, {}},
      {"007", true, {K::String, 0, "007"}},
      {"+5", true, {K::String, 0, "+5"}},
      {"0.50", true, {K::Number, 0.5, ""}},
      {"0", true, {K::Number, 0, ""}},
      {"-05", true, {K::Number, -5, ""}},
      {" 12 ", true, {K::Number, 12, ""}},
      {"1e3", true, {K::Number, 1000, ""}},
      {".5", true, {K::Number, 0.5, ""}},
      {"0e5", true, {K::String, 0, "0e5"}},
      {"12abc", true, {K::String, 0, "12abc"}},
      {"inf", true, {K::String, 0, "inf"}},
      {"NaN", true, {K::String, 0, "NaN"}},
      {"1e999", true, {K::String, 0, "1e999"}},
      {" 12 ", false, {K::String, 0, " 12 "}},
  };
  for (const auto& c : cases) {
    // The node needs a name because node_text takes a pointer to it.
    const xfa::Node node = make_node(c.value, c.numeric);
    EXPECT_EQ(node_text(&node), c.expected) << '"' << c.value << '"';
  }
  // A null pointer is allowed and gives the same result as an empty node.
  EXPECT_EQ(node_text(nullptr), NodeText{});
}

}  // namespace
}  // namespace vexa::js::formcalc
