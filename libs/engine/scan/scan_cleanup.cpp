/*
 * Cleans the scanned pages of an open document in three steps: plan_images picks the pages that
 * are scans and the image objects on them, clean_images works on the pixels from the plan alone,
 * and apply_cleaned hands the new streams to the session as a single edit. clean_up_scans runs
 * them in that order. The plan's edit counter travels through to apply_cleaned, which refuses a
 * result made from an older state. One report goes along too, gathering pages that are no scans,
 * skipped images with their reasons, and cleaned pages.
 */
#include "engine/scan/scan_cleanup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>

#include "edit/images/images.hpp"
#include "engine/export/image_files.hpp"
#include "engine/scan/camera_clean.hpp"
#include "optimize/readback.hpp"

namespace vexa::engine::scan {
namespace {

// A page is a scan when its pictures cover at least this share of it, and
// pictures under the smaller share are neither cleaned nor reported.
constexpr double kScanShare = 0.5;
constexpr double kPictureShare = 0.1;
constexpr std::uint8_t kScanJpegQuality = 90;

constexpr std::string_view kInsideForm =
    "it is drawn inside grouped artwork (a form XObject), which can't be cleaned up yet";
constexpr std::string_view kInsideResources =
    "it is stored inside the page's resources rather than as an object of its own";
constexpr std::string_view kNotImage = "it is not an image";
constexpr std::string_view kColourKey = "it has a colour-key mask, which cleaning would change";
constexpr std::string_view kOneBitOff =
    "it is black and white, which only Despeckle changes, and Despeckle is off";
constexpr std::string_view kAlreadyClean = "it is already clean: nothing changes at these settings";
constexpr std::string_view kSizeMismatch = "its samples don't match its size";
constexpr std::string_view kNotWritten = "it could not be written back";
constexpr std::string_view kChanged =
    "the document changed while its scans were being cleaned up; nothing was changed, try again";

// Keeps the order of arrival. plan_images hands pages in ascending, so the front one is the
// lowest, and clean_images sorts its skipped entries by it.
void add_page(std::vector<std::uint64_t>& pages, std::uint64_t page) {
  if (std::ranges::find(pages, page) == pages.end()) pages.push_back(page);
}

// An integer, or a whole finite real (truncated, saturating); 0 otherwise
// and below 1.
double pixel_count(const cos::Object* value) {
  if (!value) return 0;
  const auto v = value->as_integral();
  if (!v || *v < 1) return 0;
  return static_cast<double>(*v);
}

// record points into the placement list of the page being examined and must not be kept beyond
// that page's turn.
struct Placement {
  double coverage = 0;
  const edit::ImagePlacement* record = nullptr;
};

}  // namespace

void record_skipped(std::vector<SkippedImage>& skipped, const std::vector<std::uint64_t>& pages,
                    const std::string& name, std::string reason) {
  skipped.push_back(SkippedImage{pages, name, std::move(reason)});
}

// Tells a wrapped scan from small artwork: the picture found must have at least one pixel for
// every four square units of visible area. A form covering 600 x 800 units needs 120000 pixels,
// such as 300 x 400.
bool form_holds_scan(const cos::Document& document, cos::ObjectId form, double visible_area) {
  const auto largest = export_::walk_images(document, form.number, form.generation);
  if (!largest) return false;
  const cos::ObjectPtr object = document.get_object(largest->number, largest->generation);
  const cos::Stream* stream = object ? object->as_stream() : nullptr;
  if (!stream) return false;
  const double width = pixel_count(stream->dict.get("Width"));
  const double height = pixel_count(stream->dict.get("Height"));
  return width * height >= visible_area / 4;
}

// Page numbers count from 0 and an empty list means the whole document; one number out of range
// fails the plan. Only reads the document.
std::expected<ScanPlan, Error> plan_images(Session& session, std::uint64_t doc,
                                           const std::vector<std::uint64_t>& pages, std::uint32_t options) {
  const OpenDocument* document = session.find(doc);
  if (!document) return std::unexpected(Error::no_such_document());
  if (document->read_only_reason) return std::unexpected(Error::not_editable(*document->read_only_reason));
  if (!document->object_model) return std::unexpected(Error::not_editable(""));
  const cos::Document& model = *document->object_model;
  const std::vector<render::PageInfo>& infos = document->pages();

  std::vector<std::uint64_t> wanted = pages;
  if (wanted.empty()) {
    wanted.resize(infos.size());
    for (std::uint64_t i = 0; i < wanted.size(); ++i) wanted[i] = i;
  }
  for (std::uint64_t page : wanted)
    if (page >= infos.size())
      return std::unexpected(
          Error::failed(fmt::format("there is no page {}: the document has {}", page + 1, infos.size())));
  // unique drops only neighbouring duplicates, so the sort must come first.
  std::ranges::sort(wanted);
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());

