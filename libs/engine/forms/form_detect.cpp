// Form field detection over a document's pages.
//
// Each page takes one of two roads. The vector road reads the boxes and
// rules the content paints (forms::detect::scan_page) and labels them from
// the page's text, all in user space. A page whose content paints neither
// and whose pictures cover at least half of it is a scanned form: the
// raster road renders it and finds the blanks in the pixels
// (forms::detect::find_blanks), labels them from the page's text layer and
// plans them in the bottom-up display frame, where the raster's blanks
// are; the planned rectangles are then turned back into user space.
//
// One render session serves the whole run, and each page is rendered once:
// for its text alone on the vector road, at the blank-search scale with its
// text on the raster road. One namer serves every page, so names never
// repeat across pages and the naming costs what the names cost.
#include "engine/forms/form_detect.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "cos/utf8.hpp"
#include "edit/images/images.hpp"
#include "engine/ocr/pages.hpp"
#include "forms/author/changes.hpp"
#include "forms/author/new_field.hpp"
#include "forms/detect/blanks.hpp"
#include "forms/detect/plan.hpp"
#include "forms/detect/vector_scan.hpp"
#include "render/session.hpp"

namespace vexa::engine {
namespace {

namespace detect = vexa::forms::detect;
namespace author = vexa::forms::author;

// Pages covered this much by pictures (a share of the page box) are read
// from a rendering when their content paints no boxes or rules.
constexpr double kScannedCoverage = 0.5;
// Placements of at most this many pixels a side (spacers, rules drawn as
// images) do not count towards a page's picture coverage.
constexpr std::uint32_t kMinPicturePixels = 1;
// The blank search renders a page with its longer side at most this many
// pixels, and never above kMaxRasterScale pixels a point.
constexpr double kRasterSide = 3000;
constexpr double kMaxRasterScale = 2;
// A text field whose extent across its lines is more than this (points)
// is made multi-line.
constexpr double kMultilineExtent = 30;
// Page sizes and box sides below this count as this, so that a degenerate
// page divides by no zero.
constexpr double kMinExtent = 0.001;

constexpr char kDetectLabel[] = "Detect form fields";

double at_least(double value, double least) { return value >= least ? value : least; }

bool finite(const Rect& r) {
  return std::all_of(r.begin(), r.end(), [](double v) { return std::isfinite(v); });
}

// The box around points given as (x, y) pairs.
template <std::size_t N>
Rect bounds(const std::array<std::array<double, 2>, N>& points) {
  Rect box{points[0][0], points[0][1], points[0][0], points[0][1]};
  for (const auto& [x, y] : points) {
    box[0] = std::min(box[0], x);
    box[1] = std::min(box[1], y);
    box[2] = std::max(box[2], x);
    box[3] = std::max(box[3], y);
  }
  return box;
}

// A user-space point in the display frame (points, origin top-left, y
// downwards): normalised by the page box, turned by the page's rotation
// (clockwise), scaled to the displayed size.
std::array<double, 2> user_to_display(const render::PageInfo& page, double x, double y) {
  const double u = (x - page.x0) / at_least(double(page.x1) - page.x0, kMinExtent);
  const double v = (page.y1 - y) / at_least(double(page.y1) - page.y0, kMinExtent);
  double a = u, b = v;
  switch (page.rotation) {
    case 90:
      a = 1 - v, b = u;
      break;
    case 180:
      a = 1 - u, b = 1 - v;
      break;
    case 270:
      a = v, b = 1 - u;
      break;
    default:
      break;
  }
  return {a * page.width, b * page.height};
}

// The inverse of user_to_display.
std::array<double, 2> display_to_user(const render::PageInfo& page, double x, double y) {
  const double a = x / at_least(page.width, kMinExtent);
  const double b = y / at_least(page.height, kMinExtent);
  double u = a, v = b;
  switch (page.rotation) {
    case 90:
      u = b, v = 1 - a;
      break;
    case 180:
      u = 1 - a, v = 1 - b;
      break;
    case 270:
      u = 1 - b, v = a;
      break;
    default:
      break;
  }
  return {page.x0 + u * at_least(double(page.x1) - page.x0, kMinExtent),
          page.y1 - v * at_least(double(page.y1) - page.y0, kMinExtent)};
}

bool is_blank(std::string_view text) {
  bool blank = true;
  cos::for_each_code_point(text, [&](char32_t c) {
    if (!u_isUWhiteSpace(static_cast<UChar32>(c))) blank = false;
  });
  return blank;
}

bool is_underscores(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c == '_'; });
}

