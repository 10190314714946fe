/*
 * Runs a named tool against a session and answers the protocol methods that list and call tools
 * and read resources. A call goes from Dispatcher::call_tool to dispatch::call_tool, which checks
 * the arguments against the tool's catalogue row, finds its handler in a static table and runs it
 * while the session holds a record of the call's input files. In compact mode two extra tools
 * stand in front: one searches the catalogue, the other unpacks an inner name and arguments and
 * sends them down the same path. Failures stay values throughout, and the last step decides
 * whether the client sees a failed tool result or a request error.
 */
#include "automation/dispatcher.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "automation/actions/action_tools.hpp"
#include "automation/accessibility/autotag_tools.hpp"
#include "automation/accessibility/check_tools.hpp"
#include "automation/review/compare_tools.hpp"
#include "automation/accessibility/fix_tools.hpp"
#include "automation/ocr/ocr_dictionary.hpp"
#include "automation/ocr/ocr_files.hpp"
#include "automation/ocr/ocr_review.hpp"
#include "automation/ocr/ocr_tables.hpp"
#include "automation/ocr/ocr_tools.hpp"
#include "automation/export/office_tools.hpp"
#include "automation/accessibility/pdfa_tools.hpp"
#include "automation/review/print_readiness.hpp"
#include "automation/accessibility/review_tools.hpp"
#include "automation/accessibility/tag_tools.hpp"
#include "automation/documents/assemble.hpp"
#include "automation/documents/attachment_tools.hpp"
#include "automation/documents/batch.hpp"
#include "automation/documents/audit_tools.hpp"
#include "automation/editing/background_tools.hpp"
#include "automation/documents/bates_tools.hpp"
#include "automation/documents/bookmark_io.hpp"
#include "automation/documents/bookmark_tools.hpp"
#include "automation/catalogue.hpp"
#include "automation/documents/command_tools.hpp"
#include "automation/comments/comment_list.hpp"
#include "automation/comments/comment_paste.hpp"
#include "automation/comments/comment_preview.hpp"
#include "automation/comments/comment_summary.hpp"
#include "automation/comments/comment_threads.hpp"
#include "automation/comments/comment_tools.hpp"
#include "automation/comments/comments.hpp"
#include "automation/pages/content_tools.hpp"
#include "automation/pages/enhance_tools.hpp"
#include "automation/documents/doc_info.hpp"
#include "automation/documents/doc_tools.hpp"
#include "automation/documents/document_settings.hpp"
#include "automation/editing/edit_tools.hpp"
#include "automation/documents/export_tools.hpp"
#include "automation/editing/fill_sign.hpp"
#include "automation/editing/fill_sign_date.hpp"
#include "automation/editing/flatten_tools.hpp"
#include "automation/forms/action_tools.hpp"
#include "automation/forms/data_tools.hpp"
#include "automation/forms/detect_tools.hpp"
#include "automation/forms/form_tools.hpp"
#include "automation/forms/props_tools.hpp"
#include "automation/forms/script_tools.hpp"
#include "automation/handler.hpp"
#include "automation/editing/image_tools.hpp"
#include "automation/pages/link_tools.hpp"
#include "automation/editing/mark_tools.hpp"
#include "automation/pages/measure_tools.hpp"
#include "automation/pages/model_tools.hpp"
#include "automation/pages/object_tools.hpp"
#include "automation/documents/optimize_tools.hpp"
#include "automation/printing/printing.hpp"
#include "automation/documents/page_files.hpp"
#include "automation/pages/page_listings.hpp"
#include "automation/pages/page_settings.hpp"
#include "automation/pages/page_tools.hpp"
#include "automation/pending_tools.hpp"
#include "automation/redact/redact_tools.hpp"
#include "automation/pages/render_tools.hpp"
#include "automation/resources.hpp"
#include "automation/documents/space_audit.hpp"
#include "automation/documents/split_tool.hpp"
#include "automation/pages/text_edit_tools.hpp"
#include "automation/pages/text_listings.hpp"
#include "automation/pages/text_style_tools.hpp"
#include "automation/pages/text_tools.hpp"
#include "automation/tool_search.hpp"
#include "automation/pages/view_tools.hpp"

