/*
 * Reads a page's content operations in order and answers two questions: which images are drawn and
 * where, and which colour, if any, the page is first covered with. The image walk keeps one
 * graphics state per content and calls itself for each form it enters, while a shared XObjectWalk
 * carries the open forms, the read budget, the results and the running totals through all levels.
 * The background walk keeps a smaller state and stops at the first painting operator, where it
 * either decides on a colour or gives none. Errors come from loading the page and its content and,
 * in the image walk, from its limits; missing resources and malformed operands mostly just skip an
 * operation.
 */
#include "edit/images/image_export.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "cos/utf8.hpp"
#include "edit/page_content.hpp"
#include "pages/geometry.hpp"

namespace vexa::edit::images {
namespace {

// The smallest twice-signed area of a quadrilateral that can hold anything.
constexpr double kMinQuadArea = 2.220446049250313e-16;
// What a rectangle is shrunk by on each side before containment is tested.
constexpr double kContainmentSlack = 0.005;
// The fill alpha that counts as opaque.
constexpr double kOpaqueAlpha = 0.999;

constexpr Rect kUnitSquare{0, 0, 1, 1};

// The page's resources: resolved, a dictionary or a stream's dictionary.
cos::Dictionary page_resources(const cos::Document& document, const pages::PageEntry& page) {
  // Missing or unusable resources give an empty dictionary, so later lookups by name find nothing
  // and the walk goes on instead of failing.
  if (const cos::Object* value = page.dictionary.get("Resources")) {
    if (auto dict = document.resolve_dictionary(*value)) return std::move(*dict);
  }
  return {};
}

// /Width or /Height: a direct Integer, or a Real without fraction; 0 when
// absent, not positive or not integral; at most 2^32 - 1.
std::uint32_t direct_dimension(const cos::Dictionary& dict, std::string_view key) {
  const cos::Object* value = dict.get(key);
  if (value == nullptr) return 0;
  const std::optional<std::int64_t> number = value->as_integral();
  if (!number || *number <= 0) return 0;
  // The limit is applied before the cast, because the cast alone would wrap: 4294967297 becomes
  // 4294967295 here, not 1.
  return static_cast<std::uint32_t>(
      std::min<std::int64_t>(*number, std::numeric_limits<std::uint32_t>::max()));
}

// The /BBox of a form: exactly four direct numbers.
std::optional<Rect> direct_bbox(const cos::Dictionary& dict) {
  const cos::Object* value = dict.get("BBox");
  const cos::Array* items = value != nullptr ? value->as_array() : nullptr;
  // Without a usable box the form is not clipped by it: form_state then keeps the clip box of the
  // outer content.
  if (items == nullptr || items->size() != 4) return std::nullopt;
  Rect box{};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::optional<double> number = (*items)[i].as_number();
    if (!number) return std::nullopt;
    box[i] = *number;
  }
  return box;
}

// The walk state inside a form: the clips and marked content of the
// drawing content, the form's matrix and its box cut to the clip box.
WalkState form_state(const cos::Stream& form, const Matrix& matrix, const WalkState& outer) {
  // The form's box is given in form space, so it goes through the form's matrix before it is cut
  // with the outer clip box, which is in page space. When the two do not meet, the result is a
  // zero rectangle; keeping the outer box instead would report images as visible that the form's
  // box hides.
  Rect clip_box = outer.graphics.clip_box;
  if (const std::optional<Rect> bbox = direct_bbox(form.dict)) {
    clip_box = intersect_rects(clip_box, content::transform_rect(matrix, *bbox)).value_or(Rect{0, 0, 0, 0});
  }
  // The form gets a state of its own, so a matrix or clip box it sets ends with it and the outer
  // content continues with what it had at the `Do`.
  WalkState inner(clip_box);
  inner.graphics.clips = outer.graphics.clips;
  inner.graphics.ctm = matrix;
  inner.marked_content = outer.marked_content;
  inner.distinct = outer.distinct;
  inner.name_counts = outer.name_counts;
  return inner;
}

}  // namespace

