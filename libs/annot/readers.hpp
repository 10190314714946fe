// Tolerant readers of annotation dictionary entries shared by the appearance
// builders, the comment edits, the comment list and flattening: colours, the
// rectangle differences, the default-appearance string of text comments,
// text strings, line endings and which subtypes count as comments. A missing
// or malformed entry gives a defined answer, never an error. Apart from
// read_text, the readers take values as stored (no reference is followed).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "annot/geometry.hpp"
#include "annot/kinds.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::annot {

namespace appearance {

// What a colour entry (C or IC) holds: no colour (the key is absent or the
// array empty: transparent), an RGB colour, or something unreadable.
struct ColourEntry {
  enum class State : std::uint8_t { Absent, Colour, Invalid };
  State state = State::Absent;
  Rgb rgb{};  // Colour only; not clamped

  static ColourEntry absent() { return {}; }
  static ColourEntry colour(const Rgb& rgb) { return {State::Colour, rgb}; }
  static ColourEntry invalid() { return {State::Invalid, {}}; }

  bool is_invalid() const { return state == State::Invalid; }
  // The colour, or none when absent or invalid.
  std::optional<Rgb> rgb_or_none() const {
    return state == State::Colour ? std::optional<Rgb>(rgb) : std::nullopt;
  }
  friend bool operator==(const ColourEntry&, const ColourEntry&) = default;
};

// The colour under `key`: an array of 0 (none), 1 (gray), 3 (RGB) or 4
// (CMYK, converted) numbers. Another length, another kind, an element that is
// not a number or not finite make it invalid.
ColourEntry read_colour(const cos::Dictionary& dict, std::string_view key);

// The text colour (each component 0..1) and font size (above 0, at most 400)
// of a free-text comment's DA string; black and 12 where DA does not say.
struct TextStyle {
  Rgb colour{0, 0, 0};
  double size = 12;
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};
TextStyle da_text_style(const cos::Dictionary& dict);

// The stroke colour a text box keeps in its DA ("g G" or "r g b RG", the
// last one written wins), each component 0..1; none when DA sets none.
std::optional<Rgb> da_border_colour(const cos::Dictionary& dict);

}  // namespace appearance

// The four RD values (left, bottom, right, top), each raised to at least 0;
// none unless RD is an array of exactly four finite numbers above -0.001.
std::optional<std::array<double, 4>> rect_inset(const cos::Dictionary& dict);

// "r g b RG\n" and "r g b rg\n" with the components written by fmt_number;
// not clamped.
std::string stroke_colour_op(const Rgb& rgb);
std::string fill_colour_op(const Rgb& rgb);

// The text under `key` (a reference is followed): a string decoded as a PDF
// text string or a name's bytes, without leading and trailing U+0000 and,
// except for the Contents of a typewriter FreeText, without leading and
// trailing white space. None for another kind or a text that is empty or
// only white space.
std::optional<std::string> read_text(const cos::Document& document, const cos::Dictionary& dict,
                                     std::string_view key);

// The line endings of a Line or PolyLine (two: start and end; None, None
// without LE) or of a callout FreeText (one); none for another subtype, a
// FreeText without CL, or an LE that is not readable for its subtype.
std::optional<std::vector<LineEnding>> line_endings(const cos::Dictionary& dict);

// The annotation flags F of the object (a dictionary or a stream's
// dictionary) as an integer: an Integer, or a Real without fraction; 0 when
// absent, of another kind or out of the 32-bit range. Bit 128 is Locked.
std::uint32_t flags(const cos::Document& document, cos::ObjectId id);
inline constexpr std::uint32_t kLockedFlag = 128;

// False for the subtypes that are not comments (3D, Link, Popup, Movie,
// Widget, Screen, TrapNet, RichMedia, Watermark, PrinterMark, compared
// exactly); true for every other name.
bool is_comment_subtype(std::string_view subtype);

}  // namespace vexa::annot
