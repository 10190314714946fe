#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "js/format/printf.hpp"

namespace vexa::js::format {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// An argument whose conversion throws.
struct Throws {};
struct Arg {
  Arg(double number) : value(number) {}
  Arg(int number) : value(static_cast<double>(number)) {}
  Arg(std::string text) : value(std::move(text)) {}
  Arg(Throws) : value(Throws{}) {}
  std::variant<double, std::string, Throws> value;
};

// The arguments after the format, as plain values: numbers convert to text
// in their shortest form (as a script writes whole numbers), past the last
// argument come NaN and the empty text. Counts what was taken.
class Args final : public PrintfArguments {
 public:
  explicit Args(std::vector<Arg> values) : values_(std::move(values)) {}

  std::optional<double> next_number() override {
    const Arg* arg = next();
    if (arg == nullptr) return kNaN;
    if (std::holds_alternative<Throws>(arg->value)) return std::nullopt;
    if (const auto* number = std::get_if<double>(&arg->value)) return *number;
    ADD_FAILURE() << "a text argument where the test expects a number";
    return kNaN;
  }
  std::optional<std::string> next_text() override {
    const Arg* arg = next();
    if (arg == nullptr) return std::string();
    if (std::holds_alternative<Throws>(arg->value)) return std::nullopt;
    if (const auto* number = std::get_if<double>(&arg->value)) return fmt::format("{}", *number);
    return std::get<std::string>(arg->value);
  }
  std::size_t taken() const { return taken_; }

 private:
  const Arg* next() {
    const std::size_t index = taken_++;
    return index < values_.size() ? &values_[index] : nullptr;
  }
  std::vector<Arg> values_;
  std::size_t taken_ = 0;
};

std::string printf(std::string_view format, std::vector<Arg> values) {
  Args args(std::move(values));
  auto text = util_printf(format, args);
  return text ? *text : "error: " + message(text.error());
}

struct Case {
  std::string_view format;
  std::vector<Arg> args;
  std::string_view expected;
};

void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(printf(c.format, c.args), c.expected) << c.format;
  }
}

TEST(FormatPrintf, IntegerConversions) {
  check({
      {"%d", {42.9}, "42"},
      {"%d", {-0.5}, "0"},  // truncated to negative zero: no sign
      {"%d", {-9.99}, "-9"},
      {"%d", {}, "NaN"},
      {"%d", {kNaN}, "NaN"},
      {"%d", {kInf}, "inf"},
      {"%d", {-kInf}, "-inf"},
      {"%d", {1e21}, "1000000000000000000000"},
      {"%d", {9007199254740993.0}, "9007199254740992"},  // the nearest double
      {"%+d", {5}, "+5"},
      {"% d", {5}, " 5"},
      {"%+ d", {5}, "+5"},
      {"%+d", {kNaN}, "+NaN"},  // NaN is not below zero
      {"%#d", {5}, "5"},
      {"%5d", {42}, "   42"},
      {"%05d", {-42}, "-0042"},
      {"%05d", {42}, "00042"},
      {"% 05d", {42}, " 0042"},
      {"%+05d", {42}, "+0042"},
      {"%0#+3d", {5}, "+05"},
      {"%2d", {12345}, "12345"},
      {"%.3d", {7}, "7"},  // a precision writes no fraction digits
      // Zeros go after a sign, otherwise in front, whatever the text is.
      {"%05d", {kNaN}, "00NaN"},
      {"%06d", {-kInf}, "-00inf"},
  });
}

TEST(FormatPrintf, FixedPointIsCorrectlyRoundedWithTiesToEven) {
  check({
      {"%f", {0.1}, "0.100000"},
      {"%f", {}, "NaN"},
      {"%.2f", {0.125}, "0.12"},  // exactly halfway: to even
      {"%.2f", {0.375}, "0.38"},
      {"%.0f", {2.5}, "2"},
      {"%.0f", {3.5}, "4"},
      {"%.0f", {0.5}, "0"},
      {"%.f", {1.5}, "2"},  // "." without digits is precision 0
      // These decimals lie just below the halfway point in binary:
      // 0.35 is 0.34999999999999997779..., 1.005 is 1.00499999999999989341...
      {"%.1f", {0.35}, "0.3"},
      {"%.2f", {1.005}, "1.00"},
      // 0.1 is 0.1000000000000000055511151231257827...: its own digits.
      {"%.20f", {0.1}, "0.10000000000000000555"},
      {"%f", {1e21}, "1000000000000000000000.000000"},
      {"%.2f", {1234567.891}, "1234567.89"},
      {"%f", {kInf}, "inf"},
      {"%f", {-kInf}, "-inf"},
      {"%.2f", {-0.001}, "-0.00"},  // below zero, rounded to zero
      {"%+.1f", {-0.0}, "+0.0"},   // negative zero is not below zero
      {"%05.1f", {-2.25}, "-02.2"},
      {"%08.3f", {3.14159}, "0003.142"},
      {"%8.3f", {-3.14159}, "  -3.142"},
      {"% .2f", {1}, " 1.00"},
  });
}

