/*
 * Creates, reads, lists and exports measurements, sets the page scale and snaps points to page
 * content. Callers give points as they see them on the displayed page, while the measuring code
 * works in user space, so points are converted on the way in and back on the way out. A new
 * measurement takes the scale found at its first point. Changes go through apply_edit_tool as an
 * EditOp; measure_info, measure_list and measure_snap only read, and so does measure_scale when no
 * calibration is given.
 */
#include "automation/pages/measure_tools.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>

#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "automation/file_access.hpp"
#include "automation/pages/measure_json.hpp"
#include "automation/pages/page_args.hpp"
#include "engine/edit_op.hpp"
#include "engine/review/measure_services.hpp"
#include "measure/annotations.hpp"
#include "measure/csv.hpp"
#include "measure/snap.hpp"
#include "render/document.hpp"

namespace vexa::automation {

namespace M = ::vexa::measure;
using Json = nlohmann::json;

namespace measure {

// Checks each vertex and converts it to user space, keeping the order given. An empty array passes
// here, so callers that need points test for them: scaled_points wants at least one, scale
// calibration exactly two.
std::expected<PagePoints, ToolError> points_arg(engine::Session& session, const Json& args) {
  auto page = pages::page_arg(session, args);
  if (!page) return std::unexpected(page.error());
  const Json* points = args::member(args, "points");
  if (points == nullptr || !points->is_array())
    return std::unexpected(ToolError::invalid("points must be arrays of [x,y]"));
  if (points->size() > M::kMaxPoints) {
    return std::unexpected(ToolError::invalid("at most 2048 measurement vertices are allowed"));
  }
  PagePoints out;
  out.page = *page;
  for (const Json& point : *points) {
    if (!point.is_array() || point.size() != 2) {
      return std::unexpected(ToolError::failed("each measurement point needs two coordinates"));
    }
    if (!point[0].is_number()) return std::unexpected(ToolError::failed("invalid x coordinate"));
    if (!point[1].is_number()) return std::unexpected(ToolError::failed("invalid y coordinate"));
    const double x = point[0].get<double>();
    const double y = point[1].get<double>();
    // The finite test is needed beside the limit, because a comparison with NaN is false and NaN
    // would slip past `>`.
    if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) > M::kMaxCoordinate ||
        std::abs(y) > M::kMaxCoordinate) {
      return std::unexpected(
          ToolError::failed("measurement coordinates must be finite and within 1e9 points"));
    }
    auto document = documents::resolve_doc(session, args);
    if (!document) return std::unexpected(document.error());
    auto user = engine::review::measure_view_to_user(**document, *page, {x, y});
    if (!user) return std::unexpected(ToolError::failed_owned(std::move(user.error())));
    out.points.push_back(*user);
  }
  return out;
}

// Turns a snap from user space back to the displayed page. `asked` is already in displayed
// coordinates, so the distance is measured between two points of the same space: asked at (100,
// 100) and snapped to (103, 104) gives 5.
std::expected<Json, ToolError> snap_json(engine::Session& session, const Json& args, std::uint64_t page,
                                         const M::Snap& snap, M::Point asked) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  auto view = engine::review::measure_user_to_view(**document, page, snap.point);
  if (!view) return std::unexpected(ToolError::failed_owned(std::move(view.error())));
  Json out = Json::object();
  out["point"] = Json::array({Json(view->x), Json(view->y)});
  set_text(out, "kind", M::snap_kind_text(snap.kind));
  set_number(out, "distance", std::hypot(view->x - asked.x, view->y - asked.y));
  return out;
}

}  // namespace measure

