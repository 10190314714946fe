/*
 * Validates scales, converts them to and from Measure dictionaries, builds them from a factor, two
 * points or a written ratio, and formats numbers as text. scale_from_ratio works through
 * calibrate, which works through scale_from_factor, so the factor itself is computed in one chain.
 * parse_measure and measure_dict both end or begin with validate_scale, so a scale outside the
 * limits is neither loaded nor stored. The functions share no state and hand bad input back as an
 * Error value.
 */
#include "measure/scale.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>

#include "annot/pages.hpp"
#include "cos/utf8.hpp"

namespace vexa::measure {

namespace {

Error message(std::string text) { return Error::message(std::move(text)); }

// The lower limit is above zero, so zero and negative factors fail along with NaN and the
// infinities.
bool factor_ok(double value) { return std::isfinite(value) && value >= kMinFactor && value <= kMaxFactor; }

// At least U+0020 and outside U+007F..U+009F; an invalid UTF-8 sequence is
// not printable.
bool printable_text(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    bool valid = true;
    i += cos::decode_utf8(text, i, cp, valid);
    if (!valid || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
  }
  return true;
}

// Counts code points, not bytes: a letter that takes two bytes in UTF-8 counts once.
std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  cos::for_each_code_point(text, [&](char32_t) { ++count; });
  return count;
}

// The trim test catches labels that are empty or only white space, which the count and the
// printable test would let through.
bool unit_ok(std::string_view unit) {
  return char_count(unit) <= kMaxUnitChars && !cos::trim_white_space(unit).empty() && printable_text(unit);
}

bool coordinate_ok(double value) { return std::isfinite(value) && std::abs(value) <= kMaxCoordinate; }

}  // namespace

double points_per_unit(PageUnit unit) {
  switch (unit) {
    case PageUnit::In:
      return 72.0;
    case PageUnit::Mm:
      return 72.0 / 25.4;
    case PageUnit::Cm:
      return 72.0 / 2.54;
    case PageUnit::Pt:
      break;
  }
  return 1.0;
}

std::string_view unit_name(PageUnit unit) {
  // The order must match the values of PageUnit, since the value is the index. The mask keeps an
  // unlisted value inside the array: 5 would read index 1.
  static constexpr std::array<std::string_view, 4> kNames{"pt", "in", "mm", "cm"};
  return kNames[static_cast<std::size_t>(unit) & 3];
}

// An empty ratio passes, while both unit labels need visible text. The ratio limit counts bytes,
// the label limit code points.
std::expected<void, Error> validate_scale(const Scale& scale) {
  for (const double factor : {scale.x, scale.y, scale.distance_factor, scale.area_factor}) {
    if (!factor_ok(factor))
      return std::unexpected(message("scale factors must be finite and between 1e-12 and 1e12"));
  }
  if (scale.precision > kMaxPrecision) {
    return std::unexpected(message("precision must be between 0 and 6 decimal places"));
  }
  if (!unit_ok(scale.unit) || !unit_ok(scale.area_unit)) {
    return std::unexpected(message("unit labels must be 1 to 24 printable characters"));
  }
  if (scale.ratio.size() > kMaxRatioBytes || !printable_text(scale.ratio)) {
    return std::unexpected(message("invalid scale ratio"));
  }
  return {};
}

