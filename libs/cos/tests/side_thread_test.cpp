#include "cos/side_thread.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace vexa::cos {
namespace {

// A thread bound to one processor, as a new thread starts on its parent's,
// leaves it, and may then run on every processor it could before.
TEST(SideThreadTest, LeavesTheProcessorItSharesAndKeepsItsAffinity) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "one processor only";
  int first = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE && first < 0; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) first = cpu;
  }
  int before = -1;
  int after = -1;
  bool restored = false;
  std::thread side([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (::sched_setaffinity(0, sizeof one, &one) != 0) return;
    before = current_processor();
    // Allowed everywhere again, but still where it is.
    ::sched_setaffinity(0, sizeof allowed, &allowed);
    leave_processor(before);
    after = current_processor();
    cpu_set_t now;
    CPU_ZERO(&now);
    restored = ::sched_getaffinity(0, sizeof now, &now) == 0 && CPU_EQUAL(&now, &allowed);
  });
  side.join();
  ASSERT_EQ(before, first);
  EXPECT_NE(after, first);
  EXPECT_TRUE(restored);
}

// On another processor, or given none, the thread stays and keeps its set.
TEST(SideThreadTest, StaysWhereItIsOffTheProcessorNamed) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  for (int processor : {-1, CPU_SETSIZE + 5}) {
    leave_processor(processor);
    cpu_set_t now;
    CPU_ZERO(&now);
    ASSERT_EQ(::sched_getaffinity(0, sizeof now, &now), 0);
    EXPECT_TRUE(CPU_EQUAL(&now, &allowed)) << processor;
  }
}

}  // namespace
}  // namespace vexa::cos
