// Two geometric edits of existing comments. Resizing gives a comment a new
// rectangle and adapts what it holds: a drawing's strokes are stretched
// into the new box (keeping the margins they had), a text box keeps the
// shape of its border, rectangles and ovals are drawn again in the new box
// and a stamp's rectangle is simply replaced. Erasing removes the parts of a
// drawing's strokes an eraser of a given radius passes over, splitting
// strokes where they are cut, and deletes the drawing when nothing is left.
//
// Both either succeed or leave the document exactly as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "annot/create.hpp"
#include "annot/error.hpp"
#include "annot/geometry.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::annot {

// A segment of a stroke is cut into at most this many pieces when erasing.
inline constexpr std::size_t kMaxErasePieces = 2000;
// The most points of strokes one erase examines, the dense points of every
// stroke together: a larger drawing is refused rather than worked on for
// minutes.
inline constexpr std::uint64_t kMaxErasePoints = 20'000'000;
// The most distance tests one erase makes (dense points times segments of
// the eraser path).
inline constexpr std::uint64_t kMaxEraseChecks = 1'000'000'000;

// Gives the comment the rectangle (corners in any order): drawings
// (strokes mapped into it less their margins), rectangles, ovals, text
// boxes (their text area follows the border shape) and stamps. Refuses
// locked comments, other kinds ("{kind} comments can't be resized") and
// rectangles that are not finite, not below 1e7 or too small ("invalid
// rectangle (too small)").
std::expected<void, Error> resize_comment(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                          const Rect& rect, const EditStamp& stamp);

// Erases the parts of an Ink drawing's strokes within `radius` of the path
// (a point or a polyline). True when anything was erased (also when the
// drawing went altogether and was deleted with its pop-up and replies);
// false, with nothing changed, when the eraser touched nothing.
std::expected<bool, Error> erase_ink(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                     std::span<const Point> path, double radius, const EditStamp& stamp);

// The strokes of an Ink drawing: one per element of /InkList that resolves
// to an array, made of consecutive pairs of its numbers (other elements
// skipped, an odd last number dropped); an element that is not an array
// gives an empty stroke. No strokes without a usable /InkList.
std::vector<std::vector<Point>> ink_strokes(const cos::Document& document, const cos::Dictionary& dict);

// The strokes left after erasing along `path` with `radius`: each stroke
// made dense (segments cut into pieces of about radius / 2, at most
// kMaxErasePieces), split at every erased point, pieces of fewer than two
// points dropped. `erased` tells whether any point was within reach. None
// when the dense points would exceed kMaxErasePoints or the distance tests
// kMaxEraseChecks.
struct EraseResult {
  std::vector<std::vector<Point>> strokes;
  bool erased = false;
};
std::optional<EraseResult> erase_strokes(std::span<const std::vector<Point>> strokes,
                                         std::span<const Point> path, double radius);

}  // namespace vexa::annot
