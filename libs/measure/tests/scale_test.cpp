/*
 * Checks scales from validation through reading and writing PDF measure dictionaries to building
 * them from a factor, two known points or a ratio. A scale holds factors for the axes, distance
 * and area together with units, precision and a ratio text; the builders and the dictionary reader
 * produce one, and validation guards it. Mostly table-driven: a case names an input and either the
 * result as text or the exact error message. Where several rules are broken at once, the expected
 * message fixes the order of the checks. Number formatting is covered too, since written factors
 * must read back unchanged.
 */
#include "measure/scale.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "fixture.hpp"

namespace vexa::measure {
namespace {

using fixture::outcome;
using testing::objects::parse;

// A valid starting point: tests change single members of it to reach one rule at a time. Both axes
// have the factor 1/72, while the distance and area factors are 1.
Scale inches() { return *scale_from_factor("in", 2, 1.0 / 72); }

// Limits are tested from both sides: 1e-12 and 1e12 are accepted, and values just outside are
// refused. Infinity and NaN get the same message as a factor out of range.
TEST(ValidateScale, EachRuleAndItsLimits) {
  struct Case {
    const char* name;
    std::function<void(Scale&)> change;
    const char* expected;
  };
  const char* factors = "scale factors must be finite and between 1e-12 and 1e12";
  const char* units = "unit labels must be 1 to 24 printable characters";
  const Case cases[] = {
      {"smallest factor", [](Scale& s) { s.x = 1e-12; }, "ok"},
      {"largest factor", [](Scale& s) { s.area_factor = 1e12; }, "ok"},
      {"factor below range", [](Scale& s) { s.y = 9e-13; }, factors},
      {"factor above range", [](Scale& s) { s.distance_factor = 1.1e12; }, factors},
      {"infinite factor", [](Scale& s) { s.x = INFINITY; }, factors},
      {"NaN factor", [](Scale& s) { s.area_factor = NAN; }, factors},
      {"zero factor", [](Scale& s) { s.y = 0; }, factors},
      {"precision 6", [](Scale& s) { s.precision = 6; }, "ok"},
      {"precision 7", [](Scale& s) { s.precision = 7; }, "precision must be between 0 and 6 decimal places"},
      {"24 characters", [](Scale& s) { s.unit = std::string(24, 'u'); }, "ok"},
      {"25 characters", [](Scale& s) { s.unit = std::string(25, 'u'); }, units},
      // Characters are counted, not bytes: 24 two-byte letters pass.
      {"24 two-byte characters",
       [](Scale& s) {
         // Builds 48 bytes that hold 24 characters. A limit counted in bytes would refuse them.
         // The ratio text differs here: its limit of 256 is in bytes.
         s.area_unit = [] {
           std::string t;
           for (int i = 0; i < 24; ++i) t += "\xC3\xA9";
           return t;
         }();
       },
       "ok"},
      {"spaces only", [](Scale& s) { s.unit = "   "; }, units},
      {"empty area unit", [](Scale& s) { s.area_unit = ""; }, units},
      {"C1 control U+0085", [](Scale& s) { s.unit = "m\xC2\x85"; }, units},
      {"DEL", [](Scale& s) { s.area_unit = "m\x7F"; }, units},
      {"tab", [](Scale& s) { s.unit = "a\tb"; }, units},
      {"invalid UTF-8", [](Scale& s) { s.unit = "m\xFF"; }, units},
      {"empty ratio", [](Scale& s) { s.ratio = ""; }, "ok"},
      {"ratio of 256 bytes", [](Scale& s) { s.ratio = std::string(256, 'r'); }, "ok"},
      {"ratio of 257 bytes", [](Scale& s) { s.ratio = std::string(257, 'r'); }, "invalid scale ratio"},
      {"ratio with a line break", [](Scale& s) { s.ratio = "1 in\n= 1 ft"; }, "invalid scale ratio"},
      // The first failing rule decides.
      {"factor before precision",
       [](Scale& s) {
         // Both members are invalid, and the message about factors shows that they are checked
         // before the precision.
         s.precision = 9;
         s.x = 0;
       },
       factors},
  };
  for (const Case& c : cases) {
    // Every case gets a fresh valid scale, so changes do not add up.
    Scale scale = inches();
    c.change(scale);
    EXPECT_EQ(outcome(validate_scale(scale)), c.expected) << c.name;
  }
}

TEST(ParseNumberFormat, ReadsTheDecimalAndWholeUnitFormats) {
  struct Case {
    const char* measure;
    const char* expected;  // "unit factor precision" or the error
  };
  // /D is read as a power of ten whose zeros give the precision: 1000 means 3 places and 1 means
  // none. A missing, fractional or non-numeric /D falls back to 2 places, but a whole number such
  // as 7 or -100 is refused. /F /R asks for whole units and overrides /D. A unit that is not a
  // string reads as empty, which is left for scale validation to refuse.
  const Case cases[] = {
      {"<< /X [<< /U (in) /C 0.5 >>] >>", "in 0.5 2"},
      {"<< /X [<< /U (ft) /C 3 /F /D /D 1000 >>] >>", "ft 3 3"},
      {"<< /X [<< /U (ft) /C 3 /D 1 >>] >>", "ft 3 0"},
      {"<< /X [<< /U (ft) /C 3 /D 1000000 >>] >>", "ft 3 6"},
      {"<< /X [<< /U (m) /C 2 /F /R /D 100 >>] >>", "m 2 0"},
      {"<< /X [<< /U (m) /C 2 /D 100.0 >>] >>", "m 2 2"},
      {"<< /X [<< /U (m) /C 2 /D 2.5 >>] >>", "m 2 2"},
      {"<< /X [<< /U (m) /C 2 /D (100) >>] >>", "m 2 2"},
      {"<< /X [<< /U (m) /C 2 /D 7 >>] >>", "unsupported measurement precision"},
      {"<< /X [<< /U (m) /C 2 /D 10000000 >>] >>", "unsupported measurement precision"},
      {"<< /X [<< /U (m) /C 2 /D -100 >>] >>", "unsupported measurement precision"},
      {"<< /X [<< /U /m /C 2 >>] >>", " 2 2"},
      {"<< /X [<< /U <FEFF00B5006D> /C 2 >>] >>", "\xC2\xB5m 2 2"},
      {"<< /X [<< /U (m) /C 2 /F 7 >>] >>", "m 2 2"},
      {"<< /Y [<< /C 1 >>] >>", "measurement scale lacks a number format"},
      {"<< /X << /U (m) /C 2 >> >>", "invalid measurement number format"},
      {"<< /X [<< /U (m) /C 2 >> << /U (cm) /C 200 >>] >>",
       "compound measurement units are not supported yet"},
      {"<< /X [] >>", "compound measurement units are not supported yet"},
      {"<< /X [(m)] >>", "invalid number format dictionary"},
      {"<< /X [<< /U (m) /C 2 /F /F >>] >>", "fractional measurement formats are not supported yet"},
      {"<< /X [<< /U (m) /C (2) >>] >>", "missing conversion factor"},
      {"<< /X [<< /U (m) >>] >>", "missing conversion factor"},
  };
  const cos::Document document = fixture::one_page("");
  for (const Case& c : cases) {
    const auto format = parse_number_format(document, testing::objects::dict_of(c.measure), "X");
    // Success and failure are both reduced to one string, so one table covers both. An empty unit
    // shows as a leading space.
    const std::string got =
        format ? fmt::format("{} {} {}", format->unit, format->factor, format->precision) : outcome(format);
    EXPECT_EQ(got, c.expected) << c.measure;
  }
}

TEST(ParseNumberFormat, FollowsReferences) {
  // The key leads through two references: object 4 is the array and object 5 the format inside it.
  // The outer /D names the distance format, while the inner /D 10 is its denominator and gives one
  // decimal place.
  const cos::Document document = fixture::one_page("", {"[5 0 R]", "<< /U (yd) /C 0.25 /D 10 >>"});
  const auto format = parse_number_format(document, testing::objects::dict_of("<< /D 4 0 R >>"), "D");
  ASSERT_TRUE(format) << outcome(format);
  EXPECT_EQ(format->unit, "yd");
  EXPECT_EQ(format->factor, 0.25);
  EXPECT_EQ(format->precision, 1);
}

TEST(ParseMeasure, ReadsScalesAndRefusesWhatItCannotMeasure) {
  const std::string in = "[<< /U (in) /C 0.5 /D 1000 >>]";
  const std::string area = "[<< /U (sq in) /C 3 >>]";
  struct Case {
    std::string measure;
    std::string expected;  // "unit area_unit x y D A precision ratio" or the error
  };
  // The precision comes from the distance format: in the first case /D 10 gives 1, although /X
  // asks for 3 places. With a separate /Y, the y factor is its conversion times /CYX, so 4 * 0.5 =
  // 2, and the unit of /Y is not compared. A /Subtype that is a string and not a name is ignored.
  const Case cases[] = {
      {"<< /Subtype /RL /R (1:36) /X " + in + " /D [<< /U (in) /C 2 /D 10 >>] /A " + area + " >>",
       "in|sq in|0.5|0.5|2|3|1|1:36"},
      {"<< /X " + in + " /D " + in + " /A " + area + " >>", "in|sq in|0.5|0.5|0.5|3|3|"},
      {"<< /Subtype (GEO) /X " + in + " /D " + in + " /A " + area + " >>", "in|sq in|0.5|0.5|0.5|3|3|"},
      {"<< /X " + in + " /Y [<< /U (zz) /C 4 >>] /CYX 0.5 /D " + in + " /A " + area + " >>",
       "in|sq in|0.5|2|0.5|3|3|"},
      {"<< /Subtype /GEO /X " + in + " /D " + in + " /A " + area + " >>",
       "only rectilinear measurement scales are supported"},
      {"<< /X " + in + " /Y [<< /C 4 >>] /D " + in + " /A " + area + " >>",
       "Y scale requires CYX for lengths and areas"},
      {"<< /X " + in + " /Y [<< /C 4 >>] /CYX /One /D " + in + " /A " + area + " >>",
       "Y scale requires CYX for lengths and areas"},
      {"<< /X " + in + " /D [<< /U (ft) /C 1 >>] /A " + area + " >>",
       "different coordinate and distance units are not supported yet"},
      // Formats are read in the order X, Y, D, A.
      {"<< /D [<< /F /F /C 1 >>] /A [] >>", "measurement scale lacks a number format"},
      {"<< /X " + in + " /D [<< /F /F /C 1 >>] /A [] >>",
       "fractional measurement formats are not supported yet"},
      {"<< /X " + in + " /D " + in + " >>", "measurement scale lacks a number format"},
      {"<< /X [<< /U (in) /C 0 >>] /D " + in + " /A " + area + " >>",
       "scale factors must be finite and between 1e-12 and 1e12"},
      {"[/Measure]", "invalid measure dictionary"},
  };
  const cos::Document document = fixture::one_page("");
  for (const Case& c : cases) {
    const auto scale = parse_measure(document, parse(c.measure));
    // The fields are joined in the order unit, area unit, x, y, distance factor, area factor,
    // precision, ratio. An absent /R leaves the last one empty.
    const std::string got =
        scale ? fmt::format("{}|{}|{}|{}|{}|{}|{}|{}", scale->unit, scale->area_unit, scale->x, scale->y,
                            scale->distance_factor, scale->area_factor, scale->precision, scale->ratio)
              : outcome(scale);
    EXPECT_EQ(got, c.expected) << c.measure;
  }
}

// One scale has equal axes and the other differs in every factor but x, has no decimals and uses a
// non-ASCII unit, so both written forms and the text encoding pass through the round trip.
TEST(MeasureDict, WritesWhatReadsBackAsTheSameScale) {
  const cos::Document document = fixture::one_page("");
  Scale equal = inches();
  Scale stretched = inches();
  stretched.y = 0.05;
  stretched.distance_factor = 12;
  stretched.area_factor = 144;
  stretched.precision = 0;
  stretched.unit = "\xC2\xB5m";
  stretched.ratio = "1 cm = 2 \xC2\xB5m";
  for (const Scale& scale : {equal, stretched}) {
    const auto dict = measure_dict(scale);
    ASSERT_TRUE(dict) << outcome(dict);
    // /Y and /CYX are written together or not at all, since the reader refuses a /Y without its
    // /CYX.
    const bool two_axes = scale.y != scale.x;
    EXPECT_EQ(dict->contains("Y"), two_axes);
    // With /CYX 1 the y factor itself stands in /Y, and the reader's multiplication leaves it
    // unchanged.
    EXPECT_EQ(testing::objects::written(dict->get("CYX")), two_axes ? "1" : "<none>");
    const auto back = parse_measure(document, cos::Object::dictionary(*dict));
    ASSERT_TRUE(back) << outcome(back);
    // Exact equality, so the written decimals must restore each factor bit for bit.
    EXPECT_EQ(*back, scale);
  }
  // Fixes the full text, including the order of the keys. Two decimals appear as /D 100.
  EXPECT_EQ(testing::objects::written(*measure_dict(equal)),
            "<</Type /Measure/Subtype /RL/R (1 pt = 0.013888888888888888 in)"
            "/X [<</Type /NumberFormat/U (in)/C 0.013888888888888888/F /D/D 100/FD true/SS ()>>]"
            "/D [<</Type /NumberFormat/U (in)/C 1/F /D/D 100/FD true/SS ()>>]"
            "/A [<</Type /NumberFormat/U (in^2)/C 1/F /D/D 100/FD true/SS ()>>]>>");
  // Whole units: /F /R and no /D.
  EXPECT_EQ(testing::objects::written(number_format_dict("ft", 2, 0)),
            "[<</Type /NumberFormat/U (ft)/C 2/F /R/FD true/SS ()>>]");
  // An invalid scale is refused before a dictionary is built, with the message that validation
  // gives.
  Scale bad = inches();
  bad.precision = 8;
  EXPECT_EQ(outcome(measure_dict(bad)), "precision must be between 0 and 6 decimal places");
}

TEST(BuildScale, FromAFactorCalibrationOrRatio) {
  // Only unit, precision and factor are passed in; the area unit and the ratio text are derived
  // from them.
  const auto factor = scale_from_factor("in", 2, 1.0 / 72);
  ASSERT_TRUE(factor);
  EXPECT_EQ(factor->area_unit, "in^2");
  EXPECT_EQ(factor->ratio, "1 pt = 0.013888888888888888 in");
  EXPECT_EQ(outcome(scale_from_factor(" ", 2, 1)), "unit labels must be 1 to 24 printable characters");

  // 150 user units measure 25 ft.
  const auto calibrated = calibrate({10, 10}, {100, 130}, "ft", 1, 25);
  ASSERT_TRUE(calibrated) << outcome(calibrated);
  EXPECT_DOUBLE_EQ(calibrated->x, 25.0 / 150);
  EXPECT_EQ(calibrated->y, calibrated->x);
  EXPECT_EQ(calibrated->precision, 1);

  struct Case {
    Point p0, p1;
    double distance;
    const char* expected;
  };
  // The smallest accepted gap is 1e-6 units and the largest accepted coordinate is 1e9, both
  // inclusive. The resulting factors, 1e6 and 1e-9, stay within the range for scales, so the
  // accepted cases depend on the points alone.
  const Case cases[] = {
      {{0, 0}, {5e-7, 0}, 1, "calibration needs two distinct points"},
      {{0, 0}, {1e-6, 0}, 1, "ok"},
      // The distance is checked before the points are compared.
      {{3, 3}, {3, 3}, 0, "calibration distance must be finite and positive"},
      {{0, 0}, {1, 0}, -2, "calibration distance must be finite and positive"},
      {{0, 0}, {1, 0}, NAN, "calibration distance must be finite and positive"},
      {{0, 0}, {1e9, 0}, 1, "ok"},
      {{0, 0},
       {1.5e9, 0},
       1,
       "measurement geometry must be finite, within 1e9 user units, and have at most 2048 vertices"},
      {{0, INFINITY},
       {1, 0},
       1,
       "measurement geometry must be finite, within 1e9 user units, and have at most 2048 vertices"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(calibrate(c.p0, c.p1, "m", 2, c.distance)), c.expected) << c.p1.x << " " << c.distance;
  }
}

TEST(BuildScale, FromARatio) {
  // The two points mark one displayed point in user space. Here that is one unit, so an inch is 72
  // units and a unit stands for 10 / 72 ft.
  const auto feet = scale_from_ratio({0, 0}, {1, 0}, PageUnit::In, "ft", 1, 10, 2);
  ASSERT_TRUE(feet) << outcome(feet);
  EXPECT_DOUBLE_EQ(feet->x, 10.0 / 72);
  EXPECT_EQ(feet->ratio, "1 in = 10 ft");

  // On a page of user unit 2, one displayed point is half a user unit.
  const auto metres = scale_from_ratio({0, 0}, {0.5, 0}, PageUnit::Mm, "m", 2.5, 1, 3);
  ASSERT_TRUE(metres) << outcome(metres);
  // 2.5 mm are about 7.087 displayed points, so one point stands for 0.1411 m. A point spans half
  // a user unit here, which doubles this to about 0.2822 m per unit.
  EXPECT_TRUE(fixture::near(metres->x, 1.0 / (72.0 / 25.4 * 2.5) / 0.5));
  EXPECT_EQ(metres->ratio, "2.5 mm = 1 m");

  EXPECT_EQ(outcome(scale_from_ratio({0, 0}, {1, 0}, PageUnit::Cm, "m", 0, 1, 2)),
            "both sides of a scale ratio must be finite and positive");
  EXPECT_EQ(outcome(scale_from_ratio({0, 0}, {1, 0}, PageUnit::Cm, "m", 1, INFINITY, 2)),
            "both sides of a scale ratio must be finite and positive");
  // Two equal points give no length to divide by, and the message is the one calibration uses.
  EXPECT_EQ(outcome(scale_from_ratio({0, 0}, {0, 0}, PageUnit::Pt, "m", 1, 1, 2)),
            "calibration needs two distinct points");
}

TEST(NumberText, SixDecimalsAtMostThenTheShortestForm) {
  // Rounding to six decimals drops trailing zeros: 1234.5678901 becomes 1234.56789. A value such
  // as 1e-7 would round to 0 that way, so its shortest exact form is shown instead.
  const std::pair<double, const char*> cases[] = {
      {2.5, "2.5"},
      {10, "10"},
      {0.0000001, "0.0000001"},
      {1.0 / 3, "0.333333"},
      {0.1, "0.1"},
      {1234.5678901, "1234.56789"},
      {1e30, "1000000000000000000000000000000"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(number_text(value), expected) << value;
  // For the smallest positive double the text is left open, as it would run to hundreds of digits.
  // The general checks below still apply to it.
  const std::pair<double, const char*> shortest[] = {
      {1e-7, "0.0000001"},  {1.0 / 72, "0.013888888888888888"}, {0, "0"},          {-2.5e-3, "-0.0025"},
      {123.456, "123.456"}, {1e21, "1000000000000000000000"},   {5e-324, nullptr},
  };
  for (const auto& [value, expected] : shortest) {
    const std::string text = shortest_decimal(value);
    // The text must have no exponent, since PDF numbers do not allow one, and must parse back to
    // the same double.
    EXPECT_EQ(text.find('e'), std::string::npos) << text;
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    if (expected) {
      EXPECT_EQ(text, expected);
    }
  }
}

// White space around the name is ignored, but not inside it, and capitals are refused.
TEST(ParseUnit, NamesTheFourPageUnits) {
  EXPECT_EQ(parse_unit("pt"), PageUnit::Pt);
  EXPECT_EQ(parse_unit(" mm\t"), PageUnit::Mm);
  EXPECT_EQ(parse_unit("cm"), PageUnit::Cm);
  EXPECT_EQ(parse_unit("in"), PageUnit::In);
  for (const char* other : {"IN", "inch", "", "m m", "px"})
    EXPECT_EQ(parse_unit(other), std::nullopt) << other;
  // 72 points make an inch of 2.54 cm or 25.4 mm, so the two results are 72 / 2.54 and 72 / 25.4.
  EXPECT_DOUBLE_EQ(points_per_unit(PageUnit::Cm), 28.346456692913385);
  EXPECT_DOUBLE_EQ(points_per_unit(PageUnit::Mm), 2.834645669291339);
}

}  // namespace
}  // namespace vexa::measure
