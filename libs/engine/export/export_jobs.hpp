// Export jobs over a detached snapshot of an open document: the resolution a
// page is really rendered at, how many worker threads a page-image export
// may use, one page of a page-image export, the text export, the export of
// the images that pages draw with the names of their files, and the flag
// that stops the workers of a page-parallel job.
//
// A snapshot shares the document's bytes read-only and may be used from any
// thread; a renderer is used by one thread at a time, so every worker of a
// page-parallel export makes its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "create/extract/page_images.hpp"
#include "engine/export/export_raster.hpp"
#include "engine/review/review.hpp"
#include "render/session.hpp"

namespace vexa::engine {

// The stop flag of one page-parallel job, with the lock and condition that
// its workers wait on. It goes from false to true once.
class CancelFlag {
 public:
  // Sets the flag and wakes every waiting worker; a worker that has just
  // read the flag under the lock and is about to wait cannot miss it.
  void cancel();
  bool cancelled() const { return stopped_.load(std::memory_order_acquire); }

  std::mutex& mutex() { return mutex_; }
  std::condition_variable& condition() { return condition_; }

 private:
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::condition_variable condition_;
};

namespace export_ {

// The number of workers a page-image export may use at most, and the memory
// that the estimated rasters of all workers together may take.
inline constexpr std::size_t kMaxExportWorkers = 8;
inline constexpr std::uint64_t kExportRasterBudget = 1ull << 30;
// Bytes per pixel the worker estimate counts (the raster and its encoding).
inline constexpr std::uint64_t kEstimateBytesPerPixel = 8;
// The most list positions per worker that an export runs ahead of the
// pages written (see export_window).
inline constexpr std::size_t kExportWindowPerWorker = 4;

// A render session over a snapshot's bytes and view options, with the
// snapshot's page sizes.
struct ExportRenderer {
  JobSnapshot snapshot;
  render::RenderSession session;

  explicit ExportRenderer(JobSnapshot from);
};

// The resolution the page is really rendered at: the request clamped to
// 18..1200, then lowered so that the raster stays within 8192 pixels a side
// and 64,000,000 pixels, as the renderer lowers its scale. A page without a
// known size keeps the clamped request.
double effective_dpi(const JobSnapshot& snapshot, std::uint64_t page, double dpi);

// How many workers export the pages: 1 for fewer than two pages, else at
// most one less than the processors (`processors`; the machine's when
// absent), kMaxExportWorkers, the pages listed, and as many as the largest
// page's estimated raster fits into kExportRasterBudget; at least 1.
std::size_t export_worker_count(const JobSnapshot& snapshot, std::span<const std::uint64_t> pages, double dpi,
                                std::optional<unsigned> processors = std::nullopt);

// How many list positions the workers of a page-image export may run ahead
// of the pages written: as many as the budget holds of the largest page's
// estimate beside the workers' own, between `workers` and
// kExportWindowPerWorker × `workers`. Finished pages that wait for an
// earlier one to be written are encoded files, smaller than the estimate,
// so that a slow page does not leave the other workers waiting.
std::size_t export_window(const JobSnapshot& snapshot, std::span<const std::uint64_t> pages, double dpi,
                          std::size_t workers);

// Renders one page at the requested resolution and encodes it, recording
// the effective resolution. "page {} does not exist" past the page count.
Encoded export_page_job(ExportRenderer& renderer, std::uint64_t page, ImageFormat format,
                        std::uint8_t quality, double dpi);

// The page's text in reading order, or "page {} does not exist", or
// "page {}: {}" with the renderer's message or "no text layer".
std::expected<std::string, std::string> page_text(ExportRenderer& renderer, std::uint64_t page);

// The texts of the pages in list order, each without its trailing white
// space and followed by a line feed, with a form feed before every page but
// the first; the first page that fails ends the export with its error.
std::expected<std::string, std::string> export_text(ExportRenderer& renderer,
                                                    std::span<const std::uint64_t> pages);

// The images that the pages draw, each once, opened afresh from the
// snapshot's bytes; fails only when the bytes do not open.
std::expected<create::extract::ImageExport, std::string> extract_snapshot_images(
    const JobSnapshot& snapshot, std::span<const std::uint64_t> pages, std::uint32_t min_side);
// The same, handing each image to `sink` as soon as it is made.
std::expected<create::extract::ImageExport, std::string> extract_snapshot_images(
    const JobSnapshot& snapshot, std::span<const std::uint64_t> pages, std::uint32_t min_side,
    const create::extract::ImageSink& sink);

// "{stem}_Page_{page}_Image_{number}.{extension}": the 1-based page padded
// with zeros to the digits of the page count (a count of 0 counts as 1),
// the running number padded to 4 digits.
std::string image_file_name(std::string_view stem, const create::extract::ExtractedImage& image,
                            std::uint64_t number, std::uint64_t page_count);

// The document's name without one trailing ".pdf" after another, then
// without trailing ".PDF" ones: the stem of exported file names.
std::string export_stem(std::string_view name);

}  // namespace export_
}  // namespace vexa::engine
