// The small PDF writers shared by the output of laid-out pages: numbers and
// colours in content streams, the outline path of a bordered box with its
// rounded or inverted corners, the names of the standard font resources and
// the default-appearance text made from them, appearance-state names, and
// the few direct objects the page and widget writers add (standard font
// dictionaries, JavaScript actions, empty form XObjects).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "fonts/standard14.hpp"
#include "xfa/layout/items.hpp"
#include "xfa/style.hpp"

namespace vexa::xfa {

// A number as content streams take it: at most three decimals, without
// trailing zeros; "0" for values that are not finite or whose magnitude is
// below 0.0005.
std::string pdf_number(double value);

// The three components of a colour by pdf_number, separated by spaces; the
// caller appends "rg" or "RG".
std::string pdf_rgb(const Color& color);

// The point (x, page_height - y) of a layout point as "x y".
std::string path_point(double page_height, double x, double y);

// The corners of a box in the order its outline runs: 0 top left, 1 top
// right, 2 bottom right, 3 bottom left.
using CornerRadii = std::array<double, 4>;
using CornerFlags = std::array<bool, 4>;

// The cubic curve of one corner ("c1 c2 end c "), bending inward for an
// inverted corner; empty for a corner above 3 or a radius of 0 or less.
std::string corner_curve(const layout::Rect& box, const CornerRadii& radii, const CornerFlags& inverted,
                         double page_height, std::size_t corner);

// For each corner listed: a line to the corner's start and its curve.
std::string corner_run(const layout::Rect& box, const CornerRadii& radii, const CornerFlags& inverted,
                       double page_height, std::span<const std::size_t> corners);

// The outline of a box as path operators in PDF coordinates, ending with a
// space: closed with "h" when neither edge is open; without the top edge,
// the bottom edge, or both (two separate side lines) for the pieces of a
// box split across pages.
std::string border_path(const layout::Rect& box, const CornerRadii& radii, const CornerFlags& inverted,
                        bool open_top, bool open_bottom, double page_height);

// A standard font as pages and default appearances name it.
struct StandardFontResource {
  std::string_view name;
  std::string_view base_font;
  fonts::Standard14 font;
};

// The twelve Helvetica, Courier and Times faces in the order of their
// resource table.
std::span<const StandardFontResource, 12> standard_font_resources();

// The resource of a family with its weight and posture.
const StandardFontResource& standard_font(layout::Family family, bool bold, bool italic);

// The default-appearance text of a font: "/{name} {size} Tf {r g b} rg".
std::string da_string(layout::Family family, bool bold, bool italic, double size, const Color& color);

// Type Font, Subtype Type1, BaseFont, Encoding WinAnsiEncoding.
cos::Dictionary standard_font_dict(std::string_view base_font);

// The name of the on state made from an export value: trimmed, white space,
// delimiters and control characters turned into "_"; "Yes" when nothing is
// left or the result would be "Off".
std::string state_name(std::string_view value);

// The action that runs a script: S JavaScript, JS the script's bytes.
cos::Dictionary js_action(std::string_view script);

// Adds a form XObject with an empty content and the box [0 0 width height];
// answers its reference.
cos::ObjectId empty_appearance(cos::Document& document, double width, double height);

}  // namespace vexa::xfa
