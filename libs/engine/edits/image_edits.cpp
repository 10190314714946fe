/*
 * Carries out one image edit in two possible ways. apply_image_op checks the request's numbers,
 * finds the placement, and has image_edit_of turn the request into one for the image editor. It
 * then looks for an added item whose stream draws that placement. If the item's properties can
 * hold the edit, edit_added_image changes them and the item is stored again; otherwise the item's
 * marks are taken off and the image editor changes the page content. The document is changed in
 * place along the way, so an error can leave it partly edited.
 */
#include "engine/edits/image_edits.hpp"

#include <fmt/format.h>

#include <cmath>
#include <numbers>
#include <utility>

#include "content/matrix.hpp"
#include "create/image_pdf.hpp"
#include "edit/added/added_edit.hpp"
#include "edit/added/added_items.hpp"
#include "edit/images/image_ops.hpp"
#include "edit/images/image_transform.hpp"
#include "edit/marks/place.hpp"
#include "pages/geometry.hpp"
#include "pages/page_tree.hpp"

namespace vexa::engine {
namespace {

using edit::Matrix;
using edit::Rect;
using ImageEdit = edit::images::ImageOperation;

// Below this magnitude a matrix entry counts as zero when an added image's
// properties take a transform.
constexpr double kAxisEpsilon = 1e-5;
// The smallest determinant of a transform request.
constexpr double kMinTransformDeterminant = 1e-9;
// Crop fractions and visible-box differences that count as a crop.
constexpr double kCropEpsilon = 1e-6;
constexpr double kVisibleEpsilon = 1e-4;

Error edit_error(std::string text) { return Error::wrapped(Error::Kind::Edit, std::move(text)); }
Error edit_error(const edit::Error& error) { return edit_error(error.fmt()); }

bool all_finite(std::span<const double> values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// The numbers of the request, before anything is looked up.
std::expected<void, Error> check_numbers(const ImageOp& op) {
  // A RotateBy angle is not looked at here; rotation_about_centre refuses a bad one when the
  // request is built.
  if (const auto* move = std::get_if<ImageOp::Move>(&op.value); move && !all_finite(move->rect)) {
    return std::unexpected(edit_error("invalid position"));
  }
  if (const auto* crop = std::get_if<ImageOp::Crop>(&op.value); crop && !all_finite(crop->rect)) {
    return std::unexpected(edit_error("invalid crop"));
  }
  if (const auto* transform = std::get_if<ImageOp::Transform>(&op.value)) {
    const Matrix& m = transform->matrix;
    // The determinant can overflow although each entry is finite (1e200 * 1e200), so it is checked
    // by itself. Its magnitude is compared because a mirroring matrix has a negative one. A scale
    // of 0.00001 on both axes gives 1e-10 and is refused.
    const double det = m[0] * m[3] - m[1] * m[2];
    if (!all_finite(m) || !std::isfinite(det) || !(std::abs(det) >= kMinTransformDeterminant)) {
      return std::unexpected(edit_error("the image transform must be finite and nonsingular"));
    }
  }
  return {};
}

// The request for the image editor.
std::expected<ImageEdit, Error> image_edit_of(cos::Document& document, const edit::ImagePlacement& placement,
                                              const ImageOp& op) {
  const Rect& b = placement.bounds;
  // Turns and flips go about the middle of what is seen, so a cropped image does not jump
  // sideways; Move works from the full bounds instead.
  const Rect centre = placement.visible.value_or(placement.bounds);
  const double cx = (centre[0] + centre[2]) / 2;
  const double cy = (centre[1] + centre[3]) / 2;
  // One overload for each alternative and no catch-all, so a new kind of edit does not compile
  // until it is handled here. The references point at locals of image_edit_of, which outlive the
  // visit.
  struct Visitor {
    cos::Document& document;
    const edit::ImagePlacement& placement;
    const Rect& b;
    const Rect& centre;
    double cx;
    double cy;

    std::expected<ImageEdit, Error> operator()(const ImageOp::Move& m) const {
      const Rect& t = m.rect;
      // Scale and shift that carry the old bounds onto the new rectangle. From {10, 10, 30, 20} to
      // {100, 50, 140, 70} both scales are 2 and the shifts are 100 - 20 = 80 and 50 - 20 = 30, so
      // the corner (30, 20) lands on (140, 70). The lower limit on the old size keeps a flat
      // placement from dividing by zero.
      const double sx = (t[2] - t[0]) / std::max(b[2] - b[0], 1e-6);
      const double sy = (t[3] - t[1]) / std::max(b[3] - b[1], 1e-6);
      return ImageEdit{ImageEdit::Transform{{sx, 0, 0, sy, t[0] - b[0] * sx, t[1] - b[1] * sy}}};
    }
    std::expected<ImageEdit, Error> operator()(const ImageOp::Rotate& r) const {
      return ImageEdit{
          ImageEdit::Transform{edit::images::turn_flip_matrix(centre, r.quarter_turns, false, false)}};
    }
    std::expected<ImageEdit, Error> operator()(const ImageOp::RotateBy& r) const {
      const std::optional<Matrix> m = rotation_about_centre(centre, r.degrees);
      if (!m) return std::unexpected(edit_error("the rotation angle must be a finite number"));
      return ImageEdit{ImageEdit::Transform{*m}};
    }
    std::expected<ImageEdit, Error> operator()(const ImageOp::Flip& f) const {
      // Mirrors x to 2 * cx - x: with the centre at 20, the edges 10 and 30 change places.
      if (f.horizontal) return ImageEdit{ImageEdit::Transform{{-1, 0, 0, 1, 2 * cx, 0}}};
      return ImageEdit{ImageEdit::Transform{{1, 0, 0, -1, 0, 2 * cy}}};
    }
    std::expected<ImageEdit, Error> operator()(const ImageOp::Crop& c) const {
      return ImageEdit{ImageEdit::Crop{c.rect}};
    }
    std::expected<ImageEdit, Error> operator()(const ImageOp::Replace& r) const {
      // Refused before the picture is converted, so nothing is added to the document for a form.
      if (placement.is_form) {
        return std::unexpected(edit_error("grouped Form artwork cannot be replaced with a bitmap"));
      }
      // A request without data hands an empty view to image_to_pdf, whose error is then the answer
      // if it refuses.
      const cos::BytesView bytes = r.data ? r.data->view() : cos::BytesView{};
      auto placed = create::image_to_pdf(document, r.name, bytes);
      if (!placed) return std::unexpected(Error::create(placed.error().fmt()));
      return ImageEdit{ImageEdit::Replace{placed->id}};
    }
    std::expected<ImageEdit, Error> operator()(const ImageOp::Delete&) const {
      return ImageEdit{ImageEdit::Delete{}};
    }
    std::expected<ImageEdit, Error> operator()(const ImageOp::Transform& t) const {
      return ImageEdit{ImageEdit::Transform{t.matrix}};
    }
    std::expected<ImageEdit, Error> operator()(const ImageOp::Arrange& a) const {
      // The enumerator's number is passed on as it stands, so renumbering Arrangement would change
      // what the editor is asked to do.
      return ImageEdit{ImageEdit::Arrange{static_cast<std::uint8_t>(a.which)}};
    }
    std::expected<ImageEdit, Error> operator()(const ImageOp::RemoveCrop&) const {
      return ImageEdit{ImageEdit::RemoveCrop{}};
    }
  };
  return std::visit(Visitor{document, placement, b, centre, cx, cy}, op.value);
}

// The reference of the /Contents entry that draws the placement, if it is
// one.
std::optional<cos::ObjectId> drawing_stream(const cos::Document& document, const pages::PageEntry& page,
                                            std::size_t stream_index) {
  // /Contents is either one stream or an array of them, and the array may itself sit behind a
  // reference, hence the resolve. For a single stream the unresolved entry is the reference
  // wanted, and index 0 is the only one that fits. With no result, apply_image_op goes straight to
  // the image editor.
  const cos::Object* contents = page.dictionary.get("Contents");
  if (contents == nullptr) return std::nullopt;
  const cos::ObjectPtr resolved = document.resolve(*contents);
  if (const cos::Array* items = resolved->as_array()) {
    if (stream_index >= items->size()) return std::nullopt;
    return (*items)[stream_index].as_reference();
  }
  if (stream_index != 0) return std::nullopt;
  return contents->as_reference();
}

// Either the off-diagonal entries vanish (scales, mirrors, a half turn) or the diagonal ones do
// (quarter turns, mirrored or not, such as {0, 1, -1, 0}).
bool axis_aligned(const Matrix& m) {
  return (std::abs(m[1]) < kAxisEpsilon && std::abs(m[2]) < kAxisEpsilon) ||
         (std::abs(m[0]) < kAxisEpsilon && std::abs(m[3]) < kAxisEpsilon);
}

// Whether the added image's properties can take the edit instead of its
// content.
bool properties_carry(const edit::AddedImage& item, const edit::ImagePlacement& placement,
                      const ImageOp& op) {
  // An item counts as cropped by its own crop fractions or by a visible box that differs from the
  // bounds on some side. Its edits then go to the content, whatever their kind.
  bool cropped = false;
  for (double f : item.crop) cropped = cropped || std::abs(f) > kCropEpsilon;
  if (!cropped && placement.visible) {
    for (std::size_t i = 0; i < 4; ++i) {
      cropped = cropped || std::abs((*placement.visible)[i] - placement.bounds[i]) > kVisibleEpsilon;
    }
  }
  if (cropped) return false;
  // Crop, RemoveCrop, Delete, Arrange and RotateBy are not in this list, so they are made in the
  // content, even a RotateBy of exactly 90 degrees.
  if (std::holds_alternative<ImageOp::Move>(op.value) || std::holds_alternative<ImageOp::Rotate>(op.value) ||
      std::holds_alternative<ImageOp::Flip>(op.value) || std::holds_alternative<ImageOp::Replace>(op.value)) {
    return true;
  }
  const auto* transform = std::get_if<ImageOp::Transform>(&op.value);
  return transform != nullptr && axis_aligned(transform->matrix);
}

// Turns an axis-aligned page-space matrix into the item's quarter turns and
// flips.
std::expected<void, Error> apply_axis_matrix(edit::AddedImage& item, const Matrix& q) {
  // The matrix is read as mirrors first and a counterclockwise turn after them. {0, 1, 1, 0} sends
  // (x, y) to (y, x), which is a mirror of y followed by one turn. A half turn, {-1, 0, 0, -1},
  // comes out as both mirrors and no turn.
  int turns = 0;
  bool mirror_x = false;
  bool mirror_y = false;
  if (std::abs(q[1]) < kAxisEpsilon && std::abs(q[2]) < kAxisEpsilon) {
    mirror_x = q[0] < 0;
    mirror_y = q[3] < 0;
  } else if (std::abs(q[0]) < kAxisEpsilon && std::abs(q[3]) < kAxisEpsilon) {
    if (q[1] > 0) {
      turns = 1;
      mirror_y = q[2] > 0;
    } else {
      turns = q[2] > 0 ? 3 : 1;
      mirror_x = q[2] <= 0;
    }
  } else {
    return std::unexpected(edit_error("non-axis-aligned transforms are not supported for added images"));
  }
  item.rect = content::transform_rect(q, item.rect);
  // Taken before the turns are added, because the mirrors come before the new turn and so meet the
  // item in its old orientation.
  const bool was_odd = item.quarter_turns % 2 == 1;
  item.quarter_turns = static_cast<std::uint8_t>((item.quarter_turns + turns) % 4);
  if (!was_odd) {
    if (mirror_x) item.flip_h = !item.flip_h;
    if (mirror_y) item.flip_v = !item.flip_v;
  } else {
    // On an item standing on its side, its own horizontal axis runs vertically on the page, so the
    // flips trade places: a left/right mirror of an item with one quarter turn toggles flip_v.
    if (mirror_y) item.flip_h = !item.flip_h;
    if (mirror_x) item.flip_v = !item.flip_v;
  }
  return {};
}

// The added image with the edit applied to its properties.
std::expected<void, Error> edit_added_image(cos::Document& document, const pages::PageEntry& page,
                                            edit::AddedImage& item, const ImageOp& op,
                                            const ImageEdit& request) {
  // Maps displayed coordinates, in which the item's rectangle is kept, to page space, in which the
  // request is given; the inverse brings the request to the item.
  const Matrix r = pages::display_geometry(page.dictionary, document);
  const std::optional<Matrix> r_inverse = content::invert_matrix(r);
  if (!r_inverse) return std::unexpected(edit_error("invalid page transform"));
  // Move and Rotate are recognised by the operation, ahead of the last branch, because their
  // editor request is an ImageEdit::Transform as well and would match there.
  if (const auto* move = std::get_if<ImageOp::Move>(&op.value)) {
    item.rect = content::transform_rect(*r_inverse, move->rect);
  } else if (const auto* rotate = std::get_if<ImageOp::Rotate>(&op.value)) {
    const std::uint32_t t = rotate->quarter_turns % 4;
    // The request counts clockwise and the item counterclockwise, so one turn clockwise adds
    // three.
    const std::uint32_t q = (4 - t) % 4;
    item.quarter_turns = static_cast<std::uint8_t>((item.quarter_turns + q) % 4);
    // An odd turn swaps width and height about the centre: {0, 0, 40, 20} becomes {10, -10, 30,
    // 30}.
    if (q % 2 == 1) {
      const double cx = (item.rect[0] + item.rect[2]) / 2;
      const double cy = (item.rect[1] + item.rect[3]) / 2;
      const double half_w = (item.rect[2] - item.rect[0]) / 2;
      const double half_h = (item.rect[3] - item.rect[1]) / 2;
      item.rect = {cx - half_h, cy - half_w, cx + half_h, cy + half_w};
    }
  } else if (const auto* replace = std::get_if<ImageEdit::Replace>(&request.value);
             replace && std::holds_alternative<ImageOp::Replace>(op.value)) {
    // The new picture's id exists only in the request, since the operation carries just the file.
    item.image = replace->image;
  } else if (const auto* transform = std::get_if<ImageEdit::Transform>(&request.value)) {
    // Flip and Transform: the page-space matrix in displayed coordinates.
    const Matrix q = edit::concat_matrix(edit::concat_matrix(r, transform->matrix), *r_inverse);
    // Alignment was tested on the page-space matrix; it is tested again here on the one in
    // displayed coordinates, and a failure ends the edit.
    return apply_axis_matrix(item, q);
  }
  return {};
}

}  // namespace

std::optional<Matrix> rotation_about_centre(const Rect& rect, double degrees) {
  if (!std::isfinite(degrees)) return std::nullopt;
  // Whole turns are dropped first, which keeps sine and cosine accurate for large angles; the sign
  // stays, so -90 turns counterclockwise.
  const double theta = std::fmod(degrees, 360.0) * std::numbers::pi / 180.0;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const double cx = (rect[0] + rect[2]) / 2;
  const double cy = (rect[1] + rect[3]) / 2;
  // The shifts bring the centre back to itself. For 90 degrees about (20, 10) they are 10 and 30,
  // up to rounding, and the point (30, 10) to the right of the centre moves to (20, 0) below it.
  return Matrix{c, -s, s, c, cx - cx * c - cy * s, cy + cx * s - cy * c};
}

std::expected<void, Error> unmark_added_stream(cos::Document& document, cos::ObjectId stream) {
  // Worked on as a copy and stored back at the end, so a refusal leaves the document's object as
  // it was.
  cos::Object object = *document.get_object(stream.number, stream.generation);
  cos::Dictionary* dict = object.as_dictionary();
  if (dict == nullptr) {
    if (cos::Stream* s = object.as_stream()) dict = &s->dict;
  }
  if (dict == nullptr) {
    // Tells an object of another type from one that is not there.
    const cos::Error error = document.has_object(stream.number, stream.generation)
                                 ? cos::Error::not_dictionary(stream)
                                 : cos::Error::missing(stream.number);
    return std::unexpected(edit_error(error.fmt()));
  }
  dict->remove(edit::kAddedKey);
  dict->remove(edit::place::kMarkKey);
  if (auto stored = document.replace_object(stream.number, stream.generation, std::move(object)); !stored) {
    return std::unexpected(edit_error(stored.error().fmt()));
  }
  return {};
}

std::expected<void, Error> apply_image_op(cos::Document& document, std::uint64_t page, std::uint64_t image,
                                          const ImageOp& op) {
  // Comes first so that bad numbers are refused before the document is read or a replacement
  // picture converted.
  if (auto checked = check_numbers(op); !checked) return checked;
  auto placements = edit::images::list_page_images(document, page);
  if (!placements) return std::unexpected(edit_error(placements.error()));
  if (image >= placements->size()) {
    // Indexes are 0-based but messages count from 1.
    return std::unexpected(edit_error(fmt::format("page {} has no image {}", page + 1, image + 1)));
  }
  const edit::ImagePlacement placement = (*placements)[image];
  // Built before the route is chosen because both routes use it.
  auto request = image_edit_of(document, placement, op);
  if (!request) return std::unexpected(std::move(request.error()));

  const std::vector<pages::PageEntry> list = pages::list(document);
  if (page >= list.size()) return std::unexpected(edit_error(fmt::format("page {} not found", page + 1)));
  const std::optional<cos::ObjectId> stream = drawing_stream(document, list[page], placement.stream);

  if (stream) {
    // Counts the page's added items of every kind, not just pictures, since update_added_item
    // finds its item by that position.
    std::size_t index_on_page = 0;
    for (const edit::AddedItem& item : edit::added_items(document)) {
      if (item.page != page) continue;
      const auto* picture = std::get_if<edit::AddedImage>(&item.body);
      // The stream alone decides when the placement names no object; otherwise the item must also
      // be a picture showing that same object.
      const bool matches =
          item.id == *stream && (!placement.object || (picture && picture->image == *placement.object));
      if (!matches) {
        ++index_on_page;
        continue;
      }
      if (picture == nullptr) break;
      if (!properties_carry(*picture, placement, op)) {
        // Once its content is edited, the stored properties would no longer describe what is
        // drawn, so the item becomes ordinary content before the editor below changes it.
        if (auto unmarked = unmark_added_stream(document, item.id); !unmarked) return unmarked;
        break;
      }
      edit::AddedItem changed = item;
      auto& body = std::get<edit::AddedImage>(changed.body);
      if (auto applied = edit_added_image(document, list[page], body, op, *request); !applied) return applied;
      if (auto updated = edit::update_added_item(document, page, index_on_page, changed); !updated) {
        return std::unexpected(edit_error(updated.error()));
      }
      // Leaving here keeps the same edit from being made a second time by the image editor.
      return {};
    }
  }

  // Reached when no added picture draws the placement, or when one did and has just lost its
  // marks.
  if (auto edited = edit::images::edit_image(document, page, image, *request); !edited) {
    return std::unexpected(edit_error(edited.error()));
  }
  return {};
}

// The views point at string literals, so they stay valid after the operation is gone.
std::string_view image_op_label(const ImageOp& op) {
  struct Visitor {
    std::string_view operator()(const ImageOp::Move&) const { return "Move image"; }
    std::string_view operator()(const ImageOp::Rotate&) const { return "Rotate image"; }
    std::string_view operator()(const ImageOp::RotateBy&) const { return "Rotate image"; }
    std::string_view operator()(const ImageOp::Flip&) const { return "Flip image"; }
    std::string_view operator()(const ImageOp::Crop&) const { return "Crop image"; }
    std::string_view operator()(const ImageOp::Replace&) const { return "Replace image"; }
    std::string_view operator()(const ImageOp::Delete&) const { return "Delete image"; }
    std::string_view operator()(const ImageOp::Transform&) const { return "Transform image"; }
    std::string_view operator()(const ImageOp::Arrange& a) const {
      switch (a.which) {
        case ImageOp::Arrangement::BringToFront:
          return "Bring to front";
        case ImageOp::Arrangement::SendToBack:
          return "Send to back";
        case ImageOp::Arrangement::BringForward:
          return "Bring forward";
        case ImageOp::Arrangement::SendBackward:
          return "Send backward";
      }
      // Answers for a value outside the four enumerators, which the switch lets through.
      return "Bring to front";
    }
    std::string_view operator()(const ImageOp::RemoveCrop&) const { return "Remove crop"; }
  };
  return std::visit(Visitor{}, op.value);
}

}  // namespace vexa::engine
