// The test program's operator new: malloc, with every request counted.
// The library's own operator delete frees what malloc gave.
#include "xfdf/tests/allocation_count.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> requested{0};

}  // namespace

void* operator new(std::size_t size) {
  requested.fetch_add(size, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

namespace vexa::xfdf::testing {

std::size_t allocated_bytes() { return requested.load(std::memory_order_relaxed); }

}  // namespace vexa::xfdf::testing
