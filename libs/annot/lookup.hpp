// Finding a comment by (page, index) — the 0-based page in document order
// and the 0-based position of its entry in the page's /Annots, every entry
// counted — and telling fill-and-sign items (typed text, marks, signatures,
// initials) from other comments.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "annot/error.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::annot {

// A comment's object and the page object that lists it.
struct CommentRef {
  cos::ObjectId id;
  cos::ObjectId page;
  friend bool operator==(const CommentRef&, const CommentRef&) = default;
};

// The object of comment `comment` on page `page`. An annotation dictionary
// written directly inside /Annots is first stored as an object of its own
// and its entry replaced by a reference, so that edits always work on
// indirect annotations (asking again gives the same id). PageMissing past
// the last page; CommentMissing past the last entry or for an entry that is
// neither a dictionary nor a reference to a dictionary or stream. A failure
// leaves the document as it was.
std::expected<CommentRef, Error> comment_ref(cos::Document& document, std::uint64_t page,
                                             std::uint64_t comment);
// comment_ref's object id alone.
std::expected<cos::ObjectId, Error> comment_id(cos::Document& document, std::uint64_t page,
                                               std::uint64_t comment);

// Whether an annotation is a fill-and-sign item: /SVFillSign true, typed
// text (a FreeText whose /IT is FreeTextTypeWriter), a Stamp named as one of
// the marks or the typed signature, a picture initials or signature stamp,
// or an Ink drawing whose /Subj is exactly "Signature". Values other than
// /Name are resolved; /Name must be stored directly.
bool is_fill_sign(const cos::Document& document, const cos::Dictionary& annotation);

// Whether any visible annotation of the document (neither Hidden nor NoView
// set in /F) is a fill-and-sign item. False without a page tree.
bool has_fill_sign(const cos::Document& document);

// The /SVPicture reference of a picture initials or signature stamp, none for
// any other entry. Does not turn direct dictionaries into objects.
std::expected<std::optional<cos::ObjectId>, Error> picture_stamp_image(const cos::Document& document,
                                                                       std::uint64_t page,
                                                                       std::uint64_t comment);

// /SVPictureRotate of the entry as 0, 90, 180 or 270: an integer (or a real
// without fraction) reduced into 0..359 and down to a multiple of 90; 0 for
// anything else.
std::expected<int, Error> picture_stamp_rotation(const cos::Document& document, std::uint64_t page,
                                                 std::uint64_t comment);

// Prepares a page (of a copy of the document) to show only the given
// comments: keeps, in /Annots order, the listed entries that have a normal
// appearance, writes them as the page's /Annots and removes the page's
// /Contents. False, with nothing changed, when none of them has one.
// CommentMissing for an index past the end of /Annots.
std::expected<bool, Error> comment_appearances(cos::Document& document, std::uint64_t page,
                                               std::span<const std::uint64_t> comments);

}  // namespace vexa::annot
