// Snapping measurement points to what a page draws: the straight pieces,
// ends and middles of the paths its content paints (Form XObjects
// included), collected in user space within fixed limits, and the nearest
// end, middle, crossing or line point within a tolerance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "measure/error.hpp"
#include "measure/scale.hpp"

namespace vexa::measure {

struct Segment {
  Point a;
  Point b;
  friend bool operator==(const Segment&, const Segment&) = default;
};

// The painted geometry of one page in user space.
struct SnapTargets {
  // Straight pieces of painted paths (curves as chords), each longer than
  // 1e-9.
  std::vector<Segment> segments;
  // Both ends of every painted line segment and curve.
  std::vector<Point> endpoints;
  // The middle of every painted line segment and curve.
  std::vector<Point> midpoints;
  // Content streams that could not be decoded.
  std::uint64_t unreadable = 0;
  // A limit stopped the collection; the lists hold what was found so far.
  bool truncated = false;
};

enum class SnapKind : std::uint8_t { Endpoint = 0, Midpoint = 1, Intersection = 2, Path = 3 };

// "endpoint", "midpoint", "intersection" or "path".
std::string_view snap_kind_text(SnapKind kind);

struct Snap {
  Point point;
  double distance = 0;
  SnapKind kind = SnapKind::Endpoint;
};

// The limits of one collection.
inline constexpr int kMaxFormDepth = 31;
inline constexpr std::uint64_t kMaxContentWalks = 4096;
inline constexpr std::uint64_t kMaxContentBytes = 16ull * 1024 * 1024;
inline constexpr std::size_t kMaxStateStack = 256;
inline constexpr std::size_t kMaxSegments = 20000;
inline constexpr std::size_t kMaxSnapPoints = 40000;
// Crossings are searched among at most this many segments near the point.
inline constexpr std::size_t kMaxCrossingSegments = 256;
inline constexpr double kMaxSnapTolerance = 10000;

// The paths the page paints, or "measurement page does not exist".
std::expected<SnapTargets, Error> snap_targets(const cos::Document& document, std::uint64_t page);

// The nearest target of the kinds switched on within `tolerance` of the
// point (user space), or none. Ends, middles and crossings come first; a
// line point only when none of them is near.
std::expected<std::optional<Snap>, Error> snap_point(const SnapTargets& targets, Point point, bool endpoints,
                                                     bool midpoints, bool intersections, bool paths,
                                                     double tolerance);

// Whether more segments lie within the tolerance than the crossing search
// looks at.
bool intersection_limited(const SnapTargets& targets, Point point, double tolerance);

// The point of the segment nearest to `point`.
Point nearest_on_segment(const Segment& segment, Point point);

}  // namespace vexa::measure
