// Text helpers shared by the markup writers (DOCX, ODT, PPTX, XLSX, ODS and
// HTML): escaping for XML character data and attribute values, comment
// text, colours as hexadecimal digits, and the rounding rule of every float
// these formats write as an integer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "export/layout/content.hpp"

namespace vexa::exporting {

// The text made safe for XML (and HTML) element content and double-quoted
// attribute values: "&", "<", ">" and the double quote become entities;
// tab, line feed and carriage return are kept; other control characters
// (U+0000 to U+001F, U+007F) and noncharacters (U+FFFE, U+FFFF and the
// others of their class) are dropped, as XML cannot carry them; an invalid
// UTF-8 sequence becomes U+FFFD. Everything else, the apostrophe included,
// is copied.
std::string xml_escape(std::string_view text);

// A complete XML comment holding the text: escaped as above, with a space
// put between two hyphens in a row and after a final hyphen, so that the
// text can never close the comment early or make it invalid.
std::string xml_comment(std::string_view text);

// A float written as an integer: rounded to the nearest, halves away from
// zero; NaN gives 0, values beyond the 64-bit range its ends.
std::int64_t round_to_integer(double value);

// A colour as three bytes, red, green, blue: each component clamped to 0..1
// (0 when not finite), times 255, rounded.
std::array<std::uint8_t, 3> color_bytes(const layout::Rgb& color);

// A colour as "RRGGBB" (upper-case hexadecimal), or nothing for black.
std::optional<std::string> color_hex(const layout::Rgb& color);

// Standard Base64 (RFC 4648) with "=" padding and no line breaks.
std::string base64(std::span<const std::uint8_t> data);

}  // namespace vexa::exporting
