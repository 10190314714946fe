/*
 * Walks a page's content operations while keeping the graphics state, and lists the images and
 * forms they draw with matrix, bounds, clips and layers. list_page_images passes the operations in
 * order to track_graphics_state and the marked-content functions, which share one WalkState, and
 * at a Do copies what it needs from that state into an ImagePlacement. A form counts as one
 * placement and is not entered. Path points are mapped to page space as they are added, and W or
 * W* takes effect when the path ends, so the operations must be fed without gaps.
 */
#include "edit/images/images.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "cos/utf8.hpp"
#include "edit/page_content.hpp"
#include "pages/geometry.hpp"

namespace vexa::edit {
namespace {

using images::ClipRule;
using images::Path;
using images::PathElement;
using images::Point;
using images::WalkState;

// Reads the trailing N operands and passes over extra ones in front: 9 1 2 3 4 read as four gives
// 1 2 3 4. Too few operands, or a non-number among those N, give nothing.
template <std::size_t N>
std::optional<std::array<double, N>> last_numbers(const content::Operation& operation) {
  const std::vector<cos::Object>& operands = operation.operands;
  if (operands.size() < N) return std::nullopt;
  std::array<double, N> out{};
  const std::size_t first = operands.size() - N;
  for (std::size_t i = 0; i < N; ++i) {
    const std::optional<double> number = operands[first + i].as_number();
    if (!number) return std::nullopt;
    out[i] = *number;
  }
  return out;
}

bool all_finite(std::span<const double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The operators whose numeric operands are coordinates or matrix entries.
bool takes_coordinates(std::string_view op) {
  return op == "c" || op == "l" || op == "m" || op == "v" || op == "y" || op == "re" || op == "cm";
}

// Painting operators and n alike finish the path, so a pending clip takes effect at whichever
// comes first.
bool ends_path(std::string_view op) {
  return op == "B" || op == "B*" || op == "b" || op == "b*" || op == "F" || op == "f" || op == "f*" ||
         op == "n" || op == "S" || op == "s";
}

// Widens [low, high] by the extent of the cubic curve p0..p3 along one axis:
// its end points and the points where its derivative is zero.
void curve_extent(double p0, double p1, double p2, double p3, double& low, double& high) {
  auto take = [&](double v) {
    low = std::min(low, v);
    high = std::max(high, v);
  };
  take(p0);
  take(p3);
  // B'(t)/3 = a t² + b t + c.
  const double a = -p0 + 3 * p1 - 3 * p2 + p3;
  // For the points 0, 10, 10, 0 this gives a = 0, b = -20, c = 10, so the slope is zero at t =
  // 0.5, where the curve reaches 7.5. The control points at 10 are not on the curve and must not
  // widen the range.
  const double b = 2 * (p0 - 2 * p1 + p2);
  const double c = p1 - p0;
  auto at = [&](double t) {
    // The ends are already taken, and other t lie off the curve. The negated test also drops a
    // NaN.
    if (!(t > 0 && t < 1)) return;
    const double u = 1 - t;
    take(u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3);
  };
  // The size of a is judged relative to the other coefficients, because the quadratic formula
  // would divide by it; when it vanishes, b t + c = 0 is solved instead. A scale of 0 means four
  // equal points.
  const double scale = std::max({std::abs(a), std::abs(b), std::abs(c)});
  if (scale == 0) return;
  if (std::abs(a) <= 1e-12 * scale) {
    if (b != 0) at(-c / b);
    return;
  }
  const double disc = b * b - 4 * a * c;
  if (disc < 0) return;
  const double root = std::sqrt(disc);
  at((-b + root) / (2 * a));
  at((-b - root) / (2 * a));
}

// Applies the path end: a pending clip becomes a clip in force.
void end_path(WalkState& state) {
  if (state.pending_clip != ClipRule::None) {
    // A clip without a current path clips nothing; it is passed over.
    if (const std::optional<Rect> bounds = images::path_bounds(state.path)) {
      // An empty overlap is stored as a box of zero size. Later overlaps with it have no area
      // either, so the clip stays empty until a Q brings back an earlier box.
      state.graphics.clip_box = intersect_rects(state.graphics.clip_box, *bounds).value_or(Rect{0, 0, 0, 0});
      // States saved by q share this list, so a copy is extended and swapped in; adding to it
      // directly would let the clip outlive its Q. The bounds are computed earlier because the
      // path is moved from here.
      auto clips = std::make_shared<std::vector<images::Clip>>(*state.graphics.clips);
      clips->push_back({std::make_shared<const Path>(std::move(state.path)),
                        state.pending_clip == ClipRule::EvenOdd, state.crop_tag});
      state.graphics.clips = std::move(clips);
    }
  }
  // Reset even when the path set no clip, so that a crop tag does not carry over to a later path.
  state.pending_clip = ClipRule::None;
  state.path.clear();
  state.subpath_start.reset();
  state.crop_tag = false;
}

// Whether a segment may extend the current path.
bool path_open(const WalkState& state) {
  // After a Close, the current point is the start of the subpath, so a segment may follow without
  // a new m. With an empty path there is no current point, and the segment is dropped.
  return !state.path.empty() && (state.path.back().kind != PathElement::Kind::Close || state.subpath_start);
}

void add_segment(WalkState& state, std::string_view op, const content::Operation& operation) {
  if (!path_open(state)) return;
  if (op == "h") {
    state.path.push_back({PathElement::Kind::Close, {}});
    return;
  }
  if (op == "l") {
    const auto n = last_two_numbers(operation);
    if (!n) return;
    const auto p = images::to_page_point(state, (*n)[0], (*n)[1]);
    if (p) state.path.push_back({PathElement::Kind::LineTo, {*p, Point{}, Point{}}});
    return;
  }
  std::optional<Point> c1, c2, end;
  if (op == "c") {
    const auto n = last_six_numbers(operation);
    if (!n) return;
    c1 = images::to_page_point(state, (*n)[0], (*n)[1]);
    c2 = images::to_page_point(state, (*n)[2], (*n)[3]);
    end = images::to_page_point(state, (*n)[4], (*n)[5]);
  } else {
    // With four operands one control point is implied: v takes the current point as its first, y
    // takes the end point as its second.
    const auto n = last_four_numbers(operation);
    if (!n) return;
    const auto first = images::to_page_point(state, (*n)[0], (*n)[1]);
    end = images::to_page_point(state, (*n)[2], (*n)[3]);
    if (op == "v") {
      c1 = images::current_point(state);
      c2 = first;
    } else {
      c1 = first;
      c2 = end;
    }
  }
  if (c1 && c2 && end) state.path.push_back({PathElement::Kind::CurveTo, {*c1, *c2, *end}});
}

void add_rectangle(WalkState& state, const content::Operation& operation) {
  const auto n = last_four_numbers(operation);
  if (!n) return;
  // The corners are mapped one by one because the matrix may turn or skew the rectangle. Negative
  // sizes need no special case: under an identity matrix, 10 20 -5 8 gives corners whose bounds
  // are (5, 20, 10, 28).
  const auto [x, y, w, h] = *n;
  const auto p0 = images::to_page_point(state, x, y);
  const auto p1 = images::to_page_point(state, x + w, y);
  const auto p2 = images::to_page_point(state, x + w, y + h);
  const auto p3 = images::to_page_point(state, x, y + h);
  if (!p0 || !p1 || !p2 || !p3) return;
  state.path.push_back({PathElement::Kind::MoveTo, {*p0, Point{}, Point{}}});
  state.path.push_back({PathElement::Kind::LineTo, {*p1, Point{}, Point{}}});
  state.path.push_back({PathElement::Kind::LineTo, {*p2, Point{}, Point{}}});
  state.path.push_back({PathElement::Kind::LineTo, {*p3, Point{}, Point{}}});
  state.path.push_back({PathElement::Kind::Close, {}});
  state.subpath_start = *p0;
}

// The form's /BBox: exactly four direct numbers.
std::optional<Rect> form_box(const cos::Document& document, const cos::Dictionary& dict) {
  const cos::Object* value = dict.get("BBox");
  if (value == nullptr) return std::nullopt;
  const cos::ObjectPtr resolved = document.resolve(*value);
  const cos::Array* items = resolved->as_array();
  if (items == nullptr || items->size() != 4) return std::nullopt;
  Rect box{};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::optional<double> number = (*items)[i].as_number();
    if (!number) return std::nullopt;
    box[i] = *number;
  }
  return box;
}

// /Width or /Height (references followed) clamped to 32 bits; 0 when absent.
std::uint32_t image_dimension(const cos::Document& document, const cos::Dictionary& dict,
                              std::string_view key) {
  const cos::Object* value = dict.get(key);
  if (value == nullptr) return 0;
  const std::optional<std::int64_t> number = document.resolve(*value)->as_integral();
  if (!number) return 0;
  // Clamping before the cast turns -5 into 0 and 5000000000 into 4294967295, where the cast alone
  // would wrap round.
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(*number, 0, std::numeric_limits<std::uint32_t>::max()));
}

// The placement of a `Do` of the named XObject; none when it is not drawn
// (missing, not a stream, another subtype, unreadable box or matrix, or a
// degenerate placement).
std::optional<ImagePlacement> make_placement(const cos::Document& document, const cos::Dictionary& xobjects,
                                             std::string_view name, const WalkState& state) {
  const cos::Object* entry = xobjects.get(name);
  if (entry == nullptr) return std::nullopt;
  const cos::ObjectPtr value = document.resolve(*entry);
  const cos::Stream* stream = value->as_stream();
  if (stream == nullptr) return std::nullopt;
  const cos::Dictionary& dict = stream->dict;
  const cos::Object* subtype_value = dict.get("Subtype");
  if (subtype_value == nullptr) return std::nullopt;
  const cos::ObjectPtr subtype = document.resolve(*subtype_value);

  ImagePlacement placement;
  Rect box{0, 0, 1, 1};
  // Kept without the form's own Matrix, since edits work on the matrix set by the page's content;
  // placement.matrix includes both.
  placement.ctm = state.graphics.ctm;
  if (subtype->is_name("Form")) {
    const std::optional<Rect> bbox = form_box(document, dict);
    if (!bbox) return std::nullopt;
    box = *bbox;
    std::optional<Matrix> form_matrix;
    // Without a Matrix entry form_matrix stays empty and the form is still listed, whereas an
    // entry that cannot be read drops the form.
    if (const cos::Object* matrix_value = dict.get("Matrix")) {
      const cos::ObjectPtr resolved = document.resolve(*matrix_value);
      const cos::Array* items = resolved->as_array();
      if (items == nullptr) return std::nullopt;
      form_matrix = content::operand_matrix(*items);
      if (!form_matrix) return std::nullopt;
    }
    placement.is_form = true;
    placement.matrix = apply_form_matrix(form_matrix, state.graphics.ctm);
  } else if (subtype->is_name("Image")) {
    placement.matrix = state.graphics.ctm;
    placement.width = image_dimension(document, dict, "Width");
    placement.height = image_dimension(document, dict, "Height");
  } else {
    return std::nullopt;
  }

  // Under 200 0 0 100 50 60 an image's unit square gives the bounds (50, 60, 250, 160).
  placement.bounds = content::transform_rect(placement.matrix, box);
  const Rect& b = placement.bounds;
  if (!all_finite(box) || !all_finite(placement.matrix) || !all_finite(b)) return std::nullopt;
  if (!(box[0] < box[2] && box[1] < box[3])) return std::nullopt;
  if (!(b[2] - b[0] > 0 && b[3] - b[1] > 0)) return std::nullopt;

  placement.name = cos::utf8_lossy(name);
  placement.object = entry->as_reference();
  placement.clip_box = state.graphics.clip_box;
  // Holds nothing when the clip hides the placement completely; the placement is listed all the
  // same.
  placement.visible = intersect_rects(b, state.graphics.clip_box);
  return placement;
}

}  // namespace

