// The widget annotation of a laid-out field: its place on the page, its
// default appearance, border style and colours, the private SOM path and
// round flag, the field entries of its kind, and its registration in the
// field tree that the page-tree writer builds after the last page.
#include <algorithm>
#include <cmath>

#include "xfa/model/object_store.hpp"
#include "xfa/write/page_writer.hpp"
#include "xfa/write/pdf_objects.hpp"

namespace vexa::xfa {
namespace {

// The thinnest and thickest widget border written.
constexpr double kMinBorderWidth = 0.1;
constexpr double kMaxBorderWidth = 12;

// A coordinate as a real: a value that is not finite is written 0.
cos::Object coordinate(double value) { return cos::Object::real(std::isfinite(value) ? value : 0); }

// A colour component limited to 0 … 1 (0 when not a number).
cos::Object component(double value) {
  return cos::Object::real(std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0));
}

cos::Object colour(const Color& color) {
  return cos::Object::array({component(color.r), component(color.g), component(color.b)});
}

double border_width(const layout::WidgetBorder& border) {
  if (border.style == 0) return 0;
  if (std::isnan(border.width)) return kMinBorderWidth;
  return std::clamp(border.width, kMinBorderWidth, kMaxBorderWidth);
}

bool is_round(const layout::FieldKind& kind) {
  return (kind.tag == layout::FieldKindTag::Check || kind.tag == layout::FieldKindTag::Radio) && kind.round;
}

}  // namespace

std::expected<cos::ObjectId, XfaError> write_widget_annotation(PageWriteContext& context,
                                                               const layout::FieldItem& field,
                                                               cos::ObjectId page, double page_height) {
  const layout::Rect& box = field.box;
  const layout::WidgetBorder& border = field.widget_border;
  cos::Dictionary widget;
  widget.set("Type", cos::Object::name("Annot"));
  widget.set("Subtype", cos::Object::name("Widget"));
  widget.set("F", cos::Object::integer(4));
  widget.set("P", cos::Object::reference(page));
  widget.set("Rect", cos::Object::array({coordinate(box.x), coordinate(page_height - (box.y + box.h)),
                                         coordinate(box.x + box.w), coordinate(page_height - box.y)}));
  widget.set("DA", cos::Object::string(
                       da_string(field.family, field.bold, field.italic, field.font_size, field.color)));
  if (field.tool_tip) widget.set("TU", cos::Object::string(cos::encode_text_string(*field.tool_tip)));
  widget.set("SVSom", cos::Object::string(cos::encode_text_string(field.path)));
  cos::Dictionary style;
  style.set("W", cos::Object::real(border_width(border)));
  style.set("S", cos::Object::name(border.style == 2 ? "U" : "S"));
  widget.set("BS", cos::Object::dictionary(std::move(style)));
  if (is_round(field.kind)) widget.set("SVXfaRound", cos::Object::boolean(true));

  cos::Dictionary mk;
  if (border.has_border && border.style != 0) mk.set("BC", colour(border.border));
  if (border.has_background) mk.set("BG", colour(border.background));
  const FieldEntry entry = write_widgets(context, field, widget, mk);
  if (!mk.empty()) widget.set("MK", cos::Object::dictionary(std::move(mk)));
  if (entry.flags != 0) widget.set("Ff", cos::Object::integer(static_cast<std::int64_t>(entry.flags)));
  if (entry.own_field) widget.set("T", cos::Object::string(cos::encode_text_string(field.name)));
  const cos::ObjectId id{add_object(context.document, cos::Object::dictionary(std::move(widget))), 0};

  if (entry.own_field) {
    context.fields.push_back(id);
    ++context.field_count;
  } else if (entry.parent_key) {
    // A signature under parent fields is a field of its own kind and is
    // counted like any other; without its parent it stays on the page only.
    if (const auto parent = context.shared_fields.find(*entry.parent_key);
        parent != context.shared_fields.end())
      parent->second.kids.push_back(id);
    else
      context.names_in_use.insert(field.path);
    ++context.field_count;
  } else if (field.kind.tag == layout::FieldKindTag::Radio) {
    if (const auto group = context.groups.find(field.kind.group); group != context.groups.end())
      group->second.kids.push_back(id);
  }
  return id;
}

}  // namespace vexa::xfa
