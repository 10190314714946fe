/*
 * Crops an image by writing a tagged clipping path ahead of its `Do`, and undoes that by dropping
 * the tagged operations again. Both entry points join and parse the page's pieces, ask
 * image_context about the operations around the image, then pass rewrite_operations a callback
 * that decides per operation index what is written, and store the resulting streams. All work is
 * done in indices into the one parsed operation list, so the image index must come from the same
 * content. Refusals return before write_page_content is reached.
 */
#include "edit/images/image_crop.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <string>

#include "content/matrix.hpp"
#include "edit/images/image_ops.hpp"

namespace vexa::edit::images {
namespace {

// A crop narrower or lower than this is refused as having no area.
constexpr double kMinCropExtent = 1e-6;
// Mapped corners this close in a coordinate count as lying on one line.
constexpr double kAxisTolerance = 1e-4;

bool is_path_construction(std::string_view op) {
  return op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "h" || op == "re";
}

// NaN and infinities fail here too, so callers need no separate test for them.
bool within_limit(double v) { return std::isfinite(v) && std::abs(v) <= kMaxEditValue; }

bool near(double a, double b) { return std::abs(a - b) <= kAxisTolerance; }

Point map(const Matrix& m, double x, double y) {
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

// The clipping path through the corners p0..p3: one rectangle when they
// form an axis-parallel one, else a closed polygon.
std::vector<content::Operation> crop_path(const std::array<Point, 4>& p) {
  // Corners run round the rectangle, so p0-p1 is horizontal when the matrix only scales or
  // mirrors.
  const bool flat =
      near(p[0].y, p[1].y) && near(p[1].x, p[2].x) && near(p[2].y, p[3].y) && near(p[3].x, p[0].x);
  // After a quarter turn the same walk starts with a vertical side; the result is still a
  // rectangle `re` can express.
  const bool upright =
      near(p[0].x, p[1].x) && near(p[1].y, p[2].y) && near(p[2].x, p[3].x) && near(p[3].y, p[0].y);
  std::vector<content::Operation> out;
  if (flat || upright) {
    // Taking the extremes over all four corners gives a non-negative width and height, whichever
    // corner a mirrored or turned matrix put first.
    double x0 = p[0].x, y0 = p[0].y, x1 = p[0].x, y1 = p[0].y;
    for (const Point& q : p) {
      x0 = std::min(x0, q.x);
      y0 = std::min(y0, q.y);
      x1 = std::max(x1, q.x);
      y1 = std::max(y1, q.y);
    }
    const std::array<double, 4> re{x0, y0, x1 - x0, y1 - y0};
    out.push_back(number_operation("re", re));
    return out;
  }
  const std::array<double, 2> start{p[0].x, p[0].y};
  out.push_back(number_operation("m", start));
  for (std::size_t i = 1; i < 4; ++i) {
    const std::array<double, 2> to{p[i].x, p[i].y};
    out.push_back(number_operation("l", to));
  }
  // `h` closes the fourth side, from p3 back to p0.
  out.push_back(content::Operation::create("h", {}));
  return out;
}

// Whether operation i lies in one of the ranges (in operation order, not
// overlapping).
bool in_ranges(const std::vector<CropRange>& ranges, std::size_t i) {
  // Finds the first range that begins after i; as the ranges are sorted and disjoint, only the one
  // before it can hold i. With {11,15} and {20,24}, i = 14 is inside the first, while i = 15 is
  // not, because `end` is exclusive.
  auto after = std::upper_bound(ranges.begin(), ranges.end(), i,
                                [](std::size_t index, const CropRange& r) { return index < r.begin; });
  return after != ranges.begin() && i < std::prev(after)->end;
}

}  // namespace

content::Operation crop_marker() { return content::Operation::create("MP", {cos::Object::name(kCropTag)}); }

std::vector<CropRange> find_crop_ranges(std::span<const content::Operation> operations, std::size_t first,
                                        std::size_t image) {
  std::vector<CropRange> out;
  const std::size_t stop = std::min(image, operations.size());
  for (std::size_t i = first; i < stop; ++i) {
    const content::Operation& mp = operations[i];
    // An MP directly before the image leaves no room for a path, so it cannot start a crop.
    if (mp.op != "MP" || mp.operands.empty() || i + 1 >= stop) continue;
    const std::optional<std::string_view> tag = mp.operands[0].as_name();
    if (!tag || !is_image_crop_tag(*tag)) continue;
    std::size_t j = i + 1;
    while (j < operations.size() && is_path_construction(operations[j].op)) ++j;
    // At least one path element is required, and the second test keeps the read of operations[j +
    // 1] in bounds.
    if (j == i + 1 || j + 1 >= operations.size()) continue;
    if (operations[j].op != "W" && operations[j].op != "W*") continue;
    if (operations[j + 1].op != "n") continue;
    // For MP, re, W, n at 11 to 14, j stops at 13 and the range is {11, 15}. Setting i to 14 lets
    // the loop go on at 15, which keeps the ranges ordered and disjoint as in_ranges needs. An MP
    // that fails a test above is passed over and its operations stay.
    out.push_back({i, j + 2});
    i = j + 1;
  }
  return out;
}

std::expected<void, Error> crop_image(cos::Document& document, cos::ObjectId page, const PageContent& pieces,
                                      const ImagePlacement& placement, const Rect& rect) {
  if (placement.is_form) return std::unexpected(Error::message(std::string(msg::kCropForm)));
  // Must come before the min and max below: a NaN would make the extent comparison false and slip
  // past it.
  if (!std::all_of(rect.begin(), rect.end(), within_limit)) {
    return std::unexpected(Error::message(std::string(msg::kCropBoxInvalid)));
  }
  const double left = std::min(rect[0], rect[2]);
  const double right = std::max(rect[0], rect[2]);
  const double bottom = std::min(rect[1], rect[3]);
  const double top = std::max(rect[1], rect[3]);
  if (right - left < kMinCropExtent || top - bottom < kMinCropExtent) {
    return std::unexpected(Error::message(std::string(msg::kCropBoxNoArea)));
  }
  // Only a test: the clipping path uses the whole rectangle.
  const Rect& b = placement.bounds;
  const double il = std::max(left, b[0]);
  const double ib = std::max(bottom, b[1]);
  const double ir = std::min(right, b[2]);
  const double it = std::min(top, b[3]);
  // Strict comparisons, so a rectangle that merely touches the image's edge is refused as outside.
  if (!(std::isfinite(il) && std::isfinite(ib) && std::isfinite(ir) && std::isfinite(it) && ir > il &&
        it > ib)) {
    return std::unexpected(Error::message(std::string(msg::kCropBoxOutside)));
  }

  const JoinedContent joined = join_pieces(pieces);
  const content::Content parsed = content::parse(joined.bytes, joined.ends);
  const std::size_t target = placement.operation;
  auto context = image_context(parsed.operations, target, "cropped");
  if (!context) return std::unexpected(std::move(context.error()));
  const ImageUnit unit = image_unit(*context, placement, target);

  // The path is written in the unit's space, so the page-space corners go through the inverse
  // matrix. With a matrix of 200 0 0 100 50 50, the rectangle 100 75 200 125 becomes 0.25 0.25 0.5
  // 0.5 re.
  const std::optional<Matrix> inverse = content::invert_matrix(unit.matrix);
  if (!inverse) return std::unexpected(Error::message(std::string(msg::kImageNoArea)));
  const std::array<Point, 4> corners{map(*inverse, left, bottom), map(*inverse, right, bottom),
                                     map(*inverse, right, top), map(*inverse, left, top)};
  // A nearly flat matrix can still have an inverse that throws the corners far out, so the limit
  // is tested again after mapping.
  for (const Point& p : corners) {
    if (!within_limit(p.x) || !within_limit(p.y)) {
      return std::unexpected(Error::message(std::string(msg::kCropBoxTooLarge)));
    }
  }

  std::vector<content::Operation> sequence{crop_marker()};
  for (content::Operation& op : crop_path(corners)) sequence.push_back(std::move(op));
  // W only marks the path for clipping; n then ends it without painting, and the clip applies from
  // there on.
  sequence.push_back(content::Operation::create("W", {}));
  sequence.push_back(content::Operation::create("n", {}));

  // The search starts at the unit's first operation, so tagged paths ahead of the unit are kept.
  const std::vector<CropRange> earlier = find_crop_ranges(parsed.operations, unit.first, target);
  const bool lone = unit.first == target && unit.last == target;
  const std::vector<cos::Bytes> streams =
      rewrite_operations(joined, parsed.operations, [&](std::size_t i) -> RewriteStep {
        if (lone && i == target) {
          // A bare `Do` has no group of its own, so q and Q are added to keep the clip from
          // reaching the content after it. The `Do` is part of the replacement, hence the false
          // that drops the original.
          std::vector<content::Operation> ops{content::Operation::create("q", {})};
          ops.insert(ops.end(), sequence.begin(), sequence.end());
          ops.push_back(parsed.operations[target]);
          ops.push_back(content::Operation::create("Q", {}));
          return {std::move(ops), false};
        }
        // The new path goes right after the unit's first operation. On a second crop that position
        // is often the old MP: with the unit opening at 10 and the old crop at {11, 15}, index 11
        // writes the new sequence and drops the MP, and 12 to 14 are dropped by the next line.
        // This test must come first, or the new path would be lost.
        if (!lone && i == unit.first + 1) return {sequence, !in_ranges(earlier, i)};
        if (in_ranges(earlier, i)) return {{}, false};
        return {};
      });
  return write_page_content(document, page, pieces, streams);
}

std::expected<void, Error> remove_crop(cos::Document& document, cos::ObjectId page, const PageContent& pieces,
                                       std::size_t image) {
  const JoinedContent joined = join_pieces(pieces);
  const content::Content parsed = content::parse(joined.bytes, joined.ends);
  auto context = image_context(parsed.operations, image, "cropped");
  if (!context) return std::unexpected(std::move(context.error()));

  std::optional<std::size_t> start;
  // Without a clip in effect at the image, or without a group around it, `start` stays empty and
  // the call ends in the "no crop" refusal.
  if (context->clipped_at_image) {
    // The image's own group takes precedence; the outer group is searched only when there is none.
    if (context->own_group) {
      start = context->own_group->open;
    } else if (context->outer_group) {
      start = context->outer_group->open;
    }
  }
  const std::vector<CropRange> ranges =
      start ? find_crop_ranges(parsed.operations, *start, image) : std::vector<CropRange>{};
  if (ranges.empty()) return std::unexpected(Error::message(std::string(msg::kNoCropToRemove)));

  const std::vector<cos::Bytes> streams =
      rewrite_operations(joined, parsed.operations, [&](std::size_t i) -> RewriteStep {
        if (in_ranges(ranges, i)) return {{}, false};
        return {};
      });
  return write_page_content(document, page, pieces, streams);
}

}  // namespace vexa::edit::images
