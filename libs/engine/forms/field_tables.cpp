/*
 * Builds the edit in stages, each finished for the whole table before the next begins. The planner
 * lays out the cells, one loop checks their names against taken_names, and a second maps the
 * corners of each cell with to_user and moves its name into an AddField. The document itself is
 * not touched, so an error at any stage simply drops what was gathered.
 */
#include "engine/forms/field_tables.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vexa::engine::forms {
namespace {

namespace fa = vexa::forms::author;
using TableError = vexa::forms::FieldTableError;
using Kind = TableError::Kind;

// A displayed size is at least this, so that a degenerate page still gives
// finite points.
constexpr float kMinDisplayed = 0.001f;

struct Point {
  float x;
  float y;
};

// A point of the displayed page to user space, in single precision.
Point to_user(const render::PageInfo& page, double px, double py) {
  const float w = page.x1 - page.x0;
  const float h = page.y1 - page.y0;
  // The point as fractions of the displayed size, v running downwards. On an unrotated page with
  // box 0,0 to 200,100 shown at that size, the point 50,25 gives u = v = 0.25 and lands at 50,75
  // in user space.
  const float u = static_cast<float>(px) / std::max(page.width, kMinDisplayed);
  const float v = static_cast<float>(py) / std::max(page.height, kMinDisplayed);
  switch (page.rotation) {
    case 90:
      // In a quarter turn the displayed axes swap: v moves along the page's x and u along its y.
      // Here the displayed top-left corner is the lower-left corner of the box.
      return {page.x0 + v * w, page.y1 - (1.0f - u) * h};
    case 180:
      return {page.x0 + (1.0f - u) * w, page.y1 - (1.0f - v) * h};
    case 270:
      return {page.x0 + (1.0f - v) * w, page.y1 - u * h};
    default:
      return {page.x0 + u * w, page.y1 - v * h};
  }
}

// Every fully qualified name of the form and every parent path in it.
std::unordered_set<std::string> taken_names(std::span<const vexa::forms::Field> fields) {
  std::unordered_set<std::string> taken;
  taken.reserve(fields.size() * 2);
  for (const vexa::forms::Field& field : fields) {
    for (std::size_t dot = field.name.find('.'); dot != std::string::npos;
         dot = field.name.find('.', dot + 1)) {
      // For "a.b.c" this adds "a" and "a.b", so a new field cannot take the name of an existing
      // parent.
      taken.insert(field.name.substr(0, dot));
    }
    taken.insert(field.name);
  }
  return taken;
}

}  // namespace

std::expected<EditOp, TableError> add_field_table(const fa::FieldTableSpec& spec, std::uint64_t page,
                                                  const render::PageInfo& geometry,
                                                  std::span<const vexa::forms::Field> fields) {
  auto cells = fa::plan_field_table(spec);
  if (!cells) return std::unexpected(cells.error());

  const std::unordered_set<std::string> taken = taken_names(fields);
  std::unordered_set<std::string> named;
  named.reserve(cells->size());
  for (const fa::FieldTableCell& cell : *cells) {
    if (cell.name.find('.') != std::string::npos)
      return std::unexpected(TableError(Kind::PeriodInName, cell.name));
    // The insert reports false when an earlier cell of this table already has the name.
    if (!named.insert(cell.name).second) return std::unexpected(TableError(Kind::DuplicateCell, cell.name));
    if (taken.contains(cell.name)) return std::unexpected(TableError(Kind::NameExists, cell.name));
  }

  const bool turned = geometry.rotation == 90 || geometry.rotation == 270;
  std::vector<EditOp> ops;
  ops.reserve(cells->size());
  for (fa::FieldTableCell& cell : *cells) {
    const Point a = to_user(geometry, cell.x0, cell.y0);
    const Point b = to_user(geometry, cell.x1, cell.y1);
    const Rect rect{std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.x, b.x), std::fmax(a.y, b.y)};
    // This must come before the size checks, since a comparison with NaN is false and would let
    // the cell through.
    if (!std::ranges::all_of(rect, [](double v) { return std::isfinite(v); })) {
      return std::unexpected(TableError(Kind::BadGeometry));
    }
    const double across = rect[2] - rect[0];
    const double down = rect[3] - rect[1];
    // The limit applies to the rectangle on the page, but the error names the displayed direction:
    // after a quarter turn a row's height lies along the page's x.
    if ((turned ? across : down) < fa::kMinCellSide) return std::unexpected(TableError(Kind::RowsTooShort));
    if ((turned ? down : across) < fa::kMinCellSide)
      return std::unexpected(TableError(Kind::ColumnTooNarrow));
    ops.push_back(EditOp::AddField{page, rect, fa::kind::Text{}, std::move(cell.name)});
  }
  return EditOp::Batch{std::string(kAddFieldTableLabel), std::move(ops)};
}

}  // namespace vexa::engine::forms
