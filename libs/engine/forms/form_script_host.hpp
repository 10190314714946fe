// The engine's JavaScript host for form filling. A ScriptHook is the record
// that the JavaScript runs on one document work on: what the script host is
// told about the document, the document-level scripts, a private copy of
// the object model, and what the runs leave behind (message boxes, console
// lines, requests to the viewer, errors). It is also the forms::ScriptHost
// through which form filling hands the custom field scripts it does not
// evaluate itself to the script thread.
//
// Scripts come from the document and are untrusted: every run gets a fresh
// engine context on its own thread, bounded by the host's deadline, memory
// cap, stack quota and the loop and recursion limits below. A run that
// fails or is stopped changes no field. Requests are data handed back to
// the caller, never carried out.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "forms/fields/model.hpp"
#include "forms/fill/script_host.hpp"
#include "js/records.hpp"

namespace vexa::engine {

struct FormEffects;

namespace scripts {

// The budget of every field script and JavaScript run of a document.
inline constexpr std::uint64_t kScriptLoopLimit = 1'000'000;
inline constexpr std::uint64_t kScriptRecursionLimit = 256;

class ScriptHook final : public vexa::forms::ScriptHost {
 public:
  // A hook over its own copy of the model, with no facts and empty lists
  // (forms::form_facts fills the facts).
  explicit ScriptHook(cos::Document model) : document(std::move(model)) {}

  // ---- What the script host is told about the document ----
  std::string name;  // the display name
  std::vector<std::pair<std::string, std::string>> info;
  std::uint64_t page_count = 0;
  // The page a run counts as shown (0-based); the engine shows none, so 0.
  std::uint64_t current_page = 0;
  bool is_xfa = false;
  // The document-level scripts, run before every field script.
  std::vector<std::string> document_scripts;

  // ---- What the runs leave (folded in by run_value) ----
  std::vector<js::Message> message_boxes;
  std::vector<std::string> console;
  std::vector<js::HostRequest> host_requests;
  std::vector<std::string> errors;
  // The document-script errors already put into `errors`: each is reported
  // once for the life of the hook, however many scripts run.
  std::vector<std::string> reported_errors;

  // The hook's own copy of the object model, read for widget flags.
  cos::Document document;
  // Display values by first widget, computed once for the life of the hook.
  std::map<vexa::forms::ObjRef, std::uint32_t> display_cache;
  // A run was stopped by one of its guards (deadline, processor-time budget
  // or memory cap): later runs are skipped (run_value answers their value
  // unchanged, run_event none), so that an edit of a form whose scripts all
  // loop costs one stopped run, not one per field; the edit then turns the
  // document's scripts off.
  bool ran_too_long = false;

  // The facts in the shape a run takes them.
  js::DocumentInfo document_info() const;

  // Runs the script and keeps its output; a failed or stopped run answers
  // ScriptOutcome::failed with its notice ("{field} ({event}): {error}"),
  // also kept in `errors`. A skipped run answers the value unchanged.
  vexa::forms::ScriptOutcome run_value(vexa::forms::ScriptEventKind kind, std::string_view script,
                                       const vexa::forms::Field& field, std::string_view value,
                                       std::span<const vexa::forms::Field> fields);
  // Runs the script and keeps nothing of it; a failed run answers none.
  std::optional<vexa::forms::ScriptOutcome> run_event(vexa::forms::ScriptEventKind kind,
                                                      std::string_view script,
                                                      const vexa::forms::Field& field, std::string_view value,
                                                      std::span<const vexa::forms::Field> fields);

  vexa::forms::ScriptOutcome run(vexa::forms::ScriptEventKind kind, std::string_view script,
                                 const vexa::forms::Field& field, std::string_view value,
                                 std::span<const vexa::forms::Field> fields) override {
    return run_value(kind, script, field, value, fields);
  }
  std::optional<vexa::forms::ScriptOutcome> try_run(vexa::forms::ScriptEventKind kind,
                                                    std::string_view script, const vexa::forms::Field& field,
                                                    std::string_view value,
                                                    std::span<const vexa::forms::Field> fields) override {
    return run_event(kind, script, field, value, fields);
  }

  // Moves the five lists into the effects (message boxes as their texts,
  // requests as request_text; errors as notices, the reported ones marked
  // to be shown once per document) and leaves them empty.
  void move_output(FormEffects& effects);
};

// Runs one field script with the snapshots of `fields` and the hook's
// facts and document scripts. With `fold`, the run's output goes into the
// hook's lists (save-as and side-panel requests turned into console lines).
// None when the hook runs no more scripts (ran_too_long); for a failed or
// stopped run ScriptOutcome::failed with its notice; otherwise the event's
// value, the fields it changed, the last message box when it rejected the
// event, and whether it accepted it.
std::optional<vexa::forms::ScriptOutcome> run_field_script(
    ScriptHook& hook, vexa::forms::ScriptEventKind kind, std::string_view script, std::string_view field_name,
    std::string_view value, std::span<const vexa::forms::Field> fields, bool fold);

// A short text of a request for the document's list of script requests:
// "reset form", "reset form: a, b", "print", "go to page 3", "open URL
// {url}", "submit form to {url}", "set focus to {field}", "beep", "save as",
// "show the {panel} panel", "mail the document" (" to {recipients}"),
// "menu item {name}".
std::string request_text(const js::HostRequest& request);

}  // namespace scripts

namespace forms {

// The hook for the JavaScript runs on a document: its name, string entries
// of /Info, page count, whether it carries an XFA form, its document-level
// scripts (none for an XFA form the program laid out), a copy of the model
// and empty lists. Never fails.
scripts::ScriptHook form_facts(const cos::Document& model, std::string_view display_name);

// The phrase for what a form's scripts changed when the document was
// opened, from three counts (field values; rows added or removed; objects
// shown, hidden or locked): "2 field values, 1 shown, hidden or locked
// object". Counts of 0 are left out; all three 0 give an empty text.
std::string change_summary(std::uint64_t fields, std::uint64_t rows, std::uint64_t objects);

// Sets every field of the full name (vexa::forms::set_field_values), with
// its scripts and the recalculation run through the facts when there are
// any, else with none run; `current`, when given, is the form as the model
// holds it now.
std::expected<void, vexa::forms::FormError> set_values_with_scripts(scripts::ScriptHook* facts,
                                                                    std::string_view name,
                                                                    cos::Document& model,
                                                                    const vexa::forms::FieldValue& value,
                                                                    const vexa::forms::Form* current = nullptr);

}  // namespace forms
}  // namespace vexa::engine
