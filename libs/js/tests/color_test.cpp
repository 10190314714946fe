/*
 * Checks the `color` object by letting scripts describe or change it and comparing the resulting
 * text. Its arrays can be changed by a script, but a change lasts for one run.
 */
#include <gtest/gtest.h>

#include "js/tests/support.hpp"

namespace vexa::js {
namespace {

TEST(Color, HoldsTheNamedColoursAsOrdinaryArrays) {
  // Each line holds the name, the value as JSON, whether it is a real array, and 'wec' when the
  // property is writable, enumerable and configurable. The names are listed in property order, so
  // the order is fixed as well.
  const ScriptOutcome outcome = testing::run(
      "Object.getOwnPropertyNames(color).map(function (k) {"
      "  var d = Object.getOwnPropertyDescriptor(color, k);"
      "  return k + ' ' + JSON.stringify(d.value) + ' ' + Array.isArray(d.value) +"
      "    (d.writable && d.enumerable && d.configurable ? ' wec' : ' fixed');"
      "}).join('\\n')");
  EXPECT_EQ(outcome.result,
            "transparent [\"T\"] true wec\n"
            "black [\"G\",0] true wec\n"
            "white [\"G\",1] true wec\n"
            "red [\"RGB\",1,0,0] true wec\n"
            "green [\"RGB\",0,1,0] true wec\n"
            "blue [\"RGB\",0,0,1] true wec\n"
            "cyan [\"CMYK\",1,0,0,0] true wec\n"
            "magenta [\"CMYK\",0,1,0,0] true wec\n"
            "yellow [\"CMYK\",0,0,1,0] true wec\n"
            "dkGray [\"G\",0.25] true wec\n"
            "gray [\"G\",0.5] true wec\n"
            "ltGray [\"G\",0.75] true wec");
}

TEST(Color, SharesEachArrayWithinARunOnly) {
  // Reading color.red twice must give the same array, not a fresh copy; otherwise the change to
  // red[1] would be lost and the join would give RGB,1,0,0.
  const ScriptOutcome changed =
      testing::run("var red = color.red; red[1] = 0.5; [color.red === red, color.red.join()].join()");
  EXPECT_EQ(changed.result, "true,RGB,0.5,0,0");
  // A new run starts from the named values again.
  EXPECT_EQ(testing::run("color.red.join()").result, "RGB,1,0,0");
  // The members may be replaced; the object itself stays.
  EXPECT_EQ(testing::run("color.red = 'x'; color = 1; typeof color + ' ' + color.red").result, "object x");
}

}  // namespace
}  // namespace vexa::js