// The factor and the unit are returned without a range or label check; parse_measure leaves those
// to validate_scale.
std::expected<NumberFormat, Error> parse_number_format(const cos::Document& document,
                                                       const cos::Dictionary& measure, std::string_view key) {
  if (!measure.contains(key)) return std::unexpected(message("measurement scale lacks a number format"));
  const cos::ObjectPtr value = annot::resolved(document, measure, key);
  const cos::Array* array = value ? value->as_array() : nullptr;
  if (array == nullptr) return std::unexpected(message("invalid measurement number format"));
  // Several elements describe a value split over units, such as feet and inches, which a single
  // factor cannot express.
  if (array->size() != 1) return std::unexpected(message("compound measurement units are not supported yet"));
  const cos::ObjectPtr element = document.resolve(array->front());
  const cos::Dictionary* dict = annot::dictionary_of(element.get());
  if (dict == nullptr) return std::unexpected(message("invalid number format dictionary"));

  NumberFormat format;
  const cos::ObjectPtr kind = annot::resolved(document, *dict, "F");
  // A missing F is treated like D, as a decimal format.
  const std::optional<std::string_view> kind_name = kind ? kind->as_name() : std::nullopt;
  bool whole_units = false;
  if (kind_name && *kind_name == "R") {
    whole_units = true;
  } else if (kind_name && *kind_name != "D") {
    return std::unexpected(message("fractional measurement formats are not supported yet"));
  }
  if (whole_units) {
    format.precision = 0;
  } else if (const cos::ObjectPtr denominator = annot::resolved(document, *dict, "D")) {
    std::optional<double> number = denominator->as_number();
    // A denominator that is not a finite whole number is ignored, and the default precision of
    // NumberFormat stays.
    if (number && std::isfinite(*number) && std::floor(*number) == *number) {
      std::uint8_t places = 0;
      double power = 1;
      // Looks for the power of ten that equals the denominator: 1 gives 0 places and 100 gives 2.
      // For 50 no power matches, so the count runs on to 7 and the format is refused.
      while (places <= kMaxPrecision && power != *number) {
        power *= 10;
        ++places;
      }
      if (places > kMaxPrecision) return std::unexpected(message("unsupported measurement precision"));
      format.precision = places;
    }
  }
  if (const cos::ObjectPtr unit = annot::resolved(document, *dict, "U")) {
    if (const cos::StringValue* text = unit->as_string()) format.unit = cos::decode_text_string(text->bytes);
  }
  const cos::ObjectPtr factor = annot::resolved(document, *dict, "C");
  const std::optional<double> number = factor ? factor->as_number() : std::nullopt;
  if (!number) return std::unexpected(message("missing conversion factor"));
  format.factor = *number;
  return format;
}

// Writes what parse_number_format reads back: precision 2 becomes F = D with denominator 100,
// precision 0 becomes F = R without a denominator.
cos::Object number_format_dict(std::string_view unit, double factor, std::uint8_t precision) {
  cos::Dictionary dict;
  dict.set("Type", cos::Object::name("NumberFormat"));
  dict.set("U", cos::Object::string(cos::encode_text_string(unit)));
  dict.set("C", cos::Object::real(factor));
  dict.set("F", cos::Object::name(precision > 0 ? "D" : "R"));
  if (precision > 0) {
    std::int64_t denominator = 1;
    for (std::uint8_t i = 0; i < precision; ++i) denominator *= 10;
    dict.set("D", cos::Object::integer(denominator));
  }
  dict.set("FD", cos::Object::boolean(true));
  dict.set("SS", cos::Object::string(""));
  cos::Array array;
  array.push_back(cos::Object::dictionary(std::move(dict)));
  return cos::Object::array(std::move(array));
}