std::expected<std::vector<ImagePlacement>, Error> list_xobject_placements(const cos::Document& document,
                                                                          std::size_t page_index) {
  auto page = page_entry(document, page_index);
  if (!page) return std::unexpected(std::move(page.error()));
  const cos::Dictionary resources = page_resources(document, *page);
  const pages::Rect box = pages::page_box(page->dictionary, document);
  // The page box is the first clip box, so the visible part of an image ends at the edge of the
  // page even when the content sets no clip.
  WalkState state(Rect{box.x0, box.y0, box.x1, box.y1});

  XObjectWalk walk;
  // The page's content is charged to the same budget that the forms later draw on, so the limit
  // holds for the page as a whole and not for each stream.
  auto pieces = read_page_content(document, page->dictionary, walk.budget.bytes);
  if (!pieces) return std::unexpected(std::move(pieces.error()));
  const JoinedContent joined = join_pieces(*pieces);
  pieces->clear();
  const content::Content parsed = content::parse(joined.bytes, joined.ends);
  // The function holds `joined` by reference, and an operation's start is an offset into the
  // joined bytes. It therefore fits only operations parsed from that content; operations of a form
  // have offsets into other data and need the fixed index used further down.
  const StreamOfOperation stream_of = [&joined](const content::Operation& operation) {
    return content::stream_index(joined.ends, operation.start);
  };
  if (auto walked = walk_xobject_placements(document, parsed.operations, resources, state, stream_of, walk);
      !walked) {
    return std::unexpected(std::move(walked.error()));
  }
  // The move is written out because a member of a local object is not moved on return by itself;
  // without it the whole list would be copied.
  return std::move(walk.placements);
}