// The runs of the page's glyphs with their boxes in the display frame.
// A blank glyph (white space only) belongs to no run and ends the one
// before it; a glyph joins the run of the glyph before it when both are on
// one line, no space flag parts them, and both are underscores or neither.
std::vector<TextRun> display_runs(const render::text::PageText& text,
                                  std::vector<GlyphSpan>* spans = nullptr) {
  std::vector<TextRun> runs;
  bool after_blank = true;
  bool run_of_underscores = false;
  std::uint32_t previous_line = 0;
  for (std::size_t i = 0; i < text.glyphs.size(); ++i) {
    const render::text::Glyph& glyph = text.glyphs[i];
    if (is_blank(glyph.text)) {
      after_blank = true;
      continue;
    }
    const std::uint32_t line = i < text.line_ids.size() ? text.line_ids[i] : 0;
    const bool spaced = i < text.space_before.size() && text.space_before[i] != 0;
    const bool underscores = is_underscores(glyph.text);
    const Rect box{glyph.x0, glyph.y0, glyph.x1, glyph.y1};
    if (!after_blank && line == previous_line && !spaced && underscores == run_of_underscores) {
      TextRun& run = runs.back();
      run.text += glyph.text;
      run.rect = {std::min(run.rect[0], box[0]), std::min(run.rect[1], box[1]), std::max(run.rect[2], box[2]),
                  std::max(run.rect[3], box[3])};
      if (spans) spans->back().end = i + 1;
    } else {
      runs.push_back({glyph.text, box});
      if (spans) spans->push_back({i, i + 1});
      run_of_underscores = underscores;
    }
    previous_line = line;
    after_blank = false;
  }
  return runs;
}

// The share of the page box that the page's pictures cover: each image
// placement of more than one pixel a side adds its visible rectangle (its
// whole rectangle when it has no visible one) cut to the page box.
// Overlapping pictures count twice; a page that cannot be read counts as
// uncovered.
double picture_coverage(const cos::Document& model, std::size_t page, const Rect& box, double area) {
  const auto placements = edit::images::list_page_images(model, page);
  if (!placements) return 0;
  double covered = 0;
  for (const edit::ImagePlacement& placement : *placements) {
    if (placement.is_form || placement.width <= kMinPicturePixels || placement.height <= kMinPicturePixels)
      continue;
    const Rect& drawn = placement.visible ? *placement.visible : placement.bounds;
    if (const auto inside = edit::intersect_rects(drawn, box)) {
      covered += ((*inside)[2] - (*inside)[0]) * ((*inside)[3] - (*inside)[1]);
    }
  }
  return covered / area;
}

bool is_scanned(const cos::Document& model, std::size_t page, const render::PageInfo& info) {
  const Rect box{info.x0, info.y0, info.x1, info.y1};
  const double area = (box[2] - box[0]) * (box[3] - box[1]);
  if (!(area > 0) || !std::isfinite(area)) return false;
  return picture_coverage(model, page, box, area) >= kScannedCoverage;
}

// The vector road: the page's text for the labels, everything in user
// space.
std::vector<detect::Candidate> vector_candidates(render::RenderSession& renderer, std::uint64_t page,
                                                 const render::PageInfo& info, const detect::Blanks& marks,
                                                 std::span<const Rect> widgets, detect::FieldNamer& namer) {
  render::PageRequest request;
  request.page = page;
  request.with_text = true;
  request.text_only = true;
  const render::PageResult rendered = renderer.render(request);
  std::vector<detect::Word> words;
  if (!rendered.failed() && rendered.text) {
    for (TextRun& run : group_boxes(*rendered.text, info)) words.push_back({std::move(run.text), run.rect});
  }
  return detect::plan_fields(words, marks, widgets, namer);
}

