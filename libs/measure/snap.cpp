/*
 * Collects the points and lines of a page's painted paths and finds the one nearest to a given
 * point. snap_targets starts a Collector, whose walk decodes content and passes it to interpret; a
 * Do operator leads through draw_form back into walk, one level deeper. Path pieces are
 * transformed as they are read and wait in path_ until a painting operator moves them to the
 * targets. Reaching a limit is no error: it sets the truncated flag and keeps what was found.
 * snap_point and intersection_limited then work on the collected targets alone.
 */
#include "measure/snap.hpp"

#include <array>
#include <cmath>
#include <set>

#include "annot/pages.hpp"
#include "content/content.hpp"
#include "content/matrix.hpp"
#include "measure/viewport.hpp"

namespace vexa::measure {

namespace {

using Matrix = content::Matrix;

constexpr Matrix kIdentity{1, 0, 0, 1, 0, 0};
// Pieces no longer than this are dropped, and snap distances must differ by more than this for a
// later candidate to win.
constexpr double kTiny = 1e-9;

// m × n in PDF's order: a point goes through m first.
Matrix multiply(const Matrix& m, const Matrix& n) {
  // With m scaling by 2 and n moving by 10 along x, the point (1, 0) goes to (2, 0) and then to
  // (12, 0). Swapping the arguments would give 22.
  return {m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3],        m[2] * n[0] + m[3] * n[2],
          m[2] * n[1] + m[3] * n[3], m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

Point apply(const Matrix& m, double x, double y) {
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

double distance(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }
Point middle(Point a, Point b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }
// The z component of the cross product, which is zero for parallel vectors.
double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
Point minus(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }

bool usable(Point p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::abs(p.x) <= kMaxCoordinate &&
         std::abs(p.y) <= kMaxCoordinate;
}

// The distance of a point from the chord a-b (from a when the chord is
// shorter than 1e-9).
double chord_distance(Point p, Point a, Point b) { return distance(p, nearest_on_segment({a, b}, p)); }

// Collects the painted paths of one page.
class Collector {
 public:
  // Both references are kept, so the document and the targets must outlive the collector.
  Collector(const cos::Document& document, SnapTargets& targets) : document_(document), targets_(targets) {}

  // Handles a single stream or an array of streams; other objects are ignored. The depth, walk and
  // byte limits bound the work, as nested forms can multiply it.
  void walk(const cos::Object& value, const Matrix& ctm, const cos::Dictionary& resources, int depth) {
    if (depth > kMaxFormDepth || walks_ >= kMaxContentWalks || targets_.truncated) {
      targets_.truncated = true;
      return;
    }
    const cos::ObjectPtr resolved = document_.resolve(value);
    if (!resolved) return;
    if (const cos::Stream* stream = resolved->as_stream()) {
      if (decoded_ >= kMaxContentBytes) {
        targets_.truncated = true;
        return;
      }
      auto bytes = document_.resolve_stream_params(*stream).decode(kMaxContentBytes - decoded_);
      if (!bytes) {
        ++targets_.unreadable;
        // A failed decode uses up the whole byte budget, so streams met later are not decoded.
        decoded_ = kMaxContentBytes;
        return;
      }
      interpret(*bytes, ctm, resources, depth);
    } else if (const cos::Array* array = resolved->as_array()) {
      // The parts are joined before parsing because a path or an operator's operands may continue
      // from one stream into the next.
      cos::Bytes joined;
      for (const cos::Object& element : *array) {
        const cos::ObjectPtr part = document_.resolve(element);
        const cos::Stream* stream = part ? part->as_stream() : nullptr;
        if (stream == nullptr) continue;
        // The separators added below count towards decoded_, which can therefore pass the limit;
        // the min keeps the unsigned subtraction from wrapping.
        const std::uint64_t left = kMaxContentBytes - std::min(kMaxContentBytes, decoded_);
        if (joined.size() >= left) {
          targets_.truncated = true;
          break;
        }
        auto bytes = document_.resolve_stream_params(*stream).decode(left - joined.size());
        if (!bytes) {
          ++targets_.unreadable;
          decoded_ = kMaxContentBytes;
          continue;
        }
        joined.insert(joined.end(), bytes->begin(), bytes->end());
        // Keeps the last token of one stream from merging with the first token of the next.
        joined.push_back(' ');
      }
      interpret(joined, ctm, resources, depth);
    }
  }

 private:
  // The path under construction, already in page user space. start has meaning only once current
  // is set. closings holds the missing edges of subpaths left open, which matter only if the path
  // is filled.
  struct PathState {
    std::optional<Point> current;
    Point start;
    std::vector<Segment> segments;
    std::vector<Point> endpoints;
    std::vector<Point> midpoints;
    std::vector<Segment> closings;
  };

  std::size_t pending_points() const { return path_.endpoints.size() + path_.midpoints.size(); }

  // A straight piece with its ends and middle; a curve's chord without them.
  void add_segment(Point a, Point b, bool with_points = true) {
    if (path_.segments.size() >= kMaxSegments) {
      targets_.truncated = true;
      return;
    }
    // Dropping a piece does not break the path, because the callers set the current point
    // themselves.
    if (!usable(a) || !usable(b) || distance(a, b) <= kTiny) return;
    path_.segments.push_back({a, b});
    if (!with_points) return;
    if (pending_points() < kMaxSnapPoints) {
      path_.endpoints.push_back(a);
      path_.endpoints.push_back(b);
      path_.midpoints.push_back(middle(a, b));
    } else {
      targets_.truncated = true;
    }
  }

  // Splits the curve at its middle until both control points lie within 0.2 of the chord, then
  // adds the chord. For (0,0), (0,4), (4,4), (4,0) the control points are 4 away, so it splits at
  // m = (2,3). Level 12 no longer splits, which limits one curve to 4096 chords. The first half
  // goes first, so chords follow the direction of the curve.
  void flatten(Point p0, Point c1, Point c2, Point p3, int level) {
    if (path_.segments.size() >= kMaxSegments) {
      targets_.truncated = true;
      return;
    }
    if (level <= 11 && std::max(chord_distance(c1, p0, p3), chord_distance(c2, p0, p3)) > 0.2) {
      const Point a = middle(p0, c1), b = middle(c1, c2), c = middle(c2, p3);
      const Point d = middle(a, b), e = middle(b, c);
      const Point m = middle(d, e);
      flatten(p0, a, d, m, level + 1);
      flatten(m, e, c, p3, level + 1);
      return;
    }
    add_segment(p0, p3, false);
  }

  // Remembers the open subpath's closing edge for a later fill; false when
  // there are too many.
  bool remember_closing() {
    // A closed subpath is back at its start, so it leaves no edge to remember.
    if (!path_.current || distance(*path_.current, path_.start) <= kTiny) return true;
    if (path_.closings.size() >= kMaxSegments) {
      targets_.truncated = true;
      return false;
    }
    path_.closings.push_back({*path_.current, path_.start});
    return true;
  }

  // Moves the pending path into the targets. Clearing it afterwards keeps the next painting
  // operator from adding the same pieces again.
  void paint() {
    targets_.segments.insert(targets_.segments.end(), path_.segments.begin(), path_.segments.end());
    targets_.endpoints.insert(targets_.endpoints.end(), path_.endpoints.begin(), path_.endpoints.end());
    targets_.midpoints.insert(targets_.midpoints.end(), path_.midpoints.begin(), path_.midpoints.end());
    path_ = PathState{};
  }

  void draw_form(std::string_view name, const Matrix& ctm, const cos::Dictionary& resources, int depth) {
    const cos::ObjectPtr xobjects = annot::resolved(document_, resources, "XObject");
    const cos::Dictionary* dict = annot::dictionary_of(xobjects.get());
    const cos::Object* entry = dict ? dict->get(name) : nullptr;
    const std::optional<cos::ObjectId> id = entry ? entry->as_reference() : std::nullopt;
    // active_ holds the forms being drawn, so a form that draws itself, directly or through
    // another, is skipped. Tracking needs an object number, so an entry that is not a reference is
    // skipped too.
    if (!id || active_.contains(*id)) return;
    const cos::ObjectPtr form = document_.resolve(*entry);
    const cos::Stream* stream = form ? form->as_stream() : nullptr;
    if (stream == nullptr || stream->dict.get_name("Subtype") != "Form") return;
    Matrix matrix = kIdentity;
    if (const cos::ObjectPtr value = annot::resolved(document_, stream->dict, "Matrix")) {
      if (const cos::Array* numbers = value->as_array()) {
        if (auto m = content::operand_matrix(*numbers)) matrix = *m;
      }
    }
    const cos::ObjectPtr own = annot::resolved(document_, stream->dict, "Resources");
    const cos::Dictionary* form_resources = annot::dictionary_of(own.get());
    active_.insert(*id);
    // The form's path state is its own; the caller's path continues after it.
    PathState outer = std::move(path_);
    path_ = PathState{};
    // The form's Matrix applies before the caller's matrix. A form without Resources of its own
    // uses those of its caller.
    walk(*entry, multiply(matrix, ctm), form_resources ? *form_resources : resources, depth + 1);
    path_ = std::move(outer);
    // Removing the id lets the same form be drawn again later, perhaps under another matrix.
    active_.erase(*id);
  }

  // Runs the operators of one content stream. The matrix stack is local, so a form cannot pop
  // states that its caller saved.
  void interpret(const cos::Bytes& bytes, const Matrix& start, const cos::Dictionary& resources, int depth) {
    decoded_ += bytes.size();
    ++walks_;
    const content::Content parsed = content::parse(bytes);
    Matrix ctm = start;
    std::vector<Matrix> stack;
    for (const content::Operation& op : parsed.operations) {
      // Pending pieces count along with the collected ones, so painting them cannot be what first
      // reveals a full list. On return the unpainted path is left out of the targets.
      if (targets_.segments.size() + path_.segments.size() > kMaxSegments - 1 ||
          targets_.endpoints.size() + targets_.midpoints.size() + pending_points() > kMaxSnapPoints - 1) {
        targets_.truncated = true;
        return;
      }
      // The last n operands as numbers, or nothing.
      std::array<double, 6> n{};
      // Extra leading operands are ignored: with 9 1 2 and a count of 2, n starts with 1 and 2.
      // Too few operands or one that is not a number makes it false, and the operator is skipped.
      const auto numbers = [&](std::size_t count) {
        if (op.operands.size() < count) return false;
        for (std::size_t i = 0; i < count; ++i) {
          const std::optional<double> v = op.operands[op.operands.size() - count + i].as_number();
          if (!v) return false;
          n[i] = *v;
        }
        return true;
      };
      const std::string& o = op.op;
      if (o == "q") {
        if (stack.size() >= kMaxStateStack) {
          targets_.truncated = true;
          return;
        }
        stack.push_back(ctm);
      } else if (o == "Q") {
        if (stack.empty()) {
          // A Q without a matching q goes back to the matrix the stream started with.
          ctm = start;
        } else {
          ctm = stack.back();
          stack.pop_back();
        }
      } else if (o == "cm") {
        // The new matrix comes first in the product, so it acts on points before the current one
        // does.
        if (numbers(6)) ctm = multiply({n[0], n[1], n[2], n[3], n[4], n[5]}, ctm);
      } else if (o == "m") {
        if (!numbers(2)) continue;
        // Must run before current and start are overwritten, as the open subpath's closing edge is
        // built from them.
        if (!remember_closing()) return;
        path_.current = path_.start = apply(ctm, n[0], n[1]);
      } else if (o == "l") {
        if (!numbers(2) || !path_.current) continue;
        const Point to = apply(ctm, n[0], n[1]);
        add_segment(*path_.current, to);
        path_.current = to;
      } else if (o == "re") {
        if (!numbers(4)) continue;
        if (!remember_closing()) return;
        const Point corners[4] = {apply(ctm, n[0], n[1]), apply(ctm, n[0] + n[2], n[1]),
                                  apply(ctm, n[0] + n[2], n[1] + n[3]), apply(ctm, n[0], n[1] + n[3])};
        for (std::size_t i = 0; i < 4; ++i) add_segment(corners[i], corners[(i + 1) % 4]);
        path_.current = path_.start = corners[0];
      } else if (o == "c" || o == "v" || o == "y") {
        const std::size_t count = o == "c" ? 6 : 4;
        if (!numbers(count) || !path_.current) continue;
        const Point p0 = *path_.current;
        Point c1, c2, p3;
        if (o == "c") {
          c1 = apply(ctm, n[0], n[1]);
          c2 = apply(ctm, n[2], n[3]);
          p3 = apply(ctm, n[4], n[5]);
        } else if (o == "v") {
          // v uses the current point as its first control point; y, below, uses the end point as
          // its second.
          c1 = p0;
          c2 = apply(ctm, n[0], n[1]);
          p3 = apply(ctm, n[2], n[3]);
        } else {
          c1 = apply(ctm, n[0], n[1]);
          p3 = apply(ctm, n[2], n[3]);
          c2 = p3;
        }
        if (!usable(p0) || !usable(c1) || !usable(c2) || !usable(p3)) continue;
        // Snap points are added only if flatten produced a chord. The midpoint is the curve's own
        // point at parameter 0.5, not the middle of the chord: for the curve traced at flatten it
        // is (2, 3).
        const std::size_t before = path_.segments.size();
        flatten(p0, c1, c2, p3, 0);
        if (path_.segments.size() > before) {
          if (pending_points() < kMaxSnapPoints) {
            path_.endpoints.push_back(p0);
            path_.endpoints.push_back(p3);
            path_.midpoints.push_back(
                {(p0.x + 3 * c1.x + 3 * c2.x + p3.x) / 8, (p0.y + 3 * c1.y + 3 * c2.y + p3.y) / 8});
          } else {
            targets_.truncated = true;
          }
        }
        path_.current = p3;
      } else if (o == "h") {
        close_subpath();
      } else if (o == "S") {
        paint();
      } else if (o == "s") {
        close_subpath();
        paint();
      } else if (o == "f" || o == "F" || o == "f*" || o == "B" || o == "B*" || o == "b" || o == "b*") {
        // Filling closes open subpaths implicitly, so their closing edges become part of the
        // outline; S leaves them out. The edges must be added before paint, which clears the path.
        if (!remember_closing()) return;
        for (const Segment& edge : path_.closings) {
          if (targets_.segments.size() + path_.segments.size() > kMaxSegments - 1 ||
              targets_.endpoints.size() + targets_.midpoints.size() + pending_points() > kMaxSnapPoints - 1) {
            targets_.truncated = true;
            break;
          }
          add_segment(edge.a, edge.b);
        }
        paint();
      } else if (o == "n") {
        // The path ends unpainted, so nothing of it can be snapped to.
        path_ = PathState{};
      } else if (o == "Do") {
        if (op.operands.empty()) continue;
        if (const std::optional<std::string_view> name = op.operands.back().as_name()) {
          draw_form(*name, ctm, resources, depth);
        }
      }
    }
  }

  // Moves the current point back to the start, so a following l continues from there. If it is
  // already there, add_segment drops the zero-length edge.
  void close_subpath() {
    if (!path_.current) return;
    add_segment(*path_.current, path_.start);
    path_.current = path_.start;
  }

  const cos::Document& document_;
  SnapTargets& targets_;
  PathState path_;
  std::set<cos::ObjectId> active_;
  // Both counters run over the page content and all its nested forms, not per stream.
  std::uint64_t decoded_ = 0;
  std::uint64_t walks_ = 0;
};

double segment_distance(const Segment& segment, Point point) {
  return distance(point, nearest_on_segment(segment, point));
}

}  // namespace

std::string_view snap_kind_text(SnapKind kind) {
  switch (kind) {
    case SnapKind::Midpoint:
      return "midpoint";
    case SnapKind::Intersection:
      return "intersection";
    case SnapKind::Path:
      return "path";
    case SnapKind::Endpoint:
      break;
  }
  return "endpoint";
}

// Projects the point onto the line and clamps to the ends. On (0,0)-(10,0), the point (3,4) gives
// t = 0.3 and (3,0), while (15,2) gives t = 1.5, clamped to 1, and (10,0).
Point nearest_on_segment(const Segment& segment, Point point) {
  const Point d = minus(segment.b, segment.a);
  // Avoids dividing by a near-zero length; the negated comparison also catches NaN.
  if (!(std::hypot(d.x, d.y) >= kTiny)) return segment.a;
  const double t = std::clamp(
      ((point.x - segment.a.x) * d.x + (point.y - segment.a.y) * d.y) / (d.x * d.x + d.y * d.y), 0.0, 1.0);
  return {segment.a.x + t * d.x, segment.a.y + t * d.y};
}

// Fails only if page_of does. A page without Contents gives empty targets.
std::expected<SnapTargets, Error> snap_targets(const cos::Document& document, std::uint64_t page) {
  auto entry = page_of(document, page);
  if (!entry) return std::unexpected(entry.error());
  SnapTargets targets;
  const cos::ObjectPtr value = annot::resolved(document, entry->dictionary, "Resources");
  const cos::Dictionary* resources = annot::dictionary_of(value.get());
  if (const cos::Object* contents = entry->dictionary.get("Contents")) {
    // The dictionary passed here may be a temporary; it lives until walk returns, so the collector
    // must not keep a reference to it.
    Collector(document, targets).walk(*contents, kIdentity, resources ? *resources : cos::Dictionary(), 0);
  }
  return targets;
}

std::expected<std::optional<Snap>, Error> snap_point(const SnapTargets& targets, Point point, bool endpoints,
                                                     bool midpoints, bool intersections, bool paths,
                                                     double tolerance) {
  if (!usable(point)) return std::unexpected(Error::message(kGeometryMessage));
  if (!std::isfinite(tolerance) || tolerance < 0 || tolerance > kMaxSnapTolerance) {
    return std::unexpected(Error::message("snap tolerance must be between 0 and 10000 user units"));
  }
  std::optional<Snap> best;
  const auto consider = [&](Point candidate, SnapKind kind) {
    const double d = distance(point, candidate);
    // A later candidate must be nearer by more than kTiny, so on a tie the order below decides:
    // endpoint, then midpoint, then intersection. A distance equal to the tolerance still counts.
    if (d <= tolerance && (!best || d < best->distance - kTiny)) best = Snap{candidate, d, kind};
  };
  if (endpoints) {
    for (const Point& p : targets.endpoints) consider(p, SnapKind::Endpoint);
  }
  if (midpoints) {
    for (const Point& p : targets.midpoints) consider(p, SnapKind::Midpoint);
  }
  if (intersections) {
    // A crossing within the tolerance lies on both of its segments, so only segments that near
    // need pairing. The cap bounds the number of pairs.
    std::vector<const Segment*> near;
    for (const Segment& s : targets.segments) {
      if (near.size() >= kMaxCrossingSegments) break;
      if (segment_distance(s, point) <= tolerance) near.push_back(&s);
    }
    for (std::size_t i = 0; i < near.size(); ++i) {
      const Point a = near[i]->a;
      const Point r = minus(near[i]->b, a);
      for (std::size_t j = i + 1; j < near.size(); ++j) {
        const Point g = near[j]->a;
        const Point q = minus(near[j]->b, g);
        const double d = cross(r, q);
        // Parallel segments, overlapping ones included, have no single crossing point.
        if (!std::isfinite(d) || std::abs(d) < 1e-12) continue;
        const Point ga = minus(g, a);
        // Solves a + s·r = g + t·q. For a = (0,0), r = (4,0), g = (1,-1), q = (0,2), d is 8, s is
        // 0.25 and t is 0.5, which gives (1,0). Both must lie in 0 to 1 for the crossing to be on
        // the segments.
        const double s = cross(ga, q) / d;
        const double t = cross(ga, r) / d;
        if (s >= 0 && s <= 1 && t >= 0 && t <= 1)
          consider({a.x + s * r.x, a.y + s * r.y}, SnapKind::Intersection);
      }
    }
  }
  // The nearest point of a segment is never farther away than its ends or middle, so paths would
  // win over them if they competed. They count only when nothing else was found.
  if (paths && !best) {
    for (const Segment& s : targets.segments) consider(nearest_on_segment(s, point), SnapKind::Path);
  }
  return best;
}

// Tells whether snap_point would leave out near segments at this tolerance. Exactly
// kMaxCrossingSegments of them still fit, so the result is true only from the next one on.
bool intersection_limited(const SnapTargets& targets, Point point, double tolerance) {
  std::size_t count = 0;
  for (const Segment& s : targets.segments) {
    if (segment_distance(s, point) <= tolerance && ++count > kMaxCrossingSegments) return true;
  }
  return false;
}

}  // namespace vexa::measure
