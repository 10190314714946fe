// Recognising the pages of an open document: a snapshot of the job, the
// render scale of each page, rendering and cropping, the words placed in
// PDF user space, and the words applied as one undoable step.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/ocr/records.hpp"
#include "engine/session.hpp"
#include "ocr/backend.hpp"
#include "ocr/records.hpp"
#include "render/document.hpp"

namespace vexa::engine::ocr {

inline constexpr std::string_view kPageHasText = "the page already contains text";
inline constexpr std::string_view kRegionOutside = "the selected region is outside the page";
inline constexpr std::string_view kRegionEmpty = "the selected region is empty";
// The note of a page read with auto_rotate whose text did not tell which way up it stands.
inline constexpr std::string_view kOrientationUnknown =
    "the page's orientation could not be told from its text; it was read as it stands";

// A snapshot of what recognising some pages of an open document needs,
// taken before any page is rendered: later changes to the document do not
// reach a running job.
struct OcrJob {
  std::vector<render::PageInfo> pages;  // every page of the document
  std::uint64_t page_count = 0;
  // Per page: the highest pixel density (pixels per point) of the images
  // placed on it; filled only for the selected pages that have images.
  std::vector<std::optional<float>> image_density;
  // 0-based pages to recognise, in the caller's order; a page listed again
  // is left out (it would get a second text layer).
  std::vector<std::uint64_t> selected;
  OcrOptions options;
  cos::SharedBuffer bytes;  // what gets rendered
  ReviewStamp stamp;
};

// The job for pages `pages` (0-based; empty: every page) of document `id`;
// none when no open document has the id. Indexes past the end and later
// mentions of a page are dropped.
std::optional<OcrJob> prepare_pages(const Session& session, std::uint64_t id, std::span<const std::uint64_t> pages,
                                    const OcrOptions& options);

// The render scale (pixels per point) of page `page` of the job.
float raster_scale(const OcrJob& job, std::uint64_t page);

// Rows y0..y1-1 and columns x0..x1-1 of an RGBA image; none when the
// bounds are reversed or reach past the buffer, or the cut is no image.
std::optional<::vexa::ocr::Image> crop_rgba(const ::vexa::ocr::Image& image, std::uint32_t x0, std::uint32_t y0,
                                            std::uint32_t x1, std::uint32_t y1);

// A region in raster pixels turned into whole pixel bounds x0, y0, x1, y1
// within a raster of `width` x `height`: floor of the first corner,
// ceiling of the second, clamped; kRegionOutside when a value is not
// finite or no area is left.
std::expected<std::array<std::uint32_t, 4>, std::string> region_to_pixels(const std::array<float, 4>& region,
                                                                         std::uint32_t width, std::uint32_t height);

// Maps prepared-image pixels to points of the displayed page: the
// preprocessing transform (a, b, c, d, e, f) back to the raster, the crop
// origin, then the raster's pixels per point.
struct WordMapping {
  std::array<double, 6> to_raster{1, 0, 0, 1, 0, 0};
  double offset_x = 0;
  double offset_y = 0;
  double scale = 1;  // raster pixels per point of the displayed page
};

// Sorts the words of one line: a word with no positive finite box is
// dropped; a word whose displayed-page box lies at least half on the
// `text_boxes` (points of the displayed page, x0 y0 x1 y1; overlaps are
// added, the ratio capped at 1) goes to `covered`, every other to `kept`.
void split_words_over_text(std::span<const ::vexa::ocr::Word> words, const WordMapping& mapping,
                           std::span<const std::array<float, 4>> text_boxes, std::vector<::vexa::ocr::Word>& kept,
                           std::vector<::vexa::ocr::Word>& covered);

// A word of the prepared image placed on page `page` in user space.
PageWord place_word(const ::vexa::ocr::Word& word, const WordMapping& mapping, const render::PageInfo& page);

// Recognises the job's selected pages with the back end, one outcome per
// selected page (in the order of `selected`); nothing is applied. Every
// failure becomes its page's message.
std::vector<PageOutcome> recognize_job(const OcrJob& job, const ::vexa::ocr::Backend& backend);

// Whether any page of the job shows text of its own (a glyph whose text is
// not blank), rendered text-only at scale 1 with its comments hidden.
bool job_shows_text(const OcrJob& job);

// prepare_pages, recognize_job and apply_as_edit (with force_ocr as
// replace_existing): the outcomes, or "no such document", the document's
// read-only reason, the back end's message, or the session's error text.
std::expected<std::vector<PageOutcome>, std::string> recognize_pages(Session& session, std::uint64_t id,
                                                                     std::span<const std::uint64_t> pages,
                                                                     const OcrOptions& options);

// The recognised words of one page for form field detection, as (text,
// rectangle in points of the displayed page, y measured up from its bottom
// edge, as forms::page_quad_to_display gives it), words at least 4 points
// tall only. Never fails: an empty list instead.
std::vector<std::pair<std::string, std::array<double, 4>>> recognize_for_forms(const Session& session,
                                                                               std::uint64_t id, std::uint64_t page,
                                                                               const render::PageInfo& info);

// The options recognize_for_forms recognises with: the default language,
// Russian (whose recogniser also reads Latin letters and digits) taken
// as not named, so that a page of Latin labels is read again as English,
// 300 dpi, pages with text skipped, every other switch off.
OcrOptions form_label_options();

// The words of the job's page as recognize_for_forms answers them, read
// with `backend`; when the job's language has no recogniser of its own
// installed, the page is read again with the default one ("en").
std::vector<std::pair<std::string, std::array<double, 4>>> form_label_words(OcrJob& job,
                                                                            const ::vexa::ocr::Backend& backend,
                                                                            const render::PageInfo& info);

// The words whose confidence is present and within 0..threshold, over the
// outcomes without a message: their count and the 1-based page numbers
// that hold them, ascending; none when there are none.
std::optional<std::pair<std::uint64_t, std::vector<std::uint64_t>>> low_confidence_summary(
    std::span<const PageOutcome> outcomes, float threshold);

}  // namespace vexa::engine::ocr
