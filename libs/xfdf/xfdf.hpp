// The form data and comment exchange operations: field values written and
// read as XFDF, <fields> XML, FDF, CSV and tab-separated text; comments
// exported as XFDF and imported from XFDF and FDF; imports into a
// document's form; the merged table of several data files; pasting
// comments. Each group lives in its own source, named beside it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <pugixml.hpp>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "xfdf/common.hpp"
#include "xfdf/taken_names.hpp"

namespace vexa::xfdf {

// A comment slot: 0-based page and position in the page's /Annots.
using CommentSlot = std::pair<std::size_t, std::size_t>;
// x0, y0, x1, y1 in the order read.
using Rect = std::array<double, 4>;

// ---- Field values as XML and XFDF (fields.cpp) ------------------------------

// One DataField per form field to export, in form order.
std::vector<DataField> form_field_values(const cos::Document& document);
std::string xml_element_name(std::string_view field_name);
std::string write_fields_xml(std::span<const std::pair<std::string, std::string>> fields);
Result<std::vector<DataField>> xml_field_records(pugi::xml_node root);
// The XFDF document of the document's fields and/or comments.
std::string export_xfdf_fields(const cos::Document& document, bool include_comments, bool include_fields,
                               std::string_view file_name);
pugi::xml_node find_fields_element(pugi::xml_node element);
// Appends the records below an XFDF `fields` (or `field`) element; start
// with level 1 and an empty prefix.
Result<void> read_xfdf_fields(pugi::xml_node element, std::size_t level, std::string_view prefix,
                              std::vector<DataField>& out);
std::vector<std::string> value_element_texts(pugi::xml_node field);

// ---- CSV and tab-separated text (delimited.cpp) -----------------------------

bool needs_formula_guard(std::string_view text);
std::string csv_cell(std::string_view text);
// The cell as CSV carries it: in double quotes, with its quotes doubled,
// when it holds a comma, a quote, a tab or a line break.
std::string quoted_cell(std::string cell);
std::string write_csv(std::span<const std::pair<std::string, std::string>> fields);
std::string write_tab_text(std::span<const std::pair<std::string, std::string>> fields);
Result<std::vector<DataField>> read_delimited_text(std::string_view text);
Result<std::vector<DataField>> read_tab_separated(std::string_view text);

// ---- Merged table (merge.cpp) -----------------------------------------------

std::string records_to_csv(std::span<const std::vector<DataField>> inputs);
std::string merge_csv_cell(std::string_view text);

// ---- A form's field values (values.cpp) -------------------------------------

// `format` is Xml, Csv or Text.
std::string export_field_values(const cos::Document& document, DataFormat format);
Result<ImportSummary> import_text_data(cos::Document& document, std::string_view text);
// The records of one data file (FDF, PDF form or XFDF); changes nothing.
Result<std::vector<DataField>> import_form_data(std::string_view bytes);

// ---- FDF (fdf.cpp) ----------------------------------------------------------

// What one FDF file may make the readers produce.
struct ReadBudget {
  std::uint64_t values_left = 1'000'000;
  std::uint64_t text_bytes_left = 64ull << 20;
};

Result<std::string> export_fdf(const cos::Document& document, bool include_comments, bool include_fields,
                               std::string_view file_name);
std::string fdf_text_string(std::string_view text);
// Opens FDF bytes as a document (decode limit 1 GiB); Unreadable on failure.
Result<cos::Document> open_fdf(std::string_view bytes);
Result<cos::Dictionary> read_fdf_dictionary(const cos::Document& fdf);
Result<void> read_fdf_fields(const cos::Document& fdf, std::span<const cos::Object> nodes,
                             std::string_view parent_name, std::size_t level,
                             std::vector<cos::ObjectId>& path, ReadBudget& budget,
                             std::vector<DataField>& out);
Result<cos::Object> resolve_fdf_value(const cos::Document& fdf, const cos::Object& value, std::size_t level,
                                      std::vector<cos::ObjectId>& path, ReadBudget& budget);
bool read_bool(const cos::Document& document, const cos::Object& value);

// ---- Setting imported values (setting.cpp) ----------------------------------

void set_imported_values(cos::Document& document, std::span<const DataField> records, ImportSummary& summary);
std::optional<cos::ObjectId> find_annotation_by_nm(const cos::Document& document, std::string_view nm);
std::optional<std::string> annotation_nm(const cos::Document& document, const cos::Dictionary& annotation);

// ---- Importing data into a document (import.cpp) ----------------------------

// Recognises the file, reads it and sets what it holds into the document
// in place (callers import into a working copy). NoMatch when nothing in
// the file matched.
Result<ImportSummary> import_into_form(cos::Document& document, std::string_view bytes);

// ---- XFDF comment export (comments_export.cpp) ------------------------------

// Appends annotation elements of the document's comments (all slots, or
// those in `filter`); `with_keys` adds the private `vexa:keys` attribute.
// With `derive_names` and no filter, comments without an /NM text are
// written under their derived names (derived_comment_names), and replies
// to them name them so.
void write_annotation(const cos::Document& document, std::string& out, const std::set<CommentSlot>* filter,
                      bool with_keys, bool derive_names = false);
// The whole XFDF text of the chosen comments with their replies.
std::string export_xfdf_comments(const cos::Document& document, std::span<const CommentSlot> selection,
                                 std::string_view file_name);
// The name the export gives a comment that has no /NM text: "vexa-" and
// sixteen hexadecimal digits of a hash of the comment's page, subtype,
// rectangle, author, creation date and contents, then "x" until the name
// clashes with no /NM of the document and no other such name. Every comment
// written as an element gets one, also one held directly in /Annots. The
// same document gives the same names, wherever its comments stand in their
// pages' lists, so an import of an exported file finds the comments it
// came from. Comments alike share one hash, and the k-th of them has k x's:
// the names are kept as the hash and a count, never spelled out, so that a
// page of many such comments costs their number, not their names' length.
struct DerivedName {
  cos::ObjectId page;                      // the page object
  std::size_t index = 0;                   // the place in the page's /Annots
  std::optional<cos::ObjectId> reference;  // the comment, when held by reference
  TakenName name;
};
std::vector<DerivedName> derived_comment_names(const cos::Document& document);
std::vector<double> number_list(const cos::Document& document, const cos::Object& value);
// At most four decimals, no trailing zeros, "-0" as "0".
std::string format_number(double value);
bool is_plain_value(const cos::Object& value, std::size_t depth);

// ---- Reading XFDF annotation elements (annotation_read.cpp) -----------------

// The annotation dictionary of an element whose subtype the caller chose;
// none without a four-number rect.
std::optional<cos::Dictionary> read_annotation(pugi::xml_node element, std::string_view subtype,
                                               cos::ObjectId page);
std::vector<double> parse_number_list(std::string_view text);
// An RGB colour from "#RRGGBB".
std::optional<std::array<double, 3>> parse_color(std::string_view text);

// ---- XFDF comment import (comments_import.cpp) ------------------------------

struct Offset {
  double dx = 0;
  double dy = 0;
};
Result<ImportSummary> import_xfdf(cos::Document& document, std::string_view text,
                                  std::optional<std::size_t> fixed_page, std::string_view name_prefix,
                                  std::optional<Offset> offset);
Result<ImportSummary> paste_comments(cos::Document& document, std::string_view text, std::size_t page,
                                     std::string_view name_prefix, std::optional<Offset> offset);
std::optional<cos::Array> shift_numbers(const cos::Object& value, double dx, double dy);

// ---- Placing imported comments (place.cpp) ----------------------------------

std::expected<cos::ObjectId, cos::Error> place_annotation(cos::Document& document, cos::ObjectId page,
                                                          cos::Dictionary comment);
std::expected<void, cos::Error> add_popup(cos::Document& document, cos::ObjectId page, cos::ObjectId parent,
                                          const Rect& rect, bool open);
std::optional<Rect> read_rect(const cos::Document& document, const cos::Object& value);

// ---- Pasting comments (paste.cpp) -------------------------------------------

bool looks_like_xfdf(std::string_view text);
// The box the pasted comments cover together, for placing them.
std::optional<Rect> parse_pasted_comments(std::string_view text);

}  // namespace vexa::xfdf
