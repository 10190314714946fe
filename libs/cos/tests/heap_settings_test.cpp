#include "cos/heap_settings.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace vexa::cos::heap {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Scopes on several threads keep the smallest threshold they ask for in
// force until the last one ends; the process's setting, also one made
// while scopes live, is in force again after them.
TEST(HeapSettings, ScopesOnEveryThreadHandBackTheProcesssSetting) {
  set_mmap_threshold(32 * kMiB);
  EXPECT_EQ(mmap_threshold(), 32 * kMiB);
  {
    std::optional<MappedFrom> page(std::in_place, kMiB);
    EXPECT_EQ(mmap_threshold(), kMiB);
    std::thread other([] {
      const MappedFrom wider(4 * kMiB);
      EXPECT_EQ(mmap_threshold(), kMiB);
    });
    other.join();
    EXPECT_EQ(mmap_threshold(), kMiB);
    std::optional<MappedFrom> second(std::in_place, 4 * kMiB);
    page.reset();
    EXPECT_EQ(mmap_threshold(), 4 * kMiB);
    set_mmap_threshold(16 * kMiB);
    EXPECT_EQ(mmap_threshold(), 4 * kMiB);
  }
  EXPECT_EQ(mmap_threshold(), 16 * kMiB);
  set_mmap_threshold(32 * kMiB);
}

}  // namespace
}  // namespace vexa::cos::heap