// The raster road: blanks from a rendering, labels from the page's text
// layer, planned in the bottom-up display frame and turned back into user
// space.
//
// A page whose text gives no runs takes its labels from the words OCR
// reads on it (none when the models are missing: the blanks then keep the
// planner's default names, Text1, Check Box1, ...).
std::vector<detect::Candidate> raster_candidates(const Session& session, std::uint64_t id,
                                                 render::RenderSession& renderer, std::uint64_t page,
                                                 const render::PageInfo& info, std::span<const Rect> widgets,
                                                 detect::FieldNamer& namer) {
  const double width = info.width;
  const double height = info.height;
  render::PageRequest request;
  request.page = page;
  request.with_text = true;
  request.scale = static_cast<float>(std::min(kRasterSide / std::max({width, height, 1.0}), kMaxRasterScale));
  render::PageResult rendered = renderer.render(request);
  if (rendered.failed()) {
    // A text layer that cannot be read fails the job before anything is
    // drawn; the picture alone still shows the blanks.
    request.with_text = false;
    rendered = renderer.render(request);
  }
  if (rendered.failed() || !rendered.raster || rendered.raster->width == 0) return {};
  const render::Raster& raster = *rendered.raster;
  const detect::Blanks blanks = detect::find_blanks(raster.pixels, raster.width, raster.height,
                                                    raster.width / at_least(width, kMinExtent));
  if (blanks.boxes.empty() && blanks.lines.empty()) return {};

  std::vector<detect::Word> words;
  if (rendered.text) {
    for (TextRun& run : display_runs(*rendered.text)) {
      const Rect up{run.rect[0], height - run.rect[3], run.rect[2], height - run.rect[1]};
      if (!finite(up)) continue;
      words.push_back(
          {std::move(run.text),
           {std::min(up[0], up[2]), std::min(up[1], up[3]), std::max(up[0], up[2]), std::max(up[1], up[3])}});
    }
  }
  if (words.empty()) {
    for (auto& [text, rect] : ocr::recognize_for_forms(session, id, page, info)) {
      words.push_back({std::move(text), rect});
    }
  }

  std::vector<Rect> turned;
  turned.reserve(widgets.size());
  for (const Rect& r : widgets) {
    const std::array<std::array<double, 2>, 4> corners{
        {{r[0], r[1]}, {r[2], r[1]}, {r[0], r[3]}, {r[2], r[3]}}};
    if (const auto shown = forms::page_quad_to_display(info, corners)) turned.push_back(*shown);
  }

  std::vector<detect::Candidate> planned = detect::plan_fields(words, blanks, turned, namer);
  for (detect::Candidate& c : planned) c.rect = forms::display_rect_to_page(info, c.rect);
  return planned;
}

}  // namespace

std::vector<TextRun> group_boxes(const render::text::PageText& text, const render::PageInfo& page,
                                 std::vector<GlyphSpan>* spans) {
  if (spans) spans->clear();
  std::vector<TextRun> runs = display_runs(text, spans);
  for (TextRun& run : runs) {
    const auto a = display_to_user(page, run.rect[0], run.rect[1]);
    const auto b = display_to_user(page, run.rect[2], run.rect[3]);
    run.rect = bounds(std::array<std::array<double, 2>, 2>{a, b});
  }
  return runs;
}

namespace forms {

std::optional<Rect> page_quad_to_display(const render::PageInfo& page,
                                         const std::array<std::array<double, 2>, 4>& points) {
  std::array<std::array<double, 2>, 4> shown{};
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto [x, y] = user_to_display(page, points[i][0], points[i][1]);
    shown[i] = {x, page.height - y};
    // Checked per point: the minimum and maximum would pass a NaN over.
    if (!std::isfinite(shown[i][0]) || !std::isfinite(shown[i][1])) return std::nullopt;
  }
  return bounds(shown);
}

Rect display_rect_to_page(const render::PageInfo& page, const Rect& rect) {
  const auto a = display_to_user(page, rect[0], page.height - rect[1]);
  const auto b = display_to_user(page, rect[2], page.height - rect[3]);
  return bounds(std::array<std::array<double, 2>, 2>{a, b});
}

