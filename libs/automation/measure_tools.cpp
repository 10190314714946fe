/*
 * Turns the points of a tool call into user space and either adds them to the document as a
 * measurement edit or only computes a reading from them. The adding tools and the reading tool
 * share one path: read the points, then look up the scale at the first of them. The listing and
 * the export work from the document's object model instead and take no points. Pages count from 0
 * inside and from 1 in the answers, and the first step that fails ends the call with its error.
 */
#include "automation/measure_tools.hpp"

#include <cmath>
#include <functional>
#include <string>

#include "automation/arguments.hpp"
#include "automation/documents.hpp"
#include "automation/edit_apply.hpp"
#include "automation/file_access.hpp"
#include "automation/measure_json.hpp"
#include "automation/page_args.hpp"
#include "engine/edit_op.hpp"
#include "engine/measure_services.hpp"
#include "measure/annotations.hpp"
#include "measure/csv.hpp"

namespace vexa::automation {

namespace M = ::vexa::measure;
using Json = nlohmann::json;

namespace measure {

// Checks and converts the points one at a time, so the first bad one ends the call and no partial
// list is returned. An empty array passes here and gives no points; scaled_points is the one that
// refuses it.
std::expected<PagePoints, ToolError> points_arg(engine::Session& session, const Json& args) {
  auto page = pages::page_arg(session, args);
  if (!page) return std::unexpected(page.error());
  const Json* points = args::member(args, "points");
  if (points == nullptr || !points->is_array())
    return std::unexpected(ToolError::invalid("points must be arrays of [x,y]"));
  // Checked before the loop, so an overlong list is refused before any point is converted. The
  // number in the message is written out by hand and has to follow kMaxPoints.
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
    // The limit itself is still accepted, on either side of zero. NaN needs the isfinite test,
    // since a comparison with it is false and would let it through.
    if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) > M::kMaxCoordinate ||
        std::abs(y) > M::kMaxCoordinate) {
      return std::unexpected(
          ToolError::failed("measurement coordinates must be finite and within 1e9 points"));
    }
    auto document = documents::resolve_doc(session, args);
    if (!document) return std::unexpected(document.error());
    // The page must be the one the points were given for, because the conversion from the
    // displayed page to user space is made for that page.
    auto user = engine::review::measure_view_to_user(**document, *page, {x, y});
    if (!user) return std::unexpected(ToolError::failed_owned(std::move(user.error())));
    out.points.push_back(*user);
  }
  return out;
}

}  // namespace measure

