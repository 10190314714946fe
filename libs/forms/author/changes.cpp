/*
 * Maps the style enums of a field change to the short strings PDF stores for them, and compares
 * change records. An empty result means that no style was given, so callers should test for it
 * before writing an entry.
 */
#include "forms/author/changes.hpp"

namespace vexa::forms::author {

std::string_view font_resource(FieldFont font) {
  switch (font) {
    case FieldFont::Helvetica: return "Helv";
    case FieldFont::Times: return "TiRo";
    case FieldFont::Courier: return "Cour";
    // Leaves the switch for the shared empty return, which also covers a number outside the enum.
    case FieldFont::NotGiven: break;
  }
  return {};
}

std::string_view border_style_name(BorderStyle style) {
  switch (style) {
    case BorderStyle::Solid: return "S";
    case BorderStyle::Dashed: return "D";
    case BorderStyle::Beveled: return "B";
    case BorderStyle::Inset: return "I";
    case BorderStyle::Underline: return "U";
    case BorderStyle::NotGiven: break;
  }
  return {};
}

std::string_view check_style_char(CheckStyle style) {
  switch (style) {
    case CheckStyle::Check: return "4";
    case CheckStyle::Circle: return "l";
    case CheckStyle::Cross: return "8";
    case CheckStyle::Diamond: return "u";
    case CheckStyle::Square: return "n";
    case CheckStyle::Star: return "H";
    case CheckStyle::NotGiven: break;
  }
  return {};
}

// Compares every member through the defaulted operator, so the order of `flags` matters too.
bool field_props_equal(const FieldChanges& a, const FieldChanges& b) { return a == b; }

}  // namespace vexa::forms::author
