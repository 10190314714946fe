# The built-in faces: font programs from Debian's font packages, compiled
# into vexa_fonts at build time. The programs are never copied into the
# source tree: configure finds them on the machine (scripts/setup installs
# the packages) and writes a source file that takes their bytes in with the
# assembler's .incbin, so the compiler never has to parse a byte array.
#
# Each row: family, style, scripts (ISO 15924 tags), Debian package, file,
# and whether the program needs the face ("required") or answers text that
# needs a missing face with a message that names it ("optional": the
# complex-script faces for shaping). The "family" rows are the installed
# faces of the classic PostScript families other than Helvetica, Times and
# Courier (which readers draw as standard fonts): they draw the letters a
# page's subset of such a family lacks. A missing one is left out.
set(vexa_face_rows
  "Inter|Regular|Latn Cyrl Grek|fonts-inter|/usr/share/fonts/opentype/inter/Inter-Regular.otf|required"
  "Inter|SemiBold|Latn Cyrl Grek|fonts-inter|/usr/share/fonts/opentype/inter/Inter-SemiBold.otf|required"
  "Noto Sans Arabic|Regular|Arab|fonts-noto-core|/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf|optional"
  "Noto Sans Hebrew|Regular|Hebr|fonts-noto-core|/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf|optional"
  "Noto Sans Thai|Regular|Thai|fonts-noto-core|/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf|optional"
  "Dancing Script|Regular|Latn|fonts-dancingscript|/usr/share/fonts/opentype/dancingscript/DancingScript-Regular.otf|required"
  "C059|Roman|Latn Cyrl Grek|fonts-urw-base35|/usr/share/fonts/opentype/urw-base35/C059-Roman.otf|family"
  "C059|Bold|Latn Cyrl Grek|fonts-urw-base35|/usr/share/fonts/opentype/urw-base35/C059-Bold.otf|family"
  "C059|Italic|Latn Cyrl Grek|fonts-urw-base35|/usr/share/fonts/opentype/urw-base35/C059-Italic.otf|family"
  "C059|BoldItalic|Latn Cyrl Grek|fonts-urw-base35|/usr/share/fonts/opentype/urw-base35/C059-BdIta.otf|family"
  "P052|Roman|Latn Cyrl Grek|fonts-urw-base35|/usr/share/fonts/opentype/urw-base35/P052-Roman.otf|family"
  "P052|Bold|Latn Cyrl Grek|fonts-urw-base35|/usr/share/fonts/opentype/urw-base35/P052-Bold.otf|family"
  "P052|Italic|Latn Cyrl Grek|fonts-urw-base35|/usr/share/fonts/opentype/urw-base35/P052-Italic.otf|family"
  "P052|BoldItalic|Latn Cyrl Grek|fonts-urw-base35|/usr/share/fonts/opentype/urw-base35/P052-BoldItalic.otf|family"
  "URW Bookman|Light|Latn Cyrl Grek|fonts-urw-base35|/usr/share/fonts/opentype/urw-base35/URWBookman-Light.otf|family"
  "URW Bookman|Demi|Latn Cyrl Grek|fonts-urw-base35|/usr/share/fonts/opentype/urw-base35/URWBookman-Demi.otf|family"
  "URW Bookman|LightItalic|Latn Cyrl Grek|fonts-urw-base35|/usr/share/fonts/opentype/urw-base35/URWBookman-LightItalic.otf|family"
  "URW Bookman|DemiItalic|Latn Cyrl Grek|fonts-urw-base35|/usr/share/fonts/opentype/urw-base35/URWBookman-DemiItalic.otf|family"
  "URW Gothic|Book|Latn Cyrl Grek|fonts-urw-base35|/usr/share/fonts/opentype/urw-base35/URWGothic-Book.otf|family"
  "URW Gothic|Demi|Latn Cyrl Grek|fonts-urw-base35|/usr/share/fonts/opentype/urw-base35/URWGothic-Demi.otf|family"
  "URW Gothic|BookOblique|Latn Cyrl Grek|fonts-urw-base35|/usr/share/fonts/opentype/urw-base35/URWGothic-BookOblique.otf|family"
  "URW Gothic|DemiOblique|Latn Cyrl Grek|fonts-urw-base35|/usr/share/fonts/opentype/urw-base35/URWGothic-DemiOblique.otf|family"
  "Nimbus Sans Narrow|Regular|Latn Cyrl Grek|fonts-urw-base35|/usr/share/fonts/opentype/urw-base35/NimbusSansNarrow-Regular.otf|family"
  "Nimbus Sans Narrow|Bold|Latn Cyrl Grek|fonts-urw-base35|/usr/share/fonts/opentype/urw-base35/NimbusSansNarrow-Bold.otf|family"
  "Nimbus Sans Narrow|Oblique|Latn Cyrl Grek|fonts-urw-base35|/usr/share/fonts/opentype/urw-base35/NimbusSansNarrow-Oblique.otf|family"
  "Nimbus Sans Narrow|BoldOblique|Latn Cyrl Grek|fonts-urw-base35|/usr/share/fonts/opentype/urw-base35/NimbusSansNarrow-BoldOblique.otf|family"
  "Z003|MediumItalic|Latn Cyrl Grek|fonts-urw-base35|/usr/share/fonts/opentype/urw-base35/Z003-MediumItalic.otf|family"
)
# A folder that holds every program under its file name overrides the
# Debian paths (for machines that keep fonts elsewhere).
set(VEXA_FACE_DIR "" CACHE PATH "Folder holding the built-in font programs instead of the Debian paths")
# A fonts checkout with the optional faces: each is taken from the first
# file of its name anywhere below the folder, before the paths above. The
# messages that refuse text for want of a face name this variable.
set(QUARN_FONTS_DIR "" CACHE PATH "Fonts checkout holding the optional faces (Arabic, Hebrew, Thai), found by file name")
if(QUARN_FONTS_DIR AND NOT IS_DIRECTORY "${QUARN_FONTS_DIR}")
  message(FATAL_ERROR "QUARN_FONTS_DIR names ${QUARN_FONTS_DIR}, which is not a folder")
