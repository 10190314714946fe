// Small exact rules about page items that the tools share: crop fractions
// of an added image, hit-testing an image placement, finding a paragraph
// again after the page changed, carrying per-line alignments through a text
// edit and placing a pasted copy. Each is a pure function over values.
//
// The Bates start number of a header or footer is marks::bates_start
// (edit/marks.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "edit/images/images.hpp"

namespace vexa::edit {

// The largest part of an image that cropping may trim from each axis; the
// comparison allows for floating-point error in sums equal to it.
inline constexpr double kMaxCropTrim = 0.9500000009999999;

// Whether [left, bottom, right, top] may crop an added image: each finite,
// from 0 to under 1, left + right and bottom + top at most 0.95.
bool valid_crop_fractions(const std::array<double, 4>& fractions);

namespace images {

// Whether a point in page space hits the placement: inside its visible
// rectangle (edges included), inside the image's unit square (not checked
// for a form) and inside every clip by the clip's fill rule.
bool placement_contains_point(const ImagePlacement& placement, Point point);

// The winding number of a closed path around a point (every subpath closed;
// curves followed by short line segments).
std::int64_t winding_number(const Path& path, Point point);

}  // namespace images

// One paragraph as the text editor lists it.
struct ListedParagraph {
  std::string text;
  Rect rect{0, 0, 0, 0};
};

// Where a remembered paragraph is now: the same text byte for byte and each
// corner coordinate within 0.01; tried at `index` first, then from the
// start. None when no paragraph matches.
std::optional<std::size_t> find_paragraph(const ListedParagraph& remembered,
                                          std::span<const ListedParagraph> current, std::size_t index);

// Alignment value of a line without its own alignment.
inline constexpr std::uint8_t kUnsetAlign = 255;

// The per-line alignments of a text box's new text, carried from those of
// its old text: unchanged leading and trailing lines keep theirs, inserted
// lines take their neighbour's, trailing unset values are dropped. `caret`
// is a byte offset into the new text, used to tell which of several equal
// lines was inserted.
std::vector<std::uint8_t> carry_line_aligns(std::string_view old_text, std::string_view new_text,
                                            std::span<const std::uint8_t> old_aligns,
                                            std::optional<std::size_t> caret = std::nullopt);

// The distance between successive pasted copies on one page.
inline constexpr double kPasteStep = 18;

// The rectangle of a pasted copy of `source` on a page of the given size:
// at `position` (its top-left corner) when given, else stepped down and
// right by 18 points per copy already there, and kept on the page. Any
// non-finite input returns `source` unchanged.
Rect paste_position(const Rect& source, double page_width, double page_height, std::uint64_t copies,
                    std::optional<images::Point> position = std::nullopt);

}  // namespace vexa::edit
