// Batches of XFA form scripts: the state a caller opens for one purpose
// (the opening scripts, a field's change and exit scripts, a button's click,
// imported data) and closes once, the context it shares with the caller,
// the script model kept current across the batch, the results applied to
// the fields, the data and the overrides, the layout after scripts and the
// end of the batch.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "cos/document.hpp"
#include "engine/session.hpp"
#include "forms/fields/model.hpp"
#include "js/xfa/session.hpp"
#include "xfa/data/tree.hpp"
#include "xfa/data/values/script_edits.hpp"
#include "xfa/model/field_map.hpp"
#include "xfa/overrides.hpp"
#include "xfa/model/script_model.hpp"
#include "xfa/model/template.hpp"

namespace vexa::engine::scripts {

// Limits of one batch.
inline constexpr std::uint64_t kMaxBatchScripts = 2'000;
inline constexpr std::uint64_t kMaxBatchLayouts = 50;
// Output kept per form change.
inline constexpr std::size_t kMaxConsoleLines = 1'000;
inline constexpr std::size_t kMaxNotices = 100;
inline constexpr std::size_t kMaxMessageBoxes = 100;

// What a caller shares with its batch; it outlives the batch.
struct ScriptContext {
  FormEffects change;
  std::uint64_t page_count = 0;
  // The data writer's carried state, handed to and returned by each commit.
  std::optional<cos::ObjectId> writer_state;
  std::uint32_t seconds = 1;
  // The script session answered that it is lost: no script of this context
  // runs any more.
  bool ran_too_long = false;
};

// The script context of an edit: the edit's form change, page count, XFA
// writer state and script seconds taken out of the edit context, and given
// back (with the ran-too-long flag or-ed in) once the batch is over.
ScriptContext script_context(EditContext& edit);
void return_context(EditContext& edit, ScriptContext&& context);

// A change of the XFA data: a value, a row count or a row removal.
using DataChange = xfa::data::DataEdit;

// What the results need to know of one AcroForm field.
struct FieldFacts {
  std::vector<std::string> values;  // export values of its options (/Opt) or on states
  std::string on_value = "1";       // a check box's on state
  bool multi_select = false;
  vexa::forms::FieldKind kind{};
};

using NodeFields = std::unordered_map<xfa::som::Path, std::vector<std::string>, xfa::data::PathHash>;

// What the form's JavaScript calculations answered, kept beside the form's
// template from one batch to the next. An answer is kept only when it came
// from nothing but the node values the run read (no clock, chance or other
// class that may answer differently, no output but value changes); a
// request for the same script with the same limits, over a model of the
// same shape whose nodes hold the values read then, gets that answer again
// without a run. Any other request runs.
class CalculationRecord {
 public:
  // Kept answers, and the bytes of their texts, beyond which none is added.
  static constexpr std::size_t kMaxEntries = 20'000;
  static constexpr std::size_t kMaxBytes = 8u << 20;
  static constexpr std::size_t kMaxInputs = js::xfa::kMaxValueReads;

  // The kept answer for the request, when it still holds.
  std::optional<js::xfa::SessionAnswer> find(const js::xfa::SessionRequest& request, std::uint64_t page_count);
  // Keeps the answer of a request that ran, when it may be kept.
  void keep(const js::xfa::SessionRequest& request, std::uint64_t page_count,
            const js::xfa::SessionAnswer& answer);

 private:
  struct Entry {
    std::string source;
    std::string event;
    std::string new_text;
    std::string prev_text;
    std::uint64_t loop_limit = 0;
    std::uint64_t recursion_limit = 0;
    std::uint64_t page_count = 0;
    std::uint8_t language = 0;
    js::xfa::SessionAnswer answer;
    std::size_t bytes = 0;
  };
  bool has_shape(const std::shared_ptr<const js::xfa::ScriptNode>& model);

