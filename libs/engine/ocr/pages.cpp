// Recognising the pages of an open document: the job's snapshot, the
// render scale, cropping, the words sorted against the page's own text and
// placed in user space, and the words applied as one step.
#include "engine/ocr/pages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

#include "cos/utf8.hpp"
#include "edit/images/images.hpp"
#include "engine/forms/form_detect.hpp"
#include "engine/ocr/backend.hpp"
#include "engine/ocr/review.hpp"
#include "engine/page_progress.hpp"
#include "fonts/win_ansi.hpp"
#include "ocr/orientation.hpp"
#include "ocr/preprocess.hpp"
#include "ocr/script_twins.hpp"
#include "render/session.hpp"
#include "render/text/capture.hpp"
#include "render/text/page_text.hpp"

namespace vexa::engine::ocr {
namespace {

namespace vo = ::vexa::ocr;

// The smallest page extent and placed image side divided by.
constexpr double kPagesMinExtent = 0.001;
constexpr double kPagesMinPlacedSide = 0.000001;
// Words shorter than this (points) give form detection no label.
constexpr double kPagesMinFormWordHeight = 4.0;

// The minimum and maximum of two values where a NaN never wins.
double pages_min(double a, double b) { return std::fmin(a, b); }
double pages_max(double a, double b) { return std::fmax(a, b); }

// The highest pixel density (pixels per point) of the images page `page`
// places; none without one or when the page cannot be listed.
std::optional<float> pages_image_density(const cos::Document& model, std::uint64_t page) {
  const auto placements = edit::images::list_page_images(model, page);
  if (!placements) return std::nullopt;
  std::optional<double> best;
  for (const edit::ImagePlacement& placement : *placements) {
    if (placement.width <= 1 || placement.height <= 1) continue;
    const auto& m = placement.matrix;
    const double placed_w = std::max(std::hypot(m[0], m[1]), kPagesMinPlacedSide);
    const double placed_h = std::max(std::hypot(m[2], m[3]), kPagesMinPlacedSide);
    const double density = pages_max(placement.width / placed_w, placement.height / placed_h);
    if (std::isnan(density)) continue;
    best = best ? std::max(*best, density) : density;
  }
  if (!best) return std::nullopt;
  return static_cast<float>(*best);
}

// The four corners of a word box in raster pixels: top-left, top-right,
// bottom-left, bottom-right.
std::array<vo::Affine::Point, 4> pages_raster_corners(const vo::Word& word, const WordMapping& mapping) {
  const auto& t = mapping.to_raster;
  const auto map = [&](double x, double y) {
    return vo::Affine::Point{t[0] * x + t[2] * y + t[4] + mapping.offset_x,
                             t[1] * x + t[3] * y + t[5] + mapping.offset_y};
  };
  return {map(word.x0, word.y0), map(word.x1, word.y0), map(word.x0, word.y1), map(word.x1, word.y1)};
}

// The characters of the words that WinAnsiEncoding has no code for (a tab
// passes).
std::uint64_t pages_unshowable_chars(std::span<const PageWord> words) {
  std::uint64_t count = 0;
  for (const PageWord& word : words) {
    cos::for_each_code_point(word.text, [&](char32_t c) {
      if (c != U'\t' && !fonts::win_ansi_byte(c)) ++count;
    });
  }
  return count;
}

// The boxes of the glyphs a text-only rendering at scale 1 reports with
// text that is not blank; none when the rendering fails.
std::vector<std::array<float, 4>> pages_text_boxes(render::RenderSession& renderer, std::uint64_t page) {
  render::PageRequest request;
  request.page = page;
  request.with_text = true;
  request.text_only = true;
  request.scale = 1.0F;
  const render::PageResult rendered = renderer.render(request);
  std::vector<std::array<float, 4>> boxes;
  if (rendered.failed() || !rendered.text) return boxes;
  for (const render::text::Glyph& glyph : rendered.text->glyphs) {
    if (cos::trim_white_space(glyph.text).empty()) continue;
    boxes.push_back({glyph.x0, glyph.y0, glyph.x1, glyph.y1});
  }
  return boxes;
}

// Whether the page shows text of its own: a glyph that is not blank outside
// artifacts (running heads, page numbers, watermarks, this program's own
// headers, footers and stamps), in a session that hides comments.
bool pages_own_text(render::RenderSession& content, std::uint64_t page) {
  render::text::TextExclusions exclusions;
  exclusions.exclude_artifacts = true;
  const auto text = content.page_text(page, exclusions);
  if (!text || !*text) return false;
  return std::any_of((*text)->glyphs.begin(), (*text)->glyphs.end(), [](const render::text::Glyph& glyph) {
    return !cos::trim_white_space(glyph.text).empty();
  });
}

// Gives the words of one recognised line the line's common top and bottom,
// so that the text layer sets them on one baseline at one size: a reader
// (pdftotext, a viewer's search and selection) then takes them as one line
// in order, where words whose boxes follow their own letters (an "x" lower
// than an "l") would be read as lines of their own. A line whose words
// whose band is much taller than its tallest word (two lines read as one)
// keeps its boxes, and so do specks far smaller than its words.
void pages_line_band(vo::Line& line) {
  float tallest = 0;
  std::size_t usable = 0;
  for (const vo::Word& word : line) {
    if (!word.usable_box()) continue;
    tallest = std::max(tallest, word.y1 - word.y0);
    ++usable;
  }
  if (usable < 2) return;
  // Specks far smaller than the line's words keep their own boxes (a word
  // of x-height letters, "a" or "no", is a little over a third as tall as
  // one with capitals and descenders, trimmed to their ink).
  const auto takes_band = [tallest](const vo::Word& word) {
    return word.usable_box() && word.y1 - word.y0 > 0.3F * tallest;
  };
  float top = std::numeric_limits<float>::infinity();
  float bottom = -std::numeric_limits<float>::infinity();
  for (const vo::Word& word : line) {
    if (!takes_band(word)) continue;
    top = std::min(top, word.y0);
    bottom = std::max(bottom, word.y1);
  }
  // Two lines read as one would make a band about twice the tallest word;
  // one line's band is the tallest word's, or a little more when no word
  // has both an ascender and a descender.
  if (!std::isfinite(bottom - top) || bottom - top > 1.6F * tallest) return;
  for (vo::Word& word : line) {
    if (!takes_band(word)) continue;
    word.y0 = top;
    word.y1 = bottom;
  }
}

// The renderers of a job: `shown` draws the page as recognition sees it;
// `content` reports the page's own text, its comments hidden, since the
// text of a comment or of a Fill & Sign item lies over the page, not in it
// (the same session as `shown` when the job hides comments anyway).
struct PageRenderers {
  render::RenderSession& shown;
  render::RenderSession& content;
};

// One selected page recognised with the options: its outcome.
PageOutcome pages_recognize_one(const OcrJob& job, const OcrOptions& options, const vo::Backend& backend,
                                const PageRenderers& renderers, std::uint64_t page) {
  render::RenderSession& renderer = renderers.shown;
  PageOutcome outcome;
  outcome.page = page;
  const auto fail = [&](std::string message) {
    outcome.message = std::move(message);
    return outcome;
  };

  // Only the page's own text makes it a page with text; words recognised
  // over a comment's or an artifact's text are still left out as already
  // on the page.
  if (options.skip_text_pages && !options.force_ocr && pages_own_text(renderers.content, page)) {
    return fail(std::string(kPageHasText));
  }
  const std::vector<std::array<float, 4>> text_boxes = pages_text_boxes(renderer, page);

  const float scale = raster_scale(job, page);
  render::PageRequest request;
  request.page = page;
  request.scale = scale;
  render::PageResult rendered = renderer.render(request);
  // The page's decoded scan is read by this page alone: kept in the
  // session's cache it would stay beside the recognition's own pictures,
  // and the cache grow by one scan a page up to its limit.
  renderer.drop_cached_resources();
  if (rendered.failed()) return fail(*rendered.error);
  if (!rendered.raster) return fail(vo::Error{vo::Error::Kind::EmptyImage}.message());
  const std::uint32_t raster_width = rendered.raster->width;
  const std::uint32_t raster_height = rendered.raster->height;
  auto image = vo::Image::create(std::move(rendered.raster->pixels), raster_width, raster_height);
  if (!image) return fail(image.error().message());

  double offset_x = 0;
  double offset_y = 0;
  if (options.region) {
    const auto bounds = region_to_pixels(*options.region, raster_width, raster_height);
    if (!bounds) return fail(bounds.error());
    auto cut = crop_rgba(*image, (*bounds)[0], (*bounds)[1], (*bounds)[2], (*bounds)[3]);
    if (!cut) return fail(std::string(kRegionEmpty));
    image = std::move(*cut);
    offset_x = (*bounds)[0];
    offset_y = (*bounds)[1];
  }

  vo::PreprocessOptions steps;
  steps.auto_rotate = options.auto_rotate;
  steps.deskew = options.deskew;
  steps.denoise = options.denoise;
  steps.binarize = options.binarize;
  vo::RecognizeOptions recognize;
  recognize.language = options.language;
  recognize.language_named = options.language_named;
  recognize.ppocr_det = options.ppocr_det;
  // A scan rendered below the models' resolution (scanned below it, or
  // asked at less) is read as if scanned at it: the page is rendered at the
  // scan's own resolution, at most the asked one, and brought up here. A
  // page without a scan is read as rendered, at the asked resolution.
  const bool scan = page < job.image_density.size() && job.image_density[page].has_value();
  const float working = vo::working_dpi(backend, recognize);
  steps.working_dpi = scan ? working : std::min(working, static_cast<float>(options.dpi));
  const auto* models = dynamic_cast<const vo::ModelBackend*>(&backend);
  if (steps.auto_rotate) {
    // The page's text decides its turn when the back end can read it; the
    // judge lives for this call only, so it does not own the back end.
    if (models) {
      steps.turn_judge = vo::upright_judge(std::shared_ptr<const vo::ModelBackend>(std::shared_ptr<void>(), models));
    }
  }
  auto prepared = vo::preprocess_image(std::move(*image), steps, scale * 72.0F);
  if (!prepared) return fail(prepared.error().message());
  if (prepared->orientation_unknown) outcome.notes.emplace_back(kOrientationUnknown);

  // The page's pixels are not needed after this: the back end may free them as it reads.
  // A cleaned-up page goes with the page as it stood before the clean-up,
  // which reads a clean page's lines better.
  auto lines = prepared->plain
                   ? backend.recognize_cleaned_page(std::move(prepared->image), std::move(*prepared->plain), recognize)
                   : backend.recognize_owned_page(std::move(prepared->image), recognize);
  if (!lines) return fail(lines.error().message());

  const render::PageInfo& info = job.pages[page];
  WordMapping mapping;
  const vo::Affine& t = prepared->to_source;
  mapping.to_raster = {t.a, t.b, t.c, t.d, t.e, t.f};
  mapping.offset_x = offset_x;
  mapping.offset_y = offset_y;
  mapping.scale = raster_width / pages_max(info.width, kPagesMinExtent);

  const bool filter = !options.keep_words_over_text && !options.force_ocr;
  std::vector<vo::Word> kept;
  std::vector<vo::Word> covered;
  for (vo::Line& line : *lines) {
    pages_line_band(line);
    if (filter) {
      split_words_over_text(line, mapping, text_boxes, kept, covered);
    } else {
      for (const vo::Word& word : line) {
        if (word.usable_box()) kept.push_back(word);
      }
    }
  }
  outcome.already_on_page = covered.size();
  outcome.words.reserve(kept.size());
  for (const vo::Word& word : kept) outcome.words.push_back(place_word(word, mapping, info));

  if (options.editable && !outcome.words.empty()) {
    if (const std::uint64_t missing = pages_unshowable_chars(outcome.words); missing > 0) {
      outcome.notes.push_back(
          fmt::format("{} characters had no font that could show them and appear as ? in the output", missing));
    }
  }
  return outcome;
}

// One selected page recognised. Read without a named language (Russian
// beside English, by Tesseract), a page whose words are all but a few
// Latin is an English page: it is read again as English, by the reader
// made for it, so that no word of it comes out in Cyrillic letters.
PageOutcome pages_recognize_page(const OcrJob& job, const vo::Backend& backend, const PageRenderers& renderers,
                                 std::uint64_t page) {
  PageOutcome outcome = pages_recognize_one(job, job.options, backend, renderers, page);
  if (job.options.language_named || job.options.language == "en" || outcome.message) return outcome;
  std::vector<std::string_view> texts;
  texts.reserve(outcome.words.size());
  for (const PageWord& word : outcome.words) texts.push_back(word.text);
  if (!vo::mostly_latin(texts)) return outcome;
  OcrOptions english = job.options;
  english.language = "en";
  PageOutcome read = pages_recognize_one(job, english, backend, renderers, page);
  return read.message ? outcome : read;
}

}  // namespace

std::optional<OcrJob> prepare_pages(const Session& session, std::uint64_t id, std::span<const std::uint64_t> pages,
                                    const OcrOptions& options) {
  const OpenDocument* document = session.find(id);
  if (!document) return std::nullopt;
  OcrJob job;
  job.pages = document->pages();
  job.page_count = job.pages.size();
  // A page listed twice would be recognised twice and receive two text
  // layers: only its first mention counts.
  std::vector<bool> listed(job.page_count, false);
  const auto select = [&](std::uint64_t page) {
    if (page >= job.page_count || listed[page]) return;
    listed[page] = true;
    job.selected.push_back(page);
  };
  if (pages.empty()) {
    for (std::uint64_t page = 0; page < job.page_count; ++page) select(page);
  } else {
    for (const std::uint64_t page : pages) select(page);
  }

  job.image_density.assign(job.page_count, std::nullopt);
  if (document->object_model) {
    for (const std::uint64_t page : job.selected) {
      job.image_density[page] = pages_image_density(*document->object_model, page);
    }
  }
  job.options = options;
  auto bytes = document->render_bytes();
  job.bytes = bytes && *bytes ? *bytes : cos::ByteBuffer::make();
  job.stamp = current_stamp(*document);
  job.stamp.bytes = job.bytes;
  return job;
}

float raster_scale(const OcrJob& job, std::uint64_t page) {
  const OcrOptions& options = job.options;
  const double base = pages_min(pages_max(options.dpi, 72.0), 600.0) / 72.0;
  if (page >= job.pages.size() || page >= job.image_density.size() || !job.image_density[page]) {
    return static_cast<float>(base);
  }
  const render::PageInfo& info = job.pages[page];
  const double long_side = pages_max(info.width, info.height);
  const double floor = std::min(842.0 / pages_max(long_side, kPagesMinExtent), 1.0);
  const double wanted = base * floor;
  const double factor = pages_min(pages_max(options.oversample, 1.0), 4.0);
  const double lowest = options.upsample_low_res ? std::min(base, 2.0) : floor;
  const double density = *job.image_density[page];
  const double inner = pages_max(floor, pages_max(density, lowest));
  const double scale = factor * std::min(wanted, inner);
  const double top = std::max(wanted * factor, floor);
  return static_cast<float>(std::clamp(scale, floor, top));
}

std::optional<::vexa::ocr::Image> crop_rgba(const ::vexa::ocr::Image& image, std::uint32_t x0, std::uint32_t y0,
                                            std::uint32_t x1, std::uint32_t y1) {
  if (x1 < x0 || y1 < y0) return std::nullopt;
  const std::size_t source_row = static_cast<std::size_t>(image.width()) * 4;
  const std::size_t row_bytes = static_cast<std::size_t>(x1 - x0) * 4;
  const std::vector<std::uint8_t>& source = image.bytes();
  std::vector<std::uint8_t> out;
  out.reserve(row_bytes * (y1 - y0));
  for (std::uint32_t y = y0; y < y1; ++y) {
    const std::size_t start = y * source_row + static_cast<std::size_t>(x0) * 4;
    if (x1 > image.width() || start + row_bytes > source.size()) return std::nullopt;
    out.insert(out.end(), source.begin() + static_cast<std::ptrdiff_t>(start),
               source.begin() + static_cast<std::ptrdiff_t>(start + row_bytes));
  }
  auto cut = ::vexa::ocr::Image::create(std::move(out), x1 - x0, y1 - y0);
  if (!cut) return std::nullopt;
  return std::move(*cut);
}

std::expected<std::array<std::uint32_t, 4>, std::string> region_to_pixels(const std::array<float, 4>& region,
                                                                         std::uint32_t width, std::uint32_t height) {
  const auto outside = std::unexpected(std::string(kRegionOutside));
  for (const float v : region) {
    if (!std::isfinite(v)) return outside;
  }
  const auto clamp_to = [](double v, std::uint32_t limit) {
    return static_cast<std::uint32_t>(std::clamp(v, 0.0, static_cast<double>(limit)));
  };
  const std::uint32_t y0 = clamp_to(std::floor(region[1]), height);
  const std::uint32_t y1 = clamp_to(std::ceil(region[3]), height);
  if (y1 <= y0) return outside;
  const std::uint32_t x0 = clamp_to(std::floor(region[0]), width);
  const std::uint32_t x1 = clamp_to(std::ceil(region[2]), width);
  if (x1 <= x0) return outside;
  return std::array<std::uint32_t, 4>{x0, y0, x1, y1};
}

void split_words_over_text(std::span<const ::vexa::ocr::Word> words, const WordMapping& mapping,
                           std::span<const std::array<float, 4>> text_boxes, std::vector<::vexa::ocr::Word>& kept,
                           std::vector<::vexa::ocr::Word>& covered) {
  const double s = mapping.scale;
  for (const vo::Word& word : words) {
    if (!word.usable_box()) continue;
    double lo_x = std::numeric_limits<double>::quiet_NaN();
    double lo_y = lo_x;
    double hi_x = lo_x;
    double hi_y = lo_x;
    for (const vo::Affine::Point& p : pages_raster_corners(word, mapping)) {
      lo_x = pages_min(lo_x, p.x / s);
      hi_x = pages_max(hi_x, p.x / s);
      lo_y = pages_min(lo_y, p.y / s);
      hi_y = pages_max(hi_y, p.y / s);
    }
    const double area = (hi_x - lo_x) * (hi_y - lo_y);
    bool on_text = false;
    if (std::isfinite(area) && area != 0) {
      double sum = 0;
      for (const std::array<float, 4>& box : text_boxes) {
        const double ox = std::max(0.0, std::min(hi_x, static_cast<double>(box[2])) -
                                            std::max(lo_x, static_cast<double>(box[0])));
        const double oy = std::max(0.0, std::min(hi_y, static_cast<double>(box[3])) -
                                            std::max(lo_y, static_cast<double>(box[1])));
        const double overlap = ox * oy;
        if (std::isfinite(overlap)) sum += overlap;
      }
      on_text = std::min(sum / area, 1.0) >= 0.5;
    }
    (on_text ? covered : kept).push_back(word);
  }
}

PageWord place_word(const ::vexa::ocr::Word& word, const WordMapping& mapping, const render::PageInfo& page) {
  const double s = mapping.scale;
  const double width = pages_max(page.width, kPagesMinExtent);
  const double height = pages_max(page.height, kPagesMinExtent);
  const auto to_user = [&](const vo::Affine::Point& p) {
    double u = p.x / s / width;
    double v = p.y / s / height;
    switch (page.rotation) {
      case 90: std::tie(u, v) = std::pair{v, 1 - u}; break;
      case 180: std::tie(u, v) = std::pair{1 - u, 1 - v}; break;
      case 270: std::tie(u, v) = std::pair{1 - v, u}; break;
      default: break;
    }
    return ::vexa::ocr::PagePoint{page.x0 + u * (static_cast<double>(page.x1) - page.x0),
                                  page.y1 - v * (static_cast<double>(page.y1) - page.y0)};
  };
  const auto corners = pages_raster_corners(word, mapping);
  const auto top_left = to_user(corners[0]);
  const auto bottom_left = to_user(corners[2]);
  const auto bottom_right = to_user(corners[3]);
  PageWord placed;
  placed.text = word.text;
  placed.engine = word.engine;
  placed.confidence = word.confidence;
  placed.origin = bottom_left;
  placed.across = {bottom_right.x - bottom_left.x, bottom_right.y - bottom_left.y};
  placed.up = {top_left.x - bottom_left.x, top_left.y - bottom_left.y};
  return placed;
}

std::vector<PageOutcome> recognize_job(const OcrJob& job, const ::vexa::ocr::Backend& backend) {
  render::RenderSource source;
  source.hide_comments = job.options.hide_comments;
  render::RenderSession renderer(render::RenderBytes(job.bytes), source);
  std::optional<render::RenderSession> content;
  if (!source.hide_comments) {
    render::RenderSource hidden;
    hidden.hide_comments = true;
    content.emplace(render::RenderBytes(job.bytes), hidden);
  }
  const PageRenderers renderers{renderer, content ? *content : renderer};
  const auto readable = [&job](std::uint64_t page) { return page < job.page_count && page < job.pages.size(); };
  const auto total = static_cast<std::uint64_t>(std::count_if(job.selected.begin(), job.selected.end(), readable));
  std::vector<PageOutcome> outcomes;
  for (const std::uint64_t page : job.selected) {
    if (!readable(page)) continue;
    outcomes.push_back(pages_recognize_page(job, backend, renderers, page));
    engine::progress::page_done(outcomes.size(), total);
  }
  return outcomes;
}

bool job_shows_text(const OcrJob& job) {
  // The page's own text: comments and Fill & Sign items do not count.
  render::RenderSource source;
  source.hide_comments = true;
  render::RenderSession renderer(render::RenderBytes(job.bytes), source);
  for (std::uint64_t page = 0; page < job.page_count; ++page) {
    if (pages_own_text(renderer, page)) return true;
  }
  return false;
}

std::expected<std::vector<PageOutcome>, std::string> recognize_pages(Session& session, std::uint64_t id,
                                                                     std::span<const std::uint64_t> pages,
                                                                     const OcrOptions& options) {
  std::optional<OcrJob> job = prepare_pages(session, id, pages, options);
  if (!job) return std::unexpected(std::string("no such document"));
  if (const OpenDocument* document = session.find(id); document && document->read_only_reason) {
    return std::unexpected(*document->read_only_reason);
  }
  auto engine = backend();
  if (!engine) return std::unexpected(engine.error());
  std::vector<PageOutcome> outcomes = recognize_job(*job, **engine);
  if (auto applied = apply_as_edit(session, id, outcomes, options.force_ocr); !applied) {
    return std::unexpected(applied.error().fmt());
  }
  return outcomes;
}

std::vector<std::pair<std::string, std::array<double, 4>>> form_label_words(OcrJob& job,
                                                                            const ::vexa::ocr::Backend& backend,
                                                                            const render::PageInfo& info) {
  // Without a Russian recogniser the default one still reads Latin labels
  // and digits: asked first where none is installed, and again where the
  // back end refuses the language.
  if (vo::language_refusal(job.options.language)) job.options.language = "en";
  std::vector<PageOutcome> outcomes = recognize_job(job, backend);
  const auto refused = [&](const std::optional<std::string>& message) {
    if (!message) return false;
    vo::Error language = vo::Error::language_missing(job.options.language, {});
    const std::string prefix = language.message().substr(0, language.message().find(" is installed"));
    return *message == vo::Error::models_missing().message() || message->starts_with(prefix);
  };
  if (outcomes.size() == 1 && refused(outcomes[0].message) && job.options.language != "en") {
    job.options.language = "en";
    outcomes = recognize_job(job, backend);
  }
  std::vector<std::pair<std::string, std::array<double, 4>>> words;
  for (const PageOutcome& outcome : outcomes) {
    if (outcome.message) continue;
    for (const PageWord& word : outcome.words) {
      const std::array<std::array<double, 2>, 4> corners{{
          {word.origin.x, word.origin.y},
          {word.origin.x + word.across.x, word.origin.y + word.across.y},
          {word.origin.x + word.up.x, word.origin.y + word.up.y},
          {word.origin.x + word.across.x + word.up.x, word.origin.y + word.across.y + word.up.y},
      }};
      const auto rect = forms::page_quad_to_display(info, corners);
      if (!rect || (*rect)[3] - (*rect)[1] < kPagesMinFormWordHeight) continue;
      words.emplace_back(word.text, *rect);
    }
  }
  return words;
}

std::vector<std::pair<std::string, std::array<double, 4>>> recognize_for_forms(const Session& session,
                                                                               std::uint64_t id, std::uint64_t page,
                                                                               const render::PageInfo& info) {
  if (!::vexa::ocr::find_model_dir()) return {};
  const std::uint64_t selected[] = {page};
  std::optional<OcrJob> job = prepare_pages(session, id, selected, form_label_options());
  if (!job) return {};
  auto engine = backend();
  if (!engine) return {};
  return form_label_words(*job, **engine, info);
}

OcrOptions form_label_options() {
  OcrOptions options;
  options.language = "ru";
  options.dpi = 300.0F;
  options.oversample = 1.0F;
  options.threshold = 60.0F;
  options.skip_text_pages = true;
  return options;
}

std::optional<std::pair<std::uint64_t, std::vector<std::uint64_t>>> low_confidence_summary(
    std::span<const PageOutcome> outcomes, float threshold) {
  std::uint64_t count = 0;
  std::vector<std::uint64_t> pages;
  for (const PageOutcome& outcome : outcomes) {
    if (outcome.message) continue;
    bool any = false;
    for (const PageWord& word : outcome.words) {
      if (word.confidence && *word.confidence >= 0 && *word.confidence <= threshold) {
        ++count;
        any = true;
      }
    }
    if (any) pages.push_back(outcome.page + 1);
  }
  if (count == 0) return std::nullopt;
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  return std::pair{count, std::move(pages)};
}

}  // namespace vexa::engine::ocr