namespace measure_tools {

namespace {

// The points and the scale at the first of them.
struct Measured {
  measure::PagePoints at;
  M::Scale scale;
};

// Reads the points, then finds the scale that applies to them. `between` runs after the points are
// read and before an empty list is refused, which fixes the order of errors: measure_info reports
// a bad `type` ahead of an empty point list.
std::expected<Measured, ToolError> scaled_points(
    engine::Session& session, const Json& args,
    const std::function<std::expected<void, ToolError>()>& between) {
  auto at = measure::points_arg(session, args);
  if (!at) return std::unexpected(at.error());
  if (auto checked = between(); !checked) return std::unexpected(checked.error());
  if (at->points.empty()) return std::unexpected(ToolError::failed("measurement needs points"));
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  // The scale at the first point holds for the whole measurement, even if later points lie where
  // another scale applies. The empty test above makes front() valid.
  auto scale = engine::review::measure_scale_at(**document, at->page, at->points.front());
  if (!scale) return std::unexpected(ToolError::failed_owned(std::move(scale.error())));
  return Measured{std::move(*at), std::move(*scale)};
}

// Shared by the three tools that add a measurement; they differ only in `kind`. It has nothing to
// check between points and scale, so the callback it passes just succeeds.
JsonAnswer create(engine::Session& session, const Json& args, engine::EditOp::MeasureKind kind) {
  auto measured = scaled_points(session, args, [] { return std::expected<void, ToolError>(); });
  if (!measured) return std::unexpected(measured.error());
  auto label = args::opt_str(args, "label");
  if (!label) return std::unexpected(label.error());
  auto author = args::opt_str(args, "author");
  if (!author) return std::unexpected(author.error());
  engine::EditOp::AddMeasurement op;
  op.kind = kind;
  op.request.page = measured->at.page;
  op.request.points = std::move(measured->at.points);
  op.request.scale = std::move(measured->scale);
  op.request.label = std::string(label->value_or(""));
  op.request.author = std::string(author->value_or("VEXA"));
  op.request.style.colour = {0, 0.47, 0.84};
  op.request.style.opacity = 1;
  op.request.style.width = 1;
  return documents::apply_edit_tool(session, args, std::move(op));
}

// A point of the displayed page in user space.
std::expected<M::Point, ToolError> to_user(engine::Session& session, const Json& args, std::uint64_t page,
                                           M::Point point) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  auto user = engine::review::measure_view_to_user(**document, page, point);
  if (!user) return std::unexpected(ToolError::failed_owned(std::move(user.error())));
  return *user;
}

// The open document with its object model.
std::expected<const engine::OpenDocument*, ToolError> readable(engine::Session& session, const Json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  // Listing and export dereference the object model, so a document without one has to be refused
  // here.
  if (!(*document)->object_model) return std::unexpected(ToolError::failed("the document can't be read"));
  return *document;
}

}  // namespace

JsonAnswer measure_distance(engine::Session& session, const Json& args) {
  return create(session, args, engine::EditOp::MeasureKind::Distance);
}
JsonAnswer measure_perimeter(engine::Session& session, const Json& args) {
  return create(session, args, engine::EditOp::MeasureKind::Perimeter);
}
JsonAnswer measure_area(engine::Session& session, const Json& args) {
  return create(session, args, engine::EditOp::MeasureKind::Area);
}

// Calculates a reading without changing the document. read_type writes the chosen kind through its
// capture, and since scaled_points calls it before returning, `kind` is settled when measure_value
// runs.
JsonAnswer measure_info(engine::Session& session, const Json& args) {
  M::MeasureKind kind = M::MeasureKind::Distance;
  const auto read_type = [&]() -> std::expected<void, ToolError> {
    auto type = args::opt_str(args, "type");
    if (!type) return std::unexpected(type.error());
    if (!*type) return {};
    // Compares with the words of kind_text, the same ones value_json writes, so a `kind` from an
    // answer can be passed back as `type`.
    for (const M::MeasureKind k :
         {M::MeasureKind::Distance, M::MeasureKind::Perimeter, M::MeasureKind::Area}) {
      if (**type == M::kind_text(k)) {
        kind = k;
        return {};
      }
    }
    return std::unexpected(ToolError::failed("type must be distance, perimeter or area"));
  };
  auto measured = scaled_points(session, args, read_type);
  if (!measured) return std::unexpected(measured.error());
  auto value = M::measure_value(kind, measured->at.points, measured->scale);
  if (!value) return std::unexpected(measure::measure_error(value.error()));
  Json answer = Json::object();
  answer["reading"] = measure::value_json(*value);
  answer["scale"] = measure::scale_json(measured->scale);
  return answer;
}

