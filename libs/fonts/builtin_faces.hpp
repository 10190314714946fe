// The font programs compiled into the program from Debian's font packages.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vexa::fonts {

// One face: family and style names, the scripts it serves (ISO 15924 tags
// joined by spaces, such as "Latn Cyrl Grek") and the program's bytes.
struct BuiltinFace {
  std::string_view family;
  std::string_view style;
  std::string_view scripts;
  std::span<const std::uint8_t> program;
};

// The table of the faces compiled into the program.
using BuiltinFaces = std::span<const BuiltinFace>;

// Every face of the build, in a fixed order: Inter Regular and SemiBold,
// Noto Sans Arabic, Hebrew and Thai, Dancing Script.
BuiltinFaces builtin_faces();

// The face of that family and style ("Inter", "Regular"), when the build has it.
std::optional<BuiltinFace> builtin_face(std::string_view family, std::string_view style);

// The installed faces of the classic PostScript families that readers do
// not draw as standard fonts (C059 for Century Schoolbook, P052 for
// Palatino, URW Bookman, URW Gothic for Avant Garde, Nimbus Sans Narrow,
// Z003 for Zapf Chancery), in their four styles where the family has them.
BuiltinFaces family_faces();

// The installed face of the family a PDF font name belongs to ("BAAAAA+
// CenturySchoolbook-Bold" is C059 Bold), in the weight and slant asked for
// where the family has them; none for a name of another family.
std::optional<BuiltinFace> same_family_face(std::string_view font_name, bool bold, bool italic);

}  // namespace vexa::fonts
