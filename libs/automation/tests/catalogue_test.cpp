// Tests of the tool catalogue: the rows as data (positions, names, fields,
// the sentence that marks the tools not available yet),
// the figures of the whole catalogue, the shape and validity of every input
// schema, the shared fragments, and the lookups.
#include "automation/catalogue.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "automation/pending_tools.hpp"
#include "redact/sanitize/sanitize.hpp"

namespace vexa::automation::tools {
namespace {

using nlohmann::json;

// The tool names in catalogue order (position 1 first).
constexpr std::string_view CATALOGUE_ORDER[] = {
    "doc_bates_multi",
    "doc_batch",
    "attachment_add",
    "attachment_delete",
    "doc_open",
    "doc_list",
    "doc_info",
    "doc_close",
    "doc_save",
    "doc_set_info",
    "page_render",
    "object_list",
    "object_move",
    "text_word_count",
    "text_extract",
    "text_find",
    "page_rotate",
    "page_enhance_camera",
    "page_enhance_scan",
    "page_delete",
    "page_move",
    "page_reverse",
    "page_insert_blank",
    "page_insert_file",
    "page_extract",
    "doc_combine",
    "doc_create_multiple",
    "doc_split",
    "bookmark_list",
    "bookmark_add",
    "bookmark_export",
    "bookmark_import",
    "bookmark_copy",
    "bookmark_rename",
    "bookmark_delete",
    "bookmark_move",
    "bookmark_set_page",
    "bookmark_set_style",
    "bookmark_from_structure",
    "text_styles",
    "bookmark_from_text_styles",
    "page_number",
    "form_fields",
    "form_fill",
    "form_reset",
    "form_add_field",
    "form_add_field_table",
    "stamp_custom",
    "model_add",
    "form_set_image",
    "form_set_props",
    "form_tab_order",
    "form_calculation_order",
    "doc_export_data",
    "doc_import_data",
    "form_delete_field",
    "redact_mark",
    "redact_apply",
    "redact_clear",
    "doc_hidden_info",
    "doc_remove_hidden",
    "doc_audit_redactions",
    "printers",
    "printer_options",
    "doc_print",
    "content_list",
    "page_add_text",
    "page_add_image",
    "content_update",
    "content_copy",
    "content_delete",
    "link_list",
    "link_open",
    "link_add",
    "link_edit",
    "link_delete",
    "links_from_urls",
    "links_remove",
    "measure_distance",
    "measure_perimeter",
    "measure_area",
    "measure_info",
    "measure_list",
    "measure_scale",
    "measure_snap",
    "measure_export",
    "comment_list",
    "comment_add",
    "comment_reply",
    "comment_set_status",
    "comment_mark",
    "comment_lock",
    "layer_set",
    "comments_hide",
    "view_reading_colors",
    "view_hide_images",
    "view_hide_text",
    "comments_summarize",
    "comment_edit",
    "comment_image_preview",
    "comment_delete",
    "comments_copy",
    "comments_paste",
    "page_replace",
    "page_duplicate",
    "page_transition_set",
    "page_set_box",
    "doc_header_footer",
    "doc_watermark",
    "doc_background",
    "doc_backdrops",
    "doc_remove_marks",
    "doc_export_images",
    "accessibility_autotag_preview",
    "accessibility_autotag_apply",
    "accessibility_autotag_form_fields",
    "accessibility_check",
    "accessibility_find_untagged",
    "accessibility_report",
    "accessibility_review_record",
    "accessibility_review_save",
    "accessibility_review_load",
    "accessibility_review_html",
    "accessibility_fix",
    "accessibility_figures",
    "accessibility_set_alt",
    "accessibility_tags",
    "accessibility_tag_content",
    "accessibility_set_tag_property",
    "accessibility_mark_tag_artifact",
    "accessibility_move_tag",
    "form_merge_data",
    "js_run",
    "js_document_scripts",
    "js_set_document_script",
    "form_set_script",
    "doc_export_office",
    "pdfa_verify",
    "print_readiness",
    "pdfa_convert",
    "standards_remove_id",
    "action_list",
    "action_run",
    "doc_compare",
    "doc_compare_report",
    "doc_compare_mark",
    "form_detect_fields",
    "form_actions",
    "form_set_actions",
    "js_enabled",
    "ocr_recognize",
    "ocr_words",
    "ocr_review_apply",
    "ocr_dictionary",
    "ocr_recognize_files",
    "ocr_export_tables",
    "ocr_status",
    "doc_export_all_images",
    "doc_export_text",
    "fill_sign_add",
    "fill_sign_date_format",
    "doc_create",
    "doc_reduce",
    "doc_initial_view",
    "doc_audit_space",
    "text_lines",
    "image_hit",
    "page_images",
    "image_edit",
    "image_save",
    "text_font_files",
    "text_font_import",
    "text_fonts",
    "text_paragraphs",
    "text_edit_layout",
    "text_edit",
    "text_script",
    "doc_revisions",
    "doc_open_revision",
    "doc_optimize",
    "doc_flatten",
    "xfa_to_static",
    "edit_undo",
    "edit_redo",
    "command_list",
    "command_run",
    "command_batch",
    "doc_inspect",
    "render_preview",
};

// Gives the tests the one shared list by reference. find_tool hands out pointers into this same
// vector, which is why BuildAndLookup can subtract rows().data() from such a pointer to get an
// index.
const std::vector<ToolEntry>& rows() { return CATALOGUE.rows(); }

// The separator depends on whether anything has been written so far, so an empty list gives "",
// {"a", "b"} gives "a, b", and an empty first item leaves no leading comma. It is used for failure
// and progress messages.
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

// Returns a reference into the row, so nothing is copied and the result lives as long as the
// entry. at() throws when the member is absent, which ends the calling test with a failure instead
// of counting a malformed row as one without arguments.
const json& properties_of(const ToolEntry& entry) { return entry.input_schema.at("properties"); }

// ---- The data rows ----

TEST(CatalogueData, FilesAndRowsRead) {
  // Each problem the reader collected becomes a failure of its own, so one run shows every bad row
  // or file and does not stop at the first.
  CatalogueData data = read_catalogue_data();
  for (const std::string& problem : data.problems) ADD_FAILURE() << problem;
}

// Every position from 1 to 189 holds the row of the catalogue order, once.
TEST(CatalogueData, PositionsHoldTheCatalogueOrder) {
  CatalogueData data = read_catalogue_data();
  // The lists hold pointers into data.rows, so data must stay alive and unchanged while the map is
  // in use. Grouping by position keeps rows that claim the same position side by side.
  std::map<long long, std::vector<const CatalogueRow*>> by_position;
  for (const CatalogueRow& row : data.rows) by_position[row.position].push_back(&row);

  std::vector<std::string> missing;
  // Positions count from 1 and the array from 0: position 5 is checked against CATALOGUE_ORDER[4],
  // "doc_open". The index is not checked, so the array must hold at least CATALOGUE_SIZE names;
  // adding a row means extending both.
  for (std::size_t position = 1; position <= CATALOGUE_SIZE; ++position) {
    auto it = by_position.find(static_cast<long long>(position));
    if (it == by_position.end()) {
      // Gaps are gathered here and reported together at the end, each with the name expected
      // there, so that a half-filled catalogue gives one readable list.
      missing.push_back(fmt::format("{} {}", position, CATALOGUE_ORDER[position - 1]));
      continue;
    }
    EXPECT_EQ(it->second.size(), 1u) << "position " << position << " is taken by several rows";
    // With several rows at one position, each is compared with the expected name, and the message
    // gives its file, which shows which of them is the intruder.
    for (const CatalogueRow* row : it->second) {
      EXPECT_EQ(row->entry.name, CATALOGUE_ORDER[position - 1])
          << "position " << position << " in " << row->file;
    }
  }
  // The loop above looks up positions 1 to CATALOGUE_SIZE and so cannot notice a row at 0 or 190.
  // This pass goes over the positions actually used. front() is valid because a key exists in the
  // map only once a row has been pushed under it.
  for (const auto& [position, list] : by_position) {
    EXPECT_TRUE(position >= 1 && position <= static_cast<long long>(CATALOGUE_SIZE))
        << "position " << position << " of " << list.front()->entry.name << " is out of range";
  }
  std::printf("[ catalogue ] %zu of %zu rows present\n", data.rows.size(), CATALOGUE_SIZE);
  if (!missing.empty()) std::printf("[ catalogue ] missing positions: %s\n", joined(missing).c_str());
  // Neither check is enough alone. With position 7 taken twice and position 8 empty there are
  // still 189 rows, and only the missing list shows it; with an extra row at 190 nothing is
  // missing, and only the count shows it.
  EXPECT_EQ(data.rows.size(), CATALOGUE_SIZE);
  EXPECT_TRUE(missing.empty()) << missing.size() << " positions missing";
}

TEST(Catalogue, RowFields) {
  // Grows across the loop, so the first repeat of a name is reported on the later of the two rows.
  std::set<std::string> names;
  for (const ToolEntry& entry : rows()) {
    SCOPED_TRACE(entry.name);
    // The bounds fit the catalogue exactly: js_run has 6 characters and
    // accessibility_autotag_form_fields has 33. A shorter or longer name needs the bound changed
    // with it.
    EXPECT_GE(entry.name.size(), 6u);
    EXPECT_LE(entry.name.size(), 33u);
    // Only ASCII lower-case letters and underscores pass; a digit, a capital or a hyphen fails.
    // The comparison by range does not depend on the locale, as islower would.
    EXPECT_TRUE(std::all_of(entry.name.begin(), entry.name.end(),
                            [](char c) { return c == '_' || (c >= 'a' && c <= 'z'); }));
    EXPECT_TRUE(names.insert(entry.name).second) << "duplicate name";
    EXPECT_FALSE(entry.title.empty());
    EXPECT_FALSE(entry.description.empty());
    // A row may have no command at all, but one that is present must not be the empty string:
    // find_command("") is expected to find nothing.
    if (entry.command) {
      EXPECT_FALSE(entry.command->empty());
    }
    // Both flags may be false, for a tool that changes something without being marked destructive.
    // Only the combination of both is contradictory.
    EXPECT_FALSE(entry.read_only && entry.destructive) << "both read-only and destructive";
  }
}

// A tool without a handler says so at the end of its description, once; a
// tool with one never carries the sentence. Every pending name is a row.
TEST(Catalogue, PendingToolsSayTheyAreNotAvailable) {
  // Holds views of the names in PENDING_TOOLS, not copies. As a set it also drops repeats, which
  // matters for the count at the end of the test.
  const std::set<std::string_view> pending(dispatch::PENDING_TOOLS.begin(), dispatch::PENDING_TOOLS.end());
  const std::string_view sentence = dispatch::PENDING_SENTENCE;
  // The sentence without its leading blanks is what gets searched for, so a copy at the very start
  // of a description, or after some other character, is found too. The ending is compared with the
  // full sentence, blanks included.
  const std::string_view words = sentence.substr(sentence.find_first_not_of(' '));
  ASSERT_FALSE(words.empty());
  std::vector<std::string> wrong;
  std::size_t marked = 0;
  for (const ToolEntry& entry : rows()) {
    const std::string_view description = entry.description;
    const std::size_t first = description.find(words);
    const bool says_pending = first != std::string_view::npos;
    // For a tool with a handler, one occurrence anywhere in the text is already wrong, not just
    // one at the end. The checks below concern pending tools.
    if (!pending.contains(entry.name)) {
      if (says_pending) wrong.push_back(entry.name + " has a handler but its description says it is pending");
      continue;
    }
    // Counted before the text is looked at, so a pending row with a wrong description still counts
    // as present and is not reported a second time as missing.
    ++marked;
    // This has to come before the position check: once the description ends with the sentence it
    // is at least as long as words, so the subtraction in the next branch cannot wrap. In a
    // description of 30 characters with words of 8, a single copy starts at 22; a first hit before
    // 22 means there is another copy.
    if (!description.ends_with(sentence)) {
      wrong.push_back(entry.name + " is pending but its description does not end with the pending sentence");
    } else if (first != description.size() - words.size()) {
      wrong.push_back(entry.name + " carries the pending sentence more than once");
    }
  }
  for (const std::string& problem : wrong) ADD_FAILURE() << problem;
  // Names are unique among the rows, so each pending name can be counted once at most. The count
  // falls short when a pending name has no row, and also when PENDING_TOOLS lists a name twice,
  // since its size counts both.
  EXPECT_EQ(marked, dispatch::PENDING_TOOLS.size()) << "a pending name is not in the catalogue";
}

// The sanitising tools name every category the handlers take and answer,
// in the handlers' order.
TEST(Catalogue, HiddenInformationRowsNameEveryCategory) {
  // Collects the category names in the order of the enum's values. The cast from the index relies
  // on those values running from 0 to kCategoryCount - 1 without gaps.
  std::vector<std::string> names;
  std::string listed = "(";
  for (std::size_t i = 0; i < vexa::redact::kCategoryCount; ++i) {
    names.emplace_back(vexa::redact::category_name(static_cast<vexa::redact::SanitizeCategory>(i)));
    // Each name is followed by a comma, the last one by the closing bracket; three categories a, b
    // and c give "(a, b, c)".
    listed += names.back() + (i + 1 < vexa::redact::kCategoryCount ? ", " : ")");
  }
  const ToolEntry* remove = find_tool("doc_remove_hidden");
  ASSERT_NE(remove, nullptr);
  // JSON arrays compare element by element in order, so a category that is missing, added or
  // merely moved in the row's enum fails here.
  EXPECT_EQ(remove->input_schema.at("properties").at("categories").at("items").at("enum"), json(names));
  const ToolEntry* info = find_tool("doc_hidden_info");
  ASSERT_NE(info, nullptr);
  // The whole bracketed list is searched for as one piece of text. A description that names all
  // the categories in another order, or with other separators, does not match.
  EXPECT_NE(info->description.find(listed), std::string::npos) << listed;
}

// ---- Figures of the whole catalogue ----

TEST(Catalogue, Figures) {
  // The numbers below are fixed totals of the data rows. Adding a row, or changing a flag, a
  // command or an argument, means updating them here, which makes such a change visible.
  std::size_t read_only = 0, destructive = 0, with_command = 0, arguments = 0;
  std::vector<std::string> no_arguments, empty_required;
  std::size_t most = 0;
  std::vector<std::string> most_names;
  for (const ToolEntry& entry : rows()) {
    // Adding a bool adds 0 or 1, so these three sums count the rows for which the condition holds.
    read_only += entry.read_only;
    destructive += entry.destructive;
    with_command += entry.command.has_value();
    const std::size_t count = properties_of(entry).size();
    arguments += count;
    if (count == 0) no_arguments.push_back(entry.name);
    if (entry.input_schema.at("required").empty()) empty_required.push_back(entry.name);
    // A new maximum empties the list, and the next statement then adds the row that set it; a tie
    // just adds to the list. Counts of 3, 5 and 5 for a, b and c leave most at 5 and the names b
    // and c. The comma keeps both actions under the one condition.
    if (count > most) most = count, most_names.clear();
    if (count == most) most_names.push_back(entry.name);
  }
  EXPECT_EQ(rows().size(), CATALOGUE_SIZE);
  // No row is both read-only and destructive (RowFields checks that), so 49 and 43 leave 97 of the
  // 189 rows with neither flag.
  EXPECT_EQ(read_only, 49u);
  EXPECT_EQ(destructive, 43u);
  EXPECT_EQ(with_command, 96u);
  EXPECT_EQ(rows().size() - with_command, 93u);
  EXPECT_EQ(arguments, 953u);
  // Vectors are compared, not sets, so the names must stand in catalogue order.
  EXPECT_EQ(no_arguments, (std::vector<std::string>{"doc_list", "printers", "action_list", "ocr_status"}));
  // The four tools without arguments appear here again, as they have nothing to require. The other
  // six take arguments that are all optional.
  EXPECT_EQ(empty_required,
            (std::vector<std::string>{"doc_list", "printers", "action_list", "js_enabled", "ocr_status",
                                      "fill_sign_date_format", "text_font_files", "command_list",
                                      "doc_inspect", "render_preview"}));
  EXPECT_EQ(most, 29u);
  EXPECT_EQ(most_names, std::vector<std::string>{"comment_add"});
}

// A tool whose output may replace an existing file says so, as the MCP
// annotation destructiveHint.
TEST(Catalogue, ToolsThatReplaceFilesAreDestructive) {
  constexpr std::string_view kReplacing[] = {
      "accessibility_report",
      "bookmark_export",
      "comments_summarize",
      "doc_combine",
      "doc_create_multiple",
      "doc_export_all_images",
      "doc_export_data",
      "doc_export_images",
      "doc_export_text",
      "doc_optimize",
      "doc_reduce",
      "doc_save",
      "form_merge_data",
      "image_save",
      "measure_export",
      "page_extract",
  };
  // The check runs one way: each listed tool must be marked destructive, but a destructive tool
  // need not be listed. The list has 16 names, while Figures counts 43 destructive rows.
  for (std::string_view name : kReplacing) {
    const ToolEntry* row = find_tool(name);
    ASSERT_NE(row, nullptr) << name;
    EXPECT_TRUE(row->destructive) << name;
    EXPECT_FALSE(row->read_only) << name;
  }
}

TEST(Catalogue, Categories) {
  // The category is the name up to its first underscore, or the whole name without one. So
  // "comment" and "comments", "link" and "links", and "printer" and "printers" are separate
  // entries. The counts add up to 189.
  const std::map<std::string, std::size_t> expected = {
      {"doc", 38},    {"page", 18},      {"accessibility", 18}, {"form", 15},
      {"text", 12},   {"bookmark", 12},  {"comment", 9},        {"measure", 8},
      {"ocr", 7},     {"link", 5},       {"content", 4},        {"comments", 4},
      {"js", 4},      {"redact", 3},     {"view", 3},           {"image", 3},
      {"command", 3}, {"attachment", 2}, {"object", 2},         {"layer", 1},
      {"links", 2},   {"pdfa", 2},       {"action", 2},         {"fill", 2},
      {"edit", 2},    {"stamp", 1},      {"model", 1},          {"printers", 1},
      {"printer", 1}, {"print", 1},      {"standards", 1},      {"xfa", 1},
      {"render", 1}};
  // Checks the table itself. A key written twice in the initializer would be dropped silently by
  // std::map, and this count would then be 32.
  ASSERT_EQ(expected.size(), 33u);
  std::map<std::string, std::size_t> counted;
  // A category seen for the first time starts at 0, so this counts it as 1. Comparing whole maps
  // afterwards also catches a category that is missing from the expected table or new to the data.
  for (const ToolEntry& entry : rows()) ++counted[std::string(category(entry.name))];
  EXPECT_EQ(counted, expected);
}

// The command ids that stand in more than one row, with those rows in order.
TEST(Catalogue, SharedCommandIds) {
  const std::map<std::string, std::vector<std::string>> expected = {
      {"edit.background", {"doc_background", "doc_backdrops"}},
      {"a11y.alt_text", {"accessibility_figures", "accessibility_set_alt"}},
      {"a11y.tags", {"accessibility_tags", "accessibility_tag_content"}},
      {"tools.document_js", {"js_document_scripts", "js_set_document_script"}},
      {"form.prepare", {"form_set_script", "form_actions", "form_set_actions"}},
      {"standards.pdfa", {"pdfa_verify", "pdfa_convert"}},
      {"actions.wizard", {"action_list", "action_run"}},
      {"doc.compare", {"doc_compare", "doc_compare_report", "doc_compare_mark"}},
      {"ocr.recognize", {"ocr_recognize", "ocr_status"}},
      {"ocr.correct", {"ocr_review_apply", "ocr_dictionary"}},
      {"optimize.advanced", {"doc_audit_space", "doc_optimize"}},
      {"edit.edit_text",
       {"text_lines", "image_hit", "page_images", "image_edit", "image_save", "text_font_files",
        "text_font_import", "text_fonts", "text_paragraphs", "text_edit_layout", "text_edit", "text_script"}},
  };
  // Rows are visited in catalogue order, so the names under each id keep that order, which the
  // comparison with the expected lists needs.
  std::map<std::string, std::vector<std::string>> by_command;
  for (const ToolEntry& entry : rows()) {
    if (entry.command) by_command[*entry.command].push_back(entry.name);
  }
  // Ids used by a single row are dropped, so the table above lists shared ids alone. When a second
  // row takes over an existing id, the comparison fails until the id is entered there.
  std::erase_if(by_command, [](const auto& item) { return item.second.size() < 2; });
  EXPECT_EQ(by_command, expected);
  for (const auto& [command, names] : expected) {
    // For a shared id the lookup must give the earliest row in the catalogue: "doc.compare" leads
    // to doc_compare, not to doc_compare_report or doc_compare_mark. Reordering rows can therefore
    // change what an id resolves to.
    const ToolEntry* first = find_command(command);
    ASSERT_NE(first, nullptr) << command;
    EXPECT_EQ(first->name, names.front()) << command;
  }
  // Ids match exactly. The empty string must not match the rows that have no command, and a
  // trailing blank is not trimmed.
  EXPECT_EQ(find_command(""), nullptr);
  EXPECT_EQ(find_command("doc.compare "), nullptr);
}

// ---- Input schemas ----

const std::set<std::string> KEYWORDS = {"type",
                                        "properties",
                                        "required",
                                        "additionalProperties",
                                        "description",
                                        "minimum",
                                        "items",
                                        "minItems",
                                        "enum",
                                        "maxItems",
                                        "maximum",
                                        "minLength",
                                        "exclusiveMinimum",
                                        "maxLength",
                                        "uniqueItems",
                                        "default"};
// "null" is accepted as one member of a type list such as ["integer", "null"]. survey reports it
// as an error when it is the sole type.
const std::set<std::string> TYPES = {"integer", "string", "object", "array", "boolean", "number", "null"};

// What a walk over every schema of the catalogue finds.
struct SchemaSurvey {
  // One text per finding, made of the row's name, the path inside its schema and the message. The
  // walk collects them and carries on, so one run lists all of them.
  std::vector<std::string> errors;
  std::map<std::string, std::set<std::string>> keyword_rows;  // keyword -> rows using it
  // Types given as a plain string; those given as a list go to type_lists whole and are not split
  // up into this set.
  std::set<std::string> single_types;
  std::vector<json> type_lists;
  std::vector<std::pair<std::string, json>> fractions;  // keyword, value
  // Values of minimum and exclusiveMinimum below zero. They are kept apart because most bounds in
  // the catalogue are page numbers, ids and sizes, where a negative bound would be a slip.
  std::vector<json> negative_lower_bounds;
  // Item objects are the schemas reached through "items" that have properties of their own. The
  // closed ones have exactly the four members of a tool's schema, the plain ones lack
  // additionalProperties; one with any other set of keywords raises the first count alone.
  std::size_t item_objects = 0, closed_item_objects = 0, plain_item_objects = 0;
  std::size_t schema_valued_additional = 0;
};

// Accepts both forms of "type": {"type": "integer"} and {"type": ["integer", "null"]} both have
// the type integer. A schema without "type" has none, so a keyword like minItems in it is
// reported.
bool has_type(const json& schema, std::string_view type) {
  auto it = schema.find("type");
  if (it == schema.end()) return false;
  if (it->is_string()) return *it == type;
  return it->is_array() && std::find(it->begin(), it->end(), json(type)) != it->end();
}

// Checks enum members and defaults against the schema that holds them. Unlike has_type it answers
// true when there is no "type", since such a schema does not restrict the kind of value.
bool value_has_type(const json& value, const json& schema) {
  auto it = schema.find("type");
  if (it == schema.end()) return true;
  auto one = [&](const std::string& t) {
    // The test is on how the number is stored: 1 passes as integer and as number, while 1.0 is a
    // floating-point value and passes as number only.
    if (t == "integer") return value.is_number_integer();
    if (t == "number") return value.is_number();
    if (t == "string") return value.is_string();
    if (t == "boolean") return value.is_boolean();
    if (t == "array") return value.is_array();
    if (t == "object") return value.is_object();
    // Reached for "null", and also for an unknown type name, which survey reports separately as a
    // bad type.
    return value.is_null();
  };
  if (it->is_string()) return one(it->get<std::string>());
  for (const json& t : *it) {
    if (t.is_string() && one(t.get<std::string>())) return true;
  }
  return false;
}

void survey(const json& schema, const std::string& row, const std::string& path, SchemaSurvey& out,
            bool item) {
  // Returns nothing, which lets the guard below write "return error(...)" in a void function. The
  // path is empty at the top; a property adds "/name" and items add "[]", so a text property in
  // the steps of a batch reads "/steps[]/text".
  auto error = [&](std::string message) {
    out.errors.push_back(fmt::format("{} {}: {}", row, path, message));
  };
  if (!schema.is_object()) return error("a schema is not an object");
  // An unknown keyword is reported but still recorded, so it shows up in the keyword table as
  // well. The names go into a set, so a row that uses "minimum" ten times counts once for it.
  for (auto it = schema.begin(); it != schema.end(); ++it) {
    if (!KEYWORDS.contains(it.key())) error(fmt::format("unknown keyword {}", it.key()));
    out.keyword_rows[it.key()].insert(row);
  }
  if (auto t = schema.find("type"); t != schema.end()) {
    if (t->is_string()) {
      // The value is recorded below even when it is bad, so an unknown type also shows as a
      // difference in the set of single types.
      if (!TYPES.contains(t->get<std::string>()) || *t == "null")
        error(fmt::format("bad type {}", t->dump()));
      out.single_types.insert(t->get<std::string>());
    } else if (t->is_array()) {
      out.type_lists.push_back(*t);
      // A set of JSON values finds repeats without assuming that the members are strings, which
      // matters because a non-string member is reported above but not skipped.
      std::set<json> seen;
      for (const json& name : *t) {
        if (!name.is_string() || !TYPES.contains(name.get<std::string>()))
          error(fmt::format("bad type {}", name.dump()));
        if (!seen.insert(name).second) error("type listed twice");
      }
      // A list with one type must be written as a plain string, so that a type has one spelling
      // throughout the data.
      if (t->size() < 2) error("type list shorter than two");
    } else {
      error("type neither a string nor an array");
    }
  }
  if (auto d = schema.find("description");
      d != schema.end() && (!d->is_string() || d->get_ref<const std::string&>().empty())) {
    error("description not a non-empty string");
  }
  // Keywords that apply to one kind of value only.
  const std::pair<const char*, const char*> applies[] = {
      {"items", "array"},       {"minItems", "array"},   {"maxItems", "array"},
      {"uniqueItems", "array"}, {"minLength", "string"}, {"maxLength", "string"},
      {"properties", "object"}, {"required", "object"},  {"additionalProperties", "object"}};
  // A type list that includes the needed type is enough: minItems is fine under ["array", "null"]
  // but reported under "string" or when the type is absent.
  for (const auto& [keyword, type] : applies) {
    if (schema.contains(keyword) && !has_type(schema, type))
      error(fmt::format("{} without type {}", keyword, type));
  }
  for (const char* keyword : {"minimum", "maximum", "exclusiveMinimum"}) {
    auto it = schema.find(keyword);
    if (it == schema.end()) continue;
    if (!it->is_number()) error(fmt::format("{} not a number", keyword));
    if (!has_type(schema, "integer") && !has_type(schema, "number"))
      error(fmt::format("{} on a non-number", keyword));
    // Collects bounds stored as floating-point numbers, not just those with a fractional part: 1.0
    // in a data file would be collected, 1 would not. Enum values and defaults are gathered the
    // same way further down.
    if (it->is_number_float()) out.fractions.emplace_back(keyword, *it);
  }
  for (const char* keyword : {"minimum", "exclusiveMinimum"}) {
    auto it = schema.find(keyword);
    if (it != schema.end() && it->is_number() && it->get<double>() < 0)
      out.negative_lower_bounds.push_back(*it);
  }
  // Gives no value for a keyword that is absent or not a number, so the comparisons below run only
  // when both bounds are usable and a malformed one is not reported twice.
  auto number = [&](const char* keyword) -> std::optional<double> {
    auto it = schema.find(keyword);
    if (it == schema.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
  };
  // Equal bounds are allowed here, since they still admit one value. For exclusiveMinimum equality
  // is an error as well: above 0 and at most 0 admits nothing.
  if (number("minimum") && number("maximum") && *number("minimum") > *number("maximum"))
    error("minimum > maximum");
  if (number("exclusiveMinimum") && number("maximum") && *number("exclusiveMinimum") >= *number("maximum")) {
    error("exclusiveMinimum >= maximum");
  }
  for (const char* keyword : {"minItems", "maxItems", "minLength", "maxLength"}) {
    // The JSON parser stores non-negative integers as unsigned, so -1 and 2.0 from a data file are
    // both caught. A limit built in C++ from a signed int would be reported too, even if it is 1,
    // because it is stored as signed.
    auto it = schema.find(keyword);
    if (it != schema.end() && !it->is_number_unsigned())
      error(fmt::format("{} not a non-negative integer", keyword));
  }
  // Equal limits are valid and in use: a point has minItems and maxItems of 2, which fixes its
  // length.
  for (auto [low, high] : {std::pair{"minItems", "maxItems"}, std::pair{"minLength", "maxLength"}}) {
    if (number(low) && number(high) && *number(low) > *number(high)) error(fmt::format("{} > {}", low, high));
  }
  if (auto it = schema.find("uniqueItems"); it != schema.end() && !it->is_boolean())
    error("uniqueItems not a boolean");
  if (auto it = schema.find("enum"); it != schema.end()) {
    if (!it->is_array() || it->empty()) {
      error("enum not a non-empty array");
    } else {
      // Numbers compare by value across their storage forms, so an enum with both 1 and 1.0 counts
      // as listing a value twice.
      std::set<json> seen;
      for (const json& value : *it) {
        if (!seen.insert(value).second) error(fmt::format("enum lists {} twice", value.dump()));
        if (!value_has_type(value, schema)) error(fmt::format("enum value {} not of the type", value.dump()));
        if (value.is_number_float()) out.fractions.emplace_back("enum", value);
      }
    }
  }
  if (auto it = schema.find("default"); it != schema.end()) {
    if (!value_has_type(*it, schema)) error(fmt::format("default {} not of the type", it->dump()));
    if (it->is_number_float()) out.fractions.emplace_back("default", *it);
  }
  // Stays null when "properties" is absent or not an object. Every name in "required" is then
  // reported, and the schema is not classified as an item object at the end.
  const json* properties = nullptr;
  if (auto it = schema.find("properties"); it != schema.end()) {
    if (!it->is_object()) {
      error("properties not an object");
    } else {
      properties = &*it;
      for (auto member = it->begin(); member != it->end(); ++member) {
        if (member.key().empty()) error("empty property name");
        // The recursion passes false, because the item flag describes the schema reached directly
        // through "items" and not what lies below it.
        survey(member.value(), row, path + "/" + member.key(), out, false);
      }
    }
  }
  // Needs the properties found above, so it has to come after them. The checks on one name are
  // independent of the check for repeats: an unknown name listed twice gives three errors.
  if (auto it = schema.find("required"); it != schema.end()) {
    if (!it->is_array()) {
      error("required not an array");
    } else {
      std::set<json> seen;
      for (const json& name : *it) {
        if (!name.is_string())
          error("required name not a string");
        else if (!properties || !properties->contains(name.get<std::string>()))
          error(fmt::format("required {} is not a property", name.dump()));
        if (!seen.insert(name).second) error(fmt::format("required lists {} twice", name.dump()));
      }
    }
  }
  if (auto it = schema.find("additionalProperties"); it != schema.end()) {
    // The keyword may be true, false or a schema for the members not named. The schema form is
    // counted and walked like any other, so the checks above hold inside it too.
    if (it->is_object()) {
      ++out.schema_valued_additional;
      survey(*it, row, path + "/additionalProperties", out, false);
    } else if (!it->is_boolean()) {
      error("additionalProperties neither a boolean nor a schema");
    }
  }
  // Only a single schema is supported here. An array of schemas under "items" would be passed on
  // as it is and reported as not being an object.
  if (auto it = schema.find("items"); it != schema.end()) survey(*it, row, path + "[]", out, true);
  // Sorts the item objects by their exact set of keywords, so even an added description takes one
  // out of both kinds.
  if (item && properties) {
    ++out.item_objects;
    std::set<std::string> keys;
    for (auto it = schema.begin(); it != schema.end(); ++it) keys.insert(it.key());
    // The comparison of the keys must stay on the left: operator[] on a const JSON object requires
    // the key to exist, and the short circuit guarantees that.
    if (keys == std::set<std::string>{"additionalProperties", "properties", "required", "type"} &&
        schema["additionalProperties"] == false && schema["type"] == "object") {
      ++out.closed_item_objects;
    } else if (keys == std::set<std::string>{"properties", "required", "type"} &&
               schema["type"] == "object") {
      ++out.plain_item_objects;
    }
  }
}

// Every input schema is a closed object schema with exactly four members.
TEST(CatalogueSchemas, TopLevelIsClosedObjectSchema) {
  for (const ToolEntry& entry : rows()) {
    SCOPED_TRACE(entry.name);
    const json& schema = entry.input_schema;
    ASSERT_TRUE(schema.is_object());
    // nlohmann::json keeps the members of an object sorted by name, so the order in a data file
    // plays no part and the expected list is alphabetical.
    std::vector<std::string> keys;
    for (auto it = schema.begin(); it != schema.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"additionalProperties", "properties", "required", "type"}));
    // value() with a null default turns an absent member into an ordinary mismatch instead of an
    // exception.
    EXPECT_EQ(schema.value("additionalProperties", json()), json(false));
    EXPECT_EQ(schema.value("type", json()), json("object"));
    // These two must hold before the loop below can index into the schema, so they are assertions.
    // A failing one ends the whole test, and the later rows are then not looked at.
    ASSERT_TRUE(schema.contains("properties") && schema["properties"].is_object());
    ASSERT_TRUE(schema.contains("required") && schema["required"].is_array());
    for (const json& name : schema["required"]) {
      EXPECT_TRUE(name.is_string() && schema["properties"].contains(name.get<std::string>())) << name.dump();
    }
    // Searching the printed schema covers every depth at once. expand_fragments leaves a
    // placeholder it cannot expand in place, and such a leftover would surface here.
    EXPECT_EQ(schema.dump().find("$fragment"), std::string::npos) << "a fragment placeholder is left";
  }
}

TEST(CatalogueSchemas, StructurallyValidAndAsDescribed) {
  SchemaSurvey out;
  // All rows are walked into one survey, so the figures below are totals over the whole catalogue.
  for (const ToolEntry& entry : rows()) survey(entry.input_schema, entry.name, "", out, false);
  for (const std::string& error : out.errors) ADD_FAILURE() << error;

  // Numbers of rows that use the keyword at least once anywhere in their schema, not numbers of
  // uses. The first four stand at 189 because each top-level schema has them.
  const std::map<std::string, std::size_t> keyword_rows = {{"type", 189},
                                                           {"properties", 189},
                                                           {"required", 189},
                                                           {"additionalProperties", 189},
                                                           {"description", 175},
                                                           {"minimum", 174},
                                                           {"items", 91},
                                                           {"minItems", 71},
                                                           {"enum", 56},
                                                           {"maxItems", 43},
                                                           {"maximum", 33},
                                                           {"minLength", 12},
                                                           {"exclusiveMinimum", 12},
                                                           {"maxLength", 6},
                                                           {"uniqueItems", 3},
                                                           {"default", 2}};
  std::map<std::string, std::size_t> counted;
  for (const auto& [keyword, names] : out.keyword_rows) counted[keyword] = names.size();
  EXPECT_EQ(counted, keyword_rows);

  EXPECT_EQ(out.single_types,
            (std::set<std::string>{"integer", "string", "object", "array", "boolean", "number"}));
  EXPECT_EQ(out.type_lists.size(), 4u);
  // The lists are turned into sets before the lookup, so ["null", "integer"] matches the same
  // entry as ["integer", "null"].
  const std::set<std::set<std::string>> pairs = {
      {"integer", "null"}, {"string", "null"}, {"string", "integer"}};
  for (const json& list : out.type_lists) {
    std::set<std::string> set;
    for (const json& t : list) set.insert(t.get<std::string>());
    EXPECT_TRUE(pairs.contains(set)) << list.dump();
  }

  // An assertion, because the next lines read element 0 and would be out of bounds on an empty
  // list.
  ASSERT_EQ(out.fractions.size(), 1u);
  EXPECT_EQ(out.fractions[0].first, "maximum");
  EXPECT_EQ(out.fractions[0].second, json(0.95));
  EXPECT_EQ(out.negative_lower_bounds.size(), 4u);
  // The count above is an expectation and lets the test go on, so the empty case has to be
  // excluded before min_element's result is dereferenced.
  if (!out.negative_lower_bounds.empty()) {
    EXPECT_EQ(*std::min_element(out.negative_lower_bounds.begin(), out.negative_lower_bounds.end()),
              json(-1000000));
  }

  // The two kinds add up to the total, 5 + 4 = 9, so no item object in the catalogue has a third
  // shape. A new one with further keywords would break that sum.
  EXPECT_EQ(out.item_objects, 9u);
  EXPECT_EQ(out.closed_item_objects, 5u);
  EXPECT_EQ(out.plain_item_objects, 4u);
  EXPECT_EQ(out.schema_valued_additional, 2u);

  // The items of command_batch's steps are an object schema made like a tool's.
  if (const ToolEntry* batch = find_tool("command_batch")) {
    // Each step falls back to an empty object, so a row without steps or without items ends in a
    // failed comparison below and not in an exception.
    const json steps = properties_of(*batch).value("steps", json::object()).value("items", json::object());
    std::vector<std::string> required;
    for (const json& name : steps.value("required", json::array()))
      required.push_back(name.get<std::string>());
    // Rebuilds the schema from its own properties and required names. It comes out equal only if
    // object_schema would add exactly the remaining members, which ties the hand-written items to
    // the form of a tool's schema.
    EXPECT_EQ(steps, object_schema(steps.value("properties", json::object()), required));
  }
}

// ---- Fragments ----

TEST(Fragments, Values) {
  // Each fragment with its exact printed form. The two calls with unusual text show how it is put
  // in: an empty one leaves the blank before the full stop, "1-based page numbers .", and quotes
  // are escaped on printing.
  const std::pair<json, std::string_view> cases[] = {
      {doc_property(),
       R"({"description":"Document id from doc_open or doc_list.","minimum":1,"type":"integer"})"},
      {pages_property("to rotate (default: all)"),
       R"({"description":"1-based page numbers to rotate (default: all).","items":{"minimum":1,"type":"integer"},"minItems":1,"type":"array"})"},
      {pages_property(""),
       R"({"description":"1-based page numbers .","items":{"minimum":1,"type":"integer"},"minItems":1,"type":"array"})"},
      {point_property(),
       R"({"description":"[x, y] in points from the top-left of the displayed page.","items":{"type":"number"},"maxItems":2,"minItems":2,"type":"array"})"},
      {bookmark_path_property("The bookmark"),
       R"({"description":"The bookmark: 1-based positions from the top level, e.g. [2, 1] = the first child of the second bookmark.","items":{"minimum":1,"type":"integer"},"type":"array"})"},
      {bookmark_path_property("\"q\""),
       R"({"description":"\"q\": 1-based positions from the top level, e.g. [2, 1] = the first child of the second bookmark.","items":{"minimum":1,"type":"integer"},"type":"array"})"},
      {colour_property(),
       R"({"description":"#RRGGBB or a name: yellow, red, orange, green, blue, purple, pink, black, gray, white.","type":"string"})"},
      {ocr_language_codes(), R"(["en","ru","es"])"},
      {measurement_points_property(),
       R"({"items":{"description":"[x, y] in points from the top-left of the displayed page.","items":{"type":"number"},"maxItems":2,"minItems":2,"type":"array"},"maxItems":2048,"minItems":1,"type":"array"})"},
      {measurement_schema(),
       R"({"additionalProperties":false,"properties":{"author":{"maxLength":512,"type":"string"},"doc":{"description":"Document id from doc_open or doc_list.","minimum":1,"type":"integer"},"label":{"maxLength":512,"type":"string"},"page":{"minimum":1,"type":"integer"},"points":{"items":{"description":"[x, y] in points from the top-left of the displayed page.","items":{"type":"number"},"maxItems":2,"minItems":2,"type":"array"},"maxItems":2048,"minItems":1,"type":"array"}},"required":["doc","page","points"],"type":"object"})"},
      {path_property(), R"({"description":"A file path (relative to --root when set).","type":"string"})"},
      {output_file_property(),
       R"({"description":"File to write. Omit to open the result as a new unsaved document instead.","type":"string"})"},
      {open_result_property(),
       R"({"description":"Also open the result as a new document (default: only when out is omitted).","type":"boolean"})"},
      {object_schema(json::object(), {}),
       R"({"additionalProperties":false,"properties":{},"required":[],"type":"object"})"},
  };
  // Comparing printed text is stricter than comparing JSON values, for which 1 and 1.0 are equal.
  // The dump is compact and sorts the members by name, so the expected strings must be written
  // that way.
  for (const auto& [value, expected] : cases) EXPECT_EQ(value.dump(), expected);

  const json doc = doc_property();
  const json given = json{{"text", {{"type", "string"}}}};
  // The four members that identify a comment are added to those given, and the given ones are kept
  // as they are. The key list is alphabetical because the object is sorted, which puts "text"
  // last.
  const json with_text = comment_ref_properties(given);
  std::vector<std::string> keys;
  for (auto it = with_text.begin(); it != with_text.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"doc", "id", "index", "page", "text"}));
  EXPECT_EQ(with_text["doc"], doc);
  EXPECT_EQ(with_text["text"], given["text"]);
  EXPECT_EQ(
      comment_ref_properties(json::object()).dump(),
      R"({"doc":{"description":"Document id from doc_open or doc_list.","minimum":1,"type":"integer"},"id":{"description":"The comment's id (from comment_list). An id several comments share is refused: pass page and index.","type":"string"},"index":{"description":"1-based position on the page, as comment_list reports.","minimum":1,"type":"integer"},"page":{"description":"With `index`, instead of `id`.","minimum":1,"type":"integer"}})");
  // There is nothing to merge into a value that is not an object, so an array or a string must
  // come back unchanged.
  EXPECT_EQ(comment_ref_properties(json::array({1})), json::array({1}));
  EXPECT_EQ(comment_ref_properties(json("x")), json("x"));
}