TEST(FormatPrintf, GroupingStyles) {
  check({
      {"%,0d", {1234567}, "1,234,567"},
      {"%,1d", {1234567}, "1234567"},
      {"%,2d", {1234567}, "1.234.567"},
      {"%,3d", {1234567}, "1234567"},
      {"%,4d", {1234567}, "1234567"},
      {"%,9d", {1234567}, "1234567"},
      {"%,7d", {1234}, "1234"},
      {"%,0d", {123}, "123"},
      {"%,0d", {1000}, "1,000"},
      {"%,0d", {999999}, "999,999"},
      {"%,0d", {-1000}, "-1,000"},
      {"%,0d", {kNaN}, "NaN"},
      {"%,0d", {1e21}, "1,000,000,000,000,000,000,000"},
      {"%,0f", {1234567.5}, "1,234,567.500000"},
      {"%,2f", {1234567.5}, "1.234.567,500000"},
      {"%,3f", {1234567.5}, "1234567,500000"},
      {"%,2.2f", {1234.5}, "1.234,50"},
      {"%,3.2f", {-1234.5}, "-1234,50"},
      {"%,0.0f", {1234.5}, "1,234"},
      // The digit after the comma is the style, so "%,010d" has width 10 and
      // no zero flag; "%,0010d" has both.
      {"%,010d", {1234567}, " 1,234,567"},
      {"%,0010d", {1234567}, "01,234,567"},
      // A comma with anything but a digit is style 0 and swallows it.
      {"%,xd", {1234}, "1,234"},
      {"%,\xC3\xA9" "d", {1234}, "1,234"},
      // A comma ending the format: style 0 and no conversion character.
      {"%,", {std::string("z")}, "z"},
      {"%,0x", {65536}, "10000"},
  });
}

TEST(FormatPrintf, HexadecimalConversions) {
  check({
      {"%x", {255}, "FF"},
      {"%x", {255.9}, "FF"},
      {"%x", {-1}, "FFFFFFFFFFFFFFFF"},
      {"%x", {kNaN}, "0"},
      {"%x", {}, "0"},
      {"%x", {0}, "0"},
      {"%x", {1e300}, "7FFFFFFFFFFFFFFF"},
      {"%x", {-1e300}, "8000000000000000"},
      {"%x", {-kInf}, "8000000000000000"},
      {"%05x", {255}, "   FF"},  // no zero fill
      {"%+.2x", {10}, "A"},      // precision and flags do nothing
      {"%5x", {-1}, "FFFFFFFFFFFFFFFF"},
  });
}

