/*
 * Gives a comment a new rectangle and rubs out parts of ink drawings. Resizing branches on the
 * comment's kind: drawings have their points stretched, stamps only get a new /Rect, and shapes
 * and text boxes go through set_text_box_rect. Erasing reads the strokes with ink_strokes, lets
 * erase_strokes sample them and cut away what the eraser reaches, and then stores the rest, or
 * deletes the comment when nothing is left. Both entry points run in a transaction and refuse
 * locked comments before they change anything.
 */
#include "annot/editing/resize_erase.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "annot/appearance/draw.hpp"
#include "annot/appearance/regenerate.hpp"
#include "annot/editing/edit_support.hpp"
#include "annot/kinds.hpp"
#include "annot/pages.hpp"
#include "annot/editing/property_edits.hpp"
#include "annot/editing/replies.hpp"
#include "annot/text_box.hpp"
#include "annot/editing/updates.hpp"

namespace vexa::annot {
namespace {

Error rect_too_small() { return Error::invalid("invalid rectangle (too small)"); }

// Infinity and NaN are refused along with values at or beyond the limit. The overload below
// applies the same test to all four numbers of a rectangle.
bool in_range(double v) { return std::isfinite(v) && std::abs(v) < kMaxCoordinate; }
bool in_range(const Rect& r) {
  return std::ranges::all_of(r, [](double v) { return in_range(v); });
}

// Puts the lower corner first, so callers may give any two opposite corners. It can hide a NaN:
// for 5 and NaN both std::min and std::max return 5. That is why range checks look at the
// rectangle as requested, not at this result.
Rect normalised(const Rect& r) {
  return {std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
}

// /Rect when it is exactly four numbers (a reference followed), normalised.
std::optional<Rect> four_number_rect(const cos::Document& document, const cos::Dictionary& dict) {
  const cos::Object* value = dict.get("Rect");
  const cos::ObjectPtr resolved = value ? document.resolve(*value) : nullptr;
  const cos::Array* array = resolved ? resolved->as_array() : nullptr;
  if (!array || array->size() != 4) return std::nullopt;
  const std::optional<std::vector<double>> numbers = numbers_of(*array);
  if (!numbers) return std::nullopt;
  return normalised(Rect{(*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3]});
}

std::optional<Rect> strokes_box(std::span<const std::vector<Point>> strokes) {
  return appearance::bounding_box({}, strokes, {});
}

// A drawing's strokes stretched from the box of their points into the new
// rectangle less the margins the drawing had around them.
std::expected<void, Error> resize_drawing(cos::Document& document, cos::ObjectId id,
                                          const cos::Dictionary& before, const Rect& requested,
                                          const EditStamp& stamp) {
  // Works in three steps: measure the margins between the old /Rect and the box of the points,
  // take the same margins off the new rectangle, and map each point from the old box to what
  // remains.
  std::vector<std::vector<Point>> strokes = ink_strokes(document, before);
  const std::optional<Rect> bounds = strokes_box(strokes);
  if (!bounds) return std::unexpected(Error::invalid("the drawing has no strokes"));
  const Rect b = *bounds;
  // Without a readable /Rect the box of the points stands in for it, which makes all four margins
  // 0.
  const Rect p = four_number_rect(document, before).value_or(b);
  // Points may lie outside the old /Rect; the margin on that side is then 0, not negative.
  const double left = std::max(b[0] - p[0], 0.0);
  const double bottom = std::max(b[1] - p[1], 0.0);
  const double right = std::max(p[2] - b[2], 0.0);
  const double top = std::max(p[3] - b[3], 0.0);

  const Rect r = normalised(requested);
  // The new rectangle must measure at least 1 each way and have room for the margins; otherwise
  // the target box would turn inside out and mirror the drawing.
  if (!in_range(requested) || !in_range(b) || r[2] - r[0] < 1 || r[3] - r[1] < 1 ||
      r[2] - right < r[0] + left || r[3] - top < r[1] + bottom) {
    return std::unexpected(rect_too_small());
  }
  const Rect t{r[0] + left, r[1] + bottom, r[2] - right, r[3] - top};
  const auto map = [](double v, double from_lo, double from_hi, double to_lo, double to_hi) {
    // A straight vertical or horizontal drawing has no extent in one direction. Its points go to
    // the middle of the target there, which also avoids a division by zero.
    if (from_hi - from_lo <= 0) return (to_lo + to_hi) / 2;
    // For example, with points from 10 to 30 and an old /Rect from 8 to 33 the margins are 2 and
    // 3. A new rectangle from 0 to 45 leaves 2 to 42, and a point at 20 moves to 2 + 10 / 20 * 40
    // = 22.
    return to_lo + (v - from_lo) / (from_hi - from_lo) * (to_hi - to_lo);
  };
  for (std::vector<Point>& stroke : strokes) {
    for (Point& point : stroke) {
      point = {map(point.x, b[0], b[2], t[0], t[2]), map(point.y, b[1], b[3], t[1], t[3])};
    }
  }
  // The rectangle stored is the full one, margins included, not the inner box the points were
  // mapped to.
  if (auto written = update_ink_strokes(document, id, strokes, r, stamp); !written) return written;
  return redraw_or_restore(document, id.number, id.generation, clone_dict(before));
}

// A circle text box keeps its proportions: its larger half axis becomes half
// the smaller side of the requested rectangle.
Rect circle_box(const Rect& present, const Rect& requested) {
  const Rect r = normalised(requested);
  const double cx = (r[0] + r[2]) / 2;
  const double cy = (r[1] + r[3]) / 2;
  const double hw = (present[2] - present[0]) / 2;
  const double hh = (present[3] - present[1]) / 2;
  // A present box of 100 x 50 and a request of 60 x 80 give k = 60 * 0.5 / 50 = 0.6, so the result
  // is 60 x 30 around the centre of the request. The tiny constant keeps a present box of no size
  // from dividing by zero.
  const double k = std::min(r[2] - r[0], r[3] - r[1]) * 0.5 / std::max({hw, hh, 0.000001});
  // Each half axis is at least 0.5, so the box never gets narrower or lower than 1.
  const double ax = std::max(k * hw, 0.5);
  const double ay = std::max(k * hh, 0.5);
  return {cx - ax, cy - ay, cx + ax, cy + ay};
}

std::expected<void, Error> resize(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                  const Rect& rect, const EditStamp& stamp) {
  // Runs inside the transaction opened by resize_comment. The branches pass the rectangle on in
  // different forms, so each one either checks the range itself or leaves that to the function it
  // calls.
  const auto id = unlocked_comment_id(document, page, index);
  if (!id) return std::unexpected(id.error());
  const cos::Dictionary before = load_dict(document, *id);
  const std::string kind = comment_kind_of(before);

  if (kind == "Ink") return resize_drawing(document, *id, before, rect, stamp);
  if (kind == "Square" || kind == "Circle") return set_text_box_rect(document, *id, rect, stamp, false);
  if (kind == "Stamp") {
    const Rect r = normalised(rect);
    // A stamp may be smaller than 1, but not without width or height.
    if (!in_range(rect) || !(r[2] - r[0] > 0) || !(r[3] - r[1] > 0)) return std::unexpected(rect_too_small());
    // The stamp's face is scaled into its new rectangle by the viewer; it
    // is not drawn again.
    return update_rect(document, *id, r, stamp);
  }
  if (kind == "FreeText") {
    const BorderShape shape = border_shape(before);
    const std::optional<Rect> present = four_number_rect(document, before);
    // Without a readable /Rect a circle has no proportions to keep, so the requested rectangle is
    // used as it is for every shape.
    if (shape == BorderShape::Rectangle || !present)
      return set_text_box_rect(document, *id, rect, stamp, false);
    // Checked here because the arithmetic for circles and ovals below starts by normalising, which
    // could hide a NaN.
    if (!in_range(rect)) return std::unexpected(rect_too_small());
    if (shape == BorderShape::Circle) {
      return set_text_box_rect(document, *id, circle_box(*present, rect), stamp, false);
    }
    // What gets stored for an oval is the result of ellipse_text_rect for the request and the
    // present border width, not the requested rectangle itself.
    return set_text_box_rect(document, *id, ellipse_text_rect(normalised(rect), border_width(before)), stamp,
                             false);
  }
  return std::unexpected(Error::invalid(fmt::format("{} comments can't be resized", kind)));
}

double distance(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The distance from `p` to the segment a-b (its projection clamped to the
// ends; a segment of no length is its first point).
double segment_distance(const Point& p, const Point& a, const Point& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  if (!(length2 > 0)) return distance(p, a);
  // For p = (5, 3) and the segment (0, 0) to (4, 0), 20 / 16 = 1.25 is clamped to 1, so the
  // distance is measured to the end (4, 0), about 3.16.
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0);
  return distance(p, {a.x + t * dx, a.y + t * dy});
}

// How many pieces a segment is cut into when erasing.
std::size_t pieces(const Point& a, const Point& b, double radius) {
  // Pieces are at most half a radius long, so the eraser can't slip between two samples unnoticed,
  // unless the cap below makes them longer. A segment of 10 with radius 4 gives ceil(10 / 2) = 5
  // pieces.
  const double n = std::ceil(distance(a, b) / (radius / 2));
  // Covers segments of no length, where n is 0, and a NaN, which must not be cast to an integer.
  if (!(n >= 1)) return 1;
  return n >= static_cast<double>(kMaxErasePieces) ? kMaxErasePieces : static_cast<std::size_t>(n);
}

}  // namespace

std::vector<std::vector<Point>> ink_strokes(const cos::Document& document, const cos::Dictionary& dict) {
  std::vector<std::vector<Point>> strokes;
  const cos::Object* list = dict.get("InkList");
  const cos::ObjectPtr resolved = list ? document.resolve(*list) : nullptr;
  const cos::Array* array = resolved ? resolved->as_array() : nullptr;
  if (!array) return strokes;
  strokes.reserve(array->size());
  for (const cos::Object& element : *array) {
    // The stroke is added before its element is checked, so an element that isn't an array still
    // leaves an empty stroke in its place.
    std::vector<Point>& stroke = strokes.emplace_back();
    const cos::ObjectPtr value = document.resolve(element);
    const cos::Array* numbers = value ? value->as_array() : nullptr;
    if (!numbers) continue;
    std::vector<double> values;
    values.reserve(numbers->size());
    for (const cos::Object& number : *numbers) {
      // Entries that aren't numbers are dropped before pairing, so the numbers after them move up.
      if (const std::optional<double> v = number.is_number() ? number.as_number() : std::nullopt) {
        values.push_back(*v);
      }
    }
    stroke.reserve(values.size() / 2);
    // Pairs are read as x, y; an odd number at the end is left out, so 5 numbers give 2 points.
    for (std::size_t i = 0; i + 1 < values.size(); i += 2) stroke.push_back({values[i], values[i + 1]});
  }
  return strokes;
}

// The caller must pass a path with at least one point and a radius above 0: path[0] is read and
// the radius is a divisor in pieces(). No result means the limits were passed; erase_ink checks
// both conditions and turns that into an error.
std::optional<EraseResult> erase_strokes(std::span<const std::vector<Point>> strokes,
                                         std::span<const Point> path, double radius) {
  // What the erase costs is known before any work: refuse drawings whose
  // dense points or distance tests pass the limits.
  std::uint64_t dense = 0;
  for (const std::vector<Point>& stroke : strokes) {
    dense += 1;
    // Counts with the same pieces() call the loop below uses, so the estimate matches the samples:
    // the 1 added for each stroke stands for its last point.
    for (std::size_t i = 1; i < stroke.size(); ++i) dense += pieces(stroke[i - 1], stroke[i], radius);
    if (dense > kMaxErasePoints) return std::nullopt;
  }
  const std::uint64_t segments = path.size() > 1 ? path.size() - 1 : 1;
  // Each sample may be tested against every segment of the path. Dividing the limit instead of
  // multiplying the counts keeps the comparison from overflowing.
  if (dense > kMaxEraseChecks / segments) return std::nullopt;

  // Points outside the path's box grown by the radius are out of reach.
  Rect reach{path[0].x, path[0].y, path[0].x, path[0].y};
  for (const Point& p : path) {
    reach = {std::min(reach[0], p.x), std::min(reach[1], p.y), std::max(reach[2], p.x),
             std::max(reach[3], p.y)};
  }
  reach = {reach[0] - radius, reach[1] - radius, reach[2] + radius, reach[3] + radius};
  const auto within_reach = [&](const Point& p) {
    // The cheap box test comes first, so the segment loop runs only for samples near the path.
    if (p.x < reach[0] || p.x > reach[2] || p.y < reach[1] || p.y > reach[3]) return false;
    if (path.size() == 1) return distance(p, path[0]) <= radius;
    for (std::size_t i = 1; i < path.size(); ++i) {
      if (segment_distance(p, path[i - 1], path[i]) <= radius) return true;
    }
    return false;
  };

  EraseResult result;
  for (const std::vector<Point>& stroke : strokes) {
    std::vector<Point> run;
    const auto end_run = [&] {
      // A run of fewer than two points isn't kept. The clear() is needed even after the move,
      // since a moved-from vector's contents are unspecified.
      if (run.size() >= 2) result.strokes.push_back(std::move(run));
      run.clear();
    };
    const auto visit = [&](const Point& p) {
      // A sample in reach ends the current run, which is how one stroke falls into several. A
      // stroke from (0, 0) to (10, 0) with radius 2 and a path of the single point (5, 0) is
      // sampled at x = 0, 1 ... 10; 3 to 7 are erased, and strokes from 0 to 2 and from 8 to 10
      // remain.
      if (within_reach(p)) {
        result.erased = true;
        end_run();
      } else {
        run.push_back(p);
      }
    };
    if (stroke.size() == 1) visit(stroke[0]);
    for (std::size_t i = 1; i < stroke.size(); ++i) {
      const Point& a = stroke[i - 1];
      const Point& b = stroke[i];
      const std::size_t n = pieces(a, b, radius);
      // Each segment is sampled from its start up to, but not including, its end, so shared points
      // aren't stored twice. The last point of the stroke is visited after the loop.
      for (std::size_t k = 0; k < n; ++k) {
        const double f = static_cast<double>(k) / static_cast<double>(n);
        visit({a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)});
      }
    }
    if (stroke.size() > 1) visit(stroke.back());
    // Closes the run at the end of the stroke; otherwise it would be joined to the next stroke.
    end_run();
  }
  return result;
}

std::expected<void, Error> resize_comment(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                          const Rect& rect, const EditStamp& stamp) {
  return edit_support::transaction(document, [&] { return resize(document, page, index, rect, stamp); });
}

std::expected<bool, Error> erase_ink(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                     std::span<const Point> path, double radius, const EditStamp& stamp) {
  return edit_support::transaction(document, [&]() -> std::expected<bool, Error> {
    const auto id = unlocked_comment_id(document, page, index);
    if (!id) return std::unexpected(id.error());
    const cos::Dictionary before = load_dict(document, *id);
    const cos::Object* subtype = before.get("Subtype");
    if (!subtype || !subtype->is_name("Ink"))
      return std::unexpected(Error::invalid("only drawings can be erased"));
    const bool path_ok = !path.empty() && std::ranges::all_of(path, [](const Point& p) {
      return in_range(p.x) && in_range(p.y);
    });
    // Has to come before erase_strokes, which relies on a path that isn't empty and on a positive
    // radius.
    if (!path_ok || !std::isfinite(radius) || !(radius > 0)) {
      return std::unexpected(Error::invalid("invalid eraser path"));
    }

    const std::vector<std::vector<Point>> strokes = ink_strokes(document, before);
    // The result tells whether the drawing changed. Both returns of false come before any write,
    // so a miss leaves the comment and its modification data untouched.
    if (strokes.empty()) return false;
    const std::optional<EraseResult> erased = erase_strokes(strokes, path, radius);
    if (!erased) return std::unexpected(Error::invalid("the drawing is too large to erase"));
    if (!erased->erased) return false;
    // A drawing without strokes isn't kept. Deletion takes the replies along, so a locked reply
    // makes the whole erase fail.
    if (erased->strokes.empty()) {
      if (auto deleted = delete_comment(document, page, index); !deleted)
        return std::unexpected(deleted.error());
      return true;
    }

    // The new rectangle holds what is left with room for half the border.
    double margin = 1.5;
    if (const cos::Object* bs = before.get("BS"); bs && bs->as_dictionary()) {
      if (const cos::Object* w = bs->as_dictionary()->get("W"); w && w->is_number()) {
        // A border width of 3 gives 3 * 0.5 + 1 = 2.5. The default of 1.5 is what a width of 1
        // would give.
        margin = std::max(*w->as_number(), 0.0) * 0.5 + 1;
      }
    }
    // The box can be read without a check because at least one stroke is left and each holds two
    // points or more.
    const Rect box = *strokes_box(erased->strokes);
    const Rect rect{box[0] - margin, box[1] - margin, box[2] + margin, box[3] + margin};
    if (auto written = update_ink_strokes(document, *id, erased->strokes, rect, stamp); !written) {
      return std::unexpected(written.error());
    }
    // The new strokes have to be stored before this redraw. An error here is handed to the
    // transaction, with no restore step of its own as in resize_drawing.
    if (auto redrawn = redraw_comment(document, id->number, id->generation); !redrawn) {
      return std::unexpected(redrawn.error());
    }
    return true;
  });
}

}  // namespace vexa::annot
