/*
 * Turns picture bytes into an XObject of the document and works out where it is drawn. The bytes
 * themselves, not the name, decide between the PDF route and the image import, and both report a
 * natural size. Posters and stamps share one fitting routine; a poster's size is checked before it
 * is fitted.
 */
#include "engine/edits/pictures.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "create/image_pdf.hpp"
#include "engine/dispatch.hpp"
#include "organize/import/import.hpp"

namespace vexa::engine {

namespace {

constexpr std::string_view kPdfHeader = "%PDF-";
// The longer side of a picture stamp dropped at a point.
constexpr double kDroppedStampSide = 200;

bool all_finite(const Rect& rect) {
  return std::ranges::all_of(rect, [](double v) { return std::isfinite(v); });
}

bool positive(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

// The whole marker must fit in the window, so the last offset at which it is accepted is 1019
// (1024 - 5).
bool is_pdf_picture(cos::BytesView bytes) {
  if (bytes.size() <= 4) return false;
  const std::size_t window = std::min(bytes.size(), kPdfHeaderWindow);
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()), window);
  return head.find(kPdfHeader) != std::string_view::npos;
}

std::expected<PictureXObject, Error> picture_xobject(cos::Document& document, const PictureSource& source) {
  // A source without bytes becomes an empty view, which is not a PDF and so goes to the image
  // import.
  const cos::BytesView bytes = source.bytes ? source.bytes->view() : cos::BytesView{};
  if (is_pdf_picture(bytes)) {
    auto pdf = open_source_pdf(source.name, source.bytes);
    if (!pdf) return std::unexpected(pdf.error());
    auto form = organize::page_to_form_xobject(document, *pdf, source.page);
    if (!form) return std::unexpected(Error::wrapped(Error::Kind::Organize, form.error().fmt()));
    return PictureXObject{form->id, form->width, form->height, false};
  }
  auto placed = create::image_to_pdf(document, source.name, bytes);
  if (!placed) return std::unexpected(Error::create(placed.error().fmt()));
  return PictureXObject{placed->id, placed->width, placed->height, true};
}

std::expected<Poster, Error> poster_xobject(cos::Document& document, const Rect& rect,
                                            const PictureSource& source) {
  auto picture = picture_xobject(document, source);
  if (!picture) return std::unexpected(picture.error());
  // fit_picture answers an unusable size with the whole box, so such a size has to be refused
  // before the fit.
  const bool sized = std::isfinite(picture->width) && std::isfinite(picture->height) && picture->width > 0 &&
                     picture->height > 0;
  if (!sized)
    return std::unexpected(Error::cannot_use(fmt::format("{}: the poster has no area", source.name)));
  return Poster{picture->id, picture->width, picture->height,
                fit_picture(rect, picture->width, picture->height), picture->image};
}

Rect fit_picture(const Rect& rect, double width, double height) {
  if (!all_finite(rect)) return rect;
  const Rect box{std::min(rect[0], rect[2]), std::min(rect[1], rect[3]), std::max(rect[0], rect[2]),
                 std::max(rect[1], rect[3])};
  const double dw = box[2] - box[0];
  const double dh = box[3] - box[1];
  if (!(positive(dw) && positive(dh) && positive(width) && positive(height))) return box;
  // The tighter side sets the scale: a 50 x 50 picture in {0, 0, 200, 100} gets k = min(2, 4) = 2
  // and lands at {50, 0, 150, 100}.
  const double k = std::min(dh / height, dw / width);
  const double w = k * width;
  const double h = k * height;
  // Matching proportions give back the exact corners, without the rounding of going through the
  // centre and half sizes.
  if (std::abs(w - dw) <= 1e-9 * dw && std::abs(h - dh) <= 1e-9 * dh) return box;
  const double cx = (box[0] + box[2]) / 2;
  const double cy = (box[1] + box[3]) / 2;
  return {cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
}

Rect picture_stamp_rect(const Rect& rect, double width, double height) {
  // Only two equal corners make a point. A rectangle flat in one direction goes to fit_picture,
  // which returns it normalised.
  if (rect[0] == rect[2] && rect[1] == rect[3]) {
    // Scales down but never up: 400 x 100 gets k = 0.5 and becomes 200 x 50, while 100 x 50 keeps
    // its size.
    const double k = std::min(kDroppedStampSide / std::max(width, height), 1.0);
    const double hw = k * width / 2;
    const double hh = k * height / 2;
    return {rect[0] - hw, rect[1] - hh, rect[0] + hw, rect[1] + hh};
  }
  return fit_picture(rect, width, height);
}

}  // namespace vexa::engine
