#pragma once

#include <time.h>

namespace vexa::testing {

// The processor time this process has used, in seconds. Tests that bound
// how much work an operation does measure this rather than the wall clock:
// a loaded machine stretches the wall clock, not the work.
inline double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace vexa::testing
