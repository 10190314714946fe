// Output growth shared by the decoders: a decoder that has checked that its
// next write stays within its limit makes room here, and the buffer's
// capacity never grows past the limit, so hostile input cannot make a stage
// reserve more than it may produce.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexa::filters::detail {

// Ensures room for `extra` more bytes. The caller guarantees that
// out.size() + extra <= limit.
inline void reserve_within(std::vector<std::uint8_t>& out, std::size_t extra, std::uint64_t limit) {
  const std::size_t needed = out.size() + extra;
  if (needed <= out.capacity()) {
    return;
  }
  std::size_t target = std::max({needed, out.capacity() * 2, std::size_t{4096}});
  if (target > limit) {
    target = static_cast<std::size_t>(limit);
  }
  out.reserve(target);
}

}  // namespace vexa::filters::detail
