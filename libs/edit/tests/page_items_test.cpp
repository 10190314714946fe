// Crop fractions, hit tests, paragraph lookup, line alignments and paste
// positions.
#include "edit/objects/page_items.hpp"
#include "edit_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

namespace vexa::edit {
namespace {

using images::Clip;
using images::Path;
using images::PathElement;
using ImagePoint = images::Point;

// Checks the geometry and lookup rules behind page editing on plain values, without opening a
// document. Each test runs a table of cases through one function and prints the inputs or a label
// when a row fails. For the hit tests, square, circle and joined build paths, clip_of wraps them
// as clips, and placed derives a whole placement from a matrix, which some cases then alter in one
// field to isolate a single check.
TEST(EditPageItems, CropFractions) {
  struct Case {
    std::array<double, 4> fractions;
    bool valid;
  };
  // Fractions 0 and 2 share one axis, 1 and 3 the other, and each pair may add up to at most 0.95:
  // 0.5 + 0.45 passes and 0.5 + 0.46 does not. The axes are judged apart, so 0.95 on both is
  // valid. In binary 0.1 + 0.2 is slightly more than 0.3, so that row checks that rounding at the
  // limit does not refuse a crop.
  const Case cases[] = {
      {{0, 0, 0, 0}, true},      {{0.5, 0, 0.45, 0}, true},  {{0.5, 0, 0.46, 0}, false},
      {{0, 0.5, 0, 0.45}, true}, {{0, 0.6, 0, 0.36}, false}, {{0.1 + 0.2, 0, 0.65, 0}, true},
      {{1, 0, 0, 0}, false},     {{-0.1, 0, 0, 0}, false},   {{0, 0, 0, 0.999}, false},
      {{kNaN, 0, 0, 0}, false},  {{0, kInf, 0, 0}, false},   {{0.95, 0.95, 0, 0}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valid_crop_fractions(c.fractions), c.valid)
        << c.fractions[0] << " " << c.fractions[1] << " " << c.fractions[2] << " " << c.fractions[3];
  }
}

Path square(double x0, double y0, double x1, double y1, bool clockwise = false) {
  using K = PathElement::Kind;
  Path path;
  // Both orders start at the same corner and, with y pointing up, run opposite ways round. The
  // direction matters only under the nonzero rule, where an inner square run the other way cuts a
  // hole.
  const std::array<ImagePoint, 4> corners =
      clockwise ? std::array<ImagePoint, 4>{ImagePoint{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}
                : std::array<ImagePoint, 4>{ImagePoint{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  // An element has room for three points. Moves and lines use the first, so the others are filled
  // with default points.
  path.push_back({K::MoveTo, {corners[0], ImagePoint{}, ImagePoint{}}});
  for (int i = 1; i < 4; ++i) path.push_back({K::LineTo, {corners[i], ImagePoint{}, ImagePoint{}}});
  path.push_back({K::Close, {}});
  return path;
}

// Puts both outlines into one path, so that one fill rule judges them together. Two separate clips
// would instead have to contain the point each on its own.
Path joined(Path a, const Path& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A circle of radius r around (cx, cy) from four cubic curves.
Path circle(double cx, double cy, double r) {
  using K = PathElement::Kind;
  // The distance of the control points that brings a cubic curve close to a quarter circle, about
  // 4/3 (sqrt(2) - 1) of the radius. For r = 50 it is 27.615.
  const double k = 0.5523 * r;
  Path path;
  path.push_back({K::MoveTo, {ImagePoint{cx + r, cy}, ImagePoint{}, ImagePoint{}}});
  path.push_back({K::CurveTo, {ImagePoint{cx + r, cy + k}, ImagePoint{cx + k, cy + r}, ImagePoint{cx, cy + r}}});
  path.push_back({K::CurveTo, {ImagePoint{cx - k, cy + r}, ImagePoint{cx - r, cy + k}, ImagePoint{cx - r, cy}}});
  path.push_back({K::CurveTo, {ImagePoint{cx - r, cy - k}, ImagePoint{cx - k, cy - r}, ImagePoint{cx, cy - r}}});
  // Ends at the starting point, so the outline is closed without a Close element.
  path.push_back({K::CurveTo, {ImagePoint{cx + k, cy - r}, ImagePoint{cx + r, cy - k}, ImagePoint{cx + r, cy}}});
  return path;
}

ImagePlacement placed(const Matrix& m, std::vector<Clip> clips = {}, bool is_form = false) {
  ImagePlacement p;
  p.matrix = m;
  p.ctm = m;
  p.is_form = is_form;
  // The box around the transformed unit square. For a rotated matrix it is larger than the image
  // itself, which is why a point in the box may still miss.
  p.bounds = content::transform_rect(m, Rect{0, 0, 1, 1});
  p.clip_box = Rect{0, 0, 612, 792};
  // Worked out once, here. A test that later changes the matrix or the visible box leaves the
  // other fields as they were.
  p.visible = intersect_rects(p.bounds, *p.clip_box);
  p.clips = std::move(clips);
  return p;
}

Clip clip_of(Path path, bool even_odd) {
  return Clip{std::make_shared<const Path>(std::move(path)), even_odd, false};
}

TEST(EditPageItems, PlacementHitTest) {
  const double c45 = 100 * std::cos(std::numbers::pi / 4);
  // A square of side 100 turned by 45 degrees about (200, 200). Its box spans about 129.3 to 270.7
  // across and 200 to 341.4 up, so (140, 210) lies in the box, but maps to about -0.35 on the
  // first unit axis and misses the image.
  const Matrix rotated{c45, c45, -c45, c45, 200, 200};
  ImagePlacement singular = placed({100, 0, 0, 100, 0, 0});
  // Only the matrix is replaced. The visible box still holds (50, 0), so the miss has to come from
  // the determinant, 100 * 0 - 0 * 100 = 0, which leaves no inverse.
  singular.matrix = {100, 0, 100, 0, 0, 0};
  ImagePlacement half = placed({100, 0, 0, 100, 0, 0});
  // The point (60, 50) is inside the unit square but right of this narrower visible box, so the
  // box alone refuses it.
  half.visible = Rect{0, 0, 50, 100};
  // Both squares run the same way, so the hole has winding number 2: inside by the nonzero rule,
  // outside by even-odd. With the inner square reversed the count is 1 - 1 = 0, and both rules
  // leave it out.
  const Path ring = joined(square(0, 0, 100, 100), square(25, 25, 75, 75));
  struct Case {
    const char* what;
    ImagePlacement placement;
    ImagePoint point;
    bool hit;
  };
  const Case cases[] = {
      {"inside", placed({100, 0, 0, 100, 10, 10}), {50, 50}, true},
      {"on the visible edge", placed({100, 0, 0, 100, 10, 10}), {110, 10}, true},
      {"outside", placed({100, 0, 0, 100, 10, 10}), {111, 50}, false},
      {"not finite", placed({100, 0, 0, 100, 10, 10}), {kNaN, 50}, false},
      {"outside the visible part", half, {60, 50}, false},
      {"singular matrix", singular, {50, 0}, false},
      {"rotated: centre", placed(rotated), {200, 270}, true},
      {"rotated: box corner outside the square", placed(rotated), {140, 210}, false},
      {"form skips the unit square", placed(rotated, {}, true), {140, 210}, true},
      {"even-odd ring hole", placed({100, 0, 0, 100, 0, 0}, {clip_of(ring, true)}), {50, 50}, false},
      {"even-odd ring band", placed({100, 0, 0, 100, 0, 0}, {clip_of(ring, true)}), {10, 50}, true},
      {"nonzero ring hole", placed({100, 0, 0, 100, 0, 0}, {clip_of(ring, false)}), {50, 50}, true},
      {"nonzero ring, inner reversed",
       placed({100, 0, 0, 100, 0, 0},
              {clip_of(joined(square(0, 0, 100, 100), square(25, 25, 75, 75, true)), false)}),
       {50, 50},
       false},
      {"circle clip: centre",
       placed({100, 0, 0, 100, 0, 0}, {clip_of(circle(50, 50, 50), false)}),
       {50, 50},
       true},
      {"circle clip: corner",
       placed({100, 0, 0, 100, 0, 0}, {clip_of(circle(50, 50, 50), false)}),
       {5, 5},
       false},
      {"second clip misses",
       placed({100, 0, 0, 100, 0, 0},
              {clip_of(square(0, 0, 100, 100), false), clip_of(square(0, 0, 40, 40), true)}),
       {50, 50},
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(images::placement_contains_point(c.placement, c.point), c.hit) << c.what;
  }
}

TEST(EditPageItems, FindParagraph) {
  // Two entries share the text "Body", so only their boxes tell them apart. The left edge of
  // 10.005 tests the tolerance of the comparison.
  const std::vector<ListedParagraph> current = {
      {"Intro", {10, 700, 200, 720}},
      {"Body", {10, 500, 200, 690}},
      {"Body", {10.005, 400, 200, 490}},
  };
  struct Case {
    ListedParagraph remembered;
    std::size_t index;
    std::optional<std::size_t> found;
  };
  // The index is a hint and not a limit: 0 still finds entry 2, and 7, past the end, finds entry
  // 1. A coordinate may differ by 0.005 but not by 0.02, text must match in case, and a NaN
  // coordinate matches nothing.
  const Case cases[] = {
      {{"Body", {10, 400.005, 200, 490}}, 2, 2},
      {{"Body", {10, 400, 200, 490}}, 0, 2},
      {{"Body", {10, 500, 200, 690}}, 7, 1},
      {{"Body", {10, 500.02, 200, 690}}, 1, std::nullopt},
      {{"body", {10, 500, 200, 690}}, 1, std::nullopt},
      {{"Intro", {10, 700, kNaN, 720}}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_paragraph(c.remembered, current, c.index), c.found) << c.remembered.text << " " << c.index;
  }
}

TEST(EditPageItems, CarryLineAligns) {
  using V = std::vector<std::uint8_t>;
  struct Case {
    std::string old_text;
    std::string new_text;
    V old_aligns;
    // An offset into the new text. In "A\nA\nA" offset 3 is the end of the second line, which is
    // then taken as the added one, and 5 is the end of the text.
    std::optional<std::size_t> caret;
    V expected;
  };
  // Lines equal at the start and end keep their alignments, and the change lies between them. An
  // added line copies the line before it, so B2 gets B's 1. A trailing 255 is left out of the
  // result: {0, 255} with a line added gives {0}.
  const Case cases[] = {
      {"A\nB\nC", "A\nX\nC", {0, 1, 2}, {}, {0, 1, 2}},
      {"A\nB\nC", "A\nB\nB2\nC", {0, 1, 2}, {}, {0, 1, 1, 2}},
      {"A\nB", "A", {0, 255}, {}, {0}},
      {"A\nB", "A\nB", {0, 1}, {}, {0, 1}},
      {"A\nB", "A\nC", {}, {}, {}},
      {"A\nB\nC", "A\nC", {0, 1, 2}, {}, {0, 2}},
      // A line added at the start takes the first line's alignment.
      {"A\nB", "N\nA\nB", {0, 1}, {}, {0, 0, 1}},
      // A line added at the end takes the last line's alignment.
      {"A\nB", "A\nB\nN", {0, 1}, {}, {0, 1, 1}},
      {"A\nB", "A\nB\nN", {0, 255}, {}, {0}},
      // An equal line inserted: the caret tells where. Typed at the end of
      // the first line, the new line sits between the old two.
      {"A\nA", "A\nA\nA", {1, 2}, 3, {1, 1, 2}},
      {"A\nA", "A\nA\nA", {1, 2}, 1, {1, 1, 2}},
      {"A\nA", "A\nA\nA", {1, 2}, 0, {1, 1, 2}},
      // Typed at the end of the text, it follows the old last line.
      {"A\nA", "A\nA\nA", {1, 2}, 5, {1, 2, 2}},
      // A caret past the end is limited to the text.
      {"A\nA", "A\nA\nA", {1, 2}, 99, {1, 2, 2}},
      // Without a caret the common prefix decides.
      {"A\nA", "A\nA\nA", {1, 2}, {}, {1, 2, 2}},
      // Fewer alignments than lines count as unset.
      {"A\nB\nC", "A\nB\nC\nD", {3}, {}, {3}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(carry_line_aligns(c.old_text, c.new_text, c.old_aligns, c.caret), c.expected)
        << c.old_text << " -> " << c.new_text;
  }
}

TEST(EditPageItems, PastePosition) {
  struct Case {
    Rect source;
    std::uint64_t copies;
    std::optional<ImagePoint> position;
    Rect expected;
    // Comes last with a default, so that only the row with an infinite width has to set it.
    double width = 612;
  };
  // Each copy moves the box 18 right and 18 down: two copies turn 100 into 136 and 600 into 564.
  // The box then keeps its size and is pushed back onto the page, so 100 copies end at {512, 0,
  // 612, 50}. Swapped corners are put in order first. A NaN position counts as none, and an
  // infinite width leaves the source where it is.
  const Case cases[] = {
      {{100, 600, 200, 650}, 0, {}, {100, 600, 200, 650}},
      {{100, 600, 200, 650}, 2, {}, {136, 564, 236, 614}},
      {{200, 650, 100, 600}, 2, {}, {136, 564, 236, 614}},
      {{100, 600, 200, 650}, 0, ImagePoint{580, 800}, {512, 742, 612, 792}},
      {{100, 600, 200, 650}, 0, ImagePoint{-5, 10}, {0, 0, 100, 50}},
      {{100, 600, 200, 650}, 100, {}, {512, 0, 612, 50}},
      {{100, 600, 200, 650}, 0, ImagePoint{kNaN, 10}, {100, 600, 200, 650}},
      {{100, 600, 200, 650}, 0, {}, {100, 600, 200, 650}, kInf},
      // Wider than the page: the left edge stays at 0.
      {{0, 0, 700, 50}, 0, {}, {0, 0, 700, 50}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paste_position(c.source, c.width, 792, c.copies, c.position), c.expected)
        << c.source[0] << " " << c.copies;
  }
}

}  // namespace
}  // namespace vexa::edit