namespace measure_tools {

namespace {

// The points and the scale at the first of them.
struct Measured {
  // The page and its points, already in user space.
  measure::PagePoints at;
  M::Scale scale;
};

// The callback `between` runs once the points are read but before the empty check and the scale
// lookup. A caller can thus have its own argument checked at that place, which fixes which error
// is reported when several arguments are wrong.
std::expected<Measured, ToolError> scaled_points(
    engine::Session& session, const Json& args,
    const std::function<std::expected<void, ToolError>()>& between) {
  auto at = measure::points_arg(session, args);
  if (!at) return std::unexpected(at.error());
  if (auto checked = between(); !checked) return std::unexpected(checked.error());
  // Must come before the scale lookup, which calls front() on the points.
  if (at->points.empty()) return std::unexpected(ToolError::failed("measurement needs points"));
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  // The scale found at the first point applies to the whole measurement, wherever the later points
  // lie.
  auto scale = engine::review::measure_scale_at(**document, at->page, at->points.front());
  if (!scale) return std::unexpected(ToolError::failed_owned(std::move(scale.error())));
  return Measured{std::move(*at), std::move(*scale)};
}

// Shared by the three adding tools, which differ only in `kind`. Label and author are read after
// the points and the scale, so faults in those are reported first, and nothing is edited until all
// arguments have been read.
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
  // The look is fixed here; the arguments read by this function cannot change it.
  op.request.style.colour = {0, 0.47, 0.84};
  op.request.style.opacity = 1;
  op.request.style.width = 1;
  return documents::apply_edit_tool(session, args, std::move(op));
}

// The open document with its object model.
std::expected<const engine::OpenDocument*, ToolError> readable(engine::Session& session, const Json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  // Both callers dereference object_model without a further check, so a document without one has
  // to stop here.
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

// Uses the same points and scale as the adding tools but applies no edit. With type "area",
// read_type sets `kind` to Area while scaled_points runs, and measure_value then uses it; without
// a type, `kind` stays Distance.
JsonAnswer measure_info(engine::Session& session, const Json& args) {
  M::MeasureKind kind = M::MeasureKind::Distance;
  const auto read_type = [&]() -> std::expected<void, ToolError> {
    auto type = args::opt_str(args, "type");
    if (!type) return std::unexpected(type.error());
    // An absent type is no error and keeps the default.
    if (!*type) return {};
    for (const M::MeasureKind k :
         {M::MeasureKind::Distance, M::MeasureKind::Perimeter, M::MeasureKind::Area}) {
      if (**type == M::kind_text(k)) {
        kind = k;
        return {};
      }
    }
    return std::unexpected(ToolError::failed("type must be distance, perimeter or area"));
  };
  // read_type writes to `kind` by reference, so `kind` is settled only after this call returns.
  auto measured = scaled_points(session, args, read_type);
  if (!measured) return std::unexpected(measured.error());
  auto value = M::measure_value(kind, measured->at.points, measured->scale);
  if (!value) return std::unexpected(measure::measure_error(value.error()));
  Json answer = Json::object();
  answer["reading"] = measure::value_json(*value);
  answer["scale"] = measure::scale_json(measured->scale);
  return answer;
}

JsonAnswer measure_list(engine::Session& session, const Json& args) {
  auto document = readable(session, args);
  if (!document) return std::unexpected(document.error());
  // The whole document is listed and the page filter is applied afterwards, so `truncated`
  // describes the document's listing and not the chosen page.
  const M::MeasurementListing listing = M::list_measurements(*(*document)->object_model);
  std::optional<std::uint64_t> only;
  if (const Json* page = args::member(args, "page")) {
    const std::optional<std::int64_t> number = args::as_integer(*page);
    if (!number) return std::unexpected(ToolError::invalid("page must be an integer"));
    // Converts the 1-based argument to a 0-based page: 3 becomes 2. Values of 1 and below all
    // become 0, which keeps a negative number from wrapping to a huge unsigned one.
    only = *number <= 1 ? 0 : static_cast<std::uint64_t>(*number - 1);
  }
  Json measurements = Json::array();
  for (const M::Measurement& m : listing.measurements) {
    if (only && m.page != *only) continue;
    Json points = Json::array();
    for (const M::Point& p : m.points) {
      // The reverse of the conversion in points_arg, so the answer uses the same coordinates the
      // tools accept. One point that can't be converted fails the whole call.
      auto view = engine::review::measure_user_to_view(**document, m.page, p);
      if (!view) return std::unexpected(ToolError::failed_owned(std::move(view.error())));
      points.push_back(Json::array({Json(view->x), Json(view->y)}));
    }
    Json row = Json::object();
    measure::set_unsigned(row, "page", m.page + 1);
    // The index comes from the listing, not from the row's place in this answer, so a page filter
    // does not renumber it.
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
  // Measurements that could not be read are reported with their reason under the same page filter;
  // they are not part of `count`.
  for (const M::MeasurementFailure& failure : listing.failures) {
    if (only && failure.page != *only) continue;
    Json row = Json::object();
    measure::set_unsigned(row, "page", failure.page + 1);
    measure::set_unsigned(row, "index", failure.index + 1);
    measure::set_text(row, "reason", failure.message);
    unsupported.push_back(std::move(row));
  }
  Json answer = Json::object();
  // The size has to be taken before the next statement moves the array away.
  measure::set_unsigned(answer, "count", measurements.size());
  answer["measurements"] = std::move(measurements);
  answer["unsupported"] = std::move(unsupported);
  answer["truncated"] = listing.truncated;
  return answer;
}

// Exports the measurements of the whole document; a `page` argument is not looked at. The CSV text
// is built before `out` is read, so a document that can't be read is reported ahead of a missing
// `out`.
JsonAnswer measure_export(engine::Session& session, const Json& args) {
  auto document = readable(session, args);
  if (!document) return std::unexpected(document.error());
  const M::MeasurementListing listing = M::list_measurements(*(*document)->object_model);
  const std::string csv = M::export_csv(listing.measurements);
  auto out = args::require_str(args, "out");
  if (!out) return std::unexpected(out.error());
  // Points into `csv`, which has to stay alive and unchanged until the call below returns.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(csv.data());
  auto written = access::resolve_output_path(PathPolicy::of(session), *out, {bytes, csv.size()});
  if (!written) return std::unexpected(written.error());
  Json answer = Json::object();
  measure::set_text(answer, "path", written->string());
  measure::set_unsigned(answer, "count", listing.measurements.size());
  // A plain number here, while measure_list answers an array of rows under the same name.
  measure::set_unsigned(answer, "unsupported", listing.failures.size());
  answer["truncated"] = listing.truncated;
  return answer;
}

}  // namespace measure_tools
}  // namespace vexa::automation
