// Edits of one existing comment, addressed by (page, index) as every comment
// operation is: its author, subject and note icon, its Locked flag, a
// checkmark reply, the points of a line or polygon, its position, the
// orientation of a picture stamp's appearance, and removing a comment with
// its pop-up and replies.
//
// Every edit either succeeds or leaves the document exactly as it was: the
// checks come first, and a failure after the first change (a store, a
// redraw) puts the whole document back, including objects added on the way.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "annot/create.hpp"
#include "annot/error.hpp"
#include "annot/geometry.hpp"
#include "cos/document.hpp"

namespace vexa::annot {

// The icon argument of set_note_icon that keeps the current icon.
inline constexpr std::uint8_t kKeepIcon = 255;
// The most points move_points accepts.
inline constexpr std::size_t kMaxMovedPoints = 100'000;
// Offsets of move_comment stay strictly below this magnitude.
inline constexpr double kMaxOffset = 1e7;

// The refusal of the edits that change a locked comment's look or place.
Error comment_locked();

// Sets /T (author) and /Subj (subject) when given, and /Name to the icon
// (a NoteIcon position; kKeepIcon keeps it) of a sticky note; dates the
// comment. Only a changed icon is redrawn. Refuses a locked comment, an icon
// for anything but a sticky note and an icon position outside the
// vocabulary.
std::expected<void, Error> set_note_icon(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                         const std::optional<std::string>& author,
                                         const std::optional<std::string>& subject, std::uint8_t icon,
                                         const EditStamp& stamp);

// Sets or clears the Locked bit (128) of /F, writing /F as an integer even
// where it was absent. Neither dated nor redrawn.
std::expected<void, Error> set_locked(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                      bool locked);

// Adds a hidden reply to the comment that carries the Marked or Unmarked
// state ("Marked set by {author}", "unknown" for an empty author) and
// returns the reply's index in the page's /Annots. The comment itself is not
// changed; a locked comment can be marked. Pop-ups cannot.
std::expected<std::uint64_t, Error> set_marked(cos::Document& document, std::uint64_t page,
                                               std::uint64_t index, bool marked, const std::string& author,
                                               const EditStamp& stamp);

// Gives a line (exactly two points), polygon or connected lines new points,
// checked as a new comment of that kind would be, with a /Rect that holds
// them, and redraws it. Refuses locked comments, measurements and more than
// kMaxMovedPoints points.
std::expected<void, Error> move_points(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                       std::span<const Point> points, const EditStamp& stamp);

// Shifts the comment by (dx, dy): /Rect and /L (first four numbers),
// /QuadPoints, /CL, /Vertices and every /InkList stroke, and its pop-up's
// /Rect. The appearance moves with /Rect and is not redrawn. Refuses locked
// comments, offsets that are not finite or not below kMaxOffset, and moves
// that would take one of the comment's coordinates to kMaxCoordinate or
// beyond.
std::expected<void, Error> move_comment(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                        const EditStamp& stamp, double dx, double dy);

// Turns a picture stamp's normal appearance for a page shown rotated by 90,
// 180 or 270 degrees by setting the stream's /Matrix; any other rotation
// does nothing, without looking at the comment.
std::expected<void, Error> rotate_picture_stamp(cos::Document& document, std::uint64_t page,
                                                std::uint64_t index, int page_rotation);

// Removes the entry at `index` from the page's /Annots together with the
// rest of its thread (its pop-up, replies, replies to replies and their
// pop-ups), other entries keeping their order. The removed objects stay in
// the object table, unreferenced by the page. The Locked bit is not
// consulted here; the deletion edit checks it.
std::expected<void, Error> remove_comment_thread(cos::Document& document, std::uint64_t page,
                                                 std::uint64_t index);

}  // namespace vexa::annot