// Lists what could be read as measurements and, apart from them, the entries that failed with
// their reasons. A failed point conversion ends the call with an error instead of a partial list.
JsonAnswer measure_list(engine::Session& session, const Json& args) {
  auto document = readable(session, args);
  if (!document) return std::unexpected(document.error());
  const M::MeasurementListing listing = M::list_measurements(*(*document)->object_model);
  std::optional<std::uint64_t> only;
  if (const Json* page = args::member(args, "page")) {
    const std::optional<std::int64_t> number = args::as_integer(*page);
    if (!number) return std::unexpected(ToolError::invalid("page must be an integer"));
    // Page 3 becomes 2, and 1 or less selects the first page, so the subtraction can't wrap. A
    // page past the end is no error; it just matches nothing and gives a count of 0.
    only = *number <= 1 ? 0 : static_cast<std::uint64_t>(*number - 1);
  }
  Json measurements = Json::array();
  for (const M::Measurement& m : listing.measurements) {
    if (only && m.page != *only) continue;
    Json points = Json::array();
    for (const M::Point& p : m.points) {
      // Listed points are in user space, so they are converted with the measurement's own page.
      auto view = engine::review::measure_user_to_view(**document, m.page, p);
      if (!view) return std::unexpected(ToolError::failed_owned(std::move(view.error())));
      points.push_back(Json::array({Json(view->x), Json(view->y)}));
    }
    Json row = Json::object();
    measure::set_unsigned(row, "page", m.page + 1);
    measure::set_unsigned(row, "index", m.index + 1);
    measure::set_text(row, "id", m.id);
    measure::set_text(row, "author", m.author);
    measure::set_text(row, "label", m.label);
    row["points"] = std::move(points);
    row["scale"] = measure::scale_json(m.scale);
    row["reading"] = measure::value_json(m.value);
    measurements.push_back(std::move(row));
  }
  Json unsupported = Json::array();
  for (const M::MeasurementFailure& failure : listing.failures) {
    if (only && failure.page != *only) continue;
    Json row = Json::object();
    measure::set_unsigned(row, "page", failure.page + 1);
    measure::set_unsigned(row, "index", failure.index + 1);
    measure::set_text(row, "reason", failure.message);
    unsupported.push_back(std::move(row));
  }
  Json answer = Json::object();
  // Counts the rows left after the page filter and is set before the array is moved away.
  // `truncated` describes the whole listing, whatever page was asked for.
  measure::set_unsigned(answer, "count", measurements.size());
  answer["measurements"] = std::move(measurements);
  answer["unsupported"] = std::move(unsupported);
  answer["truncated"] = listing.truncated;
  return answer;
}

// Exports the listed measurements of the whole document, with no page filter. The document is read
// before `out` and `overwrite`, so a document that can't be read is reported first.
JsonAnswer measure_export(engine::Session& session, const Json& args) {
  auto document = readable(session, args);
  if (!document) return std::unexpected(document.error());
  const M::MeasurementListing listing = M::list_measurements(*(*document)->object_model);
  const std::string csv = M::export_csv(listing.measurements);
  auto out = args::require_str(args, "out");
  if (!out) return std::unexpected(out.error());
  auto overwrite = args::opt_bool(args, "overwrite");
  if (!overwrite) return std::unexpected(overwrite.error());
  // Only a view of the text in `csv`, which has to live until the write is done.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(csv.data());
  // Written as every tool writes a file, never into a pipe or a device, over
  // an existing file or link only with overwrite.
  const PathPolicy policy = PathPolicy::of(session);
  auto output = access::check_named_output(policy, *out, overwrite->value_or(false));
  if (!output) return std::unexpected(output.error());
  auto written = access::write_named(policy, *output, {bytes, csv.size()});
  if (!written) return std::unexpected(written.error());
  Json answer = Json::object();
  measure::set_text(answer, "path", written->string());
  measure::set_unsigned(answer, "count", listing.measurements.size());
  measure::set_unsigned(answer, "unsupported", listing.failures.size());
  answer["truncated"] = listing.truncated;
  return answer;
}