std::expected<void, Error> walk_xobject_placements(const cos::Document& document,
                                                   std::span<const content::Operation> operations,
                                                   const cos::Dictionary& resources, WalkState& state,
                                                   const StreamOfOperation& stream_of, XObjectWalk& walk) {
  // This dictionary serves the image lookup only; forms are looked up through `resources`. If it
  // stays empty, no image is found, but forms are still tried.
  cos::Dictionary xobjects;
  if (const cos::Object* entry = resources.get("XObject")) {
    if (auto dict = document.resolve_dictionary(*entry)) xobjects = std::move(*dict);
  }

  for (std::size_t index = 0; index < operations.size(); ++index) {
    const content::Operation& operation = operations[index];
    // The state is updated before the operator is looked at, so that at a `Do` the matrix and clip
    // box already reflect all operations before it.
    if (auto tracked = track_graphics_state(state, operation); !tracked) return tracked;
    const std::string& op = operation.op;
    if (op == "BDC" || op == "BMC") {
      push_marked_content(state, operation, index);
      continue;
    }
    if (op == "EMC") {
      pop_marked_content(state);
      continue;
    }
    if (op != "Do" || operation.operands.empty()) continue;
    const std::optional<std::string_view> name = operation.operands[0].as_name();
    if (!name) continue;

    // Each name is tried as a form first. Only when that yields nothing does the same name go on
    // to the image lookup below. The call receives the matrix at the `Do`, the ids of the forms
    // now open and the remaining budget.
    if (std::optional<FormContent> form =
            read_form_xobject(document, resources, *name, state.graphics.ctm, walk.forms, walk.budget)) {
      WalkState inner = form_state(form->stream, form->matrix, state);
      // Worked out here and captured by value, because `operation` belongs to the outer content.
      // In a nested form `stream_of` is already such a constant function, so the page-level index
      // passes down unchanged.
      const std::size_t outer_stream = stream_of(operation);
      // Everything inside reports the stream of the page-level `Do`.
      const StreamOfOperation inner_stream = [outer_stream](const content::Operation&) {
        return outer_stream;
      };
      const content::Content parsed = content::parse(form->data);
      form->data.clear();
      // The id is listed only while the form's content is being walked. A form drawn twice in a
      // row is thus not listed as open at its second `Do`, whereas one drawn inside itself is.
      walk.forms.push_back(form->id);
      // A form without resources of its own uses those of the content that draws it.
      const cos::Dictionary& inner_resources = form->resources ? *form->resources : resources;
      auto walked =
          walk_xobject_placements(document, parsed.operations, inner_resources, inner, inner_stream, walk);
      // Removed before the result is looked at, so the list of open forms is balanced on the error
      // path too.
      walk.forms.pop_back();
      if (!walked) return walked;
      continue;
    }

    const cos::Object* entry = xobjects.get(*name);
    if (entry == nullptr) continue;
    const std::optional<cos::ObjectId> id = entry->as_reference();
    if (!id) continue;
    // `value` must stay in scope to the end of the iteration, since `image` and `subtype` are bare
    // pointers into the object it holds.
    const cos::ObjectPtr value = document.resolve(*entry);
    const cos::Stream* image = value->as_stream();
    if (image == nullptr) continue;
    const cos::Object* subtype = image->dict.get("Subtype");
    if (subtype == nullptr || !document.resolve(*subtype)->is_name("Image")) continue;

    // Tested before the placement is added, so the list can reach the limit but not pass it. One
    // image more fails the whole listing; the caller does not get a shortened list that looks
    // complete.
    if (walk.placements.size() >= kMaxPlacements)
      return std::unexpected(Error::message(msg::too_many_images(kMaxPlacements)));
    // Each placement carries its own copy of the clips and layer names in force, so the cost grows
    // with images times clips, which the image limit alone does not bound. For example, 1000
    // images under 50 clips and 2 layer names add 52000 entries.
    walk.listed_entries += state.clips().size() + state.distinct.size();
    if (walk.listed_entries > kMaxListedClipsAndLayers)
      return std::unexpected(Error::message(msg::too_many_clips_and_layers(kMaxListedClipsAndLayers)));

    ImagePlacement placement;
    placement.name = cos::utf8_lossy(*name);
    placement.object = id;
    placement.width = direct_dimension(image->dict, "Width");
    placement.height = direct_dimension(image->dict, "Height");
    placement.matrix = state.graphics.ctm;
    placement.ctm = state.graphics.ctm;
    // An image fills the unit square of its user space, so the matrix alone gives its place. With
    // 200 0 0 100 50 60 the bounds are 50, 60, 250, 160.
    placement.bounds = content::transform_rect(placement.matrix, kUnitSquare);
    placement.clip_box = state.graphics.clip_box;
    // Empty when the image lies wholly outside the clip box; the image is listed all the same.
    placement.visible = intersect_rects(placement.bounds, state.graphics.clip_box);
    placement.clips = state.clips();
    placement.layers = distinct_names(state);
    placement.stream = stream_of(operation);
    placement.operation = index;
    walk.placements.push_back(std::move(placement));
  }
  return {};
}

