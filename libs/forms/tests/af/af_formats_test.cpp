/*
 * Checks how field formats turn a stored value into shown text, and how typed text is accepted,
 * normalised or refused before it is stored. Showing and storing are separate paths: format_value
 * writes the value through its format and falls back to the raw text, while check_value returns
 * either the text to store or a refusal with a message. Underneath, format_number writes only the
 * magnitude, and the sign, currency or percent mark is added around it. Ranges are checked by a
 * call of their own, which leaves text that is no number alone.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "forms/af/formats.hpp"

namespace vexa::forms::af {
namespace {

// The parameters are ordered so that the currency can be left out in the tables, and the return
// reorders them to the member order of format::Number, which the braces rely on.
format::Number number(std::uint8_t decimals, std::uint8_t sep, std::uint8_t neg, std::string currency = "",
                      bool prepend = true) {
  return {std::move(currency), prepend, decimals, sep, neg};
}

// Shows a value with the English names. Tests for other languages call format_value directly.
std::string display(const FormatSpec& spec, std::string_view value) {
  return format_value(spec, value, english_date_names());
}

TEST(AfFormats, NumbersWrittenBySeparatorStyle) {
  struct Case {
    std::uint8_t decimals;
    std::uint8_t sep;
    double value;
    std::string_view written;
  };
  // The sign is dropped here, as -1234.567 gives "1,234.57"; the caller decides between a minus
  // and parentheses. Rounding works on the exact double, so 2.5 is a true half and goes up to 3,
  // while 1.005 is stored slightly below its text and gives 1.00.
  const Case cases[] = {
      {2, 0, 1234567.891, "1,234,567.89"},
      {2, 1, 1234567.891, "1234567.89"},
      {2, 2, 1234567.891, "1.234.567,89"},
      {2, 3, 1234567.891, "1234567,89"},
      {2, 4, 1234567.891, "1'234'567.89"},
      {2, 7, 1234, "1,234.00"},  // an unknown style writes as style 0
      {2, 0, -1234.567, "1,234.57"},
      {0, 0, 2.5, "3"},  // half away from zero
      {0, 0, -2.5, "3"},
      {0, 0, 999999.5, "1,000,000"},
      {3, 2, 0.5, "0,500"},
      {2, 1, 1.005, "1.00"},  // the double below 1.005 decides
      {0, 0, 123, "123"},
      {0, 0, 123456, "123,456"},
      {0, 2, 1234, "1.234"},
      {1, 0, 0, "0.0"},
      {0, 0, 1e21, "1,000,000,000,000,000,000,000"},  // never an exponent
      {4, 0, 1e-7, "0.0000"},
  };
  for (const Case& c : cases) {
    // Widening to int prints the style as a number, since a std::uint8_t would be streamed as a
    // character.
    EXPECT_EQ(format_number(c.decimals, c.sep, c.value), c.written) << c.value << " style " << int{c.sep};
  }
  // A product too large to round is written unrounded.
  EXPECT_EQ(format_number(255, 0, std::numeric_limits<double>::max()).size(), 309 + 102 + 1 + 255);
}

TEST(AfFormats, NumberFormatsShowSignsAndCurrency) {
  struct Case {
    format::Number spec;
    std::string_view value;
    std::string_view shown;
  };
  // The value is first read as a number, its magnitude is written in the separator style, the
  // currency is attached, and the negative mark goes on last. That is why the mark encloses the
  // currency: -1234.5 with "$" gives "-$1,234.50" or "($1,234.50)". A currency string brings its
  // own space, as "EUR " does. Text that cannot be read gets neither currency nor sign.
  const Case cases[] = {
      // Every separator style.
      {number(2, 0, 0), "1234567.891", "1,234,567.89"},
      {number(2, 1, 0), "1234567.891", "1234567.89"},
      {number(2, 2, 0), "1234567.891", "1.234.567,89"},
      {number(2, 3, 0), "1234567.891", "1234567,89"},
      {number(2, 4, 0), "1234567.891", "1'234'567.89"},
      // Every negative style: 2 and 3 in parentheses, the others with a minus.
      {number(2, 0, 0, "$"), "-1234.5", "-$1,234.50"},
      {number(2, 0, 1, "$"), "-1234.5", "-$1,234.50"},
      {number(2, 0, 2, "$"), "-1234.5", "($1,234.50)"},
      {number(2, 0, 3, "$"), "-1234.5", "($1,234.50)"},
      {number(2, 0, 9, "$"), "-1234.5", "-$1,234.50"},
      {number(2, 0, 2, "$"), "1234.5", "$1,234.50"},
      // Currency before and after, with no space added.
      {number(2, 0, 0, "$"), "1234.5", "$1,234.50"},
      {number(2, 0, 0, "$", false), "1234.5", "1,234.50$"},
      {number(2, 0, 0, " \xE2\x82\xAC", false), "-1234.5", "-1,234.50 \xE2\x82\xAC"},
      {number(2, 2, 3, " \xE2\x82\xAC", false), "-1234.5", "(1.234,50 \xE2\x82\xAC)"},
      {number(0, 0, 0, "EUR ", true), "12", "EUR 12"},
      // The value is read as typed.
      {number(2, 0, 0, "$"), "$1,234.5", "$1,234.50"},
      {number(2, 0, 2), "(12)", "(12.00)"},
      {number(2, 0, 0), "1.234,5", "1,234.50"},
      // The sign is the value's before rounding; negative zero has none.
      {number(2, 0, 0), "-0.001", "-0.00"},
      {number(2, 0, 2), "-0.001", "(0.00)"},
      {number(2, 0, 0), "-0", "0.00"},
      {number(0, 0, 0), "0.5", "1"},
      // What cannot be read is shown as it is; no value shows nothing.
      {number(2, 0, 0, "$"), "abc", "abc"},
      {number(2, 0, 0, "$"), "12abc", "12abc"},
      {number(2, 0, 0, "$"), "", ""},
      {number(2, 0, 0, "$"), "1e999", "1e999"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(display(c.spec, c.value), c.shown)
        << c.value << " style " << int{c.spec.sep_style} << "/" << int{c.spec.neg_style};
  }
}

TEST(AfFormats, FormattedValueTellsAValueItsFormatCannotRead) {
  struct Case {
    FormatSpec spec;
    std::string_view value;
    std::optional<std::string> shown;
  };
  // An empty value is not a failure: it gives an empty string, while nullopt is kept for text the
  // format cannot read. The percent row fails although 1e308 is a valid number, because a hundred
  // times that value overflows.
  const Case cases[] = {
      {number(2, 0, 0, "$"), "1234.5", "$1,234.50"},
      {number(2, 0, 0, "$"), "abc", std::nullopt},
      {number(2, 0, 0, "$"), "", ""},
      {format::Percent{1, 0}, "1e308", std::nullopt},
      {format::Date{"yyyy-mm-dd"}, "not a date", std::nullopt},
      {format::Special{0}, "1234", std::nullopt},
      {format::Mask{"AA-99"}, "ab12", "ab-12"},
      {format::None{}, "anything", "anything"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatted_value(c.spec, c.value, english_date_names()), c.shown) << c.value;
    // The shown text falls back to the value as it is.
    EXPECT_EQ(display(c.spec, c.value), c.shown.value_or(std::string(c.value))) << c.value;
  }
}

TEST(AfFormats, PercentFormatsScaleTheShownNumber) {
  struct Case {
    format::Percent spec;
    std::string_view value;
    std::string_view shown;
  };
  // The stored number is multiplied by 100 before it is rounded and grouped: 12.345 becomes 1234.5
  // and is shown as "1,234.50%". A percent sign in the value is read over and does not divide, so
  // "50%" is the number 50 and is shown as "5,000%".
  const Case cases[] = {
      {{1, 0}, "0.125", "12.5%"},      {{1, 0}, "-0.5", "-50.0%"},
      {{0, 0}, "0.5", "50%"},          {{2, 0}, "12.345", "1,234.50%"},
      {{2, 2}, "12.345", "1.234,50%"}, {{0, 1}, "123.45", "12345%"},
      {{0, 0}, "50%", "5,000%"},  // the stored number is the fraction
      {{1, 0}, "abc", "abc"},          {{1, 0}, "", ""},
      {{1, 0}, "1e307", "1e307"},  // a hundred times it is no finite number
  };
  for (const Case& c : cases) EXPECT_EQ(display(c.spec, c.value), c.shown) << c.value;
}

TEST(AfFormats, DateAndTimeFormatsShowTheReadDate) {
  struct Case {
    FormatSpec spec;
    std::string_view value;
    std::string_view shown;
  };
  // One picture serves twice, first to read the value into a date and then to write that date out
  // again. Details the picture lacks are lost on the way, as "14:05:09" shows as "14:05", and
  // wrong ones are corrected, as a typed "Sun" becomes the real weekday, Tuesday.
  const Case cases[] = {
      {format::Date{"mmmm d, yyyy"}, "3/5/24", "March 5, 2024"},
      {format::Date{"mm/dd/yyyy"}, "march 5 2024", "03/05/2024"},
      {format::Date{"m/d/yy"}, "2/29/24", "2/29/24"},
      {format::Date{"m/d/yy"}, "2/29/23", "2/29/23"},  // no such date: shown as typed
      {format::Date{"dddd, mmmm d, yyyy"}, "Sun, March 5, 2024", "Tuesday, March 5, 2024"},
      {format::Date{"d-mmm-yy"}, "5mar2024", "5-Mar-24"},
      {format::Date{"yyyymmdd"}, "20240131", "20240131"},
      {format::Date{"m/d/yy h:MM tt"}, "3/5/24 13:05", "3/5/24 1:05 pm"},
      {format::Time{"HH:MM"}, "9:07", "09:07"},
      {format::Time{"HH:MM"}, "14:05:09", "14:05"},
      {format::Time{"h:MM tt"}, "1:05p", "1:05 pm"},
      {format::Time{"HH:MM:ss"}, "21:45", "21:45:00"},
      {format::Time{"h:MM:ss tt"}, "0:00:01", "12:00:01 am"},
      {format::Time{"HH:MM"}, "noon", "noon"},  // no digit: no time
      {format::Time{"HH:MM"}, "25:00", "25:00"},
      {format::Time{"HH:MM"}, "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(display(c.spec, c.value), c.shown) << c.value;

  // Just March is replaced and the other names keep their English defaults. The value is all
  // digits, so the German name matters in writing the date and not in reading it.
  DateNames german;
  german.months[2] = "März";
  EXPECT_EQ(format_value(format::Date{"d. mmmm yyyy"}, "5.3.2024", german), "5. März 2024");
}

TEST(AfFormats, SpecialPicturesAndMasks) {
  struct Case {
    FormatSpec spec;
    std::string_view value;
    std::string_view shown;
  };
  // Value and picture are walked together. Separators in the value are passed over and those of
  // the picture are written instead, so "555-123-4567" and "(555)123.4567" give the same text. Too
  // few digits, or a digit left over, make the whole value unreadable and it is shown as typed. In
  // a mask, the capitals A, O and X and the digit 9 are placeholders, while lower-case letters
  // stand for themselves.
  const Case cases[] = {
      {format::Special{0}, "12345", "12345"},
      {format::Special{0}, "1234", "1234"},      // too short: as typed
      {format::Special{0}, "123456", "123456"},  // a digit left over
      {format::Special{1}, "123456789", "12345-6789"},
      {format::Special{1}, "12345 6789", "12345-6789"},
      {format::Special{1}, "12345", "12345"},
      {format::Special{2}, "5551234567", "(555) 123-4567"},
      {format::Special{2}, "555-123-4567", "(555) 123-4567"},
      {format::Special{2}, "(555)123.4567", "(555) 123-4567"},
      {format::Special{2}, "555-1234", "555-1234"},
      {format::Special{3}, "123456789", "123-45-6789"},
      {format::Special{3}, "123 45 6789", "123-45-6789"},
      {format::Special{9}, "123456789", "123-45-6789"},  // above 3 as 3
      {format::Special{3}, "12345678a", "12345678a"},
      {format::Mask{"AA-99"}, "ab12", "ab-12"},
      {format::Mask{"AA-99"}, "AB-12", "AB-12"},  // no change of case
      {format::Mask{"AA-99"}, "1b12", "1b12"},
      {format::Mask{"AA-99"}, "ab12!", "ab-12"},  // other characters left over do not matter
      {format::Mask{"OOO"}, "a1\xC3\xA9", "a1\xC3\xA9"},
      {format::Mask{"XX"}, "\xD9\xA3z", "\xD9\xA3z"},  // an Arabic-Indic digit is a digit
      {format::Mask{"99"},
       "\xD9\xA3"
       "1",
       "\xD9\xA3"
       "1"},                                       // but not an ASCII digit
      {format::Mask{"A*9 aox"}, "b7", "b*7 aox"},  // other picture characters stand as they are
      {format::Mask{"999"}, "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(display(c.spec, c.value), c.shown) << c.value;
  // Without a format the surrounding spaces are kept as well.
  EXPECT_EQ(display(format::None{}, "  x "), "  x ");
}

TEST(AfFormats, TypedValuesAreCheckedAndStored) {
  // The name in brackets is the field name handed to check_value in the loop below, so the two
  // must agree.
  const std::string mismatch = "The value entered does not match the format of the field [ Total ]";
  struct Case {
    FormatSpec spec;
    std::string_view text;
    std::expected<std::string, Refusal> stored;
  };
  // Wraps a message as the error side of the expected result. Plain strings in the table become
  // the success side, so a row reads as either stored text or a refusal.
  auto refused = [](std::string message) { return std::unexpected(Refusal{std::move(message)}); };
  // What is stored depends on the format. Numbers and percents are rewritten as plain decimal
  // text, so "$1,234.50" is stored as "1234.5" and "(12)" as "-12". Special, mask, date and time
  // values stay as typed apart from trimming: "ab12" passes "AA-99" but is not stored as "ab-12",
  // since the picture is applied on display. Blank text clears the field and is not refused, and
  // without a format the text is left untouched.
  const Case cases[] = {
      {format::None{}, "  x ", "  x "},
      {format::None{}, "", ""},
      {number(2, 0, 0, "$"), "$1,234.50", "1234.5"},
      {number(2, 0, 0), "(12)", "-12"},
      {number(2, 0, 0), "1,000", "1000"},
      {number(2, 0, 0), "-0", "0"},
      {number(2, 0, 0), "1e20", "100000000000000000000"},
      {number(2, 0, 0), "1e-7", "0.0000001"},
      {number(2, 0, 0), "   ", ""},
      {number(2, 0, 0), "12abc", refused(mismatch)},
      {number(2, 0, 0), "1e999", refused(mismatch)},
      {format::Percent{1, 0}, "50%", "50"},  // never scaled
      {format::Percent{1, 0}, "0.125", "0.125"},
      {format::Percent{1, 0}, "half", refused(mismatch)},
      {format::Special{2}, " 555-123-4567 ", "555-123-4567"},  // as typed, trimmed
      {format::Special{0}, "1234", refused(mismatch)},
      {format::Special{1}, "\t", ""},
      {format::Mask{"AA-99"}, "ab12", "ab12"},
      {format::Mask{"AA-99"}, "1b12", refused(mismatch)},
      {format::Date{"m/d/yy"}, " 2/29/24 ", "2/29/24"},
      {format::Date{"m/d/yy"}, "2/29/23",
       refused(
           "Invalid date/time: please ensure that the date/time exists. Field [ Total ] should match format "
           "m/d/yy")},
      {format::Time{"HH:MM"}, "9:30", "9:30"},
      {format::Time{"HH:MM"}, "14:05:09", "14:05:09"},
      {format::Time{"h:MM tt"}, "soon",
       refused(
           "Invalid date/time: please ensure that the date/time exists. Field [ Total ] should match format "
           "h:MM tt")},
      {format::Time{"HH:MM"}, "  ", ""},
  };
  for (const Case& c : cases) {
    // The variant index in the failure message tells which kind of format the row used, as the
    // same text occurs under several.
    EXPECT_EQ(check_value(c.spec, "Total", c.text), c.stored) << c.spec.index() << ": " << c.text;
  }
}

TEST(AfFormats, RangesRefuseNumbersOutsideTheirBounds) {
  struct Case {
    std::optional<Range> range;
    std::string_view text;
    std::optional<std::string_view> message;
  };
  // A bound left out is not checked, so a range without bounds refuses nothing, just like no range
  // at all.
  const Range both{0, 100};
  const Range min_only{0.5, std::nullopt};
  const Range max_only{std::nullopt, 2.5};
  // Bounds are inclusive: 0 and 100 both pass. The text is read as a number first, so "$1,000" is
  // compared as 1000 and refused. The message names both bounds even when just one was broken, and
  // it writes them without an exponent, as the last row shows for -1e20 and 1e-7.
  const Case cases[] = {
      {both, "101", "Invalid value: must be greater than or equal to 0 and less than or equal to 100."},
      {both, "-1", "Invalid value: must be greater than or equal to 0 and less than or equal to 100."},
      {both, "100", std::nullopt},
      {both, "0", std::nullopt},
      {both, "$1,000", "Invalid value: must be greater than or equal to 0 and less than or equal to 100."},
      {both, "abc", std::nullopt},  // no number, no refusal
      {both, " ", std::nullopt},
      {min_only, "0.4", "Invalid value: must be greater than or equal to 0.5."},
      {min_only, "0.5", std::nullopt},
      {min_only, "1e9", std::nullopt},
      {max_only, "3", "Invalid value: must be less than or equal to 2.5."},
      {max_only, "-1e9", std::nullopt},
      {Range{}, "12", std::nullopt},
      {std::nullopt, "12", std::nullopt},
      {Range{-1e20, 1e-7}, "1",
       "Invalid value: must be greater than or equal to -100000000000000000000 and less than or equal to "
       "0.0000001."},
  };
  for (const Case& c : cases) {
    const auto refusal = check_range(c.range, c.text);
    // The view points into the message held by the refusal, so the refusal has to be a named local
    // that outlives the comparison.
    EXPECT_EQ(refusal ? std::optional<std::string_view>(refusal->message) : std::nullopt, c.message)
        << c.text;
  }
}

}  // namespace
}  // namespace vexa::forms::af