// Does two jobs. With calibration points, `page_distance` or `units_per_point` it works out a
// scale and sets it for a viewport of the page; with none of them it returns the scale found at
// `at` and changes nothing.
JsonAnswer measure_scale(engine::Session& session, const Json& args) {
  auto page = pages::page_arg(session, args);
  if (!page) return std::unexpected(page.error());
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  if (*page >= (*document)->pages().size()) return std::unexpected(ToolError::failed("no such page"));
  const render::PageInfo& info = (*document)->pages()[*page];
  const double width = info.width, height = info.height;

  std::uint8_t precision = 2;
  if (const Json* value = args::member(args, "precision")) {
    const std::optional<std::int64_t> number = args::as_integer(*value);
    if (!number) return std::unexpected(ToolError::invalid("precision must be an integer"));
    // The measurement layer itself refuses more than 6 places.
    if (*number < 0 || *number > 255)
      return std::unexpected(ToolError::failed("precision must be between 0 and 6"));
    // The range test above keeps the cast exact, as 256 would otherwise turn into 0. A value such
    // as 7 gets past here and is left to the measurement layer.
    precision = static_cast<std::uint8_t>(*number);
  }
  auto unit_arg = args::opt_str(args, "unit");
  if (!unit_arg) return std::unexpected(unit_arg.error());
  const std::string unit(unit_arg->value_or("in"));
  static constexpr std::string_view kModes[] = {"points", "units_per_point", "page_distance"};
  // The three ways could give rival scales, so more than one is refused instead of ranked.
  if (args::count_given(args, kModes) > 1) {
    return std::unexpected(
        ToolError::failed("pass one of calibration points, units_per_point or page_distance"));
  }
  const bool ratio = args::member(args, "page_distance") != nullptr;
  if (args::member(args, "page_unit") != nullptr && !ratio) {
    return std::unexpected(
        ToolError::failed("page_unit is the unit of page_distance; pass page_distance too"));
  }
  // Read here for the two ways that need it, two-point calibration and the ratio; both refuse to
  // go on without it.
  auto distance = args::opt_number(args, "distance");
  if (!distance) return std::unexpected(distance.error());
  // The user-space images of two displayed points one point apart.
  const auto unit_step = [&]() -> std::expected<std::pair<M::Point, M::Point>, ToolError> {
    // Both points go through the page's conversion, so whatever it does to lengths is carried into
    // the scale instead of being assumed to be 1.
    auto p0 = to_user(session, args, *page, {0, 0});
    if (!p0) return std::unexpected(p0.error());
    auto p1 = to_user(session, args, *page, {1, 0});
    if (!p1) return std::unexpected(p1.error());
    return std::pair{*p0, *p1};
  };

  // Starts as an error only so that it holds something; each branch below either assigns it or
  // returns.
  std::expected<M::Scale, M::Error> scale = std::unexpected(M::Error::message(""));
  if (args::member(args, "points") != nullptr) {
    auto at = measure::points_arg(session, args);
    if (!at) return std::unexpected(at.error());
    if (at->points.size() != 2)
      return std::unexpected(ToolError::failed("scale calibration needs exactly two points"));
    if (!*distance) return std::unexpected(ToolError::failed("calibration needs a real-world distance"));
    scale = M::calibrate(at->points[0], at->points[1], unit, precision, **distance);
  } else if (ratio) {
    auto page_distance = args::opt_number(args, "page_distance");
    if (!page_distance) return std::unexpected(page_distance.error());
    auto page_unit_arg = args::opt_str(args, "page_unit");
    if (!page_unit_arg) return std::unexpected(page_unit_arg.error());
    std::optional<M::PageUnit> page_unit;
    if (*page_unit_arg) {
      page_unit = M::parse_unit(**page_unit_arg);
      if (!page_unit) return std::unexpected(ToolError::failed("page_unit must be pt, in, mm or cm"));
    } else {
      // Without `page_unit` the real-world unit serves for both sides: `page_distance` 1 and
      // `distance` 50 with the default unit mean 1 in on the page for 50 in in reality. A unit
      // that is not a page unit can't serve this way and needs `page_unit`.
      page_unit = M::parse_unit(unit);
      if (!page_unit) {
        return std::unexpected(
            ToolError::failed("pass page_unit (pt, in, mm or cm) when unit is not one of them"));
      }
    }
    if (!*distance) return std::unexpected(ToolError::failed("a scale ratio needs the real-world distance"));
    auto step = unit_step();
    if (!step) return std::unexpected(step.error());
    scale = M::scale_from_ratio(step->first, step->second, *page_unit, unit, **page_distance, **distance,
                                precision);
  } else if (args::member(args, "units_per_point") != nullptr) {
    auto per_point = args::opt_number(args, "units_per_point");
    if (!per_point) return std::unexpected(per_point.error());
    auto step = unit_step();
    if (!step) return std::unexpected(step.error());
    // Takes one displayed point as the known length, so `units_per_point` 0.5 makes it stand for
    // 0.5 of `unit`.
    scale = M::calibrate(step->first, step->second, unit, precision, **per_point);
  } else {
    auto at = args::point(args, "at");
    if (!at) return std::unexpected(at.error());
    // Without `at` the scale is read at the origin of the displayed page.
    const std::array<double, 2> where = at->value_or(std::array<double, 2>{0, 0});
    auto user = to_user(session, args, *page, {where[0], where[1]});
    if (!user) return std::unexpected(user.error());
    auto found = engine::review::measure_scale_at(**document, *page, *user);
    if (!found) return std::unexpected(ToolError::failed_owned(std::move(found.error())));
    Json answer = Json::object();
    answer["scale"] = measure::scale_json(*found);
    return answer;
  }
  if (!scale) return std::unexpected(measure::measure_error(scale.error()));

  auto rect = args::rect(args);
  if (!rect) return std::unexpected(rect.error());
  // Without a rectangle the viewport covers the whole page.
  const std::array<double, 4> r = rect->value_or(std::array<double, 4>{0, 0, width, height});
  for (const double v : r) {
    // Written as a negated <= so that NaN is refused as well.
    if (!(std::abs(v) <= M::kMaxCoordinate)) {
      return std::unexpected(ToolError::failed("viewport coordinates must be within 1e9 points"));
    }
  }
  auto a = to_user(session, args, *page, {r[0], r[1]});
  if (!a) return std::unexpected(a.error());
  auto b = to_user(session, args, *page, {r[2], r[3]});
  if (!b) return std::unexpected(b.error());
  auto name = args::opt_str(args, "name");
  if (!name) return std::unexpected(name.error());

  engine::EditOp::SetMeasurementScale op;
  op.page = *page;
  // The converted corners may come out swapped, so they are put in order: (0, 792) and (612, 0)
  // become {0, 0, 612, 792}.
  op.viewport = {std::min(a->x, b->x), std::min(a->y, b->y), std::max(a->x, b->x), std::max(a->y, b->y)};
  op.name = std::string(name->value_or("Drawing scale"));
  // Copied, not moved, because the scale is written into the answer after the edit.
  op.scale = *scale;
  auto applied = documents::apply_edit_tool(session, args, std::move(op));
  if (!applied) return applied;
  (*applied)["scale"] = measure::scale_json(*scale);
  return applied;
}

