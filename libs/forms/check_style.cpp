/*
 * Reads a field's check style from the caption of its first widget and turns styles into words;
 * each lookup that finds nothing usable ends in a default taken from the field's kind, so no error
 * is reported.
 */
#include "forms/check_style.hpp"

namespace vexa::forms {

std::string_view check_style_word(CheckStyle style) {
  switch (style) {
    case CheckStyle::Check: return "check";
    case CheckStyle::Circle: return "circle";
    case CheckStyle::Cross: return "cross";
    case CheckStyle::Diamond: return "diamond";
    case CheckStyle::Square: return "square";
    case CheckStyle::Star: return "star";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "check";
}

CheckStyle widget_check_style(const cos::Document& document, const Field& field) {
  const CheckStyle fallback = field.kind == FieldKind::Radio ? CheckStyle::Circle : CheckStyle::Check;
  if (field.widgets.empty()) return fallback;
  const ObjRef ref = field.widgets.front().object;
  const cos::ObjectPtr widget = document.get_object(ref.num, ref.generation);
  if (!widget) return fallback;
  const cos::Dictionary* dict = widget->as_dictionary();
  // The pointer leads into the object that widget holds, so widget has to outlive it.
  if (!dict && widget->as_stream()) dict = &widget->as_stream()->dict;
  if (!dict) return fallback;
  const cos::Object* mk_entry = dict->get("MK");
  if (!mk_entry) return fallback;
  const cos::ObjectPtr mk = document.resolve(*mk_entry);
  if (!mk || !mk->as_dictionary()) return fallback;
  const cos::Object* ca_entry = mk->as_dictionary()->get("CA");
  if (!ca_entry) return fallback;
  const cos::ObjectPtr ca = document.resolve(*ca_entry);
  if (!ca || !ca->as_string()) return fallback;
  const std::string text = cos::decode_text_string(ca->as_string()->bytes);
  // Rejects an empty caption before text[0] is read, and longer ones such as "44".
  if (text.size() != 1) return fallback;
  // Case matters: 'H' gives Star, while 'h' gives the fallback.
  switch (text[0]) {
    case '4': return CheckStyle::Check;
    case 'l': return CheckStyle::Circle;
    case '8': return CheckStyle::Cross;
    case 'u': return CheckStyle::Diamond;
    case 'n': return CheckStyle::Square;
    case 'H': return CheckStyle::Star;
    default: return fallback;
  }
}

}  // namespace vexa::forms
