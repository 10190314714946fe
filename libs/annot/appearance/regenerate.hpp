// Drawing a comment's normal appearance again from its dictionary: the
// choice of builder by /Subtype, the Form XObject it gives, and installing
// that stream as the annotation's /AP /N. Every comment edit that shows ends
// here; so do comment creation and flattening.
#pragma once

#include <expected>
#include <optional>

#include "annot/error.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::annot {

// Draws the comment object again after a change. Refuses with the check of
// check_redraw (Error::kept) when a drawn appearance would lose characters
// the standard fonts cannot draw; otherwise as appearance::regenerate.
// Nothing is written on a refusal.
std::expected<void, Error> redraw_comment(cos::Document& document, std::uint32_t number,
                                          std::uint16_t generation);

// redraw_comment, and on failure `previous` is stored back as the object (a
// dictionary object), undoing the edit that preceded the redraw; the
// redraw's error is returned.
std::expected<void, Error> redraw_or_restore(cos::Document& document, std::uint32_t number,
                                             std::uint16_t generation, cos::Dictionary previous);

}  // namespace vexa::annot

namespace vexa::annot::appearance {

// Draws and installs the comment's normal appearance without the redraw
// check (for comments the program has just written). A free-text comment
// whose text the standard fonts cannot draw is drawn in the built-in face
// when it can be; otherwise the standard fonts draw it and the first
// undrawable character is recorded under SVUndrawn. Error::cannot_restyle
// with the /Subtype text when no appearance can be drawn; nothing is then
// written.
std::expected<void, Error> regenerate(cos::Document& document, std::uint32_t number,
                                      std::uint16_t generation);

// The appearance build gives, for a picture stamp carrying over the
// /Matrix of its current normal appearance (references followed), so that
// the picture keeps its orientation.
std::optional<cos::Stream> build_for_dict(const cos::Document& document, const cos::Dictionary& dict);

// The annotation dictionary as its appearance is drawn from: the entries
// drawing reads (and those of /BS and /BE) with their indirect values taken
// in, and a Rect grown to hold the points the comment is drawn through when
// it misses them. What build_for_dict draws depends on nothing else of the
// annotation, so it is also what a cache of drawings is keyed by.
cos::Dictionary drawing_dictionary(const cos::Document& document, const cos::Dictionary& dict);

// The normal appearance of the annotation drawn from its direct values (no
// reference is followed), or none when the program cannot draw it: no
// drawing context, a subtype without a builder, or a builder that declines.
// Measuring lines and polygons get their measured value as a label.
std::optional<cos::Stream> build(const cos::Dictionary& dict);

// Longest measured value, in characters, drawn as a label.
inline constexpr std::size_t kMaxMeasureLabel = 256;

// Stores `stream` as a new object and points the annotation's /AP /N at it:
// the other entries of the old /AP stay, except /D and /R; /AS goes; a note
// or attachment icon gets a 20 by 20 /Rect at the top-left corner of its
// old one; SVUndrawn records the first character the standard fonts cannot
// draw (none when `embedded_font`). `dict` is the annotation's dictionary
// the stream was drawn from. An annotation object that is neither a
// dictionary nor a stream gives the object layer's not-a-dictionary error
// (the new stream object stays behind, unreferenced).
std::expected<void, Error> install(cos::Document& document, std::uint32_t number, std::uint16_t generation,
                                   const cos::Dictionary& dict, cos::Stream stream, bool embedded_font);

}  // namespace vexa::annot::appearance