// Neighbouring entries share a side, which rect_inside_quad relies on when it takes entry i and i
// + 1 as an edge. A quarter turn, 0 1 -1 0 0 0, takes the rectangle 0, 0, 10, 20 to (0, 0), (0,
// 10), (-20, 10), (-20, 0).
std::array<Point, 4> rect_corners(const Rect& rect, const Matrix& m) {
  auto at = [&m](double x, double y) {
    return Point{m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
  };
  return {at(rect[0], rect[1]), at(rect[2], rect[1]), at(rect[2], rect[3]), at(rect[0], rect[3])};
}

// Tests each corner of the shrunk rectangle against the line through each side. This answers the
// question for convex shapes, and the output of rect_corners is one, being a rectangle under an
// affine matrix.
bool rect_inside_quad(const std::array<Point, 4>& quad, const Rect& rect) {
  double area = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const Point& a = quad[i];
    const Point& b = quad[(i + 1) % 4];
    // Comparisons with NaN are false, so without this check the side test below would let such a
    // quadrilateral pass as containing everything.
    if (!std::isfinite(a.x) || !std::isfinite(a.y)) return false;
    area += a.x * b.y - b.x * a.y;
  }
  // In a quadrilateral collapsed to a point all sides have length zero, every cross product is 0
  // and any rectangle would seem to be inside.
  if (!std::isfinite(area) || std::abs(area) < kMinQuadArea) return false;
  const double sign = area > 0 ? 1 : -1;
  // On a page 600 wide and 800 high this takes 3 off the left and right and 4 off the top and
  // bottom, so a background that misses the edge by a rounding error still counts.
  const double dx = (rect[2] - rect[0]) * kContainmentSlack;
  const double dy = (rect[3] - rect[1]) * kContainmentSlack;
  const Rect shrunk{rect[0] + dx, rect[1] + dy, rect[2] - dx, rect[3] - dy};
  for (const Point& p : rect_corners(shrunk, kIdentity)) {
    for (std::size_t i = 0; i < 4; ++i) {
      const Point& a = quad[i];
      const Point& b = quad[(i + 1) % 4];
      // Positive when the point is to the left of the side from a to b. Multiplying by the sign of
      // the area makes the test the same for both directions of travel; a point exactly on a side
      // gives 0 and counts as inside.
      const double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
      if (cross * sign < 0) return false;
    }
  }
  return true;
}

void apply_ext_gstate_to_background(const cos::Document& document, const cos::Dictionary& ext_gstate,
                                    BackgroundState& state) {
  if (const cos::Object* ca = ext_gstate.get("ca")) {
    if (const std::optional<double> alpha = document.resolve(*ca)->as_number()) {
      // An alpha that is not finite becomes 0, which decide then rejects as not opaque.
      state.alpha = std::isfinite(*alpha) ? *alpha : 0;
    }
  }
  if (const cos::Object* mask = ext_gstate.get("SMask")) {
    // `plain` is only ever cleared here, not set again; a `Q` brings back an earlier value.
    if (!document.resolve(*mask)->is_name("None")) state.plain = false;
  }
  if (const cos::Object* blend = ext_gstate.get("BM")) {
    cos::ObjectPtr mode = document.resolve(*blend);
    if (const cos::Array* items = mode->as_array()) {
      // Only the first mode of an array counts, so Multiply followed by Normal is not plain. An
      // empty array leaves a null mode, which is not plain either.
      mode = items->empty() ? cos::ObjectPtr() : document.resolve(items->front());
    }
    if (!mode || !(mode->is_name("Normal") || mode->is_name("Compatible"))) state.plain = false;
  }
}

