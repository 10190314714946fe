/*
 * Converts points between the displayed page and user space, finds the scale that governs a point
 * and adds viewports to a page. Every public function that takes a page index goes through
 * page_of, and incoming coordinates are range-checked before the page is looked up. scale_at reads
 * /VP from the end, so a viewport that add_viewport appends takes precedence over the earlier ones
 * it overlaps. add_viewport is the one function here that changes the document, and it does so in
 * a single replace_object call after its checks.
 */
#include "measure/viewport.hpp"

#include <cmath>

#include "annot/pages.hpp"
#include "pages/geometry.hpp"

namespace vexa::measure {

namespace {

Error message(std::string text) { return Error::message(std::move(text)); }

bool coordinate_ok(double value) { return std::isfinite(value) && std::abs(value) <= kMaxCoordinate; }

bool point_ok(Point p) { return coordinate_ok(p.x) && coordinate_ok(p.y); }

// A viewport's box as x0 <= x1, y0 <= y1, when its BBox holds exactly four
// finite numbers.
std::optional<pages::Rect> viewport_box(const cos::Document& document, const cos::Dictionary& viewport) {
  // The box may be an indirect object, and so may each of its four numbers, which are resolved one
  // at a time below.
  const cos::ObjectPtr box = annot::resolved(document, viewport, "BBox");
  const cos::Array* array = box ? box->as_array() : nullptr;
  if (array == nullptr || array->size() != 4) return std::nullopt;
  double n[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const cos::ObjectPtr element = document.resolve((*array)[i]);
    const std::optional<double> number = element ? element->as_number() : std::nullopt;
    if (!number || !std::isfinite(*number)) return std::nullopt;
    n[i] = *number;
  }
  // PDF allows any two opposite corners: [200 200 100 100] becomes 100 to 200 on both axes, which
  // the containment test in scale_at relies on.
  return pages::Rect{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
}

}  // namespace

// Builds the page list on each call and moves the wanted entry out of it. An empty document has no
// valid index, so even page 0 is refused.
std::expected<pages::PageEntry, Error> page_of(const cos::Document& document, std::uint64_t page) {
  std::vector<pages::PageEntry> list = pages::list(document);
  if (page >= list.size()) return std::unexpected(message(kPageMissing));
  return std::move(list[page]);
}

std::expected<Point, Error> view_to_user(const cos::Document& document, std::uint64_t page, Point point) {
  if (!point_ok(point)) return std::unexpected(message(kGeometryMessage));
  auto entry = page_of(document, page);
  if (!entry) return std::unexpected(entry.error());
  const double height = pages::display_geometry_scaled(entry->dictionary, document).height;
  const pages::Matrix m = pages::display_geometry(entry->dictionary, document);
  // The matrix expects y to grow upwards, while the displayed page counts it down from the top. On
  // an unrotated page 792 high, the view point (100, 92) has up = 700 and maps to user (100, 700).
  const double up = height - point.y;
  const Point user{m[0] * point.x + m[2] * up + m[4], m[1] * point.x + m[3] * up + m[5]};
  // An input within range can leave it through the flip or the matrix, so the result is tested as
  // well.
  if (!point_ok(user)) return std::unexpected(message(kGeometryMessage));
  return user;
}

std::expected<Point, Error> user_to_view(const cos::Document& document, std::uint64_t page, Point point) {
  if (!point_ok(point)) return std::unexpected(message(kGeometryMessage));
  auto entry = page_of(document, page);
  if (!entry) return std::unexpected(entry.error());
  const double height = pages::display_geometry_scaled(entry->dictionary, document).height;
  const auto [a, b, c, d, e, f] = pages::display_geometry(entry->dictionary, document);
  // The determinant is compared with the size of its own two products, so the test does not depend
  // on the page's scale. The negated comparison also refuses an all-zero matrix, where both sides
  // are 0.
  const double det = a * d - b * c;
  if (!std::isfinite(det) || !(std::abs(det) > 1e-12 * (std::abs(a * d) + std::abs(b * c)))) {
    return std::unexpected(message("invalid page transform"));
  }
  const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  // The offsets of the inverse serve only the finiteness check below; the result is computed from
  // dx and dy.
  const double ie = ia * e + ic * f, jf = ib * e + id * f;
  for (const double v : {ia, ib, ic, id, ie, jf}) {
    if (!std::isfinite(v)) return std::unexpected(message("invalid page transform"));
  }
  // Undoes the steps of view_to_user in reverse: the translation is taken off first, then the
  // inverse matrix applied, then y turned to count down from the displayed top.
  const double dx = point.x - e, dy = point.y - f;
  return Point{ia * dx + ic * dy, height - (ib * dx + id * dy)};
}

std::expected<Scale, Error> scale_at(const cos::Document& document, std::uint64_t page, Point point,
                                     std::string_view default_unit, double default_factor) {
  if (!point_ok(point)) return std::unexpected(message(kGeometryMessage));
  auto entry = page_of(document, page);
  if (!entry) return std::unexpected(entry.error());
  // A page without /VP goes straight to the default scale, but a /VP that is not an array is an
  // error and does not fall back to it.
  if (entry->dictionary.contains("VP")) {
    const cos::ObjectPtr value = annot::resolved(document, entry->dictionary, "VP");
    const cos::Array* viewports = value ? value->as_array() : nullptr;
    if (viewports == nullptr) return std::unexpected(message("invalid page viewports"));
    const std::size_t first = viewports->size() > kMaxViewports ? viewports->size() - kMaxViewports : 0;
    // The comparison happens before the decrement, so the unsigned index cannot wrap and an empty
    // array runs no pass. With 1025 entries first is 1, and the indexes 1024 down to 1 are
    // visited.
    for (std::size_t i = viewports->size(); i-- > first;) {
      const cos::ObjectPtr element = document.resolve((*viewports)[i]);
      const cos::Dictionary* viewport = annot::dictionary_of(element.get());
      if (viewport == nullptr) continue;
      const std::optional<pages::Rect> box = viewport_box(document, *viewport);
      if (!box || point.x < box->x0 || point.x > box->x1 || point.y < box->y0 || point.y > box->y1) continue;
      const cos::Object* measure = viewport->get("Measure");
      // The last viewport that contains the point decides, even when it has no usable scale;
      // falling through to an earlier one would report a scale that does not govern the point.
      if (measure == nullptr) return std::unexpected(message("viewport has no measurement scale"));
      return parse_measure(document, *measure);
    }
  }
  // Two decimal places. The user unit is the size of one unit in points, so /UserUnit 2 doubles
  // the inch factor to 2/72.
  return scale_from_factor(default_unit, 2, default_factor * pages::user_unit(entry->dictionary, document));
}

std::expected<void, Error> add_viewport(cos::Document& document, std::uint64_t page, double x0, double y0,
                                        double x1, double y1, std::string_view name, const Scale& scale) {
  for (const double c : {x0, y0, x1, y1}) {
    if (!coordinate_ok(c)) return std::unexpected(message(kGeometryMessage));
  }
  // Written as negated comparisons so that equal corners are refused along with reversed ones.
  // Unlike the reading side, this does not reorder them.
  if (name.size() > kMaxViewportNameBytes || !(x0 < x1) || !(y0 < y1)) {
    return std::unexpected(message("viewport needs a positive rectangle and a name of at most 256 bytes"));
  }
  auto entry = page_of(document, page);
  if (!entry) return std::unexpected(entry.error());

  // A copy of the page's array, extended below. The stored one stays as it is until
  // replace_object, so an early return leaves the document unchanged.
  cos::Array viewports;
  const cos::Object* current = entry->dictionary.get("VP");
  if (current != nullptr) {
    const cos::ObjectPtr value = document.resolve(*current);
    const cos::Array* array = value ? value->as_array() : nullptr;
    if (array == nullptr) return std::unexpected(message("invalid page viewports"));
    // Refuses at the limit itself, since one more is about to be added; scale_at would not reach
    // the oldest entry of a longer array.
    if (array->size() >= kMaxViewports)
      return std::unexpected(message("page has too many measurement viewports"));
    viewports = *array;
  }
  // An invalid scale is refused here, before anything is written.
  auto measure = measure_dict(scale);
  if (!measure) return std::unexpected(measure.error());

  cos::Dictionary viewport;
  viewport.set("Type", cos::Object::name("Viewport"));
  viewport.set("BBox", cos::Object::array({cos::Object::real(x0), cos::Object::real(y0),
                                           cos::Object::real(x1), cos::Object::real(y1)}));
  viewport.set("Name", cos::Object::string(cos::encode_text_string(name)));
  viewport.set("Measure", cos::Object::dictionary(std::move(*measure)));
  viewports.push_back(cos::Object::dictionary(std::move(viewport)));

  // An indirect /VP array keeps its indirection.
  if (const std::optional<cos::ObjectId> array_id = current ? current->as_reference() : std::nullopt) {
    // Replaces the array object under its own number and leaves the page dictionary alone. Any
    // other page that refers to the same array sees the new viewport too.
    auto stored = document.replace_object(array_id->number, array_id->generation,
                                          cos::Object::array(std::move(viewports)));
    if (!stored) return std::unexpected(Error::cos(stored.error()));
    return {};
  }
  const cos::ObjectPtr object = document.get_object(entry->id.number, entry->id.generation);
  if (object == nullptr) return std::unexpected(Error::cos(cos::Error::missing(entry->id.number)));
  // The edit is made on a copy of the page object, which then replaces the stored one as a whole.
  cos::Object updated = *object;
  cos::Dictionary* dict = updated.as_dictionary();
  if (dict == nullptr) {
    // A stream object carries its entries in its own dictionary, so that is the one edited when
    // the object is not a plain dictionary.
    if (cos::Stream* stream = updated.as_stream()) dict = &stream->dict;
  }
  if (dict == nullptr) return std::unexpected(Error::cos(cos::Error::not_dictionary(entry->id)));
  // Creates /VP where the page had none, or replaces a direct array with the extended copy.
  dict->set("VP", cos::Object::array(std::move(viewports)));
  auto stored = document.replace_object(entry->id.number, entry->id.generation, std::move(updated));
  if (!stored) return std::unexpected(Error::cos(stored.error()));
  return {};
}

}  // namespace vexa::measure
