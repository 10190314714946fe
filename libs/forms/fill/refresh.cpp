#include "forms/fill/refresh.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "fonts/undrawn.hpp"
#include "forms/appearance/font.hpp"
#include "forms/appearance/missing.hpp"
#include "forms/appearance/text_field.hpp"
#include "forms/fields/object_access.hpp"
#include "forms/fields/read.hpp"
#include "forms/writers.hpp"

namespace vexa::forms {
namespace {

using detail::dict_of;

FormError object_error(cos::Error error) { return FormError::object(std::move(error)); }

// Whether the field's format script decides what a single value shows.
bool formats_by_script(const Field& field, std::span<const std::string> values) {
  return values.size() == 1 && (field.kind == FieldKind::Text || field.kind == FieldKind::Combo) &&
         field.scripts.format.has_value();
}

// The appearance stream object of a password widget drawn earlier in this
// editing (its /AP /N a reference to a stream added or changed since the
// document was opened), which a new drawing overwrites so that no earlier
// drawing of the value stays behind.
std::optional<cos::ObjectId> reusable_stream(const cos::Document& document, const Field& field,
                                             const Widget& widget) {
  if (field.kind != FieldKind::Text || !(field.flags & flag::Password)) return std::nullopt;
  const cos::ObjectPtr object = detail::object_at(document, widget.object);
  const cos::Dictionary* dict = dict_of(object);
  if (!dict) return std::nullopt;
  cos::ObjectPtr ap_holder;
  const cos::Dictionary* ap = dict_of(detail::follow_key(document, *dict, "AP", ap_holder));
  if (!ap) return std::nullopt;
  const std::optional<cos::ObjectId> normal = ap->get_reference("N");
  if (!normal || !document.is_in_overlay(normal->number)) return std::nullopt;
  if (!document.get_object(normal->number, normal->generation)->as_stream()) return std::nullopt;
  return normal;
}

}  // namespace

std::expected<void, FormError> refresh_field_appearance(cos::Document& document, const Field& field,
                                                        std::span<const std::string> values,
                                                        ScriptHost& host, appearance::LoadedFonts* fonts) {
  if (field.widgets.empty()) return {};
  const bool scripted = formats_by_script(field, values);
  std::optional<std::string> display;
  if (scripted) {
    const Form form = read_form(document);
    display = host.run(ScriptEventKind::Format, *field.scripts.format, field, values[0], form.fields).value;
  }
  bool fallback_tried = false;
  std::optional<std::string> fallback;
  bool undrawn = false;
  // The form's fonts, read once for all widgets: drawing changes only the
  // widgets and their new streams, never the form dictionary or its fonts.
  appearance::DrFonts dr_fonts(document, fonts);

  for (const Widget& widget : field.widgets) {
    appearance::TextAppearance drawn =
        display ? appearance::text_field_ap(dr_fonts, field, widget,
                                            std::span<const std::string>(&*display, 1), false)
                : appearance::text_field_ap(dr_fonts, field, widget, values, true);
    if (values.size() == 1 && drawn.undrawable) {
      if (!fallback_tried) {
        fallback_tried = true;
        if (scripted) {
          const Form form = read_form(document);
          if (std::optional<ScriptOutcome> outcome = host.try_run(
                  ScriptEventKind::Format, *field.scripts.format, field, values[0], form.fields)) {
            fallback = std::move(outcome->value);
          }
        }
      }
      if (fallback) {
        appearance::TextAppearance second = appearance::text_field_ap(
            dr_fonts, field, widget, std::span<const std::string>(&*fallback, 1), false);
        if (!second.undrawable) drawn = std::move(second);
      }
    }
    if (drawn.undrawable) undrawn = true;

    cos::ObjectId stream_id;
    if (const std::optional<cos::ObjectId> reused = reusable_stream(document, field, widget)) {
      stream_id = *reused;
      set_object(document, stream_id.number, stream_id.generation,
                 cos::Object::stream(std::move(drawn.stream)));
    } else {
      stream_id = {add_object(document, cos::Object::stream(std::move(drawn.stream))), 0};
    }
    cos::Dictionary new_ap;
    dict_set(new_ap, "N", cos::Object::reference(stream_id));
    cos::Dictionary merged = appearance::merge_ap(document, widget.object, new_ap);
    const std::optional<char32_t> undrawable = drawn.undrawable;
    const WriteResult stored =
        edit_dictionary(document, widget.object.num, widget.object.generation, [&](cos::Dictionary& dict) {
          dict_set(dict, "AP", cos::Object::dictionary(std::move(merged)));
          dict.remove("AS");
          fonts::pdf::set_undrawn_char(dict, undrawable);
        });
    if (!stored) return std::unexpected(object_error(stored.error()));
  }
  if (undrawn) return request_viewer_redraw(document);
  return {};
}

std::expected<void, FormError> request_viewer_redraw(cos::Document& document) {
  if (need_appearances(document) || declares_pdfa(document)) return {};
  const std::optional<cos::ObjectId> root = document.trailer.get_reference("Root");
  if (!root) return {};
  const cos::ObjectPtr catalog = document.get_object(root->number, root->generation);
  const cos::Dictionary* catalog_dict = dict_of(catalog);
  if (!catalog_dict) return {};
  const cos::Object* form = catalog_dict->get("AcroForm");
  if (!form) return {};
  WriteResult stored;
  if (const std::optional<cos::ObjectId> id = form->as_reference()) {
    stored = edit_dictionary(document, id->number, id->generation, [](cos::Dictionary& dict) {
      dict_set(dict, "NeedAppearances", cos::Object::boolean(true));
    });
  } else if (form->as_dictionary()) {
    stored = edit_dictionary(document, root->number, root->generation, [](cos::Dictionary& dict) {
      if (cos::Object* direct = dict.get("AcroForm"); direct && direct->as_dictionary()) {
        dict_set(*direct->as_dictionary(), "NeedAppearances", cos::Object::boolean(true));
      }
    });
  }
  if (!stored) return std::unexpected(object_error(stored.error()));
  return {};
}

std::expected<void, FormError> set_widget_top_index(cos::Document& document, const Field& field,
                                                    std::span<const std::uint64_t> selected,
                                                    std::size_t option_count) {
  for (const Widget& widget : field.widgets) {
    if (widget.object == field.object) continue;
    const cos::Dictionary* dict = dict_of(detail::object_at(document, widget.object));
    if (!dict || !dict->contains("TI")) continue;
    const std::optional<appearance::TopIndex> top =
        appearance::list_top_index(widget, selected, option_count);
    if (!top || top->new_index == top->old_index) continue;
    const auto index = static_cast<std::int64_t>(std::min<std::uint64_t>(top->new_index, INT64_MAX));
    const WriteResult stored =
        edit_dictionary(document, widget.object.num, widget.object.generation,
                        [&](cos::Dictionary& d) { dict_set(d, "TI", cos::Object::integer(index)); });
    if (!stored) return std::unexpected(object_error(stored.error()));
  }
  return {};
}

namespace appearance {

std::optional<TopIndex> list_top_index(const Widget& widget, std::span<const std::uint64_t> selected,
                                       std::size_t option_count) {
  if (!widget.list_box) return std::nullopt;
  const ListMetrics& layout = *widget.list_box;
  const bool turned = widget.rotation == 90 || widget.rotation == 270;
  const double height = turned ? widget.rect[2] - widget.rect[0] : widget.rect[3] - widget.rect[1];
  std::uint64_t rows = 1;
  if (std::isfinite(height) && layout.line_height > 0) {
    const double fit = std::floor((height - layout.inset) / layout.line_height);
    if (fit >= 1)
      rows = fit >= static_cast<double>(kMaxListRows) ? kMaxListRows : static_cast<std::uint64_t>(fit);
  }
  TopIndex top{layout.top_index, layout.top_index};
  if (!selected.empty()) {
    const std::uint64_t lo = *std::ranges::min_element(selected);
    const std::uint64_t hi = *std::ranges::max_element(selected);
    const std::uint64_t old = top.old_index;
    if (lo >= old && hi - old < rows) {
      // the selection is in view
    } else if (lo < old || hi - lo >= rows) {
      top.new_index = lo;
    } else {
      top.new_index = hi + 1 - rows;
    }
  }
  const std::uint64_t limit = option_count < rows ? 0 : option_count - rows;
  top.new_index = std::min(top.new_index, limit);
  return top;
}

}  // namespace appearance
}  // namespace vexa::forms
