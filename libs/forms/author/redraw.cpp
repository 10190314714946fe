/*
 * Draws fresh normal appearances for a field's widgets and stores them in the document.
 * redraw_field looks the field up in a newly read form and hands it to redraw_widgets, whose
 * overloads end in one loop: draw_widget draws a widget, merge_ap combines the result with what
 * the widget has, and a single edit writes it back. One DrFonts serves the whole loop.
 * set_field_image first puts an icon into the widgets' /MK and then takes the same path, because
 * the button face is drawn from the stored dictionary. field_check_style only reads.
 */
#include "forms/author/redraw.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

#include "fonts/undrawn.hpp"
#include "forms/appearance/buttons.hpp"
#include "forms/appearance/faces.hpp"
#include "forms/appearance/font.hpp"
#include "forms/appearance/missing.hpp"
#include "forms/appearance/text_field.hpp"
#include "forms/fields/object_access.hpp"
#include "forms/fields/read.hpp"
#include "forms/fill/refresh.hpp"
#include "forms/writers.hpp"

namespace vexa::forms::author {
namespace {

using detail::dict_of;

FormError object_error(cos::Error error) { return FormError::object(std::move(error)); }

cos::Dictionary normal_ap(cos::ObjectId stream) {
  cos::Dictionary ap;
  dict_set(ap, "N", cos::Object::reference(stream));
  return ap;
}

// PDF streams must be indirect objects, so the stream is added to the document first and then
// named by reference; a newly added object has generation 0.
cos::ObjectId added(cos::Document& document, cos::Stream stream) {
  return {add_object(document, cos::Object::stream(std::move(stream))), 0};
}

// The new AP dictionary of one widget and the first character it could
// not draw.
struct Drawn {
  cos::Dictionary ap;
  std::optional<char32_t> undrawable;
};

Drawn draw_widget(cos::Document& document, appearance::DrFonts& fonts, const Field& field,
                  const Widget& widget) {
  switch (field.kind) {
    case FieldKind::CheckBox:
    case FieldKind::Radio:
      // button_ap returns a whole AP dictionary with its states, so it is not wrapped by normal_ap
      // as the single streams below are. A widget without an on state is drawn with the state name
      // Yes.
      return {appearance::button_ap(document, widget, field.kind, widget.on_state.value_or("Yes"),
                                    field.default_appearance),
              std::nullopt};
    case FieldKind::PushButton: {
      // The dictionary is looked up in the document now rather than taken from the field as read,
      // so an /MK that set_field_image has just written is the one drawn. An object that is no
      // dictionary counts as an empty one.
      const cos::ObjectPtr object = detail::object_at(document, widget.object);
      const cos::Dictionary* dict = dict_of(object);
      appearance::ButtonFace face =
          appearance::button_face(fonts, widget, dict ? *dict : cos::Dictionary(), field.default_appearance);
      return {normal_ap(added(document, std::move(face.stream))), face.undrawable};
    }
    case FieldKind::Signature: {
      const appearance::FaceFrame frame = appearance::face_frame(document, widget);
      return {normal_ap(added(document, appearance::face_stream(frame.geometry, frame.content, {}))),
              std::nullopt};
    }
    case FieldKind::Text:
    case FieldKind::Combo:
    case FieldKind::List:
      break;
  }
  appearance::TextAppearance drawn = appearance::text_field_ap(fonts, field, widget, field.values, true);
  return {normal_ap(added(document, std::move(drawn.stream))), drawn.undrawable};
}

// The first field wins when several share the name. The pointer refers into form.fields, so the
// form must outlive it.
const Field* field_named(const Form& form, std::string_view name) {
  const auto found = std::ranges::find(form.fields, name, &Field::name);
  return found == form.fields.end() ? nullptr : &*found;
}

}  // namespace

std::expected<void, FormError> redraw_field(cos::Document& document, std::string_view name,
                                            std::optional<std::uint64_t> widget) {
  const Form form = read_form(document);
  const Field* field = field_named(form, name);
  if (!field) return std::unexpected(FormError::no_such_field(quoted(name)));
  return redraw_widgets(document, *field, widget);
}

std::expected<void, FormError> redraw_widgets(cos::Document& document, const Field& field,
                                              std::optional<std::uint64_t> widget) {
  // The form's fonts, read once for all widgets: drawing changes only the
  // widgets and adds streams, never the form dictionary or its fonts.
  appearance::DrFonts fonts(document);
  return redraw_widgets(document, fonts, field, widget);
}

std::expected<void, FormError> redraw_widgets(cos::Document& document, appearance::DrFonts& fonts,
                                              const Field& field, std::optional<std::uint64_t> widget) {
  std::size_t first = 0;
  std::size_t last = field.widgets.size();
  if (widget) {
    // The index is compared at its full 64 bits before it is narrowed, so the cast below cannot
    // cut it. With three widgets, index 1 gives the range 1 to 2, no index gives 0 to 3, and index
    // 3 succeeds without drawing.
    if (*widget >= field.widgets.size()) return {};
    first = static_cast<std::size_t>(*widget);
    last = first + 1;
  }
  bool undrawn = false;
  for (std::size_t i = first; i < last; ++i) {
    const Widget& w = field.widgets[i];
    Drawn drawn = draw_widget(document, fonts, field, w);
    if (drawn.undrawable) undrawn = true;
    cos::Dictionary merged = appearance::merge_ap(document, w.object, drawn.ap);
    const WriteResult stored =
        edit_dictionary(document, w.object.num, w.object.generation, [&](cos::Dictionary& dict) {
          dict_set(dict, "AP", cos::Object::dictionary(std::move(merged)));
          // Called for a widget without an undrawable character too, and in the same edit as /AP,
          // so mark and appearance are written together.
          fonts::pdf::set_undrawn_char(dict, drawn.undrawable);
        });
    // A failed write ends the loop: widgets before this one keep their new appearance, and the
    // viewer request below is not made.
    if (!stored) return std::unexpected(object_error(stored.error()));
  }
  if (undrawn) return request_viewer_redraw(document);
  return {};
}

std::expected<void, FormError> set_field_image(cos::Document& document, std::string_view name,
                                               cos::ObjectId image, std::uint64_t pixel_width,
                                               std::uint64_t pixel_height) {
  const Form form = read_form(document);
  const Field* field = field_named(form, name);
  if (!field) return std::unexpected(FormError::no_such_field(quoted(name)));
  // Tested before the icon is added, so a refused field leaves no unused stream behind.
  if (field->kind != FieldKind::PushButton) {
    return std::unexpected(FormError::invalid(fmt::format("{} is not a button or image field", name)));
  }
  // A side of 0 would give the icon a box and a matrix without area.
  const std::uint64_t w = std::max<std::uint64_t>(pixel_width, 1);
  const std::uint64_t h = std::max<std::uint64_t>(pixel_height, 1);

  appearance::FaceGeometry geometry;
  geometry.w = geometry.bw = static_cast<double>(w);
  geometry.h = geometry.bh = static_cast<double>(h);
  cos::Dictionary images;
  dict_set(images, "Im0", cos::Object::reference(image));
  cos::Dictionary resources;
  dict_set(resources, "XObject", cos::Object::dictionary(std::move(images)));
  // An image XObject fills the unit square, so the matrix stretches it to the box: 200 by 100
  // pixels gives "q 200 0 0 100 0 0 cm /Im0 Do Q". The name Im0 must match the key in the
  // resources above. The widgets share this one icon object.
  const cos::ObjectId icon =
      added(document, appearance::face_stream(geometry, fmt::format("q {} 0 0 {} 0 0 cm /Im0 Do Q", w, h),
                                              std::move(resources)));

  for (const Widget& widget : field->widgets) {
    const WriteResult stored =
        edit_dictionary(document, widget.object.num, widget.object.generation, [&](cos::Dictionary& dict) {
          // Works on a copy of the old /MK, so its other entries survive, and stores it as a
          // direct dictionary; an /MK held as a separate object is not changed itself. A missing
          // one starts empty.
          cos::Dictionary mk;
          if (const cos::Object* value = dict.get("MK")) {
            const cos::ObjectPtr resolved = document.resolve(*value);
            if (const cos::Dictionary* old = resolved ? resolved->as_dictionary() : nullptr) mk = *old;
          }
          dict_set(mk, "I", cos::Object::reference(icon));
          // Without /TP a viewer takes 0, caption only, and would not show the icon; 1 is icon
          // only.
          if (!mk.contains("TP")) dict_set(mk, "TP", cos::Object::integer(1));
          dict_set(dict, "MK", cos::Object::dictionary(std::move(mk)));
        });
    if (!stored) return std::unexpected(object_error(stored.error()));
  }
  // The field's widgets are where they were; only their MK changed.
  return redraw_widgets(document, *field, std::nullopt);
}

}  // namespace vexa::forms::author

namespace vexa::forms {

author::CheckStyle field_check_style(const cos::Document& document, const Field& field) {
  // Stays empty when the field has no widget or the first is no dictionary; check_style then has
  // only the field kind to go by.
  cos::Dictionary widget;
  if (!field.widgets.empty()) {
    const cos::ObjectPtr object = detail::object_at(document, field.widgets.front().object);
    if (const cos::Dictionary* dict = detail::dict_of(object)) widget = *dict;
  }
  return appearance::check_style(document, widget, field.kind);
}

}  // namespace vexa::forms
