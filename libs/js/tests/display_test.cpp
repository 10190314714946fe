/*
 * Checks that `display` offers four numbered states that a script can neither change nor remove;
 * the attempts fail silently, so the script goes on to read the old values.
 */
#include <gtest/gtest.h>

#include "js/tests/members.hpp"
#include "js/tests/support.hpp"

namespace vexa::js {
namespace {

TEST(Display, HoldsTheDisplayStatesAsConstants) {
  EXPECT_EQ(testing::run(testing::members_of("display")).result,
            "visible 0 ---\n"
            "hidden 1 ---\n"
            "noPrint 2 ---\n"
            "noView 3 ---");
  // Neither assignment nor deletion changes them.
  EXPECT_EQ(testing::run("display.hidden = 7; delete display.noView; [display.hidden, display.noView].join()")
                .result,
            "1,3");
}

}  // namespace
}  // namespace vexa::js
