/*
 * Converts between the number arrays of annotation dictionaries and plain vectors or points. The
 * readers differ in what they do with odd input: collect_numbers and number_list leave out
 * elements that are not numbers, reference_array puts 0 in their place, and number_array_of builds
 * on collect_numbers but refuses the whole array when the numbers do not form usable pairs. The
 * writers share one helper that turns points into a flat array, and ink_bounds measures strokes
 * through a box that grows point by point. No state is kept between calls.
 */
#include "annot/arrays.hpp"

#include <cmath>
#include <limits>

#include "annot/appearance/draw.hpp"
#include "annot/numbers.hpp"

namespace vexa::annot {
namespace {

cos::Object reals(std::span<const Point> points) {
  cos::Array numbers;
  numbers.reserve(points.size() * 2);
  for (const Point& point : points) {
    numbers.push_back(geometry_number(point.x));
    numbers.push_back(geometry_number(point.y));
  }
  return cos::Object::array(std::move(numbers));
}

// A box that grows by points and ignores coordinates that are not numbers.
struct Box {
  // The box starts inside out, with its minimum above its maximum, so the first number on an axis
  // sets both ends and found() stays false until each axis has had one.
  double x0 = std::numeric_limits<double>::infinity();
  double y0 = std::numeric_limits<double>::infinity();
  double x1 = -std::numeric_limits<double>::infinity();
  double y1 = -std::numeric_limits<double>::infinity();