  std::mutex mutex_;
  // The model the answers were kept over, and the last other model found
  // to have its shape.
  std::shared_ptr<const js::xfa::ScriptNode> shape_;
  std::shared_ptr<const js::xfa::ScriptNode> checked_;
  // The nodes of the last model an answer was checked against, by their
  // places in its store.
  std::shared_ptr<const js::xfa::ScriptNode> ordered_;
  std::vector<const js::xfa::ScriptNode*> order_;
  std::unordered_map<std::string, Entry> entries_;  // by the script's node path
  std::size_t bytes_ = 0;
};

// The record of the form's calculations, one per template object while it
// lives; none without a template.
std::shared_ptr<CalculationRecord> calculation_record(const std::shared_ptr<const xfa::Template>& form);

struct ScriptBatch {
  std::optional<xfa::ScriptModel> model;
  // The session's copy of the model, made once and shared by the requests
  // that follow until the model changes.
  std::shared_ptr<const js::xfa::ScriptNode> session_model;
  std::optional<js::xfa::Session> session;  // none, or prepared (no channels) / running
  std::shared_ptr<CalculationRecord> calculations;
  std::vector<DataChange> data_changes;
  std::optional<xfa::DataTree> data;
  std::uint64_t limit_ms = 0;
  std::chrono::steady_clock::time_point started;
  cos::Document document;
  std::shared_ptr<const xfa::Template> form;
  ScriptContext* context = nullptr;  // the caller's, never null in an open batch
  std::uint64_t scripts_run = 0;
  std::uint64_t scripts_skipped = 0;
  // Calculations answered from the record without a run (counted in
  // scripts_run too).
  std::uint64_t answers_reused = 0;
  std::uint64_t relayouts = 0;
  std::uint64_t dropped = 0;
  xfa::Overrides overrides;
  std::map<std::string, std::vector<std::string>> pending_fields;
  std::optional<xfa::FieldSomMap> som_index;
  std::optional<NodeFields> node_fields;
  std::optional<std::unordered_map<std::string, FieldFacts>> field_list;
  std::uint64_t values_changed = 0;
  std::uint64_t rows_changed = 0;
  std::uint64_t objects_changed = 0;
  bool relayout_pending = false;
  bool truncation_noted = false;
  bool overrides_changed = false;
};

// ---- The batch and its model (script_batch.cpp) ------------------------------

// A batch over the caller's copy of the document: data and overrides read
// from it, everything else empty, `started` now.
ScriptBatch open_batch(cos::Document document, std::shared_ptr<const xfa::Template> form,
                       ScriptContext& context, std::uint64_t limit_ms);
const xfa::ScriptModel& ensure_script_state(ScriptBatch& batch);
std::vector<xfa::ScriptEntry> find_field_scripts(ScriptBatch& batch, std::string_view path,
                                                 std::string_view event);
void record_data_change(ScriptBatch& batch, DataChange change);

// ---- Applying results (script_apply.cpp) -------------------------------------

const xfa::FieldSomMap& som_field_index(ScriptBatch& batch);
const std::unordered_map<std::string, FieldFacts>& field_list(ScriptBatch& batch);
// A value a script set on the node at `som_path`, for the fields bound to it.
void apply_values(ScriptBatch& batch, std::string_view som_path, std::string_view value);
// Writes the pending data, field values and overrides into the batch's
// document.
std::expected<void, std::string> commit_changes(ScriptBatch& batch);

// ---- Events and calculations (script_events.cpp) -----------------------------

struct NotRun {};
using EventResult = std::variant<NotRun, std::string /* error */, js::xfa::SessionAnswer>;
// `prev_text` is what the field held before the change being judged (its
// previous raw value), empty for every other event.
EventResult run_field_event(ScriptBatch& batch, const xfa::ScriptEntry& entry, std::string_view change_text,
                            std::string_view prev_text = {});
// Whether a validate or change script's result refuses the value it was
// run for: an effect that failed, a script that failed, timed out or was
// abandoned, or one that answered false. A script the batch's limits
// skipped refuses nothing; the batch reports the skip when it closes.
bool value_refused(const EventResult& result);
// The notice of an event that did not end well: the text of an effect that
// failed, or of the script's error, or that the session abandoned it; none
// for an event that ended well or did not run.
std::optional<std::string> failure_notice(const EventResult& result, const xfa::ScriptEntry& entry);
// Whether an event's result ends the run of scripts it belongs to: an
// effect that could not be carried out, or a script the session abandoned.
// A script that failed does not: what it did before its error stays done
// (all of it undone when a limit stopped it), and its error is already a
// notice of the batch.
bool ends_run(const EventResult& result);
std::expected<void, std::string> run_calculations(ScriptBatch& batch);
void push_message_box(ScriptBatch& batch, js::Message message);
// The session's copy of the form's script model node.
js::xfa::ScriptNode copy_script_model(const xfa::ScriptNode& node);

// ---- Layout after scripts and the end (script_finish.cpp) --------------------

struct BatchCounts {
  std::uint64_t values = 0;
  std::uint64_t rows = 0;
  std::uint64_t objects = 0;
};
std::expected<void, std::string> relayout_after_scripts(ScriptBatch& batch);
// Closes the batch: its session, model, caches and pending changes are let
// go whatever the outcome; `batch.document`, as the batch left it, stays
// for the caller to take.
std::expected<BatchCounts, std::string> finish_scripts(ScriptBatch&& batch);

// ---- A field's script run as an edit (form_script_runs.cpp) -----------------

// Runs the `event` scripts of the field at the SOM `path` of the edit
// context's XFA form in one batch over `model`, then the calculations, and
// closes the batch; the first failure, "{path} has no {event} script", or
// the batch's closing notice is the message.
std::expected<void, std::string> run_form_script(cos::Document& model, EditContext& context,
                                                 std::string_view path, std::string_view event);

}  // namespace vexa::engine::scripts
