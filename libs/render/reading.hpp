// Reading colours: a view option that repaints a page in two chosen colours
// (a text colour and a background colour) for comfortable reading, without
// changing the document.
//
// The renderer clears the page to `background` and passes every solid text
// and line-art paint through `map_paint`. Everything here is pure: no
// renderer, no global state.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vexa::render::reading {

// An 8-bit sRGB colour.
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A reading scheme packed in 8 bytes: only-black flag (0 or 1, or kOff when
// the scheme is off), line-art flag (0 or 1), text colour, background colour.
// An off scheme has every other byte zero (see off()).
struct ReadingColours {
  static constexpr std::uint8_t kOff = 2;

  std::uint8_t only_black = kOff;
  std::uint8_t line_art = 0;
  Rgb text{};
  Rgb background{};

  // The scheme that leaves pages as they are.
  static constexpr ReadingColours off() { return {}; }
  constexpr bool is_off() const { return only_black == kOff; }

  // Two schemes are equal when both are off or when all eight bytes agree.
  friend constexpr bool operator==(const ReadingColours& a, const ReadingColours& b) {
    if (a.is_off() || b.is_off()) return a.is_off() && b.is_off();
    return a.only_black == b.only_black && a.line_art == b.line_art && a.text == b.text &&
           a.background == b.background;
  }
};
static_assert(sizeof(ReadingColours) == 8);

// Builds a scheme from a mode and its options, or answers the refusal text.
// Modes: "off" (everything else ignored), "black-on-white", "white-on-black",
// "yellow-on-black", "green-on-black" (their colours; text and background
// ignored) and "custom" (text and background both required, each "#" and
// six hexadecimal digits of either case). only_black defaults to false,
// line_art to true.
std::expected<ReadingColours, std::string> parse(std::string_view mode, std::optional<std::string_view> text,
                                                 std::optional<std::string_view> background,
                                                 std::optional<bool> only_black,
                                                 std::optional<bool> line_art);

// "off"; a named scheme's name when the colours are that scheme's, only
// black is clear and line art is set; otherwise "custom".
std::string_view name(const ReadingColours& scheme);

// The colours as "#rrggbb" (lower-case digits); nothing when off.
std::optional<std::string> text_hex(const ReadingColours& scheme);
std::optional<std::string> background_hex(const ReadingColours& scheme);

// What a paint draws: text (fill or stroke of glyphs) or line art (filled or
// stroked paths). Images and shadings are never remapped.
enum class PaintKind : std::uint8_t { Text, LineArt };

// A paint is near-black when none of its channels exceeds this value (25 %).
inline constexpr std::uint8_t kNearBlackMaxChannel = 64;

// The colour the renderer draws a solid paint in, or nothing to keep the
// paint's own colour: nothing when the scheme is off, for line art when
// line_art is clear, and (with only_black) for a paint that is not
// near-black. With only_black a near-black paint becomes the text colour.
// Without it the paint's luminance (Rec. 601 weights) mixes the two colours:
// black gives the text colour, white the background colour, greys lie in
// between, so boxes, rules and shaded areas stay distinguishable.
std::optional<Rgb> map_paint(const ReadingColours& scheme, PaintKind kind, Rgb paint);

// The colour the page is cleared to: the background colour, or white when
// the scheme is off.
Rgb background(const ReadingColours& scheme);

}  // namespace vexa::render::reading
