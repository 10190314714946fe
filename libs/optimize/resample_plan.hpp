// How the image resizer orders its work. Internal to the optimisation
// module; declared here so that the choice can be checked on its own.
#pragma once

#include <cstdint>

namespace vexa::optimize::detail {

// True when resizing width × height to new_width × new_height is cheaper
// in two steps (first to new_width × height, then to the new height) than
// in one step, whose vertical pass works on width × new_height samples.
bool resample_in_two_steps(std::uint32_t width, std::uint32_t height, std::uint32_t new_width,
                           std::uint32_t new_height);

}  // namespace vexa::optimize::detail
