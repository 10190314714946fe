// The normal appearance of a text field, combo box or list box widget:
// background and border, the value laid out in the widget's box with the
// field's DA, and whether the value fits. Building never fails; a value that
// does not fit is still drawn (clipped) and reported.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "forms/appearance/font.hpp"
#include "forms/fields/model.hpp"

namespace vexa::forms::appearance {

// Why a value does not fit its widget: what it needs, what the widget
// offers and the font size used. Widths and heights are in points; for
// TooManyLines `needed` and `room` count lines.
struct FitError {
  enum class Kind : std::uint8_t { TooWide, TooManyLines, TooHigh };
  Kind kind = Kind::TooWide;
  double needed = 0;
  double room = 0;
  double font_size = 0;

  std::string fmt() const;
  friend bool operator==(const FitError&, const FitError&) = default;
};

struct TextAppearance {
  // The form XObject, its content compressed with Flate.
  cos::Stream stream;
  // The first character, in drawing order, that the chosen font cannot show.
  std::optional<char32_t> undrawable;
  // None when the value fits or the shown text is empty.
  std::optional<FitError> fit;
};

// The appearance of one widget of a Text, Combo or List field showing the
// values; with `format` a single value of a text field or combo box goes
// through the field's native display format first.
TextAppearance text_field_ap(const cos::Document& document, const Field& field, const Widget& widget,
                             std::span<const std::string> values, bool format);
// The same with the /DR fonts of a pass over many widgets.
TextAppearance text_field_ap(DrFonts& fonts, const Field& field, const Widget& widget,
                             std::span<const std::string> values, bool format);

// Whether a text field's value fits the widget; none for other kinds.
std::optional<FitError> text_field_fit(const cos::Document& document, const Field& field,
                                       const Widget& widget);
// The same with the /DR fonts of a pass over many widgets.
std::optional<FitError> text_field_fit(DrFonts& fonts, const Field& field, const Widget& widget);

}  // namespace vexa::forms::appearance
