#include "fonts/builtin_faces.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace vexa::fonts {

namespace detail {
// The rows written at build time by cmake/faces.cmake.
BuiltinFaces embedded_faces();
BuiltinFaces embedded_family_faces();
}  // namespace detail

BuiltinFaces builtin_faces() { return detail::embedded_faces(); }

std::optional<BuiltinFace> builtin_face(std::string_view family, std::string_view style) {
  const auto faces = builtin_faces();
  const auto it = std::ranges::find_if(
      faces, [&](const BuiltinFace& face) { return face.family == family && face.style == style; });
  if (it == faces.end()) return std::nullopt;
  return *it;
}

BuiltinFaces family_faces() { return detail::embedded_family_faces(); }

namespace {

// Letters folded to lower case, a subset tag ("ABCDEF+") dropped.
std::string folded_name(std::string_view name) {
  if (const auto plus = name.find('+'); plus != std::string_view::npos) name.remove_prefix(plus + 1);
  std::string out;
  for (const unsigned char c : name)
    if (std::isalnum(c) != 0) out.push_back(static_cast<char>(std::tolower(c)));
  return out;
}

// A family as PDF font names spell it and its installed face's styles:
// upright, bold, slanted, bold slanted (empty where the family has none).
struct FamilyName {
  std::string_view name;
  std::string_view family;
  std::array<std::string_view, 4> styles;
};

constexpr std::array<std::string_view, 4> kRomanStyles = {"Roman", "Bold", "Italic", "BoldItalic"};
constexpr std::array<std::string_view, 4> kNarrowStyles = {"Regular", "Bold", "Oblique", "BoldOblique"};

// Longer names before the shorter names they begin with.
constexpr std::array<FamilyName, 12> kFamilyNames = {{
    {"newcenturyschlbk", "C059", kRomanStyles},
    {"centuryschoolbook", "C059", kRomanStyles},
    {"centuryschl", "C059", kRomanStyles},
    {"c059", "C059", kRomanStyles},
    {"palatino", "P052", kRomanStyles},
    {"p052", "P052", kRomanStyles},
    {"bookman", "URW Bookman", {"Light", "Demi", "LightItalic", "DemiItalic"}},
    {"urwbookman", "URW Bookman", {"Light", "Demi", "LightItalic", "DemiItalic"}},
    {"avantgarde", "URW Gothic", {"Book", "Demi", "BookOblique", "DemiOblique"}},
    {"urwgothic", "URW Gothic", {"Book", "Demi", "BookOblique", "DemiOblique"}},
    {"helveticanarrow", "Nimbus Sans Narrow", kNarrowStyles},
    {"zapfchancery", "Z003", {"MediumItalic", "", "MediumItalic", ""}},
}};

}  // namespace

std::optional<BuiltinFace> same_family_face(std::string_view font_name, bool bold, bool italic) {
  std::string name = folded_name(font_name);
  // Foundry prefixes of the same designs ("ITCBookman", "URWPalladio" aside).
  for (const std::string_view prefix : {"itc", "urw"}) {
    if (name.starts_with(prefix) && name.size() > prefix.size() + 4) {
      const std::string rest = name.substr(prefix.size());
      if (std::ranges::any_of(kFamilyNames, [&](const FamilyName& f) { return rest.starts_with(f.name); }))
        name = rest;
    }
  }
  const auto family =
      std::ranges::find_if(kFamilyNames, [&](const FamilyName& f) { return name.starts_with(f.name); });
  if (family == kFamilyNames.end()) return std::nullopt;
  const std::size_t wanted = (bold ? 1 : 0) + (italic ? 2 : 0);
  std::string_view style = family->styles[wanted];
  if (style.empty()) style = family->styles[italic ? 2 : 0];
  const auto faces = family_faces();
  const auto it = std::ranges::find_if(
      faces, [&](const BuiltinFace& face) { return face.family == family->family && face.style == style; });
  if (it == faces.end()) return std::nullopt;
  return *it;
}

}  // namespace vexa::fonts
