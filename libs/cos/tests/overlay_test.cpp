#include "cos/overlay.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vexa::cos {
namespace {

Slot object_slot(std::int64_t value) {
  return Slot::object(0, std::make_shared<const Object>(Object::integer(value)));
}

std::vector<std::uint32_t> numbers(const Overlay& overlay) {
  std::vector<std::uint32_t> out;
  for (const auto& [number, slot] : overlay) out.push_back(number);
  return out;
}

// Numbers spread over several chunks (and the far end of the number range)
// come back in ascending order, once each, whatever order they were set in.
TEST(Overlay, KeepsNumbersInOrderAcrossChunks) {
  Overlay overlay;
  EXPECT_TRUE(overlay.empty());
  EXPECT_EQ(overlay.begin(), overlay.end());
  EXPECT_FALSE(overlay.last_number());
  for (std::uint32_t n : {700u, 3u, 4294967295u, 256u, 255u, 3u, 1000000u}) overlay.set(n, object_slot(n));
  EXPECT_EQ(numbers(overlay), (std::vector<std::uint32_t>{3, 255, 256, 700, 1000000, 4294967295u}));
  EXPECT_EQ(overlay.size(), 6u);
  EXPECT_EQ(overlay.last_number(), 4294967295u);
  EXPECT_TRUE(overlay.contains(256));
  EXPECT_FALSE(overlay.contains(257));
  EXPECT_EQ(overlay.find(257), overlay.end());
  EXPECT_EQ(overlay.find(700)->first, 700u);
  EXPECT_EQ(overlay.at(255).value->as_integer(), 255);
  EXPECT_THROW((void)overlay.at(9), std::out_of_range);
  EXPECT_THROW((void)overlay.at(9999999), std::out_of_range);
}

// A copy shares the chunks until one side writes: then only the writer
// sees the change, in a chunk it shares or in a new one.
TEST(Overlay, CopiesDoNotSeeEachOthersWrites) {
  Overlay original;
  for (std::uint32_t n = 1; n <= 600; ++n) original.set(n, object_slot(n));
  Overlay copy = original;
  copy.set(5, object_slot(-5));
  copy.set(5000, object_slot(-1));
  original.set(300, Slot::free(1));
  EXPECT_EQ(original.at(5).value->as_integer(), 5);
  EXPECT_FALSE(original.contains(5000));
  EXPECT_EQ(original.size(), 600u);
  EXPECT_EQ(copy.at(5).value->as_integer(), -5);
  EXPECT_EQ(copy.at(300).kind, Slot::Kind::Object);
  EXPECT_EQ(original.at(300).kind, Slot::Kind::Free);
  EXPECT_EQ(copy.size(), 601u);
}

}  // namespace
}  // namespace vexa::cos
