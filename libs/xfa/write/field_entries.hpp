// The field side of a laid-out field's widget: its value objects, the field
// flags it sets and the limits of what it writes. write_widgets itself is
// declared with the rest of the page writing in page_writer.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cos/object.hpp"

namespace vexa::xfa {

// Bit values of the PDF field flags (Ff).
namespace field_flags {
inline constexpr std::uint64_t kReadOnly = 1;
inline constexpr std::uint64_t kMultiline = 4'096;
inline constexpr std::uint64_t kPassword = 8'192;
inline constexpr std::uint64_t kNoToggleToOff = 16'384;
inline constexpr std::uint64_t kRadio = 32'768;
inline constexpr std::uint64_t kPushbutton = 65'536;
inline constexpr std::uint64_t kCombo = 131'072;
inline constexpr std::uint64_t kEdit = 262'144;
inline constexpr std::uint64_t kMultiSelect = 2'097'152;
inline constexpr std::uint64_t kDoNotScroll = 8'388'608;
}  // namespace field_flags

// The largest MaxLen written; a longer limit is written as this.
inline constexpr std::uint64_t kMaxFieldLength = 100'000;
// A signature gets parent fields for its path only when the path has this
// many parts or more, and fewer than kMaxParentParts + 1.
inline constexpr std::size_t kMinParentParts = 2;
inline constexpr std::size_t kMaxParentParts = 31;
// The longest date picture quoted into a date field's scripts; a longer one
// gives the field no scripts.
inline constexpr std::size_t kMaxDatePictureBytes = 1'024;

// A field's V or DV: the whole text as a text string; for a field that takes
// several values, its non-empty lines (a carriage return before each line
// feed dropped): one line as a text string, any other number as an array of
// text strings.
cos::Object value_object(bool several, std::string_view text);

// The picture as a JavaScript string literal between double quotes: quotes
// and backslashes escaped, control characters, U+007F to U+009F, U+2028 and
// U+2029 written as \uXXXX.
std::string quote_script_string(std::string_view text);

}  // namespace vexa::xfa