namespace vexa::automation {
namespace dispatch {

using json = nlohmann::json;

namespace {

using JsonHandler = JsonAnswer (*)(engine::Session&, const json&);
using OutputHandler = OutputAnswer (*)(engine::Session&, const json&);

// One tool's handler: it answers a JSON value (wrapped as the output's one
// item) or builds its output itself (the tools whose answers hold images).
struct Route {
  // Compared byte for byte with the name in the catalogue row, so the two spellings must agree
  // exactly, case included.
  std::string_view name;
  // Each row sets exactly one of the two handlers. A row for an image tool writes nullptr here so
  // that its function lands in the next member.
  JsonHandler answer = nullptr;
  // Tested first by call_tool. When it is null the JSON handler is called without a further check,
  // so a row with neither handler would call through a null pointer.
  OutputHandler output = nullptr;
};

// The routing table, in byte order of the names.
const Route ROUTES[] = {
    {"accessibility_autotag_apply", accessibility_tools::accessibility_autotag_apply},
    {"accessibility_autotag_form_fields", accessibility_tools::accessibility_autotag_form_fields},
    {"accessibility_autotag_preview", accessibility_tools::accessibility_autotag_preview},
    {"accessibility_check", accessibility_tools::accessibility_check},
    {"accessibility_figures", accessibility_tools::accessibility_figures},
    {"accessibility_find_untagged", accessibility_tools::accessibility_find_untagged},
    {"accessibility_fix", accessibility_tools::accessibility_fix},
    {"accessibility_mark_tag_artifact", accessibility_tools::accessibility_mark_tag_artifact},
    {"accessibility_move_tag", accessibility_tools::accessibility_move_tag},
    {"accessibility_report", accessibility_tools::accessibility_report},
    {"accessibility_review_html", accessibility_tools::accessibility_review_html},
    {"accessibility_review_load", accessibility_tools::accessibility_review_load},
    {"accessibility_review_record", accessibility_tools::accessibility_review_record},
    {"accessibility_review_save", accessibility_tools::accessibility_review_save},
    {"accessibility_set_alt", accessibility_tools::accessibility_set_alt},
    {"accessibility_set_tag_property", accessibility_tools::accessibility_set_tag_property},
    {"accessibility_tag_content", accessibility_tools::accessibility_tag_content},
    {"accessibility_tags", accessibility_tools::accessibility_tags},
    {"action_list", action_tools::action_list},
    {"action_run", action_tools::action_run},
    {"attachment_add", attachment_tools::attachment_add},
    {"attachment_delete", attachment_tools::attachment_delete},
    {"bookmark_add", bookmark_tools::bookmark_add},
    {"bookmark_copy", bookmark_io::bookmark_copy},
    {"bookmark_delete", bookmark_tools::bookmark_delete},
    {"bookmark_export", bookmark_io::bookmark_export},
    {"bookmark_from_structure", bookmark_tools::bookmark_from_structure},
    {"bookmark_from_text_styles", bookmark_tools::bookmark_from_text_styles},
    {"bookmark_import", bookmark_io::bookmark_import},
    {"bookmark_list", bookmark_io::bookmark_list},
    {"bookmark_move", bookmark_tools::bookmark_move},
    {"bookmark_rename", bookmark_tools::bookmark_rename},
    {"bookmark_set_page", bookmark_tools::bookmark_set_page},
    {"bookmark_set_style", bookmark_tools::bookmark_set_style},
    {"command_batch", conventions::command_batch},
    {"command_list", conventions::command_list},
    {"command_run", nullptr, conventions::command_run},
    {"comment_add", comments::comment_add},
    {"comment_delete", comments::comment_delete},
    {"comment_edit", comments::comment_edit},
    {"comment_image_preview", nullptr, comments::comment_image_preview},
    {"comment_list", comments::comment_list},
    {"comment_lock", comments::comment_lock},
    {"comment_mark", comments::comment_mark},
    {"comment_reply", comments::comment_reply},
    {"comment_set_status", comments::comment_set_status},
    {"comments_copy", comments::comments_copy},
    {"comments_hide", comments::comments_hide},
    {"comments_paste", comments::comments_paste},
    {"comments_summarize", comments::comments_summarize},
    {"content_copy", content_tools::content_copy},
    {"content_delete", content_tools::content_delete},
    {"content_list", content_tools::content_list},
    {"content_update", content_tools::content_update},
    {"doc_audit_redactions", audit_tools::doc_audit_redactions},
    {"doc_audit_space", space::doc_audit_space},
    {"doc_backdrops", documents::doc_backdrops},
    {"doc_background", documents::doc_background},
    {"doc_batch", batch::doc_batch},
    {"doc_bates_multi", bates::doc_bates_multi},
    {"doc_close", doc_tools::doc_close},
    {"doc_combine", assemble::doc_combine},
    {"doc_compare", review_tools::doc_compare},
    {"doc_compare_mark", review_tools::doc_compare_mark},
    {"doc_compare_report", review_tools::doc_compare_report},
    {"doc_create", assemble::doc_create},
    {"doc_create_multiple", assemble::doc_create_multiple},
    {"doc_export_all_images", documents::doc_export_all_images},
    {"doc_export_data", forms::export_data_tool},
    {"doc_export_images", documents::doc_export_images},
    {"doc_export_office", export_tools::doc_export_office},
    {"doc_export_text", documents::doc_export_text},
    {"doc_flatten", flatten_tools::doc_flatten},
    {"doc_header_footer", documents::doc_header_footer},
    {"doc_hidden_info", redact::doc_hidden_info},
    {"doc_import_data", forms::import_data_tool},
    {"doc_info", doc_tools::doc_info},
    {"doc_initial_view", settings::doc_initial_view},
    {"doc_inspect", conventions::doc_inspect},
    {"doc_list", doc_tools::doc_list},
    {"doc_open", doc_tools::doc_open},
    {"doc_open_revision", edit_tools::doc_open_revision},
    {"doc_optimize", documents::optimize_tool},
    {"doc_print", printing::doc_print},
    {"doc_reduce", documents::doc_reduce},
    {"doc_remove_hidden", redact::doc_remove_hidden},
    {"doc_remove_marks", documents::doc_remove_marks},
    {"doc_revisions", edit_tools::doc_revisions},
    {"doc_save", doc_tools::doc_save},
    {"doc_set_info", edit_tools::doc_set_info},
    {"doc_split", assemble::doc_split},
    {"doc_watermark", documents::doc_watermark},
    {"edit_redo", edit_tools::edit_redo},
    {"edit_undo", edit_tools::edit_undo},
    {"fill_sign_add", comments::fill_sign_add},
    {"fill_sign_date_format", dates::fill_sign_date_format},
    {"form_actions", form_tools::form_actions},
    {"form_add_field", form_tools::form_add_field},
    {"form_add_field_table", form_tools::form_add_field_table},
    {"form_calculation_order", form_tools::form_calculation_order},
    {"form_delete_field", form_tools::form_delete_field},
    {"form_detect_fields", form_tools::form_detect_fields},
    {"form_fields", form_tools::form_fields},
    {"form_fill", form_tools::form_fill},
    {"form_merge_data", forms::merge_data_tool},
    {"form_reset", form_tools::form_reset},
    {"form_set_actions", form_tools::form_set_actions},
    {"form_set_image", form_tools::form_set_image},
    {"form_set_props", form_tools::form_set_props},
    {"form_set_script", form_tools::form_set_script},
    {"form_tab_order", form_tools::form_tab_order},
    {"image_edit", image_tools::image_edit},
    {"image_hit", image_tools::image_hit},
    {"image_save", image_tools::image_save},
    {"js_document_scripts", form_tools::js_document_scripts},
    {"js_enabled", form_tools::js_enabled},
    {"js_run", form_tools::js_run},
    {"js_set_document_script", form_tools::js_set_document_script},
    {"layer_set", settings::layer_set},
    {"link_add", link_tools::link_add},
    {"link_delete", link_tools::link_delete},
    {"link_edit", link_tools::link_edit},
    {"link_list", link_tools::link_list},
    {"link_open", link_tools::link_open},
    {"links_from_urls", link_tools::links_from_urls},
    {"links_remove", link_tools::links_remove},
    {"measure_area", measure_tools::measure_area},
    {"measure_distance", measure_tools::measure_distance},
    {"measure_export", measure_tools::measure_export},
    {"measure_info", measure_tools::measure_info},
    {"measure_list", measure_tools::measure_list},
    {"measure_perimeter", measure_tools::measure_perimeter},
    {"measure_scale", measure_tools::measure_scale},
    {"measure_snap", measure_tools::measure_snap},
    {"model_add", model_tools::model_add},
    {"object_list", object_tools::object_list},
    {"object_move", object_tools::object_move},
    {"ocr_dictionary", ocr_tools::ocr_dictionary},
    {"ocr_export_tables", ocr_tools::ocr_export_tables},
    {"ocr_recognize", ocr_tools::ocr_recognize},
    {"ocr_recognize_files", ocr_tools::ocr_recognize_files},
    {"ocr_review_apply", ocr_tools::ocr_review_apply},
    {"ocr_status", ocr_tools::ocr_status},
    {"ocr_words", ocr_tools::ocr_words},
    {"page_add_image", content_tools::page_add_image},
    {"page_add_text", content_tools::page_add_text},
    {"page_delete", pages::page_delete},
    {"page_duplicate", pages::page_duplicate},
    {"page_enhance_camera", camera::page_enhance_camera},
    {"page_enhance_scan", pages::page_enhance_scan},
    {"page_extract", pages::page_extract},
    {"page_images", listings::page_images},
    {"page_insert_blank", pages::page_insert_blank},
    {"page_insert_file", pages::page_insert_file},
    {"page_move", pages::page_move},
    {"page_number", pages::page_number},
    {"page_render", nullptr, pages::page_render},
    {"page_replace", pages::page_replace},
    {"page_reverse", pages::page_reverse},
    {"page_rotate", pages::page_rotate},
    {"page_set_box", pages::page_set_box},
    {"page_transition_set", pages::page_transition_set},
    {"pdfa_convert", accessibility_tools::pdfa_convert},
    {"pdfa_verify", accessibility_tools::pdfa_verify},
    {"print_readiness", review_tools::print_readiness},
    {"printer_options", printing::printer_options},
    {"printers", printing::printers},
    {"redact_apply", redact::redact_apply},
    {"redact_clear", redact::redact_clear},
    {"redact_mark", redact::redact_mark},
    {"render_preview", nullptr, pages::render_preview},
    {"stamp_custom", comments::stamp_custom},
    {"standards_remove_id", accessibility_tools::standards_remove_id},
    {"text_edit", text_edit_tools::text_edit},
    {"text_edit_layout", text_edit_tools::text_edit_layout},
    {"text_extract", pages::text_extract},
    {"text_find", pages::text_find},
    {"text_font_files", listings::text_font_files},
    {"text_font_import", text_edit_tools::text_font_import},
    {"text_fonts", listings::text_fonts},
    {"text_lines", listings::text_lines},
    {"text_paragraphs", listings::text_paragraphs},
    {"text_script", text_edit_tools::text_script},
    {"text_styles", text::text_styles},
    {"text_word_count", pages::text_word_count},
    {"view_hide_images", view_tools::view_hide_images},
    {"view_hide_text", view_tools::view_hide_text},
    {"view_reading_colors", view_tools::view_reading_colors},
    {"xfa_to_static", form_tools::xfa_to_static},
};

// Shared by the route lookup, the list of routed tools and the error text in call_tool, so that
// all three agree on what is held back.
bool is_pending(std::string_view name) {
  return std::find(PENDING_TOOLS.begin(), PENDING_TOOLS.end(), name) != PENDING_TOOLS.end();
}

// A tool still on the pending list is not served, even when its handler
// is in the table already (waiting for an engine service it calls).
const Route* find_route(std::string_view name) {
  if (is_pending(name)) return nullptr;
  // A plain scan that does not rely on the sorted order: a row out of place is still found, and
  // with two rows of one name the first would win.
  for (const Route& route : ROUTES) {
    // The pointer leads into a static table, so it stays valid for the whole run and callers may
    // keep it.
    if (route.name == name) return &route;
  }
  return nullptr;
}

// The record of the files one tool call reads, kept on the session while
// the call runs, so that its outputs do not replace them; a call made
// inside another (a step of a batch) adds to the outer call's record.
class CallScope {
 public:
  // Whether a record already exists is read once, before the body can create one. The destructor
  // needs that earlier answer, because by then the pointer is set in both cases.
  explicit CallScope(engine::Session& session) : session_(session), outer_(session.call_inputs != nullptr) {
    // Only the outermost call creates the record. For a batch that runs two steps, the batch's
    // scope creates it and both steps find it present and leave it in place.
    if (!outer_) session_.call_inputs = std::make_shared<engine::CallInputs>();
  }
  // Runs on each way out of the call, an exception included, so a record never outlives the
  // outermost call. An inner scope clears nothing, since the outer call still needs its record.
  ~CallScope() {
    if (!outer_) session_.call_inputs.reset();
  }
  // A copy would carry the same outer_ value, and its destructor could then clear the record while
  // the first scope is still in use.
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  // Held by reference, so the session must outlive the scope. That holds for a local variable in a
  // function that was handed the session.
  engine::Session& session_;
  // True when this scope sits inside another call and so does not own the record.
  bool outer_;
};

}  // namespace

// The names come out in table order, which is byte order as long as the table is kept sorted. The
// views refer to string literals and stay valid after the call.
std::vector<std::string_view> routed_tools() {
  std::vector<std::string_view> names;
  for (const Route& route : ROUTES) {
    if (!is_pending(route.name)) names.push_back(route.name);
  }
  return names;
}

// Looks at the table and the pending list only, not at the catalogue. A true answer therefore does
// not by itself mean that call_tool accepts the name, since that also needs a catalogue row.
bool has_handler(std::string_view name) { return find_route(name) != nullptr; }

// Works in a fixed order: shape of the arguments, catalogue row, unknown argument names, required
// arguments, handler. The first check that fails decides the error, and the handler runs only when
// all have passed. Argument types and ranges are not checked here, so a handler can rely on
// required arguments being present and not null, but not on their type.
std::expected<ToolOutput, ToolError> call_tool(engine::Session& session, std::string_view name,
                                               json arguments) {
  // A call without arguments arrives as null and is treated as an empty object, so handlers and
  // the checks below only ever meet an object.
  if (arguments.is_null()) arguments = json::object();
  if (!arguments.is_object()) return std::unexpected(ToolError::invalid("arguments must be a JSON object"));
  // The catalogue is asked before the routing table because its row carries the schema that the
  // next checks need.
  const ToolEntry* row = tools::find_tool(name);
  if (!row) return std::unexpected(ToolError::unknown_tool(std::string(name)));

  const json& schema = row->input_schema;
  // Unknown names are refused before missing ones are looked for, so a misspelt argument is
  // reported as such. If page is required and the call gives pgae, the error names pgae and lists
  // the expected names instead of saying that page is missing.
  if (auto fault = mcp::check_tool_arguments(*row, arguments))
    return std::unexpected(ToolError::invalid(*fault));
  if (schema.is_object()) {
    // A schema with no required list, or with one that is not an array, simply demands nothing.
    auto required = schema.find("required");
    if (required != schema.end() && required->is_array()) {
      for (const json& item : *required) {
        // get_ref on a value that is not a string would throw, so such an item is skipped.
        if (!item.is_string()) continue;
        const std::string& key = item.get_ref<const std::string&>();
        auto given = arguments.find(key);
        // An explicit null counts as missing: {"page": null} fails for a required page just as {}
        // does. For an optional argument the null goes on to the handler, which has to cope with
        // it.
        if (given == arguments.end() || given->is_null()) {
          return std::unexpected(ToolError::invalid(fmt::format("{}: missing argument {}", row->name, key)));
        }
      }
    }
  }

  const Route* route = find_route(row->name);
  if (!route) {
    // find_route answers null both for a pending tool and for a name with no table row. Asking
    // again separates them: a pending tool gives a plain failure, while a catalogue row without a
    // handler is reported like an unknown name.
    if (is_pending(row->name)) {
      return std::unexpected(
          ToolError::failed_owned(fmt::format("{}: this tool is not available yet", row->name)));
    }
    return std::unexpected(ToolError::unknown_tool(std::string(name)));
  }
  // Opened only after all checks, so a refused call leaves the session untouched. The scope lives
  // until the function returns, which covers the handler and the building of its output. It must
  // stay a named variable, because a temporary would end with this statement and the handler would
  // run without a record.
  const CallScope scope(session);
  if (route->output) return route->output(session, arguments);
  auto answer = route->answer(session, arguments);
  // The two expected types differ in their value, so the error is moved across by hand rather than
  // returning the answer as it is.
  if (!answer) return std::unexpected(std::move(answer.error()));
  return ToolOutput::of(std::move(*answer));
}

}  // namespace dispatch

namespace mcp {

using json = nlohmann::json;

namespace {

// These two names are taken by Dispatcher::call_tool in compact mode before any catalogue lookup.
// They are not in the routing table, and tool_call refuses to run either of them.
constexpr std::string_view TOOL_SEARCH = "tool_search";
constexpr std::string_view TOOL_CALL = "tool_call";

// The three flags vary by tool, while openWorldHint is fixed at false for every entry built here.
json annotations(std::string_view title, bool read_only, bool destructive, bool idempotent) {
  return json{{"title", title},
              {"readOnlyHint", read_only},
              {"destructiveHint", destructive},
              {"idempotentHint", idempotent},
              {"openWorldHint", false}};
}

json string_property(std::string_view description) {
  return json{{"type", "string"}, {"description", description}};
}

// A tool result whose single JSON item is `value`.
json json_result(json value) { return tool_result(ToolOutput::of(std::move(value))); }

}  // namespace

// Returns the error text, or nothing when all names are allowed. Only the first offender is
// reported: with a and b allowed, {"a": 1, "c": 2, "d": 3} names c and leaves d for the next
// attempt. Values are not looked at, so an unknown name is refused even when its value is null.
std::optional<std::string> check_argument_names(std::string_view tool_name, const json& arguments,
                                                std::span<const std::string_view> allowed) {
  // Anything but an object passes, null included, so the caller has to check the shape itself,
  // before or after this call.
  if (!arguments.is_object()) return std::nullopt;
  // The members of an object are kept in key order.
  for (const auto& [key, value] : arguments.items()) {
    if (std::find(allowed.begin(), allowed.end(), key) != allowed.end()) continue;
    return fmt::format("{}: unknown argument {} (expected: {})", tool_name, automation::quoted(key),
                       fmt::join(allowed, ", "));
  }
  return std::nullopt;
}

// The allowed names are the keys of the schema's properties, so adding an argument to a tool means
// adding it there, or the call is refused before the handler sees it.
std::optional<std::string> check_tool_arguments(const ToolEntry& row, const json& arguments) {
  const json& schema = row.input_schema;
  // Stays null when the schema has no properties object. Otherwise it points into the catalogue
  // row, which must outlive this call.
  const json* properties = nullptr;
  if (schema.is_object()) {
    auto it = schema.find("properties");
    if (it != schema.end() && it->is_object()) properties = &*it;
  }
  const std::vector<std::string> keys = object_keys_of(properties);
  // These are views into the strings of keys, so keys must stay alive and unchanged until the
  // check returns.
  const std::vector<std::string_view> allowed(keys.begin(), keys.end());
  return check_argument_names(row.name, arguments, allowed);
}

// Written out by hand because the compact listing adds it next to the catalogue's own entries. The
// property names must match TOOL_SEARCH_ARGUMENTS, which is what the call is really checked
// against.
json tool_search_entry() {
  const std::string_view title = "Find VEXA tools";
  return json{
      {"name", TOOL_SEARCH},
      {"title", title},
      {"description",
       "Search and list all VEXA automation tools, including the core tools, with a one-sentence description "
       "each. Filter by query (words matched against name, title and description) and/or category (the name "
       "prefix: doc, page, text, form, \xE2\x80\xA6). With name, return that one tool in full, including its "
       "input_schema. Run a tool with tool_call."},
      {"inputSchema",
       json{
           {"type", "object"},
           {"properties",
            json{{"query", string_property("Words to look for, all of which must match (case-insensitive).")},
                 {"category", string_property("Tool name prefix, e.g. page, text, form, redact.")},
                 {"name", string_property("Exact tool name: return its description and input_schema.")}}},
           {"required", json::array()},
           {"additionalProperties", false}}},
      {"annotations", annotations(title, true, false, true)}};
}

// One entry stands for whichever tool is named inside, so its hints take the cautious side: not
// read only, possibly destructive, and not idempotent.
json tool_call_entry() {
  const std::string_view title = "Run any VEXA tool";
  return json{
      {"name", TOOL_CALL},
      {"title", title},
      {"description",
       "Run any VEXA tool by name with its arguments, exactly as if it were called directly. Find names and "
       "argument schemas with tool_search. The result is the tool's own result."},
      {"inputSchema",
       json{{"type", "object"},
            {"properties",
             json{{"name", string_property("The tool to run, e.g. page_rotate.")},
                  {"arguments",
                   json{{"type", "object"},
                        {"description", "The tool's arguments (see its input_schema from tool_search)."}}}}},
            {"required", json::array({"name"})},
            {"additionalProperties", false}}},
      {"annotations", annotations(title, false, true, false)}};
}

// Works in two ways: with a name it answers that one tool in full, otherwise a filtered list with
// its count and the categories. Null arguments mean no filter at all. Errors are plain text, which
// the dispatcher turns into a failed tool result.
std::expected<json, std::string> tool_search(const json& arguments) {
  if (!arguments.is_null() && !arguments.is_object()) {
    return std::unexpected(
        fmt::format("{} takes an object with optional query, category and name", TOOL_SEARCH));
  }
  if (auto fault = check_argument_names(TOOL_SEARCH, arguments, TOOL_SEARCH_ARGUMENTS)) {
    return std::unexpected(std::move(*fault));
  }
  // One slot for each entry of TOOL_SEARCH_ARGUMENTS, filled by the same index. The size is
  // written out here, so a fourth argument name would write past the end unless this array grows
  // with it.
  std::optional<std::string> given[3];
  for (std::size_t i = 0; i < std::size(TOOL_SEARCH_ARGUMENTS); ++i) {
    // Null arguments leave all slots empty. Without this stop, the comparison and lookup below
    // would work on a value that is not an object.
    if (!arguments.is_object()) break;
    auto it = arguments.find(TOOL_SEARCH_ARGUMENTS[i]);
    // A null filter is the same as one left out, so {"query": null} lists everything the other
    // filters allow.
    if (it == arguments.end() || it->is_null()) continue;
    if (!it->is_string()) {
      return std::unexpected(
          fmt::format("{}: {} must be {}", TOOL_SEARCH, TOOL_SEARCH_ARGUMENTS[i], "a string"));
    }
    given[i] = it->get<std::string>();
  }
  // The binding goes by position, so TOOL_SEARCH_ARGUMENTS must list query, category and name in
  // this order. Swapping two of them there would silently swap their meaning here.
  const auto& [query, category, name] = given;
  const std::vector<ToolEntry>& rows = tools::CATALOGUE.rows();
  // A name overrides the filters: query and category have had their type checked but are otherwise
  // ignored. The match is exact, so a different case or a stray space ends in the error below.
  if (name) {
    for (const ToolEntry& row : rows) {
      if (row.name != *name) continue;
      return json{{"tool", json{{"name", row.name},
                                {"title", row.title},
                                {"category", tools::category(row.name)},
                                {"description", row.description},
                                {"read_only", row.read_only},
                                {"destructive", row.destructive},
                                {"input_schema", row.input_schema}}}};
    }
    return std::unexpected(fmt::format("unknown tool {}; call {} without name to list the tools",
                                       automation::quoted(*name), TOOL_SEARCH));
  }
  const std::optional<std::string> filter = category ? category_filter(*category) : std::nullopt;
  const std::vector<std::string> words = query ? search_words(*query) : std::vector<std::string>{};
  std::vector<std::string> categories;
  // Taken from the whole catalogue and not from the matches, so a search that finds nothing still
  // shows which categories exist.
  for (const ToolEntry& row : rows) categories.emplace_back(tools::category(row.name));
  std::sort(categories.begin(), categories.end());
  // std::unique only drops neighbours that are equal, which is why the sort comes first: doc,
  // page, doc becomes doc, doc, page and then doc, page.
  categories.erase(std::unique(categories.begin(), categories.end()), categories.end());
  std::vector<json> found = match_tools(rows, words, filter);
  // Read before found is moved into the answer; afterwards its size could no longer be relied on.
  const std::size_t count = found.size();
  return json{{"tools", std::move(found)}, {"count", count}, {"categories", std::move(categories)}};
}

// Only unpacks and checks the request; running the inner tool is left to the caller. The result is
// the inner name with its arguments, and whether such a tool exists is not decided here.
std::expected<std::pair<std::string, json>, std::string> tool_call(const json& arguments) {
  if (!arguments.is_object()) {
    return std::unexpected(fmt::format("{} needs an object with name and arguments", TOOL_CALL));
  }
  if (auto fault = check_argument_names(TOOL_CALL, arguments, TOOL_CALL_ARGUMENTS)) {
    return std::unexpected(std::move(*fault));
  }
  auto name = arguments.find("name");
  // The schema's required list is not applied to this tool, so the missing name is caught here. An
  // empty string passes and is left to the catalogue lookup.
  if (name == arguments.end() || !name->is_string()) {
    return std::unexpected(
        fmt::format("{} needs the name of the tool to run; find it with {}", TOOL_CALL, TOOL_SEARCH));
  }
  std::string inner = name->get<std::string>();
  // Neither front tool may be wrapped, so a request unpacks at most one level and cannot nest
  // calls of itself.
  if (inner == TOOL_SEARCH || inner == TOOL_CALL) {
    return std::unexpected(
        fmt::format("{} and {} are called directly, not through {}", TOOL_SEARCH, TOOL_CALL, TOOL_CALL));
  }
  // Left as null when no arguments are given or they are null. dispatch::call_tool turns that into
  // an empty object, so tools without required arguments can be run by name alone.
  json inner_arguments = nullptr;
  if (auto it = arguments.find("arguments"); it != arguments.end() && !it->is_null()) {
    if (!it->is_object()) return std::unexpected(fmt::format("{}: arguments must be an object", TOOL_CALL));
    inner_arguments = *it;
  }
  return std::pair{std::move(inner), std::move(inner_arguments)};
}

namespace {

// The tools/list answer of a mode; it never changes, so it is built once.
json tool_listing(bool compact) {
  const std::vector<ToolEntry>& rows = tools::CATALOGUE.rows();
  json list = json::array();
  if (!compact) {
    for (const ToolEntry& row : rows) list.push_back(tool_list_entry(row));
  } else {
    // The compact list follows the order of CORE_TOOLS, not that of the catalogue.
    for (std::string_view core : CORE_TOOLS) {
      auto it =
          std::find_if(rows.begin(), rows.end(), [&](const ToolEntry& row) { return row.name == core; });
      // A core name without a catalogue row is left out quietly, so the list can be shorter than
      // CORE_TOOLS.
      if (it != rows.end()) list.push_back(tool_list_entry(*it));
    }
    // Added after the core tools and only in this mode, matching call_tool, which gives the two
    // names special treatment only when compact is set.
    list.push_back(tool_search_entry());
    list.push_back(tool_call_entry());
  }
  return json{{"tools", std::move(list)}};
}

}  // namespace

// The first call builds both listings whichever mode it asks for, and the language makes that
// first initialisation safe between threads. Each answer is a copy, so a caller may change its own
// without touching the stored one.
MethodOutcome Dispatcher::list_tools(bool compact) {
  static const json full = tool_listing(false);
  static const json core = tool_listing(true);
  return compact ? core : full;
}

// Returns ready-made JSON text for methods whose answer never varies, or null to say that the
// method has no fixed text. The pointer refers to a static string, so the caller must not free it
// and may keep it.
const std::string* Dispatcher::fixed_result_text(std::string_view method, bool compact) {
  // The listing depends on the mode alone (not on the params, the protocol
  // version or the session), so one text per mode serves every call.
  if (method == "tools/list") {
    // The static sits inside the branch, so each mode's text is only written out when that mode is
    // first asked for.
    if (compact) {
      static const std::string core = write_compact(tool_listing(true));
      return &core;
    }
    static const std::string full = write_compact(tool_listing(false));
    return &full;
  }
  if (method == "resources/templates/list") {
    static const std::string templates = write_compact(resource_templates());
    return &templates;
  }
  return nullptr;
}

// Unpacks the front tools in compact mode and passes everything else to dispatch::call_tool.
// Nearly all failures come back as a result marked as an error, which the client can read and act
// on; only an unknown name in a direct call becomes a protocol error.
MethodOutcome Dispatcher::call_tool(bool compact, const std::string& name, json arguments) {
  if (compact && name == TOOL_SEARCH) {
    if (auto fault = check_argument_names(name, arguments, TOOL_SEARCH_ARGUMENTS)) {
      return error_result(*fault);
    }
    auto answer = tool_search(arguments);
    if (!answer) return error_result(answer.error());
    return json_result(std::move(*answer));
  }
  if (compact && name == TOOL_CALL) {
    if (auto fault = check_argument_names(name, arguments, TOOL_CALL_ARGUMENTS)) {
      return error_result(*fault);
    }
    auto inner = tool_call(arguments);
    if (!inner) return error_result(inner.error());
    // The inner call goes through the same checks as a direct one, so its arguments are tested
    // against the inner tool's own schema.
    auto output = dispatch::call_tool(*session_, inner->first, std::move(inner->second));
    // Uses the inner name, not tool_call, so that the outcome is formed as it would be for a
    // direct call of that tool.
    if (output) return batch_outcome(inner->first, std::move(*output));
    // Here the request itself named a known tool, tool_call, so a wrong inner name is an ordinary
    // failed result with a hint to search. The same name called directly gives a request error
    // further down.
    if (output.error().kind() == ToolError::Kind::UnknownTool) {
      return error_result(fmt::format("unknown tool {}; use tool_search to find the right name",
                                      automation::quoted(inner->first)));
    }
    return error_result(output.error().fmt());
  }
  // An argument the tool does not take is a failed call like any other bad
  // argument (dispatch::call_tool refuses it), so the client sees which
  // names the tool expects; only a tool name that is not known is an error
  // of the request itself.
  auto output = dispatch::call_tool(*session_, name, std::move(arguments));
  // Only the arguments were moved into the call, so name is still intact for the outcome and the
  // errors below.
  if (output) return batch_outcome(name, std::move(*output));
  if (output.error().kind() == ToolError::Kind::UnknownTool) {
    return std::unexpected(RpcError{INVALID_PARAMS, output.error().fmt()});
  }
  return error_result(output.error().fmt());
}

// The mcp:: prefix is needed: without it the name would find this member function first and not
// the free function that takes a session.
MethodOutcome Dispatcher::list_resources() { return mcp::list_resources(*session_); }

MethodOutcome Dispatcher::read_resource(const std::string& uri) { return mcp::read_resource(*session_, uri); }

}  // namespace mcp
}  // namespace vexa::automation
