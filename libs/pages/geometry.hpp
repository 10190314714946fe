// The display geometry of a page: its visible box, rotation, user unit, and
// the matrix from displayed-page coordinates to PDF user space.
//
// Every function reads a page dictionary (normally a PageEntry's, which
// carries the inherited keys) and resolves references through the document.
// None fails: unusable values give the defaults (US Letter, rotation 0,
// user unit 1).
#pragma once

#include <array>
#include <optional>

#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::pages {

// A rectangle with x0 <= x1 and y0 <= y1 (lower-left, upper-right corners).
struct Rect {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// [a b c d e f]: (x, y) maps to (a*x + c*y + e, b*x + d*y + f).
using Matrix = std::array<double, 6>;

// A width and height in units of 1/72 inch.
struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The media box of a page without a usable one: US Letter.
inline constexpr Rect kLetter{0, 0, 612, 792};
// The range of /UserUnit.
inline constexpr double kMinUserUnit = 1.0;
inline constexpr double kMaxUserUnit = 75000.0;

// A rectangle value: an array (after resolving) holding exactly four finite
// numbers once its non-number elements are skipped, normalised so that the
// corners are ordered. Nothing for no value or anything else.
std::optional<Rect> read_rect(const cos::Document& document, const cos::Object* value);

// The visible page: the media box (US Letter when unusable), cut to the crop
// box when the two overlap with a non-zero area.
Rect page_box(const cos::Dictionary& page, const cos::Document& document);

// /Rotate as 0, 90, 180 or 270: an integer (or an integral finite real)
// taken modulo 360; anything that is not a multiple of 90 gives 0.
int rotation(const cos::Dictionary& page, const cos::Document& document);

// The rotation a /Rotate number gives, as rotation() reads it: an integer,
// or a real that is finite and has no fraction, taken modulo 360; 0 for
// any other real and for a turn that is no multiple of 90.
int rotation_of_integer(std::int64_t degrees);
int rotation_of_real(double degrees);

// The rotation of the page object `page`: its own /Rotate or the nearest
// ancestor's (through at most 64 /Parent links, each followed once), read as
// rotation() reads it; 0 when none has one.
int inherited_rotation(const cos::Document& document, cos::ObjectId page);

// /UserUnit clamped to 1..75000; 1 when missing, unusable, below 1 or NaN.
double user_unit(const cos::Dictionary& page, const cos::Document& document);

// Maps displayed-page coordinates (origin at the displayed lower-left corner,
// x right, y up, in 1/72 inch) to user space.
Matrix display_geometry(const cos::Dictionary& page, const cos::Document& document);

// The displayed page's size in 1/72 inch: the visible box times the user
// unit, width and height exchanged for rotations 90 and 270.
Size display_geometry_scaled(const cos::Dictionary& page, const cos::Document& document);

}  // namespace vexa::pages