namespace images {

// The clip list starts empty but not null, because clips() dereferences it without a test.
// Starting from the page box limits the visible part of a placement to the page.
WalkState::WalkState(const Rect& page_box) {
  graphics.clips = std::make_shared<const std::vector<Clip>>();
  graphics.clip_box = page_box;
}

const std::vector<Clip>& WalkState::clips() const { return *graphics.clips; }

std::expected<std::vector<ImagePlacement>, Error> list_page_images(const cos::Document& document,
                                                                   std::size_t page_index) {
  auto page = page_entry(document, page_index);
  if (!page) return std::unexpected(std::move(page.error()));
  return list_page_images(document, *page);
}

std::expected<std::vector<ImagePlacement>, Error> list_page_images(const cos::Document& document,
                                                                   const pages::PageEntry& page) {
  cos::StreamBudget budget = content_budget();
  auto pieces = read_page_content(document, page.dictionary, budget);
  if (!pieces) return std::unexpected(std::move(pieces.error()));
  const JoinedContent joined = join_pieces(*pieces);
  pieces->clear();
  const content::Content parsed = content::parse(joined.bytes, joined.ends);
  return list_page_images(document, page, joined.ends, parsed.operations);
}

std::expected<std::vector<ImagePlacement>, Error> list_page_images(
    const cos::Document& document, const pages::PageEntry& page, std::span<const std::size_t> stream_ends,
    std::span<const content::Operation> operations) {
  // Stays empty when Resources or XObject is missing or does not resolve; a Do then finds no
  // entry, and the list is empty without an error.
  cos::Dictionary xobjects;
  if (const cos::Object* resources = page.dictionary.get("Resources")) {
    if (const auto dict = document.resolve_dictionary(*resources)) {
      if (const cos::Object* entry = dict->get("XObject")) {
        if (auto found = document.resolve_dictionary(*entry)) xobjects = std::move(*found);
      }
    }
  }

  const pages::Rect box = pages::page_box(page.dictionary, document);
  WalkState state(Rect{box.x0, box.y0, box.x1, box.y1});

  std::vector<ImagePlacement> out;
  std::size_t listed_entries = 0;
  for (std::size_t index = 0; index < operations.size(); ++index) {
    const content::Operation& operation = operations[index];
    // A failure ends the whole listing, because with an operation left out the matrix and clips of
    // later placements could be wrong.
    if (auto tracked = track_graphics_state(state, operation); !tracked) {
      return std::unexpected(std::move(tracked.error()));
    }
    const std::string& op = operation.op;
    if (op == "BDC" || op == "BMC") {
      push_marked_content(state, operation, index);
    } else if (op == "EMC") {
      pop_marked_content(state);
    } else if (op == "Do" && !operation.operands.empty()) {
      const std::optional<std::string_view> name = operation.operands[0].as_name();
      if (!name) continue;
      std::optional<ImagePlacement> placement = make_placement(document, xobjects, *name, state);
      if (!placement) continue;
      if (out.size() >= kMaxPlacements)
        return std::unexpected(Error::message(msg::too_many_images(kMaxPlacements)));
      // Placements hold their own copies of clips and names, so the total is bounded as well as
      // the number of images. A thousand images under 50 clips and 2 layers come to 52000 entries.
      listed_entries += state.clips().size() + state.distinct.size();
      if (listed_entries > kMaxListedClipsAndLayers) {
        return std::unexpected(Error::message(msg::too_many_clips_and_layers(kMaxListedClipsAndLayers)));
      }
      placement->clips = state.clips();
      placement->layers = distinct_names(state);
      placement->stream = content::stream_index(stream_ends, operation.start);
      // Counts undrawn and unrelated operations too, so that an edit can use it directly as an
      // index into the parsed list.
      placement->operation = index;
      out.push_back(std::move(*placement));
    }
  }
  return out;
}

// Applies one operation to the state; operators it does not handle change nothing. The size limits
// are tested before the operation is applied, so a re can take the path up to five elements past
// kMaxPathElements, and the next call fails.
std::expected<void, Error> track_graphics_state(WalkState& state, const content::Operation& operation) {
  const std::string& op = operation.op;
  if (takes_coordinates(op)) {
    // Covers leading operands that last_numbers would pass over, so an out-of-range number is an
    // error even where it has no effect.
    for (const cos::Object& operand : operation.operands) {
      const std::optional<double> number = operand.as_number();
      if (number && !(std::isfinite(*number) && std::abs(*number) <= kMaxCoordinate)) {
        return std::unexpected(Error::message(std::string(msg::kInvalidCoordinates)));
      }
    }
  }
  if (state.path.size() > kMaxPathElements || state.saved.size() > kMaxSavedStates ||
      state.clips().size() > kMaxClips) {
    return std::unexpected(Error::message(std::string(msg::kWalkTooComplex)));
  }

  if (op == "q") {
    // The path, a pending clip and the marked-content stack lie outside graphics, so q does not
    // save them and Q does not bring them back.
    state.saved.push_back(state.graphics);
  } else if (op == "Q") {
    if (!state.saved.empty()) {
      state.graphics = std::move(state.saved.back());
      state.saved.pop_back();
    }
  } else if (op == "cm") {
    if (const auto n = last_six_numbers(operation)) {
      // The new matrix comes first in the product, as it maps into the space in effect so far. If
      // the product overflows, the old matrix stays in force.
      const Matrix m = concat_matrix(*n, state.graphics.ctm);
      if (all_finite(m)) state.graphics.ctm = m;
    }
  } else if (op == "m") {
    if (const auto n = last_two_numbers(operation)) {
      if (const auto p = to_page_point(state, (*n)[0], (*n)[1])) {
        state.subpath_start = *p;
        state.path.push_back({PathElement::Kind::MoveTo, {*p, Point{}, Point{}}});
      }
    }
  } else if (op == "l" || op == "c" || op == "v" || op == "y" || op == "h") {
    add_segment(state, op, operation);
  } else if (op == "re") {
    add_rectangle(state, operation);
  } else if (op == "W") {
    state.pending_clip = ClipRule::NonZero;
  } else if (op == "W*") {
    state.pending_clip = ClipRule::EvenOdd;
  } else if (op == "MP") {
    if (!operation.operands.empty()) {
      // Applies to the path that ends next; end_path copies the mark into its Clip and clears it.
      if (const auto tag = operation.operands[0].as_name(); tag && is_image_crop_tag(*tag))
        state.crop_tag = true;
    }
  } else if (ends_path(op)) {
    end_path(state);
  }
  return {};
}

// Sequences without an OC tag push an entry with no name, which keeps the stack in step with EMC.
// A name joins distinct when its count becomes 1: nesting A, B, A gives the counts A 2 and B 1,
// and the distinct names A, B.
void push_marked_content(WalkState& state, const content::Operation& operation, std::size_t operation_index) {
  std::optional<std::string> name;
  if (operation.op == "BDC" && !operation.operands.empty() && operation.operands[0].is_name("OC")) {
    name = optional_content_name(operation.operands, operation_index);
    if (++state.name_counts[*name] == 1) state.distinct.push_back(*name);
  }
  state.marked_content.push_back(std::move(name));
}

void pop_marked_content(WalkState& state) {
  if (state.marked_content.empty()) return;
  // This reference points into the top entry, so the entry is popped last.
  if (const std::optional<std::string>& name = state.marked_content.back()) {
    const auto found = state.name_counts.find(*name);
    if (found != state.name_counts.end() && --found->second == 0) {
      // The only entry of this name was the innermost one, so the name was
      // the last to be added to the distinct names.
      state.name_counts.erase(found);
      if (!state.distinct.empty()) state.distinct.pop_back();
    }
  }
  state.marked_content.pop_back();
}

std::vector<std::string> distinct_names(const WalkState& state) { return state.distinct; }

std::optional<Point> current_point(const WalkState& state) {
  if (state.path.empty()) return std::nullopt;
  const PathElement& last = state.path.back();
  switch (last.kind) {
    case PathElement::Kind::MoveTo:
    case PathElement::Kind::LineTo:
      return last.points[0];
    case PathElement::Kind::CurveTo:
      return last.points[2];
    case PathElement::Kind::Close:
      return state.subpath_start;
  }
  return std::nullopt;
}

// Computes x' = a·x + c·y + e and y' = b·x + d·y + f: under 2 0 0 3 10 20, (1, 1) becomes (12,
// 23). An overflowing result gives nothing, which keeps infinities and NaN out of the path.
std::optional<Point> to_page_point(const WalkState& state, double x, double y) {
  const Matrix& m = state.graphics.ctm;
  const Point p{m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
  return p;
}

bool is_image_crop_tag(std::string_view tag) { return tag == "VEXAImageCrop" || tag == "ScrivaneImageCrop"; }

// A path without points gives nothing. One that runs along a horizontal or vertical line gives a
// box without area, which end_path turns into an empty clip.
std::optional<Rect> path_bounds(const Path& path) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  Rect box{inf, inf, -inf, -inf};
  std::optional<Point> current;
  std::optional<Point> start;
  bool any = false;
  auto take = [&](const Point& p) {
    box[0] = std::min(box[0], p.x);
    box[1] = std::min(box[1], p.y);
    box[2] = std::max(box[2], p.x);
    box[3] = std::max(box[3], p.y);
    any = true;
  };
  for (const PathElement& e : path) {
    switch (e.kind) {
      case PathElement::Kind::MoveTo:
        start = e.points[0];
        [[fallthrough]];
      case PathElement::Kind::LineTo:
        take(e.points[0]);
        current = e.points[0];
        break;
      case PathElement::Kind::CurveTo: {
        const Point from = current.value_or(e.points[0]);
        curve_extent(from.x, e.points[0].x, e.points[1].x, e.points[2].x, box[0], box[2]);
        curve_extent(from.y, e.points[0].y, e.points[1].y, e.points[2].y, box[1], box[3]);
        any = true;
        current = e.points[2];
        break;
      }
      case PathElement::Kind::Close:
        // Closing adds no extent but moves the current point back, and a following curve is
        // measured from there.
        current = start;
        break;
    }
  }
  if (!any) return std::nullopt;
  return box;
}

}  // namespace images

