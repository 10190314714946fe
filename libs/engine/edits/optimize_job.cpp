/*
 * Shrinks a document in two phases. prepare_optimize reads the session, refuses what cannot be
 * rewritten and fixes the save options; apply_optimize then needs only the job, which owns
 * everything it works on. Its steps build on one another in the same model, from field values and
 * passwords through sanitising, optimising and merging to the final write. An error or a cancel at
 * any of them returns no outcome at all. The two functions at the end are shortcuts that run both
 * phases.
 */
#include "engine/edits/optimize_job.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "engine/redaction/redaction.hpp"
#include "engine/saving.hpp"
#include "forms/fields/widget_values.hpp"
#include "optimize/streams.hpp"
#include "organize/import/dedupe.hpp"
#include "preflight/identify.hpp"
#include "redact/marks.hpp"
#include "xfa/data/write/passwords.hpp"

namespace vexa::engine::files {

namespace {

// Whether the document claims conformance to PDF/A-1, which is built on
// PDF 1.4 and forbids object streams and cross-reference streams.
bool claims_pdfa1(const cos::Document& document) {
  // A document whose identification fails, or that claims another part, counts as making no such
  // claim.
  const auto identified = preflight::identify(document);
  return identified && identified->pdfa && identified->pdfa->part == 1;
}

// A file of version 1.4 cannot hold object streams, nor can one that keeps
// a PDF/A-1 claim.
bool writes_object_streams(const optimize::Options& options, const cos::Document& document) {
  // The claim is looked up last, so the document is not examined when the settings already rule
  // object streams out.
  return options.object_streams && options.compatibility != optimize::Compatibility::V1_4 &&
         !claims_pdfa1(document);
}

// An empty hook means nobody is listening, and the job goes on.
std::expected<void, Error> stage(const OptimizeHook& hook, std::uint8_t number) {
  if (hook && !hook(number)) return std::unexpected(Error::cancelled());
  return {};
}

}  // namespace

optimize::Options default_optimize_options() { return optimize::preset_options(optimize::Preset::Standard); }

std::expected<OptimizeJob, Error> prepare_optimize(const Session& session, std::uint64_t id,
                                                   const optimize::Options& options,
                                                   std::span<const redact::SanitizeCategory> discard) {
  const OpenDocument* document = session.find(id);
  if (!document) return std::unexpected(Error::no_such_document());
  // A full rewrite moves the bytes a signature covers, which would invalidate it.
  if (document->is_signed()) return std::unexpected(Error::signed_full_save());
  if (!document->object_model) {
    return std::unexpected(Error::not_editable(document->read_only_reason.value_or("")));
  }
  cos::SaveOptions save;
  // The date and the object stream choice are settled here, while the session and the unsanitised
  // model are at hand; apply_optimize does not work them out again.
  save.mod_date = save_date(session.clock);
  save.object_streams = writes_object_streams(options, *document->object_model);
  save.flate_level = optimize::kFlateLevel;
  // The categories are copied out of the caller's span, so the job may outlive it.
  return OptimizeJob{*document->object_model,
                     std::vector<redact::SanitizeCategory>(discard.begin(), discard.end()), std::move(save),
                     options};
}

std::expected<OptimizeOutcome, Error> apply_optimize(OptimizeJob job, const OptimizeHook& hook) {
  cos::Document& model = job.model;
  OptimizeOutcome outcome;

  if (auto written = vexa::forms::set_widget_values(model); !written) {
    return std::unexpected(Error::write_failed(written.error().fmt()));
  }
  if (auto cleared = xfa::data::clear_passwords(model); !cleared) {
    return std::unexpected(Error::write_failed(cleared.error().fmt()));
  }
  // Called even when there is nothing to discard; it is the first chance to cancel, after values
  // and passwords are dealt with.
  if (auto go_on = stage(hook, kStageBeforeSanitizing); !go_on) return std::unexpected(go_on.error());

  if (!job.discard.empty()) {
    // Kept so that a sanitising that reports nothing removed can be undone whole, along with
    // anything it touched on the way.
    cos::Document before = model;
    // Marks the sanitising applies are checked as every apply is: nothing
    // readable may be left under them.
    EditContext applied;
    // The marks have to be read before sanitising, which applies them; afterwards the check would
    // not know where to look.
    if (std::ranges::find(job.discard, redact::SanitizeCategory::RedactionMarks) != job.discard.end()) {
      applied.applied_marks = redact::read_marks(model).marks;
    }
    auto removed = redact::sanitize::sanitize_document(model, job.discard, &applied.redaction_overlay_ids);
    if (!removed) return std::unexpected(Error::wrapped(Error::Kind::Redact, removed.error().fmt()));
    if (removed->empty()) {
      // Nothing was applied in this case, so the check is skipped and the outcome's report stays
      // empty.
      model = std::move(before);
    } else {
      // A failed check ends the job before any bytes are written.
      if (auto verified = verify_applied_redactions(model, applied); !verified) {
        return std::unexpected(verified.error());
      }
      outcome.sanitized = std::move(*removed);
    }
  }

  // The optimiser's progress kinds serve as stage numbers unchanged, so they must not run into
  // kStageOptimized. The hook is held by reference, which is enough because the function is used
  // only within this call.
  const optimize::ProgressFn forward = [&hook](const optimize::Progress& progress) {
    return !hook || hook(static_cast<std::uint8_t>(progress.kind));
  };
  auto report = optimize::optimize_document(model, job.options, forward);
  if (!report) {
    // A cancel inside the optimiser is reported like one between steps, not as a failed
    // optimisation.
    if (report.error().kind() == optimize::Error::Kind::Cancelled) return std::unexpected(Error::cancelled());
    return std::unexpected(Error::message(Error::Kind::Optimize, report.error().fmt()));
  }
  outcome.report = *report;
  if (auto go_on = stage(hook, kStageOptimized); !go_on) return std::unexpected(go_on.error());

  // Collected after the optimiser has run, so the list matches the objects the model holds now,
  // and objects its passes made equal can be merged too.
  std::vector<cos::ObjectId> every_object;
  for (const std::uint32_t number : model.object_numbers()) {
    every_object.push_back({number, model.overlay_generation(number)});
  }
  outcome.merged_objects = organize::dedupe::dedupe_resources(model, every_object, false);
  if (auto go_on = stage(hook, kStageMerged); !go_on) return std::unexpected(go_on.error());

  // Written through the form preparation every save applies, which keeps
  // password values out of written files.
  auto bytes = write_full(model, job.save_options);
  if (!bytes) return std::unexpected(bytes.error());
  outcome.bytes = std::move(*bytes);
  // Repeats the choice made in prepare_optimize, so the caller can tell when a requested setting
  // was overruled by the version or a PDF/A-1 claim.
  outcome.object_streams = job.save_options.object_streams;
  return outcome;
}

std::expected<OptimizeOutcome, Error> optimize_preset(const Session& session, std::uint64_t id,
                                                      const optimize::Options& options,
                                                      std::span<const redact::SanitizeCategory> discard) {
  auto job = prepare_optimize(session, id, options, discard);
  if (!job) return std::unexpected(job.error());
  // The hook agrees to each stage, so this route cannot be cancelled.
  return apply_optimize(std::move(*job), [](std::uint8_t) { return true; });
}

std::expected<DefaultOptimized, Error> optimize_default(const Session& session, std::uint64_t id) {
  auto outcome = optimize_preset(session, id, default_optimize_options(), {});
  if (!outcome) return std::unexpected(outcome.error());
  // Of the optimiser's report, only the count of refused images is passed on.
  return DefaultOptimized{std::move(outcome->bytes), outcome->merged_objects, outcome->report.images_refused};
}

}  // namespace vexa::engine::files
