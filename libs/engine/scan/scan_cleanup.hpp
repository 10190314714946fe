// Cleaning the scanned pages of a document in place: the pictures that make
// a page a scan are decoded, cleaned and written back into the same image
// objects, so the page's text layer, comments and links stay as they were.
// The work is planned on a snapshot, done by a job that changes nothing,
// and applied as one edit labelled "Enhance scanned file" only when the
// document has not changed meanwhile and something was cleaned.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "engine/edit_op.hpp"
#include "engine/session.hpp"

namespace vexa::engine::scan {

// One picture to clean.
struct ScanCandidate {
  std::string name;                 // its resource name
  std::vector<std::uint64_t> pages;  // 0-based, ascending, no repeats
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
};

// One picture left alone, with the reason in words.
struct SkippedImage {
  std::vector<std::uint64_t> pages;
  std::string name;
  std::string reason;
  friend bool operator==(const SkippedImage&, const SkippedImage&) = default;
};

using CleanedImage = ScanReplacement;

struct ScanReport {
  std::vector<std::uint64_t> pages_cleaned;
  std::uint64_t images = 0;
  std::vector<std::uint64_t> not_scanned;
  std::vector<SkippedImage> skipped;
};

struct ScanPlan {
  cos::Document snapshot;
  std::vector<ScanCandidate> candidates;
  ScanReport report;
  std::uint64_t edit_version = 0;
  std::uint32_t options = 0;  // camera_clean::CleanOptions, packed
};

struct JobResult {
  std::vector<CleanedImage> cleaned;
  ScanReport report;
  std::uint64_t edit_version = 0;
};

// Called before each picture with its index, the number of candidates and
// the candidate; false stops the job.
using ProgressHook = std::function<bool(std::size_t, std::size_t, const ScanCandidate&)>;

// The whole clean-up of the 0-based pages (empty: all) with the packed
// options.
std::expected<ScanReport, Error> clean_up_scans(Session& session, std::uint64_t doc,
                                                const std::vector<std::uint64_t>& pages, std::uint32_t options);

// Which pages are scans and which of their pictures to clean.
std::expected<ScanPlan, Error> plan_images(Session& session, std::uint64_t doc,
                                           const std::vector<std::uint64_t>& pages, std::uint32_t options);

// Cleans the plan's pictures on its snapshot; "cancelled" when the hook
// stops it.
std::expected<JobResult, Error> clean_images(ScanPlan plan, const ProgressHook& hook);

// Applies the job's result unless the document changed since the plan.
std::expected<ScanReport, Error> apply_cleaned(Session& session, std::uint64_t doc, JobResult result);

// Whether a Form XObject drawn over `visible_area` square points holds a
// scan: its largest picture has at least one pixel per 2 x 2 points.
bool form_holds_scan(const cos::Document& document, cos::ObjectId form, double visible_area);

void record_skipped(std::vector<SkippedImage>& skipped, const std::vector<std::uint64_t>& pages,
                    const std::string& name, std::string reason);

// The edit's own step: every object must still be an image, then each is
// replaced by its new stream.
std::expected<void, Error> replace_scanned_images(cos::Document& document,
                                                  const std::vector<ScanReplacement>& replacements);

}  // namespace vexa::engine::scan
