#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "ocr/text_engine.hpp"

namespace vexa::ocr {
namespace {

TEST(OcrEngineThreads, TheProcessorsThisThreadMayRunOnSetTheCount) {
  cpu_set_t saved;
  ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
  const int allowed = CPU_COUNT(&saved);
  set_engine_threads(0);
  EXPECT_EQ(engine_threads(), static_cast<unsigned>(std::min(allowed, 8)));

  // Confined to one processor (as under taskset -c N), one reader.
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned confined = engine_threads();
  set_engine_threads(3);
  const unsigned chosen = engine_threads();
  set_engine_threads(0);
  ASSERT_EQ(::sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(confined, 1u);
  EXPECT_EQ(chosen, 3u);  // a count set by hand still wins
}

}  // namespace
}  // namespace vexa::ocr
