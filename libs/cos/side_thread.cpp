#include "cos/side_thread.hpp"

#if defined(__linux__)
#include <sched.h>
#endif

namespace vexa::cos {

int current_processor() {
#if defined(__linux__)
  return ::sched_getcpu();
#else
  return -1;
#endif
}

void leave_processor(int processor) {
#if defined(__linux__)
  if (processor < 0 || processor >= CPU_SETSIZE || ::sched_getcpu() != processor) return;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0 || !CPU_ISSET(processor, &allowed)) return;
  cpu_set_t elsewhere = allowed;
  CPU_CLR(processor, &elsewhere);
  if (CPU_COUNT(&elsewhere) == 0) return;
  // Leaving the processor out moves the thread at once; allowing it again
  // leaves the thread where it now is.
  if (::sched_setaffinity(0, sizeof elsewhere, &elsewhere) != 0) return;
  ::sched_setaffinity(0, sizeof allowed, &allowed);
#else
  (void)processor;
#endif
}

}  // namespace vexa::cos