// Reads X, then Y if present, then D and A, and returns the first error met. The finished scale is
// validated as a whole.
std::expected<Scale, Error> parse_measure(const cos::Document& document, const cos::Object& value) {
  const cos::ObjectPtr resolved = document.resolve(value);
  const cos::Dictionary* dict = annot::dictionary_of(resolved.get());
  if (dict == nullptr) return std::unexpected(message("invalid measure dictionary"));
  if (const cos::Object* subtype = dict->get("Subtype")) {
    if (const std::optional<std::string_view> name = subtype->as_name(); name && *name != "RL") {
      return std::unexpected(message("only rectilinear measurement scales are supported"));
    }
  }
  Scale scale;
  const auto x = parse_number_format(document, *dict, "X");
  if (!x) return std::unexpected(x.error());
  scale.unit = x->unit;
  scale.x = x->factor;
  // Without a Y entry both axes keep the X factor.
  scale.y = x->factor;
  if (dict->contains("Y")) {
    const auto y = parse_number_format(document, *dict, "Y");
    if (!y) return std::unexpected(y.error());
    // CYX converts y units into x units, so the product expresses y in the unit of X: a Y factor
    // of 12 with a CYX of 0.5 gives 6. The unit label of Y is not kept.
    const cos::ObjectPtr cyx = annot::resolved(document, *dict, "CYX");
    const std::optional<double> ratio = cyx ? cyx->as_number() : std::nullopt;
    if (!ratio) return std::unexpected(message("Y scale requires CYX for lengths and areas"));
    scale.y = y->factor * *ratio;
  }
  const auto distance = parse_number_format(document, *dict, "D");
  if (!distance) return std::unexpected(distance.error());
  // A Scale has one label for lengths, so X and D must agree on it.
  if (distance->unit != x->unit) {
    return std::unexpected(message("different coordinate and distance units are not supported yet"));
  }
  scale.distance_factor = distance->factor;
  // The displayed precision is taken from D; the precisions of X, Y and A are dropped.
  scale.precision = distance->precision;
  const auto area = parse_number_format(document, *dict, "A");
  if (!area) return std::unexpected(area.error());
  scale.area_unit = area->unit;
  scale.area_factor = area->factor;
  if (const cos::ObjectPtr ratio = annot::resolved(document, *dict, "R")) {
    if (const cos::StringValue* text = ratio->as_string()) scale.ratio = cos::decode_text_string(text->bytes);
  }
  if (auto valid = validate_scale(scale); !valid) return std::unexpected(valid.error());
  return scale;
}

std::expected<cos::Dictionary, Error> measure_dict(const Scale& scale) {
  if (auto valid = validate_scale(scale); !valid) return std::unexpected(valid.error());
  cos::Dictionary dict;
  dict.set("Type", cos::Object::name("Measure"));
  dict.set("Subtype", cos::Object::name("RL"));
  dict.set("R", cos::Object::string(cos::encode_text_string(scale.ratio)));
  dict.set("X", number_format_dict(scale.unit, scale.x, scale.precision));
  // Equal axes are stored as X alone, which parse_measure reads back as y = x. Otherwise both axes
  // carry the same unit, so CYX is 1 and y comes back unchanged.
  if (scale.y != scale.x) {
    dict.set("Y", number_format_dict(scale.unit, scale.y, scale.precision));
    dict.set("CYX", cos::Object::real(1.0));
  }
  dict.set("D", number_format_dict(scale.unit, scale.distance_factor, scale.precision));
  dict.set("A", number_format_dict(scale.area_unit, scale.area_factor, scale.precision));
  return dict;
}

// The whole conversion sits in x and y, which is why the distance and area factors are 1. A factor
// that is out of range still passes through the ratio text before validate_scale rejects it.
std::expected<Scale, Error> scale_from_factor(std::string_view unit, std::uint8_t precision, double factor) {
  Scale scale;
  scale.unit = std::string(unit);
  scale.area_unit = fmt::format("{}^2", unit);
  scale.ratio = fmt::format("1 pt = {} {}", shortest_decimal(factor), unit);
  scale.x = factor;
  scale.y = factor;
  scale.distance_factor = 1.0;
  scale.area_factor = 1.0;
  scale.precision = precision;
  if (auto valid = validate_scale(scale); !valid) return std::unexpected(valid.error());
  return scale;
}

// The factor is the real distance divided by the user-space distance: (0, 0) and (3, 4) lie 5
// apart, so a distance of 10 gives a factor of 2.
std::expected<Scale, Error> calibrate(Point p0, Point p1, std::string_view unit, std::uint8_t precision,
                                      double distance) {
  for (const double c : {p0.x, p0.y, p1.x, p1.y}) {
    if (!coordinate_ok(c)) return std::unexpected(message(kGeometryMessage));
  }
  if (!std::isfinite(distance) || distance <= 0) {
    return std::unexpected(message("calibration distance must be finite and positive"));
  }
  const double d = std::hypot(p1.x - p0.x, p1.y - p0.y);
  // Keeps the division below away from a zero or vanishing divisor.
  if (d < kMinSeparation) return std::unexpected(message("calibration needs two distinct points"));
  return scale_from_factor(unit, precision, distance / d);
}

