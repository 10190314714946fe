/*
 * Turns JSON data files into the tool catalogue, whose rows may name shared schema fragments
 * instead of repeating them. read_data parses the files, read_row makes an entry from a row and
 * has expand replace the placeholders in its input schema, and the rows are then sorted by
 * position across files. expand and fragment_value call each other, taking values from the
 * builders at the top. One BuildContext goes through a build with the problem list and the current
 * row's label, so its `problems` must be set before anything is reported. Bad data is recorded as
 * text, not thrown, and Catalogue::rows builds once.
 */
#include "automation/catalogue.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "automation/catalogue_files.hpp"

namespace vexa::automation::tools {

using nlohmann::json;

// ---- Schema builders and shared fragments ----

json object_schema(json properties, std::span<const std::string> required) {
  json schema = json::object();
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  // Starts as an array so that an empty `required` is written as [] and not as null.
  json names = json::array();
  for (const std::string& name : required) names.push_back(name);
  schema["required"] = std::move(names);
  schema["additionalProperties"] = false;
  return schema;
}

json path_property() {
  return {{"type", "string"}, {"description", "A file path (relative to --root when set)."}};
}

json doc_property() {
  return {{"description", "Document id from doc_open or doc_list."}, {"minimum", 1u}, {"type", "integer"}};
}

// `text` completes the sentence: "to rotate" gives "1-based page numbers to rotate." The minimum
// of one item makes an empty list invalid under the schema.
json pages_property(std::string_view text) {
  return {{"description", fmt::format("1-based page numbers {}.", text)},
          {"items", {{"minimum", 1u}, {"type", "integer"}}},
          {"minItems", 1u},
          {"type", "array"}};
}

json point_property() {
  return {{"description", "[x, y] in points from the top-left of the displayed page."},
          {"items", {{"type", "number"}}},
          {"maxItems", 2u},
          {"minItems", 2u},
          {"type", "array"}};
}

json bookmark_path_property(std::string_view text) {
  return {{"description", fmt::format("{}: 1-based positions from the top level, e.g. [2, 1] = the first "
                                      "child of the second bookmark.",
                                      text)},
          {"items", {{"minimum", 1u}, {"type", "integer"}}},
          {"type", "array"}};
}

json colour_property() {
  return {{"description",
           "#RRGGBB or a name: yellow, red, orange, green, blue, purple, pink, black, gray, white."},
          {"type", "string"}};
}

// The four members overwrite members of the same name without a report, unlike the merge in
// fragment_value. A value that is not an object comes back unchanged.
json comment_ref_properties(json properties) {
  if (!properties.is_object()) return properties;
  properties["doc"] = doc_property();
  properties["id"] = {
      {"description",
       "The comment's id (from comment_list). An id several comments share is refused: pass page and index."},
      {"type", "string"}};
  properties["page"] = {
      {"description", "With `index`, instead of `id`."}, {"minimum", 1u}, {"type", "integer"}};
  properties["index"] = {{"description", "1-based position on the page, as comment_list reports."},
                         {"minimum", 1u},
                         {"type", "integer"}};
  return properties;
}

// The one fragment that is an array and not an object; fragment_value relies on that to tell when
// it must wrap the result in a string property.
json ocr_language_codes() { return json::array({"en", "ru", "es"}); }

// A list of 2 to 2048 points, the elements being [x, y] pairs as point_property describes them.
json measurement_points_property() {
  json point = point_property();
  json points = json::object();
  points["items"] = point;
  points["minItems"] = 1u;
  points["maxItems"] = 2048u;
  points["type"] = "array";
  return points;
}

json measurement_schema() {
  json properties = json::object();
  properties["author"] = {{"maxLength", 512u}, {"type", "string"}};
  properties["doc"] = doc_property();
  properties["label"] = {{"maxLength", 512u}, {"type", "string"}};
  properties["page"] = {{"minimum", 1u}, {"type", "integer"}};
  properties["points"] = measurement_points_property();
  // `author` and `label` are left out, which makes them optional.
  static const std::string required[] = {"doc", "page", "points"};
  return object_schema(std::move(properties), required);
}

json output_file_property() {
  return {{"description", "File to write. Omit to open the result as a new unsaved document instead."},
          {"type", "string"}};
}

json open_result_property() {
  return {{"description", "Also open the result as a new document (default: only when out is omitted)."},
          {"type", "boolean"}};
}

// ---- Reading the data files ----

namespace {

constexpr std::string_view FRAGMENT_KEY = "$fragment";
constexpr std::string_view TEXT_KEY = "text";

// What one build shares between its rows: the `out` and `open` values are
// made once per build and copied into every row that uses them.
struct BuildContext {
  json out = output_file_property();
  json open = open_result_property();
  // Null until the build's entry point sets it; problem() dereferences it unchecked.
  std::vector<std::string>* problems = nullptr;
  std::string where;  // the row being expanded, for messages

