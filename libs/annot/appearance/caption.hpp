// The caption text of a line comment: its Contents, or the plain text of
// its rich text, reduced to one bounded line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "cos/object.hpp"

namespace vexa::annot {

// Rich text is read this many characters deep at most.
inline constexpr std::size_t kRichTextScanLimit = 16'384;
// A caption keeps at most this many characters.
inline constexpr std::size_t kCaptionLimit = 256;

// The caption of a line (UTF-8, never empty): only when /Cap is the boolean
// true and there is no SVMeasureValue. The source is /Contents when it holds
// more than white space, else /RC with its markup removed (div, br, li and p
// tags become spaces) and character references decoded. White space runs
// become single spaces, control characters are dropped and the text is cut
// to kCaptionLimit characters. Values are read as stored (no reference is
// followed).
std::optional<std::string> plain_text(const cos::Dictionary& dict);

}  // namespace vexa::annot
