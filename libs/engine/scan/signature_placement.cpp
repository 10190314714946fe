/*
 * Places a signature on a page, either as a picture stamp or as typed text turned into outlines.
 * The given point is the middle of the edge where the writing starts, and the signature runs from
 * there towards +x, +y, -x or -y for rotations 0, 90, 180 and 270. add_signature wraps the
 * rectangle and the PNG bytes into an edit, while typed_signature_of scales font contours into
 * fractions of its rectangle. Input that gives no finite rectangle yields nullopt.
 */
#include "engine/scan/signature_placement.hpp"

#include <algorithm>
#include <cmath>

namespace vexa::engine::fill_sign {

std::optional<Rect> signature_rect(double width, double height, std::uint16_t rotation, const Point& at,
                                   bool initials) {
  const auto [ax, ay] = at;
  if (!std::isfinite(ax) || !std::isfinite(ay)) return std::nullopt;
  const double tall = initials ? kInitialsHeight : kSignatureHeight;
  const double across = kPictureWidth / width;
  const double down = tall / height;
  // One scale for both directions keeps the proportions, and the smaller one makes the picture fit
  // both the width and the height allowed.
  const double s = std::isnan(down) ? across : std::min(across, down);
  const double pw = width * s;
  const double ph = height * s;
  // Also catches a picture of 0 x 0, whose infinite scale times zero is not a number.
  if (!std::isfinite(pw) || !std::isfinite(ph)) return std::nullopt;
  switch (rotation) {
    case 90: return Rect{ax - ph / 2, ay, ax + ph / 2, ay + pw};
    case 180: return Rect{ax - pw, ay - ph / 2, ax, ay + ph / 2};
    case 270: return Rect{ax - ph / 2, ay - pw, ax + ph / 2, ay};
    default: return Rect{ax, ay - ph / 2, ax + pw, ay + ph / 2};
  }
}

std::optional<EditOp> add_signature(const signature_scan::SignatureImage& image, std::uint64_t page,
                                    std::uint16_t rotation, const Point& at, bool initials,
                                    std::string_view author) {
  const auto rect = signature_rect(image.width, image.height, rotation, at, initials);
  if (!rect || !image.png) return std::nullopt;
  EditOp::AddPictureStamp stamp;
  stamp.page = page;
  stamp.rect = *rect;
  // The stamp gets its own copy of the PNG bytes, so the shared image stays untouched.
  stamp.picture = PictureSource{"signature.png", cos::ByteBuffer::adopt(cos::Bytes(image.png->begin(), image.png->end())), 0};
  stamp.stamp_name = initials ? "Initials" : "Signature";
  stamp.author = std::string(author);
  EditOp::Batch batch;
  batch.label = initials ? "Add initials" : "Add signature";
  batch.ops.emplace_back(std::move(stamp));
  return EditOp(std::move(batch));
}

std::optional<annot::comment::TypedSignature> typed_signature_of(const fonts::SignatureOutline& outline,
                                                                 const Point& at, std::uint16_t rotation,
                                                                 double height) {
  if (outline.contours.empty() || !(outline.advance > 0)) return std::nullopt;
  // The box starts from the font's advance, ascender and descender and only grows where a glyph
  // reaches beyond them, so short letters don't get blown up to the full height.
  double min_x = 0, max_x = outline.advance, min_y = outline.descender, max_y = outline.ascender;
  for (const auto& contour : outline.contours) {
    for (const auto& p : contour) {
      if (std::isnan(p.x) || std::isnan(p.y)) continue;
      min_x = std::min(min_x, p.x);
      max_x = std::max(max_x, p.x);
      min_y = std::min(min_y, p.y);
      max_y = std::max(max_y, p.y);
    }
  }
  const auto [ax, ay] = at;
  // The negated comparisons also refuse values that are not a number.
  if (!(height > 0) || !(max_x - min_x > 0) || !std::isfinite(ax)) return std::nullopt;
  // The floor keeps the divisions by the box height away from zero.
  const double bh = std::max(max_y - min_y, 0.1);
  const double ph = height;
  // The width follows from the height: at height 20, a box 2 high and 5 wide becomes 50 wide.
  const double pw = height / bh * (max_x - min_x);
  if (!std::isfinite(ay) || !std::isfinite(height) || !std::isfinite(pw)) return std::nullopt;
  annot::comment::TypedSignature out;
  switch (rotation) {
    case 90: out.rect = {ax - ph / 2, ay, ax + ph / 2, ay + pw}; break;
    case 180: out.rect = {ax - pw, ay - ph / 2, ax, ay + ph / 2}; break;
    case 270: out.rect = {ax - ph / 2, ay - pw, ax + ph / 2, ay}; break;
    default: out.rect = {ax, ay - ph / 2, ax + pw, ay + ph / 2}; break;
  }
  out.outline.reserve(outline.contours.size());
  for (const auto& contour : outline.contours) {
    std::vector<annot::Point>& shape = out.outline.emplace_back();
    shape.reserve(contour.size());
    for (const auto& p : contour) {
      if (std::isnan(p.x) || std::isnan(p.y)) continue;
      // Fractions of the box, u along the writing and v upwards from its bottom. The switch turns
      // them to match the rectangle: at rotation 90, u 0.2 and v 0.7 become the point (0.3, 0.2).
      const double u = (p.x - min_x) / (max_x - min_x);
      const double v = (p.y - min_y) / bh;
      switch (rotation) {
        case 90: shape.push_back({1 - v, u}); break;
        case 180: shape.push_back({1 - u, 1 - v}); break;
        case 270: shape.push_back({v, 1 - u}); break;
        default: shape.push_back({u, v}); break;
      }
    }
  }
  return out;
}

std::optional<annot::comment::TypedSignature> typed_signature(const Point& at, std::string_view text,
                                                              std::uint16_t rotation, double height) {
  return typed_signature_of(fonts::fill_sign_font(text), at, rotation, height);
}

}  // namespace vexa::engine::fill_sign
