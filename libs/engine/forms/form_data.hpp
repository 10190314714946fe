// The session's form data exchange: importing a data file (or the comments
// of another PDF) into a document as one edit, pasting copied comments,
// exporting a document's form data and comments as a file, and merging the
// field values of many data files into one table. The formats themselves
// are the exchange module's (xfdf) and, for XFA forms, the XFA data
// writer's and importer's.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "engine/edit_op.hpp"
#include "engine/scripts/script_batch.hpp"
#include "engine/session.hpp"
#include "xfdf/common.hpp"
#include "xfdf/xfdf.hpp"

namespace vexa::engine {

// Whether the five bytes "%PDF-" lie within the first min(size, 1024) bytes.
bool pdf_signature_near_start(std::string_view bytes);

// The texts in order with one space between neighbours, none trimmed or
// left out: the one text of an OCR review entry made of its pieces.
std::string join_texts(std::span<const std::string> texts);

namespace forms {

namespace msg {

inline constexpr std::string_view kNoComments = "the clipboard holds no comments";
inline constexpr std::string_view kXdpNeedsXfa =
    "XDP holds XFA form data; this document is not an XFA form (use .xml, .csv or .txt)";
// "Imported XFA data: {} node(s)", a form message of an XFA data import.
std::string imported_xfa_nodes(std::uint64_t nodes);
// "{name}: the file's text is not valid UTF-8; what could not be read shows
// as U+FFFD", the warning of an import that read such text.
std::string invalid_utf8(std::string_view name);
// "{name}: the form refused the file's value for {count} field(s): {names}",
// the first kShownNames names and how many more.
std::string values_not_set(std::string_view name, std::span<const std::string> fields);
// "laying the form out again failed unexpectedly ({})", with "unknown
// error" when the failure says nothing.
std::string layout_crashed(std::string_view what);
// "{} field value(s) taken from the imported data", a console line.
std::string values_taken(std::uint64_t fields);
// "{field}: an XFA form keeps a PNG, JPEG, GIF, BMP or TIFF picture; choose
// one of those".
std::string picture_kind_refused(std::string_view field);
// "{field}: the picture could not be written into the form's data".
std::string picture_not_written(std::string_view field);

}  // namespace msg

// The most field names one warning lists.
inline constexpr std::size_t kShownNames = 5;
// The start of a data file that is looked at to tell XFA data apart.
inline constexpr std::size_t kXfaSniffBytes = 65'536;
// The most prologue items (instructions, comments, declarations) skipped
// before the root element.
inline constexpr std::size_t kXfaSniffPrologue = 100;

// Whether an XML text is XFA data (an XDP, datasets or data document): its
// root element, after a byte order mark, white space and at most 100
// prologue items, has a local name other than xfdf, html, body and fields.
bool is_xfa_data(std::string_view text);

// The arm of EditOp::ImportData: the comments of another PDF, XFA data into
// an XFA form's datasets, or a form data or comment file through the
// exchange module into a copy of the model that replaces it on success.
std::expected<void, Error> import_data(cos::Document& model, const EditOp::ImportData& op,
                                       EditContext& context);

// The arm of EditOp::PasteComments: the XFDF text's comments onto the page,
// named after a fresh identifier; "the clipboard holds no comments" when
// none was pasted.
std::expected<void, Error> paste_comments(cos::Document& model, const EditOp::PasteComments& op,
                                          EditContext& context);

// The bytes of a data file of the document's form data and/or comments in
// the format; the document is not changed. XML of an XFA form is its data
// alone, XDP its whole datasets; XDP of any other document is refused.
std::expected<std::string, Error> export_form_data(const Session& session, std::uint64_t id,
                                                   xfdf::DataFormat format, bool with_comments,
                                                   bool with_fields);

// The XFDF text of the chosen comments (page and index, as the comment
// listing numbers them from 0) with their replies, for the comment
// clipboard; the document is not changed.
std::expected<std::string, Error> copy_comments(const Session& session, std::uint64_t id,
                                                std::span<const xfdf::CommentSlot> selection);

// ---- Putting XFA data into the fields (form_import.cpp) ----------------------

// The time a layout after imported data may take, per second of the
// form's script time.
inline constexpr std::uint32_t kImportLayoutMsPerSecond = 3'000;

// Copies the values the XFA data gives the fields into them (without
// scripts) and answers the full names of the fields written, in data order;
// never fails.
std::vector<std::string> apply_data_values(cos::Document& model);

// The last step of an edit that changed the XFA data as a whole (a data
// file imported, `after_import`, or a picture written): a scripted form is
// laid out again (and calculated after an import), then the data values are
// copied into the fields. Failures become notices of the context.
void apply_imported_data(cos::Document& model, scripts::ScriptContext& context,
                         const std::shared_ptr<const xfa::Template>& scripted_template, bool after_import);

// The export value of the first option whose export value or display text
// equals `text`, else `text`.
std::string choice_export_value(std::span<const vexa::forms::FieldOption> options, std::string_view text);

// "image/jpeg", "image/png", "image/gif", "image/bmp" or "image/tiff" by
// the bytes' signature; none for any other picture.
std::optional<std::string_view> picture_mime_type(std::string_view bytes);

// The content type an XFA form keeps the picture of the field `name` under,
// when the document has XFA packets and such a field; none for any other
// document or field. A picture of a kind the form cannot keep is refused
// with msg::picture_kind_refused.
std::expected<std::optional<std::string_view>, Error> xfa_picture_type(const cos::Document& model,
                                                                       std::string_view name,
                                                                       std::string_view bytes);

// Stores the picture into the data node of the XFA field `name` (its SOM
// path, resolved against the form's template) and copies the changed data
// into the fields; msg::picture_not_written when nothing was stored.
std::expected<void, Error> keep_picture_in_data(cos::Document& model, std::string_view name,
                                                std::string_view content_type, cos::BytesView bytes,
                                                EditContext& context);

// One input of merge_data_rows: the name shown in messages and the bytes.
struct DataInput {
  std::string label;
  std::string_view bytes;
};

// The merged table and what was found reading its inputs.
struct MergedRows {
  std::string csv;
  // One msg::invalid_utf8 per text input that was not valid UTF-8.
  std::vector<std::string> warnings;
};

// The CSV table of the inputs' field values, one row per input and one
// column per field name; the first input that cannot be read gives
// "{label}: {reason}".
std::expected<MergedRows, std::string> merge_data_rows(std::span<const DataInput> inputs);

}  // namespace forms
}  // namespace vexa::engine
