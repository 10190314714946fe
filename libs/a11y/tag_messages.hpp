// The texts of the structure-building edits (automatic tagging and the
// tagging of form widgets), kept together so that each is written once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "a11y/tags.hpp"

namespace vexa::a11y {

// The error of `kind` with its text; `detail` fills the texts that take one
// (the page limit, the parent tree's fault, a finished Other text).
TagEditError build_error(TagEditError::Kind kind, std::string_view detail = {});

}  // namespace vexa::a11y
