// The bytes this test program has asked of operator new so far, to measure
// what one call allocates: the difference of two readings.
#pragma once

#include <cstddef>

namespace vexa::xfdf::testing {

std::size_t allocated_bytes();

}  // namespace vexa::xfdf::testing