// Converts the asked point to user space, searches the page's snap targets there and converts a
// hit back for the answer. Finding nothing is no error and gives a null `snap`.
JsonAnswer measure_snap(engine::Session& session, const Json& args) {
  auto page = pages::page_arg(session, args);
  if (!page) return std::unexpected(page.error());
  auto at_arg = args::point(args, "at");
  if (!at_arg) return std::unexpected(at_arg.error());
  if (!*at_arg) return std::unexpected(ToolError::failed("snapping needs at"));
  const M::Point at{(**at_arg)[0], (**at_arg)[1]};
  auto user = to_user(session, args, *page, at);
  if (!user) return std::unexpected(user.error());
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  auto targets = engine::review::measure_snap_targets(**document, *page);
  if (!targets) return std::unexpected(ToolError::failed_owned(std::move(targets.error())));
  bool kinds[4] = {true, true, true, true};
  const std::string_view names[4] = {"endpoints", "midpoints", "intersections", "paths"};
  // The order of `names` has to match the order in which snap_point is handed its switches below.
  // A kind that is not mentioned is on.
  for (std::size_t i = 0; i < 4; ++i) {
    auto on = args::opt_bool(args, names[i]);
    if (!on) return std::unexpected(on.error());
    kinds[i] = on->value_or(true);
  }
  auto tolerance_arg = args::opt_number(args, "tolerance");
  if (!tolerance_arg) return std::unexpected(tolerance_arg.error());
  // The tolerance in user units: how far the point `tolerance` to the right
  // lies from the point in user space.
  auto right = to_user(session, args, *page, {at.x + tolerance_arg->value_or(6), at.y});
  if (!right) return std::unexpected(right.error());
  // With `at` at (100, 100) and the default of 6, this is the user-space length between the images
  // of (100, 100) and (106, 100).
  const double tolerance = std::hypot(right->x - user->x, right->y - user->y);
  // Asked with the same targets, point and tolerance as the search below, and false when
  // intersections are switched off, since no limit on them can then matter.
  const bool limited = kinds[2] && M::intersection_limited(*targets, *user, tolerance);
  auto snapped = M::snap_point(*targets, *user, kinds[0], kinds[1], kinds[2], kinds[3], tolerance);
  if (!snapped) return std::unexpected(measure::measure_error(snapped.error()));
  Json answer = Json::object();
  if (*snapped) {
    // Passes `at`, not `user`, because snap_json measures in displayed coordinates.
    auto shown = measure::snap_json(session, args, *page, **snapped, at);
    if (!shown) return std::unexpected(shown.error());
    answer["snap"] = std::move(*shown);
  } else {
    answer["snap"] = nullptr;
  }
  measure::set_unsigned(answer, "segments", targets->segments.size());
  answer["truncated"] = targets->truncated;
  answer["intersection_limited"] = limited;
  return answer;
}

}  // namespace measure_tools
}  // namespace vexa::automation
