#include "forms/fields/widget_values.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cos/utf8.hpp"
#include "forms/appearance/font.hpp"
#include "forms/appearance/shown_text.hpp"
#include "forms/fields/object_access.hpp"
#include "forms/fields/read.hpp"
#include "forms/fill/fill.hpp"
#include "forms/fill/refresh.hpp"
#include "forms/fill/script_host.hpp"
#include "forms/writers.hpp"

namespace vexa::forms {

namespace {

// Stores the value as the object's own /V unless it holds an equal one
// already.
std::expected<void, FormError> store_value(cos::Document& document, ObjRef target, const cos::Object& value) {
  const cos::ObjectPtr object = detail::object_at(document, target);
  const cos::Dictionary* dict = detail::dict_of(object);
  if (dict) {
    if (const cos::Object* held = dict->get("V"); held && *held == value) return {};
  }
  const WriteResult stored = edit_dictionary(document, target.num, target.generation,
                                             [&](cos::Dictionary& d) { dict_set(d, "V", value); });
  if (!stored) return std::unexpected(FormError::object(stored.error()));
  return {};
}

// The form's /DR /Font table, copied; none when the form has none.
std::optional<cos::Dictionary> form_fonts(const cos::Document& document) {
  const std::optional<cos::Dictionary> form = acroform(document);
  if (!form) return std::nullopt;
  cos::ObjectPtr dr_holder;
  const cos::Dictionary* dr = detail::dict_of(detail::follow_key(document, *form, "DR", dr_holder));
  if (!dr) return std::nullopt;
  cos::ObjectPtr font_holder;
  const cos::Dictionary* table = detail::dict_of(detail::follow_key(document, *dr, "Font", font_holder));
  if (!table) return std::nullopt;
  return *table;
}

// The characters of a text a drawing may leave out or draw as white space:
// white space, control characters, the no-break, zero-width and line and
// paragraph separators, the soft hyphen and the byte order mark.
bool ignorable(char32_t c) {
  return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || (c >= 0x2000 && c <= 0x200B) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// The characters of a UTF-8 text that a drawing shows for certain.
std::u32string drawn_characters(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    bool valid = true;
    i += cos::decode_utf8(text, i, c, valid);
    if (!ignorable(c)) out += c;
  }
  return out;
}

// Most character comparisons spent on finding a value in a drawing's text;
// past them the drawing is taken to show it.
constexpr std::uint64_t kMaxComparisons = 10'000'000;

// Whether the characters of the value stand in a row in the shown text, a
// "?" of the shown text standing for any one character (the mark drawn
// for a character the drawing's font lacks).
bool shows_in_a_row(const std::u32string& shown, const std::u32string& value) {
  if (value.empty()) return true;
  if (value.size() > shown.size()) return false;
  if ((shown.size() - value.size() + 1) * static_cast<std::uint64_t>(value.size()) > kMaxComparisons)
    return true;
  for (std::size_t start = 0; start + value.size() <= shown.size(); ++start) {
    std::size_t i = 0;
    while (i < value.size() && (shown[start + i] == value[i] || shown[start + i] == U'?')) ++i;
    if (i == value.size()) return true;
  }
  return false;
}

// What reading the widgets' drawings needs, read once per save.
struct DrawingReader {
  const cos::Document& document;
  appearance::LoadedFonts& fonts;
  bool form_fonts_read = false;
  std::optional<cos::Dictionary> dr_fonts;

  // Whether the drawing of a widget of a plain text field shows another
  // text than the field's value: the strings it draws, read through their
  // fonts, do not hold the value's characters in a row (white space and
  // control characters aside, a "?" standing for a character the font
  // lacks), so that the file came with a drawing made for another value.
  // A value shown formatted or hidden (a password), and a drawing whose
  // text cannot be read, are not judged so: such a drawing is kept.
  bool shows_another_text(const Field& field, const cos::Stream& drawing) {
    if (field.kind != FieldKind::Text || field.is_password() || field.values.size() != 1) return false;
    if (!std::holds_alternative<af::format::None>(field.format) || field.scripts.format) return false;
    if (!form_fonts_read) {
      dr_fonts = form_fonts(document);
      form_fonts_read = true;
    }
    const std::optional<std::string> shown =
        appearance::shown_text(document, drawing, dr_fonts ? &*dr_fonts : nullptr, &fonts);
    if (!shown) return false;
    // A drawing that shows no text at all was made for no value: it is
    // not taken for a stale one.
    const std::u32string drawn = drawn_characters(*shown);
    if (drawn.empty()) return false;
    return !shows_in_a_row(drawn, drawn_characters(field.values.front()));
  }

  // Whether a widget's drawing may not show the value: it has no normal
  // appearance, it held a value of its own other than the field's, or it
  // is a widget of its own (one the value is written onto) whose drawing
  // shows another text. A widget that held no other value and has a
  // drawing of the value (or one that cannot be read) shows the field's
  // value as the file's author drew it, and keeps that drawing; so does a
  // field that is its own widget, onto which nothing is written.
  bool needs_drawing(const Field& field, ObjRef widget, const cos::Object& value) {
    const cos::ObjectPtr object = detail::object_at(document, widget);
    const cos::Dictionary* dict = detail::dict_of(object);
    if (dict == nullptr) return false;
    if (const cos::Object* held = dict->get("V"); held && !(*held == value)) return true;
    const cos::Object* ap = dict->get("AP");
    const cos::ObjectPtr resolved = ap ? document.resolve(*ap) : nullptr;
    const cos::Dictionary* appearances = resolved ? resolved->as_dictionary() : nullptr;
    const cos::Object* normal = appearances ? appearances->get("N") : nullptr;
    if (normal == nullptr) return true;
    const cos::ObjectPtr drawing = document.resolve(*normal);
    const cos::Stream* stream = drawing ? drawing->as_stream() : nullptr;
    return stream != nullptr && widget != field.object && shows_another_text(field, *stream);
  }
};

bool shows_value_text(FieldKind kind) {
  return kind == FieldKind::Text || kind == FieldKind::Combo || kind == FieldKind::List;
}

}  // namespace

std::expected<void, FormError> set_widget_values(cos::Document& document) {
  if (!has_acroform(document)) return {};
  const Form form = read_form(document);
  NoScripts host;
  appearance::LoadedFonts fonts;
  DrawingReader drawings{document, fonts};
  for (const Field& field : form.fields) {
    if (field.kind == FieldKind::PushButton || field.kind == FieldKind::Signature) continue;
    const std::optional<cos::Object> value = inherited_entry(document, field.object, "V");
    if (!value) continue;
    const bool redraw = std::ranges::any_of(field.widgets, [&](const Widget& widget) {
      return drawings.needs_drawing(field, widget.object, *value);
    });
    auto wrote = store_value(document, field.object, *value);
    if (!wrote) return std::unexpected(wrote.error());
    for (const Widget& widget : field.widgets) {
      if (widget.object == field.object) continue;
      auto on_widget = store_value(document, widget.object, *value);
      if (!on_widget) return std::unexpected(on_widget.error());
    }
    // Check boxes and radio buttons show their state through /AS, which
    // the value does not change; text and choice widgets are drawn again.
    if (redraw && shows_value_text(field.kind) && !field.values.empty()) {
      if (auto drawn = refresh_field_appearance(document, field, field.values, host, &fonts); !drawn) {
        return std::unexpected(drawn.error());
      }
    }
  }
  return {};
}

}  // namespace vexa::forms
