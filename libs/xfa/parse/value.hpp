// The reader of value elements: text, rich text, pictures, lines and
// rectangles.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "xfa/model/value.hpp"
#include "xfa/xml.hpp"

namespace vexa::xfa::parse {

// The largest picture kept (32 MiB), and the most Base64 characters
// gathered for one (what 32 MiB takes in Base64).
inline constexpr std::size_t kMaxImageBytes = 33'554'432;
inline constexpr std::size_t kMaxImageBase64 = 44'739'244;

// None for a null element; picture notices are appended to `notes`.
Value value(const xml::Node& element, std::vector<std::string>& notes);

}  // namespace vexa::xfa::parse
