// Typed signatures and initials: text set in the built-in script face, with
// the built-in sans-serif face standing in for characters it lacks.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "fonts/program.hpp"

namespace vexa::fonts {

// The script face and its fallback, as rows of the built-in faces.
inline constexpr std::string_view kSignatureFamily = "Dancing Script";
inline constexpr std::string_view kSignatureStyle = "Regular";
inline constexpr std::string_view kSignatureFallbackFamily = "Inter";
inline constexpr std::string_view kSignatureFallbackStyle = "Regular";

// A signature set at font size 1: x grows from 0 along the text, y upwards
// from the baseline.
struct SignatureOutline {
  std::vector<Contour> contours;  // closed, each of at least three points
  double advance = 0;
  double ascender = 0;   // of the script face
  double descender = 0;  // of the script face, below 0
};

// A signature of more characters than this is not drawn.
inline constexpr std::size_t kMaxSignatureChars = 256;

// The outlines of the UTF-8 text in the script face; the fallback face,
// scaled to the script face's capital height, draws the characters the
// script face lacks. Characters neither face has are left out; the list is
// empty when nothing can be drawn.
SignatureOutline fill_sign_font(std::string_view text);

// The first character, white space skipped, that neither the script face
// nor its fallback maps to a glyph; none when both together draw them all.
std::optional<char32_t> signature_missing_char(std::string_view text);

}  // namespace vexa::fonts
