// Opening a batch of XFA scripts over a copy of the document, keeping its
// script model current, finding a field's scripts for an event and logging
// the changes scripts make to the XFA data.
#include "engine/scripts/script_batch.hpp"

#include <algorithm>
#include <utility>

#include "engine/scripts/script_messages.hpp"
#include "xfa/model/packets.hpp"

namespace vexa::engine::scripts {

namespace {

// Templates whose calculations are kept at once; the least recently used
// goes first.
constexpr std::size_t kMaxRecords = 8;
// How deep two models are compared; a deeper model is taken as another.
constexpr std::size_t kMaxShapeDepth = 256;

// Whether two models differ only in their nodes' values (and the formatted
// values made from them).
bool same_shape(const js::xfa::ScriptNode& a, const js::xfa::ScriptNode& b, std::size_t depth) {
  // The root is compared at depth 0, so a node 257 levels below it ends the walk with "different",
  // which also bounds the recursion.
  if (depth > kMaxShapeDepth) return false;
  // Values are left out on purpose, since a changed value must not discard the record. Equal child
  // counts are settled here because the loop below indexes both lists with one counter.
  if (a.max_occur != b.max_occur || a.name != b.name || a.som != b.som || a.presence != b.presence ||
      a.access != b.access || a.min_occur != b.min_occur || a.instance_index != b.instance_index ||
      a.numeric != b.numeric || a.repeatable != b.repeatable || a.node_class != b.node_class ||
      a.ui_element != b.ui_element ||
      a.script_objects != b.script_objects || a.children.size() != b.children.size())
    return false;
  for (std::size_t i = 0; i < a.children.size(); ++i)
    if (!same_shape(a.children[i], b.children[i], depth + 1)) return false;
  return true;
}

// An answer that may be given again: one that read only node values and
// did nothing but change values.
bool repeatable_answer(const js::xfa::SessionAnswer& answer) {
  // Both helpers below rely on this test: the inputs are dereferenced unchecked, and std::get
  // throws for an effect other than ValueChanged.
  return answer.inputs && answer.inputs->size() <= CalculationRecord::kMaxInputs && !answer.error &&
         !answer.abandoned && !answer.stopped_by_limit && answer.console.empty() && answer.notices.empty() &&
         std::ranges::all_of(answer.effects, [](const js::xfa::Effect& effect) {
           return std::holds_alternative<js::xfa::effect::ValueChanged>(effect);
         });
}

std::size_t answer_bytes(const js::xfa::SessionRequest& request, const js::xfa::SessionAnswer& answer) {
  std::size_t bytes = request.node_path.size() + request.source.size() + request.event.size() +
                      request.new_text.size() + request.prev_text.size() + answer.result.value_or("").size() +
                      answer.change.value_or("").size();
  for (const js::xfa::ValueRead& read : *answer.inputs)
    bytes += sizeof read + read.value.size() + read.formatted.value_or("").size();
  for (const js::xfa::Effect& effect : answer.effects) {
    const auto& change = std::get<js::xfa::effect::ValueChanged>(effect);
    bytes += sizeof effect + change.som.size() + change.value.size();
  }
  return bytes;
}

}  // namespace

// Callers hold mutex_, as this may write checked_. The pointer comparisons come first so that
// repeated requests over one model skip the full walk.
bool CalculationRecord::has_shape(const std::shared_ptr<const js::xfa::ScriptNode>& model) {
  if (!shape_ || !model) return false;
  if (model == shape_ || model == checked_) return true;
  if (!same_shape(*model, *shape_, 0)) return false;
  checked_ = model;
  return true;
}

std::optional<js::xfa::SessionAnswer> CalculationRecord::find(const js::xfa::SessionRequest& request,
                                                              std::uint64_t page_count) {
  // A lookup needs the lock too, because it can update checked_, order_ and ordered_.
  std::lock_guard lock(mutex_);
  if (!has_shape(request.model)) return std::nullopt;
  const auto found = entries_.find(request.node_path);
  if (found == entries_.end()) return std::nullopt;
  const Entry& entry = found->second;
  // A node path has one entry, so an answer kept for another event, text or limit at the same path
  // counts as no answer.
  if (entry.source != request.source || entry.event != request.event || entry.new_text != request.new_text ||
      entry.prev_text != request.prev_text || entry.loop_limit != request.loop_limit ||
      entry.recursion_limit != request.recursion_limit || entry.language != request.language ||
      entry.page_count != page_count)
    return std::nullopt;
  // The order belongs to one model object, not to its shape, so a new model of the same shape
  // rebuilds it; further lookups over that model reuse it.
  if (ordered_ != request.model) {
    order_ = js::xfa::store_order(*request.model);
    ordered_ = request.model;
  }
  // The values the script read last time are held against the current model; if they no longer
  // agree, the caller gets nothing and has to run the script.
  if (!js::xfa::inputs_unchanged(order_, *entry.answer.inputs)) return std::nullopt;
  return entry.answer;
}

void CalculationRecord::keep(const js::xfa::SessionRequest& request, std::uint64_t page_count,
                             const js::xfa::SessionAnswer& answer) {
  // A null model must stop here: has_shape would refuse it and the branch below would then empty
  // the record.
  if (!request.model || !repeatable_answer(answer)) return;
  std::lock_guard lock(mutex_);
  if (!has_shape(request.model)) {
    // Another shape: the answers kept over the old one are let go.
    entries_.clear();
    bytes_ = 0;
    shape_ = request.model;
    checked_.reset();
    ordered_.reset();
    order_.clear();
  }
  const std::size_t bytes = answer_bytes(request, answer);
  const auto found = entries_.find(request.node_path);
  // The entry about to be replaced is taken off the total first. With 1000 bytes kept, an old
  // entry of 300 and a new one of 500, the total tested and stored is 1200.
  const std::size_t replaced = found == entries_.end() ? 0 : found->second.bytes;
  // A full record turns new paths away instead of evicting; a path it already holds can still be
  // replaced.
  if (found == entries_.end() && entries_.size() >= kMaxEntries) return;
  if (bytes_ - replaced + bytes > kMaxBytes) return;
  Entry entry{request.source,     request.event,         request.new_text, request.prev_text,
              request.loop_limit, request.recursion_limit, page_count,       request.language,
              answer,             bytes};
  bytes_ = bytes_ - replaced + bytes;
  entries_.insert_or_assign(request.node_path, std::move(entry));
}

// Batches over the same template object share one record, which is how answers outlive a batch.
// Without a template there is no record, and the result is null.
std::shared_ptr<CalculationRecord> calculation_record(const std::shared_ptr<const xfa::Template>& form) {
  if (!form) return nullptr;
  using Kept = std::pair<std::weak_ptr<const xfa::Template>, std::shared_ptr<CalculationRecord>>;
  static std::mutex mutex;
  static std::vector<Kept> records;  // most recently used last
  std::lock_guard lock(mutex);
  // Records of destroyed templates go first, so they take up none of the places counted below.
  std::erase_if(records, [](const Kept& kept) { return kept.first.expired(); });
  // Neither owner ordering before the other means both pointers share one control block, which can
  // be tested without locking the weak pointer.
  const auto same = [&](const Kept& kept) {
    return !kept.first.owner_before(form) && !form.owner_before(kept.first);
  };
  if (const auto found = std::ranges::find_if(records, same); found != records.end()) {
    // Moves the found record to the end: A, B, C with B found becomes A, C, B.
    std::rotate(found, found + 1, records.end());
    return records.back().second;
  }
  // The front is the least recently used. A batch still holding that record keeps it alive through
  // its shared pointer.
  if (records.size() >= kMaxRecords) records.erase(records.begin());
  records.emplace_back(form, std::make_shared<CalculationRecord>());
  return records.back().second;
}

ScriptContext script_context(EditContext& edit) {
  ScriptContext context;
  context.change = std::move(edit.form_effects);
  // A moved-from value is unspecified, so the edit gets a plainly empty one until return_context
  // hands the effects back.
  edit.form_effects = FormEffects{};
  context.page_count = edit.page_count;
  context.writer_state = edit.xfa_writer_state;
  context.seconds = edit.script_seconds;
  return context;
}

void return_context(EditContext& edit, ScriptContext&& context) {
  edit.form_effects = std::move(context.change);
  edit.xfa_writer_state = context.writer_state;
  // The flag is only ever raised here, so an earlier overrun in the same edit is not cleared by a
  // later quick run.
  if (context.ran_too_long) edit.script_ran_too_long = true;
}

// The batch keeps a pointer to the context, which must therefore outlive it.
ScriptBatch open_batch(cos::Document document, std::shared_ptr<const xfa::Template> form,
                       ScriptContext& context, std::uint64_t limit_ms) {
  // Initialisers run in the order written: the data has to be read before the document is moved
  // into the batch.
  ScriptBatch batch{
      .data = xfa::read_data(document),
      .limit_ms = limit_ms,
      .started = std::chrono::steady_clock::now(),
      .document = std::move(document),
      .form = std::move(form),
      .context = &context,
  };
  batch.calculations = calculation_record(batch.form);
  batch.overrides = xfa::read_overrides(batch.document);
  return batch;
}

const xfa::ScriptModel& ensure_script_state(ScriptBatch& batch) {
  // Code that changes the data resets the model, and the next call here rebuilds it. The returned
  // reference is good only until such a reset.
  if (batch.model) return *batch.model;
  batch.session_model.reset();
  // A batch without a template has nothing for scripts to see.
  batch.model =
      batch.form ? xfa::script_model(batch.form->root, batch.data ? &*batch.data : nullptr, batch.overrides)
                 : xfa::ScriptModel{};
  if (batch.model->truncated && !batch.truncation_noted) {
    // Set even when the notice finds no room, so rebuilding the model neither repeats the notice
    // nor counts it as dropped twice.
    batch.truncation_noted = true;
    std::vector<std::string>& notices = batch.context->change.notices;
    if (notices.size() < kMaxNotices)
      notices.push_back(msg::model_truncated(xfa::kMaxModelNodes));
    else
      ++batch.dropped;
  }
  return *batch.model;
}

std::vector<xfa::ScriptEntry> find_field_scripts(ScriptBatch& batch, std::string_view path,
                                                 std::string_view event) {
  // Entries are copied out, so the result stays valid when a script's changes reset the model.
  std::vector<xfa::ScriptEntry> found;
  for (const xfa::ScriptEntry& entry : ensure_script_state(batch).scripts)
    if (entry.som_path == path && entry.activity == event) found.push_back(entry);
  return found;
}

void record_data_change(ScriptBatch& batch, DataChange change) {
  if (!batch.data) batch.data.emplace();
  // The change is applied to the batch's data at once, before being moved into the log that
  // commit_changes later writes to the document.
  xfa::data::apply_data_edit(*batch.data, change);
  batch.data_changes.push_back(std::move(change));
  batch.model.reset();
}

}  // namespace vexa::engine::scripts
