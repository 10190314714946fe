// The texts of the tag services' errors, each written once (tag_errors.cpp).
#pragma once

#include <string_view>

#include "a11y/tags.hpp"

namespace vexa::a11y::detail {

// The tag services' error of a kind, with its text: `detail` fills the
// text's one blank ("object {} is not a figure", "couldn't update the
// parent tree: {}"); for BadValue and Other it is the whole text.
TagEditError tag_error(TagEditError::Kind kind, std::string_view detail = {});

}  // namespace vexa::a11y::detail
