/*
 * Turns a snapshot and a list of 0-based pages into encoded images, text or extracted pictures,
 * with errors returned as strings rather than thrown by the checks here. Page size and requested
 * resolution give an effective resolution, that gives a memory estimate, and the estimate bounds
 * first the worker count and then the window, so both need the same pages and resolution.
 * Rendering goes through a renderer's session, while picture extraction opens the snapshot's bytes
 * itself.
 */
#include "engine/export/export_jobs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

#include "cos/document.hpp"
#include "cos/utf8.hpp"
#include "render/text/page_text.hpp"
#include "render/text/queries.hpp"

namespace vexa::engine {

void CancelFlag::cancel() {
  // Pairs with the acquire load in cancelled(): a worker that sees true also sees what was written
  // before the cancel.
  stopped_.store(true, std::memory_order_release);
  // Taking the lock orders the store before the wait of a worker that read
  // the flag under the lock just before.
  { std::lock_guard<std::mutex> lock(mutex_); }
  condition_.notify_all();
}

namespace export_ {

namespace {

double clamp_dpi(double dpi) {
  // std::clamp would hand a NaN straight back, since its comparisons are all false; infinities
  // clamp normally.
  if (std::isnan(dpi)) return kMinRenderDpi;
  return std::clamp(dpi, kMinRenderDpi, kMaxRenderDpi);
}

std::string page_missing(std::uint64_t page) { return fmt::format("page {} does not exist", page + 1); }

}  // namespace

// The session is built from the member, because `from` has been moved out by then; this relies on
// `snapshot` being declared before `session`.
ExportRenderer::ExportRenderer(JobSnapshot from)
    : snapshot(std::move(from)), session(snapshot.bytes, snapshot.source) {}

double effective_dpi(const JobSnapshot& snapshot, std::uint64_t page, double dpi) {
  const double clamped = clamp_dpi(dpi);
  if (page >= snapshot.page_sizes.size()) return clamped;
  const PageSize& size = snapshot.page_sizes[page];
  const float w = std::max(size.width, 1.0f);
  const float h = std::max(size.height, 1.0f);
  // Held as float, like the scale export_page_images requests. A 612 × 792 page at 1200 asks for
  // 16.67, but the side limit gives 8192 / 792 = 10.34 and the area limit 11.49, so the result is
  // about 745 dpi.
  const float requested = static_cast<float>(clamped / 72);
  const float by_side = static_cast<float>(render::kMaxRasterSide) / std::max(w, h);
  const float by_area = std::sqrt(static_cast<float>(render::kMaxRasterPixels) / (w * h));
  float scale = std::min({requested, by_side, by_area});
  // An infinite side makes both limits 0; the smallest normal float keeps the scale positive.
  if (!(std::isfinite(scale) && scale > 0)) {
    scale = std::max(std::min(by_side, by_area), std::numeric_limits<float>::min());
  }
  return static_cast<double>(scale) * 72;
}

namespace {

// The largest estimated raster (kEstimateBytesPerPixel a pixel) of the
// pages listed at the resolution they are rendered at; 0 when no page has
// a known size.
std::uint64_t largest_estimate(const JobSnapshot& snapshot, std::span<const std::uint64_t> pages, double dpi) {
  std::uint64_t largest = 0;
  for (const std::uint64_t page : pages) {
    if (page >= snapshot.page_sizes.size()) continue;
    const PageSize& size = snapshot.page_sizes[page];
    const double scale = effective_dpi(snapshot, page, dpi) / 72;
    const double width = std::ceil(static_cast<double>(size.width) * scale);
    const double height = std::ceil(static_cast<double>(size.height) * scale);
    if (!(width > 0 && height > 0)) continue;
    const double estimate = width * height * static_cast<double>(kEstimateBytesPerPixel);
    // Converting a double beyond the 64-bit range is undefined, so huge estimates saturate just
    // below 2^64.
    const std::uint64_t bytes =
        estimate >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(estimate);
    largest = std::max(largest, bytes);
  }
  return largest;
}

}  // namespace

std::size_t export_worker_count(const JobSnapshot& snapshot, std::span<const std::uint64_t> pages, double dpi,
                                std::optional<unsigned> processors) {
  if (pages.size() < 2) return 1;
  const unsigned available = processors.value_or(std::thread::hardware_concurrency());
  // hardware_concurrency() may return 0 when the count is unknown; treating that as 1 keeps the
  // subtraction below from wrapping.
  const std::size_t usable = available == 0 ? 1 : available;
  std::size_t workers = std::min<std::size_t>(usable - 1, kMaxExportWorkers);
  const std::uint64_t largest = largest_estimate(snapshot, pages, dpi);
  // A 612 × 792 page at 600 dpi is 5100 × 6600 pixels, 269,280,000 bytes, so the budget allows 3
  // workers. A page larger than the budget gives 0, which the last line raises to 1.
  if (largest > 0) workers = std::min<std::size_t>(workers, kExportRasterBudget / largest);
  workers = std::min(workers, pages.size());
  return std::max<std::size_t>(workers, 1);
}

std::size_t export_window(const JobSnapshot& snapshot, std::span<const std::uint64_t> pages, double dpi,
                          std::size_t workers) {
  workers = std::max<std::size_t>(workers, 1);
  const std::uint64_t largest = largest_estimate(snapshot, pages, dpi);
  // With no known size the fit is huge, so the window ends at its upper limit.
  const std::uint64_t fit = largest > 0 ? kExportRasterBudget / largest : kExportRasterBudget;
  // At 300 dpi the same page fits 15 times: 3 workers leave 12 spare, a window of 12, while 8
  // workers leave 7, raised to 8.
  const std::uint64_t spare = fit > workers ? fit - workers : 0;
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(spare, workers, std::uint64_t{workers} * kExportWindowPerWorker));
}

Encoded export_page_job(ExportRenderer& renderer, std::uint64_t page, ImageFormat format,
                        std::uint8_t quality, double dpi) {
  if (page >= renderer.snapshot.page_count) return std::unexpected(page_missing(page));
  // The session gets the request; the effective value only labels the file.
  return export_page_images(renderer.session, page, format, quality, dpi,
                            effective_dpi(renderer.snapshot, page, dpi));
}

std::expected<std::string, std::string> page_text(ExportRenderer& renderer, std::uint64_t page) {
  if (page >= renderer.snapshot.page_count) return std::unexpected(page_missing(page));
  render::PageRequest request;
  request.page = page;
  request.scale = 1.0f;
  request.with_text = true;
  request.text_only = true;
  render::PageResult result = renderer.session.render(request);
  if (result.failed()) return std::unexpected(fmt::format("page {}: {}", page + 1, *result.error));
  // A missing layer is an error, but a layer without glyphs yields the range 0 to 0.
  if (!result.text) return std::unexpected(fmt::format("page {}: no text layer", page + 1));
  return render::text::text_of_range(*result.text, 0, result.text->glyphs.size());
}

std::expected<std::string, std::string> export_text(ExportRenderer& renderer,
                                                    std::span<const std::uint64_t> pages) {
  std::string text;
  bool first = true;
  for (const std::uint64_t page : pages) {
    auto one = page_text(renderer, page);
    if (!one) return std::unexpected(std::move(one.error()));
    if (!first) text.push_back('\f');
    first = false;
    const std::string_view trimmed = cos::trim_white_space(*one);
    // Only the end is trimmed: leading white space stays.
    const std::size_t keep =
        trimmed.empty() ? 0 : static_cast<std::size_t>(trimmed.data() - one->data()) + trimmed.size();
    text.append(*one, 0, keep);
    text.push_back('\n');
  }
  return text;
}

std::expected<create::extract::ImageExport, std::string> extract_snapshot_images(
    const JobSnapshot& snapshot, std::span<const std::uint64_t> pages, std::uint32_t min_side) {
  // Each call parses its own document, so no renderer is needed or touched.
  auto document = cos::Document::open(snapshot.bytes, cos::Document::kMaxDecodeLimit);
  if (!document) return std::unexpected(document.error().fmt());
  return create::extract::extract_page_images(*document, pages, min_side);
}

std::expected<create::extract::ImageExport, std::string> extract_snapshot_images(
    const JobSnapshot& snapshot, std::span<const std::uint64_t> pages, std::uint32_t min_side,
    const create::extract::ImageSink& sink) {
  auto document = cos::Document::open(snapshot.bytes, cos::Document::kMaxDecodeLimit);
  if (!document) return std::unexpected(document.error().fmt());
  return create::extract::extract_page_images(*document, pages, min_side, sink);
}

std::string image_file_name(std::string_view stem, const create::extract::ExtractedImage& image,
                            std::uint64_t number, std::uint64_t page_count) {
  const std::size_t digits = fmt::formatted_size("{}", std::max<std::uint64_t>(page_count, 1));
  // The nested braces take `digits` as the width, so it must follow the page. Page index 6 of 120
  // with number 12 gives "_Page_007_Image_0012"; longer numbers print in full.
  return fmt::format("{}_Page_{:0{}}_Image_{:04}.{}", stem, image.page + 1, digits, number, image.extension);
}

// The order of the loops matters: "a.PDF.pdf" becomes "a", but "a.pdf.PDF" becomes "a.pdf". Mixed
// case such as ".Pdf" stays, and ".pdf" alone gives an empty stem.
std::string export_stem(std::string_view name) {
  while (name.ends_with(".pdf")) name.remove_suffix(4);
  while (name.ends_with(".PDF")) name.remove_suffix(4);
  return std::string(name);
}

}  // namespace export_
}  // namespace vexa::engine
