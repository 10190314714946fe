// Data paths: the steps a SOM path of the template takes in the XFA data.
#pragma once

#include <vector>

#include "xfa/som.hpp"

namespace vexa::xfa::som {

// A path: its segments, root first.
using Path = std::vector<Segment>;

}  // namespace vexa::xfa::som