  ScanPlan plan{model, {}, {}, document->edit_counter, options};
  // From an object to its index in the plan's lists, so that an object drawn on several pages gets
  // one entry collecting them all. Indices stay good when the vectors grow, where pointers would
  // not.
  std::map<cos::ObjectId, std::size_t> candidate_of;
  std::map<cos::ObjectId, std::size_t> skipped_form_of;
  for (std::uint64_t page : wanted) {
    const render::PageInfo& info = infos[page];
    const double area = (static_cast<double>(info.x1) - info.x0) * (static_cast<double>(info.y1) - info.y0);
    // The negated test also refuses NaN; the area is a divisor below.
    if (!(area > 0 && std::isfinite(area))) {
      plan.report.not_scanned.push_back(page);
      continue;
    }
    auto listed = edit::images::list_page_images(model, page);
    // Stands in when the pictures can't be listed, so the page ends up as not scanned. It must
    // live as long as placements, which refers to it.
    const std::vector<edit::ImagePlacement> none;
    const auto& placements = listed ? *listed : none;
    std::vector<Placement> images, forms;
    double picture_total = 0, image_total = 0;
    for (const edit::ImagePlacement& p : placements) {
      const auto& r = p.visible ? *p.visible : p.bounds;
      const double bx0 = std::min(r[0], r[2]), bx1 = std::max(r[0], r[2]);
      const double by0 = std::min(r[1], r[3]), by1 = std::max(r[1], r[3]);
      const double w = std::fmin(bx1, info.x1) - std::fmax(bx0, info.x0);
      const double h = std::fmin(by1, info.y1) - std::fmax(by0, info.y0);
      // Each side is clamped before multiplying: for a picture off the page in both directions,
      // -10 x -20 would otherwise count as 200.
      const double coverage = std::max(w, 0.0) * std::max(h, 0.0) / area;
      if (!std::isfinite(coverage)) continue;
      if (!p.is_form && p.width > 1 && p.height > 1) {
        images.push_back({coverage, &p});
        // Shares are added without regard to overlap, so the total can exceed 1; small pictures
        // count here too.
        picture_total += coverage;
        image_total += coverage;
      } else if (p.is_form && p.object && form_holds_scan(model, *p.object, area * coverage)) {
        forms.push_back({coverage, &p});
        picture_total += coverage;
      }
    }
    if (picture_total < kScanShare) {
      plan.report.not_scanned.push_back(page);
      continue;
    }
    // Dropping small forms can undo the verdict above. Images of 0.45 and a form of 0.08 total
    // 0.53, but once the form is gone 0.45 is too little; images of 0.3 and a form of 0.3 still
    // pass.
    std::erase_if(forms, [](const Placement& f) { return f.coverage < kPictureShare; });
    if (!(image_total >= kScanShare || !forms.empty())) {
      plan.report.not_scanned.push_back(page);
      continue;
    }
    for (const Placement& f : forms) {
      const cos::ObjectId id = *f.record->object;
      if (auto seen = skipped_form_of.find(id); seen != skipped_form_of.end()) {
        add_page(plan.report.skipped[seen->second].pages, page);
        continue;
      }
      skipped_form_of.emplace(id, plan.report.skipped.size());
      record_skipped(plan.report.skipped, {page}, f.record->name, std::string(kInsideForm));
    }
    for (const Placement& image : images) {
      if (image.coverage < kPictureShare) continue;
      // Without an object of its own there is no number by which clean_images could fetch the
      // picture.
      if (!image.record->object) {
        record_skipped(plan.report.skipped, {page}, image.record->name, std::string(kInsideResources));
        continue;
      }
      const cos::ObjectId id = *image.record->object;
      if (auto seen = candidate_of.find(id); seen != candidate_of.end()) {
        add_page(plan.candidates[seen->second].pages, page);
        continue;
      }
      candidate_of.emplace(id, plan.candidates.size());
      plan.candidates.push_back(ScanCandidate{image.record->name, {page}, id.number, id.generation});
    }
  }
  return plan;
}

