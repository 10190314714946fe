#include "fonts/builtin_faces.hpp"

#include <algorithm>

namespace vexa::fonts {

namespace detail {
// The rows written at build time by cmake/faces.cmake.
BuiltinFaces embedded_faces();
}  // namespace detail

BuiltinFaces builtin_faces() { return detail::embedded_faces(); }

std::optional<BuiltinFace> builtin_face(std::string_view family, std::string_view style) {
  const auto faces = builtin_faces();
  const auto it = std::ranges::find_if(
      faces, [&](const BuiltinFace& face) { return face.family == family && face.style == style; });
  if (it == faces.end()) return std::nullopt;
  return *it;
}

}  // namespace vexa::fonts
