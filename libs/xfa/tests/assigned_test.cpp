/*
 * Checks is_assigned with letters, symbols, private-use characters and a language tag on the
 * assigned side, and gaps and noncharacters such as U+FFFE on the other.
 */
#include "xfa/model/assigned.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace vexa::xfa {
namespace {

TEST(AssignedTest, TellsAssignedCodePoints) {
  for (char32_t c : {U'\u0041', U'\u0377', U'\uE000', U'\U0010FFFD', U'\U000E0001', U'\u20AC', U'\U0001F600'})
    EXPECT_TRUE(is_assigned(c)) << static_cast<std::uint32_t>(c);
  for (char32_t c :
       {U'\u0378', U'\uFFFE', U'\uFDD0', U'\U000E0000', U'\U0003FFFE', U'\U0010FFFF', U'\U0002FFFF'})
    EXPECT_FALSE(is_assigned(c)) << static_cast<std::uint32_t>(c);
}

}  // namespace
}  // namespace vexa::xfa