// Handles the candidates one by one; a picture that can't be cleaned is skipped with a reason and
// the others go on. A hook that returns false cancels the job and drops the work done so far; an
// empty hook is not called.
std::expected<JobResult, Error> clean_images(ScanPlan plan, const ProgressHook& hook) {
  JobResult result{{}, std::move(plan.report), plan.edit_version};
  ScanReport& report = result.report;
  const camera_clean::CleanOptions options = camera_clean::CleanOptions::unpack(plan.options);
  // One budget serves the read-backs of all candidates, instead of a fresh one for each.
  cos::DecodeBudget budget = plan.snapshot.decode_budget();
  const cos::Document& snapshot = plan.snapshot;
  const std::size_t count = plan.candidates.size();
  for (std::size_t i = 0; i < count; ++i) {
    const ScanCandidate& candidate = plan.candidates[i];
    if (hook && !hook(i, count, candidate)) return std::unexpected(Error::cancelled());
    const auto skip = [&](std::string_view reason) {
      record_skipped(report.skipped, candidate.pages, candidate.name, std::string(reason));
    };
    const cos::ObjectPtr object = snapshot.get_object(candidate.number, candidate.generation);
    const cos::Stream* stream = object ? object->as_stream() : nullptr;
    const cos::Object* subtype = stream ? stream->dict.get("Subtype") : nullptr;
    if (!stream || !subtype || subtype->as_name() != std::optional<std::string_view>("Image")) {
      skip(kNotImage);
      continue;
    }
    // In PDF an array here gives the colour range to hide, while a stream is a separate mask
    // picture. Only the array rules out cleaning, since altered samples could enter or leave the
    // range. The entry may be an indirect reference, hence the resolve.
    if (const cos::Object* mask = stream->dict.get("Mask")) {
      const cos::ObjectPtr resolved = snapshot.resolve(*mask);
      if (resolved && resolved->as_array()) {
        skip(kColourKey);
        continue;
      }
    }
    auto samples = optimize::read_back_image(snapshot, *stream, budget);
    if (!samples) {
      skip(samples.error().fmt());
      continue;
    }
    std::uint32_t word = plan.options;
    if (samples->one_bit) {
      if (!options.despeckle) {
        skip(kOneBitOff);
        continue;
      }
      // For a black and white picture the other settings are masked out: level 80 with both
      // switches on packs to 5243137, but here the word is just 256.
      word = camera_clean::CleanOptions{false, true, 0}.pack();
    } else if (options.level == 0 && !options.edge_shadows && !options.despeckle) {
      skip(kAlreadyClean);
      continue;
    }
    auto cleaned = camera_clean::clean(samples->samples, samples->components, samples->width, samples->height, word);
    if (!cleaned) {
      skip(kSizeMismatch);
      continue;
    }
    // A picture that comes out identical is not written back, which spares it another encoding.
    if (*cleaned == samples->samples) {
      skip(kAlreadyClean);
      continue;
    }
    // Only the samples are exchanged; size and component count stay as read, and clean keeps the
    // length.
    samples->samples = std::move(*cleaned);
    auto rewritten = optimize::write_back_image(stream->dict, *samples, kScanJpegQuality);
    if (!rewritten) {
      skip(kNotWritten);
      continue;
    }
    result.cleaned.push_back(CleanedImage{candidate.number, candidate.generation, std::move(*rewritten)});
    // A page holding several cleaned images appears several times here; the sort and unique after
    // the loop mend that.
    report.pages_cleaned.insert(report.pages_cleaned.end(), candidate.pages.begin(), candidate.pages.end());
  }
  std::ranges::sort(report.pages_cleaned);
  report.pages_cleaned.erase(std::unique(report.pages_cleaned.begin(), report.pages_cleaned.end()),
                             report.pages_cleaned.end());
  // Orders by first page, entries without pages in front. Two such entries compare false both
  // ways, as a sort requires, and stability keeps entries of the same first page in the order they
  // were recorded.
  std::ranges::stable_sort(report.skipped, [](const SkippedImage& a, const SkippedImage& b) {
    if (a.pages.empty() || b.pages.empty()) return a.pages.empty() && !b.pages.empty();
    return a.pages.front() < b.pages.front();
  });
  report.images = result.cleaned.size();
  return result;
}

