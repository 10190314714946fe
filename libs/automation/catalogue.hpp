// The tool catalogue: the fixed table of the tools that the automation layer
// serves, with each tool's name, title, description, desktop command id,
// read-only and destructive flags and the JSON Schema of its arguments, and
// the schema fragments that many rows share.
//
// The rows are data compiled into the library (see catalogue_files.hpp); a
// row's input schema may name a shared fragment as {"$fragment": "<name>"},
// with "text" for the fragments that take a text, and the builder puts the
// fragment's value in its place.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::automation {

// One row of the catalogue.
struct ToolEntry {
  std::string name;                    // lower-case words joined by '_', unique
  std::string title;                   // a short title for people
  std::string description;             // what the tool does, for the agent
  std::optional<std::string> command;  // the desktop command id it serves, if any
  bool read_only = false;              // the tool only reads
  bool destructive = false;            // the tool may remove or overwrite data
  nlohmann::json input_schema;         // a closed object schema of the arguments

  friend bool operator==(const ToolEntry&, const ToolEntry&) = default;
};

namespace tools {

// The number of rows of the catalogue.
inline constexpr std::size_t CATALOGUE_SIZE = 189;

// Makes a new catalogue list, every row and schema built afresh, in catalogue
// order. Two calls give equal lists.
std::vector<ToolEntry> build_catalogue();

// Read access to the process-wide catalogue: built by build_catalogue() on
// first use (one caller builds while concurrent first callers wait), never
// changed afterwards, and read without locks.
struct Catalogue {
  const std::vector<ToolEntry>& rows() const;
  auto begin() const { return rows().begin(); }
  auto end() const { return rows().end(); }
  std::size_t size() const { return rows().size(); }
  const ToolEntry& operator[](std::size_t i) const { return rows()[i]; }
};
inline constexpr Catalogue CATALOGUE{};

// The row of CATALOGUE whose name equals `name` byte for byte, or nullptr.
const ToolEntry* find_tool(std::string_view name);

// The first row of CATALOGUE that carries the desktop command id `command`,
// or nullptr.
const ToolEntry* find_command(std::string_view command);

// A tool's category: its name up to the first '_', or the whole name.
std::string_view category(std::string_view name);

// ---- Schema builders and shared fragments ----

// {"additionalProperties": false, "properties": <properties>,
//  "required": [<required, in order>], "type": "object"}.
nlohmann::json object_schema(nlohmann::json properties, std::span<const std::string> required);
nlohmann::json path_property();

nlohmann::json doc_property();
nlohmann::json pages_property(std::string_view text);
nlohmann::json point_property();
nlohmann::json bookmark_path_property(std::string_view text);
nlohmann::json colour_property();
// Adds doc, id, index and page to a properties object (replacing members of
// the same names); any other value is returned unchanged.
nlohmann::json comment_ref_properties(nlohmann::json properties);
nlohmann::json ocr_language_codes();
nlohmann::json measurement_points_property();
nlohmann::json measurement_schema();
nlohmann::json output_file_property();
nlohmann::json open_result_property();

// ---- The data behind the catalogue ----

// Replaces every fragment placeholder within `value` by the fragment's value:
// {"$fragment": "<name>"} (with "text" for pages and bookmark_path; further
// members are the row's own keywords beside the fragment's). A comment_ref
// placeholder, as the value of any member of a properties object or as that
// object's own "$fragment" member, stands for the four members that
// comment_ref_properties() adds to that object. A placeholder that cannot be
// expanded is left in place and described in `problems`.
void expand_fragments(nlohmann::json& value, std::vector<std::string>& problems);

// One row as read from the data files, with its catalogue position (from 1).
struct CatalogueRow {
  long long position = 0;
  std::string file;
  ToolEntry entry;
};

// Every row of the data files, sorted by position, and a message for every
// row or file that could not be read (such rows are left out).
struct CatalogueData {
  std::vector<CatalogueRow> rows;
  std::vector<std::string> problems;
};
CatalogueData read_catalogue_data();

}  // namespace tools
}  // namespace vexa::automation
