// The formatting request of a styled paragraph replacement, with its style
// ranges, and the small formatting values that styled text and added text
// boxes share: the standard font family, the alignment of a line and a font
// style.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "edit/error.hpp"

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

// One formatted stretch [start, end) of a replacement text, in UTF-8 byte
// offsets; every formatting field is optional.
struct StyleRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  // Font size in points.
  std::optional<double> size;
  std::optional<std::array<double, 3>> color;  // r, g, b from 0 to 1
  // Points added after each character.
  std::optional<double> char_spacing;
  // Horizontal scale in percent.
  std::optional<double> scale;
  // A page font resource to set this stretch in.
  std::optional<std::string> font_resource;
  std::optional<FontStyle> font;
  std::optional<bool> underline;

  // Field by field; numbers compare by value, so a NaN never equals.
  friend bool operator==(const StyleRange&, const StyleRange&) = default;
};

// The formatting request of a styled paragraph replacement. A default
// request is the empty request: nothing asked for, no ranges, no per-line
// alignments. Copies are deep (plain value copies).
struct TextEditRequest {
  // Font size in points for the whole paragraph.
  std::optional<double> size;
  std::optional<std::array<double, 3>> color;  // r, g, b from 0 to 1
  // Line pitch as a multiple of the font size.
  std::optional<double> line_spacing;
  // Points added after each character.
  std::optional<double> char_spacing;
  // Horizontal scale in percent.
  std::optional<double> scale;
  // Move (dx, dy) in points; up is +dy.
  std::optional<std::array<double, 2>> offset;
  // Rewrap width in points.
  std::optional<double> width;
  // Colour painted over an invisible paragraph's area.
  std::optional<std::array<double, 3>> cover_color;
  // Style ranges (see check_style_ranges).
  std::vector<StyleRange> ranges;
  // Per hard line (the text's lines between line feeds) a TextAlign value,
  // or kInheritAlign.
  std::vector<std::uint8_t> aligns;
  // A page font resource to set all the text in.
  std::optional<std::string> font_resource;
  std::optional<FontStyle> font;
  // Bold without a family: the run's own family is kept.
  std::optional<bool> bold;
  std::optional<bool> underline;
  std::optional<TextAlign> align;

  // Field by field, lists item by item; numbers compare by value, so a NaN
  // never equals (a request holding one is unequal even to itself).
  friend bool operator==(const TextEditRequest&, const TextEditRequest&) = default;

  // Nothing asked for: equal to a default request.
  bool empty() const { return *this == TextEditRequest{}; }
};

namespace text_regions::styled {

// The working records of one styled replacement. Styled runs are the
// paragraph's source runs, in order and with their indexes, followed by the
// styled copies made for the request; each piece of the replacement text
// [start, end) (UTF-8 byte offsets, the pieces covering the text in order)
// is drawn with one of them.
struct StylePiece {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::size_t run = 0;

  friend bool operator==(const StylePiece&, const StylePiece&) = default;
};

// Styled-run index -> the style range that made the run.
using RunRanges = std::unordered_map<std::size_t, StyleRange>;
// Styled-run index -> the underline flag of its range, for ranges that set one.
using RunUnderlines = std::unordered_map<std::size_t, bool>;

}  // namespace text_regions::styled

// Most style ranges one request may carry.
inline constexpr std::size_t kMaxStyleRanges = 1024;
// The numbers a paragraph edit may ask for, whole or in a style range; the
// rewrite draws nothing outside them. Font size, rewrap width and move are
// bounded by the largest page side, in points.
inline constexpr double kMaxTextSize = 14'400;
inline constexpr double kMaxRangeSize = kMaxTextSize;
inline constexpr double kMaxWrapWidth = 14'400;
inline constexpr double kMaxTextMove = 14'400;
// Line pitch in font sizes, horizontal scale in percent, and the magnitude
// of the character spacing in points.
inline constexpr double kMinLineSpacing = 0.5;
inline constexpr double kMaxLineSpacing = 5;
inline constexpr double kMinTextScale = 10;
inline constexpr double kMaxTextScale = 1000;
inline constexpr double kMaxTextCharSpacing = 500;

// Checks the numbers of a request, its style ranges' included, against the
// limits above: size and width above 0 and at most their largest, each
// side of the move, the character spacing, the line spacing and the scale
// within theirs; NaN and infinities are outside every limit. The first
// number outside fails with a message naming it as text_edit does
// ("size must be more than 0 and at most 14400 points").
std::expected<void, Error> check_request_numbers(const TextEditRequest& request);

// Checks a request's style ranges against its replacement text: at most
// kMaxStyleRanges; each with start < end <= text length, both on UTF-8
// character boundaries; a size that is finite, above 0 and at most
// kMaxRangeSize; colour components finite and 0 to 1; finite character
// spacing and scale; and, taken in order of start, each starting at or
// after the previous one's end (touching ranges are fine). Any failure is
// msg::kStyleRangesInvalid.
std::expected<void, Error> check_style_ranges(std::string_view text, std::span<const StyleRange> ranges);

}  // namespace vexa::edit
