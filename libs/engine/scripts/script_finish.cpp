// Laying the form out again after scripts changed its shape, and closing a
// batch: the pending changes committed, the session ended, the limits the
// batch reached told once.
#include <fmt/format.h>

#include <string>
#include <utility>

#include "engine/scripts/script_batch.hpp"
#include "engine/scripts/script_messages.hpp"
#include "engine/review/undrawn_notices.hpp"
#include "engine/xfa/xfa_forms.hpp"
#include "xfa/layout_form.hpp"

namespace vexa::engine {

namespace forms {

Error xfa_write_failed(std::string_view message) {
  return Error::write_failed(fmt::format(msg::kXfaWriteFailed, message));
}

Error scripts_failed(std::string_view message) {
  return Error::failed(fmt::format(msg::kScriptsFailed, message));
}

Error xfa_text_layout_failed(std::string_view message) {
  return Error::write_failed(fmt::format(msg::kXfaTextLayoutFailed, message));
}

}  // namespace forms

namespace scripts {
namespace {

void push_console(ScriptBatch& batch, std::string line) {
  if (batch.context->change.console.size() < kMaxConsoleLines) {
    batch.context->change.console.push_back(std::move(line));
  } else {
    ++batch.dropped;
  }
}

// Ends the batch's session and lets go of what the batch holds besides its
// document, which stays for the caller, on every way out of closing.
struct BatchRelease {
  ScriptBatch& batch;
  ~BatchRelease() {
    batch.session.reset();
    batch.model.reset();
    batch.data.reset();
    batch.data_changes.clear();
    batch.pending_fields.clear();
    batch.som_index.reset();
    batch.node_fields.reset();
    batch.field_list.reset();
  }
};

}  // namespace

std::expected<void, std::string> relayout_after_scripts(ScriptBatch& batch) {
  if (batch.relayouts >= kMaxBatchLayouts) {
    if (!batch.relayout_pending) {
      batch.relayout_pending = true;
      if (batch.context->change.notices.size() < kMaxNotices) {
        batch.context->change.notices.push_back(fmt::format(msg::kLayoutLimit, kMaxBatchLayouts));
      } else {
        ++batch.dropped;
      }
    }
    return {};
  }
  ++batch.relayouts;
  if (auto committed = commit_changes(batch); !committed) return committed;
  auto summary = xfa::relayout(batch.document, *batch.form);
  if (!summary) return std::unexpected(summary.error().fmt());
  for (std::string& warning : summary->warnings) push_console(batch, std::move(warning));
  auto refreshed = forms::refresh_after_layout(batch.document);
  if (!refreshed) return std::unexpected(std::move(refreshed.error()));
  for (std::string& notice : forms::undrawn_notices(batch.document, *refreshed))
    push_console(batch, std::move(notice));
  // The layout made new fields and nodes: every view of them is stale.
  batch.som_index.reset();
  batch.node_fields.reset();
  batch.field_list.reset();
  batch.model.reset();
  return {};
}

std::expected<BatchCounts, std::string> finish_scripts(ScriptBatch&& batch) {
  const BatchRelease release{batch};
  if (batch.relayout_pending) {
    batch.relayouts = 0;
    batch.relayout_pending = false;
    if (auto laid_out = relayout_after_scripts(batch); !laid_out)
      return std::unexpected(std::move(laid_out.error()));
  }
  if (auto committed = commit_changes(batch); !committed)
    return std::unexpected(std::move(committed.error()));
  batch.session.reset();

  std::vector<std::string>& notices = batch.context->change.notices;
  if (batch.scripts_skipped != 0) {
    std::string reason;
    if (batch.context->ran_too_long) {
      reason = msg::kStopRanTooLong;
    } else if (batch.scripts_run >= kMaxBatchScripts) {
      reason = fmt::format(msg::kStopTooMany, kMaxBatchScripts);
    } else {
      reason = fmt::format(msg::kStopTooSlow, batch.limit_ms / 1000);
    }
    notices.push_back(fmt::format(msg::kScriptsStopped, reason, batch.scripts_skipped));
  }
  if (batch.dropped != 0) notices.push_back(fmt::format(msg::kTooMuchOutput, batch.dropped));
  return BatchCounts{batch.values_changed, batch.rows_changed, batch.objects_changed};
}

}  // namespace scripts
}  // namespace vexa::engine