namespace {

using Quad = std::array<Point, 4>;

// The current path as the background walk sees it.
struct BackgroundPath {
  std::vector<std::pair<Quad, double>> rects;  // with the sign of their orientation
  bool other = false;
  // A `W` has been seen, but the clip changes only when the path ends.
  bool clip_pending = false;
};

BackgroundState::Space space_of(std::string_view name) {
  using Space = BackgroundState::Space;
  if (name == "G" || name == "DeviceGray") return Space::Gray;
  if (name == "RGB" || name == "DeviceRGB") return Space::Rgb;
  if (name == "CMYK" || name == "DeviceCMYK") return Space::Cmyk;
  return Space::Other;
}

// The operands as numbers when each is one.
std::optional<std::vector<double>> numbers_of(const content::Operation& operation) {
  // One operand that is not a number, such as a pattern name given to `scn`, discards the whole
  // list and leaves the colour undetermined.
  std::vector<double> out;
  for (const cos::Object& operand : operation.operands) {
    const std::optional<double> n = operand.as_number();
    if (!n) return std::nullopt;
    out.push_back(*n);
  }
  return out;
}

Colour from_cmyk(double c, double m, double y, double k) {
  return {(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)};
}

// Sets the fill colour from the last `count` operands (1 gray, 3 RGB,
// 4 CMYK); undetermined when they are missing or not numbers.
void set_fill(BackgroundState& state, const content::Operation& operation, std::size_t count) {
  using Space = BackgroundState::Space;
  const std::vector<cos::Object>& operands = operation.operands;
  std::array<double, 4> v{};
  // With too few operands the loop does not run, so the index below cannot go under zero. With too
  // many, the leading ones are ignored: 9 1 0 0 rg reads 1, 0, 0.
  bool ok = operands.size() >= count;
  for (std::size_t i = 0; ok && i < count; ++i) {
    const std::optional<double> n = operands[operands.size() - count + i].as_number();
    ok = n.has_value();
    if (ok) v[i] = *n;
  }
  state.space = count == 1 ? Space::Gray : count == 3 ? Space::Rgb : Space::Cmyk;
  state.fill_known = ok;
  if (!ok) return;
  if (count == 1) {
    state.fill = {v[0], v[0], v[0]};
  } else if (count == 3) {
    state.fill = {v[0], v[1], v[2]};
  } else {
    state.fill = from_cmyk(v[0], v[1], v[2], v[3]);
  }
}

// sc / scn: exactly the number of components of the colour space.
void set_fill_in_space(BackgroundState& state, const content::Operation& operation) {
  using Space = BackgroundState::Space;
  const std::optional<std::vector<double>> v = numbers_of(operation);
  // Cleared first so that each early return leaves the colour undetermined.
  state.fill_known = false;
  if (!v) return;
  if (state.space == Space::Gray && v->size() == 1) {
    state.fill = {(*v)[0], (*v)[0], (*v)[0]};
  } else if (state.space == Space::Rgb && v->size() == 3) {
    state.fill = {(*v)[0], (*v)[1], (*v)[2]};
  } else if (state.space == Space::Cmyk && v->size() == 4) {
    state.fill = from_cmyk((*v)[0], (*v)[1], (*v)[2], (*v)[3]);
  } else {
    return;
  }
  state.fill_known = true;
}

// The colour a fill of the current path gives the page, or none.
std::optional<Colour> decide(const BackgroundState& state, const BackgroundPath& path, const Rect& page) {
  if (path.other || !state.clip) return std::nullopt;
  for (const Quad& quad : *state.clip) {
    if (!rect_inside_quad(quad, page)) return std::nullopt;
  }
  // One rectangle must cover the page alone; two halves that cover it together are not recognised.
  const bool covers = std::any_of(path.rects.begin(), path.rects.end(),
                                  [&page](const auto& r) { return rect_inside_quad(r.first, page); });
  if (!covers) return std::nullopt;
  if (!(state.alpha >= kOpaqueAlpha) || !state.plain || !state.fill_known || path.clip_pending)
    return std::nullopt;
  Colour out = state.fill;
  // Brings the colour into the range the header promises: 1.2 0.5 -1 becomes 1, 0.5, 0.
  for (double& c : out) c = std::isfinite(c) ? std::clamp(c, 0.0, 1.0) : 0.0;
  return out;
}

bool ends_background_walk(std::string_view op) {
  return op == "S" || op == "s" || op == "b" || op == "b*" || op == "\"" || op == "'" || op == "Tj" ||
         op == "TJ" || op == "Do" || op == "BI" || op == "sh";
}

}  // namespace