  void problem(std::string message) { problems->push_back(fmt::format("{}: {}", where, message)); }
};

// False also when "$fragment" is not a string; expand then passes the object to fragment_value,
// which reports it.
bool is_placeholder(const json& value, std::string_view name) {
  if (!value.is_object()) return false;
  auto it = value.find(FRAGMENT_KEY);
  return it != value.end() && it->is_string() && it->get_ref<const std::string&>() == name;
}

// Declared ahead because fragment_value expands the extra members of a placeholder, while expand
// calls fragment_value.
void expand(json& value, BuildContext& context);

// The value of the placeholder `placeholder` (an object with "$fragment"),
// or nullopt when its fragment is unknown or misused.
std::optional<json> fragment_value(const json& placeholder, BuildContext& context) {
  // The key must exist, since operator[] on a const object may not be given a missing one; expand
  // checks with contains() first.
  const json& name_value = placeholder[std::string(FRAGMENT_KEY)];
  if (!name_value.is_string()) {
    context.problem("\"$fragment\" is not a string");
    return std::nullopt;
  }
  // A reference into the placeholder, good for the later messages because expand overwrites the
  // placeholder only after this function returns.
  const std::string& name = name_value.get_ref<const std::string&>();
  auto text_it = placeholder.find(TEXT_KEY);
  const bool has_text = text_it != placeholder.end();
  const bool takes_text = name == "pages" || name == "bookmark_path";
  if (has_text && !text_it->is_string()) {
    context.problem(fmt::format("the text of fragment {} is not a string", name));
    return std::nullopt;
  }
  if (takes_text && !has_text) {
    context.problem(fmt::format("fragment {} needs a text", name));
    return std::nullopt;
  }
  const std::string text = has_text ? text_it->get<std::string>() : std::string();

  json result;
  if (name == "doc") {
    result = doc_property();
  } else if (name == "pages") {
    result = pages_property(text);
  } else if (name == "point") {
    result = point_property();
  } else if (name == "bookmark_path") {
    result = bookmark_path_property(text);
  } else if (name == "colour") {
    result = colour_property();
  } else if (name == "ocr_languages") {
    result = ocr_language_codes();
  } else if (name == "measurement_points") {
    result = measurement_points_property();
  } else if (name == "measurement_schema") {
    result = measurement_schema();
  } else if (name == "path_property") {
    result = path_property();
  } else if (name == "out") {
    result = context.out;
  } else if (name == "open") {
    result = context.open;
  } else {
    context.problem(fmt::format("unknown fragment {}", name));
    return std::nullopt;
  }
  // Tested after the name is resolved, so an unknown fragment with a text is reported as unknown,
  // not as taking no text.
  if (has_text && !takes_text) {
    context.problem(fmt::format("fragment {} takes no text", name));
    return std::nullopt;
  }

  // Further members of the placeholder are the row's own keywords beside the
  // fragment's: for the language codes they make a string property whose
  // enum the codes are; otherwise they are merged in, and must not contradict
  // what the fragment gives.
  json extras = json::object();
  for (auto it = placeholder.begin(); it != placeholder.end(); ++it) {
    if (it.key() == FRAGMENT_KEY || (takes_text && it.key() == TEXT_KEY)) continue;
    extras[it.key()] = it.value();
  }
  // Without extras the language codes stay a bare array, so {"enum": {"$fragment":
  // "ocr_languages"}} becomes {"enum": ["en", "ru", "es"]}.
  if (extras.empty()) return result;
  // Extras may hold placeholders of their own. "$fragment" was left out of them above, so this
  // call walks the members and does not come back to the same fragment.
  expand(extras, context);
  if (result.is_array()) {
    json property = {{"enum", std::move(result)}, {"type", "string"}};
    result = std::move(property);
  }
  for (auto it = extras.begin(); it != extras.end(); ++it) {
    const std::string& key = it.key();
    auto existing = result.find(key);
    // A contradiction is recorded but the row's value still wins: `pages` with "minItems": 2
    // beside the fragment's 1 gives a problem and a schema with 2. An equal value passes silently.
    if (existing != result.end() && *existing != it.value()) {
      context.problem(fmt::format("fragment {}: member {} differs from the fragment's", name, key));
    }
    result[key] = it.value();
  }
  return result;
}

// Replaces every fragment placeholder within `value` by the fragment's value.
// A `comment_ref` placeholder stands for four members of the properties
// object that holds it (as a member's value, or as that object's own
// "$fragment" member); they are added after the object's other members.
void expand(json& value, BuildContext& context) {
  if (value.is_array()) {
    for (json& element : value) expand(element, context);
    return;
  }
  if (!value.is_object()) return;
  if (value.contains(FRAGMENT_KEY)) {
    if (is_placeholder(value, "comment_ref")) {
      // The key has to go before the recursive call, which would otherwise find the same
      // placeholder again without end.
      value.erase(std::string(FRAGMENT_KEY));
      expand(value, context);
      value = comment_ref_properties(std::move(value));
      return;
    }
    // When the fragment is refused, the placeholder stays in the schema as it was, and the
    // recorded problem is the only sign of it.
    if (std::optional<json> fragment = fragment_value(value, context)) value = std::move(*fragment);
    return;
  }
  // The members are added after the loop, so they are not walked and several placeholders still
  // give one set. The holding key disappears: {"target": {"$fragment": "comment_ref"}, "note": {}}
  // ends with note, doc, id, page and index.
  bool comment_ref = false;
  for (auto it = value.begin(); it != value.end();) {
    if (is_placeholder(*it, "comment_ref")) {
      if (it->size() != 1) context.problem("fragment comment_ref takes nothing");
      comment_ref = true;
      // erase returns the next member, so the iterator must not be advanced as well.
      it = value.erase(it);
    } else {
      expand(*it, context);
      ++it;
    }
  }
  if (comment_ref) value = comment_ref_properties(std::move(value));
}

// Reads one row object; nullopt (with a problem recorded) when a field is
// missing or of the wrong kind.
std::optional<CatalogueRow> read_row(const json& row, std::string_view file, std::size_t index,
                                     BuildContext& context) {
  // Labels the row by number first, so that problems found before its name is known have a place;
  // index 2 reads as "row 3".
  context.where = fmt::format("{} row {}", file, index + 1);
  if (!row.is_object()) {
    context.problem("not an object");
    return std::nullopt;
  }
  auto name_it = row.find("name");
  if (name_it != row.end() && name_it->is_string()) {
    context.where = fmt::format("{} row {} ({})", file, index + 1, name_it->get_ref<const std::string&>());
  }
  CatalogueRow out;
  out.file = std::string(file);
  // Checking goes on after a bad field so that one pass reports the row's other bad fields too;
  // the row is dropped only at the end.
  bool ok = true;
  auto text_field = [&](const char* key, std::string& into) {
    auto it = row.find(key);
    if (it == row.end() || !it->is_string()) {
      context.problem(fmt::format("\"{}\" is missing or not a string", key));
      ok = false;
      return;
    }
    into = it->get<std::string>();
  };
  auto flag_field = [&](const char* key, bool& into) {
    auto it = row.find(key);
    if (it == row.end() || !it->is_boolean()) {
      context.problem(fmt::format("\"{}\" is missing or not a boolean", key));
      ok = false;
      return;
    }
    into = it->get<bool>();
  };
  auto position = row.find("position");
  if (position == row.end() || !position->is_number_integer()) {
    context.problem("\"position\" is missing or not an integer");
    ok = false;
  } else {
    out.position = position->get<long long>();
  }
  text_field("name", out.entry.name);
  text_field("title", out.entry.title);
  text_field("description", out.entry.description);
  auto command = row.find("command");
  // The key must be present even for a tool without a command, which says so with null and leaves
  // the entry's command unset.
  if (command == row.end() || !(command->is_null() || command->is_string())) {
    context.problem("\"command\" is missing or neither a string nor null");
    ok = false;
  } else if (command->is_string()) {
    out.entry.command = command->get<std::string>();
  }
  flag_field("read_only", out.entry.read_only);
  flag_field("destructive", out.entry.destructive);
  auto schema = row.find("input_schema");
  if (schema == row.end() || !schema->is_object()) {
    context.problem("\"input_schema\" is missing or not an object");
    ok = false;
  } else {
    out.entry.input_schema = *schema;
    // Problems found here do not clear `ok`, so a row with a refused fragment is still kept.
    expand(out.entry.input_schema, context);
  }
  if (!ok) return std::nullopt;
  return out;
}

CatalogueData read_data(BuildContext& context) {
  CatalogueData data;
  // Points into this function's local result, so the context must not be used for reporting once
  // this returns.
  context.problems = &data.problems;
  for (const CatalogueFile& file : catalogue_files()) {
    // With exceptions off, bad JSON yields a discarded value; that file is reported and skipped,
    // and the remaining files are still read.
    json rows = json::parse(file.text, nullptr, /*allow_exceptions=*/false);
    if (rows.is_discarded() || !rows.is_array()) {
      data.problems.push_back(fmt::format("{}: not a JSON array", file.name));
      continue;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (std::optional<CatalogueRow> row = read_row(rows[i], file.name, i, context)) {
        data.rows.push_back(std::move(*row));
      }
    }
  }
  // Stable, so rows with equal positions keep the order of the files and of the rows within them.
  std::stable_sort(data.rows.begin(), data.rows.end(),
                   [](const CatalogueRow& a, const CatalogueRow& b) { return a.position < b.position; });
  return data;
}

}  // namespace

// Problems are appended to what the list already holds, with "schema" in place of a row label.
void expand_fragments(json& value, std::vector<std::string>& problems) {
  BuildContext context;
  context.problems = &problems;
  context.where = "schema";
  expand(value, context);
}

CatalogueData read_catalogue_data() {
  BuildContext context;
  return read_data(context);
}

// ---- The catalogue ----

std::vector<ToolEntry> build_catalogue() {
  BuildContext context;
  // Only the entries are taken from `data`; its problems end with this function, and
  // read_catalogue_data is the call that returns them.
  CatalogueData data = read_data(context);
  std::vector<ToolEntry> rows;
  rows.reserve(std::max(CATALOGUE_SIZE, data.rows.size()));
  for (CatalogueRow& row : data.rows) rows.push_back(std::move(row.entry));
  return rows;
}

// The vector is const once built, so references and pointers to its entries stay good until static
// destruction.
const std::vector<ToolEntry>& Catalogue::rows() const {
  // A function-local static: initialised once, concurrent first callers wait.
  static const std::vector<ToolEntry> catalogue = build_catalogue();
  return catalogue;
}

// Exact, case-sensitive match; the first entry wins and an unknown name gives nullptr.
const ToolEntry* find_tool(std::string_view name) {
  for (const ToolEntry& entry : CATALOGUE) {
    if (entry.name.size() == name.size() && entry.name == name) return &entry;
  }
  return nullptr;
}

const ToolEntry* find_command(std::string_view command) {
  for (const ToolEntry& entry : CATALOGUE) {
    // Entries without a command are passed over before the comparison.
    if (entry.command && *entry.command == command) return &entry;
  }
  return nullptr;
}

// "doc_open" gives "doc"; without an underscore find returns npos and the whole name comes back.
// The result is a view into the caller's text and must not outlive it.
std::string_view category(std::string_view name) { return name.substr(0, name.find('_')); }

}  // namespace vexa::automation::tools