std::vector<FieldCandidate> find_field_candidates(Session& session, std::uint64_t id,
                                                  std::span<const std::uint64_t> pages) {
  OpenDocument* document = session.find(id);
  if (!document || !document->object_model) return {};
  const cos::Document& model = *document->object_model;
  const auto bytes = document->render_pieces();
  if (!bytes || !*bytes) return {};
  const std::vector<render::PageInfo>& infos = document->pages();

  // The form's names are taken; its widgets are filed by page.
  const std::shared_ptr<const vexa::forms::Form> form = document->form();
  std::vector<std::string> names;
  std::vector<std::vector<Rect>> widgets(infos.size());
  for (const vexa::forms::Field& field : form->fields) {
    names.push_back(field.name);
    for (const vexa::forms::Widget& widget : field.widgets) {
      if (widget.page && *widget.page < widgets.size()) widgets[*widget.page].push_back(widget.rect);
    }
  }
  detect::FieldNamer namer(names);

  std::vector<std::uint64_t> order(pages.begin(), pages.end());
  if (pages.empty()) {
    for (std::uint64_t page = 0; page < infos.size(); ++page) order.push_back(page);
  }

  // Pages are drawn as the document is, whatever the view hides.
  render::RenderSession renderer(*bytes, render::RenderSource{});
  std::vector<FieldCandidate> found;
  for (const std::uint64_t page : order) {
    if (page >= infos.size()) continue;
    const render::PageInfo& info = infos[page];
    const detect::Blanks marks = detect::scan_page(model, page);
    const bool raster = marks.boxes.empty() && marks.lines.empty() && is_scanned(model, page, info);
    const std::vector<detect::Candidate> planned =
        raster ? raster_candidates(session, id, renderer, page, info, widgets[page], namer)
               : vector_candidates(renderer, page, info, marks, widgets[page], namer);
    const std::uint16_t rotation = raster ? static_cast<std::uint16_t>(info.rotation % 360) : 0;
    for (const detect::Candidate& c : planned)
      found.push_back({c.kind, c.cells, c.name, c.rect, page, rotation});
  }
  return found;
}

std::vector<DetectedField> detect_fields_preview(Session& session, std::uint64_t id,
                                                 std::span<const std::uint64_t> pages) {
  std::vector<DetectedField> out;
  for (FieldCandidate& c : find_field_candidates(session, id, pages)) {
    out.push_back({c.page, c.kind, c.cells, std::move(c.name), c.rect});
  }
  return out;
}

std::optional<EditOp> detect_fields_edit(std::span<const FieldCandidate> candidates) {
  if (candidates.empty()) return std::nullopt;
  std::vector<EditOp> ops;
  ops.reserve(2 * candidates.size());
  for (const FieldCandidate& c : candidates) {
    const bool upright = c.rotation % 180 == 0;
    const double across = upright ? c.rect[3] - c.rect[1] : c.rect[2] - c.rect[0];
    author::NewFieldKind kind = author::kind::CheckBox{};
    if (c.kind != detect::kCheckBoxCandidate) {
      kind = author::kind::Text{c.kind == detect::kTextCandidate && across > kMultilineExtent};
    }
    ops.push_back(EditOp::AddField{c.page, c.rect, std::move(kind), c.name});

    // Only what the new field does not have yet: a widget turned with its
    // page, and the cells of a comb.
    author::FieldChanges changes;
    if (c.rotation % 360 != 0) {
      changes.rotation = author::WidgetRotation{0, c.rotation};
      changes.rect = author::WidgetRect{0, c.rect};
    }
    if (c.kind == detect::kCombCandidate) {
      changes.max_length = author::MaxLengthChange{c.cells};
      changes.flags.push_back({author::kFlagComb, true});
    }
    if (changes != author::FieldChanges{})
      ops.push_back(EditOp::SetFieldProperties{c.name, std::move(changes)});
  }
  return EditOp::Batch{kDetectLabel, std::move(ops)};
}

std::expected<std::vector<std::string>, Error> detect_fields(Session& session, std::uint64_t id,
                                                             std::span<const std::uint64_t> pages) {
  return add_detected_fields(session, id, find_field_candidates(session, id, pages));
}

std::expected<std::vector<std::string>, Error> add_detected_fields(Session& session, std::uint64_t id,
                                                                   std::vector<FieldCandidate> candidates) {
  std::optional<EditOp> edit = detect_fields_edit(candidates);
  if (!edit) return std::vector<std::string>{};
  if (auto applied = session.apply_edit(id, std::move(*edit)); !applied)
    return std::unexpected(applied.error());
  std::vector<std::string> names;
  names.reserve(candidates.size());
  for (FieldCandidate& c : candidates) names.push_back(std::move(c.name));
  return names;
}

}  // namespace forms
}  // namespace vexa::engine
