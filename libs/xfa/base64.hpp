// Base64 with the standard alphabet and "=" padding, decoded strictly.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vexa::xfa {

// None unless the text is whole groups of four characters of the standard
// alphabet, padded with "=" and with no stray bits after the last byte.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace vexa::xfa
