#include <gtest/gtest.h>

#include "js/tests/support.hpp"

namespace vexa::js {
namespace {

// The viewer's objects in the order they are installed, with the attributes
// of their global properties.
TEST(Globals, InstallsTheViewerObjectsInOrder) {
  const ScriptOutcome outcome = testing::run(
      "var names = ['app', 'util', 'console', 'display', 'color', 'event'];"
      "Object.getOwnPropertyNames(this).filter(function (k) { return names.indexOf(k) >= 0; })"
      ".map(function (k) {"
      "  var d = Object.getOwnPropertyDescriptor(this, k);"
      "  return k + ' ' + typeof d.value + ' ' + (d.writable ? 'w' : '-') + (d.enumerable ? 'e' : '-') +"
      "    (d.configurable ? 'c' : '-');"
      "}, this).join('\\n')");
  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_EQ(outcome.result,
            "app object --c\n"
            "util object --c\n"
            "console object --c\n"
            "display object --c\n"
            "color object --c\n"
            "event object wec");
}

}  // namespace
}  // namespace vexa::js