std::expected<Scale, Error> scale_from_ratio(Point p0, Point p1, PageUnit page_unit, std::string_view unit,
                                             double page_distance, double real_distance,
                                             std::uint8_t precision) {
  if (!std::isfinite(page_distance) || page_distance <= 0 || !std::isfinite(real_distance) ||
      real_distance <= 0) {
    return std::unexpected(message("both sides of a scale ratio must be finite and positive"));
  }
  // p0 and p1 are one page point apart, so calibrate is given the real length of one point. For 1
  // in = 10 ft that is 10 / 72, about 0.139. If the two points lie only 0.5 user units apart, the
  // factor doubles to about 0.278.
  auto scale =
      calibrate(p0, p1, unit, precision, real_distance / (points_per_unit(page_unit) * page_distance));
  if (!scale) return scale;
  // Replaces the "1 pt = ..." text set by scale_from_factor. The new text has not been checked
  // yet, hence the second validation.
  scale->ratio = fmt::format("{} {} = {} {}", number_text(page_distance), unit_name(page_unit),
                             number_text(real_distance), unit);
  if (auto valid = validate_scale(*scale); !valid) return std::unexpected(valid.error());
  return scale;
}

std::optional<PageUnit> parse_unit(std::string_view text) {
  // The comparison is case-sensitive, so "MM" names no unit.
  const std::string_view word = cos::trim_white_space(text);
  for (const PageUnit unit : {PageUnit::Pt, PageUnit::In, PageUnit::Mm, PageUnit::Cm}) {
    if (word == unit_name(unit)) return unit;
  }
  return std::nullopt;
}

std::string number_text(double value) {
  // Six decimals are written and then trimmed: 2.5 goes from "2.500000" to "2.5". For 100 the
  // zeros are removed only as far as the decimal point, so the integer part keeps its own.
  std::string text = fixed_decimal(value, 6);
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  // 0.0000001 rounds to "0" here and is written as "0.0000001" instead.
  if (text == "0" || text == "-0" || text.size() > 24) return shortest_decimal(value);
  return text;
}

// 1234.5 arrives as 1.2345e+03, so the digits are 12345 and the point goes after four of them.
// 0.00012 arrives as 1.2e-04, where the point is at -3 and three zeros follow "0.". 1e21 is the
// digit 1 followed by 21 zeros.
std::string shortest_decimal(double value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
  // The shortest digits come from the scientific form ("d.ddde+x"); they
  // are then placed around the decimal point with zeros as needed.
  std::array<char, 64> buffer{};
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  const std::string_view text(buffer.data(), result.ptr);
  const std::size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  std::string sign;
  if (!mantissa.empty() && mantissa.front() == '-') {
    sign = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  const std::string_view exponent_text = text.substr(e + 1);
  // from_chars does not accept a leading plus sign, so it is stepped over; a minus sign is parsed.
  std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                  exponent_text.data() + exponent_text.size(), exponent);
  // This return comes before the sign is used, so negative zero also reads "0".
  if (digits == "0") return "0";
  // The decimal point goes after `point` digits.
  const long point = static_cast<long>(exponent) + 1;
  std::string out = sign;
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string fixed_decimal(double value, int precision) {
  // Large enough for the longest double, 309 digits before the point, with a sign and the six
  // decimals number_text asks for. A precision that overflows it falls back to the shortest form.
  std::array<char, 400> buffer{};
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, precision);
  if (result.ec != std::errc{}) return shortest_decimal(value);
  return std::string(buffer.data(), result.ptr);
}

}  // namespace vexa::measure