// The counter is compared before anything is applied, so a stale result leaves the document as it
// is. With no cleaned images no edit is made, and the report is still returned.
std::expected<ScanReport, Error> apply_cleaned(Session& session, std::uint64_t doc, JobResult result) {
  const OpenDocument* document = session.find(doc);
  if (!document) return std::unexpected(Error::no_such_document());
  if (document->edit_counter != result.edit_version) return std::unexpected(Error::failed(std::string(kChanged)));
  if (result.cleaned.empty()) return std::move(result.report);
  auto applied = session.apply_edit(doc, EditOp::ReplaceScannedImages{std::move(result.cleaned)});
  if (!applied) return std::unexpected(applied.error());
  return std::move(result.report);
}

std::expected<ScanReport, Error> clean_up_scans(Session& session, std::uint64_t doc,
                                                const std::vector<std::uint64_t>& pages, std::uint32_t options) {
  auto plan = plan_images(session, doc, pages, options);
  if (!plan) return std::unexpected(plan.error());
  // Only a starting value: clean_images either replaces it or throws, and both handlers return.
  // The hook passed below never cancels.
  std::expected<JobResult, Error> job = std::unexpected(Error::cancelled());
  // A fault in the pixel work must not take the session down with it.
  try {
    job = clean_images(std::move(*plan), [](std::size_t, std::size_t, const ScanCandidate&) { return true; });
  } catch (const std::exception& e) {
    const std::string what = e.what();
    return std::unexpected(Error::failed(
        fmt::format("cleaning up the scans failed unexpectedly ({})", what.empty() ? "unknown error" : what)));
  } catch (...) {
    return std::unexpected(Error::failed("cleaning up the scans failed unexpectedly (unknown error)"));
  }
  if (!job) return std::unexpected(job.error());
  return apply_cleaned(session, doc, std::move(*job));
}

std::expected<void, Error> replace_scanned_images(cos::Document& document,
                                                  const std::vector<ScanReplacement>& replacements) {
  for (const ScanReplacement& r : replacements) {
    const cos::ObjectPtr object = document.get_object(r.number, r.generation);
    const cos::Stream* stream = object ? object->as_stream() : nullptr;
    const cos::Object* subtype = stream ? stream->dict.get("Subtype") : nullptr;
    // A missing object or one that is no stream leaves subtype null, so this one test covers those
    // cases and a different subtype. It is made on the document as it stands, because a number
    // alone doesn't prove that the object is still an image.
    if (!subtype || subtype->as_name() != std::optional<std::string_view>("Image"))
      return std::unexpected(
          Error::failed(fmt::format("object {} is no longer an image; the scan was not changed", r.number)));
    document.set_object(r.number, r.generation, cos::Object::stream(r.stream));
  }
  return {};
}

}  // namespace vexa::engine::scan
