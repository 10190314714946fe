// The five boxes of a page (media, crop, bleed, trim, art): reading the
// effective boxes of every page, setting or resetting one kind of box on a
// list of pages, and the rectangle readers that page import shares.
//
// Coordinates are user space in points as stored in the file; neither
// /Rotate nor /UserUnit is applied here.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "organize/error.hpp"
#include "pages/geometry.hpp"

namespace vexa::organize {

// A rectangle x0, y0, x1, y1 with x0 <= x1 and y0 <= y1.
using Rect = pages::Rect;

// The kinds of box, in the order PageBoxes holds them.
enum class BoxKind : std::uint8_t { Media = 0, Crop = 1, Bleed = 2, Trim = 3, Art = 4 };

// The page dictionary key of a kind ("MediaBox", ...).
std::string_view box_key(BoxKind kind);

// The effective boxes of one page: media, crop, bleed, trim, art.
struct PageBoxes {
  std::array<Rect, 5> boxes{};

  const Rect& operator[](BoxKind kind) const { return boxes[static_cast<std::size_t>(kind)]; }
  Rect& operator[](BoxKind kind) { return boxes[static_cast<std::size_t>(kind)]; }
  friend bool operator==(const PageBoxes&, const PageBoxes&) = default;
};

// What set_page_boxes does to the chosen box.
struct BoxChange {
  // Return the box to its default.
  struct Reset {
    friend bool operator==(const Reset&, const Reset&) = default;
  };
  // Set the box to this rectangle (any corner order).
  struct Rect {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
  };
  // Set the box to the media box shrunk by these margins, in points.
  struct Margins {
    double left = 0;
    double bottom = 0;
    double right = 0;
    double top = 0;
    friend bool operator==(const Margins&, const Margins&) = default;
  };

  std::variant<Reset, Rect, Margins> value;

  static BoxChange reset() { return {Reset{}}; }
  static BoxChange rect(double x0, double y0, double x1, double y1) { return {Rect{x0, y0, x1, y1}}; }
  static BoxChange margins(double left, double bottom, double right, double top) {
    return {Margins{left, bottom, right, top}};
  }
  friend bool operator==(const BoxChange&, const BoxChange&) = default;
};

// The kind a typed box name stands for: ASCII case is ignored and trailing
// "box" repetitions are dropped ("CropBox", "crop", "cropboxbox"); none for
// anything else.
std::optional<BoxKind> parse_box_name(std::string_view text);

// One PageBoxes per page, in page order. Unreadable boxes fall back to their
// defaults: the media box to US Letter, the crop box to the media box, the
// bleed, trim and art boxes to the crop box.
std::expected<std::vector<PageBoxes>, Error> page_boxes(const cos::Document& document);

// Sets or resets one kind of box on the listed pages (0-based, in the order
// given). Every index and every resulting rectangle is checked before the
// first page is changed. A new box other than the media box is cut to the
// page's media box. Resetting a crop box that the page inherits writes the
// media box as the page's own crop box, so the inherited one stops applying.
std::expected<void, Error> set_page_boxes(cos::Document& document, const std::vector<std::uint64_t>& indexes,
                                          BoxKind kind, const BoxChange& change);

// A rectangle value: an array (after resolving) that holds exactly four
// finite numbers once its other elements are skipped, normalised. None for
// no value and anything else.
std::optional<Rect> read_rect(const cos::Document& document, const cos::Object* value);

// The rectangle under the key, read as read_rect does except that the four
// numbers are not required to be finite.
std::optional<Rect> number_array(const cos::Document& document, const cos::Dictionary& dictionary,
                                 std::string_view key);

// The BadBox error with this text.
Error bad_box(std::string_view text);

}  // namespace vexa::organize
