# Writes OUTPUT, a C++ source that defines vexa::automation::tools::
# catalogue_files(): the name and text of every file named in LIST (one path a
# line), each text as a raw string literal. The file is rewritten only when its
# content changes, so an unchanged catalogue does not recompile.
set(delimiter "vexa_catalogue")
file(STRINGS "${LIST}" paths)
set(entries "")
foreach(path IN LISTS paths)
  if(path STREQUAL "")
    continue()
  endif()
  file(READ "${path}" text)
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${path} contains the literal delimiter )${delimiter}\"")
  endif()
  get_filename_component(name "${path}" NAME)
  string(APPEND entries "    {\"${name}\", R\"${delimiter}(${text})${delimiter}\"},\n")
endforeach()

set(source "// Generated from the catalogue data files; do not edit.
#include \"automation/catalogue_files.hpp\"

namespace vexa::automation::tools {

std::span<const CatalogueFile> catalogue_files() {
  static constexpr CatalogueFile files[] = {
${entries}    {\"\", \"\"},
  };
  return std::span<const CatalogueFile>(files, std::size(files) - 1);
}

}  // namespace vexa::automation::tools
")
file(WRITE "${OUTPUT}.tmp" "${source}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