// The placeholder conventions of the data files, and the placeholders that
// cannot be expanded (left in place, with a problem for each).
TEST(Fragments, Expansion) {
  struct Case {
    const char* input;
    json expected;
    // How many problems the expansion must report; their wording is not checked.
    std::size_t problems;
  };
  const json reference = comment_ref_properties(json::object());
  // The merged object that three of the cases below must all arrive at, whichever way they write
  // the comment_ref placeholder.
  json with_reference = reference;
  with_reference["text"] = {{"type", "string"}};
  // Where a row repeats a member of the fragment with another value, the row's value stays:
  // path_property with "type": "integer" comes out as an integer and with one problem. A
  // placeholder lacking its text, or given a text it does not take, stays exactly as written, also
  // with one problem.
  const Case cases[] = {
      {R"({"properties":{"doc":{"$fragment":"doc"},"pages":{"$fragment":"pages","text":"to keep"}}})",
       {{"properties", {{"doc", doc_property()}, {"pages", pages_property("to keep")}}}},
       0},
      {R"({"items":{"$fragment":"point"},"type":"array"})",
       {{"items", point_property()}, {"type", "array"}},
       0},
      {R"({"$fragment":"measurement_schema"})", measurement_schema(), 0},
      {R"({"$fragment":"bookmark_path","text":""})", bookmark_path_property(""), 0},
      {R"({"type":"string","enum":{"$fragment":"ocr_languages"}})",
       {{"enum", ocr_language_codes()}, {"type", "string"}},
       0},
      // The language codes with keywords of the row's own make a string property.
      {R"({"$fragment":"ocr_languages","description":"d"})",
       {{"description", "d"}, {"enum", ocr_language_codes()}, {"type", "string"}},
       0},
      // Members repeating the fragment's own values are allowed; differing ones are reported.
      {R"({"$fragment":"path_property","type":"string"})", path_property(), 0},
      {R"({"$fragment":"path_property","type":"integer"})",
       {{"description", "A file path (relative to --root when set)."}, {"type", "integer"}},
       1},
      // comment_ref: as the value of each of the four members, of one other member, or as the object's own
      // member.
      {R"({"doc":{"$fragment":"comment_ref"},"id":{"$fragment":"comment_ref"},"index":{"$fragment":"comment_ref"},"page":{"$fragment":"comment_ref"},"text":{"type":"string"}})",
       with_reference, 0},
      {R"({"ref":{"$fragment":"comment_ref"},"text":{"type":"string"}})", with_reference, 0},
      {R"({"$fragment":"comment_ref","text":{"type":"string"}})", with_reference, 0},
      {R"({"$fragment":"nonesuch"})", {{"$fragment", "nonesuch"}}, 1},
      {R"({"$fragment":7})", {{"$fragment", 7}}, 1},
      {R"({"$fragment":"pages"})", {{"$fragment", "pages"}}, 1},
      {R"({"$fragment":"pages","text":3})", {{"$fragment", "pages"}, {"text", 3}}, 1},
      {R"({"$fragment":"doc","text":"x"})", {{"$fragment", "doc"}, {"text", "x"}}, 1},
      {R"([{"$fragment":"colour"},{"a":[{"$fragment":"open"}]}])",
       json::array({colour_property(), {{"a", json::array({open_result_property()})}}}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // Parsed anew for each case because expand_fragments rewrites the value in place.
    json value = json::parse(c.input);
    std::vector<std::string> problems;
    expand_fragments(value, problems);
    EXPECT_EQ(value, c.expected);
    EXPECT_EQ(problems.size(), c.problems) << joined(problems);
  }
}

// A property that is exactly what a text-taking fragment makes; the text.
std::optional<std::string> fragment_text(const json& value, std::string_view prefix, std::string_view suffix,
                                         const std::function<json(std::string_view)>& build) {
  // The type checks come first because get_ref throws on anything but a string.
  if (!value.is_object() || !value.contains("description") || !value["description"].is_string())
    return std::nullopt;
  const std::string& description = value["description"].get_ref<const std::string&>();
  // The length check keeps prefix and suffix from sharing characters; without it a short
  // description could match both and the length computed below would wrap. "1-based page numbers "
  // has 21 characters, so with the full stop 22 is the least, which gives an empty text.
  if (description.size() < prefix.size() + suffix.size() || !description.starts_with(prefix) ||
      !description.ends_with(suffix)) {
    return std::nullopt;
  }
  // Cuts out what lies between the fixed parts: "1-based page numbers to rotate (default: all)."
  // gives "to rotate (default: all)".
  std::string text = description.substr(prefix.size(), description.size() - prefix.size() - suffix.size());
  // A matching description is not enough. Building the fragment from the text and comparing
  // everything also rejects a property whose type, items or limits differ from the fragment's.
  if (value != build(text)) return std::nullopt;
  return text;
}

// Which rows use each shared fragment, and where.
TEST(Fragments, UsesInTheCatalogue) {
  // Built once before the loop, as they are compared with a great many schemas.
  const json doc = doc_property(), colour = colour_property(), point = point_property();
  const json points = measurement_points_property(), path = path_property();
  std::size_t doc_rows = 0, doc_as_doc = 0, pages_properties = 0, bookmark_properties = 0, point_places = 0;
  std::set<std::string> doc_twice, pages_rows, bookmark_rows, point_rows, colour_uses, comment_ref_rows,
      language_rows, out_rows, open_rows, measurement_rows, pages_names;

  // A std::function, so that the lambda can call itself by name. It goes down through properties
  // and items but not into additionalProperties, so a point placed there would not be counted.
  std::function<void(const json&, const std::string&)> find_points = [&](const json& schema,
                                                                         const std::string& row) {
    // This must come before the descent: the items of the measurement points are themselves the
    // point fragment, and walking into them would add a place for each such property.
    if (schema == points) return;  // counted with measurement_points
    if (schema == point) {
      ++point_places;
      point_rows.insert(row);
      return;
    }
    if (!schema.is_object()) return;
    if (auto it = schema.find("properties"); it != schema.end() && it->is_object()) {
      for (const json& member : *it) find_points(member, row);
    }
    if (auto it = schema.find("items"); it != schema.end()) find_points(*it, row);
  };

  for (const ToolEntry& entry : rows()) {
    const json& properties = properties_of(entry);
    bool uses_doc = false;
    for (auto it = properties.begin(); it != properties.end(); ++it) {
      // Or-ed over all properties, so a row that takes two document ids counts once in doc_rows.
      uses_doc |= it.value() == doc;
      // The result is tested for presence, not for content, so a use of the fragment with an empty
      // text counts as well.
      if (fragment_text(it.value(), "1-based page numbers ", ".", pages_property)) {
        ++pages_properties;
        pages_rows.insert(entry.name);
        pages_names.insert(entry.name + "." + it.key());
      }
      // The text comes first in this fragment's description, hence the empty prefix; the fixed
      // part is all suffix.
      if (fragment_text(
              it.value(), "",
              ": 1-based positions from the top level, e.g. [2, 1] = the first child of the second bookmark.",
              bookmark_path_property)) {
        ++bookmark_properties;
        bookmark_rows.insert(entry.name);
      }
      if (it.value() == colour) colour_uses.insert(entry.name + "." + it.key());
    }
    doc_rows += uses_doc;
    doc_as_doc += properties.contains("doc") && properties["doc"] == doc;
    if (properties.contains("before") && properties["before"] == doc && properties.contains("after") &&
        properties["after"] == doc) {
      doc_twice.insert(entry.name);
    }
    find_points(entry.input_schema, entry.name);
    const json reference = comment_ref_properties(json::object());
    // The row must have every member of the reference with the same value, but may have others.
    // comment_edit, which also takes a colour, therefore counts.
    if (std::all_of(reference.items().begin(), reference.items().end(), [&](const auto& item) {
          return properties.contains(item.key()) && properties[item.key()] == item.value();
        })) {
      comment_ref_rows.insert(entry.name);
    }
    // A language property without an enum yields null here, which differs from the list of codes,
    // so the row is left out.
    if (properties.contains("language") &&
        properties["language"].value("enum", json()) == ocr_language_codes()) {
      language_rows.insert(entry.name);
    }
    if (properties.contains("out") && properties["out"] == output_file_property())
      out_rows.insert(entry.name);
    if (properties.contains("open") && properties["open"] == open_result_property())
      open_rows.insert(entry.name);
    // The whole schema is compared, so one extra or changed argument takes the row out of this
    // set.
    if (entry.input_schema == measurement_schema()) measurement_rows.insert(entry.name);
  }

  // The rows counted in doc_as_doc are part of those in doc_rows, so the difference, 169 - 167 =
  // 2, is the number of rows that take a document id under other names only.
  EXPECT_EQ(doc_rows, 169u);
  EXPECT_EQ(doc_as_doc, 167u);
  EXPECT_EQ(doc_twice, (std::set<std::string>{"accessibility_review_record", "accessibility_review_html"}));
  // One property more than there are rows, because page_replace takes two page lists, from_pages
  // and pages.
  EXPECT_EQ(pages_properties, 33u);
  EXPECT_EQ(pages_rows.size(), 32u);
  EXPECT_TRUE(pages_names.contains("doc_split.before"));
  EXPECT_TRUE(pages_names.contains("page_replace.from_pages") && pages_names.contains("page_replace.pages"));
  EXPECT_EQ(point_places, 12u);
  EXPECT_EQ(point_rows, (std::set<std::string>{"measure_scale", "measure_snap", "comment_add", "comment_edit",
                                               "comments_paste", "fill_sign_add"}));
  EXPECT_EQ(bookmark_properties, 11u);
  EXPECT_EQ(bookmark_rows,
            (std::set<std::string>{"bookmark_add", "bookmark_export", "bookmark_import", "bookmark_copy",
                                   "bookmark_rename", "bookmark_delete", "bookmark_move", "bookmark_set_page",
                                   "bookmark_set_style"}));
  EXPECT_EQ(colour_uses, (std::set<std::string>{"comment_add.color", "comment_add.fill", "comment_edit.color",
                                                "fill_sign_add.color"}));
  EXPECT_EQ(comment_ref_rows,
            (std::set<std::string>{"comment_reply", "comment_set_status", "comment_mark", "comment_lock",
                                   "comment_edit", "comment_image_preview", "comment_delete"}));
  EXPECT_EQ(language_rows, (std::set<std::string>{"ocr_recognize", "ocr_words", "ocr_recognize_files",
                                                  "ocr_export_tables"}));
  // One set serves both checks below: the rows that can write their result to "out" are the same
  // ones that offer "open".
  const std::set<std::string> new_document_rows = {"page_extract", "doc_combine", "doc_create_multiple",
                                                   "comments_summarize"};
  EXPECT_EQ(out_rows, new_document_rows);
  EXPECT_EQ(open_rows, new_document_rows);
  EXPECT_EQ(measurement_rows,
            (std::set<std::string>{"measure_distance", "measure_perimeter", "measure_area"}));
  // These two take the same list of points but are not in measurement_rows, since their schemas as
  // a whole differ from the shared one.
  for (const char* name : {"measure_info", "measure_scale"}) {
    if (const ToolEntry* entry = find_tool(name)) {
      EXPECT_EQ(properties_of(*entry).value("points", json()), points) << name;
    }
  }
  // Three of these are called "out" yet use the plain path fragment. That fragment does not offer
  // to open the result as a new document when it is omitted, so these rows are absent from
  // out_rows.
  const std::pair<const char*, const char*> path_uses[] = {{"bookmark_export", "out"},
                                                           {"bookmark_import", "file"},
                                                           {"measure_export", "out"},
                                                           {"page_replace", "path"},
                                                           {"ocr_export_tables", "out"}};
  for (const auto& [name, property] : path_uses) {
    const ToolEntry* entry = find_tool(name);
    if (!entry) continue;  // reported as a missing position
    EXPECT_EQ(properties_of(*entry).value(property, json()), path) << name << "." << property;
  }
}

// ---- Building and lookup ----

TEST(Catalogue, BuildAndLookup) {
  std::vector<ToolEntry> list = build_catalogue();
  EXPECT_EQ(list.size(), CATALOGUE_SIZE);
  // The list must be allocated at its final size; growing it step by step would normally leave
  // spare capacity and fail here.
  EXPECT_EQ(list.capacity(), CATALOGUE_SIZE);
  // front() and back() below are undefined on an empty vector, so the test must stop here in that
  // case.
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front().name, "doc_bates_multi");
  EXPECT_EQ(list.back().name, "render_preview");
  // Building twice must give equal lists, and both must equal the shared one, so the result may
  // not depend on earlier calls.
  EXPECT_EQ(list, build_catalogue());
  EXPECT_EQ(list, rows());

  const ToolEntry* open = find_tool("doc_open");
  ASSERT_NE(open, nullptr);
  // Subtracting pointers is meaningful because find_tool returns the address of an element of the
  // shared vector, not of a copy. Index 4 is position 5.
  EXPECT_EQ(open - rows().data(), 4);  // position 5
  // Names match exactly: other case, a blank at either end, the empty string and a name cut short
  // all find nothing.
  for (std::string_view name : {"DOC_OPEN", "doc_open ", "", " doc_open", "doc_ope"}) {
    EXPECT_EQ(find_tool(name), nullptr) << '"' << name << '"';
  }

  // Covers the edges of the rule: no underscore gives the whole name, an underscore in first place
  // gives an empty category, and an empty name gives an empty one.
  const std::pair<std::string_view, std::string_view> categories[] = {{"printers", "printers"},
                                                                      {"doc_bates_multi", "doc"},
                                                                      {"comments_paste", "comments"},
                                                                      {"", ""},
                                                                      {"_x", ""}};
  for (const auto& [name, expected] : categories) EXPECT_EQ(category(name), expected) << name;

  const std::pair<std::string_view, std::string_view> commands[] = {
      {"doc.compare", "doc_compare"}, {"edit.edit_text", "text_lines"}, {"ocr.recognize", "ocr_recognize"}};
  for (const auto& [command, tool] : commands) {
    const ToolEntry* entry = find_command(command);
    ASSERT_NE(entry, nullptr) << command;
    EXPECT_EQ(entry->name, tool);
  }

  // A tool without arguments still has the full closed schema, with empty properties and required,
  // not an empty object.
  if (const ToolEntry* list_tool = find_tool("doc_list")) {
    EXPECT_EQ(list_tool->input_schema.dump(),
              R"({"additionalProperties":false,"properties":{},"required":[],"type":"object"})");
  }
}

TEST(Catalogue, ConcurrentFirstAccessSharesOneList) {
  // One slot per thread, so no two threads write to the same place.
  const std::vector<ToolEntry>* seen[4] = {};
  std::vector<std::thread> threads;
  // slot refers to an element of seen, which outlives the threads, so capturing it by reference is
  // valid after the iteration ends.
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &CATALOGUE.rows(); });
  // Joining first makes the threads' writes visible here; reading the slots earlier would be a
  // data race.
  for (std::thread& thread : threads) thread.join();
  // Addresses are compared, not contents: two equal lists built side by side would fail.
  for (const auto* list : seen) EXPECT_EQ(list, seen[0]);
}

}  // namespace
}  // namespace vexa::automation::tools
