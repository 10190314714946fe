/*
 * Answers calls to change an annotation with one fixed "not available yet" failure, and gives
 * constant results from a few geometry, number and text helpers. The update functions share a
 * single error maker, so a caller gets the same kind and wording whichever one it calls. None of
 * them reads its arguments or touches the document, so a failed call leaves the document as it
 * was. The helpers hold no state, and their results do not depend on call order.
 */
#include "annot/updates.hpp"

namespace vexa::annot {

namespace {
// Single source of the refusal text; changing the wording here changes it for the whole update_
// family at once.
Error not_ready() { return Error::invalid("comment updates are not available yet"); }
}  // namespace

// The parameters are unnamed because nothing is read from them: an object id that names no
// annotation gets the same error as a valid one.
std::expected<void, Error> update_points(cos::Document&, cos::ObjectId, std::string_view,
                                         std::span<const Point>, const Rect&, const EditStamp&) {
  return std::unexpected(not_ready());
}
std::expected<void, Error> update_font_size(cos::Document&, cos::ObjectId, double, const EditStamp&) {
  return std::unexpected(not_ready());
}
std::expected<void, Error> update_position(cos::Document&, cos::ObjectId, double, double, const EditStamp&) {
  return std::unexpected(not_ready());
}
std::expected<void, Error> update_border_colour(cos::Document&, cos::ObjectId, const std::optional<Rgb>&,
                                                const EditStamp&) {
  return std::unexpected(not_ready());
}
std::expected<void, Error> update_border_shape(cos::Document&, cos::ObjectId, const Rect&, BorderShape,
                                               const EditStamp&) {
  return std::unexpected(not_ready());
}
std::expected<void, Error> update_opacity(cos::Document&, cos::ObjectId, std::optional<double>,
                                          std::optional<double>, const EditStamp&) {
  return std::unexpected(not_ready());
}
std::expected<void, Error> update_replace_text(cos::Document&, cos::ObjectId, cos::ObjectId,
                                               const EditStamp&) {
  return std::unexpected(not_ready());
}
std::expected<void, Error> update_fill_colour(cos::Document&, cos::ObjectId, std::string_view,
                                              const std::optional<Rgb>&, const EditStamp&) {
  return std::unexpected(not_ready());
}
std::expected<void, Error> update_rect(cos::Document&, cos::ObjectId, const Rect&, const EditStamp&) {
  return std::unexpected(not_ready());
}
std::expected<void, Error> update_ink_strokes(cos::Document&, cos::ObjectId,
                                              std::span<const std::vector<Point>>, const Rect&,
                                              const EditStamp&) {
  return std::unexpected(not_ready());
}
std::expected<void, Error> update_line_style(cos::Document&, cos::ObjectId, const LineStyleChange&) {
  return std::unexpected(not_ready());
}

// Answers nullopt for any input, so a caller must handle the empty case before using the object.
std::optional<cos::Object> offset_coordinates(double, double, const cos::Object&, bool) {
  return std::nullopt;
}
// Hands back the bounds it was given without looking at the points: nullopt in gives nullopt out,
// and a rectangle comes back unchanged.
std::optional<Rect> extend_bounds(std::span<const Point>, std::optional<Rect> bounds) { return bounds; }
// An empty span also gives nullopt, not an empty vector.
std::optional<std::vector<double>> numbers_of(std::span<const cos::Object>) { return std::nullopt; }
std::optional<std::vector<cos::Object>> number_or_none(const cos::Object&) { return std::nullopt; }
Error text_box_unreadable() { return Error::invalid("the text box can't be read"); }
Error poster_has_no_size() { return Error::invalid("the poster picture has no size"); }
std::string escape_xml(std::string_view) { return {}; }
bool is_assigned_char(char32_t) { return true; }

}  // namespace vexa::annot

namespace vexa::annot::appearance {

// Answers nullopt whether or not the three spans hold points, so callers need a path for having no
// box.
std::optional<Rect> bounding_box(std::span<const Point>, std::span<const std::vector<Point>>,
                                 std::span<const Point>) {
  return std::nullopt;
}
cos::Dictionary base_font(std::string_view) { return {}; }

}  // namespace vexa::annot::appearance
