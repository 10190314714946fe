#include "cos/heap_settings.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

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

// The heap's top is reserved once, at least the block taken for it (16
// MiB) and mostly what was asked past it, the allocator keeps blocks up to
// 32 MiB in the heap, and scopes still hand that setting back; blocks from
// the reserved range read back what was written into them.
TEST(HeapSettings, LargePagesReserveTheHeapsTopOnceAndKeepTheSettingUnderScopes) {
#ifdef VEXA_SANITIZED
  GTEST_SKIP() << "the sanitizer's allocator takes no memory from the heap's top";
#endif
  const std::size_t reserved = prefer_large_pages(64 * kMiB);
  EXPECT_GE(reserved, 14 * kMiB);
  // A second call changes nothing.
  const auto* end = static_cast<const char*>(::sbrk(0));
  EXPECT_EQ(prefer_large_pages(128 * kMiB), reserved);
  EXPECT_EQ(static_cast<const char*>(::sbrk(0)), end);
  EXPECT_EQ(mmap_threshold(), 32 * kMiB);
  {
    const MappedFrom page(kMiB);
    EXPECT_EQ(mmap_threshold(), kMiB);
  }
  EXPECT_EQ(mmap_threshold(), 32 * kMiB);
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
  for (std::size_t i = 0; i < 24; ++i) {
    blocks.emplace_back(new std::uint8_t[kMiB / 2]);
    std::memset(blocks.back().get(), static_cast<int>(i), kMiB / 2);
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i][0], i);
    EXPECT_EQ(blocks[i][kMiB / 2 - 1], i);
  }
}

}  // namespace
}  // namespace vexa::cos::heap
