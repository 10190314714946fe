// The small formatting values that styled text and added text boxes share:
// the standard font family, the alignment of a line and a font style.
#pragma once

#include <cstdint>

namespace vexa::edit {

// The standard font families text is set in. Writers treat any stored value
// other than Helvetica and Times as Courier.
enum class FontFamily : std::uint8_t { Helvetica = 0, Times = 1, Courier = 2 };

// The alignment of a line. In per-line lists kInheritAlign stands for "the
// paragraph's alignment".
enum class TextAlign : std::uint8_t { Left = 0, Center = 1, Right = 2, Justify = 3 };
inline constexpr std::uint8_t kInheritAlign = 255;

// A family with its bold and italic flags.
struct FontStyle {
  bool bold = false;
  FontFamily family = FontFamily::Helvetica;
  bool italic = false;

  friend bool operator==(const FontStyle&, const FontStyle&) = default;
};

}  // namespace vexa::edit