  void add(double x, double y) {
    // fmin and fmax return the other argument when one is not a number, which is what lets such
    // coordinates drop out. Each axis is handled alone: (NaN, 5) followed by (3, NaN) gives the
    // box (3, 5, 3, 5).
    x0 = std::fmin(x0, x);
    y0 = std::fmin(y0, y);
    x1 = std::fmax(x1, x);
    y1 = std::fmax(y1, y);
  }
  bool found() const { return x0 <= x1 && y0 <= y1; }
};

}  // namespace

std::vector<double> collect_numbers(std::span<const cos::Object> elements) {
  std::vector<double> numbers;
  numbers.reserve(elements.size());
  for (const cos::Object& element : elements) {
    if (const std::optional<double> number = element.as_number()) numbers.push_back(*number);
  }
  return numbers;
}

std::vector<double> number_list(const cos::Document& document, const cos::Object* value) {
  std::vector<double> numbers;
  if (!value) return numbers;
  // The array pointer below points into this object, so it is held until the loop is done.
  const cos::ObjectPtr whole = document.resolve(*value);
  const cos::Array* array = whole ? whole->as_array() : nullptr;
  if (!array) return numbers;
  for (const cos::Object& element : *array) {
    if (element.as_reference()) {
      const cos::ObjectPtr target = document.resolve(element);
      // Skipping moves later numbers forward: 1, a name and 3 read as 1, 3. Callers that depend on
      // positions need reference_array, which reads 1, 0, 3.
      if (target && target->is_number()) numbers.push_back(*target->as_number());
    } else if (element.is_number()) {
      numbers.push_back(*element.as_number());
    }
  }
  return numbers;
}

std::vector<double> flatten_points(std::span<const Point> points) {
  std::vector<double> numbers;
  numbers.reserve(points.size() * 2);
  for (const Point& point : points) {
    numbers.push_back(point.x);
    numbers.push_back(point.y);
  }
  return numbers;
}

std::vector<double> flatten_quads(std::span<const Quad> quads) {
  std::vector<double> numbers;
  numbers.reserve(quads.size() * 8);
  for (const Quad& quad : quads) {
    for (const Point& point : quad) {
      numbers.push_back(point.x);
      numbers.push_back(point.y);
    }
  }
  return numbers;
}

cos::Array ink_list_arrays(std::span<const std::vector<Point>> strokes) {
  cos::Array list;
  for (const std::vector<Point>& stroke : strokes) {
    // An empty stroke leaves no entry, so positions in the result can differ from those in the
    // input.
    if (!stroke.empty()) list.push_back(reals(stroke));
  }
  return list;
}

std::optional<cos::Object> outline_array_next(std::span<const Point> contour) {
  // Fewer than three points enclose no area to fill.
  if (contour.size() < 3) return std::nullopt;
  return reals(contour);
}

cos::Array outline_arrays(std::span<const std::vector<Point>> contours) {
  cos::Array list;
  for (const std::vector<Point>& contour : contours) {
    // Short contours are dropped, not kept as empty arrays, so the result may be shorter than the
    // input.
    if (std::optional<cos::Object> entry = outline_array_next(contour)) list.push_back(std::move(*entry));
  }
  return list;
}

std::vector<float> reference_array(const cos::Dictionary& dict, const cos::Document& document,
                                   std::string_view key) {
  const cos::Object* value = dict.get(key);
  if (!value) return {};
  const cos::ObjectPtr resolved = document.resolve(*value);
  const cos::Array* array = resolved ? resolved->as_array() : nullptr;
  if (!array) return {};
  std::vector<float> numbers;
  numbers.reserve(array->size());
  for (const cos::Object& element : *array) {
    const cos::ObjectPtr number = element.as_reference() ? document.resolve(element) : nullptr;
    // A direct element, or a reference that resolves to no object, is read as it stands; if it
    // holds no number it ends as the 0 below.
    const cos::Object& read = number ? *number : element;
    if (const std::optional<double> real = read.as_real()) {
      numbers.push_back(static_cast<float>(*real));
    } else if (const std::optional<std::int64_t> integer = read.as_integer()) {
      numbers.push_back(static_cast<float>(static_cast<double>(*integer)));
    } else {
      // The 0 holds the place, so the result is as long as the array and each number keeps its
      // index.
      numbers.push_back(0);
    }
  }
  return numbers;
}

std::optional<std::vector<Point>> number_array_of(const cos::Dictionary& dict, std::string_view key) {
  const cos::Object* value = dict.get(key);
  const cos::Array* array = value ? value->as_array() : nullptr;
  if (!array) return std::nullopt;
  const std::vector<double> numbers = collect_numbers(*array);
  // The count is taken after the skipping: four numbers and a name pass as two points, while five
  // numbers are refused.
  if (numbers.size() < 4 || numbers.size() % 2 != 0) return std::nullopt;
  std::vector<Point> points;
  points.reserve(numbers.size() / 2);
  for (std::size_t i = 0; i < numbers.size(); i += 2) {
    // One infinite or not-a-number coordinate rejects the whole array, not just its own pair.
    if (!std::isfinite(numbers[i]) || !std::isfinite(numbers[i + 1])) return std::nullopt;
    points.push_back(Point{numbers[i], numbers[i + 1]});
  }
  return points;
}

std::optional<std::array<double, 4>> ink_bounds(std::span<const std::vector<Point>> strokes) {
  Box box;
  bool any = false;
  for (const std::vector<Point>& stroke : strokes) {
    for (const Point& point : stroke) box.add(point.x, point.y);
    any = any || !stroke.empty();
    // One or two points are fully bounded by the points just added, so no curve is computed for
    // them.
    if (stroke.size() < 3) continue;
    // The curve drawn through the points stays inside the hull of its
    // control points, so those bound it.
    for (const appearance::BezierSegment& segment : appearance::smooth_path(stroke)) {
      // Only the control points are added, since the stroke's own points are already in the box.
      box.add(segment.c1.x, segment.c1.y);
      box.add(segment.c2.x, segment.c2.y);
    }
  }
  // Strokes whose every coordinate is not a number give no box either.
  if (!any || !box.found()) return std::nullopt;
  // These are bounds of coordinates alone; the width of the pen is not included.
  return std::array<double, 4>{box.x0, box.y0, box.x1, box.y1};
}

}  // namespace vexa::annot
