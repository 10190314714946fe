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

}  // namespace vexa::fonts
