// Text written back the way the XML bytes it replaces were encoded.
#pragma once

#include <string_view>

#include "cos/object.hpp"
#include "xfa/model/packets.hpp"

namespace vexa::xfa::data {

// The text encoded as the decoded bytes it replaces were: the same encoding,
// with a byte order mark exactly when they had one. Never fails.
cos::Bytes encode_like(std::string_view text, TextEncoding encoding, bool bom);

}  // namespace vexa::xfa::data
