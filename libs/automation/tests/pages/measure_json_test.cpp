/*
 * Compares the dumped JSON of measurement scales and readings as whole strings, so key order,
 * number format and null for non-finite values are all fixed, and checks how measurement errors
 * become a ToolError.
 */
#include "automation/pages/measure_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "annot/error.hpp"

namespace vexa::automation {
namespace {

TEST(MeasureJson, ScaleMembersInNameOrder) {
  ::vexa::measure::Scale scale = *::vexa::measure::scale_from_factor("in", 2, 0.5);
  // These values differ from the unit, the precision 2 and the factor 0.5 passed above, so a
  // member written from the wrong field changes the expected text.
  scale.y = 0.25;
  scale.area_factor = 3;
  scale.ratio = "1 \"in\"";
  EXPECT_EQ(measure::scale_json(scale).dump(),
            R"({"area_factor":3.0,"area_unit":"in^2","distance_factor":1.0,"precision":2,)"
            R"("ratio":"1 \"in\"","unit":"in","x":0.5,"y":0.25})");
}

TEST(MeasureJson, ValueNumbersNotFiniteAreNull) {
  ::vexa::measure::MeasureValue value;
  value.kind = ::vexa::measure::MeasureKind::Area;
  value.value = 1.5;
  value.area = 1.5;
  value.unit = "m^2";
  value.label = "1.50 m^2";
  value.delta_x = NAN;
  value.delta_y = -INFINITY;
  value.angle = -90;
  value.length = 0.1f;  // a single-precision value is written widened
  EXPECT_EQ(measure::value_json(value).dump(),
            R"({"angle":-90.0,"area":1.5,"delta_x":null,"delta_y":null,"kind":"area","label":"1.50 m^2",)"
            R"("length":0.10000000149011612,"unit":"m^2","value":1.5})");
}

TEST(MeasureJson, SettersAndErrors) {
  nlohmann::json object = nlohmann::json::object();
  // 18446744073709551615 is 2^64-1, which neither a signed 64-bit integer nor a double can hold
  // exactly.
  measure::set_unsigned(object, "count", 18446744073709551615ull);
  measure::set_precision(object, 6);
  measure::set_number(object, "z", INFINITY);
  // The bytes C2 B5 are µ in UTF-8 and are dumped unescaped. "a" is set last but printed first
  // because nlohmann::json sorts its keys.
  measure::set_text(object, "a", "\xC2\xB5m");
  EXPECT_EQ(object.dump(), R"({"a":"µm","count":18446744073709551615,"precision":6,"z":null})");

  const ToolError message = measure::measure_error(::vexa::measure::Error::message("invalid vertex"));
  EXPECT_EQ(message.kind(), ToolError::Kind::Failed);
  EXPECT_EQ(message.message(), "invalid vertex");
  const annot::Error missing = annot::Error::page_missing(4);
  const ToolError annotation = measure::measure_error(::vexa::measure::Error::annotation(missing));
  EXPECT_EQ(annotation.kind(), ToolError::Kind::Failed);
  EXPECT_EQ(annotation.message(), missing.fmt());
}

}  // namespace
}  // namespace vexa::automation
