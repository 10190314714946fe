// The tool catalogue's data files as compiled into the library: one JSON
// array of rows per row group, in no particular order (each row carries its
// catalogue position).
#pragma once

#include <span>
#include <string_view>

namespace vexa::automation::tools {

struct CatalogueFile {
  std::string_view name;  // the file name, e.g. "document_files.json"
  std::string_view text;  // the file's JSON text
};

// Every embedded data file, sorted by file name.
std::span<const CatalogueFile> catalogue_files();

}  // namespace vexa::automation::tools
