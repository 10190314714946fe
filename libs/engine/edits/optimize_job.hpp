// The engine's file-size optimisation of an open document, run as one job
// on a copy of its object model: field values brought onto their widgets,
// XFA password values cleared, hidden information removed when asked, the
// optimiser's passes, equal resources merged, and a full rewrite. The open
// document is never changed; the caller gets the new bytes and the reports.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <vector>

#include "cos/document.hpp"
#include "cos/save_options.hpp"
#include "engine/session.hpp"
#include "optimize/optimize.hpp"
#include "redact/sanitize/sanitize.hpp"

namespace vexa::engine::files {

// The job's own progress stages; the optimiser's stages (below 4) pass
// through the same hook.
inline constexpr std::uint8_t kStageBeforeSanitizing = 0;
inline constexpr std::uint8_t kStageOptimized = 4;
inline constexpr std::uint8_t kStageMerged = 5;

// Called between the major steps with a stage number; false cancels.
using OptimizeHook = std::function<bool(std::uint8_t stage)>;

// One optimisation, ready to run.
struct OptimizeJob {
  cos::Document model;
  std::vector<redact::SanitizeCategory> discard;
  cos::SaveOptions save_options;
  optimize::Options options;
};

// What a finished job hands back.
struct OptimizeOutcome {
  optimize::Report report;
  // What sanitising removed per category; empty when it did not run or
  // removed nothing.
  redact::sanitize::Report sanitized;
  // Resource objects merged as duplicates.
  std::uint64_t merged_objects = 0;
  SharedFile bytes;
  // Whether the file was written with object streams.
  bool object_streams = false;
};

// The fixed settings of the default optimisation (also doc_optimize's
// without a preset or options): the standard preset.
optimize::Options default_optimize_options();

// Finds the document, refuses a signed one and one without an object
// model, and copies what the job needs. Nothing is copied for a refusal.
std::expected<OptimizeJob, Error> prepare_optimize(const Session& session, std::uint64_t id,
                                                   const optimize::Options& options,
                                                   std::span<const redact::SanitizeCategory> discard);

// Runs the job's steps in order, calling the hook at stages 0, 4 and 5 and
// with the optimiser's own stages.
std::expected<OptimizeOutcome, Error> apply_optimize(OptimizeJob job, const OptimizeHook& hook);

// prepare_optimize, then apply_optimize with a hook that always continues.
std::expected<OptimizeOutcome, Error> optimize_preset(const Session& session, std::uint64_t id,
                                                      const optimize::Options& options,
                                                      std::span<const redact::SanitizeCategory> discard);

// The default optimisation's bytes, merged objects and the images the
// optimiser had to leave as they were.
struct DefaultOptimized {
  SharedFile bytes;
  std::uint64_t merged_objects = 0;
  std::uint64_t images_refused = 0;
};

// optimize_preset with the default settings and nothing discarded.
std::expected<DefaultOptimized, Error> optimize_default(const Session& session, std::uint64_t id);

}  // namespace vexa::engine::files
