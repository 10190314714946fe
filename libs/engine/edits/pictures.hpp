// The picture step of the edits that place a picture: a picture file (an
// image, or a page of a PDF) becomes an XObject of the document, and is
// fitted into a rectangle keeping its proportions.
#pragma once

#include <expected>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "engine/edit_op.hpp"
#include "engine/session.hpp"

namespace vexa::engine {

// A picture stored in a document: its XObject, its natural size in points
// (an image's size at its own resolution, a page's form size), and whether
// it is an image (otherwise a page of a PDF).
struct PictureXObject {
  cos::ObjectId id;
  double width = 0;
  double height = 0;
  bool image = true;
};

// Where the picture step looks for the PDF header.
inline constexpr std::size_t kPdfHeaderWindow = 1024;

// Whether the bytes are a PDF: longer than four bytes and "%PDF-" lies
// wholly within their first kPdfHeaderWindow bytes.
bool is_pdf_picture(cos::BytesView bytes);

// Adds the picture to the document: the source's page of a PDF as a form
// XObject, anything else through the image import. A PDF that cannot be
// opened gives CannotUse "{name}: {reason}".
std::expected<PictureXObject, Error> picture_xobject(cos::Document& document, const PictureSource& source);

// The largest rectangle of the picture's proportions centred in `rect`
// (normalised first); the normalised rectangle itself when it already has
// them or when a size is not positive and finite, and `rect` as given when
// a coordinate is not finite.
Rect fit_picture(const Rect& rect, double width, double height);

// A model's poster stored in a document: the picture's XObject and natural
// size, the rectangle it is drawn in, and whether it is an image.
struct Poster {
  cos::ObjectId id;
  double width = 0;
  double height = 0;
  Rect rect{};
  bool image = true;
};

// Adds the poster picture and fits it into `rect`; a picture without a
// positive, finite size gives CannotUse "{name}: the poster has no area".
std::expected<Poster, Error> poster_xobject(cos::Document& document, const Rect& rect,
                                            const PictureSource& source);

// The rectangle of a picture stamp of this size (at least 1 x 1, already
// turned for the page) for the rectangle the caller gave: a point (equal
// corners) gets the picture centred on it, scaled so that its longer side
// is at most 200 points; any other rectangle gets the picture fitted in.
Rect picture_stamp_rect(const Rect& rect, double width, double height);

}  // namespace vexa::engine
