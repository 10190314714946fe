// Keeping an open document's XFA side in step with its object model: the
// layout state and the scripted template that follow the model's layout
// record, the template the form's scripts run against, and the save and
// reopening of a changed copy that the opening of a form uses.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "cos/save_options.hpp"
#include "engine/session.hpp"
#include "xfa/layout_form.hpp"
#include "xfa/model/packets.hpp"
#include "xfa/model/template.hpp"

namespace vexa::engine::forms {

namespace msg {

// The notices of opening a form, each with the failure's or the change's
// text.
inline constexpr std::string_view kLayoutFailed = "This dynamic XFA form could not be laid out: {}";
inline constexpr std::string_view kLayoutCrashed = "laying it out failed unexpectedly ({})";
inline constexpr std::string_view kDataNotApplied =
    "The values in this form's XFA data could not be applied: {}";
inline constexpr std::string_view kDataCrashed = "reading its data failed unexpectedly ({})";
inline constexpr std::string_view kOpeningScriptsFailed = "The form's scripts could not run: {}";
inline constexpr std::string_view kOpeningScriptsCrashed = "its scripts failed unexpectedly ({})";
inline constexpr std::string_view kOpeningScriptsNotApplied = "The form's scripts could not be applied: {}";
inline constexpr std::string_view kOpeningScriptsChanged =
    "This form's scripts changed it on opening ({}); saving keeps those changes";
inline constexpr std::string_view kScriptRanTooLong =
    "A script of this form ran too long and was abandoned; the form's scripts are off for this document "
    "(reopen it to run them again)";
// A crash that carries no text of its own.
inline constexpr std::string_view kUnknownError = "unknown error";

// "{n} form field value{s} were taken from this form's XFA data (filled in
// by another viewer): {the first kShownDataNames names}{ and {} more}".
std::string values_taken(const std::vector<std::string>& names);

}  // namespace msg

// The most field names the notice of applied data values lists.
inline constexpr std::size_t kShownDataNames = 5;
// The decode limit of an object model opened or reopened at opening.
inline constexpr std::uint64_t kOpenDecodeLimit = 1ull << 30;

// What saving and reopening a changed copy gives: the new bytes and the
// object model read from them.
struct Reloaded {
  SharedFile bytes;
  cos::Document model;
};

// The options of every save made while a document is opened: the time as
// the modification date, the fixed identifier seed, object streams.
cos::SaveOptions opening_save_options(std::int64_t now);

// Saves the model as an incremental update, checks that the display loader
// reads the new bytes and reopens them as an object model. The error is the
// object layer's text, the display loader's refusal of an encrypted file,
// or "the file is not a readable PDF: {}".
std::expected<Reloaded, std::string> save_and_reload(const cos::SaveOptions& options,
                                                     const cos::Document& model);

// save_and_reload of a laid-out copy, with its layout record carried
// through; on error the record is dropped.
struct LaidOut {
  Reloaded reloaded;
  xfa::LayoutSummary layout;
};
std::expected<LaidOut, std::string> save_laid_out(const cos::SaveOptions& options, const cos::Document& model,
                                                  xfa::LayoutSummary layout);

// "laying it out failed unexpectedly ({})".
std::string layout_crash_text(std::string_view message);

// The message of the exception being handled, "unknown error" when it has
// none. Only to be called inside a catch block.
std::string current_fault_text();

// The template of the model when it carries a script (a non-blank script
// of the root subform, of a node under it or of its page set); none when it
// carries none or cannot be read.
std::shared_ptr<const xfa::Template> scripted_template(const cos::Document& model);
// The same for a model whose template was read already: `form` read from
// the XFA text `text`. It serves while the model's XFA text is that text;
// otherwise the model's template is read.
std::shared_ptr<const xfa::Template> scripted_template(const cos::Document& model, const std::string& text,
                                                       std::shared_ptr<const xfa::Template> form);

// Which XFA entries the document's form dictionary (a dictionary or a
// stream's) has, found as the XFA readers find the catalog and the form.
// Those copy both to read one entry, and the form of a long document lists
// every field: a form without XFA is told apart without that, and the
// answer is kept with the document until the catalog or the form changes.
struct XfaEntries {
  bool xfa = false;            // /XFA
  bool layout_record = false;  // /SVXfaLayout
};
XfaEntries xfa_entries(const cos::Document& model);
// xfa::has_xfa, read only where the form dictionary has /XFA.
std::optional<xfa::XfaPresence> xfa_presence(const cos::Document& model);

// Makes the document's XFA layout state follow its model's layout record:
// a record that went away takes the layout state and the scripted template
// with it and leaves only the XFA removal notices among the warnings; a
// record that appeared brings them back (the template only while the
// document's scripts are on). Nothing happens without an object model.
void sync_xfa_layout(OpenDocument& document);

// The layout state kept by an open document for a layout record.
XfaLayoutSummary layout_state(const xfa::LayoutSummary& record);

}  // namespace vexa::engine::forms