endif()

set(vexa_face_asm "")
set(vexa_face_decls "")
set(vexa_face_rows_cpp "")
set(vexa_family_face_rows_cpp "")
set(vexa_face_index 0)
foreach(row IN LISTS vexa_face_rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 family)
  list(GET fields 1 style)
  list(GET fields 2 scripts)
  list(GET fields 3 package)
  list(GET fields 4 path)
  list(GET fields 5 need)
  get_filename_component(file_name "${path}" NAME)
  if(VEXA_FACE_DIR)
    set(path "${VEXA_FACE_DIR}/${file_name}")
  endif()
  if(need STREQUAL "optional" AND QUARN_FONTS_DIR)
    file(GLOB_RECURSE found LIST_DIRECTORIES false "${QUARN_FONTS_DIR}/*/${file_name}")
    if(EXISTS "${QUARN_FONTS_DIR}/${file_name}")
      set(path "${QUARN_FONTS_DIR}/${file_name}")
    elseif(found)
      list(SORT found)
      list(GET found 0 path)
    endif()
  endif()
  if(NOT EXISTS "${path}" AND need STREQUAL "family")
    message(STATUS "The family face ${family} ${style} is left out (${path} was not found)")
    continue()
  endif()
  if(NOT EXISTS "${path}")
    if(need STREQUAL "optional")
      message(STATUS
        "The optional face ${family} ${style} is left out (${file_name} was found neither in QUARN_FONTS_DIR "
        "nor at ${path}); text that needs it is refused with a message that says so")
      continue()
    endif()
    message(FATAL_ERROR
      "The built-in face ${family} ${style} is missing: ${path} was not found. "
      "Install the Debian package ${package} (scripts/setup installs every package the build needs).")
  endif()
  if(path MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "The path of the built-in face ${family} ${style} has a character the assembler can't quote: ${path}")
  endif()
  # A changed program changes the generated source (its digest is written
  # into the assembler text, which the preprocessor keeps), so neither the
  # build nor a compiler cache keeps stale bytes.
  file(SHA256 "${path}" digest)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
  set(symbol "vexa_builtin_face_${vexa_face_index}")
  string(APPEND vexa_face_asm
    "    \".balign 16\\n\"\n"
    "    \".globl ${symbol}_begin\\n.hidden ${symbol}_begin\\n\"\n"
    "    \".globl ${symbol}_end\\n.hidden ${symbol}_end\\n\"\n"
    "    \"${symbol}_begin:\\n\"\n"
    "    \".incbin \\\"${path}\\\"\\n\"\n"
    "    \"/* sha256 ${digest} */\\n\"\n"
    "    \"${symbol}_end:\\n\"\n")
  string(APPEND vexa_face_decls
    "extern \"C\" const unsigned char ${symbol}_begin[];\n"
    "extern \"C\" const unsigned char ${symbol}_end[];\n")
  set(row_cpp "    {\"${family}\", \"${style}\", \"${scripts}\", program(${symbol}_begin, ${symbol}_end)},\n")
  if(need STREQUAL "family")
    string(APPEND vexa_family_face_rows_cpp "${row_cpp}")
  else()
    string(APPEND vexa_face_rows_cpp "${row_cpp}")
  endif()
  math(EXPR vexa_face_index "${vexa_face_index} + 1")
endforeach()

set(vexa_face_source "${CMAKE_CURRENT_BINARY_DIR}/builtin_face_programs.cpp")
set(vexa_face_text "// Generated by libs/fonts/cmake/faces.cmake: the built-in font programs.
#include <cstddef>
#include <span>

#include \"fonts/builtin_faces.hpp\"

asm(\".pushsection .rodata.vexa_builtin_faces,\\\"a\\\"\\n\"
${vexa_face_asm}    \".popsection\\n\");

${vexa_face_decls}
namespace vexa::fonts::detail {
namespace {
std::span<const std::uint8_t> program(const unsigned char* begin, const unsigned char* end) {
  return {reinterpret_cast<const std::uint8_t*>(begin), static_cast<std::size_t>(end - begin)};
}
}  // namespace

std::span<const BuiltinFace> embedded_faces() {
  static const BuiltinFace faces[] = {
${vexa_face_rows_cpp}  };
  return faces;
}

std::span<const BuiltinFace> embedded_family_faces() {
  static const BuiltinFace faces[] = {
${vexa_family_face_rows_cpp}    {\"\", \"\", \"\", {}},
  };
  return std::span<const BuiltinFace>(faces).first(std::size(faces) - 1);
}
}  // namespace vexa::fonts::detail
")
# Written only when it changed, so a reconfigure doesn't rebuild it.
file(CONFIGURE OUTPUT "${vexa_face_source}" CONTENT "${vexa_face_text}" @ONLY)
target_sources(vexa_fonts PRIVATE "${vexa_face_source}")