std::expected<std::optional<Colour>, Error> page_background_colour(const cos::Document& document,
                                                                   std::size_t page_index) {
  auto page = page_entry(document, page_index);
  if (!page) return std::unexpected(std::move(page.error()));
  const pages::Rect box = pages::page_box(page->dictionary, document);
  const Rect page_rect{box.x0, box.y0, box.x1, box.y1};
  cos::Dictionary ext_gstates;
  const cos::Dictionary resources = page_resources(document, *page);
  if (const cos::Object* entry = resources.get("ExtGState")) {
    if (auto dict = document.resolve_dictionary(*entry)) ext_gstates = std::move(*dict);
  }
  cos::StreamBudget budget = content_budget();
  auto pieces = read_page_content(document, page->dictionary, budget);
  if (!pieces) return std::unexpected(std::move(pieces.error()));
  const JoinedContent joined = join_pieces(*pieces);
  pieces->clear();
  const content::Content parsed = content::parse(joined.bytes, joined.ends);

  BackgroundState state;
  std::vector<BackgroundState> saved;
  // Counts the `q` beyond the limit so that each `Q` still meets its own partner. After 66 of them
  // 64 states are saved and the count is 2; two `Q` lower the count, and the third restores the
  // last saved state.
  std::size_t uncounted = 0;
  BackgroundPath path;
  for (const content::Operation& operation : parsed.operations) {
    const std::string& op = operation.op;
    if (op == "q") {
      if (saved.size() < kMaxBackgroundStates) {
        saved.push_back(state);
      } else {
        ++uncounted;
      }
    } else if (op == "Q") {
      if (uncounted > 0) {
        --uncounted;
      } else if (!saved.empty()) {
        state = std::move(saved.back());
        saved.pop_back();
      }
    } else if (op == "cm") {
      if (const auto m = last_six_numbers(operation)) state.ctm = concat_matrix(*m, state.ctm);
    } else if (op == "gs") {
      if (operation.operands.empty()) continue;
      const std::optional<std::string_view> name = operation.operands.back().as_name();
      if (!name) continue;
      if (const cos::Object* entry = ext_gstates.get(*name)) {
        if (auto dict = document.resolve_dictionary(*entry))
          apply_ext_gstate_to_background(document, *dict, state);
      }
    } else if (op == "g") {
      set_fill(state, operation, 1);
    } else if (op == "rg") {
      set_fill(state, operation, 3);
    } else if (op == "k") {
      set_fill(state, operation, 4);
    } else if (op == "cs") {
      const std::optional<std::string_view> name =
          operation.operands.empty() ? std::nullopt : operation.operands.back().as_name();
      state.space = name ? space_of(*name) : BackgroundState::Space::Other;
      // The initial colour of the new space is not followed, so a fill right after `cs`, with no
      // `sc` or `scn` between, gives none.
      state.fill_known = false;
    } else if (op == "sc" || op == "scn") {
      set_fill_in_space(state, operation);
    } else if (op == "re") {
      const auto n = last_four_numbers(operation);
      if (!n) {
        path.other = true;
        continue;
      }
      const auto [x, y, w, h] = *n;
      const Matrix& m = state.ctm;
      // The sign tells the direction in which the rectangle is drawn on the page. A mirroring
      // matrix or one negative side flips it: under the identity, a width of 100 and a height of
      // -50 give -5000 and so -1.
      const double orientation = (m[0] * m[3] - m[1] * m[2]) * w * h;
      const double sign = orientation > 0 ? 1 : orientation < 0 ? -1 : 0;
      path.rects.emplace_back(rect_corners(Rect{x, y, x + w, y + h}, m), sign);
    } else if (op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "h") {
      path.other = true;
    } else if (op == "W" || op == "W*") {
      path.clip_pending = true;
    } else if (op == "n") {
      if (path.clip_pending) {
        // Only a clip made of a single rectangle can be followed. Anything else makes the clip
        // undetermined, and decide gives none until a `Q` restores a known one.
        if (state.clip && path.rects.size() == 1 && !path.other && state.clip->size() < kMaxBackgroundClips) {
          state.clip->push_back(path.rects.front().first);
        } else {
          state.clip.reset();
        }
      }
      path = BackgroundPath{};
    } else if (op == "f" || op == "F" || op == "B") {
      if (path.rects.empty()) return std::nullopt;
      // Under the nonzero rule, rectangles drawn in opposite directions can cancel where they
      // overlap and leave a hole, so all must share one direction.
      const double first = path.rects.front().second;
      for (const auto& r : path.rects) {
        if (r.second != first) return std::nullopt;
      }
      return decide(state, path, page_rect);
    } else if (op == "f*" || op == "B*") {
      // Under the even-odd rule a second rectangle can cut a hole into the first whatever its
      // direction, so only a single one is accepted.
      if (path.rects.size() != 1) return std::nullopt;
      return decide(state, path, page_rect);
    } else if (ends_background_walk(op)) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace vexa::edit::images