TEST(FormatPrintf, TextConversions) {
  check({
      {"%s", {}, ""},
      {"%s", {std::string("x")}, "x"},
      {"%s", {42}, "42"},
      {"%.3s", {std::string("abcdef")}, "abc"},
      {"%.2s", {std::string("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E")}, "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"%.s", {std::string("abc")}, ""},
      {"%.9s", {std::string("abc")}, "abc"},
      {"%05s", {std::string("ab")}, "   ab"},
      {"%5s", {std::string("\xC3\xA9")}, "    \xC3\xA9"},  // width counts characters
      {"%3s", {std::string("abcd")}, "abcd"},
      // Every other conversion character, and none, is a text conversion.
      {"%q", {std::string("v")}, "v"},
      {"%\xC3\xA9", {std::string("v")}, "v"},
      {"a%", {std::string("b")}, "ab"},
      {"%", {}, ""},
      {"%-5d", {3}, "35d"},
      {"%+.1d%-", {1, std::string("z")}, "+1z"},
  });
}

TEST(FormatPrintf, LiteralsAndArgumentOrder) {
  check({
      {"", {}, ""},
      {"plain text", {}, "plain text"},
      {"100%%", {}, "100%"},
      {"%%%d", {5}, "%5"},
      {"%%%", {std::string("x")}, "%x"},
      {"%%s", {std::string("unused")}, "%s"},
      {"%d%s%d", {1, std::string("a"), 2}, "1a2"},
      {"%d %d", {1}, "1 NaN"},
      {"%s and %s", {std::string("a")}, "a and "},
      {"%x-%f-%s", {255, 0.5, std::string("t")}, "FF-0.500000-t"},
      {"\xE2\x82\xAC%.2f", {9.995}, "\xE2\x82\xAC" "9.99"},  // 9.995 is 9.99499999999999921840...
  });
}

TEST(FormatPrintf, WidthAndPrecisionLimits) {
  EXPECT_EQ(printf("%4096d", {1}), std::string(4095, ' ') + "1");
  EXPECT_EQ(printf("%.4096f", {1}), "1." + std::string(4096, '0'));
  EXPECT_EQ(printf("%.4096s", {std::string("abc")}), "abc");
  EXPECT_EQ(printf("%4096.4096f", {1e308}).size(), 309 + 1 + 4096);

  const std::string_view refused[] = {"%4097d", "%.4097f", "%.4097s", "%4097x", "%99999999999999999999999d",
                                      "%.99999999999999999999999999f", "ok %4097s"};
  for (const auto format : refused) {
    Args args({Throws{}});
    auto text = util_printf(format, args);
    ASSERT_FALSE(text) << format;
    EXPECT_EQ(message(text.error()), "util.printf width or precision exceeds 4096") << format;
    EXPECT_EQ(args.taken(), 0u) << format;  // refused before the argument is taken
  }
}

TEST(FormatPrintf, OutputLimit) {
  const std::string limit(kMaxOutputBytes, 'x');
  const std::string one_less(kMaxOutputBytes - 1, 'x');
  struct Limit {
    std::string format;
    std::vector<Arg> args;
    bool fits;
  };
  const Limit cases[] = {
      {limit, {}, true},
      {limit + "y", {}, false},
      {one_less + "%%", {}, true},
      {limit + "%%", {}, false},
      {"%s", {limit}, true},
      {"%s!", {limit}, false},
      {one_less + "%s", {std::string("\xC3\xA9")}, false},  // bytes count, not characters
      {std::string(kMaxOutputBytes - 4096, 'x') + "%4096s", {std::string("a")}, true},
      {std::string(kMaxOutputBytes - 4095, 'x') + "%4096s", {std::string("a")}, false},
      {one_less + "%d", {7}, true},
      {one_less + "%d", {17}, false},
  };
  for (const auto& c : cases) {
    Args args(c.args);
    auto text = util_printf(c.format, args);
    if (c.fits) {
      ASSERT_TRUE(text) << c.format.size();
      EXPECT_EQ(text->size(), kMaxOutputBytes);
    } else {
      ASSERT_FALSE(text) << c.format.size();
      EXPECT_EQ(message(text.error()), "util.printf output exceeds 1048576 bytes");
    }
  }
}

TEST(FormatPrintf, AThrowingConversionStopsTheCall) {
  struct Stop {
    std::string format;
    std::vector<Arg> args;
    Error error;
    std::size_t taken;
  };
  const Stop cases[] = {
      {"%d", {Throws{}}, Error::ConversionThrew, 1},
      {"%x", {Throws{}}, Error::ConversionThrew, 1},
      {"%s %d %d", {std::string("a"), Throws{}, 1}, Error::ConversionThrew, 2},
      {"%%%4097d", {Throws{}}, Error::PrintfWidth, 0},
      // A literal past the limit is refused before a later argument is taken.
      {std::string(kMaxOutputBytes + 1, 'x') + "%d", {Throws{}}, Error::PrintfOutput, 0},
      // The earlier conversion throws first.
      {"%s%4097d", {Throws{}}, Error::ConversionThrew, 1},
  };
  for (const auto& c : cases) {
    Args args(c.args);
    auto text = util_printf(c.format, args);
    ASSERT_FALSE(text) << c.format.substr(0, 20);
    EXPECT_EQ(text.error(), c.error) << c.format.substr(0, 20);
    EXPECT_EQ(args.taken(), c.taken) << c.format.substr(0, 20);
  }
}

}  // namespace
}  // namespace vexa::js::format