// Rectangles that merely touch do not overlap: (0, 0, 10, 10) and (10, 0, 20, 10) leave a width of
// 0 and give nothing, while (0, 0, 10, 10) and (5, 5, 20, 20) give (5, 5, 10, 10).
std::optional<Rect> intersect_rects(const Rect& a, const Rect& b) {
  // std::max and std::min return their first argument when the second is
  // NaN, so a NaN of `b` yields to `a`.
  const Rect r{std::max(a[0], b[0]), std::max(a[1], b[1]), std::min(a[2], b[2]), std::min(a[3], b[3])};
  if (!all_finite(r)) return std::nullopt;
  if (!(r[2] - r[0] > 0 && r[3] - r[1] > 0)) return std::nullopt;
  return r;
}

// The result applies first, then second, so the order matters: a move by (5, 0) followed by a
// scale of 2 moves by 10, the other way round by 5.
Matrix concat_matrix(const Matrix& first, const Matrix& second) { return apply_form_matrix(first, second); }

std::optional<std::array<double, 2>> last_two_numbers(const content::Operation& operation) {
  return last_numbers<2>(operation);
}
std::optional<std::array<double, 4>> last_four_numbers(const content::Operation& operation) {
  return last_numbers<4>(operation);
}
std::optional<std::array<double, 6>> last_six_numbers(const content::Operation& operation) {
  return last_numbers<6>(operation);
}

// The second operand names the layer, so /OC /MC0 BDC gives MC0. If it is absent or not a name,
// the operation index stands in, such as @17, which keeps two unnamed sequences from counting as
// the same layer.
std::string optional_content_name(std::span<const cos::Object> operands, std::size_t operation_index) {
  if (operands.size() >= 2) {
    if (const auto name = operands[1].as_name()) return cos::utf8_lossy(*name);
  }
  return fmt::format("@{}", operation_index);
}

}  // namespace vexa::edit
