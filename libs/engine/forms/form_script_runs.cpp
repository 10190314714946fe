// A field's XFA scripts for one event run as an edit: a button's click, or
// any event a caller names.
#include <fmt/format.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "engine/scripts/script_batch.hpp"
#include "engine/scripts/script_messages.hpp"

namespace vexa::engine::scripts {
namespace {

// The time allowances of a run, in milliseconds per script second: the
// events the user started get more room than the calculations after them.
constexpr std::uint64_t kEventMillisPerSecond = 5'000;
constexpr std::uint64_t kCalculationMillisPerSecond = 3'000;

// The edit's script context taken for the run and given back on every way
// out, so that the writer state and the ran-too-long flag survive a failure.
struct LentContext {
  EditContext& edit;
  ScriptContext shared;
  explicit LentContext(EditContext& context) : edit(context), shared(script_context(context)) {}
  LentContext(const LentContext&) = delete;
  LentContext& operator=(const LentContext&) = delete;
  ~LentContext() { return_context(edit, std::move(shared)); }
};

}  // namespace

std::expected<void, std::string> run_form_script(cos::Document& model, EditContext& context,
                                                 std::string_view path, std::string_view event) {
  if (!context.xfa_form) return std::unexpected(std::string(msg::kNoScriptSession));
  LentContext lent(context);
  const std::uint64_t seconds = lent.shared.seconds;
  // The batch works on a copy: a run that fails leaves the model as it was.
  ScriptBatch batch = open_batch(model, context.xfa_form, lent.shared, seconds * kEventMillisPerSecond);
  const std::vector<xfa::ScriptEntry> entries = find_field_scripts(batch, path, event);
  if (entries.empty()) return std::unexpected(fmt::format(msg::kNoFieldScript, path, event));
  for (const xfa::ScriptEntry& entry : entries) {
    // A script that failed keeps what it did before its error; its error
    // is a notice the run leaves.
    const EventResult result = run_field_event(batch, entry, {});
    if (ends_run(result)) return std::unexpected(failure_notice(result, entry).value_or(std::string()));
  }
  batch.started = std::chrono::steady_clock::now();
  batch.limit_ms = seconds * kCalculationMillisPerSecond;
  if (auto calculated = run_calculations(batch); !calculated)
    return std::unexpected(std::move(calculated.error()));
  // Scripts the batch skipped for its limits make the run incomplete; the
  // closing notice that says so (the first the closing adds) is the run's
  // message.
  const bool skipped = batch.scripts_skipped != 0;
  std::vector<std::string>& notices = lent.shared.change.notices;
  const std::size_t notices_before = notices.size();
  // Closing leaves the batch's document for the caller to take.
  auto finished = finish_scripts(std::move(batch));
  if (!finished) return std::unexpected(std::move(finished.error()));
  if (skipped && notices.size() > notices_before) {
    std::string notice = std::move(notices[notices_before]);
    notices.erase(notices.begin() + static_cast<std::ptrdiff_t>(notices_before));
    return std::unexpected(std::move(notice));
  }
  model = std::move(batch.document);
  return {};
}

}  // namespace vexa::engine::scripts
